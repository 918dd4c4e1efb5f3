// Failing file operations on request; see fault_injection.h. Compiled to
// nothing unless ONDRELL_FAULT_INJECTION is defined.

#ifdef ONDRELL_FAULT_INJECTION

#include "platform/posix/fault_injection.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

namespace platform::posix::faults {

namespace {

// The index of each name is the value an Operation casts to in strike_on, so this order must match
// Operation's values; the names are also what ONDRELL_FAIL_OP is compared with.
constexpr std::array<const char*, 13> kind_names = {"open",   "read",  "write", "flush", "truncate", "close", "rename",
                                                    "remove", "mkdir", "lock",  "stat",  "chmod",    "link"};

// Settings read from the environment at the first counted operation, with counts per kind and
// overall; every access is under plan_lock.
struct Plan {
    bool loaded = false;
    // Stays -1 when ONDRELL_FAIL_OP is unset or names no kind, so nothing is made to fail.
    int fail_kind = -1;
    long fail_at = 0;
    bool fail_from = false;
    // Zero never matches, because total is raised before it is compared and so starts at 1.
    long kill_at = 0;
    bool trace = false;
    std::array<long, kind_names.size()> counts{};
    long total = 0;
};

Plan plan;

// An unset variable gives 0, and strtol also gives 0 for text with no leading digits, which turns
// failing or killing off.
long number_from(const char* variable) {
    const char* text = std::getenv(variable);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void report_counts() {
    std::fprintf(stderr, "ondrell-ops:");
    for (std::size_t kind = 0; kind < kind_names.size(); ++kind)
        std::fprintf(stderr, " %s=%ld", kind_names[kind], plan.counts[kind]);
    std::fprintf(stderr, "\n");
}

void load_plan() {
    plan.loaded = true;
    if (const char* kind = std::getenv("ONDRELL_FAIL_OP")) {
        for (std::size_t index = 0; index < kind_names.size(); ++index) {
            if (std::strcmp(kind, kind_names[index]) == 0) plan.fail_kind = static_cast<int>(index);
        }
    }
    plan.fail_at = number_from("ONDRELL_FAIL_AT");
    const char* mode = std::getenv("ONDRELL_FAIL_MODE");
    plan.fail_from = mode != nullptr && std::strcmp(mode, "from") == 0;
    plan.kill_at = number_from("ONDRELL_KILL_AT");
    // The counts print only at a normal exit; a kill from kill_at skips them.
    if (std::getenv("ONDRELL_FAULT_COUNT") != nullptr) std::atexit(report_counts);
    plan.trace = std::getenv("ONDRELL_FAULT_TRACE") != nullptr;
}

// The path of an open descriptor, for the report.
std::string descriptor_path(int descriptor) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    // readlink does not terminate the text, so the returned length is used; on failure the report
    // shows "?".
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "?";
}

// A name inside an open directory, for the report.
struct NameAt {
    int directory;
    const char* name;
};

std::string name_at_path(const NameAt& at) {
    // With AT_FDCWD the name is shown as given, relative to the current directory.
    return at.directory == AT_FDCWD ? at.name : descriptor_path(at.directory) + "/" + at.name;
}

template <typename Subject>
void report(const char* what, std::size_t kind, long count, Subject subject) {
    std::string path;
    if constexpr (std::is_same_v<Subject, std::FILE*>)
        path = descriptor_path(::fileno(subject));
    else if constexpr (std::is_same_v<Subject, int>)
        path = descriptor_path(subject);
    else if constexpr (std::is_same_v<Subject, NameAt>)
        path = name_at_path(subject);
    else
        path = subject;
    std::fprintf(stderr, "%s: %s %ld %s\n", what, kind_names[kind], count, path.c_str());
}

// Worker threads open and read files too: one operation is counted at a time.
std::mutex plan_lock;

template <typename Subject>
bool strike_on(Operation operation, Subject subject) {
    const std::lock_guard<std::mutex> guard(plan_lock);
    if (!plan.loaded) load_plan();
    const auto kind = static_cast<std::size_t>(operation);
    const long count = ++plan.counts[kind];
    if (plan.trace) report("ondrell-op", kind, count, subject);
    // The process dies here, inside the kill_at-th operation of any kind, before the failure
    // check.
    if (++plan.total == plan.kill_at) ::kill(::getpid(), SIGKILL);
    if (static_cast<int>(kind) != plan.fail_kind || plan.fail_at <= 0) return false;
    // With fail_at 3, counts 1 and 2 pass and 3 fails; in "from" mode 4, 5 and later fail as well.
    if (count != plan.fail_at && !(plan.fail_from && count > plan.fail_at)) return false;
    report("ondrell-fault", kind, count, subject);
    return true;
}

}  // namespace

bool strike(Operation operation, const char* path) { return strike_on(operation, path); }

bool strike(Operation operation, std::FILE* stream) { return strike_on(operation, stream); }

bool strike(Operation operation, int descriptor) { return strike_on(operation, descriptor); }

bool strike(Operation operation, int directory, const char* name) {
    return strike_on(operation, NameAt{directory, name});
}

bool unnamed_files_refused() {
    // The variable is read once and the answer is kept for the rest of the run.
    static const bool refused = std::getenv("ONDRELL_NO_UNNAMED_FILES") != nullptr;
    return refused;
}

}  // namespace platform::posix::faults

#endif
