/*
 * Reads the system's tick counter and wall clock as signed milliseconds, and pauses with Sleep.
 */
#include "clock.h"

#include <windows.h>

long long BootMilliseconds() { return static_cast<long long>(GetTickCount64()); }

long long WallMilliseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The two 32-bit halves are joined unsigned, the high one shifted up.
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - 116444736000000000LL) / 10000;  // from 100 ns since 1601
}

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }
