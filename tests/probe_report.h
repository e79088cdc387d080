// The probes' report: one "key value" line per fact, strings in hex so that
// any byte survives. Written by the probe programs, read by the tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace probe_report {

inline std::string Hex(std::string_view text) {
    std::string hex;
    for (const char character : text) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(character));
        hex += pair;
    }
    return hex;
}

inline std::string FromHex(const std::string& hex) {
    std::string text;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return text;
}

using Report = std::multimap<std::string, std::string>;

// Writes the report under a temporary name and renames it into place, so
// that a reader never sees it half written. False when any step fails.
inline bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);  // replaces, on every system
    return !error;
}

// Probes write their report whole and then rename it into place, so a report
// that exists is complete. Empty when none appears in time.
inline std::optional<Report> ReadWhenWritten(const std::string& path,
                                             std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::ifstream file(path, std::ios::binary);
    while (!file.is_open()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        file.open(path, std::ios::binary);
    }
    Report report;
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t blank = line.find(' ');
        report.emplace(line.substr(0, blank),
                       blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return report;
}

inline std::vector<std::string> Values(const Report& report, const std::string& key) {
    std::vector<std::string> values;
    const auto [first, last] = report.equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        values.push_back(entry->second);
    }
    return values;
}

inline std::string Value(const Report& report, const std::string& key) {
    const auto values = Values(report, key);
    return values.size() == 1 ? values[0] : "(missing or repeated: " + key + ")";
}

// The argument vector the probe received, decoded.
inline std::vector<std::string> Arguments(const Report& report) {
    std::vector<std::string> arguments;
    for (const std::string& hex : Values(report, "arg")) {
        arguments.push_back(FromHex(hex));
    }
    return arguments;
}

}  // namespace probe_report
