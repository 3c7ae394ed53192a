#!/usr/bin/python3
"""Writes docs/PERFORMANCE.md, wholly, and its plots from the figures bench/run collected and
the records kept in bench/results/.

usage: report.py RECEIVE.json RECEIVE.md MICRO.json OUT.md OUT.png

bench/results/ holds what a single run does not measure again:
  changes.json      each change to the receive path, with the figures before and after it
  profiles/*.txt    the top of a profile at 115 200 baud (bench/profile.py): latest-FORM.txt
                    of this build (bench/run --profile), before-LABEL-FORM.txt kept from the
                    build before a change
  soak.csv          resident memory over a long run of random bytes (bench/soak.py); its plot
                    goes beside OUT.png as soak.png
"""

import csv
import json
import os
import sys
import time

RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results")

METHOD = """\
## Method

`bench/run` builds `build-bench` (RelWithDebInfo, `-DRADIODEMO_BENCH=ON`), runs the
micro-benchmarks, then `bench/harness.py`, which measures every tool the same way, each on a
fresh kernel pseudo-terminal of its own:

- **The tool** is `radiodemo_benchdriver` (bench/driver.cpp): a QApplication on the offscreen
  platform shows `demo::instance()`, maps port 2 to the pseudo-terminal's slave, opens it with
  `demo::instance().opencomport("115200", "2")` (the "提示" box is answered through
  `msgbox::setWatcher`), and receives through the device backend, the serial control, the
  dispatcher and the receive area into the shown window. The hex form is `Check2.setValue(1)`.
  During each drain the driver checks the receive area's rules after every receive event (Text1
  below 2400 characters, caret at the end) and, at the end, that the view shows the caret at
  the end and in view.
- **The peers**: tio and picocom in a detached tmux session of their own (hex: `tio -x`,
  picocom's `--imap spchex,tabhex,crhex,lfhex,8bithex,nrmhex`); GTKTerm and CuteCom under an
  Xvfb of their own, with `bench/modemshim.cpp` preloaded: on a pseudo-terminal it makes the
  modem-line ioctls succeed and answers GTKTerm's udev lookup with the multiplexer's device, as
  both close the port otherwise (hex: GTKTerm's View ▸ Hexadecimal, CuteCom's Hex output, by
  keys through xdotool). A peer that is not installed is skipped with a line that says so;
  `bench/run --install-peers` installs them.
- **The feeder** writes to the master: printable lines (CR LF) in the character form, random
  bytes in the hex form. *Drain*: as fast as the reader takes them, for 3 s (64 MB at most);
  the time runs until the slave's queue is empty and the tool's processes have been idle for
  0.5 s (for a peer, its display server counts too: tmux or Xvfb; a GUI terminal reads faster
  than it draws). *Paced*: 11 520 B/s (115 200 baud) and 92 160 B/s (921 600 baud) for 3 s each,
  written every 10 ms as a USB adapter hands over its buffer.
- **Figures**: CPU is the processes' time on a CPU (getrusage of the driver for the tool;
  `/proc/PID/task/*/schedstat` of the peer and its display server for a peer), per MB drained
  and in % of one core while paced. Peak RSS is the tool process's high-water mark (ru_maxrss,
  VmHWM) after the drain, with a full receive area, and again after the 1 MB send (the tool
  only: 1 MB of text in the send area, its copy for sending and its queue). Start is process start to the main
  window's first paint (the tool, offscreen) or to its window being mapped (GUI peers, Xvfb);
  the terminal peers have no window. Idle wake-ups are the tool process's voluntary and
  involuntary context switches over 5 s with the port open and nothing arriving
  (`/proc/PID/task/*/status`).
- Each figure is the median of the runs (3 by default), each run measuring every tool in turn;
  the ratios are to the best peer in the same form. The machine's load average is given with
  the figures: other work on it slows every tool alike, but widens the spread. The 1 MB send
  puts 1 MB of text in the send area (character form), clicks `Command3`, and times the click
  handler and the longest gap of a 5 ms timer while the far end reads the bytes.
- **Profiles** (`bench/profile.py`, `bench/run --profile`): `perf record` at 4 kHz on the
  driver while the feeder writes at 115 200 baud for 10 s; self time by library and by function.
- **Soak** (`bench/soak.py`, `bench/run --soak MINUTES`): random bytes at full speed in the
  character form, so that every double-byte character of the code page and the replacement
  character reach the screen; resident memory (VmRSS) and the allocator's heap in use are
  sampled every 10 s.
- The micro-benchmarks (bench/micro.cpp, Google Benchmark) measure the routines alone:
  `parsehex`, `hextext`, `hexkeyfilter` on a TextBuffer, the reply parser on a stream of query
  replies (MSComm on a ScriptedPort, `replystep` through `dispatchreceive`), the display path on
  a TextBuffer, and the sender's `stagebytes` and `senddata` of 1 MB in a temporary directory.
  Debian's libbenchmark reports itself as a debug build; that concerns the library's own
  bookkeeping, not the code measured.
"""


def micro_table(path):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return "(no micro-benchmark figures in this run)"
    lines = ["| benchmark | time | CPU | throughput |", "|---|---|---|---|"]
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        unit = b.get("time_unit", "ns")
        rate = ""
        if "bytes_per_second" in b:
            rate = f"{b['bytes_per_second'] / 1e6:.1f} MB/s"
        elif "items_per_second" in b:
            rate = f"{b['items_per_second'] / 1e6:.1f} M/s"
        lines.append(f"| {b['name']} | {b['real_time']:.3g} {unit} | {b['cpu_time']:.3g} {unit} "
                     f"| {rate} |")
    ctx = data.get("context", {})
    lines.append("")
    lines.append(f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz.")
    return "\n".join(lines)


def changes_section():
    path = os.path.join(RESULTS, "changes.json")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        changes = json.load(f)
    out = ["## Changes to the receive path, measured", "",
           "Each change with the figures measured before and after it, in the same conditions "
           "(medians; where a figure comes from its own measurement, that is said).", ""]
    for change in changes:
        out.append(f"### {change['title']} ({change['outcome']})")
        out.append("")
        out.append(change["what"])
        out.append("")
        if change.get("figures"):
            out.append("| figure | before | after |")
            out.append("|---|---|---|")
            for fig in change["figures"]:
                out.append(f"| {fig['figure']} | {fig['before']} | {fig['after']} |")
            out.append("")
        if change.get("note"):
            out.append(change["note"])
            out.append("")
    return "\n".join(out)


def profiles_section():
    folder = os.path.join(RESULTS, "profiles")
    if not os.path.isdir(folder):
        return ""
    # before-LABEL-FORM.txt: kept from an earlier build; latest-FORM.txt: this build.
    names = sorted((n for n in os.listdir(folder) if n.endswith(".txt")),
                   key=lambda n: (n.rsplit("-", 1)[-1], not n.startswith("before-"), n))
    if not names:
        return ""
    out = ["## Where the time goes at 115 200 baud", "",
           "The top of `perf` profiles of the driver while the feeder writes 11 520 B/s in chunks "
           "every 10 ms (`bench/profile.py`): self time as a share of the process's samples. The "
           "CPU figure on each first line was measured under the profiler.", ""]
    for name in names:
        parts = name[:-4].split("-")
        form = {"char": "character form", "hex": "hex form"}.get(parts[-1], parts[-1])
        label = (f"Before: {parts[1].replace('_', ' ')}, {form}" if parts[0] == "before"
                 else f"This build, {form}")
        with open(os.path.join(folder, name)) as f:
            body = f.read().rstrip()
        out.append(f"**{label}**")
        out.append("")
        out.append("```")
        out.append(body)
        out.append("```")
        out.append("")
    return "\n".join(out)


def soak_section(png_dir):
    path = os.path.join(RESULTS, "soak.csv")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        rows = [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]
    if not rows:
        return ""
    minutes = rows[-1]["seconds"] / 60
    settled = [r for r in rows if r["seconds"] >= 120]
    rss = [r["rss_kb"] / 1024 for r in settled] or [rows[-1]["rss_kb"] / 1024]
    heap = [r["heap_in_use_kb"] / 1024 for r in settled if "heap_in_use_kb" in r]
    heap_text = (f"; the heap in use, between {min(heap):.1f} and {max(heap):.1f} MB" if heap
                 else "")
    fed = rows[-1]["bytes_fed"] / 1e9
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        fig, ax = plt.subplots(figsize=(8, 3.4))
        xs = [r["seconds"] / 60 for r in rows]
        ax.plot(xs, [r["rss_kb"] / 1024 for r in rows], label="resident memory")
        if "heap_in_use_kb" in rows[0]:
            ax.plot(xs, [r["heap_in_use_kb"] / 1024 for r in rows], label="heap in use")
        ax.set_xlabel("minutes")
        ax.set_ylabel("MB")
        ax.set_ylim(bottom=0)
        ax.grid(alpha=0.3)
        ax.legend()
        ax.set_title("radiodemo, random bytes at full speed, character form")
        fig.tight_layout()
        fig.savefig(os.path.join(png_dir, "soak.png"), dpi=110)
    except ImportError:
        pass
    return "\n".join([
        "## Memory over a long run", "",
        f"Random bytes at full speed in the character form for {minutes:.0f} minutes "
        f"({fed:.1f} GB fed, `bench/soak.py`): after the first two minutes resident memory stays "
        f"between {min(rss):.1f} and {max(rss):.1f} MB, ending at {rss[-1]:.1f} MB{heap_text}.",
        "",
        "![resident memory over the soak](soak.png)", ""])


def plot(medians, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    order = ["radiodemo", "tio", "picocom", "gtkterm", "cutecom"]
    tools = [t for t in order if any(k.startswith(t + "/") for k in medians)]
    forms = ["char", "hex"]
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.8))
    width = 0.38
    colours = {"char": "#4878d0", "hex": "#ee854a"}

    def bars(ax, key, scale, title, ylabel, log=False, target=None):
        for i, form in enumerate(forms):
            xs, ys = [], []
            for j, tool in enumerate(tools):
                row = medians.get(f"{tool}/{form}")
                if row and key in row:
                    xs.append(j + (i - 0.5) * width)
                    ys.append(row[key] * scale)
            rects = ax.bar(xs, ys, width, label=f"{form} form", color=colours[form])
            ax.bar_label(rects, fmt="%.3g", fontsize=7, padding=1)
        ax.set_xticks(range(len(tools)), tools)
        ax.set_title(title)
        ax.set_ylabel(ylabel)
        if log:
            ax.set_yscale("log")
        if target is not None:
            ax.axhline(target, color="#c00", linestyle="--", linewidth=1)
            ax.text(len(tools) - 0.5, target, "target", color="#c00", fontsize=8, ha="right",
                    va="bottom")
        ax.grid(axis="y", alpha=0.3)

    bars(axes[0], "drain_Bps", 1e-6, "Drain throughput (higher is better)", "MB/s", log=True)
    bars(axes[1], "cpu_pct_115200", 1, "CPU at 115 200 baud paced (lower is better)",
         "% of one core", target=1)
    bars(axes[2], "cpu_pct_921600", 1, "CPU at 921 600 baud paced (lower is better)",
         "% of one core", target=2)
    axes[0].legend()
    fig.suptitle("radiodemo and peer terminals on a kernel pseudo-terminal (medians)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    receive_json, receive_md, micro_json, out_md, out_png = sys.argv[1:6]
    with open(receive_json) as f:
        receive = json.load(f)
    with open(receive_md) as f:
        table = f.read()
    plot(receive["medians"], out_png)
    load = receive.get("load")
    load_text = (f", load average {load['before']:.1f} at the start and {load['after']:.1f} at "
                 f"the end" if load else "")
    sections = [
        f"""# Performance

How radiodemo's receive path compares with the serial terminals a user would pick instead, on
kernel pseudo-terminals. This file is written by `bench/run` (bench/report.py); the figures
below are from {time.strftime('%Y-%m-%d')} on `{os.uname().nodename}` ({os.cpu_count()} CPUs{load_text}).

## Targets and latest figures

The tool is to cost what a terminal costs at the module's rates, stay well ahead of every peer
on throughput and memory, and start at once:

{table.strip()}

![throughput and CPU per tool and form](performance.png)
""",
        changes_section(),
        profiles_section(),
        soak_section(os.path.dirname(os.path.abspath(out_png))),
        f"""## Micro-benchmarks

{micro_table(micro_json)}
""",
        METHOD,
    ]
    text = "\n".join(s.rstrip() + "\n" for s in sections if s)
    with open(out_md, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
