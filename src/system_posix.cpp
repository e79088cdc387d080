// The POSIX stand-in for CreateProcessA with DETACHED_PROCESS: the line is
// split into words as Windows and a Windows program would split it (the rule
// is written out in command_line.h), and the first word is run through PATH
// in a session of its own, with /dev/null for its standard streams (or the
// logs that the setting names for output and error), no other descriptor of
// the caller's, no signal blocked and every signal at its default.
//
// The start is vfork and execve with nothing but system calls that every
// Linux since 3.2 has and that container profiles allow: glibc's posix_spawn
// needs clone3 or fails where it is refused, and cannot give the child the
// two signals glibc keeps for itself. A close-on-exec pipe carries an exec
// error back, so a program that could not run is reported as not started even
// where vfork is only a fork (qemu-user).
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "system.h"

namespace {

// Linux numbers every signal from 1 to 64, glibc's own two among them; the
// kernel's signal set is 64 bits.
constexpr int LAST_SIGNAL = 64;
constexpr std::size_t KERNEL_SIGSET_SIZE = 8;
// The kernel's default ceiling on descriptor numbers (fs.nr_open).
constexpr unsigned long HIGHEST_DESCRIPTOR_BOUND = 1UL << 20;
#ifndef SYS_close_range
constexpr long SYS_close_range = 436;  // the same on every architecture
#endif

// Everything the child needs, prepared before vfork: between vfork and exec
// the child may not allocate, nor return from the function that forked.
struct StartPlan {
    std::vector<std::string> candidates;  // where to look for the program, in order
    std::vector<char*> arguments;         // argv, ending in a null pointer
    rlimit callerLimit{};                 // the descriptor limit the program gets
    bool limitRaised = false;             // ravlo raised its own, for the pipe and the logs
    int streams = 0;                      // standard streams below the caller's limit
    unsigned long descriptorBound = 0;    // no descriptor of the caller's is at or above it
    int outputLog = -1;                   // the program's standard output and error, or -1
    int errorLog = -1;                    // the program's standard error, or -1
    int errorPipe = -1;                   // the child's end, or -1 when none was free
    volatile int childError = 0;          // where a true vfork child leaves its errno
};

// The paths to try for a program name, as execvp tries them: the name itself
// when it holds a slash, else each folder of PATH in turn (an empty one is the
// current folder; glibc's default PATH when it is not set).
std::vector<std::string> Candidates(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return {name};
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        candidates.push_back(folder.empty() ? name : folder + "/" + name);
        if (end == folders.size()) {
            return candidates;
        }
        start = end + 1;
    }
}

// Descriptors can sit above the soft limit (opened before it was lowered),
// so every descriptor of the caller's is below the larger of the two limits,
// and none above the kernel's default ceiling.
void ReadDescriptorLimits(StartPlan& plan) {
    rlimit& limit = plan.callerLimit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        limit.rlim_cur = limit.rlim_max = HIGHEST_DESCRIPTOR_BOUND;
    }
    plan.streams = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 3));
    plan.descriptorBound = static_cast<unsigned long>(
        std::min<rlim_t>(std::max(limit.rlim_cur, limit.rlim_max), HIGHEST_DESCRIPTOR_BOUND));
}

[[noreturn]] void FailChild(StartPlan& plan, int error) {
    plan.childError = error;
    while (plan.errorPipe >= 0 && write(plan.errorPipe, &error, sizeof error) < 0 &&
           errno == EINTR) {
    }
    _exit(127);
}

// glibc's sigaction refuses the two signals glibc keeps for itself, so the
// kernel is asked directly. All zeros is SIG_DFL with no flags and no mask in
// the kernel's record on every architecture.
void ResetEverySignal() {
    const unsigned long defaultAction[4] = {};
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            syscall(SYS_rt_sigaction, signal, defaultAction, nullptr, KERNEL_SIGSET_SIZE);
        }
    }
    const unsigned long noSignals = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, KERNEL_SIGSET_SIZE);
}

// The standard streams below the limit become /dev/null, from one open as
// daemon(3) does it, or the logs where the plan has them; any at or above the
// limit stay closed.
int OpenStandardStreams(const StartPlan& plan) {
    if (plan.streams == 0) {
        return 0;
    }
    close(0);  // so that the open gets descriptor 0 even when none is free
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) {
        return errno;
    }
    if (null != 0) {
        return EMFILE;
    }
    const int output = plan.outputLog >= 0 ? plan.outputLog : 0;
    const int sources[3] = {0, output, plan.errorLog >= 0 ? plan.errorLog : output};
    for (int descriptor = 1; descriptor < plan.streams; ++descriptor) {
        if (dup2(sources[descriptor], descriptor) < 0) {
            return errno;
        }
    }
    return 0;
}

// Closes every descriptor from `from` up, but the one to keep. Returns
// whether the kernel could do it (close_range: Linux 5.9 and later, where a
// sandbox lets it).
bool CloseRange(unsigned from, unsigned keep) {
    if (from < keep && syscall(SYS_close_range, from, keep - 1, 0) != 0) {
        return false;
    }
    return syscall(SYS_close_range, std::max(from, keep + 1), ~0U, 0) == 0;
}

// Closes every open descriptor from `from` up, but the one to keep, as
// /proc/self/fd lists them. Returns false when /proc is not there.
bool CloseListed(unsigned from, unsigned keep) {
    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    // Read with the raw call into the stack: opendir would allocate.
    alignas(8) char entries[4096];
    long size = 0;
    while ((size = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long offset = 0; offset < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            char* end = nullptr;
            const unsigned long descriptor = std::strtoul(entry->d_name, &end, 10);
            if (*end == '\0' && end != entry->d_name && descriptor >= from && descriptor != keep &&
                descriptor != static_cast<unsigned>(folder)) {
                close(static_cast<int>(descriptor));
            }
        }
    }
    close(folder);
    return size == 0;
}

// Closes every open descriptor from `from` up to the bound, but the one to
// keep, asking poll which numbers are open a batch at a time: a system call
// per number costs a second at a limit of 1,048,576 on some machines. poll
// takes no more numbers at once than the soft limit allows.
void ClosePolled(unsigned long from, unsigned long bound, unsigned keep) {
    constexpr unsigned long BATCH = 1024;
    rlimit limit{};
    const unsigned long batch =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::clamp<rlim_t>(limit.rlim_cur, 1, BATCH) : 1;
    pollfd entries[BATCH];
    for (unsigned long first = from; first < bound; first += batch) {
        const unsigned long count = std::min(batch, bound - first);
        for (unsigned long index = 0; index < count; ++index) {
            entries[index] = {static_cast<int>(first + index), 0, 0};
        }
        const bool polled = poll(entries, count, 0) >= 0;
        for (unsigned long index = 0; index < count; ++index) {
            const bool open = !polled || (entries[index].revents & POLLNVAL) == 0;
            if (open && first + index != keep) {
                close(static_cast<int>(first + index));
            }
        }
    }
}

// No descriptor of the caller's reaches the program, close-on-exec or not:
// with close_range where the kernel and the sandbox allow it, by the list in
// /proc where it is mounted, and by asking poll otherwise.
void CloseInherited(const StartPlan& plan) {
    const auto from = static_cast<unsigned>(plan.streams);
    const unsigned keep = plan.errorPipe >= 0 ? static_cast<unsigned>(plan.errorPipe) : ~0U;
    if (!CloseRange(from, keep) && !CloseListed(from, keep)) {
        ClosePolled(from, plan.descriptorBound, keep);
    }
}

// Tries each candidate as execvp does: a file that is not there sends it on
// to the next folder, one it may not run is remembered, anything else ends
// the search. Unlike execvp, a file of no known format is not handed to sh.
int Exec(const StartPlan& plan) {
    int error = ENOENT;
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        execve(candidate.c_str(), plan.arguments.data(), environ);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            return error;
        }
    }
    return denied ? EACCES : error;
}

// The child, between vfork and exec.
[[noreturn]] void StartChild(StartPlan& plan) {
    if (setsid() < 0) {
        FailChild(plan, errno);
    }
    ResetEverySignal();
    if (const int error = OpenStandardStreams(plan)) {
        FailChild(plan, error);
    }
    CloseInherited(plan);
    if (plan.limitRaised && setrlimit(RLIMIT_NOFILE, &plan.callerLimit) != 0) {
        FailChild(plan, errno);
    }
    FailChild(plan, Exec(plan));
}

// Under a low limit ravlo raises its own, for the descriptors it opens for
// the start (the program gets the caller's limit back).
void RaiseDescriptorLimit(StartPlan& plan) {
    rlimit raised = plan.callerLimit;
    raised.rlim_cur = raised.rlim_max;
    plan.limitRaised =
        raised.rlim_cur != plan.callerLimit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

// The descriptor moved above the standard streams, which the child replaces;
// -1 with errno set when no number is free there.
int AboveStandardStreams(int descriptor) {
    if (descriptor >= 3) {
        return descriptor;
    }
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

// The pipe that carries an exec error back. Where no descriptor can be had
// at all, the shared memory of vfork carries the error alone.
void OpenErrorPipe(StartPlan& plan, int& readEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    ends[1] = AboveStandardStreams(ends[1]);
    if (ends[1] < 0) {
        close(ends[0]);
        return;
    }
    readEnd = ends[0];
    plan.errorPipe = ends[1];
}

// The status of the folder that holds the path's last name; false where it
// cannot be had.
bool FolderStatus(const std::string& path, struct stat& folder) {
    const std::size_t slash = path.rfind('/');
    const std::string name =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return stat(name.c_str(), &folder) == 0;
}

// Whether others than the folder's owner may add names to it (writable by
// others or by a group), so that what lies in it may have been planted.
bool OthersMayPlant(const struct stat& folder) {
    return (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

// The kernel's protected_symlinks, protected_regular and protected_fifos at
// their strictest, whatever the system's settings: in a folder that others
// may write, a link is followed only where this user, root or the folder's
// owner made it, and a file or FIFO is opened only where it is this user's
// or the folder's owner's. Elsewhere (and for a folder that another user
// owns, who may do anything in it) a path means what it means to ">>".
bool MayFollow(const std::string& path) {
    struct stat link {};
    struct stat folder {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !FolderStatus(path, folder) ||
        !OthersMayPlant(folder)) {
        return true;  // no link, or nothing planted: the open says what it is
    }
    return link.st_uid == geteuid() || link.st_uid == 0 || link.st_uid == folder.st_uid;
}

bool MayOpen(int file, const std::string& path) {
    struct stat opened {};
    struct stat folder {};
    if (fstat(file, &opened) != 0 || !(S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode)) ||
        opened.st_uid == geteuid() || !FolderStatus(path, folder) || !OthersMayPlant(folder)) {
        return true;
    }
    return opened.st_uid == folder.st_uid;
}

// Opens the path to append to it, made where it is missing with mode 0666
// less the umask, as ">>" does, but by the rules above: what another user
// planted in a folder that others may write is refused, as the kernel
// refuses it, with EACCES. The descriptor, or -1 with errno set.
int OpenAppending(const std::string& path, int flags) {
    int file = open(path.c_str(), flags | O_NOFOLLOW, 0666);
    if (file < 0 && errno == ELOOP) {
        if (!MayFollow(path)) {
            errno = EACCES;
            return -1;
        }
        file = open(path.c_str(), flags, 0666);
    }
    if (file >= 0 && !MayOpen(file, path)) {
        close(file);
        errno = EACCES;
        return -1;
    }
    return file;
}

// A log opened as the shell's ">>" opens it (appended to, created with mode
// 0666 less the umask; see OpenAppending), but never waiting: a FIFO that
// nobody reads is refused at once. The program then writes to it as to any
// file, waiting where its reader is slow. The descriptor, or -1 with errno
// set.
int OpenLog(const std::string& path) {
    const int log =
        OpenAppending(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (log < 0) {
        return -1;
    }
    if (fcntl(log, F_SETFL, O_APPEND) != 0) {
        const int error = errno;
        close(log);
        errno = error;
        return -1;
    }
    return AboveStandardStreams(log);
}

// Opens the setting's logs into the plan; the error and the file that failed.
int OpenLogs(const StartSetting& setting, StartPlan& plan, FailedAt& failedAt) {
    if (setting.outputFile && (plan.outputLog = OpenLog(*setting.outputFile)) < 0) {
        failedAt = FailedAt::OutputFile;
        return errno;
    }
    if (setting.errorFile && (plan.errorLog = OpenLog(*setting.errorFile)) < 0) {
        failedAt = FailedAt::ErrorFile;
        return errno;
    }
    return 0;
}

void CloseLogs(const StartPlan& plan) {
    for (const int log : {plan.outputLog, plan.errorLog}) {
        if (log >= 0) {
            close(log);
        }
    }
}

// The child's error, or 0 once its exec has closed the pipe.
int AwaitExec(int readEnd) {
    int error = 0;
    ssize_t count = 0;
    while ((count = read(readEnd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return count == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// vfork, with every signal blocked so that no handler of this process runs
// in the child, which shares its memory. The child never returns.
pid_t ForkChild(StartPlan& plan) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    const pid_t child = vfork();
    if (child == 0) {
        StartChild(plan);
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = forkError;
    return child;
}

// Starts the plan's program; its PID, or 0 with error set.
pid_t Spawn(StartPlan& plan, int& error) {
    int readEnd = -1;
    OpenErrorPipe(plan, readEnd);
    const pid_t child = ForkChild(plan);
    error = child < 0 ? errno : 0;
    if (plan.errorPipe >= 0) {
        close(plan.errorPipe);  // so that the read ends when the child's exec closes its copy
    }
    if (child > 0) {
        error = readEnd >= 0 ? AwaitExec(readEnd) : plan.childError;
    }
    if (readEnd >= 0) {
        close(readEnd);
    }
    if (child > 0 && error != 0) {
        waitpid(child, nullptr, 0);  // it ended without running anything
    }
    return error == 0 ? child : 0;
}

}  // namespace

// The line is writable for the Windows start's sake; here it is only read.
// There is no console to hide: the program has no terminal at all.
// NOLINTNEXTLINE(readability-non-const-parameter)
DetachedProcess StartProcessDetached(char* commandLine, const StartSetting& setting) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) {
        // Windows finds no program of an empty name either; execvp would say
        // the same of "".
        return {false, 0, ENOENT, FailedAt::Program};
    }
    StartPlan plan;
    plan.candidates = Candidates(words[0]);
    plan.arguments.reserve(words.size() + 1);
    for (std::string& word : words) {
        plan.arguments.push_back(word.data());
    }
    plan.arguments.push_back(nullptr);
    ReadDescriptorLimits(plan);
    RaiseDescriptorLimit(plan);
    FailedAt failedAt = FailedAt::Program;
    int error = OpenLogs(setting, plan, failedAt);
    const pid_t processId = error == 0 ? Spawn(plan, error) : 0;
    CloseLogs(plan);
    if (processId == 0) {
        return {false, 0, static_cast<SystemError>(error), failedAt};
    }
    return {true, static_cast<unsigned long>(processId), 0, FailedAt::Program};
}

std::string FindProgram(const std::string& name) {
    for (const std::string& candidate : Candidates(name)) {
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

SystemError EnterFolder(const std::string& path) { return chdir(path.c_str()) == 0 ? 0 : errno; }

bool IsProgramNotFound(SystemError error) { return error == ENOENT || error == ENOTDIR; }

namespace {

// The user's language and character set for the system's text, as LC_ALL,
// LC_CTYPE and LC_MESSAGES, or LANG name them. Only on the way to a failure
// report: a start reads no locale file. A locale that is not named, unknown,
// or whose files are missing or of another C library's making is refused,
// and the text stays English; so it does where the character set is plain
// ASCII, in which the C library would put "?" for every letter beyond it.
// (nl_langinfo has a second use: in a static build, setlocale loads only the
// categories whose data something in the program reads, and it reads all.)
void TakeUsersLanguage() {
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        return;
    }
    std::setlocale(LC_MESSAGES, "");
}

}  // namespace

std::string DescribeSystemError(SystemError error, const std::string& /*programName*/) {
    TakeUsersLanguage();
    return std::strerror(static_cast<int>(error));
}

bool ReadsSlashOptions() { return false; }

ReportFile OpenReportFile(const std::string& path) {
    // Left non-blocking: a write to it never waits.
    const int file =
        OpenAppending(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return {-1, static_cast<SystemError>(errno)};
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);  // a FIFO or a device, whose reader could keep a write waiting
        return {-1, 0, true};
    }
    return {file, 0};
}

SystemError AppendReport(std::intptr_t file, const std::string& text) {
    const auto descriptor = static_cast<int>(file);
    ssize_t written = 0;
    while ((written = write(descriptor, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    SystemError error = 0;
    if (written < 0) {
        error = static_cast<SystemError>(errno);
    } else if (static_cast<std::size_t>(written) != text.size()) {
        error = ENOSPC;
    }
    if (close(descriptor) != 0 && error == 0) {
        error = static_cast<SystemError>(errno);
    }
    return error;
}

void WriteToStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void SurviveBrokenOutput() {
    // The child gets every signal back at its default (see above).
    std::signal(SIGPIPE, SIG_IGN);
}
