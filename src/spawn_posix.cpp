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
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "descriptors_posix.h"
#include "invocation.h"
#include "io_posix.h"
#include "open_file_posix.h"
#include "system.h"

namespace {

// Linux numbers every signal from 1 to 64, glibc's own two among them; the
// kernel's signal set is 64 bits.
constexpr int LAST_SIGNAL = 64;
constexpr std::size_t KERNEL_SIGSET_SIZE = 8;
// The kernel's default ceiling on descriptor numbers (fs.nr_open).
constexpr unsigned long HIGHEST_DESCRIPTOR_BOUND = 1UL << 20;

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
    if (plan.errorPipe >= 0) {
        RetryInterrupted([&] { return write(plan.errorPipe, &error, sizeof error); });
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

// No descriptor of the caller's reaches the program, close-on-exec or not.
void CloseInherited(const StartPlan& plan) {
    const unsigned keep = plan.errorPipe >= 0 ? static_cast<unsigned>(plan.errorPipe) : ~0U;
    CloseDescriptorsFrom(static_cast<unsigned>(plan.streams), keep, plan.descriptorBound);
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

// A log opened as the shell's ">>" opens it (appended to, created with mode
// 0666 less the umask), by the safe walk (see OpenAppending), but never
// waiting: a FIFO that nobody reads is refused at once. The program then
// writes to it as to any file, waiting where its reader is slow. The
// descriptor, or -1 with the error (and the refusal).
int OpenLog(const std::string& path, int& error, PathRefusal& refusal) {
    AppendingFile opened =
        OpenAppending(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened.file < 0) {
        error = opened.error;
        refusal = std::move(opened.refusal);
        return -1;
    }
    const int log = opened.file;
    if (fcntl(log, F_SETFL, O_APPEND) != 0) {
        error = errno;
        close(log);
        return -1;
    }
    const int moved = AboveStandardStreams(log);
    error = moved < 0 ? errno : 0;
    return moved;
}

// Opens the setting's logs into the plan; the error, the file that failed
// and where it was refused.
int OpenLogs(const StartSetting& setting, StartPlan& plan, FailedAt& failedAt,
             PathRefusal& refusal) {
    int error = 0;
    if (setting.outputFile && (plan.outputLog = OpenLog(*setting.outputFile, error, refusal)) < 0) {
        failedAt = FailedAt::OutputFile;
        return error;
    }
    if (setting.errorFile && (plan.errorLog = OpenLog(*setting.errorFile, error, refusal)) < 0) {
        failedAt = FailedAt::ErrorFile;
        return error;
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
    const ssize_t count = RetryInterrupted([&] { return read(readEnd, &error, sizeof error); });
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
        return {false, 0, ENOENT, FailedAt::Program, {}, -1};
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
    PathRefusal refusal;
    int error = OpenLogs(setting, plan, failedAt, refusal);
    ProgramOutput output;
    if (error == 0 && setting.readsOutput) {
        const int log = plan.outputLog >= 0 ? plan.outputLog : plan.errorLog;
        output = log >= 0 ? KeepOutputReader(log) : output;
    }
    const pid_t processId = error == 0 ? Spawn(plan, error) : 0;
    CloseLogs(plan);
    if (processId == 0) {
        if (output.reader >= 0) {
            close(static_cast<int>(output.reader));
        }
        return {false, 0, static_cast<SystemError>(error), failedAt, std::move(refusal), -1};
    }
    return {true, static_cast<unsigned long>(processId), 0, FailedAt::Program, {}, -1, output};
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
