// os_win32.cpp - the OS services on Windows, all through the wide-character API so that any
// profile name works. Texts are UTF-16 already, so a path is handed over unit for unit; Windows
// itself accepts "/" and "\" alike and matches names without regard to case.
// Files are opened sharing read, write and delete, so the game keeps full use of its logs.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A font file's fields are big-endian. Each read is of bytes already checked to be there.
static uint32_t bigEndian(const std::vector<unsigned char>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

// The place and length of the table tagged tag (as the file spells it, big-endian) in the face
// whose table directory starts at face. False when the face has no such table inside the file.
static bool findTable(const std::vector<unsigned char>& file, size_t face, uint32_t tag, size_t& at,
                      size_t& length) {
    if (face > file.size() || file.size() - face < 12) return false;
    const size_t tables = bigEndian(file, face + 4, 2);
    if ((file.size() - face - 12) / 16 < tables) return false;
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = face + 12 + 16 * i;
        if (bigEndian(file, record, 4) != tag) continue;
        at = bigEndian(file, record + 8, 4);
        length = bigEndian(file, record + 12, 4);
        return at <= file.size() && length <= file.size() - at;
    }
    return false;
}

// GDI serves a face of a collection as the whole collection, and FreeType opens its first face,
// which need not be the one GDI selected. The face whose 'name' table is the one GDI gives for the
// selected face is moved to the head of the collection's list of faces, so that it becomes the
// first. The table offsets count from the collection's start, so nothing else moves. When no face
// matches, the collection stays as it is.
static void putSelectedFaceFirst(HDC dc, std::vector<unsigned char>& collection) {
    constexpr DWORD nameTag = 0x656D616E;        // 'name', as GetFontData spells table tags
    constexpr uint32_t nameInFile = 0x6E616D65;  // 'name', as the file spells it
    const DWORD size = GetFontData(dc, nameTag, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) return;
    std::vector<unsigned char> selected(size);
    if (GetFontData(dc, nameTag, 0, selected.data(), size) != size) return;
    if (collection.size() < 12) return;
    const size_t faces = bigEndian(collection, 8, 4);
    if ((collection.size() - 12) / 4 < faces) return;
    for (size_t face = 0; face < faces; ++face) {
        size_t at = 0;
        size_t length = 0;
        const size_t directory = bigEndian(collection, 12 + 4 * face, 4);
        if (!findTable(collection, directory, nameInFile, at, length) || length != size ||
            std::memcmp(collection.data() + at, selected.data(), size) != 0) {
            continue;
        }
        // The list of faces holds 4-byte offsets: the first and this one change places.
        std::swap_ranges(collection.begin() + 12, collection.begin() + 16,
                         collection.begin() + static_cast<ptrdiff_t>(12 + 4 * face));
        return;
    }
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
        // The whole file is wanted. Table 0 gives it for a .ttf, but for a face of a collection
        // (.ttc) it gives only that face's part, whose offsets count from the collection's start;
        // the tag 'ttcf' gives a collection whole.
        constexpr DWORD collection = 0x66637474;  // 'ttcf', as GetFontData spells table tags
        DWORD table = collection;
        DWORD size = GetFontData(dc, table, 0, nullptr, 0);
        if (size == GDI_ERROR) size = GetFontData(dc, table = 0, 0, nullptr, 0);
        if (size != GDI_ERROR && size != 0) {
            bytes.resize(size);
            if (GetFontData(dc, table, 0, bytes.data(), size) != size) bytes.clear();
        }
        if (table == collection && !bytes.empty()) putSelectedFaceFirst(dc, bytes);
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
