// The cases of the wait's timers (time_waits.cpp, time_waits_win32.cpp):
// each run starts ravlo with the wait probe, which writes the moment on the
// steady clock (the same in every process) just before it ends or becomes
// ready, 50 ms after its start; the figure is from that moment to the
// moment ravlo's exit is seen. Prints, for each case, the median and the
// 90th percentile in milliseconds.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"

// run: runs the words (ravlo, its options, the probe and its steps) to
// their end; the moment the end was seen, on the steady clock.
template <typename Run>
void TimeWaits(int runs, const std::string& ravlo, const std::string& probe,
               const std::string& folder, const std::string& separator, Run run) {
    const std::string stamp = folder + separator + "stamp";
    const std::string flag = folder + separator + "up.flag";
    const std::string port = "18431";
    const struct {
        const char* what;
        std::vector<std::string> ready;
        std::vector<std::string> event;  // the step after the stamp
    } cases[] = {
        {"end", {}, {"exit", "3"}},
        {"tcp", {"--ready", "tcp:" + port}, {"listen", port}},
        {"text", {"--ready", "text:up"}, {"say", "up"}},
        {"file", {"--ready", "file:" + flag}, {"touch", flag}},
    };
    for (const auto& testCase : cases) {
        std::vector<double> after;
        for (int round = 0; round < runs; ++round) {
            std::remove(flag.c_str());
            std::vector<std::string> words = {ravlo, "--output", folder + separator + "out.log",
                                              "--wait", "60"};
            words.insert(words.end(), testCase.ready.begin(), testCase.ready.end());
            words.insert(words.end(), {probe, "pause", "50", "stamp", stamp});
            words.insert(words.end(), testCase.event.begin(), testCase.event.end());
            words.insert(words.end(), {"pause", "200", "exit", "0"});
            const auto returned = run(words);
            long long stamped = 0;
            std::ifstream(stamp) >> stamped;
            const auto since = returned.time_since_epoch() - std::chrono::nanoseconds(stamped);
            after.push_back(std::chrono::duration<double, std::milli>(since).count());
            // The probe ends 200 ms after its step: the next run's port is free.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        std::printf("%-5s median %.2f ms, p90 %.2f ms\n", testCase.what, Percentile(after, 0.5),
                    Percentile(after, 0.9));
    }
}
