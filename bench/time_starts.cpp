// Times whole commands the way a caller experiences them: from spawning the
// command until it has exited, round-robin over the commands so that drift
// in the machine's load falls on all of them alike, with a pause after each
// run for whatever the command left running. Prints one line per
// command: its name and the median time per run in microseconds.
//
//   time_starts RUNS NAME COMMAND ARGS... -- NAME COMMAND ARGS... -- ...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "round_robin.h"

namespace {

struct Command {
    std::string name;
    std::vector<char*> argv;
    std::vector<double> microseconds;
};

std::vector<Command> ParseCommands(int argc, char** argv) {
    std::vector<Command> commands;
    for (int index = 2; index < argc; ++index) {
        if (commands.empty() || std::strcmp(argv[index], "--") == 0) {
            commands.push_back({});
            if (std::strcmp(argv[index], "--") == 0) {
                continue;
            }
        }
        Command& command = commands.back();
        if (command.name.empty()) {
            command.name = argv[index];
        } else {
            command.argv.push_back(argv[index]);
        }
    }
    for (Command& command : commands) {
        command.argv.push_back(nullptr);
    }
    return commands;
}

double TimeOneRun(const Command& command, const posix_spawn_file_actions_t& quiet) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (const int error =
            posix_spawnp(&pid, command.argv[0], &quiet, nullptr, command.argv.data(), environ)) {
        std::fprintf(stderr, "%s: %s\n", command.argv[0], std::strerror(error));
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", command.name.c_str(), status);
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS NAME COMMAND [ARGS...] [-- NAME COMMAND ...]\n",
                     argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands = ParseCommands(argc, argv);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    round_robin::TimeInTurn(runs, commands,
                            [&](const Command& command) { return TimeOneRun(command, quiet); });
    round_robin::PrintMedians(commands);
    return 0;
}
