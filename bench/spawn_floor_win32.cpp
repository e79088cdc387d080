// The floor for ravlo.exe's whole-process benchmark: the least a Windows
// program can do to start another as ravlo does and report its PID: one
// CreateProcessA with ravlo's flags and start-up record, and one printf.
#include <windows.h>

#include <cstdio>

int main() {
    // The command line after this program's own name.
    char* line = GetCommandLineA();
    for (bool quoted = false; *line != '\0' && (quoted || (*line != ' ' && *line != '\t'));
         ++line) {
        quoted = quoted != (*line == '"');
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    if (*line == '\0') {
        return 0;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("Error when trying to create process\n%lu\n", GetLastError());
        return 0;
    }
    std::printf("Process started: PID:%lu\n", process.dwProcessId);
    return 0;
}
