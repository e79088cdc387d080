// The POSIX stand-in for CreateProcessA with DETACHED_PROCESS: the line is
// split into words as Windows and a Windows program would split it (the rule
// is written out in command_line.h), and the
// first word is run through PATH in a session of its own, with /dev/null for
// its standard streams, no other descriptor, an empty signal mask and default
// signal dispositions. posix_spawnp reports exec failures through its result,
// so a program that could not run is never reported as started.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "system.h"

extern char** environ;

namespace {

// posix_spawn refuses a file action on any descriptor at or above the
// caller's soft limit, though descriptors opened before the limit was lowered
// may still be open up there.
int DescriptorLimit() {
    const long limit = sysconf(_SC_OPEN_MAX);
    return limit < 0 || limit > INT_MAX ? INT_MAX : static_cast<int>(limit);
}

// Standard streams below the limit get /dev/null, from one open as daemon(3)
// does it. Everything else is marked close-on-exec here in ravlo, which needs
// none of it after the start: the program keeps the caller's limit, and no
// descriptor of the caller's, close-on-exec or not, stays behind.
int PrepareDescriptors(posix_spawn_file_actions_t& actions) {
    const int streams = std::min(DescriptorLimit(), 3);
    if (streams > 0) {
        if (const int error =
                posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0)) {
            return error;
        }
    }
    for (int descriptor = 1; descriptor < streams; ++descriptor) {
        if (const int error = posix_spawn_file_actions_adddup2(&actions, 0, descriptor)) {
            return error;
        }
    }
    return close_range(static_cast<unsigned>(streams), ~0U, CLOSE_RANGE_CLOEXEC) == 0 ? 0
                                                                                   : errno;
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
    int error = PrepareDescriptors(actions);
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
    if (words.empty() || words[0].empty()) {
        // Windows finds no program of an empty name either; execvp would say
        // the same of "".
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

void WriteToStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void SurviveBrokenOutput() {
    // The child gets every signal back at its default (see above).
    std::signal(SIGPIPE, SIG_IGN);
}
