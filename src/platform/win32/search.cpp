// Wildcard search of one directory with the file search of Windows. The hits
// are collected and sorted when the search starts, so that every run sees
// them in the same order whatever order the file system keeps.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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

// The name in the ANSI code page as the "A" functions of Windows give it (a
// best fit, or '?', for a character that the page lacks), and whether it
// holds the system's name exactly.
void name_of(const WCHAR* wide, FindRecord& record) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, record.name, name_room, nullptr, nullptr);
    if (length <= 0) {
        record.name[0] = '\0';
        record.name_exact = false;
        return;
    }
    record.name[name_room - 1] = '\0';
    char exact[name_room];
    BOOL used_default = FALSE;
    const int exact_length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, exact, name_room, nullptr, &used_default);
    record.name_exact = exact_length == length && !used_default && std::memcmp(exact, record.name, length) == 0;
}

FindRecord record_of(const WIN32_FIND_DATAW& found) {
    FindRecord record;
    record.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A directory link or junction is a reparse point; a search through it
    // could loop.
    record.is_link = record.is_directory && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    record.size = found.nFileSizeHigh != 0 ? size_limit : found.nFileSizeLow;
    if (record.is_directory) record.size = 0;
    name_of(found.cFileName, record);
    return record;
}

}  // namespace

Search* find_first(const char* pattern, FindRecord& record) {
    const std::string_view text(pattern);
    const std::size_t separator = text.rfind('\\');
    if (text.substr(separator == std::string_view::npos ? 0 : separator + 1).empty()) return nullptr;

    std::unique_ptr<Search> search(new (std::nothrow) Search);
    if (search == nullptr) return nullptr;
    // The wide search gives each name as the system holds it, so that a name
    // the ANSI page cannot hold is known as such.
    WCHAR wide_pattern[MAX_PATH + 1];
    if (MultiByteToWideChar(CP_ACP, 0, pattern, -1, wide_pattern, MAX_PATH + 1) <= 0) return nullptr;
    WIN32_FIND_DATAW found{};
    const HANDLE handle = FindFirstFileW(wide_pattern, &found);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    try {
        do {
            search->hits.push_back(record_of(found));
        } while (FindNextFileW(handle, &found));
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

bool directory_unreadable(const char* directory) {
    std::string pattern(directory);
    pattern += '*';
    WIN32_FIND_DATAA found{};
    const HANDLE handle = FindFirstFileA(pattern.c_str(), &found);
    if (handle != INVALID_HANDLE_VALUE) {
        FindClose(handle);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace platform
