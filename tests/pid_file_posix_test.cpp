// The Linux store of the pid file (pid_file_posix.cpp), on a real folder:
// what it says of each file beside the pid file, on which the protocol
// decides what to believe, and its listing of those names, which the
// protocol reads more than once in one claim.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pid_file.h"
#include "pid_file_store.h"

namespace {

constexpr uid_t NOBODY = 65534;

// A folder of the test's own, mode 0700, removed with what it holds.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/ravlo-store-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void Make(const std::string& path, const char* content) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0) << path;
    ASSERT_EQ(write(file, content, std::char_traits<char>::length(content)),
              static_cast<ssize_t>(std::char_traits<char>::length(content)));
    close(file);
}

PidFileClaim ClaimFolder(const Folder& folder) {
    PidFileClaim claim;
    EXPECT_EQ(OpenPidFileFolder(claim, folder / "site.pid"), 0u);
    return claim;
}

std::vector<std::string> NamesBeside(const PidFileClaim& claim) {
    std::vector<std::string> names;
    ForEachNameBeside(
        claim,
        [](const char* name, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name);
        },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

// What the store says of each kind of file that may lie beside the pid file:
// only what it says lets the protocol pass over a link, a FIFO (opened
// without waiting on it), another user's file, or one of this user's files
// that has another name too (which another user may have linked there).
TEST(PidFileStore, SaysWhatEachFileBesideThePidFileIs) {
    const Folder folder;
    const Folder elsewhere;
    Make(folder / "site.pid.ravlo-own", "1\n");
    Make(elsewhere / "root-only", "1\n");
    ASSERT_EQ(link((elsewhere / "root-only").c_str(), (folder / "site.pid.ravlo-linked").c_str()),
              0);
    ASSERT_EQ(symlink((elsewhere / "root-only").c_str(), (folder / "site.pid.ravlo-link").c_str()),
              0);
    ASSERT_EQ(mkdir((folder / "site.pid.ravlo-folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder / "site.pid.ravlo-fifo").c_str(), 0600), 0);
    Make(folder / "site.pid.ravlo-others", "1\n");
    // Root in a user namespace that maps no other user (the arm64 suite's)
    // cannot give a file away; the native suites can.
    const bool othersFile = chown((folder / "site.pid.ravlo-others").c_str(), NOBODY, NOBODY) == 0;
    const struct {
        const char* name;
        bool opened;
        FileKind kind;
        FileOwner owner;
        unsigned long names;
    } cases[] = {
        {"site.pid.ravlo-own", true, FileKind::Regular, FileOwner::User, 1},
        {"site.pid.ravlo-linked", true, FileKind::Regular, FileOwner::User, 2},
        {"site.pid.ravlo-link", false, FileKind::Link, FileOwner::User, 1},
        {"site.pid.ravlo-folder", true, FileKind::Folder, FileOwner::User, 2},
        {"site.pid.ravlo-fifo", true, FileKind::Other, FileOwner::User, 1},
        {"site.pid.ravlo-others", true, FileKind::Regular, FileOwner::Other, 1},
        {"site.pid.ravlo-none", false, FileKind::Missing, FileOwner::User, 1},
    };
    PidFileClaim claim = ClaimFolder(folder);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.owner == FileOwner::Other && !othersFile) {
            continue;
        }
        const OpenedFile opened = OpenInFolderToRead(claim, testCase.name);
        EXPECT_EQ(opened.file != -1, testCase.opened);
        EXPECT_EQ(opened.facts.kind, testCase.kind);
        if (testCase.opened) {
            EXPECT_EQ(opened.facts.owner, testCase.owner);
            EXPECT_EQ(opened.facts.names, testCase.names);
            CloseSystemHandle(opened.file);
        }
    }
    ReleasePidFile(claim);
}

// The protocol lists the names beside the file at each try for the lock, and
// again for what earlier starts left: every listing of one claim sees them
// all, and nothing else of the folder.
TEST(PidFileStore, ListsTheNamesBesideTheFileEachTimeItIsAsked) {
    const Folder folder;
    for (const char* name : {"site.pid", "site.pid.ravlo-1-a", "site.pid.ravlo-stop-2-b",
                             "other.pid.ravlo-3-c", "site.pidx"}) {
        Make(folder / name, "1\n");
    }
    PidFileClaim claim = ClaimFolder(folder);
    const std::vector<std::string> expected = {"site.pid.ravlo-1-a", "site.pid.ravlo-stop-2-b"};
    EXPECT_EQ(NamesBeside(claim), expected);
    EXPECT_EQ(NamesBeside(claim), expected) << "listed again";
    Make(folder / "site.pid.ravlo-4-d", "1\n");
    EXPECT_EQ(NamesBeside(claim).size(), 3u) << "a name made since is seen";
    ReleasePidFile(claim);
}

}  // namespace
