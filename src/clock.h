// The boot's clock, and the pauses of ravlo's waits. Each platform has its
// own implementation beside this header (clock_posix.cpp, clock_win32.cpp);
// the build picks one.
#pragma once

// Milliseconds on the boot's clock, which every process reads alike and
// nobody sets: the time a stop's notice holds is read on it.
long long BootMilliseconds();

// Milliseconds since 1970 on the wall clock, which files' times are read on.
long long WallMilliseconds();

// Sleeps that long.
void PauseMilliseconds(unsigned milliseconds);

// How every wait that polls pauses: from 1 ms, doubled each time up to
// 20 ms, so that it ends within a few milliseconds of what it waits for and
// a long wait costs little.
constexpr unsigned FIRST_PAUSE_MS = 1;
constexpr unsigned NextPause(unsigned pause) { return pause * 2 < 20 ? pause * 2 : 20; }
