# The POSIX start speaks to Linux directly (vfork, pipe2, and the raw
# rt_sigaction, getdents64 and close_range system calls), so that it works on
# every kernel glibc supports and in sandboxes that refuse newer calls. Say
# plainly here when the system is not such a Linux, rather than fail deep in a
# source file.
include(CheckCXXSourceCompiles)

check_cxx_source_compiles([[
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
int main() {
    int ends[2];
    return pipe2(ends, O_CLOEXEC) + vfork() +
           static_cast<int>(SYS_rt_sigaction + SYS_rt_sigprocmask + SYS_getdents64);
}]] RAVLO_HAVE_LINUX_START)

if(NOT RAVLO_HAVE_LINUX_START)
    message(FATAL_ERROR
        "ravlo's POSIX start needs Linux's vfork, pipe2 and raw system calls "
        "(rt_sigaction, rt_sigprocmask, getdents64), which this system does "
        "not provide. The POSIX build supports Linux with glibc; build "
        "ravlo.exe for Windows with the windows preset.")
endif()
