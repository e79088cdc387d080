// Turning ravlo's own argument vector into the one command line it starts,
// and (for systems that take an argument vector) splitting such a line back
// into words the way a Windows program's C runtime does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Joins entries 1..argumentCount-1 with one blank between each, copying every
// entry exactly as received, however long the line (the system decides
// whether it takes it). Returns false, leaving lineBuffer untouched, when
// no program was named (argumentCount < 2).
bool BuildCommandLine(int argumentCount, const char* const* argumentVector,
                      std::string& lineBuffer);

// The command line with its program name, which it begins with, in double
// quotes, so that the system takes the whole name as one word and tries no
// shorter one; only when the name holds a blank or a tab and no double quote.
std::optional<std::string> QuoteProgramName(std::string_view commandLine,
                                            std::string_view programName);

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

// A parameter quoted so that SplitCommandLine (and so a Windows program's C
// runtime) reads it back as it is: unchanged where it is not empty and
// holds no blank, tab, line end or double quote; otherwise in double
// quotes, each quote after a backslash, and the backslashes before a quote
// or the closing one doubled.
std::string QuotedArgument(std::string_view word);
