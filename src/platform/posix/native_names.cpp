// Internal form (ANSI, '\') <-> native form (UTF-8, '/'), and the command line.

#include <deque>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/code_page_tables.h"
#include "platform/posix/native_names.h"

namespace platform::posix {

// Each byte goes through the table to its UTF-8 sequence, except '\', which becomes '/': "a\b"
// gives "a/" followed by the sequence for 'b'.
std::string native_path(const char* internal_path) {
    const CodePageTables& tables = code_page_tables();
    std::string native;
    for (const char* p = internal_path; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '\\') {
            native.push_back('/');
        } else {
            const Utf8Sequence& sequence = tables.ansi_utf8[byte];
            native.append(sequence.bytes.data(), sequence.length);
        }
    }
    return native;
}

// `exact` ends true only when the conversion was exact and no backslash was replaced; a backslash
// turned '?' makes it false even if the conversion was exact.
std::string ansi_from_native_name(std::string_view native_name, bool* exact) {
    bool converted_exactly = true;
    std::string name = ansi_from_utf8(native_name, &converted_exactly);
    for (char& c : name) {
        if (c == '\\') {
            c = '?';
            converted_exactly = false;
        }
    }
    if (exact != nullptr) *exact = converted_exactly;
    return name;
}

}  // namespace platform::posix

namespace platform {

// Changes the text in place, byte by byte; any other byte is left as it is.
void normalize_separators(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == '/') *p = '\\';
    }
}

namespace {

// Of the last set of arguments converted.
std::vector<bool> exact_arguments;

}  // namespace

// Returns a null-terminated argument vector of converted copies, or nullptr when memory runs out.
char** internal_arguments(int argc, char** argv) {
    // Kept until the process ends; a further call adds a new set and leaves
    // the earlier ones valid.
    static std::deque<std::string> texts;
    // A deque never moves its elements on push_back, so pointers into strings and vectors handed
    // out earlier stay valid.
    static std::deque<std::vector<char*>> vectors;
    try {
        std::vector<char*> converted;
        converted.reserve(static_cast<std::size_t>(argc) + 1);
        // Reset to `argc` entries, so only the newest set answers argument_exact.
        exact_arguments.assign(static_cast<std::size_t>(argc), true);
        for (int i = 0; i < argc; ++i) {
            bool exact = true;
            texts.push_back(posix::ansi_from_utf8(argv[i], &exact));
            exact_arguments[static_cast<std::size_t>(i)] = exact;
            normalize_separators(texts.back().data());
            converted.push_back(texts.back().data());
        }
        converted.push_back(nullptr);
        vectors.push_back(std::move(converted));
        return vectors.back().data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// An index outside the last converted set, negative included, counts as exact.
bool argument_exact(int index) {
    return index < 0 || static_cast<std::size_t>(index) >= exact_arguments.size() ||
           exact_arguments[static_cast<std::size_t>(index)];
}

}  // namespace platform
