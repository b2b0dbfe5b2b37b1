#!/usr/bin/env python3
"""The board as a user runs it: a real window under Xvfb, checked against tallymoor-replay.

usage: board_e2e.py --board BOARD --replay REPLAY [--runner wine] [--screen 1366x768]
                    [--at 48,57] [--evidence DIR]

Starts Xvfb, runs the board on a fixture profile, and checks that its client area opens at the
expected spot, that screenshots of it are pixel-identical to the replay tool's PNGs of the same
state (before and after a new /stats output, whichever blink phase is showing), and that a close
request ends it within about a second with exit status 0. Everything it makes lives in DIR (by
default a temp folder), removed at the end; when a check fails, the screenshots, the replay's
frames, the board's output and Xvfb's log are kept there, named in the last line.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import e2e  # noqa: E402

LOG_DIR = e2e.LOG_DIR
LOG_NAME = "SotAChatLog_Pellin_2026-12-20.txt"
TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"


FIRST = e2e.FIRST_OUTPUT
SECOND = e2e.SECOND_OUTPUT


def make_profile(root, name):
    profile = os.path.join(root, name)
    os.makedirs(os.path.join(profile, LOG_DIR))
    with open(os.path.join(profile, LOG_DIR, LOG_NAME), "wb") as log:
        log.write(b"[12/20/2026 09:59:00 AM] Pellin: hello\r\n" + FIRST)
    return profile


def append_second(profile):
    with open(os.path.join(profile, LOG_DIR, LOG_NAME), "ab") as log:
        log.write(SECOND)


# Generous limits for a loaded machine; every wait ends as soon as what it waits for is there.
WAIT_S = e2e.WAIT_S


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
        line = process.stdout.readline()
        if not line:
            raise RuntimeError(f"the replay tool ended early (status {process.wait()})")
        ready += '"op":"ready"' in line
    append_second(profile)
    after = []
    for k in range(pngs_after):
        after.append(os.path.join(work, f"second{k}.png"))
        process.stdin.write("frames 1\npng " + spell(after[-1]) + "\n")
    process.stdin.close()
    process.stdout.read()
    process.wait(timeout=120)
    return [e2e.rgb_bytes(p) for p in first], [e2e.rgb_bytes(p) for p in after[5:]]


def screenshot(xvfb, args, x, y, name):
    return e2e.shot_pixels(xvfb, os.path.join(args.work, name), (1270, 655, x, y))


def matches_one(xvfb, args, x, y, candidates, name, tries=3):
    for attempt in range(tries):
        shot = screenshot(xvfb, args, x, y, f"{name}-{attempt}.png")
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
    parser.add_argument("--evidence", default="",
                        help="the run's folder, kept when a check fails (default: a temp folder)")
    args = parser.parse_args()
    args.replay_runner = args.replay_runner.split()
    case = e2e.Case("board e2e", args.evidence or tempfile.mkdtemp(prefix="tallymoor-e2e-"))
    args.work = case.folder
    case.drop(case.path("prefix"))  # only a copy of the font
    for failure in run_checks(args):
        case.check(False, failure)
    return case.finish()


def run_checks(args):
    want_x, want_y = (int(v) for v in args.at.split(","))
    failures = []

    board_profile = make_profile(args.work, "board-profile")
    replay_profile = make_profile(args.work, "replay-profile")
    first, second = replay_frames(args, replay_profile, 14)

    width, height = (int(v) for v in args.screen.split("x"))
    xvfb = e2e.Xvfb(width, height, log_path=os.path.join(args.work, "xvfb.log"))
    env = xvfb.env()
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
        with open(os.path.join(args.work, "board.stdout"), "wb") as out, \
                open(os.path.join(args.work, "board.stderr"), "wb") as err:
            board = subprocess.Popen(args.runner.split() + [args.board], env=env, stdout=out,
                                     stderr=err)
        window = xvfb.find_window(lambda title: "Tallymoor 011" in title,
                                  alive=lambda: board.poll() is None)
        if window is None:
            xvfb.screenshot(os.path.join(args.work, "no-window.png"))
            return [f"no board window appeared (board status {board.poll()})"]
        # The window is placed before its first frame is presented: wait for that frame.
        deadline = time.monotonic() + WAIT_S
        x, y, width, height = xvfb.geometry(window)
        while time.monotonic() < deadline:
            shot = screenshot(xvfb, args, max(x, 0), max(y, 0), "first-frame.png")
            if shot.count(0) != len(shot):
                break
            time.sleep(0.05)
            x, y, width, height = xvfb.geometry(window)
        print(f"client area at ({x}, {y}), {width} x {height}")
        if not args.runner:
            # The desktop entry's name, so that a desktop shows the entry's icon for the window.
            wm_class = xvfb._property(window, xvfb.lib.XInternAtom(xvfb.connection, b"WM_CLASS", 0))
            if wm_class != b"org.tallymoor.Tallymoor\0org.tallymoor.Tallymoor\0":
                failures.append(f"WM_CLASS {wm_class!r}")
        if (x, y, width, height) != (want_x, want_y, 1270, 655):
            failures.append(f"client area at ({x}, {y}) {width}x{height}")

        index = matches_one(xvfb, args, x, y, first, "first")
        print(f"before the new output: {'matches replay frame ' + str(index) if index is not None else 'NO MATCH'}")
        if index is None:
            failures.append("screenshot of the first output matches no replay frame")

        append_second(board_profile)
        # The next reload is up to about 3.5 s away; wait until the board shows the new output.
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            if matches_one(xvfb, args, x, y, second, "waiting", tries=1) is not None:
                break
            time.sleep(0.2)
        seen = set()
        for shot in range(4):
            index = matches_one(xvfb, args, x, y, second, f"second{shot}")
            print(f"after the new output, shot {shot}: "
                  f"{'matches replay frame ' + str(index + 7) if index is not None else 'NO MATCH'}")
            if index is None:
                failures.append(f"screenshot {shot} after the new output matches no replay frame")
            else:
                seen.add(index)
            time.sleep(0.55)

        xvfb.request_close(window)
        asked = time.monotonic()
        try:
            code = board.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - asked
        print(f"close request: ended after {took:.2f} s with status {code}")
        if code != 0 or took > 1.6:
            failures.append(f"close: status {code} after {took:.2f} s")
    finally:
        if board and board.poll() is None:
            board.kill()
            board.wait()
        xvfb.close()
    return failures


sys.exit(main())
