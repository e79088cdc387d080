// The reports ravlo writes, and where they go: see reports.h.
#include "reports.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace {

// Why a pid file cannot be had, where the system has no words for it.
const char* ProblemText(PidFileProblem problem) {
    switch (problem) {
        case PidFileProblem::NotAPidFile:
            return "holds something other than a PID; left as it is";
        case PidFileProblem::NotARegularFile:
            return "is not a regular file; left as it is";
        case PidFileProblem::SymbolicLink:
            return "is a symbolic link, which could lead anywhere; left as it is";
        case PidFileProblem::Folder:
            return "is a folder";
        case PidFileProblem::OtherUsersFile:
            return "belongs to another user, who could have written anything in it; left as it is";
        case PidFileProblem::OtherNames:
            return "has other names (hard links), through which anyone could have written it; "
                   "left as it is";
        case PidFileProblem::OtherUsersLink:
            return "is reached through another user's symbolic link, which could lead anywhere: ";
        case PidFileProblem::OthersLockFile:
            return "its lock file is not this user's own, and others could hold it; remove it: ";
        case PidFileProblem::LockHeldByOther:
            return "its lock file is held open by a program that is not ravlo: ";
        case PidFileProblem::OtherUsersFolder:
            return "another user may change the folder ";
        case PidFileProblem::UnreadableFolder:
            return "its folder may not be read, which ravlo needs to see what lies beside it";
        case PidFileProblem::OtherPidNamespace:
            return "was written where its PID names another process (another PID namespace); "
                   "remove it once its program has ended";
        case PidFileProblem::ForeignProc:
            return "cannot be kept here: /proc shows the processes of another PID namespace, "
                   "not this one's";
        case PidFileProblem::CannotTell:
            return "cannot tell whether the process of its PID is the program it recorded";
        case PidFileProblem::None:
            break;
    }
    return "";
}

// Why a path that ravlo writes was refused, in the words the pid file's
// refusals use.
std::string RefusalText(const PathRefusal& refusal) {
    switch (refusal.why) {
        case UnsafePath::OthersFolder:
            return ProblemText(PidFileProblem::OtherUsersFolder) + refusal.where;
        case UnsafePath::OthersLink:
            return ProblemText(PidFileProblem::OtherUsersLink) + refusal.where;
        case UnsafePath::OthersFile:
            return ProblemText(PidFileProblem::OtherUsersFile);
        case UnsafePath::OtherNames:
            return ProblemText(PidFileProblem::OtherNames);
        case UnsafePath::NotARegularFile:
            return "is not a regular file, in a folder where others may put one; left as it is";
        case UnsafePath::None:
            break;
    }
    return "";
}

}  // namespace

std::string RunningOn(const std::vector<unsigned long>& runningOn) {
    std::string named = "what it started runs on as";
    for (const unsigned long pid : runningOn) {
        named += " PID:" + std::to_string(pid);
    }
    return named;
}

namespace {

// Each line of the report after the time in UTC, by which a report file's
// lines are placed.
std::string Stamped(const std::string& report) {
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", utc);
    }
    std::string stamped;
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = std::min(report.find('\n', start), report.size() - 1);
        const bool empty = report[start] == '\n' || report.compare(start, 2, "\r\n") == 0;
        stamped.append(empty ? "" : stamp).append(report, start, end + 1 - start);
        start = end + 1;
    }
    return stamped;
}

}  // namespace

std::string StartReport(unsigned long processId) {
    constexpr char START[] = "Process started: PID:";
    const std::string number = std::to_string(processId);
    std::string report;
    report.reserve(sizeof START + number.size());
    return report.append(START).append(number).append(1, '\n');
}

// A path as a report shows it: an empty one as "", so that the line still
// says which one.
std::string Shown(const std::string& path) { return path.empty() ? "\"\"" : path; }

// A line of ravlo's own with the system's reason after the path it
// concerns. The reason comes without the line end that some systems' texts
// carry (Windows'), so that the line ends once.
std::string PathReason(const std::string& path, SystemError error) {
    std::string reason = DescribeSystemError(error, path);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    return Shown(path) + ": " + reason + "\n";
}

// The first line is the same whatever failed; the second gives the system's
// reason as the system words it, its own line end included, after the path
// it concerns when that is not the program's.
std::string FailureLine(const char* programName) {
    return std::string("Error when trying to create process ") + programName + "\n";
}

std::string EndReport(unsigned long processId, const ProgramEnd& end,
                      const std::vector<unsigned long>& runningOn) {
    std::string report =
        "PID:" + std::to_string(processId) +
        (end.signal != 0 ? " was ended by signal " + std::to_string(end.signal)
                         : " ended with status " + std::to_string(end.exitStatus)) +
        " after " + std::to_string(end.ranMs / 1000) + "." +
        std::to_string(end.ranMs % 1000 / 100) + " s";
    if (!runningOn.empty()) {
        report += "; " + RunningOn(runningOn);
    }
    return report + "\n";
}

std::string NotReadyReport(const std::string& running, unsigned seconds,
                           const std::string& condition) {
    return running + " but was not ready after " + std::to_string(seconds) + " s (" + condition +
           ")\n";
}

std::string PortTakenReport(const std::string& condition) {
    return condition + " accepts connections before the start: another program has the port\n";
}

std::string TailReport(const std::string& log, const std::string& lines) {
    return "Its last lines in " + Shown(log) + ":\n" + lines;
}

std::string LogonPlaceReport(const std::string& name, const std::string& place, bool removal) {
    return "Logon entry " + name + (removal ? " removed: " : ": ") + place + "\n";
}

std::string LogonPlaceFailure(const std::string& name, const PlaceOutcome& outcome) {
    const std::string entry = "Logon entry " + name + ": ";
    if (outcome.otherProgram) {
        return entry + outcome.place + ": runs another program; left as it is\n";
    }
    if (outcome.refusal.why != UnsafePath::None) {
        return entry + RefusedPath(outcome.refusal.where, outcome.refusal);
    }
    return entry + PathReason(outcome.place, outcome.error);
}

std::string NoLogonEntry(const std::string& name) { return "no logon entry " + name + "\n"; }

std::string RunningReport(const std::string& path, unsigned long processId,
                          const std::vector<unsigned long>& runningOn) {
    std::string report = path + ": running as PID:" + std::to_string(processId);
    if (!runningOn.empty()) {
        report += ", which has ended; " + RunningOn(runningOn);
    }
    return report + "\n";
}

std::string FailureReport(const char* programName, SystemError error, const std::string* path,
                          const PathRefusal& refusal) {
    const std::string reason =
        path != nullptr && refusal.why != UnsafePath::None
            ? RefusedPath(*path, refusal)
            : (path == nullptr ? std::string() : Shown(*path) + ": ") +
                  DescribeSystemError(error, path == nullptr ? std::string(programName) : *path) +
                  "\n";
    return FailureLine(programName) + reason;
}

std::string RefusedPath(const std::string& path, const PathRefusal& refusal) {
    return Shown(path) + ": " + RefusalText(refusal) + "\n";
}

// The pid file's report when it stops the start: the program that still
// runs (one line: nothing is wrong), or why the file cannot be had.
std::string ClaimReport(const char* programName, const PidFileClaim& claim,
                        const std::string& path) {
    if (claim.state == PidFileState::Running) {
        return path + ": already running as PID:" + std::to_string(claim.runningPid) + "\n";
    }
    if (claim.problem == PidFileProblem::None) {
        return FailureReport(programName, claim.error, &path);
    }
    return FailureLine(programName) + path + ": " + ProblemText(claim.problem) + claim.problemPath +
           "\n";
}

// Why a pid file cannot be read for a stop or a status: the words a start
// gives, on one line; a stop says too that it signalled nothing.
std::string PidFileFailure(const PidFileClaim& claim, const std::string& path, Request request) {
    if (claim.problem == PidFileProblem::None) {
        return PathReason(path, claim.error);
    }
    const std::string detail = claim.problem != PidFileProblem::CannotTell ? claim.problemPath
                               : request == Request::Stop
                                   ? "; nothing signalled: PID:" + std::to_string(claim.runningPid)
                                   : ": PID:" + std::to_string(claim.runningPid);
    return Shown(path) + ": " + ProblemText(claim.problem) + detail + "\n";
}

ReportTarget OpenReportTarget(const StartSetting& setting) {
    ReportTarget target;
    if (setting.reportFile) {
        target.path = &*setting.reportFile;
        target.file = OpenReportFile(*setting.reportFile);
    }
    return target;
}

// Writes the report where it goes; where the report file cannot take it,
// to standard output after a line that says why, so that it is not lost.
void Deliver(const ReportTarget& target, const std::string& report, bool worthKeeping) {
    if (target.path == nullptr) {
        WriteToStandardOutput(report);
        return;
    }
    if (!worthKeeping) {
        if (target.file.handle != -1) {
            AppendReport(target.file.handle, "");  // closes it
        }
        return;
    }
    if (target.file.notAFile) {
        WriteToStandardOutput(Shown(*target.path) +
                              ": is not a regular file, which a report could wait on; not "
                              "written there\n" +
                              report);
        return;
    }
    if (target.file.refusal.why != UnsafePath::None) {
        WriteToStandardOutput(RefusedPath(*target.path, target.file.refusal) + report);
        return;
    }
    SystemError error = target.file.error;
    if (target.file.handle != -1) {
        error = AppendReport(target.file.handle, Stamped(report));
    }
    if (error != 0) {
        WriteToStandardOutput(PathReason(*target.path, error) + report);
    }
}
