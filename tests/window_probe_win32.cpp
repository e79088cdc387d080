// A windowed program that shows its main window the usual way, with the
// nCmdShow it was started with, then writes "visible 1" or "visible 0" to
// %RAVLO_PROBE_REPORT%.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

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
    HWND window = CreateWindowA("RavloWindowProbe", "ravlo window probe", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                                instance, nullptr);
    if (window == nullptr) {
        return 2;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    const bool visible = IsWindowVisible(window) != FALSE;

    char partial[MAX_PATH + 16];
    std::snprintf(partial, sizeof partial, "%s.partial", path);
    FILE* file = std::fopen(partial, "wb");
    if (file == nullptr || std::fprintf(file, "visible %d\n", visible ? 1 : 0) < 0 ||
        std::fclose(file) != 0 || !MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING)) {
        return 2;
    }
    DestroyWindow(window);
    return 0;
}
