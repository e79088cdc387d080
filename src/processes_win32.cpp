// Processes as Windows shows them: see processes_win32.h.
#include "processes_win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace {

HANDLE Handle(OpenProcessHandle process) {
    return reinterpret_cast<HANDLE>(process);  // NOLINT(performance-no-int-to-ptr)
}

// The user a process's token names, into the buffer; false where it cannot
// be read.
bool TokenUserOf(HANDLE process, std::vector<BYTE>& buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return false;
    }
    DWORD size = 0;
    // Asked with no buffer, the call fails but sets size to the bytes needed; a size still 0 means
    // there is nothing to read.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    const bool read =
        size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE;
    CloseHandle(token);
    return read;
}

// The SID lies inside the buffer, so it holds only while the buffer lives and is not resized.
PSID UserIn(std::vector<BYTE>& buffer) {
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

}  // namespace

std::vector<ListedProcess> ListProcesses() {
    std::vector<ListedProcess> listed;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return listed;
    }
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        listed.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    }
    CloseHandle(snapshot);
    return listed;
}

OpenProcessHandle OpenToStop(unsigned long processId, SystemError& error) {
    // One right for each later use: waiting in AwaitEnded, ending in Terminate, and reading the
    // times and the token.
    const HANDLE process = OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    // OpenProcess reports failure as null, which becomes the -1 that callers test for.
    if (process == nullptr) {
        error = GetLastError();
        return -1;
    }
    return reinterpret_cast<OpenProcessHandle>(process);
}

std::uint64_t CreationOf(OpenProcessHandle process) {
    FILETIME created{};
    FILETIME unused{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(Handle(process), &created, &unused, &kernel, &user)) {
        // As a creation time, 0 comes before any known start, so AddChildren leaves such a process
        // out.
        return 0;
    }
    // High half 1 and low half 5 give 4294967301.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool RunsAsThisUser(OpenProcessHandle process) {
    // Static, so that a scan over many candidates need not read this process's own token for each.
    static std::vector<BYTE> own;
    std::vector<BYTE> its;
    return (!own.empty() || TokenUserOf(GetCurrentProcess(), own)) &&
           TokenUserOf(Handle(process), its) && EqualSid(UserIn(own), UserIn(its)) != FALSE;
}

// With 0 milliseconds it returns at once, which is how HasEnded polls.
bool AwaitEnded(OpenProcessHandle process, unsigned long milliseconds) {
    return WaitForSingleObject(Handle(process), milliseconds) != WAIT_TIMEOUT;
}

// TerminateProcess returns before the process is gone, so a stop still waits after it; 1 becomes
// the exit code.
bool Terminate(OpenProcessHandle process) { return TerminateProcess(Handle(process), 1) != FALSE; }

void CloseProcess(OpenProcessHandle process) { CloseHandle(Handle(process)); }
