// The pid file on Windows.
//
// Waiting: starts with the same file wait for each other on a lock file of
// its own beside it, FILE.ravlo-lock (after the file's long name, so that an
// 8.3 spelling finds the same one; the folder is the file system's to
// resolve, whatever its spelling), made once with a DACL that lets only this
// user open it, and kept. It is held by being open without sharing: anyone
// else who opens it is refused until it is closed, a ravlo that dies lets
// go with its handles, and another user may not open it at all. One that is
// not this user's own, which another could hold, is refused. A start waits
// PID_FILE_WAIT_MS at most.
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
#include "pid_file_store.h"
#include "pid_file_win32.h"
#include "process_tree.h"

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

std::string NameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (separator == std::string::npos && name.size() >= 2 && name[1] == ':') {
        name = name.substr(2);
    }
    return name;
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

// This user, as the process's token names them.
union CurrentUser {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};

bool ReadCurrentUser(CurrentUser& mine) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, &mine, sizeof mine, &size) != FALSE;
    CloseHandle(token);
    return read;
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
    CurrentUser mine{};
    if (others && ReadCurrentUser(mine)) {
        others = !EqualSid(owner, mine.user.User.Sid);
    }
    LocalFree(descriptor);
    return others;
}

// The lock file's path: beside the file, after its long name.
std::wstring LockPath(const std::string& path) {
    const std::string name = NameOf(path);
    return Widened(path.substr(0, path.size() - name.size())) + LongName(path, name) +
           L".ravlo-lock";
}

// A DACL, not inherited, that grants this user alone anything: the lock
// file's. Made once for all the tries to open it; it points into itself, so
// it stays where it was made.
struct OnlyMine {
    CurrentUser user{};
    union {
        ACL acl;
        BYTE bytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    } dacl{};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

// 0, or the error.
DWORD MakeOnlyMine(OnlyMine& only) {
    if (!ReadCurrentUser(only.user) ||
        !InitializeAcl(&only.dacl.acl, sizeof only.dacl, ACL_REVISION) ||
        !AddAccessAllowedAce(&only.dacl.acl, ACL_REVISION, GENERIC_ALL, only.user.user.User.Sid) ||
        !InitializeSecurityDescriptor(&only.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&only.descriptor, TRUE, &only.dacl.acl, FALSE) ||
        !SetSecurityDescriptorControl(&only.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return GetLastError();
    }
    only.attributes = {sizeof only.attributes, &only.descriptor, FALSE};
    return 0;
}

// Opens the lock file, making it where there is none with that DACL, and
// holds it: no sharing, so that nobody else may open it until it is closed.
// 0 with the handle; ERROR_SHARING_VIOLATION while another ravlo holds it;
// the error otherwise, with othersLock set for one that is not this user's
// own (another user may hold that one).
DWORD OpenLockFile(const std::wstring& lockPath, OnlyMine& only, HANDLE& lock, bool& othersLock) {
    lock = CreateFileW(lockPath.c_str(), GENERIC_READ, 0, &only.attributes, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // One there that this user may not open is not theirs.
        othersLock = error == ERROR_ACCESS_DENIED &&
                     GetFileAttributesW(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        return error;
    }
    if (GetFileType(lock) != FILE_TYPE_DISK || OtherUsersFile(lock)) {
        CloseHandle(lock);
        othersLock = true;
        return ERROR_ACCESS_DENIED;
    }
    return 0;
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

// How long before the file's write the start that wrote it may have begun,
// and how coarse a file system's times may be (FAT keeps two seconds).
constexpr std::int64_t WRITE_FOLLOWS_START = 5 * 10'000'000LL;  // in 100 ns
constexpr std::int64_t TIMES_STRAY = 2 * 10'000'000LL;

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// The earliest the recorded process can have been created: in the seconds
// before the file was written, as the times of a file system may stray.
unsigned long long EarliestStart(const FILETIME& written) {
    return static_cast<unsigned long long>(
        std::max<std::int64_t>(Ticks(written) - WRITE_FOLLOWS_START - TIMES_STRAY, 1));
}

// Where the process's creation falls against the file's last write: both
// are stamps that stay as they were, whatever the clock does later.
StartAgainstWrite CreatedAgainstWrite(const FILETIME& created, const FILETIME& written) {
    const std::int64_t lead = Ticks(written) - Ticks(created);
    if (lead < -TIMES_STRAY) {
        return StartAgainstWrite::After;
    }
    return lead <= WRITE_FOLLOWS_START + TIMES_STRAY ? StartAgainstWrite::Within
                                                     : StartAgainstWrite::Before;
}

// What the system shows of the process of the PID, for the decision
// (IsRecordedProgram): it must open as that very PID (Windows ignores a
// PID's low two bits when it opens one) and not have ended; one that exists
// but may not be asked is unseen. Windows keeps no start record. The
// process is left open in process where it is alive, and start set to its
// creation.
ProcessFacts FactsOf(DWORD processId, const FILETIME& written, HANDLE& process,
                     unsigned long long& start) {
    ProcessFacts facts;
    process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        facts.seen = GetLastError() == ERROR_ACCESS_DENIED ? Seen::Unseen : Seen::Ended;
        return facts;
    }
    FILETIME created{};
    FILETIME unused{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessId(process) != processId || WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
        facts.seen = Seen::Ended;
    } else if (!GetProcessTimes(process, &created, &unused, &kernel, &user)) {
        facts.seen = Seen::Unseen;
    } else {
        facts.seen = Seen::Alive;
        facts.started = CreatedAgainstWrite(created, written);
        start = static_cast<unsigned long long>(Ticks(created));
    }
    if (facts.seen != Seen::Alive) {
        CloseHandle(process);
        process = nullptr;
    }
    return facts;
}

// Whether the PID is still the program's (see IsRecordedProgram). Where no
// process has the PID any more, or it has ended, what it started and runs
// on is the program. start is set to the recorded process's creation, or
// the earliest it can have been; pinned, where given, to the very process
// judged to be the program, for a stop to end.
Verdict StillRuns(long long pid, const FILETIME& written, Asker asker, const ProgramFile* program,
                  unsigned long long& start, HANDLE* pinned = nullptr) {
    if (pid > 0xFFFFFFFFLL || static_cast<DWORD>(pid) == GetCurrentProcessId()) {
        return Verdict::Ended;
    }
    const auto processId = static_cast<DWORD>(pid);
    start = EarliestStart(written);
    HANDLE process = nullptr;
    const ProcessFacts facts = FactsOf(processId, written, process, start);
    const auto remainsRun = [&] { return RemainsRun(processId, EarliestStart(written)); };
    const auto runsProgram = [&] {
        char image[32768];
        DWORD size = sizeof image;
        return program != nullptr && QueryFullProcessImageNameA(process, 0, image, &size) &&
               SameFile(std::string(image, size), RunningFile((*program)()));
    };
    const Verdict verdict = IsRecordedProgram(facts, asker, remainsRun, runsProgram);
    if (process != nullptr && verdict == Verdict::Runs && pinned != nullptr) {
        *pinned = process;
    } else if (process != nullptr) {
        CloseHandle(process);
    }
    return verdict;
}

// For a start, program is the program it would run; for a stop, nullptr.
PidFileReading ReadRecord(const std::string& path, Asker asker, const ProgramFile* program) {
    PidFileReading reading;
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
        HANDLE pinned = nullptr;
        const Verdict verdict = StillRuns(pid, written, asker, program, reading.start, &pinned);
        // The handle travels as a pointer-sized value of ours.
        reading.pinned = pinned == nullptr ? -1 : reinterpret_cast<std::intptr_t>(pinned);
        if (verdict != Verdict::Ended) {
            reading.pid = pid;
        } else {
            reading.endedPid = pid;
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
// a stop at work with the file, as long as it said it may take); 0 with the
// handle, ERROR_TIMEOUT when it was held all that time, or the error (with
// othersLock set as OpenLockFile sets it).
DWORD TakeLock(const std::wstring& lockPath, const std::string& path, const std::string& name,
               HANDLE& lock, bool& othersLock) {
    OnlyMine only;
    if (const DWORD error = MakeOnlyMine(only)) {
        return error;
    }
    unsigned long long deadline = GetTickCount64() + PID_FILE_WAIT_MS;
    DWORD pause = 1;
    for (;;) {
        const DWORD error = OpenLockFile(lockPath, only, lock, othersLock);
        if (error != ERROR_SHARING_VIOLATION) {
            return error;
        }
        const unsigned long long now = GetTickCount64();
        if (now >= deadline) {
            const long long left = PromisedStopEnd(path, name) - static_cast<long long>(now);
            if (left <= 0) {
                return ERROR_TIMEOUT;
            }
            deadline = now + static_cast<unsigned long long>(left) + PID_FILE_WAIT_MS;
        }
        Sleep(static_cast<DWORD>(std::min<unsigned long long>(pause, deadline - now)));
        pause = std::min<DWORD>(pause * 2, 20);
    }
}

// A file left by an earlier start that could not put its PID in place (a
// reader held the file, or it was ended first): its PID, while that program
// runs, is the file's, and it is put in place where it now can be. Those
// whose program and ravlo have ended are removed. The one honoured is
// pinned in the claim, as the file's own would be.
}  // namespace

long long HonourLeftovers(PidFileClaim& claim, Asker asker, const ProgramFile* program,
                          bool fileRuns) {
    const std::string& path = claim.path;
    const std::string& name = claim.name;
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
        unsigned long long start = 0;
        HANDLE pinned = nullptr;
        const bool runs =
            pid > 0 && StillRuns(pid, written, asker, program, start, &pinned) == Verdict::Runs;
        if (runs && honoured == 0 && !fileRuns) {
            honoured = pid;
            claim.process = pinned == nullptr ? -1 : reinterpret_cast<std::intptr_t>(pinned);
            claim.programStart = start;
            pinned = nullptr;
            MoveFileExA(leftoverPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        } else if (!runs && !IsLive(maker)) {
            DeleteFileA(leftoverPath.c_str());
        }
        if (pinned != nullptr) {
            CloseHandle(pinned);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return honoured;
}

// Makes the new file under a new name, never where a file of that name
// exists; 0, or the error.
SystemError MakeReplacement(PidFileClaim& claim) {
    const std::string& path = claim.path;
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

std::wstring PidFileLockPath(const std::string& path) { return LockPath(path); }

SystemError LockPidFile(PidFileClaim& claim, const std::string& path) {
    claim.path = path;
    claim.name = NameOf(path);
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (claim.name.empty() || claim.name == "." || claim.name == "..") {
        claim.problem = PidFileProblem::Folder;
        return 0;
    }
    HANDLE lock = INVALID_HANDLE_VALUE;
    bool othersLock = false;
    if (const DWORD error = TakeLock(LockPath(path), path, claim.name, lock, othersLock)) {
        if (othersLock) {
            claim.problemPath = claim.name + ".ravlo-lock";
            claim.problem = PidFileProblem::OthersLockFile;
            return 0;
        }
        return error;
    }
    claim.lock = reinterpret_cast<std::intptr_t>(lock);
    return 0;
}

PidFileReading ReadPidFile(const PidFileClaim& claim, Asker asker, const ProgramFile* program) {
    return ReadRecord(claim.path, asker, program);
}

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
        claim.noticeName = notice;  // removed on release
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
    for (std::string* made : {&claim.replacementName, &claim.noticeName}) {
        if (!made->empty()) {
            DeleteFileA(made->c_str());
            made->clear();
        }
    }
    if (claim.lock != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(claim.lock));  // NOLINT(performance-no-int-to-ptr)
        claim.lock = -1;
    }
    if (claim.process != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(claim.process));  // NOLINT(performance-no-int-to-ptr)
        claim.process = -1;
    }
}
