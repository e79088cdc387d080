// The stop and the status of the program that a pid file records: their
// reports, and the exit statuses that scripts read.
#pragma once

#include <string>

#include "invocation.h"

// A report, and the exit status that goes with it.
struct Outcome {
    std::string report;
    int status = 0;
};

// A stop (with its grace) or a status (request), from the folder that
// --chdir names.
Outcome ActOnRecorded(Request request, const StartSetting& setting, unsigned graceSeconds);
