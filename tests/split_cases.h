// Command lines and the words Windows and a Windows program's C runtime make
// of them, by the rule written out in src/command_line.h. Both builds check against these tables:
// the POSIX splitter directly, the Windows build through a real program started with each line.
#pragma once

#include <string>
#include <vector>

struct SplitCase {
    std::string line;
    std::vector<std::string> words;
};

// Parameters: each line follows a program name and one blank.
inline const std::vector<SplitCase>& SplitCases() {
    static const std::vector<SplitCase> cases = {
        {"", {}},
        {"   \t ", {}},
        {"a", {"a"}},
        {"a b  c", {"a", "b", "c"}},
        {" \ta\t b \t", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unterminated", {"unterminated"}},
        {"\"unterminated tail ", {"unterminated tail "}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"trailing\\", {"trailing\\"}},
        {"\\\"", {"\""}},
        {"\\\\\"a b\"", {"\\a b"}},
        {"\\\\\\\"a b", {"\\\"a", "b"}},
        {"\\\\\\\\\"a\"", {"\\\\a"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"C:\\dir\\ \"C:\\dir with blank\\\\\"", {"C:\\dir\\", "C:\\dir with blank\\"}},
        {"'a b'", {"'a", "b'"}},
        {"$HOME;|&>`x`", {"$HOME;|&>`x`"}},
        {"%PATH% \xff\xfe", {"%PATH%", "\xff\xfe"}},
        {"\"a\"\"b\"", {"a\"b"}},  // "" inside quotes: a literal quote,
        {"a\"\"b", {"ab"}},        // "" outside quotes: nothing,
        {"\"\"\"", {"\""}},
        {"\"\"\"\"", {"\""}},
        {"\"\"\"\"\"\"", {"\"\""}},
        {"\"a b\"\"c d\"", {"a b\"c d"}},
        {"\"a\"\"\" b", {"a\"", "b"}},
        {"\"a\\\\\"\"b\"", {"a\\\"b"}},
    };
    return cases;
}

// The program name at the start of a line. PROGRAM stands for a program's
// path without blanks or quotes. A line starts that program exactly when its
// first word is PROGRAM; every other first word names no program that exists,
// and the start fails.
inline constexpr char PROGRAM[] = "PROGRAM";

inline const std::vector<SplitCase>& ProgramNameCases() {
    static const std::vector<SplitCase> cases = {
        {"PROGRAM a", {"PROGRAM", "a"}},
        {"\"PROGRAM\" a", {"PROGRAM", "a"}},
        {"\"PROGRAM\"", {"PROGRAM"}},
        {"PROGRAM\t\"a b\"", {"PROGRAM", "a b"}},
        {" PROGRAM a", {"", "PROGRAM", "a"}},  // a leading blank names no program
        {"\tPROGRAM", {"", "PROGRAM"}},
        {"\"\" PROGRAM", {"", "PROGRAM"}},
        {"\"PROGRAM a\"", {"PROGRAM a"}},
        {"\"PROGRAM\\\" a", {"PROGRAM\\", "a"}},  // no escapes in a program name
        {"PROGRAM\"x y\" z", {"PROGRAMx y", "z"}},
    };
    return cases;
}

// The case with every PROGRAM replaced by path.
inline SplitCase WithProgram(SplitCase testCase, const std::string& path) {
    const auto replace = [&path](std::string& text) {
        for (std::size_t at = text.find(PROGRAM); at != std::string::npos;
             at = text.find(PROGRAM, at + path.size())) {
            text.replace(at, sizeof PROGRAM - 1, path);
        }
    };
    replace(testCase.line);
    for (std::string& word : testCase.words) {
        replace(word);
    }
    return testCase;
}
