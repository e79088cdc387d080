// Turning ravlo's own argument vector into the one command line it starts,
// and (for systems that take an argument vector) splitting such a line back
// into words the way a Windows program's C runtime does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a joined line usually fits in; longer lines grow the buffer instead of
// being cut, and the system decides whether it takes them.
constexpr std::size_t COMMAND_LINE_SIZE = 512;

// Joins entries 1..argumentCount-1 with one blank between each, copying every
// entry exactly as received. Returns false, leaving lineBuffer untouched, when
// no program was named (argumentCount < 2).
bool BuildCommandLine(int argumentCount, const char* const* argumentVector,
                      std::string& lineBuffer);

// Splits a command line into words as a Windows program's C runtime does:
// blanks and tabs separate words outside double quotes; double quotes group
// and are removed, and inside them "" is one literal quote; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are ordinary characters.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
