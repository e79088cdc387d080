// What /proc tells of processes (Linux): a stat line read into the fields
// ravlo uses, and every process's in turn.
#pragma once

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
