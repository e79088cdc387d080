// A program for ravlo to start: it writes down what it received, so the tests
// can compare. The report goes to $RAVLO_PROBE_REPORT (written whole, then
// renamed into place), one "key value" line per fact; arguments are in hex so
// that any byte survives. With $RAVLO_PROBE_SLEEP it then stays alive that
// many seconds. It writes a line to its standard output and one to its
// standard error too, and with $RAVLO_PROBE_BULK that many bytes more to its
// output. It is linked statically, so that it can start where no
// descriptor is free for loading shared libraries.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "probe_report.h"

namespace {

// How a descriptor is shown: its /proc link where /proc is mounted; without
// it, /dev/null by its device number and anything else by its inode.
std::string Describe(int descriptor) {
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    char target[PATH_MAX] = {};
    if (readlink(link.c_str(), target, sizeof target - 1) >= 0) {
        return target;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return "?";
    }
    if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3)) {
        return "/dev/null";
    }
    return "inode " + std::to_string(status.st_ino);
}

void WriteDescriptors(FILE* report, rlim_t bound) {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        // No /proc: every number the limits allow, one at a time.
        for (rlim_t descriptor = 0; descriptor < bound; ++descriptor) {
            const int number = static_cast<int>(descriptor);
            if (fcntl(number, F_GETFD) >= 0) {
                std::fprintf(report, "fd %d %s\n", number, Describe(number).c_str());
            }
        }
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const int descriptor = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || descriptor == dirfd(directory)) {
            continue;
        }
        std::fprintf(report, "fd %d %s\n", descriptor, Describe(descriptor).c_str());
    }
    closedir(directory);
}

// Each signal's disposition and the mask, asked of the kernel directly, for
// every signal from 1 to 64: glibc's sigaction refuses its own two.
void WriteSignals(FILE* report) {
    unsigned long blocked = 0;
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &blocked, 8);
    for (int signal = 1; signal <= 64; ++signal) {
        if (blocked & (1UL << (signal - 1))) {
            std::fprintf(report, "blocked %d\n", signal);
        }
        unsigned long action[4] = {};
        if (syscall(SYS_rt_sigaction, signal, nullptr, action, 8) == 0 &&
            action[0] == reinterpret_cast<unsigned long>(SIG_IGN)) {
            std::fprintf(report, "ignored %d\n", signal);
        }
    }
    // And as the kernel shows them, where /proc is mounted.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned long long mask = 0;
            if (std::sscanf(line, "SigIgn: %llx", &mask) == 1) {
                std::fprintf(report, "sigign %016llx\n", mask);
            } else if (std::sscanf(line, "SigBlk: %llx", &mask) == 1) {
                std::fprintf(report, "sigblk %016llx\n", mask);
            }
        }
        std::fclose(status);
    }
}

void WriteReport(FILE* report, int argc, char** argv, rlim_t descriptorBound) {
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
    WriteDescriptors(report, descriptorBound);
}

// The soft descriptor limit the probe was started with; then raised as far as
// it goes, so that a low limit leaves the probe room to look and report.
rlim_t TakeDescriptorLimit(rlim_t& descriptorBound) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t received = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    descriptorBound = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    return received;
}

// "out PID" on standard output and "err PID" on standard error, each in one
// write, followed by the suffix.
void WriteLines(const std::string& suffix) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that has gone is no reason to stop
    const std::string pid = std::to_string(getpid());
    for (const auto& [descriptor, name] : {std::pair{1, "out "}, std::pair{2, "err "}}) {
        const std::string line = name + pid + suffix + "\n";
        if (write(descriptor, line.data(), line.size()) < 0) {
            // not open, or /dev/full: nothing to record
        }
    }
}

// Writes that many "x" to standard output, as a chatty program would, and
// stops at the first write that fails; how many were written.
std::size_t WriteBulk(std::size_t total) {
    const std::string chunk(65536, 'x');
    std::size_t written = 0;
    while (written < total) {
        const ssize_t count = write(1, chunk.data(), std::min(chunk.size(), total - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    rlim_t descriptorBound = 0;
    const rlim_t descriptorLimit = TakeDescriptorLimit(descriptorBound);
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
        WriteReport(memory, argc, argv, descriptorBound);
        std::fprintf(memory, "nofile %llu\n", static_cast<unsigned long long>(descriptorLimit));
        std::fclose(memory);
        inherited.assign(buffer, size);
        std::free(buffer);
    }
    // A line on each standard stream, before the report: once the report is
    // there, so are they. With $RAVLO_PROBE_AGAIN, two more once that file
    // exists, so that programs sharing a log write while all hold it open.
    WriteLines("");
    if (const char* bulk = std::getenv("RAVLO_PROBE_BULK")) {
        inherited += "bulk " + std::to_string(WriteBulk(std::strtoul(bulk, nullptr, 10))) + "\n";
    }
    if (!probe_report::WriteWhole(path, inherited)) {
        return 2;
    }
    if (const char* again = std::getenv("RAVLO_PROBE_AGAIN")) {
        for (int tries = 0; tries < 12000 && access(again, F_OK) != 0; ++tries) {
            usleep(5000);
        }
        WriteLines(" again");
    }
    if (const char* seconds = std::getenv("RAVLO_PROBE_SLEEP")) {
        sleep(static_cast<unsigned>(std::atoi(seconds)));
    }
    return 0;
}
