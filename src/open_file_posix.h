// Opening a file by path to append to it, as the shell's ">>" would, but by
// the kernel's protections for shared folders at their strictest (Linux):
// the logs and the report file.
#pragma once

#include <string>

// Opens the path to append to it, made where it is missing with mode 0666
// less the umask, as ">>" does, with the open flags given. In a folder that
// others may write, a link is followed only where this user, root or the
// folder's owner made it, and a file or FIFO is opened only where it is this
// user's or the folder's owner's; what another user planted there is
// refused, as the kernel refuses it, with EACCES. The descriptor, or -1 with
// errno set.
int OpenAppending(const std::string& path, int flags);
