// Which processes a Windows stop ends (process_tree_win32.cpp, with the
// stop's sequence), over fakes of what Windows shows of processes
// (processes_win32.h) and of the clock: a table of processes, each with its
// parent's PID and its creation, that the test changes while the stop
// waits. The PIDs are far above any that Windows or Wine gives, so that
// the stop's asks (a console's Ctrl+Break, windows' WM_CLOSE) reach no real
// process and the program is ended by force at once.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "clock.h"
#include "process_tree.h"
#include "processes_win32.h"

namespace {

struct FakeProcess {
    unsigned long parent;
    std::uint64_t created;
    bool mine = true;  // runs as this user
    bool ended = false;
};

std::map<unsigned long, FakeProcess> processes;
std::set<unsigned long> ended;  // those the stop ended, by PID
long long now = 0;
std::function<void()> whileWaiting;  // called once, at the stop's first wait

}  // namespace

long long BootMilliseconds() { return now; }
void PauseMilliseconds(unsigned milliseconds) { now += milliseconds; }

std::vector<ListedProcess> ListProcesses() {
    std::vector<ListedProcess> listed;
    for (const auto& [id, process] : processes) {
        if (!process.ended) {
            listed.push_back({id, process.parent});
        }
    }
    return listed;
}

// A handle is the PID it opened.
OpenProcessHandle OpenToStop(unsigned long processId, SystemError& error) {
    const auto found = processes.find(processId);
    if (found == processes.end() || found->second.ended) {
        error = 87;  // ERROR_INVALID_PARAMETER, as Windows says of a PID it does not know
        return -1;
    }
    return static_cast<OpenProcessHandle>(processId);
}

std::uint64_t CreationOf(OpenProcessHandle process) {
    return processes.at(static_cast<unsigned long>(process)).created;
}

bool RunsAsThisUser(OpenProcessHandle process) {
    return processes.at(static_cast<unsigned long>(process)).mine;
}

bool AwaitEnded(OpenProcessHandle process, unsigned long milliseconds) {
    if (whileWaiting) {
        const std::function<void()> happen = whileWaiting;
        whileWaiting = nullptr;
        happen();
    }
    const bool hasEnded = processes.at(static_cast<unsigned long>(process)).ended;
    if (!hasEnded) {
        now += milliseconds;
    }
    return hasEnded;
}

bool Terminate(OpenProcessHandle process) {
    const auto processId = static_cast<unsigned long>(process);
    processes.at(processId).ended = true;
    ended.insert(processId);
    return true;
}

void CloseProcess(OpenProcessHandle /*process*/) {}

namespace {

constexpr unsigned long RECORDED = 0x7FFF0000;
constexpr std::uint64_t START = 1000;

TEST(ProcessTreeWin32, WhatTheRecordedProcessStartedIsEndedAndNothingElse) {
    constexpr unsigned long CHILD = RECORDED + 4;
    constexpr unsigned long GRANDCHILD = RECORDED + 8;
    constexpr unsigned long OLDER = RECORDED + 12;  // its parent had the recorded PID before
    constexpr unsigned long ITS_CHILD = RECORDED + 16;
    const struct {
        const char* what;
        bool crashed;  // the recorded process has ended: what it started is the program
        std::map<unsigned long, FakeProcess> table;
        std::set<unsigned long> ended;
    } cases[] = {
        {"its descendants",
         false,
         {{RECORDED, {1, START}}, {CHILD, {RECORDED, START + 5}}, {GRANDCHILD, {CHILD, START + 9}}},
         {RECORDED, CHILD, GRANDCHILD}},
        {"not what a process that had its PID before started",
         false,
         {{RECORDED, {1, START}}, {OLDER, {RECORDED, START - 5}}, {ITS_CHILD, {OLDER, START + 5}}},
         {RECORDED}},
        {"crashed: its children and theirs, not older ones",
         true,
         {{CHILD, {RECORDED, START + 5}},
          {GRANDCHILD, {CHILD, START + 9}},
          {OLDER, {RECORDED, START - 5}}},
         {CHILD, GRANDCHILD}},
        // Another user's process took an ended member's PID and started one
        // that names it as parent.
        {"not another user's, though it names a member as parent",
         false,
         {{RECORDED, {1, START}}, {CHILD, {RECORDED, START + 5, false}}},
         {RECORDED}},
        {"crashed: not another user's child of its PID",
         true,
         {{CHILD, {RECORDED, START + 5, false}}, {OLDER, {CHILD, START + 9}}},
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        processes = testCase.table;
        ended.clear();
        const ProgramStop stop = StopProgram(
            {RECORDED, testCase.crashed ? -1 : 1, testCase.crashed ? START : 0, -1}, 10);
        EXPECT_EQ(stop.error, 0u);
        EXPECT_EQ(ended, testCase.ended);
    }
}

// What the program starts while the stop waits is found before the force,
// after a crash too.
TEST(ProcessTreeWin32, WhatTheProgramStartsWhileTheStopWaitsIsEndedToo) {
    constexpr unsigned long CHILD = RECORDED + 4;
    static constexpr unsigned long LATE = RECORDED + 20;
    for (const bool crashed : {false, true}) {
        SCOPED_TRACE(crashed ? "crashed" : "running");
        processes = {{CHILD, {RECORDED, START + 5}}};
        if (!crashed) {
            processes[RECORDED] = {1, START};
        }
        ended.clear();
        whileWaiting = [] { processes[LATE] = {CHILD, START + 50}; };
        const ProgramStop stop = StopProgram({RECORDED, crashed ? -1 : 1, START, -1}, 10);
        EXPECT_EQ(stop.error, 0u);
        EXPECT_TRUE(stop.forced);
        EXPECT_EQ(ended.count(LATE), 1u);
    }
}

}  // namespace
