// The few things the wait's probe asks of the system, one file per
// platform (wait_probe_posix.cpp, wait_probe_win32.cpp).
#pragma once

#include <string>
#include <vector>

void PauseMs(unsigned milliseconds);
// Accepts connections on this machine's loopback (IPv4) at that port, for
// as long as the probe runs; false where it cannot.
bool Listen(unsigned port);
// Goes on in a new process, with the steps left, and ends this one with
// status 0, as a server that puts itself in the background does.
[[noreturn]] void GoOnInTheBackground(int argc, char** argv, int next);
// Ends by force, as the system's kill would: SIGKILL, TerminateProcess.
[[noreturn]] void EndByForce();
