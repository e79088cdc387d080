// The pure rules of the pid file, on every system: what its content and the
// files beside it say. They decide what a start believes and what it
// removes, so each is a table of what others could write there.
#include <gtest/gtest.h>

#include <string>

#include "pid_file.h"

namespace {

TEST(PidInFile, ReadsADecimalPidWithOneLineEndAndNothingElse) {
    const struct {
        std::string content;
        long long pid;
    } cases[] = {
        {"4242\n", 4242},      {"4242", 4242},  {"4242\r\n", 4242}, {"", 0},
        {"4242\n\n", -1},      {" 4242\n", -1}, {"4242 \n", -1},    {"0\n", -1},
        {"-1\n", -1},          {"12a\n", -1},   {"\n", -1},         {"4294967295\n", 4294967295},
        {"99999999999\n", -1},  // more digits than any system's PID
    };
    for (const auto& [content, pid] : cases) {
        EXPECT_EQ(PidInFile(content), pid) << ::testing::PrintToString(content);
    }
}

// Only the names that a ravlo gives count as its leftovers and notices: the
// file's own name, the mark, a PID, a dash and sixteen lower-case hex digits.
TEST(NamesBeside, OnlyTheNamesRavloGivesNameTheirMaker) {
    const std::string hex = "0123456789abcdef";
    EXPECT_EQ(LeftoverName("site.pid", 77, hex), "site.pid.ravlo-77-" + hex);
    EXPECT_EQ(StopNoticeName("site.pid", 77, hex), "site.pid.ravlo-stop-77-" + hex);
    const struct {
        std::string name;
        unsigned long leftoverMaker;
        unsigned long noticeMaker;
    } cases[] = {
        {"site.pid.ravlo-77-" + hex, 77, 0},
        {"site.pid.ravlo-stop-77-" + hex, 0, 77},
        {"other.pid.ravlo-77-" + hex, 0, 0},
        {"site.pid.ravlo-77-" + hex + "0", 0, 0},
        {"site.pid.ravlo-77-0123456789ABCDEF", 0, 0},
        {"site.pid.ravlo--" + hex, 0, 0},
        {"site.pid.ravlo-12345678901-" + hex, 0, 0},
        {"site.pid.ravlo-7x-" + hex, 0, 0},
        {"site.pid", 0, 0},
    };
    for (const auto& [name, leftoverMaker, noticeMaker] : cases) {
        EXPECT_EQ(LeftoverMaker(name, "site.pid"), leftoverMaker) << name;
        EXPECT_EQ(StopNoticeMaker(name, "site.pid"), noticeMaker) << name;
    }
}

// A notice's end is a number of milliseconds and a line feed; what it
// promises is never later than the longest stop from now, so that nothing
// written there can make a start wait longer, or overflow its clock.
TEST(StopNotice, PromisesNoMoreThanTheLongestStop) {
    constexpr long long NOW = 1'000'000;
    const struct {
        std::string content;
        long long end;
        long long promised;
    } cases[] = {
        {"1012000\n", 1'012'000, 1'012'000},
        {"5\n", 5, 5},  // over already
        {"999999999999999999\n", 999'999'999'999'999'999, NOW + LONGEST_STOP_MS},
        {std::to_string(NOW + LONGEST_STOP_MS + 1) + "\n", NOW + LONGEST_STOP_MS + 1,
         NOW + LONGEST_STOP_MS},
        {"9999999999999999999\n", -1, -1},  // more digits than it may have
        {"1012000", -1, -1},
        {"\n", -1, -1},
        {"-5\n", -1, -1},
        {"12 \n", -1, -1},
    };
    for (const auto& [content, end, promised] : cases) {
        EXPECT_EQ(StopNoticeEnd(content), end) << ::testing::PrintToString(content);
        EXPECT_EQ(PromisedEnd(content, NOW), promised) << ::testing::PrintToString(content);
    }
}

// Is this the recorded program? The facts each system gathers, for a start
// and for a stop: a start refuses wherever the program may run, a stop
// signals nothing it cannot tell. What costs a look at every process (what
// the recorded process started) or at the program's file is asked only where
// the answer turns on it.
TEST(IsRecordedProgram, DecidesOnTheFactsAsAStartOrAStopMust) {
    using S = StartAgainstWrite;
    const auto facts = [](Seen seen, bool recorded, bool reused, S started, bool others = false) {
        ProcessFacts made;
        made.seen = seen;
        made.recorded = recorded;
        made.numberReused = reused;
        made.started = started;
        made.othersProcess = others;
        return made;
    };
    const auto with = [](ProcessFacts made, bool ProcessFacts::*fact) {
        made.*fact = true;
        return made;
    };
    const ProcessFacts recordedAlive = facts(Seen::Alive, true, false, S::Before);
    const struct {
        const char* what;
        ProcessFacts facts;
        bool remains;      // what the recorded process started runs on
        bool runsProgram;  // the process runs the start's program
        Verdict start;
        Verdict stop;  // and a status
    } cases[] = {
        {"the recorded process", facts(Seen::Alive, true, false, S::Before), false, false,
         Verdict::Runs, Verdict::Runs},
        {"another process with the recorded number", facts(Seen::Alive, true, true, S::Within),
         true, true, Verdict::Ended, Verdict::Ended},
        {"the recorded process gone, what it started runs",
         facts(Seen::Ended, true, false, S::Before), true, false, Verdict::Runs, Verdict::Runs},
        {"the recorded process gone, and all it started",
         facts(Seen::Ended, true, false, S::Before), false, false, Verdict::Ended, Verdict::Ended},
        {"another's zombie with the recorded number", facts(Seen::Ended, true, true, S::Before),
         true, false, Verdict::Ended, Verdict::Ended},
        {"no record, gone, what it started runs (Windows)",
         facts(Seen::Ended, false, false, S::Before), true, false, Verdict::Runs, Verdict::Runs},
        {"hidden, or no /proc, or may not be asked", facts(Seen::Unseen, true, false, S::Before),
         false, false, Verdict::Runs, Verdict::CannotTell},
        {"another user's process", facts(Seen::Alive, false, false, S::Within, true), true, true,
         Verdict::Ended, Verdict::Ended},
        {"another user's recorded process", facts(Seen::Alive, true, false, S::Before, true), true,
         true, Verdict::Ended, Verdict::Ended},
        {"another user's, recorded in root's file",
         with(facts(Seen::Alive, true, false, S::Before, true), &ProcessFacts::fileIsRoots), false,
         false, Verdict::Runs, Verdict::Runs},
        {"a PID too large, or this ravlo's own", with(recordedAlive, &ProcessFacts::impossiblePid),
         true, true, Verdict::Ended, Verdict::Ended},
        {"written in another PID namespace", with(recordedAlive, &ProcessFacts::otherNamespace),
         true, true, Verdict::OtherNamespace, Verdict::OtherNamespace},
        {"no record, started just before the write", facts(Seen::Alive, false, false, S::Within),
         false, false, Verdict::Runs, Verdict::Runs},
        {"no record, started after the write, the same program",
         facts(Seen::Alive, false, false, S::After), false, true, Verdict::Runs, Verdict::Ended},
        {"no record, started after the write, another program",
         facts(Seen::Alive, false, false, S::After), false, false, Verdict::Ended, Verdict::Ended},
        {"no record, started long before the write, the same program",
         facts(Seen::Alive, false, false, S::Before), false, true, Verdict::Runs,
         Verdict::CannotTell},
        {"no record, started long before the write, another program",
         facts(Seen::Alive, false, false, S::Before), false, false, Verdict::Ended,
         Verdict::CannotTell},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        for (const Asker asker : {Asker::Start, Asker::Stop, Asker::Status}) {
            int remainsAsked = 0;
            int programAsked = 0;
            const Verdict verdict = IsRecordedProgram(
                testCase.facts, asker,
                [&] {
                    ++remainsAsked;
                    return testCase.remains;
                },
                [&] {
                    ++programAsked;
                    return testCase.runsProgram;
                });
            EXPECT_EQ(verdict, asker == Asker::Start ? testCase.start : testCase.stop)
                << (asker == Asker::Start  ? "start"
                    : asker == Asker::Stop ? "stop"
                                           : "status");
            if (testCase.facts.seen != Seen::Ended) {
                EXPECT_EQ(remainsAsked, 0) << "a look at every process, where one has the PID";
            }
            EXPECT_LE(programAsked, asker == Asker::Start ? 1 : 0)
                << "a stop or a status asks no program";
        }
    }
}

// Where a process's start falls against the file's write: within the
// seconds before it, and the times' stray either way, is the start that
// wrote it; later is another process; much earlier, a file written since.
TEST(PlaceStart, TellsTheStartThatWroteTheFile) {
    constexpr long long S = 1'000'000'000;
    constexpr long long WRITTEN = 1000 * S;
    const struct {
        long long start;
        StartAgainstWrite placed;
    } cases[] = {
        {WRITTEN, StartAgainstWrite::Within},
        {WRITTEN - 7 * S, StartAgainstWrite::Within},
        {WRITTEN - 7 * S - 1, StartAgainstWrite::Before},
        {WRITTEN - 3600 * S, StartAgainstWrite::Before},
        {WRITTEN + 2 * S, StartAgainstWrite::Within},
        {WRITTEN + 2 * S + 1, StartAgainstWrite::After},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PlaceStart(testCase.start, WRITTEN), testCase.placed)
            << (testCase.start - WRITTEN) << " ns from the write";
    }
    EXPECT_EQ(EarliestStartNs(WRITTEN), WRITTEN - 7 * S);
}

// Which file may be believed, the pid file or one beside it: a regular file
// of this user's own, or root's, with one name; nothing else. A status
// answers for another user's file as its owner is answered.
TEST(TrustOf, BelievesOnlyARegularFileThatNobodyElseCouldHaveWritten) {
    using K = FileKind;
    using O = FileOwner;
    const struct {
        FileFacts facts;
        PidFileProblem problem;
        PidFileProblem forStatus;
    } cases[] = {
        {{K::Missing, O::User, 1}, PidFileProblem::None, PidFileProblem::None},
        {{K::Regular, O::User, 1}, PidFileProblem::None, PidFileProblem::None},
        {{K::Regular, O::Admin, 1}, PidFileProblem::None, PidFileProblem::None},
        {{K::Regular, O::Other, 1}, PidFileProblem::OtherUsersFile, PidFileProblem::None},
        {{K::Regular, O::User, 2}, PidFileProblem::OtherNames, PidFileProblem::OtherNames},
        {{K::Regular, O::Admin, 2}, PidFileProblem::OtherNames, PidFileProblem::OtherNames},
        {{K::Link, O::User, 1}, PidFileProblem::SymbolicLink, PidFileProblem::SymbolicLink},
        {{K::Folder, O::User, 1}, PidFileProblem::Folder, PidFileProblem::Folder},
        {{K::Other, O::User, 1}, PidFileProblem::NotARegularFile, PidFileProblem::NotARegularFile},
        {{K::Other, O::Other, 2}, PidFileProblem::NotARegularFile, PidFileProblem::NotARegularFile},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(testCase.facts.kind) << " "
                     << static_cast<int>(testCase.facts.owner) << " " << testCase.facts.names);
        EXPECT_EQ(TrustOf(testCase.facts, Asker::Start), testCase.problem);
        EXPECT_EQ(TrustOf(testCase.facts, Asker::Stop), testCase.problem);
        EXPECT_EQ(TrustOf(testCase.facts, Asker::Status), testCase.forStatus);
    }
}

}  // namespace
