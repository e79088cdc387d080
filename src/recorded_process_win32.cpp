// The recorded process on Windows (see pid_file_store.h): what the system
// shows of the process of a pid file's PID, gathered for IsRecordedProgram,
// which decides. The process is asked itself: it must open as that very PID
// (Windows ignores a PID's low two bits when it opens one), not have ended,
// and have been created in the seconds before the file was written, or (for
// a start) run the same program file as the start would. Both times are
// stamps that a clock set forward or back later leaves as they are. A
// process that exists but may not be asked is unseen: a start takes it for
// the program, since refusing beats starting twice. Windows keeps no start
// record.
#include <windows.h>

#include <cstdint>
#include <string>

#include "pid_file_store.h"
#include "process_tree.h"

namespace {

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

// A FILETIME in its 100 ns ticks.
long long Ticks(const FILETIME& time) {
    return static_cast<long long>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime);
}

constexpr long long NS_PER_TICK = 100;

// The earliest the recorded process can have been created, in ticks: in
// the seconds before the file was written. (Counted from the write: a
// FILETIME, in nanoseconds, would not fit in 64 bits.)
unsigned long long EarliestStart(const FILETIME& written) {
    const long long earliest = Ticks(written) + EarliestStartNs(0) / NS_PER_TICK;
    return static_cast<unsigned long long>(earliest > 1 ? earliest : 1);
}

// What the system shows of the process of the PID. The process is left
// open in process where it is alive, and start set to its creation.
ProcessFacts FactsOf(long long pid, const FILETIME& written, HANDLE& process,
                     unsigned long long& start) {
    ProcessFacts facts;
    facts.impossiblePid = pid > 0xFFFFFFFFLL || static_cast<DWORD>(pid) == GetCurrentProcessId();
    if (facts.impossiblePid) {
        return facts;
    }
    const auto processId = static_cast<DWORD>(pid);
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
        facts.started = PlaceStart((Ticks(created) - Ticks(written)) * NS_PER_TICK, 0);
        start = static_cast<unsigned long long>(Ticks(created));
    }
    if (facts.seen != Seen::Alive) {
        CloseHandle(process);
        process = nullptr;
    }
    return facts;
}

}  // namespace

// Whether some process runs under that very PID and has not ended.
bool ProcessExists(unsigned long processId) {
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

// Where no process has the PID any more, or it has ended, what it started
// and runs on is the program. start is set to the recorded process's
// creation, or the earliest it can have been.
Judgement JudgeRecordedProcess(std::intptr_t file, long long pid, Asker asker,
                               const ProgramFile* program, bool pin) {
    Judgement judged;
    FILETIME written{};
    GetFileTime(reinterpret_cast<HANDLE>(file),  // NOLINT(performance-no-int-to-ptr)
                nullptr, nullptr, &written);
    judged.start = EarliestStart(written);
    HANDLE process = nullptr;
    const ProcessFacts facts = FactsOf(pid, written, process, judged.start);
    const auto remainsRun = [&] {
        return !RunsOn({static_cast<unsigned long>(pid), -1, EarliestStart(written), -1}).empty();
    };
    const auto runsProgram = [&] {
        char image[32768];
        DWORD size = sizeof image;
        return program != nullptr && QueryFullProcessImageNameA(process, 0, image, &size) &&
               SameFile(std::string(image, size), RunningFile((*program)()));
    };
    judged.verdict = IsRecordedProgram(facts, asker, remainsRun, runsProgram);
    judged.recordedEnded = judged.verdict == Verdict::Runs && facts.seen == Seen::Ended;
    if (process != nullptr && judged.verdict == Verdict::Runs && pin) {
        judged.pinned = reinterpret_cast<std::intptr_t>(process);
    } else if (process != nullptr) {
        CloseHandle(process);
    }
    return judged;
}
