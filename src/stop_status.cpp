// The stop and the status: see stop_status.h.
#include "stop_status.h"

#include <string>
#include <vector>

#include "pid_file.h"
#include "process_tree.h"
#include "reports.h"
#include "system.h"

namespace {

// The exit statuses of --status and --stop, as init scripts give them. Every
// other path (a start, whatever its report, the usage, the help, the
// version) exits 0.
constexpr int STATUS_RUNNING = 0;
constexpr int STATUS_ENDED_FILE_LEFT = 1;
constexpr int STATUS_NOT_RUNNING = 3;
constexpr int STATUS_UNKNOWN = 4;
constexpr int STOP_DONE = 0;
constexpr int STOP_FAILED = 1;

// Stops the claimed program's tree, with a notice that lets starts with the
// same file wait for the stop as long as it may take.
ProgramStop AnnouncedStop(PidFileClaim& claim, unsigned graceSeconds) {
    AnnounceStop(claim, LongestStopMs(graceSeconds));
    return StopProgram({claim.runningPid, claim.pinned, claim.programStart, claim.programUser},
                       graceSeconds);
}

// "not running", and where there is no file at all, that too: a mistyped
// name is not taken for a program that was stopped.
std::string NotRunning(const PidFileClaim& claim, const std::string& path) {
    return path + (claim.noFile ? ": not running; no such file\n" : ": not running\n");
}

// Stops the program the pid file records: lock, judge, ask, wait, force,
// remove, report. Nothing is signalled that is not known to be it. The file
// stays while any of it runs, and goes once nothing of its program does,
// whether the stop ended it or it had ended before.
Outcome StopRecorded(const std::string& path, unsigned graceSeconds) {
    PidFileClaim claim = ClaimPidFileForStopOrStatus(path, Asker::Stop);
    Outcome outcome{"", STOP_FAILED};
    const std::string pid = std::to_string(claim.runningPid);
    if (claim.state == PidFileState::Failed) {
        outcome.report = PidFileFailure(claim, path, Request::Stop);
    } else if (claim.state == PidFileState::Claimed) {
        outcome = {NotRunning(claim, path), STOP_DONE};
        // Judged to name no program that runs: the file goes, as it would
        // have with a stop of the program, so that a status says 3 after.
        if (claim.endedPid != 0) {
            if (const SystemError error = RemovePidFile(claim)) {
                outcome.report += PathReason(path, error);
            }
        }
    } else if (const ProgramStop stop = AnnouncedStop(claim, graceSeconds); stop.error != 0) {
        outcome.report = PathReason(path, stop.error);
    } else if (stop.survived) {
        outcome.report = path + ": still running after it was ended by force: PID:" + pid + "\n";
    } else {
        outcome = {
            (stop.forced ? "Process stopped by force: PID:" : "Process stopped: PID:") + pid + "\n",
            STOP_DONE};
        if (const SystemError error = RemovePidFile(claim)) {
            outcome.report += PathReason(path, error);
        }
    }
    ReleasePidFile(claim);
    return outcome;
}

// Whether the program the pid file records runs, by the rule of a stop.
Outcome StatusOf(const std::string& path) {
    PidFileClaim claim = ClaimPidFileForStopOrStatus(path, Asker::Status);
    ReleasePidFile(claim);
    if (claim.state == PidFileState::Failed) {
        return {PidFileFailure(claim, path, Request::Status), STATUS_UNKNOWN};
    }
    if (claim.state == PidFileState::Running) {
        const std::vector<unsigned long> runningOn =
            claim.recordedEnded
                ? RunsOn({claim.runningPid, -1, claim.programStart, claim.programUser})
                : std::vector<unsigned long>();
        return {RunningReport(path, claim.runningPid, runningOn), STATUS_RUNNING};
    }
    return {NotRunning(claim, path),
            claim.endedPid != 0 ? STATUS_ENDED_FILE_LEFT : STATUS_NOT_RUNNING};
}

}  // namespace

Outcome ActOnRecorded(Request request, const StartSetting& setting, unsigned graceSeconds) {
    if (setting.folder) {
        // A stop removes the file (and makes beside it): reached as such.
        const bool safely = request == Request::Stop && IsRelativePath(*setting.pidFile);
        PathRefusal refusal;
        if (const SystemError error = EnterFolder(*setting.folder, safely, refusal)) {
            return {refusal.why != UnsafePath::None ? RefusedPath(*setting.folder, refusal)
                                                    : PathReason(*setting.folder, error),
                    request == Request::Stop ? STOP_FAILED : STATUS_UNKNOWN};
        }
    }
    return request == Request::Stop ? StopRecorded(*setting.pidFile, graceSeconds)
                                    : StatusOf(*setting.pidFile);
}
