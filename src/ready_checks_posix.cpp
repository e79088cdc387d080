// Readiness as a POSIX system shows it: see ready_checks.h.
#include "ready_checks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "io_posix.h"

namespace {

// The string's length is the structure's size, which connect later takes as the address length, so
// v4 and v6 need no separate marking.
template <typename Address>
std::string Bytes(const Address& address) {
    return {reinterpret_cast<const char*>(&address), sizeof address};
}

}  // namespace

std::string IpAddress(const std::string& host, unsigned port) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton gives 1 only for a valid address of that family, so a v4 failure simply leads on
    // to v6.
    if (inet_pton(AF_INET, host.c_str(), &ipv4.sin_addr) == 1) {
        return Bytes(ipv4);
    }
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, host.c_str(), &ipv6.sin6_addr) == 1) {
        return Bytes(ipv6);
    }
    return "";
}

bool AcceptsConnection(const std::string& address, unsigned milliseconds) {
    // The bytes are copied into storage aligned for either family, and the family is read from
    // there.
    sockaddr_storage storage{};
    std::memcpy(&storage, address.data(), address.size());
    const int socket =
        ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket < 0) {
        return false;
    }
    bool accepted = connect(socket, reinterpret_cast<const sockaddr*>(&storage),
                            static_cast<socklen_t>(address.size())) == 0;
    // A non-blocking connect usually reports that it is under way; another error, such as an
    // immediate refusal, leaves the answer false.
    if (!accepted && errno == EINPROGRESS) {
        pollfd connected{socket, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Becoming writable only means that the attempt has finished, and SO_ERROR tells how: 0 is
        // a connection. A poll that times out returns 0 and counts as not accepted.
        accepted = RetryInterrupted(
                       [&] { return poll(&connected, 1, static_cast<int>(milliseconds)); }) == 1 &&
                   getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(socket);
    return accepted;
}

std::optional<long long> WrittenAt(const std::string& path) {
    struct stat found {};
    // lstat judges a symbolic link by its own owner, not by that of the file it points to.
    if (lstat(path.c_str(), &found) != 0 || (found.st_uid != getuid() && found.st_uid != 0)) {
        return std::nullopt;
    }
    return static_cast<long long>(found.st_mtim.tv_sec) * 1000 + found.st_mtim.tv_nsec / 1'000'000;
}
