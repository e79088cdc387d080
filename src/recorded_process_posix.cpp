// The recorded process on Linux (see pid_file_store.h): the facts that
// /proc, the kernel and the file's start record show of the process of a
// pid file's PID, gathered for IsRecordedProgram, which decides. Where the
// file has no start record (a file system without extended attributes, a
// file written by another tool), its last write is the clue: the process
// started within the seconds before it, or it runs the program that a start
// would run. For root, a process that /proc does not show but that exists,
// and any process of that PID where there is no /proc, is unseen: a start
// takes it for the program, since refusing beats starting twice.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "pid_file_store.h"
#include "process_tree.h"
#include "procfs_posix.h"
#include "start_record_posix.h"

namespace {

constexpr long long NS_PER_SECOND = 1'000'000'000;

long long Nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * NS_PER_SECOND + time.tv_nsec;
}

// The process's start and the file's last write, in nanoseconds of the
// boot's clock: the start is kept in its ticks, the write in wall-clock
// time, carried over as the two clocks stand now. Before where either
// cannot be read (written is null where the file's status could not be).
StartAgainstWrite StartedAgainstWrite(const ProcStat& stat, const struct stat* written) {
    timespec wall{};
    timespec sinceBoot{};
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0 || written == nullptr || clock_gettime(CLOCK_REALTIME, &wall) != 0 ||
        (clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0 &&
         clock_gettime(CLOCK_MONOTONIC, &sinceBoot) != 0)) {
        return StartAgainstWrite::Before;
    }
    const long long writtenNs =
        Nanoseconds(written->st_mtim) - Nanoseconds(wall) + Nanoseconds(sinceBoot);
    const auto ticks = static_cast<long long>(stat.start);
    const long long started =
        ticks / perSecond * NS_PER_SECOND + ticks % perSecond * NS_PER_SECOND / perSecond;
    return PlaceStart(started, writtenNs);
}

// Whether the process of the PID was started by another user than the one
// who wrote the file: its real user, which a setuid program keeps, and
// which no other user can make theirs. A reader of another user's file gets
// the answer its owner would get.
bool OthersProcess(long long pid, uid_t fileOwner) {
    uid_t user = 0;
    if (ProcessRealUser(pid, user)) {
        return user != fileOwner;
    }
    // Hidden (hidepid), or no /proc: the owner may signal every process of
    // theirs, so one they may not is another user's.
    return fileOwner == geteuid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM;
}

// What /proc and the kernel show of the process of the PID recorded in an
// open file, of that status (null where it could not be read). start is set
// to the recorded process's, where it is known.
ProcessFacts FactsOf(long long pid, int file, const struct stat* written,
                     unsigned long long& start) {
    ProcessFacts facts;
    facts.impossiblePid = pid > INT_MAX || pid == getpid();
    const StartRecord recorded =
        facts.impossiblePid ? StartRecord() : ReadStartRecord(file, pid, facts.otherNamespace);
    if (facts.impossiblePid || facts.otherNamespace) {
        return facts;
    }
    // A file that cannot be told whose is no one's: every process is another's.
    const uid_t fileOwner = written != nullptr ? written->st_uid : static_cast<uid_t>(-1);
    facts.fileIsRoots = fileOwner == 0;
    facts.recorded = recorded.size > 0;
    start = recorded.TicksOfThisBoot();
    // Root's file may name anyone's process: not asked there.
    facts.othersProcess = !facts.fileIsRoots && OthersProcess(pid, fileOwner);
    ProcStat stat;
    if (!IsKernelProc() || !ReadStat(static_cast<pid_t>(pid), stat)) {
        // Gone, or hidden from this user (hidepid), or no /proc to show it:
        // the kernel tells whether some process has the PID.
        facts.seen = PidExists(pid) ? Seen::Unseen : Seen::Ended;
        return facts;
    }
    facts.seen = HasEnded(stat.state) ? Seen::Ended : Seen::Alive;
    // start is 0 where the record is of another boot, whose PIDs are all
    // another process's now.
    facts.numberReused = facts.recorded && (start == 0 || stat.start != start);
    if (!facts.recorded && facts.seen == Seen::Alive) {
        start = stat.start;
        facts.started = StartedAgainstWrite(stat, written);
    }
    return facts;
}

}  // namespace

Judgement JudgeRecordedProcess(std::intptr_t file, long long pid, Asker asker,
                               const ProgramFile* program, bool pin) {
    Judgement judged;
    // Pinned before it is judged, so that what is signalled later is the
    // very process that was judged, even where the PID has gone to another
    // since.
    const int pinned = pin && pid > 0 && pid <= INT_MAX ? OpenPidfd(static_cast<pid_t>(pid)) : -1;
    struct stat status {};
    const struct stat* written = fstat(static_cast<int>(file), &status) == 0 ? &status : nullptr;
    judged.user = written != nullptr ? written->st_uid : -1;
    const ProcessFacts facts = FactsOf(pid, static_cast<int>(file), written, judged.start);
    const auto remainsRun = [&] {
        return !RunsOn({static_cast<unsigned long>(pid), -1, judged.start, judged.user}).empty();
    };
    const auto runsProgram = [&] {
        const std::string programPath = program != nullptr ? (*program)() : std::string();
        struct stat programFile {};
        return !programPath.empty() && ::stat(programPath.c_str(), &programFile) == 0 &&
               RunsProgram(pid, programFile);
    };
    judged.verdict = IsRecordedProgram(facts, asker, remainsRun, runsProgram);
    judged.recordedEnded = judged.verdict == Verdict::Runs && facts.seen == Seen::Ended;
    if (judged.verdict == Verdict::Runs) {
        judged.pinned = pinned;
    } else if (pinned >= 0) {
        close(pinned);
    }
    return judged;
}

bool ProcessExists(unsigned long processId) { return PidExists(static_cast<long long>(processId)); }
