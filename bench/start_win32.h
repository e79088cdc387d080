// The Windows timers' runs: a command line started with no window.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline HANDLE Start(std::string line) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "%s: error %lu\n", line.c_str(), GetLastError());
        std::exit(1);
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}
