// The start: see start.h.
#include "start.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "pid_file.h"
#include "reports.h"
#include "start_wait.h"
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
                           const StartWait& wait) {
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
    std::optional<ReadyCheck> check;
    if (wait.ready) {
        check = PrepareReadyCheck(*wait.ready);
        if (std::optional<std::string> taken = HeldBeforeStart(*check, programName)) {
            ReleasePidFile(claim);
            return {std::move(*taken), false, true};
        }
    }
    if (wait.seconds > 0) {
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
    if (wait.seconds == 0) {
        return {report};
    }
    return AwaitStarted(process, programName, setting, wait, check ? &*check : nullptr,
                        std::move(report));
}
