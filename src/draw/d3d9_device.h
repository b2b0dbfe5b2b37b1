// d3d9_device.h - how the board asks Direct3D 9 for its device, shared by the Direct3D 9 back end
// and the floor program of the present's benchmark, so that both present alike.
// Windows only; back ends and the benchmark include it, nothing else.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>

// The board's present parameters on window: one X8R8G8B8 back buffer of width x height (the
// screen's size when depth is not 0, full screen at refresh Hz), not lockable (pixels arrive by
// UpdateSurface), copy swap effect, presents with no wait for the vertical blank.
D3DPRESENT_PARAMETERS boardPresentParameters(HWND window, int32_t width, int32_t height,
                                             int32_t depth, int32_t refresh);

// The device on window: the hardware one, else the reference one; nullptr when neither is made.
IDirect3DDevice9* createBoardDevice(IDirect3D9* direct3D, HWND window,
                                    D3DPRESENT_PARAMETERS& parameters);
