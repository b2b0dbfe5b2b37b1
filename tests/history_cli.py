#!/usr/bin/env python3
"""history_cli.py - tallymoor-history as a player runs it: the CSV it writes read back by Python's
csv module, the chart's PNG, and its answers to wrong command lines, unreadable logs and outputs
aimed at the game's folder.

usage: history_cli.py HISTORY
Each check makes its own folder under the system's temp folder and removes it, pass or fail.
"""
import csv
import os
import struct
import subprocess
import sys
import tempfile

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def run(history, *args):
    return subprocess.run([history, *args], capture_output=True)


def write_logs(folder):
    """Two avatars' logs: names and values with commas, quotes, UTF-8 and Latin-1 bytes, an
    output whose timestamp reads as no time, and chat lines between."""
    logs = os.path.join(folder, "ChatLogs")
    os.makedirs(logs)
    with open(os.path.join(logs, "SotAChatLog_Pellin_2026-12-20.txt"), "wb") as log:
        log.write(b"[12/20/2026 9:00:05 PM] Pellin: /stats\r\n")
        log.write(b"[12/20/2026 9:00:05 PM] AdventurerLevel: 80 Gold,Coins: 1,234 "
                  b"Quote\"Name: say\"hi\" Caf\xc3\xa9: \xe9t\xe9 \r\n")
        log.write(b"[12/20/2026 9:00:09 PM] Bob: AdventurerLevel: 99\r\n")
        log.write(b"[soon] AdventurerLevel: 81 \r\n")
    with open(os.path.join(logs, "SotAChatLog_Ann_2026-12-21.txt"), "wb") as log:
        log.write(b"[12/21/2026 12:00:01 AM] AdventurerLevel: 7 AdventurerExperience: 100 \n")
        log.write(b"[12/21/2026 12:30:01 AM] AdventurerLevel: 7 AdventurerExperience: 400 \n")
    return logs


def table_reads_back(history, top):
    logs = write_logs(top)
    out = os.path.join(top, "history.csv")
    done = run(history, "--chat-logs", logs, "--csv", out)
    check(done.returncode == 0, f"--csv writes the table (status {done.returncode}, "
          f"{done.stderr.decode(errors='replace').strip()})")
    raw = open(out, "rb").read()
    check(raw.count(b"\r\n") == 5 and b"\n" not in raw.replace(b"\r\n", b""),
          "the table's five lines end in CR LF")
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    expected = [
        ["avatar", "time", "log", "AdventurerLevel", "AdventurerExperience", "Gold,Coins",
         'Quote"Name', "Caf\u00e9"],
        ["Ann", "2026-12-21T00:00:01", "SotAChatLog_Ann_2026-12-21.txt", "7", "100", "", "", ""],
        ["Ann", "2026-12-21T00:30:01", "SotAChatLog_Ann_2026-12-21.txt", "7", "400", "", "", ""],
        ["Pellin", "2026-12-20T21:00:05", "SotAChatLog_Pellin_2026-12-20.txt", "80", "",
         "1,234", 'say"hi"', "\u00e9t\u00e9"],
        ["Pellin", "[soon", "SotAChatLog_Pellin_2026-12-20.txt", "81", "", "", "", ""],
    ]
    check(rows == expected, f"Python's csv reads back every name and value\n  got {rows}")
    narrowed = run(history, "--chat-logs", logs, "--csv", "-", "--avatar", "pellin",
                   "--since", "2026-12-20", "--stats", "Caf\u00e9,AdventurerLevel")
    rows = list(csv.reader(narrowed.stdout.decode("utf-8").splitlines()))
    check(rows == [["avatar", "time", "log", "Caf\u00e9", "AdventurerLevel"],
                   ["Pellin", "2026-12-20T21:00:05", "SotAChatLog_Pellin_2026-12-20.txt",
                    "\u00e9t\u00e9", "80"],
                   ["Pellin", "[soon", "SotAChatLog_Pellin_2026-12-20.txt", "", "81"]],
          f"--avatar, --since and --stats narrow the table to standard output\n  got {rows}")
    later = run(history, "--chat-logs", logs, "--csv", "-", "--since", "2026-12-21")
    check(later.stdout.count(b"\r\n") == 3, "--since leaves out the days before it")
    summary = run(history, "--chat-logs", logs).stdout.decode()
    check("AdventurerExperience  +300  (600 per hour)" in summary,
          f"the summary gives the gain and its rate per hour\n{summary}")


def chart_is_written(history, top):
    logs = write_logs(top)
    out = os.path.join(top, "chart.png")
    done = run(history, "--chat-logs", logs, "--chart", "AdventurerExperience,AdventurerLevel",
               "--out", out)
    data = open(out, "rb").read() if os.path.exists(out) else b""
    size = struct.unpack(">II", data[16:24]) if len(data) >= 24 else None
    check(done.returncode == 0 and data[:8] == b"\x89PNG\r\n\x1a\n" and size == (1270, 655),
          f"--chart writes a 1270 x 655 PNG (status {done.returncode}, size {size})")
    check(sorted(os.listdir(top)) == ["ChatLogs", "chart.png"],
          f"nothing but the chart is left beside it: {sorted(os.listdir(top))}")


def wrong_command_lines(history, top):
    logs = write_logs(top)
    cases = [
        ("an unknown option", ["--colour", "red"], "unknown option --colour"),
        ("an option without its value", ["--csv"], "--csv needs a value"),
        ("a date that is none", ["--since", "2026-02-30"], "--since takes a date"),
        ("a statistic no output holds", ["--stats", "Mana"], "no output holds the statistic Mana"),
        ("a chart of one", ["--chart", "Mana", "--out", os.path.join(top, "c.png")],
         "no output holds the statistic Mana"),
        ("a chart without --out", ["--chart", "AdventurerLevel"], "--chart needs --out"),
        ("a table into the game's folder", ["--csv", os.path.join(logs, "x.csv")],
         "will not write into the chat-log folder"),
        ("a chart into it by another spelling",
         ["--chart", "AdventurerLevel", "--out", os.path.join(top, "ChatLogs", ".", "x.png")],
         "will not write into the chat-log folder"),
    ]
    for name, args, text in cases:
        done = run(history, "--chat-logs", logs, *args)
        err = done.stderr.decode()
        check(done.returncode == 2 and err.count("\n") == 1 and text in err and not done.stdout,
              f"{name}: one line and status 2 (status {done.returncode}, {err.strip()!r})")
    check(sorted(os.listdir(logs)) == ["SotAChatLog_Ann_2026-12-21.txt",
                                       "SotAChatLog_Pellin_2026-12-20.txt"],
          "nothing was written into the chat-log folder")
    done = run(history, "--chat-logs", logs, "--csv", os.path.join(top, "missing", "x.csv"))
    check(done.returncode == 1 and "can not write" in done.stderr.decode() and
          sorted(os.listdir(top)) == ["ChatLogs"],
          f"a table that can't be written: status 1, nothing left ({done.stderr!r})")


def unreadable_log_is_skipped(history, top):
    logs = write_logs(top)
    os.symlink(os.path.join(top, "gone.txt"), os.path.join(logs, "SotAChatLog_Cy_2026-12-22.txt"))
    os.mkdir(os.path.join(logs, "old"))
    done = run(history, "--chat-logs", logs, "--csv", "-")
    err = done.stderr.decode()
    check(done.returncode == 0 and err.count("\n") == 1 and
          "SotAChatLog_Cy_2026-12-22.txt" in err and done.stdout.count(b"\r\n") == 5,
          f"a log that can't be read is named on stderr and the rest is read ({err.strip()!r})")


def main():
    history = os.path.abspath(sys.argv[1])
    for check_case in (table_reads_back, chart_is_written, wrong_command_lines,
                       unreadable_log_is_skipped):
        top = tempfile.mkdtemp(prefix="tallymoor-history-cli-")
        try:
            check_case(history, top)
        finally:
            subprocess.run(["rm", "-rf", top])
    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
