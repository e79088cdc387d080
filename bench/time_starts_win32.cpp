// Times whole commands on Windows the way a caller experiences them: from
// creating the command's process until it has exited, round-robin over the
// commands so that drift in the machine's load falls on all of them alike,
// with a pause after each run for whatever the command started. Standard
// output goes to NUL. Prints one line per command: its name and the median
// time per run in microseconds.
//
//   time_starts_win32 RUNS NAME COMMAND-LINE [NAME COMMAND-LINE]...
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "round_robin.h"

namespace {

struct Command {
    std::string name;
    std::string line;
    std::vector<double> microseconds;
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double TimeOneRun(const Command& command, HANDLE quiet) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = quiet;
    startup.hStdOutput = quiet;
    startup.hStdError = quiet;
    PROCESS_INFORMATION process;
    std::string line = command.line;
    const double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "%s: error %lu\n", command.line.c_str(), GetLastError());
        std::exit(1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double end = Now();
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (exitCode != 0) {
        std::fprintf(stderr, "%s failed with %lu\n", command.name.c_str(), exitCode);
        std::exit(1);
    }
    return end - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s RUNS NAME COMMAND-LINE [NAME COMMAND-LINE]...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (int index = 2; index + 1 < argc; index += 2) {
        commands.push_back({argv[index], argv[index + 1], {}});
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const HANDLE quiet = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    round_robin::TimeInTurn(runs, commands,
                            [&](const Command& command) { return TimeOneRun(command, quiet); });
    round_robin::PrintMedians(commands);
    return 0;
}
