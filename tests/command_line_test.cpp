#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "split_cases.h"

namespace {

using Words = std::vector<std::string>;

std::string Joined(const Words& arguments) {
    std::vector<const char*> vector{"ravlo"};
    for (const std::string& argument : arguments) {
        vector.push_back(argument.c_str());
    }
    std::string line = "untouched";
    EXPECT_TRUE(BuildCommandLine(static_cast<int>(vector.size()), vector.data(), line));
    return line;
}

TEST(BuildCommandLine, NoProgramLeavesTheBufferUntouched) {
    const char* vector[] = {"ravlo", nullptr};
    std::string line = "untouched";
    EXPECT_FALSE(BuildCommandLine(1, vector, line));
    EXPECT_FALSE(BuildCommandLine(0, vector, line));
    EXPECT_EQ(line, "untouched");
}

TEST(BuildCommandLine, JoinsWithOneBlankAndCopiesEveryByte) {
    const struct {
        Words arguments;
        std::string line;
    } cases[] = {
        {{"prog"}, "prog"},
        {{""}, ""},
        {{"A", "B", "C"}, "A B C"},
        {{"a", "", "b"}, "a  b"},
        {{"a", ""}, "a "},
        {{"", ""}, " "},
        {{"C:\\Program Files\\x.exe", "a b"}, "C:\\Program Files\\x.exe a b"},
        {{"say", "\"hi\"", "\\\""}, "say \"hi\" \\\""},
        {{" lead", "tail\t"}, " lead tail\t"},
        {{"%s", "\xff"}, "%s \xff"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Joined(testCase.arguments), testCase.line)
            << ::testing::PrintToString(testCase.arguments);
    }
}

TEST(BuildCommandLine, LinesOfAnyLengthStayWhole) {
    // A classic 512-byte buffer's limit, one beyond it, and well beyond it.
    for (const std::size_t length : {std::size_t{511}, std::size_t{512}, std::size_t{100000}}) {
        const std::string first(length / 2, 'p');
        const std::string second(length - first.size() - 1, 'q');
        const std::string line = Joined({first, second});
        EXPECT_EQ(line.size(), length);
        EXPECT_EQ(line, first + " " + second);
    }
}

TEST(SplitCommandLine, ReadsParametersByTheWindowsRules) {
    for (const SplitCase& testCase : SplitCases()) {
        Words expected{"prog"};
        expected.insert(expected.end(), testCase.words.begin(), testCase.words.end());
        EXPECT_EQ(SplitCommandLine("prog " + testCase.line), expected)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(SplitCommandLine, ReadsTheProgramNameAsWindowsDoes) {
    EXPECT_EQ(SplitCommandLine(""), Words{});
    EXPECT_EQ(SplitCommandLine(" \t"), Words{""});
    for (const SplitCase& programCase : ProgramNameCases()) {
        const SplitCase testCase = WithProgram(programCase, "C:\\bin\\prog.exe");
        EXPECT_EQ(SplitCommandLine(testCase.line), testCase.words)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(ReadInvocation, OptionsComeBeforeTheProgramName) {
    const struct {
        Words arguments;
        bool slashOptions;
        Request request;
        int programIndex;
        bool hiddenConsole;
    } cases[] = {
        {{}, false, Request::Usage, 0, false},
        {{"--help"}, false, Request::Help, 0, false},
        {{"--help", "prog"}, false, Request::Help, 0, false},
        {{"-h"}, false, Request::Help, 0, false},
        {{"prog", "-h"}, false, Request::Start, 1, false},  // the program's own option
        {{"/?"}, true, Request::Help, 0, false},
        {{"/?"}, false, Request::Start, 1, false},  // a path, where slashes are paths
        {{"--version"}, true, Request::Version, 0, false},
        {{"--"}, false, Request::MissingProgram, 0, false},
        {{"--", "-prog", "a"}, false, Request::Start, 2, false},
        {{"--", "--help"}, true, Request::Start, 2, false},
        {{"-prog"}, false, Request::UnknownOption, 1, false},
        {{"--ouptut", "x.log", "prog"}, false, Request::UnknownOption, 1, false},
        {{"-o", "x.log", "prog"}, false, Request::UnknownOption, 1, false},
        {{"--hidden-console", "-"}, false, Request::UnknownOption, 2, false},
        {{"prog", "--help"}, true, Request::Start, 1, false},  // the program's own option
        {{"--Help"}, false, Request::UnknownOption, 1, false},
        {{""}, false, Request::Start, 1, false},
        {{"--hidden-console", "prog", "a"}, false, Request::Start, 2, true},
        {{"--hidden-console", "--hidden-console", "prog"}, false, Request::Start, 3, true},
        {{"--hidden-console", "--", "--help"}, false, Request::Start, 3, true},
        {{"--", "--hidden-console"}, false, Request::Start, 2, false},    // a program's name
        {{"prog", "--hidden-console"}, false, Request::Start, 1, false},  // the program's
        {{"--hidden-console"}, false, Request::MissingProgram, 0, false},
        {{"--hidden-console", "--"}, false, Request::MissingProgram, 0, false},
        {{"--hidden-console", "--version"}, false, Request::Version, 0, false},
        {{"--hidden-console", "/?"}, true, Request::Help, 0, false},
    };
    for (const auto& testCase : cases) {
        std::vector<const char*> vector{"ravlo"};
        for (const std::string& argument : testCase.arguments) {
            vector.push_back(argument.c_str());
        }
        const Invocation invocation =
            ReadInvocation(static_cast<int>(vector.size()), vector.data(), testCase.slashOptions);
        EXPECT_EQ(invocation.request, testCase.request)
            << ::testing::PrintToString(testCase.arguments);
        if (testCase.request == Request::Start || testCase.request == Request::UnknownOption) {
            EXPECT_EQ(invocation.programIndex, testCase.programIndex)
                << ::testing::PrintToString(testCase.arguments);
        }
        if (testCase.request == Request::Start) {
            EXPECT_EQ(invocation.setting.hiddenConsole, testCase.hiddenConsole)
                << ::testing::PrintToString(testCase.arguments);
        }
    }
}

TEST(ReadInvocation, OptionsWithAValueTakeTheNextArgumentOrWhatFollowsTheEqualsSign) {
    using Path = std::optional<std::string>;
    const struct {
        Words arguments;
        Request request;
        int programIndex;
        Path output, error, folder;
    } cases[] = {
        {{"--output", "a.log", "prog"}, Request::Start, 3, "a.log", {}, {}},
        {{"--output=a.log", "prog"}, Request::Start, 2, "a.log", {}, {}},
        {{"--output=a=b", "prog"}, Request::Start, 2, "a=b", {}, {}},
        {{"--output=", "prog"}, Request::Start, 2, "", {}, {}},  // empty: the open fails
        {{"--output", "", "prog"}, Request::Start, 3, "", {}, {}},
        {{"--error", "e", "--output=o", "--chdir", "d", "prog", "--output", "x"},
         Request::Start,
         6,
         "o",
         "e",
         "d"},
        {{"--chdir=d1", "--chdir", "d2", "prog"}, Request::Start, 4, {}, {}, "d2"},  // later wins
        // One of ravlo's own options is no value: it was left out. After "=",
        // and any other word, it is the value.
        {{"--output", "--help", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--output", "--", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--pid-file", "--output", "x.log", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--chdir", "--hidden-console", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--report", "--grace", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--output", "--version", "prog"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--output=--help", "prog"}, Request::Start, 2, "--help", {}, {}},
        {{"--output", "-x", "prog"}, Request::Start, 3, "-x", {}, {}},
        {{"--output", "--outputs", "prog"}, Request::Start, 3, "--outputs", {}, {}},
        {{"--", "--output", "x"}, Request::Start, 2, {}, {}, {}},  // a program's name
        {{"--output"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--hidden-console", "--chdir"}, Request::MissingValue, 2, {}, {}, {}},
        {{"--pid-file"}, Request::MissingValue, 1, {}, {}, {}},
        {{"--output", "a.log"}, Request::MissingProgram, 0, {}, {}, {}},
        {{"--output=a.log", "--"}, Request::MissingProgram, 0, {}, {}, {}},
        {{"--output", "a.log", "--help"}, Request::Help, 0, {}, {}, {}},
        {{"--outputs=x", "prog"}, Request::UnknownOption, 1, {}, {}, {}},
        {{"--hidden-console=yes"}, Request::UnknownOption, 1, {}, {}, {}},
    };
    for (const auto& testCase : cases) {
        std::vector<const char*> vector{"ravlo"};
        for (const std::string& argument : testCase.arguments) {
            vector.push_back(argument.c_str());
        }
        const Invocation invocation =
            ReadInvocation(static_cast<int>(vector.size()), vector.data(), false);
        const std::string shown = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(invocation.request, testCase.request) << shown;
        if (testCase.request != Request::Help && testCase.request != Request::MissingProgram) {
            EXPECT_EQ(invocation.programIndex, testCase.programIndex) << shown;
        }
        if (testCase.request == Request::Start) {
            EXPECT_EQ(invocation.setting.outputFile, testCase.output) << shown;
            EXPECT_EQ(invocation.setting.errorFile, testCase.error) << shown;
            EXPECT_EQ(invocation.setting.folder, testCase.folder) << shown;
        }
    }
}

TEST(QuoteProgramName, QuotesANameWithBlanksAndNoQuotes) {
    const struct {
        std::string line;
        std::string name;
        std::optional<std::string> quoted;
    } cases[] = {
        {"C:\\Program Files\\app.exe --flag", "C:\\Program Files\\app.exe",
         "\"C:\\Program Files\\app.exe\" --flag"},
        {"/opt/my app/tool", "/opt/my app/tool", "\"/opt/my app/tool\""},
        {"a\tb x", "a\tb", "\"a\tb\" x"},
        {"dir\\with blank\\ x", "dir\\with blank\\", "\"dir\\with blank\\\" x"},
        {"prog a b", "prog", std::nullopt},      // no blank: as joined
        {"\"a b\" c", "\"a b\"", std::nullopt},  // the caller's own quotes
        {"", "", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuoteProgramName(testCase.line, testCase.name), testCase.quoted) << testCase.line;
        if (testCase.quoted) {
            // The quoted name is one word, read back whole.
            EXPECT_EQ(SplitCommandLine(*testCase.quoted).front(), testCase.name);
        }
    }
}

}  // namespace
