// planted_d3d9.cpp - a stray d3d9.dll, as one left in a Downloads folder would be. The release
// check puts it beside the unzipped board: the board must load the system's d3d9.dll, never this
// one. Loaded, it leaves the file "planted-d3d9-loaded" in the working folder and refuses to load.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    HANDLE mark = CreateFileW(L"planted-d3d9-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return FALSE;
}
