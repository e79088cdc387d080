// The start: see start.h.
#include "start.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pid_file.h"
#include "process_tree.h"
#include "reports.h"
#include "system.h"

namespace {

const std::string* FailedPath(const DetachedProcess& process, const StartSetting& setting) {
    switch (process.failedAt) {
        case FailedAt::OutputFile:
            return &*setting.outputFile;
        case FailedAt::ErrorFile:
            return &*setting.errorFile;
        case FailedAt::Program:
            break;
    }
    return nullptr;
}

// A program path with blanks names that program, and no shorter one: the
// line is tried with the name quoted first, and as joined only when the
// system finds no such program, so that a whole command line given as one
// argument keeps its meaning.
DetachedProcess StartWholeName(char* commandLine, const char* programName,
                               const StartSetting& setting) {
    if (std::optional<std::string> quoted = QuoteProgramName(commandLine, programName)) {
        DetachedProcess process = StartProcessDetached(quoted->data(), setting);
        if (process.started || process.failedAt != FailedAt::Program ||
            !IsProgramNotFound(process.error)) {
            return process;
        }
    }
    return StartProcessDetached(commandLine, setting);
}

// The program file a start of the line runs, found as the start finds it:
// the whole name first where it holds blanks.
std::string ProgramFileOf(const char* commandLine, const char* programName) {
    if (QuoteProgramName(commandLine, programName)) {
        if (std::string found = FindProgram(programName); !found.empty()) {
            return found;
        }
    }
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    return words.empty() || words[0].empty() ? std::string() : FindProgram(words[0]);
}

// After a start, the PID written to the pid file: a file that cannot be
// written is told after the start report, which is true all the same.
std::string RecordReport(PidFileClaim& claim, const std::string& path, unsigned long processId) {
    const PidRecord record = RecordPid(claim, processId);
    if (record.error == 0) {
        return "";
    }
    std::string report = PathReason(path, record.error);
    if (!record.keptIn.empty()) {
        report += Shown(path) + ": PID:" + std::to_string(processId) +
                  " not recorded in it; kept beside it in " + record.keptIn +
                  ", where the next start finds it\n";
    }
    return report;
}

// Removes the pid file where it names the program that has ended, so that
// a status says it does not run; under the file's lock, as a stop does.
void ForgetEnded(const std::string& path, unsigned long processId) {
    PidFileClaim claim = ClaimPidFileForStopOrStatus(path, Asker::Stop);
    if (claim.state == PidFileState::Claimed && claim.endedPid == processId) {
        RemovePidFile(claim);
    }
    ReleasePidFile(claim);
}

// The wait after a start (--wait): the start's report where the program runs
// on, or put itself in the background; where it ended within the wait, how,
// and, where that was with a fault, the report of a failed start.
StartOutcome Awaited(const DetachedProcess& process, const char* programName,
                     const StartSetting& setting, unsigned waitSeconds, std::string report) {
    const ProgramEnd end = AwaitProgramEnd(process, waitSeconds * 1000ULL);
    if (!end.ended) {
        return {std::move(report)};
    }
    const std::vector<unsigned long> runningOn =
        RunsOn({process.processId, -1, end.start, end.user});
    if (runningOn.empty() && setting.pidFile) {
        ForgetEnded(*setting.pidFile, process.processId);
    }
    const std::string ended = EndReport(process.processId, end, runningOn);
    if (end.signal == 0 && end.exitStatus == 0) {
        return {runningOn.empty() ? report + ended : std::move(report)};
    }
    return {FailureLine(programName) + ended, false, true};
}

// Whether the start writes below the current folder: a relative pid file
// or log, which after --chdir are reached as the folder's own paths.
bool WritesBelowCurrentFolder(const StartSetting& setting) {
    for (const std::optional<std::string>* path :
         {&setting.pidFile, &setting.outputFile, &setting.errorFile}) {
        if (*path && IsRelativePath(**path)) {
            return true;
        }
    }
    return false;
}

}  // namespace

StartOutcome StartDetached(char* commandLine, const char* programName, const StartSetting& setting,
                           unsigned waitSeconds) {
    if (setting.folder) {
        PathRefusal refusal;
        if (const SystemError error =
                EnterFolder(*setting.folder, WritesBelowCurrentFolder(setting), refusal)) {
            return {FailureReport(programName, error, &*setting.folder, refusal), false, true};
        }
    }
    PidFileClaim claim;
    if (setting.pidFile) {
        claim =
            ClaimPidFile(*setting.pidFile, [&] { return ProgramFileOf(commandLine, programName); });
        if (claim.state != PidFileState::Claimed) {
            const bool running = claim.state == PidFileState::Running;
            return {ClaimReport(programName, claim, *setting.pidFile), running, !running};
        }
    }
    if (waitSeconds > 0) {
        KeepChildrenToWaitFor();
    }
    const DetachedProcess process = StartWholeName(commandLine, programName, setting);
    std::string report = process.started
                             ? StartReport(process.processId)
                             : FailureReport(programName, process.error,
                                             FailedPath(process, setting), process.refusal);
    if (process.started && setting.pidFile) {
        report += RecordReport(claim, *setting.pidFile, process.processId);
    }
    ReleasePidFile(claim);  // no lock is held during the wait
    if (!process.started) {
        return {report, false, true};
    }
    return waitSeconds > 0 ? Awaited(process, programName, setting, waitSeconds, report)
                           : StartOutcome{report};
}
