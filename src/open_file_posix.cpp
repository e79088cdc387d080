// Opening a file that ravlo writes: see open_file_posix.h.
#include "open_file_posix.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "accounts_posix.h"
#include "folder_rules_posix.h"
#include "safe_folder_posix.h"

namespace {

// Links followed from one path, at most, as the kernel's own limit.
constexpr int MOST_LINKS = 40;

AppendingFile Failed(int error) {
    AppendingFile failed;
    failed.error = error;
    return failed;
}

AppendingFile Refused(UnsafePath why, const std::string& where) {
    AppendingFile refused = Failed(EPERM);
    refused.refusal = {why, where};
    return refused;
}

// What was opened, where others may put names in the folder: only a
// regular file of this user's own, or root's, with one name.
UnsafePath Unsafe(int file, const struct stat& folder) {
    struct stat opened {};
    if (!OthersMayPlant(folder, IsUsersPrivateGroup(folder)) || fstat(file, &opened) != 0) {
        return UnsafePath::None;
    }
    if (!S_ISREG(opened.st_mode)) {
        return UnsafePath::NotARegularFile;
    }
    if (opened.st_uid != geteuid() && opened.st_uid != 0) {
        return UnsafePath::OthersFile;
    }
    return opened.st_nlink == 1 ? UnsafePath::None : UnsafePath::OtherNames;
}

AppendingFile OpenBelow(const std::string& path, int flags, int linksLeft);

// Follows the link at the name in the folder, where it may be followed: what
// it names is opened as a path of its own, by the same walk.
AppendingFile FollowLink(int folder, const struct stat& folderStatus, const std::string& folderPath,
                         const std::string& name, const std::string& path, int flags,
                         int linksLeft) {
    struct stat link {};
    char target[PATH_MAX];
    const ssize_t size = readlinkat(folder, name.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target ||
        fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failed(size < 0 ? errno : ENAMETOOLONG);
    }
    if (!FollowsLink(link.st_uid, folderStatus, geteuid(), IsUsersPrivateGroup(folderStatus))) {
        return Refused(UnsafePath::OthersLink, path);
    }
    if (linksLeft == 0) {
        return Failed(ELOOP);
    }
    // A link of /proc ("/dev/stdout" leads to /proc/self/fd/1, which names
    // a pipe or a socket, not a path) is followed by the kernel: it leads to
    // what this process holds open, which nobody else can change.
    struct statfs system {};
    if (fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
        AppendingFile opened;
        opened.file = openat(folder, name.c_str(), flags, 0666);
        opened.error = opened.file < 0 ? errno : 0;
        return opened;
    }
    const std::string linked(target, static_cast<std::size_t>(size));
    return OpenBelow(linked[0] == '/' ? linked : folderPath + "/" + linked, flags, linksLeft - 1);
}

AppendingFile OpenBelow(const std::string& path, int flags, int linksLeft) {
    const std::string folderPath(FolderOf(path));
    const std::string name(NameOf(path));
    if (name.empty() || name == "." || name == "..") {
        return Failed(EISDIR);
    }
    AppendingFile opened = OpenFolderSafely(folderPath);
    if (opened.file < 0) {
        return opened;
    }
    const int folder = opened.file;
    struct stat folderStatus {};
    if (fstat(folder, &folderStatus) != 0) {
        opened.error = errno;
        opened.file = -1;
        close(folder);
        return opened;
    }
    opened.file = openat(folder, name.c_str(), flags | O_NOFOLLOW, 0666);
    const int opening = errno;
    // A link (ELOOP; EACCES where the kernel's protected_symlinks refuses
    // another user's in a shared folder) is followed by hand.
    struct stat named {};
    if (opened.file < 0 && (opening == ELOOP || opening == EACCES) &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode)) {
        opened = FollowLink(folder, folderStatus, folderPath, name, path, flags, linksLeft);
    } else if (opened.file < 0) {
        opened.error = opening;
    } else if (const UnsafePath unsafe = Unsafe(opened.file, folderStatus);
               unsafe != UnsafePath::None) {
        close(opened.file);
        opened = Refused(unsafe, path);
    }
    close(folder);
    return opened;
}

}  // namespace

AppendingFile OpenFolderSafely(const std::string& folderPath) {
    const SafeFolder walk = OpenFolderOnSafePath(folderPath);
    if (walk.folder >= 0) {
        AppendingFile reached;
        reached.file = walk.folder;
        return reached;
    }
    if (!walk.link.empty()) {
        return Refused(UnsafePath::OthersLink, walk.link);
    }
    if (!walk.unsafe.empty()) {
        return Refused(UnsafePath::OthersFolder, walk.unsafe);
    }
    return Failed(walk.error);
}

AppendingFile OpenAppending(const std::string& path, int flags) {
    if (path.empty()) {
        return Failed(ENOENT);  // as open("") says
    }
    return OpenBelow(path, flags, MOST_LINKS);
}

AppendingFile EnterFolderSafely(const std::string& path) {
    AppendingFile entered = OpenFolderSafely(path);
    if (entered.file >= 0) {
        if (fchdir(entered.file) != 0) {
            entered.error = errno;
        }
        close(entered.file);
        entered.file = -1;
    }
    return entered;
}
