// The low-level reads and writes: see io_posix.h.
#include "io_posix.h"

#include <unistd.h>

std::string ReadToEnd(int file) {
    std::string text;
    char buffer[4096];
    for (ssize_t count = 0;
         (count = RetryInterrupted([&] { return read(file, buffer, sizeof buffer); })) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // A failed read ends the loop just as the end of the file does.
    return text;
}

int WriteAll(int file, std::string_view text) {
    const ssize_t written = RetryInterrupted([&] { return write(file, text.data(), text.size()); });
    if (written < 0) {
        return errno;
    }
    // A write that stops short sets no errno, so ENOSPC stands for it; an empty text compares 0
    // with 0 and succeeds.
    return static_cast<std::size_t>(written) == text.size() ? 0 : ENOSPC;
}
