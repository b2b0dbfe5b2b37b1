#!/usr/bin/env python3
"""Checks tallymoor-replay against its command and output contract.

usage: replay_contract.py [--evidence DIR] REPLAY [RUNNER...]
  e.g. replay_contract.py build/tallymoor-replay
       replay_contract.py build/windows/tallymoor-replay.exe wine   (the Windows build)
  DIR keeps, when a check fails, every run's commands, output, error output and status.

Every check drives the real tool through standard input and reads its JSON Lines back, so the
Windows build is held to the very same output as the Linux one.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import e2e  # noqa: E402

LOG_DIR = e2e.LOG_DIR
TITLE = "Tallymoor 011 by Pellin (type ''/STATS'' on chat window to update the view...)"
failures = []


RUNS = []  # every start of the tool: its command line, input and outcome


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def keep_evidence(folder):
    """Every run's command line, input, output, error output and status, one file each."""
    os.makedirs(folder, exist_ok=True)
    for number, (command, stdin, run) in enumerate(RUNS, 1):
        with open(os.path.join(folder, f"run-{number:02d}.txt"), "w", encoding="utf-8") as f:
            f.write(f"command: {command!r}\nstatus: {run.returncode}\n--- stdin\n{stdin}"
                    f"--- stdout\n{run.stdout}--- stderr\n{run.stderr}")
    print("FAIL: the tool's runs are kept in", folder)


def profile_with(log_bytes, name="SotAChatLog_Pellin_2026-12-20.txt"):
    profile = tempfile.mkdtemp(prefix="profile-", dir=WORK)
    os.makedirs(os.path.join(profile, LOG_DIR))
    with open(os.path.join(profile, LOG_DIR, name), "wb") as log:
        log.write(log_bytes)
    return profile


def os_path(path):
    """The path as the tool's OS spells it (a Wine drive path for the Windows build)."""
    if any("wine" in os.path.basename(word) for word in RUNNER):
        return "Z:" + path.replace("/", "\\")
    return path


def _text(output):
    if isinstance(output, bytes):
        return output.decode("utf-8", "replace")
    return output or ""


def replay(commands, *options):
    stdin = "".join(c + "\n" for c in commands)
    try:
        run = subprocess.run(RUNNER + [REPLAY, *options], input=stdin, capture_output=True,
                             text=True, encoding="utf-8", errors="replace", timeout=120)
    except subprocess.TimeoutExpired as stopped:
        # Kept with what it printed until then; the test fails on the missing lines.
        run = subprocess.CompletedProcess(stopped.cmd, None, _text(stopped.stdout),
                                          _text(stopped.stderr))
        check(False, f"the tool still ran after {stopped.timeout} s")
    RUNS.append((RUNNER + [REPLAY, *options], stdin, run))
    lines = run.stdout.splitlines()
    objects = []
    for line in lines:
        try:
            objects.append(json.loads(line))
        except ValueError:
            check(False, f"not a JSON line: {line!r}")
    return run.returncode, objects, run.stdout


def frames_of(objects):
    """The frame objects, each with the ops that followed it until present."""
    frames, current = [], None
    for obj in objects:
        if obj["op"] == "frame":
            current = {"frame": obj, "ops": []}
            frames.append(current)
        elif current is not None and obj["op"] in ("reload", "text", "present"):
            current["ops"].append(obj)
    return frames


def png_size(path):
    with open(path, "rb") as png:
        data = png.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "png signature")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    # Decode fully: the rows must inflate to height * (1 + 3 * width) bytes.
    pos, idat = 8, b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    check(len(raw) == height * (1 + 3 * width), "png rows inflate to the image size")
    return width, height, depth, colour, raw


def test_start_ready_and_frames():
    profile = profile_with(b"[12/20/2026 2:43:22 AM] AdventurerLevel: 80 Gold: 5 \r\n")
    code, objects, _ = replay(["frames 2", "advance 1000", "frames 1"], "--profile",
                              os_path(profile), "--font", "none")
    check(code == 0, "exit code 0 at the end of input")
    start = objects[0]
    check(start == {"op": "start", "title": TITLE, "width": 1270, "height": 655, "font": False},
          f"start object: {start}")
    check(objects[1] == {"op": "ready"}, "ready after start-up")
    check(sum(o["op"] == "ready" for o in objects) == 4, "ready after each command")
    frames = frames_of(objects)
    check([f["frame"]["index"] for f in frames] == [0, 1, 2], "frame indexes count from 0")
    check([f["frame"]["tick"] for f in frames] == [1000000, 1000500, 1002000],
          "ticks advance by the sleep and by advance")
    check(frames[0]["ops"][0] == {"op": "reload"}, "the first frame reloads first")
    check(all(o["op"] != "reload" for o in frames[1]["ops"]), "the second frame does not reload")
    for frame in frames:
        check(frame["ops"][-1] == {"op": "present"}, "each frame ends in present")
    texts = [o for o in frames[1]["ops"] if o["op"] == "text"]
    footer = [t for t in texts if (t["x"], t["y"]) == (1250, 635)]
    check(footer and footer[0]["text"] == "1" and footer[0]["scale"] == [1.7, 1.7] and
          footer[0]["rgb"] == [100, 100, 100], f"footer count on frame 1: {footer}")
    stamp = [t for t in texts if (t["x"], t["y"]) == (1140, 641)]
    check(stamp and stamp[0]["text"] == "[12/20/2026 2:43:22 AM" and stamp[0]["scale"] == [1, 1],
          f"footer timestamp on frame 1: {stamp}")
    first = [o for o in frames[0]["ops"] if o["op"] == "text"]
    check(first[0] == {"op": "text", "x": 4, "y": 0, "rgb": [255, 255, 100], "scale": [1, 1],
                       "text": "AdventurerLevel" + " " * 16}, f"slot 0's name: {first[0]}")
    check(first[1]["text"] == "80" and first[1]["rgb"] == [0, 200, 0], "slot 0's value")
    check(not any((t["x"], t["y"]) == (1250, 635) for t in first), "no footer on frame 0")
    check(any(t["text"] == "please type /stats on chat window" for t in first), "the hint")


def test_close_and_ended():
    profile = profile_with(b"")
    _, objects, _ = replay(["frames 1", "close", "frames 5", "frames 2"], "--profile",
                           os_path(profile), "--font", "none")
    ops = [o["op"] for o in objects]
    check(ops.count("frame") == 2, f"close ends the loop after the next frame: {ops}")
    check(ops.count("ended") == 2, "ended when the loop ends and again for later frames")
    last_present = len(ops) - 1 - ops[::-1].index("present")
    check(ops.index("ended") == last_present + 1, "ended follows the closing frame's present")


def test_place_and_errors():
    _, objects, _ = replay([
        "place 1270 655 1366 768 Tallymoor 011",
        "place 1270 655 1920 1080 Tallymoor",
        "place 1270 655 1366 768 Kestrel",
        "place 1270 720 1366 768 Yew tree",
        "place 1270 655 1366 768 .",
        "place 1270 655 1366 768 [Loom #4 x",
        "place 1270 655 1024 768 Fenn",
        "place 1270 655 1366 768 ",
        "place -2147483648 -2147483648 2147483647 2147483647 Kestrel",
        "place 1 2 3",
        "frames x",
        "advance -5",
        "jump",
    ], "--font", "none", "--profile", os_path(tempfile.mkdtemp(dir=WORK)))
    places = [(o["x"], o["y"]) for o in objects if o["op"] == "place"]
    check(places == [(48, 57), (325, 213), (46, 63), (46, 5), (3, 25), (540, 250), (-123, 63),
                     (48, 57), (-51, -51)], f"placements: {places}")
    errors = [o for o in objects if o["op"] == "error"]
    check(len(errors) == 4 and all(isinstance(e["message"], str) for e in errors),
          f"malformed commands give errors and the tool goes on: {errors}")
    check(objects[-1] == {"op": "ready"}, "ready after an error too")


def test_start_tick_and_text_escapes():
    log = "[T\u00e9] AdventurerLevel: 80 Na\u00efve: 5 \n".encode("latin-1") + b"\xff\x00"
    profile = profile_with(log)
    for tick, expected in (("-5", -5), ("4294967295", -1), ("2147483647", 2147483647)):
        _, objects, _ = replay(["frames 2"], "--profile", os_path(profile), "--font", "none",
                               "--start-tick", tick)
        frames = frames_of(objects)
        ticks = [f["frame"]["tick"] for f in frames]
        check(ticks[0] == expected, f"--start-tick {tick}: {ticks}")
        check(frames[0]["ops"][0]["op"] == "reload", f"the first frame reloads at tick {tick}")
    texts = [o["text"] for o in objects if o["op"] == "text"]
    check("Na\u00efve".ljust(31) in texts, "bytes 128 to 255 arrive as their own code points")


def test_long_suspension():
    """A gap of more than 2^31 ms between two frames: the timers are due at once, not 24 days on."""
    profile = profile_with(b"")
    _, objects, _ = replay(["frames 2", "advance 2160000000", "frames 20"], "--profile",
                           os_path(profile), "--font", "none")
    reloads = [f["frame"]["index"] for f in frames_of(objects)
               if any(o["op"] == "reload" for o in f["ops"])]
    shutil.rmtree(profile, ignore_errors=True)
    check(reloads == [0, 2, 9, 16], f"reloads after the suspension: frames {reloads}")


def test_png_and_font():
    profile = profile_with(b"[T] AdventurerLevel: 80 Gold: 5 \n")
    out = tempfile.mkdtemp(dir=WORK)
    png = os.path.join(out, "frame.png")
    font = os.environ.get("TALLYMOOR_TEST_FONT", "/usr/share/wine/fonts/tahoma.ttf")
    _, objects, _ = replay(["frames 1", "png " + os_path(png)], "--profile", os_path(profile),
                           "--font", os_path(font))
    check(objects[0]["font"] is True, "the TrueType font loads")
    width, height, depth, colour, raw = png_size(png)
    check((width, height, depth, colour) == (1270, 655, 8, 2), "an RGB PNG of 1270 x 655")
    check(any(raw[1 + 3 * x] for x in range(100)), "the first row holds drawn text")
    _, objects, _ = replay(["png " + os_path(os.path.join(out, "missing", "x.png"))],
                           "--font", "none")
    check(any(o["op"] == "error" for o in objects), "a PNG that can't be written is an error")


if __name__ == "__main__":
    ARGS = sys.argv[1:]
    EVIDENCE = None
    if ARGS[:1] == ["--evidence"]:
        EVIDENCE, ARGS = ARGS[1], ARGS[2:]
    REPLAY = ARGS[0]
    RUNNER = ARGS[1:]
    # Every profile and PNG lives in one folder of this run's own, removed pass or fail.
    with tempfile.TemporaryDirectory(prefix="tallymoor-replay-") as WORK:
        for test in (test_start_ready_and_frames, test_close_and_ended, test_place_and_errors,
                     test_start_tick_and_text_escapes, test_long_suspension,
                     test_png_and_font):
            before = len(failures)
            try:
                test()
            except Exception as error:  # a run whose output lacks what the test reads
                check(False, f"{test.__name__} stopped: {error!r}")
            print(("ok   " if len(failures) == before else "FAIL ") + test.__name__)
    if failures and EVIDENCE:
        keep_evidence(EVIDENCE)
    sys.exit(1 if failures else 0)
