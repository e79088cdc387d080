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

// Splits a command line into words as Windows and a Windows program's C
// runtime do. The first word is the program name: it ends at the first blank
// or tab outside double quotes, quotes are removed, backslashes are ordinary,
// and a line that begins with a blank or a tab names an empty program. The
// parameters follow: blanks and tabs separate them outside double quotes;
// quotes group and are removed, and inside them "" is one literal quote; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1
// give n and a literal quote; other backslashes are ordinary characters.
// An empty line has no words at all.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
