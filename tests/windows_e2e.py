#!/usr/bin/env python3
"""windows_e2e.py - the Windows build end to end, one case a run, under Xvfb and Wine: the
board's window, its pixels against the Linux replay's, Direct3D 9 failing in each way a stand-in
d3d9.dll (tests/support/d3d9_stand_in.cpp) can fail it, the fault box, and the players' release.

usage: windows_e2e.py --build DIR --release DIR --prefix DIR --evidence DIR
                      [--linux-replay PATH] CASE
  DIR (--build) is the Windows build folder, holding src/app/tallymoor.exe and, under tests/,
  fault_demo.exe, fault_board.exe, planted.dll and d3d9_stand_in/d3d9.dll; --release holds the
  players' zip and SHA256SUMS; --prefix is the Wine prefix scripts/lib/wine-prefix made, cloned for
  each case; a failing case keeps its evidence in --evidence/CASE and names it. PATH is the
  Linux tallymoor-replay whose frames the pixels must equal; TALLYMOOR_LINUX_REPLAY overrides
  it, and without it the pixel checks are skipped, saying so.

Each case runs on an Xvfb and a wineserver of its own, so cases run side by side; ctest names
them windows.CASE (tests/CMakeLists.txt). Every wait ends as soon as what it waits for is there.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import e2e  # noqa: E402

TITLE = "Tallymoor 011 by Pellin (type ''/STATS'' on chat window to update the view...)"
BOARD_TITLE = lambda title: title.startswith("Tallymoor 011 by Pellin")  # noqa: E731
CLIENT = (1270, 655)
LOG_DIR = e2e.LOG_DIR_PARTS
FAULT_CAPTION = "Adaptation step. "
RESET_FAILED = "_d3dDev.Reset failed"
NO_DEVICE_TEXT = "Tallymoor could not create a Direct3D 9 device for its window."
NO_DIRECT3D_TEXT = ("Direct3D 9 could not be started. Tallymoor needs Direct3D 9 (d3d9.dll) to "
                    "show its window.")
# The box's text is traced by Wine as it lays the box out.
BOX_TRACE = e2e.WINE_TRACE + ",+msgbox"
SHIPPED = ["tallymoor.exe", "tallymoor-history.exe", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "board.png"]
MARK = "planted-dll-loaded"  # what tests/planted_dll.cpp leaves when it is loaded
PLANTED = ["d3d9.dll", "winmm.dll"]  # Windows' DLLs that the board loads from the system folder
ACCESS_VIOLATION = 0xC0000005
SPOTS = {(1366, 768): (48, 57), (1920, 1080): (325, 213)}


class Run:
    """What a case is given: the paths of the build, the release and the made prefix."""

    def __init__(self, args, case):
        self.case, self.args = case, args
        self.board = os.path.join(args.build, "src", "app", "tallymoor.exe")
        self.tests = os.path.join(args.build, "tests")
        self.font = os.path.join(args.prefix, "drive_c", "windows", "Fonts", "tahoma.ttf")
        self.made = args.prefix  # the prefix each desktop is cloned from
        replay = os.environ.get("TALLYMOOR_LINUX_REPLAY") or args.linux_replay
        self.linux_replay = replay if replay and os.access(replay, os.X_OK) else None
        self.replay_missing = replay or "(none given)"

    def desktop(self, width=1366, height=768, dll_overrides=""):
        return e2e.WineDesktop(self.case, self.made, width, height, dll_overrides)

    def replay_pictures(self, profile, frames):
        """RGB bytes of the Linux replay's frames 0 to frames - 1, each a millisecond after the
        sleep, as a real frame is, so every mix of blink phase and footer the board shows is
        there; None (saying so) without the Linux replay tool."""
        if self.linux_replay is None:
            print(f"skip pixel check: no Linux tallymoor-replay at {self.replay_missing}")
            return None
        commands, paths = [], []
        for frame in range(frames):
            paths.append(self.case.path(f"replay-{frame}.png"))
            commands += ["frames 1", "png " + paths[-1], "advance 1"]
        subprocess.run([self.linux_replay, "--profile", profile, "--font", self.font],
                       input="\n".join(commands) + "\n", capture_output=True, text=True,
                       check=True)
        return [e2e.rgb_bytes(path) for path in paths]


def make_profile(top):
    """A profile folder named Bjoern (with the umlaut) whose newest log holds two /stats lines,
    the second with every fifth value changed, so changed slots show."""
    profile = os.path.join(top, "Bj\u00f6rn")
    logs = os.path.join(profile, *LOG_DIR)
    os.makedirs(logs, exist_ok=True)
    values = [i * 7 + 0.25 for i in range(40)]
    first = " ".join(f"Stat{i}: {v:g}" for i, v in enumerate(values))
    second = " ".join(f"Stat{i}: {v + (3 if i % 5 == 0 else 0):g}" for i, v in enumerate(values))
    with open(os.path.join(logs, "SotAChatLog_Pellin_2026-12-19.txt"), "wb") as log:
        log.write(b"[12/19/2026 9:00:00 PM] Pellin: hello\r\n")
    with open(os.path.join(logs, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
        log.write(b"[12/20/2026 2:40:00 AM] AdventurerLevel: 79 " + first.encode() + b" \r\n")
        log.write(b"[12/20/2026 2:41:10 AM] Pellin: hi\r\n")
        log.write(b"[12/20/2026 2:43:22 AM] AdventurerLevel: 80 " + second.encode() + b" \r\n")
    return profile


# --- the board in a window of Wine's own Direct3D 9 -----------------------------------------


def board_on_screen(run, board, width, height, placement=True, pixels=False, env=None,
                    check=None):
    """Starts board (from its own folder, as a player does) on a width x height screen with the
    Bjoern profile; checks its title and its client area's place (placement), its pixels
    against the Linux replay's (pixels); then Alt+F4 must end it with status 0 within about a
    second. check(desktop), when given, runs once the board has ended."""
    case = run.case
    spot = SPOTS[(width, height)]
    profile = make_profile(case.folder)
    references = run.replay_pictures(profile, 4) if pixels else None
    if pixels and references is None and not placement:
        return e2e.SKIPPED
    with run.desktop(width, height) as desktop:
        # Wine sets USERPROFILE itself when a process starts from Linux; a Windows parent's
        # environment is passed on unchanged, so cmd sets it for the board.
        process, window = desktop.start_until_window(
            "board", ["cmd", "/c", f"set USERPROFILE={e2e.windows_path(profile)}&& "
                      + os.path.basename(board)],
            BOARD_TITLE, env=dict(env or {}, WINEDEBUG=e2e.WINE_TRACE),
            cwd=os.path.dirname(board))
        if not case.check(window is not None, f"{width}x{height}: the board's window appears"):
            desktop.screenshot("screen.png")
            e2e.wait_for_end(process, timeout=0.1)
            return None
        shot = case.path("board.png")
        crop = CLIENT + spot

        def client_area():
            return e2e.shot_pixels(desktop.xvfb, shot, crop)
        # The window maps before its device exists, so it is black for a moment.
        drawn = e2e.wait_until(lambda: (lambda p: p.count(0) != len(p))(client_area()))
        case.check(drawn, f"{width}x{height}: the board draws its first frame")
        if placement:
            title = desktop.xvfb.window_name(window)
            case.check(title == TITLE, f"{width}x{height}: window title {title!r}")
            got = desktop.xvfb.geometry(window)
            case.check(got == spot + CLIENT, f"{width}x{height}: client area {CLIENT[0]}x"
                       f"{CLIENT[1]} at {spot}, got {got}")
        if references is not None:
            # A shot taken while a frame is being shown may mix two; a later one is whole.
            def same():
                pixels_now = client_area()
                return [f"frame {n}" for n, ref in enumerate(references) if ref == pixels_now]
            matched = e2e.wait_until(same)
            case.check(bool(matched), f"{width}x{height}: the client area equals the Linux "
                       f"replay's PNG ({', '.join(matched or ['no frame matches'])})")
        desktop.key(window, "alt+F4")
        asked = time.monotonic()
        status = e2e.wait_for_end(process)
        took = time.monotonic() - asked
        case.check(status == 0 and took < 1.5, f"{width}x{height}: Alt+F4 ends the board with "
                   f"status 0 ({status}) in {took:.2f} s")
        if check is not None:
            check(desktop)
    return None


def no_direct3d(run):
    """Without d3d9.dll the board says so in a box and ends with status 1 after OK."""
    case = run.case
    # Disabled: LoadLibrary fails as on a system without Direct3D 9.
    with run.desktop(dll_overrides="d3d9=") as desktop:
        process, box = desktop.start_until_window("board", [run.board], "Tallymoor",
                                                  env={"WINEDEBUG": BOX_TRACE},
                                                  cwd=os.path.dirname(run.board))
        case.check(box is not None, "without d3d9.dll: a box named 'Tallymoor' appears")
        if box is None:
            desktop.screenshot("screen.png")
            status = e2e.wait_for_end(process, timeout=0.1)
        else:
            status = desktop.press_until_ended(box, process)
        case.check(e2e.said(process, NO_DIRECT3D_TEXT),
                   f"without d3d9.dll: the box says {NO_DIRECT3D_TEXT!r}")
        case.check(status == 1, f"without d3d9.dll: exits 1 after OK (got {status})")


# --- Direct3D 9 failing on request: the stand-in d3d9.dll ---------------------------------


def rgb_of_bgrx(data):
    out = bytearray(len(data) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = data[2::4], data[1::4], data[0::4]
    return bytes(out)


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

    def frames_shown(self):
        return {frame for frame, _ in self.presents()}

    def updates(self, frame):
        """The rectangles (x, y, width, height) that frame's UpdateSurface calls sent."""
        return [(int(e[2]), int(e[3]), *map(int, e[4].split("x"))) for e in self.lines()
                if e[0] == "update" and e[1] == str(frame) and e[-1] == "ok"]

    def has(self, *event):
        return list(event) in self.lines()

    def picture(self, crc):
        with open(os.path.join(self.folder, f"pixels-{crc}.bgra"), "rb") as pixels:
            return rgb_of_bgrx(pixels.read())


class StandIn:
    """A desktop whose system32 holds the stand-in d3d9.dll, taken as native over Wine's own,
    and whose own user's profile has a log of 40 pairs, so the board is full of values."""

    def __init__(self, run):
        self.run, self.case = run, run.case
        self.desktop = run.desktop(dll_overrides="d3d9=n")
        self.desktop.install_dll(os.path.join(run.tests, "d3d9_stand_in", "d3d9.dll"), "d3d9.dll")
        logs = os.path.join(self.desktop.user_profile(), *LOG_DIR)
        os.makedirs(logs, exist_ok=True)
        pairs = " ".join(f"Stat{i}: {i * 7 + 0.25:g}" for i in range(40))
        with open(os.path.join(logs, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
            log.write(b"[12/20/2026 2:40:00 AM] AdventurerLevel: 80 " + pairs.encode() + b" \r\n")
        self.profile = self.desktop.user_profile()

    def start(self, program, faults, args=(), debug="-all"):
        """Starts program with the stand-in asked for faults: (process, its Events), once the
        stand-in has recorded its first event. A start Wine ends at once (status 1, nothing
        recorded) is tried again (see e2e.retried)."""
        def start():
            record = self.case.path(f"record-{self.desktop.runs + 1}")
            os.makedirs(record)
            process = self.desktop.start(
                os.path.basename(program), [program, *args], cwd=os.path.dirname(program),
                env={"WINEDEBUG": debug, "TALLYMOOR_D3D9": faults,
                     "TALLYMOOR_D3D9_RECORD": e2e.windows_path(record)})
            events = Events(record)
            e2e.wait_until(lambda: events.lines() or process.poll() is not None)
            return process, events
        return e2e.retried(os.path.basename(program), start,
                           lambda run: run[0].poll() == 1 and not run[1].lines())

    def close_board(self, process):
        """Alt+F4 on the board's window, as a player closes it; gives the exit status."""
        window = self.desktop.xvfb.find_window(BOARD_TITLE, timeout=e2e.WAIT_S,
                                               alive=lambda: process.poll() is None)
        if window is None:
            return e2e.wait_for_end(process, timeout=0.1)
        self.desktop.key(window, "alt+F4")
        return e2e.wait_for_end(process)

    def check_pictures(self, events, frames, pictures, name):
        """The pictures presented in frames equal the replay's; each one named in the message."""
        if pictures is None:
            return
        shown = [(frame, crc) for frame, crc in events.presents() if frame in frames]
        wrong = [f"frame {frame}: pixels-{crc}.bgra" for frame, crc in shown
                 if events.picture(crc) not in pictures]
        self.case.check(len(shown) == len(frames) and not wrong,
                        f"{name}: frames {sorted(frames)} present the replay's pixels "
                        f"(presented {[f for f, _ in shown]}, wrong {wrong})")

    def box_and_exit(self, name, faults, text, status_wanted):
        """A box named 'Tallymoor' saying text appears; OK ends the board with status_wanted."""
        process, events = self.start(self.run.board, faults, debug=BOX_TRACE)
        box = self.desktop.xvfb.find_window("Tallymoor", alive=lambda: process.poll() is None)
        self.case.check(box is not None, f"{name}: a box named 'Tallymoor' appears")
        if box is None:
            self.desktop.screenshot("screen.png")
            status = e2e.wait_for_end(process, timeout=0.1)
        else:
            status = self.desktop.press_until_ended(box, process)
        self.case.check(e2e.said(process, text), f"{name}: the box says {text!r}")
        self.case.check(status == status_wanted,
                        f"{name}: exits {status_wanted} after OK ({status})")
        return events

    def close(self):
        self.desktop.close()


def with_stand_in(body):
    def case(run):
        stand_in = StandIn(run)
        try:
            return body(run, stand_in)
        finally:
            stand_in.close()
    case.__doc__ = body.__doc__
    return case


@with_stand_in
def lost_device(run, s):
    """Lost in frame 3 and for frames 4 to 6; frame 7 finds it not reset, resets it and draws
    the whole board again, with the drawing state applied anew."""
    check = run.case.check
    pictures = run.replay_pictures(s.profile, 8)
    process, events = s.start(run.board, "lose-at=3,lost-frames=3")
    reached = e2e.wait_until(lambda: any(frame >= 9 for frame in events.frames_shown()))
    check(reached, "lost device: the board presents again after the reset")
    status = s.close_board(process)
    frames = events.frames_shown()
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
    s.check_pictures(events, {1, 2, 7, 8, 9}, pictures, "lost device")
    check(status == 0, f"lost device: Alt+F4 then ends the board with status 0 ({status})")


def ends_as_failed_reset(what, faults, event, first_unshown, seen):
    """The stand-in asked for faults leaves no device that can draw (a reset fails, or a device
    that can not draw again can not be made anew): the board writes one line on standard error
    and ends with exit status -1, which is 255 here, never frozen."""
    @with_stand_in
    def case(run, s):
        check = run.case.check
        process, events = s.start(run.board, faults)
        status = e2e.wait_for_end(process)
        check(status == 255, f"{what}: exit status -1, seen as 255 ({status})")
        with open(process.stderr_path, errors="replace") as err:
            check(RESET_FAILED in err.read().splitlines(),
                  f"{what}: {RESET_FAILED!r} on standard error")
        check(events.has(*event) and
              not any(frame >= first_unshown for frame in events.frames_shown()),
              f"{what}: {seen}, nothing presented from frame {first_unshown} on")
    case.__doc__ = ends_as_failed_reset.__doc__
    return case


def device_made_again(what, faults, broken, first_new):
    """The stand-in asked for faults leaves the first device unable to draw again from frame
    broken on (a driver's internal error from Present or from TestCooperativeLevel): the board
    lets the device and its staging surface go, makes a second device with the same parameters,
    and from frame first_new on presents the replay's pictures on it, the whole board first;
    Alt+F4 then ends it with status 0."""
    @with_stand_in
    def case(run, s):
        check = run.case.check
        pictures = run.replay_pictures(s.profile, 8)
        process, events = s.start(run.board, faults)
        reached = e2e.wait_until(
            lambda: any(frame >= first_new + 2 for frame in events.frames_shown()))
        check(reached, f"{what}: the board presents again on a second device")
        status = s.close_board(process)
        lines = [" ".join(e) for e in events.lines()]
        made = [i for i, line in enumerate(lines) if line.startswith("create ")]
        check(len(made) == 2 and lines[made[0]] == lines[made[1]],
              f"{what}: one device made again, with the parameters of the first "
              f"({[lines[i] for i in made]})")
        let_go = [next((i for i, line in enumerate(lines) if line.startswith(start)), len(lines))
                  for start in ("release device 1", "release staging")]
        check(len(made) == 2 and max(let_go) < made[1],
              f"{what}: the first device and its staging surface let go before the second is made")
        frames = events.frames_shown()
        check(min((f for f in frames if f >= broken), default=0) == first_new,
              f"{what}: frame {first_new} is the first shown from frame {broken} on "
              f"({sorted(frames)})")
        whole = [(0, 0, *CLIENT)]
        check(events.updates(first_new) == whole,
              f"{what}: frame {first_new} sends the whole board to the new device "
              f"({events.updates(first_new)})")
        s.check_pictures(events, {1, 2, first_new, first_new + 1, first_new + 2}, pictures, what)
        check(status == 0, f"{what}: Alt+F4 then ends the board with status 0 ({status})")
    case.__doc__ = device_made_again.__doc__
    return case


@with_stand_in
def reset_finds_device_lost(run, s):
    """The reset in frame 4 finds the device lost again: the board waits for it as before,
    resets it in frame 6 with the parameters it was made with and draws again; Alt+F4 then ends
    it with status 0, through the DLLs' detach as a normal end does."""
    check = run.case.check
    process, events = s.start(run.board, "lose-at=2,lost-frames=1,reset=lost")
    reached = e2e.wait_until(lambda: any(frame >= 7 for frame in events.frames_shown()))
    check(reached, "reset finds it lost: the board presents again after the second reset")
    status = s.close_board(process)
    check(events.has("reset", "4", "lost") and events.has("frame", "5", "lost") and
          events.has("frame", "6", "notreset") and events.has("reset", "6", "ok"),
          "reset finds it lost: lost again at the reset in frame 4, polled, reset in frame 6")
    check(events.frames_shown().isdisjoint({2, 3, 4, 5}) and 6 in events.frames_shown(),
          f"reset finds it lost: frames 2 to 5 skipped, 6 shown ({events.frames_shown()})")
    check(status == 0, f"reset finds it lost: Alt+F4 ends the board with status 0 ({status})")
    check(events.has("detach"), "reset finds it lost: the normal end detaches d3d9.dll")


@with_stand_in
def failed_lock_present_update(run, s):
    """A failed lock skips its frame; a present refused (D3DERR_INVALIDCALL) loses only its own,
    as the next frame is presented on a device made anew; a failed update loses its own too and
    leaves the back buffer undefined, so the next frame sends it whole; drawing goes on."""
    check = run.case.check
    pictures = run.replay_pictures(s.profile, 8)
    process, events = s.start(run.board, "lock-fails-at=2,present-fails-at=3,update-fails-at=5")
    e2e.wait_until(lambda: any(frame >= 7 for frame in events.frames_shown()))
    status = s.close_board(process)
    frames = events.frames_shown()
    check(events.has("lock", "2", "fail") and events.has("present", "3", "-", "fail") and
          any(e[:2] == ["update", "5"] and e[-1] == "fail" for e in events.lines()) and
          frames.isdisjoint({2, 3, 5}),
          f"failed lock, present and update: frames 2, 3 and 5 not shown ({frames})")
    check(len([e for e in events.lines() if e[0] == "create"]) == 2 and
          events.has("release", "device", "1") and events.updates(4) == [(0, 0, *CLIENT)],
          "failed lock, present and update: frame 4 sends the whole board to a device made anew")
    s.check_pictures(events, {1, 4, 6, 7}, pictures, "failed lock, present and update")
    check(status == 0,
          f"failed lock, present and update: Alt+F4 ends the board with status 0 ({status})")


@with_stand_in
def close_while_lost(run, s):
    """A device that never comes back: frames go on and the board still answers Alt+F4."""
    process, events = s.start(run.board, "lose-at=2,lost-frames=1000000")
    run.case.check(e2e.wait_until(lambda: events.has("frame", "4", "lost")),
                   "lost for good: frames go on")
    status = s.close_board(process)
    run.case.check(status == 0, f"lost for good: Alt+F4 ends the board with status 0 ({status})")


@with_stand_in
def no_device(run, s):
    """No device can be made: the hardware and the reference device are both tried, then a box
    says so and OK ends the board with status 1."""
    events = s.box_and_exit("no device", "create=fail", NO_DEVICE_TEXT, 1)
    run.case.check(events.has("create", "1", "fail") and events.has("create", "2", "fail"),
                   "no device: the hardware and the reference device were both tried")


@with_stand_in
def direct3d_create_fails(run, s):
    """d3d9.dll is there but Direct3DCreate9 gives nothing: a box, and status 1 after OK."""
    s.box_and_exit("Direct3DCreate9 fails", "direct3d=fail", NO_DIRECT3D_TEXT, 1)


def start_fault_board(s, fault):
    """fault_board started with the stand-in, asked to fault in the given way: (process, its
    Events, the board's window or None)."""
    process, events = s.start(os.path.join(s.run.tests, "fault_board.exe"), "", args=[fault],
                              debug=BOX_TRACE)
    board = s.desktop.xvfb.find_window(BOARD_TITLE, alive=lambda: process.poll() is None)
    return process, events, board


def box_over_board(s, name, process, events, board):
    """The fault box once it is up: the board's, transient for its window on X, after the board
    had presented frames; None (with a screenshot) when none came."""
    check = s.case.check
    xvfb = s.desktop.xvfb
    box = xvfb.find_window(FAULT_CAPTION, alive=lambda: process.poll() is None)
    if not check(box is not None, f"{name}: the fault box appears"):
        s.desktop.screenshot("screen.png")
        return None
    s.desktop.screenshot("box.png")
    owner = xvfb.owner(box)
    check(board is not None and owner == board,
          f"{name}: the box is the board's (transient for {owner}, board {board})")
    check(any(frame >= 2 for frame in events.frames_shown()),
          f"{name}: the board presented frames before the fault")
    return box


def ended_by_ok(s, name, process, events, box, text):
    """OK on the box ends the board with 0 and the box said text; no DLL's detach ran."""
    check = s.case.check
    status = s.desktop.press_until_ended(box, process)
    check(e2e.said(process, text), f"{name}: the box says {text!r}")
    check(status == 0, f"{name}: exits 0 after OK ({status})")
    # Ended as Windows ends a faulted process: no DLL's detach runs.
    check(not events.has("detach"), f"{name}: d3d9.dll not detached")


def print_stack_use(s, name, process):
    """Prints how deep the work after the fault wrote into the painted part of the faulting
    thread's stack, as fault_board measured it: the figure the reserve for a stack overflow is
    sized from (docs/benchmarks.md)."""
    with open(process.stderr_path[:-len(".stderr")] + ".stdout") as out:
        used = [int(line.split()[-1]) for line in out if line.startswith("stack used ")]
    if s.case.check(bool(used), f"{name}: fault_board measured its stack"):
        print(f"{name}: the work after the fault used {max(used)} bytes of the faulting "
              "thread's stack")


def fault_on_main_thread(fault, text):
    """The board faults on its own main thread after presenting frames, while it is the active
    window, or (minimised) once its window is minimised, as players keep it while in the game:
    the fault box must belong to the board's window (transient for it on X), and OK ends the
    board with 0, with no DLL's detach; heap-locked faults while the C runtime's heap is locked,
    which the box must not wait on. For the access violation the player clicks the board under
    the box twice first; for it and for the minimised board the stack the work after the fault
    used is printed."""
    @with_stand_in
    def case(run, s):
        name = f"{fault} on the main thread"
        process, events, board = start_fault_board(s, fault)
        box = box_over_board(s, name, process, events, board)
        if box is None:
            e2e.wait_for_end(process, timeout=0.1)
            return
        if fault == "segv":
            for _ in range(2):
                subprocess.run(["xdotool", "mousemove", "--window", str(board), "600", "300",
                                "click", "1"], env=s.desktop.xvfb.env(), capture_output=True)
        ended_by_ok(s, name, process, events, box, text)
        if fault in ("segv", "minimised"):
            print_stack_use(s, name, process)
    case.__doc__ = fault_on_main_thread.__doc__
    return case


@with_stand_in
def fault_box_in_background(run, s):
    """The board faults while another program's window (Wine's Notepad) is the active one, as
    when the player is in the game: the box is still the board's, and OK ends the board with 0.
    The stack the work after the fault used is printed."""
    name = "a fault in the background"
    process, events, board = start_fault_board(s, "background")
    notepad = s.desktop.start("notepad", ["notepad"])
    try:
        other = s.desktop.xvfb.find_window(lambda title: title.endswith("Notepad"),
                                           alive=lambda: notepad.poll() is None)
        run.case.check(other is not None, f"{name}: Notepad's window appears")
        box = box_over_board(s, name, process, events, board)
        if box is None:
            e2e.wait_for_end(process, timeout=0.1)
            return
        ended_by_ok(s, name, process, events, box, "Please restart Farrowby.")
    finally:
        if notepad.poll() is None:
            notepad.kill()
        notepad.wait()
    print_stack_use(s, name, process)


def fault_with_lock_held(fault, lock):
    """The board faults while its faulting thread holds a lock the box needs (the process heap's,
    from which the box allocates, or the loader's, which it takes to find its resources): the box
    can never come up, so the process ends by itself, within the report's bound, with the fault's
    code, the access violation's 0xC0000005 (which Wine hands Linux as its low byte, 5), and no
    box ever shows. The time from start to end is printed, a figure, not a check."""
    @with_stand_in
    def case(run, s):
        check = run.case.check
        began = time.monotonic()
        process, events, board = start_fault_board(s, fault)
        box = s.desktop.xvfb.find_window(FAULT_CAPTION, alive=lambda: process.poll() is None)
        status = e2e.wait_for_end(process)
        print(f"{lock} held: the board ended {time.monotonic() - began:.1f} s after its start")
        check(board is not None and any(frame >= 2 for frame in events.frames_shown()),
              f"{lock} held: the board presented frames before the fault")
        if box is not None:
            s.desktop.screenshot("box.png")
        check(box is None, f"{lock} held: no box appears")
        check(status == ACCESS_VIOLATION & 0xFF,
              f"{lock} held: the board ends by itself with the fault's code ({status})")
    case.__doc__ = fault_with_lock_held.__doc__
    return case


def fault_report(fault, text):
    """fault_demo, which installs only the fault report and has no window, faults: a box named
    'Adaptation step. ' with no owner says text, and OK ends it with status 0."""
    def case(run):
        check = run.case.check
        demo = os.path.join(run.tests, "fault_demo.exe")
        with run.desktop() as desktop:
            process, box = desktop.start_until_window("fault_demo", [demo, fault], FAULT_CAPTION,
                                                      env={"WINEDEBUG": BOX_TRACE})
            check(box is not None, f"{fault}: a window named {FAULT_CAPTION!r} appears")
            if box is None:
                desktop.screenshot("screen.png")
                status = e2e.wait_for_end(process, timeout=0.1)
            else:
                desktop.screenshot("box.png")
                owner = desktop.xvfb.owner(box)
                check(owner is None, f"{fault}: the box has no owner ({owner})")
                status = desktop.press_until_ended(box, process)
            check(e2e.said(process, text), f"{fault}: the box says {text!r}")
            check(status == 0, f"{fault}: exits 0 once OK is pressed (got {status})")
    case.__doc__ = fault_report.__doc__
    return case


# --- the font in a prefix as wineboot makes it -----------------------------------------------

WINE_TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"


class FreshPrefix:
    """A prefix made by wineboot alone, on a wineserver of its own, for programs that need no
    screen: Wine leaves its Fonts folder empty, so c:\\windows\\fonts\\tahoma.ttf is missing."""

    def __init__(self, case):
        self.prefix = case.path("fresh")
        case.drop(self.prefix)
        self.server_tmp = tempfile.mkdtemp(prefix="tallymoor-wine-")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        TMPDIR=self.server_tmp, WINEDLLOVERRIDES=e2e.QUIET_DLLS)
        self.env.pop("DISPLAY", None)
        charmap = subprocess.run(["locale", "charmap"], capture_output=True, text=True)
        if charmap.stdout.strip() != "UTF-8":
            self.env["LC_ALL"] = "C.UTF-8"
        try:
            e2e.quietly([e2e.WINE64, "wineboot", "-i"], self.env)
        except BaseException:
            self.close()
            raise

    def run(self, args, commands):
        """args under Wine with commands on standard input; a start Wine ends at once is tried
        again (see e2e.retried)."""
        return e2e.retried(os.path.basename(args[0]), lambda: subprocess.run(
            [e2e.WINE64, *args], input=commands, env=self.env, capture_output=True, text=True),
            lambda done: done.returncode == 1 and not done.stdout)

    def close(self):
        subprocess.run([e2e.WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([e2e.WINESERVER, "-w"], env=self.env, capture_output=True)
        shutil.rmtree(self.server_tmp, ignore_errors=True)


def served_tahoma_files():
    """The files the face Wine serves for "Tahoma" comes from: fontconfig's match for the name
    where Wine has no font of that name (Debian's Wine, which leaves its own fonts folder alone),
    else Wine's own tahoma.ttf. fc-match comes with Debian's fontconfig (scripts/install-deps):
    without it the case fails here, not on pixels compared with the wrong file."""
    found = subprocess.run(["fc-match", "-f", "%{file}", "Tahoma"], capture_output=True,
                           text=True, check=True).stdout.strip()
    return [name for name in (found, WINE_TAHOMA) if name and os.path.exists(name)]


def font_in_fresh_prefix(run):
    """In a prefix with no font copied in, the Windows replay tool and the board draw with the
    TrueType face Wine serves for "Tahoma", never the built-in font: their pixels equal the
    Linux replay's drawn with the file that face comes from."""
    case = run.case
    fresh = FreshPrefix(case)
    try:
        fonts = os.path.join(fresh.prefix, "drive_c", "windows", "Fonts")
        present = os.listdir(fonts) if os.path.isdir(fonts) else []
        case.check("tahoma.ttf" not in [name.lower() for name in present],
                   f"the fresh prefix has no tahoma.ttf in its Fonts folder ({present})")
        profile = make_profile(case.folder)
        windows_png = case.path("windows-replay.png")
        done = fresh.run([os.path.join(run.args.build, "src", "app", "tallymoor-replay.exe"),
                          "--profile", e2e.windows_path(profile)],
                         f"frames 2\npng {e2e.windows_path(windows_png)}\n")
    finally:
        fresh.close()
    run.made = fresh.prefix  # the board's desktop is cloned from it
    lines = done.stdout.splitlines()
    start = json.loads(lines[0]) if lines else {}
    case.check(done.returncode == 0 and start.get("font") is True,
               f"the Windows replay tool loads a TrueType font (status {done.returncode}, "
               f"start {start})")
    if run.linux_replay is None:
        print(f"skip pixel check: no Linux tallymoor-replay at {run.replay_missing}")
        return e2e.SKIPPED
    windows_pixels = e2e.rgb_bytes(windows_png) if os.path.exists(windows_png) else None
    candidates, matched = served_tahoma_files(), None
    for n, font in enumerate(candidates):
        png = case.path(f"linux-replay-{n}.png")
        subprocess.run([run.linux_replay, "--profile", profile, "--font", font],
                       input=f"frames 2\npng {png}\n", capture_output=True, text=True,
                       check=True)
        if matched is None and e2e.rgb_bytes(png) == windows_pixels:
            matched = font
    if not case.check(matched is not None, "the Windows replay tool's pixels equal the Linux "
                      f"replay's with one of {candidates}"):
        return None
    print(f"the face Wine serves for Tahoma comes from {matched}")
    run.font = matched  # the board's frames must equal the Linux replay's with that file
    return board_on_screen(run, run.board, 1366, 768, placement=False, pixels=True)


FRESH_STARTS = 20


def starts_in_fresh_prefix(run):
    """The board started 20 times in a prefix fresh from wineboot, with no font copied in, so
    that each start asks GDI for the face it serves for Tahoma while the fault report makes
    ready: every start opens the board's window, and Alt+F4 ends it with status 0. Each start's
    time to its window is printed, a figure for docs/benchmarks.md, not a check."""
    case = run.case
    fresh = FreshPrefix(case)
    fresh.close()
    run.made = fresh.prefix
    took = []
    with run.desktop() as desktop:
        for start in range(1, FRESH_STARTS + 1):
            began = time.monotonic()
            process, window = desktop.start_until_window(
                "board", [run.board], BOARD_TITLE, env={"WINEDEBUG": e2e.WINE_TRACE},
                cwd=os.path.dirname(run.board))
            took.append(time.monotonic() - began)
            if not case.check(window is not None, f"start {start}: the board's window opens "
                              f"({took[-1]:.2f} s)"):
                desktop.screenshot(f"start-{start}.png")
                e2e.wait_for_end(process, timeout=0.1)
                continue
            desktop.key(window, "alt+F4")
            status = e2e.wait_for_end(process)
            case.check(status == 0, f"start {start}: Alt+F4 ends it with status 0 ({status})")
    print("start to window, s: " + " ".join(f"{t:.2f}" for t in took))
    print(f"median {sorted(took)[len(took) // 2]:.2f} s, slowest {max(took):.2f} s")


# --- the players' release -----------------------------------------------------------------


def release_zip(run):
    """The zip matches SHA256SUMS beside it and holds exactly the exe, the read-me, the licence,
    the notices and the picture in one folder; the read-me names the other three files and has
    Windows line ends."""
    check = run.case.check
    zip_path = find_zip(run)
    sums = os.path.join(run.args.release, "SHA256SUMS")
    with open(zip_path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    listed = open(sums).read() if os.path.exists(sums) else ""
    check(f"{digest}  {os.path.basename(zip_path)}\n" in listed,
          f"SHA256SUMS lists the zip's checksum {digest}")
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        folder = names[0].split("/")[0] if names else ""
        check(names == [f"{folder}/{name}" for name in SHIPPED],
              f"the zip holds {', '.join(SHIPPED)} in one folder (got {names})")
        readme = archive.read(f"{folder}/README.txt").decode() if names else ""
    for name in SHIPPED[3:]:
        check(name in readme, f"README.txt names {name}")
    check("\r\n" in readme and "\n" not in readme.replace("\r\n", ""),
          "README.txt has Windows line ends")


def find_zip(run):
    zips = [name for name in os.listdir(run.args.release) if name.endswith("-windows-x64.zip")]
    if len(zips) != 1:
        raise SystemExit(f"no single players' zip in {run.args.release}: {zips} "
                         "(scripts/build-windows packs it)")
    return os.path.join(run.args.release, zips[0])


def unzipped(run, name):
    """The zip unpacked into a fresh folder of the case's: the folder that holds the exe."""
    place = run.case.path(name)
    with zipfile.ZipFile(find_zip(run)) as archive:
        archive.extractall(place)
        folder = archive.namelist()[0].split("/")[0]
    return os.path.join(place, folder, "tallymoor.exe")


def release_unzipped(run):
    """The exe as a player unzips it, started from its folder, shows the board in its place
    with the replay's pixels and ends on Alt+F4."""
    return board_on_screen(run, unzipped(run, "unzipped"), 1366, 768, pixels=True)


def planted_dlls(run):
    """A stray d3d9.dll and winmm.dll beside the unzipped exe, with Wine told to load native
    DLLs of those names first as Windows would, leave no mark: the board loads Windows' own
    from the system folder, and shows and ends as without them."""
    board = unzipped(run, "planted")
    for name in PLANTED:
        shutil.copy(os.path.join(run.tests, "planted.dll"), os.path.join(os.path.dirname(board),
                                                                         name))
    # Wine prefers its builtin DLLs even to a file beside the exe; Windows would load that file.
    overrides = e2e.QUIET_DLLS + ";" + ",".join(n[:-4] for n in PLANTED) + "=n,b"

    def no_mark(desktop):
        run.case.check(not os.path.exists(os.path.join(os.path.dirname(board), MARK)),
                       f"the {' and '.join(PLANTED)} beside the board are not loaded")
    return board_on_screen(run, board, 1366, 768, pixels=True,
                           env={"WINEDLLOVERRIDES": overrides}, check=no_mark)


# --- the history program as a player double-clicks it ---------------------------------------


def history_double_clicked(run):
    """tallymoor-history.exe started with no arguments on the profile of docs/history-profile
    writes history.csv and history.png to Documents\\Tallymoor, prints that folder and the
    summary, and ends with status 0 only once Enter is pressed."""
    check = run.case.check
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    profile = os.path.join(repo, "docs", "history-profile")
    history = os.path.join(run.args.build, "src", "history", "tallymoor-history.exe")
    with run.desktop() as desktop:
        # The prefix may link Documents to the home folder's: the case's own folder instead.
        documents = os.path.join(desktop.user_profile(), "Documents")
        if os.path.islink(documents):
            os.remove(documents)
        os.makedirs(documents, exist_ok=True)
        with open(run.case.path("history.stderr"), "wb") as err:
            process = subprocess.Popen(
                [e2e.WINE64, "cmd", "/c", f"set USERPROFILE={e2e.windows_path(profile)}&& "
                 "tallymoor-history.exe"], env=desktop.env, cwd=os.path.dirname(history),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        printed = []
        for line in process.stdout:  # what it prints, up to its question
            printed.append(line.decode("utf-8", "replace").rstrip("\r\n"))
            if line.startswith(b"Press Enter"):
                break
        with open(run.case.path("history.stdout"), "w") as out:
            out.write("\n".join(printed) + "\n")
        folder = os.path.join(documents, "Tallymoor")
        check(any(line.startswith("Wrote history.csv and history.png to ") and
                  line.endswith("\\Documents\\Tallymoor") for line in printed),
              f"it names the folder it wrote to: {printed[:1]}")
        check(any("AdventurerExperience" in line and "per hour" in line for line in printed),
              "it prints the summary")
        check(process.poll() is None, "it waits for Enter before it ends")
        table = open(os.path.join(folder, "history.csv"), "rb").read() \
            if os.path.exists(os.path.join(folder, "history.csv")) else b""
        check(table.startswith(b"avatar,time,log,AdventurerLevel,AdventurerExperience,") and
              table.count(b"\r\n") == 1 + 62, "history.csv holds a row per output")
        chart = os.path.join(folder, "history.png")
        check(os.path.exists(chart) and open(chart, "rb").read(8) == b"\x89PNG\r\n\x1a\n",
              "history.png is a PNG")
        if os.path.exists(chart):
            shutil.copy(chart, run.case.path("history.png"))
        process.stdin.write(b"\n")
        process.stdin.close()
        check(e2e.wait_for_end(process) == 0, "Enter ends it with status 0")
        check(sorted(os.listdir(folder)) == ["history.csv", "history.png"],
              f"nothing else is left in the folder: {sorted(os.listdir(folder))}")


# The fixtures of tests/CMakeLists.txt a case needs, when more than the made prefix
# ("wine_prefix"):
# "release" is the players' zip; release_zip only reads it.
FIXTURES_OF = {"release_zip": ["release"], "release_unzipped": ["wine_prefix", "release"],
               "planted_dlls": ["wine_prefix", "release"]}
CASES = {
    "window_placement_1366x768": lambda run: board_on_screen(run, run.board, 1366, 768),
    "window_placement_1920x1080": lambda run: board_on_screen(run, run.board, 1920, 1080),
    "board_pixels_match_replay_1366x768":
        lambda run: board_on_screen(run, run.board, 1366, 768, placement=False, pixels=True),
    "board_pixels_match_replay_1920x1080":
        lambda run: board_on_screen(run, run.board, 1920, 1080, placement=False, pixels=True),
    "no_direct3d": no_direct3d,
    "direct3d_create_fails": direct3d_create_fails,
    "no_device": no_device,
    "lost_device": lost_device,
    "reset_fails": ends_as_failed_reset("failed reset", "lose-at=2,lost-frames=1,reset=fail",
                                        ("reset", "4", "fail"), 2, "tried once in frame 4"),
    "reset_finds_device_lost": reset_finds_device_lost,
    "driver_internal_error": device_made_again("driver's internal error", "broken-at=3", 3, 3),
    "present_driver_error": device_made_again("Present's driver error", "present-broken-at=4",
                                              4, 5),
    "device_not_made_again": ends_as_failed_reset("no second device",
                                                  "present-broken-at=4,remake=fail",
                                                  ("create", "2", "fail"), 4,
                                                  "a second device tried in frame 5"),
    "failed_lock_present_update": failed_lock_present_update,
    "close_while_lost": close_while_lost,
    "fault_box_main_thread": fault_on_main_thread("segv", "Please restart Farrowby."),
    "fault_box_stack_overflow": fault_on_main_thread("stack", "EXCEPTION_STACK_OVERFLOW"),
    "fault_box_uncaught_exception": fault_on_main_thread("throw", "EXCEPTION_UNKNOWN"),
    "fault_box_heap_locked": fault_on_main_thread("heap-locked", "Please restart Farrowby."),
    "fault_box_in_background": fault_box_in_background,
    "fault_box_minimised": fault_on_main_thread("minimised", "Please restart Farrowby."),
    "fault_report_process_heap_locked": fault_with_lock_held("process-heap-locked",
                                                             "the process heap's lock"),
    "fault_report_loader_locked": fault_with_lock_held("loader-locked", "the loader lock"),
    "fault_report_access_violation": fault_report("segv", "Please restart Farrowby."),
    "fault_report_divide_by_zero": fault_report("divide", "EXCEPTION_INT_DIVIDE_BY_ZERO"),
    "fault_report_breakpoint": fault_report("trap", "EXCEPTION_BREAKPOINT"),
    "fault_report_stack_overflow": fault_report("stack", "EXCEPTION_STACK_OVERFLOW"),
    "font_in_fresh_prefix": font_in_fresh_prefix,
    "starts_in_fresh_prefix": starts_in_fresh_prefix,
    "release_zip": release_zip,
    "release_unzipped": release_unzipped,
    "planted_dlls": planted_dlls,
    "history_double_clicked": history_double_clicked,
}


# The fixtures ctest runs before and after the cases that need them.


def start_wine_server(args):
    """Makes the prefix the cases clone and the unit tests run in (once), and starts its
    wineserver for the whole ctest run, Wine's services too, apart from any test's output."""
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", TMPDIR=args.wine_tmp,
               WINEDLLOVERRIDES=e2e.QUIET_DLLS)
    os.makedirs(args.wine_tmp, exist_ok=True)
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run([os.path.join(repo, "scripts", "lib", "wine-prefix"), args.prefix], env=env,
                   check=True)
    # ctest lists the unit tests' cases under Wine just before the run: the server that started
    # for it is ended first, as a running one would keep a persistent one from starting.
    stop_wine_server(args, keep_folder=True)
    e2e.quietly([e2e.WINESERVER, "-p"], env)
    e2e.quietly([e2e.WINE64, "cmd", "/c", "exit"], env)
    return 0


def stop_wine_server(args, keep_folder=False):
    """Ends the prefix's wineserver and removes the folder it kept its socket in."""
    env = dict(os.environ, WINEPREFIX=args.prefix, TMPDIR=args.wine_tmp)
    subprocess.run([e2e.WINESERVER, "-k"], env=env, capture_output=True)
    subprocess.run([e2e.WINESERVER, "-w"], env=env, capture_output=True)
    if not keep_folder:
        shutil.rmtree(args.wine_tmp, ignore_errors=True)
    return 0


def release_ready(args):
    """The release folder holds a zip packed from this build's tallymoor.exe."""
    board = os.path.join(args.build, "src", "app", "tallymoor.exe")
    zips = [os.path.join(args.release, name) for name in sorted(os.listdir(args.release))
            if name.endswith("-windows-x64.zip")] if os.path.isdir(args.release) else []
    if len(zips) != 1 or os.path.getmtime(zips[0]) < os.path.getmtime(board):
        print(f"no players' zip packed from {board} in {args.release} ({zips}): "
              "scripts/build-windows packs it")
        return 1
    print(f"release: {zips[0]}")
    return 0


FIXTURES = {"start_wine_server": start_wine_server, "stop_wine_server": stop_wine_server,
            "release_ready": release_ready}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    listing = sys.argv[1:] == ["list"]
    for option in ("--build", "--release", "--prefix", "--evidence"):
        parser.add_argument(option, required=not listing, type=os.path.abspath)
    parser.add_argument("--linux-replay", default="")
    parser.add_argument("--wine-tmp", type=os.path.abspath,
                        help="the made prefix's wineserver folder (start_wine_server)")
    parser.add_argument("case", choices=sorted(CASES) + sorted(FIXTURES) + ["list"])
    args = parser.parse_args()
    if args.case == "list":  # for tests/CMakeLists.txt: each case and the fixtures it needs
        for name in CASES:
            print(name, ";".join(FIXTURES_OF.get(name, ["wine_prefix"])))
        return 0
    if args.case in FIXTURES:
        return FIXTURES[args.case](args)
    case = e2e.Case("windows." + args.case, os.path.join(args.evidence, "windows." + args.case))
    status = None
    try:
        status = CASES[args.case](Run(args, case))
    except BaseException as error:  # kept as evidence, then passed on
        case.check(False, f"the case stopped: {error!r}")
        raise
    finally:
        failed = case.finish(skipped=status == e2e.SKIPPED)
    return e2e.SKIPPED if status == e2e.SKIPPED and not failed else failed


if __name__ == "__main__":
    sys.exit(main())
