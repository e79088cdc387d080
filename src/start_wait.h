// The wait after a start (--wait, --ready): whether the program dies at
// once, comes up, or neither within the bound, told as the start's outcome.
#pragma once

#include <optional>
#include <string>

#include "invocation.h"
#include "readiness.h"
#include "start.h"
#include "system.h"

// A --ready condition made ready to be checked over the system's
// primitives: what it can know before the start.
struct ReadyCheck {
    ReadyCondition condition;
    std::vector<std::string> addresses;  // Tcp: the addresses tried
    long long startedAt = 0;             // File: the start, on the wall clock
    TextWatch watch;                     // Text
    unsigned long long readTo = 0;       // Text: how far the output was read
};

ReadyCheck PrepareReadyCheck(const ReadyCondition& condition);

// Where the condition holds before the program starts (another program has
// its port), the failed start's report: a wait would call that program
// ready. Nothing otherwise.
std::optional<std::string> HeldBeforeStart(ReadyCheck& check, const char* programName);

// The wait after a start that succeeded: the start's report where the
// program runs on (and was ready, where it is asked), or put itself in the
// background; where it ended within the wait, how, and, where that was with
// a fault, or it was not ready in time, the report of a failed start with
// the last lines of its log.
StartOutcome AwaitStarted(const DetachedProcess& process, const char* programName,
                          const StartSetting& setting, const StartWait& wait, ReadyCheck* check,
                          std::string report);
