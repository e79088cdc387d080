// What the Windows tests share: where the built programs are, running a
// command line with its output captured, and reading a probe's report.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "probe_report.h"

namespace win32_harness {

// The tests, ravlo.exe and the probes are built into one directory.
inline std::string BuiltProgram(const std::string& name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1) + name;
}

// A report path no probe has written yet, handed to the probes through the
// environment they inherit.
inline std::string FreshReportPath() {
    static int counter = 0;
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    std::string path = std::string(directory) + "ravlo-probe-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
                       ".txt";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("RAVLO_PROBE_REPORT", path.c_str());
    return path;
}

using namespace probe_report;

inline Report AwaitReport(const std::string& path) {
    const std::optional<Report> report = ReadWhenWritten(path, std::chrono::seconds(20));
    if (!report) {
        ADD_FAILURE() << "no probe report at " << path;
    }
    return report.value_or(Report{});
}

// The system's own text for an error code, asked for here independently of the
// code under test: the system itself puts the insert, if any, where its text
// says %1.
inline std::string SystemText(DWORD error, const std::string& insert = "") {
    char* text = nullptr;
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, reinterpret_cast<va_list*>(inserts));
    std::string description(text != nullptr ? text : "", length);
    LocalFree(text);
    return description;
}

// The same without its line end, as ravlo's own lines carry it (all but the
// report of a failed start).
inline std::string SystemLine(DWORD error) {
    std::string line = SystemText(error);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

struct RunResult {
    std::string output;
    std::string errors;
    DWORD exitCode = 0xFFFFFFFF;
};

inline std::string ReadToEnd(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
    return text;
}

inline std::wstring FromUtf8(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

// Runs a command line, given in UTF-8, with its standard output and error on
// pipes, and waits for it. The pipes reach their end only once every holder
// has closed them. Its standard input is a pipe held open until it has
// ended, as a terminal or a pipeline would be: never the null device, which
// its program's own input must be whatever the caller's is. With a console
// of its own, the program has one that it could pass on.
inline RunResult RunCommandLineOnce(const std::string& commandLine, bool withConsole) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE inputRead, inputWrite, outputRead, outputWrite, errorRead, errorWrite;
    RunResult result;
    if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0) ||
        !CreatePipe(&outputRead, &outputWrite, &inheritable, 0) ||
        !CreatePipe(&errorRead, &errorWrite, &inheritable, 1 << 20)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return result;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorWrite;
    PROCESS_INFORMATION process = {};
    std::wstring wideLine = FromUtf8(commandLine);
    // Wine's own start of a process fails now and then with
    // ERROR_INTERNAL_ERROR on a loaded machine (once in some thousand
    // starts): that is the harness's start, not the one under test, so it
    // is tried again.
    BOOL started = FALSE;
    for (int tries = 0; tries < 5 && !started; ++tries) {
        started = CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE,
                                 withConsole ? CREATE_NEW_CONSOLE : 0, nullptr, nullptr, &startup,
                                 &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    CloseHandle(errorWrite);
    if (!started) {
        ADD_FAILURE() << "could not run " << commandLine << ": " << GetLastError();
    } else {
        result.output = ReadToEnd(outputRead);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    result.errors = ReadToEnd(errorRead);
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    CloseHandle(errorRead);
    return result;
}

// The same, run again (up to five times in all) where the command reported
// Wine's ERROR_INTERNAL_ERROR from a start of its own: Wine fails a process
// start so now and then on a loaded machine, and the command then started
// nothing, so running it again changes nothing else.
inline RunResult RunCommandLine(const std::string& commandLine, bool withConsole = false) {
    // Without its line end: the report of a failed start turns the
    // system's CR LF into CR CR LF.
    const std::string internalError = SystemLine(ERROR_INTERNAL_ERROR);
    RunResult result = RunCommandLineOnce(commandLine, withConsole);
    for (int tries = 1; tries < 5 && !internalError.empty() &&
                        result.output.find(internalError) != std::string::npos;
         ++tries) {
        result = RunCommandLineOnce(commandLine, withConsole);
    }
    return result;
}

}  // namespace win32_harness
