/*
 * Runs tables of cases against four functions: reading a ready condition from its argument,
 * spotting a text in output that arrives in pieces, cutting output to its last lines, and the loop
 * that waits for readiness, the program's end or a time bound. Each row holds an input and its
 * expected result, and SCOPED_TRACE names the row in a failure. The wait loop gets its clock,
 * sleep and condition check as functions, so PlayedWait can run a 5000 ms wait without sleeping
 * and record the time of each check.
 */
#include "readiness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReadReadyCondition, ReadsAPortAFileOrAText) {
    using Kind = ReadyCondition::Kind;
    const struct {
        const char* given;
        bool read;
        Kind kind;
        const char* host;
        unsigned port;
        // The expected path for a File row and the expected text for the others, so a Tcp row's ""
        // checks that text stayed empty. Rows with read false stop before this and the other
        // result columns are compared.
        const char* pathOrText;
    } cases[] = {
        {"tcp:8080", true, Kind::Tcp, "", 8080, ""},
        {"tcp:1", true, Kind::Tcp, "", 1, ""},
        {"tcp:65535", true, Kind::Tcp, "", 65535, ""},
        {"tcp:localhost:80", true, Kind::Tcp, "localhost", 80, ""},
        {"tcp:10.0.0.7:80", true, Kind::Tcp, "10.0.0.7", 80, ""},
        {"tcp:0.0.0.0:80", true, Kind::Tcp, "0.0.0.0", 80, ""},
        {"tcp:[::1]:8080", true, Kind::Tcp, "::1", 8080, ""},
        {"file:run/up", true, Kind::File, "", 0, "run/up"},
        {"file:a:b", true, Kind::File, "", 0, "a:b"},
        {"text:Listening on :8080", true, Kind::Text, "", 0, "Listening on :8080"},
        // No port, no path, no text, or no IP address (no name is looked up).
        {"tcp:0", false, Kind::Tcp, "", 0, ""},
        {"tcp:65536", false, Kind::Tcp, "", 0, ""},
        {"tcp:80x", false, Kind::Tcp, "", 0, ""},
        {"tcp:", false, Kind::Tcp, "", 0, ""},
        {"tcp::80", false, Kind::Tcp, "", 0, ""},
        {"tcp:::1:80", false, Kind::Tcp, "", 0, ""},
        {"tcp:example.com:80", false, Kind::Tcp, "", 0, ""},
        {"tcp:300.1.1.1:80", false, Kind::Tcp, "", 0, ""},
        {"tcp:1.2.3:80", false, Kind::Tcp, "", 0, ""},
        {"file:", false, Kind::File, "", 0, ""},
        {"text:", false, Kind::Text, "", 0, ""},
        {"8080", false, Kind::Tcp, "", 0, ""},
        {"TCP:8080", false, Kind::Tcp, "", 0, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.given);
        const std::optional<ReadyCondition> condition = ReadReadyCondition(testCase.given);
        ASSERT_EQ(condition.has_value(), testCase.read);
        if (!condition) {
            // A refused argument has no value, and reading through the empty optional below would
            // be undefined.
            continue;
        }
        EXPECT_EQ(condition->kind, testCase.kind);
        EXPECT_EQ(condition->host, testCase.host);
        EXPECT_EQ(condition->port, testCase.port);
        EXPECT_EQ(condition->kind == Kind::File ? condition->path : condition->text,
                  testCase.pathOrText);
        // The argument is kept whole, prefix included: "tcp:8080", not "8080".
        EXPECT_EQ(condition->given, testCase.given);
    }
}

// The text is found where the output's pieces cut it, and only once whole.
TEST(SeenIn, FindsTheTextAcrossThePiecesOfTheOutput) {
    const struct {
        std::vector<std::string> pieces;
        int seenAt;  // the piece that completes it; -1: never
    } cases[] = {
        {{"Listening on 8080\n"}, 0},
        {{"Listen", "ing on 80", "80\n"}, 2},
        {{"L", "i", "s", "t", "e", "n", "i", "n", "g", " on 8080"}, 9},
        {{"Listening on 808", "1\n", "8080"}, -1},
        {{"Listening on 80", "", "80"}, 2},
        {{"xListening on 8080"}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.pieces));
        // The watch carries a partial match from one piece to the next, so each row needs a fresh
        // one. "Listen", "ing on 80", "80\n" completes at index 2, while the "1" after "Listening
        // on 808" breaks the match for good.
        TextWatch watch{"Listening on 8080", ""};
        int seenAt = -1;
        for (std::size_t piece = 0; piece < testCase.pieces.size() && seenAt < 0; ++piece) {
            if (SeenIn(watch, testCase.pieces[piece])) {
                seenAt = static_cast<int>(piece);
            }
        }
        EXPECT_EQ(seenAt, testCase.seenAt);
    }
}

// Empty lines count as lines, and a last line without a newline gains one. A carriage return at a
// line's end is dropped, but one inside it becomes "?", so "1\r2\r" gives "1?2\n". Tabs stay.
TEST(LastLines, KeepsTheLastLinesEachEndedOnceAndNoControlCharacters) {
    const struct {
        std::string output;
        std::size_t count;
        std::string last;
    } cases[] = {
        {"", 10, ""},
        {"one\n", 10, "one\n"},
        {"one", 10, "one\n"},
        {"1\n2\n3\n", 2, "2\n3\n"},
        {"1\n2\n3", 2, "2\n3\n"},
        {"1\n2\n3\n", 3, "1\n2\n3\n"},
        {"\n\n\n", 2, "\n\n"},
        {"1\r\n2\r\n3\r\n", 2, "2\n3\n"},
        {"1\r2\r", 10, "1?2\n"},
        {"bell\a and \x1b[2J\tend\x7f\n", 10, "bell? and ?[2J\tend?\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.output));
        EXPECT_EQ(LastLines(testCase.output, testCase.count), testCase.last);
    }
}

// The wait over a clock that the test moves: the program ends, or the
// condition comes to hold, at a time the case gives.
struct PlayedWait {
    // Moved only by the wait function in Play.
    long long now = 0;
    long long endsAt = -1;   // -1: runs on
    long long holdsAt = -1;  // -1: never
    std::vector<long long> checks;

    // The three functions capture this, so they read and change this object's clock while
    // AwaitReadyOrEnd runs.
    WaitOutcome Play(long long milliseconds) {
        const WaitSeams seams{[this] { return now; },
                              [this](long long waited) {
                                  EXPECT_GE(waited, 0);
                                  // A wait that would pass the end stops there and reports it: at
                                  // 690 with endsAt 700, a wait of 50 leaves the clock at 700, not
                                  // 740. The max keeps the clock from running backwards when the
                                  // end has already passed.
                                  if (endsAt >= 0 && now + waited >= endsAt) {
                                      now = std::max(now, endsAt);
                                      return true;
                                  }
                                  now += waited;
                                  return false;
                              },
                              [this] {
                                  checks.push_back(now);
                                  return holdsAt >= 0 && now >= holdsAt;
                              }};
        return AwaitReadyOrEnd(seams, milliseconds);
    }
};

TEST(AwaitReadyOrEnd, EndsAtTheEndAtReadinessOrAtTheBound) {
    const struct {
        const char* what;
        long long endsAt;
        long long holdsAt;
        WaitOutcome outcome;
        // An upper limit, not an exact time: readiness at 1234 may fall just after a check and be
        // seen up to 50 ms later.
        long long returnsBy;  // on the played clock
    } cases[] = {
        {"ready at once", -1, 0, WaitOutcome::Ready, 0},
        {"ready later", -1, 1234, WaitOutcome::Ready, 1234 + 50},
        {"ends first", 700, 1234, WaitOutcome::Ended, 700},
        {"ends the moment it is ready", 1234, 1234, WaitOutcome::Ended, 1234 + 50},
        {"never ready", -1, -1, WaitOutcome::NotReady, 5000},
        {"ready too late", -1, 6000, WaitOutcome::NotReady, 5000},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        PlayedWait wait;
        wait.endsAt = testCase.endsAt;
        wait.holdsAt = testCase.holdsAt;
        EXPECT_EQ(wait.Play(5000), testCase.outcome);
        EXPECT_LE(wait.now, testCase.returnsBy);
        // Checked at once, then never faster than every 20 ms, nor slower
        // than every 50.
        ASSERT_FALSE(wait.checks.empty());
        EXPECT_EQ(wait.checks.front(), 0);
        for (std::size_t check = 1; check < wait.checks.size(); ++check) {
            const long long gap = wait.checks[check] - wait.checks[check - 1];
            // A check at the bound is exempt from the minimum gap, since the last wait may be cut
            // short to end at 5000.
            if (wait.checks[check] < 5000) {
                EXPECT_GE(gap, FIRST_CHECK_MS);
            }
            EXPECT_LE(gap, 50);
        }
    }
}

}  // namespace
