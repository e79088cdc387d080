// What the POSIX black-box tests share: where the built programs are, running
// ravlo with its standard streams set up as a caller's would be, and waiting
// for the events a test needs (a report written, a process gone), each with
// a generous limit.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "probe_report.h"

namespace posix_harness {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

inline const std::string RAVLO = RAVLO_PATH;
inline const std::string PROBE = PROBE_PATH;
inline const std::string SANDBOX = SANDBOX_PATH;

// ravlo words its failures in the language of the locale it is run in: the
// tests expect English, whatever the machine's locale, but where a test
// names a locale of its own.
inline const bool IN_ENGLISH = [] {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "LOCPATH"}) {
        unsetenv(name);
    }
    return setenv("LANG", "C", 1) == 0;
}();

// How standard output of ravlo is set up for a run.
enum class Output { Pipe, Closed, DevFull, ReaderGone };

struct RunOptions {
    Output output = Output::Pipe;
    std::string directory;  // empty: the test's own
    bool ignoreHangupAndTerm = false;
    bool blockUser1 = false;
    int descriptorLimit = 0;  // 0: the test's own; else ravlo runs under prlimit
    Words wrapper;            // a command that runs ravlo, before its path
    std::string ravlo = RAVLO;
    std::vector<int> closedStreams;  // standard streams ravlo starts without
};

struct RunResult {
    std::string output;
    std::string errors;
    int status = -1;
    bool timedOut = false;
};

// Reads both pipes to their end; a pipe still held open after the deadline
// means someone (the started program) kept it.
inline void Drain(int outputPipe, int errorPipe, RunResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = (outputPipe >= 0) + 1;
    if (outputPipe < 0) {
        pipes[0].fd = -1;
    }
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(pipes, 2, static_cast<int>(left.count())) <= 0) {
            result.timedOut = true;
            return;
        }
        for (int index = 0; index < 2; ++index) {
            if (pipes[index].fd < 0 || pipes[index].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(pipes[index].fd, buffer, sizeof buffer);
            if (count <= 0) {
                pipes[index].fd = -1;
                --open;
            } else {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            }
        }
    }
}

inline std::vector<char*> PointersTo(Words& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for ravlo to end (30 s at most). One still there then is ended, and
// the run counts as timed out: ravlo must never wait for its program.
inline void AwaitEnd(pid_t child, RunResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (waitpid(child, &result.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &result.status, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Runs ravlo with the test's environment plus extraEnvironment (NAME=value
// entries that take precedence).
inline RunResult RunRavlo(const Words& arguments, const Words& extraEnvironment = {},
                          const RunOptions& options = {}) {
    Words argv{options.ravlo};
    if (options.descriptorLimit > 0) {
        // Only the soft limit: it is what a caller lowers, and ravlo can raise.
        argv.insert(argv.begin(), {"/usr/bin/prlimit",
                                   "--nofile=" + std::to_string(options.descriptorLimit) + ":"});
    }
    argv.insert(argv.begin(), options.wrapper.begin(), options.wrapper.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Each name once: with two entries, glibc's getenv takes the first and
    // qemu-user keeps the last.
    Words environment = extraEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(),
                         [name](const std::string& extra) {
                             return extra.compare(0, name.size() + 1, std::string(name) + "=") == 0;
                         })) {
            environment.emplace_back(*entry);
        }
    }

    // ravlo's standard input is a pipe that the test holds open, as a
    // terminal or a pipeline would be: never /dev/null, which the program's
    // own input must be whatever the caller's is.
    int inputPipe[2];
    int outputPipe[2];
    int errorPipe[2];
    EXPECT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
    const auto closed = [&options](int stream) {
        const std::vector<int>& streams = options.closedStreams;
        return std::find(streams.begin(), streams.end(), stream) != streams.end();
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closed(0)) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    }
    switch (closed(1) ? Output::Closed : options.output) {
        case Output::Pipe:
        case Output::ReaderGone:
            posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
            break;
        case Output::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        case Output::DevFull:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
    }
    if (closed(2)) {
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    }
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    if (options.blockUser1) {
        sigaddset(&mask, SIGUSR1);
    }
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // Ignored dispositions pass through exec, so set them here for the child.
    if (options.ignoreHangupAndTerm) {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
    }
    if (options.output == Output::ReaderGone) {
        close(outputPipe[0]);
        outputPipe[0] = -1;
    }
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0].c_str(), &actions, &attributes,
                                  PointersTo(argv).data(), PointersTo(environment).data());
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(inputPipe[0]);
    close(outputPipe[1]);
    close(errorPipe[1]);
    RunResult result;
    EXPECT_EQ(error, 0) << std::strerror(error);
    if (error == 0) {
        Drain(outputPipe[0], errorPipe[0], result);
        AwaitEnd(child, result);
    }
    if (outputPipe[0] >= 0) {
        close(outputPipe[0]);
    }
    close(errorPipe[0]);
    close(inputPipe[1]);
    return result;
}

// The folders a test program made, removed with all they hold when it ends
// (by the process that made them, never by a forked child), so that a test
// run leaves nothing behind in the shared temporary folder: every pid file
// there lists it.
struct FoldersMade {
    pid_t maker = getpid();
    std::vector<std::string> folders;
};

inline FoldersMade& FoldersToRemove() {
    static FoldersMade made;
    return made;
}

inline void RemoveFoldersMade() {
    if (getpid() != FoldersToRemove().maker) {
        return;
    }
    for (const std::string& folder : FoldersToRemove().folders) {
        nftw(
            folder.c_str(),
            [](const char* path, const struct stat*, int, FTW*) {
                remove(path);
                return 0;  // on with the rest, whatever could not go
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
}

inline std::string TemporaryDirectory() {
    std::string pattern = testing::TempDir() + "ravlo-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    if (FoldersToRemove().folders.empty()) {
        std::atexit(RemoveFoldersMade);
    }
    FoldersToRemove().folders.push_back(pattern);
    return pattern;
}

// The text with every placeholder in it replaced by the value.
inline std::string Replaced(std::string text, const std::string& placeholder,
                            const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

using namespace probe_report;

inline Report AwaitReport(const std::string& path) {
    const std::optional<Report> report = ReadWhenWritten(path, 30s);
    if (!report) {
        ADD_FAILURE() << "the probe wrote no report to " << path;
    }
    return report.value_or(Report{});
}

// The PID the probe reports of itself; 0 when it reports none.
inline pid_t ReportedPid(const Report& report) {
    return static_cast<pid_t>(std::strtol(Value(report, "pid").c_str(), nullptr, 10));
}

inline pid_t StartedPid(const std::string& output) {
    int pid = 0;
    char end = 0;
    if (std::sscanf(output.c_str(), "Process started: PID:%d%c", &pid, &end) != 2 || end != '\n' ||
        output != "Process started: PID:" + std::to_string(pid) + "\n") {
        ADD_FAILURE() << "not a start report: " << output;
        return -1;
    }
    return pid;
}

inline bool IsRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.compare(end + 2, 1, "Z") != 0;
}

// Waits up to 30 s for the process to be gone; true if it went.
inline bool AwaitExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (IsRunning(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return !IsRunning(pid);
}

// Sends the signal and waits for the process to be gone; true if it went.
inline bool SignalAndAwaitExit(pid_t pid, int signal) {
    return pid > 0 && kill(pid, signal) == 0 && AwaitExit(pid);
}

// A probe run: a fresh report path, the environment that points the probe at it.
struct ProbeRun {
    std::string directory = TemporaryDirectory();
    std::string report = directory + "/report";
    Words environment(const std::string& sleepSeconds = "0") const {
        return {"RAVLO_PROBE_REPORT=" + report, "RAVLO_PROBE_SLEEP=" + sleepSeconds};
    }
};

// ravlo ended by itself with that exit status, and wrote nothing to
// standard error.
inline void ExpectQuietRun(const RunResult& result, int exitStatus) {
    EXPECT_FALSE(result.timedOut) << "ravlo's output stayed open, or ravlo did not end";
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), exitStatus);
}

inline void ExpectSuccessfulRun(const RunResult& result) { ExpectQuietRun(result, 0); }

// Descriptors left open without close-on-exec, as careless callers do: the
// one open() gives, and copies of it at the given numbers.
inline std::vector<int> HoldDescriptors(const std::vector<int>& numbers) {
    const int source = open("/dev/zero", O_RDONLY);
    EXPECT_GE(source, 0);
    std::vector<int> held{source};
    for (const int number : numbers) {
        EXPECT_EQ(dup2(source, number), number);
        held.push_back(number);
    }
    return held;
}

inline void Release(const std::vector<int>& held) {
    for (const int descriptor : held) {
        close(descriptor);
    }
}

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path) << content;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Runs a program of this machine's and waits for it; its exit status.
inline int RunToEnd(Words argv) {
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0].c_str(), nullptr, nullptr, PointersTo(argv).data(), environ) !=
        0) {
        return -1;
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

inline std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file's lines, once it holds that many (30 s at most).
inline Words AwaitLines(const std::string& path, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Words lines;
    do {
        lines.clear();
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
    } while (lines.size() < count && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(5ms), true));
    return lines;
}

inline std::string WithPid(const std::string& text, pid_t pid) {
    return Replaced(text, "PID", std::to_string(pid));
}

}  // namespace posix_harness
