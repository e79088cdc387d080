// What /proc tells of processes: see procfs_posix.h.
#include "procfs_posix.h"

#include "io_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

bool HasEnded(char state) { return state == 'Z' || state == 'X'; }

// A number of a stat line at that place, and the place after it; false
// where there is none. By hand: strtoll for each field would cost a start
// that records its PID some 3,000 instructions.
bool ReadField(std::string_view line, std::size_t& at, long long& value) {
    // On locals, not through the references, which the loops would
    // otherwise store at each character.
    std::size_t here = at;
    while (here < line.size() && line[here] == ' ') {
        ++here;
    }
    const bool negative = here < line.size() && line[here] == '-';
    here += negative ? 1 : 0;
    const std::size_t first = here;
    long long number = 0;
    while (here < line.size() && line[here] >= '0' && line[here] <= '9') {
        number = number * 10 + (line[here] - '0');
        ++here;
    }
    at = here;
    value = negative ? -number : number;
    return here > first;
}

bool ParseStat(std::string_view line, ProcStat& stat) {
    // The name is 64 characters at most, so its ")" comes early: looked for
    // there, not from the far end of the line.
    constexpr std::size_t NAME_ENDS_WITHIN = 128;
    const auto* close = static_cast<const char*>(
        memrchr(line.data(), ')', std::min(line.size(), NAME_ENDS_WITHIN)));
    if (close == nullptr) {
        return false;
    }
    auto at = static_cast<std::size_t>(close - line.data());
    // Fields after the name: state, parent, group, session, fifteen more,
    // then the start.
    ++at;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    if (at >= line.size()) {
        return false;
    }
    stat.state = line[at++];
    long long parent = 0;
    long long group = 0;
    long long session = 0;
    if (!ReadField(line, at, parent) || !ReadField(line, at, group) ||
        !ReadField(line, at, session)) {
        return false;
    }
    // Fifteen fields that ravlo does not use, then the start. Most of them
    // are a digit or two: a plain loop passes them sooner than a search per
    // field.
    std::size_t here = at;
    for (int spaces = 0; here < line.size() && (line[here] != ' ' || ++spaces < 16); ++here) {
    }
    at = here;
    long long start = 0;
    if (at >= line.size() || !ReadField(line, at, start)) {
        return false;
    }
    stat.parent = static_cast<pid_t>(parent);
    stat.group = static_cast<pid_t>(group);
    stat.session = static_cast<pid_t>(session);
    stat.start = static_cast<unsigned long long>(start);
    return true;
}

namespace {

// A stat line is some 300 bytes; the name in it, 64 at most.
constexpr std::size_t STAT_LINE_SIZE = 1024;

// What a file holds, read relative to a folder's descriptor (AT_FDCWD: the
// path as it is), as far as the buffer takes it; the length, 0 where it
// cannot be read.
std::size_t ReadFileAt(int folder, const char* path, char* buffer, std::size_t size) {
    const int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    const ssize_t count = RetryInterrupted([&] { return read(file, buffer, size); });
    close(file);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// The stat of the process numbered pid (as text), read relative to a
// descriptor of /proc, or (AT_FDCWD) by its whole path. By hand: an
// snprintf for each process would cost a scan of /proc as much as reading
// the lines.
bool ReadStatAt(int proc, const char* pid, ProcStat& stat) {
    char path[sizeof "/proc//stat" + 256];
    const std::size_t prefix = proc == AT_FDCWD ? 6 : 0;
    const std::size_t length = std::min(std::strlen(pid), std::size_t{256});
    std::memcpy(path, "/proc/", prefix);
    std::copy_n(pid, length, path + prefix);
    std::memcpy(path + prefix + length, "/stat", sizeof "/stat");
    char buffer[STAT_LINE_SIZE];
    return ParseStat(std::string_view(buffer, ReadFileAt(proc, path, buffer, sizeof buffer)), stat);
}

}  // namespace

std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size) {
    return ReadFileAt(AT_FDCWD, path, buffer, size);
}

bool ReadStat(pid_t pid, ProcStat& stat) {
    char number[16];
    *std::to_chars(number, number + sizeof number - 1, pid).ptr = '\0';
    return ReadStatAt(AT_FDCWD, number, stat);
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec always
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool ForEachProcess(const std::function<void(pid_t, const ProcStat&)>& visit) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool seen = false;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        ProcStat stat;
        if (ReadStatAt(dirfd(processes), entry->d_name, stat)) {
            seen = true;
            visit(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), stat);
        }
    }
    closedir(processes);
    return seen;
}

int PidfdSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
#else
    (void)pidfd;
    (void)signal;
    return ENOSYS;
#endif
}

bool PidExists(long long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

bool IsKernelProc() {
    struct statfs proc {};
    return statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC;
}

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

std::string_view OwnPidNamespace(char* buffer, std::size_t size) {
    // "self" is this process in any /proc, its own PID namespace's or not.
    const ssize_t length = readlink("/proc/self/ns/pid", buffer, size);
    return length > 0 && static_cast<std::size_t>(length) < size
               ? std::string_view(buffer, static_cast<std::size_t>(length))
               : std::string_view();
}

bool ReadBootId(char (&boot)[BOOT_ID_SIZE]) {
    return ReadProcFile("/proc/sys/kernel/random/boot_id", boot, BOOT_ID_SIZE) == BOOT_ID_SIZE;
}

bool ProcessRealUser(long long pid, uid_t& user) {
    char path[40] = "/proc/";
    char* const number = path + 6;
    const std::to_chars_result end = std::to_chars(number, path + sizeof path - 8, pid);
    std::memcpy(end.ptr, "/status", sizeof "/status");
    // The "Uid:" line comes within the first few hundred bytes.
    char buffer[1024];
    const std::string_view status(buffer, ReadProcFile(path, buffer, sizeof buffer));
    constexpr std::string_view UID_LINE = "\nUid:\t";
    const std::size_t at = status.find(UID_LINE);
    if (at == std::string_view::npos) {
        return false;
    }
    const char* const first = status.data() + at + UID_LINE.size();
    unsigned long real = 0;
    if (std::from_chars(first, status.data() + status.size(), real).ec != std::errc()) {
        return false;
    }
    user = static_cast<uid_t>(real);
    return true;
}

namespace {

bool IsFile(const struct stat& one, const std::string& path) {
    struct stat other {};
    return stat(path.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

}  // namespace

bool RunsProgram(long long pid, const struct stat& program) {
    const std::string process = "/proc/" + std::to_string(pid);
    if (IsFile(program, process + "/exe")) {
        return true;
    }
    char buffer[4096];
    const std::string_view arguments(
        buffer, ReadProcFile((process + "/cmdline").c_str(), buffer, sizeof buffer));
    std::size_t start = 0;
    for (int index = 0; index < 3 && start < arguments.size(); ++index) {
        const std::size_t end = arguments.find('\0', start);
        if (IsFile(program, std::string(arguments.substr(start, end - start)))) {
            return true;
        }
        start = end == std::string::npos ? arguments.size() : end + 1;
    }
    return false;
}
