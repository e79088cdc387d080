// The floor for ravlo.exe's whole-process benchmark: the least a Windows
// program can do to start another as ravlo does and report its PID: one
// CreateProcessA with ravlo's flags and start-up record, and one printf.
// With --hidden-console first, the start that ravlo.exe --hidden-console
// makes: CREATE_NO_WINDOW, standard input on NUL, and that handle alone
// inherited through the attribute list. With "--output FILE" first, the
// start that ravlo.exe --output makes: FILE opened to append as ravlo opens
// it, for standard output and error, beside the NUL input, both inherited
// through the list.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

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

HANDLE OpenInheritable(const char* path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inheritable, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main() {
    char* line = AfterFirstWord(GetCommandLineA());
    const bool hiddenConsole = std::strncmp(line, "--hidden-console ", 17) == 0;
    std::string output;
    if (hiddenConsole) {
        line = AfterFirstWord(line);
    } else if (std::strncmp(line, "--output ", 9) == 0) {
        char* file = AfterFirstWord(line);
        line = AfterFirstWord(file);
        output.assign(file, std::strcspn(file, " \t"));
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
    HANDLE handles[2] = {};
    DWORD count = 0;
    if (hiddenConsole || !output.empty()) {
        handles[count++] = OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        startup.StartupInfo.hStdInput = handles[0];
        if (!output.empty()) {
            handles[count++] =
                OpenInheritable(output.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
            startup.StartupInfo.hStdOutput = handles[1];
            startup.StartupInfo.hStdError = handles[1];
        }
        SIZE_T size = sizeof attributes;
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
        InitializeProcThreadAttributeList(list, 1, 0, &size);
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  count * sizeof(HANDLE), nullptr, nullptr);
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.lpAttributeList = list;
        flags =
            (hiddenConsole ? CREATE_NO_WINDOW : DETACHED_PROCESS) | EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, count > 0, flags, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
        std::printf("Error when trying to create process\n%lu\n", GetLastError());
        return 0;
    }
    std::printf("Process started: PID:%lu\n", process.dwProcessId);
    return 0;
}
