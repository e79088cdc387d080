// The logon entries' actions (--logon, --no-logon, --logons): what each
// writes, removes or lists, and its report and exit status (0 done, 1 a
// place that could not be written or no such entry).
#pragma once

#include "invocation.h"
#include "stop_status.h"

// Writes the entry that runs the line's start at each logon: ravlo by its
// full path, the start options with their paths made absolute (and a
// report file where the line names none), the program and its parameters.
// Starts nothing.
Outcome WriteLogon(const Invocation& invocation, int argumentCount,
                   const char* const* argumentVector);

// Removes the entry from every place that holds it.
Outcome RemoveLogon(const std::string& name);

// Lists the entries: each name, then the line it runs.
Outcome ListLogons();
