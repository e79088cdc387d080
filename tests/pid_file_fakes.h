// An in-memory pid-file store and a clock that only the test moves, behind
// pid_file_store.h and clock.h: the protocol (pid_file.cpp) runs over them
// as it runs over a system's, so a test can race claims, hold a lock past
// its limit or make a name collide without one process or one real second.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pid_file.h"

namespace fakes {

struct World {
    long long now = 0;  // the boot's clock, in milliseconds
    // Called at each pause with the clock already moved on: what happens
    // meanwhile (another ravlo lets go of the lock, a program starts).
    std::function<void()> duringPause;

    // The pid file's folder: each name with its content, and those that
    // are not this user's own (another user's, or with other names).
    std::map<std::string, std::string> files;
    std::set<std::string> notOwn;

    // The lock: held by another ravlo until that time (-1: free; a very
    // large time: for good); or not this user's own lock file.
    long long lockHeldUntil = -1;
    bool othersLockFile = false;
    std::intptr_t lockHolder = -1;  // the lock handle of the claim that holds it here

    // The processes there are, and what a judgement of each PID says.
    std::set<unsigned long> processes;
    std::map<long long, Verdict> verdicts;  // Ended where not named
    std::set<long long> crashed;            // those that run on only in what they started

    unsigned long ownPid = 100;
    unsigned randomCount = 0;   // the random digits are a counter: a test can make them collide
    SystemError makeError = 0;  // what making a file beside the pid file fails with
    SystemError putInPlaceError = 0;
    int makeTries = 0;  // how often a file beside was made or tried
    int pinsAsked = 0;  // how often a judgement was asked to pin the process

    // Every handle the store gave that is not closed yet, by what it holds.
    std::map<std::intptr_t, std::string> open;
    std::intptr_t nextHandle = 3;
};

// The world the fakes act on, new for each test.
World& TheWorld();
void NewWorld();

// The random digits that the counter's next value gives.
std::string RandomDigitsAt(unsigned count);

}  // namespace fakes
