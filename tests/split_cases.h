// Command lines and the words a Windows program's C runtime makes of them.
// Both builds check against this one table: the POSIX splitter directly, the
// Windows build through a real program started with each line.
#pragma once

#include <string>
#include <vector>

struct SplitCase {
    std::string line;
    std::vector<std::string> words;
};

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
        {"a\"\"b", {"ab"}},            // "" outside quotes: nothing,
        {"\"\"\"", {"\""}},
        {"\"\"\"\"", {"\""}},
        {"\"\"\"\"\"\"", {"\"\""}},
        {"\"a b\"\"c d\"", {"a b\"c d"}},
        {"\"a\"\"\" b", {"a\"", "b"}},
        {"\"a\\\\\"\"b\"", {"a\\\"b"}},
    };
    return cases;
}
