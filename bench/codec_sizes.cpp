// Measures what each way of deflating writes and what it costs, file by file,
// over every file under the directories named: zlib's compress2 at levels 1
// to 9, libdeflate at levels 1 to 12 (a compressor kept per level, as the
// program keeps one), and the program's own rule at run levels 1 to 9.
//
// Prints one line per file: its size, whether it looks like text (no
// control bytes but whitespace), then for each method the stream's
// bytes and the thread's processor time in nanoseconds. With --program-only
// first, only the program's rule; with --against-zlib, zlib's and the
// program's. bench/codec_rules.py sums the lines up and weighs candidate
// rules; bench/codec_table.py sets the program against zlib.
//
//   bench/codec-sizes.sh [--program-only | --against-zlib] DIR... > sizes.tsv
//
// Not part of the program: built by bench/codec-sizes.sh.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pak/deflate_library.h"

namespace {

std::uint64_t thread_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

struct Sample {
    std::uint32_t bytes = 0;
    std::uint64_t nanoseconds = 0;
};

template <typename Deflate>
Sample measure(Deflate&& deflate) {
    const std::uint64_t start = thread_nanoseconds();
    const std::uint32_t bytes = deflate();
    return {bytes, thread_nanoseconds() - start};
}

// Text: no control byte but the whitespace ones (any byte from 0x80 up is
// allowed, so that UTF-8 and the code pages' letters count).
bool looks_like_text(const std::vector<std::uint8_t>& data) {
    for (const std::uint8_t byte : data)
        if (byte == 0x7F || (byte < 0x20 && (byte < 0x09 || byte > 0x0D))) return false;
    return true;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool program_only = mode == "--program-only", against_zlib = mode == "--against-zlib";
    if (program_only || against_zlib) ++first;
    std::vector<std::filesystem::path> paths;
    for (int i = first; i < argc; ++i)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i]))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')  // not a corpus's .complete
                paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<std::uint8_t>> files;
    std::size_t largest = 0;
    for (const auto& path : paths) {
        files.push_back(read_file(path));
        largest = std::max(largest, files.back().size());
    }
    std::vector<std::uint8_t> out(std::max<std::size_t>(largest + largest / 500 + 1024, compressBound(largest)));

    // One method over every file before the next, as a run packs: its tables
    // stay warm from one file to the next.
    std::vector<std::string> names;
    std::vector<std::vector<Sample>> columns;
    const auto run = [&](const std::string& name, auto&& deflate) {
        names.push_back(name);
        columns.emplace_back();
        for (const auto& data : files) {
            const auto size = static_cast<std::uint32_t>(data.size());
            const std::uint32_t room = size + size / 500 + 1024;  // the program's stream room
            columns.back().push_back(measure([&] { return deflate(data.data(), size, room); }));
        }
    };
    if (!program_only) {
        for (int level = 1; level <= 9; ++level)
            run("z" + std::to_string(level), [&](const std::uint8_t* data, std::uint32_t size, std::uint32_t) {
                uLongf length = out.size();
                return compress2(out.data(), &length, data, size, level) == Z_OK ? static_cast<std::uint32_t>(length)
                                                                                 : 0u;
            });
    }
    if (!program_only && !against_zlib) {
        for (int level = 1; level <= 12; ++level) {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            run("d" + std::to_string(level), [&](const std::uint8_t* data, std::uint32_t size, std::uint32_t room) {
                return static_cast<std::uint32_t>(libdeflate_zlib_compress(compressor, data, size, out.data(), room));
            });
            libdeflate_free_compressor(compressor);
        }
    }
    for (int level = 1; level <= 9; ++level) {
        Deflater* deflater = create_deflater(level);
        run("p" + std::to_string(level), [&](const std::uint8_t* data, std::uint32_t size, std::uint32_t room) {
            return deflate_buffer(deflater, data, size, out.data(), room).length;
        });
        free_deflater(deflater);
    }

    std::printf("size\ttext");
    for (const auto& name : names) std::printf("\t%s\t%s_ns", name.c_str(), name.c_str());
    std::printf("\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::printf("%zu\t%d", files[i].size(), looks_like_text(files[i]) ? 1 : 0);
        for (const auto& column : columns)
            std::printf("\t%u\t%llu", column[i].bytes, static_cast<unsigned long long>(column[i].nanoseconds));
        std::printf("\n");
    }
    return 0;
}
