// The pid file's protocol, the same on every system: claim (reach the
// folder, wait for the lock, read the file, judge its process, adopt what
// an earlier start left), make the replacement, record, announce a stop,
// remove, release. Each step goes through the primitives of
// pid_file_store.h, which each platform implements.
#include "pid_file.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "clock.h"
#include "pid_file_store.h"

namespace {

// Opens a file beside the pid file where it may be believed; false
// otherwise.
bool OpenTrustedBeside(const PidFileClaim& claim, const char* name, std::intptr_t& file) {
    const OpenedFile opened = OpenInFolderToRead(claim, name);
    if (opened.file == -1) {
        return false;
    }
    if (TrustOf(opened.facts, claim.asker) != PidFileProblem::None) {
        CloseSystemHandle(opened.file);
        return false;
    }
    file = opened.file;
    return true;
}

// Calls visit (any callable) with each name beside the file that begins as
// ravlo's do.
template <typename Visit>
void VisitNamesBeside(const PidFileClaim& claim, Visit& visit) {
    ForEachNameBeside(
        claim, [](const char* name, void* context) { (*static_cast<Visit*>(context))(name); },
        &visit);
}

// --- Waiting for other starts and stops -------------------------------------

// The latest time by which a stop at work with the file said it will be
// done, on the boot's clock; 0 when none is at work. Only this user's
// notices count, made by a ravlo that still runs; those of a ravlo that has
// ended are removed.
long long PromisedStopEnd(const PidFileClaim& claim) {
    long long latest = 0;
    auto visit = [&claim, &latest](const char* name) {
        const unsigned long maker = StopNoticeMaker(name, claim.name);
        std::intptr_t file = -1;
        if (maker == 0 || !OpenTrustedBeside(claim, name, file)) {
            return;
        }
        std::string content;
        if (ReadSmall(file, content) == 0) {
            if (!ProcessExists(maker)) {
                RemoveFromFolder(claim, name);
            } else {
                latest = std::max(latest, PromisedEnd(content, BootMilliseconds()));
            }
        }
        CloseSystemHandle(file);
    };
    VisitNamesBeside(claim, visit);
    return latest;
}

// Takes the lock, waiting for another holder PID_FILE_WAIT_MS at most, or
// longer while a stop at work with the file says it may take longer; 0,
// LOCK_HELD_TOO_LONG, or the error.
SystemError AwaitLock(PidFileClaim& claim) {
    long long deadline = BootMilliseconds() + PID_FILE_WAIT_MS;
    unsigned pause = FIRST_PAUSE_MS;
    for (;;) {
        SystemError error = 0;
        if (TryLock(claim, error) != LockTry::Held) {
            if (claim.problem == PidFileProblem::OthersLockFile ||
                claim.problem == PidFileProblem::LockHeldByOther) {
                claim.problemPath = claim.name + std::string(LOCK_MARK);
            }
            return error;
        }
        const long long now = BootMilliseconds();
        if (now >= deadline) {
            const long long left = PromisedStopEnd(claim) - now;
            if (left <= 0) {
                return LOCK_HELD_TOO_LONG;
            }
            deadline = now + left + PID_FILE_WAIT_MS;
        }
        PauseMilliseconds(static_cast<unsigned>(std::min<long long>(pause, deadline - now)));
        pause = NextPause(pause);
    }
}

// --- Reading the file -------------------------------------------------------

// Whether a claim holds the program's process from its judgement on: only a
// stop signals it, and must signal that very process.
bool PinsProcess(Asker asker) { return asker == Asker::Stop; }

// What the file says: no file, the PID of a program that runs, one that
// has ended, or why it cannot be a pid file.
struct PidFileReading {
    SystemError error = 0;
    PidFileProblem problem = PidFileProblem::None;
    long long pid = 0;             // 0: no file, an empty one, or a program that has ended
    long long endedPid = 0;        // the PID of a program that has ended
    std::intptr_t pinned = -1;     // the program's process, held since it was judged
    unsigned long long start = 0;  // the program's process's (PidFileClaim::programStart)
    long long user = -1;           // PidFileClaim::programUser
    bool recordedEnded = false;    // PidFileClaim::recordedEnded
    bool noFile = false;           // PidFileClaim::noFile
};

// Reads the locked file and judges the process of its PID.
PidFileReading ReadPidFile(const PidFileClaim& claim, Asker asker, const ProgramFile* program) {
    PidFileReading reading;
    const OpenedFile opened = OpenInFolderToRead(claim, claim.name.c_str());
    reading.problem = TrustOf(opened.facts, asker);
    reading.noFile =
        opened.file == -1 && opened.error == 0 && opened.facts.kind == FileKind::Missing;
    if (opened.file == -1 || reading.problem != PidFileProblem::None) {
        reading.error = reading.problem == PidFileProblem::None ? opened.error : 0;
        if (opened.file != -1) {
            CloseSystemHandle(opened.file);  // left as it is
        }
        return reading;
    }
    std::string content;
    if (const SystemError error = ReadSmall(opened.file, content)) {
        reading.error = error;
    } else if (const long long pid = PidInFile(content); pid < 0) {
        reading.problem = PidFileProblem::NotAPidFile;  // never overwritten
    } else if (pid > 0) {
        const Judgement judged =
            JudgeRecordedProcess(opened.file, pid, asker, program, PinsProcess(asker));
        reading.start = judged.start;
        reading.user = judged.user;
        reading.recordedEnded = judged.recordedEnded;
        reading.pinned = judged.pinned;
        switch (judged.verdict) {
            case Verdict::Runs:
                reading.pid = pid;
                break;
            case Verdict::CannotTell:
                reading.problem = PidFileProblem::CannotTell;
                reading.pid = pid;
                break;
            case Verdict::OtherNamespace:
                reading.problem = PidFileProblem::OtherPidNamespace;
                break;
            case Verdict::Ended:
                reading.endedPid = pid;
                break;
        }
    }
    CloseSystemHandle(opened.file);
    return reading;
}

// Removes a stop's notice whose ravlo has ended (interrupted, or killed),
// so that nothing it left lasts; a start waits for none such anyway.
void RemoveEndedStopsNotice(const PidFileClaim& claim, const char* name) {
    const unsigned long maker = StopNoticeMaker(name, claim.name);
    std::intptr_t file = -1;
    if (maker == 0 || ProcessExists(maker) || !OpenTrustedBeside(claim, name, file)) {
        return;
    }
    CloseSystemHandle(file);
    RemoveFromFolder(claim, name);
}

// A file left by an earlier start that could not put its PID in place (it
// was ended between the start and the replacement, or a reader held the
// file): its PID, while that program runs, is the file's, and it is put in
// place, pinned in the claim as the file's own would be. Those whose
// program and ravlo have ended are removed, and so are the notices of stops
// whose ravlo has ended; only those that may be believed (TrustOf) count. A
// status, which makes and moves nothing, only reads them.
// The PID honoured, or 0.
long long HonourLeftovers(PidFileClaim& claim, Asker asker, const ProgramFile* program,
                          bool fileRuns) {
    long long honoured = 0;
    const bool tidies = asker != Asker::Status;
    auto visit = [&](const char* name) {
        if (tidies) {
            RemoveEndedStopsNotice(claim, name);
        }
        const unsigned long maker = LeftoverMaker(name, claim.name);
        std::intptr_t file = -1;
        if (maker == 0 || !OpenTrustedBeside(claim, name, file)) {
            return;
        }
        std::string content;
        if (ReadSmall(file, content) != 0) {
            CloseSystemHandle(file);
            return;
        }
        const long long pid = PidInFile(content);
        // Pinned only where it may be the one honoured.
        const bool mayHonour = honoured == 0 && !fileRuns;
        const Judgement judged = pid > 0 ? JudgeRecordedProcess(file, pid, asker, program,
                                                                mayHonour && PinsProcess(asker))
                                         : Judgement();
        CloseSystemHandle(file);
        const bool runs = judged.verdict == Verdict::Runs;
        if (runs && mayHonour) {
            honoured = pid;
            claim.pinned = judged.pinned;
            claim.programStart = judged.start;
            claim.programUser = judged.user;
            claim.recordedEnded = judged.recordedEnded;
            if (tidies) {
                PutInPlace(claim, name);  // as the start that made it would have
            }
            return;
        }
        if (judged.pinned != -1) {
            CloseSystemHandle(judged.pinned);
        }
        // Empty where its start was ended before it wrote the PID.
        if (tidies && !runs && !ProcessExists(maker)) {
            RemoveFromFolder(claim, name);
        }
    };
    VisitNamesBeside(claim, visit);
    return honoured;
}

// Makes the new file beside the file under a new name, never where a file
// of that name exists; 0, or the error. The name holds this ravlo's PID,
// so that a later start can tell whether the ravlo that made it is still
// at work.
SystemError MakeReplacement(PidFileClaim& claim) {
    for (int tries = 0; tries < 8; ++tries) {
        std::string name = LeftoverName(claim.name, OwnProcessId(), AsText(RandomHex()));
        std::intptr_t file = -1;
        const SystemError error = MakeFileBeside(claim, name, file);
        if (error == 0) {
            claim.replacement = file;
            claim.replacementName = std::move(name);
            return 0;
        }
        if (error != NAME_TAKEN) {
            return error;
        }
    }
    return NAME_TAKEN;
}

PidFileClaim& Fail(PidFileClaim& claim, SystemError error, PidFileProblem problem) {
    ReleasePidFile(claim);
    claim.state = PidFileState::Failed;
    claim.error = error;
    claim.problem = problem;
    return claim;
}

// Claims the file for a start (with the program it would run) or a stop:
// lock, read, judge, adopt leftovers, and for a start make the replacement.
PidFileClaim Claim(const std::string& path, Asker asker, const ProgramFile* program) {
    PidFileClaim claim;
    claim.asker = asker;
    if (const SystemError error = OpenPidFileFolder(claim, path);
        error != 0 || claim.problem != PidFileProblem::None) {
        return Fail(claim, error, claim.problem);
    }
    if (const SystemError error = AwaitLock(claim);
        error != 0 || claim.problem != PidFileProblem::None) {
        return Fail(claim, error, claim.problem);
    }
    const PidFileReading reading = ReadPidFile(claim, asker, program);
    if (reading.error != 0 || reading.problem != PidFileProblem::None) {
        claim.runningPid = static_cast<unsigned long>(reading.pid);
        if (reading.pinned != -1) {
            CloseSystemHandle(reading.pinned);
        }
        return Fail(claim, reading.error, reading.problem);
    }
    claim.pinned = reading.pinned;
    claim.programStart = reading.pid > 0 ? reading.start : 0;
    claim.programUser = reading.pid > 0 ? reading.user : -1;
    claim.recordedEnded = reading.pid > 0 && reading.recordedEnded;
    claim.noFile = reading.noFile;
    claim.endedPid = static_cast<unsigned long>(reading.endedPid);
    const long long leftover = HonourLeftovers(claim, asker, program, reading.pid > 0);
    if (reading.pid > 0 || leftover > 0) {
        if (asker == Asker::Start) {
            ReleasePidFile(claim);
        }
        claim.state = PidFileState::Running;
        claim.runningPid = static_cast<unsigned long>(reading.pid > 0 ? reading.pid : leftover);
        return claim;
    }
    // Made before the start, so that a folder that takes no file is
    // reported before anything starts.
    if (asker == Asker::Start) {
        if (const SystemError error = MakeReplacement(claim)) {
            return Fail(claim, error, PidFileProblem::None);
        }
    }
    claim.state = PidFileState::Claimed;
    return claim;
}

}  // namespace

PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program) {
    return Claim(path, Asker::Start, &program);
}

PidFileClaim ClaimPidFileForStopOrStatus(const std::string& path, Asker asker) {
    return Claim(path, asker, nullptr);
}

void AnnounceStop(PidFileClaim& claim, unsigned long long milliseconds) {
    std::string name = StopNoticeName(claim.name, OwnProcessId(), AsText(RandomHex()));
    std::intptr_t file = -1;
    if (MakeFileBeside(claim, name, file) != 0) {
        return;  // starts wait their usual time
    }
    const std::string end =
        std::to_string(BootMilliseconds() + static_cast<long long>(milliseconds)) + "\n";
    const SystemError written = WriteWhole(file, end);
    CloseSystemHandle(file);
    if (written != 0) {
        RemoveFromFolder(claim, name);
        return;
    }
    claim.noticeName = std::move(name);  // removed on release
}

SystemError RemovePidFile(PidFileClaim& claim) { return RemoveFromFolder(claim, claim.name); }

PidRecord RecordPid(PidFileClaim& claim, unsigned long processId) {
    // A line feed alone: cmd's "set /p" and "for /f", PowerShell's
    // Get-Content and a POSIX shell's "$(cat FILE)" all give the bare number.
    char line[24];
    char* const digitsEnd = std::to_chars(line, line + sizeof line - 1, processId).ptr;
    *digitsEnd = '\n';
    PidRecord record;
    record.error = WriteWhole(claim.replacement, std::string_view(line, digitsEnd + 1 - line));
    if (record.error == 0) {
        MarkStart(claim.replacement, processId);
    }
    const SystemError closing = CloseSystemHandle(claim.replacement);
    claim.replacement = -1;
    if (record.error == 0) {
        record.error = closing;
    }
    if (record.error != 0) {
        return record;  // the empty new file is removed on release
    }
    if (const SystemError error = PutInPlace(claim, claim.replacementName)) {
        // Kept, holding the PID: later starts honour it.
        record.error = error;
        record.keptIn = claim.replacementName;
    }
    claim.replacementName.clear();
    return record;
}

void ReleasePidFile(PidFileClaim& claim) {
    if (claim.replacement != -1) {
        CloseSystemHandle(claim.replacement);
        claim.replacement = -1;
    }
    for (std::string* made : {&claim.replacementName, &claim.noticeName}) {
        if (!made->empty()) {
            RemoveFromFolder(claim, *made);
            made->clear();
        }
    }
    // The lock goes with its descriptor or handle.
    for (std::intptr_t* held : {&claim.lock, &claim.folder, &claim.pinned}) {
        if (*held != -1) {
            CloseSystemHandle(*held);
            *held = -1;
        }
    }
}
