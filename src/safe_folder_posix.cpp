// Reaching a folder by a path that no other user can redirect: see
// safe_folder_posix.h.
#include "safe_folder_posix.h"

#include "accounts_posix.h"
#include "folder_rules_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Whether a link may be followed (FollowsLink), read from the folder.
bool MayFollowLink(int folder, const struct stat& folderStatus, const char* name) {
    struct stat link {};
    return fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           FollowsLink(link.st_uid, folderStatus, geteuid(), IsUsersPrivateGroup(folderStatus));
}

// Where a walk stands: the folder it has reached, the path that names it,
// and what is still to walk (from rest[at] on: the path given, or once a
// link is followed, the text held in linked).
struct Walk {
    SafeFolder result;
    // Kept on the stack, as a start walks each time and only a refusal
    // reports it; left unset beyond walkedSize, since clearing it would
    // cost more than the walk.
    char walked[PATH_MAX];  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t walkedSize = 0;
    std::string_view rest;
    std::size_t at = 0;
    std::string linked;
    int links = 0;  // followed so far
};

// Takes the next name still to walk into part (NUL-ended, in name); 0,
// ENOENT at the end, or ENAMETOOLONG for a name that no folder can hold.
int NextPart(Walk& walk, char (&name)[NAME_MAX + 1], std::string_view& part) {
    const std::size_t start = walk.rest.find_first_not_of('/', walk.at);
    if (start == std::string_view::npos) {
        return ENOENT;
    }
    const std::size_t end = std::min(walk.rest.find('/', start), walk.rest.size());
    if (end - start > NAME_MAX) {
        return ENAMETOOLONG;
    }
    walk.at = end;
    part = std::string_view(name, walk.rest.copy(name, end - start, start));
    name[part.size()] = '\0';
    return 0;
}

std::string_view Walked(const Walk& walk) { return {walk.walked, walk.walkedSize}; }

SafeFolder Failed(Walk& walk, int error) {
    if (walk.result.folder >= 0) {
        close(walk.result.folder);
        walk.result.folder = -1;
    }
    walk.result.error = error;
    return std::move(walk.result);
}

// The absolute path of one relative to the current folder.
int AbsoluteFromCurrent(std::string_view relative, std::string& path) {
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr) {
        return errno;
    }
    path.assign(current).append("/").append(relative);
    return 0;
}

void StartAtRoot(Walk& walk) {
    if (walk.result.folder >= 0) {
        close(walk.result.folder);
    }
    walk.result.folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    walk.walked[0] = '/';
    walk.walkedSize = 1;
}

// Steps into the folder of that name, never through a link; 0, or the
// error (ENOTDIR or ELOOP for a link).
int StepInto(Walk& walk, std::string_view part) {
    const int next =
        openat(walk.result.folder, part.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
        return errno;
    }
    close(walk.result.folder);
    walk.result.folder = next;
    if (part == "..") {
        walk.walkedSize = std::max<std::size_t>(Walked(walk).rfind('/'), 1);
    } else if (walk.walkedSize + 1 + part.size() < sizeof walk.walked) {
        if (walk.walkedSize > 1) {
            walk.walked[walk.walkedSize++] = '/';
        }
        walk.walkedSize += part.copy(walk.walked + walk.walkedSize, part.size());
    } else {
        return ENAMETOOLONG;  // a folder that deep is no pid file's
    }
    return 0;
}

// Follows the link of that name in the folder reached, one that nobody
// else could have made or changed: what it leads to is walked next, from
// the root where it names an absolute path. 0, or the error (stepping's,
// where the name is no link).
int FollowLink(Walk& walk, const struct stat& folder, std::string_view part, int stepping) {
    char target[PATH_MAX];
    const ssize_t size = stepping == ENOTDIR || stepping == ELOOP
                             ? readlinkat(walk.result.folder, part.data(), target, sizeof target)
                             : -1;
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
        return stepping;
    }
    if (++walk.links > 40) {
        return ELOOP;
    }
    if (!MayFollowLink(walk.result.folder, folder, part.data())) {
        walk.result.link.assign(Walked(walk)).append(walk.walkedSize > 1 ? "/" : "").append(part);
        return EPERM;
    }
    std::string linked(target, static_cast<std::size_t>(size));
    linked.append(1, '/').append(walk.rest.substr(walk.at));
    walk.linked = std::move(linked);
    walk.rest = walk.linked;
    walk.at = 0;
    if (target[0] == '/') {
        StartAtRoot(walk);
    }
    return 0;
}

}  // namespace

std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

SafeFolder OpenFolderOnSafePath(std::string_view folderPath, WalkFor walkFor) {
    Walk walk;
    std::string absolute;  // only for a relative path
    if (folderPath.empty() || folderPath[0] != '/') {
        if (const int error = AbsoluteFromCurrent(folderPath, absolute)) {
            return Failed(walk, error);
        }
        folderPath = absolute;
    }
    walk.rest = folderPath;
    StartAtRoot(walk);
    for (;;) {
        struct stat status;  // filled by fstat; clearing it each step costs more
        if (walk.result.folder < 0 || fstat(walk.result.folder, &status) != 0) {
            return Failed(walk, errno);
        }
        if (walkFor == WalkFor::Writing &&
            OthersMayChange(status, geteuid(), IsUsersPrivateGroup(status))) {
            walk.result.unsafe = Walked(walk);
            return Failed(walk, EPERM);
        }
        char name[NAME_MAX + 1];
        std::string_view part;
        const int next = NextPart(walk, name, part);
        if (next == ENOENT) {
            return std::move(walk.result);
        }
        if (next != 0) {
            return Failed(walk, next);
        }
        if (part == ".") {
            continue;
        }
        if (const int stepping = StepInto(walk, part); stepping != 0) {
            if (const int error = FollowLink(walk, status, part, stepping)) {
                return Failed(walk, error);
            }
        }
    }
}
