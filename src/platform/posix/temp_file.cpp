// The temporary archive: created fresh and held with an exclusive lock
// (flock) for as long as the run needs it.
//
// Every run follows one rule: the name is changed (removed, or renamed to
// the archive) only by the run that holds the lock on the file the name
// leads to, or created where nothing is (O_EXCL). So a run that holds the
// lock and finds the name still leading to its file knows the file is its
// own until it lets go; a file that nobody holds was left by a run that
// ended without handing it over, and may be replaced.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/interruption.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/native_names.h"
#include "platform/posix/temp_claim.h"

namespace platform {

namespace {

struct Claim {
    int lock = -1;         // the descriptor that holds the lock
    std::string internal;  // the path as the program names it
    std::string native;
};

Claim claim;
mode_t process_umask = 022;
bool umask_known = false;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void release_lock() {
    if (claim.lock >= 0) ::close(claim.lock);
    claim = Claim{};
}

enum class Step { Held, Again, Failed, IsKept };

// Opens what the name holds now: a fresh file, or an existing regular file.
// A link, directory, FIFO or device there is left alone.
Step open_named(const std::string& native, int& descriptor, bool& created) {
    created = true;
    descriptor = posix::io::open_descriptor(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) return Step::Held;
    if (errno != EEXIST) return Step::Failed;
    created = false;
    struct stat named {};
    if (posix::io::status(native.c_str(), named) != 0) return errno == ENOENT ? Step::Again : Step::Failed;
    if (!S_ISREG(named.st_mode)) return Step::Failed;
    descriptor = posix::io::open_descriptor(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (descriptor >= 0) return Step::Held;
    return errno == ENOENT ? Step::Again : Step::Failed;
}

// With the lock held: true when the name still leads to the locked file.
Step check_name(const std::string& native, int descriptor) {
    struct stat held {};
    struct stat named {};
    if (posix::io::status(descriptor, held) != 0) return Step::Failed;
    if (posix::io::status(native.c_str(), named) != 0) return errno == ENOENT ? Step::Again : Step::Failed;
    return same_file(held, named) ? Step::Held : Step::Again;
}

// With the lock held: IsKept when `keep` names the locked file. Looked at
// only now, since a run that was waited for may have replaced it. The
// archive's path leads to no link here (a link was followed before), so
// the name itself is compared. When that cannot be told, nothing is removed.
Step check_kept(const std::string* keep, int descriptor) {
    if (keep == nullptr) return Step::Held;
    struct stat held {};
    struct stat kept {};
    if (posix::io::status(descriptor, held) != 0) return Step::Failed;
    if (posix::io::status(keep->c_str(), kept) != 0) return errno == ENOENT ? Step::Held : Step::Failed;
    return same_file(held, kept) ? Step::IsKept : Step::Held;
}

Step take_once(const std::string& native, const std::string* keep, int& descriptor) {
    bool created = false;
    Step step = open_named(native, descriptor, created);
    if (step != Step::Held) return step;
    // Waits here while another run holds the file.
    if (posix::io::lock(descriptor) != 0) step = Step::Failed;
    if (step == Step::Held) step = check_name(native, descriptor);
    if (step == Step::Held && !created) step = check_kept(keep, descriptor);
    if (step == Step::Held && !created) {
        // Nobody holds it: left by a run that ended without handing it over.
        // Only the name goes; another name of the same file keeps its content.
        step = posix::io::remove(native.c_str()) == 0 ? Step::Again : Step::Failed;
    }
    if (step != Step::Held) ::close(descriptor);
    return step;
}

File* stream_on(int descriptor) {
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return nullptr;
    std::FILE* stream = ::fdopen(copy, "wb");
    if (stream == nullptr) {
        ::close(copy);
        return nullptr;
    }
    return posix::adopt_stream(stream, true);
}

}  // namespace

namespace posix {

void remember_umask() {
    if (umask_known) return;
    process_umask = ::umask(0);
    ::umask(process_umask);
    umask_known = true;
}

mode_t creation_mask() {
    remember_umask();
    return process_umask;
}

void end_temp_claim() {
    interruption::remove_armed_temp();
    release_lock();
}

}  // namespace posix

File* claim_temp_file(const char* path, const char* keep, TempClaim& outcome) {
    outcome = TempClaim::Failed;
    if (claim.lock >= 0) return nullptr;
    const std::string native = posix::native_path(path);
    const std::string native_keep = keep != nullptr ? posix::native_path(keep) : std::string();
    int descriptor = -1;
    Step step = Step::Again;
    while (step == Step::Again) step = take_once(native, keep != nullptr ? &native_keep : nullptr, descriptor);
    if (step == Step::IsKept) outcome = TempClaim::IsArchive;
    if (step != Step::Held) return nullptr;

    claim.lock = descriptor;
    claim.internal = path;
    claim.native = native;
    File* file = stream_on(descriptor);
    if (file == nullptr || !posix::interruption::arm_temp(native.c_str(), descriptor)) {
        if (file != nullptr) file_close(file);
        discard_temp();
        return nullptr;
    }
    outcome = TempClaim::Claimed;
    return file;
}

bool copy_permissions(File* temp, File* model) {
    posix::remember_umask();
    if (model == nullptr)
        return posix::io::copy_permissions(posix::descriptor_of(temp), nullptr, 0666 & ~process_umask) == 0;
    struct stat found {};
    if (::fstat(posix::descriptor_of(model), &found) != 0) return false;
    // The attributes first: the access ACL sets the group bits as well, and
    // the mode that follows then differs only where the ACL cannot say it.
    const int descriptor = posix::descriptor_of(temp);
    return posix::io::copy_attributes(posix::descriptor_of(model), descriptor) == 0 &&
           posix::io::copy_permissions(descriptor, &found, 0) == 0;
}

namespace {

// The claim ends without touching the name: another program has put a file
// of its own there (an extraction replaces files by renaming), and the
// claimed file, which had no other name, went with its name.
void give_up_lost_claim() {
    posix::interruption::disarm_temp();
    release_lock();
}

}  // namespace

bool put_temp_in_place(const char* to) {
    if (claim.lock < 0) return false;
    {
        posix::interruption::SignalsHeld held;
        // Only the file this run wrote may take the archive's name.
        const Step named = check_name(claim.native, claim.lock);
        if (named == Step::Again) give_up_lost_claim();
        if (named != Step::Held) return false;
        posix::interruption::disarm_temp();
        if (!rename_file(claim.internal.c_str(), to)) {
            posix::interruption::arm_temp(claim.native.c_str(), claim.lock);
            return false;
        }
    }
    release_lock();
    return true;
}

bool discard_temp() {
    if (claim.lock < 0) return false;
    posix::interruption::SignalsHeld held;
    // A file that another program put under the name is not this run's.
    if (check_name(claim.native, claim.lock) == Step::Again) {
        give_up_lost_claim();
        return true;
    }
    if (posix::io::remove(claim.native.c_str()) != 0) return false;
    posix::interruption::disarm_temp();
    release_lock();
    return true;
}

}  // namespace platform
