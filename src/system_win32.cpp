// The Windows start: CreateProcessA with DETACHED_PROCESS, so the program has
// no console (or, with --hidden-console, CREATE_NO_WINDOW: a console that has
// no window), and SW_HIDE through the start-up record, so its first window
// stays hidden; out of the caller's job where the job lets it go. With a
// hidden console or logs, its standard handles are set: NUL for input, the
// logs for output and error. Error codes come from GetLastError and their
// text from FormatMessageA, in the system's own words and language. Every narrow string is in the
// process code page, which ravlo's manifest makes UTF-8 where Windows supports it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "command_line.h"
#include "system.h"
#include "system_win32.h"

// The narrow API counts a command line in 16 bits: a longer one would reach
// the program cut (Wine) or be refused (Windows). Refused here, on both.
constexpr std::size_t LONGEST_NARROW_LINE = 65534;

std::wstring Widened(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

namespace {

// Handles are inherited only where the start-up record's attribute list
// limits them to its own list.
bool Create(char* commandLine, STARTUPINFOEXA& startup, DWORD flags, PROCESS_INFORMATION& process) {
    const bool listed = startup.lpAttributeList != nullptr;
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, listed ? TRUE : FALSE,
                          flags | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                          &startup.StartupInfo, &process) != FALSE;
}

// A job that kills its processes when it closes (an SSH session's, a CI
// agent's, a terminal's) would take the program with it: the program leaves
// it where the job allows that. A job in the chain that allows no breakaway
// refuses such a start with ERROR_ACCESS_DENIED; the program then starts in
// the job as it would have without the flag, and any error of its own is
// what that start reports.
bool CreateOutsideCallersJob(char* commandLine, STARTUPINFOEXA& startup, DWORD console,
                             PROCESS_INFORMATION& process) {
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob) {
        if (Create(commandLine, startup, console | CREATE_BREAKAWAY_FROM_JOB, process)) {
            return true;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            return false;
        }
    }
    return Create(commandLine, startup, console, process);
}

DetachedProcess Started(const PROCESS_INFORMATION& process) {
    // The process is held until ravlo ends, for --wait; the program does
    // not notice.
    CloseHandle(process.hThread);
    return {true, process.dwProcessId,
            0,    FailedAt::Program,
            {},   reinterpret_cast<std::intptr_t>(process.hProcess)};
}

DetachedProcess NotStarted(DWORD error, FailedAt failedAt = FailedAt::Program) {
    return {false, 0, error, failedAt, {}, -1};
}

// No console at all: none of its own, none inherited, and no handles.
DetachedProcess StartWithoutConsole(char* commandLine, STARTUPINFOEXA& startup) {
    startup.StartupInfo.cb = sizeof(STARTUPINFOA);
    PROCESS_INFORMATION process;
    if (!CreateOutsideCallersJob(commandLine, startup, DETACHED_PROCESS, process)) {
        return NotStarted(GetLastError());
    }
    return Started(process);
}

HANDLE OpenShared(const char* path, DWORD access, DWORD creation, bool inheritable) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, inheritable ? TRUE : FALSE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A log is opened to append only (FILE_APPEND_DATA without FILE_WRITE_DATA),
// so that every write of the program's, its children's and other writers'
// goes to the end of the file and none overwrites another; and others may
// read, write, rename and delete it while the program runs.
// ravlo's own report file is opened so too, but kept from the program.
HANDLE OpenLog(const std::string& path, bool inheritable = true) {
    return OpenShared(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, inheritable);
}

// Whether a path names the console by one of its device names (CON, CONIN$,
// CONOUT$), whatever folder or extension goes with it.
bool NamesTheConsole(const std::string& path) {
    const std::size_t start = path.find_last_of("\\/:");
    std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
    name = name.substr(0, name.find('.'));
    CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

// Whether a log is a console. Only a character device can be one; the
// console says so only through a handle that may read it, and a console
// that is not set up yet (Wine's, at times) not even then: its name tells.
bool IsConsole(HANDLE log, const std::string& path) {
    if (GetFileType(log) != FILE_TYPE_CHAR) {
        return false;
    }
    if (NamesTheConsole(path)) {
        return true;
    }
    // "CON" opens for reading alone (both ways, it is neither input nor
    // output); "CONOUT$" for reading and writing.
    for (const DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
        const HANDLE reader = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (reader != INVALID_HANDLE_VALUE) {
            DWORD mode = 0;
            const bool console = GetConsoleMode(reader, &mode) != FALSE;
            CloseHandle(reader);
            if (console) {
                return true;
            }
        }
    }
    return false;
}

// The input is the null device, so that nothing waits on input that never
// comes; the logs take output and error where the setting names them. 0, or
// the system's error and what failed.
DWORD OpenStandardHandles(const StartSetting& setting, StandardHandles& handles,
                          FailedAt& failedAt) {
    handles.input = OpenShared("NUL", GENERIC_READ, OPEN_EXISTING, true);
    if (handles.input == INVALID_HANDLE_VALUE) {
        handles.input = nullptr;
        return GetLastError();
    }
    for (const auto& [file, handle, what] :
         {std::tuple{&setting.outputFile, &handles.output, FailedAt::OutputFile},
          std::tuple{&setting.errorFile, &handles.error, FailedAt::ErrorFile}}) {
        if (*file) {
            *handle = OpenLog(**file);
            if (*handle == INVALID_HANDLE_VALUE) {
                *handle = nullptr;
                failedAt = what;
                return GetLastError();
            }
            // A console (CON, CONOUT$) takes no writes from a program that
            // has no console or another one: its output would be lost
            // without a word.
            if (IsConsole(*handle, **file)) {
                failedAt = what;
                return ERROR_NOT_SUPPORTED;
            }
        }
    }
    if (handles.error == nullptr) {
        handles.error = handles.output;
    }
    return 0;
}

// The standard handles in the start-up record, and the list of the handles
// the program inherits holding exactly those: every other inheritable handle
// of ravlo's caller stays out.
DetachedProcess StartInheriting(char* commandLine, STARTUPINFOEXA& startup, DWORD console,
                                const StandardHandles& handles) {
    std::vector<HANDLE> inherited = InheritedHandles(handles);
    const auto count = static_cast<DWORD>(inherited.size());
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listStorage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        return NotStarted(GetLastError());
    }
    DetachedProcess result = NotStarted(0);
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  count * sizeof(HANDLE), nullptr, nullptr)) {
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = handles.input;
        startup.StartupInfo.hStdOutput = handles.output;
        startup.StartupInfo.hStdError = handles.error;
        startup.lpAttributeList = list;
        PROCESS_INFORMATION process;
        result = CreateOutsideCallersJob(commandLine, startup, console, process)
                     ? Started(process)
                     : NotStarted(GetLastError());
    } else {
        result.error = GetLastError();
    }
    DeleteProcThreadAttributeList(list);
    return result;
}

// With a console of its own that has no window (--hidden-console), the
// console programs it starts share it, so none of them opens a window
// either; its output and error are that console's where no log takes them.
// Without one, as with no option, it has no console at all.
DetachedProcess StartWithStandardHandles(char* commandLine, STARTUPINFOEXA& startup,
                                         const StartSetting& setting) {
    StandardHandles handles;
    FailedAt failedAt = FailedAt::Program;
    const DWORD error = OpenStandardHandles(setting, handles, failedAt);
    const DWORD console = setting.hiddenConsole ? CREATE_NO_WINDOW : DETACHED_PROCESS;
    DetachedProcess result = error != 0 ? NotStarted(error, failedAt)
                                        : StartInheriting(commandLine, startup, console, handles);
    if (result.started && setting.readsOutput) {
        const HANDLE log = handles.output != nullptr ? handles.output : handles.error;
        result.output =
            log != nullptr ? KeepOutputReader(reinterpret_cast<std::intptr_t>(log)) : result.output;
    }
    for (const HANDLE handle : InheritedHandles(handles)) {
        CloseHandle(handle);
    }
    return result;
}

}  // namespace

std::vector<HANDLE> InheritedHandles(const StandardHandles& handles) {
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {handles.input, handles.output, handles.error}) {
        if (handle != nullptr &&
            std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            inherited.push_back(handle);
        }
    }
    return inherited;
}

DetachedProcess StartProcessDetached(char* commandLine, const StartSetting& setting) {
    if (std::strlen(commandLine) > LONGEST_NARROW_LINE) {
        return NotStarted(ERROR_FILENAME_EXCED_RANGE);
    }
    // The system looks for a program by a path of at most MAX_PATH - 1
    // characters, and calls a longer one not found though it is there.
    if (const std::vector<std::string> words = SplitCommandLine(commandLine);
        !words.empty() && Widened(words[0]).size() >= MAX_PATH) {
        return NotStarted(ERROR_FILENAME_EXCED_RANGE);
    }
    STARTUPINFOEXA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    const bool ownHandles = setting.hiddenConsole || setting.outputFile || setting.errorFile;
    return ownHandles ? StartWithStandardHandles(commandLine, startup, setting)
                      : StartWithoutConsole(commandLine, startup);
}

std::string FindProgram(const std::string& name) {
    // The system's own search, much as CreateProcess searches: ".exe" added
    // to a name without an extension.
    char found[32768];
    const DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr);
    return length > 0 && length < sizeof found ? std::string(found, length) : std::string();
}

// Windows walks no path by hand: the folder is entered as cd enters it.
SystemError EnterFolder(const std::string& path, bool /*safely*/, PathRefusal& /*refusal*/) {
    return SetCurrentDirectoryA(path.c_str()) ? 0 : GetLastError();
}

bool IsRelativePath(const std::string& path) {
    const bool fromRoot = !path.empty() && (path[0] == '\\' || path[0] == '/');
    const bool fromDrive = path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return !fromRoot && !fromDrive;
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

ReportFile OpenReportFile(const std::string& path) {
    const HANDLE file = OpenLog(path, false);
    if (file == INVALID_HANDLE_VALUE) {
        return {-1, GetLastError(), false, {}};
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);  // a pipe, a console or a device, which a write could wait on
        return {-1, 0, true, {}};
    }
    return {reinterpret_cast<std::intptr_t>(file), 0, false, {}};
}

SystemError AppendReport(std::intptr_t file, const std::string& text) {
    // Each line end as "\r\n", as standard output writes it in text mode.
    std::string lines;
    for (const char character : text) {
        if (character == '\n') {
            lines += '\r';
        }
        lines += character;
    }
    const auto handle = reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
    DWORD written = 0;
    SystemError error = 0;
    if (!WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr)) {
        error = GetLastError();
    } else if (written != lines.size()) {
        error = ERROR_DISK_FULL;
    }
    CloseHandle(handle);
    return error;
}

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
