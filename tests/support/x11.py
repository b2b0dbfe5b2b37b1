"""x11.py - what the end-to-end checks need of X11: a private Xvfb on a free display, finding a
window by its exact name, its place on the screen, screenshots and their pixels, keys and the
window manager's close request.

Windows are looked for through Xlib itself (ctypes), over one connection, by walking the whole
window tree: Wine and SDL create top-level windows with no window manager about, and a window
that goes away during the walk is skipped instead of failing the search. Every wait returns as
soon as what it waits for is there; its limit only says when to give up.
"""
import ctypes
import os
import subprocess
import time

# Generous: a cold Wine start on a loaded two-core machine takes many seconds.
WINDOW_WAIT_S = 120.0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows vanish while they are looked at (Wine makes and drops helper windows all the time):
# Xlib's default handler would end the whole check for that.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)
_IS_VIEWABLE = 2


def _xlib():
    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XQueryTree.restype = ctypes.c_int
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_WindowAttributes)]
    lib.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    lib.XSetErrorHandler(_ignore_errors)
    return lib


class Xvfb:
    """A private X server of the given size on a display no one else uses: Xvfb picks a free
    number itself and says which once it accepts clients."""

    def __init__(self, width, height, log_path=None):
        read, write = os.pipe()
        log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp"], pass_fds=[write], stdout=log, stderr=log)
        finally:
            os.close(write)
            if log_path:
                log.close()
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.wait()
            raise RuntimeError(f"Xvfb did not start (status {self.process.returncode})")
        self.display = ":" + number
        self.size = (width, height)
        self.lib = _xlib()
        self.connection = self.lib.XOpenDisplay(self.display.encode())
        if not self.connection:
            self.close()
            raise RuntimeError("cannot open display " + self.display)
        self.root = self.lib.XDefaultRootWindow(self.connection)
        self.utf8 = self.lib.XInternAtom(self.connection, b"UTF8_STRING", 0)
        self.net_wm_name = self.lib.XInternAtom(self.connection, b"_NET_WM_NAME", 0)
        self.wm_name = self.lib.XInternAtom(self.connection, b"WM_NAME", 0)

    def env(self, base=None):
        """The environment for a program on this display."""
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        return env

    def close(self):
        if getattr(self, "connection", None):
            self.lib.XCloseDisplay(self.connection)
            self.connection = None
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.connection, window, ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children),
                                   ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return found

    def _property(self, window, atom):
        kind, size_format = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.connection, window, atom, 0, 4096, 0, 0, ctypes.byref(kind),
            ctypes.byref(size_format), ctypes.byref(items), ctypes.byref(after),
            ctypes.byref(data))
        if status != 0 or not data:
            return None
        value = ctypes.string_at(data, items.value) if size_format.value == 8 else None
        self.lib.XFree(data)
        return value

    def window_name(self, window):
        """The window's title (_NET_WM_NAME, else WM_NAME), or None when it has none."""
        name = self._property(window, self.net_wm_name)
        if name is not None:
            return name.decode("utf-8", "replace")
        name = self._property(window, self.wm_name)
        return name.decode("latin-1") if name is not None else None

    def viewable(self, window):
        attributes = _WindowAttributes()
        if not self.lib.XGetWindowAttributes(self.connection, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == _IS_VIEWABLE

    def windows_named(self, name):
        """Every shown window whose title is name (or for which name(title) is true), top-level
        ones first."""
        wanted = name if callable(name) else (lambda title: title == name)
        found, level = [], [self.root]
        while level:
            below = []
            for window in level:
                for child in self._children(window):
                    title = self.window_name(child)
                    if title is not None and wanted(title) and self.viewable(child):
                        found.append(child)
                    below.append(child)
            level = below
        return found

    def find_window(self, name, timeout=WINDOW_WAIT_S, alive=None):
        """The first shown window titled name (see windows_named), as soon as there is one;
        None after timeout seconds, or once alive() says the program that would show it ended."""
        deadline = time.monotonic() + timeout
        while True:
            self.lib.XSync(self.connection, 0)
            found = self.windows_named(name)
            if found:
                return found[0]
            if time.monotonic() > deadline or (alive is not None and not alive()):
                return None
            time.sleep(0.05)

    def geometry(self, window):
        """(x, y, width, height) of the window's inside, x and y on the screen."""
        attributes = _WindowAttributes()
        if not self.lib.XGetWindowAttributes(self.connection, window, ctypes.byref(attributes)):
            return (-1, -1, -1, -1)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.connection, window, self.root, 0, 0,
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return (x.value, y.value, attributes.width, attributes.height)

    def request_close(self, window):
        """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
        event = _XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.connection, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.connection)

    def key(self, window, keys, env=None):
        """Sends keys (xdotool's names, e.g. "Return", "alt+F4") to the window itself: with no
        window manager nothing gives it the focus."""
        subprocess.run(["xdotool", "key", "--window", str(window), keys],
                       env=self.env(env), capture_output=True, check=True)

    def screenshot(self, path):
        """The whole screen as a PNG at path."""
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       env=self.env(), capture_output=True, check=True)
        return path


def rgb_bytes(path, crop=None):
    """The image's pixels as RGB bytes, row by row; crop is (width, height, x, y)."""
    args = ["convert", path]
    if crop:
        args += ["-crop", "%dx%d+%d+%d" % tuple(crop), "+repage"]
    return subprocess.run(args + ["-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout


def shot_pixels(xvfb, path, crop):
    """A screenshot saved at path and the pixels of its crop (width, height, x, y)."""
    return rgb_bytes(xvfb.screenshot(path), crop)
