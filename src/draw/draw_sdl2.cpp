// draw_sdl2.cpp - the Linux stand-in for the Direct3D 9 window: an SDL2 window whose window
// surface receives the software surface unchanged at each present, with no vsync. Where SDL's
// video driver has no window surface of its own (Wayland), a renderer's streaming texture takes
// its place, and the compositor places the window, which can not place itself there.
// It does less than the Windows back end: it never loses its device (so nothing is ever reset
// or re-applied), ignores refresh and flags, and leaves the maximise box to the window manager,
// which SDL asks for none by making the window fixed-size.
// It leaves the desktop as it found it: the screen saver and screen locking stay on, and no
// session bus is started for it (so nothing is forked and nothing is written).
#include <SDL.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "draw.h"
#include "placement.h"
#include "surface.h"

static constexpr const char* openFailedCaption = "Tallymoor";
static constexpr const char* appName = "Tallymoor";
// The desktop entry's name, which a Wayland compositor matches with the window's app id and an
// X11 desktop with its WM_CLASS, to show the entry's icon and name for the window.
static constexpr const char* appId = "org.tallymoor.Tallymoor";
// The one video driver of SDL 2.26 on Linux whose windows have no place of their own.
static constexpr const char* waylandDriver = "wayland";
// Mesa's variable for the threads of llvmpipe, its software rasteriser; a value set is kept.
static constexpr const char* softwareGlThreads = "LP_NUM_THREADS";
// An address libdbus can not parse: connecting fails at once, with no fallback.
static constexpr const char* noSessionBus = "disabled:";

struct SdlState {
    Text title;
    SDL_Window* window = nullptr;
    // Where the window has no surface of its own: a renderer and its streaming texture.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool closePending = false;
    bool windowCloseSeen = false;  // a close box click not yet matched by its SDL_QUIT
};
static SdlState sdl;

// SDL 2.26 starts on Wayland only where there is no X display, or where SDL_VIDEODRIVER names
// Wayland first.
static bool sdlWouldTakeWayland() {
    const char* drivers = SDL_getenv("SDL_VIDEODRIVER");
    if (drivers != nullptr && drivers[0] != 0)
        return SDL_strncasecmp(drivers, waylandDriver, std::strlen(waylandDriver)) == 0;
    const char* display = SDL_getenv("DISPLAY");
    return display == nullptr || display[0] == 0;
}

static void noteSeat(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

static void ignoreRemoval(void*, wl_registry*, uint32_t) {}

// False where a Wayland compositor answers but offers no seat (no keyboard, no pointer, as
// weston's headless backend): SDL 2.26 starts its Wayland driver there by writing to the seat's
// record, which is missing, and the program faults. True where no compositor answers, so that
// SDL fails there on its own, cleanly.
static bool waylandHasSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return true;
    bool seat = false;
    static const wl_registry_listener listener = {noteSeat, ignoreRemoval};
    wl_registry* registry = wl_display_get_registry(display);
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &seat);
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return seat;
}

// In a box, or where none can be shown (no display at all), as one line on standard error.
static void showOpenFailure() {
    const std::string message = std::string("The window could not be opened: ") + SDL_GetError();
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, openFailedCaption, message.c_str(),
                                 nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", openFailedCaption, message.c_str());
}

// Copies the surface into the window's own surface, or into the streaming texture where the
// window has none; false when SDL can not show it.
static bool copyToWindow() {
    if (sdl.texture != nullptr) {
        // The texture has the surface's size and format: its pixels go up unchanged.
        return SDL_UpdateTexture(sdl.texture, nullptr, surfacePixels(), surfaceWidth() * 4) == 0 &&
               SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr) == 0 &&
               (SDL_RenderPresent(sdl.renderer), true);
    }
    SDL_Surface* target = SDL_GetWindowSurface(sdl.window);
    if (target == nullptr) return false;
    const int w = std::min(surfaceWidth(), target->w);
    const int h = std::min(surfaceHeight(), target->h);
    // Same-format conversion is a plain row copy, so the pixels reach the screen unchanged.
    if (SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, surfacePixels(), surfaceWidth() * 4,
                          target->format->format, target->pixels, target->pitch) != 0) {
        return false;
    }
    return SDL_UpdateWindowSurface(sdl.window) == 0;
}

void selectDirect3D9(int32_t) {}

void setWindowTitle(const Text& title) {
    sdl.title = title;
    if (sdl.window != nullptr) SDL_SetWindowTitle(sdl.window, textToUtf8(title).c_str());
}

// Before SDL_Init, which reads the hints and may connect to the session bus.
static void leaveDesktopAlone() {
    // SDL's default inhibits the screen saver over D-Bus and resets X's every 30 s: a board
    // beside a game must not keep the desktop from locking.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, appName);
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, appName);
    // SDL 2.26 takes the Wayland app id and the X11 WM_CLASS from these variables alone (else
    // from the executable's name), so they are set whatever the environment held.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId, 1);
    setenv("SDL_VIDEO_X11_WMCLASS", appId, 1);
    // With no session bus address (or an empty one) and none in $XDG_RUNTIME_DIR, libdbus
    // autolaunches a bus: it forks dbus-launch, which leaves a dbus-daemon running and writes
    // ~/.dbus/session-bus/. The board needs no bus, so an address that fails to parse keeps
    // libdbus from looking further.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || bus[0] == 0) setenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus, 1);
}

// Where the window has no surface of its own: the first renderer SDL can give it, with no vsync,
// and a streaming texture of the surface's size and format. (SDL's own fallback, the
// accelerated window surface, is the same renderer with a second copy of the picture.)
static bool useStreamingTexture() {
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
    if (sdl.renderer == nullptr) return false;
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, surfaceWidth(), surfaceHeight());
    return sdl.texture != nullptr;
}

bool openWindow(int32_t width, int32_t height, int32_t depth, int32_t, int32_t) {
    leaveDesktopAlone();
    // Otherwise SDL backs the window surface with an OpenGL texture, which on a machine without
    // a GPU loads a software rasteriser and its threads: many times the board's own memory and
    // processor time, only to copy pixels the surface already holds.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdlWouldTakeWayland() && !waylandHasSeat()) {
        SDL_SetError("the Wayland compositor offers no seat (keyboard or pointer)");
        showOpenFailure();
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        showOpenFailure();
        return false;
    }
    int x = 0;
    int y = 0;
    Uint32 style = SDL_WINDOW_SHOWN;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (depth == 0 && driver != nullptr && std::strcmp(driver, waylandDriver) == 0) {
        // A Wayland window has no global position to centre at: the compositor places it.
        x = SDL_WINDOWPOS_UNDEFINED;
        y = SDL_WINDOWPOS_UNDEFINED;
    } else if (depth == 0) {
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(0, &desktop) != 0) {
            showOpenFailure();
            return false;
        }
        // Only the right and bottom edges count, as on Windows; SDL places the client area.
        const ScreenPoint at =
            placeWindow(sdl.title, width, height, desktop.x + desktop.w, desktop.y + desktop.h);
        x = at.x;
        y = at.y;
    } else {
        style |= SDL_WINDOW_FULLSCREEN;
    }
    // SDL's Wayland windows load OpenGL as they are made. Without a GPU, Mesa's software
    // rasteriser starts a thread per processor for a picture shown twice a second; drawing on the
    // board's own thread costs 1.0 % of a core against 1.7 % (docs/benchmarks.md). Where SDL
    // gives a window surface of its own (X11), no OpenGL is loaded and this changes nothing.
    setenv(softwareGlThreads, "0", 0);
    sdl.window = SDL_CreateWindow(textToUtf8(sdl.title).c_str(), x, y, width, height, style);
    if (sdl.window == nullptr) {
        showOpenFailure();
        return false;
    }
    int clientW = 0;
    int clientH = 0;
    SDL_GetWindowSize(sdl.window, &clientW, &clientH);
    resizeSurface(clientW, clientH);
    if (SDL_GetWindowSurface(sdl.window) == nullptr && !useStreamingTexture()) {
        showOpenFailure();
        return false;
    }
    copyToWindow();  // black once before the first frame
    return true;
}

void present(int32_t) {
    copyToWindow();
}

bool closeRequested() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            sdl.closePending = true;
            sdl.windowCloseSeen = true;
        } else if (event.type == SDL_QUIT) {
            // Closing the last window also posts SDL_QUIT: one click is one request. A quit
            // on its own (SIGINT, the session ending) is a request of its own.
            if (!sdl.windowCloseSeen) sdl.closePending = true;
            sdl.windowCloseSeen = false;
        }
    }
    const bool requested = sdl.closePending;
    sdl.closePending = false;
    return requested;
}
