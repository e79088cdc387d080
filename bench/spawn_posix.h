// The POSIX timers' runs: a command started with posix_spawn (its output
// where the file actions put it), and its end awaited.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline pid_t Spawn(const std::vector<std::string>& words, const posix_spawn_file_actions_t& quiet) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    return pid;
}

inline void AwaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
}
