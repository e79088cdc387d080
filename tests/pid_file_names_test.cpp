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

}  // namespace
