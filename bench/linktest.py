#!/usr/bin/env python3
"""The link test's costs: two tools on one simulated channel at 921 600 baud, one sending
1024-byte packets every 10 ms, the other sending them back; CPU seconds per second of each
tool, with the packet view closed and then open in both; and the plot drawn by our painter
against Qt Charts. Prints a Markdown table; --json keeps the figures.

    bench/linktest.py --bench build-bench/bench/radiodemo_linkbench [--seconds 20] [--runs 3]
                      [--cpus 2,3]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


def run_pair(bench, seconds, monitor, index, cpus=None, options=""):
    # `options` go to both modules' channel, "?fade=..." (bench/airfaults.py).
    channel = f"bench{os.getpid()}x{index}"
    with tempfile.TemporaryDirectory() as runtime:
        # The channel lives on a session bus: a private one for the pair.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                   DBUS_SESSION_BUS_ADDRESS=address)
        extra = ["--monitor"] if monitor else []
        # Both tools on the same cores, so that a loaded machine weighs on every run alike.
        pin = ["taskset", "-c", cpus] if cpus else []
        # The echoing tool joins first and outlasts the sender.
        target = f"sim:{channel}{options}"
        echo = subprocess.Popen(pin + [bench, "tool", "--target", target, "--mode", "echo",
                                 "--seconds", str(seconds + 3)] + extra,
                                stdout=subprocess.PIPE, text=True, env=env)
        subprocess.run(["sleep", "1"])
        send = subprocess.run(pin + [bench, "tool", "--target", target, "--mode", "send",
                               "--seconds", str(seconds)] + extra,
                              stdout=subprocess.PIPE, text=True, env=env, check=True)
        echo_out, _ = echo.communicate(timeout=seconds + 30)
        bus.terminate()
        bus.wait()
    return parse(send.stdout), parse(echo_out)


def parse(text):
    line = next(l for l in text.splitlines() if l.startswith("tool "))
    fields = dict(re.findall(r"(\w+)=([\d.]+)", line))
    return {k: float(v) for k, v in fields.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json")
    ap.add_argument("--cpus", help="pin both tools to these cores (taskset -c), e.g. 2,3")
    args = ap.parse_args()

    # Closed and open take turns in each run, so that a change of the machine's load weighs on
    # both alike.
    rows = {False: ([], []), True: ([], [])}
    index = 0
    for _ in range(args.runs):
        for monitor in (False, True):
            index += 1
            s, e = run_pair(args.bench, args.seconds, monitor, index, args.cpus)
            rows[monitor][0].append(s)
            rows[monitor][1].append(e)

    plot = {}
    out = subprocess.run([args.bench, "plot", "--samples", "2400", "--frames", "200"],
                         stdout=subprocess.PIPE, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    for line in out.splitlines():
        name = line.split()[1]
        plot[name] = {k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", line)}

    def share(results):
        return statistics.median(100 * r["cpu_s"] / r["wall_s"] for r in results)

    print("| packet view | sending tool, % of a core | echoing tool, % of a core | "
          "packets sent a second | loss | throughput (bytes/s) |")
    print("|---|---|---|---|---|---|")
    for monitor, (sends, echoes) in rows.items():
        s = statistics.median(r["sent"] / r["wall_s"] for r in sends)
        lost = statistics.median(r["lost"] / max(r["sent"], 1) * 100 for r in sends)
        rate = statistics.median(r["bytes_per_s"] for r in sends)
        print(f"| {'open' if monitor else 'closed'} | {share(sends):.1f} | {share(echoes):.1f} | "
              f"{s:.1f} | {lost:.1f}% | {rate:.0f} |")
    print()
    print(f"plot, 2400 samples, 520 x 200: painter {plot['painter']['us_per_frame']:.0f} us a "
          f"frame, Qt Charts {plot['charts']['us_per_frame']:.0f} us a frame "
          f"(+{plot['charts']['setup_ms']:.1f} ms to set up)")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"closed": rows[False], "open": rows[True], "plot": plot}, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
