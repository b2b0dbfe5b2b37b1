// placement_win32.cpp - measures the desktop, applies placeWindow and creates the window.
// Where the window goes is placement.cpp's; this file only turns it into Win32 calls.
#include "placement_win32.h"

#include "os_win32.h"
#include "placement.h"

HWND createPlacedWindow(const wchar_t* className, const Text& title, int32_t& width,
                        int32_t& height, int32_t depth) {
    bool windowed = depth == 0;
    DWORD style =
        windowed ? WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX : WS_POPUP | WS_VISIBLE;
    RECT frame = {0, 0, 0, 0};
    if (windowed) {
        // Only the right and bottom edges count; a desktop's left and top are 0 anyway.
        RECT desktop = {0, 0, 0, 0};
        GetWindowRect(GetDesktopWindow(), &desktop);
        ScreenPoint at = placeWindow(title, width, height, desktop.right, desktop.bottom);
        frame = {at.x, at.y, wrappingAdd(at.x, width), wrappingAdd(at.y, height)};
        AdjustWindowRect(&frame, style, FALSE);
    }
    HWND window = CreateWindowExW(0, className, wideText(title).c_str(), style, frame.left,
                                  frame.top, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return nullptr;
    if (windowed) {
        // The system may not give the size asked for (a frame larger than the screen is
        // shrunk): from here on the client area's real size is the surface's.
        RECT client = {0, 0, 0, 0};
        GetClientRect(window, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
    }
    return window;
}
