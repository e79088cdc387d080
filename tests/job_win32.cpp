// Runs a command line inside a job, as an SSH server, a CI agent or a
// terminal host runs the programs it starts:
//
//   job_win32 KIND COMMAND-LINE
//
// KIND is one of
//   none       no job at all
//   breakaway  a job that kills its processes when it closes and allows
//              breakaway (as OpenSSH for Windows makes for each session)
//   silent     a job whose children leave it without asking
//   confined   a job that kills its processes when it closes and allows no
//              breakaway
//   nested     two jobs, one inside the other, both allowing breakaway
//
// The command gets the harness's standard streams and the harness ends with
// the command's exit code. When RAVLO_JOB_HOLD_FOR names a file, the jobs
// stay open until that file exists (20 s at most), so that a program started
// from the command can answer before its job closes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The rest of a command line after its first word.
const char* AfterFirstWord(const char* line) {
    bool quoted = false;
    for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line) {
        if (*line == '"') {
            quoted = !quoted;
        }
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return line;
}

HANDLE JobWith(DWORD limits) {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information = {};
    information.BasicLimitInformation.LimitFlags = limits;
    if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                                   &information, sizeof information)) {
        std::fprintf(stderr, "job_win32: cannot make a job: %lu\n", GetLastError());
        std::exit(3);
    }
    return job;
}

// The jobs of a kind, outermost first.
std::vector<HANDLE> JobsOfKind(const std::string& kind) {
    constexpr DWORD KILL_ON_CLOSE = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (kind == "none") {
        return {};
    }
    if (kind == "breakaway") {
        return {JobWith(KILL_ON_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK)};
    }
    if (kind == "silent") {
        return {JobWith(KILL_ON_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK)};
    }
    if (kind == "confined") {
        return {JobWith(KILL_ON_CLOSE)};
    }
    if (kind == "nested") {
        return {JobWith(KILL_ON_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK),
                JobWith(KILL_ON_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK)};
    }
    std::fprintf(stderr, "job_win32: no job of kind %s\n", kind.c_str());
    std::exit(3);
}

void HoldUntilAnswered() {
    const char* file = std::getenv("RAVLO_JOB_HOLD_FOR");
    for (int waited = 0; file != nullptr && waited < 20000; waited += 50) {
        if (GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES) {
            return;
        }
        Sleep(50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: job_win32 KIND COMMAND-LINE\n");
        return 3;
    }
    const std::vector<HANDLE> jobs = JobsOfKind(argv[1]);
    std::string commandLine = AfterFirstWord(AfterFirstWord(GetCommandLineA()));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Wine's start of a process fails now and then with ERROR_INTERNAL_ERROR
    // on a loaded machine: tried again, as it is no part of what is tested.
    BOOL started = FALSE;
    for (int tries = 0; tries < 5 && !started; ++tries) {
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (!started) {
        std::fprintf(stderr, "job_win32: cannot run %s: %lu\n", commandLine.c_str(),
                     GetLastError());
        return 3;
    }
    for (const HANDLE job : jobs) {
        if (!AssignProcessToJobObject(job, process.hProcess)) {
            std::fprintf(stderr, "job_win32: cannot put the command in its job: %lu\n",
                         GetLastError());
            TerminateProcess(process.hProcess, 3);
            return 3;
        }
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 3;
    GetExitCodeProcess(process.hProcess, &exitCode);
    HoldUntilAnswered();
    for (const HANDLE job : jobs) {
        CloseHandle(job);
    }
    return static_cast<int>(exitCode);
}
