// The wait for the started program's end (--wait), on Windows: see
// system.h. The start keeps the new process's handle, so the wait is on
// that very process.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "system.h"

namespace {

std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

constexpr std::uint64_t TICKS_PER_MS = 10000;  // of 100 ns

}  // namespace

void KeepChildrenToWaitFor() {}

ProgramEnd AwaitProgramEnd(const DetachedProcess& process, unsigned long long milliseconds) {
    ProgramEnd end;
    if (process.process == -1) {
        return end;
    }
    const auto handle =
        reinterpret_cast<HANDLE>(process.process);  // NOLINT(performance-no-int-to-ptr)
    const auto wait = static_cast<DWORD>(std::min<unsigned long long>(milliseconds, INFINITE - 1));
    if (WaitForSingleObject(handle, wait) != WAIT_OBJECT_0) {
        return end;
    }
    end.ended = true;
    DWORD code = 0;
    GetExitCodeProcess(handle, &code);
    end.exitStatus = static_cast<int>(code);
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessTimes(handle, &created, &exited, &kernel, &user)) {
        end.start = Ticks(created);
        end.ranMs =
            Ticks(exited) > Ticks(created) ? (Ticks(exited) - Ticks(created)) / TICKS_PER_MS : 0;
    }
    return end;
}
