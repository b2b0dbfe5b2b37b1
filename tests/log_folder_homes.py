#!/usr/bin/env python3
"""Where the Linux board finds the game's chat logs, as a player's home folder has them.

usage: log_folder_homes.py homes REPLAY      the table of homes, through the replay tool
       log_folder_homes.py options BOARD     the board's --help, --version and bad options

Each home is made in a temp folder of the run's own and the replay tool, which runs the board's
own start-up and reloads, is started there with only PATH, USER and that home's variables (HOME,
and XDG_CONFIG_HOME, WINEPREFIX or USERPROFILE where the row sets them). Every place of a home
holds a log whose stats line names the place ("PlaceNative", "PlaceProton", ...), so the frames
the tool draws, at start-up and at a later reload, show which place won. Everything is removed at the end, pass or fail; a failing
row prints the tool's command, environment and output.
"""
import json
import os
import subprocess
import sys
import tempfile

GAME = ("Portalarium", "Shroud of the Avatar", "ChatLogs")
WINDOWS_PROFILE = ("AppData", "Roaming") + GAME
PROTON_PROFILE = ("steamapps", "compatdata", "326160", "pfx", "drive_c", "users", "steamuser")
FLATPAK_STEAM = (".var", "app", "com.valvesoftware.Steam", ".steam", "steam")
USER = "player"
failures = []


def check(condition, what, evidence=""):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
        if evidence:
            print(evidence, flush=True)


def put_log(folder, place):
    """A chat-log folder at folder (made with its parents) whose log names the place."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
        log.write(b"[12/20/2026 10:00:00 AM] AdventurerLevel: 80 Place%s: 1 \r\n" % place.encode())


def library_list(steam_root, *libraries, extra=""):
    """steamapps/libraryfolders.vdf of a Steam root, as Steam writes it, naming libraries."""
    os.makedirs(os.path.join(steam_root, "steamapps"), exist_ok=True)
    blocks = "".join(
        f'\t"{k}"\n\t{{\n\t\t"path"\t\t"{escape(path)}"\n\t\t"label"\t\t""\n'
        f'\t\t"apps"\n\t\t{{\n\t\t\t"326160"\t\t"2147483648"\n\t\t}}\n\t}}\n'
        for k, path in enumerate(libraries))
    with open(os.path.join(steam_root, "steamapps", "libraryfolders.vdf"), "w") as vdf:
        vdf.write(f'"libraryfolders"\n{{\n{extra}{blocks}}}\n')


def escape(path):
    return path.replace("\\", "\\\\").replace('"', '\\"')


# Each row: its name, what it makes in the home (a function of the home and the run's scratch
# folder, giving the row's extra variables), and the place whose log the board must show (None:
# no folder, the hint alone).
def native(home, scratch):
    put_log(os.path.join(home, ".config", *GAME), "Native")
    return {}


def native_other_case(home, scratch):
    put_log(os.path.join(home, ".config", "portalarium", "SHROUD OF THE AVATAR", "chatlogs"),
            "Native")
    return {}


def xdg_elsewhere(home, scratch):
    put_log(os.path.join(home, ".config", *GAME), "DefaultConfig")
    put_log(os.path.join(scratch, "config", *GAME), "Native")
    return {"XDG_CONFIG_HOME": os.path.join(scratch, "config")}


def xdg_relative(home, scratch):
    put_log(os.path.join(home, ".config", *GAME), "Native")
    return {"XDG_CONFIG_HOME": "config"}  # not absolute: ignored, as the specification says


def proton_second_library(home, scratch):
    library = os.path.join(scratch, 'Games "SSD"', "SteamLibrary")
    put_log(os.path.join(library, *PROTON_PROFILE, *WINDOWS_PROFILE), "Proton")
    # A "path" outside a library's block, and a relative one, are no libraries.
    decoy = os.path.join(scratch, "decoy")
    put_log(os.path.join(decoy, *PROTON_PROFILE, *WINDOWS_PROFILE), "Decoy")
    root = os.path.join(home, ".local", "share", "Steam")
    library_list(root, root, library, "relative/lib",
                 extra=f'\t"path"\t"{decoy}"\n\t// "path" "{decoy}"\n')
    os.makedirs(os.path.join(home, ".steam"))
    os.symlink(root, os.path.join(home, ".steam", "steam"))
    return {}


def flatpak(home, scratch):
    put_log(os.path.join(home, *FLATPAK_STEAM, *PROTON_PROFILE, *WINDOWS_PROFILE), "Flatpak")
    return {}


def wine_default(home, scratch):
    put_log(os.path.join(home, ".wine", "drive_c", "users", USER, *WINDOWS_PROFILE), "Wine")
    return {}


def wine_prefix(home, scratch):
    put_log(os.path.join(home, ".wine", "drive_c", "users", USER, *WINDOWS_PROFILE), "DotWine")
    prefix = os.path.join(scratch, "prefix")
    put_log(os.path.join(prefix, "drive_c", "users", USER, *WINDOWS_PROFILE), "Wine")
    return {"WINEPREFIX": prefix}


def native_wins(home, scratch):
    wine_default(home, scratch)
    flatpak(home, scratch)
    native(home, scratch)
    return {}


def proton_before_wine(home, scratch):
    wine_default(home, scratch)
    put_log(os.path.join(home, ".local", "share", "Steam", *PROTON_PROFILE, *WINDOWS_PROFILE),
            "Proton")
    return {}


def user_profile_wins(home, scratch):
    native(home, scratch)
    profile = os.path.join(scratch, "profile")
    put_log(os.path.join(profile, *WINDOWS_PROFILE), "UserProfile")
    return {"USERPROFILE": profile}


def nothing(home, scratch):
    os.makedirs(os.path.join(home, ".config"))
    return {}


HOMES = [
    ("the native client only", native, "Native"),
    ("the native client, its folders in other cases", native_other_case, "Native"),
    ("XDG_CONFIG_HOME elsewhere", xdg_elsewhere, "Native"),
    ("XDG_CONFIG_HOME relative, so ~/.config", xdg_relative, "Native"),
    ("Proton only, in a second library libraryfolders.vdf names", proton_second_library,
     "Proton"),
    ("Flatpak Steam's Proton", flatpak, "Flatpak"),
    ("Wine only, ~/.wine", wine_default, "Wine"),
    ("Wine only, WINEPREFIX before ~/.wine", wine_prefix, "Wine"),
    ("native, Flatpak Proton and Wine: the native client wins", native_wins, "Native"),
    ("Proton and Wine: Proton wins", proton_before_wine, "Proton"),
    ("USERPROFILE set: it wins over the native client", user_profile_wins, "UserProfile"),
    ("none", nothing, None),
]


def environment(home, extra):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "USER": USER, "HOME": home, **extra}


def places(frame_lines):
    """The places whose names the frame draws ("Native" for "PlaceNative")."""
    texts = [json.loads(line).get("text", "") for line in frame_lines]
    return sorted({t.strip()[len("Place"):] for t in texts if t.startswith("Place")})


class Replay:
    """The replay tool, driven one command at a time: each answer is what it printed up to its
    next "ready"."""

    def __init__(self, replay, env, *options):
        self.command = [replay, "--font", "none", *options]
        self.env = env
        self.process = subprocess.Popen(self.command, env=env, cwd=env["HOME"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.said = self.answer()

    def answer(self):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError(f"the tool ended (status {self.process.wait()}): "
                                   f"{self.process.stderr.read()}")
            if line.strip() == '{"op":"ready"}':
                return lines
            lines.append(line)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        lines = self.answer()
        self.said += lines
        return lines

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)

    def evidence(self):
        return f"  command: {self.command}\n  env: {self.env}\n  output:\n" + \
            "".join("    " + line for line in self.said[:8])


def test_homes(replay, work):
    for name, make, winner in HOMES:
        scratch = tempfile.mkdtemp(dir=work)
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        tool = Replay(replay, environment(home, make(home, scratch)))
        # The reloads after start-up too: the first frame's, and one 3 s on.
        shown = [places(tool.send("frames 1"))]
        tool.send("advance 3000")
        shown.append(places(tool.send("frames 1")))
        tool.close()
        want = [winner] if winner else []
        check(shown == [want, want], f"{name}: shows {shown[0] or 'no log'}", tool.evidence())


def test_folder_made_later(replay, work):
    scratch = tempfile.mkdtemp(dir=work)
    home = os.path.join(scratch, "home")
    os.makedirs(os.path.join(home, ".config"))
    tool = Replay(replay, environment(home, {}))
    before = places(tool.send("frames 1"))
    put_log(os.path.join(home, ".config", *GAME), "Native")
    tool.send("frames 1")  # no reload is due half a second on
    tool.send("advance 3000")
    after = places(tool.send("frames 1"))
    tool.close()
    check(before == [] and after == ["Native"],
          f"none, then the native folder made while it runs: {before} then {after}",
          tool.evidence())


def test_named_folder(replay, work):
    scratch = tempfile.mkdtemp(dir=work)
    home = os.path.join(scratch, "home")
    native(home, scratch)
    named = os.path.join(scratch, "my logs")
    put_log(named, "Named")
    tool = Replay(replay, environment(home, {"USERPROFILE": scratch}), "--chat-logs", named)
    shown = places(tool.send("frames 1"))
    tool.close()
    check(shown == ["Named"], f"--chat-logs names the folder outright: {shown}",
          tool.evidence())


def test_options(board):
    """--help and --version answer on standard output with status 0; anything else is one line on
    standard error and status 2. None of these opens a window, so no display is needed."""
    def run(*args):
        return subprocess.run([board, *args], capture_output=True, text=True, timeout=60,
                              env={"PATH": os.environ.get("PATH", "")})
    for args in (["--help"], ["--chat-logs", "/nowhere", "--help"]):
        done = run(*args)
        check(done.returncode == 0 and done.stdout.startswith("Usage: tallymoor") and
              "--chat-logs DIR" in done.stdout and not done.stderr,
              f"{' '.join(args)}: usage on standard output, status {done.returncode}")
    done = run("--version")
    check(done.returncode == 0 and done.stdout == "tallymoor 011\n" and not done.stderr,
          f"--version: {done.stdout!r}, status {done.returncode}")
    for args in (["--bogus"], ["-h"], ["stray"], ["--chat-logs"], ["--chat-logs="]):
        done = run(*args)
        check(done.returncode == 2 and not done.stdout and done.stderr.count("\n") == 1 and
              done.stderr.startswith("tallymoor: "),
              f"{' '.join(args)}: {done.stderr.strip()!r}, status {done.returncode}")


def main():
    mode, program = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="tallymoor-homes-") as work:
        if mode == "homes":
            for test in (test_homes, test_folder_made_later, test_named_folder):
                try:
                    test(program, work)
                except Exception as error:  # an output that lacks what the test reads
                    check(False, f"{test.__name__} stopped: {error!r}")
        else:
            test_options(program)
    return 1 if failures else 0


sys.exit(main())
