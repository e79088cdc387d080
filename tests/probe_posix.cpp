// A program for ravlo to start: it writes down what it received, so the tests
// can compare. The report goes to $RAVLO_PROBE_REPORT (written whole, then
// renamed into place), one "key value" line per fact; arguments are in hex so
// that any byte survives. With $RAVLO_PROBE_SLEEP it then stays alive that
// many seconds. It is linked statically, so that it can start where no
// descriptor is free for loading shared libraries.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_report.h"

namespace {

void WriteDescriptors(FILE* report) {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        std::fprintf(report, "fd error\n");
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(directory)) {
            continue;
        }
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX] = {};
        if (readlink(link.c_str(), target, sizeof target - 1) < 0) {
            continue;
        }
        std::fprintf(report, "fd %s %s\n", entry->d_name, target);
    }
    closedir(directory);
}

void WriteSignals(FILE* report) {
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&blocked, signal) == 1) {
            std::fprintf(report, "blocked %d\n", signal);
        }
        struct sigaction action = {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            std::fprintf(report, "ignored %d\n", signal);
        }
    }
}

void WriteReport(FILE* report, int argc, char** argv) {
    for (int index = 0; index < argc; ++index) {
        std::fprintf(report, "arg %s\n", probe_report::Hex(argv[index]).c_str());
    }
    std::fprintf(report, "pid %d\nsid %d\npgid %d\n", static_cast<int>(getpid()),
                 static_cast<int>(getsid(0)), static_cast<int>(getpgrp()));
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    std::fprintf(report, "tty %s\n", terminal >= 0 ? "yes" : "no");
    if (terminal >= 0) {
        close(terminal);
    }
    char directory[PATH_MAX] = {};
    std::fprintf(report, "cwd %s\n", getcwd(directory, sizeof directory) ? directory : "?");
    const char* value = std::getenv("RAVLO_PROBE_ENV");
    std::fprintf(report, "env %s\n", value ? value : "(unset)");
    WriteSignals(report);
    WriteDescriptors(report);
}

// The soft descriptor limit the probe was started with; then raised as far as
// it goes, so that a low limit leaves the probe room to look and report.
rlim_t TakeDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t received = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return received;
}

}  // namespace

int main(int argc, char** argv) {
    const rlim_t descriptorLimit = TakeDescriptorLimit();
    const char* path = std::getenv("RAVLO_PROBE_REPORT");
    if (path == nullptr) {
        return 2;
    }
    // Written before the report file opens, so it lists only what was inherited.
    std::string inherited;
    {
        char* buffer = nullptr;
        std::size_t size = 0;
        FILE* memory = open_memstream(&buffer, &size);
        if (memory == nullptr) {
            return 2;
        }
        WriteReport(memory, argc, argv);
        std::fprintf(memory, "nofile %llu\n", static_cast<unsigned long long>(descriptorLimit));
        std::fclose(memory);
        inherited.assign(buffer, size);
        std::free(buffer);
    }
    if (!probe_report::WriteWhole(path, inherited)) {
        return 2;
    }
    if (const char* seconds = std::getenv("RAVLO_PROBE_SLEEP")) {
        sleep(static_cast<unsigned>(std::atoi(seconds)));
    }
    return 0;
}
