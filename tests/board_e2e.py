#!/usr/bin/env python3
"""The board as a user runs it: a real window under Xvfb, checked against tallymoor-replay.

usage: board_e2e.py --board BOARD --replay REPLAY [--runner wine] [--screen 1366x768]
                    [--at 48,57] [--work DIR]

Starts Xvfb, runs the board on a fixture profile, and checks that its client area opens at the
expected spot, that screenshots of it are pixel-identical to the replay tool's PNGs of the same
state (before and after a new /stats output, whichever blink phase is showing), and that a close
request ends it within about a second with exit status 0.
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

LOG_DIR = os.path.join("AppData", "Roaming", "Portalarium", "Shroud of the Avatar", "ChatLogs")
LOG_NAME = "SotAChatLog_Pellin_2026-12-20.txt"
TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"


def stats_line(stamp, values):
    pairs = " ".join(f"Stat{k:03d}: {v}" for k, v in enumerate(values))
    return f"[{stamp}] AdventurerLevel: 80 {pairs} \r\n".encode("ascii")


FIRST = stats_line("12/20/2026 10:00:00 AM", [k * 7 for k in range(140)])
SECOND = stats_line("12/20/2026 10:05:00 AM",
                    [k * 7 + (k % 5 == 0) * (k - 40) for k in range(140)])


def make_profile(root, name):
    profile = os.path.join(root, name)
    os.makedirs(os.path.join(profile, LOG_DIR))
    with open(os.path.join(profile, LOG_DIR, LOG_NAME), "wb") as log:
        log.write(b"[12/20/2026 09:59:00 AM] Pellin: hello\r\n" + FIRST)
    return profile


def append_second(profile):
    with open(os.path.join(profile, LOG_DIR, LOG_NAME), "ab") as log:
        log.write(SECOND)


def raw_rgb(path, crop=None):
    """The image's pixels as RGB bytes (ImageMagick does the decoding)."""
    command = ["convert", path]
    if crop:
        command += ["-crop", crop, "+repage"]
    return subprocess.run(command + ["-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough Xlib, through ctypes, to ask a window to close as a window manager would."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def request_close(self, window):
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)


def find_window(env, title, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.2)
    return None


def client_origin(env, window):
    info = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True,
                          text=True).stdout
    values = {}
    for line in info.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def replay_frames(args, profile, pngs_after):
    """PNGs of the replay's frames: frame 0 and 1 on the first output, then the frames that
    follow the reload that sees the second output."""
    work = os.path.join(args.work, "replay")
    os.makedirs(work, exist_ok=True)
    spell = (lambda p: "Z:" + p.replace("/", "\\")) if args.replay_runner else (lambda p: p)
    commands = []
    first = []
    for k in range(2):
        first.append(os.path.join(work, f"first{k}.png"))
        commands += ["frames 1", "png " + spell(first[-1])]
    base = [*args.replay_runner, args.replay, "--profile", spell(profile), "--font", spell(TAHOMA)]
    process = subprocess.Popen(base, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    for command in commands:
        process.stdin.write(command + "\n")
    process.stdin.flush()
    # Wait for the tool to have run those frames before the log grows.
    ready = 0
    while ready < 1 + len(commands):
        ready += '"op":"ready"' in process.stdout.readline()
    append_second(profile)
    after = []
    for k in range(pngs_after):
        after.append(os.path.join(work, f"second{k}.png"))
        process.stdin.write("frames 1\npng " + spell(after[-1]) + "\n")
    process.stdin.close()
    process.stdout.read()
    process.wait(timeout=120)
    return [raw_rgb(p) for p in first], [raw_rgb(p) for p in after[5:]]


def screenshot(env, args, x, y, name):
    path = os.path.join(args.work, name)
    subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", path], env=env,
                   check=True)
    return raw_rgb(path, f"1270x655+{x}+{y}")


def matches_one(env, args, x, y, candidates, name, tries=3):
    for attempt in range(tries):
        shot = screenshot(env, args, x, y, f"{name}-{attempt}.png")
        for index, candidate in enumerate(candidates):
            if shot == candidate:
                return index
        time.sleep(0.15)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--board", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--runner", default="", help="e.g. wine, for the board")
    parser.add_argument("--replay-runner", default="", help="e.g. wine, for the replay tool")
    parser.add_argument("--screen", default="1366x768")
    parser.add_argument("--at", default="48,57")
    parser.add_argument("--work", default="")
    args = parser.parse_args()
    args.replay_runner = args.replay_runner.split()
    keep = bool(args.work)
    args.work = args.work or tempfile.mkdtemp(prefix="tallymoor-e2e-")
    os.makedirs(args.work, exist_ok=True)
    want_x, want_y = (int(v) for v in args.at.split(","))
    failures = []

    board_profile = make_profile(args.work, "board-profile")
    replay_profile = make_profile(args.work, "replay-profile")
    first, second = replay_frames(args, replay_profile, 14)

    # Xvfb picks a free display itself and says which, so runs side by side don't collide.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             args.screen + "x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as answer:
        args.display = ":" + answer.readline().strip()
    env = dict(os.environ, DISPLAY=args.display)
    board = None
    try:
        # The board finds c:\windows\fonts\tahoma.ttf in the Wine prefix; give it one.
        if not args.runner:
            prefix = os.path.join(args.work, "prefix")
            os.makedirs(os.path.join(prefix, "drive_c", "windows", "Fonts"), exist_ok=True)
            shutil.copy(TAHOMA, os.path.join(prefix, "drive_c", "windows", "Fonts"))
            env["WINEPREFIX"] = prefix
            env["USERPROFILE"] = board_profile
        else:
            env["USERPROFILE"] = "Z:" + board_profile.replace("/", "\\")
        board = subprocess.Popen(args.runner.split() + [args.board], env=env)
        window = find_window(env, "Tallymoor 011")
        if window is None:
            print("FAIL: no board window appeared")
            return 1
        time.sleep(0.3)
        x, y, width, height = client_origin(env, window)
        print(f"client area at ({x}, {y}), {width} x {height}")
        if (x, y, width, height) != (want_x, want_y, 1270, 655):
            failures.append(f"client area at ({x}, {y}) {width}x{height}")

        index = matches_one(env, args, x, y, first, "first")
        print(f"before the new output: {'matches replay frame ' + str(index) if index is not None else 'NO MATCH'}")
        if index is None:
            failures.append("screenshot of the first output matches no replay frame")

        append_second(board_profile)
        # The next reload is about 3.5 s away; wait until the board shows the new output.
        time.sleep(3.0)
        deadline = time.time() + 6
        while time.time() < deadline:
            if matches_one(env, args, x, y, second, "waiting", tries=1) is not None:
                break
            time.sleep(0.2)
        seen = set()
        for shot in range(4):
            index = matches_one(env, args, x, y, second, f"second{shot}")
            print(f"after the new output, shot {shot}: "
                  f"{'matches replay frame ' + str(index + 7) if index is not None else 'NO MATCH'}")
            if index is None:
                failures.append(f"screenshot {shot} after the new output matches no replay frame")
            else:
                seen.add(index)
            time.sleep(0.55)

        X11(args.display).request_close(window)
        asked = time.time()
        try:
            code = board.wait(timeout=5)
        except subprocess.TimeoutExpired:
            code = None
        took = time.time() - asked
        print(f"close request: ended after {took:.2f} s with status {code}")
        if code != 0 or took > 1.6:
            failures.append(f"close: status {code} after {took:.2f} s")
    finally:
        if board and board.poll() is None:
            board.kill()
        xvfb.terminate()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("screenshots and replay frames kept in", args.work)
    elif not keep:
        shutil.rmtree(args.work, ignore_errors=True)
    print("board e2e:", "ok" if not failures else "FAILED")
    return 1 if failures else 0


sys.exit(main())
