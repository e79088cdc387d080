// What the pid file's protocol (pid_file.cpp) asks of the system: the
// file's folder and lock, the files in that folder, and what the system
// shows of a recorded process. Each platform has its own implementation
// (pid_file_posix.cpp, pid_file_win32.cpp), made of the system's primitives
// only; the steps and their order are the protocol's, the same on every
// system. Only the pid file's files use this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pid_file.h"

// --- The folder and the lock ----------------------------------------------

// Sets the claim's path and name and reaches the file's folder (Linux: a
// descriptor that every later step goes through, walked so that no other
// user can redirect it); 0, or the error, with the claim's problem (and
// problemPath) set where the system has no error code for it.
SystemError OpenPidFileFolder(PidFileClaim& claim, const std::string& path);

enum class LockTry {
    Taken,    // the claim holds the lock
    Held,     // another ravlo holds it: try again in a moment
    Refused,  // the error, or the claim's problem OthersLockFile
};

// Tries once to take the file's own lock, which only this user may take.
LockTry TryLock(PidFileClaim& claim, SystemError& error);

// The error of a lock that another ravlo held for the whole wait.
extern const SystemError LOCK_HELD_TOO_LONG;

// --- The file and the files beside it -------------------------------------

// Opens the file of that name in the pid file's folder (the pid file
// itself, or one beside it) to be read, never through a link and never
// waiting on a FIFO, and says what it is; which may be believed is the
// protocol's to decide (TrustOf). file is -1 where none could be opened:
// none there (kind Missing, error 0), a link (its kind), a folder that the
// system does not open as a file (its kind), or the error.
struct OpenedFile {
    std::intptr_t file = -1;
    SystemError error = 0;
    FileFacts facts;
};
OpenedFile OpenInFolderToRead(const PidFileClaim& claim, const char* name);

// What an open file holds: at most a few bytes more than any PID with its
// line end. 0, or the error.
SystemError ReadSmall(std::intptr_t file, std::string& content);

// Visits the names in the folder that begin with the file's name and
// MARK_BESIDE: those that ravlo makes, and any that only look like them.
void ForEachNameBeside(const PidFileClaim& claim, void (*visit)(const char* name, void* context),
                       void* context);

// Makes a new file of that name beside the pid file, never opening one that
// exists (a file, a FIFO, a link planted there), to be written; 0, or the
// error (NAME_TAKEN where one of that name exists).
SystemError MakeFileBeside(const PidFileClaim& claim, const std::string& name, std::intptr_t& file);
extern const SystemError NAME_TAKEN;

// Writes the whole text to the file; 0, or the error.
SystemError WriteWhole(std::intptr_t file, std::string_view text);

// Keeps in the new file which process its PID names, where the system can
// (Linux: an extended attribute with the boot, the start and the PID
// namespace); nothing where it cannot.
void MarkStart(std::intptr_t file, unsigned long processId);

// Replaces the pid file with the file of that name beside it (waiting a
// little for readers that hold the file open, on Windows); 0, or the error.
SystemError PutInPlace(const PidFileClaim& claim, const std::string& name);

// Removes the file of that name in the pid file's folder (the pid file
// itself among them); 0, or the error.
SystemError RemoveFromFolder(const PidFileClaim& claim, const std::string& name);

// Closes a descriptor or handle of the system's; 0, or the error.
SystemError CloseSystemHandle(std::intptr_t handle);

// Sixteen hexadecimal digits nobody can guess.
RandomDigits RandomHex();

// This ravlo's PID, which the names of what it makes beside the file hold.
unsigned long OwnProcessId();

// Whether some process has the PID: the ravlo that made a name beside the
// file may still be at work.
bool ProcessExists(unsigned long processId);

// --- The recorded process -------------------------------------------------

struct Judgement {
    Verdict verdict = Verdict::Ended;
    // The recorded process, pinned since it was judged, where it was asked
    // for and the verdict is Runs (a pidfd on Linux for a stop, a handle
    // on Windows); -1 otherwise.
    std::intptr_t pinned = -1;
    unsigned long long start = 0;  // the recorded process's (PidFileClaim::programStart)
    long long user = -1;           // PidFileClaim::programUser
    bool recordedEnded = false;    // PidFileClaim::recordedEnded
};

// Gathers what the system shows of the process of the PID that the open
// file records and decides with IsRecordedProgram; program is the program
// a start would run (nullptr for a stop).
Judgement JudgeRecordedProcess(std::intptr_t file, long long pid, Asker asker,
                               const ProgramFile* program, bool pin);
