// Times how long `ravlo --stop` takes to return once the program it stops
// has ended: each run starts `sleep` with a pid file, opens a pidfd of it,
// runs the stop, and takes the moment the pidfd reports the end and the
// moment the stop has exited. sleep ends at once on SIGTERM, so the figure
// is what ravlo spends noticing the end, checking the group, removing the
// file and reporting. Prints the median, the 90th percentile and the
// whole stop's median, in microseconds.
//
//   time_stops RUNS RAVLO FOLDER
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "percentile.h"
#include "spawn_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration length) {
    return std::chrono::duration<double, std::micro>(length).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: time_stops RUNS RAVLO FOLDER\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string ravlo = argv[2];
    const std::string file = std::string(argv[3]) + "/bench.pid";
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    std::vector<double> afterEnd;
    std::vector<double> whole;
    for (int run = 0; run < runs; ++run) {
        AwaitExit(Spawn({ravlo, "--pid-file", file, "/bin/sleep", "60"}, quiet));
        long pid = 0;
        std::ifstream(file) >> pid;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidfd < 0) {
            std::perror("pidfd_open");
            return 1;
        }
        const Clock::time_point began = Clock::now();
        const pid_t stop = Spawn({ravlo, "--stop", file}, quiet);
        pollfd ended{pidfd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0) {
        }
        const Clock::time_point end = Clock::now();
        AwaitExit(stop);
        const Clock::time_point returned = Clock::now();
        close(pidfd);
        afterEnd.push_back(Microseconds(returned - end));
        whole.push_back(Microseconds(returned - began));
    }
    std::printf(
        "after the end: median %.0f us, 90th percentile %.0f us; whole stop: median %.0f us\n",
        Percentile(afterEnd, 0.5), Percentile(afterEnd, 0.9), Percentile(whole, 0.5));
    return 0;
}
