// The pid file on Windows. Starts with the same file wait for each other on
// a mutex named after the file's full path (a kernel object, gone with the
// last ravlo that holds it: no lock file). Whether the recorded program
// still runs is asked of the process itself: it must open as that very PID
// (Windows ignores a PID's low two bits when it opens one), not have ended,
// and run the same program file as the start would. Creation and file times
// are not compared, so a clock set forward or back changes nothing. None of
// the handles here is inheritable, so none reaches the program.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pid_file.h"

namespace {

// How long a replace waits, in all, for readers that hold the file open
// without letting it be replaced (cmd's "type" and "set /p" do, briefly).
constexpr DWORD REPLACE_RETRIES = 100;
constexpr DWORD REPLACE_PAUSE_MS = 20;

// The mutex's name: the full path, in upper case (Windows names files
// without regard to case), hashed, since a name holds no backslash and at
// most MAX_PATH characters.
std::string LockName(const std::string& path) {
    char full[32768];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string name = length > 0 && length < sizeof full ? std::string(full, length) : path;
    std::wstring wide(name.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const wchar_t character : wide) {
        hash = (hash ^ static_cast<std::uint64_t>(character)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("ravlo-pid-file-") + hex;
}

// Held across sessions where the system allows it (a logon entry runs in
// each), within this one otherwise.
HANDLE TakeLock(const std::string& path) {
    const std::string name = LockName(path);
    HANDLE lock = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    if (lock == nullptr) {
        lock = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    }
    if (lock != nullptr && WaitForSingleObject(lock, INFINITE) == WAIT_FAILED) {
        CloseHandle(lock);
        return nullptr;
    }
    return lock;  // WAIT_ABANDONED too: a ravlo that died held it
}

// Reads what the file holds (a few bytes more than any PID with its line
// end); 0, ERROR_FILE_NOT_FOUND when there is none, or the error.
DWORD ReadSmallFile(const std::string& path, std::string& content) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD error = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = ERROR_INVALID_DATA;  // a device or a pipe is no pid file
    } else {
        char buffer[32];
        DWORD count = 0;
        if (ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            content.assign(buffer, count);
        } else {
            error = GetLastError();
        }
    }
    CloseHandle(file);
    return error;
}

// The volume and index that name a file whatever path reaches it.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &information) != FALSE;
    CloseHandle(file);
    return known;
}

bool SameFile(const std::string& one, const std::string& other) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return FileIdentity(one, first) && FileIdentity(other, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The file a process that runs the program runs: the command processor for
// a batch file, which Windows starts through it.
std::string RunningFile(const std::string& program) {
    const std::size_t dot = program.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : program.substr(dot);
    CharLowerBuffA(extension.data(), static_cast<DWORD>(extension.size()));
    if (extension != ".cmd" && extension != ".bat") {
        return program;
    }
    char processor[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("ComSpec", processor, sizeof processor);
    return length > 0 && length < sizeof processor ? std::string(processor, length) : program;
}

// Whether the PID is still the program's: that very process, not ended, and
// running the program's file. A process that exists but may not be asked is
// taken to be it: refusing beats starting twice.
bool StillRuns(long long pid, const ProgramFile& program) {
    if (pid > 0xFFFFFFFFLL || static_cast<DWORD>(pid) == GetCurrentProcessId()) {
        return false;
    }
    const auto processId = static_cast<DWORD>(pid);
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    char image[32768];
    DWORD size = sizeof image;
    const bool runs = GetProcessId(process) == processId &&
                      WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                      QueryFullProcessImageNameA(process, 0, image, &size) &&
                      SameFile(std::string(image, size), RunningFile(program()));
    CloseHandle(process);
    return runs;
}

PidFileClaim Failed(DWORD error, PidFileClaim& claim) {
    ReleasePidFile(claim);
    claim.state = PidFileState::Failed;
    claim.error = error;
    return claim;
}

}  // namespace

PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program) {
    PidFileClaim claim;
    if (path.empty()) {
        return Failed(ERROR_PATH_NOT_FOUND, claim);
    }
    const HANDLE lock = TakeLock(path);
    if (lock == nullptr) {
        return Failed(GetLastError(), claim);
    }
    claim.lock = reinterpret_cast<std::intptr_t>(lock);
    std::string content;
    if (const DWORD error = ReadSmallFile(path, content);
        error != 0 && error != ERROR_FILE_NOT_FOUND) {
        return Failed(error, claim);
    }
    const long long pid = PidInFile(content);
    if (pid < 0) {
        return Failed(ERROR_INVALID_DATA, claim);  // not a pid file: never overwritten
    }
    if (pid > 0 && StillRuns(pid, program)) {
        ReleasePidFile(claim);
        claim.state = PidFileState::Running;
        claim.runningPid = static_cast<unsigned long>(pid);
        return claim;
    }
    // Made before the start, so that a folder that takes no file is
    // reported before anything starts.
    claim.replacementPath = path + ".ravlo-" + std::to_string(GetCurrentProcessId());
    const HANDLE replacement = CreateFileA(claim.replacementPath.c_str(), GENERIC_WRITE | DELETE, 0,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (replacement == INVALID_HANDLE_VALUE) {
        claim.replacementPath.clear();
        return Failed(GetLastError(), claim);
    }
    claim.replacement = reinterpret_cast<std::intptr_t>(replacement);
    claim.state = PidFileState::Claimed;
    return claim;
}

SystemError RecordPid(PidFileClaim& claim, const std::string& path, unsigned long processId) {
    // A line feed alone: cmd's "set /p" and "for /f", PowerShell's
    // Get-Content and a POSIX shell's "$(cat FILE)" all give the bare number.
    const std::string line = std::to_string(processId) + "\n";
    // The handle was made from a pointer-sized value of ours.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto replacement = reinterpret_cast<HANDLE>(claim.replacement);
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(replacement, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        error = GetLastError();
    } else if (written != line.size()) {
        error = ERROR_DISK_FULL;
    }
    claim.replacement = -1;
    if (!CloseHandle(replacement) && error == 0) {
        error = GetLastError();
    }
    for (DWORD tries = 0; error == 0; ++tries) {
        if (MoveFileExA(claim.replacementPath.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            claim.replacementPath.clear();
            break;
        }
        error = GetLastError();
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
            tries < REPLACE_RETRIES) {
            error = 0;  // a reader holds it: once more, in a moment
            Sleep(REPLACE_PAUSE_MS);
        }
    }
    return error;
}

void ReleasePidFile(PidFileClaim& claim) {
    // The handles were made from pointer-sized values of ours.
    if (claim.replacement != -1) {
        CloseHandle(
            reinterpret_cast<HANDLE>(claim.replacement));  // NOLINT(performance-no-int-to-ptr)
        claim.replacement = -1;
    }
    if (!claim.replacementPath.empty()) {
        DeleteFileA(claim.replacementPath.c_str());
        claim.replacementPath.clear();
    }
    if (claim.lock != -1) {
        const auto lock =
            reinterpret_cast<HANDLE>(claim.lock);  // NOLINT(performance-no-int-to-ptr)
        ReleaseMutex(lock);
        CloseHandle(lock);
        claim.lock = -1;
    }
}
