// Reading a process's stat line: the command name, between parentheses, may
// hold any character, blanks and parentheses too, so the fields are read
// after its last ")"; a line cut short gives nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "procfs_posix.h"

namespace {

// The fields after the name, as Linux writes them: state, parent, group,
// session, fifteen more, then the start.
std::string LineNamed(const std::string& name, const std::string& state = "S") {
    return "4242 (" + name + ") " + state +
           " 1 4242 4242 0 -1 4194560 120 0 0 0 1 2 0 0 20 0 1 0 987654 1187840 172 "
           "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
}

TEST(ParseStat, ReadsTheFieldsAfterTheCommandNameWhateverItHolds) {
    for (const std::string name : {"sleep", "a b", "x) S 9 9 9", "))", "(", ""}) {
        SCOPED_TRACE(name);
        ProcStat stat;
        ASSERT_TRUE(ParseStat(LineNamed(name), stat));
        EXPECT_EQ(stat.state, 'S');
        EXPECT_EQ(stat.parent, 1);
        EXPECT_EQ(stat.group, 4242);
        EXPECT_EQ(stat.session, 4242);
        EXPECT_EQ(stat.start, 987654ULL);
    }
    ProcStat zombie;
    ASSERT_TRUE(ParseStat(LineNamed("sh", "Z"), zombie));
    EXPECT_TRUE(HasEnded(zombie.state));
    const std::string whole = LineNamed("sh");
    for (const std::string& cut :
         {std::string(), std::string("4242 (sh"), whole.substr(0, whole.find(" 987654")),
          std::string("4242 (sh) S x 1")}) {
        ProcStat stat;
        EXPECT_FALSE(ParseStat(cut, stat)) << cut;
    }
}

// A child of the test's, as /proc shows it: its parent, group, session and
// start. (Not the test itself: an emulator, qemu-user, writes a process's
// own stat line itself, with zeros in most fields.)
TEST(ReadStat, ReadsAChildOfTheTest) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    ProcStat stat;
    EXPECT_TRUE(ReadStat(child, stat));
    EXPECT_EQ(stat.parent, getpid());
    EXPECT_EQ(stat.session, getsid(0));
    EXPECT_EQ(stat.group, getpgrp());
    EXPECT_GT(stat.start, 0ULL);
    EXPECT_FALSE(HasEnded(stat.state));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
