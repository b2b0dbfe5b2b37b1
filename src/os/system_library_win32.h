// system_library_win32.h - Windows' own DLLs, loaded at run time from the system folder only.
// A bare name is searched in the program's folder first, so a d3d9.dll or winmm.dll left in the
// folder a player unpacked into (Downloads, say) would be loaded instead of Windows' own. The
// program imports at load time only DLLs that Windows always takes from the system folder (its
// KnownDLLs); the others go through here.
#pragma once

#include <windows.h>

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
