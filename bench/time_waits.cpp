// Times how long a start that waits (--wait, --ready) takes to return once
// what it waits for has happened: the program's end, or its readiness (see
// time_waits.h), on Linux, where the steady clock is CLOCK_MONOTONIC.
//
//   time_waits RUNS RAVLO WAIT_PROBE FOLDER
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "spawn_posix.h"
#include "time_waits.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: time_waits RUNS RAVLO WAIT_PROBE FOLDER\n");
        return 2;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    TimeWaits(std::atoi(argv[1]), argv[2], argv[3], argv[4], "/",
              [&](const std::vector<std::string>& words) {
                  AwaitExit(Spawn(words, quiet));
                  return std::chrono::steady_clock::now();
              });
    return 0;
}
