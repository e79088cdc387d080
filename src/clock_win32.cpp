#include "clock.h"

#include <windows.h>

long long BootMilliseconds() { return static_cast<long long>(GetTickCount64()); }

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }
