// A windowed program that shows its main window the usual way, with the
// nCmdShow it was started with, then writes "visible 1" or "visible 0" to
// %RAVLO_PROBE_REPORT% (whole, then renamed into place). With
// %RAVLO_PROBE_SLEEP% it keeps the window that many seconds, or until the
// window is asked to close (WM_CLOSE), and ends with it.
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
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM first,
                                 LPARAM second) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
        }
        return DefWindowProcA(window, message, first, second);
    };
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

    if (!probe_report::WriteWhole(path, visible ? "visible 1\n" : "visible 0\n")) {
        return 2;
    }
    const char* seconds = std::getenv("RAVLO_PROBE_SLEEP");
    if (seconds == nullptr) {
        DestroyWindow(window);
        return 0;
    }
    SetTimer(window, 1, static_cast<UINT>(std::atoi(seconds)) * 1000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) {
            DestroyWindow(window);
        }
        DispatchMessageA(&message);
    }
    return 0;
}
