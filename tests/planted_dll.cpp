// planted_dll.cpp - a stray DLL named as one of Windows' own (d3d9.dll, winmm.dll), as one left
// in a Downloads folder would be. The release check puts copies beside the unzipped board: the
// board must load Windows' own, never these. Loaded, it leaves the file "planted-dll-loaded" in
// the working folder and refuses to load.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    HANDLE mark = CreateFileW(L"planted-dll-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return FALSE;
}
