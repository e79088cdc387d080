#include "clock.h"

#include <time.h>

#include <cerrno>

long long BootMilliseconds() {
    timespec now{};
    // CLOCK_BOOTTIME goes on while the machine sleeps; a kernel before
    // 2.6.39 has only CLOCK_MONOTONIC.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

long long WallMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void PauseMilliseconds(unsigned milliseconds) {
    timespec pause{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1'000'000};
    // A signal cuts the pause short: the rest is slept.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
