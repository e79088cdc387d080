// Black-box tests of --pid-file against what others on the machine can do:
// folders they may change, names they plant, locks they hold, records they
// forge, processes hidden from ravlo, and a ravlo killed halfway. Most need
// root, to act as another user (nobody) and to make namespaces.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pid_file_fixture.h"

namespace {

using namespace pid_file_fixture;

// Run options that run ravlo in a PID namespace of its own, with a /proc of
// that namespace or with the one it was made under; none where no PID
// namespace can be made here.
std::optional<RunOptions> InPidNamespace(bool ownProc) {
    Words namespaced{"/usr/bin/unshare", "--pid", "--fork"};
    if (ownProc) {
        namespaced.push_back("--mount-proc");
    }
    return UnderUnshare(namespaced);
}

// A scratch folder that the other user may enter, with a folder in it that
// everyone may write (sticky, as /tmp is) and one of root's alone, which
// holds a file of root's that nobody else may read.
struct SharedAndSecret {
    std::string scratch = TemporaryDirectory();
    std::string shared;
    std::string secret;
    explicit SharedAndSecret(const std::string& secretFile) {
        EXPECT_EQ(chmod(scratch.c_str(), 0755), 0);
        shared = FolderOf(scratch + "/shared", 01777);
        secret = FolderOf(scratch + "/secret", 0700);
        WriteFile(secret + "/" + secretFile, "root's own\n", 0600);
    }
};

// Milliseconds on the boot's clock, as stop notices hold them.
long long BootMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string OthersFolder(const std::string& file, const std::string& folder) {
    return file + ": another user may change the folder " + folder;
}

// A group of the system's that lists no member and is no user's own (its
// primary group): nobody's private group, and not root's. 0 where there is
// none.
gid_t UnclaimedGroup() {
    std::ifstream passwd("/etc/passwd");
    std::vector<std::string> primaries;
    for (std::string line; std::getline(passwd, line);) {
        std::vector<std::string> fields;
        std::stringstream fieldsOf(line);
        for (std::string field; std::getline(fieldsOf, field, ':');) {
            fields.push_back(field);
        }
        if (fields.size() > 3) {
            primaries.push_back(fields[3]);
        }
    }
    std::ifstream groups("/etc/group");
    for (std::string line; std::getline(groups, line);) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex("[^:]*:[^:]*:([0-9]+):")) && match[1] != "0" &&
            std::find(primaries.begin(), primaries.end(), match[1].str()) == primaries.end()) {
            return static_cast<gid_t>(std::stoul(match[1].str()));
        }
    }
    return 0;
}

// A folder on the file's path that another user may change (owned by them,
// or writable by them and not sticky) could be swapped for a link while
// ravlo works: nothing starts. A sticky one, as /tmp is, is fine.
TEST(PidFileAgainstOthers, AFolderAnotherUserMayChangeIsRefused) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const gid_t unclaimed = UnclaimedGroup();
    ASSERT_NE(unclaimed, 0u) << "no group here that is nobody's";
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool refused;
    } cases[] = {
        {"open", 0777, 0, 0, true},
        {"sticky", 01777, 0, 0, false},
        {"others", 0755, OTHER_USER, OTHER_USER, true},
        {"shared-group", 0775, 0, OTHER_USER, true},
        {"own-private-group", 0775, 0, 0, false},     // as umask 002 makes them
        {"nobodys-group", 0775, 0, unclaimed, true},  // no member, but not root's either
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string folder = scratch + "/" + testCase.name;
        FolderOf(folder, testCase.mode, testCase.owner);
        ASSERT_EQ(chown(folder.c_str(), testCase.owner, testCase.group), 0);
        ASSERT_EQ(chmod(folder.c_str(), testCase.mode), 0);
        // The folder itself, and a folder below it.
        for (const std::string& file : {folder + "/a.pid", folder + "/below/a.pid"}) {
            mkdir((folder + "/below").c_str(), 0755);
            ProbeRun probe;
            const RunResult result = RunRavlo({"--pid-file", file, PROBE}, probe.environment());
            ExpectSuccessfulRun(result);
            if (testCase.refused) {
                EXPECT_EQ(result.output, Refused(PROBE, OthersFolder(file, folder)));
                EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
                EXPECT_NE(access(file.c_str(), F_OK), 0);
            } else {
                EXPECT_EQ(StartedPid(result.output), ReportedPid(AwaitReport(probe.report)));
            }
        }
    }
    // A link on the path leads to the folders behind it, which are judged
    // as the rest of the path is.
    const std::string safe = FolderOf(scratch + "/safe", 0755);
    ASSERT_EQ(symlink("../open/below", (safe + "/link").c_str()), 0);
    const std::string file = safe + "/link/b.pid";
    ProbeRun probe;
    const RunResult result = RunRavlo({"--pid-file", file, PROBE}, probe.environment());
    EXPECT_EQ(result.output, Refused(PROBE, OthersFolder(file, scratch + "/open")));
    EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
    EXPECT_NE(access((scratch + "/open/below/b.pid").c_str(), F_OK), 0);

    // In a folder that others may write (sticky, as /tmp is), a link is
    // followed only where this user, root or the folder's owner made it:
    // another user's could lead anywhere, a folder of root's among them.
    const std::string target = FolderOf(scratch + "/prod", 0755);
    for (const uid_t linker : {uid_t{0}, OTHER_USER}) {
        const std::string link = scratch + "/sticky/build-" + std::to_string(linker);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), linker, linker), 0);
        const std::string linked = link + "/c.pid";
        ProbeRun linkedProbe;
        const RunResult linkedRun =
            RunRavlo({"--pid-file", linked, PROBE}, linkedProbe.environment());
        if (linker == 0) {
            EXPECT_EQ(StartedPid(linkedRun.output), ReportedPid(AwaitReport(linkedProbe.report)));
            EXPECT_EQ(Listing(target), Words{"c.pid"});
            continue;
        }
        EXPECT_EQ(linkedRun.output,
                  Refused(PROBE, linked +
                                     ": is reached through another user's symbolic link, which "
                                     "could lead anywhere: " +
                                     link));
        for (const char* option : {"--status", "--stop"}) {
            EXPECT_EQ(RunRavlo({option, linked}).output,
                      linked +
                          ": is reached through another user's symbolic link, which could lead "
                          "anywhere: " +
                          link + "\n")
                << option;
        }
        EXPECT_EQ(Listing(target), Words{"c.pid"}) << "root's file was reached";
    }
}

// The folder above the pid file's folder is another user's, who swaps the
// pid file's folder with a link to a root-only folder, again and again,
// while root starts: nothing is ever written in the root-only folder.
TEST(PidFileAgainstOthers, AFolderSwappedInALoopGetsNoWriteOutsideIt) {
    SKIP_UNLESS_OTHER_USER();
    constexpr int STARTS = 200;
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string base = FolderOf(scratch + "/base", 0755, OTHER_USER);
    FolderOf(base + "/run", 0755);
    const std::string secret = FolderOf(scratch + "/secret", 0700);
    WriteFile(secret + "/app.pid", "no PID here\n", 0600);
    ASSERT_EQ(symlink((scratch + "/secret").c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(lchown((base + "/link").c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string run = base + "/run";
    const std::string link = base + "/link";
    const pid_t swapper = ForkAsOtherUser([&] {
        for (;;) {
            syscall(SYS_renameat2, AT_FDCWD, run.c_str(), AT_FDCWD, link.c_str(), 2 /* exchange */);
        }
    });
    const std::string file = run + "/app.pid";
    for (int start = 0; start < STARTS; ++start) {
        const RunResult result = RunRavlo({"--pid-file", file, "true"});
        ExpectSuccessfulRun(result);
        ASSERT_EQ(result.output, Refused("true", OthersFolder(file, base))) << "start " << start;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(Listing(secret), Words{"app.pid"});
    EXPECT_EQ(Contents(secret + "/app.pid"), "no PID here\n");
}

// Another user plants, in a sticky folder, every name that a start could
// choose for its new file (regular files, FIFOs, hard links and links to
// root's file, at the names of the first 300 PIDs, with ravlo in a PID
// namespace where its own PID is small): the start neither waits on them
// nor writes through them, and the pid file is root's own.
TEST(PidFileAgainstOthers, NamesPlantedBesideTheFileAreNeverUsed) {
    SKIP_UNLESS_OTHER_USER();
    const std::optional<RunOptions> options = InPidNamespace(true);
    if (!options) {
        GTEST_SKIP() << "no PID namespace can be made here";
    }
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = FolderOf(scratch + "/public", 01777);
    const std::string victim = scratch + "/victim";
    WriteFile(victim, "root's own\n", 0644);
    for (int pid = 1; pid <= 300; ++pid) {
        const std::string name = folder + "/site.pid.ravlo-" + std::to_string(pid);
        switch (pid % 4) {
            case 0:
                WriteFile(name, "1\n", 0666);
                break;
            case 1:
                ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
                break;
            case 2:
                ASSERT_EQ(link(victim.c_str(), name.c_str()), 0);
                break;
            case 3:
                ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
                break;
        }
        if (pid % 4 != 2) {
            ASSERT_EQ(lchown(name.c_str(), OTHER_USER, OTHER_USER), 0);
        }
    }
    const Words planted = Listing(folder);
    const std::string file = folder + "/site.pid";
    const RunResult result = RunRavlo({"--pid-file", file, "sleep", "60"}, {}, *options);
    ExpectSuccessfulRun(result);
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(result.output, match, std::regex("Process started: PID:([0-9]+)\n")))
        << result.output;
    EXPECT_EQ(Contents(file), match[1].str() + "\n");
    struct stat status {};
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    Words expected = planted;
    expected.push_back("site.pid");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected);
    EXPECT_EQ(Contents(victim), "root's own\n");
}

// Each pid file has a lock file of its own beside it, this user's alone
// (mode 0600): another user's flock on the folder, or on the pid file that
// they may read, delays no start, and neither does the lock of another pid
// file in the same folder. Its holder (here the test, as the same user)
// holds a start for ten seconds at most, after which the start says the
// file is busy and starts nothing. A stop's notice beside the file makes a
// start wait longer only where it is this user's and its stop still runs:
// another user's counts for nothing, and one whose stop has ended is
// removed.
TEST(PidFileAgainstOthers, OnlyThisUsersLockOfTheSameFileHoldsAStartForABoundedTime) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = FolderOf(scratch + "/site", 01777);
    const std::string file = folder + "/site.pid";
    WriteFile(file, "", 0644);
    const long long anHourAhead = BootMilliseconds() + 3'600'000;
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = ForkAsOtherUser([&] {
        const int locked = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        const int pidFile = open(file.c_str(), O_RDONLY);
        if (locked < 0 || flock(locked, LOCK_EX) != 0 || pidFile < 0 ||
            flock(pidFile, LOCK_EX) != 0) {
            _exit(1);
        }
        const std::string notice =
            folder + "/site.pid.ravlo-stop-" + std::to_string(getpid()) + "-0123456789abcdef";
        WriteFile(notice, std::to_string(anHourAhead) + "\n", 0644);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        close(release[1]);
        (void)!read(release[0], &byte, 1);  // until the test closes its end
    });
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user could not lock the folder";
    ProbeRun first;
    const pid_t started = StartProbe({"--pid-file", file}, first, "60");
    struct stat lock {};
    ASSERT_EQ(stat((file + LOCK_SUFFIX).c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
    EXPECT_EQ(lock.st_uid, 0u);

    // This user's notice of a stop that was killed: its ravlo is gone.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = "site.pid.ravlo-stop-" + std::to_string(gone) + "-fedcba9876543210";
    WriteFile(folder + "/" + stale, std::to_string(anHourAhead) + "\n", 0644);
    const std::string othersNotice =
        "site.pid.ravlo-stop-" + std::to_string(holder) + "-0123456789abcdef";
    ASSERT_EQ(Listing(folder), (Words{"site.pid", othersNotice, stale}));
    const int held = open((file + LOCK_SUFFIX).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ProbeRun other;
    StartProbe({"--pid-file", folder + "/other.pid"}, other, "0");  // another file: no wait
    ProbeRun probe;
    const auto began = std::chrono::steady_clock::now();
    const RunResult result = RunRavlo({"--pid-file", file, PROBE}, probe.environment());
    const auto waited = std::chrono::steady_clock::now() - began;
    ExpectSuccessfulRun(result);
    EXPECT_EQ(result.output, Refused(PROBE, file + ": Device or resource busy"));
    EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
    // The wait is ten seconds, not lengthened by either notice: that it is
    // no longer, pid_file_protocol_test shows on a clock of its own.
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_EQ(Listing(folder), (Words{"other.pid", "site.pid", othersNotice}));
    close(held);
    close(release[1]);
    close(ready[0]);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(SignalAndAwaitExit(started, SIGTERM));
}

// A lock file beside the pid file that is not this user's own (another
// user's, planted before the first start; a link, to whatever file) could be
// held by others: a start and a stop refuse it and say so; a status, which
// only reads, reads without it.
TEST(PidFileAgainstOthers, ALockFileThatIsNotTheUsersOwnIsRefused) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = FolderOf(scratch + "/shared", 01777);
    WriteFile(folder + "/a.pid" + LOCK_SUFFIX, "", 0600);
    ASSERT_EQ(chown((folder + "/a.pid" + LOCK_SUFFIX).c_str(), OTHER_USER, OTHER_USER), 0);
    WriteFile(folder + "/b.pid" + LOCK_SUFFIX, "", 0644);  // root's, but others may open it
    ASSERT_EQ(symlink("/etc/hostname", (folder + "/c.pid" + LOCK_SUFFIX).c_str()), 0);
    // A link to a file of root's own that nobody else may open: through it,
    // another user would choose which lock root's starts wait on.
    WriteFile(scratch + "/root-only", "", 0600);
    ASSERT_EQ(symlink((scratch + "/root-only").c_str(), (folder + "/d.pid" + LOCK_SUFFIX).c_str()),
              0);
    for (const char* name : {"a.pid", "b.pid", "c.pid", "d.pid"}) {
        const std::string file = folder + "/" + name;
        const std::string reason = file +
                                   ": its lock file is not this user's own, and others could "
                                   "hold it; remove it: " +
                                   name + LOCK_SUFFIX;
        ProbeRun probe;
        EXPECT_EQ(RunRavlo({"--pid-file", file, PROBE}, probe.environment()).output,
                  Refused(PROBE, reason));
        EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
        EXPECT_EQ(RunRavlo({"--stop", file}).output, reason + "\n");
        // A status takes no lock it cannot trust, and reads without one.
        EXPECT_EQ(RunRavlo({"--status", file}).output, file + ": not running; no such file\n");
    }
}

// A pid file that another user owns may hold whatever they wrote, a
// decoy's PID and its start record too: it is refused, never believed.
TEST(PidFileAgainstOthers, AnotherUsersFileIsNeverBelieved) {
    SKIP_UNLESS_OTHER_USER();
    PidFileRun decoyRun;
    ProbeRun decoy;
    const pid_t decoyPid = StartProbe({"--pid-file", decoyRun.file}, decoy);
    PidFileRun run;
    ASSERT_EQ(RunToEnd({"cp", "-a", decoyRun.file, run.file}), 0);  // the record too
    ASSERT_EQ(chown(run.file.c_str(), OTHER_USER, OTHER_USER), 0);
    ProbeRun probe;
    const RunResult result = RunRavlo({"--pid-file", run.file, PROBE}, probe.environment());
    ExpectSuccessfulRun(result);
    EXPECT_EQ(result.output,
              Refused(PROBE, run.file + ": belongs to another user, who could have written "
                                        "anything in it; left as it is"));
    EXPECT_EQ(Contents(run.file), std::to_string(decoyPid) + "\n");
    EXPECT_TRUE(SignalAndAwaitExit(decoyPid, SIGTERM));
}

// Another user's process is never a user's program: one that the user
// may not signal, whose /proc entry is another's, or that /proc hides
// (hidepid), or any of these without /proc. Here ravlo runs as another
// user, and the PID in that user's file is root's: the start goes on, and a
// status says the program is not running.
TEST(PidFileAgainstOthers, AnotherUsersProcessIsNeverTheUsersProgram) {
    SKIP_UNLESS_OTHER_USER();
    pid_t rootsProgram = 0;
    Words sleep{"sleep", "60"};
    ASSERT_EQ(
        posix_spawnp(&rootsProgram, "sleep", nullptr, nullptr, PointersTo(sleep).data(), environ),
        0);
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = FolderOf(scratch + "/site", 0755, OTHER_USER);
    const std::string file = folder + "/site.pid";
    std::vector<Words> hidings = {{}, {SANDBOX, "--hidepid", "--"}};
    if (RAVLO_RUNS_WITHOUT_PROC) {
        hidings.push_back({SANDBOX, "--hide-proc", "--"});
    }
    for (const Words& hiding : hidings) {
        SCOPED_TRACE(hiding.empty() ? "seen" : hiding[1]);
        unlink(file.c_str());  // and the record of the start before
        WriteFile(file, std::to_string(rootsProgram) + "\n", 0644);
        ASSERT_EQ(chown(file.c_str(), OTHER_USER, OTHER_USER), 0);
        const RunOptions asOther = RunAsOtherUser(hiding);
        EXPECT_EQ(RunRavlo({"--status", file}, {}, asOther).output, file + ": not running\n");
        const RunResult result = RunRavlo({"--pid-file", file, "true"}, {}, asOther);
        ExpectSuccessfulRun(result);
        EXPECT_EQ(Contents(file), std::to_string(StartedPid(result.output)) + "\n");
    }
    EXPECT_TRUE(IsRunning(rootsProgram));
    kill(rootsProgram, SIGKILL);
    waitpid(rootsProgram, nullptr, 0);
}

// A folder that its user may write in but not read cannot be locked: the
// report says why.
TEST(PidFileAgainstOthers, AFolderThatMayNotBeReadIsSaidSo) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = FolderOf(scratch + "/write-only", 0300, OTHER_USER);
    const RunResult result =
        RunRavlo({"--pid-file", folder + "/x.pid", "true"}, {}, RunAsOtherUser());
    ExpectSuccessfulRun(result);
    EXPECT_EQ(
        result.output,
        Refused("true", folder + "/x.pid: its folder may not be read, which ravlo needs to see "
                                 "what lies beside it"));
}

// A ravlo killed after the start, right before it puts the new file in
// place, leaves that file holding the PID: the next start honours it (and
// puts it in place) while the program runs, and removes it once the
// program has ended.
TEST(PidFile, ARavloKilledBeforeTheReplacementLosesNoPid) {
    if (RAVLO_UNDER_EMULATOR) {
        GTEST_SKIP() << "qemu-user makes the rename with calls of its own: the native suites "
                        "check this";
    }
    RunOptions killed;
    killed.wrapper = {SANDBOX, "--kill-on", "renameat2"};
#if defined(__x86_64__)
    killed.wrapper.insert(killed.wrapper.end(), {"--kill-on", "renameat", "--kill-on", "rename"});
#endif
    killed.wrapper.push_back("--");
    PidFileRun run;
    // Programs that rename nothing themselves: the filter reaches them too.
    for (const Words& program : {Words{"sleep", "60"}, Words{"true"}}) {
        SCOPED_TRACE(program[0]);
        Words arguments{"--pid-file", run.file};
        arguments.insert(arguments.end(), program.begin(), program.end());
        const RunResult dying = RunRavlo(arguments, {}, killed);
        ASSERT_TRUE(WIFSIGNALED(dying.status)) << dying.output;
        const Words left = Listing(run.folder);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("site.pid.ravlo-", 0), 0u) << left[0];
        const std::string kept = Contents(run.folder + "/" + left[0]);
        const pid_t pid = static_cast<pid_t>(std::stol(kept));
        EXPECT_EQ(kept, std::to_string(pid) + "\n");
        if (program.size() > 1) {
            const RunResult again = RunRavlo(arguments);
            ExpectSuccessfulRun(again);
            EXPECT_EQ(again.output, AlreadyRunning(run.file, pid));
            EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
            EXPECT_EQ(Contents(run.file), std::to_string(pid) + "\n");
            EXPECT_TRUE(SignalAndAwaitExit(pid, SIGTERM));
            ASSERT_EQ(unlink(run.file.c_str()), 0);
        } else {
            EXPECT_TRUE(AwaitExit(pid));
            ProbeRun next;
            const pid_t started = StartProbe({"--pid-file", run.file}, next, "0");
            EXPECT_EQ(Listing(run.folder), Words{"site.pid"});
            EXPECT_EQ(Contents(run.file), std::to_string(started) + "\n");
        }
    }
}

// A PID recorded in another PID namespace names another process here:
// whether its program runs cannot be told, so nothing starts and the file is
// left for its user to remove.
TEST(PidFile, AFileWrittenInAnotherPidNamespaceIsNotJudged) {
    const std::optional<RunOptions> options = InPidNamespace(true);
    if (!options) {
        GTEST_SKIP() << "no PID namespace can be made here";
    }
    PidFileRun run;
    const RunResult inside = RunRavlo({"--pid-file", run.file, "sleep", "60"}, {}, *options);
    ExpectSuccessfulRun(inside);
    const std::string recorded = Contents(run.file);
    ASSERT_FALSE(recorded.empty()) << inside.output;
    ProbeRun probe;
    const RunResult outside = RunRavlo({"--pid-file", run.file, PROBE}, probe.environment());
    ExpectSuccessfulRun(outside);
    EXPECT_EQ(outside.output,
              Refused(PROBE, run.file + ": was written where its PID names another process "
                                        "(another PID namespace); remove it once its program "
                                        "has ended"));
    EXPECT_EQ(Contents(run.file), recorded);
    EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
}

// In a PID namespace made without a /proc of its own, /proc shows the
// processes of another: whatever PID ravlo would read there is another
// process's, so the file is neither written nor judged, and nothing starts.
TEST(PidFile, APidNamespaceWithoutItsOwnProcKeepsNoFile) {
    const std::optional<RunOptions> options = InPidNamespace(false);
    if (!options) {
        GTEST_SKIP() << "no PID namespace can be made here";
    }
    PidFileRun run;
    const std::string reason = run.file +
                               ": cannot be kept here: /proc shows the processes of another PID "
                               "namespace, not this one's";
    ProbeRun probe;
    const RunResult start =
        RunRavlo({"--pid-file", run.file, PROBE}, probe.environment(), *options);
    ExpectSuccessfulRun(start);
    EXPECT_EQ(start.output, Refused(PROBE, reason));
    EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
    WriteFile(run.file, "3\n", 0644);  // a kernel thread's, seen from there
    for (const char* option : {"--status", "--stop"}) {
        EXPECT_EQ(RunRavlo({option, run.file}, {}, *options).output, reason + "\n") << option;
    }
    EXPECT_EQ(Contents(run.file), "3\n");
}

// In a folder that others may write (sticky, as /tmp is), what another
// user planted takes none of root's output or reports, whatever the
// kernel's protected_* settings: their link is not followed, and their
// file or FIFO is not opened; root's own link and files are used as ">>"
// would use them.
TEST(PidFileAgainstOthers, WhatAnotherUserPlantsInASharedFolderTakesNoLogOrReport) {
    SKIP_UNLESS_OTHER_USER();
    const SharedAndSecret folders("root-only");
    const std::string& shared = folders.shared;
    const std::string& secret = folders.secret;
    const auto planted = [&](const std::string& name, uid_t owner) {
        std::string path = shared + "/" + name;
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
        return path;
    };
    ASSERT_EQ(symlink((secret + "/root-only").c_str(), (shared + "/link.log").c_str()), 0);
    const std::string othersLink = planted("link.log", OTHER_USER);
    WriteFile(shared + "/file.log", "", 0666);
    const std::string othersFile = planted("file.log", OTHER_USER);
    ASSERT_EQ(mkfifo((shared + "/fifo.log").c_str(), 0666), 0);
    const std::string othersFifo = planted("fifo.log", OTHER_USER);
    ASSERT_EQ(symlink((secret + "/mine.log").c_str(), (shared + "/mine.log").c_str()), 0);
    const std::string rootsLink = planted("mine.log", 0);
    // Held open for reading, as the other user would to read what comes.
    const int reader = open(othersFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const struct {
        std::string log;
        std::string why;
    } cases[] = {
        {othersLink,
         "is reached through another user's symbolic link, which could lead anywhere: " +
             othersLink},
        {othersFile,
         "belongs to another user, who could have written anything in it; left as it "
         "is"},
        {othersFifo, "is not a regular file, in a folder where others may put one; left as it is"},
    };
    for (const auto& testCase : cases) {
        const std::string& log = testCase.log;
        SCOPED_TRACE(log);
        for (const char* option : {"--output", "--error"}) {
            ProbeRun probe;
            const RunResult result = RunRavlo({option, log, PROBE}, probe.environment());
            EXPECT_EQ(result.output, Refused(PROBE, log + ": " + testCase.why)) << option;
            EXPECT_NE(access(probe.report.c_str(), F_OK), 0) << "the probe ran";
        }
        const RunResult reported = RunRavlo({"--report", log, "--status", "x.pid"});
        EXPECT_EQ(reported.output,
                  log + ": " + testCase.why + "\nx.pid: not running; no such file\n");
    }
    char byte = 0;
    EXPECT_LT(read(reader, &byte, 1), 1) << "root's output reached the other user's FIFO";
    close(reader);
    EXPECT_EQ(Contents(secret + "/root-only"), "root's own\n");
    EXPECT_EQ(Contents(othersFile), "");
    ProbeRun probe;
    const pid_t pid = StartProbe({"--output", rootsLink}, probe, "0");
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(AwaitExit(pid));
    EXPECT_NE(Contents(secret + "/mine.log"), "") << "root's own link was not followed";
}

// The logs and the report are reached as the pid file is: another user's
// link anywhere on the path, a folder another user may change, a hard link
// to root's file (which protected_hardlinks=0 lets any user make), and a
// --chdir folder through another user's link (for a relative log or pid
// file written there) are refused with a line that names them, and nothing
// of root's is written.
TEST(PidFileAgainstOthers, TheLogsAndTheReportAreReachedByTheSafeWalk) {
    SKIP_UNLESS_OTHER_USER();
    const SharedAndSecret folders("app.log");
    const std::string& scratch = folders.scratch;
    const std::string& shared = folders.shared;
    const std::string& secret = folders.secret;
    const std::string others = FolderOf(scratch + "/others", 0755, OTHER_USER);
    const std::string link = shared + "/app";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string hard = shared + "/hard.log";
    ASSERT_EQ(::link((secret + "/app.log").c_str(), hard.c_str()), 0);
    const std::string throughLink =
        ": is reached through another user's symbolic link, which could lead anywhere: " + link;
    const struct {
        Words options;  // before the log's option
        std::string log;
        std::string refusal;  // what the report says, after the line's path
        std::string shownPath;
    } cases[] = {
        {{}, link + "/app.log", throughLink, link + "/app.log"},
        {{},
         others + "/app.log",
         ": another user may change the folder " + others,
         others + "/app.log"},
        {{},
         hard,
         ": has other names (hard links), through which anyone could have written it; left as it "
         "is",
         hard},
        {{"--chdir", link}, "app.log", throughLink, link},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.log);
        for (const char* option : {"--output", "--error"}) {
            Words arguments = testCase.options;
            arguments.insert(arguments.end(), {option, testCase.log, "true"});
            EXPECT_EQ(RunRavlo(arguments).output,
                      Refused("true", testCase.shownPath + testCase.refusal));
        }
        if (testCase.options.empty()) {
            EXPECT_EQ(RunRavlo({"--report", testCase.log, "--status", "x.pid"}).output,
                      testCase.log + testCase.refusal + "\nx.pid: not running; no such file\n");
        }
    }
    EXPECT_EQ(RunRavlo({"--chdir", link, "--pid-file", "x.pid", "true"}).output,
              Refused("true", link + throughLink));
    EXPECT_EQ(Contents(secret + "/app.log"), "root's own\n");
    EXPECT_EQ(Listing(secret), Words{"app.log"});
    EXPECT_EQ(Listing(others), Words{});
    // Where nothing is written below it, --chdir goes where cd would.
    ProbeRun probe;
    const pid_t pid = StartProbe({"--chdir", link}, probe, "0");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AwaitExit(pid));
}

// Another user who swaps a link and a file at the log's name in a shared
// folder, as fast as they can (renameat2's RENAME_EXCHANGE), never gets
// root's output through the link: the name is opened once, and what was
// opened is what is checked.
TEST(PidFileAgainstOthers, ALogSwappedInALoopTakesNothingOfRoots) {
    SKIP_UNLESS_OTHER_USER();
    const SharedAndSecret folders("root-only");
    const std::string& shared = folders.shared;
    const std::string& secret = folders.secret;
    const std::string log = shared + "/app.log";
    const std::string swap = shared + "/swap";
    const pid_t swapper = ForkAsOtherUser([&] {
        if (symlink((secret + "/root-only").c_str(), log.c_str()) != 0 ||
            close(open(swap.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)) != 0) {
            _exit(1);
        }
        for (;;) {
            syscall(SYS_renameat2, AT_FDCWD, log.c_str(), AT_FDCWD, swap.c_str(), 2 /* exchange */);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    struct stat planted {};
    while (lstat(swap.c_str(), &planted) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    for (int round = 0; round < 100; ++round) {
        const RunResult result = RunRavlo({"--output", log, "true"});
        EXPECT_EQ(result.output.rfind("Error when trying to create process true\n" + log + ": ", 0),
                  0u)
            << result.output;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(Contents(secret + "/root-only"), "root's own\n");
}

// A setuid program that the user started runs as root but was started by
// the user (its real user): it is the user's program, which a status sees
// running and a second start does not start again.
TEST(PidFileAgainstOthers, ASetuidProgramTheUserStartedIsTheUsers) {
    SKIP_UNLESS_OTHER_USER();
    const std::string scratch = TemporaryDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string program = scratch + "/setuid-sleep";
    ASSERT_EQ(RunToEnd({"cp", "/bin/sleep", program}), 0);
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    const std::string file = FolderOf(scratch + "/site", 0755, OTHER_USER) + "/site.pid";
    const RunOptions asOther = RunAsOtherUser();
    const pid_t pid = StartedPid(RunRavlo({"--pid-file", file, program, "60"}, {}, asOther).output);
    ASSERT_GT(pid, 0);
    struct stat entry {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(pid)).c_str(), &entry), 0);
    if (entry.st_uid != 0) {
        kill(pid, SIGKILL);
        GTEST_SKIP() << "the scratch folder's file system ignores setuid (nosuid)";
    }
    EXPECT_EQ(RunRavlo({"--status", file}, {}, asOther).output,
              file + ": running as PID:" + std::to_string(pid) + "\n");
    EXPECT_EQ(RunRavlo({"--pid-file", file, program, "60"}, {}, asOther).output,
              AlreadyRunning(file, pid));
    kill(pid, SIGKILL);
}

}  // namespace
