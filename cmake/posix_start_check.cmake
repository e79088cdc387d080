# The POSIX start needs posix_spawn with POSIX_SPAWN_SETSID (a session of the
# program's own) and close_range with CLOSE_RANGE_CLOEXEC (no descriptor of
# the caller's reaches the program): glibc 2.34 or later on Linux 5.11 or
# later. Say so plainly here rather than fail deep in a source file.
include(CheckCXXSourceCompiles)

check_cxx_source_compiles([[
#include <spawn.h>
int main() {
    posix_spawnattr_t attributes;
    return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
}]] RAVLO_HAVE_SPAWN_SETSID)

check_cxx_source_compiles([[
#include <unistd.h>
int main() { return close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }]] RAVLO_HAVE_CLOSE_RANGE_CLOEXEC)

set(missing "")
if(NOT RAVLO_HAVE_SPAWN_SETSID)
    list(APPEND missing "posix_spawn with POSIX_SPAWN_SETSID (<spawn.h>)")
endif()
if(NOT RAVLO_HAVE_CLOSE_RANGE_CLOEXEC)
    list(APPEND missing "close_range with CLOSE_RANGE_CLOEXEC (<unistd.h>)")
endif()
if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR
        "ravlo's POSIX start needs ${missing}, which this system's C library "
        "does not provide. The POSIX build supports Linux with glibc 2.34 or "
        "later; build ravlo.exe for Windows with the windows preset.")
endif()
