// The start: the command line started in the background, its PID kept
// in the pid file where one is asked for; the one report on it.
#pragma once

#include <string>

#include "command_line.h"

struct StartOutcome {
    std::string report;
    // The pid file's program runs already: no fault, and nothing that a
    // report file, which keeps what went wrong, need keep.
    bool alreadyRunning = false;
    // Nothing was started, or (after a wait) the program ended with a fault:
    // what a start that waits tells by its exit status.
    bool failed = false;
};

// Starts commandLine detached; the one report on it: the new PID, or the
// program name as received and the system's reason. With waitSeconds, it
// then waits that long at most for the program to end, and where it did,
// says how: an end with a fault (another status, a signal) is a failed
// start, and an end of a program of which nothing runs on leaves no pid
// file that names it. A program that put itself in the background (it ended
// well, and what it started runs on) is started.
StartOutcome StartDetached(char* commandLine, const char* programName, const StartSetting& setting,
                           unsigned waitSeconds = 0);
