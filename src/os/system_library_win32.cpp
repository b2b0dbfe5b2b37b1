// system_library_win32.cpp - loading Windows' own DLLs from the system folder only.
#include "system_library_win32.h"

#include <string>

// LOAD_LIBRARY_SEARCH_SYSTEM32 is refused as an invalid parameter by a Windows 7 without update
// KB2533623; the full path in the system folder is then just as safe.
HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
