// Times how long a start of ravlo.exe that waits (--wait, --ready) takes to
// return once what it waits for has happened: the program's end, or its
// readiness (see time_waits.h), under Wine or Windows, where the steady
// clock is the performance counter.
//
//   time_waits_win32 RUNS RAVLO.EXE WAIT_PROBE.EXE FOLDER
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "start_win32.h"
#include "time_waits.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: time_waits_win32 RUNS RAVLO.EXE WAIT_PROBE.EXE FOLDER\n");
        return 2;
    }
    TimeWaits(std::atoi(argv[1]), argv[2], argv[3], argv[4], "\\",
              [](const std::vector<std::string>& words) {
                  // The paths quoted, the rest as it is: no word holds a blank.
                  std::string line = "\"" + words[0] + "\"";
                  for (std::size_t word = 1; word < words.size(); ++word) {
                      line += " " + words[word];
                  }
                  const HANDLE process = Start(line);
                  WaitForSingleObject(process, INFINITE);
                  const auto ended = std::chrono::steady_clock::now();
                  CloseHandle(process);
                  return ended;
              });
    return 0;
}
