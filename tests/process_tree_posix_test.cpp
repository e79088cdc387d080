// Which processes a stop signals on POSIX (process_tree_posix.cpp, with the
// stop's sequence), over a fake of what /proc and the kernel show
// (procfs_posix.h) and a clock the test moves: a table of processes that
// the test edits at the moment it chooses, between a stop's listing and its
// signal too. Every PID is above the kernel's largest, so that a signal
// that would go by number reaches no real process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "process_tree.h"
#include "procfs_posix.h"

namespace {

constexpr uid_t OWNER = 1000;  // who wrote the pid file
constexpr uid_t STRANGER = 1001;

struct FakeProcess {
    ProcStat stat;
    bool endsWhenAsked = true;
    uid_t user = OWNER;  // its real user
};

// Who got which signal: the process by its number and its start.
struct Signalled {
    pid_t pid;
    unsigned long long start;
    int signal;
    bool operator==(const Signalled& other) const {
        return pid == other.pid && start == other.start && signal == other.signal;
    }
};

std::map<pid_t, FakeProcess> processes;
std::vector<Signalled> signals;
long long now = 0;
// Called as a pidfd is opened, before it pins anything: what happens
// between the stop's listing and its signal.
std::function<void(pid_t)> beforePin;

// A pidfd names the process it was opened on, by number and start; the
// numbers handed out are far above any descriptor the test holds.
constexpr int FIRST_PIDFD = 1 << 20;
std::vector<std::pair<pid_t, unsigned long long>> pidfds;

void Deliver(FakeProcess& process, pid_t pid, int signal) {
    signals.push_back({pid, process.stat.start, signal});
    if (signal == SIGKILL || (signal == SIGTERM && process.endsWhenAsked)) {
        process.stat.state = 'Z';  // its parent is not this test: it stays a zombie
    }
}

}  // namespace

long long BootMilliseconds() { return now; }
void PauseMilliseconds(unsigned milliseconds) { now += milliseconds; }

bool HasEnded(char state) { return state == 'Z' || state == 'X'; }

bool ReadStat(pid_t pid, ProcStat& stat) {
    const auto found = processes.find(pid);
    if (found == processes.end()) {
        return false;
    }
    stat = found->second.stat;
    return true;
}

bool ForEachProcess(const std::function<void(pid_t, const ProcStat&)>& visit) {
    const std::map<pid_t, FakeProcess> listed = processes;
    for (const auto& [pid, process] : listed) {
        visit(pid, process.stat);
    }
    return true;
}

bool ProcessRealUser(long long pid, uid_t& user) {
    const auto found = processes.find(static_cast<pid_t>(pid));
    if (found == processes.end()) {
        return false;
    }
    user = found->second.user;
    return true;
}

int OpenPidfd(pid_t pid) {
    if (beforePin) {
        beforePin(pid);
    }
    const auto found = processes.find(pid);
    if (found == processes.end()) {
        errno = ESRCH;
        return -1;
    }
    pidfds.emplace_back(pid, found->second.stat.start);
    return FIRST_PIDFD + static_cast<int>(pidfds.size()) - 1;
}

int PidfdSignal(int pidfd, int signal) {
    const auto [pid, start] = pidfds.at(static_cast<std::size_t>(pidfd - FIRST_PIDFD));
    const auto found = processes.find(pid);
    if (found == processes.end() || found->second.stat.start != start ||
        HasEnded(found->second.stat.state)) {
        return ESRCH;  // the very process it named has gone
    }
    if (signal != 0) {
        Deliver(found->second, pid, signal);
    }
    return 0;
}

namespace {

constexpr pid_t LEADER = 5000000;  // above the kernel's largest PID (4194304)
constexpr unsigned long long LEADER_START = 1000;

FakeProcess Process(pid_t group, pid_t session, unsigned long long start, bool endsWhenAsked,
                    uid_t user = OWNER) {
    FakeProcess process;
    process.user = user;
    process.stat.state = 'S';
    process.stat.group = group;
    process.stat.session = session;
    process.stat.start = start;
    process.endsWhenAsked = endsWhenAsked;
    return process;
}

class ProcessTreePosix : public testing::Test {
protected:
    void SetUp() override {
        processes.clear();
        signals.clear();
        pidfds.clear();
        beforePin = nullptr;
        now = 0;
    }
};

// A member listed by the stop may end, and its number go to another process,
// before the stop signals it: the stop signals what it pinned only after it
// has seen, again, that the number is still that member's.
TEST_F(ProcessTreePosix, AMembersNumberTakenSinceTheListingIsNeverSignalled) {
    static constexpr pid_t MEMBER = LEADER + 1;
    processes[LEADER] = Process(LEADER, LEADER, LEADER_START, true);
    processes[MEMBER] = Process(LEADER, LEADER, LEADER_START + 10, true);
    beforePin = [](pid_t pid) {
        if (pid == MEMBER) {
            processes[MEMBER] = Process(7, 7, LEADER_START + 500, true);  // a stranger
            beforePin = nullptr;
        }
    };
    const ProgramStop stop = StopProgram({LEADER, -1, LEADER_START, OWNER}, 10);
    EXPECT_EQ(stop.error, 0u);
    for (const Signalled& signalled : signals) {
        EXPECT_NE(signalled.start, LEADER_START + 500) << "the stranger got " << signalled.signal;
    }
    EXPECT_EQ(signals.front(), (Signalled{LEADER, LEADER_START, SIGTERM}));
}

// Who is the program, by the table: the recorded process's session or group,
// never what started before it, never a later process that got its number.
TEST_F(ProcessTreePosix, OnlyWhatTheRecordedProcessStartedIsSignalled) {
    constexpr pid_t OTHER = LEADER + 1;
    constexpr pid_t THIRD = LEADER + 2;
    const struct {
        const char* what;
        std::map<pid_t, FakeProcess> table;
        std::vector<Signalled> signals;
        unsigned long long start = LEADER_START;  // as the record has it; 0: not known
    } cases[] = {
        {"a session: its members, in any group",
         {{LEADER, Process(LEADER, LEADER, LEADER_START, true)},
          {OTHER, Process(OTHER, LEADER, LEADER_START + 5, true)},
          {THIRD, Process(THIRD, 7, LEADER_START + 5, true)}},
         {{LEADER, LEADER_START, SIGTERM}, {OTHER, LEADER_START + 5, SIGTERM}}},
        // A shell's job: the group the recorded process leads, which an older
        // process of the shell's session may join; that one is not the program.
        {"a group: not what joined it from before",
         {{LEADER, Process(LEADER, 7, LEADER_START, true)},
          {OTHER, Process(LEADER, 7, LEADER_START - 5, true)},
          {THIRD, Process(LEADER, 7, LEADER_START + 5, true)}},
         {{LEADER, LEADER_START, SIGTERM}, {THIRD, LEADER_START + 5, SIGTERM}}},
        // The program has ended, and its number leads a session of another
        // process's since: nothing of that session is the program's.
        {"the number taken since",
         {{LEADER, Process(LEADER, LEADER, LEADER_START + 900, true)},
          {OTHER, Process(LEADER, LEADER, LEADER_START + 905, true)}},
         {}},
        // Crashed, with what it started running on: that is still the program.
        {"crashed, its session runs on",
         {{OTHER, Process(OTHER, LEADER, LEADER_START + 5, false)}},
         {{OTHER, LEADER_START + 5, SIGTERM}, {OTHER, LEADER_START + 5, SIGKILL}}},
        // Gone, and all of its session: another user's process took its
        // number, made a session of it and started another.
        {"gone, another user's session of its number",
         {{OTHER, Process(OTHER, LEADER, LEADER_START + 5, false, STRANGER)}},
         {}},
        // Gone, and its start not known (a record of another boot): nothing
        // tells what it started from what a later process of its number did.
        {"gone, its start not known",
         {{OTHER, Process(OTHER, LEADER, LEADER_START + 5, false)}},
         {},
         0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        SetUp();
        processes = testCase.table;
        const RecordedProgram recorded{LEADER, -1, testCase.start, OWNER};
        const bool remains = !RunsOn(recorded).empty();
        const ProgramStop stop = StopProgram(recorded, 10);
        EXPECT_EQ(stop.error, 0u);
        EXPECT_FALSE(stop.survived);
        EXPECT_EQ(signals, testCase.signals);
        if (processes.count(LEADER) == 0) {
            EXPECT_EQ(remains, !testCase.signals.empty()) << "what a status and a start say";
        }
    }
}

}  // namespace
