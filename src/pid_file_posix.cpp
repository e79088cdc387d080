// The pid file on Linux. Starts with the same file wait for each other on a
// lock of the file's folder (flock, released with the descriptor, so a ravlo
// that dies leaves no lock and no lock file). Whether the recorded program
// still runs is read from /proc: the process must be there and not a zombie,
// and be the one that was recorded. Beside the PID, the file's extended
// attribute "user.ravlo.start" keeps the boot's identity and the process's
// start in clock ticks since that boot: no wall clock takes part, so a clock
// set forward or back changes nothing, a reboot makes every old PID stale,
// and a process that has replaced its program (a script's "exec") is still
// the one recorded. Where the file has no such attribute (a file system
// without them, a file written by another tool), the process must run the
// same program file, or name it among its first arguments (a script run by
// its interpreter). Without /proc, a process of that PID is taken to be the
// program: refusing beats starting twice.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pid_file.h"

namespace {

// The folder a path is in.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads what the file holds (at most a few bytes more than any PID with its
// line end); 0 when it was read, ENOENT when there is none, or the error.
int ReadSmallFile(const std::string& path, std::string& content) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return errno;
    }
    // Only a regular file can be a pid file: a FIFO or a device is someone
    // else's, and is left alone.
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(file);
        return error;
    }
    char buffer[32];
    ssize_t count = 0;
    while ((count = read(file, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    const int error = count < 0 ? errno : 0;
    close(file);
    if (error == 0) {
        content.assign(buffer, static_cast<std::size_t>(count));
    }
    return error;
}

// What a file of /proc holds, as far as the buffer takes it (a stat line
// is some 300 bytes); the length, 0 when it cannot be read. Into the
// caller's buffer: every start with a pid file reads two of them.
std::size_t ReadProc(const char* path, char* buffer, std::size_t size) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    const ssize_t count = read(file, buffer, size);
    close(file);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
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
        buffer, ReadProc((process + "/cmdline").c_str(), buffer, sizeof buffer));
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

// The boot and a process's start in it, as the attribute keeps them: the
// boot's identity, a blank, and the 22nd field of the process's stat line
// (clock ticks since boot), the 20th after the command name's closing
// parenthesis, which is the last one in the line.
struct StartRecord {
    char text[64];
    std::size_t size = 0;  // 0: /proc cannot tell
    bool operator==(std::string_view other) const { return std::string_view(text, size) == other; }
};

StartRecord StartOf(std::string_view stat) {
    StartRecord record;
    constexpr std::size_t BOOT = 36;
    if (ReadProc("/proc/sys/kernel/random/boot_id", record.text, BOOT) != BOOT) {
        return record;
    }
    std::size_t at = stat.rfind(')');
    for (int field = 0; field < 20 && at < stat.size(); ++field) {
        at = stat.find(' ', at + 1);
    }
    const std::size_t end = at < stat.size() ? stat.find(' ', at + 1) : at;
    if (end == std::string_view::npos || end - at - 1 > sizeof record.text - BOOT - 1) {
        return record;
    }
    record.text[BOOT] = ' ';
    stat.copy(record.text + BOOT + 1, end - at - 1, at + 1);
    record.size = BOOT + 1 + (end - at - 1);
    return record;
}

// The stat line of a process, into the buffer.
std::string_view StatOf(unsigned long pid, char* buffer, std::size_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", pid);
    return {buffer, ReadProc(path, buffer, size)};
}

// Whether the PID is still the program's: alive, not a zombie, and the
// process that was recorded, or (where the file does not say which) one
// that runs that program.
bool StillRuns(long long pid, const std::string& path, const ProgramFile& program) {
    if (pid > INT_MAX || pid == getpid()) {
        return false;  // no such process, or this one: since the file was written, the PIDs
                       // have started again
    }
    const std::string process = "/proc/" + std::to_string(pid);
    // Asked of the file system, not of /proc/self, which an emulator
    // (qemu-user) answers itself.
    struct statfs proc {};
    if (statfs("/proc", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC) {
        // No /proc: only whether some process has the PID can be told.
        return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }
    char buffer[1024];
    const std::string_view stat = StatOf(static_cast<unsigned long>(pid), buffer, sizeof buffer);
    // The state follows the command name, which may hold any character.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
        stat[close + 2] == 'X') {
        return false;
    }
    char recorded[128];
    const ssize_t size = getxattr(path.c_str(), START_ATTRIBUTE, recorded, sizeof recorded);
    if (size > 0) {
        return StartOf(stat) == std::string_view(recorded, static_cast<std::size_t>(size));
    }
    const std::string file = program();
    struct stat programFile {};
    return !file.empty() && ::stat(file.c_str(), &programFile) == 0 &&
           RunsProgram(process, programFile);
}

PidFileClaim Failed(int error, PidFileClaim& claim) {
    ReleasePidFile(claim);
    claim.state = PidFileState::Failed;
    claim.error = static_cast<SystemError>(error);
    return claim;
}

}  // namespace

PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program) {
    PidFileClaim claim;
    if (path.empty()) {
        return Failed(ENOENT, claim);
    }
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Failed(errno, claim);
    }
    claim.lock = folder;
    while (flock(folder, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return Failed(errno, claim);
        }
    }
    std::string content;
    if (const int error = ReadSmallFile(path, content); error != 0 && error != ENOENT) {
        return Failed(error, claim);
    }
    const long long pid = PidInFile(content);
    if (pid < 0) {
        return Failed(EINVAL, claim);  // not a pid file: never overwritten
    }
    if (pid > 0 && StillRuns(pid, path, program)) {
        ReleasePidFile(claim);
        claim.state = PidFileState::Running;
        claim.runningPid = static_cast<unsigned long>(pid);
        return claim;
    }
    // Made before the start, so that a folder that takes no file is
    // reported before anything starts; with 0666 less the umask.
    claim.replacementPath = path + ".ravlo-" + std::to_string(getpid());
    const int replacement = open(claim.replacementPath.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (replacement < 0) {
        claim.replacementPath.clear();
        return Failed(errno, claim);
    }
    claim.replacement = replacement;
    claim.state = PidFileState::Claimed;
    return claim;
}

SystemError RecordPid(PidFileClaim& claim, const std::string& path, unsigned long processId) {
    char line[24];
    const auto length =
        static_cast<std::size_t>(std::snprintf(line, sizeof line, "%lu\n", processId));
    const auto replacement = static_cast<int>(claim.replacement);
    ssize_t written = 0;
    while ((written = write(replacement, line, length)) < 0 && errno == EINTR) {
    }
    int error = 0;
    if (written != static_cast<ssize_t>(length)) {
        error = written < 0 ? errno : ENOSPC;
    }
    // Which process this is, where the file system keeps attributes.
    char buffer[1024];
    const StartRecord start = StartOf(StatOf(processId, buffer, sizeof buffer));
    if (error == 0 && start.size > 0) {
        fsetxattr(replacement, START_ATTRIBUTE, start.text, start.size, 0);
    }
    claim.replacement = -1;
    if (close(replacement) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(claim.replacementPath.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) {
        claim.replacementPath.clear();
    }
    return static_cast<SystemError>(error);
}

void ReleasePidFile(PidFileClaim& claim) {
    if (claim.replacement >= 0) {
        close(static_cast<int>(claim.replacement));
        claim.replacement = -1;
    }
    if (!claim.replacementPath.empty()) {
        unlink(claim.replacementPath.c_str());
        claim.replacementPath.clear();
    }
    if (claim.lock >= 0) {
        close(static_cast<int>(claim.lock));  // and with it the lock
        claim.lock = -1;
    }
}
