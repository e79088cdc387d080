// The start: the command line started in the background, its PID kept
// in the pid file where one is asked for; the one report on it.
#pragma once

#include <string>

#include "invocation.h"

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
// program name as received and the system's reason. With a wait, it then
// waits that long at most for the program to end (or to be ready), and
// tells the outcome as start_wait.h says.
StartOutcome StartDetached(char* commandLine, const char* programName, const StartSetting& setting,
                           const StartWait& wait = {});
