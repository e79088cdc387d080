// Readiness as Windows shows it: see ready_checks.h.
#include "ready_checks.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstring>

namespace {

constexpr long long EPOCH_IN_TICKS = 116444736000000000LL;  // 1970, in 100 ns since 1601

// Keeps the raw structure as a string whose length later serves as the address length for connect.
template <typename Address>
std::string Bytes(const Address& address) {
    return {reinterpret_cast<const char*>(&address), sizeof address};
}

}  // namespace

std::string IpAddress(const std::string& host, unsigned port) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, host.c_str(), &ipv4.sin_addr) == 1) {
        return Bytes(ipv4);
    }
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET6, host.c_str(), &ipv6.sin6_addr) == 1) {
        return Bytes(ipv6);
    }
    return "";
}

bool AcceptsConnection(const std::string& address, unsigned milliseconds) {
    // Winsock must be started before any socket call. The static runs this once, at the first
    // call, and a failure is remembered, so later calls return false too.
    static const bool socketsReady = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!socketsReady) {
        return false;
    }
    sockaddr_storage storage{};
    std::memcpy(&storage, address.data(), address.size());
    const SOCKET socket = WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return false;
    }
    u_long nonBlocking = 1;
    // Set before connect, which would otherwise block for the system's own timeout instead of the
    // caller's bound.
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    bool accepted = connect(socket, reinterpret_cast<const sockaddr*>(&storage),
                            static_cast<int>(address.size())) == 0;
    // This error means the attempt is still under way; with any other the answer stays false.
    if (!accepted && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        // select takes seconds and microseconds: 1500 ms becomes 1 and 500000.
        timeval bound{static_cast<long>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1000};
        // Winsock reports a failed connect in the third set, not as writable, so both sets are
        // watched. On a timeout select returns 0, and the sets are not looked at.
        accepted = select(0, nullptr, &writable, &failed, &bound) > 0 &&
                   FD_ISSET(socket, &writable) && !FD_ISSET(socket, &failed);
    }
    closesocket(socket);
    return accepted;
}

std::optional<long long> WrittenAt(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &found)) {
        return std::nullopt;
    }
    // The two 32-bit halves are joined into one count of 100 ns ticks since 1601.
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) |
        found.ftLastWriteTime.dwLowDateTime);
    // Moves the origin to 1970 and turns ticks into milliseconds, 10000 to each: 50000 ticks past
    // the epoch give 5.
    return (ticks - EPOCH_IN_TICKS) / 10000;
}
