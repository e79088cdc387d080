// What Windows shows of processes, and does to them, for a stop: every
// process with its parent's PID, and a process opened by its PID, to learn
// when it was created, to wait for its end and to end it. The stop's rules
// over these (process_tree_win32.cpp) are tested over fakes of them.
#pragma once

#include <cstdint>
#include <vector>

#include "system.h"

struct ListedProcess {
    unsigned long id;
    unsigned long parent;  // the PID its parent had, whatever has it now
};

// Every process that runs now, as a snapshot lists it.
std::vector<ListedProcess> ListProcesses();

// A process opened by its PID; -1, with the error, where it cannot be. While
// it is open, Windows gives its PID to no other process.
using OpenProcessHandle = std::intptr_t;
OpenProcessHandle OpenToStop(unsigned long processId, SystemError& error);

// When it was created, in 100 ns ticks since 1601; 0 where Windows does not
// say.
std::uint64_t CreationOf(OpenProcessHandle process);

// Whether it runs as this process's user, whom no other user can be.
bool RunsAsThisUser(OpenProcessHandle process);

// Waits up to that long for it to end; whether it has.
bool AwaitEnded(OpenProcessHandle process, unsigned long milliseconds);

// Ends it by force; whether Windows took the request.
bool Terminate(OpenProcessHandle process);

void CloseProcess(OpenProcessHandle process);
