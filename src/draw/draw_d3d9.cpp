// draw_d3d9.cpp - the Windows back end: one Win32 window and a Direct3D 9 device that shows the
// software surface. Each present sends the rows of the surface that changed since the last frame
// into the X8R8G8B8 back buffer, through one system-memory surface and UpdateSurface, so the
// pixels arrive exactly as drawn, and presents with no wait for the vertical blank. Besides the
// device it keeps two copies of the surface's pixels: what the back buffer holds, and that
// system-memory surface (3.3 MB each for the board).
// A lost device skips frames until it can be reset, and a reset that finds it lost again goes
// back to waiting. A device that can not draw again (a driver's internal error, from Present or
// TestCooperativeLevel) is let go and made anew, as at start; the board ends only when a reset or
// that new device fails. d3d9.dll is loaded at run time, from the system folder only, so a system
// without it gets a message box instead of a loader error. Text, colour and scale are the
// rasteriser's (raster.cpp).
#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
// Unchanged rows up to about one line of text between two changed ones go out with them.
constexpr int32_t bandGapRows = 16;

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);

struct D3d9State {
    Text title;
    bool classRegistered = false;
    HWND window = nullptr;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    // The parameters as first made. CreateDevice and Reset write into the copy they are given, so
    // each call gets a fresh copy of these.
    D3DPRESENT_PARAMETERS parameters = {};
    bool lost = false;    // The device is lost: frames wait until the system lets it be reset.
    bool broken = false;  // Present said the device can not draw again: it is made anew.
    int32_t closeRequests = 0;
    std::vector<uint32_t> sent;  // What the back buffer holds, when backBufferKnown is true.
    bool backBufferKnown = false;
    std::vector<RECT> bands;  // The bands of rows where this frame differs from sent.
    // The staging surface lives in system memory and has the back buffer's size; the bands go out
    // from it by UpdateSurface.
    IDirect3DSurface9* staging = nullptr;
};

static D3d9State d3d;

static void reportFailure(const wchar_t* text) {
    MessageBoxW(nullptr, text, failureCaption, MB_OK | MB_ICONERROR);
}

// What a present's answer means for the next frame, as Direct3D 9 documents its answers. A lost
// device waits for its reset. D3DERR_DRIVERINTERNALERROR may report an error noted on the device
// earlier, and Microsoft's advice for it, as for D3DERR_DEVICEREMOVED, is to destroy the device
// and create it again. The board's call itself never changes and is never made inside a scene, so
// D3DERR_INVALIDCALL, or an answer Direct3D 9 does not document, also says that this device no
// longer takes it: it is made anew too, rather than refused each frame for ever. After any
// failure the back buffer's pixels are not relied on.
static void notePresentAnswer(HRESULT shown) {
    if (SUCCEEDED(shown)) return;
    d3d.backBufferKnown = false;
    if (shown == D3DERR_DEVICELOST) {
        d3d.lost = true;
    } else {
        d3d.broken = true;
    }
}

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The close box, the system menu and Alt+F4 all end here. The frame loop decides what
            // follows, so the window is not destroyed.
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
                // The back buffer still holds the last frame presented, as the swap effect is copy.
                if (!d3d.lost && !d3d.broken) {
                    notePresentAnswer(d3d.device->Present(nullptr, nullptr, nullptr, nullptr));
                }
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
    // The icon file holds a 16 x 16 image too: the small icon is that one at the system's size,
    // not the large one shrunk.
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(iconResourceId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = windowClassName;
    d3d.classRegistered = RegisterClassExW(&windowClass) != 0;
    return d3d.classRegistered;
}

// Clears the back buffer to black and shows it, so that the window is black before the first
// frame arrives.
static void showBlack() {
    d3d.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    notePresentAnswer(d3d.device->Present(nullptr, nullptr, nullptr, nullptr));
}

// Finds the bands of rows where the surface differs from what the back buffer holds (all of its
// rows when that is unknown), each with the columns that differ in it. Nothing is changed but the
// list of bands.
static void findBands(int32_t columns, int32_t rows) {
    const bool whole = !d3d.backBufferKnown;
    const uint32_t* source = surfacePixels();
    d3d.bands.clear();
    const size_t bytes = static_cast<size_t>(columns) * sizeof(uint32_t);
    if (bytes == 0) return;
    for (int32_t row = 0; row < rows; ++row) {
        const uint32_t* from = source + static_cast<ptrdiff_t>(row) * surfaceWidth();
        const uint32_t* held = d3d.sent.data() + static_cast<ptrdiff_t>(row) * columns;
        if (!whole && std::memcmp(from, held, bytes) == 0) continue;
        int32_t left = 0;
        int32_t right = columns;
        if (!whole) {
            while (from[left] == held[left])
                ++left;
            while (from[right - 1] == held[right - 1])
                --right;
        }
        // A row close below the last band joins it: one call fewer is worth more than the few
        // unchanged rows that it sends along.
        if (!d3d.bands.empty() && row - d3d.bands.back().bottom <= bandGapRows) {
            RECT& band = d3d.bands.back();
            band.left = std::min<LONG>(band.left, left);
            band.right = std::max<LONG>(band.right, right);
            band.bottom = row + 1;
        } else {
            d3d.bands.push_back(RECT{left, row, right, row + 1});
        }
    }
}

// Copies the bands of the surface into sent, so that sent holds this frame's picture.
static void recordBandsAsSent(int32_t columns) {
    for (const RECT& band : d3d.bands) {
        for (int32_t row = band.top; row < band.bottom; ++row) {
            std::memcpy(d3d.sent.data() + static_cast<ptrdiff_t>(row) * columns + band.left,
                        surfacePixels() + static_cast<ptrdiff_t>(row) * surfaceWidth() + band.left,
                        static_cast<size_t>(band.right - band.left) * sizeof(uint32_t));
        }
    }
}

// Copies the bands of the surface into the staging surface, which is locked once for them all.
// False when it can not be locked.
static bool stageBands() {
    D3DLOCKED_RECT locked;
    if (FAILED(d3d.staging->LockRect(&locked, nullptr, 0))) return false;
    for (const RECT& band : d3d.bands) {
        for (int32_t row = band.top; row < band.bottom; ++row) {
            std::memcpy(static_cast<unsigned char*>(locked.pBits) +
                            static_cast<ptrdiff_t>(row) * locked.Pitch + band.left * 4,
                        surfacePixels() + static_cast<ptrdiff_t>(row) * surfaceWidth() + band.left,
                        static_cast<size_t>(band.right - band.left) * 4);
        }
    }
    d3d.staging->UnlockRect();
    return true;
}

// Brings the back buffer up to the surface: only the bands that differ from what it holds are
// sent, each by UpdateSurface from the staging surface, which is locked once a frame to take
// them. The bands already sent are not kept for a picture that comes again, because that saved
// too little for the memory it took (docs/benchmarks.md). After a reset, or a failed lock,
// update or present, the back buffer's pixels are unknown and the whole surface is sent.
static bool copySurface() {
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(d3d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        return false;
    }
    D3DSURFACE_DESC desc;
    if (FAILED(backBuffer->GetDesc(&desc))) {
        backBuffer->Release();
        return false;
    }
    const int32_t columns = std::min(surfaceWidth(), static_cast<int32_t>(desc.Width));
    const int32_t rows = std::min(surfaceHeight(), static_cast<int32_t>(desc.Height));
    const size_t pixels = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    if (d3d.sent.size() != pixels) {
        d3d.sent.assign(pixels, 0);
        d3d.backBufferKnown = false;
    }
    findBands(columns, rows);
    recordBandsAsSent(columns);
    // From here on sent holds this frame, so the back buffer's pixels are unknown until every
    // band has arrived.
    d3d.backBufferKnown = false;
    bool copied = d3d.bands.empty() || stageBands();
    for (size_t i = 0; copied && i < d3d.bands.size(); ++i) {
        const RECT& band = d3d.bands[i];
        const POINT at = {band.left, band.top};
        copied = SUCCEEDED(d3d.device->UpdateSurface(d3d.staging, &band, backBuffer, &at));
    }
    backBuffer->Release();
    d3d.backBufferKnown = copied;
    return copied;
}

[[noreturn]] static void resetFailed() {
    std::fputs("_d3dDev.Reset failed\n", stderr);
    std::exit(-1);
}

// Makes the device and its staging surface on the board's window, with the parameters of the
// first one. False, with neither made, when either can not be made.
static bool makeDevice() {
    D3DPRESENT_PARAMETERS parameters = d3d.parameters;
    d3d.device = createBoardDevice(d3d.direct3D, d3d.window, parameters);
    if (d3d.device == nullptr) return false;
    if (FAILED(d3d.device->CreateOffscreenPlainSurface(
            d3d.parameters.BackBufferWidth, d3d.parameters.BackBufferHeight, D3DFMT_X8R8G8B8,
            D3DPOOL_SYSTEMMEM, &d3d.staging, nullptr))) {
        d3d.device->Release();
        d3d.device = nullptr;
        return false;
    }
    return true;
}

// Lets a device that can not draw again go, with its staging surface, and makes both anew as
// start-up does. A new device that can not be made ends the board as a failed reset does, since
// nothing would ever be shown again.
static void makeDeviceAgain() {
    d3d.staging->Release();
    d3d.staging = nullptr;
    d3d.device->Release();
    d3d.device = nullptr;
    if (!makeDevice()) resetFailed();
    // A new device has a new back buffer, whose pixels are undefined until the frame arrives.
    d3d.lost = false;
    d3d.broken = false;
    d3d.backBufferKnown = false;
}

// Brings the device back to working where the system allows it: a device the system gives back
// is reset, and one that can not draw again is made anew. True when the device can take a frame.
static bool restoreDevice() {
    if (d3d.broken) makeDeviceAgain();
    const HRESULT state = d3d.device->TestCooperativeLevel();
    if (state == D3D_OK) {
        d3d.lost = false;
        return true;
    }
    if (state == D3DERR_DEVICELOST) {
        d3d.lost = true;  // The device is still lost: this frame is skipped.
        return false;
    }
    if (state != D3DERR_DEVICENOTRESET) {
        // D3DERR_DRIVERINTERNALERROR, the one other answer, leaves a device that will never draw
        // again, and so does any answer that Direct3D 9 does not document.
        makeDeviceAgain();
        return true;
    }
    D3DPRESENT_PARAMETERS parameters = d3d.parameters;
    const HRESULT reset = d3d.device->Reset(&parameters);
    // A device lost again since the poll (the desktop locked once more) is waited for as before.
    if (reset == D3DERR_DEVICELOST) {
        d3d.lost = true;
        return false;
    }
    if (FAILED(reset)) resetFailed();
    // Colour, blend mode, scale and font live in the software surface's state, which a reset
    // does not touch. The device holds no state of ours beyond its back buffer, whose pixels a
    // reset leaves undefined. The staging surface lives in system memory and survives the reset.
    d3d.lost = false;
    d3d.backBufferKnown = false;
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
    (void)flags;  // A back buffer is always made, so the flags leave nothing to choose.
    if (!loadDirect3D()) {
        reportFailure(noDirect3DText);
        return false;
    }
    if (d3d.window != nullptr) return false;  // The board has one window per run.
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
    if (!makeDevice()) {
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
    if (d3d.device == nullptr || !restoreDevice()) return;
    if (!copySurface()) return;
    notePresentAnswer(d3d.device->Present(nullptr, nullptr, nullptr, nullptr));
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
