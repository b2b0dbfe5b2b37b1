// d3d9_stand_in.cpp - a d3d9.dll for the device end-to-end checks, never shipped: just the part
// of Direct3D 9 the board calls, declared here from what the board relies on, plus faults on
// request. The device keeps its back buffer in plain memory and shows each present with GDI;
// system-memory surfaces reach the back buffer through UpdateSurface.
//
// TALLYMOOR_D3D9 asks for faults, comma-separated; frame n is the board's n-th present, counted
// by TestCooperativeLevel from 1, over all the devices the board makes:
//   direct3d=fail  Direct3DCreate9 gives nothing        create=fail  CreateDevice fails
//   remake=fail    every CreateDevice after the first device was made fails
//   lose-at=F      frame F's Present reports the device lost; then TestCooperativeLevel says
//   lost-frames=N  lost for N frames (default 0) and then not reset, until Reset is called
//   reset=fail     that Reset fails (default: it succeeds)
//   reset=lost     the first Reset finds the device lost again: lost for lost-frames frames more,
//                  then not reset; the next Reset succeeds
//   broken-at=F    from frame F on, the first device's TestCooperativeLevel answers
//                  D3DERR_DRIVERINTERNALERROR, as a driver's internal error does
//   present-broken-at=F  from frame F on, every Present of the first device answers
//                  D3DERR_DRIVERINTERNALERROR, while its TestCooperativeLevel answers as before
//   lock-fails-at=F    a surface's LockRect fails in frame F
//   present-fails-at=F frame F's Present answers D3DERR_INVALIDCALL
//   update-fails-at=F  UpdateSurface fails in frame F, leaving the back buffer's pixels undefined
// A device made after another is a new one: it works, whatever the first one was asked to do.
// TALLYMOOR_D3D9_RECORD names a folder: events.txt gets one line per event, and each distinct
// picture presented is written once as pixels-CRC.bgra (rows of width x 4 bytes, B G R X), CRC
// being the zlib CRC-32 of those bytes, in 8 hex digits, which the "present" line names; each
// UpdateSurface is an "update" line with the rectangle it sent. A device or a system-memory
// surface that the board lets go (its count of references down to 0) is a "release" line. The
// DLL's detach from the process is a "detach" line: a process that is terminated has none.
// As Direct3D 9 may, Reset writes into the parameters it is given (here a mark in their flags);
// a Reset given other parameters than the device was made with is refused ("reset F changed").
// A method the board is not known to call ends the process with exit code 70, saying which.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Direct3D 9's values and records as far as the board uses them.
constexpr HRESULT okResult = 0;
constexpr HRESULT deviceLostResult = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT deviceNotResetResult = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT notAvailableResult = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT invalidCallResult = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT driverInternalErrorResult = static_cast<HRESULT>(0x88760827u);
constexpr HRESULT noInterfaceResult = static_cast<HRESULT>(0x80004002u);
constexpr UINT x8r8g8b8Format = 22;
constexpr UINT surfaceResourceType = 1;
constexpr UINT renderTargetUsage = 1;
constexpr UINT defaultPool = 0;
constexpr UINT systemMemoryPool = 2;
constexpr DWORD lockableBackBufferFlag = 1;
constexpr DWORD clearTargetFlag = 1;
// Rows are handed out wider than the picture, as drivers do, so the board must follow the pitch;
// the back buffer's and a system-memory surface's differ, so mixing them up shows.
constexpr int32_t backBufferPaddingBytes = 64;
constexpr int32_t systemMemoryPaddingBytes = 192;
constexpr UINT exitUnexpectedCall = 70;

struct PresentParameters {
    UINT backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    UINT multiSampleType, multiSampleQuality, swapEffect;
    HWND deviceWindow;
    BOOL windowed, enableAutoDepthStencil;
    UINT autoDepthStencilFormat, flags, fullScreenRefreshRateHz, presentationInterval;
};
static_assert(sizeof(PresentParameters) == 64);

struct SurfaceDescription {
    UINT format, type, usage, pool, multiSampleType, multiSampleQuality, width, height;
};

struct LockedRect {
    INT pitch;
    void* bits;
};

// COM objects: a table of methods first, then our own fields.
struct Direct3D {
    void* const* methods;
    ULONG references;
};

struct Device;

// The back buffer, or a system-memory surface the board made.
struct Surface {
    void* const* methods;
    ULONG references;  // the board's (for the back buffer, beside the device's own)
    Device* device;
    bool systemMemory;
    int32_t width, height, pitch;
    std::vector<uint8_t> pixels;  // height rows of pitch bytes
    bool locked;
};

struct Device {
    void* const* methods;
    ULONG references;
    int64_t number;  // 1 for the first device made, 2 for the next, and so on
    PresentParameters parameters;
    PresentParameters created;  // what CreateDevice was given
    Surface backBuffer;
    // A frame is on its way: set by TestCooperativeLevel and by whatever changes the back
    // buffer, cleared by a present. A present without it is a repaint of the same picture.
    bool framePending;
};

struct Faults {
    bool noDirect3D = false, createFails = false, remakeFails = false, resetFails = false,
         resetLost = false;
    int64_t loseAt = 0, lostFrames = 0, lockFailsAt = 0, presentFailsAt = 0, updateFailsAt = 0;
    int64_t brokenAt = 0, presentBrokenAt = 0;
};

enum class DeviceState { working, lost, notReset };

static Faults faults;
static std::wstring recordFolder;
static int64_t frame = 0;
static DeviceState state = DeviceState::working;
static int64_t lostFramesLeft = 0;
static int64_t devicesMade = 0;
static std::vector<uint32_t> picturesWritten;

static void record(const std::string& line) {
    if (recordFolder.empty()) return;
    HANDLE file = CreateFileW((recordFolder + L"\\events.txt").c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

static uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t value : bytes) {
        crc ^= value;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void readFaults() {
    wchar_t buffer[1024];
    DWORD length = GetEnvironmentVariableW(L"TALLYMOOR_D3D9_RECORD", buffer, 1024);
    if (length > 0 && length < 1024) recordFolder.assign(buffer, length);
    char request[1024];
    length = GetEnvironmentVariableA("TALLYMOOR_D3D9", request, sizeof request);
    if (length == 0 || length >= sizeof request) return;
    std::string rest(request, length);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        size_t equals = item.find('=');
        std::string key = item.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        int64_t number = std::strtoll(value.c_str(), nullptr, 10);
        if (key == "direct3d") faults.noDirect3D = value == "fail";
        if (key == "create") faults.createFails = value == "fail";
        if (key == "remake") faults.remakeFails = value == "fail";
        if (key == "present-broken-at") faults.presentBrokenAt = number;
        if (key == "reset") faults.resetFails = value == "fail";
        if (key == "reset") faults.resetLost = value == "lost";
        if (key == "broken-at") faults.brokenAt = number;
        if (key == "lose-at") faults.loseAt = number;
        if (key == "lost-frames") faults.lostFrames = number;
        if (key == "lock-fails-at") faults.lockFailsAt = number;
        if (key == "present-fails-at") faults.presentFailsAt = number;
        if (key == "update-fails-at") faults.updateFailsAt = number;
    }
}

// Every slot the board is not known to call: says which, and ends the process.
template <int table, int slot>
static HRESULT WINAPI unexpectedCall(void*) {
    static const char* const names[] = {"IDirect3D9", "IDirect3DDevice9", "IDirect3DSurface9"};
    record(std::string("unexpected ") + names[table] + " method " + std::to_string(slot));
    std::fprintf(stderr, "d3d9 stand-in: unexpected call of %s method %d\n", names[table], slot);
    ExitProcess(exitUnexpectedCall);
}

template <int table, size_t... slots>
static std::vector<void*> unexpectedTable(std::index_sequence<slots...>) {
    return {reinterpret_cast<void*>(&unexpectedCall<table, static_cast<int>(slots)>)...};
}

static HRESULT WINAPI queryInterface(void*, const GUID*, void** object) {
    if (object != nullptr) *object = nullptr;
    return noInterfaceResult;
}

template <typename Object>
static ULONG WINAPI addReference(Object* object) {
    return ++object->references;
}

// The objects live until the process ends; only the counts matter (Reset checks the back
// buffer's, and the end of a device's or a system-memory surface's count is recorded).
template <typename Object>
static ULONG WINAPI release(Object* object) {
    if (object->references == 0) return 0;
    if (--object->references == 0) {
        if constexpr (std::is_same_v<Object, Device>) {
            record("release device " + std::to_string(object->number));
        } else if constexpr (std::is_same_v<Object, Surface>) {
            if (object->systemMemory) record("release staging " + std::to_string(frame));
        }
    }
    return object->references;
}

// Surfaces: GetDesc, LockRect, UnlockRect.

static HRESULT WINAPI getDescription(Surface* surface, SurfaceDescription* description) {
    *description = {};
    description->format = x8r8g8b8Format;
    description->type = surfaceResourceType;
    description->usage = surface->systemMemory ? 0 : renderTargetUsage;
    description->pool = surface->systemMemory ? systemMemoryPool : defaultPool;
    description->width = static_cast<UINT>(surface->width);
    description->height = static_cast<UINT>(surface->height);
    return okResult;
}

// Sizes surface width x height, its pixels garbage until drawn, as fresh memory may be.
static void sizeSurface(Surface& surface, int32_t width, int32_t height, int32_t padding) {
    surface.width = width;
    surface.height = height;
    surface.pitch = width * 4 + padding;
    surface.pixels.assign(static_cast<size_t>(surface.pitch) * static_cast<size_t>(height), 0xA5);
}

static HRESULT WINAPI lockRect(Surface* surface, LockedRect* locked, const RECT* area, DWORD) {
    if (faults.lockFailsAt != 0 && frame == faults.lockFailsAt) {
        record("lock " + std::to_string(frame) + " fail");
        return invalidCallResult;
    }
    // As Direct3D 9: a back buffer locks only when asked for as lockable; a surface locks once
    // at a time; whole here, as the board locks.
    const bool lockable =
        surface->systemMemory || (surface->device->parameters.flags & lockableBackBufferFlag) != 0;
    if (!lockable || surface->locked || area != nullptr) {
        record("lock " + std::to_string(frame) + " refused");
        return invalidCallResult;
    }
    surface->locked = true;
    locked->pitch = surface->pitch;
    locked->bits = surface->pixels.data();
    return okResult;
}

static HRESULT WINAPI unlockRect(Surface* surface) {
    if (!surface->locked) return invalidCallResult;
    surface->locked = false;
    if (!surface->systemMemory) surface->device->framePending = true;
    return okResult;
}

// Device: TestCooperativeLevel, Reset, Present, GetBackBuffer, UpdateSurface,
// CreateOffscreenPlainSurface, Clear.

static void sizeBackBuffer(Device& device, const PresentParameters& parameters) {
    device.parameters = parameters;
    RECT client = {0, 0, 0, 0};
    GetClientRect(parameters.deviceWindow, &client);
    // A size of 0 means the window's client size, as in Direct3D 9.
    const int32_t width = parameters.backBufferWidth != 0
                              ? static_cast<int32_t>(parameters.backBufferWidth)
                              : client.right - client.left;
    const int32_t height = parameters.backBufferHeight != 0
                               ? static_cast<int32_t>(parameters.backBufferHeight)
                               : client.bottom - client.top;
    sizeSurface(device.backBuffer, width, height, backBufferPaddingBytes);
}

static HRESULT WINAPI testCooperativeLevel(Device* device) {
    ++frame;
    device->framePending = true;
    if (state == DeviceState::lost && lostFramesLeft-- <= 0) state = DeviceState::notReset;
    const char* answer = state == DeviceState::working ? "ok"
                         : state == DeviceState::lost  ? "lost"
                                                       : "notreset";
    if (device->number == 1 && faults.brokenAt != 0 && frame >= faults.brokenAt) {
        record("frame " + std::to_string(frame) + " fail");
        return driverInternalErrorResult;
    }
    record("frame " + std::to_string(frame) + " " + answer);
    if (state == DeviceState::lost) return deviceLostResult;
    if (state == DeviceState::notReset) return deviceNotResetResult;
    return okResult;
}

static HRESULT WINAPI reset(Device* device, PresentParameters* parameters) {
    // Direct3D 9 refuses a reset while the device is still lost, or while the back buffer is
    // held or locked.
    if (state == DeviceState::lost || device->backBuffer.references != 0 ||
        device->backBuffer.locked) {
        record("reset " + std::to_string(frame) + " refused");
        return deviceLostResult;
    }
    if (std::memcmp(parameters, &device->created, sizeof *parameters) != 0) {
        record("reset " + std::to_string(frame) + " changed");
        return invalidCallResult;
    }
    const PresentParameters given = *parameters;
    parameters->flags |= 0x80000000u;
    if (faults.resetFails) {
        record("reset " + std::to_string(frame) + " fail");
        return driverInternalErrorResult;
    }
    if (faults.resetLost) {
        // Lost again between the board's poll and its reset: a failed Reset leaves the device
        // lost, to be polled as before.
        faults.resetLost = false;
        state = DeviceState::lost;
        lostFramesLeft = faults.lostFrames;
        record("reset " + std::to_string(frame) + " lost");
        return deviceLostResult;
    }
    sizeBackBuffer(*device, given);
    state = DeviceState::working;
    record("reset " + std::to_string(frame) + " ok");
    return okResult;
}

// The picture as the screen would get it: width x 4 bytes a row, no padding.
static std::vector<uint8_t> picture(const Surface& backBuffer) {
    const size_t rowBytes = static_cast<size_t>(backBuffer.width) * 4;
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(backBuffer.height));
    for (int32_t row = 0; row < backBuffer.height; ++row) {
        std::memcpy(rows.data() + static_cast<size_t>(row) * rowBytes,
                    backBuffer.pixels.data() +
                        static_cast<size_t>(row) * static_cast<size_t>(backBuffer.pitch),
                    rowBytes);
    }
    return rows;
}

static void writePicture(const std::vector<uint8_t>& rows, uint32_t crc, const char* hex) {
    for (uint32_t written : picturesWritten) {
        if (written == crc) return;
    }
    picturesWritten.push_back(crc);
    if (recordFolder.empty()) return;
    std::wstring path = recordFolder + L"\\pixels-";
    for (const char* c = hex; *c != '\0'; ++c)
        path.push_back(static_cast<wchar_t>(*c));
    path += L".bgra";
    // Written whole under another name first, so a reader never sees half a picture.
    std::wstring partial = path + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

static void show(const Device& device, const std::vector<uint8_t>& rows) {
    const int32_t width = device.backBuffer.width;
    const int32_t height = device.backBuffer.height;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(device.parameters.deviceWindow);
    if (dc == nullptr) return;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(device.parameters.deviceWindow, dc);
}

static HRESULT WINAPI presentFrame(Device* device, const RECT*, const RECT*, HWND, const void*) {
    // "present" for a frame or a cleared back buffer, "repaint" when it is shown again unchanged.
    std::string kind = device->framePending ? "present " : "repaint ";
    std::string head = kind + std::to_string(frame);
    if (state != DeviceState::working) {
        record(head + " - lost");
        return deviceLostResult;
    }
    if (device->framePending && faults.loseAt != 0 && frame == faults.loseAt) {
        state = DeviceState::lost;
        lostFramesLeft = faults.lostFrames;
        record(head + " - lost");
        return deviceLostResult;
    }
    if (device->number == 1 && faults.presentBrokenAt != 0 && frame >= faults.presentBrokenAt) {
        record(head + " - broken");
        return driverInternalErrorResult;
    }
    if (device->framePending && faults.presentFailsAt != 0 && frame == faults.presentFailsAt) {
        record(head + " - fail");
        return invalidCallResult;
    }
    device->framePending = false;
    std::vector<uint8_t> rows = picture(device->backBuffer);
    uint32_t crc = crc32(rows);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    writePicture(rows, crc, hex);
    show(*device, rows);
    record(head + " " + hex + " ok");
    return okResult;
}

static HRESULT WINAPI getBackBuffer(Device* device, UINT swapChain, UINT index, UINT,
                                    Surface** backBuffer) {
    if (swapChain != 0 || index != 0) return invalidCallResult;
    ++device->backBuffer.references;
    *backBuffer = &device->backBuffer;
    return okResult;
}

// As Direct3D 9: from a system-memory surface to the back buffer, neither locked, the same
// size as sent (no stretching), inside both. A null rectangle is the whole source, a null point
// the destination's corner.
static HRESULT WINAPI updateSurface(Device* device, Surface* source, const RECT* area,
                                    Surface* target, const POINT* at) {
    const RECT box = area ? *area : RECT{0, 0, source->width, source->height};
    const POINT to = at ? *at : POINT{0, 0};
    const LONG width = box.right - box.left;
    const LONG height = box.bottom - box.top;
    char line[128];
    std::snprintf(line, sizeof line, "update %lld %ld %ld %ldx%ld", static_cast<long long>(frame),
                  to.x, to.y, width, height);
    const bool sound = source->systemMemory && target == &device->backBuffer && !source->locked &&
                       !target->locked && box.left >= 0 && box.top >= 0 && width > 0 &&
                       height > 0 && box.right <= source->width && box.bottom <= source->height &&
                       to.x >= 0 && to.y >= 0 && to.x + width <= target->width &&
                       to.y + height <= target->height;
    if (!sound) {
        record(std::string(line) + " refused");
        return invalidCallResult;
    }
    device->framePending = true;
    if (faults.updateFailsAt != 0 && frame == faults.updateFailsAt) {
        std::fill(target->pixels.begin(), target->pixels.end(), uint8_t{0x5A});
        record(std::string(line) + " fail");
        return driverInternalErrorResult;
    }
    for (LONG row = 0; row < height; ++row) {
        std::memcpy(target->pixels.data() + static_cast<size_t>(to.y + row) * target->pitch +
                        static_cast<size_t>(to.x) * 4,
                    source->pixels.data() + static_cast<size_t>(box.top + row) * source->pitch +
                        static_cast<size_t>(box.left) * 4,
                    static_cast<size_t>(width) * 4);
    }
    record(std::string(line) + " ok");
    return okResult;
}

static const std::vector<void*>& surfaceMethods();

static HRESULT WINAPI createOffscreenPlainSurface(Device* device, UINT width, UINT height,
                                                  UINT format, UINT pool, Surface** created,
                                                  HANDLE* shared) {
    *created = nullptr;
    if (format != x8r8g8b8Format || pool != systemMemoryPool || shared != nullptr || width == 0 ||
        height == 0) {
        record("staging refused");
        return invalidCallResult;
    }
    auto* surface = new Surface{};
    surface->methods = surfaceMethods().data();
    surface->references = 1;
    surface->device = device;
    surface->systemMemory = true;
    sizeSurface(*surface, static_cast<int32_t>(width), static_cast<int32_t>(height),
                systemMemoryPaddingBytes);
    record("staging " + std::to_string(width) + "x" + std::to_string(height));
    *created = surface;
    return okResult;
}

static HRESULT WINAPI clearTarget(Device* device, DWORD count, const void*, DWORD flags,
                                  DWORD colour, float, DWORD) {
    if (count != 0 || (flags & clearTargetFlag) == 0) return invalidCallResult;
    Surface& backBuffer = device->backBuffer;
    for (int32_t row = 0; row < backBuffer.height; ++row) {
        auto* pixel = reinterpret_cast<uint32_t*>(backBuffer.pixels.data() +
                                                  static_cast<size_t>(row) *
                                                      static_cast<size_t>(backBuffer.pitch));
        for (int32_t column = 0; column < backBuffer.width; ++column)
            pixel[column] = colour;
    }
    device->framePending = true;
    return okResult;
}

static std::vector<void*> deviceMethods() {
    std::vector<void*> table = unexpectedTable<1>(std::make_index_sequence<119>());
    table[0] = reinterpret_cast<void*>(&queryInterface);
    table[1] = reinterpret_cast<void*>(&addReference<Device>);
    table[2] = reinterpret_cast<void*>(&release<Device>);
    table[3] = reinterpret_cast<void*>(&testCooperativeLevel);
    table[16] = reinterpret_cast<void*>(&reset);
    table[17] = reinterpret_cast<void*>(&presentFrame);
    table[18] = reinterpret_cast<void*>(&getBackBuffer);
    table[30] = reinterpret_cast<void*>(&updateSurface);
    table[36] = reinterpret_cast<void*>(&createOffscreenPlainSurface);
    table[43] = reinterpret_cast<void*>(&clearTarget);
    return table;
}

static const std::vector<void*>& surfaceMethods() {
    static const std::vector<void*> table = [] {
        std::vector<void*> methods = unexpectedTable<2>(std::make_index_sequence<17>());
        methods[0] = reinterpret_cast<void*>(&queryInterface);
        methods[1] = reinterpret_cast<void*>(&addReference<Surface>);
        methods[2] = reinterpret_cast<void*>(&release<Surface>);
        methods[12] = reinterpret_cast<void*>(&getDescription);
        methods[13] = reinterpret_cast<void*>(&lockRect);
        methods[14] = reinterpret_cast<void*>(&unlockRect);
        return methods;
    }();
    return table;
}

// IDirect3D9: CreateDevice.

static HRESULT WINAPI createDevice(Direct3D*, UINT adapter, UINT type, HWND, DWORD behaviour,
                                   PresentParameters* parameters, Device** created) {
    *created = nullptr;
    if (faults.createFails || (faults.remakeFails && devicesMade > 0)) {
        record("create " + std::to_string(type) + " fail");
        return notAvailableResult;
    }
    static const std::vector<void*> deviceTable = deviceMethods();
    auto* device = new Device{};
    device->methods = deviceTable.data();
    device->references = 1;
    device->number = ++devicesMade;
    // A new device works, whatever became of the one before it.
    state = DeviceState::working;
    device->backBuffer.methods = surfaceMethods().data();
    device->backBuffer.device = device;
    device->created = *parameters;
    sizeBackBuffer(*device, *parameters);
    char line[256];
    std::snprintf(line, sizeof line,
                  "create %u %d %dx%d format=%u count=%u swap=%u windowed=%d flags=%u "
                  "interval=%#x behaviour=%#lx",
                  adapter, static_cast<int>(type), device->backBuffer.width,
                  device->backBuffer.height, parameters->backBufferFormat,
                  parameters->backBufferCount, parameters->swapEffect, parameters->windowed,
                  parameters->flags, parameters->presentationInterval, behaviour);
    record(line);
    *created = device;
    return okResult;
}

static std::vector<void*> direct3DMethods() {
    std::vector<void*> table = unexpectedTable<0>(std::make_index_sequence<17>());
    table[0] = reinterpret_cast<void*>(&queryInterface);
    table[1] = reinterpret_cast<void*>(&addReference<Direct3D>);
    table[2] = reinterpret_cast<void*>(&release<Direct3D>);
    table[16] = reinterpret_cast<void*>(&createDevice);
    return table;
}

extern "C" __declspec(dllexport) Direct3D* WINAPI Direct3DCreate9(UINT sdkVersion) {
    readFaults();
    if (faults.noDirect3D) {
        record("direct3d " + std::to_string(sdkVersion) + " fail");
        return nullptr;
    }
    record("direct3d " + std::to_string(sdkVersion));
    static const std::vector<void*> table = direct3DMethods();
    static Direct3D direct3D{table.data(), 1};
    return &direct3D;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) record("detach");
    return TRUE;
}
