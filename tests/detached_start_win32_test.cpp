// Black-box tests of ravlo.exe and ravlow.exe, its twin for the GUI
// subsystem: run each with the probes and compare what they received.
// Standard output is in text mode, so each "\n" arrives as "\r\n".
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "win32_harness.h"

namespace {

using namespace win32_harness;

const std::string PROBE = BuiltProgram("probe_win32.exe");
const std::string WINDOW_PROBE = BuiltProgram("window_probe_win32.exe");

std::string AsConsoleText(const std::string& text) {
    std::string translated;
    for (const char character : text) {
        if (character == '\n') {
            translated += '\r';
        }
        translated += character;
    }
    return translated;
}

// The PID in a start report, or 0 when the output is anything else.
DWORD StartedPid(const std::string& output) {
    unsigned long pid = 0;
    if (std::sscanf(output.c_str(), "Process started: PID:%lu", &pid) != 1 ||
        output != AsConsoleText("Process started: PID:" + std::to_string(pid) + "\n")) {
        ADD_FAILURE() << "not a start report: " << output;
        return 0;
    }
    return pid;
}

void ExpectQuietSuccess(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.errors, "");
}

// Each test runs for ravlo.exe and for ravlow.exe.
class Tool : public ::testing::TestWithParam<const char*> {
protected:
    // The tool's command line with the given arguments, in UTF-8.
    static std::string Run(const std::string& arguments) {
        std::string line = "\"";
        line += BuiltProgram(GetParam());
        line += arguments.empty() ? "\"" : "\" ";
        return line + arguments;
    }
};

INSTANTIATE_TEST_SUITE_P(Executables, Tool, ::testing::Values("ravlo.exe", "ravlow.exe"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST_P(Tool, NoArgumentsPrintsUsageOnly) {
    const RunResult result = RunCommandLine(Run(""));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText("Usage: ravlo program_name [program params]\n"
                                           "    Launch a process in background.\n"));
}

TEST_P(Tool, ProbeGetsTheJoinedLineNoConsoleNoHandlesAndAHiddenWindow) {
    const std::string report = FreshReportPath();
    // The tool gets a console and an inheritable handle, and must pass on neither.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(handle, nullptr);
    SetEnvironmentVariableA(
        "RAVLO_PROBE_HANDLE",
        std::to_string(reinterpret_cast<std::uintptr_t>(handle)).c_str());
    // The tool's own C runtime removes the quotes; the joined line has none.
    const RunResult result = RunCommandLine(Run(PROBE + " a \"b c\" \"\" d\\\"e"), true);
    SetEnvironmentVariableA("RAVLO_PROBE_HANDLE", nullptr);
    CloseHandle(handle);
    ExpectQuietSuccess(result);
    const DWORD pid = StartedPid(result.output);
    const Report received = AwaitReport(report);
    EXPECT_EQ(Value(received, "pid"), std::to_string(pid));
    EXPECT_EQ(FromHex(Value(received, "commandline")), PROBE + " a b c  d\"e");
    EXPECT_EQ(Value(received, "console"), "no");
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
const std::string UNICODE_WORDS = "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                                  "\xF0\x9F\x98\x80 \xCE\xA9mega";
const std::string UNICODE_FOLDER = "\xE9\x80\xB2\xE6\x8D\x97";  // 進捗

TEST_P(Tool, EveryUnicodeCharacterReachesTheProgram) {
    const std::string report = FreshReportPath();
    const RunResult result = RunCommandLine(Run(PROBE + " " + UNICODE_WORDS));
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(FromHex(Value(AwaitReport(report), "widecommandline")),
              PROBE + " " + UNICODE_WORDS);
}

TEST_P(Tool, AProgramInAUnicodeFolderStarts) {
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    const std::string folder = temporary + UNICODE_FOLDER + "-" + GetParam();
    const std::string program = folder + "\\probe.exe";
    CreateDirectoryW(FromUtf8(folder).c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(FromUtf8(PROBE).c_str(), FromUtf8(program).c_str(), FALSE))
        << GetLastError();
    const std::string report = FreshReportPath();
    const RunResult result = RunCommandLine(Run(program + " x"));
    ExpectQuietSuccess(result);
    const DWORD pid = StartedPid(result.output);
    const Report received = AwaitReport(report);
    EXPECT_EQ(Value(received, "pid"), std::to_string(pid));
    EXPECT_EQ(FromHex(Value(received, "widecommandline")), program + " x");
}

TEST_P(Tool, AFailureReportNamesAUnicodeProgramInUtf8) {
    const std::string missing = "no-such-" + UNICODE_FOLDER + ".exe";
    const RunResult result = RunCommandLine(Run(missing + " a"));
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText("Error when trying to create process " + missing +
                                           "\n" + SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
}

}  // namespace
