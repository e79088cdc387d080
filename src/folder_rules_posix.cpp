// Who else may change a folder, or plant names in it: see
// folder_rules_posix.h.
#include "folder_rules_posix.h"

bool GroupDecides(const struct stat& folder) {
    return (folder.st_mode & S_IWGRP) != 0 && (folder.st_mode & S_IWOTH) == 0;
}

bool OthersMayChange(const struct stat& folder, uid_t user, bool privateGroup) {
    if (folder.st_uid != user && folder.st_uid != 0) {
        return true;  // its owner may do anything with it
    }
    if ((folder.st_mode & S_ISVTX) != 0) {
        return false;  // others may add names, but not move or remove ours
    }
    return OthersMayPlant(folder, privateGroup);
}

bool OthersMayPlant(const struct stat& folder, bool privateGroup) {
    return (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && !privateGroup);
}

bool FollowsLink(uid_t linkOwner, const struct stat& folder, uid_t user, bool privateGroup) {
    return !OthersMayPlant(folder, privateGroup) || linkOwner == user || linkOwner == 0 ||
           linkOwner == folder.st_uid;
}

bool OpensFile(uid_t fileOwner, const struct stat& folder, uid_t user, bool privateGroup) {
    return !OthersMayPlant(folder, privateGroup) || fileOwner == user || fileOwner == folder.st_uid;
}
