// Reading ravlo's own arguments: what the line asks for (a start, a stop, a
// status, the help), with its setting, or the usage error it makes.
#pragma once

#include <optional>
#include <string>

#include "readiness.h"

// What ravlo's arguments before the program name ask for: the usage text (no
// arguments at all), the help, the version, a start, a stop or the status of
// the program a pid file records, or the usage text after a line that says
// what is wrong (an argument that looks like an option but is none of
// ravlo's, an option without its value, options with no program name after
// them, a program name after a stop or status, a grace that is no whole
// number of seconds or longer than the longest, a grace without a stop, a
// stop and a status together).
enum class Request {
    Usage,
    Help,
    Version,
    Start,
    Stop,
    Status,
    UnknownOption,
    MissingValue,
    MissingProgram,
    ProgramAfterStop,
    BadGrace,
    GraceTooLong,
    GraceWithoutStop,
    StopAndStatus,
    StartOptionWithStop,
    BadWait,
    BadReady,
    ReadyWithoutWait,
    TextWithoutOutput,
    Logon,
    NoLogon,
    ListLogons,
    BadLogonName,
    LogonWithoutPidFile,
    WordWithLineEnd,
};

// How long a stop waits for the program to end when asked, by default.
constexpr unsigned DEFAULT_GRACE_SECONDS = 10;
// The longest grace a stop takes: a year, leap day included.
constexpr unsigned LONGEST_GRACE_SECONDS = 366U * 24 * 60 * 60;
// The longest a start waits to see its program run on (--wait): an hour.
constexpr unsigned LONGEST_WAIT_SECONDS = 3600;

// How the program is to be started, as ravlo's options ask.
struct StartSetting {
    // A console of its own with no window (Windows), in place of no console:
    // the console programs it starts share that console and open no window.
    bool hiddenConsole = false;
    // Files that the program's standard output and error are appended to:
    // the output file takes both streams, unless the error file is given.
    std::optional<std::string> outputFile;
    std::optional<std::string> errorFile;
    // The folder that ravlo enters first, as if its caller had: the program
    // is looked for, relative files are opened and the program starts there.
    std::optional<std::string> folder;
    // A file that keeps the started program's PID, so that a later start
    // with the same file starts nothing while that program runs.
    // For a stop or a status, the pid file it reads.
    std::optional<std::string> pidFile;
    // A file that ravlo's own report is appended to instead of standard
    // output; a relative one is taken from the folder ravlo was started in.
    std::optional<std::string> reportFile;
    // The start keeps a reader of the program's log (its output, else its
    // error), for the wait after it (--wait) to read.
    bool readsOutput = false;
};

// How a start waits before it tells its outcome.
struct StartWait {
    // How long to wait, after the start, for the program to end before it
    // is reported started (--wait); 0: no wait, the report at once.
    unsigned seconds = 0;
    // What ends that wait as a success before its end (--ready).
    std::optional<ReadyCondition> ready;
};

struct Invocation {
    Request request = Request::Usage;
    // For Start and ProgramAfterStop, the program name's entry in the
    // vector; for UnknownOption and MissingValue, the option's; for
    // BadGrace, GraceTooLong and GraceWithoutStop, the --grace option's; for
    // StopAndStatus, the later of the two.
    int programIndex = 0;
    StartSetting setting;  // for Start, Stop and Status
    // For Stop: how long the stop waits for the program to end when asked,
    // before it ends what still runs by force.
    unsigned graceSeconds = DEFAULT_GRACE_SECONDS;
    StartWait wait;  // for Start and Logon
    // For Logon and NoLogon: the entry's name.
    std::string logonName;
    // For a usage error (any request but Usage, Help, Version, Start, Stop
    // and Status): what is wrong, worded, with the argument it is about.
    std::string problem;
    // The action the line asks for, a usage error's line too: Stop, Status
    // or Logon where the line gives --stop, --status or a logon option
    // before the program name, Start otherwise; its exit status follows
    // from it.
    Request asked = Request::Start;
    bool waits = false;  // the line gives --wait or --ready before the program name
};

// The exit status of a usage error: a stop's says it failed (2), a status'
// that nothing can be told (4); a start's is 0, as every start's, but
// where it waits (2, as for the start's other outcomes, which it tells).
int UsageErrorStatus(const Invocation& invocation);

// ravlo's options come before the program name; the first argument that is
// not one of them is the program name, and everything after it is the
// program's own. "--hidden-console" sets the start setting, and so do
// "--output", "--error", "--chdir", "--pid-file", "--report" and "--grace", whose
// value is the next argument or follows "=" ("--output=FILE"); given twice,
// the later one holds. A next argument that is itself one of ravlo's options
// is no value: the value was left out. "--stop FILE" and "--status FILE" ask for a stop or the
// status of the program that FILE records, and take no program name after them (nor each
// other); "--grace" goes with "--stop" alone. "--help",
// "-h" and, where the platform reads slash options, "/?" ask for the help text;
// "--version" for the version. "--" ends the options, so that the next
// argument is the program name even when it begins with a dash; any other
// argument before the program name that begins with a dash is an unknown
// option, so that a misspelt option is not started as a program. No
// arguments at all ask for the usage text; an option without its value, or
// options with no program name after them, for the usage text after a line
// that says so.
Invocation ReadInvocation(int argumentCount, const char* const* argumentVector, bool slashOptions);
