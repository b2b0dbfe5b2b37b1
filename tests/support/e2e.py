"""e2e.py - what the end-to-end checks share, on Linux and under Wine: a private X display
(Xvfb) whose windows are found by name, with their place, owner, screenshots and keys; waiting
for an event; a case's evidence folder, removed when the case passes and kept, named, when it
fails; and a Wine desktop of the case's own (a prefix cloned from a made one, its wineserver with
a temp folder of its own, on its own Xvfb), all removed at the end.

Windows are looked for through Xlib itself (ctypes), over one connection, by walking the whole
window tree: Wine and SDL create top-level windows with no window manager about, and a window
that goes away during the walk is skipped instead of failing the search. Every wait returns as
soon as what it waits for is there; its limit only says when to give up.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Generous: a cold Wine start on a loaded two-core machine takes many seconds.
WINDOW_WAIT_S = 120.0
# For an event that should come within a few frames, even on a loaded machine.
WAIT_S = 60.0
# ctest's code for a case that cannot run here (SKIP_RETURN_CODE).
SKIPPED = 77
# The chat-log folder under a profile, spelt as the game creates it, as the parts of a path (the
# tests' C++ code has it in log_folder.h).
LOG_DIR_PARTS = ["AppData", "Roaming", "Portalarium", "Shroud of the Avatar", "ChatLogs"]
LOG_DIR = os.path.join(*LOG_DIR_PARTS)


def stats_line(stamp, values):
    """A /stats output of AdventurerLevel and 140 numbered statistics, as the game writes it."""
    pairs = " ".join(f"Stat{k:03d}: {v}" for k, v in enumerate(values))
    return f"[{stamp}] AdventurerLevel: 80 {pairs} \r\n".encode("ascii")


# The two outputs the board end-to-end cases show: the second changes every fifth statistic.
FIRST_OUTPUT = stats_line("12/20/2026 10:00:00 AM", [k * 7 for k in range(140)])
SECOND_OUTPUT = stats_line("12/20/2026 10:05:00 AM",
                           [k * 7 + (k % 5 == 0) * (k - 40) for k in range(140)])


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
    lib.XGetTransientForHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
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

    def owner(self, window):
        """The window it is transient for (a dialog's owner), or None."""
        owner = ctypes.c_ulong()
        if not self.lib.XGetTransientForHint(self.connection, window, ctypes.byref(owner)):
            return None
        return owner.value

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


def wait_until(test, timeout=WAIT_S):
    """Polls test until it gives something true; that value, or None when the time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = test()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.05)


def wait_for_end(process, timeout=WAIT_S):
    """The process's exit status; None (and the process killed) when it runs past timeout."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


class Case:
    """One end-to-end case: its checks, printed as they are made, and its folder, where all it
    makes goes. finish() removes the folder when every check passed; otherwise it keeps it (less
    what drop() named: a Wine prefix is no evidence) and prints its path."""

    def __init__(self, name, folder):
        self.name, self.folder = name, folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.failures, self.dropped = [], []

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return condition

    def drop(self, path):
        self.dropped.append(path)

    def finish(self, skipped=False):
        for path in self.dropped:
            shutil.rmtree(path, ignore_errors=True)
        if self.failures:
            print(f"{self.name}: {len(self.failures)} failed; evidence in {self.folder}",
                  flush=True)
            return 1
        shutil.rmtree(self.folder, ignore_errors=True)
        parent = os.path.dirname(self.folder)
        try:
            os.rmdir(parent)  # the evidence folder goes with its last case
        except OSError:
            pass
        print(f"{self.name}: {'skipped' if skipped else 'all passed'}", flush=True)
        return 0


WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = os.path.join(os.path.dirname(os.path.realpath(WINE64)), "wineserver")
# No Mono or Gecko prompts, and no menu entries written into the home folder.
QUIET_DLLS = "mscoree,mshtml,winemenubuilder.exe="
# Wine's own report of a run: errors, exceptions and process starts and ends.
WINE_TRACE = "-all,err+all,+seh,+process"


def retried(name, start, ended_at_once):
    """start() again while ended_at_once(what it gave) says Wine ended that start before the
    program ran, at most three starts, saying so: about one Wine start in several hundred under
    load ends at once with status 1 (Wine's own start-up; see scripts/lib/wine-test)."""
    for attempt in range(3):
        started = start()
        if attempt == 2 or not ended_at_once(started):
            return started
        print(f"Wine ended {name} with status 1 before it ran; trying again", file=sys.stderr,
              flush=True)


def quietly(args, env):
    """Runs a Wine command whose lasting processes (the server, Wine's services) must hold none
    of the caller's output open: ctest waits for a test's output to end, not for the test."""
    run = retried(" ".join(os.path.basename(word) for word in args),
                  lambda: subprocess.run(args, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                  lambda run: run.returncode == 1)
    run.check_returncode()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def clone_prefix(made, into):
    """A prefix of the case's own, as made by scripts/lib/wine-prefix at made: hard links (the
    files are large and only read), but copies of the registry, which the wineserver writes in
    place when a file has other links. Files the case changes must be replaced, not written."""
    def link_or_copy(source, target):
        if not source.endswith(".reg"):
            try:
                return os.link(source, target)
            except OSError:
                pass  # another file system
        return shutil.copy2(source, target)
    # The unit tests run in the made prefix at the same time, making and removing folders in its
    # users' Temp: those are left out, since a folder can vanish while it is copied.
    def temp_folders(folder, names):
        return names if os.path.basename(folder) == "Temp" and \
            os.path.basename(os.path.dirname(os.path.dirname(folder))) == "users" else []
    shutil.copytree(made, into, symlinks=True, copy_function=link_or_copy, ignore=temp_folders)
    return into


class WineDesktop:
    """An Xvfb of the given size with a wineserver of its own for it: a prefix cloned from made
    and a temp folder for the server's socket, all removed by close(). One server serves one
    display: it keeps the desktop size of the display its first program opened, so each screen
    size, and each case run beside another, needs a desktop of its own."""

    def __init__(self, case, made, width=1366, height=768, dll_overrides=""):
        self.case = case
        self.prefix = clone_prefix(made, case.path("prefix"))
        case.drop(self.prefix)
        self.server_tmp = tempfile.mkdtemp(prefix="tallymoor-wine-")
        self.xvfb = Xvfb(width, height, log_path=case.path("xvfb.log"))
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", TMPDIR=self.server_tmp,
                   WINEDLLOVERRIDES=QUIET_DLLS + (";" + dll_overrides if dll_overrides else ""))
        # Wine names files in the locale's encoding: non-ASCII folder names need UTF-8.
        charmap = subprocess.run(["locale", "charmap"], capture_output=True, text=True)
        if charmap.stdout.strip() != "UTF-8":
            env["LC_ALL"] = "C.UTF-8"
        self.env = self.xvfb.env(env)
        self.runs = 0
        # One server for the whole case, with Wine's services started apart from the case's
        # programs: a program started as an idle server shuts down can be killed with it, and
        # services started by a program would hold its output open until the server ends.
        try:
            quietly([WINESERVER, "-p"], self.env)
            quietly([WINE64, "cmd", "/c", "exit"], self.env)
        except BaseException:
            self.close()
            raise

    def user_profile(self):
        """The profile Wine gives a program started from Linux: the prefix's own user's."""
        users = os.path.join(self.prefix, "drive_c", "users")
        return next(os.path.join(users, name) for name in sorted(os.listdir(users))
                    if name != "Public")

    def system_file(self, *names):
        return os.path.join(self.prefix, "drive_c", "windows", *names)

    def install_dll(self, source, name):
        """source as system32's name, a new file, so the made prefix it links to stays as it is."""
        target = self.system_file("system32", name)
        if os.path.lexists(target):
            os.remove(target)
        shutil.copy(source, target)

    def start(self, name, args, env=None, **kw):
        """Starts args under Wine (args[0] a Windows program, or a Wine command such as cmd);
        its standard output and error (with Wine's trace) go to NAME.stdout and NAME.stderr."""
        self.runs += 1
        base = f"{self.runs}-{name}"
        with open(self.case.path(base + ".stdout"), "wb") as out, \
                open(self.case.path(base + ".stderr"), "wb") as err:
            process = subprocess.Popen([WINE64, *args], env=dict(self.env, **(env or {})),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err, **kw)
        process.stderr_path = self.case.path(base + ".stderr")
        return process

    def start_until_window(self, name, args, title, env=None, **kw):
        """Starts args and waits for its window titled title: (process, window), window None
        when the program ended or the time ran out first. A start Wine ends at once (status 1,
        no window) is tried again (see retried)."""
        def start():
            process = self.start(name, args, env, **kw)
            return process, self.xvfb.find_window(title, alive=lambda: process.poll() is None)
        return retried(name, start, lambda run: run[1] is None and run[0].poll() == 1)

    def key(self, window, keys):
        try:
            self.xvfb.key(window, keys)
        except subprocess.CalledProcessError:
            pass  # the window went away in the meantime

    def press_until_ended(self, window, process, keys="Return"):
        """Presses keys on the window until the program ends: a box shown a moment ago takes
        keys only once its dialog has run its first messages. The status, None after WAIT_S."""
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            self.key(window, keys)
            try:
                return process.wait(timeout=2)
            except subprocess.TimeoutExpired:
                continue
        return wait_for_end(process, timeout=0.1)

    def screenshot(self, name):
        try:
            return self.xvfb.screenshot(self.case.path(name))
        except subprocess.CalledProcessError:
            return None

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True)
        self.xvfb.close()
        shutil.rmtree(self.server_tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def said(process, text):
    """Whether Wine's +msgbox trace shows a box laid out with text."""
    with open(process.stderr_path, encoding="utf-8", errors="replace") as trace:
        return f'L"{text}"' in trace.read()
