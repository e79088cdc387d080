// What the system shows of a program's readiness (--ready): a port that
// accepts connections, a file that it wrote. Each platform has its own
// implementation beside this header (ready_checks_posix.cpp,
// ready_checks_win32.cpp); the build picks one.
#pragma once

#include <optional>
#include <string>

// The system's socket address of that IP address (v4 or v6) and port;
// empty where the text is no IP address. No name is looked up, so that
// nothing waits on a name server.
std::string IpAddress(const std::string& host, unsigned port);

// Whether the address accepts a connection within that long.
bool AcceptsConnection(const std::string& address, unsigned milliseconds);

// When the file at that path was last written, in milliseconds since 1970
// (as WallMilliseconds in clock.h), where it is there and was made by this
// user or an administrator: a name that another user put in a shared folder
// says nothing of this user's program.
std::optional<long long> WrittenAt(const std::string& path);
