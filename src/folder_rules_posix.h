// Who else may change a folder, or plant names in it (Linux): pure rules
// over the folder's status, the user, and whether the folder's group is the
// user's private group (accounts_posix.h says), as systemd's chase() keeps
// its unsafe-transition rule. The pid file's walk and the logs go by them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Whether the answers below turn on the folder's group: writable by its
// group, and not by everyone.
bool GroupDecides(const struct stat& folder);

// Whether a user other than this one and root may change the folder: move
// or remove what lies in it.
bool OthersMayChange(const struct stat& folder, uid_t user, bool privateGroup);

// Whether users other than this one (and root) may add names to the
// folder: writable by others, or by a group that is not the user's own.
bool OthersMayPlant(const struct stat& folder, bool privateGroup);

// Whether a link in the folder may be followed: where others may plant
// names, only one that its owner, this user or root made, as the kernel's
// protected_symlinks has it; another user's could lead anywhere, and they
// may make it lead elsewhere again.
bool FollowsLink(uid_t linkOwner, const struct stat& folder, uid_t user, bool privateGroup);

// Whether a file found in the folder may be opened: where others may plant
// names, only one of this user's, or of the folder's owner, as the kernel's
// protected_regular and protected_fifos have it.
bool OpensFile(uid_t fileOwner, const struct stat& folder, uid_t user, bool privateGroup);
