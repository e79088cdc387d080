// What the started program writes to its log, read back by the wait
// (--wait): through the descriptor or handle that the start opened the log
// with, never by its path again, which another user could have changed in
// between. Each platform has its own implementation beside this header
// (program_output_posix.cpp, program_output_win32.cpp); the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ProgramOutput {
    std::intptr_t reader = -1;    // the log, opened again for reading; -1: none
    unsigned long long from = 0;  // where this start's output begins in it
};

// A reader of the log that the start opened (the program's output, else its
// error), with the log's end as where this start's output begins; none
// where the log is no regular file.
ProgramOutput KeepOutputReader(std::intptr_t log);

// Where the log ends now.
unsigned long long ProgramOutputEnd(const ProgramOutput& output);

// At most that many bytes of the log from that place on.
std::string ReadProgramOutput(const ProgramOutput& output, unsigned long long from,
                              std::size_t most);
