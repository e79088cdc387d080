// Black-box tests of --pid-file: the built ravlo starts the probe with a pid
// file, and the tests read the file, the report and what the probe received.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_texts.h"
#include "pid_file_fixture.h"

namespace {

using namespace pid_file_fixture;
using namespace std::chrono_literals;

// Sets the file's times that many hours away from now, as a clock set
// forward or back between two starts would make them look.
void MoveFileTime(const std::string& file, int hours) {
    const timespec now = {std::time(nullptr) + hours * 3600L, 0};
    const timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The file holds the PID and a line feed, whole, when ravlo returns, with
// 0644 less the caller's umask (others may read the record, never change
// it), and nothing else stays beside it; nothing of
// it reaches the program. While that program runs, a start with the same
// file starts nothing and leaves the file as it is, however the file's
// times (the clock) moved in between.
TEST(PidFile, KeepsThePidWholeAndStartsTheProgramOnce) {
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{000}, mode_t{077}}) {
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
        EXPECT_EQ(made.st_mode & 0777, 0644u & ~mask);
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
// and replaces the file, whatever line end the stale PID has.
TEST(PidFile, AnEndedProgramsOrAReusedPidsFileIsReplaced) {
    // Orphans come to this test, not to init, so that an ended program
    // stays a zombie for as long as the test needs, on any machine.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        GTEST_SKIP() << "no child subreaper under this emulator (qemu-user): the native suites "
                        "check this";
    }
    // Ended, and waited for: no process has its PID.
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    // The program that ravlo started and recorded, ended and not reaped: a
    // zombie, whose record still matches.
    PidFileRun zombieRun;
    const ProbeRun endedProbe;
    const pid_t zombie = StartProbe({"--pid-file", zombieRun.file}, endedProbe, "0");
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
        std::string file;  // empty: a new one
    } cases[] = {{"ended", ended, ""},
                 {"zombie", zombie, zombieRun.file},
                 {"another program", other, ""},
                 {"this test, another program", getpid(), ""}};
    for (const auto& testCase : cases) {
        for (const std::string lineEnd : {"\n", "\r\n", ""}) {
            SCOPED_TRACE(testCase.what + ::testing::PrintToString(lineEnd));
            PidFileRun run;
            if (!testCase.file.empty()) {
                ASSERT_EQ(RunToEnd({"cp", "-a", testCase.file, run.file}), 0);
            }
            std::ofstream(run.file) << testCase.pid << lineEnd;
            MoveFileTime(run.file, -1);
            ProbeRun probe;
            const pid_t pid = StartProbe({"--pid-file", run.file}, probe, "0");
            EXPECT_NE(pid, testCase.pid);
            EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
            EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
        }
    }
    waitpid(zombie, nullptr, 0);
    EXPECT_TRUE(SignalAndAwaitExit(other, SIGKILL));
    waitpid(other, nullptr, 0);
}

// Which process a file records is kept beside its PID, in an extended
// attribute: a script that replaces itself with its program ("exec") is
// still the one recorded; a process of the same program that is not the
// one recorded (a PID given again to the same program) is not, even where
// the program's name holds blanks and parentheses, as the stat line that
// the record is read from does. A file without the attribute names a
// running program by its executable, found as the start finds it, or by
// the script that its interpreter runs, or by its start in the seconds
// before the file was written.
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
    EXPECT_EQ(again.output, AlreadyRunning(file, pid));

    // Another probe, with the first one's record: the same program, but not
    // the process recorded.
    const std::string oddName = run.folder + "/p) a b";
    ASSERT_EQ(symlink(PROBE.c_str(), oddName.c_str()), 0);
    const std::string firstFile = run.folder + "/first.pid";
    ProbeRun recorded;
    ExpectSuccessfulRun(RunRavlo({"--pid-file", firstFile, oddName}, recorded.environment("60")));
    const pid_t recordedPid = ReportedPid(AwaitReport(recorded.report));
    // The record keeps the start in clock ticks: the other probe starts in a
    // later tick, or the two records would be the same.
    AwaitTickAfter(StartTicksOf(recordedPid));
    ProbeRun other;
    const RunResult otherRun = RunRavlo({"--pid-file", run.file, oddName}, other.environment("60"));
    const pid_t otherPid = StartedPid(otherRun.output);
    EXPECT_NE(StartTicksOf(otherPid), StartTicksOf(recordedPid));
    CopyRecordNaming(firstFile, run.file, otherPid);
    ProbeRun third;
    const RunResult thirdRun = RunRavlo({"--pid-file", run.file, oddName}, third.environment("0"));
    const pid_t thirdPid = StartedPid(thirdRun.output);
    EXPECT_EQ(Contents(run.file), std::to_string(thirdPid) + "\n");

    // Without the attribute, a running program is known by its program: by
    // path, by a bare name found through PATH (a link there), and as a
    // script that its shell runs without "exec" (the file's time set back,
    // so that only the program can tell). A wrapper that "exec"s another
    // program is known by its start in the seconds before the file was
    // written, as a stop would know it.
    const std::string bin = run.folder + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(symlink(PROBE.c_str(), (bin + "/probe-link").c_str()), 0);
    const std::string shellScript = run.folder + "/stays-in-sh";
    WriteFile(shellScript, "#!/bin/sh\n\"$0.target\"\n", 0755);
    ASSERT_EQ(symlink(PROBE.c_str(), (shellScript + ".target").c_str()), 0);
    const std::string path = "PATH=" + bin + ":" + getenv("PATH");
    const struct {
        std::string program;
        bool timeSetBack;
    } known[] = {{PROBE, true}, {"probe-link", true}, {shellScript, true}, {script, false}};
    for (const auto& [program, timeSetBack] : known) {
        SCOPED_TRACE(program);
        const std::string noRecord = run.folder + "/no-record.pid";
        unlink(noRecord.c_str());
        ProbeRun started;
        Words environment = started.environment("60");
        environment.push_back(path);
        const RunResult start = RunRavlo({"--pid-file", noRecord, program}, environment);
        const pid_t startedPid = StartedPid(start.output);
        AwaitReport(started.report);
        ASSERT_EQ(removexattr(noRecord.c_str(), "user.ravlo.start"), 0);
        if (timeSetBack) {
            const timespec hourAgo{time(nullptr) - 3600, 0};
            const timespec times[2] = {hourAgo, hourAgo};
            ASSERT_EQ(utimensat(AT_FDCWD, noRecord.c_str(), times, 0), 0);
        }
        const RunResult again = RunRavlo({"--pid-file", noRecord, program}, environment);
        EXPECT_EQ(again.output, AlreadyRunning(noRecord, startedPid));
        EXPECT_TRUE(SignalAndAwaitExit(startedPid, SIGKILL));
        RunToEnd({"pkill", "-KILL", "-f", shellScript + ".target"});
    }
    for (const pid_t started : {pid, recordedPid, otherPid}) {
        EXPECT_TRUE(SignalAndAwaitExit(started, SIGTERM));
    }
}

// A file that holds anything but a PID and a line end is someone else's:
// never overwritten, and nothing starts. An empty one is taken.
// A file written again in place (echo $! > FILE) keeps the attribute that
// recorded the process before: a record names its PID, so that one of
// another PID counts as none, and the rules for a file without one apply.
TEST(PidFile, ARecordOfAnotherPidCountsAsNone) {
    PidFileRun run;
    ProbeRun ended;
    ASSERT_TRUE(AwaitExit(StartProbe({"--pid-file", run.file}, ended, "0")));
    ProbeRun other;
    const pid_t otherPid = StartProbe({}, other, "60");
    std::ofstream(run.file) << otherPid << "\n";
    char record[128];
    ASSERT_GT(getxattr(run.file.c_str(), "user.ravlo.start", record, sizeof record), 0)
        << "the record of the ended probe went with the rewrite";
    ProbeRun again;
    const RunResult start = RunRavlo({"--pid-file", run.file, PROBE}, again.environment());
    EXPECT_EQ(start.output, AlreadyRunning(run.file, otherPid));
    EXPECT_EQ(RunRavlo({"--status", run.file}).output,
              run.file + ": running as PID:" + std::to_string(otherPid) + "\n");
    EXPECT_TRUE(SignalAndAwaitExit(otherPid, SIGTERM));
}

TEST(PidFile, AFileThatIsNotAPidFileIsNeverOverwritten) {
    for (const std::string content : {"notes\n", "12 34\n", "12a\n", "\n", "0\n", "1\n\n"}) {
        SCOPED_TRACE(::testing::PrintToString(content));
        PidFileRun run;
        std::ofstream(run.file) << content;
        ProbeRun probe;
        const RunResult result = RunRavlo({"--pid-file", run.file, PROBE}, probe.environment());
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output,
                  Refused(PROBE, run.file + ": holds something other than a PID; left as it is"));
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
    ASSERT_EQ(mkfifo((scratch + "/fifo.pid").c_str(), 0644), 0);  // that nobody writes
    ASSERT_EQ(symlink("file", (scratch + "/link.pid").c_str()), 0);
    WriteFile(scratch + "/linked.pid", "1\n", 0644);
    ASSERT_EQ(link((scratch + "/linked.pid").c_str(), (scratch + "/other-name").c_str()), 0);
    const struct {
        Words arguments;
        std::string reason;  // empty: the program's own failure
    } cases[] = {
        {{"--pid-file", "missing/x.pid", PROBE}, "missing/x.pid: No such file or directory"},
        {{"--pid-file", "folder.pid", PROBE}, "folder.pid: is a folder"},
        {{"--pid-file", "folder.pid/", PROBE}, "folder.pid/: is a folder"},
        {{"--pid-file", "file/x.pid", PROBE}, "file/x.pid: Not a directory"},
        {{"--pid-file=", PROBE}, "\"\": No such file or directory"},
        {{"--pid-file", "fifo.pid", PROBE}, "fifo.pid: is not a regular file; left as it is"},
        {{"--pid-file", "link.pid", PROBE},
         "link.pid: is a symbolic link, which could lead anywhere; left as it is"},
        {{"--pid-file", "linked.pid", PROBE},
         "linked.pid: has other names (hard links), through which anyone could have written it; "
         "left as it is"},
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
        EXPECT_EQ(Listing(scratch), (Words{"fifo.pid", "file", "folder.pid", "link.pid",
                                           "linked.pid", "other-name"}));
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
TEST(PidFile, WithoutProcAnyProcessOfThePidIsTakenForTheProgramAndStopsNothing) {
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
    // A stop cannot tell either, and signals nothing.
    // A status signals nothing anyway.
    for (const auto& [option, after] :
         {std::pair{"--stop", "; nothing signalled: PID:"}, std::pair{"--status", ": PID:"}}) {
        EXPECT_EQ(RunRavlo({option, run.file}, {}, options).output,
                  run.file +
                      ": cannot tell whether the process of its PID is the program it recorded" +
                      after + std::to_string(pid) + "\n")
            << option;
    }
    EXPECT_TRUE(IsRunning(pid));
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

// Runs ravlo in a mount namespace of its own, where the shell first runs
// the setup and, once ravlo has ended, the rest: with "$0" for the folder.
std::optional<RunOptions> InOwnMountNamespace(const std::string& folder, const std::string& setup,
                                              const std::string& after) {
    std::optional<RunOptions> options =
        UnderUnshare({"/usr/bin/unshare", "--mount", "--propagation", "private"});
    if (options) {
        options->wrapper.insert(options->wrapper.end(),
                                {"sh", "-c", setup + "; \"$@\"; " + after, folder});
    }
    return options;
}

// A file that cannot be written once the program has started (here a full
// disk): the program runs on, the report says so, and then why the file
// was not replaced; the stale file is left as it was, and nothing beside it.
TEST(PidFile, AFileThatCannotBeWrittenAfterTheStartIsReported) {
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    waitpid(ended, nullptr, 0);
    PidFileRun run;
    const std::optional<RunOptions> options = InOwnMountNamespace(
        run.folder,
        "mount -t tmpfs -o size=8k tmpfs \"$0\" && echo " + std::to_string(ended) +
            " >\"$0/site.pid\" && { cat /dev/zero >\"$0/fill\"; } 2>/dev/null",
        "ls -A \"$0\"; cat \"$0/site.pid\"");
    if (!options) {
        GTEST_SKIP() << "no mount namespace can be made here (not root)";
    }
    ProbeRun probe;
    const RunResult result =
        RunRavlo({"--pid-file", run.file, PROBE}, probe.environment("60"), *options);
    ExpectSuccessfulRun(result);
    const pid_t pid = ReportedPid(AwaitReport(probe.report));
    EXPECT_EQ(result.output,
              "Process started: PID:" + std::to_string(pid) + "\n" + run.file +
                  ": No space left on device\nfill\nsite.pid\nsite.pid.ravlo-lock\n" +
                  std::to_string(ended) + "\n");
    EXPECT_TRUE(IsRunning(pid));
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
}

// A file system without user attributes (ramfs) keeps the PID without the
// record of its start: the start says nothing of it, and the next start
// knows the program by its executable.
TEST(PidFile, AFileSystemWithoutAttributesKeepsThePid) {
    PidFileRun run;
    const std::optional<RunOptions> options =
        InOwnMountNamespace(run.folder, "mount -t ramfs ramfs \"$0\"", "\"$@\"");
    if (!options) {
        GTEST_SKIP() << "no mount namespace can be made here (not root)";
    }
    ProbeRun probe;
    const RunResult result =
        RunRavlo({"--pid-file", run.file, PROBE}, probe.environment("60"), *options);
    ExpectSuccessfulRun(result);
    const pid_t pid = ReportedPid(AwaitReport(probe.report));
    EXPECT_EQ(result.output,
              "Process started: PID:" + std::to_string(pid) + "\n" + AlreadyRunning(run.file, pid));
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
}

}  // namespace
