// Black-box tests of --pid-file: the built ravlo starts the probe with a pid
// file, and the tests read the file, the report and what the probe received.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expected_texts.h"
#include "posix_harness.h"
#include "probe_report.h"

namespace {

using namespace posix_harness;
using namespace probe_report;
using namespace std::chrono_literals;

// A folder of the test's own for the pid file, so that anything left beside
// it shows.
struct PidFileRun {
    std::string folder = TemporaryDirectory();
    std::string file = folder + "/site.pid";
};

Words Listing(const std::string& folder) {
    Words names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string AlreadyRunning(const std::string& file, pid_t pid) {
    return "Error when trying to create process " + PROBE + "\n" + file +
           ": already running as PID:" + std::to_string(pid) + "\n";
}

// Sets the file's times that many hours away from now, as a clock set
// forward or back between two starts would make them look.
void MoveFileTime(const std::string& file, int hours) {
    const timespec now = {std::time(nullptr) + hours * 3600L, 0};
    const timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Starts the probe with the pid file; the PID reported, which the probe
// reports too.
pid_t StartProbe(const Words& options, const ProbeRun& probe, const std::string& sleep = "60",
                 const RunOptions& runOptions = {}) {
    Words arguments = options;
    arguments.push_back(PROBE);
    const RunResult result = RunRavlo(arguments, probe.environment(sleep), runOptions);
    ExpectSuccessfulRun(result);
    const pid_t pid = StartedPid(result.output);
    EXPECT_EQ(ReportedPid(AwaitReport(probe.report)), pid);
    return pid;
}

// The file holds the PID and a line feed, whole, when ravlo returns, with
// 0666 less the caller's umask, and nothing else stays beside it; nothing of
// it reaches the program. While that program runs, a start with the same
// file starts nothing and leaves the file as it is, however the file's
// times (the clock) moved in between.
TEST(PidFile, KeepsThePidWholeAndStartsTheProgramOnce) {
    for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
        const mode_t callersMask = umask(mask);
        PidFileRun run;
        ProbeRun probe;
        const pid_t pid = StartProbe({"--pid-file", run.file}, probe);
        umask(callersMask);
        EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
        EXPECT_EQ(Values(AwaitReport(probe.report), "fd"),
                  (Words{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
        struct stat made {};
        ASSERT_EQ(stat(run.file.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0666u & ~mask);
        EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
        for (const int hours : {0, -3, 3}) {
            MoveFileTime(run.file, hours);
            ProbeRun second;
            const RunResult again = RunRavlo({"--pid-file", run.file, PROBE}, second.environment());
            ExpectSuccessfulRun(again);
            EXPECT_EQ(again.output, AlreadyRunning(run.file, pid)) << hours << " hours";
            EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
            EXPECT_NE(access(second.report.c_str(), F_OK), 0) << "a second program started";
        }
        EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
        EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
    }
}

// A process that is not the program the file recorded: the start goes on
// and replaces the file.
TEST(PidFile, AnEndedProgramsOrAReusedPidsFileIsReplaced) {
    // Ended, and waited for: no process has its PID.
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    // The program itself, ended and not waited for yet: a zombie.
    const ProbeRun endedProbe;
    pid_t zombie = 0;
    {
        Words probe{PROBE};
        Words environment = endedProbe.environment();
        ASSERT_EQ(posix_spawn(&zombie, PROBE.c_str(), nullptr, nullptr, PointersTo(probe).data(),
                              PointersTo(environment).data()),
                  0);
    }
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    // Another program, younger than the file: a PID given again.
    pid_t other = 0;
    {
        Words sleep{"sleep", "60"};
        ASSERT_EQ(
            posix_spawnp(&other, "sleep", nullptr, nullptr, PointersTo(sleep).data(), environ), 0);
    }
    const struct {
        const char* what;
        pid_t pid;
    } cases[] = {{"ended", ended},
                 {"zombie", zombie},
                 {"another program", other},
                 {"this test, another program", getpid()}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        PidFileRun run;
        std::ofstream(run.file) << testCase.pid << "\n";
        MoveFileTime(run.file, -1);
        ProbeRun probe;
        const pid_t pid = StartProbe({"--pid-file", run.file}, probe, "0");
        EXPECT_NE(pid, testCase.pid);
        EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
        EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
    }
    waitpid(zombie, nullptr, 0);
    EXPECT_TRUE(SignalAndAwaitExit(other, SIGKILL));
    waitpid(other, nullptr, 0);
}

// Which process a file records is kept beside its PID, in an extended
// attribute: a script that replaces itself with its program ("exec") is
// still the one recorded; a process of the same program that is not the
// one recorded (a PID given again to the same program) is not; and a file
// without the attribute names a running program by its executable.
TEST(PidFile, TheRecordedProcessIsKnownByItsStartNotOnlyByItsProgram) {
    PidFileRun run;
    const std::string script = run.folder + "/wrapper";
    WriteFile(script, "#!/bin/sh\nexec \"$0.target\"\n", 0755);
    ASSERT_EQ(symlink(PROBE.c_str(), (script + ".target").c_str()), 0);
    const std::string file = run.folder + "/wrapper.pid";
    ProbeRun probe;
    const RunResult first = RunRavlo({"--pid-file", file, script}, probe.environment("60"));
    ExpectSuccessfulRun(first);
    const pid_t pid = StartedPid(first.output);
    EXPECT_EQ(ReportedPid(AwaitReport(probe.report)), pid);  // after the exec
    const RunResult again = RunRavlo({"--pid-file", file, script}, probe.environment("60"));
    EXPECT_EQ(again.output, "Error when trying to create process " + script + "\n" + file +
                                ": already running as PID:" + std::to_string(pid) + "\n");

    // Another probe, with the first one's record: the same program, but not
    // the process recorded.
    ProbeRun other;
    const pid_t otherPid = StartProbe({"--pid-file", run.file}, other);
    char record[128];
    const ssize_t size = getxattr(file.c_str(), "user.ravlo.start", record, sizeof record);
    ASSERT_GT(size, 0) << "no record of the start beside the PID";
    ASSERT_EQ(setxattr(run.file.c_str(), "user.ravlo.start", record, static_cast<size_t>(size), 0),
              0);
    ProbeRun third;
    const pid_t thirdPid = StartProbe({"--pid-file", run.file}, third, "0");
    EXPECT_EQ(Contents(run.file), std::to_string(thirdPid) + "\n");

    // Without the attribute, the running probe is known by its program.
    std::ofstream(run.file) << otherPid << "\n";
    ASSERT_EQ(removexattr(run.file.c_str(), "user.ravlo.start"), 0);
    const RunResult byProgram = RunRavlo({"--pid-file", run.file, PROBE}, third.environment());
    EXPECT_EQ(byProgram.output, AlreadyRunning(run.file, otherPid));
    for (const pid_t started : {pid, otherPid}) {
        EXPECT_TRUE(SignalAndAwaitExit(started, SIGTERM));
    }
}

// A file that holds anything but a PID and a line end is someone else's:
// never overwritten, and nothing starts. An empty one is taken.
TEST(PidFile, AFileThatIsNotAPidFileIsNeverOverwritten) {
    for (const std::string content : {"notes\n", "12 34\n", "12a\n", "\n", "0\n", "1\n\n"}) {
        SCOPED_TRACE(::testing::PrintToString(content));
        PidFileRun run;
        std::ofstream(run.file) << content;
        ProbeRun probe;
        const RunResult result = RunRavlo({"--pid-file", run.file, PROBE}, probe.environment());
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, "Error when trying to create process " + PROBE + "\n" + run.file +
                                     ": Invalid argument\n");
        EXPECT_EQ(Contents(run.file), content);
        EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
    }
    PidFileRun run;
    std::ofstream(run.file).close();
    ProbeRun probe;
    const pid_t pid = StartProbe({"--pid-file", run.file}, probe, "0");
    EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
}

// A file that cannot be had is reported before anything starts, and the file
// and its folder are left as they were; so does a program that cannot start.
TEST(PidFile, AFileThatCannotBeHadOrAFailedStartLeavesEverythingAsItWas) {
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(mkdir((scratch + "/folder.pid").c_str(), 0755), 0);
    WriteFile(scratch + "/file", "a file\n", 0644);
    const struct {
        Words arguments;
        std::string reason;  // empty: the program's own failure
    } cases[] = {
        {{"--pid-file", "missing/x.pid", PROBE}, "missing/x.pid: No such file or directory"},
        {{"--pid-file", "folder.pid", PROBE}, "folder.pid: Is a directory"},
        {{"--pid-file", "file/x.pid", PROBE}, "file/x.pid: Not a directory"},
        {{"--pid-file=", PROBE}, "\"\": No such file or directory"},
        {{"--pid-file", "new.pid", "ravlo-no-such-program"}, ""},
    };
    RunOptions options;
    options.directory = scratch;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        ProbeRun probe;
        const RunResult result = RunRavlo(testCase.arguments, probe.environment(), options);
        ExpectSuccessfulRun(result);
        const std::string& program = testCase.arguments.back();
        EXPECT_EQ(result.output,
                  "Error when trying to create process " + program + "\n" +
                      (testCase.reason.empty() ? "No such file or directory" : testCase.reason) +
                      "\n");
        EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
        EXPECT_EQ(Listing(scratch), (Words{"file", "folder.pid"}));
        EXPECT_EQ(Listing(scratch + "/folder.pid"), Words{});
        EXPECT_EQ(Contents(scratch + "/file"), "a file\n");
    }
}

// The option's forms: "=", the later one holding, a relative file taken from
// the --chdir folder whatever the order, and no value or no program.
TEST(PidFile, TheOptionsFormsAndItsFolder) {
    const struct {
        Words options;      // <d> stands for the folder
        std::string where;  // relative to the folder; empty: what is printed instead
        std::string output{};
    } cases[] = {
        {{"--pid-file=<d>/a.pid"}, "a.pid"},
        {{"--pid-file", "<d>/b.pid", "--pid-file", "<d>/a.pid"}, "a.pid"},
        {{"--chdir", "<d>", "--pid-file", "a.pid"}, "a.pid"},
        {{"--pid-file", "a.pid", "--chdir=<d>"}, "a.pid"},
        {{"--pid-file"}, "", expected_texts::UsageAfter("No value after --pid-file")},
        {{"--pid-file", "<d>/a.pid", "--"}, "", expected_texts::NO_PROGRAM},
    };
    for (const auto& testCase : cases) {
        PidFileRun run;
        Words arguments;
        for (const std::string& option : testCase.options) {
            arguments.push_back(Replaced(option, "<d>", run.folder));
        }
        SCOPED_TRACE(::testing::PrintToString(arguments));
        if (testCase.where.empty()) {
            const RunResult result = RunRavlo(arguments);
            ExpectSuccessfulRun(result);
            EXPECT_EQ(result.output, testCase.output);
            EXPECT_EQ(Listing(run.folder), Words{});
            continue;
        }
        ProbeRun probe;
        const pid_t pid = StartProbe(arguments, probe, "0");
        EXPECT_EQ(Listing(run.folder), Words{testCase.where});
        EXPECT_EQ(Contents(run.folder + "/" + testCase.where), std::to_string(pid) + "\n");
    }
}

// Starts with the same file at the same moment give one program; each other
// start reports it running, with its PID.
TEST(PidFile, RacingStartsGiveOneProgram) {
    constexpr int STARTS = 8;
    PidFileRun run;
    ProbeRun probe;
    std::vector<RunResult> results(STARTS);
    std::vector<std::thread> starts;
    starts.reserve(STARTS);
    for (int start = 0; start < STARTS; ++start) {
        starts.emplace_back([&, start] {
            results[start] = RunRavlo({"--pid-file", run.file, PROBE}, probe.environment("60"));
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    const auto started = std::find_if(results.begin(), results.end(), [](const RunResult& result) {
        return result.output.rfind("Process started: PID:", 0) == 0;
    });
    ASSERT_NE(started, results.end());
    const pid_t pid = StartedPid(started->output);
    EXPECT_EQ(ReportedPid(AwaitReport(probe.report)), pid);
    for (const RunResult& result : results) {
        ExpectSuccessfulRun(result);
        if (&result != &*started) {
            EXPECT_EQ(result.output, AlreadyRunning(run.file, pid));
        }
    }
    EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
    EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
}

// A reader that reads the file while it is replaced again and again sees
// no file (before the first start), or a whole PID: never an empty or a
// partial one.
TEST(PidFile, AReaderSeesOnlyWholePids) {
    constexpr int REPLACEMENTS = 25;
    PidFileRun run;
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done) {
            std::ifstream file(run.file, std::ios::binary);
            if (file.is_open()) {
                seen.emplace_back(std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>());
            }
        }
    });
    for (int replacement = 0; replacement < REPLACEMENTS; ++replacement) {
        ProbeRun probe;
        const pid_t pid = StartProbe({"--pid-file", run.file}, probe, "0");
        EXPECT_TRUE(AwaitExit(pid));  // so that the next start replaces the file
    }
    done = true;
    reader.join();
    EXPECT_FALSE(seen.empty());
    for (const std::string& content : seen) {
        ASSERT_TRUE(content.size() >= 2 && content.back() == '\n' &&
                    content.find_first_not_of("0123456789") == content.size() - 1)
            << ::testing::PrintToString(content);
    }
}

// Where /proc is not mounted, whether the process is the recorded program
// cannot be told: a process of that PID is taken to be it.
TEST(PidFile, WithoutProcAnyProcessOfThePidIsTakenForTheProgram) {
    if (!RAVLO_RUNS_WITHOUT_PROC) {
        GTEST_SKIP() << "a sanitized ravlo needs /proc; the plain build checks this";
    }
    RunOptions options;
    options.wrapper = {SANDBOX, "--hide-proc", "--"};
    PidFileRun run;
    ProbeRun probe;
    const pid_t pid = StartProbe({"--pid-file", run.file}, probe, "60", options);
    ProbeRun second;
    const RunResult again =
        RunRavlo({"--pid-file", run.file, PROBE}, second.environment(), options);
    ExpectSuccessfulRun(again);
    EXPECT_EQ(again.output, AlreadyRunning(run.file, pid));
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
    // A zombie still has its PID, and without /proc it cannot be told from a
    // running process: wait until it has been reaped.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ProbeRun third;
    const pid_t next = StartProbe({"--pid-file", run.file}, third, "0", options);
    EXPECT_EQ(Contents(run.file), std::to_string(next) + "\n");
}

// A file that cannot be written once the program has started (here a full
// disk, in a mount namespace of ravlo's own): the program runs on, the
// report says so, and then why the file is missing.
TEST(PidFile, AFileThatCannotBeWrittenAfterTheStartIsReported) {
    Words unshare{"/usr/bin/unshare", "--mount", "--propagation", "private", "true"};
    if (RunToEnd(unshare) != 0) {
        GTEST_SKIP() << "no mount namespace can be made here (not root)";
    }
    unshare.pop_back();
    PidFileRun run;
    RunOptions options;
    options.wrapper = unshare;
    options.wrapper.insert(
        options.wrapper.end(),
        {"sh", "-c",
         "mount -t tmpfs -o size=8k tmpfs \"$0\" && { cat /dev/zero >\"$0/fill\"; } 2>/dev/null;"
         " exec \"$@\"",
         run.folder});
    ProbeRun probe;
    const RunResult result =
        RunRavlo({"--pid-file", run.file, PROBE}, probe.environment("60"), options);
    ExpectSuccessfulRun(result);
    const pid_t pid = ReportedPid(AwaitReport(probe.report));
    EXPECT_EQ(result.output, "Process started: PID:" + std::to_string(pid) + "\n" + run.file +
                                 ": No space left on device\n");
    EXPECT_TRUE(IsRunning(pid));
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
}

}  // namespace
