// Stopping a program on POSIX systems. ravlo made the program the leader of
// a session and a process group of its own, which everything it starts joins
// unless it leaves on purpose: SIGTERM goes to that group, and SIGKILL once
// the grace period is over. A process that left the group (a daemon that
// forked into a session of its own) is not reached.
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

// Waits until the leader has ended, on its pidfd where there is one; false
// when the deadline came first. Without pidfds, returns at once.
bool AwaitLeader(pid_t leader, Clock::time_point deadline) {
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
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
    close(pidfd);
    return ready != 0;
#else
    (void)leader;
    (void)deadline;
    return true;
#endif
}

// Waits until the leader (and, where it leads a group, the whole group) has
// ended; false when the deadline came first. Pauses grow from 1 ms to 20 ms:
// a stop returns within a few milliseconds of the end, and a long wait
// costs little.
bool AwaitEnd(pid_t leader, bool leads, Clock::time_point deadline) {
    if (!AwaitLeader(leader, deadline)) {
        return false;
    }
    auto pause = std::chrono::milliseconds(1);
    while (leads ? GroupRuns(leader) : ProcessRuns(leader)) {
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

TreeStop StopProcessTree(unsigned long processId, unsigned graceSeconds) {
    const auto leader = static_cast<pid_t>(processId);
    // The group it leads, as ravlo made it; a process that leads none (one
    // that another tool started) is signalled alone.
    const bool leads = getpgid(leader) == leader;
    const pid_t target = leads ? -leader : leader;
    if (kill(target, SIGTERM) != 0) {
        return {static_cast<SystemError>(errno), false};
    }
    if (AwaitEnd(leader, leads, Clock::now() + std::chrono::seconds(graceSeconds))) {
        return {0, false};
    }
    kill(target, SIGKILL);
    AwaitEnd(leader, leads, Clock::now() + std::chrono::milliseconds(FORCED_END_WAIT_MS));
    return {0, true};
}
