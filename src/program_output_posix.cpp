// The program's log read back, on POSIX systems: see program_output.h.
#include "program_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "io_posix.h"

// The two descriptors are compared before the reader is handed out, and the returned one stays
// open for the other two functions to read through.
ProgramOutput KeepOutputReader(std::intptr_t log) {
    struct stat opened {};
    if (fstat(static_cast<int>(log), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return {};
    }
    // The log is open to append only; its /proc link opens that very file
    // for reading, whatever its path names now.
    const std::string link = "/proc/self/fd/" + std::to_string(log);
    const int reader = open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat found {};
    if (reader < 0) {
        return {};
    }
    // Device and inode together identify one file, so a link that led elsewhere is refused, and
    // its descriptor closed.
    if (fstat(reader, &found) != 0 || found.st_dev != opened.st_dev ||
        found.st_ino != opened.st_ino) {
        close(reader);
        return {};
    }
    // The size was taken before the reader was opened, so whatever is appended in between already
    // counts as this start's output.
    return {reader, static_cast<unsigned long long>(opened.st_size)};
}

unsigned long long ProgramOutputEnd(const ProgramOutput& output) {
    struct stat now {};
    // Without a reader or a size the end is where the output begins, which makes the range empty.
    if (output.reader < 0 || fstat(static_cast<int>(output.reader), &now) != 0) {
        return output.from;
    }
    return static_cast<unsigned long long>(now.st_size);
}

std::string ReadProgramOutput(const ProgramOutput& output, unsigned long long from,
                              std::size_t most) {
    std::string read(most, '\0');
    std::size_t count = 0;
    // A short read is continued where it stopped: from 100 with most 50, a first read of 30 bytes
    // is followed by one of 20 at 130.
    while (output.reader >= 0 && count < most) {
        const ssize_t got = RetryInterrupted([&] {
            return pread(static_cast<int>(output.reader), read.data() + count, most - count,
                         static_cast<off_t>(from + count));
        });
        if (got <= 0) {
            break;
        }
        count += static_cast<std::size_t>(got);
    }
    read.resize(count);
    return read;
}
