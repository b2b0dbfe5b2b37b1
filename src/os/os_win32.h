// os_win32.h - what the Windows back ends share beyond os.h: texts as wide strings, and
// Windows' own DLLs loaded from the system folder only. For Windows back-end files only.
// A bare DLL name is searched in the program's folder first, so a d3d9.dll or winmm.dll left in
// the folder a player unpacked into (Downloads, say) would be loaded instead of Windows' own. The
// program imports at load time only DLLs that Windows always takes from the system folder (its
// KnownDLLs); the others go through loadSystemLibrary.
#pragma once

#include <windows.h>

#include <string>

#include "text.h"

// Texts are UTF-16 already: a wide string takes them unit for unit, and back.
inline std::wstring wideText(const Text& text) {
    return std::wstring(text.begin(), text.end());
}

inline Text textFromWide(const wchar_t* wide) {
    return Text(reinterpret_cast<const char16_t*>(wide));
}

// The DLL from the system folder, or nullptr.
HMODULE loadSystemLibrary(const wchar_t* name);

// The named function of a DLL from the system folder, or nullptr.
template <typename Function>
Function systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = loadSystemLibrary(library);
    if (module == nullptr) return nullptr;
    // Through void*: FARPROC's own signature is not the function's.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
