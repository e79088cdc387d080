// The floor for ravlo's whole-process benchmark: the least a program can do
// to start another and report its PID, one posix_spawnp and one printf, with
// none of ravlo's detaching.
#include <spawn.h>

#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 0;
    }
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ)) {
        std::printf("Error when trying to create process %s\n%s\n", argv[1], std::strerror(error));
        return 0;
    }
    std::printf("Process started: PID:%d\n", static_cast<int>(pid));
    return 0;
}
