// What the pid file's black-box tests share: a folder of the test's own for
// the file, what lies in it, the reports a start gives, and acting as
// another user of the machine (root's tests only).
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "posix_harness.h"
#include "probe_report.h"

namespace pid_file_fixture {

using namespace posix_harness;
using namespace probe_report;

// A folder of the test's own for the pid file, so that anything left beside
// it shows.
struct PidFileRun {
    std::string folder = TemporaryDirectory();
    std::string file = folder + "/site.pid";
};

inline const std::string LOCK_SUFFIX = ".ravlo-lock";

// The names in the folder, but for the lock files that pid files keep
// beside them for good (PidFile.EachFileHasALockOfItsOwn looks at those).
inline Words Listing(const std::string& folder) {
    Words names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < LOCK_SUFFIX.size() ||
            name.compare(name.size() - LOCK_SUFFIX.size(), LOCK_SUFFIX.size(), LOCK_SUFFIX) != 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Refused(const std::string& program, const std::string& reason) {
    return "Error when trying to create process " + program + "\n" + reason + "\n";
}

// A start whose program runs already: one line, and no error.
inline std::string AlreadyRunning(const std::string& file, pid_t pid) {
    return file + ": already running as PID:" + std::to_string(pid) + "\n";
}

// Starts the probe with the pid file; the PID reported, which the probe
// reports too.
inline pid_t StartProbe(const Words& options, const ProbeRun& probe,
                        const std::string& sleep = "60", const RunOptions& runOptions = {}) {
    Words arguments = options;
    arguments.push_back(PROBE);
    const RunResult result = RunRavlo(arguments, probe.environment(sleep), runOptions);
    ExpectSuccessfulRun(result);
    const pid_t pid = StartedPid(result.output);
    EXPECT_EQ(ReportedPid(AwaitReport(probe.report)), pid);
    return pid;
}

// A process's start, in clock ticks since boot: the 22nd field of its stat
// line, the 20th after the command name's closing parenthesis.
inline unsigned long long StartTicksOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(std::min(line.rfind(')'), line.size()) + 1));
    std::string field;
    for (int index = 0; index < 20 && fields >> field; ++index) {
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

// Waits until the boot's clock has passed that tick, so that a process
// started from now on has a later start (30 s at most).
inline void AwaitTickAfter(unsigned long long ticks) {
    const auto perSecond = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        const auto nowTicks =
            static_cast<unsigned long long>(now.tv_sec) * perSecond +
            static_cast<unsigned long long>(now.tv_nsec) * perSecond / 1'000'000'000ULL;
        if (nowTicks > ticks || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Gives the file the start record of another file, made to name that PID:
// the record of another process than the one the file's PID now names, as
// a PID given again by the system would leave it.
inline void CopyRecordNaming(const std::string& from, const std::string& to, pid_t pid) {
    char record[128];
    const ssize_t size = getxattr(from.c_str(), "user.ravlo.start", record, sizeof record);
    ASSERT_GT(size, 0) << "no record of the start beside the PID";
    std::string text(record, static_cast<std::size_t>(size));
    text = text.substr(0, text.rfind(' ') + 1) + std::to_string(pid);
    ASSERT_EQ(setxattr(to.c_str(), "user.ravlo.start", text.data(), text.size(), 0), 0);
}

// Run options that run ravlo under unshare with those words (namespaces of
// its own); none where such namespaces cannot be made here.
inline std::optional<RunOptions> UnderUnshare(const Words& unshare) {
    Words check = unshare;
    check.push_back("true");
    if (RunToEnd(check) != 0) {
        return std::nullopt;
    }
    RunOptions options;
    options.wrapper = unshare;
    return options;
}

// The other user: nobody, whom root may become where the system maps it.
constexpr uid_t OTHER_USER = 65534;
inline const Words AS_OTHER_USER = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                    "--clear-groups", "--"};

inline bool CanActAsOtherUser() {
    if (geteuid() != 0) {
        return false;
    }
    Words check = AS_OTHER_USER;
    check.push_back("/bin/true");
    return RunToEnd(check) == 0;
}

#define SKIP_UNLESS_OTHER_USER()                                                              \
    if (!pid_file_fixture::CanActAsOtherUser()) {                                             \
        GTEST_SKIP() << "not root, or root in a user namespace that maps no other user (the " \
                        "arm64 suite's): the native suites check this";                       \
    }

// Runs the body in a child process of the other user's, which ends with
// the test whatever way the test ends; its PID.
inline pid_t ForkAsOtherUser(const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(OTHER_USER, OTHER_USER, OTHER_USER) != 0 ||
            setresuid(OTHER_USER, OTHER_USER, OTHER_USER) != 0 ||
            prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {  // after the change of user, which clears it
            _exit(125);
        }
        body();
        _exit(0);
    }
    EXPECT_GT(child, 0);
    return child;
}

// A copy of ravlo that the other user may run, with the run options that
// run it as that user.
inline RunOptions RunAsOtherUser(Words wrapper = {}) {
    RunOptions options;
    const std::string copies = TemporaryDirectory();
    EXPECT_EQ(chmod(copies.c_str(), 0755), 0);
    options.ravlo = copies + "/ravlo";
    EXPECT_EQ(RunToEnd({"cp", RAVLO, options.ravlo}), 0);
    wrapper.insert(wrapper.end(), AS_OTHER_USER.begin(), AS_OTHER_USER.end());
    options.wrapper = wrapper;
    return options;
}

// A folder that the other user may enter, made with that mode and owner.
inline std::string FolderOf(const std::string& path, mode_t mode, uid_t owner = 0) {
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chown(path.c_str(), owner, owner == 0 ? 0 : owner), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    return path;
}

}  // namespace pid_file_fixture
