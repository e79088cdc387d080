/*
 * Turns the text given to --ready into a condition, searches and trims program output, and runs
 * the wait that weighs readiness against the program's end. Parsing splits off the kind first, and
 * a tcp address then goes through stricter checks of host and port, where a single bad part
 * refuses the whole. Nothing here touches the system: clock, end and readiness reach the wait
 * through its seams. The one state kept between calls is the tail in TextWatch, so pieces of
 * output must be passed in the order they were written.
 */
#include "readiness.h"

#include <algorithm>
#include <utility>

namespace {

// Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
// check; "65536" fails only there, and "0" gives none.
std::optional<unsigned> ReadPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char digit : digits) {
        port = port * 10 + static_cast<unsigned>(digit - '0');
    }
    return port >= 1 && port <= 65535 ? std::optional<unsigned>(port) : std::nullopt;
}

// A host that names this machine's loopback, or an IP address: no name is
// looked up, so that the wait never waits on a name server.
bool IsAddressOrLocalhost(std::string_view host, bool bracketed) {
    if (bracketed) {
        return host.find(':') != std::string_view::npos &&
               host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    if (host == "localhost") {
        return true;
    }
    int parts = 0;
    for (std::size_t start = 0; start <= host.size(); ++parts) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::optional<unsigned> part = ReadPort(host.substr(start, dot - start));
        if (dot - start > 3 || (!part && host.substr(start, dot - start) != "0") ||
            (part && *part > 255)) {
            return false;
        }
        start = dot + 1;
    }
    return parts == 4;
}

std::optional<ReadyCondition> ReadTcp(std::string_view address) {
    ReadyCondition condition;
    // The last colon sets off the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits at 5, and the host becomes "::1".
    const std::size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = address.substr(0, colon);
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        if (bracketed) {
            host = host.substr(1, host.size() - 2);
        }
        if (!IsAddressOrLocalhost(host, bracketed)) {
            return std::nullopt;
        }
        condition.host = host;
    }
    const std::optional<unsigned> port =
        ReadPort(colon == std::string_view::npos ? address : address.substr(colon + 1));
    if (!port) {
        return std::nullopt;
    }
    condition.port = *port;
    return condition;
}

}  // namespace

std::optional<ReadyCondition> ReadReadyCondition(std::string_view given) {
    // Only the first colon splits, so a path or text may contain more of them. The rest is never
    // empty, which gives SeenIn a text of at least one character.
    const std::size_t colon = given.find(':');
    if (colon == std::string_view::npos || colon + 1 == given.size()) {
        return std::nullopt;
    }
    const std::string_view kind = given.substr(0, colon);
    const std::string_view rest = given.substr(colon + 1);
    std::optional<ReadyCondition> condition;
    if (kind == "tcp") {
        condition = ReadTcp(rest);
    } else if (kind == "file") {
        condition = ReadyCondition{ReadyCondition::Kind::File, "", 0, std::string(rest), "", ""};
    } else if (kind == "text") {
        condition = ReadyCondition{ReadyCondition::Kind::Text, "", 0, "", std::string(rest), ""};
    }
    if (condition) {
        condition->given = given;
    }
    return condition;
}

bool SeenIn(TextWatch& watch, std::string_view piece) {
    std::string looked = std::move(watch.carried);
    looked += piece;
    if (looked.find(watch.text) != std::string::npos) {
        watch.carried.clear();
        return true;
    }
    // One character less than the text is kept, too short to hold a match already looked for. With
    // "ready", the piece "is rea" leaves " rea", and "dy" then completes it.
    const std::size_t kept = std::min(looked.size(), watch.text.size() - 1);
    watch.carried = looked.substr(looked.size() - kept);
    return false;
}

std::string LastLines(std::string_view output, std::size_t count) {
    if (!output.empty() && output.back() == '\n') {
        output.remove_suffix(1);
    }
    // Back from the end, a newline at a time, to the count-th one.
    std::size_t start = output.size();
    std::size_t lines = 0;
    // For "a\nb\nc" and a count of 2, newlines are met at 3 and then 1, so the output starts at 2
    // with "b". With fewer lines than asked, all of it is taken.
    while (start > 0) {
        const std::size_t newline = output.rfind('\n', start - 1);
        if (newline == std::string_view::npos) {
            start = 0;
        } else if (++lines == count) {
            start = newline + 1;
            break;
        } else {
            start = newline;
        }
    }
    std::string last;
    for (std::size_t at = start; at < output.size(); ++at) {
        const char character = output[at];
        const auto code = static_cast<unsigned char>(character);
        if (character == '\r' && (at + 1 == output.size() || output[at + 1] == '\n')) {
            continue;  // a Windows line end
        }
        last += (code < 0x20 && character != '\n' && character != '\t') || code == 0x7f ? '?'
                                                                                        : character;
    }
    return last.empty() ? last : last + "\n";
}

WaitOutcome AwaitReadyOrEnd(const WaitSeams& seams, long long milliseconds) {
    const long long deadline = seams.now() + milliseconds;
    long long pause = FIRST_CHECK_MS;
    for (;;) {
        const bool ready = seams.holds();
        // Even when ready, the end is asked for once more, with no waiting. Otherwise the pause is
        // cut to the time left, never below zero.
        if (seams.awaitEnd(ready ? 0 : std::min(pause, std::max(deadline - seams.now(), 0LL)))) {
            return WaitOutcome::Ended;
        }
        if (ready) {
            return WaitOutcome::Ready;
        }
        // Tested after the checks, so a bound of 0 still gets one full round.
        if (seams.now() >= deadline) {
            return WaitOutcome::NotReady;
        }
        pause = std::min(pause * 2, LAST_CHECK_MS);
    }
}
