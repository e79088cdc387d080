// What --ready waits for, and the wait itself, the same on every system:
// the condition as the line gives it, the check of the program's output for
// a text, and the wait that ends at the program's end, at readiness or at
// its bound, over the seams that the caller brings (the system's, or a
// test's fakes).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ReadyCondition {
    enum class Kind { Tcp, File, Text };
    Kind kind = Kind::Tcp;
    std::string host;   // Tcp: empty for this machine, over IPv4 and IPv6
    unsigned port = 0;  // Tcp: 1 to 65535
    std::string path;   // File: relative to the folder the program starts in
    std::string text;   // Text
    std::string given;  // as the line gave it
};

// "tcp:PORT", "tcp:HOST:PORT" (an IPv6 address in brackets:
// "tcp:[::1]:8080"), "file:PATH" or "text:TEXT"; none where the text is
// none of them, or names no port, path or text.
std::optional<ReadyCondition> ReadReadyCondition(std::string_view given);

// A text looked for in output that comes piece by piece: found where it
// crosses the pieces' bounds too.
struct TextWatch {
    std::string text;
    std::string carried;  // the end of what came, where the text may begin
};
bool SeenIn(TextWatch& watch, std::string_view piece);

// At most that many last lines of a program's output, each ending once in
// "\n" (a Windows "\r\n" too), with control characters (which could steer
// the reader's terminal) shown as '?'.
std::string LastLines(std::string_view output, std::size_t count);

// What the wait needs of the system: its clock, in milliseconds; a wait for
// the program's end of at most that long, true where it ended; whether the
// condition holds.
struct WaitSeams {
    std::function<long long()> now;
    std::function<bool(long long milliseconds)> awaitEnd;
    std::function<bool()> holds;
};

// The condition is checked at once, then again after each wait for the
// end: 20 ms, then 40 ms each, so that the wait ends within 50 ms of
// readiness and a port is not tried faster than every 20 ms.
constexpr long long FIRST_CHECK_MS = 20;
constexpr long long LAST_CHECK_MS = 40;

enum class WaitOutcome { Ended, Ready, NotReady };

// Waits up to that long for the program's end or its readiness, whichever
// comes first; an end seen in the same round as readiness wins, so that a
// program that dies while another holds its port is not called ready.
WaitOutcome AwaitReadyOrEnd(const WaitSeams& seams, long long milliseconds);
