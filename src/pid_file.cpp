#include "pid_file.h"

#include <string>

long long PidInFile(std::string_view content) {
    if (content.empty()) {
        return 0;
    }
    constexpr std::size_t MOST_DIGITS = 10;  // more than any system's PID
    std::size_t digits = 0;
    long long pid = 0;
    while (digits < content.size() && digits <= MOST_DIGITS && content[digits] >= '0' &&
           content[digits] <= '9') {
        pid = pid * 10 + (content[digits] - '0');
        ++digits;
    }
    const std::string_view end = content.substr(digits);
    if (digits == 0 || digits > MOST_DIGITS || (!end.empty() && end != "\n" && end != "\r\n")) {
        return -1;
    }
    return pid > 0 ? pid : -1;
}

namespace {
constexpr std::string_view LEFTOVER_MARK = ".ravlo-";
constexpr std::size_t RANDOM_DIGITS = 16;
}  // namespace

std::string LeftoverName(const std::string& fileName, unsigned long ravloPid,
                         const std::string& randomHex) {
    return fileName + std::string(LEFTOVER_MARK) + std::to_string(ravloPid) + "-" + randomHex;
}

unsigned long LeftoverMaker(std::string_view leftover, std::string_view fileName) {
    if (leftover.substr(0, fileName.size()) != fileName ||
        leftover.substr(fileName.size(), LEFTOVER_MARK.size()) != LEFTOVER_MARK) {
        return 0;
    }
    const std::string_view rest = leftover.substr(fileName.size() + LEFTOVER_MARK.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 10 ||
        rest.size() != dash + 1 + RANDOM_DIGITS || rest.find_first_not_of("0123456789") != dash ||
        rest.find_first_not_of("0123456789abcdef", dash + 1) != std::string_view::npos) {
        return 0;
    }
    unsigned long pid = 0;
    for (const char digit : rest.substr(0, dash)) {
        pid = pid * 10 + static_cast<unsigned long>(digit - '0');
    }
    return pid;
}
