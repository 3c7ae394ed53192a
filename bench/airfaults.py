#!/usr/bin/env python3
"""What a simulated channel's faults cost at the link test's load: bench/linktest.py's pair (two
tools on one channel at 921 600 baud, 1 024-byte packets every 10 ms, one sending, one sending
back, packet view closed), once on a plain channel and once with the fault options on both
modules, taking turns in each run. The options are chosen to lose nothing, so that both carry
the same load: a fade that is good for all but 1 ms in ten minutes (and loses nothing then),
bit errors at 1e-9, a jitter of 1 ms. Prints a Markdown table of medians; --json keeps them.

    bench/airfaults.py --bench build-bench/bench/radiodemo_linkbench [--seconds 15] [--runs 3]
                       [--cpus 2,3] [--options '?fade=...']
"""
import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linktest import run_pair  # noqa: E402

FAULTS = "?fade=600000/1&loss=0&ber=1e-9&jitter=1"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpus", help="pin both tools to these cores (taskset -c), e.g. 2,3")
    ap.add_argument("--options", default=FAULTS)
    ap.add_argument("--json")
    args = ap.parse_args()

    rows = {"": ([], []), args.options: ([], [])}
    index = 0
    for _ in range(args.runs):
        for options in rows:
            index += 1
            s, e = run_pair(args.bench, args.seconds, False, index, args.cpus, options)
            rows[options][0].append(s)
            rows[options][1].append(e)

    def share(results):
        return statistics.median(100 * r["cpu_s"] / r["wall_s"] for r in results)

    print("| channel | sending tool, % of a core | echoing tool, % of a core | "
          "packets sent a second | loss | throughput (bytes/s) |")
    print("|---|---|---|---|---|---|")
    for options, (sends, echoes) in rows.items():
        sent = statistics.median(r["sent"] / r["wall_s"] for r in sends)
        lost = statistics.median(r["lost"] / max(r["sent"], 1) * 100 for r in sends)
        rate = statistics.median(r["bytes_per_s"] for r in sends)
        name = f"`{options}`" if options else "plain"
        print(f"| {name} | {share(sends):.1f} | {share(echoes):.1f} | {sent:.1f} | "
              f"{lost:.1f}% | {rate:.0f} |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
