// Times whole commands on Windows the way a caller experiences them: from
// creating the command's process until it has exited, round-robin over the
// commands so that drift in the machine's load falls on all of them alike.
// After each run it waits for the program that the command reported
// starting ("Process started: PID:N" on its standard output) and for every
// other process that the run made (a console host) to end, so that no run
// shares the machine with the last one's processes: under Wine they go on
// for tens of milliseconds after the command has exited. Prints one line per
// command, tab-separated: its name, the median time per run until the
// command exited, and the median time until every process of the run had
// ended, in microseconds. With %RAVLO_BENCH_FRESH%, that file is removed
// before each run, untimed.
//
//   time_starts_win32 RUNS NAME COMMAND-LINE [NAME COMMAND-LINE]...
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "now_win32.h"
#include "round_robin.h"

namespace {

struct Command {
    std::string name;
    std::string line;
    std::vector<double> microseconds;  // until the command exited
    std::vector<double> untilQuiet;    // until every process of the run had ended
};

// Waits for the program whose start the report names, if it still runs.
void AwaitStartedProgram(HANDLE report) {
    char text[256];
    DWORD count = 0;
    if (!ReadFile(report, text, sizeof text - 1, &count, nullptr)) {
        return;
    }
    text[count] = '\0';
    unsigned long pid = 0;
    if (std::sscanf(text, "Process started: PID:%lu", &pid) != 1) {
        std::fprintf(stderr, "not a start report: %s\n", text);
        std::exit(1);
    }
    if (const HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(program, 10000);
        CloseHandle(program);
    }
}

// How many processes there are now.
std::size_t ProcessCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    std::size_t count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Waits, 5 s at most, until no more processes run than before the run.
void AwaitQuiet(std::size_t processesBefore) {
    for (int tries = 0; tries < 5000 && ProcessCount() > processesBefore; ++tries) {
        Sleep(1);
    }
}

double TimeOneRun(Command& command, HANDLE quiet) {
    const std::size_t processesBefore = ProcessCount();
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE reportRead = nullptr;
    HANDLE reportWrite = nullptr;
    if (!CreatePipe(&reportRead, &reportWrite, &inheritable, 4096)) {
        std::fprintf(stderr, "CreatePipe: error %lu\n", GetLastError());
        std::exit(1);
    }
    SetHandleInformation(reportRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = quiet;
    startup.hStdOutput = reportWrite;
    startup.hStdError = quiet;
    PROCESS_INFORMATION process;
    std::string line = command.line;
    // A file that every run finds missing, such as a pid file not made yet:
    // removed before the clock starts.
    if (const char* fresh = std::getenv("RAVLO_BENCH_FRESH")) {
        DeleteFileA(fresh);
    }
    const double start = NowMicroseconds();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "%s: error %lu\n", command.line.c_str(), GetLastError());
        std::exit(1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double end = NowMicroseconds();
    CloseHandle(reportWrite);
    AwaitStartedProgram(reportRead);
    AwaitQuiet(processesBefore);
    command.untilQuiet.push_back(NowMicroseconds() - start);
    CloseHandle(reportRead);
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
        commands.push_back({argv[index], argv[index + 1], {}, {}});
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const HANDLE quiet = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    round_robin::TimeInTurn(runs, commands,
                            [&](Command& command) { return TimeOneRun(command, quiet); });
    for (Command& command : commands) {
        // The warm-up's runs are not counted.
        command.untilQuiet.erase(command.untilQuiet.begin(),
                                 command.untilQuiet.end() - static_cast<std::ptrdiff_t>(runs));
        std::printf("%s\t%.1f\t%.1f\n", command.name.c_str(),
                    round_robin::Median(command.microseconds),
                    round_robin::Median(command.untilQuiet));
    }
    return 0;
}
