// The wait after a start (--wait, --ready), as a user sees it: the report,
// the exit status, and what --status says after it. The programs are
// scripts, or the wait probe, whose steps each case gives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "posix_harness.h"

namespace {

using namespace posix_harness;

const std::string WAIT_PROBE = WAIT_PROBE_PATH;

// A loopback socket that the test holds: bound (a port nobody else takes
// meanwhile), and listening where asked.
struct HeldPort {
    int socket = -1;
    unsigned port = 0;
    explicit HeldPort(bool listening) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port = ntohs(address.sin_port);
        if (listening) {
            EXPECT_EQ(listen(socket, 4), 0);
        }
    }
    // Lets the probe have the port: the test's socket never listened, so no
    // connection could have reached it.
    std::string Free() {
        close(socket);
        socket = -1;
        return std::to_string(port);
    }
    ~HeldPort() {
        if (socket >= 0) {
            close(socket);
        }
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
};

bool Connects(const std::string& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(socket);
    return connected;
}

// The report with PIDs as N, what runs on as C, times as T.
std::string Generalized(const std::string& report) {
    std::string general =
        std::regex_replace(report, std::regex("after [0-9]+\\.[0-9] s"), "after T s");
    general = std::regex_replace(general, std::regex("runs on as PID:[0-9]+"), "runs on as PID:C");
    return std::regex_replace(general, std::regex("PID:[0-9]+"), "PID:N");
}

int StatusOf(const std::string& pidFile) {
    return WEXITSTATUS(RunRavlo({"--status", pidFile}).status);
}

// --wait: a program that ends within the wait is reported as it ended, and
// one that ends with a fault (another status, a signal) is a failed start,
// exit status 1; one that ends well is started (and its end said); one that
// put itself in the background (it ended, what it started runs on) is
// started. The pid file names no program of which nothing runs on, so that
// its status says 3; it stays where something runs on.
TEST(Wait, AProgramThatEndsWithinTheWaitIsReportedAsItEnded) {
    const std::string folder = TemporaryDirectory();
    const struct {
        const char* what;
        std::string script;
        std::string report;  // PIDs as N, what runs on as C, times as T
        int exitStatus;
        int statusAfter;  // --status's exit status after it
    } cases[] = {
        {"ends well", "exit 0", "Process started: PID:N\nPID:N ended with status 0 after T s\n", 0,
         3},
        {"ends with a fault", "exit 3",
         "Error when trying to create process SCRIPT\nPID:N ended with status 3 after T s\n", 1, 3},
        {"killed", "kill -9 $$",
         "Error when trying to create process SCRIPT\nPID:N was ended by signal 9 after T s\n", 1,
         3},
        {"in the background", "sleep 60 </dev/null >/dev/null 2>&1 &\nexit 0",
         "Process started: PID:N\n", 0, 0},
        {"a fault, with something running on", "sleep 60 </dev/null >/dev/null 2>&1 &\nexit 4",
         "Error when trying to create process SCRIPT\nPID:N ended with status 4 after T s; what it "
         "started runs on as PID:C\n",
         1, 0},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string script = folder + "/program-" + std::to_string(++round);
        const std::string file = script + ".pid";
        WriteFile(script, "#!/bin/sh\n" + testCase.script + "\n", 0755);
        const RunResult result = RunRavlo({"--wait", "60", "--pid-file", file, script});
        ExpectQuietRun(result, testCase.exitStatus);
        std::string report =
            std::regex_replace(result.output, std::regex("after [0-9]+\\.[0-9] s"), "after T s");
        report =
            std::regex_replace(report, std::regex("runs on as PID:[0-9]+"), "runs on as PID:C");
        report = std::regex_replace(report, std::regex("PID:[0-9]+"), "PID:N");
        EXPECT_EQ(report, std::regex_replace(testCase.report, std::regex("SCRIPT"), script));
        const RunResult status = RunRavlo({"--status", file});
        EXPECT_EQ(WEXITSTATUS(status.status), testCase.statusAfter) << status.output;
        RunRavlo({"--grace", "0", "--stop", file});
    }
    // A program that runs on when the wait ends is started.
    const RunResult runs =
        RunRavlo({"--wait", "1", "--pid-file", folder + "/runs.pid", "sleep", "60"});
    ExpectSuccessfulRun(runs);
    const pid_t pid = StartedPid(runs.output);
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGKILL));
}

// --wait's mistakes, and its program that cannot start, tell a script so:
// 2 for a mistake in the line, 1 where nothing started.
TEST(Wait, ItsMistakesAndAFailedStartExitOneOrTwo) {
    const struct {
        Words arguments;
        int exitStatus;
    } cases[] = {
        {{"--wait", "0", "true"}, 2},
        {{"--wait", "3601", "true"}, 2},
        {{"--wait=5s", "true"}, 2},
        {{"--wait", "5"}, 2},
        {{"--wait", "5", "--status", "x.pid"}, 4},
        {{"--wait", "5", "/nonexistent/program"}, 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        ExpectQuietRun(RunRavlo(testCase.arguments), testCase.exitStatus);
    }
}
// --ready: the wait ends as a start once the condition holds, and it holds
// when ravlo returns: a port that accepts connections, a text in what the
// program wrote since this start, a file written since this start (one left
// from before does not count), also where the program put itself in the
// background first.
TEST(Ready, TheWaitEndsAsAStartOnceTheConditionHolds) {
    const std::string folder = TemporaryDirectory();
    HeldPort held(false);
    const std::string port = held.Free();
    const std::string flag = folder + "/up.flag";
    const std::string log = folder + "/out.log";
    const struct {
        const char* what;
        std::string condition;
        Words steps;
    } cases[] = {
        {"a port", "tcp:" + port, {"pause", "500", "listen", port}},
        {"a port on localhost", "tcp:localhost:" + port, {"pause", "500", "listen", port}},
        {"a text", "text:Ready now", {"lines", "3", "pause", "500", "say", "\"Ready now\""}},
        {"a file", "file:" + flag, {"pause", "1000", "touch", flag}},
        {"in the background",
         "tcp:127.0.0.1:" + port,
         {"background", "pause", "500", "listen", port}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WriteFile(log, "Ready now, said an earlier run\n", 0644);
        WriteFile(flag, "stale\n", 0644);
        const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimes(flag.c_str(), hourAgo), 0);
        const std::string pidFile = folder + "/probe.pid";
        Words arguments = {"--pid-file", pidFile,   "--output",         log,       "--wait",
                           "60",         "--ready", testCase.condition, WAIT_PROBE};
        arguments.insert(arguments.end(), testCase.steps.begin(), testCase.steps.end());
        const RunResult result = RunRavlo(arguments);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(Generalized(result.output), "Process started: PID:N\n");
        EXPECT_TRUE(Connects(port) || testCase.condition.rfind("tcp", 0) != 0);
        EXPECT_EQ(Contents(flag), testCase.condition.rfind("file", 0) == 0 ? "up\n" : "stale\n");
        EXPECT_EQ(StatusOf(pidFile), 0);
        ExpectQuietRun(RunRavlo({"--grace", "0", "--stop", pidFile}), 0);
    }
}

// A program that is not ready within the wait, or ends first, or whose port
// another program has before the start, is a failed start (exit status 1),
// with the last lines that it wrote to its log since this start.
TEST(Ready, AProgramThatIsNotReadyOrEndsFirstIsAFailedStart) {
    const std::string folder = TemporaryDirectory();
    HeldPort taken(true);
    HeldPort held(false);
    const std::string port = held.Free();
    const std::string log = folder + "/out.log";
    std::string lastTen;
    for (int line = 3; line <= 12; ++line) {
        lastTen += "line " + std::to_string(line) + "\n";
    }
    const struct {
        const char* what;
        std::string condition;
        Words steps;
        std::string report;  // after "Error when trying to create process PROBE\n"
        int statusAfter;     // --status's exit status after it
    } cases[] = {
        {"not ready",
         "tcp:" + port,
         {"lines", "12"},
         "PID:N runs but was not ready after 1 s (tcp:" + port + ")\nIts last lines in " + log +
             ":\n" + lastTen,
         0},
        {"ends first",
         "tcp:" + port,
         {"say", "\"Address already in use\"", "exit", "3"},
         "PID:N ended with status 3 after T s\nIts last lines in " + log +
             ":\nAddress already in use\n",
         3},
        {"in the background, not ready",
         "file:never",
         {"background"},
         "PID:N ended with status 0 after T s\nwhat it started runs on as PID:C but was not ready "
         "after 1 s (file:never)\n",
         0},
        {"its port is taken",
         "tcp:" + std::to_string(taken.port),
         {"say", "never started"},
         "tcp:" + std::to_string(taken.port) +
             " accepts connections before the start: another program has the port\n",
         3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WriteFile(log, "an earlier run's line\n", 0644);
        const std::string pidFile = folder + "/probe.pid";
        Words arguments = {"--pid-file", pidFile,   "--output",         log,       "--wait",
                           "1",          "--ready", testCase.condition, WAIT_PROBE};
        arguments.insert(arguments.end(), testCase.steps.begin(), testCase.steps.end());
        const RunResult result = RunRavlo(arguments);
        ExpectQuietRun(result, 1);
        EXPECT_EQ(Generalized(result.output),
                  "Error when trying to create process " + WAIT_PROBE + "\n" + testCase.report);
        EXPECT_EQ(StatusOf(pidFile), testCase.statusAfter);
        RunRavlo({"--grace", "0", "--stop", pidFile});
    }
}

}  // namespace
