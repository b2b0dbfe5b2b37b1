/* weston_seat.c - a weston module for the Wayland end-to-end check, never shipped. It gives
 * weston's headless backend the seat (a keyboard and a pointer) that every desktop has and that
 * SDL 2.26 needs to start on Wayland, and on SIGUSR1 asks every window to close, as a click on
 * its close box would. It injects no input and reads nothing. */
#include <signal.h>
#include <stdlib.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <weston.h>

/* Exported by libweston but declared only in its internal header. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* name);
int weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);

static int closeEveryWindow(int signalNumber, void* data) {
    struct weston_compositor* compositor = data;
    struct weston_view* view;
    (void)signalNumber;
    wl_list_for_each(view, &compositor->view_list, link) {
        if (weston_surface_is_desktop_surface(view->surface))
            weston_desktop_surface_close(weston_surface_get_desktop_surface(view->surface));
    }
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    struct weston_seat* seat = calloc(1, sizeof *seat);
    (void)argc;
    (void)argv;
    if (seat == NULL) return -1;
    weston_seat_init(seat, compositor, "default");
    if (weston_seat_init_pointer(seat) < 0 || weston_seat_init_keyboard(seat, NULL) < 0) return -1;
    wl_event_loop_add_signal(wl_display_get_event_loop(compositor->wl_display), SIGUSR1,
                             closeEveryWindow, compositor);
    return 0;
}
