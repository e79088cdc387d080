// The pid file's rules that are pure functions of what they are given:
// what its content and the names beside it say, and whether a process is
// the recorded program. See pid_file.h.
#include "pid_file.h"

#include <charconv>
#include <string>

long long PidInFile(std::string_view content) {
    if (content.empty()) {
        return 0;
    }
    // Ten digits keep the sum far inside a long long. The loop may still read an eleventh digit,
    // so that a longer number shows as digits == 11 and is refused below instead of being cut
    // short.
    constexpr std::size_t MOST_DIGITS = 10;  // more than any system's PID
    std::size_t digits = 0;
    long long pid = 0;
    while (digits < content.size() && digits <= MOST_DIGITS && content[digits] >= '0' &&
           content[digits] <= '9') {
        pid = pid * 10 + (content[digits] - '0');
        ++digits;
    }
    // What follows the digits must match a line end exactly: "1234\r\n" gives 1234, while "1234 "
    // and "12\n\n" give -1.
    const std::string_view end = content.substr(digits);
    if (digits == 0 || digits > MOST_DIGITS || (!end.empty() && end != "\n" && end != "\r\n")) {
        return -1;
    }
    // A written zero, "0" or "000", is refused with -1, because 0 already means an empty file,
    // which a start may claim.
    return pid > 0 ? pid : -1;
}

namespace {

constexpr std::string_view LEFTOVER_MARK = MARK_BESIDE;
// This begins with LEFTOVER_MARK, so a notice's name passes the leftover's prefix test as well;
// the digit checks in MakerOf keep the two apart.
constexpr std::string_view STOP_NOTICE_MARK = ".ravlo-stop-";
constexpr std::size_t RANDOM_DIGITS = 16;

std::string NameBeside(const std::string& fileName, std::string_view mark, unsigned long ravloPid,
                       std::string_view randomHex) {
    // Twenty digits are the most a 64-bit number needs, so to_chars cannot run out of room and its
    // error is not looked at.
    char digits[24];
    const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, ravloPid).ptr;
    // Put together in one piece: a start makes one such name each time.
    std::string name;
    name.reserve(fileName.size() + mark.size() + sizeof digits + randomHex.size());
    name.append(fileName).append(mark).append(digits, static_cast<std::size_t>(digitsEnd - digits));
    name.append(1, '-').append(randomHex);
    return name;
}

// The PID in a name that NameBeside gave with that mark; 0 for any other.
unsigned long MakerOf(std::string_view name, std::string_view fileName, std::string_view mark) {
    // The order matters: substr throws when its start lies past the end, and the first test has by
    // then shown that the name is at least as long as fileName.
    if (name.substr(0, fileName.size()) != fileName ||
        name.substr(fileName.size(), mark.size()) != mark) {
        return 0;
    }
    const std::string_view rest = name.substr(fileName.size() + mark.size());
    const std::size_t dash = rest.find('-');
    // The first character that is no digit must be the first dash, with one to ten digits before
    // it and exactly sixteen lowercase hexadecimal digits after it. For a notice read as a
    // leftover, rest begins "stop-": the dash is at 4 but the first non-digit at 0, so the answer
    // is 0.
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

}  // namespace

std::string LeftoverName(const std::string& fileName, unsigned long ravloPid,
                         std::string_view randomHex) {
    return NameBeside(fileName, LEFTOVER_MARK, ravloPid, randomHex);
}

unsigned long LeftoverMaker(std::string_view leftover, std::string_view fileName) {
    return MakerOf(leftover, fileName, LEFTOVER_MARK);
}

std::string StopNoticeName(const std::string& fileName, unsigned long ravloPid,
                           std::string_view randomHex) {
    return NameBeside(fileName, STOP_NOTICE_MARK, ravloPid, randomHex);
}

unsigned long StopNoticeMaker(std::string_view notice, std::string_view fileName) {
    return MakerOf(notice, fileName, STOP_NOTICE_MARK);
}

long long StopNoticeEnd(std::string_view content) {
    constexpr std::size_t MOST_DIGITS = 18;
    // The line feed is required, so a notice cut short before it counts as none; eighteen digits
    // always fit a long long.
    if (content.empty() || content.back() != '\n' || content.size() - 1 > MOST_DIGITS) {
        return -1;
    }
    long long end = 0;
    for (const char digit : content.substr(0, content.size() - 1)) {
        if (digit < '0' || digit > '9') {
            return -1;
        }
        end = end * 10 + (digit - '0');
    }
    // A lone line feed passes the loop with no digit read, and is no time.
    return content.size() > 1 ? end : -1;
}

Verdict IsRecordedProgram(const ProcessFacts& facts, Asker asker,
                          const std::function<bool()>& remainsRun,
                          const std::function<bool()>& runsProgram) {
    if (facts.impossiblePid) {
        return Verdict::Ended;
    }
    if (facts.otherNamespace) {
        return Verdict::OtherNamespace;
    }
    // Tested before facts.seen, so that a zombie which took over the number does not lead to a
    // search for what the recorded program left running.
    if ((facts.othersProcess && !facts.fileIsRoots) || (facts.recorded && facts.numberReused)) {
        return Verdict::Ended;
    }
    switch (facts.seen) {
        case Seen::Ended:
            return remainsRun() ? Verdict::Runs : Verdict::Ended;
        case Seen::Unseen:
            // A start takes the unseen process for the program and so starts nothing; a stop or
            // status admits it does not know.
            return asker == Asker::Start ? Verdict::Runs : Verdict::CannotTell;
        case Seen::Alive:
            break;
    }
    if (facts.recorded) {
        return Verdict::Runs;
    }
    if (facts.started == StartAgainstWrite::Within) {
        return Verdict::Runs;
    }
    // Without a start record, a start long before the write proves nothing either way, whereas one
    // after it shows that the PID was given out again.
    if (asker != Asker::Start) {
        return facts.started == StartAgainstWrite::After ? Verdict::Ended : Verdict::CannotTell;
    }
    return runsProgram() ? Verdict::Runs : Verdict::Ended;
}

StartAgainstWrite PlaceStart(long long startNs, long long writtenNs) {
    // For a write at 100 s, a start after 102 s is After, one before 93 s is Before, and both
    // limits themselves count as Within.
    if (startNs > writtenNs + TIMES_STRAY_NS) {
        return StartAgainstWrite::After;
    }
    return startNs < EarliestStartNs(writtenNs) ? StartAgainstWrite::Before
                                                : StartAgainstWrite::Within;
}

long long PromisedEnd(std::string_view content, long long now) {
    const long long end = StopNoticeEnd(content);
    // The -1 of unreadable content is below the cap and passes through unchanged.
    return end > now + LONGEST_STOP_MS ? now + LONGEST_STOP_MS : end;
}

PidFileProblem TrustOf(const FileFacts& facts, Asker asker) {
    // The kind is judged before owner and names, so a folder, which often has several links, is
    // reported as a folder and not as OtherNames.
    switch (facts.kind) {
        case FileKind::Missing:
        case FileKind::Regular:
            break;
        case FileKind::Link:
            return PidFileProblem::SymbolicLink;
        case FileKind::Folder:
            return PidFileProblem::Folder;
        case FileKind::Other:
            return PidFileProblem::NotARegularFile;
    }
    if (facts.kind == FileKind::Missing) {
        return PidFileProblem::None;
    }
    if (facts.owner == FileOwner::Other && asker != Asker::Status) {
        return PidFileProblem::OtherUsersFile;
    }
    return facts.names == 1 ? PidFileProblem::None : PidFileProblem::OtherNames;
}
