// The start: the command line started in the background, its PID kept
// in the pid file where one is asked for; the one report on it.
#pragma once

#include <string>

#include "command_line.h"

// Starts commandLine detached; the one report on it: the new PID, or the
// program name as received and the system's reason.
std::string StartDetached(char* commandLine, const char* programName, const StartSetting& setting);
