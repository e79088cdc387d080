// Who else may change a folder or plant names in it, and whose group is the
// user's private one: the rules that the pid file's walk and the logs share.
#include <gtest/gtest.h>

#include <string>

#include "accounts_posix.h"
#include "folder_rules_posix.h"

namespace {

constexpr uid_t ME = 1000;
constexpr uid_t OTHER = 1001;

struct stat Folder(mode_t mode, uid_t owner) {
    struct stat folder {};
    folder.st_mode = S_IFDIR | mode;
    folder.st_uid = owner;
    return folder;
}

TEST(FolderRules, OthersMayChangeOrPlantAsTheModeAndTheOwnerSay) {
    const struct {
        const char* what;
        struct stat folder;
        bool privateGroup;
        bool change;
        bool plant;
    } cases[] = {
        {"mine, 0755", Folder(0755, ME), false, false, false},
        {"root's, 0755", Folder(0755, 0), false, false, false},
        {"another's, 0755", Folder(0755, OTHER), false, true, false},
        {"another's sticky folder", Folder(01777, OTHER), false, true, true},
        {"/tmp: root's, sticky", Folder(01777, 0), false, false, true},
        {"mine, writable by all", Folder(0777, ME), false, true, true},
        {"mine, writable by a shared group", Folder(0775, ME), false, true, true},
        {"mine, writable by my private group", Folder(0775, ME), true, false, false},
        {"mine, sticky, writable by a shared group", Folder(01775, ME), false, false, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        EXPECT_EQ(OthersMayChange(testCase.folder, ME, testCase.privateGroup), testCase.change);
        EXPECT_EQ(OthersMayPlant(testCase.folder, testCase.privateGroup), testCase.plant);
    }
}

// Where others may plant names, only what this user, root (for a link) or
// the folder's owner made is followed or opened.
TEST(FolderRules, WhatOthersPlantedIsNeitherFollowedNorOpened) {
    const struct stat shared = Folder(01777, 0);
    EXPECT_TRUE(FollowsLink(ME, shared, ME, false));
    EXPECT_TRUE(FollowsLink(0, shared, ME, false));
    EXPECT_FALSE(FollowsLink(OTHER, shared, ME, false));
    EXPECT_TRUE(FollowsLink(OTHER, Folder(01777, OTHER), ME, false)) << "the folder's owner's";
    EXPECT_TRUE(FollowsLink(OTHER, Folder(0755, ME), ME, false)) << "nobody else plants there";
    EXPECT_FALSE(FollowsLink(OTHER, Folder(0775, ME), ME, false)) << "a shared group plants";
    EXPECT_TRUE(OpensFile(ME, shared, ME, false));
    EXPECT_FALSE(OpensFile(OTHER, shared, ME, false));
    EXPECT_TRUE(OpensFile(OTHER, Folder(01777, OTHER), ME, false));
}

// A group is the user's private one where the account files name it, the
// user is in it, and nobody else is.
TEST(Accounts, APrivateGroupIsTheUsersAloneByTheAccountFiles) {
    const std::string passwd =
        "root:x:0:0:root:/root:/bin/sh\n"
        "me:x:1000:1000::/home/me:/bin/sh\n"
        "other:x:1001:1001::/home/other:/bin/sh\n"
        "shared:x:1002:1000::/home/shared:/bin/sh\n";
    const struct {
        const char* what;
        std::string groups;
        gid_t group;
        bool privateGroup;
    } cases[] = {
        {"my primary group, no other member", "me:x:1000:\n", 1000, false},  // another's primary
        {"one I am listed in alone", "mine:x:2000:me\n", 2000, true},
        {"one that lists another too", "team:x:2001:me,other\n", 2001, false},
        {"one that lists another alone", "theirs:x:2002:other\n", 2002, false},
        {"one the files do not name", "", 2003, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        EXPECT_EQ(IsPrivateGroupIn(passwd, testCase.groups, testCase.group, ME),
                  testCase.privateGroup);
    }
    EXPECT_TRUE(IsPrivateGroupIn("me:x:1000:1000::/home/me:/bin/sh\n", "me:x:1000:\n", 1000, ME))
        << "my primary group, nobody else's";
}

}  // namespace
