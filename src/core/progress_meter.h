// The percentage shown after the progress line of a file or entry that
// takes more than about a second to pack, unpack or copy, on a terminal
// only: updated a few times a second by a thread of its own, and erased
// before anything else is printed, so that the line ends as it would
// without it. Redirected output never holds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The progress line just printed takes `columns` columns of the terminal.
// A percentage that would reach the terminal's last column is not shown:
// once the line wraps, backspaces no longer reach what it wrote.
void progress_line_printed(std::size_t columns);

// Starts the meter for the item whose progress line was just printed:
// `total` units of work, counted by `progress_advance` on the printing
// thread and, where given, by `worker_count`, which the thread that does the
// rest of the item's work advances (it may have begun before).
void progress_begin(std::uint64_t total, const std::atomic<std::uint64_t>* worker_count = nullptr);
void progress_advance(std::uint64_t units);
// Erases what the meter shows and stops it; every console print calls it.
void progress_end();

// Ends the meter when it goes out of scope, however the scope is left: a
// count that the meter follows is declared before it.
struct ProgressScope {
    ProgressScope() = default;
    ~ProgressScope() { progress_end(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};
