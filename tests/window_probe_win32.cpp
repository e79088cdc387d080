// A windowed program that shows its main window the usual way, with the
// nCmdShow it was started with, then writes "visible 1" or "visible 0" to
// %RAVLO_PROBE_REPORT% (whole, then renamed into place).
#include <windows.h>

#include <cstdlib>

#include "probe_report.h"

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the system names them
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const char* path = std::getenv("RAVLO_PROBE_REPORT");
    if (path == nullptr) {
        return 2;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "RavloWindowProbe";
    if (RegisterClassA(&windowClass) == 0) {
        return 2;
    }
    HWND window =
        CreateWindowA("RavloWindowProbe", "ravlo window probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 2;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    const bool visible = IsWindowVisible(window) != FALSE;

    DestroyWindow(window);
    return probe_report::WriteWhole(path, visible ? "visible 1\n" : "visible 0\n") ? 0 : 2;
}
