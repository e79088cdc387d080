/*
 * Checks how a command line is put together and taken apart. BuildCommandLine joins arguments with
 * blanks and adds no quotes, while QuoteProgramName and QuotedArgument add the quotes that
 * SplitCommandLine needs to give the same words back. The joining cases compare plain bytes; the
 * quoting cases also go back through the split, so they rest on its rules. The split's own cases
 * come from shared tables and are made into whole lines here.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "split_cases.h"

namespace {

using Words = std::vector<std::string>;

// Puts the tool's own name first, because BuildCommandLine takes a main-style vector and leaves
// entry 0 out of the line. The pointers borrow from the caller's strings, and no null entry ends
// them: the count alone marks the end.
std::string Joined(const Words& arguments) {
    std::vector<const char*> vector{"ravlo"};
    for (const std::string& argument : arguments) {
        vector.push_back(argument.c_str());
    }
    // Shows that the line is replaced: a join that appended would give "untouchedprog" for
    // {"prog"}.
    std::string line = "untouched";
    EXPECT_TRUE(BuildCommandLine(static_cast<int>(vector.size()), vector.data(), line));
    return line;
}

TEST(BuildCommandLine, NoProgramLeavesTheBufferUntouched) {
    const char* vector[] = {"ravlo", nullptr};
    std::string line = "untouched";
    // A count of 1 holds only the tool's name, and 0 not even that.
    EXPECT_FALSE(BuildCommandLine(1, vector, line));
    EXPECT_FALSE(BuildCommandLine(0, vector, line));
    EXPECT_EQ(line, "untouched");
}

TEST(BuildCommandLine, JoinsWithOneBlankAndCopiesEveryByte) {
    // An empty argument keeps its separators, so {"a", "", "b"} gives two blanks. {""} succeeds
    // with an empty line, unlike a call with no program, which returns false.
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
        // The 1 is the joining blank: for 511 the parts are 255 and 255, for 512 they are 256 and
        // 255.
        const std::string second(length - first.size() - 1, 'q');
        const std::string line = Joined({first, second});
        EXPECT_EQ(line.size(), length);
        EXPECT_EQ(line, first + " " + second);
    }
}

TEST(SplitCommandLine, ReadsParametersByTheWindowsRules) {
    for (const SplitCase& testCase : SplitCases()) {
        // The first word follows the program name's rules, so "prog" takes that place and the
        // case's text is read as parameters.
        Words expected{"prog"};
        expected.insert(expected.end(), testCase.words.begin(), testCase.words.end());
        EXPECT_EQ(SplitCommandLine("prog " + testCase.line), expected)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(SplitCommandLine, ReadsTheProgramNameAsWindowsDoes) {
    EXPECT_EQ(SplitCommandLine(""), Words{});
    // A leading blank ends the program name at once, which leaves one empty word; only an empty
    // line gives none.
    EXPECT_EQ(SplitCommandLine(" \t"), Words{""});
    for (const SplitCase& programCase : ProgramNameCases()) {
        const SplitCase testCase = WithProgram(programCase, "C:\\bin\\prog.exe");
        EXPECT_EQ(SplitCommandLine(testCase.line), testCase.words)
            << "line: " << ::testing::PrintToString(testCase.line);
    }
}

TEST(QuoteProgramName, QuotesANameWithBlanksAndNoQuotes) {
    // No value means that the line stays as it is. The name comes separately, since an unquoted
    // line doesn't show where a name with blanks ends. Its last backslash isn't doubled before the
    // closing quote, as backslashes escape nothing in a program name.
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

// A quoted parameter is read back as it was, whatever it holds.
TEST(QuotedArgument, IsReadBackAsItWas) {
    const Words words = {"plain",     "",
                         "a b",       "tab\there",
                         "\"",        "say \"hi\"",
                         "C:\\dir\\", "C:\\my dir\\",
                         "a\\\\\"b",  "\\\\server\\share",
                         "end\\",     "new\nline",
                         "ü"};
    std::string line = "program";
    for (const std::string& word : words) {
        line += ' ';
        line += QuotedArgument(word);
    }
    Words read = SplitCommandLine(line);
    // Drops "program", which stood first so that the quoted words were read as parameters.
    read.erase(read.begin());
    EXPECT_EQ(read, words);
    EXPECT_EQ(QuotedArgument("plain"), "plain");
    // In a parameter a backslash before a quote would escape it, so the last one is doubled.
    EXPECT_EQ(QuotedArgument("C:\\my dir\\"), "\"C:\\my dir\\\\\"");
}

}  // namespace
