#include "detached_start.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "pid_file.h"
#include "process_tree.h"
#include "system.h"

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: ravlo program_name [program params]\n"
    "    Launch a process in background.\n";

constexpr char STOP_USAGE_TEXT[] =
    "       ravlo --stop FILE | --status FILE\n"
    "    Stop, or tell the state of, the program that --pid-file FILE recorded.\n";

constexpr char OPTIONS_TEXT[] =
    "Options, before program_name:\n"
    "  --output FILE     append the program's output and errors to FILE\n"
    "  --error FILE      append the program's errors to FILE instead\n"
    "  --chdir DIR       start in DIR; FILE and ./program_name are taken from there\n"
    "  --pid-file FILE   keep the PID in FILE; start nothing while it runs\n"
    "  --stop FILE       ask the program FILE records, and all it started, to end;\n"
    "                    end it by force after the grace period; remove FILE;\n"
    "                    exit status 0 once nothing of it runs, 1 if not\n"
    "  --status FILE     tell whether the program FILE records runs; exit status\n"
    "                    0 if so, 1 if it ended and left FILE, 3 if not, 4 if unknown\n"
    "  --grace SECONDS   how long --stop waits before it forces (default 10)\n"
    "  --report FILE     append ravlo's own report to FILE instead of printing it\n"
    "  --hidden-console  Windows: a console with no window (ignored elsewhere)\n";

// Where slash options are read, "/?" asks for the help too.
constexpr char HELP_OPTION_TEXT[] = "  -h, --help        print this help\n";
constexpr char HELP_OPTIONS_TEXT[] = "  -h, --help, /?    print this help\n";

constexpr char LAST_OPTIONS_TEXT[] =
    "  --version         print the version\n"
    "  --                end the options: the next argument is program_name\n";

constexpr char VERSION_TEXT[] = "ravlo " RAVLO_VERSION "\n";

// The exit statuses of --status and --stop, as init scripts give them. Every
// other path (a start, whatever its report, the usage, the help, the
// version) exits 0.
constexpr int STATUS_RUNNING = 0;
constexpr int STATUS_ENDED_FILE_LEFT = 1;
constexpr int STATUS_NOT_RUNNING = 3;
constexpr int STATUS_UNKNOWN = 4;
constexpr int STOP_DONE = 0;
constexpr int STOP_FAILED = 1;

// A report, and the exit status that goes with it.
struct Outcome {
    std::string report;
    int status = 0;
};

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
std::string FailureReport(const char* programName, SystemError error, const std::string* path) {
    const std::string reason =
        (path == nullptr ? std::string() : Shown(*path) + ": ") +
        DescribeSystemError(error, path == nullptr ? std::string(programName) : *path) + "\n";
    return std::string("Error when trying to create process ") + programName + "\n" + reason;
}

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
        const DetachedProcess process = StartProcessDetached(quoted->data(), setting);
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

// The pid file's report when it stops the start: the program that still
// runs, or why the file cannot be had.
std::string ClaimReport(const char* programName, const PidFileClaim& claim,
                        const std::string& path) {
    const std::string first = std::string("Error when trying to create process ") + programName;
    if (claim.state == PidFileState::Running) {
        return first + "\n" + path +
               ": already running as PID:" + std::to_string(claim.runningPid) + "\n";
    }
    if (claim.problem == PidFileProblem::None) {
        return FailureReport(programName, claim.error, &path);
    }
    return first + "\n" + path + ": " + ProblemText(claim.problem) + claim.problemPath + "\n";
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

// Stops the claimed program's tree, with a notice that lets starts with the
// same file wait for the stop as long as it may take.
TreeStop AnnouncedStop(PidFileClaim& claim, unsigned graceSeconds) {
    AnnounceStop(claim, LongestStopMs(graceSeconds));
    return StopProcessTree(claim.runningPid, claim.process, claim.programStart, graceSeconds);
}

// Stops the program the pid file records: lock, judge, ask, wait, force,
// remove, report. Nothing is signalled that is not known to be it. The file
// stays while any of it runs.
Outcome StopRecorded(const std::string& path, unsigned graceSeconds) {
    PidFileClaim claim = ClaimPidFileToStop(path);
    Outcome outcome{"", STOP_FAILED};
    const std::string pid = std::to_string(claim.runningPid);
    if (claim.state == PidFileState::Failed) {
        outcome.report = PidFileFailure(claim, path, Request::Stop);
    } else if (claim.state == PidFileState::Claimed) {
        outcome = {path + ": not running\n", STOP_DONE};
    } else if (const TreeStop stop = AnnouncedStop(claim, graceSeconds); stop.error != 0) {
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
    PidFileClaim claim = ClaimPidFileToStop(path);
    ReleasePidFile(claim);
    if (claim.state == PidFileState::Failed) {
        return {PidFileFailure(claim, path, Request::Status), STATUS_UNKNOWN};
    }
    if (claim.state == PidFileState::Running) {
        return {path + ": running as PID:" + std::to_string(claim.runningPid) + "\n",
                STATUS_RUNNING};
    }
    return {path + ": not running\n",
            claim.endedPid != 0 ? STATUS_ENDED_FILE_LEFT : STATUS_NOT_RUNNING};
}

// A stop or a status, from the folder that --chdir names.
Outcome ActOnRecorded(Request request, const StartSetting& setting) {
    if (setting.folder) {
        if (const SystemError error = EnterFolder(*setting.folder)) {
            return {PathReason(*setting.folder, error),
                    request == Request::Stop ? STOP_FAILED : STATUS_UNKNOWN};
        }
    }
    return request == Request::Stop ? StopRecorded(*setting.pidFile, setting.graceSeconds)
                                    : StatusOf(*setting.pidFile);
}

// Where the report goes: standard output, or the file that --report names,
// opened before anything else (a relative one from the folder ravlo was
// started in, and a missing --chdir folder is reported there too).
struct ReportTarget {
    const std::string* path = nullptr;
    ReportFile file;
};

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
void Deliver(const ReportTarget& target, const std::string& report) {
    if (target.path == nullptr) {
        WriteToStandardOutput(report);
        return;
    }
    if (target.file.notAFile) {
        WriteToStandardOutput(Shown(*target.path) +
                              ": is not a regular file, which a report could wait on; not "
                              "written there\n" +
                              report);
        return;
    }
    SystemError error = target.file.error;
    if (target.file.handle != -1) {
        error = AppendReport(target.file.handle, report);
    }
    if (error != 0) {
        WriteToStandardOutput(PathReason(*target.path, error) + report);
    }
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

// The --grace option as it was given, with its value.
std::string GraceAsGiven(char** argumentVector, int option) {
    const std::string given = argumentVector[option];
    return given.find('=') != std::string::npos ? given : given + " " + argumentVector[option + 1];
}

}  // namespace

// What the C++ runtime calls for an exception that nothing caught (only an
// allocation that failed can throw here). The runtime's own handler would
// write the exception's demangled type to standard error, where ravlo writes
// nothing, and it brings the whole C++ demangler, whose tables every start
// would relocate (some 2,500 instructions, 4 % of a start's). This one ends
// the process as the runtime's does, and says nothing.
namespace __gnu_cxx {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the runtime's name
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

std::string StartDetached(char* commandLine, const char* programName, const StartSetting& setting) {
    if (setting.folder) {
        if (const SystemError error = EnterFolder(*setting.folder)) {
            return FailureReport(programName, error, &*setting.folder);
        }
    }
    PidFileClaim claim;
    if (setting.pidFile) {
        claim =
            ClaimPidFile(*setting.pidFile, [&] { return ProgramFileOf(commandLine, programName); });
        if (claim.state != PidFileState::Claimed) {
            return ClaimReport(programName, claim, *setting.pidFile);
        }
    }
    const DetachedProcess process = StartWholeName(commandLine, programName, setting);
    std::string report =
        process.started ? StartReport(process.processId)
                        : FailureReport(programName, process.error, FailedPath(process, setting));
    if (process.started && setting.pidFile) {
        report += RecordReport(claim, *setting.pidFile, process.processId);
    }
    ReleasePidFile(claim);
    return report;
}

int main(int argumentCount, char** argumentVector) {
    SurviveBrokenOutput();
    int exitStatus = 0;
    const Invocation invocation =
        ReadInvocation(argumentCount, argumentVector, ReadsSlashOptions());
    if (invocation.request == Request::Usage) {
        WriteToStandardOutput(USAGE_TEXT);
    } else if (invocation.request == Request::Stop || invocation.request == Request::Status) {
        const ReportTarget target = OpenReportTarget(invocation.setting);
        const Outcome outcome = ActOnRecorded(invocation.request, invocation.setting);
        Deliver(target, outcome.report);
        exitStatus = outcome.status;
    } else if (invocation.request == Request::ProgramAfterStop) {
        WriteToStandardOutput(std::string("--stop and --status start nothing; no program_name "
                                          "goes after them: ") +
                              argumentVector[invocation.programIndex] + "\n" + USAGE_TEXT);
    } else if (invocation.request == Request::GraceWithoutStop) {
        WriteToStandardOutput("--grace goes with --stop alone: " +
                              GraceAsGiven(argumentVector, invocation.programIndex) + "\n" +
                              USAGE_TEXT);
    } else if (invocation.request == Request::StopAndStatus) {
        WriteToStandardOutput(std::string("--stop and --status do not go together: ") +
                              argumentVector[invocation.programIndex] + "\n" + USAGE_TEXT);
    } else if (invocation.request == Request::BadGrace ||
               invocation.request == Request::GraceTooLong) {
        const std::string problem = invocation.request == Request::BadGrace
                                        ? std::string("Not a whole number of seconds: ")
                                        : "More seconds than the longest grace, " +
                                              std::to_string(LONGEST_GRACE_SECONDS) + ": ";
        WriteToStandardOutput(problem + GraceAsGiven(argumentVector, invocation.programIndex) +
                              "\n" + USAGE_TEXT);
    } else if (invocation.request == Request::UnknownOption) {
        WriteToStandardOutput(std::string("Unknown option: ") +
                              argumentVector[invocation.programIndex] + "\n" + USAGE_TEXT);
    } else if (invocation.request == Request::MissingValue) {
        WriteToStandardOutput(std::string("No value after ") +
                              argumentVector[invocation.programIndex] + "\n" + USAGE_TEXT);
    } else if (invocation.request == Request::MissingProgram) {
        WriteToStandardOutput(std::string("No program_name after the options\n") + USAGE_TEXT);
    } else if (invocation.request == Request::Help) {
        WriteToStandardOutput(std::string(USAGE_TEXT) + STOP_USAGE_TEXT + OPTIONS_TEXT +
                              (ReadsSlashOptions() ? HELP_OPTIONS_TEXT : HELP_OPTION_TEXT) +
                              LAST_OPTIONS_TEXT);
    } else if (invocation.request == Request::Version) {
        WriteToStandardOutput(VERSION_TEXT);
    } else {
        // The vector from the program name on, with the entry before it
        // standing for the tool's own name.
        const int skipped = invocation.programIndex - 1;
        std::string commandLine;
        BuildCommandLine(argumentCount - skipped, argumentVector + skipped, commandLine);
        const ReportTarget target = OpenReportTarget(invocation.setting);
        Deliver(target, StartDetached(commandLine.data(), argumentVector[invocation.programIndex],
                                      invocation.setting));
    }
    // A report that cannot be written has nowhere else to go, and nothing is
    // written to standard error; the exit status is the action's.
    std::fflush(stdout);
    return exitStatus;
}
