/*
 * Turns selected paths into the names they get in the archive, and decides which old entries a new
 * selection or a delete drops. A StoredName only points into the naming strings and the path, so
 * it is valid only while those live. Names are ordered by compare_folded, which folds ASCII
 * letters, and refuse_taken_names and the drop index share that order. index_selected_files or
 * index_delete_masks must fill a DropIndex before is_dropped reads it, because its binary search
 * needs the sorted order.
 */
#include "update/stored_names.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/ascii_text.h"
#include "core/entry_patterns.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "platform/platform.h"

namespace {

// One prefix test decides both the stored name and the displayed name, so the two always cut off
// the same cur_dir_len bytes.
bool begins_with_cur_dir(const StoredNaming& naming, const char* path) {
    return starts_with_ignoring_case(path, naming.cur_dir, naming.cur_dir_len);
}

// The cast to unsigned char makes bytes above 127 sort after ASCII instead of as negative values.
int folded(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

// Orders stored names by their bytes with the ASCII letters folded.
int compare_folded(const StoredName& a, const char* b, std::size_t b_len) {
    // Shared bytes decide first; when one name is a prefix of the other, the shorter sorts first,
    // e.g. "DIR" before "dir\a" (3 against 5 bytes).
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

StoredName dropping_name(const DropIndex& drops, std::int32_t index) {
    return stored_name(drops.naming, drops.names[static_cast<std::size_t>(index)]);
}

// True when some dropping name equals the first `length` bytes of `name`.
bool index_holds(const DropIndex& drops, const char* name, std::size_t length) {
    const std::int32_t* first = drops.order.data();
    const std::int32_t* last = first + drops.count;
    // lower_bound is given a dummy value 0; the lambda ignores it and compares each indexed name
    // with the first length bytes of name, which needs order already sorted by sort_drop_index.
    const std::int32_t* found = std::lower_bound(first, last, 0, [&](std::int32_t index, int) {
        return compare_folded(dropping_name(drops, index), name, length) < 0;
    });
    // lower_bound only finds the first name not below the key, so equality must still be checked.
    return found != last && compare_folded(dropping_name(drops, *found), name, length) == 0;
}

// Sorts the `count` names of `drops.order` by their stored names.
void sort_drop_index(DropIndex& drops) {
    // Each name is described once, not at every comparison of the sort.
    const auto names = static_cast<std::size_t>(drops.name_count > 0 ? drops.name_count : 1);
    // Indexed by name index rather than by position in order, with one slot at least so an empty
    // index still allocates; only the slots named in order are filled.
    std::unique_ptr<StoredName[]> described(new (std::nothrow) StoredName[names]);
    if (!described) fatal(ExitCode::OutOfMemory);
    for (std::int32_t index = 0; index < drops.count; ++index) {
        const std::int32_t name = drops.order[static_cast<std::size_t>(index)];
        described[static_cast<std::size_t>(name)] = dropping_name(drops, name);
    }
    // Only the first count indices are sorted; the rest of order is left as it is.
    std::sort(drops.order.begin(), drops.order.begin() + drops.count, [&](std::int32_t a, std::int32_t b) {
        return compare_folded(described[static_cast<std::size_t>(a)], described[static_cast<std::size_t>(b)]) < 0;
    });
}

}  // namespace

StoredName stored_name(const StoredNaming& naming, const char* path) {
    StoredName name;
    // Example: cur_dir "C:\WORK\" (8 bytes), inner path "DOCS\" and path "C:\WORK\a.txt" give
    // prefix "DOCS\" and rest "a.txt", 10 bytes in all.
    if (begins_with_cur_dir(naming, path)) {
        name.prefix = naming.inner_path;
        name.prefix_len = naming.inner_path_len;
        name.rest = path + naming.cur_dir_len;
    } else {
        name.rest = path;
    }
    // rest points into path itself, not into a copy.
    name.rest_len = std::strlen(name.rest);
    return name;
}

// No separator is put between prefix and rest; they are joined as they stand and NUL-terminated.
void copy_stored_name(const StoredName& name, char* buffer) {
    std::memcpy(buffer, name.prefix, name.prefix_len);
    std::memcpy(buffer + name.prefix_len, name.rest, name.rest_len);
    buffer[name.length()] = '\0';
}

const char* display_name(const StoredNaming& naming, const char* path) {
    return begins_with_cur_dir(naming, path) ? path + naming.cur_dir_len : path;
}

namespace {

// When either path's status cannot be read, the two count as different files, so the later one is
// refused.
bool same_file(const char* a, const char* b) {
    platform::PathStatus first;
    platform::PathStatus second;
    return platform::path_status(a, first) && platform::path_status(b, second) && first.identity == second.identity;
}

}  // namespace

void refuse_taken_names(SelectedFiles& selection) {
    const auto count = static_cast<std::size_t>(selection.count);
    // Both arrays are sized by the selection count, with one slot at least; described is indexed
    // by selection index, order by sorted position.
    std::unique_ptr<std::int32_t[]> order(new (std::nothrow) std::int32_t[count > 0 ? count : 1]);
    std::unique_ptr<StoredName[]> described(new (std::nothrow) StoredName[count > 0 ? count : 1]);
    if (!order || !described) fatal(ExitCode::OutOfMemory);
    std::size_t candidates = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // Files that are already refused take no part, so they can neither keep a name nor lose
        // one.
        if (selection.refusals[index] != NameRefusal::None) continue;
        described[index] = stored_name(selection.naming, selection.paths[index]);
        order[candidates++] = static_cast<std::int32_t>(index);
    }
    // Stable: among equal names the selection order stays, the first is kept.
    const auto by_name = [&](std::int32_t a, std::int32_t b) {
        return compare_folded(described[static_cast<std::size_t>(a)], described[static_cast<std::size_t>(b)]) < 0;
    };
    std::stable_sort(order.get(), order.get() + candidates, by_name);
    // Walks runs of equal names. Because the sort is stable, order[first] is the earliest selected
    // file of its run, and each later member is checked against it by identity. Example: selection
    // 0 "a.txt" and selection 2 "A.TXT", two different files, make 2 Taken.
    for (std::size_t first = 0; first < candidates;) {
        std::size_t next = first + 1;
        const auto kept = static_cast<std::size_t>(order[first]);
        // In sorted order, a name not less than the run's first is equal to it.
        for (; next < candidates && !by_name(order[first], order[next]); ++next) {
            const auto later = static_cast<std::size_t>(order[next]);
            if (!same_file(selection.paths[kept], selection.paths[later]))
                selection.refusals[later] = NameRefusal::Taken;
        }
        first = next;
    }
}

void index_selected_files(DropIndex& drops, const SelectedFiles& selection, bool stored_files_only) {
    drops.naming = selection.naming;
    // names points at the selection's own path array, so the selection must outlive the index.
    drops.names = selection.paths.data();
    drops.name_count = selection.count;
    drops.patterns = false;
    drops.count = 0;
    for (std::int32_t index = 0; index < selection.count; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        // Indices are kept, not copies of paths; refused files never drop old entries.
        if (selection.refusals[slot] != NameRefusal::None || (stored_files_only && !selection.stored[slot])) continue;
        drops.order[static_cast<std::size_t>(drops.count++)] = index;
    }
    sort_drop_index(drops);
}

void index_delete_masks(DropIndex& drops, const StoredNaming& naming, const char* const* masks, std::int32_t count,
                        bool patterns) {
    drops.naming = naming;
    drops.names = masks;
    drops.name_count = count;
    drops.patterns = patterns;
    drops.count = 0;
    // With patterns no order is built, and is_dropped tries each of the name_count patterns on
    // every entry.
    if (patterns) return;
    for (std::int32_t index = 0; index < count; ++index) drops.order[static_cast<std::size_t>(drops.count++)] = index;
    sort_drop_index(drops);
}

bool is_dropped(const DropIndex& drops, const char* name) {
    if (drops.patterns) {
        // Uses name_count, since count stays 0 for patterns.
        for (std::int32_t index = 0; index < drops.name_count; ++index)
            if (pattern_selects(drops.names[static_cast<std::size_t>(index)], name)) return true;
        return false;
    }
    // The entry is dropped by a name equal to it, or to any part of it that
    // a backslash follows.
    const std::size_t length = std::strlen(name);
    // Example: entry "DIR\SUB\F.TXT" is looked up whole, then as "DIR" (3 bytes) and as "DIR\SUB"
    // (7 bytes); the backslash itself is never part of the prefix looked up.
    if (index_holds(drops, name, length)) return true;
    for (std::size_t end = 0; end < length; ++end) {
        if (name[end] == '\\' && index_holds(drops, name, end)) return true;
    }
    return false;
}
