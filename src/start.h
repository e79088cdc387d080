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
};

// Starts commandLine detached; the one report on it: the new PID, or the
// program name as received and the system's reason.
StartOutcome StartDetached(char* commandLine, const char* programName, const StartSetting& setting);
