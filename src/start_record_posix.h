// The start record (Linux): which process a pid file's PID names, kept in
// the file's extended attribute "user.ravlo.start" beside the PID: the
// boot's identity, the process's start in clock ticks since that boot, the
// PID namespace the PID belongs to, and the PID itself. No wall clock takes
// part, so a clock set forward or back changes nothing, a reboot makes every
// old PID stale, and a process that has replaced its program (a script's
// "exec") is still the one recorded.
#pragma once

#include <cstddef>
#include <string_view>

#include "procfs_posix.h"

// The record as the attribute keeps it: the boot's identity, a blank, and
// the start; then, where ravlo 1.8 or later wrote it, a blank and the PID
// namespace, a blank and the PID, so that a file written again in place
// (echo $! > FILE), which keeps its attribute, is not taken for the process
// recorded before.
struct StartRecord {
    char text[96];
    std::size_t size = 0;  // 0: none
    std::string_view NamespaceName() const;
    std::string_view Pid() const;
    // The start, in clock ticks since boot, where the record is of this
    // boot; 0 otherwise.
    unsigned long long TicksOfThisBoot() const;
};

// Keeps the record of the process of that PID in the open file; nothing
// where /proc cannot tell or the file system keeps no attributes.
void WriteStartRecord(int file, unsigned long processId);

// The record that the open file keeps, where it names that PID (none where
// it names another, or does not say); otherNamespace set where it was
// written in another PID namespace, where its PID is another process.
StartRecord ReadStartRecord(int file, long long pid, bool& otherNamespace);
