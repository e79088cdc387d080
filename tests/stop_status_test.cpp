// The stop's and the status's reports and exit statuses (stop_status.cpp)
// over the in-memory pid-file store (pid_file_fakes.h) and a stop that the
// test plays: what a script reads, and what is left of the file, for each
// way a stop or a status can go.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pid_file_fakes.h"
#include "process_tree.h"
#include "stop_status.h"
#include "system.h"

namespace {

ProgramStop played;  // what the stop does, once reached
int stops = 0;       // how often the program was stopped

}  // namespace

ProgramStop StopProgram(const RecordedProgram& /*recorded*/, unsigned /*graceSeconds*/) {
    ++stops;
    return played;
}

std::vector<unsigned long> RunsOn(const RecordedProgram& /*recorded*/) { return {43, 44}; }

// The system's side, as far as the stop and its reports reach it.
SystemError EnterFolder(const std::string& /*path*/, bool /*safely*/, PathRefusal& /*refusal*/) {
    return 0;
}
bool IsRelativePath(const std::string& /*path*/) { return true; }
std::string DescribeSystemError(SystemError error, const std::string& /*programName*/) {
    return "error " + std::to_string(error) + "\n";
}
void WriteToStandardOutput(const std::string& /*text*/) {}
ReportFile OpenReportFile(const std::string& /*path*/) { return {}; }
SystemError AppendReport(std::intptr_t /*file*/, const std::string& /*text*/) { return 0; }

namespace {

using fakes::NewWorld;
using fakes::TheWorld;

const std::string FILE_NAME = "site.pid";
constexpr unsigned long PROGRAM = 42;

// The pid file as the test sets it up before the stop or the status.
enum class Recorded { Runs, Crashed, Ended, NoFile, Unreadable };

void SetUpFile(Recorded recorded) {
    NewWorld();
    stops = 0;
    if (recorded != Recorded::NoFile) {
        TheWorld().files[FILE_NAME] = std::to_string(PROGRAM) + "\n";
    }
    if (recorded == Recorded::Runs || recorded == Recorded::Crashed) {
        TheWorld().processes.insert(PROGRAM);
        TheWorld().verdicts[PROGRAM] = Verdict::Runs;
    }
    if (recorded == Recorded::Crashed) {
        TheWorld().crashed.insert(PROGRAM);
    }
    TheWorld().othersLockFile = recorded == Recorded::Unreadable;
}

Outcome Act(Request request) {
    StartSetting setting;
    setting.pidFile = FILE_NAME;
    return ActOnRecorded(request, setting, 10);
}

const std::string UNREADABLE = FILE_NAME + ": its lock file is not this user's own";

TEST(StopStatus, AStopSaysWhatHappenedAndExitsOneWhereItDidNotStop) {
    const struct {
        const char* what;
        Recorded recorded;
        ProgramStop stop;
        std::string report;  // its beginning, where the rest is the system's
        int status;
        bool fileStays;
        int stops;
    } cases[] = {
        {"ends when asked",
         Recorded::Runs,
         {0, false, false},
         "Process stopped: PID:42\n",
         0,
         false,
         1},
        {"ended by force",
         Recorded::Runs,
         {0, true, false},
         "Process stopped by force: PID:42\n",
         0,
         false,
         1},
        {"runs on after the force",
         Recorded::Runs,
         {0, true, true},
         "site.pid: still running after it was ended by force: PID:42\n",
         1,
         true,
         1},
        {"not signalled", Recorded::Runs, {1, false, false}, "site.pid: error 1\n", 1, true, 1},
        {"ended before", Recorded::Ended, {}, "site.pid: not running\n", 0, false, 0},
        {"no file", Recorded::NoFile, {}, "site.pid: not running; no such file\n", 0, false, 0},
        {"cannot be read", Recorded::Unreadable, {}, UNREADABLE, 1, true, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        SetUpFile(testCase.recorded);
        played = testCase.stop;
        const Outcome outcome = Act(Request::Stop);
        EXPECT_EQ(outcome.report.substr(0, testCase.report.size()), testCase.report)
            << outcome.report;
        EXPECT_EQ(outcome.status, testCase.status);
        EXPECT_EQ(TheWorld().files.count(FILE_NAME) != 0, testCase.fileStays);
        EXPECT_EQ(stops, testCase.stops);
    }
}

// A status acts on nothing, and its exit status is init scripts': 0 runs
// (after a crash of the recorded process, with what runs on named after the
// PID that scripts read), 1 ended with its file left, 3 not running, 4
// cannot tell.
TEST(StopStatus, AStatusExitsAsInitScriptsDo) {
    const struct {
        Recorded recorded;
        std::string report;
        int status;
    } cases[] = {
        {Recorded::Runs, "site.pid: running as PID:42\n", 0},
        {Recorded::Crashed,
         "site.pid: running as PID:42, which has ended; what it started runs on as PID:43 PID:44\n",
         0},
        {Recorded::Ended, "site.pid: not running\n", 1},
        {Recorded::NoFile, "site.pid: not running; no such file\n", 3},
        {Recorded::Unreadable, UNREADABLE, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.report);
        SetUpFile(testCase.recorded);
        const Outcome outcome = Act(Request::Status);
        EXPECT_EQ(outcome.report.substr(0, testCase.report.size()), testCase.report);
        EXPECT_EQ(outcome.status, testCase.status);
        EXPECT_EQ(stops, 0);
    }
}

}  // namespace
