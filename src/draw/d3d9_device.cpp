// d3d9_device.cpp - the board's Direct3D 9 device settings and its creation, shared by the board
// (at start-up and whenever a device that can not draw again is made anew) and the present's
// benchmark.
#include "d3d9_device.h"

#include <initializer_list>

D3DPRESENT_PARAMETERS boardPresentParameters(HWND window, int32_t width, int32_t height,
                                             int32_t depth, int32_t refresh) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = static_cast<UINT>(width);
    p.BackBufferHeight = static_cast<UINT>(height);
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    // Copy keeps the back buffer after a present, so WM_PAINT can show the last frame again.
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = depth == 0;
    p.Flags = 0;  // The back buffer is written by UpdateSurface only and is never locked.
    p.FullScreen_RefreshRateInHz = depth == 0 ? 0 : static_cast<UINT>(refresh);
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (depth != 0) {
        p.BackBufferWidth = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        p.BackBufferHeight = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    }
    return p;
}

IDirect3DDevice9* createBoardDevice(IDirect3D9* direct3D, HWND window,
                                    D3DPRESENT_PARAMETERS& parameters) {
    // With FPU_PRESERVE, Direct3D leaves the FPU's precision alone, which the formatting of the
    // board's floating-point values relies on.
    const DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        IDirect3DDevice9* device = nullptr;
        HRESULT result = direct3D->CreateDevice(D3DADAPTER_DEFAULT, type, window, behaviour,
                                                &parameters, &device);
        if (SUCCEEDED(result)) return device;
    }
    return nullptr;
}
