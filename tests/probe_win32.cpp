// A console program for ravlo.exe to start: it writes down what it received
// to %RAVLO_PROBE_REPORT% (written whole, then renamed into place), one
// "key value" line per fact, strings in hex so that any byte survives; its
// wide command line in UTF-8. It says one line on its standard output and one
// on its standard error, where it has them, and with %RAVLO_PROBE_SLEEP% it
// then stays alive that many seconds. With %RAVLO_PROBE_AGAIN%, it writes a
// line more on each once that file exists. A handle named in %RAVLO_PROBE_HANDLE%
// that it holds gets a line written to it, so that a leak shows at the other
// end of a pipe too. With %RAVLO_PROBE_IGNORE_CTRL% it ignores Ctrl+C and
// Ctrl+Break. With %RAVLO_PROBE_EXIT% it ends with that exit status. With
// %RAVLO_PROBE_LISTEN% it accepts connections on that port first.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "probe_report.h"
#include "wait_probe.h"

namespace {

// What a standard handle is: the console's own, another character device
// (NUL), a file, a pipe, or none at all.
std::string KindOf(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "none";
    }
    if (GetConsoleMode(handle, &mode)) {
        return "console";
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_DISK:
            return "file";
        case FILE_TYPE_PIPE:
            return "pipe";
        default:
            return "other";
    }
}

// What one read of standard input gives, where a read cannot wait for ever:
// "end" (end of file at once, as the null device gives), "data", or
// "failed"; "unread" for a pipe or a console, which could hold the probe.
std::string ReadOfInput() {
    const std::string kind = KindOf(STD_INPUT_HANDLE);
    if (kind != "char" && kind != "file") {
        return "unread";
    }
    char byte = 0;
    DWORD count = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr)) {
        return "failed";
    }
    return count == 0 ? "end" : "data";
}

// Once the file exists (60 s at most), one more line on each standard
// stream, each in one write, naming this process.
void WriteAgain(const char* path) {
    for (int tries = 0; tries < 12000 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
         ++tries) {
        Sleep(5);
    }
    const std::string pid = std::to_string(GetCurrentProcessId());
    for (const auto& [stream, name] :
         {std::pair{STD_OUTPUT_HANDLE, "output"}, std::pair{STD_ERROR_HANDLE, "error"}}) {
        const std::string line = "probe_win32 " + pid + " again on its standard " + name + "\r\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(stream), line.data(), static_cast<DWORD>(line.size()), &written,
                  nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("RAVLO_PROBE_REPORT");
    if (path == nullptr) {
        return 2;
    }
    // A program that ignores Ctrl+C and Ctrl+Break, set before it reports.
    if (std::getenv("RAVLO_PROBE_IGNORE_CTRL") != nullptr) {
        SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    }
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    std::string report = "commandline " + probe_report::Hex(GetCommandLineA()) + "\n";
    // The wide command line holds every character, whatever the code page.
    const wchar_t* wide = GetCommandLineW();
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                        nullptr);
    utf8.pop_back();  // the NUL
    report += "widecommandline " + probe_report::Hex(utf8) + "\n";
    for (int index = 0; index < argc; ++index) {
        report += "arg " + probe_report::Hex(argv[index]) + "\n";
    }
    report += "pid " + std::to_string(GetCurrentProcessId()) + "\n";
    report += std::string("console ") + (GetConsoleWindow() != nullptr ? "yes" : "no") + "\n";
    // A handle the caller made inheritable and named in the environment.
    if (const char* value = std::getenv("RAVLO_PROBE_HANDLE")) {
        // The handle's value, as the caller wrote it down.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const auto handle = reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 10)));
        DWORD flags = 0;
        const bool held = GetHandleInformation(handle, &flags);
        report += std::string("handle ") + (held ? "inherited" : "absent") + "\n";
        DWORD written = 0;
        WriteFile(handle, "leaked\n", 7, &written, nullptr);
    }
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob)) {
        report += std::string("job ") + (inJob ? "yes" : "no") + "\n";
    }
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    report += "folder " + probe_report::Hex(folder) + "\n";
    report += "flags " + std::to_string(startup.dwFlags) + "\n";
    report += "input " + KindOf(STD_INPUT_HANDLE) + "\n";
    report += "inputread " + ReadOfInput() + "\n";
    report += "output " + KindOf(STD_OUTPUT_HANDLE) + "\n";
    report += "error " + KindOf(STD_ERROR_HANDLE) + "\n";
    report += "show " + std::to_string(startup.wShowWindow) + "\n";

    // A server: it accepts connections on that port of the loopback.
    if (const char* port = std::getenv("RAVLO_PROBE_LISTEN")) {
        if (!Listen(static_cast<unsigned>(std::atoi(port)))) {
            return 3;
        }
    }
    std::puts("probe_win32 on its standard output");
    std::fputs("probe_win32 on its standard error\n", stderr);
    std::fflush(nullptr);
    if (!probe_report::WriteWhole(path, report)) {
        return 2;
    }
    if (const char* again = std::getenv("RAVLO_PROBE_AGAIN")) {
        WriteAgain(again);
    }
    if (const char* seconds = std::getenv("RAVLO_PROBE_SLEEP")) {
        Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
    }
    const char* status = std::getenv("RAVLO_PROBE_EXIT");
    return status != nullptr ? std::atoi(status) : 0;
}
