// The pid file's protocol over the in-memory store and the test's clock
// (pid_file_fakes.h): the waits for the lock and for stops, racing claims,
// what earlier starts left, names that collide and writes that fail, each
// shown in no real time at all.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pid_file.h"
#include "pid_file_fakes.h"
#include "pid_file_store.h"

namespace {

using fakes::NewWorld;
using fakes::RandomDigitsAt;
using fakes::TheWorld;
using Files = std::map<std::string, std::string>;

const std::string FILE_NAME = "site.pid";
const ProgramFile PROGRAM = [] { return std::string("/usr/bin/server"); };
constexpr long long FOR_GOOD = 1LL << 60;
constexpr unsigned long OTHER_RAVLO = 77;  // a ravlo other than this one, where it runs

PidFileClaim StartClaim() { return ClaimPidFile(FILE_NAME, PROGRAM); }

std::string Notice(unsigned long maker) {
    return StopNoticeName(FILE_NAME, maker, RandomDigitsAt(999));
}

std::string Leftover(unsigned long maker, unsigned random = 998) {
    return LeftoverName(FILE_NAME, maker, RandomDigitsAt(random));
}

// Released, a claim leaves no handle open and no lock held.
void ExpectReleasedWhole(PidFileClaim& claim) {
    ReleasePidFile(claim);
    EXPECT_TRUE(TheWorld().open.empty()) << TheWorld().open.begin()->second;
    EXPECT_EQ(TheWorld().lockHolder, -1);
}

class PidFileProtocol : public testing::Test {
protected:
    void SetUp() override { NewWorld(); }
};

TEST_F(PidFileProtocol, AStartClaimsRecordsAndLeavesTheFileAlone) {
    PidFileClaim claim = StartClaim();
    ASSERT_EQ(claim.state, PidFileState::Claimed);
    EXPECT_EQ(TheWorld().now, 0) << "no wait for a free lock";
    const PidRecord record = RecordPid(claim, 4242);
    EXPECT_EQ(record.error, 0u);
    ExpectReleasedWhole(claim);
    EXPECT_EQ(TheWorld().files, (Files{{FILE_NAME, "4242\n"}}));
}

// How long a start waits for the lock, by the fake clock: 10 s for another
// holder, longer only while this user's stop, whose ravlo runs, says so.
TEST_F(PidFileProtocol, AStartWaitsForTheLockAsLongAsItMayAndNoLonger) {
    const struct {
        const char* what;
        long long heldUntil;
        Files folder;  // what lies beside the file
        bool othersNotice;
        bool claimed;
        long long from, to;  // when the claim returns
        Files after;
    } cases[] = {
        {"held a while", 3000, {}, false, true, 3000, 3020, {}},
        {"held for good", FOR_GOOD, {}, false, false, 10000, 10020, {}},
        {"a stop's notice",
         FOR_GOOD,
         {{Notice(OTHER_RAVLO), "25000\n"}},
         false,
         false,
         35000,
         35040,
         {{Notice(OTHER_RAVLO), "25000\n"}}},
        {"a stop that ends in time",
         20000,
         {{Notice(OTHER_RAVLO), "25000\n"}},
         false,
         true,
         20000,
         20020,
         {{Notice(OTHER_RAVLO), "25000\n"}}},
        {"another user's notice",
         FOR_GOOD,
         {{Notice(OTHER_RAVLO), "25000\n"}},
         true,
         false,
         10000,
         10020,
         {{Notice(OTHER_RAVLO), "25000\n"}}},
        {"the notice of a stop whose ravlo ended",
         FOR_GOOD,
         {{Notice(55), "25000\n"}},
         false,
         false,
         10000,
         10020,
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        NewWorld();
        TheWorld().lockHeldUntil = testCase.heldUntil;
        TheWorld().files = testCase.folder;
        TheWorld().processes = {OTHER_RAVLO};
        if (testCase.othersNotice) {
            TheWorld().notOwn = {Notice(OTHER_RAVLO)};
        }
        PidFileClaim claim = StartClaim();
        EXPECT_EQ(claim.state, testCase.claimed ? PidFileState::Claimed : PidFileState::Failed);
        if (!testCase.claimed) {
            EXPECT_EQ(claim.error, LOCK_HELD_TOO_LONG);
        }
        EXPECT_GE(TheWorld().now, testCase.from);
        EXPECT_LE(TheWorld().now, testCase.to);
        ExpectReleasedWhole(claim);
        EXPECT_EQ(TheWorld().files, testCase.after);
    }
}

TEST_F(PidFileProtocol, ALockFileOfAnotherUserIsRefusedAtOnce) {
    TheWorld().othersLockFile = true;
    PidFileClaim claim = StartClaim();
    EXPECT_EQ(claim.state, PidFileState::Failed);
    EXPECT_EQ(claim.problem, PidFileProblem::OthersLockFile);
    EXPECT_EQ(claim.problemPath, FILE_NAME + std::string(LOCK_MARK));
    EXPECT_EQ(TheWorld().now, 0);
    ExpectReleasedWhole(claim);
}

// Two starts at once: the second waits for the first, then finds its
// program running and starts nothing.
TEST_F(PidFileProtocol, RacingStartsGiveOneProgram) {
    PidFileClaim first = StartClaim();
    ASSERT_EQ(first.state, PidFileState::Claimed);
    TheWorld().duringPause = [&first] {
        if (TheWorld().now >= 500 && first.lock != -1) {
            TheWorld().verdicts[4242] = Verdict::Runs;
            EXPECT_EQ(RecordPid(first, 4242).error, 0u);
            ReleasePidFile(first);
        }
    };
    PidFileClaim second = StartClaim();
    EXPECT_EQ(second.state, PidFileState::Running);
    EXPECT_EQ(second.runningPid, 4242u);
    EXPECT_LT(TheWorld().now, 600);
    EXPECT_EQ(TheWorld().lockHolder, -1) << "a start that starts nothing keeps no lock";
    EXPECT_EQ(TheWorld().pinsAsked, 0) << "a start signals nothing, and pins nothing";
    ExpectReleasedWhole(second);
    EXPECT_EQ(TheWorld().files, (Files{{FILE_NAME, "4242\n"}}));
}

// A stop's claim of a running program keeps the lock, the process pinned
// and its start, which the stop needs to find what it started.
TEST_F(PidFileProtocol, AStopHoldsTheLockAndTheProgramItJudged) {
    TheWorld().files = {{FILE_NAME, "4242\n"}};
    TheWorld().verdicts[4242] = Verdict::Runs;
    PidFileClaim claim = ClaimPidFileForStopOrStatus(FILE_NAME, Asker::Stop);
    ASSERT_EQ(claim.state, PidFileState::Running);
    EXPECT_EQ(claim.runningPid, 4242u);
    EXPECT_EQ(claim.programStart, 42420u);
    EXPECT_NE(claim.pinned, -1);
    ReleasePidFile(claim);
    PidFileClaim status = ClaimPidFileForStopOrStatus(FILE_NAME, Asker::Status);
    EXPECT_EQ(status.state, PidFileState::Running);
    EXPECT_EQ(status.pinned, -1) << "a status signals nothing, and pins nothing";
    ExpectReleasedWhole(status);
    claim = ClaimPidFileForStopOrStatus(FILE_NAME, Asker::Stop);
    EXPECT_EQ(TheWorld().lockHolder, claim.lock);
    ExpectReleasedWhole(claim);
}

// What earlier starts left beside the file: adopted where its program runs
// and its ravlo is gone, removed where both have ended, kept while its
// ravlo may still be at work, never believed where it is not the user's.
TEST_F(PidFileProtocol, LeftoversAreAdoptedRemovedOrKept) {
    const struct {
        const char* what;
        unsigned long maker;
        std::string content;
        bool runs;
        bool notOwn;
        PidFileState state;
        Files after;
    } cases[] = {
        {"its program runs",
         55,
         "4242\n",
         true,
         false,
         PidFileState::Running,
         {{FILE_NAME, "4242\n"}}},
        {"all has ended", 55, "4242\n", false, false, PidFileState::Claimed, {}},
        {"ended before it wrote", 55, "", false, false, PidFileState::Claimed, {}},
        {"its ravlo is at work",
         OTHER_RAVLO,
         "",
         false,
         false,
         PidFileState::Claimed,
         {{Leftover(OTHER_RAVLO), ""}}},
        {"another user's",
         55,
         "4242\n",
         true,
         true,
         PidFileState::Claimed,
         {{Leftover(55), "4242\n"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        NewWorld();
        TheWorld().processes = {OTHER_RAVLO};
        TheWorld().files = {{Leftover(testCase.maker), testCase.content}};
        if (testCase.runs) {
            TheWorld().verdicts[4242] = Verdict::Runs;
        }
        if (testCase.notOwn) {
            TheWorld().notOwn = {Leftover(testCase.maker)};
        }
        PidFileClaim claim = ClaimPidFileForStopOrStatus(FILE_NAME, Asker::Stop);
        EXPECT_EQ(claim.state, testCase.state);
        if (testCase.state == PidFileState::Running) {
            EXPECT_EQ(claim.runningPid, 4242u);
            EXPECT_EQ(claim.programStart, 42420u);
        }
        ExpectReleasedWhole(claim);
        EXPECT_EQ(TheWorld().files, testCase.after);
    }
}

// While the file's own program runs, a leftover whose program runs too is
// not put in its place.
TEST_F(PidFileProtocol, ALeftoverNeverReplacesAFileWhoseProgramRuns) {
    TheWorld().files = {{FILE_NAME, "5000\n"}, {Leftover(55), "4242\n"}};
    TheWorld().verdicts = {{5000, Verdict::Runs}, {4242, Verdict::Runs}};
    PidFileClaim claim = StartClaim();
    EXPECT_EQ(claim.state, PidFileState::Running);
    EXPECT_EQ(claim.runningPid, 5000u);
    ExpectReleasedWhole(claim);
    EXPECT_EQ(TheWorld().files, (Files{{FILE_NAME, "5000\n"}, {Leftover(55), "4242\n"}}));
}

// The new file's name is tried again only where one of that name exists.
TEST_F(PidFileProtocol, TheNewFileTakesAFreeNameAndStopsAtOtherErrors) {
    TheWorld().processes = {TheWorld().ownPid};  // so its own names are left alone
    TheWorld().files = {{Leftover(TheWorld().ownPid, 0), ""}, {Leftover(TheWorld().ownPid, 1), ""}};
    PidFileClaim claim = StartClaim();
    ASSERT_EQ(claim.state, PidFileState::Claimed);
    EXPECT_EQ(claim.replacementName, Leftover(TheWorld().ownPid, 2));
    EXPECT_EQ(TheWorld().makeTries, 3);
    ExpectReleasedWhole(claim);
    EXPECT_EQ(TheWorld().files.size(), 2u) << "the new file goes with an unrecorded claim";

    NewWorld();
    TheWorld().makeError = 28;  // no space left
    claim = StartClaim();
    EXPECT_EQ(claim.state, PidFileState::Failed);
    EXPECT_EQ(claim.error, 28u);
    EXPECT_EQ(TheWorld().makeTries, 1);
    ExpectReleasedWhole(claim);

    NewWorld();
    TheWorld().processes = {TheWorld().ownPid};
    for (unsigned random = 0; random < 8; ++random) {
        TheWorld().files[Leftover(TheWorld().ownPid, random)] = "";
    }
    claim = StartClaim();
    EXPECT_EQ(claim.state, PidFileState::Failed);
    EXPECT_EQ(TheWorld().makeTries, 8);
    ExpectReleasedWhole(claim);
}

// A PID that could not be put in place is kept beside the file, and the
// next start, once this ravlo is gone, takes it for the file's.
TEST_F(PidFileProtocol, APidThatCouldNotBePutInPlaceIsKeptAndHonoured) {
    PidFileClaim claim = StartClaim();
    ASSERT_EQ(claim.state, PidFileState::Claimed);
    TheWorld().putInPlaceError = 13;
    const PidRecord record = RecordPid(claim, 4242);
    EXPECT_EQ(record.error, 13u);
    EXPECT_EQ(record.keptIn, Leftover(TheWorld().ownPid, 0));
    ExpectReleasedWhole(claim);
    EXPECT_EQ(TheWorld().files, (Files{{record.keptIn, "4242\n"}}));

    TheWorld().putInPlaceError = 0;
    TheWorld().ownPid = 200;
    TheWorld().verdicts[4242] = Verdict::Runs;
    PidFileClaim next = StartClaim();
    EXPECT_EQ(next.state, PidFileState::Running);
    EXPECT_EQ(next.runningPid, 4242u);
    ExpectReleasedWhole(next);
    EXPECT_EQ(TheWorld().files, (Files{{FILE_NAME, "4242\n"}}));
}

TEST_F(PidFileProtocol, AFileThatHoldsNoPidIsNeverOverwritten) {
    TheWorld().files = {{FILE_NAME, "#!/bin/sh\n"}};
    PidFileClaim claim = StartClaim();
    EXPECT_EQ(claim.state, PidFileState::Failed);
    EXPECT_EQ(claim.problem, PidFileProblem::NotAPidFile);
    ExpectReleasedWhole(claim);
    EXPECT_EQ(TheWorld().files, (Files{{FILE_NAME, "#!/bin/sh\n"}}));
}

}  // namespace
