#!/usr/bin/env python3
"""The Windows board under Wine where Wine does not go by itself: a stand-in d3d9.dll loses the
device or fails on request, and the board's fault build faults on its own main thread.

usage: windows_board_e2e.py [DIR] [--linux-replay PATH]
  DIR is the Windows build (default build/windows): tallymoor.exe, and under cmake/tests the
  stand-in d3d9_stand_in/d3d9.dll and fault_board.exe. PATH is the Linux tallymoor-replay whose
  frames the presented pixels must equal (default build/linux/src/app/tallymoor-replay).

Runs in a Wine prefix of its own (DIR/board-e2e-prefix, made once) and an X server of its
own; the stand-in goes into the prefix's system32, taken as native over Wine's own. Each run's folder is kept under DIR, named in the failure
message, when a check fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import x11  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOG_DIR = ["AppData", "Roaming", "Portalarium", "Shroud of the Avatar", "ChatLogs"]
BOARD_TITLE = lambda title: title.startswith("Tallymoor 011 by Pellin")  # noqa: E731
CLIENT = (1270, 655)
RESET_FAILED = "_d3dDev.Reset failed"
NO_DEVICE_TEXT = "Tallymoor could not create a Direct3D 9 device for its window."
NO_DIRECT3D_TEXT = ("Direct3D 9 could not be started. Tallymoor needs Direct3D 9 (d3d9.dll) to "
                    "show its window.")
FAULT_CAPTION = "Adaptation step. "
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = os.path.join(os.path.dirname(os.path.realpath(WINE64)), "wineserver")
WAIT_S = 60  # for an event that should come within a few frames, even on a loaded machine

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kw)


def wait_until(test, timeout=WAIT_S):
    """Polls test until it gives something true; None when the time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = test()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.05)


def find_window(session, title):
    """The window titled title (a text, or a test of the title), within WAIT_S."""
    found = session.xvfb.find_window(title, timeout=WAIT_S)
    return None if found is None else str(found)


def press_until_ended(session, window, process, keys="Return"):
    """Presses keys on the window until the program ends: a box shown a moment ago takes keys
    only once its dialog has run its first messages. The status, None after WAIT_S."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        run(["xdotool", "key", "--window", window, keys], session.env)
        try:
            return process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            continue
    return finish(process, timeout=0.1)


def make_profile(profile):
    """The newest log holds a /stats output of 40 pairs, so the board is full of values."""
    logs = os.path.join(profile, *LOG_DIR)
    os.makedirs(logs, exist_ok=True)
    pairs = " ".join(f"Stat{i}: {i * 7 + 0.25:g}" for i in range(40))
    with open(os.path.join(logs, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
        log.write(b"[12/20/2026 2:40:00 AM] AdventurerLevel: 80 " + pairs.encode() + b" \r\n")


def rgb_of_png(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout


def rgb_of_bgrx(data):
    out = bytearray(len(data) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = data[2::4], data[1::4], data[0::4]
    return bytes(out)


def replay_pictures(linux_replay, profile, font, work):
    """The replay's frames 0 to 7, each a millisecond later than the sleep, as a real frame is:
    every mix of blink phase and footer the board shows."""
    commands, paths = [], []
    for frame in range(8):
        paths.append(os.path.join(work, f"replay-{frame}.png"))
        commands += ["frames 1", "png " + paths[-1], "advance 1"]
    subprocess.run([linux_replay, "--profile", profile, "--font", font],
                   input="\n".join(commands) + "\n", capture_output=True, text=True, check=True)
    return {rgb_of_png(path) for path in paths}


class Events:
    """What the stand-in recorded: its events.txt, one event a line, and its pictures."""

    def __init__(self, folder):
        self.folder = folder

    def lines(self):
        try:
            with open(os.path.join(self.folder, "events.txt")) as events:
                return [line.split() for line in events.read().splitlines()]
        except FileNotFoundError:
            return []

    def presents(self):
        """(frame, picture CRC) of each frame's present that showed a picture."""
        return [(int(e[1]), e[2]) for e in self.lines()
                if e[0] == "present" and len(e) == 4 and e[3] == "ok"]

    def updates(self, frame):
        """The rectangles (x, y, width, height) that frame's UpdateSurface calls sent."""
        return [(int(e[2]), int(e[3]), *map(int, e[4].split("x"))) for e in self.lines()
                if e[0] == "update" and e[1] == str(frame) and e[-1] == "ok"]

    def has(self, *event):
        return list(event) in self.lines()

    def picture(self, crc):
        with open(os.path.join(self.folder, f"pixels-{crc}.bgra"), "rb") as pixels:
            return rgb_of_bgrx(pixels.read())


class Session:
    """One Wine prefix with the stand-in in its system32 and one X server, for all the runs."""

    def __init__(self, out, work):
        self.out, self.work = out, work
        # Made once and kept beside the build: Wine keeps a folder in /tmp for every prefix it
        # has served, so a fresh prefix per run would leave one behind each time.
        self.prefix = os.path.join(out, "board-e2e-prefix")
        subprocess.run([os.path.join(REPO, "scripts", "wine-prefix"), self.prefix], check=True)
        stand_in = os.path.join(out, "cmake", "tests", "d3d9_stand_in", "d3d9.dll")
        shutil.copy(stand_in, os.path.join(self.prefix, "drive_c", "windows", "system32"))
        users = os.path.join(self.prefix, "drive_c", "users")
        # The profile Wine gives a program started from Linux: the prefix's own user's.
        self.profile = next(os.path.join(users, name) for name in sorted(os.listdir(users))
                            if name != "Public")
        make_profile(self.profile)
        self.font = os.path.join(self.prefix, "drive_c", "windows", "Fonts", "tahoma.ttf")
        self.xvfb = x11.Xvfb(1366, 768, log_path=os.path.join(work, "xvfb.log"))
        self.display = self.xvfb.display
        self.wine_env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                             WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=;d3d9=n")
        self.wine_env.pop("DISPLAY", None)
        self.runs = 0

    def start(self, name, program, faults, args=(), debug="-all"):
        """Starts program with the stand-in asked for faults; gives the process and its run
        folder, which holds the stand-in's record and the program's standard error."""
        self.runs += 1
        folder = os.path.join(self.work, f"{self.runs}-{name}")
        os.makedirs(os.path.join(folder, "record"))
        env = dict(self.wine_env, DISPLAY=self.display, WINEDEBUG=debug, TALLYMOOR_D3D9=faults,
                   TALLYMOOR_D3D9_RECORD=windows_path(os.path.join(folder, "record")))
        self.env = env
        stderr = open(os.path.join(folder, "stderr.txt"), "w")
        process = subprocess.Popen([WINE64, program, *args], cwd=os.path.dirname(program),
                                   env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        stderr.close()
        return process, folder

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.wine_env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.wine_env, capture_output=True)
        self.xvfb.close()


def finish(process, timeout=20):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def close_board(session, process):
    """Alt+F4 on the board's window, as a player closes it; gives the exit status."""
    window = find_window(session, BOARD_TITLE)
    if window is None:
        process.kill()
        return None
    run(["xdotool", "key", "--window", window, "alt+F4"], session.env)
    return finish(process)


def standard_error(folder):
    with open(os.path.join(folder, "stderr.txt"), errors="replace") as text:
        return text.read()


def keep(folder, what):
    """Marks the run failed; its folder is left for a look."""
    check(False, f"{what} (evidence in {folder})")


def check_pictures(events, frames, pictures, name, folder):
    """The pictures presented in frames equal the replay's; each one named in the message."""
    if pictures is None:
        return
    shown = [(frame, crc) for frame, crc in events.presents() if frame in frames]
    wrong = [f"frame {frame}: pixels-{crc}.bgra" for frame, crc in shown
             if events.picture(crc) not in pictures]
    ok = check(len(shown) == len(frames) and not wrong,
               f"{name}: frames {sorted(frames)} present the replay's pixels "
               f"(presented {[f for f, _ in shown]}, wrong {wrong})")
    if not ok:
        keep(folder, f"{name}: pictures")


def lost_then_reset(session, board, pictures):
    """Lost in frame 3 and for frames 4 to 6; frame 7 finds it not reset, resets it and draws."""
    process, folder = session.start("lost-reset", board, "lose-at=3,lost-frames=3")
    events = Events(os.path.join(folder, "record"))
    reached = wait_until(lambda: any(frame >= 9 for frame, _ in events.presents()))
    check(reached, "lost device: the board presents again after the reset")
    status = close_board(session, process)
    frames = {frame for frame, _ in events.presents()}
    check(events.has("present", "3", "-", "lost") and
          all(events.has("frame", str(f), "lost") for f in (4, 5, 6)) and
          events.has("frame", "7", "notreset") and events.has("reset", "7", "ok"),
          "lost device: lost in frame 3 and through frame 6, reset in frame 7")
    check(frames.isdisjoint({3, 4, 5, 6}), f"lost device: frames 3 to 6 skipped ({frames})")
    # The reset leaves the back buffer undefined, so its frame sends the whole board again; the
    # frames after it send only what changed (the footer blinks every frame).
    whole = [(0, 0, *CLIENT)]
    check(events.updates(1) == whole and events.updates(7) == whole and
          0 < sum(h for _, _, _, h in events.updates(8)) < CLIENT[1],
          f"lost device: frames 1 and 7 send the whole board, frame 8 part of it "
          f"({events.updates(1)}, {events.updates(7)}, {events.updates(8)})")
    check_pictures(events, {1, 2, 7, 8, 9}, pictures, "lost device", folder)
    check(status == 0, f"lost device: Alt+F4 then ends the board with status 0 ({status})")


def reset_fails(session, board):
    """The reset fails: one line on standard error and exit status -1, which is 255 here."""
    process, folder = session.start("reset-fails", board, "lose-at=2,lost-frames=1,reset=fail")
    status = finish(process, WAIT_S)
    events = Events(os.path.join(folder, "record"))
    check(status == 255, f"failed reset: exit status -1, seen as 255 ({status})")
    check(RESET_FAILED in standard_error(folder).splitlines(),
          f"failed reset: {RESET_FAILED!r} on standard error")
    check(events.has("reset", "4", "fail") and
          not any(frame >= 2 for frame, _ in events.presents()),
          "failed reset: tried once in frame 4, nothing presented after the loss")


def lock_and_present_fail(session, board, pictures):
    """A failed lock skips its frame, a failed present loses only its own, and so does a failed
    update, which leaves the back buffer undefined, so the next frame sends it whole; drawing
    goes on."""
    process, folder = session.start("lock-present", board,
                                    "lock-fails-at=2,present-fails-at=3,update-fails-at=5")
    events = Events(os.path.join(folder, "record"))
    wait_until(lambda: any(frame >= 7 for frame, _ in events.presents()))
    status = close_board(session, process)
    frames = {frame for frame, _ in events.presents()}
    check(events.has("lock", "2", "fail") and events.has("present", "3", "-", "fail") and
          any(e[:2] == ["update", "5"] and e[-1] == "fail" for e in events.lines()) and
          frames.isdisjoint({2, 3, 5}),
          f"failed lock, present and update: frames 2, 3 and 5 not shown ({frames})")
    check_pictures(events, {1, 4, 6, 7}, pictures, "failed lock, present and update", folder)
    check(status == 0,
          f"failed lock, present and update: Alt+F4 ends the board with status 0 ({status})")


def closed_while_lost(session, board):
    """A device that never comes back: the board still answers its close box."""
    process, folder = session.start("lost-closed", board, "lose-at=2,lost-frames=1000000")
    events = Events(os.path.join(folder, "record"))
    check(wait_until(lambda: events.has("frame", "4", "lost")), "lost for good: frames go on")
    status = close_board(session, process)
    check(status == 0, f"lost for good: Alt+F4 ends the board with status 0 ({status})")


def box_and_exit(session, name, board, faults, caption, text, status_wanted):
    """A box named caption saying text appears; OK ends the program with status_wanted."""
    # Wine traces the message box's text as it lays it out.
    process, folder = session.start(name, board, faults, debug="-all,+msgbox")
    box = find_window(session, caption)
    check(box is not None, f"{name}: a box named {caption!r} appears")
    status = press_until_ended(session, box, process) if box is not None else finish(process)
    check(f'L"{text}"' in standard_error(folder), f"{name}: the box says {text!r}")
    check(status == status_wanted, f"{name}: exits {status_wanted} after OK ({status})")
    return Events(os.path.join(folder, "record"))


def fault_on_main_thread(session, fault_board, fault, text):
    """The board faults on its main thread after presenting frames: the fault box must belong to
    the board's window (transient for it on X), and OK ends the board with status 0."""
    process, folder = session.start(f"fault-{fault}", fault_board, "", args=[fault],
                                    debug="-all,+msgbox")
    events = Events(os.path.join(folder, "record"))
    board = find_window(session, BOARD_TITLE)
    box = find_window(session, FAULT_CAPTION)
    check(box is not None, f"{fault} on the main thread: the fault box appears")
    if box is None:
        process.kill()
        keep(folder, f"{fault} on the main thread: no box")
        return
    owner = run(["xprop", "-id", box, "WM_TRANSIENT_FOR"], session.env).stdout.split()[-1:]
    owner = [int(value, 16) for value in owner if value.startswith("0x")]
    check(board is not None and owner == [int(board)],
          f"{fault} on the main thread: the box is the board's (transient for {owner}, "
          f"board {board})")
    check(any(frame >= 2 for frame, _ in events.presents()),
          f"{fault} on the main thread: the board presented frames before the fault")
    status = press_until_ended(session, box, process)
    check(f'L"{text}"' in standard_error(folder), f"{fault} on the main thread: the box says "
          f"{text!r}")
    check(status == 0, f"{fault} on the main thread: exits 0 after OK ({status})")


def main():
    args = sys.argv[1:]
    linux_replay = os.path.join(REPO, "build", "linux", "src", "app", "tallymoor-replay")
    if "--linux-replay" in args:
        at = args.index("--linux-replay")
        linux_replay = args[at + 1]
        del args[at:at + 2]
    out = os.path.abspath(args[0] if args else os.path.join(REPO, "build", "windows"))
    board = os.path.join(out, "tallymoor.exe")
    fault_board = os.path.join(out, "cmake", "tests", "fault_board.exe")

    work = tempfile.mkdtemp(prefix="board-e2e-", dir=out)
    session = Session(out, work)
    try:
        pictures = None
        if os.access(linux_replay, os.X_OK):
            pictures = replay_pictures(linux_replay, session.profile, session.font, work)
        else:
            print(f"skip pixel checks: no Linux tallymoor-replay at {linux_replay}")
        lost_then_reset(session, board, pictures)
        reset_fails(session, board)
        lock_and_present_fail(session, board, pictures)
        closed_while_lost(session, board)
        events = box_and_exit(session, "no device", board, "create=fail", "Tallymoor",
                              NO_DEVICE_TEXT, 1)
        check(events.has("create", "1", "fail") and events.has("create", "2", "fail"),
              "no device: the hardware and the reference device were both tried")
        box_and_exit(session, "no Direct3D", board, "direct3d=fail", "Tallymoor",
                     NO_DIRECT3D_TEXT, 1)
        fault_on_main_thread(session, fault_board, "segv", "Please restart Farrowby.")
        fault_on_main_thread(session, fault_board, "stack", "EXCEPTION_STACK_OVERFLOW")
    finally:
        session.close()
    if failures:
        print(f"windows_board_e2e: {len(failures)} failed; the runs are in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("windows_board_e2e: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
