// The low-level reads and writes that every POSIX file of ravlo's shares:
// each retried where a signal interrupts it, a write that finishes, and
// one loop over a folder's entries.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

// Calls visit with the name of each entry of the open folder, read straight
// from the kernel into a buffer on the stack: nothing is allocated (the
// child of a vfork may use it), and a folder with many names costs no
// buffer of opendir's and no copy of each. True where the listing ended
// well.
template <typename Visit>
bool ForEachEntry(int folder, Visit visit) {
    alignas(8) char buffer[4096];
    long size = 0;
    while ((size = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < size;) {
            // The kernel's linux_dirent64: inode, offset, record length,
            // type, then the name, ended by a NUL.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            visit(static_cast<const char*>(buffer + at + 19));
            at += length;
        }
    }
    return size == 0;
}

// Calls the system call again while a signal interrupts it (EINTR); its
// result.
template <typename Call>
auto RetryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// What is left to read from the file, to its end (or its first error).
std::string ReadToEnd(int file);

// Writes the whole text in one write; 0, or the error (ENOSPC where only a
// part of it was written).
int WriteAll(int file, std::string_view text);
