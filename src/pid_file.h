// Keeping the started program's PID in a file: claimed before the start, so
// that racing starts with the same file give one program and a program that
// still runs is not started again; written after it, whole, by replacing the
// file with one written beside it. Each platform has its own implementation
// beside this header (pid_file_posix.cpp, pid_file_win32.cpp); the build
// picks one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "system.h"

enum class PidFileState {
    Claimed,  // nothing runs under the file: start, then record the PID
    Running,  // the program it records still runs: start nothing
    Failed,   // the file cannot be had: start nothing
};

struct PidFileClaim {
    PidFileState state = PidFileState::Failed;
    unsigned long runningPid = 0;  // for Running
    SystemError error = 0;         // for Failed
    // What a claim holds until it is released: the lock that keeps other
    // starts with the same file waiting, and the file written beside it.
    std::intptr_t lock = -1;
    std::intptr_t replacement = -1;
    std::string replacementPath;
};

// The program file that the start would run (as FindProgram finds it),
// asked for only where a running process must be compared with it.
using ProgramFile = std::function<std::string()>;

// The PID that a pid file's content holds: digits, then "\n", "\r\n" or
// nothing. 0 for an empty file; -1 for anything else, which is no pid file.
long long PidInFile(std::string_view content);

// Claims the file for a start of the program file:
// waits for any other start with the same file to finish, then reads it. A
// file that is missing or empty, or whose PID is no longer that program's
// (it ended, or the system has since given its PID to another), is claimed;
// a file that holds anything but a PID is never overwritten.
PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program);

// Replaces the claimed file with one that holds the PID and a line feed; 0,
// or the system's error, the file then left as it was.
SystemError RecordPid(PidFileClaim& claim, const std::string& path, unsigned long processId);

// Lets other starts with the same file go on; removes what was written
// beside the file and not recorded.
void ReleasePidFile(PidFileClaim& claim);
