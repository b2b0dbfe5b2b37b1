// os_win32.cpp - the OS services on Windows, all through the wide-character API so that any
// profile name works. Texts are UTF-16 already, so a path is handed over unit for unit; Windows
// itself accepts "/" and "\" alike and matches names without regard to case.
// Files are opened sharing read, write and delete, so the game keeps full use of its logs.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "os.h"
#include "os_win32.h"

static HANDLE handleOf(const OsFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

bool listFolder(const Text& path, std::vector<Text>& names) {
    names.clear();
    std::wstring folder = wideText(path);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += L'*';

    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(folder.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive's root may hold nothing at all, not even "." and "..".
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        names.push_back(textFromWide(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

bool openFile(const Text& path, OsFile& file) {
    file = OsFile{};
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder can't be opened at all; OPEN_EXISTING on a
    // pipe fails at once when it is busy rather than waiting.
    HANDLE handle = CreateFileW(wideText(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;

    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    bool regular =
        GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && GetFileSizeEx(handle, &size);
    if (!regular) {
        CloseHandle(handle);
        return false;
    }
    file.handle = reinterpret_cast<intptr_t>(handle);
    file.size = size.QuadPart;
    return true;
}

int64_t readFileAt(const OsFile& file, int64_t offset, void* buffer, int64_t count) {
    if (file.handle == -1 || offset < 0 || count <= 0) return 0;
    // ReadFile takes a DWORD count; callers read in modest blocks, so one call is enough.
    DWORD wanted = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(file), buffer, wanted, &got, &at)) return 0;  // ERROR_HANDLE_EOF too
    return got;
}

void closeFile(OsFile& file) {
    if (file.handle != -1) CloseHandle(handleOf(file));
    file = OsFile{};
}

bool environmentVariable(const char* name, Text& value) {
    value.clear();
    std::wstring wideName = wideText(utf8ToText(name));
    std::wstring buffer(64, L'\0');
    for (;;) {
        // A set but empty variable also gives 0, with no error: tell it from an unset one.
        SetLastError(ERROR_SUCCESS);
        DWORD needed = GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
        if (needed == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        if (needed < buffer.size()) {
            value = textFromWide(buffer.c_str());
            return true;
        }
        buffer.assign(needed, L'\0');  // too small: needed counts the terminating zero
    }
}

Text profileFolderFromEnvironment() {
    Text folder;
    environmentVariable("USERPROFILE", folder);
    return folder;
}

Text systemWindowsFolder() {
    // Not GetWindowsDirectory: on a Remote Desktop host that names a folder of the user's own.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Text();
    return textFromWide(folder);
}

bool systemFontFile(const Text& faceName, std::vector<unsigned char>& bytes) {
    bytes.clear();
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return false;
    // TrueType only: GetFontData has no file to give for a bitmap font. The size does not
    // change the file.
    HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, wideText(faceName).c_str());
    HGDIOBJ before = font != nullptr ? SelectObject(dc, font) : nullptr;
    if (before != nullptr) {
        // The whole file: table 0 gives it for a .ttf, but for a face of a collection (.ttc) only
        // that face's part, whose offsets count from the collection's start; 'ttcf' gives a
        // collection whole, and FreeType takes its face 0.
        constexpr DWORD collection = 0x66637474;  // 'ttcf', as GetFontData spells table tags
        DWORD table = collection;
        DWORD size = GetFontData(dc, table, 0, nullptr, 0);
        if (size == GDI_ERROR) size = GetFontData(dc, table = 0, 0, nullptr, 0);
        if (size != GDI_ERROR && size != 0) {
            bytes.resize(size);
            if (GetFontData(dc, table, 0, bytes.data(), size) != size) bytes.clear();
        }
        SelectObject(dc, before);
    }
    if (font != nullptr) DeleteObject(font);
    DeleteDC(dc);
    return !bytes.empty();
}

void enterProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return;  // no name: stay where we were started
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // truncated: the name is longer than the buffer
    }
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return;
    path.resize(cut + 1);
    SetCurrentDirectoryW(path.c_str());
}

using TimerPeriodFunction = MMRESULT(WINAPI*)(UINT);

static void endFineTimer() {
    static const auto timeEndPeriodFunction =
        systemFunction<TimerPeriodFunction>(L"winmm.dll", "timeEndPeriod");
    if (timeEndPeriodFunction != nullptr) timeEndPeriodFunction(1);
}

void useFineTimer() {
    static bool raised = false;
    if (raised) return;
    // winmm.dll from the system folder only; without it the timer keeps its resolution.
    const auto timeBeginPeriodFunction =
        systemFunction<TimerPeriodFunction>(L"winmm.dll", "timeBeginPeriod");
    if (timeBeginPeriodFunction == nullptr || timeBeginPeriodFunction(1) != TIMERR_NOERROR) return;
    raised = true;
    std::atexit(endFineTimer);
}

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

// The arguments come wide from the command line itself, so a profile such as C:\Users\Björn
// survives any code page.
std::vector<Text> commandLineArguments(int, char**) {
    std::vector<Text> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

// Binary mode, so output lines end in LF as they do on Linux.
void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
