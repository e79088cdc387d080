// Black-box tests of --stop and --status: only the program that a pid file
// records is signalled, with its group; asked first, forced after the grace
// period; and starts and stops with the same file wait for each other.
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <cstring>

#include "expected_texts.h"
#include "pid_file_fixture.h"

namespace {

using namespace pid_file_fixture;
using namespace std::chrono_literals;
using expected_texts::UsageAfter;

// A program that records its readiness and its child's PID, then ends on
// SIGTERM after its handler has run (polite), or ignores SIGTERM in itself
// and its child (stubborn), noting each SIGTERM it gets.
//
// The polite one's child records itself once it runs a program of its own:
// until then it is a copy of the shell, with the shell's handler, and a
// SIGTERM that came in that moment would be taken by the handler and lost
// with the exec, leaving the child running until it is forced.
#define POLITE_CHILD                                                                           \
    "sh -c 'echo $$ > \"$1/child.new\" && mv \"$1/child.new\" \"$1/child\" && exec sleep 60' " \
    "sh \"$1\" &\n"                                                                            \
    "until [ -e \"$1/child\" ]; do :; done\n"
constexpr char POLITE[] =
    "#!/bin/sh\n"
    "trap 'echo handled > \"$1/handled\"; exit 0' TERM\n" POLITE_CHILD
    "echo ready > \"$1/ready\"\n"
    "wait\n";
constexpr char STUBBORN[] =
    "#!/bin/sh\n"
    "trap '' TERM\n"
    "sleep 60 &\n"
    "echo $! > \"$1/child\"\n"
    "trap 'echo term >> \"$1/terms\"' TERM\n"
    "echo ready > \"$1/ready\"\n"
    "while :; do wait; done\n";

struct Program {
    std::string folder = TemporaryDirectory();
    pid_t pid = 0;
    pid_t child = 0;
};

// Starts the script with the pid file and waits until it is ready.
Program StartScript(const char* script, const std::string& file) {
    Program program;
    const std::string path = program.folder + "/program.sh";
    WriteFile(path, script, 0755);
    const RunResult result = RunRavlo({"--pid-file", file, path, program.folder});
    ExpectSuccessfulRun(result);
    program.pid = StartedPid(result.output);
    AwaitLines(program.folder + "/ready", 1);
    program.child = static_cast<pid_t>(std::stol(Contents(program.folder + "/child")));
    return program;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

TEST(Stop, AskedProgramEndsWithItsGroupAndTheFileGoes) {
    const PidFileRun run;
    const Program program = StartScript(POLITE, run.file);
    EXPECT_EQ(RunRavlo({"--status", run.file}).output,
              run.file + ": running as PID:" + std::to_string(program.pid) + "\n");
    const RunResult stop = RunRavlo({"--stop", run.file});
    ExpectSuccessfulRun(stop);
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_FALSE(IsRunning(program.child)) << "its child runs on";
    EXPECT_EQ(Contents(program.folder + "/handled"), "handled\n");
    EXPECT_EQ(Listing(run.folder), Words{});
    EXPECT_EQ(RunRavlo({"--status", run.file}).output, run.file + ": not running; no such file\n");
}

// Where the kernel has pidfds, a stop signals through them alone, never by
// number, which a process that got a member's number since could take: the
// program and its child are stopped by a ravlo whose every signal sent by
// number (not a check that a process is there) is refused.
TEST(Stop, WhereTheKernelHasPidfdsNoSignalGoesByNumber) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (pidfd < 0) {
        GTEST_SKIP() << "this kernel has no pidfds";
    }
    close(pidfd);
    const PidFileRun run;
    const Program program = StartScript(POLITE, run.file);
    RunOptions options;
    options.wrapper = {SANDBOX, "--refuse", "kill@1&0x7f=EPERM", "--"};
    const RunResult stop = RunRavlo({"--stop", run.file}, {}, options);
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_FALSE(IsRunning(program.child)) << "its child runs on";
}

TEST(Stop, WhatIgnoresTheRequestIsForcedAfterTheGracePeriod) {
    const PidFileRun run;
    const Program program = StartScript(STUBBORN, run.file);
    const auto began = std::chrono::steady_clock::now();
    const RunResult stop = RunRavlo({"--grace", "1", "--stop", run.file});
    const auto took = std::chrono::steady_clock::now() - began;
    ExpectSuccessfulRun(stop);
    EXPECT_EQ(stop.output, "Process stopped by force: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_EQ(Contents(program.folder + "/terms"), "term\n") << "asked once, first";
    EXPECT_GE(took, 1s);
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_FALSE(IsRunning(program.child));
    EXPECT_EQ(Listing(run.folder), Words{});
}

// A program whose clean-up, run when it is asked to end, starts a helper and
// waits for it: the helper, started after the ask, is asked too, so the
// program ends well within the grace and nothing is forced. (Perl runs the
// handler with the request blocked, and the helper gets it back at its
// default before its exec, so that a request that reaches it at any moment
// ends it: a shell's copy of itself could take one and lose it.)
constexpr char CLEANS_UP_WITH_A_HELPER[] =
    "#!/bin/sh\n"
    "exec perl -MPOSIX -e '\n"
    "$SIG{TERM} = sub {\n"
    "    $SIG{TERM} = \"DEFAULT\";\n"
    "    select(undef, undef, undef, 0.2);  # a moment after the request\n"
    "    my $helper = fork();\n"
    "    if ($helper == 0) {\n"
    "        sigprocmask(SIG_UNBLOCK, POSIX::SigSet->new(SIGTERM));\n"
    "        exec(\"sleep\", \"60\");\n"
    "    }\n"
    "    waitpid($helper, 0);\n"
    "    exit 0;\n"
    "};\n"
    "open(F, \">\", \"$ARGV[0]/child\"); print F \"$$\\n\"; close F;\n"
    "open(F, \">\", \"$ARGV[0]/ready\"); print F \"ready\\n\"; close F;\n"
    "sleep 1 while 1;\n"
    "' \"$1\"\n";

TEST(Stop, AHelperStartedAfterTheAskIsAskedToo) {
    const PidFileRun run;
    const Program program = StartScript(CLEANS_UP_WITH_A_HELPER, run.file);
    const RunResult stop = RunRavlo({"--grace", "30", "--stop", run.file});
    ExpectSuccessfulRun(stop);
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_EQ(Listing(run.folder), Words{});
}

// A program may stop itself with ravlo: that ravlo is of the program's
// session, but is not stopped with it, and reports.
TEST(Stop, AProgramThatStopsItselfGetsTheReport) {
    const PidFileRun run;
    const std::string script =
        "#!/bin/sh\n"
        "echo $$ > \"$1/child\"\n"
        "echo ready > \"$1/ready\"\n"
        "until [ -e \"$1/go\" ]; do sleep 0.01; done\n" +
        RAVLO + " --stop " + run.file + " > \"$1/stop.out\"\n";
    const Program program = StartScript(script.c_str(), run.file);
    WriteFile(program.folder + "/go", "", 0644);
    EXPECT_EQ(AwaitLines(program.folder + "/stop.out", 1),
              Words{"Process stopped: PID:" + std::to_string(program.pid)});
    EXPECT_TRUE(AwaitExit(program.pid));
    EXPECT_EQ(Listing(run.folder), Words{});
}

// Nothing that is not known to be the recorded program is signalled, and
// the file is left as it was.
TEST(Stop, NothingElseIsSignalled) {
    const PidFileRun run;
    // A process of the test's own, which a stop must not reach.
    const ProbeRun bystanderProbe;
    const pid_t bystander = StartProbe({}, bystanderProbe, "60");
    // The record keeps the start in clock ticks: the ended program starts in
    // a later tick, or its record would name the bystander's start too.
    AwaitTickAfter(StartTicksOf(bystander));
    // The start record of a program that has ended, for a file that names
    // the bystander.
    const ProbeRun endedProbe;
    const pid_t ended = StartProbe({"--pid-file", run.file}, endedProbe, "0");
    ASSERT_TRUE(AwaitExit(ended));
    const std::string bystanderLine = std::to_string(bystander) + "\n";
    const auto written = [&](const std::string& name, const std::string& content,
                             std::chrono::seconds moved) {
        std::string path = run.folder + "/" + name;
        WriteFile(path, content, 0644);
        const timespec now{time(nullptr) + moved.count(), 0};
        const timespec times[2] = {now, now};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    const std::string recorded = written("recorded.pid", bystanderLine, 0s);
    // Written in the seconds after the bystander started, but with a second
    // name, through which anyone might have written it.
    const std::string linked = written("linked.pid", bystanderLine, 0s);
    ASSERT_EQ(link(linked.c_str(), (run.folder + "/other-name").c_str()), 0);
    CopyRecordNaming(run.file, recorded, bystander);
    // The record of the bystander's very start, but of another boot: its
    // PIDs are all another process's now.
    const std::string rebooted = written("rebooted.pid", bystanderLine, 0s);
    {
        char record[128];
        const ssize_t size = getxattr(run.file.c_str(), "user.ravlo.start", record, sizeof record);
        ASSERT_GT(size, 36);
        std::string text(record, static_cast<std::size_t>(size));
        text[0] = text[0] == '0' ? '1' : '0';  // another boot's identity
        const std::size_t ticks = text.find(' ') + 1;
        text = text.substr(0, ticks) + std::to_string(StartTicksOf(bystander)) +
               text.substr(text.find(' ', ticks));
        text = text.substr(0, text.rfind(' ') + 1) + std::to_string(bystander);
        ASSERT_EQ(setxattr(rebooted.c_str(), "user.ravlo.start", text.data(), text.size(), 0), 0);
    }
    // The stop's report; the status says the same without "nothing signalled".
    const std::string cannotTell =
        ": cannot tell whether the process of its PID is the program it recorded; nothing "
        "signalled: PID:" +
        std::to_string(bystander) + "\n";
    // The exit statuses, as init scripts give them: a stop 0 once nothing
    // runs, 1 where it cannot tell; a status 1 for a file left by a program
    // that has ended, 3 for none, 4 where it cannot tell.
    const struct {
        std::string file;
        std::string report;  // after the file's name
        int stopStatus;
        int statusStatus;
    } cases[] = {
        {run.folder + "/missing.pid", ": not running; no such file\n", 0, 3},
        {written("empty.pid", "", 0s), ": not running\n", 0, 3},
        {run.file, ": not running\n", 0, 1},  // its program has ended
        {recorded, ": not running\n", 0, 1},  // the PID is another program's now
        {rebooted, ": not running\n", 0, 1},
        // Without the start record: written before the bystander started,
        // or long after it (a copy, a rewrite), which cannot tell.
        {written("before.pid", bystanderLine, -3600s), ": not running\n", 0, 1},
        {written("after.pid", bystanderLine, 3600s), cannotTell, 1, 4},
        {written("notes.pid", bystanderLine + "notes\n", 0s),
         ": holds something other than a PID; left as it is\n", 1, 4},
        {linked,
         ": has other names (hard links), through which anyone could have written it; left as "
         "it is\n",
         1, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        const std::string before = Exists(testCase.file) ? Contents(testCase.file) : "";
        for (const char* option : {"--status", "--stop"}) {
            const RunResult result = RunRavlo({option, testCase.file});
            const bool stop = option == std::string("--stop");
            ExpectQuietRun(result, stop ? testCase.stopStatus : testCase.statusStatus);
            const std::string report =
                stop ? testCase.report : Replaced(testCase.report, "; nothing signalled", "");
            EXPECT_EQ(result.output, testCase.file + report) << option;
        }
        // The stop removes a file that names a program that has ended, and
        // leaves every other as it was.
        const bool ended = testCase.statusStatus == 1;
        EXPECT_EQ(Exists(testCase.file) ? Contents(testCase.file) : "", ended ? "" : before);
        const bool none = testCase.file == run.folder + "/missing.pid";
        EXPECT_EQ(Exists(testCase.file), !ended && !none);
    }
    EXPECT_TRUE(IsRunning(bystander));
    EXPECT_TRUE(SignalAndAwaitExit(bystander, SIGKILL));
}

// What the program started is the program: a child in a group of its own
// (as a shell's job control makes them) is in its session and stopped with
// it, and once the recorded process has crashed (SIGKILL), what it started
// still runs under the recorded PID: a status says so (and that the
// recorded process has ended, and what runs on), a start starts nothing,
// and a stop asks it, forces what ignores the request, and removes the
// file. The exit statuses tell a script the same.
TEST(Stop, WhatTheProgramStartedIsTheProgramAfterACrashToo) {
    const auto script = [](const std::string& setup) {
        return "#!/bin/sh\n"
               "perl -e '" +
               setup +
               "open(F, \">\", \"$ARGV[0]/child.new\"); print F \"$$\\n\"; close F; "
               "rename(\"$ARGV[0]/child.new\", \"$ARGV[0]/child\"); sleep 60' \"$1\" &\n"
               "until [ -e \"$1/child\" ]; do :; done\n"
               "echo ready > \"$1/ready\"\n"
               "wait\n";
    };
    const struct {
        const char* what;
        std::string setup;  // perl, in the child before it records itself
        bool crash;
        const char* stopped;
    } cases[] = {
        {"a wrapper killed, its child in its group", "", true, "Process stopped: PID:"},
        {"a child in a group of its own", "setpgrp(0, 0); ", false, "Process stopped: PID:"},
        {"a wrapper killed, its child in a group of its own ignoring SIGTERM",
         "setpgrp(0, 0); $SIG{TERM} = \"IGNORE\"; ", true, "Process stopped by force: PID:"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const PidFileRun run;
        const std::string source = script(testCase.setup);
        const Program program = StartScript(source.c_str(), run.file);
        const bool ownGroup = !testCase.setup.empty();
        EXPECT_EQ(getpgid(program.child) == program.child, ownGroup);
        EXPECT_EQ(getsid(program.child), program.pid);
        if (testCase.crash) {
            ASSERT_TRUE(SignalAndAwaitExit(program.pid, SIGKILL));
        }
        const std::string pid = std::to_string(program.pid);
        // Looking at every process of the machine holds no more than a few
        // descriptors at once: a low limit, as a caller may set, is enough.
        RunOptions fewDescriptors;
        fewDescriptors.descriptorLimit = 10;
        const RunResult status = RunRavlo({"--status", run.file}, {}, fewDescriptors);
        ExpectQuietRun(status, 0);
        // After a crash the line goes on to say so, and what runs on.
        EXPECT_EQ(status.output,
                  run.file + ": running as PID:" + pid +
                      (testCase.crash ? ", which has ended; what it started runs on as PID:" +
                                            std::to_string(program.child)
                                      : "") +
                      "\n");
        ProbeRun second;
        EXPECT_EQ(RunRavlo({"--pid-file", run.file, PROBE}, second.environment()).output,
                  AlreadyRunning(run.file, program.pid));
        const RunResult stop = RunRavlo({"--grace", "1", "--stop", run.file});
        ExpectQuietRun(stop, 0);
        EXPECT_EQ(stop.output, testCase.stopped + pid + "\n");
        EXPECT_TRUE(AwaitExit(program.child));
        EXPECT_FALSE(Exists(run.file));
        const RunResult after = RunRavlo({"--status", run.file});
        ExpectQuietRun(after, 3);
        EXPECT_EQ(after.output, run.file + ": not running; no such file\n");
    }
}

// The recorded program ended and not yet reaped (orphans come to this test,
// not to init, so that it stays a zombie on any machine) is not running.
TEST(Stop, AZombieIsNotRunning) {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        GTEST_SKIP() << "no child subreaper under this emulator (qemu-user): the native suites "
                        "check this";
    }
    const PidFileRun run;
    const ProbeRun probe;
    const pid_t zombie = StartProbe({"--pid-file", run.file}, probe, "0");
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    for (const char* option : {"--status", "--stop"}) {
        EXPECT_EQ(RunRavlo({option, run.file}).output, run.file + ": not running\n") << option;
    }
    EXPECT_FALSE(Exists(run.file)) << "the stop of an ended program keeps its file";
    waitpid(zombie, nullptr, 0);
}

TEST(Stop, ChdirAndEqualsFormsNameTheSameFile) {
    const PidFileRun run;
    const Program program = StartScript(POLITE, run.file);
    const RunResult status = RunRavlo({"--chdir=" + run.folder, "--status=site.pid"});
    EXPECT_EQ(status.output, "site.pid: running as PID:" + std::to_string(program.pid) + "\n");
    const RunResult stop = RunRavlo({"--chdir", run.folder, "--grace=5", "--stop=site.pid"});
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_EQ(Listing(run.folder), Words{});
}

// A start with the same file during a stop waits for it, then starts: a
// restart. (That it waits longer than for another start, where the stop
// says it may take longer, pid_file_protocol_test shows on its own clock.)
// Of two stops at once, one stops the program, the other finds it not
// running.
TEST(Stop, StartsAndStopsWithOneFileTakeTurns) {
    const PidFileRun run;
    const Program stubborn = StartScript(STUBBORN, run.file);
    auto stop = std::async(std::launch::async, [&] {
        return RunRavlo({"--grace", "1", "--stop", run.file});
    });
    AwaitLines(stubborn.folder + "/terms", 1);  // the stop holds the file
    const ProbeRun restarted;
    const pid_t next = StartProbe({"--pid-file", run.file}, restarted, "60");
    EXPECT_EQ(stop.get().output,
              "Process stopped by force: PID:" + std::to_string(stubborn.pid) + "\n");
    EXPECT_EQ(Contents(run.file), std::to_string(next) + "\n");

    auto first = std::async(std::launch::async, [&] { return RunRavlo({"--stop", run.file}); });
    auto second = std::async(std::launch::async, [&] { return RunRavlo({"--stop", run.file}); });
    const std::string outputs[] = {first.get().output, second.get().output};
    const std::string stopped = "Process stopped: PID:" + std::to_string(next) + "\n";
    const std::string notRunning = run.file + ": not running; no such file\n";
    EXPECT_TRUE((outputs[0] == stopped && outputs[1] == notRunning) ||
                (outputs[0] == notRunning && outputs[1] == stopped))
        << outputs[0] << outputs[1];
    EXPECT_FALSE(IsRunning(next));
}

// A program that takes its time to end when asked is stopped, not forced,
// within the default grace period, even where nobody reaps what ends (this
// test is the orphans' reaper and waits for none): a zombie has ended.
TEST(Stop, ASlowPoliteProgramIsStoppedWithinTheDefaultGraceThoughNobodyReapsIt) {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        GTEST_SKIP() << "no child subreaper under this emulator (qemu-user): the native suites "
                        "check this";
    }
    constexpr char SLOW[] =
        "#!/bin/sh\n"
        "trap 'sleep 2; echo handled > \"$1/handled\"; exit 0' TERM\n" POLITE_CHILD
        "echo ready > \"$1/ready\"\n"
        "wait\n";
    const PidFileRun run;
    const Program program = StartScript(SLOW, run.file);
    const RunResult stop = RunRavlo({"--stop", run.file});
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_EQ(Contents(program.folder + "/handled"), "handled\n");
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_FALSE(IsRunning(program.child));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A program that another tool started and recorded ("prog & echo $! > f")
// leads no group of its own: it is stopped alone, and the group it is in
// (this test's) is left alone.
TEST(Stop, AProgramThatLeadsNoGroupIsStoppedAlone) {
    const PidFileRun run;
    pid_t sleeper = 0;
    Words sleep{"sleep", "60"};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, PointersTo(sleep).data(), environ),
              0);
    WriteFile(run.file, std::to_string(sleeper) + "\n", 0644);
    const RunResult stop = RunRavlo({"--stop", run.file});
    EXPECT_EQ(stop.output, "Process stopped: PID:" + std::to_string(sleeper) + "\n");
    int status = 0;
    EXPECT_EQ(waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(Listing(run.folder), Words{});
}

// Another user's stop of a program that ravlo may not signal cannot even
// take the file's lock, which is root's alone; nothing is signalled.
TEST(Stop, AProgramOfAnotherUserIsNotSignalled) {
    SKIP_UNLESS_OTHER_USER();
    const std::string parent = TemporaryDirectory();
    ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
    const std::string folder = FolderOf(parent + "/run", 0755);
    const std::string file = folder + "/site.pid";
    const ProbeRun probe;
    const pid_t pid = StartProbe({"--pid-file", file}, probe, "60");
    const RunResult stop = RunRavlo({"--stop", file}, {}, RunAsOtherUser());
    ExpectQuietRun(stop, 1);
    EXPECT_EQ(stop.output, file + ": " + std::strerror(EACCES) + "\n");
    EXPECT_TRUE(IsRunning(pid));
    EXPECT_EQ(Contents(file), std::to_string(pid) + "\n");
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGKILL));
}

// Runs the scene as init of a PID namespace of its own (and a mount
// namespace, for its own /proc), in a child; the scene's exit status, 77
// where no such namespace can be made here, or 1 where the scene did not
// end by itself.
int AsInitOfANewPidNamespace(const std::function<int()>& scene) {
    const pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            _exit(77);
        }
        const pid_t init = fork();
        if (init != 0) {
            int status = 0;
            waitpid(init, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        _exit(scene());
    }
    int status = 0;
    if (outer < 0 || waitpid(outer, &status, 0) != outer || !WIFEXITED(status)) {
        return 1;
    }
    return WEXITSTATUS(status);
}

// The stop of a program whose number goes to a newcomer (see the test
// that follows), run as init of a PID namespace of its own with a /proc of its
// own; writes the leader's PID, the stop's report and whether the newcomer
// runs to the results, one a line. 0, or where it went wrong.
int NewcomerScene(const PidFileRun& run, const std::string& results) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, nullptr) != 0) {
        return 77;
    }
    std::ofstream out(results);
    const std::string script = run.folder + "/program";
    WriteFile(script,
              "trap '' TERM\n"
              "sh -c 'echo $$ > \"$1/child\"; exec sleep 60' sh \"$1\" &\n"
              "trap - TERM\n"
              "exec sleep 60\n",
              0755);
    const RunResult started = RunRavlo({"--pid-file", run.file, "/bin/sh", script, run.folder});
    const pid_t leader = StartedPid(started.output);
    const Words child = AwaitLines(run.folder + "/child", 1);
    if (leader <= 1 || child.empty()) {
        out << "no program: " << started.output;
        return 2;
    }
    out << leader << "\n" << std::flush;
    const unsigned long long leaderStart = StartTicksOf(leader);
    auto stop = std::async(std::launch::async, [&] {
        return RunRavlo({"--grace", "5", "--stop", run.file});
    });
    // The leader ends when asked; its child runs on. The stop is then held
    // still while the child ends and the newcomer takes the number.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (waitpid(leader, nullptr, WNOHANG) != leader) {
        if (std::chrono::steady_clock::now() > deadline) {
            out << "the leader was never asked\n";
            return 3;
        }
        std::this_thread::sleep_for(1ms);
    }
    pid_t stopper = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (std::isdigit(static_cast<unsigned char>(name[0])) &&
            Contents(entry.path().string() + "/cmdline").find("--stop") != std::string::npos) {
            stopper = static_cast<pid_t>(std::stol(name));
        }
    }
    if (stopper == 0 || kill(stopper, SIGSTOP) != 0) {
        out << "no stop to hold\n";
        return 4;
    }
    const auto childPid = static_cast<pid_t>(std::stol(child[0]));
    kill(childPid, SIGKILL);
    waitpid(childPid, nullptr, 0);
    // The newcomer starts in a later clock tick than the leader, as any
    // process that gets a freed number does: the whole scene may take less
    // than one.
    AwaitTickAfter(leaderStart);
    std::ofstream(("/proc/sys/kernel/ns_last_pid")) << leader - 1 << std::flush;
    const pid_t newcomer = fork();
    if (newcomer == 0) {
        setsid();
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    kill(stopper, SIGCONT);
    const RunResult stopped = stop.get();
    out << stopped.output;
    const bool runs = newcomer == leader && waitpid(newcomer, nullptr, WNOHANG) == 0;
    out << "newcomer " << newcomer << (runs ? " runs" : " ended") << "\n";
    kill(newcomer, SIGKILL);
    return 0;
}

// The number a stop waits on may be given to another process once the
// program's last process has ended, and a stop that waits by number would
// then wait on that newcomer and end it by force. The stop holds the program
// by a pidfd, which no newcomer can be. Shown in a PID namespace of the
// test's own, where the test is init (and reaps) and picks the next PID
// (ns_last_pid): the program's leader ends when asked and its child ignores
// the request; with the stop held still, the child is ended, and a newcomer
// with the leader's number leads a session and a group of that number.
// Started again, the stop finds its program gone and leaves the newcomer.
TEST(Stop, ANewcomerWithTheProgramsNumberIsNeverSignalled) {
    const PidFileRun run;
    const std::string results = run.folder + "/results";
    const int status = AsInitOfANewPidNamespace([&] { return NewcomerScene(run, results); });
    if (status == 77) {
        GTEST_SKIP() << "no PID namespace of the test's own here (not root, or qemu-user): the "
                        "native suites check this";
    }
    ASSERT_EQ(status, 0) << Contents(results);
    const Words lines = AwaitLines(results, 3);
    const std::string& leader = lines[0];
    EXPECT_EQ(lines[1], "Process stopped: PID:" + leader);
    EXPECT_EQ(lines[2], "newcomer " + leader + " runs");
}

// The program's session emptied (the program was killed), another user's
// process takes the session's number, makes a session of it, starts a
// child and ends: the child is of the recorded session, started after the
// program, but was started by another user. Run as init of a PID namespace
// of its own, with the file's owner (root, or the other user) running ravlo;
// writes what the owner's status, stop and start say, root's status, and
// whether the intruder's child still runs, one a line. 0, or where it went
// wrong.
int SessionTakenScene(const std::string& file, uid_t owner, uid_t intruder,
                      const std::string& results) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, nullptr) != 0) {
        return 77;
    }
    std::ofstream out(results);
    const RunOptions asOwner = owner == 0 ? RunOptions() : RunAsOtherUser();
    const RunResult started = RunRavlo({"--pid-file", file, "sleep", "60"}, {}, asOwner);
    const pid_t leader = StartedPid(started.output);
    if (leader <= 1) {
        out << "no program: " << started.output;
        return 2;
    }
    const unsigned long long leaderStart = StartTicksOf(leader);
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);  // this scene is init: the number is free once reaped
    AwaitTickAfter(leaderStart);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return 3;
    }
    std::ofstream("/proc/sys/kernel/ns_last_pid") << leader - 1 << std::flush;
    const pid_t taker = fork();
    if (taker == 0) {
        if (setresgid(intruder, intruder, intruder) != 0 ||
            setresuid(intruder, intruder, intruder) != 0 || setsid() < 0) {
            _exit(1);
        }
        if (fork() == 0) {
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    close(ready[1]);
    waitpid(taker, nullptr, 0);
    if (taker != leader) {
        out << "the number went to " << taker << ", not " << leader << "\n";
        return 4;
    }
    // The child has its own copy of the pipe until it runs sleep: the pipe
    // ends once it does.
    char byte = 0;
    while (read(ready[0], &byte, 1) > 0) {
    }
    pid_t child = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (std::isdigit(static_cast<unsigned char>(name[0])) && std::stol(name) > leader &&
            Contents(entry.path().string() + "/cmdline").rfind("sleep", 0) == 0) {
            child = static_cast<pid_t>(std::stol(name));
        }
    }
    for (const Words& run : {Words{"--status", file}, Words{"--stop", file}}) {
        const RunResult result = RunRavlo(run, {}, asOwner);
        out << WEXITSTATUS(result.status) << " " << result.output;
    }
    const RunResult rootsStatus = RunRavlo({"--status", file});
    out << WEXITSTATUS(rootsStatus.status) << " " << rootsStatus.output;
    const RunResult again = RunRavlo({"--pid-file", file, "sleep", "60"}, {}, asOwner);
    out << (StartedPid(again.output) > 0 ? "started\n" : again.output);
    out << "intruder's child " << (child > 0 && kill(child, 0) == 0 ? "runs" : "gone") << "\n";
    return 0;
}

// Once the program and all of its session have ended, the session's number
// is free, and any user's process may take it, make a session of it and
// start others, which a stop would reach as what the program started: no
// status says that such a process is the program, no start is refused for
// it, and no stop signals it, for a root owner and for another. Shown in a
// PID namespace of the test's own, where the test picks the next PID
// (ns_last_pid).
TEST(Stop, AnotherUsersSessionWithTheProgramsNumberIsNotTheProgram) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const struct {
        uid_t owner;
        uid_t intruder;
    } cases[] = {{0, OTHER_USER}, {OTHER_USER, OTHER_USER - 1}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.owner);
        const std::string folder =
            FolderOf(scratch + "/site-" + std::to_string(testCase.owner), 0755, testCase.owner);
        const std::string file = folder + "/site.pid";
        const std::string results = scratch + "/results-" + std::to_string(testCase.owner);
        const int status = AsInitOfANewPidNamespace(
            [&] { return SessionTakenScene(file, testCase.owner, testCase.intruder, results); });
        if (status == 77) {
            GTEST_SKIP() << "no PID namespace of the test's own here: the native suites check this";
        }
        ASSERT_EQ(status, 0) << Contents(results);
        EXPECT_EQ(AwaitLines(results, 5),
                  (Words{"1 " + file + ": not running", "0 " + file + ": not running",
                         "3 " + file + ": not running; no such file", "started",
                         "intruder's child runs"}))
            << Contents(results);
    }
}

// A status only reads: it makes no file beside the pid file (no lock file
// for a file that is not there, a typo, or for a folder given as the file),
// moves and removes nothing, and answers a user who may only read the
// folder. A start and a stop given a folder as the file leave nothing
// beside it either.
TEST(Status, LeavesTheFolderAsItWas) {
    const PidFileRun run;
    const std::string folder = run.folder + "/folder.pid";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const struct {
        Words arguments;
        std::string output;
        int status;
    } cases[] = {
        {{"--status", run.folder + "/typo.pid"},
         run.folder + "/typo.pid: not running; no such file\n",
         3},
        {{"--status", folder}, folder + ": is a folder\n", 4},
        {{"--stop", folder}, folder + ": is a folder\n", 1},
        {{"--pid-file", folder, "true"},
         "Error when trying to create process true\n" + folder + ": is a folder\n",
         0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments[0]);
        const RunResult result = RunRavlo(testCase.arguments);
        EXPECT_EQ(result.output, testCase.output);
        EXPECT_EQ(WEXITSTATUS(result.status), testCase.status);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.folder),
                                std::filesystem::directory_iterator()),
                  1)
            << "something was made beside it";
    }
}

// A user who may only read the folder, and root reading another user's
// file, get the answer the file's owner gets, and make nothing there.
TEST(Status, AnyReaderGetsTheOwnersAnswer) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string rootsFolder = FolderOf(scratch + "/roots", 0755);
    const std::string othersFolder = FolderOf(scratch + "/others", 0755, OTHER_USER);
    const RunOptions asOther = RunAsOtherUser();
    const struct {
        const char* what;
        std::string file;
        RunOptions owner;
        RunOptions reader;
    } cases[] = {
        {"another user reads root's", rootsFolder + "/site.pid", RunOptions(), asOther},
        {"root reads another user's", othersFolder + "/site.pid", asOther, RunOptions()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const RunResult started =
            RunRavlo({"--pid-file", testCase.file, "sleep", "60"}, {}, testCase.owner);
        const pid_t pid = StartedPid(started.output);
        ASSERT_GT(pid, 0) << started.output;
        const std::string folder = testCase.file.substr(0, testCase.file.rfind('/'));
        const Words before = Listing(folder);
        const RunResult status = RunRavlo({"--status", testCase.file}, {}, testCase.reader);
        EXPECT_EQ(status.output, testCase.file + ": running as PID:" + std::to_string(pid) + "\n");
        EXPECT_EQ(WEXITSTATUS(status.status), 0);
        EXPECT_EQ(Listing(folder), before);
        EXPECT_TRUE(SignalAndAwaitExit(pid, SIGKILL));
    }
}

// Runs the command in a mount namespace of its own where the folder is
// read-only, as on a full or read-only file system; its result.
RunResult RunWhereReadOnly(const std::string& folder, const Words& arguments) {
    const std::string results = TemporaryDirectory() + "/results";
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            _exit(77);
        }
        const RunResult result = RunRavlo(arguments);
        std::ofstream(results) << WEXITSTATUS(result.status) << "\n" << result.output;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = result.status == 0 ? Contents(results) : "";
    return result;
}

// A stop works where no file can be made (a pid file from before lock files,
// on a read-only file system): the program is stopped, and the report says
// that the file could not be removed. The status answers there too.
TEST(Stop, WorksOnAReadOnlyFileSystem) {
    const PidFileRun run;
    const Program program = StartScript(POLITE, run.file);
    ASSERT_EQ(unlink((run.file + LOCK_SUFFIX).c_str()), 0);
    const std::string pid = std::to_string(program.pid);
    const RunResult status = RunWhereReadOnly(run.folder, {"--status", run.file});
    if (status.status == 77) {
        GTEST_SKIP() << "no mount namespace of the test's own here: the native suites check this";
    }
    EXPECT_EQ(status.output, "0\n" + run.file + ": running as PID:" + pid + "\n");
    EXPECT_EQ(RunWhereReadOnly(run.folder, {"--stop", run.file}).output,
              "0\nProcess stopped: PID:" + pid + "\n" + run.file + ": Read-only file system\n");
    EXPECT_FALSE(IsRunning(program.pid));
    EXPECT_FALSE(IsRunning(program.child));
}

// A stop interrupted (Ctrl-C) leaves its notice beside the file; the next
// stop does not wait for it, and removes it, and nothing of it stays.
TEST(Stop, AnInterruptedStopLeavesNothingThatLasts) {
    const PidFileRun run;
    const Program program = StartScript(STUBBORN, run.file);
    Words arguments = {RAVLO, "--grace", "600", "--stop", run.file};
    pid_t stopper = 0;
    ASSERT_EQ(posix_spawn(&stopper, RAVLO.c_str(), nullptr, nullptr, PointersTo(arguments).data(),
                          environ),
              0);
    const auto noticed = [&] {
        for (const std::string& name : Listing(run.folder)) {
            if (name.find(".ravlo-stop-") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!noticed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(noticed()) << "the stop made no notice";
    ASSERT_EQ(kill(stopper, SIGINT), 0);
    ASSERT_EQ(waitpid(stopper, nullptr, 0), stopper);
    ASSERT_TRUE(noticed()) << "nothing was left to clean";
    const RunResult stop = RunRavlo({"--grace", "1", "--stop", run.file});
    EXPECT_EQ(stop.output, "Process stopped by force: PID:" + std::to_string(program.pid) + "\n");
    EXPECT_EQ(Listing(run.folder), Words{});
}

// Whatever the umask, even 0777, the owner may read and write the pid file
// and its lock: later statuses and stops work.
TEST(PidFile, AnyUmaskLeavesTheOwnerTheirFiles) {
    SKIP_UNLESS_OTHER_USER();  // root reads and writes whatever the mode
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string file = FolderOf(scratch + "/site", 0755, OTHER_USER) + "/site.pid";
    RunOptions masked = RunAsOtherUser();
    masked.wrapper.insert(masked.wrapper.end(), {"sh", "-c", "umask 0777 && exec \"$@\"", "sh"});
    const pid_t pid = StartedPid(RunRavlo({"--pid-file", file, "sleep", "60"}, {}, masked).output);
    ASSERT_GT(pid, 0);
    for (const std::string& made : {file, file + LOCK_SUFFIX}) {
        struct stat status {};
        ASSERT_EQ(stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << made;
    }
    const RunOptions asOther = RunAsOtherUser();
    EXPECT_EQ(RunRavlo({"--status", file}, {}, masked).output,
              file + ": running as PID:" + std::to_string(pid) + "\n");
    EXPECT_EQ(RunRavlo({"--stop", file}, {}, asOther).output,
              "Process stopped: PID:" + std::to_string(pid) + "\n");
}

// A mistake on a --stop or --status line is a usage error, with the usage
// after the line that says what is wrong, and an exit status that a script
// cannot take for success: a stop's 2, a status' 4 (nothing can be told); a
// start's stays 0. Options that only a start takes do nothing there, and are
// such a mistake.
TEST(Stop, NoProgramAfterAStopAWholeGraceAndOneOfThem) {
    const std::string nothing = "--stop and --status start nothing; ";
    const struct {
        Words arguments;
        std::string line;
        int status;
    } cases[] = {
        {{"--stop", "x.pid", "sleep", "1"}, nothing + "no program_name goes after them: sleep", 2},
        {{"--status=x.pid", "--", "sleep"}, nothing + "no program_name goes after them: sleep", 4},
        {{"--grace", "5", "sleep", "1"}, "--grace goes with --stop alone: --grace 5", 0},
        {{"--grace=5", "--status", "x.pid"}, "--grace goes with --stop alone: --grace=5", 4},
        {{"--grace", "5"}, "--grace goes with --stop alone: --grace 5", 0},
        {{"--stop", "x.pid", "--status=x.pid"},
         "--stop and --status do not go together: --status=x.pid",
         2},
        {{"--status", "x.pid", "--grace", "1", "--stop", "x.pid"},
         "--stop and --status do not go together: --stop",
         4},
        {{"--grace", "1.5", "--stop", "x.pid"}, "Not a whole number of seconds: --grace 1.5", 2},
        {{"--grace=-1", "--stop", "x.pid"}, "Not a whole number of seconds: --grace=-1", 2},
        {{"--grace=", "--stop", "x.pid"}, "Not a whole number of seconds: --grace=", 2},
        {{"--grace", "5s", "--stop", "x.pid"}, "Not a whole number of seconds: --grace 5s", 2},
        {{"--grace", "31622401", "--stop", "x.pid"},
         "More seconds than the longest grace, 31622400: --grace 31622401",
         2},
        {{"--grace=18446744073709551617", "--stop", "x.pid"},
         "More seconds than the longest grace, 31622400: --grace=18446744073709551617",
         2},
        {{"--stop"}, "No value after --stop", 2},
        {{"--status", "x.pid", "--typo"}, "Unknown option: --typo", 4},
        {{"--output", "x.log", "--stop", "x.pid"},
         nothing + "--output does nothing with them: --output x.log",
         2},
        {{"--error=e.log", "--status", "x.pid"},
         nothing + "--error does nothing with them: --error=e.log",
         4},
        {{"--status", "x.pid", "--hidden-console"},
         nothing + "--hidden-console does nothing with them: --hidden-console",
         4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        const RunResult result = RunRavlo(testCase.arguments);
        EXPECT_EQ(result.output, UsageAfter(testCase.line));
        EXPECT_TRUE(WIFEXITED(result.status));
        EXPECT_EQ(WEXITSTATUS(result.status), testCase.status);
        EXPECT_EQ(result.errors, "");
    }
    const PidFileRun run;
    EXPECT_EQ(RunRavlo({"--grace", "31622400", "--stop", run.file}).output,
              run.file + ": not running; no such file\n")
        << "the longest grace";
}

}  // namespace
