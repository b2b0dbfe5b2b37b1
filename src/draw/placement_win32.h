// placement_win32.h - window creation for the Direct3D 9 back end: style by depth, position by
// placeWindow on the desktop's rectangle, outer size by AdjustWindowRect. Back ends only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "text.h"

// Creates the window of class className titled title. For depth 0 its client area lands where
// placeWindow says and width and height become the client size it really has; any other depth
// gives a bare 0 x 0 popup at (0, 0) for a full-screen device. nullptr when creation fails.
HWND createPlacedWindow(const wchar_t* className, const Text& title, int32_t& width,
                        int32_t& height, int32_t depth);
