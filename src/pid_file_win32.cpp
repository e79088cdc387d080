// The pid file's primitives on Windows (see pid_file_store.h); the steps
// themselves are pid_file.cpp's.
//
// Waiting: starts with the same file wait for each other on a lock file of
// its own beside it, FILE.ravlo-lock (after the file's long name, so that an
// 8.3 spelling finds the same one; the folder is the file system's to
// resolve, whatever its spelling), made once with a DACL that lets only this
// user open it, and kept. It is held by being open without sharing: anyone
// else who opens it is refused until it is closed, a ravlo that dies lets
// go with its handles, and another user may not open it at all. One that is
// not this user's own, which another could hold, is refused.
//
// Which process: recorded_process_win32.cpp gathers what the system shows
// of it.
// A file that belongs to another user, who could have written any PID in
// it, is refused.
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
#include "system_win32.h"

namespace {

// How long a replace waits, in all, for readers that hold the file open
// without letting it be replaced (cmd's "type" and "set /p" do, briefly).
constexpr DWORD REPLACE_RETRIES = 100;
constexpr DWORD REPLACE_PAUSE_MS = 20;

// The path as Windows opens it: with the trailing dots and blanks of its
// last name dropped ("t.pid." and "t.pid " open "t.pid"), so that every
// spelling of one file gets one lock and one set of names beside it. A
// "\\?\" path is taken as written, as Windows takes it.
std::string AsOpened(const std::string& path) {
    if (path.rfind("\\\\?\\", 0) == 0) {
        return path;
    }
    const std::size_t separator = path.find_last_of("\\/:");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t end = path.size();
    while (end > nameStart && (path[end - 1] == '.' || path[end - 1] == ' ')) {
        --end;
    }
    // "." and ".." stay: they name folders, which are refused as such.
    const std::string name = path.substr(nameStart, end - nameStart);
    return name.empty() ? path : path.substr(0, end);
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

HANDLE OpenToRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
           Widened(std::string(LOCK_MARK));
}

// A DACL, not inherited, that grants this user alone anything: the lock
// file's, made only where there is no lock file yet. It points into itself,
// so it stays where it was made.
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

// The path of a name in the file's folder.
std::string Beside(const PidFileClaim& claim, const std::string& name) {
    return claim.path.substr(0, claim.path.size() - claim.name.size()) + name;
}

// The handle of ours that travels in a claim as a pointer-sized value.
HANDLE HandleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace

std::wstring PidFileLockPath(const std::string& path) { return LockPath(AsOpened(path)); }

// --- The folder and the lock -------------------------------------------------

SystemError OpenPidFileFolder(PidFileClaim& claim, const std::string& path) {
    claim.path = AsOpened(path);
    claim.name = NameOf(claim.path);
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // A folder named as the file is said so before a lock file is made
    // beside it.
    const DWORD attributes = GetFileAttributesA(claim.path.c_str());
    if (claim.name.empty() || claim.name == "." || claim.name == ".." ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        claim.problem = PidFileProblem::Folder;
    }
    return 0;
}

const SystemError LOCK_HELD_TOO_LONG = ERROR_TIMEOUT;

// Opens the lock file, shared with every other ravlo (each locks its first
// byte, LockLockFile), made where there is none yet for a start or a stop;
// a status makes none and reads without it. A lock file that something
// holds open unshared is held by something that is not a ravlo: refused at
// once, never waited for.
LockTry OpenLockFile(PidFileClaim& claim, SystemError& error, HANDLE& lock) {
    const bool shares = claim.asker == Asker::Status;
    const std::wstring lockPath = LockPath(claim.path);
    const DWORD access = shares ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    lock = CreateFileW(lockPath.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND && !shares) {
        OnlyMine only;
        if (const DWORD making = MakeOnlyMine(only)) {
            error = making;
            return LockTry::Refused;
        }
        lock = CreateFileW(lockPath.c_str(), access, sharing, &only.attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD opening = GetLastError();
        if (opening == ERROR_FILE_EXISTS) {
            return LockTry::Held;  // another ravlo has just made it
        }
        if (opening == ERROR_SHARING_VIOLATION) {
            claim.problem = PidFileProblem::LockHeldByOther;
            return LockTry::Refused;
        }
        if (shares) {
            return LockTry::Taken;  // none to share: read as it is
        }
        // One there that this user may not open is not theirs.
        if (opening == ERROR_ACCESS_DENIED &&
            GetFileAttributesW(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            claim.problem = PidFileProblem::OthersLockFile;
        } else {
            error = opening;
        }
        return LockTry::Refused;
    }
    if (GetFileType(lock) != FILE_TYPE_DISK || OtherUsersFile(lock)) {
        CloseHandle(lock);
        lock = INVALID_HANDLE_VALUE;
        if (shares) {
            return LockTry::Taken;
        }
        claim.problem = PidFileProblem::OthersLockFile;
        return LockTry::Refused;
    }
    return LockTry::Taken;
}

LockTry TryLock(PidFileClaim& claim, SystemError& error) {
    const bool shares = claim.asker == Asker::Status;
    if (claim.lock == -1) {
        HANDLE lock = INVALID_HANDLE_VALUE;
        const LockTry opened = OpenLockFile(claim, error, lock);
        if (lock == INVALID_HANDLE_VALUE) {
            return opened;
        }
        claim.lock = ValueOf(lock);
    }
    // The lock goes with the handle, however ravlo ends.
    OVERLAPPED first{};
    if (LockFileEx(HandleOf(claim.lock),
                   (shares ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &first)) {
        return LockTry::Taken;
    }
    const DWORD locking = GetLastError();
    if (locking == ERROR_LOCK_VIOLATION || locking == ERROR_IO_PENDING) {
        return LockTry::Held;
    }
    error = locking;
    return LockTry::Refused;
}

// --- The file and the files beside it -----------------------------------------

// The pid file by its path as given, a file beside it by its folder's.
OpenedFile OpenInFolderToRead(const PidFileClaim& claim, const char* name) {
    OpenedFile opened;
    const std::string path = name == claim.name ? claim.path : Beside(claim, name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.facts.kind = FileKind::Folder;
        return opened;
    }
    const HANDLE file = OpenToRead(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        opened.error = error == ERROR_FILE_NOT_FOUND ? 0 : error;
        return opened;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    opened.file = ValueOf(file);
    opened.facts.kind = GetFileType(file) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
    opened.facts.owner = OtherUsersFile(file) ? FileOwner::Other : FileOwner::User;
    opened.facts.names =
        GetFileInformationByHandle(file, &information) ? information.nNumberOfLinks : 1;
    return opened;
}

SystemError ReadSmall(std::intptr_t file, std::string& content) {
    char buffer[32];
    DWORD count = 0;
    if (!ReadFile(HandleOf(file), buffer, sizeof buffer, &count, nullptr)) {
        return GetLastError();
    }
    content.assign(buffer, count);
    return 0;
}

void ForEachNameBeside(const PidFileClaim& claim, void (*visit)(const char* name, void* context),
                       void* context) {
    WIN32_FIND_DATAA found;
    const HANDLE search =
        FindFirstFileA((claim.path + std::string(MARK_BESIDE) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            visit(found.cFileName, context);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

SystemError MakeFileBeside(const PidFileClaim& claim, const std::string& name,
                           std::intptr_t& file) {
    const HANDLE made =
        CreateFileA(Beside(claim, name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    file = ValueOf(made);
    return 0;
}

const SystemError NAME_TAKEN = ERROR_FILE_EXISTS;

SystemError WriteWhole(std::intptr_t file, std::string_view text) {
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr)) {
        return GetLastError();
    }
    return written == text.size() ? 0 : ERROR_DISK_FULL;
}

// Windows keeps no start record: the file's time of writing tells it.
void MarkStart(std::intptr_t /*file*/, unsigned long /*processId*/) {}

SystemError PutInPlace(const PidFileClaim& claim, const std::string& name) {
    const std::string made = Beside(claim, name);
    for (DWORD tries = 0;; ++tries) {
        if (MoveFileExA(made.c_str(), claim.path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 0;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            tries >= REPLACE_RETRIES) {
            return error;
        }
        Sleep(REPLACE_PAUSE_MS);  // a reader holds it: once more, in a moment
    }
}

SystemError RemoveFromFolder(const PidFileClaim& claim, const std::string& name) {
    return DeleteFileA(Beside(claim, name).c_str()) ? 0 : GetLastError();
}

SystemError CloseSystemHandle(std::intptr_t handle) {
    return CloseHandle(HandleOf(handle)) ? 0 : GetLastError();
}

RandomDigits RandomHex() {
    unsigned int halves[2] = {};
    for (unsigned int& half : halves) {
        if (rand_s(&half) != 0) {
            half = GetTickCount() ^ (GetCurrentProcessId() << 16);  // CREATE_NEW all the same
        }
    }
    constexpr char DIGITS[] = "0123456789abcdef";
    RandomDigits hex{};
    for (std::size_t digit = 0; digit < hex.size(); ++digit) {
        const unsigned int half = halves[digit / 8];
        hex[digit] = DIGITS[(half >> (28 - 4 * (digit % 8))) & 0xf];
    }
    return hex;
}

unsigned long OwnProcessId() { return GetCurrentProcessId(); }
