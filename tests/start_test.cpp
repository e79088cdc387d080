// Black-box tests: run the built ravlo against the probe program and compare
// what the probe received with what was asked for.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expected_texts.h"
#include "posix_harness.h"
#include "probe_report.h"
#include "report_stamps.h"

namespace {

using namespace posix_harness;
using namespace probe_report;
using namespace std::chrono_literals;

TEST(Usage, NoArgumentsPrintsUsageOnly) {
    const RunResult result = RunRavlo({});
    ExpectSuccessfulRun(result);
    EXPECT_EQ(result.output, expected_texts::USAGE);
}

struct ArgumentCase {
    Words ravloArguments;  // after the probe's path
    Words probeReceives;   // after its own name
};

TEST(Start, ProbeReceivesWordsAsAWindowsProgramWould) {
    const std::string longWord(600, 'x');
    const ArgumentCase cases[] = {
        {{}, {}},
        {{"one", "two"}, {"one", "two"}},
        {{"a b"}, {"a", "b"}},         // the blank separates on the new line
        {{"\"a b\""}, {"a b"}},        // quotes kept by the caller group
        {{"a", "", "b"}, {"a", "b"}},  // an empty word leaves only a blank
        {{"\"\""}, {""}},              // a quoted empty word survives
        {{"say \\\"hi\\\""}, {"say", "\"hi\""}},
        {{"$HOME;|&>`x`*?~"}, {"$HOME;|&>`x`*?~"}},  // no shell takes part
        {{"\t tab"}, {"tab"}},
        {{"%s%n", "\xff\xfe"}, {"%s%n", "\xff\xfe"}},
        {{longWord, longWord}, {longWord, longWord}},  // longer than 511 in all
    };
    for (const ArgumentCase& testCase : cases) {
        ProbeRun probe;
        Words arguments{PROBE};
        arguments.insert(arguments.end(), testCase.ravloArguments.begin(),
                         testCase.ravloArguments.end());
        const RunResult result = RunRavlo(arguments, probe.environment());
        ExpectSuccessfulRun(result);
        StartedPid(result.output);
        Words expected{PROBE};
        expected.insert(expected.end(), testCase.probeReceives.begin(),
                        testCase.probeReceives.end());
        EXPECT_EQ(Arguments(AwaitReport(probe.report)), expected)
            << "ravlo arguments: " << ::testing::PrintToString(testCase.ravloArguments);
    }
}

TEST(Start, ProgramIsFoundThroughPath) {
    ProbeRun probe;
    const std::string probeDirectory = PROBE.substr(0, PROBE.rfind('/'));
    const std::string probeName = PROBE.substr(PROBE.rfind('/') + 1);
    const RunResult result =
        RunRavlo({probeName, "x"}, {"PATH=/nonexistent:" + probeDirectory, probe.environment()[0]});
    ExpectSuccessfulRun(result);
    const pid_t pid = StartedPid(result.output);
    const Report report = AwaitReport(probe.report);
    EXPECT_EQ(Value(report, "pid"), std::to_string(pid));
    EXPECT_EQ(Arguments(report), (Words{probeName, "x"}));
}

TEST(Start, PrintedPidIsTheProgramsOwnAndStopsIt) {
    ProbeRun probe;
    const RunResult result = RunRavlo({PROBE}, probe.environment("60"));
    ExpectSuccessfulRun(result);  // returned at once, though the probe sleeps on
    const pid_t pid = StartedPid(result.output);
    EXPECT_EQ(Value(AwaitReport(probe.report), "pid"), std::to_string(pid));
    ASSERT_TRUE(IsRunning(pid));
    EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM)) << "SIGTERM did not stop the probe";
}

TEST(Start, RunsInANewSessionWithoutTerminal) {
    ProbeRun probe;
    const RunResult result = RunRavlo({PROBE}, probe.environment());
    ExpectSuccessfulRun(result);
    const std::string pid = std::to_string(StartedPid(result.output));
    const Report report = AwaitReport(probe.report);
    EXPECT_EQ(Value(report, "sid"), pid);
    EXPECT_EQ(Value(report, "pgid"), pid);
    EXPECT_EQ(Value(report, "tty"), "no");
}

// The caller's descriptors: one far up, and (through the sandbox, so that
// the runner's own cannot fill the gaps) one at every other number from the
// lowest free one, so that the two ends of ravlo's own pipe land apart and
// one of the caller's sits just below the end ravlo keeps.
TEST(Start, OnlyDevNullDescriptorsReachTheProgram) {
    const std::vector<int> held = HoldDescriptors({200});
    for (const Words& wrapper : {Words{}, Words{SANDBOX, "--descriptors", "3,5,7,9,11,13", "--"}}) {
        ProbeRun probe;
        RunOptions options;
        options.wrapper = wrapper;
        const RunResult result = RunRavlo({PROBE}, probe.environment(), options);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(Values(AwaitReport(probe.report), "fd"),
                  (Words{"0 /dev/null", "1 /dev/null", "2 /dev/null"}))
            << ::testing::PrintToString(wrapper);
    }
    Release(held);
}

TEST(Start, SucceedsUnderAnyDescriptorLimitAndLeavesItAsTheCallerSetIt) {
    if (!RAVLO_RUNS_UNDER_LOW_LIMITS) {
        GTEST_SKIP() << "a dynamically linked or sanitized ravlo cannot itself start "
                        "with fewer than four descriptors; the plain build checks this";
    }
    struct LimitCase {
        int limit;
        Words descriptors;
    };
    const LimitCase cases[] = {
        {3, {"0 /dev/null", "1 /dev/null", "2 /dev/null"}},
        // Streams at or above the limit cannot be made /dev/null, so they are closed.
        {1, {"0 /dev/null"}},
    };
    // Opened before the limit is lowered, without close-on-exec: above the
    // limit, but still the caller's.
    const std::vector<int> held = HoldDescriptors({200});
    for (const LimitCase& testCase : cases) {
        ProbeRun probe;
        RunOptions options;
        options.descriptorLimit = testCase.limit;
        const RunResult result = RunRavlo({PROBE}, probe.environment(), options);
        ExpectSuccessfulRun(result);
        StartedPid(result.output);
        const Report report = AwaitReport(probe.report);
        EXPECT_EQ(Values(report, "fd"), testCase.descriptors) << "limit " << testCase.limit;
        EXPECT_EQ(Value(report, "nofile"), std::to_string(testCase.limit));
    }
    Release(held);
}

TEST(Start, InheritsEnvironmentAndDirectory) {
    ProbeRun probe;
    const std::string directory = TemporaryDirectory();
    RunOptions options;
    options.directory = directory;
    const RunResult result =
        RunRavlo({PROBE}, {probe.environment()[0], "RAVLO_PROBE_ENV=a b=c"}, options);
    ExpectSuccessfulRun(result);
    const Report report = AwaitReport(probe.report);
    EXPECT_EQ(Value(report, "env"), "a b=c");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(directory.c_str(), resolved), nullptr);
    EXPECT_EQ(Value(report, "cwd"), resolved);
}

TEST(Start, SignalsStartUnblockedAtTheirDefaults) {
    ProbeRun probe;
    RunOptions options;
    options.ignoreHangupAndTerm = true;
    options.blockUser1 = true;
    const RunResult result = RunRavlo({PROBE}, probe.environment(), options);
    ExpectSuccessfulRun(result);
    const Report report = AwaitReport(probe.report);
    EXPECT_EQ(Values(report, "blocked"), Words{});
    EXPECT_EQ(Values(report, "ignored"), Words{});
    // As the kernel shows them, glibc's own two signals included.
    EXPECT_EQ(Value(report, "sigign"), "0000000000000000");
    EXPECT_EQ(Value(report, "sigblk"), "0000000000000000");
}

// The systems users run, simulated around the real ravlo: system calls that
// an older kernel lacks or a container profile refuses, no /proc, low
// descriptor limits, a caller that ignores or blocks every signal. In each,
// the program starts with the caller's descriptors held none of them, and
// every signal unblocked at its default.
struct EnvironmentCase {
    std::string name;
    Words sandbox;  // sandbox_posix options
    int descriptorLimit = 0;
};

Words StandardStreams(int limit) {
    const Words all{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
    return limit > 0 && limit < 3 ? Words(all.begin(), all.begin() + limit) : all;
}

const Words OLD_KERNEL = {"--refuse", "close_range=ENOSYS", "--refuse", "clone3=ENOSYS"};
const Words EVERY_REFUSAL = {"--refuse", "close_range=EPERM", "--refuse", "clone3=EPERM"};

const std::vector<EnvironmentCase>& EnvironmentCases() {
    static const std::vector<EnvironmentCase> cases = {
        {"this kernel", {}},
        {"no close_range (kernel < 5.9, WSL1)", {"--refuse", "close_range=ENOSYS"}},
        {"close_range without CLOSE_RANGE_CLOEXEC (5.9, 5.10)",
         {"--refuse", "close_range&4=EINVAL"}},
        {"close_range refused by a profile", {"--refuse", "close_range=EPERM"}},
        {"no clone3 (kernel < 5.3)", {"--refuse", "clone3=ENOSYS"}},
        {"clone3 refused by a profile (Docker < 20.10.10)", {"--refuse", "clone3=EPERM"}},
        {"both missing (kernel 4.19)", OLD_KERNEL},
        {"both refused", EVERY_REFUSAL},
        {"no /proc", {"--hide-proc"}},
        {"no /proc, old kernel",
         {"--hide-proc", "--refuse", "close_range=ENOSYS", "--refuse", "clone3=ENOSYS"}},
        {"no /proc, both refused",
         {"--hide-proc", "--refuse", "close_range=EPERM", "--refuse", "clone3=EPERM"}},
        {"limit 1, no /proc, old kernel", {"--hide-proc", "--refuse", "close_range=ENOSYS"}, 1},
        {"limit 3, both refused", EVERY_REFUSAL, 3},
        {"limit 1, old kernel", OLD_KERNEL, 1},
        {"caller ignores and blocks every signal", {"--ignore-signals", "--block-signals"}},
        {"caller ignores every signal, no /proc, both refused",
         {"--ignore-signals", "--hide-proc", "--refuse", "close_range=EPERM", "--refuse",
          "clone3=EPERM"}},
    };
    return cases;
}

// The caller's descriptors are laid out by the sandbox, whatever the runner
// holds: with ravlo's standard output closed, the end of its pipe that it
// keeps is then descriptor 3, so that no range lies below it.
Words Sandboxed(const EnvironmentCase& testCase) {
    Words wrapper{SANDBOX, "--descriptors", "5,9,200"};
    wrapper.insert(wrapper.end(), testCase.sandbox.begin(), testCase.sandbox.end());
    if (testCase.descriptorLimit > 0) {
        wrapper.insert(wrapper.end(), {"--nofile", std::to_string(testCase.descriptorLimit)});
    }
    wrapper.push_back("--");
    return wrapper;
}

// Each case with ravlo's standard output on a pipe, and closed.
std::vector<std::pair<EnvironmentCase, Output>> WithEachOutput(
    const std::vector<EnvironmentCase>& cases) {
    std::vector<std::pair<EnvironmentCase, Output>> each;
    for (const Output output : {Output::Pipe, Output::Closed}) {
        for (const EnvironmentCase& testCase : cases) {
            each.emplace_back(testCase, output);
        }
    }
    return each;
}

bool Has(const EnvironmentCase& testCase, const std::string& option) {
    const Words& options = testCase.sandbox;
    return std::find(options.begin(), options.end(), option) != options.end();
}

// Whether this build of ravlo can run in the case at all. The plain native
// build runs every case. A sanitizer's runtime needs /proc and descriptors
// of its own; so does qemu-user, whose own threads need clone3 from the host
// (ravlo's start does not use it).
bool Runnable(const EnvironmentCase& testCase) {
    return (testCase.descriptorLimit == 0 || RAVLO_RUNS_UNDER_LOW_LIMITS) &&
           (!Has(testCase, "--hide-proc") || RAVLO_RUNS_WITHOUT_PROC) &&
           (!Has(testCase, "clone3=EPERM") || !RAVLO_UNDER_EMULATOR);
}

TEST(Environments, TheProgramStartsDetachedOnEverySystem) {
    for (const auto& [testCase, output] : WithEachOutput(EnvironmentCases())) {
        if (!Runnable(testCase)) {
            continue;
        }
        SCOPED_TRACE(testCase.name + (output == Output::Closed ? ", output closed" : ""));
        ProbeRun probe;
        RunOptions options;
        options.wrapper = Sandboxed(testCase);
        options.output = output;
        const RunResult result = RunRavlo({PROBE, "a b"}, probe.environment(), options);
        ExpectSuccessfulRun(result);
        const Report report = AwaitReport(probe.report);
        const pid_t pid =
            output == Output::Closed ? ReportedPid(report) : StartedPid(result.output);
        EXPECT_EQ(Value(report, "pid"), std::to_string(pid));
        EXPECT_EQ(Value(report, "sid"), std::to_string(pid));
        EXPECT_EQ(Arguments(report), (Words{PROBE, "a", "b"}));
        EXPECT_EQ(Values(report, "fd"), StandardStreams(testCase.descriptorLimit));
        if (testCase.descriptorLimit > 0) {
            EXPECT_EQ(Value(report, "nofile"), std::to_string(testCase.descriptorLimit));
        }
        EXPECT_EQ(Values(report, "blocked"), Words{});
        EXPECT_EQ(Values(report, "ignored"), Words{});
        // Under qemu-user, /proc shows the host's view of qemu, not the program's.
        if (!Has(testCase, "--hide-proc") && !RAVLO_UNDER_EMULATOR) {
            EXPECT_EQ(Value(report, "sigign"), "0000000000000000");
            EXPECT_EQ(Value(report, "sigblk"), "0000000000000000");
        }
    }
}

TEST(Environments, AProgramThatCannotRunIsReportedOnEverySystem) {
    const std::string scratch = TemporaryDirectory();
    const std::string noFormat = scratch + "/no-format";
    std::ofstream(noFormat) << "\x01\x02\x03 not a program\n";
    ASSERT_EQ(chmod(noFormat.c_str(), 0755), 0);
    for (const EnvironmentCase& testCase : EnvironmentCases()) {
        if (!Runnable(testCase)) {
            continue;
        }
        SCOPED_TRACE(testCase.name);
        RunOptions options;
        options.wrapper = Sandboxed(testCase);
        for (const auto& [program, text] :
             {std::pair<std::string, std::string>{"ravlo-no-such-program",
                                                  "No such file or directory"},
              {noFormat, "Exec format error"}}) {
            const RunResult result = RunRavlo({program, PROBE}, {}, options);
            ExpectSuccessfulRun(result);
            EXPECT_EQ(result.output,
                      "Error when trying to create process " + program + "\n" + text + "\n");
        }
    }
}

// The terminal's hang-up reaches every process that stayed in its session: a
// witness that does so shows when it has been delivered.
TEST(Start, SurvivesTheClosingOfTheCallersTerminal) {
    ProbeRun probe;
    ProbeRun witness;
    int terminal = -1;
    const pid_t ravlo = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(ravlo, 0);
    if (ravlo == 0) {
        setenv("RAVLO_PROBE_SLEEP", "60", 1);
        if (fork() == 0) {
            setenv("RAVLO_PROBE_REPORT", witness.report.c_str(), 1);
            execl(PROBE.c_str(), PROBE.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // ravlo's end hangs up its session too: the witness must be there first.
        if (!ReadWhenWritten(witness.report, 30s)) {
            _exit(127);
        }
        setenv("RAVLO_PROBE_REPORT", probe.report.c_str(), 1);
        execl(RAVLO.c_str(), RAVLO.c_str(), PROBE.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t pid = static_cast<pid_t>(std::stol(Value(AwaitReport(probe.report), "pid")));
    const pid_t witnessPid =
        static_cast<pid_t>(std::stol(Value(AwaitReport(witness.report), "pid")));
    int status = 0;
    waitpid(ravlo, &status, 0);
    close(terminal);  // hangs up the terminal ravlo ran in
    EXPECT_TRUE(AwaitExit(witnessPid)) << "the hang-up never reached the terminal's session";
    EXPECT_TRUE(IsRunning(pid)) << "the probe died with its caller's terminal";
    SignalAndAwaitExit(witnessPid, SIGKILL);
    SignalAndAwaitExit(pid, SIGKILL);
}

TEST(Load, AThousandStartsFromACallerHoldingAThousandDescriptors) {
    constexpr int STARTS = 1000;
    constexpr int HELD = 1000;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_max, static_cast<rlim_t>(HELD + 64));
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<int> held;
    for (int count = 0; count < HELD; ++count) {
        held.push_back(open("/dev/null", O_RDONLY));  // no close-on-exec
        ASSERT_GE(held.back(), 0);
    }
    const std::string directory = TemporaryDirectory();
    std::vector<pid_t> started;
    for (int run = 0; run < STARTS; ++run) {
        const std::string report = directory + "/" + std::to_string(run);
        const RunResult result = RunRavlo({PROBE}, {"RAVLO_PROBE_REPORT=" + report});
        ExpectSuccessfulRun(result);
        started.push_back(StartedPid(result.output));
        if (HasFailure()) {
            break;
        }
    }
    for (const int descriptor : held) {
        close(descriptor);
    }
    setrlimit(RLIMIT_NOFILE, &limit);
    for (std::size_t run = 0; run < started.size(); ++run) {
        const Report report = AwaitReport(directory + "/" + std::to_string(run));
        ASSERT_EQ(Value(report, "pid"), std::to_string(started[run])) << "start " << run;
        ASSERT_EQ(Values(report, "fd"), (Words{"0 /dev/null", "1 /dev/null", "2 /dev/null"}))
            << "start " << run;
    }
    // Every ravlo was waited for: none is left over as this process's zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

struct FailureCase {
    std::string name;
    std::string program;  // relative to a scratch directory holding the files below
    std::string systemText;
};

TEST(Failure, ReportsTheProgramAsReceivedAndTheSystemsReason) {
    const std::string scratch = TemporaryDirectory();
    WriteFile(scratch + "/not-executable", "#!/bin/sh\n", 0644);
    WriteFile(scratch + "/bad-interpreter", "#!/nonexistent/interpreter\n", 0755);
    WriteFile(scratch + "/no-format", "\x01\x02\x03 not a program\n", 0755);
    mkdir((scratch + "/directory").c_str(), 0755);
    const FailureCase cases[] = {
        {"not found", "ravlo-no-such-program", "No such file or directory"},
        {"not found, odd bytes", "no%s%n\xff\xfeprogram", "No such file or directory"},
        {"not executable", "./not-executable", "Permission denied"},
        {"a directory", "./directory", "Permission denied"},
        {"bad interpreter line", "./bad-interpreter", "No such file or directory"},
        {"no executable format", "./no-format", "Exec format error"},
        {"empty name", "", "No such file or directory"},  // not the probe after it
    };
    RunOptions options;
    options.directory = scratch;
    for (const FailureCase& testCase : cases) {
        const RunResult result = RunRavlo({testCase.program, PROBE}, {}, options);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, "Error when trying to create process " + testCase.program + "\n" +
                                     testCase.systemText + "\n")
            << testCase.name;
    }
}

// PATH is searched as execvp searches it: an empty entry (leading, between
// two, trailing) is the current folder, the one --chdir enters; a program
// there that may not run is passed over for a later one, and reported as
// "Permission denied" only when no later folder has one that runs.
TEST(Start, PathIsSearchedAsExecvpSearchesIt) {
    const std::string scratch = TemporaryDirectory();
    const std::string tool = "ravlo-path-tool";
    for (const char* folder : {"/here", "/locked", "/planted", "/empty"}) {
        ASSERT_EQ(mkdir((scratch + folder).c_str(), 0755), 0);
    }
    ASSERT_EQ(symlink(PROBE.c_str(), (scratch + "/here/" + tool).c_str()), 0);
    WriteFile(scratch + "/locked/" + tool, "#!/bin/sh\n", 0644);
    const std::string planted = scratch + "/planted-ran";
    WriteFile(scratch + "/planted/" + tool, "#!/bin/sh\ntouch '" + planted + "'\n", 0755);
    const std::string denied =
        "Error when trying to create process " + tool + "\nPermission denied\n";
    const struct {
        std::string path;  // <s> stands for the scratch folder
        std::string runIn;
        std::string chdir;   // --chdir's folder, or none
        std::string output;  // empty: the program in "here" started
    } cases[] = {
        {":<s>/planted", "/here", "", ""},
        {"/nonexistent::<s>/planted", "/here", "", ""},
        {"/nonexistent:", "/here", "", ""},
        {":<s>/planted", "/empty", "/here", ""},
        {"<s>/locked:<s>/empty", "/empty", "", denied},
        {"<s>/locked:<s>/here:<s>/planted", "/empty", "", ""},
    };
    for (const auto& testCase : cases) {
        ProbeRun probe;
        const std::string path = Replaced(testCase.path, "<s>", scratch);
        SCOPED_TRACE("PATH=" + path + " --chdir " + testCase.chdir);
        Words arguments{tool, "x"};
        if (!testCase.chdir.empty()) {
            arguments.insert(arguments.begin(), {"--chdir", scratch + testCase.chdir});
        }
        RunOptions options;
        options.directory = scratch + testCase.runIn;
        const RunResult result =
            RunRavlo(arguments, {"PATH=" + path, probe.environment()[0]}, options);
        ExpectSuccessfulRun(result);
        if (testCase.output.empty()) {
            const pid_t pid = StartedPid(result.output);
            EXPECT_EQ(Value(AwaitReport(probe.report), "pid"), std::to_string(pid));
        } else {
            EXPECT_EQ(result.output, testCase.output);
        }
        EXPECT_NE(access(planted.c_str(), F_OK), 0) << "the program planted later in PATH ran";
    }
}

// A German locale, made once with localedef into a folder of the test's own
// and named by LOCPATH, so that the machine's own locales are left as they
// are. Where localedef fails, the test that asked fails.
const std::string& GermanLocaleFolder() {
    static const std::string folder = [] {
        std::string made = TemporaryDirectory();
        const int status = RunToEnd(
            {"localedef", "-i", "de_DE", "-f", "UTF-8", "--no-archive", made + "/de_DE.UTF-8"});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "localedef failed: status " << status;
        return made;
    }();
    return folder;
}

// The second line is the system's text in the language that the locale
// variables name, in the usual order, where that locale can be loaded, and
// the English text otherwise; the first line stays English.
TEST(Failure, TheSystemsTextIsInTheUsersLanguage) {
    const std::string scratch = TemporaryDirectory();
    WriteFile(scratch + "/no-format", "\x01\x02\x03 not a program\n", 0755);
    // A program that is open for writing cannot run, and the German text of
    // that error has letters beyond ASCII.
    WriteFile(scratch + "/busy", "#!/bin/sh\n", 0755);
    const int writer = open((scratch + "/busy").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string& german = GermanLocaleFolder();
    const std::string missing = "ravlo-no-such-program";
    const std::string notFound = "Datei oder Verzeichnis nicht gefunden";
    const std::string noFormat = "Fehler im Format der Programmdatei";
    const std::string busy =
        "Das Programm kann nicht ausgef\xC3\xBChrt oder ver\xC3\xA4ndert werden (busy)";
    const struct {
        Words locale;  // LANG, LC_ALL, LC_CTYPE, LC_MESSAGES; empty is unset
        std::string locpath;
        std::string program;
        std::string systemText;
    } cases[] = {
        {{"de_DE.UTF-8", "", "", ""}, german, missing, notFound},
        {{"de_DE.UTF-8", "", "", ""}, german, "./no-format", noFormat},
        {{"de_DE.UTF-8", "", "", ""}, german, "./busy", busy},
        {{"C", "de_DE.UTF-8", "", ""}, german, missing, notFound},  // LC_ALL wins over LANG
        {{"de_DE.UTF-8", "C", "", ""}, german, missing, "No such file or directory"},
        {{"", "", "de_DE.UTF-8", "de_DE.UTF-8"}, german, missing, notFound},
        {{"C", "", "", ""}, german, missing, "No such file or directory"},
        {{"", "", "", ""}, german, missing, "No such file or directory"},
        {{"xx_XX.UTF-8", "", "", ""}, german, missing, "No such file or directory"},
        {{"de_DE.UTF-8", "", "", ""},
         scratch + "/no-such-folder",
         "./no-format",
         "Exec format error"},
        // Letters that plain ASCII cannot carry are not replaced: English.
        {{"C", "", "", "de_DE.UTF-8"}, german, missing, "No such file or directory"},
    };
    RunOptions options;
    options.directory = scratch;
    for (const auto& testCase : cases) {
        const Words environment = {"LANG=" + testCase.locale[0],
                                   "LC_ALL=" + testCase.locale[1],
                                   "LC_CTYPE=" + testCase.locale[2],
                                   "LC_MESSAGES=" + testCase.locale[3],
                                   "LANGUAGE=",
                                   "LOCPATH=" + testCase.locpath};
        const RunResult result = RunRavlo({testCase.program, PROBE}, environment, options);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, "Error when trying to create process " + testCase.program + "\n" +
                                     testCase.systemText + "\n")
            << ::testing::PrintToString(testCase.locale) << " LOCPATH=" << testCase.locpath;
    }
    close(writer);
}

TEST(Failure, AWordTheSystemCannotTakeIsReportedNotCut) {
    // Quotes join two arguments into one word longer than exec accepts.
    const std::string half(100000, 'a');
    const RunResult result = RunRavlo({PROBE, "\"" + half, half + "\""});
    ExpectSuccessfulRun(result);
    EXPECT_EQ(result.output,
              "Error when trying to create process " + PROBE + "\nArgument list too long\n");
}

// A program path that holds a blank names that program, and no shorter one,
// even where a program of the shorter name exists; a whole command line given
// as one argument keeps its meaning.
TEST(ProgramPath, APathWithBlanksRunsThatProgramAndNoOther) {
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(mkdir((scratch + "/my app").c_str(), 0755), 0);
    ASSERT_EQ(symlink(PROBE.c_str(), (scratch + "/my app/tool").c_str()), 0);
    // Planted where the line read by blanks would look first.
    const std::string planted = scratch + "/planted-ran";
    WriteFile(scratch + "/my", "#!/bin/sh\ntouch '" + planted + "'\n", 0755);
    const struct {
        Words arguments;
        Words probeReceives;
    } cases[] = {
        {{scratch + "/my app/tool", "x", "y z"}, {scratch + "/my app/tool", "x", "y", "z"}},
        {{"./my app/tool"}, {"./my app/tool"}},
        {{PROBE + " a b"}, {PROBE, "a", "b"}},
        {{PROBE + " \"a b\"", "c"}, {PROBE, "a b", "c"}},
    };
    RunOptions options;
    options.directory = scratch;
    for (const auto& testCase : cases) {
        ProbeRun probe;
        const RunResult result = RunRavlo(testCase.arguments, probe.environment(), options);
        ExpectSuccessfulRun(result);
        StartedPid(result.output);
        EXPECT_EQ(Arguments(AwaitReport(probe.report)), testCase.probeReceives)
            << ::testing::PrintToString(testCase.arguments);
    }
    // A program that is there but may not run is reported with the
    // system's reason: the shorter name is tried only when there is no
    // program of the whole name at all.
    WriteFile(scratch + "/my app/locked", "#!/bin/sh\n", 0644);
    const RunResult locked = RunRavlo({"./my app/locked", "x"}, {}, options);
    ExpectSuccessfulRun(locked);
    EXPECT_EQ(locked.output,
              "Error when trying to create process ./my app/locked\nPermission denied\n");
    EXPECT_NE(access(planted.c_str(), F_OK), 0) << "the shorter name ran";
    const RunResult missing = RunRavlo({scratch + "/no such/tool", "x"}, {}, options);
    ExpectSuccessfulRun(missing);
    EXPECT_EQ(missing.output, "Error when trying to create process " + scratch +
                                  "/no such/tool\nNo such file or directory\n");
}

TEST(Options, HelpVersionAndTheEndOfOptions) {
    using namespace expected_texts;
    const std::string HELP = Help(false);
    const struct {
        Words arguments;
        std::string output;
    } cases[] = {
        {{"--help"}, HELP},
        {{"-h"}, HELP},
        {{"--help", PROBE}, HELP},
        {{"--hidden-console", "--help"}, HELP},
        {{"--output", "x.log", "-h", PROBE}, HELP},
        {{"--"}, NO_PROGRAM},
        {{"--hidden-console"}, NO_PROGRAM},
        {{"--hidden-console", "--"}, NO_PROGRAM},
        {{"--output", "x.log"}, NO_PROGRAM},
        {{"--output"}, UsageAfter("No value after --output")},
        // An option where a value belongs: the value was left out.
        {{"--pid-file", "--output", "x.log", "sleep", "30"},
         UsageAfter("No value after --pid-file")},
        {{"--pid-file", "--hidden-console", "sleep", "30"},
         UsageAfter("No value after --pid-file")},
        {{"--ouptut", "x.log", PROBE}, UsageAfter("Unknown option: --ouptut")},
        {{"-o", "x.log", PROBE}, UsageAfter("Unknown option: -o")},
        {{"--version"}, VERSION},
        {{"/?"}, "Error when trying to create process /?\nNo such file or directory\n"},
        {{"-no-such-option"}, UsageAfter("Unknown option: -no-such-option")},
        {{"--", "--hidden-console"},
         "Error when trying to create process --hidden-console\nNo such file or directory\n"},
    };
    for (const auto& testCase : cases) {
        const RunResult result = RunRavlo(testCase.arguments);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, testCase.output) << ::testing::PrintToString(testCase.arguments);
    }
    // After --, a program whose name begins with a dash, found through PATH.
    const std::string folder = TemporaryDirectory();
    ASSERT_EQ(symlink(PROBE.c_str(), (folder + "/-probe").c_str()), 0);
    ProbeRun probe;
    const RunResult result =
        RunRavlo({"--", "-probe", "--help"}, {"PATH=" + folder, probe.environment()[0]});
    ExpectSuccessfulRun(result);
    StartedPid(result.output);
    EXPECT_EQ(Arguments(AwaitReport(probe.report)), (Words{"-probe", "--help"}));
}

// There is no console to hide here: the option is taken, so that one line
// serves both systems, and the program starts just as it would without it.
TEST(Options, AHiddenConsoleChangesNothingHere) {
    Report received[2];
    for (const bool hidden : {false, true}) {
        ProbeRun probe;
        Words arguments{PROBE, "a", "b c"};
        if (hidden) {
            arguments.insert(arguments.begin(), "--hidden-console");
        }
        const RunResult result = RunRavlo(arguments, probe.environment());
        ExpectSuccessfulRun(result);
        const pid_t pid = StartedPid(result.output);
        received[hidden] = AwaitReport(probe.report);
        EXPECT_EQ(Value(received[hidden], "pid"), std::to_string(pid));
        for (const char* key : {"pid", "sid", "pgid"}) {
            received[hidden].erase(key);
        }
    }
    EXPECT_EQ(received[1], received[0]);
    EXPECT_EQ(Arguments(received[1]), (Words{PROBE, "a", "b", "c"}));
}

// The probe writes "out PID" to its standard output, then "err PID" to its
// standard error. The logs take them after what they held, with the caller's
// umask for a log that is made, and nothing else of the caller's reaches
// the program.
TEST(Log, TheProgramsStreamsAreAppendedAndNothingElseIsInherited) {
    const struct {
        Words options;                    // <out> and <err> stand for the two logs
        std::string output, error;        // what the probe's streams are
        std::string outputLog, errorLog;  // what the logs hold after
    } cases[] = {
        {{"--output", "<out>"}, "<out>", "<out>", "earlier\nout PID\nerr PID\n", ""},
        {{"--output", "<out>", "--error", "<err>"},
         "<out>",
         "<err>",
         "earlier\nout PID\n",
         "err PID\n"},
        {{"--error=<err>"}, "/dev/null", "<err>", "earlier\n", "err PID\n"},
        {{"--error", "<err>", "--output=<out>"},
         "<out>",
         "<err>",
         "earlier\nout PID\n",
         "err PID\n"},
        {{"--output", "<out>", "--error", "<out>"},
         "<out>",
         "<out>",
         "earlier\nout PID\nerr PID\n",
         ""},
        {{"--output", "<err>", "--output", "<out>"},
         "<out>",
         "<out>",
         "earlier\nout PID\nerr PID\n",
         ""},
    };
    const std::vector<int> held = HoldDescriptors({200});
    const mode_t callersMask = umask(027);
    for (const auto& testCase : cases) {
        ProbeRun probe;
        const std::string logs[2] = {probe.directory + "/out.log", probe.directory + "/err.log"};
        std::ofstream(logs[0]) << "earlier\n";
        auto withLogs = [&](const std::string& text) {
            return Replaced(Replaced(text, "<out>", logs[0]), "<err>", logs[1]);
        };
        Words arguments;
        for (const std::string& option : testCase.options) {
            arguments.push_back(withLogs(option));
        }
        arguments.push_back(PROBE);
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const RunResult result = RunRavlo(arguments, probe.environment());
        ExpectSuccessfulRun(result);
        const pid_t pid = StartedPid(result.output);
        const Report report = AwaitReport(probe.report);
        EXPECT_EQ(Value(report, "pid"), std::to_string(pid));
        EXPECT_EQ(Values(report, "fd"), (Words{"0 /dev/null", "1 " + withLogs(testCase.output),
                                               "2 " + withLogs(testCase.error)}));
        EXPECT_EQ(Contents(logs[0]), WithPid(testCase.outputLog, pid));
        EXPECT_EQ(Contents(logs[1]), WithPid(testCase.errorLog, pid));
        struct stat made {};
        if (stat(logs[1].c_str(), &made) == 0) {
            EXPECT_EQ(made.st_mode & 0777, 0640u) << "0666 less the caller's umask";
        }
    }
    // Under masks that tell a fixed mode from 0666 less the mask.
    for (const mode_t mask : {mode_t{002}, mode_t{000}}) {
        umask(mask);
        ProbeRun probe;
        const std::string log = probe.directory + "/made.log";
        const RunResult result = RunRavlo({"--output", log, PROBE}, probe.environment());
        ExpectSuccessfulRun(result);
        StartedPid(result.output);
        struct stat made {};
        ASSERT_EQ(stat(log.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
    }
    umask(callersMask);
    Release(held);
}

// A caller that has closed some of its standard streams (cron, some service
// managers and ">&-" do) leaves their numbers free. The logs must not take
// them, or the program's streams would point at the wrong file; nor may the
// pipe ravlo keeps for the start, or ravlo would wait for the program's end.
// The program writes again only once ravlo has returned.
TEST(Log, StreamsTheCallerClosedAreNotTakenByTheLogs) {
    const std::vector<std::vector<int>> layouts = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closedStreams : layouts) {
        for (const bool errorLog : {false, true}) {
            ProbeRun probe;
            const std::string output = probe.directory + "/out.log";
            const std::string error = errorLog ? probe.directory + "/err.log" : output;
            const std::string go = probe.directory + "/go";
            Words arguments{"--output", output, PROBE};
            if (errorLog) {
                arguments.insert(arguments.begin(), {"--error", error});
            }
            SCOPED_TRACE("closed " + ::testing::PrintToString(closedStreams) + " " +
                         ::testing::PrintToString(arguments));
            RunOptions options;
            options.closedStreams = closedStreams;
            Words environment = probe.environment();
            environment.push_back("RAVLO_PROBE_AGAIN=" + go);
            const RunResult result = RunRavlo(arguments, environment, options);
            std::ofstream(go).close();
            ExpectSuccessfulRun(result);
            const Report report = AwaitReport(probe.report);
            const pid_t pid = ReportedPid(report);
            if (std::count(closedStreams.begin(), closedStreams.end(), 1) == 0) {
                EXPECT_EQ(StartedPid(result.output), pid);
            }
            const Words streams{"0 /dev/null", "1 " + output, "2 " + error};
            EXPECT_EQ(Values(report, "fd"), streams);
            if (Values(report, "fd") != streams) {
                continue;  // the lines went elsewhere: no use waiting for them
            }
            const std::string both = "out PID\nerr PID\nout PID again\nerr PID again\n";
            if (errorLog) {
                EXPECT_EQ(AwaitLines(output, 2).size(), 2u);
                EXPECT_EQ(AwaitLines(error, 2).size(), 2u);
                EXPECT_EQ(Contents(output), WithPid("out PID\nout PID again\n", pid));
                EXPECT_EQ(Contents(error), WithPid("err PID\nerr PID again\n", pid));
            } else {
                EXPECT_EQ(AwaitLines(output, 4).size(), 4u);
                EXPECT_EQ(Contents(output), WithPid(both, pid));
            }
        }
    }
}

// A log that is a FIFO, read by a slow collector: the program waits for its
// reader as it would for any file, and no byte is lost.
TEST(Log, AFifoReadSlowlyGetsEveryByte) {
    constexpr std::size_t BULK = std::size_t{1} << 20;  // many times a pipe's capacity
    ProbeRun probe;
    const std::string fifo = probe.directory + "/collector";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Words environment = probe.environment();
    environment.push_back("RAVLO_PROBE_BULK=" + std::to_string(BULK));
    const RunResult result = RunRavlo({"--output", fifo, PROBE}, environment);
    ExpectSuccessfulRun(result);
    StartedPid(result.output);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    std::size_t bulk = 0;
    pollfd entry{reader, POLLIN, 0};
    char buffer[4096];
    ssize_t count = 0;
    while (poll(&entry, 1, 30000) > 0 && (count = read(reader, buffer, sizeof buffer)) > 0) {
        bulk += static_cast<std::size_t>(std::count(buffer, buffer + count, 'x'));
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow collector
    }
    close(reader);
    EXPECT_EQ(count, 0) << "the FIFO did not reach its end";
    EXPECT_EQ(bulk, BULK);
    EXPECT_EQ(Value(AwaitReport(probe.report), "bulk"), std::to_string(BULK));
}

// A log may be one of ravlo's own streams, as the caller gave them:
// "/dev/stdout" leads through /proc to what ravlo holds open (here the
// test's pipe), which nobody else can change, and the program writes there.
TEST(Log, TheCallersOwnStreamCanBeTheLog) {
    ProbeRun probe;
    const RunResult result = RunRavlo({"--output", "/dev/stdout", PROBE}, probe.environment());
    ExpectSuccessfulRun(result);
    const pid_t pid = ReportedPid(AwaitReport(probe.report));
    EXPECT_NE(result.output.find("Process started: PID:" + std::to_string(pid) + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(WithPid("out PID\n", pid)), std::string::npos) << result.output;
}

// Each line is written whole at the end of the log, however many programs
// write to it at once.
TEST(Log, ProgramsSharingALogLoseNoLine) {
    constexpr std::size_t PROGRAMS = 8;
    const std::string directory = TemporaryDirectory();
    const std::string log = directory + "/shared.log";
    const std::string go = directory + "/go";
    std::vector<pid_t> pids;
    for (std::size_t program = 0; program < PROGRAMS; ++program) {
        const std::string report = directory + "/report-" + std::to_string(program);
        const RunResult result = RunRavlo(
            {"--output", log, PROBE}, {"RAVLO_PROBE_REPORT=" + report, "RAVLO_PROBE_AGAIN=" + go});
        ExpectSuccessfulRun(result);
        pids.push_back(StartedPid(result.output));
        AwaitReport(report);
    }
    std::ofstream(go).close();  // all hold the log open: now each writes again
    Words lines = AwaitLines(log, 4 * PROGRAMS);
    Words expected;
    for (const pid_t pid : pids) {
        for (const char* line : {"out PID", "err PID", "out PID again", "err PID again"}) {
            expected.push_back(WithPid(line, pid));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// --chdir, wherever it stands among the options, is as if ravlo's caller had
// changed folder first: the program is looked for from there, by path or
// through a relative PATH, a relative log is made there, and the program
// starts there.
TEST(Log, TheFolderIsEnteredBeforeAnythingElse) {
    const struct {
        Words arguments;  // <site> stands for the folder
        std::string path;
    } cases[] = {
        {{"--chdir", "<site>", "--output", "site.log", "./tool", "x"}, ""},
        {{"--output", "site.log", "--chdir=<site>", "./tool", "x"}, ""},
        {{"--output=site.log", "--chdir", "<site>", "tool", "x"}, "bin"},
    };
    for (const auto& testCase : cases) {
        ProbeRun probe;
        const std::string site = probe.directory + "/site";
        ASSERT_EQ(mkdir(site.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((site + "/bin").c_str(), 0755), 0);
        ASSERT_EQ(symlink(PROBE.c_str(), (site + "/tool").c_str()), 0);
        ASSERT_EQ(symlink(PROBE.c_str(), (site + "/bin/tool").c_str()), 0);
        Words arguments;
        for (const std::string& argument : testCase.arguments) {
            arguments.push_back(Replaced(argument, "<site>", site));
        }
        Words environment = probe.environment();
        if (!testCase.path.empty()) {
            environment.push_back("PATH=" + testCase.path);
        }
        RunOptions options;
        options.directory = probe.directory;  // holds no tool
        const RunResult result = RunRavlo(arguments, environment, options);
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ExpectSuccessfulRun(result);
        const pid_t pid = StartedPid(result.output);
        const Report report = AwaitReport(probe.report);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(site.c_str(), resolved), nullptr);
        EXPECT_EQ(Value(report, "cwd"), resolved);
        EXPECT_EQ(Contents(site + "/site.log"), WithPid("out PID\nerr PID\n", pid));
    }
}

// --report FILE: ravlo's own report is appended to FILE, made where it is
// missing, instead of standard output, each line after the time in UTC; a
// relative FILE is taken from the folder ravlo was started in, so that a
// --chdir folder that is missing is reported there too. A start whose
// program runs already adds nothing. A FILE that cannot be had is said on
// standard output, with the report after it.
TEST(Report, TheReportIsAppendedToTheFileInsteadOfPrinted) {
    const std::string folder = TemporaryDirectory();
    RunOptions here;
    here.directory = folder;
    const ProbeRun probe;
    const RunResult start = RunRavlo({"--report", "starts.txt", "--chdir", probe.directory, PROBE},
                                     probe.environment(), here);
    ExpectSuccessfulRun(start);
    EXPECT_EQ(start.output, "");
    const pid_t pid = ReportedPid(AwaitReport(probe.report));
    const std::string started = "Process started: PID:" + std::to_string(pid) + "\n";
    EXPECT_EQ(Unstamped(Contents(folder + "/starts.txt")), started);
    // A status keeps its exit status: 3 for no file.
    const struct {
        Words arguments;
        std::string appended;
        int exitStatus;
    } cases[] = {
        {{"--report=starts.txt", "--chdir", folder + "/gone", PROBE},
         "Error when trying to create process " + PROBE + "\n" + folder +
             "/gone: No such file or directory\n",
         0},
        {{"--report", "starts.txt", "/nonexistent/server"},
         "Error when trying to create process /nonexistent/server\nNo such file or directory\n",
         0},
        {{"--report", "starts.txt", "--status", folder + "/site.pid"},
         folder + "/site.pid: not running; no such file\n",
         3},
        // From the folder ravlo started in, not the one it enters.
        {{"--report", "starts.txt", "--chdir", probe.directory, "--status", "x.pid"},
         "x.pid: not running; no such file\n",
         3},
        // Any PID: the new program's.
        {{"--report", "starts.txt", "--pid-file", folder + "/sleep.pid", "sleep", "60"},
         "Process started: PID:N\n",
         0},
        {{"--report", "starts.txt", "--pid-file", folder + "/sleep.pid", "sleep", "60"}, "", 0},
    };
    std::string expected = started;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        const RunResult result = RunRavlo(testCase.arguments, {}, here);
        ExpectQuietRun(result, testCase.exitStatus);
        EXPECT_EQ(result.output, "");
        const std::string kept = Unstamped(Contents(folder + "/starts.txt"));
        ASSERT_EQ(kept.substr(0, expected.size()), expected);
        const std::string added = kept.substr(expected.size());
        EXPECT_EQ(std::regex_replace(added, std::regex("PID:[0-9]+"), "PID:N"), testCase.appended);
        expected = kept;
    }
    const pid_t sleeping = StartedPid(expected.substr(expected.rfind("Process started")));
    EXPECT_TRUE(SignalAndAwaitExit(sleeping, SIGKILL));
    const RunResult lost = RunRavlo({"--report", folder + "/gone/starts.txt", "--status", "x.pid"});
    EXPECT_EQ(
        lost.output,
        folder + "/gone/starts.txt: No such file or directory\nx.pid: not running; no such file\n");
    // A FIFO whose reader reads nothing could keep a write waiting: it is
    // not written to, and ravlo returns.
    const std::string fifo = folder + "/report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const RunResult held = RunRavlo({"--report", fifo, "--status", "x.pid"});
    EXPECT_EQ(held.output, fifo +
                               ": is not a regular file, which a report could wait on; not written "
                               "there\nx.pid: not running; no such file\n");
    close(reader);
}

// A log or a folder that cannot be had is reported as a failed start whose
// second line names it; nothing starts, and a log that was there keeps
// every byte.
TEST(Log, AFileOrFolderThatCannotBeHadIsReportedAndNothingStarts) {
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(mkdir((scratch + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((scratch + "/fifo").c_str(), 0644), 0);  // that nobody reads
    WriteFile(scratch + "/file", "a file\n", 0644);
    WriteFile(scratch + "/kept.log", "kept\n", 0644);
    const struct {
        Words options;
        std::string reason;
    } cases[] = {
        {{"--output", "missing/x.log"}, "missing/x.log: No such file or directory"},
        {{"--output", "folder"}, "folder: Is a directory"},
        {{"--output", "fifo"}, "fifo: No such device or address"},
        {{"--output="}, "\"\": No such file or directory"},
        {{"--output", "file/x.log"}, "file/x.log: Not a directory"},
        {{"--output", "kept.log", "--error", "folder"}, "folder: Is a directory"},
        {{"--error", "fifo", "--output", "kept.log"}, "fifo: No such device or address"},
        {{"--chdir", "file", "--output", "kept.log"}, "file: Not a directory"},
        {{"--output", "kept.log", "--chdir", "missing"}, "missing: No such file or directory"},
        {{"--chdir", ""}, "\"\": No such file or directory"},
    };
    RunOptions options;
    options.directory = scratch;
    for (const auto& testCase : cases) {
        ProbeRun probe;
        Words arguments = testCase.options;
        arguments.push_back(PROBE);
        const RunResult result = RunRavlo(arguments, probe.environment(), options);
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ExpectSuccessfulRun(result);  // at once, even for the FIFO
        EXPECT_EQ(result.output,
                  "Error when trying to create process " + PROBE + "\n" + testCase.reason + "\n");
        EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
        EXPECT_EQ(Contents(scratch + "/kept.log"), "kept\n");
    }
}

// A folder ravlo may not enter and a log it may not make: as root, ravlo is
// run as nobody, from a copy that nobody may run.
TEST(Log, NoPermissionIsReported) {
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(mkdir((scratch + "/read-only").c_str(), 0555), 0);
    ASSERT_EQ(mkdir((scratch + "/closed").c_str(), 0), 0);
    RunOptions options;
    if (geteuid() == 0) {
        options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "--"};
        Words asNobody = options.wrapper;
        asNobody.push_back("/bin/true");
        if (RunToEnd(asNobody) != 0) {
            GTEST_SKIP() << "root in a user namespace that maps no other user (the arm64 "
                            "suite's): the native suites check this";
        }
        const std::string copies = TemporaryDirectory();
        ASSERT_EQ(chmod(copies.c_str(), 0755), 0);
        options.ravlo = copies + "/ravlo";
        ASSERT_EQ(RunToEnd({"cp", RAVLO, options.ravlo}), 0);
    }
    const struct {
        Words options;
        std::string path;
    } cases[] = {
        {{"--output", scratch + "/read-only/x.log"}, scratch + "/read-only/x.log"},
        {{"--error", scratch + "/read-only/x.log"}, scratch + "/read-only/x.log"},
        {{"--chdir", scratch + "/closed"}, scratch + "/closed"},
        {{"--pid-file", scratch + "/read-only/x.pid"}, scratch + "/read-only/x.pid"},
    };
    for (const auto& testCase : cases) {
        Words arguments = testCase.options;
        arguments.push_back("true");
        const RunResult result = RunRavlo(arguments, {}, options);
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, "Error when trying to create process true\n" + testCase.path +
                                     ": Permission denied\n");
    }
}

TEST(BrokenOutput, ProgramStartsAndToolExitsZero) {
    for (const Output output : {Output::Closed, Output::DevFull, Output::ReaderGone}) {
        ProbeRun probe;
        RunOptions options;
        options.output = output;
        const RunResult result = RunRavlo({PROBE}, probe.environment(), options);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(Value(AwaitReport(probe.report), "pid").empty());
    }
}

}  // namespace
