// os_win32.cpp - the OS services on Windows, all through the wide-character API so that any
// profile name works. Texts are UTF-16 already, so a path is handed over unit for unit; Windows
// itself accepts "/" and "\" alike and matches names without regard to case.
// Files are opened sharing read, write and delete, so the game keeps full use of its logs.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "os.h"
#include "system_library_win32.h"

static std::wstring widePath(const Text& path) {
    return std::wstring(path.begin(), path.end());
}

static Text textFromWide(const wchar_t* wide) {
    Text text;
    for (; *wide != L'\0'; ++wide)
        text.push_back(static_cast<char16_t>(*wide));
    return text;
}

static HANDLE handleOf(const OsFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

bool listFolder(const Text& path, std::vector<Text>& names) {
    names.clear();
    std::wstring folder = widePath(path);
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
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_READ,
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

// Windows offers no advice call for a range of a file opened for plain reads, and its cache
// manager's read-ahead follows forward reads only: backward reads go without.
void prefetchFileAt(const OsFile&, int64_t, int64_t) {}

void closeFile(OsFile& file) {
    if (file.handle != -1) CloseHandle(handleOf(file));
    file = OsFile{};
}

bool writeFile(const Text& path, std::string_view bytes) {
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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

bool environmentVariable(const char* name, Text& value) {
    value.clear();
    std::wstring wideName = widePath(utf8ToText(name));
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
