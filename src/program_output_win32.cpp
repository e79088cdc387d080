// The program's log read back, on Windows: see program_output.h.
#include "program_output.h"

#include <windows.h>

#include <string>

namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

// Pipes and consoles have no size to start from, so only a disk file gets a reader. The size is
// read before reopening, and text appended meanwhile counts as this start's output.
ProgramOutput KeepOutputReader(std::intptr_t log) {
    LARGE_INTEGER size{};
    if (GetFileType(AsHandle(log)) != FILE_TYPE_DISK || !GetFileSizeEx(AsHandle(log), &size)) {
        return {};
    }
    // The log is open to append only; this opens that very file again for
    // reading, whatever its path names now.
    const HANDLE reader = ReOpenFile(AsHandle(log), FILE_READ_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reader == INVALID_HANDLE_VALUE) {
        return {};
    }
    return {reinterpret_cast<std::intptr_t>(reader),
            static_cast<unsigned long long>(size.QuadPart)};
}

unsigned long long ProgramOutputEnd(const ProgramOutput& output) {
    LARGE_INTEGER size{};
    // With no reader, or no size to be had, the start of the output is returned, so nothing seems
    // to have been added.
    if (output.reader == -1 || !GetFileSizeEx(AsHandle(output.reader), &size)) {
        return output.from;
    }
    return static_cast<unsigned long long>(size.QuadPart);
}

std::string ReadProgramOutput(const ProgramOutput& output, unsigned long long from,
                              std::size_t most) {
    std::string read(most, '\0');
    std::size_t count = 0;
    while (output.reader != -1 && count < most) {
        OVERLAPPED at{};
        const unsigned long long offset = from + count;
        // The offset travels in two 32-bit halves: 4294967301 becomes a high half of 1 and a low
        // half of 5.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // At the end of the file a read at an explicit offset fails rather than returning zero
        // bytes, so both end the loop, and what came before is kept.
        if (!ReadFile(AsHandle(output.reader), read.data() + count,
                      static_cast<DWORD>(most - count), &got, &at) ||
            got == 0) {
            break;
        }
        count += got;
    }
    read.resize(count);
    return read;
}
