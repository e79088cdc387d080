// The steps of the pid file's protocol that each system does with its own
// primitives (pid_file_posix.cpp, pid_file_win32.cpp); pid_file.cpp runs
// them in order, the same on every system. Only the pid file's files use
// this header.
#pragma once

#include <cstdint>
#include <string>

#include "pid_file.h"

// What the file says: no file, the PID of a program that runs, one that
// has ended, or why it cannot be a pid file.
struct PidFileReading {
    SystemError error = 0;
    PidFileProblem problem = PidFileProblem::None;
    long long pid = 0;             // 0: no file, an empty one, or a program that has ended
    long long endedPid = 0;        // the PID of a program that has ended
    std::intptr_t pinned = -1;     // the program's process, held since it was judged
    unsigned long long start = 0;  // the program's process's (PidFileClaim::programStart)
};

// Reaches the file's folder and takes the file's lock, waiting for another
// holder for a bounded time (longer for a stop at work with the file, as
// long as it said it may take); sets the claim's path and name. 0, or the
// error, with the claim's problem (and problemPath) set where the system
// has no error code for it.
SystemError LockPidFile(PidFileClaim& claim, const std::string& path);

// Reads the locked file and judges the process of its PID (see
// IsRecordedProgram); program is the program a start would run.
PidFileReading ReadPidFile(const PidFileClaim& claim, Asker asker, const ProgramFile* program);

// A file left by an earlier start that could not put its PID in place (a
// reader held the file, or it was ended first): its PID, while that program
// runs, is the file's, and it is put in place where it now can be, pinned
// in the claim; those whose program and ravlo have ended are removed. The
// PID honoured, or 0.
long long HonourLeftovers(PidFileClaim& claim, Asker asker, const ProgramFile* program,
                          bool fileRuns);

// Makes the new file beside the file under a new name, never where a file
// of that name exists; 0, or the error.
SystemError MakeReplacement(PidFileClaim& claim);
