#!/usr/bin/env python3
"""The Linux board leaves the desktop as it found it: run under Xvfb and strace, with
dbus-launch on the PATH and a home folder of its own, it starts no process, runs no program,
creates and writes no file, keeps the X screen saver's idle time running and asks no session bus
to inhibit the screen saver.

usage: desktop_e2e.py --board BOARD [--evidence DIR]

Two runs: one with no session bus address (where libdbus would autolaunch a bus), one on a
private dbus-daemon watched by dbus-monitor. Each waits for the window and a drawn frame, then
closes it as a window manager would. Everything lives in a temp folder, removed at the end; when
a check fails, the traces, the monitor's log, the screenshots and Xvfb's log are kept in DIR.
Exits 77 (skipped) when strace, Xvfb, dbus-daemon, dbus-monitor, dbus-launch or libXss is
missing.
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import e2e  # noqa: E402

SKIP = 77
LOG_DIR = e2e.LOG_DIR
STATS = b"[12/20/2026 10:00:00 AM] AdventurerLevel: 80 " + b" ".join(
    b"Stat%03d: %d" % (k, k * 7) for k in range(40)) + b" \r\n"
# Generous limits for a loaded machine; every wait ends as soon as what it waits for is there.
WAIT_S = 120.0
# What SDL sends to keep the screen from locking, over D-Bus.
SCREEN_SAVER_CALLS = (b"Inhibit", b"SimulateUserActivity", b"org.freedesktop.ScreenSaver",
                      b"org.gnome.ScreenSaver", b"org.freedesktop.portal.Inhibit")
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# System calls that create, change or remove a file or folder.
CHANGING_CALLS = re.compile(
    r"^\d+ +(creat|mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|renameat2|link|linkat|"
    r"symlink|symlinkat|mknod|mknodat|truncate|chmod|fchmodat|chown|lchown|fchownat|utime|"
    r"utimes|utimensat|futimesat|setxattr|lsetxattr|removexattr|lremovexattr)\(")
OPEN_CALL = re.compile(r"^\d+ +(open|openat|openat2)\((.*)")
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")
PROCESS_CALL = re.compile(r"^(\d+) +(fork|vfork|clone|clone3)\((.*)")
PROCESS_RESUMED = re.compile(r"^\d+ +<\.\.\. (fork|vfork|clone|clone3) resumed>.*= (\d+)$")
BOARD_PID = re.compile(r"^(\d+) +execve\(")
EXEC_CALL = re.compile(r"^\d+ +(execve|execveat)\(")
BIND_PATH = re.compile(r"^\d+ +bind\(\d+, \{sa_family=AF_UNIX, sun_path=\"")
CHILD = re.compile(r"= (\d+)$")


class _ScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                ("event_mask", ctypes.c_ulong)]


def idle_ms(xvfb, xss):
    """The X server's idle time, in ms: since the last input or the last screen-saver reset."""
    info = _ScreenSaverInfo()
    if not xss.XScreenSaverQueryInfo(xvfb.connection, xvfb.root, ctypes.byref(info)):
        raise RuntimeError("no MIT-SCREEN-SAVER extension")
    return info.idle


def missing_tools():
    missing = [t for t in ("strace", "Xvfb", "dbus-daemon", "dbus-monitor", "dbus-launch",
                           "import", "convert") if shutil.which(t) is None]
    try:
        ctypes.CDLL("libXss.so.1")
    except OSError:
        missing.append("libXss.so.1")
    return missing


def make_profile(work):
    profile = os.path.join(work, "profile")
    os.makedirs(os.path.join(profile, LOG_DIR))
    with open(os.path.join(profile, LOG_DIR, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
        log.write(STATS)
    return profile


def wait_for(what, ready, alive, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value:
            return value
        if not alive() or time.monotonic() > deadline:
            raise RuntimeError(f"gave up waiting for {what}")
        time.sleep(0.05)


def trace_findings(trace_path, board_path):
    """What the trace shows the board doing to the desktop, one text per deed; and the pids of
    any processes it started."""
    findings, children = [], []
    with open(trace_path, "rb") as trace:
        lines = trace.read().decode("latin-1").splitlines()
    execs = 0
    for line in lines:
        resumed = PROCESS_RESUMED.match(line)
        if resumed:
            children.append(int(resumed.group(2)))
            continue
        if EXEC_CALL.match(line):
            execs += 1
            # The first is strace starting the board itself.
            if execs > 1 or board_path not in line:
                findings.append("ran a program: " + line)
            continue
        process = PROCESS_CALL.match(line)
        if process and "CLONE_THREAD" not in process.group(3):
            findings.append("started a process: " + line)
            child = CHILD.search(line)
            if child:
                children.append(int(child.group(1)))
            continue
        opened = OPEN_CALL.match(line)
        if opened and any(flag in opened.group(2) for flag in WRITE_FLAGS):
            findings.append("opened a file to write: " + line)
        elif CHANGING_CALLS.match(line):
            findings.append("changed the file system: " + line)
        elif BIND_PATH.match(line):
            findings.append("made a socket file: " + line)
        elif line.split("(", 1)[0].endswith(("sendmsg", "sendto")) and any(
                call.decode() in line for call in SCREEN_SAVER_CALLS):
            findings.append("asked the session bus to keep the screen on: " + line[:300])
    return findings, children


def board_pid(trace_path):
    """The board's pid, from the trace's first line (strace starting it), or None as yet."""
    try:
        with open(trace_path, "rb") as trace:
            first = BOARD_PID.match(trace.readline().decode("latin-1"))
    except OSError:
        return None
    return int(first.group(1)) if first else None


def running(pid):
    return os.path.exists(f"/proc/{pid}")


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, dirs, files in os.walk(folder) for name in dirs + files)


def run_board(args, xvfb, xss, env, name):
    """Runs the board under strace until it shows a frame, then closes it. Gives the findings."""
    work = args.work
    trace = os.path.join(work, name + ".strace")
    command = ["strace", "-f", "-qq", "-s", "400", "-o", trace,
               "-e", "trace=%process,%file,bind,sendmsg,sendto", args.board]
    findings = []
    idle_before = idle_ms(xvfb, xss)
    since = time.monotonic()
    with open(os.path.join(work, name + ".out"), "wb") as out:
        board = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
    alive = lambda: board.poll() is None  # noqa: E731
    try:
        window = xvfb.find_window(lambda title: title.startswith("Tallymoor "), WAIT_S, alive)
        if window is None:
            raise RuntimeError("the board showed no window")
        x, y, width, height = xvfb.geometry(window)
        shot = os.path.join(work, f"{name}-frame.png")
        # The window shows black until the first frame is presented.
        wait_for("a drawn frame",
                 lambda: any(e2e.shot_pixels(xvfb, shot, (width, height, x, y))), alive)
        # Without a reset the idle time grows at least as much as our own clock between the
        # two queries (2 ms for rounding); a reset takes from it everything before it.
        elapsed_ms = (time.monotonic() - since) * 1000
        idle_after = idle_ms(xvfb, xss)
        if idle_after + 2 < idle_before + elapsed_ms:
            findings.append(f"reset the screen saver: idle {idle_before} ms before the board, "
                            f"{idle_after} ms {elapsed_ms:.0f} ms later")
        pid = board_pid(trace)
        if pid is None:
            raise RuntimeError("the trace does not name the board")
        xvfb.request_close(window)
        # strace itself waits for every process the board started: wait for the board alone.
        wait_for("the board to end", lambda: not running(pid), lambda: True)
        _, children = trace_findings(trace, args.board)
        if not any(running(child) for child in children):
            status = board.wait(timeout=WAIT_S)
            if status != 0:
                findings.append(f"ended with status {status}")
    except (RuntimeError, subprocess.TimeoutExpired) as error:
        findings.append(str(error))
    finally:
        if board.poll() is None:
            board.kill()  # strace ignores SIGTERM; what the board left running goes on
            board.wait()
        traced, children = trace_findings(trace, args.board)
        findings += traced
        for child in children:  # a bus it started outlives it
            try:
                os.kill(child, signal.SIGTERM)
            except OSError:
                pass
    return findings


def start_bus(work):
    """A private session bus and a dbus-monitor on it: (address, processes, monitor log)."""
    bus_dir = os.path.join(work, "bus")
    os.mkdir(bus_dir)
    config = os.path.join(work, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(dir=bus_dir))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=open(os.path.join(work, "dbus-daemon.log"), "wb"))
    address = daemon.stdout.readline().decode().strip()
    if not address:
        daemon.wait()
        raise RuntimeError("dbus-daemon gave no address")
    monitor_log = os.path.join(work, "dbus-monitor.log")
    monitor = subprocess.Popen(["dbus-monitor", "--address", address],
                               stdout=open(monitor_log, "wb"), stderr=subprocess.STDOUT)
    # The monitor drops its unique name once it has become a monitor.
    wait_for("dbus-monitor", lambda: b"member=NameLost" in open(monitor_log, "rb").read(),
             lambda: monitor.poll() is None)
    return address, [monitor, daemon], monitor_log


def run_checks(args, xvfb, xss):
    work = args.work
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.mkdir(home)
    os.mkdir(runtime, 0o700)
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": xvfb.display,
            "HOME": home, "XDG_RUNTIME_DIR": runtime, "USERPROFILE": make_profile(work),
            "LANG": "C.UTF-8"}
    if shutil.which("dbus-launch", path=base["PATH"]) is None:
        return ["dbus-launch is not on the board's PATH"]
    failures = [f"with no session bus: {f}" for f in run_board(args, xvfb, xss, base, "no-bus")]

    address, processes, monitor_log = start_bus(work)
    try:
        found = run_board(args, xvfb, xss, {**base, "DBUS_SESSION_BUS_ADDRESS": address}, "bus")
        failures += [f"on a session bus: {f}" for f in found]
    finally:
        for process in processes:
            process.terminate()
            process.wait()
    with open(monitor_log, "rb") as log:
        seen = log.read()
    with open(os.path.join(work, "bus.strace"), "rb") as trace:
        said_hello = b"\\5\\0\\0\\0Hello\\0" in trace.read()
    if said_hello and b"member=Hello" not in seen:
        failures.append("dbus-monitor missed the board's Hello: it watched nothing")
    for call in SCREEN_SAVER_CALLS:
        if call in seen:
            failures.append(f"the session bus saw {call.decode()} (dbus-monitor.log)")
    for folder in (home, runtime):
        if files_under(folder):
            failures.append(f"left files in {folder}: {files_under(folder)}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--board", required=True)
    parser.add_argument("--evidence", default="",
                        help="where a failing run keeps its evidence (default: not kept)")
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("desktop e2e: skipped, missing", ", ".join(missing))
        return SKIP
    xss = ctypes.CDLL("libXss.so.1")
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    with tempfile.TemporaryDirectory(prefix="tallymoor-desktop-") as work:
        args.work = work
        with e2e.Xvfb(1366, 768, log_path=os.path.join(work, "xvfb.log")) as xvfb:
            failures = run_checks(args, xvfb, xss)
        if failures and args.evidence:
            shutil.rmtree(args.evidence, ignore_errors=True)
            shutil.copytree(work, args.evidence, symlinks=True)
    for failure in failures:
        print("FAIL:", failure + (f" (evidence in {args.evidence})" if args.evidence else ""))
    print("desktop e2e:", "ok" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
