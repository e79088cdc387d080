// The Windows start called directly: the system's reading of the program name
// and the C runtime's splitting of the lines it passes, the system's refusal
// of a line too long, and error texts.
#include "system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "split_cases.h"
#include "win32_harness.h"

namespace {

using namespace win32_harness;

const std::string PROBE = BuiltProgram("probe_win32.exe");

TEST(StartProcessDetached, ProgramsSplitTheLineAsTheSharedTableSays) {
    for (const SplitCase& testCase : SplitCases()) {
        const std::string report = FreshReportPath();
        std::string line = PROBE + " " + testCase.line;
        const DetachedProcess process = StartProcessDetached(line.data());
        ASSERT_TRUE(process.started) << DescribeSystemError(process.error);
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
        const DetachedProcess process = StartProcessDetached(line.data());
        if (testCase.words[0] != PROBE) {
            EXPECT_FALSE(process.started) << "line: " << ::testing::PrintToString(testCase.line);
            continue;
        }
        ASSERT_TRUE(process.started) << DescribeSystemError(process.error) << "line: "
                                     << ::testing::PrintToString(testCase.line);
        EXPECT_EQ(Arguments(AwaitReport(report)), testCase.words)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(StartProcessDetached, TheSystemRefusesALineTooLongAndSaysWhy) {
    std::string line = PROBE + " " + std::string(40000, 'x');
    const DetachedProcess process = StartProcessDetached(line.data());
    EXPECT_FALSE(process.started);
    EXPECT_NE(process.error, 0u);
    EXPECT_EQ(DescribeSystemError(process.error).rfind("Unknown error", 0), std::string::npos);
}

TEST(DescribeSystemError, GivesTheSystemsTextOrNamesTheCode) {
    const std::string accessDenied = SystemText(ERROR_ACCESS_DENIED);
    ASSERT_NE(accessDenied, "");
    EXPECT_EQ(DescribeSystemError(ERROR_ACCESS_DENIED), accessDenied);
    EXPECT_EQ(DescribeSystemError(0x2000ABCD), "Unknown error 536914893 (0x2000ABCD)");
}

}  // namespace
