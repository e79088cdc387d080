// The Windows start called directly: the system's reading of the program name
// and the C runtime's splitting of the lines it passes, the system's refusal
// of a line too long, and error texts.
#include "system.h"

#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "split_cases.h"
#include "system_win32.h"
#include "win32_harness.h"

namespace {

using namespace win32_harness;

const std::string PROBE = BuiltProgram("probe_win32.exe");

TEST(StartProcessDetached, ProgramsSplitTheLineAsTheSharedTableSays) {
    for (const SplitCase& testCase : SplitCases()) {
        const std::string report = FreshReportPath();
        std::string line = PROBE + " " + testCase.line;
        const DetachedProcess process = StartProcessDetached(line.data(), {});
        ASSERT_TRUE(process.started) << DescribeSystemError(process.error, PROBE);
        std::vector<std::string> expected{PROBE};
        expected.insert(expected.end(), testCase.words.begin(), testCase.words.end());
        EXPECT_EQ(Arguments(AwaitReport(report)), expected)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(StartProcessDetached, TheSystemReadsTheProgramNameAsTheSharedTableSays) {
    for (const SplitCase& programCase : ProgramNameCases()) {
        const SplitCase testCase = WithProgram(programCase, PROBE);
        const std::string report = FreshReportPath();
        std::string line = testCase.line;
        const DetachedProcess process = StartProcessDetached(line.data(), {});
        if (testCase.words[0] != PROBE) {
            EXPECT_FALSE(process.started) << "line: " << ::testing::PrintToString(testCase.line);
            continue;
        }
        ASSERT_TRUE(process.started) << DescribeSystemError(process.error, PROBE)
                                     << "line: " << ::testing::PrintToString(testCase.line);
        EXPECT_EQ(Arguments(AwaitReport(report)), testCase.words)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(StartProcessDetached, ALineTooLongIsRefusedWithTheSystemsReason) {
    // Too many characters for the system; too many bytes for the narrow API,
    // in characters it would take (a CJK character is three bytes in UTF-8).
    std::string ascii = PROBE + " " + std::string(40000, 'x');
    std::string cjk = PROBE + " ";
    for (int count = 0; count < 23400; ++count) {
        cjk += "\xE9\x80\xB2";
    }
    for (std::string* line : {&ascii, &cjk}) {
        const DetachedProcess process = StartProcessDetached(line->data(), {});
        EXPECT_FALSE(process.started);
        EXPECT_NE(process.error, 0u);
        EXPECT_EQ(DescribeSystemError(process.error, PROBE).rfind("Unknown error", 0),
                  std::string::npos);
    }
    EXPECT_EQ(StartProcessDetached(cjk.data(), {}).error,
              static_cast<SystemError>(ERROR_FILENAME_EXCED_RANGE));
}

// Wine hands down every inheritable handle whatever the start-up record's
// list says, so no start under Wine shows a log missing from the list: the
// list is checked here. It holds the null device and each log, once.
TEST(InheritedHandles, AreExactlyTheNullDeviceAndEachLog) {
    const auto handle = [](std::uintptr_t value) {
        return reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr): stand-ins
    };
    const HANDLE nul = handle(0x10);
    const HANDLE output = handle(0x20);
    const HANDLE error = handle(0x30);
    const struct {
        StandardHandles handles;
        std::vector<HANDLE> inherited;
    } cases[] = {
        {{nul, nullptr, nullptr}, {nul}},              // a hidden console, no log
        {{nul, output, output}, {nul, output}},        // one log for both
        {{nul, output, error}, {nul, output, error}},  // two logs
        {{nul, nullptr, error}, {nul, error}},         // an error log alone
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(InheritedHandles(testCase.handles), testCase.inherited);
    }
}

TEST(DescribeSystemError, GivesTheSystemsTextWithTheNameOrNamesTheCode) {
    const std::string accessDenied = SystemText(ERROR_ACCESS_DENIED);
    ASSERT_NE(accessDenied, "");
    EXPECT_EQ(DescribeSystemError(ERROR_ACCESS_DENIED, "prog"), accessDenied);
    // A text with an insert: the name goes where the system says %1.
    const std::string badFormat = SystemText(ERROR_BAD_EXE_FORMAT, "readme.txt");
    ASSERT_NE(badFormat.find("readme.txt"), std::string::npos) << badFormat;
    EXPECT_EQ(DescribeSystemError(ERROR_BAD_EXE_FORMAT, "readme.txt"), badFormat);
    EXPECT_EQ(DescribeSystemError(0x2000ABCD, "prog"), "Unknown error 536914893 (0x2000ABCD)");
}

}  // namespace
