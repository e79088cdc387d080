// Opening a file to append to it: see open_file_posix.h.
#include "open_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts_posix.h"
#include "folder_rules_posix.h"

namespace {

// The status of the folder that holds the path's last name; false where it
// cannot be had.
bool FolderStatus(const std::string& path, struct stat& folder) {
    const std::size_t slash = path.rfind('/');
    const std::string name =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return stat(name.c_str(), &folder) == 0;
}

// The kernel's protected_symlinks, protected_regular and protected_fifos at
// their strictest, whatever the system's settings (folder_rules_posix.h).
// Elsewhere (and for a folder that another user owns, who may do anything
// in it) a path means what it means to ">>".
bool MayFollow(const std::string& path) {
    struct stat link {};
    struct stat folder {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !FolderStatus(path, folder)) {
        return true;  // no link: the open says what it is
    }
    return FollowsLink(link.st_uid, folder, geteuid(), IsUsersPrivateGroup(folder));
}

bool MayOpen(int file, const std::string& path) {
    struct stat opened {};
    struct stat folder {};
    if (fstat(file, &opened) != 0 || !(S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode)) ||
        !FolderStatus(path, folder)) {
        return true;
    }
    return OpensFile(opened.st_uid, folder, geteuid(), IsUsersPrivateGroup(folder));
}

}  // namespace

int OpenAppending(const std::string& path, int flags) {
    int file = open(path.c_str(), flags | O_NOFOLLOW, 0666);
    if (file < 0 && errno == ELOOP) {
        if (!MayFollow(path)) {
            errno = EACCES;
            return -1;
        }
        file = open(path.c_str(), flags, 0666);
    }
    if (file >= 0 && !MayOpen(file, path)) {
        close(file);
        errno = EACCES;
        return -1;
    }
    return file;
}
