// Black-box tests of --pid-file on Windows, for ravlo.exe and ravlow.exe:
// the file, the starts it keeps from running twice, and what others who
// share the machine can do to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../src/pid_file_win32.h"
#include "tool_win32_fixture.h"

namespace {

using namespace tool_win32;

// Holds the pid file's lock as another ravlo would (the lock file shared,
// its first byte locked); INVALID_HANDLE_VALUE, with the error, where it
// cannot.
HANDLE HoldLock(const std::string& file) {
    const HANDLE lock =
        CreateFileW(PidFileLockPath(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    OVERLAPPED first{};
    if (lock != INVALID_HANDLE_VALUE &&
        !LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
        const DWORD error = GetLastError();
        CloseHandle(lock);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return lock;
}

// The file holds the PID and a line feed when ravlo returns, read as the bare
// number by cmd's "set /p" and "for /f"; while the program runs, a start with
// the same file starts nothing, however the file's times (the clock) moved;
// once it has ended, a start replaces the file.
TEST_P(Tool, APidFileKeepsThePidAndStartsTheProgramOnce) {
    const std::string folder = FreshFolder(std::string("pid-") + GetParam());
    const std::string file = folder + "\\site.pid";
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    std::string report = FreshReportPath();
    const Report received =
        ReportOfStart(RunCommandLine(Run("--pid-file " + file + " " + PROBE)), report);
    const auto pid = static_cast<DWORD>(std::stoul(Value(received, "pid")));
    EXPECT_EQ(Contents(file), std::to_string(pid) + "\n");
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"site.pid"});
    const std::string bare = std::string("[").append(std::to_string(pid)).append("]");
    for (const std::string& reader : {"cmd /v:on /c \"set /p PID=<" + file + " & echo [!PID!]\"",
                                      "cmd /c \"for /f %p in (" + file + ") do @echo [%p]\""}) {
        const RunResult read = RunCommandLine(reader);
        EXPECT_NE(read.output.find(bare), std::string::npos) << reader << ": " << read.output;
    }
    for (const int hours : {0, -3, 3}) {
        MoveFileTime(file, hours);
        report = FreshReportPath();
        const RunResult again = RunCommandLine(Run("--pid-file " + file + " " + PROBE));
        ExpectQuietSuccess(again);
        EXPECT_EQ(again.output, AlreadyRunning(file, pid)) << hours << " hours";
        EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "it started";
    }
    EndProcess(pid);
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    report = FreshReportPath();
    const Report next =
        ReportOfStart(RunCommandLine(Run("--pid-file=" + file + " " + PROBE)), report);
    EXPECT_EQ(Contents(file), Value(next, "pid") + "\n");
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"site.pid"});
}

// A PID that is not the program's is no reason to start nothing: another
// program's (this test's), and a stray number that Windows would open as
// the running program's PID (it ignores the low two bits).
TEST_P(Tool, APidFileOfAnotherProcessOrAStrayNumberIsReplaced) {
    const std::string folder = FreshFolder(std::string("pid-other-") + GetParam());
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string runningReport = FreshReportPath();
    const DWORD running = static_cast<DWORD>(std::stoul(
        Value(ReportOfStart(RunCommandLine(Run("--pid-file " + folder + "\\running.pid " + PROBE)),
                            runningReport),
              "pid")));
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    for (const DWORD other : {GetCurrentProcessId(), running + 1, running + 3}) {
        const std::string file = folder + "\\" + std::to_string(other) + ".pid";
        WriteText(file, std::to_string(other) + "\n");
        // Written long after that process started: a process that started
        // in the seconds before the write would count as the file's.
        MoveFileTime(file, 1);
        const std::string report = FreshReportPath();
        const Report received =
            ReportOfStart(RunCommandLine(Run("--pid-file " + file + " " + PROBE)), report);
        EXPECT_EQ(Contents(file), Value(received, "pid") + "\n") << other;
    }
    EndProcess(running);
}

// A pid file last written before its PID's process started does not name
// that process: the PID is a reused one, and a status says the program is
// not running. The file is new (its creation is now), as a file put in place
// of another looks; only its last write tells when the PID was written.
TEST_P(Tool, APidFileWrittenBeforeItsProcessStartedDoesNotNameIt) {
    const std::string folder = FreshFolder(std::string("pid-stale-") + GetParam());
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    const std::string running =
        Value(ReportOfStart(RunCommandLine(Run("--pid-file " + folder + "\\running.pid " + PROBE)),
                            report),
              "pid");
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    const std::string file = folder + "\\stale.pid";
    WriteText(file, running + "\n");
    MoveFileTime(file, -1, Times::LastWrite);
    EXPECT_EQ(RunCommandLine(Run("--status " + file)).output, file + ": not running\r\n");
    MoveFileTime(file, 0, Times::LastWrite);
    EXPECT_EQ(RunCommandLine(Run("--status " + file)).output,
              file + ": running as PID:" + running + "\r\n")
        << "written as the start writes it";
    EndProcess(static_cast<DWORD>(std::stoul(running)));
}

// A file that is not a pid file, or that cannot be had, stops the start and
// is left as it was; so does a program that cannot start. An empty file is
// taken.
TEST_P(Tool, APidFileThatIsNotOneOrCannotBeHadStopsTheStart) {
    const std::string folder = FreshFolder(std::string("pid-bad-") + GetParam());
    const std::string notes = folder + "\\notes.txt";
    WriteText(notes, "notes\r\n");
    ASSERT_TRUE(CreateDirectoryA((folder + "\\folder.pid").c_str(), nullptr));
    // A PID that runs (this test's), in a file with a second name.
    const std::string linked = folder + "\\linked.pid";
    WriteText(linked, std::to_string(GetCurrentProcessId()) + "\n");
    ASSERT_TRUE(CreateHardLinkA((folder + "\\other-name").c_str(), linked.c_str(), nullptr))
        << GetLastError();
    const struct {
        std::string arguments;
        std::string report;
    } cases[] = {
        {"--pid-file " + notes + " " + PROBE,
         "Error when trying to create process " + PROBE + "\n" + notes +
             ": holds something other than a PID; left as it is\n"},
        {"--pid-file " + linked + " " + PROBE,
         "Error when trying to create process " + PROBE + "\n" + linked +
             ": has other names (hard links), through which anyone could have written it; left "
             "as it is\n"},
        {"--pid-file " + folder + "\\missing\\x.pid " + PROBE,
         "Error when trying to create process " + PROBE + "\n" + folder +
             "\\missing\\x.pid: " + SystemText(ERROR_PATH_NOT_FOUND) + "\n"},
        {"--pid-file " + folder + "\\folder.pid " + PROBE, "Error when trying to create process " +
                                                               PROBE + "\n" + folder +
                                                               "\\folder.pid: is a folder\n"},
        {"--pid-file " + folder + "\\new.pid no-such-ravlo-program.exe",
         "Error when trying to create process no-such-ravlo-program.exe\n" +
             SystemText(ERROR_FILE_NOT_FOUND) + "\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments);
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run(testCase.arguments));
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output, AsConsoleText(testCase.report));
        EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "it started";
        EXPECT_EQ(Listing(folder), (std::vector<std::string>{"folder.pid", "linked.pid",
                                                             "notes.txt", "other-name"}));
        EXPECT_EQ(Contents(notes), "notes\r\n");
    }
    const std::string empty = folder + "\\empty.pid";
    WriteText(empty, "");
    const std::string report = FreshReportPath();
    const Report received =
        ReportOfStart(RunCommandLine(Run("--pid-file " + empty + " " + PROBE)), report);
    EXPECT_EQ(Contents(empty), Value(received, "pid") + "\n");
}

// A pid file that belongs to another user, who could have written any PID in
// it, is refused and left as it is. Wine shows a file of another Unix user
// as another owner's; the test's setup (run by ctest, as root) gives it away.
TEST_P(Tool, AnotherUsersPidFileStopsTheStart) {
    const char* folder = std::getenv("RAVLO_OTHER_USERS_FOLDER");
    if (folder == nullptr) {
        GTEST_SKIP() << "needs the setup that ctest runs before it";
    }
    std::string file = std::string("Z:") + folder + "/app.pid";
    std::replace(file.begin(), file.end(), '/', '\\');
    const std::string report = FreshReportPath();
    const RunResult result = RunCommandLine(Run("--pid-file " + file + " " + PROBE));
    ExpectQuietSuccess(result);
    EXPECT_EQ(
        result.output,
        AsConsoleText(
            "Error when trying to create process " + PROBE + "\n" + file +
            ": belongs to another user, who could have written anything in it; left as it is\n"));
    EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "it started";
    EXPECT_EQ(Contents(file), "4\n");
}

// Another user's file beside the pid file, named as a leftover of a start
// and holding a running program's PID, is not believed: the start starts
// its own program, and leaves that file as it is.
TEST_P(Tool, AnotherUsersLeftoverIsNeverBelieved) {
    const char* others = std::getenv("RAVLO_OTHER_USERS_FOLDER");
    if (others == nullptr) {
        GTEST_SKIP() << "needs the setup that ctest runs before it";
    }
    std::string folder = std::string("Z:") + others + "/leftover";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string file = folder + "\\app.pid";
    const std::string leftover = file + ".ravlo-4-0123456789abcdef";
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string runningReport = FreshReportPath();
    const std::string running =
        Value(ReportOfStart(RunCommandLine(Run(PROBE)), runningReport), "pid");
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    WriteText(leftover, running + "\n");  // the file stays the other user's
    const std::string report = FreshReportPath();
    const Report started =
        ReportOfStart(RunCommandLine(Run("--pid-file " + file + " " + PROBE)), report);
    EXPECT_EQ(Contents(file), Value(started, "pid") + "\n");
    EXPECT_EQ(Contents(leftover), running + "\n");
    EndProcess(static_cast<DWORD>(std::stoul(running)));
    EXPECT_TRUE(DeleteFileA(file.c_str())) << GetLastError();
}

// Runs the command lines at the same moment, each on a thread of its own;
// what each gave.
std::vector<RunResult> RunTogether(const std::vector<std::string>& commandLines) {
    std::vector<RunResult> results(commandLines.size());
    std::vector<HANDLE> threads;
    for (std::size_t index = 0; index < commandLines.size(); ++index) {
        threads.push_back(CreateThread(
            nullptr, 0,
            [](void* into) -> DWORD {
                auto* run = static_cast<std::pair<RunResult*, std::string>*>(into);
                *run->first = RunCommandLine(run->second);
                delete run;
                return 0;
            },
            new std::pair<RunResult*, std::string>(&results[index], commandLines[index]), 0,
            nullptr));
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (const HANDLE thread : threads) {
        CloseHandle(thread);
    }
    return results;
}

// Starts with the same file at the same moment give one program; each other
// start reports it running, with its PID.
TEST_P(Tool, RacingStartsWithOnePidFileGiveOneProgram) {
    constexpr int STARTS = 8;
    const std::string folder = FreshFolder(std::string("pid-race-") + GetParam());
    const std::string file = folder + "\\site.pid";
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    const std::vector<RunResult> results =
        RunTogether(std::vector<std::string>(STARTS, Run("--pid-file " + file + " " + PROBE)));
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    const DWORD pid = static_cast<DWORD>(std::stoul(Value(AwaitReport(report), "pid")));
    int started = 0;
    for (const RunResult& result : results) {
        ExpectQuietSuccess(result);
        if (result.output.rfind("Process started: PID:", 0) == 0) {
            ++started;
            EXPECT_EQ(StartedPid(result.output), pid);
        } else {
            EXPECT_EQ(result.output, AlreadyRunning(file, pid));
        }
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Contents(file), std::to_string(pid) + "\n");
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"site.pid"});
    EndProcess(pid);
}

// A reader that reads the file while it is replaced again and again, and
// holds it open as it reads (as cmd's "type" does), sees a whole PID each
// time; the replace waits for it.
TEST_P(Tool, AReaderOfThePidFileSeesOnlyWholePids) {
    constexpr int REPLACEMENTS = 25;
    const std::string folder = FreshFolder(std::string("pid-read-") + GetParam());
    struct Reading {
        std::string file;
        volatile LONG done = 0;
        std::vector<std::string> seen;
    } reading;
    reading.file = folder + "\\site.pid";
    const HANDLE reader = CreateThread(
        nullptr, 0,
        [](void* into) -> DWORD {
            auto* state = static_cast<Reading*>(into);
            while (InterlockedCompareExchange(&state->done, 0, 0) == 0) {
                // A reader that polls, as a script would: without a pause
                // this loop alone loads Wine's server so that process
                // starts fail now and then with ERROR_INTERNAL_ERROR.
                Sleep(1);
                const HANDLE file = CreateFileA(state->file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    continue;
                }
                char buffer[64];
                DWORD count = 0;
                ReadFile(file, buffer, sizeof buffer, &count, nullptr);
                CloseHandle(file);
                state->seen.emplace_back(buffer, count);
            }
            return 0;
        },
        &reading, 0, nullptr);
    for (int replacement = 0; replacement < REPLACEMENTS; ++replacement) {
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run("--pid-file " + reading.file + " " + PROBE));
        const DWORD pid =
            static_cast<DWORD>(std::stoul(Value(ReportOfStart(result, report), "pid")));
        AwaitEnd(pid);  // so that the next start replaces the file
    }
    InterlockedExchange(&reading.done, 1);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_FALSE(reading.seen.empty());
    for (const std::string& content : reading.seen) {
        ASSERT_TRUE(content.size() >= 2 && content.back() == '\n' &&
                    content.find_first_not_of("0123456789") == content.size() - 1)
            << ::testing::PrintToString(content);
    }
}

// One file, however it is spelt (its folder's 8.3 name, "\\?\", other
// letter cases, a trailing dot or blank, which Windows drops), is one lock:
// starts racing with every spelling give one program.
TEST_P(Tool, EverySpellingOfOneFileGivesOneProgram) {
    const std::string folder =
        FreshFolder(std::string("pid-spellings-of-one-long-folder-name-") + GetParam());
    char shortFolder[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(folder.c_str(), shortFolder, MAX_PATH), 0u) << GetLastError();
    std::string upper = folder + "\\SITE.PID";
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const std::vector<std::string> spellings = {folder + "\\site.pid",
                                                std::string(shortFolder) + "\\site.pid",
                                                "\\\\?\\" + folder + "\\site.pid",
                                                upper,
                                                folder + "\\site.pid.",
                                                folder + "\\site.pid "};
    ASSERT_NE(spellings[1], spellings[0]) << "no 8.3 name here";
    // The lock that keeps racing starts apart is one file, whatever the
    // spelling: racing starts under Wine seldom overlap enough to show two.
    // Its name follows the file's long name, which a file's 8.3 name spells
    // too once it exists.
    for (const std::string& spelling : spellings) {
        const HANDLE held = HoldLock(spelling);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        for (const std::string& other : spellings) {
            EXPECT_EQ(HoldLock(other), INVALID_HANDLE_VALUE) << spelling << " and " << other;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        }
        CloseHandle(held);
    }
    const std::string longName = folder + "\\a-pid-file-of-a-long-name.pid";
    WriteText(longName, "");
    char shortName[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(longName.c_str(), shortName, MAX_PATH), 0u) << GetLastError();
    const std::wstring lockOfShortName = PidFileLockPath(shortName);
    EXPECT_EQ(lockOfShortName.substr(lockOfShortName.find_last_of(L'\\') + 1),
              L"a-pid-file-of-a-long-name.pid.ravlo-lock");
    ASSERT_TRUE(DeleteFileA(longName.c_str())) << GetLastError();
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    std::vector<std::string> lines;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& spelling : spellings) {
            lines.push_back(Run("--pid-file \"" + spelling + "\" " + PROBE));
        }
    }
    const std::vector<RunResult> results = RunTogether(lines);
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    const DWORD pid = static_cast<DWORD>(std::stoul(Value(AwaitReport(report), "pid")));
    int started = 0;
    for (const RunResult& result : results) {
        ExpectQuietSuccess(result);
        const bool startedHere = result.output.rfind("Process started: PID:", 0) == 0;
        started += startedHere ? 1 : 0;
        if (!startedHere) {
            EXPECT_NE(result.output.find(": already running as PID:" + std::to_string(pid)),
                      std::string::npos)
                << result.output;
        }
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Contents(folder + "\\site.pid"), std::to_string(pid) + "\n");
    EndProcess(pid);
}

// Another ravlo may hold the lock: a start waits ten seconds at most for it,
// then reports the file busy. A lock file that is another user's, who
// could hold it, is refused at once. Either way nothing starts.
TEST_P(Tool, ALockHeldOrAnotherUsersStopsTheStart) {
    const std::string held = FreshFolder(std::string("pid-lock-") + GetParam()) + "\\site.pid";
    const char* others = std::getenv("RAVLO_OTHER_USERS_FOLDER");
    if (others == nullptr) {
        GTEST_SKIP() << "needs the setup that ctest runs before it";
    }
    std::string othersLock = std::string("Z:") + others + "/lock/site.pid";
    std::replace(othersLock.begin(), othersLock.end(), '/', '\\');
    const std::string heldOpen =
        FreshFolder(std::string("pid-lock-open-") + GetParam()) + "\\site.pid";
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {held, SystemText(ERROR_TIMEOUT)},
        {othersLock,
         "its lock file is not this user's own, and others could hold it; remove it: "
         "site.pid.ravlo-lock"},
        {heldOpen,
         "its lock file is held open by a program that is not ravlo: site.pid.ravlo-lock"},
    };
    const HANDLE lock = HoldLock(held);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE) << GetLastError();
    // Held open, unshared, by something that is not a ravlo: refused at
    // once, not waited for.
    const HANDLE open = CreateFileW(PidFileLockPath(heldOpen).c_str(), GENERIC_READ, 0, nullptr,
                                    CREATE_NEW, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE) << GetLastError();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run("--pid-file " + testCase.file + " " + PROBE));
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output,
                  AsConsoleText("Error when trying to create process " + PROBE + "\n" +
                                testCase.file + ": " + testCase.reason + "\n"));
        EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "it started";
        const std::string folder = testCase.file.substr(0, testCase.file.find_last_of('\\'));
        EXPECT_EQ(Listing(folder), std::vector<std::string>{});
    }
    CloseHandle(lock);
    CloseHandle(open);
}

// A status only reads: it makes no lock file for a file that is not there
// (a typo), nor for a folder given as the file, which a start and a stop
// refuse before they make one.
TEST_P(Tool, AStatusMakesNoFile) {
    const std::string folder = FreshFolder(std::string("pid-status-") + GetParam());
    const std::string named = folder + "\\folder.pid";
    ASSERT_TRUE(CreateDirectoryA(named.c_str(), nullptr)) << GetLastError();
    const struct {
        std::string line;
        std::string output;
    } cases[] = {
        {"--status " + folder + "\\typo.pid", folder + "\\typo.pid: not running; no such file\n"},
        {"--status " + named, named + ": is a folder\n"},
        {"--stop " + named, named + ": is a folder\n"},
        {"--pid-file " + named + " " + PROBE,
         "Error when trying to create process " + PROBE + "\n" + named + ": is a folder\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        EXPECT_EQ(RunCommandLine(Run(testCase.line)).output, AsConsoleText(testCase.output));
        EXPECT_EQ(Listing(folder), std::vector<std::string>{"folder.pid"});
    }
}

// A reader that holds the file without letting it be replaced, for longer
// than a start waits: the start says that the PID was not recorded, keeps
// it beside the file, and later starts honour it (and put it in place once
// they can), so that no second copy starts.
TEST_P(Tool, AReaderHoldingTheFileLosesNoPid) {
    const std::string folder = FreshFolder(std::string("pid-held-") + GetParam());
    const std::string file = folder + "\\site.pid";
    WriteText(file, std::to_string(GetCurrentProcessId()) + "\n");  // not the program's
    const HANDLE reader = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    const RunResult first = RunCommandLine(Run("--pid-file " + file + " " + PROBE));
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    const DWORD pid = static_cast<DWORD>(std::stoul(Value(AwaitReport(report), "pid")));
    std::vector<std::string> names = Listing(folder);
    ASSERT_EQ(names.size(), 2u);
    const std::string kept = names[0] == "site.pid" ? names[1] : names[0];
    EXPECT_EQ(first.output, AsConsoleText("Process started: PID:" + std::to_string(pid) + "\n" +
                                          file + ": " + SystemLine(ERROR_ACCESS_DENIED) + "\n" +
                                          file + ": PID:" + std::to_string(pid) +
                                          " not recorded in it; kept beside it in " + kept +
                                          ", where the next start finds it\n"));
    for (const bool held : {true, false}) {
        if (!held) {
            CloseHandle(reader);
        }
        const std::string again = FreshReportPath();
        const RunResult next = RunCommandLine(Run("--pid-file " + file + " " + PROBE));
        EXPECT_EQ(next.output, AlreadyRunning(file, pid)) << (held ? "held" : "let go");
        EXPECT_EQ(GetFileAttributesA(again.c_str()), INVALID_FILE_ATTRIBUTES) << "it started";
    }
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"site.pid"});
    EXPECT_EQ(Contents(file), std::to_string(pid) + "\n");
    EndProcess(pid);
}

// A batch file runs in the command processor, which is what its PID names:
// a waiting batch file is known as running.
TEST_P(Tool, AWaitingBatchFileIsKnownAsRunning) {
    const std::string folder = FreshFolder(std::string("pid-batch-") + GetParam());
    const std::string batch = folder + "\\serve.bat";
    WriteText(batch, "@\"" + PROBE + "\"\r\n");
    const std::string file = folder + "\\serve.pid";
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", "60");
    const std::string report = FreshReportPath();
    const RunResult first = RunCommandLine(Run("--pid-file " + file + " " + batch));
    ExpectQuietSuccess(first);
    const DWORD pid = StartedPid(first.output);
    const DWORD probe = static_cast<DWORD>(std::stoul(Value(AwaitReport(report), "pid")));
    // Written long after the command processor started: only the program it
    // runs can tell.
    MoveFileTime(file, 1);
    const RunResult again = RunCommandLine(Run("--pid-file " + file + " " + batch));
    SetEnvironmentVariableA("RAVLO_PROBE_SLEEP", nullptr);
    EXPECT_EQ(again.output,
              AsConsoleText(file + ": already running as PID:" + std::to_string(pid) + "\n"));
    EndProcess(probe);
    AwaitEnd(pid);
}

}  // namespace
