// A program for the tests of the wait after a start (--wait, --ready): it
// runs the steps its arguments give, in order, so that each case says what
// its program does:
//   lines N      writes "line 1" to "line N" to its standard output
//   say TEXT     writes TEXT and a newline to its standard output
//   pause MS     pauses that many milliseconds
//   listen PORT  accepts connections on 127.0.0.1:PORT from then on
//   touch PATH   writes the file PATH
//   stamp PATH   writes the moment on the steady clock, in nanoseconds, to
//                PATH (for the benchmark of the wait)
//   background   goes on in a new process and ends this one with status 0
//   exit CODE    ends with that exit status
//   kill         ends by force
// After the last step it stays a minute, then ends with status 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "wait_probe.h"

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string step = argv[index];
        const char* value = index + 1 < argc ? argv[index + 1] : "";
        if (step == "background") {
            GoOnInTheBackground(argc, argv, index + 1);
        } else if (step == "kill") {
            EndByForce();
        }
        ++index;  // every other step has a value
        if (step == "lines") {
            for (int line = 1; line <= std::atoi(value); ++line) {
                std::printf("line %d\n", line);
            }
        } else if (step == "say") {
            std::printf("%s\n", value);
        } else if (step == "pause") {
            PauseMs(static_cast<unsigned>(std::atoi(value)));
        } else if (step == "listen") {
            if (!Listen(static_cast<unsigned>(std::atoi(value)))) {
                return 98;
            }
        } else if (step == "touch") {
            std::ofstream(value, std::ios::binary) << "up\n";
        } else if (step == "stamp") {
            std::ofstream(value, std::ios::binary)
                << std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
        } else if (step == "exit") {
            std::fflush(stdout);
            return std::atoi(value);
        } else {
            return 99;
        }
        std::fflush(stdout);
    }
    PauseMs(60000);
    return 0;
}
