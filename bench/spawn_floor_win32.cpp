// The floor for ravlo.exe's whole-process benchmark: the least a Windows
// program can do to start another as ravlo does and report its PID: one
// CreateProcessA with ravlo's flags and start-up record, and one printf.
// With --hidden-console first, the start that ravlo.exe --hidden-console
// makes: CREATE_NO_WINDOW, standard input on NUL, and that handle alone
// inherited through the attribute list.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The command line after its first word.
char* AfterFirstWord(char* line) {
    for (bool quoted = false; *line != '\0' && (quoted || (*line != ' ' && *line != '\t'));
         ++line) {
        quoted = quoted != (*line == '"');
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return line;
}

}  // namespace

int main() {
    char* line = AfterFirstWord(GetCommandLineA());
    const bool hiddenConsole = std::strncmp(line, "--hidden-console ", 17) == 0;
    if (hiddenConsole) {
        line = AfterFirstWord(line);
    }
    if (*line == '\0') {
        return 0;
    }
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof(STARTUPINFOA);
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    DWORD flags = DETACHED_PROCESS;
    alignas(void*) char attributes[256];
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE input = nullptr;
    if (hiddenConsole) {
        input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr);
        SIZE_T size = sizeof attributes;
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
        InitializeProcThreadAttributeList(list, 1, 0, &size);
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &input, sizeof input,
                                  nullptr, nullptr);
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input;
        startup.lpAttributeList = list;
        flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, hiddenConsole, flags, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
        std::printf("Error when trying to create process\n%lu\n", GetLastError());
        return 0;
    }
    std::printf("Process started: PID:%lu\n", process.dwProcessId);
    return 0;
}
