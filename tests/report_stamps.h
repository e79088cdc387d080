// The time a report file's lines begin with, for the tests of both systems:
// each line checked for it, and taken off, so that the rest can be compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

// The text with the "2026-12-17T13:45:02Z " that each line that is not
// empty begins with taken off; a line without it fails the test.
inline std::string Unstamped(const std::string& text) {
    static const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ");
    std::string rest;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1);
        const std::string line = text.substr(start, end + 1 - start);
        const bool empty = line == "\n" || line == "\r\n";
        EXPECT_TRUE(empty || std::regex_search(line, stamp)) << "no time before: " << line;
        rest += empty ? line : std::regex_replace(line, stamp, "");
        start = end + 1;
    }
    return rest;
}
