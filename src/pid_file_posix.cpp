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
// Which process: whether the recorded program still runs is read from
// /proc: the process must be there and not a zombie, and be the one that
// was recorded. Beside the PID, the file's extended attribute
// "user.ravlo.start" keeps the boot's identity, the process's start in
// clock ticks since that boot and the PID namespace the PID belongs to: no
// wall clock takes part, so a clock set forward or back changes nothing, a
// reboot makes every old PID stale, and a process that has replaced its
// program (a script's "exec") is still the one recorded. Where the file has
// no such attribute (a file system without them, a file written by another
// tool), the process must run the same program file, or name it among its
// first arguments (a script run by its interpreter). Another user's
// process is never a user's program (only root's program may be anyone's);
// for root, a process that /proc does not show but that exists, and any
// process of that PID where there is no /proc, is taken to be the program:
// refusing beats starting twice.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "pid_file.h"
#include "pid_file_store.h"
#include "process_tree.h"
#include "procfs_posix.h"
#include "safe_folder_posix.h"

namespace {

// --- Reading a record ---------------------------------------------------

// A file of the folder, opened to be read without following a link or
// waiting on a FIFO; 0, or the error (ELOOP for a link).
int OpenInFolder(int folder, const char* name, int& file) {
    file = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    return file < 0 ? errno : 0;
}

bool SameFile(const struct stat& one, const std::string& path) {
    struct stat other {};
    return stat(path.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

// Whether the process runs the program: its executable is the program's
// file, or (for a script, run by its interpreter) one of its first three
// arguments names that file.
bool RunsProgram(const std::string& process, const struct stat& program) {
    if (SameFile(program, process + "/exe")) {
        return true;
    }
    char buffer[4096];
    const std::string_view arguments(
        buffer, ReadProcFile((process + "/cmdline").c_str(), buffer, sizeof buffer));
    std::size_t start = 0;
    for (int index = 0; index < 3 && start < arguments.size(); ++index) {
        const std::size_t end = arguments.find('\0', start);
        if (SameFile(program, std::string(arguments.substr(start, end - start)))) {
            return true;
        }
        start = end == std::string::npos ? arguments.size() : end + 1;
    }
    return false;
}

constexpr char START_ATTRIBUTE[] = "user.ravlo.start";
constexpr std::size_t BOOT_ID_SIZE = 36;

// The PID namespace this process's PIDs belong to, as /proc names it
// ("pid:[4026531836]"); empty where /proc cannot tell.
std::string_view OwnPidNamespace(char* buffer, std::size_t size) {
    // "self" is this process in any /proc, its own PID namespace's or not.
    const ssize_t length = readlink("/proc/self/ns/pid", buffer, size);
    return length > 0 && static_cast<std::size_t>(length) < size
               ? std::string_view(buffer, static_cast<std::size_t>(length))
               : std::string_view();
}

// The boot and a process's start in it, as the attribute keeps them: the
// boot's identity, a blank, and the 22nd field of the process's stat line
// (clock ticks since boot), the 20th after the command name's closing
// parenthesis, which is the last one in the line. Recorded, a blank and the
// PID namespace follow, then a blank and the PID itself, so that a file
// written again in place (echo $! > FILE), which keeps its attribute, is
// not taken for the process recorded before. A record of an older ravlo has
// no PID, or no namespace either.
struct StartRecord {
    char text[96];
    std::size_t size = 0;  // 0: /proc cannot tell
    std::string_view Start() const { return {text, std::min(size, NamespaceAt())}; }
    std::size_t NamespaceAt() const {
        const std::string_view whole(text, size);
        const std::size_t blank = whole.find(' ', BOOT_ID_SIZE + 1);
        return blank == std::string_view::npos ? size : blank;
    }
    // What follows the start: the namespace's name, and the PID; each empty
    // where the record has none.
    std::string_view AfterStart() const {
        return NamespaceAt() < size
                   ? std::string_view(text + NamespaceAt() + 1, size - NamespaceAt() - 1)
                   : std::string_view();
    }
    std::string_view NamespaceName() const {
        return AfterStart().substr(0, AfterStart().find(' '));
    }
    std::string_view Pid() const {
        const std::size_t blank = AfterStart().find(' ');
        return blank == std::string_view::npos ? std::string_view()
                                               : AfterStart().substr(blank + 1);
    }
};

// The record of a process's start: this boot's identity, a blank, and the
// start in clock ticks since boot.
StartRecord StartOf(const ProcStat& stat) {
    StartRecord record;
    if (ReadProcFile("/proc/sys/kernel/random/boot_id", record.text, BOOT_ID_SIZE) !=
        BOOT_ID_SIZE) {
        return record;
    }
    record.text[BOOT_ID_SIZE] = ' ';
    char* const end =
        std::to_chars(record.text + BOOT_ID_SIZE + 1, record.text + sizeof record.text, stat.start)
            .ptr;
    record.size = static_cast<std::size_t>(end - record.text);
    return record;
}

// How long before the write of the file the start that wrote it may have
// begun, and how far the two clocks' readings may stray from each other.
constexpr std::int64_t WRITE_FOLLOWS_START_NS = 5'000'000'000;
constexpr std::int64_t CLOCKS_STRAY_NS = 1'000'000'000;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The process's start is kept in ticks of the boot's clock, the write in
// wall-clock time: the write is carried over to the boot's clock as the two
// clocks stand now.
StartAgainstWrite StartedAgainstWrite(const ProcStat& stat, int file) {
    struct stat status {};
    timespec wall{};
    timespec sinceBoot{};
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0 || fstat(file, &status) != 0 || clock_gettime(CLOCK_REALTIME, &wall) != 0 ||
        (clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0 &&
         clock_gettime(CLOCK_MONOTONIC, &sinceBoot) != 0)) {
        return StartAgainstWrite::Before;  // cannot tell
    }
    const std::int64_t written =
        Nanoseconds(status.st_mtim) - Nanoseconds(wall) + Nanoseconds(sinceBoot);
    const auto tickCount = static_cast<std::int64_t>(stat.start);
    const std::int64_t started =
        tickCount / perSecond * 1'000'000'000 + tickCount % perSecond * 1'000'000'000 / perSecond;
    if (started > written + CLOCKS_STRAY_NS) {
        return StartAgainstWrite::After;
    }
    return started < written - WRITE_FOLLOWS_START_NS - CLOCKS_STRAY_NS ? StartAgainstWrite::Before
                                                                        : StartAgainstWrite::Within;
}

// The record with this process's PID namespace and the PID after it;
// whether there was a start to record, a namespace to name, and room.
bool WithOwnPidNamespaceAndPid(StartRecord& record, const char* pid, std::size_t pidSize) {
    char space[48];
    const std::string_view pidNamespace = OwnPidNamespace(space, sizeof space);
    if (record.size == 0 || pidNamespace.empty() ||
        record.size + 2 + pidNamespace.size() + pidSize > sizeof record.text) {
        return false;
    }
    record.text[record.size] = ' ';
    record.size += 1 + pidNamespace.copy(record.text + record.size + 1, pidNamespace.size());
    record.text[record.size] = ' ';
    std::memcpy(record.text + record.size + 1, pid, pidSize);
    record.size += 1 + pidSize;
    return true;
}

// The recorded start, in clock ticks since boot, where the record is of
// this boot; 0 otherwise.
unsigned long long TicksOfThisBoot(const StartRecord& recorded) {
    char boot[BOOT_ID_SIZE];
    if (recorded.size == 0 ||
        ReadProcFile("/proc/sys/kernel/random/boot_id", boot, BOOT_ID_SIZE) != BOOT_ID_SIZE ||
        std::memcmp(boot, recorded.text, BOOT_ID_SIZE) != 0) {
        return 0;
    }
    return std::strtoull(std::string(recorded.Start().substr(BOOT_ID_SIZE + 1)).c_str(), nullptr,
                         10);
}

// Whether some process has the PID, asked of the kernel: one that this user
// may not signal exists all the same.
bool PidExists(long long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Whether the process of the PID is another user's, which is never this
// user's program: one that this user may not signal, or whose /proc entry
// another user owns. Root's program may be anyone's.
bool OthersProcess(long long pid) {
    if (geteuid() == 0) {
        return false;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM) {
        return true;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld", pid);
    struct stat entry {};
    return ::stat(path, &entry) == 0 && entry.st_uid != geteuid();
}

// The start record of an open file, where it names that PID (none where
// it names another, or does not say); otherNamespace set where it was
// written in another PID namespace, where its PID is another process.
StartRecord RecordOf(int file, long long pid, bool& otherNamespace) {
    StartRecord recorded;
    const ssize_t size = fgetxattr(file, START_ATTRIBUTE, recorded.text, sizeof recorded.text);
    recorded.size = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (!recorded.NamespaceName().empty()) {
        char space[48];
        otherNamespace = OwnPidNamespace(space, sizeof space) != recorded.NamespaceName();
    }
    char number[24];
    if (recorded.Pid() != std::string_view(number, static_cast<std::size_t>(std::snprintf(
                                                       number, sizeof number, "%lld", pid)))) {
        recorded.size = 0;
    }
    return recorded;
}

// Whether /proc is the kernel's, asked of the file system, not of
// /proc/self, which an emulator (qemu-user) answers itself.
bool HasProc() {
    struct statfs proc {};
    return statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC;
}

// What /proc and the kernel show of the process of the PID recorded in an
// open file: the facts that IsRecordedProgram decides on. start is set to
// the recorded process's, where it is known.
ProcessFacts FactsOf(long long pid, int file, const StartRecord& recorded,
                     unsigned long long& start) {
    ProcessFacts facts;
    facts.recorded = recorded.size > 0;
    start = TicksOfThisBoot(recorded);
    facts.othersProcess = OthersProcess(pid);
    ProcStat stat;
    if (!HasProc() || !ReadStat(static_cast<pid_t>(pid), stat)) {
        // Gone, or hidden from this user (hidepid), or no /proc to show it:
        // the kernel tells whether some process has the PID.
        facts.seen = PidExists(pid) ? Seen::Unseen : Seen::Ended;
        return facts;
    }
    facts.seen = HasEnded(stat.state) ? Seen::Ended : Seen::Alive;
    // start is 0 where the record is of another boot, whose PIDs are all
    // another process's now.
    facts.numberReused = facts.recorded && (start == 0 || stat.start != start);
    if (!facts.recorded && facts.seen == Seen::Alive) {
        start = stat.start;
        facts.started = StartedAgainstWrite(stat, file);
    }
    return facts;
}

// Whether the PID recorded in an open file is still the program's (see
// IsRecordedProgram); start is set to the recorded process's, where known.
Verdict Judge(long long pid, int file, Asker asker, const ProgramFile* program,
              unsigned long long& start) {
    if (pid > INT_MAX || pid == getpid()) {
        return Verdict::Ended;  // no such process, or this one: since the file was written,
                                // the PIDs have started again
    }
    bool otherNamespace = false;
    const StartRecord recorded = RecordOf(file, pid, otherNamespace);
    if (otherNamespace) {
        return Verdict::OtherNamespace;
    }
    const ProcessFacts facts = FactsOf(pid, file, recorded, start);
    const auto remainsRun = [&] { return RemainsRun(static_cast<unsigned long>(pid), start); };
    const auto runsProgram = [&] {
        const std::string programPath = program != nullptr ? (*program)() : std::string();
        struct stat programFile {};
        return !programPath.empty() && ::stat(programPath.c_str(), &programFile) == 0 &&
               RunsProgram("/proc/" + std::to_string(pid), programFile);
    };
    return IsRecordedProgram(facts, asker, remainsRun, runsProgram);
}

// --- The folder and the lock -------------------------------------------------

// Whether a file is this user's own, with no name but the one it was opened
// by: a regular file that nobody else could have written, nor planted as a
// hard link.
bool IsOwnSoleFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
}

// The lock of a pid file: a file of its own beside it, "NAME.ravlo-lock",
// made once (O_EXCL, mode 0600) and kept, so that the lock never changes
// its file under a waiting start. Starts, stops and statuses with that
// file take it with flock (released with the descriptor, so a ravlo that
// dies holds nothing). Nobody else may open it, so nobody else can hold
// it: another user's flock on the folder, or on anything there that they
// can open, delays nothing, and each pid file has its own, so a stop of
// one holds no start of another. A lock file that is not this user's own
// (another user's, a link, one others may open) is refused: 0, the error,
// or -1 for that.
int OpenLockFile(int folder, const std::string& name, int& lock) {
    // On the stack: a start takes the lock each time.
    char lockName[NAME_MAX + 1];
    if (name.size() + LOCK_MARK.size() > NAME_MAX) {
        return ENAMETOOLONG;
    }
    *std::copy(LOCK_MARK.begin(), LOCK_MARK.end(), std::copy(name.begin(), name.end(), lockName)) =
        '\0';
    lock = openat(folder, lockName, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0600);
    if (lock >= 0) {
        return 0;
    }
    if (errno != EEXIST) {
        return errno;
    }
    lock = openat(folder, lockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status {};
    if (lock >= 0 && fstat(lock, &status) == 0 && IsOwnSoleFile(status) &&
        (status.st_mode & 077) == 0) {
        return 0;
    }
    const int error = lock < 0 && errno != ELOOP ? errno : -1;
    if (lock >= 0) {
        close(lock);
        lock = -1;
    }
    return error;
}

// The name of a path in its folder, and the folder.
std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fails the lock with that error (and problem).
SystemError Refused(PidFileClaim& claim, int error, PidFileProblem problem = PidFileProblem::None) {
    claim.problem = problem;
    return static_cast<SystemError>(error);
}

// Whether /proc shows the processes of another PID namespace than this
// process's (one made without a /proc of its own): there /proc/self names
// this process by another PID. Every PID read there would be another
// process's. Without /proc there is nothing to mistake.
bool ProcOfAnotherNamespace() {
    char self[24];
    const ssize_t size = readlink("/proc/self", self, sizeof self);
    if (size <= 0) {
        return false;
    }
    long pid = 0;
    const std::from_chars_result read = std::from_chars(self, self + size, pid);
    return read.ec == std::errc() && pid != static_cast<long>(getpid());
}

}  // namespace

SystemError OpenPidFileFolder(PidFileClaim& claim, const std::string& path) {
    claim.name = NameOf(path);
    if (claim.name.empty() || claim.name == "." || claim.name == "..") {
        return Refused(claim, path.empty() ? ENOENT : EISDIR);
    }
    if (ProcOfAnotherNamespace()) {
        return Refused(claim, 0, PidFileProblem::ForeignProc);
    }
    SafeFolder walk = OpenFolderOnSafePath(FolderOf(path));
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
    return 0;
}

LockTry TryLock(PidFileClaim& claim, SystemError& error) {
    if (claim.lock == -1) {
        int lock = -1;
        if (const int opening = OpenLockFile(static_cast<int>(claim.folder), claim.name, lock)) {
            if (opening > 0) {
                error = static_cast<SystemError>(opening);
            } else {
                claim.problem = PidFileProblem::OthersLockFile;
            }
            return LockTry::Refused;
        }
        claim.lock = lock;
    }
    while (flock(static_cast<int>(claim.lock), LOCK_EX | LOCK_NB) != 0) {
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

OpenedRecord OpenPidFileToRead(const PidFileClaim& claim) {
    OpenedRecord opened;
    int file = -1;
    if (const int error = OpenInFolder(static_cast<int>(claim.folder), claim.name.c_str(), file)) {
        if (error == ELOOP) {
            opened.problem = PidFileProblem::SymbolicLink;
        } else if (error != ENOENT) {
            opened.error = static_cast<SystemError>(error);  // no file is no error
        }
        return opened;
    }
    struct stat status {};
    if (fstat(file, &status) != 0) {
        opened.error = static_cast<SystemError>(errno);
    } else if (S_ISDIR(status.st_mode)) {
        opened.error = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        opened.problem = PidFileProblem::NotARegularFile;  // someone else's; left alone
    } else if (status.st_uid != geteuid() && status.st_uid != 0) {
        opened.problem = PidFileProblem::OtherUsersFile;  // its record could be forged
    } else if (status.st_nlink != 1) {
        // A name of another user's (a hard link they made where the kernel
        // lets them) could have been written through.
        opened.problem = PidFileProblem::OtherNames;
    } else {
        opened.file = file;
        return opened;
    }
    close(file);
    return opened;
}

bool OpenOwnFileBeside(const PidFileClaim& claim, const char* name, std::intptr_t& file) {
    int opened = -1;
    if (OpenInFolder(static_cast<int>(claim.folder), name, opened) != 0) {
        return false;
    }
    struct stat status {};
    if (fstat(opened, &status) == 0 && IsOwnSoleFile(status)) {
        file = opened;
        return true;
    }
    close(opened);
    return false;
}

SystemError ReadSmall(std::intptr_t file, std::string& content) {
    char buffer[32];
    ssize_t count = 0;
    while ((count = read(static_cast<int>(file), buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (count < 0) {
        return static_cast<SystemError>(errno);
    }
    content.assign(buffer, static_cast<std::size_t>(count));
    return 0;
}

// Read straight from the kernel into a buffer on the stack: a start lists
// the folder each time, and opendir's buffer, readdir and a copy of each
// name would cost it some 200 instructions a name in a busy folder.
void ForEachNameBeside(const PidFileClaim& claim, void (*visit)(const char* name, void* context),
                       void* context) {
    const auto folder = static_cast<int>(claim.folder);
    const std::string& fileName = claim.name;
    if (lseek(folder, 0, SEEK_SET) != 0) {
        return;
    }
    alignas(8) char buffer[4096];
    long size = 0;
    while ((size = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < size;) {
            // The kernel's linux_dirent64: inode, offset, record length,
            // type, then the name, ended by a NUL.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            if (name[0] == fileName[0] &&
                std::strncmp(name, fileName.c_str(), fileName.size()) == 0 &&
                std::strncmp(name + fileName.size(), MARK_BESIDE.data(), MARK_BESIDE.size()) == 0) {
                visit(name, context);
            }
            at += length;
        }
    }
}

SystemError MakeFileBeside(const PidFileClaim& claim, const std::string& name,
                           std::intptr_t& file) {
    // 0644 less the umask: ravlo's files, which others may only read.
    const int made = openat(static_cast<int>(claim.folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (made < 0) {
        return static_cast<SystemError>(errno);
    }
    file = made;
    return 0;
}

const SystemError NAME_TAKEN = EEXIST;

SystemError WriteWhole(std::intptr_t file, std::string_view text) {
    ssize_t written = 0;
    while ((written = write(static_cast<int>(file), text.data(), text.size())) < 0 &&
           errno == EINTR) {
    }
    if (written < 0) {
        return static_cast<SystemError>(errno);
    }
    return static_cast<std::size_t>(written) == text.size() ? 0 : ENOSPC;
}

void MarkStart(std::intptr_t file, unsigned long processId) {
    char pid[24];
    const char* const pidEnd = std::to_chars(pid, pid + sizeof pid, processId).ptr;
    ProcStat stat;
    StartRecord start =
        ReadStat(static_cast<pid_t>(processId), stat) ? StartOf(stat) : StartRecord();
    if (WithOwnPidNamespaceAndPid(start, pid, static_cast<std::size_t>(pidEnd - pid))) {
        fsetxattr(static_cast<int>(file), START_ATTRIBUTE, start.text, start.size, 0);
    }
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

bool ProcessExists(unsigned long processId) { return PidExists(static_cast<long long>(processId)); }

// --- The recorded process -----------------------------------------------------

Judgement JudgeRecordedProcess(std::intptr_t file, long long pid, Asker asker,
                               const ProgramFile* program, bool pin) {
    Judgement judged;
    // Pinned before it is judged, so that what is signalled later is the
    // very process that was judged, even where the PID has gone to another
    // since; a start signals nothing, and needs none.
    const int pinned = pin && asker == Asker::Stop ? OpenPidfd(static_cast<pid_t>(pid)) : -1;
    judged.verdict = Judge(pid, static_cast<int>(file), asker, program, judged.start);
    if (judged.verdict == Verdict::Runs) {
        judged.pinned = pinned;
    } else if (pinned >= 0) {
        close(pinned);
    }
    return judged;
}
