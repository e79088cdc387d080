// The Windows start: CreateProcessA with DETACHED_PROCESS, so the program has
// no console (or, with --hidden-console, CREATE_NO_WINDOW: a console that has
// no window), and SW_HIDE through the start-up record, so its first window
// stays hidden; out of the caller's job where the job lets it go. Error codes
// come from GetLastError and their text from FormatMessageA, in the system's
// own words and language. Every narrow string is in the process code page,
// which ravlo's manifest makes UTF-8 where Windows supports it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system.h"

// The narrow API counts a command line in 16 bits: a longer one would reach
// the program cut (Wine) or be refused (Windows). Refused here, on both.
constexpr std::size_t LONGEST_NARROW_LINE = 65534;

namespace {

// The start-up record decides the console: only the hidden console's start
// has an attribute list, the list of the handles it inherits, so handles are
// inherited only where that list limits them.
bool Create(char* commandLine, STARTUPINFOEXA& startup, DWORD moreFlags,
            PROCESS_INFORMATION& process) {
    const bool hiddenConsole = startup.lpAttributeList != nullptr;
    const DWORD console =
        hiddenConsole ? CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT : DETACHED_PROCESS;
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, hiddenConsole ? TRUE : FALSE,
                          console | moreFlags, nullptr, nullptr, &startup.StartupInfo,
                          &process) != FALSE;
}

// A job that kills its processes when it closes (an SSH session's, a CI
// agent's, a terminal's) would take the program with it: the program leaves
// it where the job allows that. A job in the chain that allows no breakaway
// refuses such a start with ERROR_ACCESS_DENIED; the program then starts in
// the job as it would have without the flag, and any error of its own is
// what that start reports.
bool CreateOutsideCallersJob(char* commandLine, STARTUPINFOEXA& startup,
                             PROCESS_INFORMATION& process) {
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob) {
        if (Create(commandLine, startup, CREATE_BREAKAWAY_FROM_JOB, process)) {
            return true;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            return false;
        }
    }
    return Create(commandLine, startup, 0, process);
}

DetachedProcess Started(const PROCESS_INFORMATION& process) {
    // Nothing here waits on or watches the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {true, process.dwProcessId, 0};
}

// No console at all: none of its own, none inherited.
DetachedProcess StartWithoutConsole(char* commandLine, STARTUPINFOEXA& startup) {
    startup.StartupInfo.cb = sizeof(STARTUPINFOA);
    PROCESS_INFORMATION process;
    if (!CreateOutsideCallersJob(commandLine, startup, process)) {
        return {false, 0, GetLastError()};
    }
    return Started(process);
}

// A console of its own that has no window: the console programs it starts
// share it, so none of them opens a window either. A program that reads its
// input would wait on that invisible console for ever ("pause"), so its
// standard input is the null device, the one handle it inherits: the list
// keeps every other inheritable handle of ravlo's caller out. Its standard
// output and error, left empty, become the new console's.
DetachedProcess StartWithHiddenConsole(char* commandLine, STARTUPINFOEXA& startup) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return {false, 0, GetLastError()};
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listStorage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        const DWORD error = GetLastError();
        CloseHandle(input);
        return {false, 0, error};
    }
    DetachedProcess result = {false, 0, 0};
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &input, sizeof input,
                                  nullptr, nullptr)) {
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input;
        startup.lpAttributeList = list;
        PROCESS_INFORMATION process;
        result = CreateOutsideCallersJob(commandLine, startup, process)
                     ? Started(process)
                     : DetachedProcess{false, 0, GetLastError()};
    } else {
        result.error = GetLastError();
    }
    DeleteProcThreadAttributeList(list);
    CloseHandle(input);
    return result;
}

}  // namespace

DetachedProcess StartProcessDetached(char* commandLine, const StartSetting& setting) {
    if (std::strlen(commandLine) > LONGEST_NARROW_LINE) {
        return {false, 0, ERROR_FILENAME_EXCED_RANGE};
    }
    STARTUPINFOEXA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    return setting.hiddenConsole ? StartWithHiddenConsole(commandLine, startup)
                                 : StartWithoutConsole(commandLine, startup);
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
