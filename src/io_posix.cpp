// The low-level reads and writes: see io_posix.h.
#include "io_posix.h"

#include <unistd.h>

int WriteAll(int file, std::string_view text) {
    const ssize_t written = RetryInterrupted([&] { return write(file, text.data(), text.size()); });
    if (written < 0) {
        return errno;
    }
    return static_cast<std::size_t>(written) == text.size() ? 0 : ENOSPC;
}
