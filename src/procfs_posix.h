// What /proc and the kernel tell of processes (Linux): a stat line read
// into the fields ravlo uses, and every process's in turn; whether /proc is
// this process's own; who owns a process and what it runs; and the
// process's pidfd, through which it is signalled. Every /proc path that
// ravlo reads is here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

struct ProcStat {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    unsigned long long start = 0;  // in clock ticks since boot
};

// Whether a process in that state has ended (a zombie, which only its
// parent's wait removes, or one going away).
bool HasEnded(char state);

// The fields of a stat line; false where the line has none. They follow the
// command name, which may hold any character, even ")".
bool ParseStat(std::string_view line, ProcStat& stat);

// What a small file of /proc holds, as far as the buffer takes it; the
// length, 0 where it cannot be read.
std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size);

// The stat of the process numbered pid; false where /proc has none.
bool ReadStat(pid_t pid, ProcStat& stat);

// A pidfd of the process numbered pid (close-on-exec, Linux 5.3 and
// later), which names that very process whatever the number goes to later;
// -1 with errno where there is none (ESRCH: no such process; ENOSYS: the
// kernel has no pidfds).
int OpenPidfd(pid_t pid);

// Calls visit with each process that /proc shows; false where /proc cannot
// be listed.
bool ForEachProcess(const std::function<void(pid_t, const ProcStat&)>& visit);

// Sends the signal through a pidfd; 0, or the error (ENOSYS where the
// kernel has no such call).
int PidfdSignal(int pidfd, int signal);

// Whether some process has the PID, asked of the kernel: one that this
// user may not signal exists all the same.
bool PidExists(long long pid);

// Whether /proc is the kernel's, asked of the file system, not of
// /proc/self, which an emulator (qemu-user) answers itself.
bool IsKernelProc();

// Whether /proc shows the processes of another PID namespace than this
// process's (one made without a /proc of its own): there /proc/self names
// this process by another PID, and every PID read there would be another
// process's. Without /proc there is nothing to mistake.
bool ProcOfAnotherNamespace();

// The PID namespace this process's PIDs belong to, as /proc names it
// ("pid:[4026531836]"), in the buffer; empty where /proc cannot tell.
std::string_view OwnPidNamespace(char* buffer, std::size_t size);

// This boot's identity, 36 characters; false where /proc cannot tell.
constexpr std::size_t BOOT_ID_SIZE = 36;
bool ReadBootId(char (&boot)[BOOT_ID_SIZE]);

// The process's real user (the user who started it: a setuid program that
// this user started is still this user's), from /proc/PID/status; false
// where /proc has none.
bool ProcessRealUser(long long pid, uid_t& user);

// Whether the process runs the program file: its executable is that file,
// or (for a script, run by its interpreter) one of its first three
// arguments names it.
bool RunsProgram(long long pid, const struct stat& program);
