// What the whole-process timers share: every command in turn, round-robin, so
// that drift in the machine's load falls on all of them alike; a tenth of the
// runs first, as a warm-up; a pause after each run; and one line per command,
// its name and its median time per run in microseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <thread>
#include <vector>

namespace round_robin {

// Command has a name and a vector of microseconds; timeOne(command) times one
// run of it.
template <typename Command, typename TimeOne>
void TimeInTurn(int runs, std::vector<Command>& commands, TimeOne timeOne) {
    for (int run = -runs / 10; run < runs; ++run) {
        for (Command& command : commands) {
            const double time = timeOne(command);
            // Let what the command started (and left running) finish, so the
            // next run starts on a quiet machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (run >= 0) {
                command.microseconds.push_back(time);
            }
        }
    }
}

inline double Median(std::vector<double> times) {
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

template <typename Command>
void PrintMedians(const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        std::printf("%s %.1f\n", command.name.c_str(), Median(command.microseconds));
    }
}

}  // namespace round_robin
