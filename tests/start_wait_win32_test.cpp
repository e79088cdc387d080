// The wait after a start (--wait, --ready) under Windows, as a user sees it:
// the report, the exit status, and what --status says after it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_win32_fixture.h"

namespace {

using namespace tool_win32;

const std::string WAIT_PROBE = BuiltProgram("wait_probe.exe");

// A port on the loopback that nobody listens on: bound by the test, then
// let go for the probe to take.
std::string FreePort() {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    closesocket(held);
    return std::to_string(ntohs(address.sin_port));
}

// The report with PIDs as N, what runs on as C, times as T.
std::string Generalized(const std::string& report) {
    std::string general =
        std::regex_replace(report, std::regex("after [0-9]+\\.[0-9] s"), "after T s");
    general = std::regex_replace(general, std::regex("runs on as PID:[0-9]+"), "runs on as PID:C");
    return std::regex_replace(general, std::regex("PID:[0-9]+"), "PID:N");
}

// --wait: a program that ends within the wait is reported as it ended:
// with a fault (another exit status) as a failed start, exit status 1, and
// its pid file gone, so that a status says 3; well, as started, with its
// end said. One that runs on when the wait ends is started.
TEST_P(Tool, AProgramThatEndsWithinTheWaitIsReportedAsItEnded) {
    const std::string folder = FreshFolder(std::string("wait-") + GetParam());
    const struct {
        const char* exit;
        std::string report;  // PIDs as N, times as T
        DWORD exitCode;
    } cases[] = {
        {"0", "Process started: PID:N\nPID:N ended with status 0 after T s\n", 0},
        {"3",
         "Error when trying to create process " + PROBE + "\nPID:N ended with status 3 after T s\n",
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.exit);
        SetEnvironmentVariableA("RAVLO_PROBE_EXIT", testCase.exit);
        FreshReportPath();  // where the probe writes
        const std::string file = folder + "\\exit-" + testCase.exit + ".pid";
        const RunResult result = RunCommandLine(Run("--wait 60 --pid-file " + file + " " + PROBE));
        SetEnvironmentVariableA("RAVLO_PROBE_EXIT", nullptr);
        ExpectQuietExit(result, testCase.exitCode);
        std::string report =
            std::regex_replace(result.output, std::regex("after [0-9]+\\.[0-9] s"), "after T s");
        report = std::regex_replace(report, std::regex("PID:[0-9]+"), "PID:N");
        EXPECT_EQ(report, AsConsoleText(testCase.report));
        ExpectQuietExit(RunCommandLine(Run("--status " + file)), 3);
    }
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    FreshReportPath();
    const RunResult runs = RunCommandLine(Run("--wait 1 " + PROBE));
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    ExpectQuietExit(runs, 0);
    EndProcess(StartedPid(runs.output));
}

// --ready: the wait ends as a start once the condition holds: a port that
// accepts connections, a text in what the program wrote since this start,
// a file written since this start (one left from before does not count),
// also where the program put itself in the background first.
TEST_P(Tool, TheWaitEndsAsAStartOnceTheConditionHolds) {
    const std::string folder = FreshFolder(std::string("ready-") + GetParam());
    const std::string port = FreePort();
    const std::string flag = folder + "\\up.flag";
    const std::string log = folder + "\\out.log";
    const struct {
        const char* what;
        std::string condition;
        std::string steps;
    } cases[] = {
        {"a port", "tcp:" + port, "pause 500 listen " + port},
        // The quotes that keep the text one word are the probe's own: ravlo
        // joins its parameters as they came.
        {"a text", "\"text:Ready now\"", "lines 3 pause 500 say \\\"Ready now\\\""},
        {"a file", "file:" + flag, "pause 1000 touch " + flag},
        {"in the background", "tcp:localhost:" + port, "background pause 500 listen " + port},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WriteText(log, "Ready now, said an earlier run\n");
        WriteText(flag, "stale\n");
        MoveFileTime(flag, -1);
        const std::string file = folder + "\\probe.pid";
        const RunResult result =
            RunCommandLine(Run("--pid-file " + file + " --output " + log + " --wait 60 --ready " +
                               testCase.condition + " " + WAIT_PROBE + " " + testCase.steps));
        ExpectQuietSuccess(result);
        EXPECT_EQ(Generalized(result.output), AsConsoleText("Process started: PID:N\n"));
        EXPECT_EQ(Contents(flag), testCase.condition.rfind("file", 0) == 0 ? "up\n" : "stale\n");
        ExpectQuietExit(RunCommandLine(Run("--status " + file)), 0);
        ExpectQuietSuccess(RunCommandLine(Run("--grace 0 --stop " + file)));
    }
}

// A program that is not ready within the wait, or ends first, is a failed
// start (exit status 1), with the last lines that it wrote to its log since
// this start.
TEST_P(Tool, AProgramThatIsNotReadyOrEndsFirstIsAFailedStart) {
    const std::string folder = FreshFolder(std::string("not-ready-") + GetParam());
    const std::string port = FreePort();
    const std::string log = folder + "\\out.log";
    std::string lastTen;
    for (int line = 3; line <= 12; ++line) {
        lastTen += "line " + std::to_string(line) + "\n";
    }
    const struct {
        const char* what;
        std::string steps;
        std::string report;  // after "Error when trying to create process PROBE\n"
        DWORD statusAfter;   // --status's exit status after it
    } cases[] = {
        {"not ready", "lines 12",
         "PID:N runs but was not ready after 1 s (tcp:" + port + ")\nIts last lines in " + log +
             ":\n" + lastTen,
         0},
        {"ends first", "say \\\"Address already in use\\\" exit 3",
         "PID:N ended with status 3 after T s\nIts last lines in " + log +
             ":\nAddress already in use\n",
         3},
        // The probe takes the port and stays; a start that waits for it
        // finds it taken, and starts nothing.
        {"its port is taken", "",
         "tcp:" + port + " accepts connections before the start: another program has the port\n",
         3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        if (testCase.steps.empty()) {
            ExpectQuietSuccess(RunCommandLine(Run("--pid-file " + folder +
                                                  "\\holder.pid --wait 60 --ready tcp:" + port +
                                                  " " + WAIT_PROBE + " listen " + port)));
        }
        WriteText(log, "an earlier run's line\n");
        const std::string file = folder + "\\probe.pid";
        const RunResult result = RunCommandLine(Run("--pid-file " + file + " --output " + log +
                                                    " --wait 1 --ready tcp:" + port + " " +
                                                    WAIT_PROBE + " " + testCase.steps));
        ExpectQuietExit(result, 1);
        EXPECT_EQ(Generalized(result.output), AsConsoleText("Error when trying to create process " +
                                                            WAIT_PROBE + "\n" + testCase.report));
        ExpectQuietExit(RunCommandLine(Run("--status " + file)), testCase.statusAfter);
        RunCommandLine(Run("--grace 0 --stop " + file));
    }
    RunCommandLine(Run("--grace 0 --stop " + folder + "\\holder.pid"));
}

}  // namespace
