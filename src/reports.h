// The reports ravlo writes, worded in one place, and where they go:
// standard output, or the file that --report names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invocation.h"
#include "logon_places.h"
#include "pid_file.h"
#include "system.h"

// "Process started: PID:N".
std::string StartReport(unsigned long processId);

// A path as a report shows it: an empty one as "", so that the line still
// says which one.
std::string Shown(const std::string& path);

// A line of ravlo's own with the system's reason after the path it
// concerns, ending once.
std::string PathReason(const std::string& path, SystemError error);

// The first line of a failed start's report, with the program's name as
// given.
std::string FailureLine(const char* programName);

// How the started program ended within the wait: its PID, its exit status
// or the signal that ended it, how long it ran, and what it started and runs
// on, where anything does.
std::string EndReport(unsigned long processId, const ProgramEnd& end,
                      const std::vector<unsigned long>& runningOn);

// What the recorded process started and runs on: "what it started runs on
// as PID:A PID:B".
std::string RunningOn(const std::vector<unsigned long>& runningOn);

// A program that runs (running: "PID:N runs", or RunningOn's words) but
// whose --ready condition did not hold within the wait.
std::string NotReadyReport(const std::string& running, unsigned seconds,
                           const std::string& condition);

// A --ready port that accepts connections before the program starts.
std::string PortTakenReport(const std::string& condition);

// The last lines of the program's log, after a line that names it.
std::string TailReport(const std::string& log, const std::string& lines);

// A logon entry's place, written or removed: "Logon entry NAME: PLACE",
// "Logon entry NAME removed: PLACE".
std::string LogonPlaceReport(const std::string& name, const std::string& place, bool removal);

// A place that the entry could not be written to or removed from, with the
// system's reason or ravlo's.
std::string LogonPlaceFailure(const std::string& name, const PlaceOutcome& outcome);

// "no logon entry NAME".
std::string NoLogonEntry(const std::string& name);

// A status of a program that runs: "running as PID:N", by the recorded PID,
// which scripts read; where that process has ended and what it started runs
// on (runningOn), those too.
std::string RunningReport(const std::string& path, unsigned long processId,
                          const std::vector<unsigned long>& runningOn);

// A failed start: the program's name as given, then the system's reason
// (or why the path was refused), after the path it concerns when that is
// not the program's.
std::string FailureReport(const char* programName, SystemError error, const std::string* path,
                          const PathRefusal& refusal = {});

// A line of ravlo's own that says why a path it writes was refused.
std::string RefusedPath(const std::string& path, const PathRefusal& refusal);

// The pid file's report when it stops the start: the program that still
// runs (one line: nothing is wrong), or why the file cannot be had.
std::string ClaimReport(const char* programName, const PidFileClaim& claim,
                        const std::string& path);

// Why a pid file cannot be read for a stop or a status, on one line.
std::string PidFileFailure(const PidFileClaim& claim, const std::string& path, Request request);

// Where the report goes: standard output, or the file that --report names,
// opened before anything else (a relative one from the folder ravlo was
// started in, and a missing --chdir folder is reported there too).
struct ReportTarget {
    const std::string* path = nullptr;
    ReportFile file;
};

ReportTarget OpenReportTarget(const StartSetting& setting);

// Writes the report where it goes: to a report file each line after the
// time in UTC ("2026-12-17T13:45:02Z "), and only where worth keeping
// (an "already running" is no fault, and a start run at each login or every
// minute would fill the file with it); where the report file cannot take
// it, to standard output after a line that says why, so that it is not
// lost.
void Deliver(const ReportTarget& target, const std::string& report, bool worthKeeping = true);
