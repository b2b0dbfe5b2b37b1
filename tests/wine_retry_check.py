#!/usr/bin/env python3
"""wine_retry_check.py - scripts/lib/wine-test against a stand-in wine64 whose answers are scripted.

A start that ends with status 1 before printing anything is tried again (at most three starts),
with standard input given anew each time; any other outcome is the program's own and passes
through at once, output and status unchanged.
"""
import os
import stat
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_TEST = os.path.join(REPO, "scripts", "lib", "wine-test")

# The stand-in takes its answers, one per start, from ANSWERS: "status:stdout" each; every start
# also echoes the standard input it got into SEEN.
STAND_IN = """#!/usr/bin/env bash
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1)); echo "$n" >"$COUNT"
cat >>"$SEEN"
answer=$(sed -n "${n}p" "$ANSWERS")
printf '%s' "${answer#*:}"
echo "start $n" >&2
exit "${answer%%:*}"
"""

CASES = [
    # answers, stdin, expected status, expected stdout, expected starts
    (["1:", "0:ran"], "frames 1\n", 0, "ran", 2),
    (["1:", "1:", "1:"], "", 1, "", 3),
    (["1:", "1:", "0:third"], "x\n", 0, "third", 3),
    (["1:printed"], "", 1, "printed", 1),
    (["3:"], "", 3, "", 1),
    (["0:"], "", 0, "", 1),
]

failures = 0
for answers, stdin, status, stdout, starts in CASES:
    with tempfile.TemporaryDirectory(prefix="tallymoor-wine-retry-") as work:
        wine = os.path.join(work, "wine64")
        with open(wine, "w") as f:
            f.write(STAND_IN)
        os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)
        with open(os.path.join(work, "answers"), "w") as f:
            f.write("\n".join(answers) + "\n")
        env = dict(os.environ, PATH=work + os.pathsep + os.environ["PATH"], TMPDIR=work,
                   COUNT=os.path.join(work, "count"), SEEN=os.path.join(work, "seen"),
                   ANSWERS=os.path.join(work, "answers"))
        run = subprocess.run([WINE_TEST, "program.exe"], input=stdin, capture_output=True,
                             text=True, env=env, timeout=60)
        with open(env["COUNT"]) as f:
            got_starts = int(f.read())
        with open(env["SEEN"]) as f:
            seen = f.read()
        left = [name for name in os.listdir(work) if name.startswith("tallymoor-wine-test")]
        ok = (run.returncode == status and run.stdout == stdout and got_starts == starts
              and seen == stdin * starts and not left)
        print(("ok   " if ok else "FAIL ") + f"{answers}: status {run.returncode}, "
              f"stdout {run.stdout!r}, {got_starts} starts, stdin seen {seen!r}, left {left}")
        if not ok:
            print(run.stderr)
            failures += 1
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
