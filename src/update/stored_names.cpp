#include "update/stored_names.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/ascii_text.h"
#include "core/entry_patterns.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "platform/platform.h"

namespace {

bool begins_with_cur_dir(const char* path) {
    return starts_with_ignoring_case(path, state.cur_dir.data(), static_cast<std::size_t>(state.cur_dir_len));
}

int folded(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

// Orders stored names by their bytes with the ASCII letters folded.
int compare_folded(const StoredName& a, const char* b, std::size_t b_len) {
    const std::size_t common = std::min(a.length(), b_len);
    for (std::size_t i = 0; i < common; ++i) {
        const int difference = folded(a.at(i)) - folded(b[i]);
        if (difference != 0) return difference;
    }
    if (a.length() == b_len) return 0;
    return a.length() < b_len ? -1 : 1;
}

int compare_folded(const StoredName& a, const StoredName& b) {
    const std::size_t common = std::min(a.length(), b.length());
    for (std::size_t i = 0; i < common; ++i) {
        const int difference = folded(a.at(i)) - folded(b.at(i));
        if (difference != 0) return difference;
    }
    if (a.length() == b.length()) return 0;
    return a.length() < b.length() ? -1 : 1;
}

StoredName dropping_name(std::int32_t index) {
    return stored_name(state.selection_list[static_cast<std::size_t>(index)]);
}

// True when some dropping name equals the first `length` bytes of `name`.
bool index_holds(const char* name, std::size_t length) {
    const std::int32_t* first = state.drop_index.data();
    const std::int32_t* last = first + state.drop_index_count;
    const std::int32_t* found = std::lower_bound(first, last, 0, [&](std::int32_t index, int) {
        return compare_folded(dropping_name(index), name, length) < 0;
    });
    return found != last && compare_folded(dropping_name(*found), name, length) == 0;
}

}  // namespace

StoredName stored_name(const char* path) {
    StoredName name;
    if (begins_with_cur_dir(path)) {
        name.prefix = state.options.inner_path.data();
        name.prefix_len = static_cast<std::size_t>(state.options.inner_path_len);
        name.rest = path + state.cur_dir_len;
    } else {
        name.rest = path;
    }
    name.rest_len = std::strlen(name.rest);
    return name;
}

void copy_stored_name(const StoredName& name, char* buffer) {
    std::memcpy(buffer, name.prefix, name.prefix_len);
    std::memcpy(buffer + name.prefix_len, name.rest, name.rest_len);
    buffer[name.length()] = '\0';
}

const char* display_name(const char* path) { return begins_with_cur_dir(path) ? path + state.cur_dir_len : path; }

namespace {

bool same_file(const char* a, const char* b) {
    platform::PathStatus first;
    platform::PathStatus second;
    return platform::path_status(a, first) && platform::path_status(b, second) && first.identity == second.identity;
}

}  // namespace

void refuse_taken_names() {
    const auto count = static_cast<std::size_t>(state.selection_count);
    std::unique_ptr<std::int32_t[]> order(new (std::nothrow) std::int32_t[count > 0 ? count : 1]);
    std::unique_ptr<StoredName[]> described(new (std::nothrow) StoredName[count > 0 ? count : 1]);
    if (!order || !described) fatal(ExitCode::OutOfMemory);
    std::size_t candidates = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (state.selection_refusals[index] != NameRefusal::None) continue;
        described[index] = stored_name(state.selection_list[index]);
        order[candidates++] = static_cast<std::int32_t>(index);
    }
    // Stable: among equal names the selection order stays, the first is kept.
    const auto by_name = [&](std::int32_t a, std::int32_t b) {
        return compare_folded(described[static_cast<std::size_t>(a)], described[static_cast<std::size_t>(b)]) < 0;
    };
    std::stable_sort(order.get(), order.get() + candidates, by_name);
    for (std::size_t first = 0; first < candidates;) {
        std::size_t next = first + 1;
        const auto kept = static_cast<std::size_t>(order[first]);
        for (; next < candidates && !by_name(order[first], order[next]); ++next) {
            const auto later = static_cast<std::size_t>(order[next]);
            if (!same_file(state.selection_list[kept], state.selection_list[later]))
                state.selection_refusals[later] = NameRefusal::Taken;
        }
        first = next;
    }
}

void build_drop_index(bool deletes, bool stored_files_only) {
    const std::int32_t names = deletes ? state.mask_count : state.selection_count;
    std::int32_t count = 0;
    for (std::int32_t index = 0; index < names; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        if (!deletes && (state.selection_refusals[slot] != NameRefusal::None ||
                                   (stored_files_only && !state.selection_stored[slot])))
            continue;
        state.drop_index[static_cast<std::size_t>(count++)] = index;
    }
    state.drop_index_count = count;
    // Each name is described once, not at every comparison of the sort.
    std::unique_ptr<StoredName[]> described(new (std::nothrow) StoredName[static_cast<std::size_t>(names > 0 ? names : 1)]);
    if (!described) fatal(ExitCode::OutOfMemory);
    for (std::int32_t index = 0; index < count; ++index) {
        const std::int32_t name = state.drop_index[static_cast<std::size_t>(index)];
        described[static_cast<std::size_t>(name)] = dropping_name(name);
    }
    std::sort(state.drop_index.begin(), state.drop_index.begin() + count, [&](std::int32_t a, std::int32_t b) {
        return compare_folded(described[static_cast<std::size_t>(a)], described[static_cast<std::size_t>(b)]) < 0;
    });
}

bool is_dropped(bool deletes, const char* name) {
    if (deletes && state.options.wildcards) {
        for (std::int32_t index = 0; index < state.mask_count; ++index)
            if (pattern_selects(state.mask_list[static_cast<std::size_t>(index)], name)) return true;
        return false;
    }
    // The entry is dropped by a name equal to it, or to any part of it that
    // a backslash follows.
    const std::size_t length = std::strlen(name);
    if (index_holds(name, length)) return true;
    for (std::size_t end = 0; end < length; ++end) {
        if (name[end] == '\\' && index_holds(name, end)) return true;
    }
    return false;
}
