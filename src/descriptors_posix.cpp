// Closing descriptors: see descriptors_posix.h.
#include "descriptors_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "io_posix.h"

#ifndef SYS_close_range
constexpr long SYS_close_range = 436;  // the same on every architecture
#endif

namespace {

// Closes every descriptor from `from` up, but the one to keep. Returns
// whether the kernel could do it (close_range: Linux 5.9 and later, where a
// sandbox lets it).
bool CloseRange(unsigned from, unsigned keep) {
    if (from < keep && syscall(SYS_close_range, from, keep - 1, 0) != 0) {
        return false;
    }
    return syscall(SYS_close_range, std::max(from, keep + 1), ~0U, 0) == 0;
}

// Closes every open descriptor from `from` up, but the one to keep, as
// /proc/self/fd lists them. Returns false when /proc is not there.
bool CloseListed(unsigned from, unsigned keep) {
    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const bool listed = ForEachEntry(folder, [&](const char* name) {
        char* end = nullptr;
        const unsigned long descriptor = std::strtoul(name, &end, 10);
        if (*end == '\0' && end != name && descriptor >= from && descriptor != keep &&
            descriptor != static_cast<unsigned>(folder)) {
            close(static_cast<int>(descriptor));
        }
    });
    close(folder);
    return listed;
}

// Closes every open descriptor from `from` up to the bound, but the one to
// keep, asking poll which numbers are open a batch at a time: a system call
// per number costs a second at a limit of 1,048,576 on some machines. poll
// takes no more numbers at once than the soft limit allows.
void ClosePolled(unsigned long from, unsigned long bound, unsigned keep) {
    constexpr unsigned long BATCH = 1024;
    rlimit limit{};
    const unsigned long batch =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::clamp<rlim_t>(limit.rlim_cur, 1, BATCH) : 1;
    pollfd entries[BATCH];
    for (unsigned long first = from; first < bound; first += batch) {
        const unsigned long count = std::min(batch, bound - first);
        for (unsigned long index = 0; index < count; ++index) {
            entries[index] = {static_cast<int>(first + index), 0, 0};
        }
        const bool polled = poll(entries, count, 0) >= 0;
        for (unsigned long index = 0; index < count; ++index) {
            const bool open = !polled || (entries[index].revents & POLLNVAL) == 0;
            if (open && first + index != keep) {
                close(static_cast<int>(first + index));
            }
        }
    }
}

}  // namespace

void CloseDescriptorsFrom(unsigned from, unsigned keep, unsigned long bound) {
    if (!CloseRange(from, keep) && !CloseListed(from, keep)) {
        ClosePolled(from, bound, keep);
    }
}
