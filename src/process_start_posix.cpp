// The POSIX stand-in for CreateProcessA with DETACHED_PROCESS: the line is
// split into words as a Windows program would split it, and the first word is
// run through PATH in a session of its own, with /dev/null for its standard
// streams, no other descriptor, an empty signal mask and default signal
// dispositions. posix_spawnp reports exec failures through its result, so a
// program that could not run is never reported as started.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "process_start.h"

extern char** environ;

namespace {

int PrepareStandardStreams(posix_spawn_file_actions_t& actions) {
    // One open serves all three, as daemon(3) does it.
    if (const int error =
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0)) {
        return error;
    }
    for (int descriptor = 1; descriptor <= 2; ++descriptor) {
        if (const int error = posix_spawn_file_actions_adddup2(&actions, 0, descriptor)) {
            return error;
        }
    }
    // Whatever the caller left open, close-on-exec or not, stays behind.
    return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

int PrepareSessionAndSignals(posix_spawnattr_t& attributes) {
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (const int error = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                             POSIX_SPAWN_SETSIGDEF)) {
        return error;
    }
    if (const int error = posix_spawnattr_setsigmask(&attributes, &noSignals)) {
        return error;
    }
    return posix_spawnattr_setsigdefault(&attributes, &allSignals);
}

int SpawnWith(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes,
              char* const* arguments, pid_t& processId) {
    int error = PrepareStandardStreams(actions);
    if (error == 0) {
        error = PrepareSessionAndSignals(attributes);
    }
    if (error == 0) {
        error = posix_spawnp(&processId, arguments[0], &actions, &attributes,
                             arguments, environ);
    }
    return error;
}

int Spawn(const std::vector<std::string>& words, pid_t& processId) {
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (const std::string& word : words) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions)) {
        return error;
    }
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        error = SpawnWith(actions, attributes, arguments.data(), processId);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace

DetachedProcess StartProcessDetached(char* commandLine) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        // A blank line names no program; execvp would say the same of "".
        return {false, 0, ENOENT};
    }
    pid_t processId = 0;
    if (const int error = Spawn(words, processId)) {
        return {false, 0, static_cast<SystemError>(error)};
    }
    return {true, static_cast<unsigned long>(processId), 0};
}

std::string DescribeSystemError(SystemError error) {
    return std::strerror(static_cast<int>(error));
}

void SurviveBrokenOutput() {
    // The child gets every signal back at its default (see above).
    std::signal(SIGPIPE, SIG_IGN);
}
