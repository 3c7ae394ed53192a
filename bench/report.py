#!/usr/bin/python3
"""Writes docs/PERFORMANCE.md and its plot from the figures bench/run collected.

usage: report.py RECEIVE.json RECEIVE.md MICRO.json OUT.md OUT.png

The part of OUT.md below the line HAND_WRITTEN (the analysis) is kept as it is.
"""

import json
import os
import sys
import time

HAND_WRITTEN = "<!-- Everything below this line is kept when bench/run rewrites the file. -->"

METHOD = """\
## Method

`bench/run` builds `build-bench` (RelWithDebInfo, `-DRADIODEMO_BENCH=ON`), runs the
micro-benchmarks, then `bench/harness.py`, which measures every tool the same way, each on a
fresh kernel pseudo-terminal of its own:

- **Our tool** is `radiodemo_benchdriver` (bench/driver.cpp): a QApplication on the offscreen
  platform shows `demo::instance()`, maps port 2 to the pseudo-terminal's slave, opens it with
  `demo::instance().opencomport("115200", "2")` (the "提示" box is answered through
  `msgbox::setWatcher`), and receives through the device backend, the serial control, the
  dispatcher and the receive area into the shown window. The hex form is `Check2.setValue(1)`.
  During each drain the driver checks the receive area's rules after every receive event (Text1
  below 2400 characters, caret at the end) and, at the end, that the widget shows the caret at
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
- **Figures**: CPU is the processes' time on a CPU (getrusage of the driver for our tool;
  `/proc/PID/task/*/schedstat` of the peer and its display server for a peer), per MB drained
  and in % of one core while paced. Peak RSS is the tool process's high-water mark after the
  drain (ru_maxrss, VmHWM), with a full receive area. Start is process start to the main
  window's first paint (our tool, offscreen) or to its window being mapped (GUI peers, Xvfb);
  the terminal peers have no window. Idle wake-ups are the tool process's voluntary and
  involuntary context switches over 5 s with the port open and nothing arriving
  (`/proc/PID/task/*/status`).
- Each figure is the median of the runs (3 by default), each run measuring every tool in turn;
  the ratios are to the best peer in the same form. The 1 MB send puts 1 MB of text in the send
  area (character form), clicks `Command3`, and times the click handler and the longest gap of
  a 5 ms timer while the far end reads the bytes.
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
        return "(no micro-benchmark figures)"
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

    bars(axes[0], "drain_Bps", 1e-6, "Drain throughput (higher is better)", "MB/s", log=True,
         target=5)
    bars(axes[1], "cpu_pct_115200", 1, "CPU at 115 200 baud paced (lower is better)",
         "% of one core", target=1)
    bars(axes[2], "cpu_pct_921600", 1, "CPU at 921 600 baud paced (lower is better)",
         "% of one core", target=5)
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
    kept = ""
    if os.path.exists(out_md):
        with open(out_md) as f:
            old = f.read()
        if HAND_WRITTEN in old:
            kept = old.split(HAND_WRITTEN, 1)[1]
    plot(receive["medians"], out_png)
    text = f"""# Performance

The receive path against the peer terminals a user would pick instead, on kernel
pseudo-terminals; produced by `bench/run` on {time.strftime('%Y-%m-%d')} (`{os.uname().nodename}`,
{os.cpu_count()} CPUs). Targets and the reasoning behind them are in issue 6.

## Latest figures

{table.strip()}

![throughput and CPU per tool and form](performance.png)

## Micro-benchmarks

{micro_table(micro_json)}

{METHOD}
{HAND_WRITTEN}{kept}"""
    with open(out_md, "w") as f:
        f.write(text if text.endswith("\n") else text + "\n")


if __name__ == "__main__":
    main()
