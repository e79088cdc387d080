// Opening a file that ravlo writes, by a path that no other user can
// redirect (Linux): the logs and the report file.
#pragma once

#include <string>

#include "system.h"

struct AppendingFile {
    int file = -1;  // the descriptor, where it could be opened
    int error = 0;  // otherwise the error; EPERM where refused
    PathRefusal refusal;
};

// Opens the path to append to it, made where it is missing with mode 0666
// less the umask, as ">>" does, with the open flags given. Its folder is
// reached by the walk that the pid file's takes (safe_folder_posix.h), with
// the same refusals, and the name is opened once, in the folder the walk
// holds: nothing is looked up twice. A link there is followed only where
// this user, root or the folder's owner made it, and by the same walk. In a
// folder where others may put names, only a regular file of this user's
// own (or root's), with no other name, is opened.
AppendingFile OpenAppending(const std::string& path, int flags);

// Opens the folder (O_PATH) by that walk; the refusal where the walk was
// stopped (another user's link on the path, a folder another user may
// change).
AppendingFile OpenFolderSafely(const std::string& folderPath);

// Enters the folder by that walk: see EnterFolder (system.h).
AppendingFile EnterFolderSafely(const std::string& path);
