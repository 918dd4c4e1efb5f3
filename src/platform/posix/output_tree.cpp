// The extraction's output tree, walked with directory descriptors: every name
// below the destination is looked up relative to its open parent and never
// through a symbolic link, so that no link (placed before the run or during
// it) can lead a file out of the destination. A new file is made without a
// name and named once complete; a file that replaces another is written
// under a temporary name and renamed over it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/heap.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/interruption.h"
#include "platform/posix/native_names.h"
#include "platform/posix/temp_claim.h"
#include "platform/shared/buffered_file.h"

namespace platform {

struct UnnamedFilesAhead;

struct OutputDirectory {
    int descriptor = -1;
    // The file system here makes no file without a name: new files too go
    // through the temporary name.
    bool unnamed_refused = false;
    // Made by this run: a name in it is made without first looking for it.
    bool made = false;
    // The destination, where "e" puts every file: its new files may be made
    // ahead on a thread of their own, once a few have been made here.
    bool makes_ahead = false;
    int unnamed_made = 0;
    UnnamedFilesAhead* ahead = nullptr;
};

namespace {

// A directory is only searched and created in, never read, so that a
// directory the user may enter but not list still serves.
#ifdef O_PATH
constexpr int directory_access = O_PATH;
#else
constexpr int directory_access = O_RDONLY;
#endif

constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
// A file without a name in the directory opened: it vanishes with its last
// descriptor, so that an interruption leaves nothing, and takes its name
// only once it is complete.
constexpr int unnamed_file_flags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
// O_NONBLOCK: should a FIFO take the name's place after it was looked at,
// the open does not wait for a reader.
constexpr int existing_file_flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The temporary name of each directory, and the one for an output that has
// that very name.
constexpr const char* temp_name = "Ondrell-x.tmp";
constexpr const char* other_temp_name = "Ondrell-y.tmp";
// A file is marked while it is written by the sticky bit, which does
// nothing on a regular file and which no ordinary file carries, so that a
// file of the temporary name is known as one this program left. It goes
// right after the rename, when the file gets its exact permission bits.
constexpr mode_t mark_bit = S_ISVTX;
// How often a temporary name that other runs keep taking is tried.
constexpr int most_tries = 64;

OutputDirectory* directory_of(int descriptor) {
    if (descriptor < 0) return nullptr;
    auto* directory = new (std::nothrow) OutputDirectory;
    if (directory == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    directory->descriptor = descriptor;
    return directory;
}

// A directory just made holds nothing left by an earlier run.
OutputDirectory* made_directory_of(int descriptor) {
    OutputDirectory* directory = directory_of(descriptor);
    if (directory != nullptr) directory->made = true;
    return directory;
}

}  // namespace

// New files without a name made ahead in one directory on a thread of their
// own, while the run's thread writes, names and checks the files before
// them: making a file is the larger part of what the file system does for a
// new file. A file made ahead is invisible and goes when its descriptor is
// closed, so one not used leaves nothing. Should making one fail, the
// thread stops and the run's thread makes its files itself, so that any
// failure shows at its turn.
struct UnnamedFilesAhead {
    static constexpr int capacity = 16;
    // The thread is woken to make more only once this few are left, so that
    // it makes several in one turn.
    static constexpr int refill_at = capacity / 2;
    int directory = -1;  // the OutputDirectory's, not owned
    Monitor* monitor = nullptr;
    Thread* thread = nullptr;
    int ready[capacity] = {};
    int ready_count = 0;
    bool stopping = false;
    bool failed = false;
};

namespace {

// Files made ahead only once a directory has had this many new files.
constexpr int files_before_making_ahead = 16;

// The files made ahead hold descriptors that the run's thread may need: one
// for each directory level of the longest name (up to 130), the archive,
// the file being written. Under a lower limit of descriptors a run on
// several processors could find none where one processor finds enough.
constexpr rlim_t least_descriptors_for_making_ahead = 256;

bool descriptors_ample() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= least_descriptors_for_making_ahead);
}

void make_unnamed_files_ahead(void* argument) {
    auto* ahead = static_cast<UnnamedFilesAhead*>(argument);
    monitor_enter(ahead->monitor);
    while (!ahead->stopping && !ahead->failed) {
        if (ahead->ready_count == UnnamedFilesAhead::capacity) {
            // Full: it waits until the run's thread has taken down to refill_at.
            while (!ahead->stopping && ahead->ready_count > UnnamedFilesAhead::refill_at) monitor_wait(ahead->monitor);
            continue;
        }
        monitor_leave(ahead->monitor);
        const int descriptor = ::openat(ahead->directory, ".", unnamed_file_flags, 0666);
        monitor_enter(ahead->monitor);
        if (descriptor < 0) {
            ahead->failed = true;
            monitor_wake_all(ahead->monitor);
        } else {
            ahead->ready[ahead->ready_count] = descriptor;
            // The run's thread waits only when it found none.
            if (ahead->ready_count++ == 0) monitor_wake_all(ahead->monitor);
        }
    }
    monitor_leave(ahead->monitor);
}

// Starts making files ahead in `directory`; nothing where it cannot.
void start_making_ahead(OutputDirectory* directory) {
    // The creation mask is learned before another thread makes files.
    static_cast<void>(posix::creation_mask());
    auto* ahead = new (std::nothrow) UnnamedFilesAhead;
    if (ahead == nullptr) return;
    ahead->directory = directory->descriptor;
    ahead->monitor = create_monitor();
    if (ahead->monitor != nullptr) ahead->thread = start_thread(make_unnamed_files_ahead, ahead);
    if (ahead->thread == nullptr) {
        if (ahead->monitor != nullptr) destroy_monitor(ahead->monitor);
        delete ahead;
        return;
    }
    directory->ahead = ahead;
}

void stop_making_ahead(UnnamedFilesAhead* ahead) {
    if (ahead == nullptr) return;
    monitor_enter(ahead->monitor);
    ahead->stopping = true;
    monitor_wake_all(ahead->monitor);
    monitor_leave(ahead->monitor);
    join_thread(ahead->thread);
    for (int index = 0; index < ahead->ready_count; ++index) ::close(ahead->ready[index]);
    destroy_monitor(ahead->monitor);
    delete ahead;
}

// A new file without a name in `directory`: one made ahead where there is
// one or will be, else -1 (errno untouched) for the caller to make it.
int take_file_made_ahead(OutputDirectory* directory) {
#ifdef ONDRELL_FAULT_INJECTION
    // Test builds count and fail each operation in the run's own order.
    constexpr bool may_make_ahead = false;
#else
    constexpr bool may_make_ahead = true;
#endif
    if (!may_make_ahead || !directory->makes_ahead) return -1;
    if (directory->ahead == nullptr) {
        // Under a limit of address space the thread's stack would count
        // against what the entries need, where one processor has none.
        if (++directory->unnamed_made == files_before_making_ahead && usable_processors() >= 2 &&
            !posix::address_space_limited() && descriptors_ample())
            start_making_ahead(directory);
        return -1;
    }
    UnnamedFilesAhead* ahead = directory->ahead;
    int descriptor = -1;
    monitor_enter(ahead->monitor);
    while (ahead->ready_count == 0 && !ahead->failed) monitor_wait(ahead->monitor);
    if (ahead->ready_count > 0) {
        // The oldest first.
        descriptor = ahead->ready[0];
        --ahead->ready_count;
        for (int index = 0; index < ahead->ready_count; ++index) ahead->ready[index] = ahead->ready[index + 1];
        if (ahead->ready_count == UnnamedFilesAhead::refill_at) monitor_wake_all(ahead->monitor);
    }
    monitor_leave(ahead->monitor);
    return descriptor;
}

// True when `status` is that of `reading`, or when that cannot be told.
bool is_file_being_read(const struct stat& status, File* reading) {
    if (reading == nullptr) return false;
    FileIdentity identity;
    return !file_identity(reading, identity) || posix::identity_of(status) == identity;
}

// True when nothing at all has the name `native_name` in `directory` (a
// link is something, even one that leads nowhere).
bool absent_at(int directory, const char* native_name) {
    struct stat found {};
    return ::fstatat(directory, native_name, &found, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file that this program is writing, or left while writing it: a regular
// file with the mark, one link, of the run's owner.
bool carries_mark(const struct stat& status) {
    return S_ISREG(status.st_mode) && (status.st_mode & mark_bit) != 0 && status.st_nlink == 1 &&
           status.st_uid == ::geteuid();
}

enum class Step { Held, Again, Failed };

// Takes away the temporary file `temp` of `directory` when an interrupted
// run left it: it carries the mark and no run holds it (a run that holds it
// is writing it and is not waited for). Anything else is left alone.
void remove_left_temp(int directory, const char* temp) {
    struct stat found {};
    if (posix::io::status_at(directory, temp, found) != 0 || !carries_mark(found)) return;
    const int descriptor = posix::io::open_at(directory, temp, existing_file_flags, 0);
    if (descriptor < 0) return;
    struct stat held {};
    struct stat named {};
    // With the lock held the name must still lead to the locked file, as
    // when a run takes the name (take_temp_once).
    if (posix::io::lock(descriptor, false) == 0 && posix::io::status(descriptor, held) == 0 &&
        posix::io::status_at(directory, temp, named) == 0 && same_file(held, named) && carries_mark(held))
        posix::io::remove_at(directory, temp);
    ::close(descriptor);
}

// Once for each directory that was there when a run entered it: the
// temporary files that an interrupted run left there go.
void remove_left_temps(int directory) {
    remove_left_temp(directory, temp_name);
    remove_left_temp(directory, other_temp_name);
}

// True when a file made without a name can surely be given one: /proc
// names its descriptor. (The descriptor alone serves where the process has
// the capability for it, but that shows only by trying, once the file is
// written.) Learned once.
bool unnamed_files_nameable() {
    static const bool nameable = ::access("/proc/self/fd", F_OK) == 0;
    return nameable;
}

// One try at holding the temporary name `temp` in `directory`: a new file
// there, or one that an interrupted run left, which is removed for the next
// try. Every run follows one rule: the name is removed or renamed only by
// the run that holds the lock (flock) on the file it leads to, or created
// where nothing is (O_EXCL). A run that waits for another one's lock waits
// while that run writes one file.
Step take_temp_once(int directory, const char* temp, mode_t bits, int& descriptor) {
    bool created = true;
    descriptor = posix::io::open_at(directory, temp, new_file_flags, bits | mark_bit);
    if (descriptor < 0) {
        if (errno != EEXIST) return Step::Failed;
        created = false;
        struct stat found {};
        if (posix::io::status_at(directory, temp, found) != 0) return errno == ENOENT ? Step::Again : Step::Failed;
        // A file of that name without the mark is the user's: left alone.
        if (!carries_mark(found)) return Step::Failed;
        descriptor = posix::io::open_at(directory, temp, existing_file_flags, 0);
        if (descriptor < 0) return errno == ENOENT ? Step::Again : Step::Failed;
    }
    Step step = posix::io::lock(descriptor) == 0 ? Step::Held : Step::Failed;
    struct stat held {};
    struct stat named {};
    // With the lock held the name must still lead to the locked file: a run
    // that took a file just created for one left may have removed it.
    if (step == Step::Held && posix::io::status(descriptor, held) != 0) step = Step::Failed;
    if (step == Step::Held && posix::io::status_at(directory, temp, named) != 0)
        step = errno == ENOENT ? Step::Again : Step::Failed;
    if (step == Step::Held && !same_file(held, named)) step = Step::Again;
    if (step == Step::Held && !created) {
        // Nobody holds it: an interrupted run left it. Only the name goes.
        step = carries_mark(held) && posix::io::remove_at(directory, temp) == 0 ? Step::Again : Step::Failed;
    }
    // A file this run made and cannot use goes at once.
    if (step == Step::Failed && created) posix::io::remove_at(directory, temp);
    if (step != Step::Held) ::close(descriptor);
    return step;
}

}  // namespace

struct OutputFile {
    int directory = -1;  // the OutputDirectory's, not owned
    File* file = nullptr;
    // Made without a name (a new file), named by a link once complete; else
    // written under `temp` and renamed.
    bool unnamed = false;
    const char* temp = temp_name;
    std::string name;  // native
    // The name was free: what takes it meanwhile is never replaced.
    bool keep_existing = true;
    // The replaced file's owner, group and permission bits.
    bool has_model = false;
    struct stat model {};
    mode_t bits = 0666;  // the permission bits the file gets
};

namespace {

// Removes the temporary file (still held; one without a name goes as it is
// closed) and lets `output` go.
void drop_output(OutputFile* output) {
    if (!output->unnamed) {
        posix::interruption::disarm_output();
        posix::io::remove_at(output->directory, output->temp);
    }
    file_close(output->file);
    delete output;
}

// Makes `output` a new file without a name. False, with `output` untouched,
// when the file system cannot make one, so that the temporary name serves;
// otherwise true, with `output` released and set to nullptr on failure.
bool begin_unnamed(OutputDirectory* directory, OutputFile*& output) {
    // The creation mask, or a default ACL of the directory, gives the bits
    // as for any new file.
    int descriptor = take_file_made_ahead(directory);
    if (descriptor < 0) descriptor = posix::io::open_at(output->directory, ".", unnamed_file_flags, 0666);
    if (descriptor < 0) {
        // EISDIR: a system that knows no such files takes the flags as a
        // directory's open.
        if (errno == EOPNOTSUPP || errno == EISDIR) {
            directory->unnamed_refused = true;
            return false;
        }
        delete output;
        output = nullptr;
        return true;
    }
    std::FILE* stream = ::fdopen(descriptor, "wb");
    output->file = stream != nullptr ? posix::adopt_stream(stream, true) : nullptr;
    if (output->file == nullptr) {
        if (stream == nullptr) ::close(descriptor);
        delete output;
        output = nullptr;
        return true;
    }
    output->unnamed = true;
    return true;
}

// Gives the file being written the replaced file's owner and group where
// they differ from its own and the process may set them. False when the
// file has lost its mark on the way.
bool give_owner(const OutputFile& output, int descriptor) {
    struct stat own {};
    if (posix::io::status(descriptor, own) != 0) return false;
    if (own.st_uid == output.model.st_uid && own.st_gid == output.model.st_gid) return true;
    struct stat model = output.model;
    model.st_mode = S_IFREG | output.bits | mark_bit;
    if (posix::io::copy_permissions(descriptor, &model, 0) != 0) return false;
    // The owner not taken, the bits were set without the mark.
    return posix::io::status(descriptor, own) == 0 &&
           ((own.st_mode & mark_bit) != 0 ||
            posix::io::copy_permissions(descriptor, nullptr, output.bits | mark_bit) == 0);
}

}  // namespace

OutputDirectory* open_output_directory(const char* path, bool made) {
    const std::string native = path[0] == '\0' ? std::string(".") : posix::native_path(path);
    const int descriptor = posix::io::open_at(AT_FDCWD, native.c_str(), directory_access | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor >= 0 && !made) remove_left_temps(descriptor);
    OutputDirectory* directory = made ? made_directory_of(descriptor) : directory_of(descriptor);
    if (directory != nullptr) directory->makes_ahead = true;
    return directory;
}

OutputDirectory* open_output_subdirectory(OutputDirectory* parent, const char* name, bool create) {
    const std::string native = posix::native_path(name);
    constexpr int flags = directory_access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // In a directory this run made, a name is made without looking for it
    // first; elsewhere it is made when a look (which opens nothing) finds
    // nothing there. Either way each directory made is opened once, and
    // making fails on any name that is there meanwhile, a link included.
    if (create && (parent->made || absent_at(parent->descriptor, native.c_str()))) {
        if (posix::io::make_directory_at(parent->descriptor, native.c_str()) == 0)
            return made_directory_of(posix::io::open_at(parent->descriptor, native.c_str(), flags, 0));
        create = false;  // taken meanwhile, or making failed: the name is only opened
    }
    // A link fails with ELOOP or ENOTDIR; only a name that is not there at
    // all is created.
    int descriptor = posix::io::open_at(parent->descriptor, native.c_str(), flags, 0);
    if (descriptor >= 0) {
        remove_left_temps(descriptor);
    } else if (errno == ENOENT && create) {
        if (posix::io::make_directory_at(parent->descriptor, native.c_str()) == 0)
            return made_directory_of(posix::io::open_at(parent->descriptor, native.c_str(), flags, 0));
        descriptor = posix::io::open_at(parent->descriptor, native.c_str(), flags, 0);
    }
    return directory_of(descriptor);
}

void close_output_directory(OutputDirectory* directory) {
    if (directory == nullptr) return;
    stop_making_ahead(directory->ahead);
    ::close(directory->descriptor);
    delete directory;
}

bool creatable_name(const char*) { return true; }

OutputKind output_kind(OutputDirectory* directory, const char* name) {
    struct stat status {};
    // A name that cannot be looked up at all counts as absent: creating it
    // fails the same way and is reported there.
    if (::fstatat(directory->descriptor, posix::native_path(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return OutputKind::Absent;
    if (S_ISREG(status.st_mode)) return OutputKind::RegularFile;
    if (S_ISLNK(status.st_mode)) return OutputKind::Link;
    return OutputKind::Other;
}

OutputFile* begin_output_file(OutputDirectory* directory, const char* name, bool replace, File* reading) {
    auto* output = new (std::nothrow) OutputFile;
    if (output == nullptr) return nullptr;
    output->directory = directory->descriptor;
    output->name = posix::native_path(name);
    if (output->name == temp_name) output->temp = other_temp_name;
    if (replace) {
        // What has the name now decides; a file put there later is replaced
        // by the rename all the same, never written into.
        struct stat found {};
        if (posix::io::status_at(output->directory, output->name.c_str(), found) == 0) {
            output->keep_existing = false;
            output->has_model = S_ISREG(found.st_mode);
            output->model = found;
            // Never a set-user or set-group bit.
            if (output->has_model) output->bits = found.st_mode & 0777;
            // Read-only: the owner-write bit is clear, whoever runs the
            // program, as the Windows attribute.
            const bool refused = output->has_model
                                     ? (found.st_mode & S_IWUSR) == 0 || is_file_being_read(found, reading)
                                     : !S_ISLNK(found.st_mode);
            if (refused) {
                delete output;
                return nullptr;
            }
        } else if (errno != ENOENT) {
            delete output;
            return nullptr;
        }
    }
    if (output->keep_existing && !directory->unnamed_refused && unnamed_files_nameable() &&
        begin_unnamed(directory, output))
        return output;
    int descriptor = -1;
    Step step = Step::Again;
    for (int tries = 0; step == Step::Again && tries < most_tries; ++tries)
        step = take_temp_once(output->directory, output->temp, output->bits, descriptor);
    if (step != Step::Held) {
        delete output;
        return nullptr;
    }
    posix::interruption::arm_output(output->directory, output->temp);
    std::FILE* stream = output->has_model && !give_owner(*output, descriptor) ? nullptr : ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        posix::interruption::disarm_output();
        posix::io::remove_at(output->directory, output->temp);
        ::close(descriptor);
        delete output;
        return nullptr;
    }
    output->file = posix::adopt_stream(stream, true);
    if (output->file == nullptr) {
        posix::interruption::disarm_output();
        posix::io::remove_at(output->directory, output->temp);
        delete output;
        return nullptr;
    }
    return output;
}

File* output_stream(OutputFile* output) { return output->file; }

OutputEnd finish_output_file(OutputFile* output) {
    File* file = output->file;
    if (file_error(file) || posix::io::flush(file->stream, false) != 0) {
        drop_output(output);
        return OutputEnd::WriteFailed;
    }
    if (output->unnamed) {
        // The complete file takes its name; a name taken meanwhile fails
        // (EEXIST) and is never replaced.
        if (posix::io::link_at(posix::descriptor_of(file), output->directory, output->name.c_str()) != 0) {
            drop_output(output);
            return OutputEnd::NotPlaced;
        }
        const bool closed = file_close(file);
        delete output;
        return closed ? OutputEnd::Placed : OutputEnd::WriteFailed;
    }
    // The file is renamed while this run still holds it, so that no other
    // run takes it for one left behind.
    posix::interruption::disarm_output();
    if (posix::io::rename_at(output->directory, output->temp, output->name.c_str(), output->keep_existing) != 0) {
        drop_output(output);
        return OutputEnd::NotPlaced;
    }
    // The exact bits, the creation mask and the mark left out. Where the file
    // system keeps no such bits there is nothing to give; a failure leaves
    // the mark, which changes nothing for a regular file.
    const mode_t bits = output->has_model ? output->bits : output->bits & ~posix::creation_mask();
    posix::io::copy_permissions(posix::descriptor_of(file), nullptr, bits);
    const bool closed = file_close(file);
    delete output;
    return closed ? OutputEnd::Placed : OutputEnd::WriteFailed;
}

void discard_output_file(OutputFile* output) {
    if (output != nullptr) drop_output(output);
}

}  // namespace platform
