// draw_d3d9.cpp - the Windows back end: one Win32 window and a Direct3D 9 device that shows the
// software surface. Each present copies the surface into a lockable X8R8G8B8 back buffer, so
// the pixels arrive exactly as drawn, and presents with no wait for the vertical blank.
// A lost device skips frames until it can be reset. d3d9.dll is loaded at run time, from the
// system folder only, so a system without it gets a message box instead of a loader error.
// Text, colour and scale are the rasteriser's (raster.cpp).
#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d3d9_device.h"
#include "draw.h"
#include "os_win32.h"
#include "placement_win32.h"
#include "surface.h"

constexpr const wchar_t* windowClassName = L"TallymoorBoard";
constexpr const wchar_t* failureCaption = L"Tallymoor";
constexpr const wchar_t* noDirect3DText =
    L"Direct3D 9 could not be started. Tallymoor needs Direct3D 9 (d3d9.dll) to show its window.";
constexpr const wchar_t* noWindowText = L"Tallymoor could not create its window.";
constexpr const wchar_t* noDeviceText =
    L"Tallymoor could not create a Direct3D 9 device for its window.";
constexpr int iconResourceId = 1;

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);

struct D3d9State {
    Text title;
    bool classRegistered = false;
    HWND window = nullptr;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS parameters = {};
    bool lost = false;
    int32_t closeRequests = 0;
};

static D3d9State d3d;

static void reportFailure(const wchar_t* text) {
    MessageBoxW(nullptr, text, failureCaption, MB_OK | MB_ICONERROR);
}

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Close box, system menu and Alt+F4 all end here; the frame loop decides what follows,
            // so the window is not destroyed.
            ++d3d.closeRequests;
            return 0;
        case WM_ERASEBKGND:
            // Before the device exists the class brush paints the client black; after that the
            // last frame is shown again on WM_PAINT, and erasing would only flash black.
            if (d3d.device != nullptr) return 1;
            break;
        case WM_PAINT:
            if (d3d.device != nullptr) {
                ValidateRect(window, nullptr);
                // The back buffer still holds the last frame presented (copy swap effect).
                if (!d3d.lost) d3d.device->Present(nullptr, nullptr, nullptr, nullptr);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

static bool loadDirect3D() {
    if (d3d.direct3D != nullptr) return true;
    auto create = systemFunction<Direct3DCreate9Function>(L"d3d9.dll", "Direct3DCreate9");
    if (create != nullptr) d3d.direct3D = create(D3D_SDK_VERSION);
    return d3d.direct3D != nullptr;
}

static bool registerWindowClass() {
    if (d3d.classRegistered) return true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(iconResourceId));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = windowClassName;
    d3d.classRegistered = RegisterClassExW(&windowClass) != 0;
    return d3d.classRegistered;
}

// The back buffer black and shown, so the window is black before the first frame arrives.
static void showBlack() {
    d3d.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    d3d.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Copies the software surface into the back buffer row by row; the pitch may exceed the width.
static bool copySurface() {
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(d3d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        return false;
    }
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    bool copied = false;
    if (SUCCEEDED(backBuffer->GetDesc(&desc)) &&
        SUCCEEDED(backBuffer->LockRect(&locked, nullptr, 0))) {
        int32_t columns = surfaceWidth() < static_cast<int32_t>(desc.Width)
                              ? surfaceWidth()
                              : static_cast<int32_t>(desc.Width);
        int32_t rows = surfaceHeight() < static_cast<int32_t>(desc.Height)
                           ? surfaceHeight()
                           : static_cast<int32_t>(desc.Height);
        const uint32_t* source = surfacePixels();
        auto* target = static_cast<unsigned char*>(locked.pBits);
        for (int32_t row = 0; row < rows; ++row) {
            std::memcpy(target + static_cast<ptrdiff_t>(row) * locked.Pitch,
                        source + static_cast<ptrdiff_t>(row) * surfaceWidth(),
                        static_cast<size_t>(columns) * sizeof(uint32_t));
        }
        backBuffer->UnlockRect();
        copied = true;
    }
    backBuffer->Release();
    return copied;
}

// True when the device can take a frame; resets it once the system gives it back.
static bool deviceReady() {
    HRESULT state = d3d.device->TestCooperativeLevel();
    if (state == D3D_OK) {
        d3d.lost = false;
        return true;
    }
    d3d.lost = true;
    if (state != D3DERR_DEVICENOTRESET) return false;  // still lost: skip this frame
    if (FAILED(d3d.device->Reset(&d3d.parameters))) {
        std::fputs("_d3dDev.Reset failed\n", stderr);
        std::exit(-1);
    }
    // Colour, blend mode, scale and font live in the software surface's state, which a reset
    // does not touch; the device holds no state of ours beyond its back buffer.
    d3d.lost = false;
    return true;
}

void selectDirect3D9(int32_t) {
    // Direct3D 9 is the only device this back end has, and it always has a back buffer.
}

void setWindowTitle(const Text& title) {
    d3d.title = title;
    if (d3d.window != nullptr) SetWindowTextW(d3d.window, wideText(title).c_str());
}

bool openWindow(int32_t width, int32_t height, int32_t depth, int32_t refresh, int32_t flags) {
    (void)flags;  // a back buffer is always made; there is nothing else to choose
    if (!loadDirect3D()) {
        reportFailure(noDirect3DText);
        return false;
    }
    if (d3d.window != nullptr) return false;  // one window per run
    if (!registerWindowClass()) {
        reportFailure(noWindowText);
        return false;
    }
    d3d.window = createPlacedWindow(windowClassName, d3d.title, width, height, depth);
    if (d3d.window == nullptr) {
        reportFailure(noWindowText);
        return false;
    }
    d3d.parameters = boardPresentParameters(d3d.window, width, height, depth, refresh);
    d3d.device = createBoardDevice(d3d.direct3D, d3d.window, d3d.parameters);
    if (d3d.device == nullptr) {
        DestroyWindow(d3d.window);
        d3d.window = nullptr;
        reportFailure(noDeviceText);
        return false;
    }
    resizeSurface(static_cast<int32_t>(d3d.parameters.BackBufferWidth),
                  static_cast<int32_t>(d3d.parameters.BackBufferHeight));
    showBlack();
    return true;
}

void present(int32_t sync) {
    // The device presents immediately whatever sync asks; the frame loop only ever asks for 0.
    (void)sync;
    if (d3d.device == nullptr || !deviceReady()) return;
    if (!copySurface()) return;
    if (d3d.device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
        d3d.lost = true;
    }
}

bool closeRequested() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (d3d.closeRequests == 0) return false;
    --d3d.closeRequests;
    return true;
}
