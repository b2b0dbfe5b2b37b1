// present_floor.cpp - the floor of the Windows board's present, for scripts/bench/windows: the
// board's window (same class style, size, placement) and Direct3D 9 device (same settings),
// presenting a back buffer cleared once, unchanged, every 500 ms, handling its messages before
// each present as the board does. It draws nothing.
// usage: present_floor [copy]   copy: also sends the whole back buffer through a system-memory
// surface and UpdateSurface before each present (the same black every time): what the board's
// copy would cost if every frame sent the whole surface.
#include <d3d9.h>
#include <windows.h>

#include <cstring>

#include "d3d9_device.h"
#include "placement_win32.h"

constexpr const wchar_t* windowClassName = L"TallymoorPresentFloor";
constexpr int32_t clientWidthPx = 1270;
constexpr int32_t clientHeightPx = 655;
constexpr int32_t refreshHz = 60;
constexpr DWORD framePauseMs = 500;

static bool closed = false;

// The whole back buffer sent black through a system-memory surface, as the board sends its
// surface when it knows nothing of what the back buffer holds (its first frame, after a reset).
static void copyBlack(IDirect3DDevice9* device, IDirect3DSurface9* staging) {
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(staging->GetDesc(&desc)) && SUCCEEDED(staging->LockRect(&locked, nullptr, 0))) {
        for (UINT row = 0; row < desc.Height; ++row) {
            std::memset(
                static_cast<char*>(locked.pBits) + static_cast<ptrdiff_t>(row) * locked.Pitch, 0,
                static_cast<size_t>(desc.Width) * 4);
        }
        staging->UnlockRect();
        device->UpdateSurface(staging, nullptr, backBuffer, nullptr);
    }
    backBuffer->Release();
}

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        closed = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const bool copy = std::strcmp(commandLine, "copy") == 0;
    timeBeginPeriod(1);  // as the board: 1 ms sleeps
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = windowClassName;
    if (RegisterClassExW(&windowClass) == 0) return 1;
    int32_t width = clientWidthPx, height = clientHeightPx;
    HWND window = createPlacedWindow(
        windowClassName,
        copy ? u"Tallymoor present floor with a whole copy" : u"Tallymoor present floor", width,
        height, 0);
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (window == nullptr || direct3D == nullptr) return 1;
    D3DPRESENT_PARAMETERS parameters = boardPresentParameters(window, width, height, 0, refreshHz);
    IDirect3DDevice9* device = createBoardDevice(direct3D, window, parameters);
    if (device == nullptr) return 1;
    IDirect3DSurface9* staging = nullptr;
    if (copy && FAILED(device->CreateOffscreenPlainSurface(
                    static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_X8R8G8B8,
                    D3DPOOL_SYSTEMMEM, &staging, nullptr))) {
        return 1;
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    while (!closed) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (copy) copyBlack(device, staging);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        Sleep(framePauseMs);
    }
    return 0;
}
