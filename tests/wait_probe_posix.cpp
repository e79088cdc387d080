/*
 * Carries out the probe's pauses, listening and two kinds of ending with POSIX calls, and starts
 * itself again through /proc/self/exe.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "wait_probe.h"

void PauseMs(unsigned milliseconds) {
    timespec pause{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1'000'000};
    // A signal cuts nanosleep short and leaves the rest in pause, so the loop sleeps only what
    // remains.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

bool Listen(unsigned port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return listener >= 0 &&
           bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           listen(listener, 16) == 0;
}

void GoOnInTheBackground(int argc, char** argv, int next) {
    // _exit and execv both drop text still buffered, so it goes out first.
    std::fflush(stdout);
    if (fork() != 0) {
        _exit(0);
    }
    // The rest of the steps, as a program of their own.
    argv[next - 1] = argv[0];
    // With next = 2, argv[1] becomes the program name and argv[2] the new program's first step.
    execv("/proc/self/exe", argv + next - 1);
    (void)argc;
    _exit(97);
}

void EndByForce() {
    std::fflush(stdout);
    raise(SIGKILL);
    _exit(96);
}
