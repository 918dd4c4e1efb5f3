// Wildcard search of one directory. The hits are collected and sorted when
// the search starts, so that every run sees them in the same order.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/native_names.h"
#include "platform/shared/search_order.h"

namespace platform {

namespace {

struct Hit {
    bool is_directory = false;
    bool is_link = false;
    std::uint32_t size = 0;
    std::string name;  // ANSI, fits a FindRecord
    bool name_exact = true;
};

}  // namespace

struct Search {
    std::vector<Hit> hits;
    std::size_t next = 0;
};

namespace {

constexpr std::uint32_t size_limit = 0xFFFFFFFFu;

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool name_before(const Hit& a, const Hit& b) { return shared::name_before(a.name, b.name); }

// Fills the flags and size of a hit from the entry `native_name` relative to
// `directory` (a descriptor or AT_FDCWD). A link is followed: a link to a
// file is that file, a link to a directory is a directory with is_link set.
// A link whose target cannot be reached (dangling, looping) is reported as
// an empty file, as the link itself would be listed on Windows; opening it
// then fails and is reported there. False for entries that are left out:
// gone since the directory was read, or neither file nor directory (a FIFO
// or device would block or misbehave when read as a file).
bool describe(int directory, const char* native_name, Hit& hit) {
    struct stat own {};
    if (::fstatat(directory, native_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Only a link needs a second look, at what it leads to.
    struct stat target = own;
    if (S_ISLNK(own.st_mode) && ::fstatat(directory, native_name, &target, 0) != 0) {
        hit.is_directory = false;
        hit.is_link = false;
        hit.size = 0;
        return true;
    }
    if (S_ISDIR(target.st_mode)) {
        hit.is_directory = true;
        hit.is_link = S_ISLNK(own.st_mode);
        hit.size = 0;
        return true;
    }
    if (!S_ISREG(target.st_mode)) return false;
    hit.is_directory = false;
    hit.is_link = false;
    hit.size =
        target.st_size >= static_cast<off_t>(size_limit) ? size_limit : static_cast<std::uint32_t>(target.st_size);
    return true;
}

bool fits_record(const std::string& name) { return name.size() < name_room; }

void fill_record(const Hit& hit, FindRecord& record) {
    record.is_directory = hit.is_directory;
    record.is_link = hit.is_link;
    record.size = hit.size;
    std::memcpy(record.name, hit.name.c_str(), hit.name.size() + 1);
    record.name_exact = hit.name_exact;
}

// Reads the directory and keeps the entries whose ANSI name matches.
void collect_matches(const std::string& native_directory, const std::string& name_pattern, std::vector<Hit>& hits) {
    DIR* directory = ::opendir(native_directory.empty() ? "." : native_directory.c_str());
    if (directory == nullptr) return;
    const int descriptor = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        Hit hit;
        hit.name = posix::ansi_from_native_name(entry->d_name, &hit.name_exact);
        if (!fits_record(hit.name) || !wildcard_match(name_pattern.c_str(), hit.name.c_str())) continue;
        if (describe(descriptor, entry->d_name, hit)) hits.push_back(std::move(hit));
    }
    ::closedir(directory);
}

}  // namespace

Search* find_first(const char* pattern, FindRecord& record) {
    const std::string_view text(pattern);
    const std::size_t separator = text.rfind('\\');
    const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
    const std::string directory(text.substr(0, name_start));
    const std::string name(text.substr(name_start));
    if (name.empty()) return nullptr;

    auto search = std::make_unique<Search>();
    if (has_wildcard(name)) {
        collect_matches(posix::native_path(directory.c_str()), name, search->hits);
        std::sort(search->hits.begin(), search->hits.end(), name_before);
    } else {
        Hit hit;
        hit.name = name;
        if (fits_record(hit.name) && describe(AT_FDCWD, posix::native_path(pattern).c_str(), hit))
            search->hits.push_back(std::move(hit));
    }
    if (search->hits.empty()) return nullptr;
    fill_record(search->hits[0], record);
    search->next = 1;
    return search.release();
}

bool find_next(Search* search, FindRecord& record) {
    if (search == nullptr || search->next >= search->hits.size()) return false;
    fill_record(search->hits[search->next++], record);
    return true;
}

void find_close(Search* search) { delete search; }

bool directory_unreadable(const char* directory) {
    const std::string native = posix::native_path(directory);
    DIR* opened = ::opendir(native.empty() ? "." : native.c_str());
    if (opened != nullptr) {
        ::closedir(opened);
        return false;
    }
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace platform
