// The Windows start: CreateProcessA with DETACHED_PROCESS, so the program has
// no console, and SW_HIDE through the start-up record, so its first window
// stays hidden; out of the caller's job where the job lets it go. Error codes
// come from GetLastError and their text from FormatMessageA, in the system's
// own words and language. Every narrow string is in the process code page,
// which ravlo's manifest makes UTF-8 where Windows supports it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "system.h"

// The narrow API counts a command line in 16 bits: a longer one would reach
// the program cut (Wine) or be refused (Windows). Refused here, on both.
constexpr std::size_t LONGEST_NARROW_LINE = 65534;

namespace {

bool CreateDetached(char* commandLine, DWORD flags, STARTUPINFOA& startup,
                    PROCESS_INFORMATION& process) {
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                          &startup, &process) != FALSE;
}

// A job that kills its processes when it closes (an SSH session's, a CI
// agent's, a terminal's) would take the program with it: the program leaves
// it where the job allows that. A job in the chain that allows no breakaway
// refuses such a start with ERROR_ACCESS_DENIED; the program then starts in
// the job as it would have without the flag, and any error of its own is
// what that start reports.
bool CreateOutsideCallersJob(char* commandLine, STARTUPINFOA& startup,
                             PROCESS_INFORMATION& process) {
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob) {
        if (CreateDetached(commandLine, DETACHED_PROCESS | CREATE_BREAKAWAY_FROM_JOB, startup,
                           process)) {
            return true;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            return false;
        }
    }
    return CreateDetached(commandLine, DETACHED_PROCESS, startup, process);
}

}  // namespace

DetachedProcess StartProcessDetached(char* commandLine) {
    if (std::strlen(commandLine) > LONGEST_NARROW_LINE) {
        return {false, 0, ERROR_FILENAME_EXCED_RANGE};
    }
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    if (!CreateOutsideCallersJob(commandLine, startup, process)) {
        return {false, 0, GetLastError()};
    }
    // Nothing here waits on or watches the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {true, process.dwProcessId, 0};
}

bool IsProgramNotFound(SystemError error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string DescribeSystemError(SystemError error, const std::string& programName) {
    // Some texts have inserts ("%1 is not a valid Win32 application."), and
    // FormatMessage fails for them unless told to leave inserts alone.
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        char unknown[64];
        std::snprintf(unknown, sizeof unknown, "Unknown error %lu (0x%08lX)", error, error);
        return unknown;
    }
    std::string description(text, length);
    LocalFree(text);
    // The program goes where the system's own tools put it; other inserts
    // stay as the system wrote them.
    for (std::size_t at = description.find("%1"); at != std::string::npos;
         at = description.find("%1", at + programName.size())) {
        description.replace(at, 2, programName);
    }
    return description;
}

bool ReadsSlashOptions() { return true; }

namespace {

std::wstring Widened(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

}  // namespace

void WriteToStandardOutput(const std::string& text) {
    // A console reads bytes in its own code page, not in ravlo's; its wide
    // interface takes the characters themselves.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
        const std::wstring wide = Widened(text);
        DWORD written = 0;
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // A pipe or a file gets the bytes, each line end as "\r\n" (text mode).
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void SurviveBrokenOutput() {
    // Nothing to do: a write to a closed pipe fails on Windows, it does not end
    // the process.
}
