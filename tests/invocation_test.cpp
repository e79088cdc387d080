/*
 * Feeds argument lists to ReadInvocation and compares the request it reads, the index of the
 * argument concerned and the settings gathered on the way. The lists pass through Read, which puts
 * the tool's name at index 0, so a case's own arguments count from 1. The tables go from options
 * without a value, through those with one, to the rules that tie --ready to --wait and --output. A
 * field is compared only where the request gives it a meaning, so the other entries in a row are
 * mere fillers.
 */
#include "invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// The array of pointers ends with this call, so an Invocation that kept a pointer into it would
// dangle; the texts live as long as the caller's list. Slash options are off unless a case asks
// for them, so "/?" is then a program's name.
Invocation Read(const Words& arguments, bool slashOptions = false) {
    std::vector<const char*> vector{"ravlo"};
    for (const std::string& argument : arguments) {
        vector.push_back(argument.c_str());
    }
    return ReadInvocation(static_cast<int>(vector.size()), vector.data(), slashOptions);
}

TEST(ReadInvocation, OptionsComeBeforeTheProgramName) {
    // Reading stops at the first word that is no option, or right after "--", and what follows
    // belongs to the program. An empty word counts as a program name, but a lone "-" as an unknown
    // option.
    const struct {
        Words arguments;
        bool slashOptions;
        Request request;
        // For a start, where the program's name stands; for an unknown option, where that option
        // stands. In {"--hidden-console", "--", "--help"} the tool's name is 0, the option 1 and
        // "--" 2, so the program is 3.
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
        const Invocation invocation = Read(testCase.arguments, testCase.slashOptions);
        EXPECT_EQ(invocation.request, testCase.request)
            << ::testing::PrintToString(testCase.arguments);
        // The other requests point at no argument, and the 0 in their rows is not compared.
        if (testCase.request == Request::Start || testCase.request == Request::UnknownOption) {
            EXPECT_EQ(invocation.programIndex, testCase.programIndex)
                << ::testing::PrintToString(testCase.arguments);
        }
        // Rows that end in another request list false even where --hidden-console was given, so
        // comparing them would test nothing that the table states.
        if (testCase.request == Request::Start) {
            EXPECT_EQ(invocation.setting.hiddenConsole, testCase.hiddenConsole)
                << ::testing::PrintToString(testCase.arguments);
        }
    }
}

TEST(ReadInvocation, OptionsWithAValueTakeTheNextArgumentOrWhatFollowsTheEqualsSign) {
    using Path = std::optional<std::string>;
    // A value after "=" runs to the end of the argument, so "--output=a=b" gives "a=b": only the
    // first equals sign divides. The form decides the index as well: "--output a.log prog" puts
    // the program at 3, "--output=a.log prog" at 2.
    const struct {
        Words arguments;
        Request request;
        int programIndex;
        // No value means that the option wasn't given, while "" means that it was given with an
        // empty one; the two must stay distinct.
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
        const Invocation invocation = Read(testCase.arguments);
        const std::string shown = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(invocation.request, testCase.request) << shown;
        // With a missing value or an unknown option the index names the option concerned: in
        // {"--hidden-console", "--chdir"} that is 2, the --chdir with nothing after it. Help and a
        // missing program have no such argument.
        if (testCase.request != Request::Help && testCase.request != Request::MissingProgram) {
            EXPECT_EQ(invocation.programIndex, testCase.programIndex) << shown;
        }
        // A line can name a file and still not be a start: {"--output", "a.log"} ends in
        // MissingProgram, and its row lists no output.
        if (testCase.request == Request::Start) {
            EXPECT_EQ(invocation.setting.outputFile, testCase.output) << shown;
            EXPECT_EQ(invocation.setting.errorFile, testCase.error) << shown;
            EXPECT_EQ(invocation.setting.folder, testCase.folder) << shown;
        }
    }
}

// --ready goes with --wait on a start, its text with an --output to look
// in; a line with either tells its mistakes by exit status 2, as a start
// that waits tells its outcome.
TEST(ReadInvocation, ReadyGoesWithWaitAndItsTextWithAnOutput) {
    // A bad condition is told before a missing --wait, as {"--ready", "tcp:x", "prog"} shows, and
    // 80800 is bad because ports end at 65535. An --error file doesn't serve for text:, only an
    // --output does. The last two rows give the same request but different statuses: --status
    // answers a mistake with 4, where --stop uses 2.
    const struct {
        Words arguments;
        Request request;
        int exitStatus;  // of a usage error
    } cases[] = {
        {{"--wait", "5", "--ready", "tcp:8080", "prog"}, Request::Start, 0},
        {{"--ready=file:up", "--wait=5", "prog"}, Request::Start, 0},
        {{"--output", "o.log", "--wait", "5", "--ready", "text:up", "prog"}, Request::Start, 0},
        {{"--ready", "tcp:8080", "prog"}, Request::ReadyWithoutWait, 2},
        {{"--wait", "5", "--ready", "text:up", "prog"}, Request::TextWithoutOutput, 2},
        {{"--error", "e.log", "--wait", "5", "--ready", "text:up", "prog"},
         Request::TextWithoutOutput,
         2},
        {{"--wait", "5", "--ready", "tcp:80800", "prog"}, Request::BadReady, 2},
        {{"--wait", "5", "--ready", "port:8080", "prog"}, Request::BadReady, 2},
        {{"--ready", "tcp:x", "prog"}, Request::BadReady, 2},
        {{"--ready", "--wait", "5", "prog"}, Request::MissingValue, 2},
        {{"--ready", "tcp:8080", "--stop", "x.pid"}, Request::StartOptionWithStop, 2},
        {{"--ready", "tcp:8080", "--status", "x.pid"}, Request::StartOptionWithStop, 4},
    };
    for (const auto& testCase : cases) {
        const Invocation invocation = Read(testCase.arguments);
        const std::string shown = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(invocation.request, testCase.request) << shown;
        if (testCase.request == Request::Start) {
            // All the start rows wait 5 seconds, so the number is written here and not in the
            // table.
            EXPECT_EQ(invocation.wait.seconds, 5U) << shown;
            EXPECT_TRUE(invocation.wait.ready) << shown;
            // Expected for tcp: and file: conditions too, not only for text:, which alone needs an
            // --output.
            EXPECT_TRUE(invocation.setting.readsOutput) << shown;
        } else {
            // Asked only for mistakes in the line; the 0 in the start rows is never compared.
            EXPECT_EQ(UsageErrorStatus(invocation), testCase.exitStatus) << shown;
        }
    }
    // The counterpart to the rows above: a plain start leaves it off, so a flag that was simply
    // always set would fail here.
    EXPECT_FALSE(Read({"prog"}).setting.readsOutput);
}

}  // namespace
