// ravlo's entry and its one action: start a command line in the background
// and report the new process's PID or why the start failed.
#pragma once

#include <string>

#include "command_line.h"

// Starts commandLine detached; the one report on it: the new PID, or the
// program name as received and the system's reason.
std::string StartDetached(char* commandLine, const char* programName, const StartSetting& setting);
