// Times how long `ravlo.exe --stop` takes to return once the program it
// stops has ended, under Wine or Windows: each run starts this program
// itself (with "--serve": it waits to be ended) through ravlo.exe with a pid
// file, opens it, runs the stop, and takes the moment the program's handle
// is signalled and the moment the stop has exited. A program with neither
// console nor window is ended by force at once, so the figure is what
// ravlo.exe spends noticing the end, removing the file and reporting.
// Prints the median, the 90th percentile and the whole stop's median, in
// microseconds.
//
//   time_stops_win32 RUNS RAVLO.EXE FOLDER
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "now_win32.h"
#include "percentile.h"
#include "start_win32.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--serve") {
        Sleep(60000);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: time_stops_win32 RUNS RAVLO.EXE FOLDER\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string ravlo = std::string("\"") + argv[2] + "\"";
    const std::string file = std::string(argv[3]) + "\\bench.pid";
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<double> afterEnd;
    std::vector<double> whole;
    for (int run = 0; run < runs; ++run) {
        const HANDLE start = Start(ravlo + " --pid-file \"" + file + "\" \"" + self + "\" --serve");
        WaitForSingleObject(start, INFINITE);
        CloseHandle(start);
        unsigned long pid = 0;
        if (FILE* record = std::fopen(file.c_str(), "r")) {
            if (std::fscanf(record, "%lu", &pid) != 1) {
                pid = 0;
            }
            std::fclose(record);
        }
        const HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (program == nullptr) {
            std::fprintf(stderr, "no program under %s\n", file.c_str());
            return 1;
        }
        const double began = NowMicroseconds();
        const HANDLE stop = Start(ravlo + " --stop \"" + file + "\"");
        WaitForSingleObject(program, INFINITE);
        const double end = NowMicroseconds();
        WaitForSingleObject(stop, INFINITE);
        const double returned = NowMicroseconds();
        CloseHandle(program);
        CloseHandle(stop);
        afterEnd.push_back(returned - end);
        whole.push_back(returned - began);
    }
    std::printf(
        "after the end: median %.0f us, 90th percentile %.0f us; whole stop: median %.0f "
        "us\n",
        Percentile(afterEnd, 0.5), Percentile(afterEnd, 0.9), Percentile(whole, 0.5));
    return 0;
}
