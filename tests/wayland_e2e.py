#!/usr/bin/env python3
"""The Linux board on Wayland with no X server: weston's headless backend, SDL_VIDEODRIVER=wayland.

usage: wayland_e2e.py --board BOARD --replay REPLAY --seat-module SO [--evidence DIR]

Starts weston (headless backend, pixman renderer, a private XDG_RUNTIME_DIR) with a test module
that gives it the seat every desktop has and closes its windows on SIGUSR1, as their close boxes
would. The board runs in a home folder where only the game's native client has written its chat
logs, and must: open its window where weston places it, show frames pixel-identical to the replay
tool's (found in weston's screenshots, before and after a new /stats output, and started again on
that log as a replay started on it), name itself org.tallymoor.Tallymoor as its app id, print
nothing of its own, and end with status 0 within about a second of a close request, and likewise on
SIGTERM; and on a weston without a seat (SDL 2.26 faults starting there) it must say it can not
open its window and end with status 1. Everything lives in DIR (by default a temp folder), removed
at the end; when a check fails, the screenshots, the replay's frames, the board's and weston's
output are kept there. Exits 77 (skipped), saying why, when weston, its screenshooter or the module
is missing, or weston can not start.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import e2e  # noqa: E402

NATIVE_DIR = os.path.join(".config", "Portalarium", "Shroud of the Avatar", "ChatLogs")
LOG_NAME = "SotAChatLog_Pellin_2026-12-20.txt"
TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"
APP_ID = 'set_app_id("org.tallymoor.Tallymoor")'
SCREEN = (1600, 1000)
BOARD = (1270, 655)


FIRST = e2e.FIRST_OUTPUT
SECOND = e2e.SECOND_OUTPUT


def make_home(case, name):
    home = case.path(name)
    os.makedirs(os.path.join(home, NATIVE_DIR))
    with open(os.path.join(home, NATIVE_DIR, LOG_NAME), "wb") as log:
        log.write(b"[12/20/2026 09:59:00 AM] Pellin: hello\r\n" + FIRST)
    return home


def append_second(home):
    with open(os.path.join(home, NATIVE_DIR, LOG_NAME), "ab") as log:
        log.write(SECOND)


def replay_frames(case, replay, home):
    """The replay's frames as RGB bytes: frames 0 to 3 on the first output, then the frames that
    follow the reload that sees the second output."""
    folder = os.path.join(home, NATIVE_DIR)
    process = subprocess.Popen([replay, "--chat-logs", folder, "--font", TAHOMA],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = [case.path(f"replay-first{k}.png") for k in range(4)]
    for png in first:
        process.stdin.write(f"frames 1\npng {png}\n")
    process.stdin.flush()
    ready = 0
    while ready < 1 + 2 * len(first):  # the log grows only once those frames are drawn
        line = process.stdout.readline()
        if not line:
            raise RuntimeError(f"the replay tool ended early (status {process.wait()})")
        ready += '"op":"ready"' in line
    append_second(home)
    after = [case.path(f"replay-second{k}.png") for k in range(14)]
    for png in after:
        process.stdin.write(f"frames 1\npng {png}\n")
    process.stdin.close()
    process.stdout.read()
    process.wait(timeout=120)
    return [e2e.rgb_bytes(p) for p in first], [e2e.rgb_bytes(p) for p in after[5:]]


def replay_start(case, replay, home):
    """The replay's first frames on the log as it is now, as RGB bytes: what a board started on
    it shows. A board started again sees the latest output as its first, so its frames show one
    update and no changes, unlike those that follow a reload in a board that saw both outputs."""
    folder = os.path.join(home, NATIVE_DIR)
    pngs = [case.path(f"replay-restart{k}.png") for k in range(4)]
    subprocess.run([replay, "--chat-logs", folder, "--font", TAHOMA],
                   input="".join(f"frames 1\npng {png}\n" for png in pngs),
                   stdout=subprocess.DEVNULL, text=True, check=True, timeout=120)
    return [e2e.rgb_bytes(p) for p in pngs]


class Weston:
    """weston on its headless backend, with a runtime folder and a socket of its own."""

    def __init__(self, case, module=None, name="weston"):
        self.case, self.name = case, name
        self.runtime = tempfile.mkdtemp(prefix="tallymoor-wayland-")
        os.chmod(self.runtime, 0o700)
        self.socket = f"tallymoor-{os.getpid()}-{name}"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR":
                    self.runtime, "HOME": self.runtime}
        self.log = open(case.path(name + ".log"), "wb")
        # --debug lets weston-screenshooter take its pictures; --idle-time=0 keeps the screen on.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={SCREEN[0]}",
             f"--height={SCREEN[1]}", f"--socket={self.socket}", "--debug", "--idle-time=0",
             "--no-config"] + ([f"--modules={module}"] if module else []),
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def client_env(self, **more):
        return dict(self.env, WAYLAND_DISPLAY=self.socket, **more)

    def screenshot(self):
        """weston's own picture of its screen as RGB bytes, the latest kept as NAME-latest.png
        (one per weston, so that a later weston's keeps none of the evidence away); None when
        the screenshooter fails (weston not ready, or gone)."""
        folder = tempfile.mkdtemp(dir=self.case.folder)
        done = subprocess.run(["weston-screenshooter"], cwd=folder, env=self.client_env(),
                              capture_output=True)
        names = os.listdir(folder)
        if done.returncode != 0 or not names:
            shutil.rmtree(folder, ignore_errors=True)
            return None
        path = self.case.path(self.name + "-latest.png")
        os.replace(os.path.join(folder, names[0]), path)
        os.rmdir(folder)
        return e2e.rgb_bytes(path)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        e2e.wait_for_end(self.process, timeout=30)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def find_board(shot, frames):
    """(x, y) of the first frame of frames that the screenshot shows whole, and its index."""
    row_bytes, board_row = SCREEN[0] * 3, BOARD[0] * 3
    for index, frame in enumerate(frames):
        # The first row with anything drawn is what the search looks for; the rest must agree.
        first = next((r for r in range(BOARD[1])
                      if frame[r * board_row:(r + 1) * board_row].count(0) != board_row), None)
        if first is None:
            continue
        wanted = frame[first * board_row:(first + 1) * board_row]
        at = shot.find(wanted)
        while at >= 0:
            x, y = at % row_bytes // 3, at // row_bytes - first
            if at % 3 == 0 and x + BOARD[0] <= SCREEN[0] and 0 <= y <= SCREEN[1] - BOARD[1] and \
                    all(shot[(y + r) * row_bytes + x * 3:(y + r) * row_bytes + x * 3 + board_row]
                        == frame[r * board_row:(r + 1) * board_row] for r in range(BOARD[1])):
                return (x, y), index
            at = shot.find(wanted, at + 1)
    return None, None


def wait_for_frame(weston, frames, board):
    """The place and index of a frame of frames once a screenshot shows it; None, None when the
    board ends or the time runs out first."""
    deadline = time.monotonic() + e2e.WAIT_S
    while time.monotonic() < deadline and board.poll() is None:
        shot = weston.screenshot()
        if shot is not None:
            place, index = find_board(shot, frames)
            if place is not None:
                return place, index
        time.sleep(0.1)
    return None, None


def start_board(case, weston, args, home, name):
    err = open(case.path(name + ".stderr"), "wb")
    env = weston.client_env(HOME=home, SDL_VIDEODRIVER="wayland", WAYLAND_DEBUG="client")
    board = subprocess.Popen([args.board], env=env, stdin=subprocess.DEVNULL,
                             stdout=err, stderr=err)
    err.close()
    return board


def board_said(case, name):
    """What the board wrote besides the Wayland protocol trace, and whether it set its app id."""
    with open(case.path(name + ".stderr"), encoding="utf-8", errors="replace") as err:
        lines = err.read().splitlines()
    own = [line for line in lines if not line.startswith("[") and line.strip()]
    return own, any(APP_ID in line for line in lines)


def ended_after(board, stop):
    asked = time.monotonic()
    stop()
    code = e2e.wait_for_end(board)
    return code, time.monotonic() - asked


def run_checks(case, args):
    replay_home = make_home(case, "replay-home")
    first, second = replay_frames(case, args.replay, replay_home)
    restart = replay_start(case, args.replay, replay_home)
    weston = Weston(case, os.path.abspath(args.seat_module))
    try:
        if not e2e.wait_until(lambda: weston.process.poll() is not None or
                              weston.screenshot() is not None):
            return "weston took no screenshot"
        if weston.process.poll() is not None:
            weston.log.flush()
            with open(weston.log.name, encoding="utf-8", errors="replace") as log:
                said = log.read().strip().splitlines()[-3:]
            return f"weston can not start here (status {weston.process.returncode}: {said})"

        home = make_home(case, "board-home")
        board = start_board(case, weston, args, home, "board")
        try:
            place, index = wait_for_frame(weston, first, board)
            case.check(place is not None, f"the board's window shows a replay frame of the first "
                       f"output (frame {index}, placed by weston at {place}; status "
                       f"{board.poll()})")
            if place is not None:
                append_second(home)
                place, index = wait_for_frame(weston, second, board)
                case.check(place is not None, f"after the new output it shows a replay frame "
                           f"after the reload (frame {index})")
            code, took = ended_after(board, lambda: weston.process.send_signal(signal.SIGUSR1))
            case.check(code == 0 and took < 1.6,
                       f"a close request ends it with status {code} after {took:.2f} s")
        finally:
            if board.poll() is None:
                board.kill()
                board.wait()
        own, app_id = board_said(case, "board")
        case.check(app_id, "its app id is org.tallymoor.Tallymoor")
        case.check(not own, f"it writes nothing of its own: {own[:3]}")

        board = start_board(case, weston, args, home, "board-sigterm")
        try:
            # The first board's last frame can linger on the screen while weston fades its closed
            # window out; it shows two updates, so it never passes for one of these.
            place, index = wait_for_frame(weston, restart, board)
            case.check(place is not None, f"started again, it shows the latest output as its "
                       f"first (frame {index})")
            code, took = ended_after(board, lambda: board.send_signal(signal.SIGTERM))
            case.check(code == 0 and took < 1.6,
                       f"SIGTERM ends it with status {code} after {took:.2f} s")
        finally:
            if board.poll() is None:
                board.kill()
                board.wait()
        own, _ = board_said(case, "board-sigterm")
        case.check(not own, f"nor on SIGTERM: {own[:3]}")
    finally:
        weston.close()

    # Without a seat (no module), SDL 2.26 would fault as it starts on Wayland: the board says
    # it can not open its window and ends with status 1, without the fault report.
    weston = Weston(case, name="weston-no-seat")
    try:
        if e2e.wait_until(lambda: weston.process.poll() is not None or
                          weston.screenshot() is not None) and weston.process.poll() is None:
            done = subprocess.run([args.board], env=weston.client_env(
                HOME=case.path("board-home"), SDL_VIDEODRIVER="wayland"),
                capture_output=True, text=True, timeout=e2e.WAIT_S)
            case.check(done.returncode == 1 and "no seat" in done.stderr and
                       "Adaptation step" not in done.stderr + done.stdout,
                       f"with no seat it says so and ends: status {done.returncode}, "
                       f"{done.stderr.strip()!r}")
    finally:
        weston.close()
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--board", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--seat-module", required=True)
    parser.add_argument("--evidence", default="",
                        help="the run's folder, kept when a check fails (default: a temp folder)")
    args = parser.parse_args()
    missing = [tool for tool in ("weston", "weston-screenshooter", "convert")
               if shutil.which(tool) is None]
    if not os.path.exists(args.seat_module):
        missing.append(args.seat_module)
    if missing:
        print(f"skipped: {', '.join(missing)} not found")
        return e2e.SKIPPED
    case = e2e.Case("board on Wayland", args.evidence or
                    tempfile.mkdtemp(prefix="tallymoor-wayland-e2e-"))
    skipped = run_checks(case, args)
    if skipped:
        print("skipped:", skipped)
        case.finish(skipped=True)
        return e2e.SKIPPED
    return case.finish()


sys.exit(main())
