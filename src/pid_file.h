// Keeping the started program's PID in a file: claimed before the start, so
// that racing starts with the same file give one program and a program that
// still runs is not started again; written after it, whole, by replacing the
// file with a new one made beside it under a name nobody can guess. Other
// users can neither redirect these writes, nor forge the record, nor make a
// start wait for ever. pid_file_rules.cpp holds the rules, pure functions
// of what they are given; pid_file.cpp the protocol's steps, the same on
// every system, over the primitives of pid_file_store.h, which each
// platform implements (pid_file_posix.cpp, pid_file_win32.cpp; the build
// picks one).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "invocation.h"
#include "process_tree.h"
#include "system.h"

enum class PidFileState {
    Claimed,  // nothing runs under the file: start, then record the PID
    Running,  // the program it records still runs: start nothing (or stop it)
    Failed,   // the file cannot be had: start nothing
};

// Why a file cannot be had, where the system has no error code that says it.
enum class PidFileProblem {
    None,               // the system's error says why
    NotAPidFile,        // it holds something other than a PID
    NotARegularFile,    // a FIFO, a device, a socket
    SymbolicLink,       // a link, which could lead anywhere
    Folder,             // it is a folder
    OtherUsersFile,     // it belongs to another user, who could forge it
    OtherNames,         // it has other names (hard links), through which anyone could write it
    OtherUsersFolder,   // another user may change a folder on its path
    OtherUsersLink,     // another user's link, in a folder they may write, is on its path
    OthersLockFile,     // its lock file beside it is not this user's own
    LockHeldByOther,    // Windows: something that is not a ravlo holds its lock file open
    UnreadableFolder,   // its folder may not be read, which listing what is beside it needs
    OtherPidNamespace,  // written where PIDs are other processes'
    ForeignProc,        // /proc here shows another PID namespace's processes
    CannotTell,         // a process has the PID, but whether it is the program is not known
};

// Who asks: a start, which refuses wherever the program may run (refusing
// beats starting twice), a stop, which signals nothing it cannot tell to be
// the program, or a status, which answers as a stop would act, makes no
// file, and answers any user who may read the file as its owner is
// answered.
enum class Asker { Start, Stop, Status };

struct PidFileClaim {
    Asker asker = Asker::Start;
    PidFileState state = PidFileState::Failed;
    unsigned long runningPid = 0;  // for Running, and for Failed with CannotTell
    unsigned long endedPid = 0;    // for Claimed: the PID the file holds, whose program has ended
    SystemError error = 0;         // for Failed
    PidFileProblem problem = PidFileProblem::None;
    // The folder, for OtherUsersFolder; the link, for OtherUsersLink; the
    // lock file's name, for OthersLockFile.
    std::string problemPath;
    // What a claim holds until it is released: the lock file, held, that
    // keeps other starts and stops with the same file waiting; the file's
    // folder, which everything else goes through (Linux: a descriptor); and
    // what it made beside the file.
    std::intptr_t lock = -1;
    std::intptr_t folder = -1;
    // For Running: the recorded process, pinned since it was judged to be
    // the program (a pidfd on Linux where the kernel has them, a handle on
    // Windows), so that a stop signals that very process; -1 where none.
    std::intptr_t pinned = -1;
    // For Running: when the recorded process started, in the system's own
    // units (clock ticks since boot on Linux, a FILETIME on Windows), by
    // which what it started is known once it has ended; 0 where not known.
    unsigned long long programStart = 0;
    // For Running: the user whose processes alone can be what the recorded
    // process started, once it has ended (Linux: the file's owner, a uid);
    // -1 where the system needs none.
    long long programUser = -1;
    // For Running: the recorded process has ended, and what it started runs
    // on (RunsOn, process_tree.h, names it).
    bool recordedEnded = false;
    // For Claimed: there is no file at all (a typo, or a stop removed it).
    bool noFile = false;
    std::intptr_t replacement = -1;
    std::string path;             // the file, as given (Windows; Linux goes by folder)
    std::string name;             // its name in its folder
    std::string replacementName;  // the new file's, until it replaces the file
    std::string noticeName;       // a stop's notice, beside the file
};

// The program file that the start would run (as FindProgram finds it),
// asked for only where a running process must be compared with it.
using ProgramFile = std::function<std::string()>;

// The PID that a pid file's content holds: digits, then "\n", "\r\n" or
// nothing. 0 for an empty file; -1 for anything else, which is no pid file.
long long PidInFile(std::string_view content);

// The sixteen hexadecimal digits nobody can guess in a name beside the file.
using RandomDigits = std::array<char, 16>;

inline std::string_view AsText(const RandomDigits& digits) {
    return {digits.data(), digits.size()};
}

// What every name that ravlo makes beside the file begins with, after the
// file's own name.
constexpr std::string_view MARK_BESIDE = ".ravlo-";

// What the name of the file's own lock file, beside it, adds to the file's
// name (on Windows, to its long name).
constexpr std::string_view LOCK_MARK = ".ravlo-lock";

// The name of a new file made beside the file for a start by the ravlo of
// that PID: "NAME.ravlo-PID-" and sixteen hexadecimal digits nobody can
// guess. A start that is ended before it puts that file in place leaves it.
std::string LeftoverName(const std::string& fileName, unsigned long ravloPid,
                         std::string_view randomHex);

// The PID of the ravlo that made a leftover of the file with that name; 0
// when the name is not one that LeftoverName gives.
unsigned long LeftoverMaker(std::string_view leftover, std::string_view fileName);

// The name of the file that a stop by the ravlo of that PID keeps beside
// the file while it works: "NAME.ravlo-stop-PID-" and sixteen hexadecimal
// digits. It holds the time by which the stop will be done, in milliseconds
// of the boot's clock, and a line feed.
std::string StopNoticeName(const std::string& fileName, unsigned long ravloPid,
                           std::string_view randomHex);

// The PID of the ravlo that made a stop's notice with that name; 0 when the
// name is not one that StopNoticeName gives.
unsigned long StopNoticeMaker(std::string_view notice, std::string_view fileName);

// The time a stop's notice holds; -1 for anything else.
long long StopNoticeEnd(std::string_view content);

// The longest a stop may take, and so promise in its notice: the stop with
// the longest grace.
constexpr auto LONGEST_STOP_MS = static_cast<long long>(LongestStopMs(LONGEST_GRACE_SECONDS));

// The time a notice holds, read at that moment of the boot's clock: never
// later than the longest stop from now, however large the number written.
long long PromisedEnd(std::string_view content, long long now);

// --- May this file be believed? -----------------------------------------

// What a file at the pid file's name, or beside it, is, as each system
// shows it.
enum class FileKind { Missing, Link, Folder, Regular, Other };
enum class FileOwner {
    User,   // this user
    Admin,  // root; on Windows, the machine (SYSTEM) or its administrators
    Other,  // another user, who could have written anything in it
};
struct FileFacts {
    FileKind kind = FileKind::Missing;
    FileOwner owner = FileOwner::User;
    unsigned long names = 1;  // its names (hard links)
};

// Why a file may not be believed (None where it may): only a regular file
// of this user's own, or root's, with no name but this one, may be; for a
// status, which acts on nothing and answers for the file's owner, another
// user's too. A file beside the pid file that may not be is passed over;
// the pid file itself is refused, and left as it is.
PidFileProblem TrustOf(const FileFacts& facts, Asker asker);

// --- Is this the recorded program? ---------------------------------------
// Each system gathers what it can see of the process that has the file's
// PID; the decision is the same on both.

// What the system shows of the process that has the PID.
enum class Seen {
    Alive,   // it runs, and its start can be read
    Ended,   // no process has the PID, or it has ended (a zombie)
    Unseen,  // some process has it, but it cannot be looked at (hidepid, no /proc,
             // one the user may not ask)
};

// Where the process's start falls against the file's last write, for a
// file without the start record: within the few seconds before it (the
// start that wrote the file), after it (the PID is another process's
// since), or long before it (the file was written again, or copied, later).
enum class StartAgainstWrite { Within, After, Before };

// How long before the file's write the start that wrote it may have begun,
// and how far the two times may stray: the clocks they are read on, and
// the file system's own grain (FAT keeps two seconds).
constexpr long long WRITE_FOLLOWS_START_NS = 5'000'000'000;
constexpr long long TIMES_STRAY_NS = 2'000'000'000;

// Where a start falls against a write, both in nanoseconds on one clock.
StartAgainstWrite PlaceStart(long long startNs, long long writtenNs);

// The earliest that the start that wrote a file can have begun.
constexpr long long EarliestStartNs(long long writtenNs) {
    return writtenNs - WRITE_FOLLOWS_START_NS - TIMES_STRAY_NS;
}

struct ProcessFacts {
    // The file's PID is larger than any of this system's, or is the asking
    // ravlo's own: the PIDs have started again since it was written.
    bool impossiblePid = false;
    // Linux: the file was written in another PID namespace, where its PID
    // names another process.
    bool otherNamespace = false;
    Seen seen = Seen::Ended;
    // Was started by another user than the one who wrote the file (by real
    // user), which is never that user's program, unless the file is root's,
    // whose program may have become anyone's (a server that drops its
    // privileges). A reader of another user's file gets its owner's answer.
    bool othersProcess = false;
    bool fileIsRoots = false;
    bool recorded = false;  // the file's start record names this PID
    // Recorded: the process that has the PID (alive, or a zombie) is not the
    // recorded one (another boot, another start). The number was free, so
    // nothing of the program is left.
    bool numberReused = false;
    StartAgainstWrite started = StartAgainstWrite::Before;  // not recorded, Alive
};

enum class Verdict {
    Ended,
    Runs,
    CannotTell,
    OtherNamespace,  // Linux: the file was written in another PID namespace
};

// Whether the process of the file's PID is the recorded program. What costs
// a look at every process, or at the program's file, is asked only where
// the answer turns on it: whether what the recorded process started runs
// on after it has ended (false where its start is not known), and whether
// the process runs the program that a start would run.
Verdict IsRecordedProgram(const ProcessFacts& facts, Asker asker,
                          const std::function<bool()>& remainsRun,
                          const std::function<bool()>& runsProgram);

// How long a start waits for another one with the same file, at most; for
// a stop, as long as the stop says it may take, and this long beyond.
constexpr unsigned PID_FILE_WAIT_MS = 10000;

// Claims the file for a start of the program file: waits for any other
// start with the same file to finish, then reads it. A file that is missing
// or empty, or whose PID is no longer that program's (it ended, or the
// system has since given its PID to another), is claimed; a file that holds
// anything but a PID is never overwritten. A PID that an earlier start could
// not put in place, and whose program still runs, counts as the file's.
PidFileClaim ClaimPidFile(const std::string& path, const ProgramFile& program);

// Claims the file for a stop or a status (asker), by a stricter rule than a
// start's:
// Running only where the process can be told to be the very one that was
// recorded (never by the program it runs alone, which another process can
// share), Claimed where nothing runs under it, Failed with CannotTell where
// a process has the PID that may or may not be it. A Running or Claimed
// claim keeps the lock, so that no start comes between until it is released.
// As a start's claim does, it tidies the folder: a leftover whose program
// runs is put in place, those whose program and ravlo have ended are
// removed, and so are the notices of stops that have ended.
PidFileClaim ClaimPidFileForStopOrStatus(const std::string& path, Asker asker);

// Tells starts with the same file that this stop holds it for that long
// at most, so that they wait for it rather than give up after
// PID_FILE_WAIT_MS: a restart is a stop and a start, run at once. Only this
// user's notices count, made by a ravlo that still runs, so that no one
// else can make a start wait longer. The notice goes with the claim.
void AnnounceStop(PidFileClaim& claim, unsigned long long milliseconds);

// Removes the file of a claim for a stop, under its lock; 0, or the error.
SystemError RemovePidFile(PidFileClaim& claim);

struct PidRecord {
    SystemError error = 0;  // 0: the file holds the PID
    // Where the PID was kept instead when the file could not be replaced,
    // so that later starts still find it; empty when it was not kept.
    std::string keptIn;
};

// Replaces the claimed file with one that holds the PID and a line feed.
PidRecord RecordPid(PidFileClaim& claim, unsigned long processId);

// Lets other starts with the same file go on; removes what was made beside
// the file and not recorded.
void ReleasePidFile(PidFileClaim& claim);
