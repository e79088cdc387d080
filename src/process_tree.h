// Stopping a program that ravlo started, with everything it started in turn:
// asked first, as the system asks programs to end, and ended by force once
// the grace period is over. The stop's steps are written once
// (process_stop.cpp) over the primitives below, which each platform
// implements beside this header (process_tree_posix.cpp,
// process_tree_win32.cpp); the build picks one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "system.h"

struct ProgramStop {
    SystemError error = 0;  // 0: stopped; otherwise nothing was signalled
    bool forced = false;    // some of it had to be ended by force
    bool survived = false;  // and some of it still ran after that
};

// How long a stop waits for what it ended by force to be gone, at most.
constexpr unsigned FORCED_END_WAIT_MS = 5000;

// How long a stop with that grace period may take at most: the grace, the
// wait for what was ended by force, and a second for the rest.
constexpr unsigned long long LongestStopMs(unsigned graceSeconds) {
    return graceSeconds * 1000ULL + FORCED_END_WAIT_MS + 1000;
}

// The program as its pid file records it.
struct RecordedProgram {
    unsigned long processId = 0;
    // The recorded process, held since it was judged to be the program (a
    // pidfd on Linux, a handle on Windows), through which it is signalled
    // and waited on; -1 where there is none (it has ended, or the system
    // cannot pin it).
    std::intptr_t pinned = -1;
    // When the recorded process started, in the system's own units
    // (PidFileClaim::programStart), by which what it started is told from
    // later processes once it has ended; 0 where not known, and then only
    // the recorded process itself is the program.
    unsigned long long start = 0;
    // Once the recorded process has ended, its number is free, and any
    // user's process may take it and start others in its name: only a
    // process of this user (by real user) can then be what it started.
    // Linux: the file's owner (PidFileClaim::programUser), -1 where not
    // known, and then nothing is; Windows: this ravlo's user, always.
    long long user = -1;
};

// Asks the program to end (the recorded process and what it started, which
// may outlive it), waits until it has, for at most the grace period, then
// ends by force whatever still runs. Returns as soon as it has ended.
ProgramStop StopProgram(const RecordedProgram& recorded, unsigned graceSeconds);

// What the recorded process started and runs on after it has ended
// (crashed, or was ended by force), by PID, in order: on POSIX the processes
// of the session it led, started no earlier than it, of its user; on
// Windows the processes whose parent had its PID, created after it, of this
// user, and theirs. With no start known, nothing can be told: none. (pinned
// is not used.)
std::vector<unsigned long> RunsOn(const RecordedProgram& recorded);

// --- The primitives of a stop ---------------------------------------------

// What a stop holds of the program while it works: which processes it is,
// and what the system needs to reach them. Each system defines it.
struct RunningProgram;
struct ReleaseRunningProgram {
    void operator()(RunningProgram* program) const;
};
using HeldProgram = std::unique_ptr<RunningProgram, ReleaseRunningProgram>;

// Finds the program; none where nothing of it is left to stop (error 0) or
// it cannot be reached (the error).
HeldProgram FindRunningProgram(const RecordedProgram& recorded, SystemError& error);

// Asks every process of the program to end, as the system asks programs;
// asked tells whether any could be asked (one that cannot is ended at
// once). 0, or the error where none could be reached.
SystemError AskToEnd(RunningProgram& program, bool& asked);

// Ends by force what still runs of the program; whether anything was.
bool EndByForce(RunningProgram& program);

// Waits until nothing of the program runs, or until the deadline on the
// boot's clock (clock.h); whether nothing does.
bool AwaitGone(RunningProgram& program, long long deadline);
