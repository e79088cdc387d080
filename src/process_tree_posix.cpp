// Stopping a program on POSIX systems. ravlo made the program the leader of
// a session and a process group of its own. The program is every process of
// that session, in any group (a child that made a group of its own is still
// in it), started no earlier than the recorded process: while the session
// has a member, the kernel gives no new process its number. Once the
// recorded process and all of its session have ended, the number is free:
// any user's process may take it, make a session of it and start others.
// So, once the recorded process has ended, a member counts only where it
// runs as the user who wrote the pid file (by real user, which no other
// user can take on): the remains of a program whose processes became
// another user's (a root server whose workers drop their privileges) are
// not found after a crash. A process that
// left the session on purpose (a daemon's setsid) is not reached. A
// recorded process that leads a group but no session (one that a shell's
// job control started) is stopped with its group; one that leads neither
// (another tool's "prog &") alone.
//
// Each member is asked with SIGTERM, and those still there after the grace
// period get SIGKILL; members that appear during the wait are asked too.
//
// Pinned: every signal goes through a pidfd (Linux 5.3 and later): the
// recorded process's, opened before it was judged, and each other member's,
// opened before its stat line is read again to check that it still is one,
// so that a process that got a member's number since is never signalled.
// When a process other than the recorded one has the recorded number, the
// session was emptied (which frees the number) and all of the program has
// ended. Older kernels signal by number, right after the check.
//
// Waiting: on short pauses until no member is left but zombies, which only
// their parent's wait removes, looking for new members at each; a pause
// ends early on the recorded process's pidfd, where there is one, the
// moment it ends. Without /proc, the
// members cannot be told: the session's group is signalled by number, and
// waited on until the kernel knows it no more.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "clock.h"
#include "io_posix.h"
#include "process_tree.h"
#include "procfs_posix.h"

namespace {

enum class Reach { Session, Group, Alone };

struct Program {
    pid_t leader = 0;
    int pidfd = -1;                // the recorded process, pinned; -1 where not
    unsigned long long start = 0;  // the recorded process's, in clock ticks since boot
    Reach reach = Reach::Alone;
    // The recorded process has ended: what it started counts only where it
    // runs as this user (-1: none does).
    bool remains = false;
    long long user = -1;
};

// Whether the process was started by that user.
bool StartedBy(pid_t pid, long long user) {
    uid_t real = 0;
    return user >= 0 && ProcessRealUser(pid, real) && static_cast<long long>(real) == user;
}

// A member as it was seen: a process that has since ended and whose number
// went to another is not the same member.
struct Member {
    pid_t pid;
    unsigned long long start;
    bool operator==(const Member& other) const { return pid == other.pid && start == other.start; }
};

// Whether the process is of the program: ended processes are not, nor
// those started before it. A ravlo that the program itself runs to stop it
// is of its session, but never of the program: it would end itself before
// it could report.
bool IsOfProgram(const Program& program, pid_t pid, const ProcStat& stat) {
    if (HasEnded(stat.state) || stat.start < program.start || pid == getpid()) {
        return false;
    }
    switch (program.reach) {
        case Reach::Session:
            return stat.session == program.leader &&
                   (!program.remains || StartedBy(pid, program.user));
        case Reach::Group:
            return stat.group == program.leader;
        case Reach::Alone:
            break;
    }
    return pid == program.leader;
}

// Which processes are the program: what of it runs now. With no /proc to
// tell, the one entry stands for the whole reach, by number: the group
// negated.
std::vector<Member> ProgramMembers(const Program& program) {
    std::vector<Member> members;
    bool numberTaken = false;
    const bool listed = ForEachProcess([&](pid_t pid, const ProcStat& stat) {
        if (pid == program.leader && stat.start != program.start) {
            numberTaken = true;
        } else if (IsOfProgram(program, pid, stat)) {
            members.push_back({pid, stat.start});
        }
    });
    if (numberTaken) {
        return {};
    }
    if (!listed) {
        const pid_t target = program.reach == Reach::Alone ? program.leader : -program.leader;
        if (kill(target, 0) == 0 || errno == EPERM) {
            members.push_back({target, 0});
        }
    }
    return members;
}

// Whether the process numbered as the member is still that member.
bool StillMember(const Program& program, const Member& member) {
    ProcStat stat;
    return ReadStat(member.pid, stat) && stat.start == member.start &&
           IsOfProgram(program, member.pid, stat);
}

// Sends the signal to one member; 0, or the error (ESRCH where it has gone).
int SignalMember(const Program& program, const Member& member, int signal) {
    if (member.pid <= 0) {
        return kill(member.pid, signal) == 0 ? 0 : errno;  // no /proc: by number
    }
    if (member.pid == program.leader && program.pidfd >= 0) {
        const int error = PidfdSignal(program.pidfd, signal);
        if (error != ENOSYS) {
            return error;
        }
    }
    const int pidfd = OpenPidfd(member.pid);
    if (pidfd < 0 && errno == ESRCH) {
        return ESRCH;
    }
    // Checked once the number is pinned: a pidfd that still signals a live
    // process has named that process since it was opened, so the check saw
    // that very one.
    int error = StillMember(program, member) ? 0 : ESRCH;
    if (error == 0) {
        error = pidfd >= 0 ? PidfdSignal(pidfd, signal) : ENOSYS;
        if (error == ENOSYS) {
            error = kill(member.pid, signal) == 0 ? 0 : errno;
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return error;
}

// Sends the signal to each member not signalled yet, noting it; the first
// error where none took it (0 where there was none to signal).
int SignalMembers(const Program& program, const std::vector<Member>& members, int signal,
                  std::vector<Member>& signalled) {
    int failure = 0;
    bool reached = false;
    for (const Member& member : members) {
        if (std::find(signalled.begin(), signalled.end(), member) != signalled.end()) {
            continue;
        }
        const int error = SignalMember(program, member, signal);
        if (error == 0) {
            reached = true;
            signalled.push_back(member);
        } else if (error != ESRCH && failure == 0) {
            failure = error;
        }
    }
    return reached ? 0 : failure;
}

// Waits until the recorded process has ended, on its pidfd, or the pause is
// over, whichever comes first; true once it has ended. Without a pidfd, the
// pause passes.
bool AwaitRecorded(int pidfd, unsigned pauseMs) {
    if (pidfd < 0) {
        PauseMilliseconds(pauseMs);
        return false;
    }
    pollfd ended{pidfd, POLLIN, 0};
    return RetryInterrupted([&] { return poll(&ended, 1, static_cast<int>(pauseMs)); }) > 0;
}

// Waits until nothing of the program runs; false when the deadline (on the
// boot's clock) came first. Members that appear meanwhile, however late (a
// helper that the program starts once it is asked), get the signal too. It
// pauses as every poll does (clock.h), and wakes at once when the recorded
// process ends: a stop returns within a few milliseconds of the end.
bool AwaitEnd(const Program& program, long long deadline, int signal,
              std::vector<Member>& signalled) {
    int recorded = program.pidfd;  // -1 once it has ended: nothing more to wake on
    unsigned pause = FIRST_PAUSE_MS;
    for (;;) {
        const std::vector<Member> members = ProgramMembers(program);
        if (members.empty()) {
            return true;
        }
        SignalMembers(program, members, signal, signalled);
        const long long now = BootMilliseconds();
        if (now >= deadline) {
            return false;
        }
        const auto wait = static_cast<unsigned>(std::min<long long>(pause, deadline - now + 1));
        if (AwaitRecorded(recorded, wait)) {
            recorded = -1;
        }
        pause = NextPause(pause);
    }
}

// The program as it stands: what the recorded process leads while it runs;
// its session once it has ended, where its start is known (ravlo made it a
// session's leader), and nothing otherwise.
Program ProgramOf(const RecordedProgram& recorded) {
    const auto leader = static_cast<pid_t>(recorded.processId);
    const auto pidfd = static_cast<int>(recorded.pinned);
    const unsigned long long start = recorded.start;
    Program program{leader, pidfd, start, Reach::Alone};
    ProcStat stat;
    const bool pinnedRuns = pidfd < 0 || PidfdSignal(pidfd, 0) != ESRCH;
    if (pinnedRuns && ReadStat(leader, stat) && !HasEnded(stat.state) &&
        (start == 0 || stat.start == start)) {
        program.start = stat.start;
        program.reach = stat.session == leader ? Reach::Session
                        : stat.group == leader ? Reach::Group
                                               : Reach::Alone;
    } else if (start != 0) {
        program.reach = Reach::Session;
        program.remains = true;
        program.user = recorded.user;
    } else if (pinnedRuns && kill(leader, 0) == 0) {
        // No /proc: the group it leads, or itself, by number.
        program.reach = getpgid(leader) == leader ? Reach::Group : Reach::Alone;
    } else {
        program.leader = 0;  // nothing of it is left to find
    }
    return program;
}

}  // namespace

// While the session has such a member, the kernel gives no other process
// the recorded number, so nothing else can have made a session of that
// number since.
std::vector<unsigned long> RunsOn(const RecordedProgram& recorded) {
    std::vector<unsigned long> remains;
    if (recorded.start == 0) {
        return remains;
    }
    const Program program{static_cast<pid_t>(recorded.processId),
                          -1,
                          recorded.start,
                          Reach::Session,
                          true,
                          recorded.user};
    ForEachProcess([&](pid_t pid, const ProcStat& stat) {
        if (pid != program.leader && IsOfProgram(program, pid, stat)) {
            remains.push_back(static_cast<unsigned long>(pid));
        }
    });
    std::sort(remains.begin(), remains.end());
    return remains;
}

// What a stop holds of the program: where it reaches, the signal it sends
// now, and the members that have had it.
struct RunningProgram {
    Program reach;
    int signal = SIGTERM;
    std::vector<Member> signalled;
};

void ReleaseRunningProgram::operator()(RunningProgram* program) const { delete program; }

HeldProgram FindRunningProgram(const RecordedProgram& recorded, SystemError& /*error*/) {
    const Program program = ProgramOf(recorded);
    if (program.leader == 0) {
        return nullptr;
    }
    return HeldProgram(new RunningProgram{program, SIGTERM, {}});
}

SystemError AskToEnd(RunningProgram& program, bool& asked) {
    const int error =
        SignalMembers(program.reach, ProgramMembers(program.reach), SIGTERM, program.signalled);
    asked = error == 0;
    return static_cast<SystemError>(error);
}

bool EndByForce(RunningProgram& program) {
    program.signal = SIGKILL;
    program.signalled.clear();
    SignalMembers(program.reach, ProgramMembers(program.reach), SIGKILL, program.signalled);
    return !program.signalled.empty();
}

bool AwaitGone(RunningProgram& program, long long deadline) {
    return AwaitEnd(program.reach, deadline, program.signal, program.signalled);
}
