#include "core/progress_meter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto quiet_time = std::chrono::milliseconds(1000);  // before the first percentage
constexpr int tick_milliseconds = 250;

// Shared by the printing thread and the meter's thread; made at the first
// item shown on a terminal and kept until the process ends.
struct Meter {
    platform::Monitor* monitor = nullptr;
    // Guarded by the monitor:
    bool active = false;
    Clock::time_point begun;
    std::uint64_t total = 0;
    const std::atomic<std::uint64_t>* worker_count = nullptr;
    std::atomic<std::uint64_t> own_count{0};
    char shown[8] = {};  // the percentage on the line
    int shown_length = 0;
};

Meter* meter = nullptr;
std::atomic<bool> meter_active{false};
enum class Terminal { Unknown, Yes, No };
Terminal terminal = Terminal::Unknown;
std::size_t line_columns = 0;                 // of the progress line printed last
constexpr std::size_t widest_percentage = 5;  // " 100%"

void write(const char* text, int length) { platform::console_write(text, static_cast<std::size_t>(length)); }

// Takes the percentage off the line: back over it, blanks, and back again.
void erase_shown(Meter& m) {
    if (m.shown_length == 0) return;
    char text[3 * sizeof m.shown];
    int length = 0;
    for (const char c : {'\b', ' ', '\b'})
        for (int i = 0; i < m.shown_length; ++i) text[length++] = c;
    write(text, length);
    m.shown_length = 0;
}

// Writes the percentage over the one shown before, when it changed.
void show_percentage(Meter& m) {
    std::uint64_t done = m.own_count.load(std::memory_order_relaxed);
    if (m.worker_count != nullptr) done += m.worker_count->load(std::memory_order_relaxed);
    const std::uint64_t percent = m.total == 0 || done >= m.total ? 100 : done * 100 / m.total;
    char text[8];
    const int length = std::snprintf(text, sizeof text, " %d%%", static_cast<int>(percent));
    if (length <= 0 || (length == m.shown_length && std::memcmp(text, m.shown, static_cast<std::size_t>(length)) == 0))
        return;
    char out[4 * sizeof text];
    int used = 0;
    for (int i = 0; i < m.shown_length; ++i) out[used++] = '\b';
    for (int i = 0; i < length; ++i) out[used++] = text[i];
    // A shorter text leaves the end of the longer one: blanked.
    for (int i = length; i < m.shown_length; ++i) out[used++] = ' ';
    for (int i = length; i < m.shown_length; ++i) out[used++] = '\b';
    write(out, used);
    std::memcpy(m.shown, text, sizeof text);
    m.shown_length = length;
    platform::console_flush();
}

void run_meter(void*) {
    Meter& m = *meter;
    for (;;) {
        platform::monitor_enter(m.monitor);
        while (!m.active) platform::monitor_wait(m.monitor);
        platform::monitor_leave(m.monitor);
        platform::sleep_milliseconds(tick_milliseconds);
        platform::monitor_enter(m.monitor);
        if (m.active && Clock::now() - m.begun >= quiet_time) show_percentage(m);
        platform::monitor_leave(m.monitor);
    }
}

bool start_meter() {
    if (terminal == Terminal::Unknown) terminal = platform::console_is_terminal() ? Terminal::Yes : Terminal::No;
    if (terminal == Terminal::No) return false;
    if (meter != nullptr) return true;
    // Never released: the meter's thread waits on it until the process ends.
    auto* made = new (std::nothrow) Meter;
    if (made == nullptr) return false;
    made->monitor = platform::create_monitor();
    if (made->monitor == nullptr) {
        delete made;
        return false;
    }
    meter = made;
    if (platform::start_thread(run_meter, nullptr) == nullptr) {
        // Without its thread the meter never shows anything.
        terminal = Terminal::No;
        return false;
    }
    return true;
}

}  // namespace

void progress_line_printed(std::size_t columns) { line_columns = columns; }

void progress_begin(std::uint64_t total, const std::atomic<std::uint64_t>* worker_count) {
    if (!start_meter()) return;
    const int width = platform::console_columns();
    if (width > 0 && line_columns + widest_percentage >= static_cast<std::size_t>(width)) return;
    platform::monitor_enter(meter->monitor);
    meter->active = true;
    meter->begun = Clock::now();
    meter->total = total;
    meter->worker_count = worker_count;
    meter->own_count.store(0, std::memory_order_relaxed);
    meter->shown_length = 0;
    meter_active.store(true, std::memory_order_release);
    platform::monitor_wake_all(meter->monitor);
    platform::monitor_leave(meter->monitor);
}

void progress_advance(std::uint64_t units) {
    if (meter_active.load(std::memory_order_relaxed)) meter->own_count.fetch_add(units, std::memory_order_relaxed);
}

void progress_end() {
    if (!meter_active.load(std::memory_order_acquire)) return;
    platform::monitor_enter(meter->monitor);
    meter_active.store(false, std::memory_order_relaxed);
    meter->active = false;
    meter->worker_count = nullptr;
    erase_shown(*meter);
    platform::monitor_leave(meter->monitor);
}
