#!/usr/bin/python3
"""Memory soak: the tool's main window receives random bytes at full speed in the character
form (every byte pair the code page decodes, and the replacement character, reach the screen),
and its resident memory is sampled until the time is up. The receive area holds at most 2400
characters, so after a warm-up the figure must stay flat.

usage: soak.py --driver PATH [--minutes 60] [--every 10] [--form char|hex] [--csv OUT.csv]
               [--png OUT.png]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402  (the feeder's pseudo-terminal and the driver's launcher)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def plot(samples, path, form):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    minutes = [s[0] / 60 for s in samples]
    fig, ax = plt.subplots(figsize=(8, 3.6))
    ax.plot(minutes, [s[1] / 1024 for s in samples], label="resident memory")
    ax.set_xlabel("minutes")
    ax.set_ylabel("MB")
    ax.set_ylim(bottom=0)
    ax.grid(alpha=0.3)
    ax.set_title(f"radiodemo, random bytes at full speed, {form} form")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--every", type=float, default=10, help="seconds between samples")
    parser.add_argument("--form", default="char")
    parser.add_argument("--csv")
    parser.add_argument("--png")
    args = parser.parse_args()

    workdir = harness.tempfile.mkdtemp(prefix="soak-")
    pty = harness.Pty()
    launch = harness.OurLaunch(os.path.abspath(args.driver), pty, args.form, workdir)
    data = random.Random(10).randbytes(1 << 22)
    samples = []
    try:
        start = time.monotonic()
        next_sample = start
        sent = 0
        view = memoryview(data)
        while True:
            now = time.monotonic()
            if now >= next_sample:
                heap = [int(w) for w in launch.ask("heap", "heap").split()[1:]]
                samples.append((now - start, rss_kb(launch.own_pid), sent, *heap))
                print(f"{(now - start) / 60:6.1f} min  RSS {samples[-1][1] / 1024:6.1f} MB  "
                      f"heap in use {heap[0] / 1024:6.1f} MB, free {heap[1] / 1024:6.1f} MB, "
                      f"mapped {heap[2] / 1024:6.1f} MB  {sent / 1e6:9.1f} MB fed", flush=True)
                next_sample += args.every
            if now - start >= args.minutes * 60:
                break
            offset = sent % len(data)
            sent += pty.write_some(view[offset:offset + 65536])
            pty.read_master()
        stats = launch.rusage()
        print(f"peak RSS {stats['maxrss'] / 1024:.1f} MB, {stats['taken'] / 1e6:.1f} MB taken",
              flush=True)
    finally:
        launch.stop()
        pty.close()
        harness.shutil.rmtree(workdir, ignore_errors=True)
    if args.csv:
        with open(args.csv, "w") as f:
            f.write("seconds,rss_kb,bytes_fed,heap_in_use_kb,heap_free_kb,heap_mapped_kb\n")
            for s in samples:
                f.write(",".join(f"{v:.1f}" if isinstance(v, float) else str(v) for v in s) + "\n")
    if args.png:
        plot(samples, args.png, args.form)
    settled = [s[1] for s in samples if s[0] >= 60]
    if settled:
        print(f"after the first minute: {min(settled) / 1024:.1f} to {max(settled) / 1024:.1f} MB")


if __name__ == "__main__":
    main()
