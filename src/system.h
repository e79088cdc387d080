// The start and the output, as the operating system does them: starting a
// command line detached (with its logs and folder), finding a program,
// the system's text for its error codes, and writing the report (standard
// output, or the report file). The pid file (pid_file.h) and the stop
// (process_tree.h) are seams of their own. Each platform has its own
// implementation beside this header
// (system_win32.cpp, system_posix.cpp); the build picks one.
#pragma once

#include <cstdint>
#include <string>

#include "invocation.h"
#include "program_output.h"

// The system's own error code: GetLastError() on Windows, errno on POSIX.
using SystemError = unsigned long;

// What a failed start could not do: run the program, or open a file of the
// setting's.
enum class FailedAt { Program, OutputFile, ErrorFile };

// Why a path that ravlo writes (a log, the report, the folder of --chdir)
// was refused, where the system has no error code for it: what on its way
// another user controls, or what was found at its name. Linux only; where
// is the folder or link concerned.
enum class UnsafePath { None, OthersFolder, OthersLink, OthersFile, OtherNames, NotARegularFile };
struct PathRefusal {
    UnsafePath why = UnsafePath::None;
    std::string where;
};

struct DetachedProcess {
    bool started;
    unsigned long processId;  // valid when started
    SystemError error;        // valid when not started
    FailedAt failedAt;        // valid when not started
    PathRefusal refusal;      // where a file of the setting's was refused
    // Windows: the new process, held until ravlo ends, so that --wait can
    // wait on that very process; -1 elsewhere (ravlo is the parent there,
    // and its child's PID stays its child's until it is reaped).
    std::intptr_t process;
    // Where the setting asks for it (readsOutput), the log read back.
    ProgramOutput output = {};
};

// Starts the command line as a new process with no console (or, where the
// setting asks for it and the system has consoles, a console with no window
// and its standard input on the null device), a hidden window, no inherited
// handles, and this process's environment and current directory. Where the
// setting names files, its standard output and error are appended to them,
// and its standard input is the null device. Does not wait for it. The
// buffer may be modified by the system.
DetachedProcess StartProcessDetached(char* commandLine, const StartSetting& setting);

// How a started program ended, where it did within a wait.
struct ProgramEnd {
    bool ended = false;
    int exitStatus = 0;            // where it exited
    int signal = 0;                // POSIX: the signal that ended it; 0 where it exited
    unsigned long long ranMs = 0;  // from its start to its end
    unsigned long long start = 0;  // its start, as RecordedProgram::start (process_tree.h)
    long long user = -1;           // as RecordedProgram::user
};

// Lets this process wait for the program it starts next, whatever its
// caller made of SIGCHLD (POSIX); nothing where there is no such thing.
void KeepChildrenToWaitFor();

// Waits up to that long for the started process to end, through the
// system's own wait (a pidfd, a process handle), so that it returns as soon
// as it has; how it ended, where it did.
ProgramEnd AwaitProgramEnd(const DetachedProcess& process, unsigned long long milliseconds);

// Makes the folder this process's current one, as its caller's own change of
// folder would have; 0, or the system's error. safely: ravlo writes there
// (a relative pid file or log), so the folder is reached by the walk that
// every path it writes takes (Linux), and refused as such a path would be
// (the refusal says why).
SystemError EnterFolder(const std::string& path, bool safely, PathRefusal& refusal);

// Whether the path is read from the current folder.
bool IsRelativePath(const std::string& path);

// The file that a start of this program name would run, found as the start
// finds it; empty when there is none.
std::string FindProgram(const std::string& name);

// Whether the error says that the system found no program of that name.
bool IsProgramNotFound(SystemError error);

// The system's description of an error code, as the system words it, in the
// user's language where the system has it, with the program's name where the
// system's text has a place for it.
std::string DescribeSystemError(SystemError error, const std::string& programName);

// Whether "/?" asks for help here, as it does on Windows.
bool ReadsSlashOptions();

// Writes a report to standard output so that its reader sees the text that
// was meant: through a console's own character interface where there is one,
// as the bytes of the text otherwise.
void WriteToStandardOutput(const std::string& text);

// A file for ravlo's own report (--report), opened as the logs are (made
// where it is missing, appended to) but kept from the program, and only a
// regular file, so that no write to it can wait; handle -1 with the
// system's error where it cannot be opened, or with notAFile.
struct ReportFile {
    std::intptr_t handle = -1;
    SystemError error = 0;
    bool notAFile = false;  // a FIFO, a device, a console: not written
    PathRefusal refusal;
};
ReportFile OpenReportFile(const std::string& path);

// Appends the report to the file in one write, as standard output would
// show it, and closes the file; 0, or the system's error.
SystemError AppendReport(std::intptr_t file, const std::string& text);

// Lets the reports fail quietly when standard output is closed or its reader
// has gone, instead of ending the tool before it has done its work.
void SurviveBrokenOutput();
