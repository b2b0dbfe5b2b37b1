// replay_file_win32.cpp - the replay tool's file write on Windows, through the wide-character API.
#include <windows.h>

#include "os_win32.h"
#include "replay_file.h"

bool writeFile(const Text& path, std::string_view bytes) {
    HANDLE handle = CreateFileW(wideText(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        ok = WriteFile(handle, bytes.data(), chunk, &written, nullptr) && written > 0;
        bytes.remove_prefix(written);
    }
    return CloseHandle(handle) && ok;
}
