// The stop's one sequence (process_stop.cpp) over fakes of its primitives
// and of the clock: what it asks, how long it waits, when it forces, and
// what it says, with no process and no real second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "process_tree.h"

namespace {

// The program as the fakes play it: when it ends after each step (-1: it
// does not), and what each primitive answers.
struct Script {
    bool found = true;
    SystemError findError = 0;
    SystemError askError = 0;
    bool askable = true;
    long long endsAfterAskAt = -1;    // on the clock
    long long endsAfterForceAt = -1;  // on the clock, once forced
    bool forceEndsSomething = true;
};

Script script;
long long now = 0;
std::vector<std::string> steps;
bool forced = false;

}  // namespace

long long BootMilliseconds() { return now; }
void PauseMilliseconds(unsigned milliseconds) { now += milliseconds; }

struct RunningProgram {};
void ReleaseRunningProgram::operator()(RunningProgram* program) const {
    steps.emplace_back("release");
    delete program;
}

HeldProgram FindRunningProgram(const RecordedProgram& /*recorded*/, SystemError& error) {
    steps.emplace_back("find");
    error = script.findError;
    return script.found && error == 0 ? HeldProgram(new RunningProgram) : nullptr;
}

SystemError AskToEnd(RunningProgram& /*program*/, bool& asked) {
    steps.emplace_back("ask");
    asked = script.askable;
    return script.askError;
}

bool EndByForce(RunningProgram& /*program*/) {
    steps.emplace_back("force");
    forced = true;
    return script.forceEndsSomething;
}

// Waits on the fake clock until the program ends or the deadline comes.
bool AwaitGone(RunningProgram& /*program*/, long long deadline) {
    steps.emplace_back("await " + std::to_string(deadline - now));
    const long long ends = forced ? script.endsAfterForceAt : script.endsAfterAskAt;
    if (ends >= 0 && ends <= deadline) {
        now = std::max(now, ends);
        return true;
    }
    now = deadline;
    return false;
}

namespace {

using Steps = std::vector<std::string>;

ProgramStop Stop(const Script& played, unsigned graceSeconds) {
    script = played;
    now = 0;
    steps.clear();
    forced = false;
    return StopProgram({42, -1, 0, -1}, graceSeconds);
}

TEST(StopProgram, AsksWaitsTheGraceThenForces) {
    const struct {
        const char* what;
        Script script;
        SystemError error;
        bool forced;
        bool survived;
        Steps steps;
    } cases[] = {
        {"ends when asked",
         {true, 0, 0, true, 1500, -1, true},
         0,
         false,
         false,
         {"find", "ask", "await 10000", "release"}},
        {"ends when forced",
         {true, 0, 0, true, -1, 10100, true},
         0,
         true,
         false,
         {"find", "ask", "await 10000", "force", "await 5000", "release"}},
        {"survives the force",
         {true, 0, 0, true, -1, -1, true},
         0,
         true,
         true,
         {"find", "ask", "await 10000", "force", "await 5000", "release"}},
        {"cannot be asked: forced at once",
         {true, 0, 0, false, -1, 100, true},
         0,
         true,
         false,
         {"find", "ask", "await 0", "force", "await 5000", "release"}},
        {"gone as the force came",
         {true, 0, 0, true, -1, 10000, false},
         0,
         false,
         false,
         {"find", "ask", "await 10000", "force", "await 5000", "release"}},
        {"nothing left to stop", {false, 0, 0, true, -1, -1, true}, 0, false, false, {"find"}},
        {"cannot be reached", {false, 5, 0, true, -1, -1, true}, 5, false, false, {"find"}},
        {"the ask refused: nothing signalled",
         {true, 1, 0, true, -1, -1, true},
         1,
         false,
         false,
         {"find"}},
        {"the ask refused",
         {true, 0, 1, true, -1, -1, true},
         1,
         false,
         false,
         {"find", "ask", "release"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const ProgramStop stop = Stop(testCase.script, 10);
        EXPECT_EQ(stop.error, testCase.error);
        EXPECT_EQ(stop.forced, testCase.forced);
        EXPECT_EQ(stop.survived, testCase.survived);
        EXPECT_EQ(steps, testCase.steps);
    }
}

}  // namespace
