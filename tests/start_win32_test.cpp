// Black-box tests of ravlo.exe and ravlow.exe, its twin for the GUI
// subsystem: run each with the probes and compare what they received.
// Standard output is in text mode, so each "\n" arrives as "\r\n".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "expected_texts.h"
#include "report_stamps.h"
#include "tool_win32_fixture.h"

namespace {

using namespace tool_win32;

const std::string WINDOW_PROBE = BuiltProgram("window_probe_win32.exe");
const std::string JOB = BuiltProgram("job_win32.exe");

// Runs a command line with a console of its own, with the handle
// inheritable and named to the probe, which writes to it if it holds it.
RunResult RunHandingDown(HANDLE handle, const std::string& commandLine) {
    SetEnvironmentVariableA("RAVLO_PROBE_HANDLE",
                            std::to_string(reinterpret_cast<std::uintptr_t>(handle)).c_str());
    RunResult result = RunCommandLine(commandLine, true);
    SetEnvironmentVariableA("RAVLO_PROBE_HANDLE", nullptr);
    return result;
}

// A file that holds text, not a program.
void WriteNotAProgram(const std::string& path) { WriteText(path, "not a program\r\n"); }

// A run handed the write end of an inheritable pipe, and what reached the
// pipe's other end once every holder had gone: anything at all means that
// the handle leaked to the program, which writes to it if it holds it.
struct HandedDownRun {
    RunResult result;
    std::string leaked;
};

HandedDownRun RunHandingDownAPipe(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE leakRead = nullptr;
    HANDLE leakWrite = nullptr;
    if (!CreatePipe(&leakRead, &leakWrite, &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return {};
    }
    SetHandleInformation(leakRead, HANDLE_FLAG_INHERIT, 0);
    HandedDownRun run{RunHandingDown(leakWrite, commandLine), ""};
    CloseHandle(leakWrite);
    run.leaked = ReadToEnd(leakRead);
    CloseHandle(leakRead);
    return run;
}

TEST_P(Tool, NoArgumentsPrintsUsageOnly) {
    const RunResult result = RunCommandLine(Run(""));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText(expected_texts::USAGE));
}

TEST_P(Tool, ProbeGetsTheJoinedLineNoConsoleNoHandlesAndAHiddenWindow) {
    const std::string report = FreshReportPath();
    // The tool gets a console and an inheritable handle, and must pass on neither.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(handle, nullptr);
    // The tool's own C runtime removes the quotes; the joined line has none.
    const RunResult result = RunHandingDown(handle, Run(PROBE + " a \"b c\" \"\" d\\\"e"));
    CloseHandle(handle);
    const Report received = ReportOfStart(result, report);
    EXPECT_EQ(FromHex(Value(received, "commandline")), PROBE + " a b c  d\"e");
    EXPECT_EQ(Value(received, "console"), "no");
    EXPECT_EQ(Value(received, "input"), "none");
    EXPECT_EQ(Value(received, "output"), "none");
    EXPECT_EQ(Value(received, "handle"), "absent");
    EXPECT_EQ(std::stoul(Value(received, "flags")) & STARTF_USESHOWWINDOW,
              static_cast<unsigned long>(STARTF_USESHOWWINDOW));
    EXPECT_EQ(Value(received, "show"), std::to_string(SW_HIDE));
}

TEST_P(Tool, ALineOf32000CharactersStartsWhole) {
    const std::string report = FreshReportPath();
    std::string line = PROBE;
    while (line.size() < 32000) {
        line += ' ';
        line.append(std::min<std::size_t>(99, 32000 - line.size()), 'x');
    }
    ASSERT_EQ(line.size(), 32000u);
    const RunResult result = RunCommandLine(Run(line));
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(FromHex(Value(AwaitReport(report), "commandline")), line);
}

TEST_P(Tool, AWindowShownTheUsualWayStaysHidden) {
    // First without ravlo: the probe's window does show, so the display works
    // and a hidden window below is ravlo's doing.
    const std::string shownReport = FreshReportPath();
    const RunResult direct = RunCommandLine("\"" + WINDOW_PROBE + "\"");
    EXPECT_EQ(direct.exitCode, 0u);
    ASSERT_EQ(Value(AwaitReport(shownReport), "visible"), "1");

    const std::string hiddenReport = FreshReportPath();
    const RunResult result = RunCommandLine(Run(WINDOW_PROBE));
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(Value(AwaitReport(hiddenReport), "visible"), "0");
}

TEST_P(Tool, MissingProgramIsNamedAsReceivedWithTheSystemsText) {
    const RunResult result = RunCommandLine(Run("no-such-ravlo-program.exe \"a b\" c"));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output,
              AsConsoleText("Error when trying to create process no-such-ravlo-program.exe\n" +
                            SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
}

// Accented letters, CJK, and a character outside the Basic Multilingual Plane.
const std::string UNICODE_WORDS =
    "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
    "\xF0\x9F\x98\x80 \xCE\xA9mega";
const std::string UNICODE_FOLDER = "\xE9\x80\xB2\xE6\x8D\x97";  // 進捗

TEST_P(Tool, EveryUnicodeCharacterReachesTheProgram) {
    const std::string report = FreshReportPath();
    const RunResult result = RunCommandLine(Run(PROBE + " " + UNICODE_WORDS));
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(FromHex(Value(AwaitReport(report), "widecommandline")), PROBE + " " + UNICODE_WORDS);
}

void CopyProbe(const std::string& to) {
    ASSERT_TRUE(CopyFileW(FromUtf8(PROBE).c_str(), FromUtf8(to).c_str(), FALSE))
        << to << ": " << GetLastError();
}

TEST_P(Tool, AProgramInAUnicodeFolderStarts) {
    const std::string folder = FreshFolder(UNICODE_FOLDER + "-" + GetParam());
    const std::string program = folder + "\\probe.exe";
    CopyProbe(program);
    const std::string report = FreshReportPath();
    const Report received = ReportOfStart(RunCommandLine(Run(program + " x")), report);
    EXPECT_EQ(FromHex(Value(received, "widecommandline")), program + " x");
}

TEST_P(Tool, AFailureReportNamesAUnicodeProgramInUtf8) {
    const std::string missing = "no-such-" + UNICODE_FOLDER + ".exe";
    const RunResult result = RunCommandLine(Run(missing + " a"));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText("Error when trying to create process " + missing + "\n" +
                                           SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
}

TEST_P(Tool, APathWithBlanksRunsThatProgramAndNoOther) {
    const std::string folder = FreshFolder(std::string("hj-") + GetParam());
    ASSERT_TRUE(CreateDirectoryA((folder + "\\hj dir").c_str(), nullptr));
    CopyProbe(folder + "\\hj dir\\app.exe");
    // Planted where the line read by blanks would look first; a probe too, so
    // that its report would show it ran.
    CopyProbe(folder + "\\hj.exe");
    const std::string program = folder + "\\hj dir\\app";
    const struct {
        std::string arguments;  // the tool's own command line after its name
        std::vector<std::string> probeReceives;
    } cases[] = {
        {"\"" + program + ".exe\" --flag", {program + ".exe", "--flag"}},
        {"\"" + program + "\" x \"y z\"", {program, "x", "y", "z"}},  // .exe added
        {"\"" + PROBE + " a b\"", {PROBE, "a", "b"}},  // a whole line in one argument
    };
    for (const auto& testCase : cases) {
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run(testCase.arguments));
        ExpectQuietSuccess(result);
        StartedPid(result.output);
        EXPECT_EQ(Arguments(AwaitReport(report)), testCase.probeReceives) << testCase.arguments;
    }
    // A file of the whole name that cannot run is reported with the
    // system's reason: the shorter name is tried only when there is no file
    // of the whole name at all.
    const std::string notAProgram = folder + "\\hj dir\\text.exe";
    WriteNotAProgram(notAProgram);
    const RunResult result = RunCommandLine(Run("\"" + notAProgram + "\" x"));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output,
              AsConsoleText("Error when trying to create process " + notAProgram + "\n" +
                            SystemText(ERROR_BAD_EXE_FORMAT, notAProgram) + "\n"));
}

TEST_P(Tool, AFileThatIsNotAProgramGetsTheSystemsTextWithItsName) {
    const std::string folder = FreshFolder(std::string("text-") + GetParam());
    const std::string text = folder + "\\readme.txt";
    WriteNotAProgram(text);
    const RunResult result = RunCommandLine(Run(text + " a"));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText("Error when trying to create process " + text + "\n" +
                                           SystemText(ERROR_BAD_EXE_FORMAT, text) + "\n"));
}

TEST_P(Tool, ALineTooLongForTheNarrowApiIsRefusedNotCut) {
    std::string longest;
    // 36,000 bytes: more than a 16-bit signed count, less than the narrow
    // API's limit.
    for (int count = 0; count < 12000; ++count) {
        longest += "\xE9\x80\xB2";  // 進: three bytes, one character
    }
    const std::string report = FreshReportPath();
    const RunResult whole = RunCommandLine(Run(PROBE + " " + longest));
    ExpectQuietSuccess(whole);
    StartedPid(whole.output);
    EXPECT_EQ(FromHex(Value(AwaitReport(report), "widecommandline")), PROBE + " " + longest);

    std::string tooLong = longest + longest + longest.substr(0, std::size_t{3} * 3400);
    const RunResult refused = RunCommandLine(Run(PROBE + " " + tooLong));
    ExpectQuietSuccess(refused);
    EXPECT_EQ(refused.output, AsConsoleText("Error when trying to create process " + PROBE + "\n" +
                                            SystemText(ERROR_FILENAME_EXCED_RANGE) + "\n"));
}

// A program path too long for the system's search (MAX_PATH UTF-16 units
// or more, however few or many bytes they take) would be called "not found"
// though it is there; a console as a log, by any of its names in any case,
// would take no write of the program's. Both are refused, with the system's
// text, and nothing starts; a path one unit shorter is looked for.
TEST_P(Tool, APathTooLongOrAConsoleAsTheLogIsRefused) {
    const std::string cjk = "\xe9\x80\xb2";  // one unit, three bytes
    std::string shortInUnits = "C:\\";
    for (int count = 0; count < 100; ++count) {
        shortInUnits += cjk;
    }
    const struct {
        std::string program;
        DWORD error;
    } paths[] = {
        {"C:\\" + std::string(253, 'a') + ".exe", ERROR_FILENAME_EXCED_RANGE},  // 260 units
        {"C:\\" + std::string(300, 'a') + ".exe", ERROR_FILENAME_EXCED_RANGE},
        {"C:\\" + std::string(252, 'a') + ".exe", ERROR_FILE_NOT_FOUND},  // 259 units
        {shortInUnits + ".exe", ERROR_FILE_NOT_FOUND},                    // 107 units, 307 bytes
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.program.size());
        const RunResult result = RunCommandLine(Run(path.program + " x"));
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output,
                  AsConsoleText("Error when trying to create process " + path.program + "\n" +
                                SystemText(path.error) + "\n"));
    }
    for (const std::string console : {"CON", "con", "conout$", "C:\\logs\\Con.log"}) {
        SCOPED_TRACE(console);
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run("--output " + console + " " + PROBE), true);
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output.rfind(AsConsoleText("Error when trying to create process " + PROBE +
                                                    "\n" + console + ": "),
                                      0),
                  0u)
            << result.output;
        EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "the probe ran";
    }
}

TEST_P(Tool, HelpVersionAndTheEndOfOptions) {
    using namespace expected_texts;
    const std::string HELP = Help(true);
    const std::string notFound = "Error when trying to create process --hidden-console\n" +
                                 SystemText(ERROR_FILE_NOT_FOUND) + "\n";
    for (const auto& [arguments, output] :
         {std::pair<std::string, std::string>{"--help", HELP},
          {"/?", HELP},
          {"-h", HELP},
          {"--hidden-console --help x", HELP},
          {"--", NO_PROGRAM},
          {"--hidden-console", NO_PROGRAM},
          {"--hidden-console --", NO_PROGRAM},
          {"--ouptut x.log server.exe", UsageAfter("Unknown option: --ouptut")},
          {"--output", UsageAfter("No value after --output")},
          {"-- --hidden-console", notFound},
          {"--version", VERSION}}) {
        const RunResult result = RunCommandLine(Run(arguments));
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output, AsConsoleText(output)) << arguments;
    }
    // After --, a program whose name begins with a dash, found through PATH.
    const std::string folder = FreshFolder(std::string("dash-") + GetParam());
    CopyProbe(folder + "\\-probe.exe");
    char path[32768];
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    SetEnvironmentVariableA("PATH", (folder + ";" + std::string(path, length)).c_str());
    const std::string report = FreshReportPath();
    const RunResult result = RunCommandLine(Run("-- -probe --help"));
    SetEnvironmentVariableA("PATH", std::string(path, length).c_str());
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(Arguments(AwaitReport(report)), (std::vector<std::string>{"-probe", "--help"}));
}

// SSH sessions, CI agents and terminal hosts run their programs in jobs
// that kill what is left in them when they close. The program leaves the
// caller's job wherever the job allows it, and starts all the same where it
// does not.
TEST_P(Tool, TheProgramLeavesTheCallersJobWhereTheJobAllowsIt) {
    const struct {
        const char* kind;
        const char* programInJob;
    } cases[] = {{"none", "no"},
                 {"breakaway", "no"},
                 {"silent", "no"},
                 {"nested", "no"},
                 {"confined", "yes"}};
    for (const std::string option : {"", "--hidden-console "}) {
        for (const auto& testCase : cases) {
            const std::string inJob = "\"" + JOB + "\" " + testCase.kind + " ";
            SCOPED_TRACE(option + testCase.kind);
            const std::string report = FreshReportPath();
            // The job stays open until the probe has answered.
            SetEnvironmentVariableA("RAVLO_JOB_HOLD_FOR", report.c_str());
            const RunResult result = RunCommandLine(inJob + Run(option + PROBE + " x"));
            SetEnvironmentVariableA("RAVLO_JOB_HOLD_FOR", nullptr);
            EXPECT_EQ(Value(ReportOfStart(result, report), "job"), testCase.programInJob);

            const RunResult missing =
                RunCommandLine(inJob + Run(option + "no-such-ravlo-program.exe"));
            ExpectQuietSuccess(missing);
            EXPECT_EQ(missing.output, AsConsoleText("Error when trying to create process "
                                                    "no-such-ravlo-program.exe\n" +
                                                    SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
        }
    }
}

// With --hidden-console the program has a console of its own that has no
// window: its output and error are that console's, its input is NUL (so
// that nothing waits on a console nobody sees), and no handle of the
// caller's reaches it, not even an inheritable pipe that it would write to.
TEST_P(Tool, AHiddenConsoleHasNoWindowReadsNulAndInheritsNothing) {
    const std::string report = FreshReportPath();
    const HandedDownRun run = RunHandingDownAPipe(Run("--hidden-console " + PROBE + " a \"b c\""));
    const Report received = ReportOfStart(run.result, report);
    EXPECT_EQ(FromHex(Value(received, "commandline")), PROBE + " a b c");
    EXPECT_EQ(Value(received, "console"), "no");  // no console window
    EXPECT_EQ(Value(received, "input"), "char");  // NUL, not the caller's pipe
    EXPECT_EQ(Value(received, "inputread"), "end");
    EXPECT_EQ(Value(received, "output"), "console");
    EXPECT_EQ(Value(received, "error"), "console");
    EXPECT_EQ(Value(received, "show"), std::to_string(SW_HIDE));
    // The console's own handles may take the pipe's number in the probe, so
    // the pipe itself tells.
    EXPECT_EQ(run.leaked, "");
}

// The file's lines without their line ends, sorted, once it holds that many
// (30 s at most).
std::vector<std::string> AwaitLines(const std::string& path, std::size_t count) {
    const DWORD deadline = GetTickCount() + 30000;
    std::vector<std::string> lines;
    while (true) {
        lines.clear();
        std::istringstream text(Contents(path));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line.substr(0, line.find('\r')));
        }
        if (lines.size() >= count || static_cast<LONG>(GetTickCount() - deadline) > 0) {
            break;
        }
        Sleep(5);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

const std::string OUTPUT_LINE = "probe_win32 on its standard output";
const std::string ERROR_LINE = "probe_win32 on its standard error";

// The logs take the program's streams after what they held; its input is
// NUL, and it inherits no handle of the caller's but the logs.
TEST_P(Tool, TheProgramsStreamsAreAppendedAndNothingElseIsInherited) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string options;        // OUT and ERR stand for the two logs
        std::string output, error;  // what the probe's streams are
        Lines outputLog, errorLog;  // sorted
    } cases[] = {
        {"--output OUT", "file", "file", {"earlier", ERROR_LINE, OUTPUT_LINE}, {}},
        {"--output=OUT --error ERR", "file", "file", {"earlier", OUTPUT_LINE}, {ERROR_LINE}},
        {"--error=ERR", "none", "file", {"earlier"}, {ERROR_LINE}},
        {"--hidden-console --error ERR", "console", "file", {"earlier"}, {ERROR_LINE}},
        {"--hidden-console --output OUT", "file", "file", {"earlier", ERROR_LINE, OUTPUT_LINE}, {}},
    };
    for (const auto& testCase : cases) {
        const std::string folder = FreshFolder(std::string("logs-") + GetParam());
        const std::string logs[2] = {folder + "\\out.log", folder + "\\err.log"};
        WriteText(logs[0], "earlier\r\n");
        std::string options = testCase.options;
        for (const auto& [name, log] : {std::pair{"OUT", logs[0]}, {"ERR", logs[1]}}) {
            if (const std::size_t at = options.find(name); at != std::string::npos) {
                options.replace(at, 3, log);
            }
        }
        SCOPED_TRACE(options);
        const std::string report = FreshReportPath();
        const HandedDownRun run = RunHandingDownAPipe(Run(options + " " + PROBE));
        const Report received = ReportOfStart(run.result, report);
        EXPECT_EQ(Value(received, "input"), "char");  // NUL, not the caller's pipe
        EXPECT_EQ(Value(received, "inputread"), "end");
        EXPECT_EQ(Value(received, "output"), testCase.output);
        EXPECT_EQ(Value(received, "error"), testCase.error);
        EXPECT_EQ(Value(received, "show"), std::to_string(SW_HIDE));
        EXPECT_EQ(run.leaked, "");
        EXPECT_EQ(AwaitLines(logs[0], testCase.outputLog.size()), testCase.outputLog);
        EXPECT_EQ(AwaitLines(logs[1], testCase.errorLog.size()), testCase.errorLog);
    }
}

// Programs that share a log, and others who watch, append to and rotate it
// while they run, lose no line: every write goes to the end of the file,
// wherever the writer wrote before. Wine appends through FILE_APPEND_DATA
// by writing at the end it finds, without O_APPEND, so that two writes at
// the same moment can land on the same place (a line was lost so, once in
// some twenty runs): the programs here write in turn, after all have opened
// the log and after another writer has added to it.
TEST_P(Tool, ALogIsSharedWatchedAndRotatedWithoutLoss) {
    constexpr std::size_t PROGRAMS = 4;
    const std::string folder = FreshFolder(std::string("shared-") + GetParam());
    const std::string log = folder + "\\shared.log";
    std::vector<std::string> expected;
    for (std::size_t program = 0; program < PROGRAMS; ++program) {
        const std::string go = folder + "\\go-" + std::to_string(program);
        SetEnvironmentVariableA("RAVLO_PROBE_AGAIN", go.c_str());
        const std::string report = FreshReportPath();
        const std::string pid = Value(
            ReportOfStart(RunCommandLine(Run("--output " + log + " " + PROBE)), report), "pid");
        for (const char* stream : {"output", "error"}) {
            expected.push_back("probe_win32 " + pid + " again on its standard " + stream);
            expected.push_back(std::string("probe_win32 on its standard ") + stream);
        }
    }
    SetEnvironmentVariableA("RAVLO_PROBE_AGAIN", nullptr);
    // While they hold it: read it, append to it, and rename it.
    const HANDLE reader = CreateFileA(log.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "read: " << GetLastError();
    CloseHandle(reader);
    const HANDLE writer = CreateFileA(log.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "append: " << GetLastError();
    DWORD written = 0;
    WriteFile(writer, "appended by another\r\n", 21, &written, nullptr);
    CloseHandle(writer);
    expected.push_back("appended by another");
    const std::string rotated = log + ".1";
    EXPECT_TRUE(MoveFileA(log.c_str(), rotated.c_str())) << "rename: " << GetLastError();
    // Now each writes again, in turn, to the renamed log.
    for (std::size_t program = 0; program < PROGRAMS; ++program) {
        WriteText(folder + "\\go-" + std::to_string(program), "");
        AwaitLines(rotated, 2 * PROGRAMS + 1 + 2 * (program + 1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AwaitLines(rotated, expected.size()), expected);
}

// --chdir, before or after the log, is as if the caller had changed folder
// first: a program found only there starts there, and a relative log is
// made there.
TEST_P(Tool, TheFolderIsEnteredBeforeAnythingElse) {
    for (const char* order : {"--chdir DIR --output here.log", "--output=here.log --chdir=DIR"}) {
        const std::string folder = FreshFolder(std::string("site-") + GetParam());
        CopyProbe(folder + "\\only-here.exe");
        std::string options = order;
        options.replace(options.find("DIR"), 3, folder);
        SCOPED_TRACE(options);
        const std::string report = FreshReportPath();
        const Report received =
            ReportOfStart(RunCommandLine(Run(options + " only-here.exe x")), report);
        EXPECT_EQ(FromHex(Value(received, "folder")), folder);
        EXPECT_EQ(AwaitLines(folder + "\\here.log", 2),
                  (std::vector<std::string>{ERROR_LINE, OUTPUT_LINE}));
    }
}

// --report FILE: the report is appended to FILE, as standard output would
// show it, and nothing is printed; a --chdir folder that is missing is
// reported there too (ravlow.exe's logon entry has no other trace).
TEST_P(Tool, TheReportIsAppendedToTheFileInsteadOfPrinted) {
    const std::string folder = FreshFolder(std::string("report-") + GetParam());
    const std::string starts = folder + "\\starts.txt";
    const std::string report = FreshReportPath();
    const RunResult start = RunCommandLine(Run("--report " + starts + " " + PROBE));
    ExpectQuietSuccess(start);
    EXPECT_EQ(start.output, "");
    const std::string pid = Value(AwaitReport(report), "pid");
    const RunResult missing =
        RunCommandLine(Run("--report=" + starts + " --chdir " + folder + "\\gone " + PROBE));
    ExpectQuietSuccess(missing);
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(Unstamped(Contents(starts)),
              AsConsoleText("Process started: PID:" + pid + "\n" +
                            "Error when trying to create process " + PROBE + "\n" + folder +
                            "\\gone: " + SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
    // A report file that cannot be had: a line of ravlo's own that says why,
    // ending once, then the report. The status keeps its exit status: 3 for
    // no file.
    const RunResult lost =
        RunCommandLine(Run("--report " + folder + "\\gone\\r.txt --status " + folder + "\\x.pid"));
    ExpectQuietExit(lost, 3);
    EXPECT_EQ(lost.output,
              AsConsoleText(folder + "\\gone\\r.txt: " + SystemLine(ERROR_PATH_NOT_FOUND) + "\n" +
                            folder + "\\x.pid: not running; no such file\n"));
    // A device, which a write could wait on, is no report file.
    const RunResult device = RunCommandLine(Run("--report NUL --status " + folder + "\\x.pid"));
    ExpectQuietExit(device, 3);
    EXPECT_EQ(device.output,
              AsConsoleText("NUL: is not a regular file, which a report could wait on; not written "
                            "there\n" +
                            folder + "\\x.pid: not running; no such file\n"));
}

// A log or a folder that cannot be had is reported as a failed start whose
// second line names it, with the system's text; nothing starts, and a log
// that was there keeps every byte.
TEST_P(Tool, AFileOrFolderThatCannotBeHadIsReportedAndNothingStarts) {
    const std::string folder = FreshFolder(std::string("bad-") + GetParam());
    const std::string kept = folder + "\\kept.log";
    const std::string file = folder + "\\file";
    WriteText(kept, "kept\r\n");
    WriteText(file, "a file\r\n");
    const struct {
        std::string options;
        std::string path;
        DWORD error;
    } cases[] = {
        {"--output " + folder + "\\missing\\x.log", folder + "\\missing\\x.log",
         ERROR_PATH_NOT_FOUND},
        {"--output " + folder, folder, ERROR_ACCESS_DENIED},
        {"--output " + kept + " --error " + folder, folder, ERROR_ACCESS_DENIED},
        {"--output= --error " + kept, "\"\"", ERROR_PATH_NOT_FOUND},
        {"--chdir " + file + " --output " + kept, file, ERROR_DIRECTORY},
        {"--output " + kept + " --chdir " + folder + "\\missing", folder + "\\missing",
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.options);
        const std::string report = FreshReportPath();
        const RunResult result = RunCommandLine(Run(testCase.options + " " + PROBE));
        ExpectQuietSuccess(result);
        EXPECT_EQ(result.output,
                  AsConsoleText("Error when trying to create process " + PROBE + "\n" +
                                testCase.path + ": " + SystemText(testCase.error) + "\n"));
        EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "the probe ran";
        EXPECT_EQ(Contents(kept), "kept\r\n");
    }
}

}  // namespace
