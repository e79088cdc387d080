#include "pid_file.h"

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
