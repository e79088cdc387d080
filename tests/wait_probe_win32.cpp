// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

#include "wait_probe.h"

void PauseMs(unsigned milliseconds) { Sleep(milliseconds); }

bool Listen(unsigned port) {
    WSADATA data;
    // Socket calls fail until WSAStartup has succeeded; Winsock then stays started until the
    // process ends.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return false;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing here calls accept: the system completes connections itself and queues them, so a
    // client's connect succeeds.
    return listener != INVALID_SOCKET &&
           bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           listen(listener, 16) == 0;
}

void GoOnInTheBackground(int argc, char** argv, int next) {
    std::fflush(stdout);
    // The rest of the steps, as a program of their own; the words hold no
    // blanks or quotes in the tests.
    std::string line = "\"";
    line += argv[0];
    line += '"';
    for (int index = next; index < argc; ++index) {
        line += " ";
        line += argv[index];
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no handles inherited, the new process does not hold open a pipe that this one writes
    // to.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
        ExitProcess(97);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(0);
}

void EndByForce() {
    // TerminateProcess skips the C runtime's own flush, so text still buffered would be lost.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 9);
    ExitProcess(96);
}
