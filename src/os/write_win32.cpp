// write_win32.cpp - write.h on Windows, through the wide-character API so that any name works.
// Folders are compared by the final paths the system gives for open handles, so links, case,
// short names and ".." all resolve as the file system resolves them.
#include <windows.h>
// After windows.h, whose definitions they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "os_win32.h"
#include "write.h"

static std::wstring folderPart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// The final path of a folder, upper-cased as NTFS compares names; empty when it can't be opened.
static std::wstring finalFolder(const std::wstring& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder.
    HANDLE handle =
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) return std::wstring();
    name.resize(length);
    if (!name.empty() && name.back() == L'\\') name.pop_back();
    CharUpperBuffW(name.data(), DWORD(name.size()));
    return name;
}

bool startOutFile(const Text& path, OutFile& file) {
    file = OutFile{};
    // The process id and a count make a name no other run of the program uses at the same time.
    static unsigned count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = wideText(path) + L".new-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++count);
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle = reinterpret_cast<intptr_t>(handle);
            file.path = path;
            file.newPath = textFromWide(name.c_str());
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

void writeOut(OutFile& file, std::string_view bytes) {
    HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    while (!file.failed && !bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : DWORD(bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
            file.failed = true;
        bytes.remove_prefix(written);
    }
}

bool commitOutFile(OutFile& file) {
    bool ok = !file.failed && file.handle != -1;
    if (file.handle != -1 && !CloseHandle(reinterpret_cast<HANDLE>(file.handle))) ok = false;
    file.handle = -1;
    const std::wstring from = wideText(file.newPath);
    if (ok && MoveFileExW(from.c_str(), wideText(file.path).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(from.c_str());
    return false;
}

void abandonOutFile(OutFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
    if (!file.newPath.empty()) DeleteFileW(wideText(file.newPath).c_str());
}

bool pathInFolder(const Text& path, const Text& folder) {
    const std::wstring inside = finalFolder(folderPart(wideText(path)));
    const std::wstring real = finalFolder(wideText(folder));
    if (inside.empty() || real.empty()) return false;
    return inside == real || inside.compare(0, real.size() + 1, real + L"\\") == 0;
}

Text documentsFolder() {
    PWSTR found = nullptr;
    Text folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &found)))
        folder = textFromWide(found);
    CoTaskMemFree(found);
    return folder;
}

bool makeFolder(const Text& path) {
    const std::wstring name = wideText(path);
    if (CreateDirectoryW(name.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}
