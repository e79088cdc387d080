// What the black-box tests of ravlo.exe and ravlow.exe share: each test runs
// for both executables; running them, reading their reports (standard output
// is in text mode, so each "\n" arrives as "\r\n"), and the files and
// processes the tests look at.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32_harness.h"

namespace tool_win32 {

using namespace win32_harness;

inline const std::string PROBE = BuiltProgram("probe_win32.exe");

inline std::string AsConsoleText(const std::string& text) {
    std::string translated;
    for (const char character : text) {
        if (character == '\n') {
            translated += '\r';
        }
        translated += character;
    }
    return translated;
}

// The PID in a start report, or 0 when the output is anything else.
inline DWORD StartedPid(const std::string& output) {
    unsigned long pid = 0;
    if (std::sscanf(output.c_str(), "Process started: PID:%lu", &pid) != 1 ||
        output != AsConsoleText("Process started: PID:" + std::to_string(pid) + "\n")) {
        ADD_FAILURE() << "not a start report: " << output;
        return 0;
    }
    return pid;
}

inline void ExpectQuietExit(const RunResult& result, DWORD exitCode) {
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_EQ(result.errors, "");
}

inline void ExpectQuietSuccess(const RunResult& result) { ExpectQuietExit(result, 0); }

// The probe's report of the start that the tool's output reports; the PID
// printed must be the probe's.
inline Report ReportOfStart(const RunResult& result, const std::string& report) {
    ExpectQuietSuccess(result);
    const DWORD pid = StartedPid(result.output);
    Report received = AwaitReport(report);
    EXPECT_EQ(Value(received, "pid"), std::to_string(pid));
    return received;
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(FromUtf8(path).c_str(), std::ios::binary) << text;
}

// Each test runs for ravlo.exe and for ravlow.exe.
class Tool : public ::testing::TestWithParam<const char*> {
protected:
    // The tool's command line with the given arguments, in UTF-8.
    static std::string Run(const std::string& arguments) {
        std::string line = "\"";
        line += BuiltProgram(GetParam());
        line += arguments.empty() ? "\"" : "\" ";
        return line + arguments;
    }
};

// Every test of the suite, for both executables, named after them. Each
// test program has one file that includes this header.
INSTANTIATE_TEST_SUITE_P(Executables, Tool, ::testing::Values("ravlo.exe", "ravlow.exe"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A folder of the test's own under the temporary folder, for one executable.
inline std::string FreshFolder(const std::string& name) {
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    std::string folder = temporary + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(GetTickCount());
    EXPECT_TRUE(CreateDirectoryW(FromUtf8(folder).c_str(), nullptr)) << GetLastError();
    return folder;
}

inline std::string Contents(const std::string& path) {
    std::ifstream file(FromUtf8(path).c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted, but for the lock files that pid files keep
// beside them for good.
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = entry.cFileName;
        const std::string lock = ".ravlo-lock";
        const bool isLock = name.size() > lock.size() &&
                            name.compare(name.size() - lock.size(), lock.size(), lock) == 0;
        if (name != "." && name != ".." && !isLock) {
            names.push_back(name);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the file's times that many hours away from now, as a clock set
// forward or back between two starts would make them look; or its last
// write alone, where creation stays as it was.
enum class Times { All, LastWrite };
inline void MoveFileTime(const std::string& path, int hours, Times times = Times::All) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER moved{{now.dwLowDateTime, now.dwHighDateTime}};
    moved.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(hours) * 36000000000LL);
    const FILETIME time{moved.LowPart, moved.HighPart};
    const FILETIME* const all = times == Times::All ? &time : nullptr;
    EXPECT_TRUE(SetFileTime(file, all, all, &time)) << GetLastError();
    CloseHandle(file);
}

// Ends the process and waits until it has gone.
inline void EndProcess(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr) << GetLastError();
    TerminateProcess(process, 1);
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// Waits until the process has ended by itself (30 s at most).
inline void AwaitEnd(DWORD pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
        EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

// A start whose program runs already: one line, and no error.
inline std::string AlreadyRunning(const std::string& file, DWORD pid) {
    return AsConsoleText(file + ": already running as PID:" + std::to_string(pid) + "\n");
}

}  // namespace tool_win32
