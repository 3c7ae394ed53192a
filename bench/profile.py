#!/usr/bin/python3
"""Profiles the tool while it receives at the module's paced rate: the driver on a fresh
pseudo-terminal, the feeder writing every 10 ms, `perf record` on the driver's process. Writes
the top of the profile (self time by library and symbol) as text.

usage: profile.py --driver PATH --out TOP.txt [--form char|hex] [--rate 11520] [--seconds 10]
                  [--lines 25] [--x11] [--keep perf.data]
--x11 runs the driver on an X server of its own (Xvfb) instead of offscreen; --keep keeps the
recording for `perf report -g`.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--form", default="hex")
    parser.add_argument("--rate", type=int, default=11520)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--lines", type=int, default=15)
    parser.add_argument("--x11", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--frequency", type=int, default=4000, help="samples a second")
    parser.add_argument("--dwarf", action="store_true", help="call graphs from DWARF (for "
                        "libraries built without frame pointers)")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="profile-")
    data_path = os.path.abspath(args.keep) if args.keep else os.path.join(workdir, "perf.data")
    pty = harness.Pty()
    launch = harness.OurLaunch(os.path.abspath(args.driver), pty, args.form, workdir,
                               x11=args.x11)
    data = harness.pattern_bytes("lines" if args.form == "char" else "random")
    try:
        time.sleep(0.5)
        graph = ["--call-graph", "dwarf", "-F", str(min(args.frequency, 4000))] if args.dwarf else ["-g", "-F", str(args.frequency)]
        perf = subprocess.Popen(["perf", "record", "-q"] + graph + ["-o", data_path,
                                 "-p", str(launch.own_pid)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        cpu0 = launch.cpu_s()
        sent, start = harness.feed_paced(pty, data, args.rate, args.seconds)
        cpu = (launch.cpu_s() - cpu0) / (time.monotonic() - start) * 100
        perf.send_signal(2)
        perf.wait(30)
    finally:
        launch.stop()
        pty.close()
    def top(sort, count):
        report = subprocess.run(["perf", "report", "-i", data_path, "--stdio", "--no-children",
                                 "--sort", sort, "-g", "none", "--percent-limit", "1"],
                                capture_output=True, text=True).stdout
        rows = []
        for line in report.splitlines():
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            words = line.split()
            share, rest = words[0], " ".join(w for w in words[1:] if w not in ("-", "[.]", "[k]"))
            rows.append(f"{share:>7}  {rest}")
        return rows[:count]

    with open(args.out, "w") as f:
        f.write(f"{args.form} form{' on X' if args.x11 else ''}, {args.rate} B/s in chunks every 10 ms for "
                f"{args.seconds:.0f} s: {cpu:.2f}% of a core\n")
        f.write("by library:\n")
        for row in top("dso", 8):
            f.write(row + "\n")
        f.write("by function:\n")
        for row in top("dso,symbol", args.lines):
            f.write(row + "\n")
    harness.shutil.rmtree(workdir, ignore_errors=True)
    print(open(args.out).read())


if __name__ == "__main__":
    main()
