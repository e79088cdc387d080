// The pid file's primitives on Linux (see pid_file_store.h); the steps
// themselves are pid_file.cpp's.
//
// Where: the file's folder is opened once, by walking its path one folder at
// a time and refusing any folder that another user may change (owned by
// someone else, or writable by others and not sticky), since that user
// could swap what lies below it while ravlo works. Everything after that
// (the read, the new file, the replacement, the removal of leftovers) is
// done relative to that folder's descriptor, never by path again.
//
// Waiting: starts, stops and statuses with the same file wait for each
// other on the file's own lock file beside it (see OpenLockFile), which
// only this user may open.
//
// Which process: recorded_process_posix.cpp gathers what the system shows
// of it; start_record_posix.* keeps the record MarkStart writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io_posix.h"
#include "pid_file.h"
#include "pid_file_store.h"
#include "procfs_posix.h"
#include "safe_folder_posix.h"
#include "start_record_posix.h"

namespace {

// --- Reading a record ---------------------------------------------------

// A file of the folder, opened to be read without following a link or
// waiting on a FIFO; 0, or the error (ELOOP for a link).
int OpenInFolder(int folder, const char* name, int& file) {
    file = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    return file < 0 ? errno : 0;
}

// --- The folder and the lock -------------------------------------------------

// Gives the owner back the right to read and write a file just made, which
// a umask may have taken (0777 leaves mode 0000, and every later start,
// status and stop would fail); the group's and others' bits stay as the
// umask left them. 0, or the error.
int KeepOwnersRights(int file) {
    struct stat status {};
    if (fstat(file, &status) != 0) {
        return errno;
    }
    if ((status.st_mode & S_IRUSR) && (status.st_mode & S_IWUSR)) {
        return 0;
    }
    return fchmod(file, (status.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

// Whether a file is this user's own, with no name but the one it was opened
// by: a regular file that nobody else could have written, nor planted as a
// hard link.
bool IsOwnSoleFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
}

// Whether an open lock file may be believed: this user's own, with one name,
// and nobody else's to open (so nobody else's to hold).
bool IsOwnLockFile(int lock) {
    struct stat status {};
    return fstat(lock, &status) == 0 && IsOwnSoleFile(status) && (status.st_mode & 077) == 0;
}

// The lock file's name beside the file's, on the stack (a start takes the
// lock each time); 0, or ENAMETOOLONG.
int LockName(const std::string& name, char (&lockName)[NAME_MAX + 1]) {
    if (name.size() + LOCK_MARK.size() > NAME_MAX) {
        return ENAMETOOLONG;
    }
    *std::copy(LOCK_MARK.begin(), LOCK_MARK.end(), std::copy(name.begin(), name.end(), lockName)) =
        '\0';
    return 0;
}

// The lock of a pid file: a file of its own beside it, "NAME.ravlo-lock",
// made once (O_EXCL, mode 0600) and kept, so that the lock never changes
// its file under a waiting start. Starts and stops with that file take it
// with flock (released with the descriptor, so a ravlo that dies holds
// nothing); statuses share it. Nobody else may open it, so nobody else can
// hold it: another user's flock on the folder, or on anything there that
// they can open, delays nothing, and each pid file has its own, so a stop
// of one holds no start of another. A lock file that is not this user's
// own (another user's, a link, one others may open) is refused: 0, the
// error, or -1 for that. It is opened to be written, as NFS needs of a file
// that flock locks (there a POSIX lock).
int OpenLockFile(int folder, const std::string& name, int& lock) {
    char lockName[NAME_MAX + 1];
    if (const int error = LockName(name, lockName)) {
        return error;
    }
    lock = openat(folder, lockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0600);
    if (lock >= 0) {
        const int kept = KeepOwnersRights(lock);
        if (kept != 0) {
            close(lock);
            lock = -1;
        }
        return kept;
    }
    if (errno != EEXIST) {
        return errno;
    }
    lock = openat(folder, lockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (lock >= 0 && IsOwnLockFile(lock)) {
        return 0;
    }
    const int error = lock < 0 && errno != ELOOP ? errno : -1;
    if (lock >= 0) {
        close(lock);
        lock = -1;
    }
    return error;
}

// The lock a status shares, where there is one that may be believed: the
// status makes no file, and reads where there is none; -1 then.
int OpenLockFileToShare(int folder, const std::string& name) {
    char lockName[NAME_MAX + 1];
    if (LockName(name, lockName) != 0) {
        return -1;
    }
    const int lock =
        openat(folder, lockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (lock >= 0 && IsOwnLockFile(lock)) {
        return lock;
    }
    if (lock >= 0) {
        close(lock);
    }
    return -1;
}

// Whether the file system takes no new file (read-only, or full): a stop
// goes on there without its lock, since no start can write the file either.
bool TakesNoFile(int error) { return error == EROFS || error == ENOSPC || error == EDQUOT; }

// Fails the lock with that error (and problem).
SystemError Refused(PidFileClaim& claim, int error, PidFileProblem problem = PidFileProblem::None) {
    claim.problem = problem;
    return static_cast<SystemError>(error);
}

}  // namespace

SystemError OpenPidFileFolder(PidFileClaim& claim, const std::string& path) {
    claim.name = std::string(NameOf(path));
    if (path.empty()) {
        return Refused(claim, ENOENT);
    }
    if (claim.name.empty() || claim.name == "." || claim.name == "..") {
        return Refused(claim, 0, PidFileProblem::Folder);
    }
    if (ProcOfAnotherNamespace()) {
        return Refused(claim, 0, PidFileProblem::ForeignProc);
    }
    SafeFolder walk = OpenFolderOnSafePath(
        FolderOf(path), claim.asker == Asker::Status ? WalkFor::Reading : WalkFor::Writing);
    if (walk.folder < 0) {
        claim.problemPath = walk.link.empty() ? walk.unsafe : walk.link;
        return Refused(claim, walk.error,
                       !walk.link.empty()    ? PidFileProblem::OtherUsersLink
                       : walk.unsafe.empty() ? PidFileProblem::None
                                             : PidFileProblem::OtherUsersFolder);
    }
    // Listing what lies beside the file needs a descriptor that may read
    // the folder; the walk's may only name it.
    const int folder = openat(walk.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int opening = errno;
    close(walk.folder);
    if (folder < 0) {
        return Refused(claim, opening,
                       opening == EACCES ? PidFileProblem::UnreadableFolder : PidFileProblem::None);
    }
    claim.folder = folder;
    // A folder named as the file is said so before a lock file is made
    // beside it.
    struct stat named {};
    if (fstatat(folder, claim.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(named.st_mode)) {
        return Refused(claim, 0, PidFileProblem::Folder);
    }
    return 0;
}

LockTry TryLock(PidFileClaim& claim, SystemError& error) {
    const bool shares = claim.asker == Asker::Status;
    if (claim.lock == -1) {
        int lock = -1;
        if (shares) {
            lock = OpenLockFileToShare(static_cast<int>(claim.folder), claim.name);
            if (lock < 0) {
                return LockTry::Taken;  // none to share: read as it is
            }
        } else if (const int opening =
                       OpenLockFile(static_cast<int>(claim.folder), claim.name, lock)) {
            if (claim.asker == Asker::Stop && TakesNoFile(opening)) {
                return LockTry::Taken;
            }
            if (opening > 0) {
                error = static_cast<SystemError>(opening);
            } else {
                claim.problem = PidFileProblem::OthersLockFile;
            }
            return LockTry::Refused;
        }
        claim.lock = lock;
    }
    while (flock(static_cast<int>(claim.lock), (shares ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return LockTry::Held;
        }
        if (errno != EINTR) {
            error = static_cast<SystemError>(errno);
            return LockTry::Refused;
        }
    }
    return LockTry::Taken;
}

const SystemError LOCK_HELD_TOO_LONG = EBUSY;

// --- The file and the files beside it -----------------------------------------

OpenedFile OpenInFolderToRead(const PidFileClaim& claim, const char* name) {
    OpenedFile opened;
    int file = -1;
    if (const int error = OpenInFolder(static_cast<int>(claim.folder), name, file)) {
        if (error == ELOOP) {
            opened.facts.kind = FileKind::Link;
        } else if (error != ENOENT) {
            opened.error = static_cast<SystemError>(error);  // no file is no error
        }
        return opened;
    }
    struct stat status {};
    if (fstat(file, &status) != 0) {
        opened.error = static_cast<SystemError>(errno);
        close(file);
        return opened;
    }
    opened.file = file;
    opened.facts.kind = S_ISREG(status.st_mode)   ? FileKind::Regular
                        : S_ISDIR(status.st_mode) ? FileKind::Folder
                                                  : FileKind::Other;
    opened.facts.owner = status.st_uid == geteuid() ? FileOwner::User
                         : status.st_uid == 0       ? FileOwner::Admin
                                                    : FileOwner::Other;
    opened.facts.names = static_cast<unsigned long>(status.st_nlink);
    return opened;
}

SystemError ReadSmall(std::intptr_t file, std::string& content) {
    char buffer[32];
    const ssize_t count =
        RetryInterrupted([&] { return read(static_cast<int>(file), buffer, sizeof buffer); });
    if (count < 0) {
        return static_cast<SystemError>(errno);
    }
    content.assign(buffer, static_cast<std::size_t>(count));
    return 0;
}

// A start lists the folder each time: straight from the kernel.
void ForEachNameBeside(const PidFileClaim& claim, void (*visit)(const char* name, void* context),
                       void* context) {
    const auto folder = static_cast<int>(claim.folder);
    const std::string& fileName = claim.name;
    if (lseek(folder, 0, SEEK_SET) != 0) {
        return;
    }
    ForEachEntry(folder, [&](const char* name) {
        if (name[0] == fileName[0] && std::strncmp(name, fileName.c_str(), fileName.size()) == 0 &&
            std::strncmp(name + fileName.size(), MARK_BESIDE.data(), MARK_BESIDE.size()) == 0) {
            visit(name, context);
        }
    });
}

SystemError MakeFileBeside(const PidFileClaim& claim, const std::string& name,
                           std::intptr_t& file) {
    // 0644 less the umask: ravlo's files, which others may only read.
    const int made = openat(static_cast<int>(claim.folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (made < 0) {
        return static_cast<SystemError>(errno);
    }
    if (const int kept = KeepOwnersRights(made)) {
        close(made);
        unlinkat(static_cast<int>(claim.folder), name.c_str(), 0);
        return static_cast<SystemError>(kept);
    }
    file = made;
    return 0;
}

const SystemError NAME_TAKEN = EEXIST;

SystemError WriteWhole(std::intptr_t file, std::string_view text) {
    return static_cast<SystemError>(WriteAll(static_cast<int>(file), text));
}

void MarkStart(std::intptr_t file, unsigned long processId) {
    WriteStartRecord(static_cast<int>(file), processId);
}

SystemError PutInPlace(const PidFileClaim& claim, const std::string& name) {
    const int folder = static_cast<int>(claim.folder);
    return renameat(folder, name.c_str(), folder, claim.name.c_str()) == 0
               ? 0
               : static_cast<SystemError>(errno);
}

SystemError RemoveFromFolder(const PidFileClaim& claim, const std::string& name) {
    return unlinkat(static_cast<int>(claim.folder), name.c_str(), 0) == 0
               ? 0
               : static_cast<SystemError>(errno);
}

SystemError CloseSystemHandle(std::intptr_t handle) {
    return close(static_cast<int>(handle)) == 0 ? 0 : static_cast<SystemError>(errno);
}

// Sixteen hexadecimal digits nobody can guess: from the kernel's random
// source, or (on a kernel without getrandom) from /dev/urandom.
RandomDigits RandomHex() {
    unsigned char bytes[8] = {};
    if (syscall(SYS_getrandom, bytes, sizeof bytes, 0) != static_cast<long>(sizeof bytes)) {
        const int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (source < 0 || read(source, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
            // Only where neither exists. The new file is made with O_EXCL
            // all the same, so a guessed name is refused, never used.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const unsigned long long mixed =
                static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL;
            std::memcpy(bytes, &mixed, sizeof bytes);
        }
        if (source >= 0) {
            close(source);
        }
    }
    // By hand: eight snprintf calls would cost a start some 5,000
    // instructions.
    constexpr char DIGITS[] = "0123456789abcdef";
    RandomDigits hex{};
    static_assert(sizeof hex == 2 * sizeof bytes);
    for (std::size_t index = 0; index < sizeof bytes; ++index) {
        hex[2 * index] = DIGITS[bytes[index] >> 4];
        hex[2 * index + 1] = DIGITS[bytes[index] & 0xf];
    }
    return hex;
}

unsigned long OwnProcessId() { return static_cast<unsigned long>(getpid()); }
