// The local account database (Linux): /etc/passwd and /etc/group, read
// only where a rule turns on who else belongs to a folder's group.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Whether a group is the user's and no other user's: the user-private group
// that a umask of 002 gives every folder. Read from the local files, as no
// other user of it is known otherwise; a group that they do not name is
// shared, and one that is not the user's (its primary group, or one it is
// listed in) is someone else's.
bool IsOwnPrivateGroup(gid_t group, uid_t user);

// The same rule over the text of the two files.
bool IsPrivateGroupIn(const std::string& passwd, const std::string& groups, gid_t group,
                      uid_t user);

// Whether the folder's group is this user's private group, asked of the
// files only where the folder's rules turn on it (folder_rules_posix.h:
// writable by its group and not by all).
bool IsUsersPrivateGroup(const struct stat& folder);

// A field of the user's line in /etc/passwd (5 the home, 6 the login
// shell); empty where the file does not name the user (an account from a
// directory service).
std::string AccountField(uid_t user, std::size_t field);
