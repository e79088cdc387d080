// The pid file on Windows.
//
// Waiting: starts with the same file wait for each other on a mutex (a
// kernel object, gone with the last ravlo that holds it: no lock file)
// named after the file itself, not after its spelling: the folder's final
// path as the system resolves it (long names, one drive letter) and the
// file's long name, in upper case, since Windows names files without regard
// to case. A start waits PID_FILE_WAIT_MS at most, as anyone may create or
// hold a mutex of that name; one that exists but may not be opened is
// reported, never swapped for another.
//
// Which process: whether the recorded program still runs is asked of the
// process itself: it must open as that very PID (Windows ignores a PID's
// low two bits when it opens one), not have ended, and have been created in
// the seconds before the file was written, or (for a start) run the same
// program file as the start would. Both times are stamps that a clock set
// forward or back later leaves as they are. A process that exists but may
// not be asked is taken to be it by a start: refusing beats starting twice. A file that
// belongs to another user, who could have written any PID in it, is refused.
//
// Writing: the new file is made beside the file under a name nobody can
// guess, and never where a file of that name exists; it replaces the file
// once it holds the PID. Where a reader keeps the file from being replaced,
// the new file stays, holding the PID, and later starts honour it. None of
// the handles here is inheritable, so none reaches the program.
// rand_s: the system's random numbers, which the C library shows by this name.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pid_file.h"
#include "pid_file_win32.h"

namespace {

// How long a replace waits, in all, for readers that hold the file open
// without letting it be replaced (cmd's "type" and "set /p" do, briefly).
constexpr DWORD REPLACE_RETRIES = 100;
constexpr DWORD REPLACE_PAUSE_MS = 20;

std::wstring Widened(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    }
    return path.substr(0, separator + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (separator == std::string::npos && name.size() >= 2 && name[1] == ':') {
        name = name.substr(2);
    }
    return name;
}

// The folder's final path, as the system resolves it whatever the spelling
// (8.3 names, "\\?\", another drive letter for the same place); empty when
// the folder cannot be opened, with the error left as the last one.
std::wstring FinalFolderPath(const std::string& folder) {
    const HANDLE handle =
        CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return L"";
    }
    wchar_t final[32768];
    const DWORD length = GetFinalPathNameByHandleW(handle, final, 32768, FILE_NAME_NORMALIZED);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (length == 0 || length >= 32768) {
        SetLastError(length == 0 ? error : ERROR_FILENAME_EXCED_RANGE);
        return L"";
    }
    return {final, length};
}

// The file's long name where it exists (it may be spelt by its 8.3 name),
// the name as given otherwise.
std::wstring LongName(const std::string& path, const std::string& name) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Widened(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return Widened(name);
    }
    FindClose(search);
    return found.cFileName;
}

// The mutex's name: the file's identity, hashed, since a name holds no
// backslash and at most MAX_PATH characters.
std::wstring LockName(const std::wstring& folder, const std::wstring& name) {
    std::wstring identity = folder + L"\\" + name;
    CharUpperBuffW(identity.data(), static_cast<DWORD>(identity.size()));
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const wchar_t character : identity) {
        hash = (hash ^ static_cast<std::uint64_t>(character)) * 1099511628211ULL;
    }
    wchar_t hex[17];
    std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"ravlo-pid-file-") + hex;
}

// The mutex, held across sessions (a logon entry runs in each) where this
// session may make such names, within it otherwise; nullptr with the
// error when one of that name exists that may not be opened.
HANDLE OpenLock(const std::wstring& name) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (lock != nullptr || GetLastError() != ERROR_ACCESS_DENIED) {
        return lock;
    }
    // Refused: one exists that this user may not open, or this session
    // may not make global names. Only the second may fall back.
    lock = OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + name).c_str());
    if (lock != nullptr) {
        return lock;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
}

// Reads what a file holds (a few bytes more than any PID with its line
// end); 0, or the error.
DWORD ReadSmall(HANDLE file, std::string& content) {
    char buffer[32];
    DWORD count = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
        return GetLastError();
    }
    content.assign(buffer, count);
    return 0;
}

HANDLE OpenToRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Whether the file has names besides this one (hard links), through which
// another could have written it.
bool HasOtherNames(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1;
}

// Whether the file belongs to another user, who could have written anything
// in it: anyone but this user, the machine itself (SYSTEM) and its
// administrators. A file system that keeps no owners (FAT) has none to judge.
bool OtherUsersFile(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool others = owner != nullptr && !IsWellKnownSid(owner, WinLocalSystemSid) &&
                  !IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    HANDLE token = nullptr;
    if (others && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER user;
            BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        } mine{};
        DWORD size = 0;
        others = !(GetTokenInformation(token, TokenUser, &mine, sizeof mine, &size) &&
                   EqualSid(owner, mine.user.User.Sid));
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return others;
}

// Whether some process runs under that very PID and has not ended.
bool IsLive(DWORD processId) {
    // GetProcessId needs the right to query the process.
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool live =
        GetProcessId(process) == processId && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return live;
}

enum class Verdict { Ended, Runs, CannotTell };

// How long before the file's write the start that wrote it may have begun,
// and how coarse a file system's times may be (FAT keeps two seconds).
constexpr std::int64_t WRITE_FOLLOWS_START = 5 * 10'000'000LL;  // in 100 ns
constexpr std::int64_t TIMES_STRAY = 2 * 10'000'000LL;

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// Whether the PID is still the program's: that very process, not ended, and
// created in the seconds before the file was written (the start that wrote
// it) or, for a start, running the program's file. Both times are stamps
// that stay as they were, whatever the clock does later. A process created
// after the write is another; one created long before it may or may not be
// the program (the file was written again, or copied), which a stop cannot
// tell. A process that exists but may not be asked is taken to be it by a
// start (refusing beats starting twice); a stop cannot tell.
Verdict StillRuns(long long pid, const FILETIME& written, const ProgramFile* program,
                  HANDLE* pinned = nullptr) {
    if (pid > 0xFFFFFFFFLL || static_cast<DWORD>(pid) == GetCurrentProcessId()) {
        return Verdict::Ended;
    }
    const auto processId = static_cast<DWORD>(pid);
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            return Verdict::Ended;
        }
        return program != nullptr ? Verdict::Runs : Verdict::CannotTell;
    }
    FILETIME created{};
    FILETIME unused{};
    FILETIME kernel{};
    FILETIME user{};
    Verdict verdict = Verdict::Ended;
    if (GetProcessId(process) == processId && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
        GetProcessTimes(process, &created, &unused, &kernel, &user)) {
        const std::int64_t lead = Ticks(written) - Ticks(created);
        char image[32768];
        DWORD size = sizeof image;
        const bool startedThen = lead >= -TIMES_STRAY && lead <= WRITE_FOLLOWS_START + TIMES_STRAY;
        if (!startedThen && program == nullptr) {
            verdict = lead < 0 ? Verdict::Ended : Verdict::CannotTell;
        } else if (startedThen || (QueryFullProcessImageNameA(process, 0, image, &size) &&
                                   SameFile(std::string(image, size), RunningFile((*program)())))) {
            verdict = Verdict::Runs;
        }
    }
    if (verdict == Verdict::Runs && pinned != nullptr) {
        *pinned = process;  // the very process judged, for a stop to end
    } else {
        CloseHandle(process);
    }
    return verdict;
}

// What the file says: no file, the PID of a program that runs, one that
// has ended, or why it cannot be a pid file.
struct Reading {
    DWORD error = 0;
    PidFileProblem problem = PidFileProblem::None;
    long long pid = 0;        // 0: no file, an empty one, or a program that has ended
    HANDLE pinned = nullptr;  // the program's process, held since it was judged
};

// For a start, program is the program it would run; for a stop, nullptr.
Reading ReadRecord(const std::string& path, const ProgramFile* program) {
    Reading reading;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reading.problem = PidFileProblem::Folder;
        return reading;
    }
    const HANDLE file = OpenToRead(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        reading.error = error == ERROR_FILE_NOT_FOUND ? 0 : error;
        return reading;
    }
    std::string content;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        reading.problem = PidFileProblem::NotARegularFile;  // a device or a pipe
    } else if (OtherUsersFile(file)) {
        reading.problem = PidFileProblem::OtherUsersFile;
    } else if (HasOtherNames(file)) {
        reading.problem = PidFileProblem::OtherNames;
    } else if (const DWORD error = ReadSmall(file, content); error != 0) {
        reading.error = error;
    } else if (const long long pid = PidInFile(content); pid < 0) {
        reading.problem = PidFileProblem::NotAPidFile;  // never overwritten
    } else if (pid > 0) {
        FILETIME written{};
        GetFileTime(file, nullptr, nullptr, &written);
        const Verdict verdict = StillRuns(pid, written, program, &reading.pinned);
        if (verdict != Verdict::Ended) {
            reading.pid = pid;
        }
        if (verdict == Verdict::CannotTell) {
            reading.problem = PidFileProblem::CannotTell;
        }
    }
    CloseHandle(file);
    return reading;
}

// Sixteen hexadecimal digits nobody can guess.
std::string RandomHex() {
    unsigned int halves[2] = {};
    for (unsigned int& half : halves) {
        if (rand_s(&half) != 0) {
            half = GetTickCount() ^ (GetCurrentProcessId() << 16);  // CREATE_NEW all the same
        }
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08x%08x", halves[0], halves[1]);
    return hex;
}

// The path of a name in the file's folder.
std::string Beside(const std::string& path, const std::string& name) {
    return path.substr(0, path.size() - NameOf(path).size()) + name;
}

// What a file that this user made beside the pid file holds, and when it
// was last written; false where it cannot be read or is another user's.
bool ReadOwnFile(const std::string& path, std::string& content, FILETIME& written) {
    const HANDLE file = OpenToRead(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool read = !OtherUsersFile(file) && ReadSmall(file, content) == 0 &&
                      GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return read;
}

// The latest time by which a stop at work with the file said it will be
// done, on the boot's clock (GetTickCount64); 0 when none is at work. Only
// this user's notices count, made by a ravlo that still runs; those of a
// ravlo that has ended are removed.
long long PromisedStopEnd(const std::string& path, const std::string& name) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + ".ravlo-stop-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    long long latest = 0;
    do {
        const unsigned long maker = StopNoticeMaker(found.cFileName, name);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || maker == 0) {
            continue;
        }
        const std::string notice = Beside(path, found.cFileName);
        std::string content;
        FILETIME written{};
        const bool read = ReadOwnFile(notice, content, written);
        if (read && IsLive(maker)) {
            latest =
                std::max(latest, PromisedEnd(content, static_cast<long long>(GetTickCount64())));
        } else if (read) {
            DeleteFileA(notice.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return latest;
}

// Takes the lock, waiting for another holder for a bounded time (longer for
// a stop at work with the file, as long as it said it may take); 0, or the
// error (ERROR_TIMEOUT when it was held all that time).
DWORD TakeLock(HANDLE lock, const std::string& path, const std::string& name) {
    DWORD waited = WaitForSingleObject(lock, PID_FILE_WAIT_MS);
    if (waited == WAIT_TIMEOUT) {
        const long long left =
            PromisedStopEnd(path, name) - static_cast<long long>(GetTickCount64());
        if (left > 0) {
            // A stop may promise longer than one wait of the system: the
            // start then waits as long as one may.
            waited = WaitForSingleObject(lock, static_cast<DWORD>(std::min<long long>(
                                                   left + PID_FILE_WAIT_MS, INFINITE - 1)));
        }
    }
    switch (waited) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // a ravlo that died held it
            return 0;
        case WAIT_TIMEOUT:
            return ERROR_TIMEOUT;
        default:
            return GetLastError();
    }
}

// A file left by an earlier start that could not put its PID in place (a
// reader held the file, or it was ended first): its PID, while that program
// runs, is the file's, and it is put in place where it now can be. Those
// whose program and ravlo have ended are removed.
long long HonourLeftovers(const std::string& path, const std::string& name,
                          const ProgramFile* program, bool fileRuns) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + ".ravlo-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    long long honoured = 0;
    do {
        const std::string leftover = found.cFileName;
        const unsigned long maker = LeftoverMaker(leftover, name);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || maker == 0) {
            continue;
        }
        const std::string leftoverPath = Beside(path, leftover);
        std::string content;
        FILETIME written{};
        if (!ReadOwnFile(leftoverPath, content, written)) {
            continue;
        }
        const long long pid = PidInFile(content);
        const bool runs = pid > 0 && StillRuns(pid, written, program) == Verdict::Runs;
        if (runs && honoured == 0 && !fileRuns) {
            honoured = pid;
            MoveFileExA(leftoverPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        } else if (!runs && !IsLive(maker)) {
            DeleteFileA(leftoverPath.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return honoured;
}

// Makes the new file under a new name, never where a file of that name
// exists; 0, or the error.
DWORD MakeReplacement(PidFileClaim& claim, const std::string& path) {
    for (int tries = 0; tries < 8; ++tries) {
        const std::string name = LeftoverName(claim.name, GetCurrentProcessId(), RandomHex());
        const HANDLE file =
            CreateFileA(Beside(path, name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            claim.replacement = reinterpret_cast<std::intptr_t>(file);
            claim.replacementName = Beside(path, name);
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return GetLastError();
        }
    }
    return ERROR_FILE_EXISTS;
}

PidFileClaim& Fail(PidFileClaim& claim, DWORD error,
                   PidFileProblem problem = PidFileProblem::None) {
    ReleasePidFile(claim);
    claim.state = PidFileState::Failed;
    claim.error = error;
    claim.problem = problem;
    return claim;
}

}  // namespace

std::wstring PidFileLockName(const std::string& path) {
    const std::wstring folder = FinalFolderPath(FolderOf(path));
    return folder.empty() ? folder : LockName(folder, LongName(path, NameOf(path)));
}

namespace {

// Claims the file for a start (program given) or a stop (nullptr).
PidFileClaim Claim(const std::string& path, const ProgramFile* program) {
    PidFileClaim claim;
    claim.name = NameOf(path);
    if (path.empty()) {
        return Fail(claim, ERROR_PATH_NOT_FOUND);
    }
    if (claim.name.empty() || claim.name == "." || claim.name == "..") {
        return Fail(claim, 0, PidFileProblem::Folder);
    }
    const std::wstring lockName = PidFileLockName(path);
    if (lockName.empty()) {
        const DWORD error = GetLastError();
        return Fail(claim, error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    const HANDLE lock = OpenLock(lockName);
    if (lock == nullptr) {
        return Fail(claim, GetLastError());
    }
    claim.lock = reinterpret_cast<std::intptr_t>(lock);
    if (const DWORD error = TakeLock(lock, path, claim.name)) {
        CloseHandle(lock);
        claim.lock = -1;
        return Fail(claim, error);
    }
    const Reading reading = ReadRecord(path, program);
    if (reading.error != 0 || reading.problem != PidFileProblem::None) {
        claim.runningPid = static_cast<unsigned long>(reading.pid);
        return Fail(claim, reading.error, reading.problem);
    }
    // The handle travels as a pointer-sized value of ours.
    claim.process =
        reading.pinned == nullptr ? -1 : reinterpret_cast<std::intptr_t>(reading.pinned);
    const long long leftover = HonourLeftovers(path, claim.name, program, reading.pid > 0);
    claim.path = path;
    if (reading.pid > 0 || leftover > 0) {
        if (program != nullptr) {
            ReleasePidFile(claim);
        }
        claim.state = PidFileState::Running;
        claim.runningPid = static_cast<unsigned long>(reading.pid > 0 ? reading.pid : leftover);
        return claim;
    }
    // Made before the start, so that a folder that takes no file is
    // reported before anything starts.
    if (program != nullptr) {
        if (const DWORD error = MakeReplacement(claim, path)) {
            return Fail(claim, error);
        }
    }
    claim.state = PidFileState::Claimed;
    return claim;
}

}  // namespace

PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program) {
    return Claim(path, &program);
}

PidFileClaim ClaimPidFileToStop(const std::string& path) { return Claim(path, nullptr); }

void AnnounceStop(PidFileClaim& claim, unsigned long long milliseconds) {
    const std::string notice =
        Beside(claim.path, StopNoticeName(claim.name, GetCurrentProcessId(), RandomHex()));
    const HANDLE file = CreateFileA(notice.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;  // starts wait their usual time
    }
    const std::string end = std::to_string(GetTickCount64() + milliseconds) + "\n";
    DWORD written = 0;
    const bool whole =
        WriteFile(file, end.data(), static_cast<DWORD>(end.size()), &written, nullptr) &&
        written == end.size();
    CloseHandle(file);
    if (whole) {
        claim.replacementName = notice;  // removed on release
    } else {
        DeleteFileA(notice.c_str());
    }
}

SystemError RemovePidFile(PidFileClaim& claim) {
    return DeleteFileA(claim.path.c_str()) ? 0 : GetLastError();
}

PidRecord RecordPid(PidFileClaim& claim, unsigned long processId) {
    // A line feed alone: cmd's "set /p" and "for /f", PowerShell's
    // Get-Content and a POSIX shell's "$(cat FILE)" all give the bare number.
    const std::string line = std::to_string(processId) + "\n";
    // The handle was made from a pointer-sized value of ours.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto replacement = reinterpret_cast<HANDLE>(claim.replacement);
    DWORD written = 0;
    PidRecord record;
    if (!WriteFile(replacement, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        record.error = GetLastError();
    } else if (written != line.size()) {
        record.error = ERROR_DISK_FULL;
    }
    claim.replacement = -1;
    if (!CloseHandle(replacement) && record.error == 0) {
        record.error = GetLastError();
    }
    if (record.error != 0) {
        return record;  // the empty new file is removed on release
    }
    for (DWORD tries = 0;; ++tries) {
        if (MoveFileExA(claim.replacementName.c_str(), claim.path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            break;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            tries >= REPLACE_RETRIES) {
            // Kept, holding the PID: later starts honour it.
            record.error = error;
            record.keptIn = NameOf(claim.replacementName);
            break;
        }
        Sleep(REPLACE_PAUSE_MS);  // a reader holds it: once more, in a moment
    }
    claim.replacementName.clear();
    return record;
}

void ReleasePidFile(PidFileClaim& claim) {
    // The handles were made from pointer-sized values of ours.
    if (claim.replacement != -1) {
        CloseHandle(
            reinterpret_cast<HANDLE>(claim.replacement));  // NOLINT(performance-no-int-to-ptr)
        claim.replacement = -1;
    }
    if (!claim.replacementName.empty()) {
        DeleteFileA(claim.replacementName.c_str());
        claim.replacementName.clear();
    }
    if (claim.lock != -1) {
        const auto lock =
            reinterpret_cast<HANDLE>(claim.lock);  // NOLINT(performance-no-int-to-ptr)
        ReleaseMutex(lock);
        CloseHandle(lock);
        claim.lock = -1;
    }
    if (claim.process != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(claim.process));  // NOLINT(performance-no-int-to-ptr)
        claim.process = -1;
    }
}
