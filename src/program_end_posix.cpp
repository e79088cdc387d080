// The wait for the started program's end (--wait), on POSIX systems: see
// system.h. ravlo is the program's parent until ravlo ends, so the
// program's PID stays its own until ravlo reaps it, which it never does: a
// program that ended stays a zombie, whose status and start can be read,
// until ravlo ends and init takes it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "clock.h"
#include "io_posix.h"
#include "procfs_posix.h"
#include "system.h"

namespace {

// Whether the child has ended, with how, without reaping it.
bool HasEndedNow(pid_t child, siginfo_t& info) {
    info = {};
    return RetryInterrupted([&] {
               return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
           }) == 0 &&
           info.si_pid == child;
}

// Waits for the child's end, or the pause; on its pidfd where there is one.
void AwaitChange(int pidfd, long long milliseconds) {
    if (pidfd < 0) {
        PauseMilliseconds(static_cast<unsigned>(std::min<long long>(milliseconds, 20)));
        return;
    }
    pollfd ended{pidfd, POLLIN, 0};
    RetryInterrupted([&] { return poll(&ended, 1, static_cast<int>(milliseconds)); });
}

}  // namespace

void KeepChildrenToWaitFor() {
    // An ignored SIGCHLD, which a caller may hand down, would have the
    // kernel reap the program at once, and its status with it.
    signal(SIGCHLD, SIG_DFL);
}

ProgramEnd AwaitProgramEnd(const DetachedProcess& process, unsigned long long milliseconds) {
    const auto child = static_cast<pid_t>(process.processId);
    const long long deadline = BootMilliseconds() + static_cast<long long>(milliseconds);
    const int pidfd = OpenPidfd(child);
    ProgramEnd end;
    siginfo_t info{};
    for (;;) {
        if (HasEndedNow(child, info)) {
            end.ended = true;
            break;
        }
        const long long left = deadline - BootMilliseconds();
        if (left <= 0) {
            break;
        }
        AwaitChange(pidfd, left);
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    if (!end.ended) {
        return end;
    }
    end.exitStatus = info.si_code == CLD_EXITED ? info.si_status : 0;
    end.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
    end.user = static_cast<long long>(getuid());
    ProcStat stat;
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (ReadStat(child, stat) && perSecond > 0) {
        end.start = stat.start;
        const long long startedMs =
            static_cast<long long>(stat.start) * 1000 / static_cast<long long>(perSecond);
        end.ranMs = static_cast<unsigned long long>(std::max(BootMilliseconds() - startedMs, 0LL));
    }
    return end;
}
