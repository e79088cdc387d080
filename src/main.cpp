// ravlo's entry: reads the arguments, does what they ask (the usage, the
// help, the version, a start, a stop or a status) and delivers its report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "invocation.h"
#include "logon.h"
#include "reports.h"
#include "start.h"
#include "stop_status.h"
#include "system.h"

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: ravlo program_name [program params]\n"
    "    Launch a process in background.\n";

constexpr char STOP_USAGE_TEXT[] =
    "       ravlo --stop FILE | --status FILE\n"
    "    Stop, or tell the state of, the program that --pid-file FILE recorded.\n"
    "       ravlo --logon NAME [options] program_name [program params]\n"
    "       ravlo --no-logon NAME | --logons\n"
    "    Start it at each logon, from an entry NAME; remove or list the entries.\n";

constexpr char OPTIONS_TEXT[] =
    "Options, before program_name:\n"
    "  --output FILE     append the program's output and errors to FILE\n"
    "  --error FILE      append the program's errors to FILE instead\n"
    "  --chdir DIR       start in DIR; FILE and ./program_name are taken from there\n"
    "  --pid-file FILE   keep the PID in FILE; start nothing while it runs\n"
    "  --wait SECONDS    wait up to SECONDS (1-3600) for the program to end, and say\n"
    "                    how it ended; exit status 0 if it runs on or ended well,\n"
    "                    1 if it did not start, ended with a fault or was not\n"
    "                    ready, 2 for a mistake in the line\n"
    "  --ready CONDITION with --wait: started once tcp:PORT, tcp:HOST:PORT accepts\n"
    "                    connections, file:PATH is written or text:TEXT is in the\n"
    "                    --output since the start\n"
    "  --stop FILE       ask the program FILE records, and all it started, to end;\n"
    "                    end it by force after the grace period; remove FILE;\n"
    "                    exit status 0 once nothing of it runs, 1 if not,\n"
    "                    2 for a mistake in the line\n"
    "  --status FILE     tell whether the program FILE records runs; exit status\n"
    "                    0 if so, 1 if it ended and left FILE, 3 if not, 4 if unknown\n"
    "                    or for a mistake in the line\n"
    "  --grace SECONDS   how long --stop waits before it forces (default 10)\n"
    "  --logon NAME      start nothing: write the entry NAME that runs this start at\n"
    "                    each logon (--pid-file needed); exit status 0 if written,\n"
    "                    1 if a place could not be, 2 for a mistake in the line\n"
    "  --no-logon NAME   remove the entry NAME; exit status 1 if there is none\n"
    "  --logons          list the entries and what each runs\n"
    "  --report FILE     append ravlo's own report to FILE instead of printing it\n"
    "  --hidden-console  Windows: a console with no window (ignored elsewhere)\n";

// Where slash options are read, "/?" asks for the help too.
constexpr char HELP_OPTION_TEXT[] = "  -h, --help        print this help\n";
constexpr char HELP_OPTIONS_TEXT[] = "  -h, --help, /?    print this help\n";

constexpr char LAST_OPTIONS_TEXT[] =
    "  --version         print the version\n"
    "  --                end the options: the next argument is program_name\n";

constexpr char VERSION_TEXT[] = "ravlo " RAVLO_VERSION "\n";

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

int main(int argumentCount, char** argumentVector) {
    SurviveBrokenOutput();
    int exitStatus = 0;
    const Invocation invocation =
        ReadInvocation(argumentCount, argumentVector, ReadsSlashOptions());
    if (invocation.request == Request::Usage) {
        WriteToStandardOutput(USAGE_TEXT);
    } else if (invocation.request == Request::Stop || invocation.request == Request::Status) {
        const ReportTarget target = OpenReportTarget(invocation.setting);
        const Outcome outcome =
            ActOnRecorded(invocation.request, invocation.setting, invocation.graceSeconds);
        Deliver(target, outcome.report);
        exitStatus = outcome.status;
    } else if (!invocation.problem.empty()) {
        WriteToStandardOutput(invocation.problem + "\n" + USAGE_TEXT);
        exitStatus = UsageErrorStatus(invocation);
    } else if (invocation.request == Request::Help) {
        WriteToStandardOutput(std::string(USAGE_TEXT) + STOP_USAGE_TEXT + OPTIONS_TEXT +
                              (ReadsSlashOptions() ? HELP_OPTIONS_TEXT : HELP_OPTION_TEXT) +
                              LAST_OPTIONS_TEXT);
    } else if (invocation.request == Request::Version) {
        WriteToStandardOutput(VERSION_TEXT);
    } else if (invocation.request == Request::Logon || invocation.request == Request::NoLogon ||
               invocation.request == Request::ListLogons) {
        const Outcome outcome =
            invocation.request == Request::Logon
                ? WriteLogon(invocation, argumentCount, argumentVector)
                : (invocation.request == Request::NoLogon ? RemoveLogon(invocation.logonName)
                                                          : ListLogons());
        WriteToStandardOutput(outcome.report);
        exitStatus = outcome.status;
    } else {
        // The vector from the program name on, with the entry before it
        // standing for the tool's own name.
        const int skipped = invocation.programIndex - 1;
        std::string commandLine;
        BuildCommandLine(argumentCount - skipped, argumentVector + skipped, commandLine);
        const ReportTarget target = OpenReportTarget(invocation.setting);
        const StartOutcome outcome =
            StartDetached(commandLine.data(), argumentVector[invocation.programIndex],
                          invocation.setting, invocation.wait);
        Deliver(target, outcome.report, !outcome.alreadyRunning);
        // Only a start that waits tells its outcome by its exit status.
        exitStatus = invocation.wait.seconds > 0 && outcome.failed ? 1 : 0;
    }
    // A report that cannot be written has nowhere else to go, and nothing is
    // written to standard error; the exit status is the action's.
    std::fflush(stdout);
    return exitStatus;
}
