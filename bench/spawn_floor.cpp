// The floor for ravlo's whole-process benchmark: the least a program can do
// to start another and report its PID, one posix_spawnp and one printf, with
// none of ravlo's detaching. With "--output FILE" first, it opens FILE as
// ravlo's --output does and gives it to the program as standard output and
// error through the spawn's file actions, as the least a log costs.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* fileActions = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--output") == 0) {
        const int log = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (log < 0) {
            std::printf("Error when trying to create process %s\n%s: %s\n", argv[3], argv[2],
                        std::strerror(errno));
            return 0;
        }
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, log, 1);
        posix_spawn_file_actions_adddup2(&actions, log, 2);
        fileActions = &actions;
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        return 0;
    }
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[1], fileActions, nullptr, argv + 1, environ)) {
        std::printf("Error when trying to create process %s\n%s\n", argv[1], std::strerror(error));
        return 0;
    }
    std::printf("Process started: PID:%d\n", static_cast<int>(pid));
    return 0;
}
