// Black-box tests of --stop and --status on Windows, for ravlo.exe and
// ravlow.exe: only the program that a pid file records is stopped, with the
// programs it started; asked where it can be, forced otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report_stamps.h"
#include "tool_win32_fixture.h"

namespace {

using namespace tool_win32;

bool IsLive(DWORD pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    const bool live = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return live;
}

// Starts the probe with the pid file, alone or as the child of the command
// processor; the probe's PID.
DWORD StartProbeTree(const std::string& options, const std::string& through,
                     const std::string& file, const std::string& tool) {
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    std::string line = "\"";
    line += BuiltProgram(tool);
    line += "\" ";
    line += options;
    line += " --pid-file " + file + " " + through + PROBE;
    const RunResult result = RunCommandLine(line);
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    ExpectQuietSuccess(result);
    EXPECT_NE(StartedPid(result.output), 0u);
    return static_cast<DWORD>(std::stoul(Value(AwaitReport(report), "pid")));
}

// The program and its child end, and the file goes. A program with no
// console and no window cannot be asked and is forced at once; a console
// (the hidden one, or the one Windows gives the command processor's console
// child) is asked with Ctrl+Break, or Ctrl+C where Wine takes no other, and
// forced after the grace period where its programs do not end.
TEST_P(Tool, TheRecordedProgramAndItsChildrenAreStopped) {
    const struct {
        std::string options;
        std::string through;
    } cases[] = {{"", ""}, {"", "cmd /c "}, {"--hidden-console", "cmd /c "}};
    for (const auto& [options, through] : cases) {
        // What cannot be asked is forced at once, whatever the grace.
        const bool askable = !options.empty() || !through.empty();
        SCOPED_TRACE(options + " " + through);
        const std::string folder = FreshFolder(std::string("stop-") + GetParam());
        const std::string file = folder + "\\site.pid";
        const DWORD child = StartProbeTree(options, through, file, GetParam());
        const std::string recorded = Contents(file);
        ASSERT_FALSE(recorded.empty());
        const std::string pid = recorded.substr(0, recorded.size() - 1);
        EXPECT_EQ(RunCommandLine(Run("--status " + file)).output,
                  AsConsoleText(file + ": running as PID:" + pid + "\n"));
        const ULONGLONG began = GetTickCount64();
        const RunResult stop = RunCommandLine(
            Run(std::string(askable ? "--grace 1" : "--grace 60") + " --stop " + file));
        EXPECT_LT(GetTickCount64() - began, 30000u) << "the grace was waited out";
        ExpectQuietSuccess(stop);
        const bool asked = stop.output == AsConsoleText("Process stopped: PID:" + pid + "\n");
        EXPECT_TRUE(asked ||
                    stop.output == AsConsoleText("Process stopped by force: PID:" + pid + "\n"))
            << stop.output;
        EXPECT_FALSE(asked && !askable) << "a program without console or window was asked";
        EXPECT_FALSE(IsLive(static_cast<DWORD>(std::stoul(pid))));
        EXPECT_FALSE(IsLive(child)) << "its child runs on";
        EXPECT_EQ(Listing(folder), std::vector<std::string>{});
        EXPECT_EQ(RunCommandLine(Run("--status " + file)).output,
                  AsConsoleText(file + ": not running; no such file\n"));
    }
}

// What the program started is the program once the recorded process has
// been ended by force (as taskkill /F does): the command processor's child
// runs on under the recorded PID (a status says so, and names what runs
// on), a start starts nothing, and a stop ends it and removes the file,
// with and without a console of its own. The exit statuses tell a script
// the same.
TEST_P(Tool, WhatTheProgramStartedIsTheProgramAfterACrash) {
    for (const std::string options : {"", "--hidden-console"}) {
        SCOPED_TRACE(options);
        const std::string folder = FreshFolder(std::string("crash-") + GetParam());
        const std::string file = folder + "\\site.pid";
        const DWORD child = StartProbeTree(options, "cmd /c ", file, GetParam());
        const std::string recorded = Contents(file);
        ASSERT_FALSE(recorded.empty());
        const std::string pid = recorded.substr(0, recorded.size() - 1);
        EndProcess(static_cast<DWORD>(std::stoul(pid)));
        ASSERT_TRUE(IsLive(child));
        const RunResult status = RunCommandLine(Run("--status " + file));
        ExpectQuietExit(status, 0);
        // The recorded PID first, which scripts read; then that it has ended,
        // and what runs on (the probe, and whatever else the command
        // processor left, such as a console host).
        const std::string said =
            file + ": running as PID:" + pid + ", which has ended; what it started runs on as";
        EXPECT_EQ(status.output.rfind(said, 0), 0u) << status.output;
        EXPECT_NE(status.output.find(" PID:" + std::to_string(child)), std::string::npos)
            << status.output;
        EXPECT_EQ(RunCommandLine(Run("--pid-file " + file + " " + PROBE)).output,
                  AsConsoleText(file + ": already running as PID:" + pid + "\n"));
        const RunResult stop = RunCommandLine(Run("--grace 1 --stop " + file));
        ExpectQuietExit(stop, 0);
        EXPECT_TRUE(stop.output == AsConsoleText("Process stopped: PID:" + pid + "\n") ||
                    stop.output == AsConsoleText("Process stopped by force: PID:" + pid + "\n"))
            << stop.output;
        EXPECT_FALSE(IsLive(child)) << "its child runs on";
        EXPECT_EQ(Listing(folder), std::vector<std::string>{});
        const RunResult after = RunCommandLine(Run("--status " + file));
        ExpectQuietExit(after, 3);
        EXPECT_EQ(after.output, AsConsoleText(file + ": not running; no such file\n"));
    }
}

// Starts the window probe with the tool's command line before it; its PID,
// once its window is there.
DWORD StartWindowProbe(const std::string& toolLine) {
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    std::string line = toolLine;
    line.append(" \"").append(BuiltProgram("window_probe_win32.exe")).append("\"");
    const RunResult start = RunCommandLine(line);
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    ExpectQuietSuccess(start);
    const DWORD pid = StartedPid(start.output);
    AwaitReport(report);
    return pid;
}

// A program with a window is asked to close it (WM_CLOSE), and ends when
// asked; the windows of other programs are left alone. The test runs on the
// Windows suite's own X display.
TEST_P(Tool, AProgramWithAWindowIsAskedToClose) {
    const std::string folder = FreshFolder(std::string("stop-window-") + GetParam());
    const std::string file = folder + "\\site.pid";
    const DWORD bystander = StartWindowProbe(Run(""));
    const DWORD pid = StartWindowProbe(Run("--pid-file " + file));
    const RunResult stop = RunCommandLine(Run("--stop " + file));
    ExpectQuietSuccess(stop);
    EXPECT_EQ(stop.output, AsConsoleText("Process stopped: PID:" + std::to_string(pid) + "\n"));
    EXPECT_FALSE(IsLive(pid));
    EXPECT_EQ(Listing(folder), std::vector<std::string>{});
    EXPECT_TRUE(IsLive(bystander)) << "another program's window was closed";
    EndProcess(bystander);
}

// Runs the command line on a thread of its own; the thread, to be waited
// for before the result is read.
HANDLE RunInBackground(const std::string& commandLine, RunResult& result) {
    auto* run = new std::pair<RunResult*, std::string>(&result, commandLine);
    return CreateThread(
        nullptr, 0,
        [](void* into) -> DWORD {
            auto* run = static_cast<std::pair<RunResult*, std::string>*>(into);
            *run->first = RunCommandLine(run->second);
            delete run;
            return 0;
        },
        run, 0, nullptr);
}

// Waits until a stop's notice lies beside the file (60 s at most): the
// stop holds the file.
void AwaitStopNotice(const std::string& folder, const std::string& name) {
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        for (const std::string& entry : Listing(folder)) {
            if (entry.rfind(name + ".ravlo-stop-", 0) == 0) {
                return;
            }
        }
        Sleep(10);
    }
    ADD_FAILURE() << "no stop's notice beside " << name;
}

// A start with the same file during a stop waits for it, then starts: a
// restart works even when the program takes longer to end than a start
// waits for another start. Here a program on a hidden console that ignores
// Ctrl+C is forced after a grace of 12 s.
TEST_P(Tool, AStartDuringALongStopWaitsForItThenStarts) {
    const std::string folder = FreshFolder(std::string("stop-restart-") + GetParam());
    const std::string file = folder + "\\site.pid";
    SetEnvironmentVariableA("RAVLO_PROBE_IGNORE_CTRL", "1");
    const DWORD stubborn = StartProbeTree("--hidden-console", "", file, GetParam());
    SetEnvironmentVariableA("RAVLO_PROBE_IGNORE_CTRL", nullptr);
    RunResult stop;
    const HANDLE stopping = RunInBackground(Run("--grace 12 --stop " + file), stop);
    AwaitStopNotice(folder, "site.pid");
    const std::string report = FreshReportPath();
    const RunResult restart = RunCommandLine(Run("--pid-file " + file + " " + PROBE));
    WaitForSingleObject(stopping, INFINITE);
    CloseHandle(stopping);
    EXPECT_EQ(stop.output,
              AsConsoleText("Process stopped by force: PID:" + std::to_string(stubborn) + "\n"));
    const Report started = ReportOfStart(restart, report);
    EXPECT_EQ(Contents(file), Value(started, "pid") + "\n");
    EXPECT_FALSE(IsLive(stubborn));
}

// A program that stops itself through ravlo (a batch file that runs
// "ravlo --stop" on its own file) is stopped, and the ravlo that stops it
// is not, though it is the program's child: its report is written, and the
// file goes.
TEST_P(Tool, AProgramThatRunsItsOwnStopIsStoppedByIt) {
    const std::string folder = FreshFolder(std::string("stop-self-") + GetParam());
    const std::string file = folder + "\\self.pid";
    const std::string report = folder + "\\stop.txt";
    const std::string batch = folder + "\\stop-self.bat";
    WriteText(batch, "@\"" + BuiltProgram(GetParam()) + "\" --report \"" + report + "\" --stop \"" +
                         file + "\"\r\n");
    const RunResult start = RunCommandLine(Run("--pid-file " + file + " " + batch));
    ExpectQuietSuccess(start);
    const std::string pid = std::to_string(StartedPid(start.output));
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (Contents(report).empty() && GetTickCount64() < deadline) {
        Sleep(10);
    }
    const std::string stopped = Unstamped(Contents(report));
    EXPECT_TRUE(stopped == "Process stopped: PID:" + pid + "\r\n" ||
                stopped == "Process stopped by force: PID:" + pid + "\r\n")
        << stopped;
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"stop-self.bat", "stop.txt"}));
}

// Nothing that is not known to be the recorded program is stopped, and the
// file is left as it was.
TEST_P(Tool, NothingElseIsStopped) {
    const std::string folder = FreshFolder(std::string("stop-others-") + GetParam());
    const std::string self = std::to_string(GetCurrentProcessId());
    const auto written = [&](const std::string& name, const std::string& content, int hours) {
        std::string path = folder + "\\" + name;
        WriteText(path, content);
        if (hours != 0) {
            MoveFileTime(path, hours);
        }
        return path;
    };
    // With the exit statuses of the stop and of the status.
    const struct {
        std::string file;
        std::string report;
        DWORD stopStatus;
        DWORD statusStatus;
    } cases[] = {
        {folder + "\\missing.pid", ": not running; no such file\n", 0, 3},
        {written("empty.pid", "", 0), ": not running\n", 0, 3},
        // This test's own PID, in a file written long after it started (a
        // copy, a rewrite) or before it.
        {written("after.pid", self + "\n", 1),
         ": cannot tell whether the process of its PID is the program it recorded; nothing "
         "signalled: PID:" +
             self + "\n",
         1, 4},
        {written("before.pid", self + "\n", -24 * 365), ": not running\n", 0, 1},
        {written("notes.pid", self + "\r\nnotes\r\n", 0),
         ": holds something other than a PID; left as it is\n", 1, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        const std::string before = Contents(testCase.file);
        for (const std::string option : {"--status ", "--stop "}) {
            const RunResult result = RunCommandLine(Run(option + testCase.file));
            ExpectQuietExit(result,
                            option == "--stop " ? testCase.stopStatus : testCase.statusStatus);
            // A status signals nothing anyway, and does not say so.
            std::string report = testCase.report;
            if (const std::size_t said = report.find("; nothing signalled");
                option == "--status " && said != std::string::npos) {
                report.erase(said, std::string("; nothing signalled").size());
            }
            EXPECT_EQ(result.output, AsConsoleText(testCase.file + report)) << option;
        }
        // The stop removes a file that names a program that has ended, and
        // leaves every other as it was.
        const bool ended = testCase.statusStatus == 1;
        EXPECT_EQ(Contents(testCase.file), ended ? "" : before);
        EXPECT_EQ(GetFileAttributesA(testCase.file.c_str()) != INVALID_FILE_ATTRIBUTES,
                  !ended && testCase.file != folder + "\\missing.pid");
    }
}

}  // namespace
