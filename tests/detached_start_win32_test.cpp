// Black-box tests of ravlo.exe: run it with the probes and compare what they
// received. Standard output is in text mode, so each "\n" arrives as "\r\n".
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "win32_harness.h"

namespace {

using namespace win32_harness;

const std::string RAVLO = BuiltProgram("ravlo.exe");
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

TEST(Usage, NoArgumentsPrintsUsageOnly) {
    const RunResult result = RunCommandLine("\"" + RAVLO + "\"");
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output, AsConsoleText("Usage: ravlo program_name [program params]\n"
                                           "    Launch a process in background.\n"));
}

TEST(Start, ProbeGetsTheJoinedLineNoConsoleNoHandlesAndAHiddenWindow) {
    const std::string report = FreshReportPath();
    // ravlo gets a console and an inheritable handle, and must pass on neither.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(handle, nullptr);
    SetEnvironmentVariableA(
        "RAVLO_PROBE_HANDLE",
        std::to_string(reinterpret_cast<std::uintptr_t>(handle)).c_str());
    // ravlo's own C runtime removes the quotes; the joined line has none.
    const RunResult result = RunCommandLine(
        "\"" + RAVLO + "\" " + PROBE + " a \"b c\" \"\" d\\\"e", true);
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

TEST(Start, ALineOf32000CharactersStartsWhole) {
    const std::string report = FreshReportPath();
    std::string line = PROBE;
    while (line.size() < 32000) {
        line += ' ';
        line.append(std::min<std::size_t>(99, 32000 - line.size()), 'x');
    }
    ASSERT_EQ(line.size(), 32000u);
    const RunResult result = RunCommandLine("\"" + RAVLO + "\" " + line);
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(FromHex(Value(AwaitReport(report), "commandline")), line);
}

TEST(Start, AWindowShownTheUsualWayStaysHidden) {
    // First without ravlo: the probe's window does show, so the display works
    // and a hidden window below is ravlo's doing.
    const std::string shownReport = FreshReportPath();
    const RunResult direct = RunCommandLine("\"" + WINDOW_PROBE + "\"");
    EXPECT_EQ(direct.exitCode, 0u);
    ASSERT_EQ(Value(AwaitReport(shownReport), "visible"), "1");

    const std::string hiddenReport = FreshReportPath();
    const RunResult result = RunCommandLine("\"" + RAVLO + "\" " + WINDOW_PROBE);
    ExpectQuietSuccess(result);
    StartedPid(result.output);
    EXPECT_EQ(Value(AwaitReport(hiddenReport), "visible"), "0");
}

TEST(Failure, MissingProgramIsNamedAsReceivedWithTheSystemsText) {
    const RunResult result = RunCommandLine("\"" + RAVLO + "\" no-such-ravlo-program.exe \"a b\" c");
    ExpectQuietSuccess(result);
    EXPECT_EQ(result.output,
              AsConsoleText("Error when trying to create process no-such-ravlo-program.exe\n" +
                            SystemText(ERROR_FILE_NOT_FOUND) + "\n"));
}

}  // namespace
