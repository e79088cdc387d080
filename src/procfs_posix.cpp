// What /proc tells of processes: see procfs_posix.h.
#include "procfs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

bool HasEnded(char state) { return state == 'Z' || state == 'X'; }

bool ParseStat(std::string_view line, ProcStat& stat) {
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) {
        return false;
    }
    // Fields after the name: state, parent, group, session, then sixteen
    // more, the start the last of them.
    const std::string fields(line.substr(close + 1));
    const char* at = fields.c_str();
    while (*at == ' ') {
        ++at;
    }
    if (*at == '\0') {
        return false;
    }
    stat.state = *at++;
    long long values[20] = {};
    for (int index = 1; index < 20; ++index) {
        char* end = nullptr;
        values[index] = std::strtoll(at, &end, 10);
        if (end == at) {
            return false;
        }
        at = end;
    }
    stat.parent = static_cast<pid_t>(values[1]);
    stat.group = static_cast<pid_t>(values[2]);
    stat.session = static_cast<pid_t>(values[3]);
    stat.start = static_cast<unsigned long long>(values[19]);
    return true;
}

std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    ssize_t count = 0;
    while ((count = read(file, buffer, size)) < 0 && errno == EINTR) {
    }
    close(file);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::string_view ReadStatLine(int proc, const char* pid, char* buffer, std::size_t size) {
    char path[sizeof "/proc//stat" + 256];
    std::snprintf(path, sizeof path, proc == AT_FDCWD ? "/proc/%s/stat" : "%s/stat", pid);
    const int file = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    ssize_t length = 0;
    while ((length = read(file, buffer, size)) < 0 && errno == EINTR) {
    }
    close(file);
    return {buffer, length > 0 ? static_cast<std::size_t>(length) : 0};
}

bool ReadStat(pid_t pid, ProcStat& stat) {
    char number[16];
    char buffer[1024];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(pid));
    return ParseStat(ReadStatLine(AT_FDCWD, number, buffer, sizeof buffer), stat);
}

bool ForEachProcess(const std::function<void(pid_t, const ProcStat&)>& visit) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool seen = false;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        char buffer[512];
        ProcStat stat;
        if (ParseStat(ReadStatLine(dirfd(processes), entry->d_name, buffer, sizeof buffer), stat)) {
            seen = true;
            visit(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), stat);
        }
    }
    closedir(processes);
    return seen;
}
