// Stopping a program on POSIX systems. ravlo made the program the leader of
// a session and a process group of its own, which everything it starts joins
// unless it leaves on purpose: SIGTERM goes to that group, and SIGKILL once
// the grace period is over. A process that left the group (a daemon that
// forked into a session of its own) is not reached.
//
// Pinned: the process judged to be the program comes with a pidfd opened
// before the judgement (5.3 and later), and every signal goes through it:
// the group through PIDFD_SIGNAL_PROCESS_GROUP (6.9 and later), so that a
// later process or group that got the same number is never signalled nor
// waited on. Older kernels signal by number, as before.
//
// Waiting: on the leader's pidfd where the kernel has them (5.3 and later),
// which wakes the moment it ends; then, and on older kernels, on short
// pauses until no process of the group is left but zombies, which only
// their parent's wait removes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "process_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

// The state of the process with this stat line and its group: they follow
// the command name, which may hold any character. False when the line has
// none.
bool ReadState(std::string_view stat, char& state, pid_t& group) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 1 >= stat.size()) {
        return false;
    }
    const std::string line(stat.substr(close + 1));
    int parent = 0;
    int processGroup = 0;
    if (std::sscanf(line.c_str(), " %c %d %d", &state, &parent, &processGroup) != 3) {
        return false;
    }
    group = processGroup;
    return true;
}

bool IsZombie(char state) { return state == 'Z' || state == 'X'; }

// The stat line of a process, as far as the buffer takes it, read relative
// to /proc (a descriptor of it, or AT_FDCWD for the path as it is): a scan
// of every process reads one of these each.
std::string_view StatOf(int proc, const char* pid, char* buffer, std::size_t size) {
    char path[sizeof "/proc//stat" + 256];
    std::snprintf(path, sizeof path, proc == AT_FDCWD ? "/proc/%s/stat" : "%s/stat", pid);
    const int file = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    ssize_t length = 0;
    while ((length = read(file, buffer, size)) < 0 && errno == EINTR) {
    }
    close(file);
    return {buffer, length > 0 ? static_cast<std::size_t>(length) : 0};
}

// Whether the process runs and is not a zombie (which only its parent's
// wait removes). Where /proc cannot tell, a zombie counts as running.
bool ProcessRuns(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    char number[16];
    char buffer[512];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(pid));
    char state = 0;
    pid_t group = 0;
    return !ReadState(StatOf(AT_FDCWD, number, buffer, sizeof buffer), state, group) ||
           !IsZombie(state);
}

// Whether a process of the group runs that is not a zombie: the kernel
// counts zombies in, /proc tells them apart.
bool GroupRuns(pid_t group) {
    if (kill(-group, 0) != 0 && errno == ESRCH) {
        return false;
    }
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return true;
    }
    bool runs = false;
    bool seen = false;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        char buffer[512];
        char state = 0;
        pid_t itsGroup = 0;
        if (ReadState(StatOf(dirfd(processes), entry->d_name, buffer, sizeof buffer), state,
                      itsGroup)) {
            seen = true;
            if (itsGroup == group && !IsZombie(state)) {
                runs = true;
                break;
            }
        }
    }
    closedir(processes);
    return runs || !seen;
}

// Signals through the pidfd: the process alone, or (with
// PIDFD_SIGNAL_PROCESS_GROUP) the process group that the pinned process
// leads or led, which no later group of the same number can be; 0, or the
// error (ENOSYS, EINVAL where the kernel lacks the call or the flag).
#ifndef PIDFD_SIGNAL_PROCESS_GROUP
constexpr unsigned PIDFD_SIGNAL_PROCESS_GROUP = 1U << 2;  // Linux 6.9
#endif
int PidfdSignal(int pidfd, int signal, unsigned flags) {
#ifdef SYS_pidfd_send_signal
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, flags) == 0 ? 0 : errno;
#else
    (void)pidfd;
    (void)signal;
    (void)flags;
    return ENOSYS;
#endif
}

bool Unsupported(int error) { return error == ENOSYS || error == EINVAL; }

// Sends the signal to the program: through the pinned pidfd where there is
// one, to its group where it leads one; by number where the kernel cannot
// (no pidfds, or no group signals through them, before 6.9).
int Signal(int pidfd, pid_t leader, bool leads, int signal) {
    if (pidfd >= 0) {
        const int error = PidfdSignal(pidfd, signal, leads ? PIDFD_SIGNAL_PROCESS_GROUP : 0);
        if (!Unsupported(error)) {
            return error;
        }
    }
    return kill(leads ? -leader : leader, signal) == 0 ? 0 : errno;
}

// Whether the pinned leader's group has any member left, zombies included,
// asked of the kernel through the pidfd: no later group of the same number
// counts. True where the kernel cannot tell (before 6.9), so the scan of
// /proc decides.
bool PinnedGroupMayRun(int pidfd) {
    return pidfd < 0 || PidfdSignal(pidfd, 0, PIDFD_SIGNAL_PROCESS_GROUP) != ESRCH;
}

// Waits until the leader has ended, on its pidfd where there is one (the
// pinned one, or one opened now); false when the deadline came first.
// Without pidfds, returns at once.
bool AwaitLeader(int pinned, pid_t leader, Clock::time_point deadline) {
#ifdef SYS_pidfd_open
    const int pidfd = pinned >= 0 ? pinned : static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
    if (pidfd < 0) {
        return true;  // gone already, or no pidfds here: the pauses wait
    }
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    if (pidfd != pinned) {
        close(pidfd);
    }
    return ready != 0;
#else
    (void)pinned;
    (void)leader;
    (void)deadline;
    return true;
#endif
}

// Waits until the leader (and, where it leads a group, the whole group) has
// ended; false when the deadline came first. Pauses grow from 1 ms to 20 ms:
// a stop returns within a few milliseconds of the end, and a long wait
// costs little.
bool AwaitEnd(int pinned, pid_t leader, bool leads, Clock::time_point deadline) {
    if (!AwaitLeader(pinned, leader, deadline)) {
        return false;
    }
    if (!leads && pinned >= 0) {
        return true;  // the pinned process itself has ended
    }
    auto pause = std::chrono::milliseconds(1);
    while (leads ? PinnedGroupMayRun(pinned) && GroupRuns(leader) : ProcessRuns(leader)) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto nap = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min<Clock::duration>(pause, deadline - now));
        timespec length{0, static_cast<long>(nap.count())};
        nanosleep(&length, nullptr);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TreeStop StopProcessTree(unsigned long processId, std::intptr_t pinned, unsigned graceSeconds) {
    const auto leader = static_cast<pid_t>(processId);
    const auto pidfd = static_cast<int>(pinned);
    // The group it leads, as ravlo made it; a process that leads none (one
    // that another tool started) is signalled alone. Asked by number, so
    // only while the pinned process is still there to hold the number.
    if (const int gone = pidfd >= 0 ? PidfdSignal(pidfd, 0, 0) : 0;
        gone != 0 && !Unsupported(gone)) {
        return {static_cast<SystemError>(gone), false};
    }
    const bool leads = getpgid(leader) == leader;
    if (const int error = Signal(pidfd, leader, leads, SIGTERM)) {
        return {static_cast<SystemError>(error), false};
    }
    if (AwaitEnd(pidfd, leader, leads, Clock::now() + std::chrono::seconds(graceSeconds))) {
        return {0, false};
    }
    Signal(pidfd, leader, leads, SIGKILL);
    AwaitEnd(pidfd, leader, leads, Clock::now() + std::chrono::milliseconds(FORCED_END_WAIT_MS));
    return {0, true};
}
