#!/usr/bin/env python3
"""release_check.py - the players' zip as a player meets it, under Xvfb and Wine.

usage: tests/release_check.py ZIP --planted DLL [--linux-replay PATH]

Checks: ZIP matches SHA256SUMS beside it and holds exactly the exe, the read-me, the licence,
the notices and the picture in one folder, the read-me naming the other three files; unpacked
into a fresh folder, tallymoor.exe started from there with a profile shows the board (title,
place, pixels equal to the Linux replay's, as scripts/windows-e2e checks them) and ends on Alt+F4;
with DLL copied beside it as d3d9.dll and winmm.dll, and Wine told to load native DLLs of those
names first as Windows would, it does the same and the copies leave no mark, so the board loaded
Windows' own. The folder stays, named in the failure, when a check fails.
"""
import hashlib
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import types
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHIPPED = ["tallymoor.exe", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "board.png"]
MARK = "planted-dll-loaded"  # what tests/planted_dll.cpp leaves when it is loaded
PLANTED = ["d3d9.dll", "winmm.dll"]  # Windows' DLLs that the board loads from the system folder


# The board checks of scripts/windows-e2e, whose failures land in its list (run without its main).
e2e = types.SimpleNamespace(**runpy.run_path(os.path.join(REPO, "scripts", "windows-e2e")))
check = e2e.check


def check_contents(zip_path):
    """The zip's checksum and its entries; gives the folder the entries are in."""
    sums = os.path.join(os.path.dirname(zip_path), "SHA256SUMS")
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
    for name in SHIPPED[2:]:
        check(name in readme, f"README.txt names {name}")
    check("\r\n" in readme and "\n" not in readme.replace("\r\n", ""),
          "README.txt has Windows line ends")
    return folder


def main():
    args = sys.argv[1:]
    options = {}
    for name in ("--planted", "--linux-replay"):
        if name in args:
            at = args.index(name)
            options[name] = args[at + 1]
            del args[at:at + 2]
    if len(args) != 1 or "--planted" not in options:
        sys.exit(__doc__.strip().splitlines()[2])
    zip_path = os.path.abspath(args[0])
    build = os.path.dirname(zip_path)
    linux_replay = options.get("--linux-replay",
                               os.path.join(REPO, "build", "linux", "src", "app", "tallymoor-replay"))

    folder = check_contents(zip_path)
    prefix = os.path.join(build, "wineprefix")
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix"), prefix], check=True)
    wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    wine_env.pop("DISPLAY", None)

    work = tempfile.mkdtemp(prefix="release-check-", dir=build)
    profile = e2e.make_profile(work)
    font = os.path.join(prefix, "drive_c", "windows", "Fonts", "tahoma.ttf")
    references = None
    if os.access(linux_replay, os.X_OK):
        references = e2e.replay_frames(linux_replay, profile, font, work)
    else:
        print(f"skip pixel check: no Linux tallymoor-replay at {linux_replay}")

    screen, spot = e2e.SCREENS[0]
    for run in ("unzipped", "planted"):
        place = os.path.join(work, run)
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(place)
        board_folder = os.path.join(place, folder)
        env = dict(wine_env)
        if run == "planted":
            for name in PLANTED:
                shutil.copy(options["--planted"], os.path.join(board_folder, name))
            # Wine prefers its builtin DLLs even to a file beside the exe; Windows would load
            # that file. Native first makes Wine do as Windows does.
            env["WINEDLLOVERRIDES"] += ";" + ",".join(n[:-4] for n in PLANTED) + "=n,b"
        print(f"== {run}: {board_folder}")
        e2e.board_run(board_folder, env, profile, screen, spot, references)
        if run == "planted":
            check(not os.path.exists(os.path.join(board_folder, MARK)),
                  f"the {' and '.join(PLANTED)} beside the board are not loaded")

    if e2e.failures:
        print(f"release check: {len(e2e.failures)} failed; evidence in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("release check: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
