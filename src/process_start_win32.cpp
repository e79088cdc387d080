// The Windows start: CreateProcessA with DETACHED_PROCESS, so the program has
// no console, and SW_HIDE through the start-up record, so its first window
// stays hidden. Error codes come from GetLastError and their text from
// FormatMessageA, in the system's own words and language.
#include <windows.h>

#include <cstdio>
#include <string>

#include "process_start.h"

DetachedProcess StartProcessDetached(char* commandLine) {
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &process)) {
        return {false, 0, GetLastError()};
    }
    // Nothing here waits on or watches the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {true, process.dwProcessId, 0};
}

std::string DescribeSystemError(SystemError error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, error, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        char unknown[64];
        std::snprintf(unknown, sizeof unknown, "Unknown error %lu (0x%08lX)", error, error);
        return unknown;
    }
    std::string description(text, length);
    LocalFree(text);
    return description;
}

void SurviveBrokenOutput() {
    // Nothing to do: a write to a closed pipe fails on Windows, it does not end
    // the process.
}
