// Wildcard search of one directory with the file search of Windows. The hits
// are collected and sorted when the search starts, so that every run sees
// them in the same order whatever order the file system keeps.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/shared/search_order.h"
#include "platform/win32/windows_api.h"

namespace platform {

struct Search {
    std::vector<FindRecord> hits;
    std::size_t next = 0;
};

namespace {

constexpr std::uint32_t size_limit = 0xFFFFFFFFu;

bool name_before(const FindRecord& a, const FindRecord& b) { return shared::name_before(a.name, b.name); }

FindRecord record_of(const WIN32_FIND_DATAA& found) {
    FindRecord record;
    record.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A directory link or junction is a reparse point; a search through it
    // could loop.
    record.is_link = record.is_directory && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    record.size = found.nFileSizeHigh != 0 ? size_limit : found.nFileSizeLow;
    if (record.is_directory) record.size = 0;
    // cFileName holds MAX_PATH bytes, the room of a record.
    static_assert(sizeof found.cFileName <= sizeof record.name);
    std::memcpy(record.name, found.cFileName, sizeof found.cFileName);
    record.name[name_room - 1] = '\0';
    return record;
}

}  // namespace

Search* find_first(const char* pattern, FindRecord& record) {
    const std::string_view text(pattern);
    const std::size_t separator = text.rfind('\\');
    if (text.substr(separator == std::string_view::npos ? 0 : separator + 1).empty()) return nullptr;

    std::unique_ptr<Search> search(new (std::nothrow) Search);
    if (search == nullptr) return nullptr;
    WIN32_FIND_DATAA found{};
    const HANDLE handle = FindFirstFileA(pattern, &found);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    try {
        do {
            search->hits.push_back(record_of(found));
        } while (FindNextFileA(handle, &found));
    } catch (const std::bad_alloc&) {
        FindClose(handle);
        return nullptr;
    }
    FindClose(handle);
    std::sort(search->hits.begin(), search->hits.end(), name_before);
    record = search->hits[0];
    search->next = 1;
    return search.release();
}

bool find_next(Search* search, FindRecord& record) {
    if (search == nullptr || search->next >= search->hits.size()) return false;
    record = search->hits[search->next++];
    return true;
}

void find_close(Search* search) { delete search; }

}  // namespace platform
