#!/usr/bin/python3
"""Receive benchmarks of the tool and of the peer terminals, on kernel pseudo-terminals.

Every tool gets its own pseudo-terminal; the same feeder writes to its master side and the same
probes read the kernel's accounting of the tool's processes. See docs/PERFORMANCE.md.
"""

import argparse
import fcntl
import json
import os
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

LINE_RATES = {115200: 11520, 921600: 92160}  # bytes/s: 10 bits a byte on the line
CHUNK_S = 0.010  # a paced feeder writes every 10 ms, as a USB adapter hands over its buffer
DRAIN_FEED_S = 3.0
DRAIN_MAX_BYTES = 64 << 20
IDLE_S = 5.0
PACED_S = [3.0]  # --paced-seconds
# taskset's arguments that pin every process of a tool and its display (--cpus), or none.
PIN = []
SEND_BYTES = 1 << 20


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# --- the feeder ---------------------------------------------------------------------------


def pattern_bytes(kind, size=1 << 20):
    """Printable lines (CR LF) for the character form, random bytes for the hex form."""
    if kind == "lines":
        line = b"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\r\n"
        return (line * (size // len(line) + 1))[:size]
    return random.Random(1).randbytes(size)


class Pty:
    """A pseudo-terminal whose slave the tool opens; the feeder keeps a slave descriptor to read
    the queue length, and reads the master so that what the tool writes never blocks it."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.received = 0
        self._lock = threading.Lock()

    def queued(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]

    def read_master(self):
        try:
            while True:
                data = os.read(self.master, 65536)
                if not data:
                    break
                self.received += len(data)
        except (BlockingIOError, OSError):
            pass

    def write_some(self, data, timeout=0.05):
        _, writable, _ = select.select([], [self.master], [], timeout)
        if not writable:
            return 0
        try:
            return os.write(self.master, data)
        except BlockingIOError:
            return 0

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def feed_drain(pty, data, seconds, max_bytes):
    """Writes as fast as the reader drains, for `seconds` or `max_bytes`."""
    sent = 0
    start = time.monotonic()
    view = memoryview(data)
    while sent < max_bytes and time.monotonic() - start < seconds:
        offset = sent % len(data)
        n = pty.write_some(view[offset:offset + min(65536, len(data) - offset, max_bytes - sent)])
        sent += n
        pty.read_master()
    return sent, start


def feed_paced(pty, data, rate, seconds):
    """Writes `rate` bytes a second in chunks every CHUNK_S, on an absolute schedule."""
    sent = 0
    start = time.monotonic()
    view = memoryview(data)
    tick = 0
    while True:
        now = time.monotonic()
        if now - start >= seconds:
            break
        due = int(rate * min(now - start, seconds)) - sent
        while due > 0:
            offset = sent % len(data)
            n = pty.write_some(view[offset:offset + min(due, len(data) - offset)], 0.2)
            if n == 0:
                break
            sent += n
            due -= n
        pty.read_master()
        tick += 1
        wake = start + tick * CHUNK_S
        time.sleep(max(0.0, wake - time.monotonic()))
    return sent, start


# --- the kernel's accounting -----------------------------------------------------------------


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def cpu_ns(pids):
    """Time on a CPU of every thread of the processes, in ns."""
    total = 0
    for pid in pids:
        for tid in tasks(pid):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    return total


def switches(pids):
    total = 0
    for pid in pids:
        for tid in tasks(pid):
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def has_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def wait_idle(pids, quiet_s=0.5, limit_s=30.0, busy_ns=2_000_000, period=0.02):
    """Waits until the processes used less than busy_ns of CPU in every period for quiet_s;
    returns the end of the last busy period and whether they went quiet in time."""
    start = time.monotonic()
    last_busy = start
    before = cpu_ns(pids)
    while True:
        time.sleep(period)
        now = time.monotonic()
        after = cpu_ns(pids)
        if after - before > busy_ns:
            last_busy = now
        before = after
        if now - last_busy >= quiet_s:
            return last_busy, True
        if now - start > limit_s:
            return now, False


# --- the tools -------------------------------------------------------------------------------


class Launch:
    """One running tool on its pseudo-terminal."""

    pids = ()  # whose CPU counts: the tool and, for a peer, what draws it
    own_pid = None
    startup_ms = None

    def cpu_s(self):
        return cpu_ns(self.pids) / 1e9

    def stop(self):
        pass


def kill(proc, timeout=3):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_xvfb():
    """A display of its own on Xvfb: (its number, the server)."""
    XLaunch.display_no = free_display(XLaunch.display_no + 1)
    display = f":{XLaunch.display_no}"
    xvfb = subprocess.Popen(PIN + ["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten",
                                   "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(f"/tmp/.X11-unix/X{XLaunch.display_no}"):
        if time.monotonic() > deadline or xvfb.poll() is not None:
            kill(xvfb)
            raise RuntimeError("Xvfb did not start")
        time.sleep(0.02)
    return display, xvfb


class OurLaunch(Launch):
    """The tool's driver, offscreen, or with `x11` on an X server of its own (xcb), whose CPU
    then counts with the tool's as a GUI peer's does."""

    def __init__(self, driver, pty, form, workdir, log=False, preload=None, x11=False,
                 counts_rows=True):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", BENCH_T0_NS=str(time.monotonic_ns()),
                   XDG_RUNTIME_DIR=workdir)
        self.counts_rows = counts_rows  # a driver that answers "drawn" (an older build may not)
        self.xvfb = None
        if x11:
            display, self.xvfb = start_xvfb()
            env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display, NO_AT_BRIDGE="1")
            env["BENCH_T0_NS"] = str(time.monotonic_ns())
        if preload:
            env["LD_PRELOAD"] = preload
        extra = ["--log", os.path.join(workdir, "session.log")] if log else []
        self.proc = subprocess.Popen(PIN + [driver, "--port", pty.path, "--form", form] + extra,
                                     cwd=workdir,
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.own_pid = self.proc.pid
        self.pids = (self.proc.pid,) + ((self.xvfb.pid,) if self.xvfb else ())
        shown = self.expect("shown")
        self.startup_ms = float(shown.split()[1])
        opened = self.expect("opened")
        if opened.split()[1] != "1":
            raise RuntimeError(f"the tool did not open {pty.path}: {opened}")

    def ask(self, line, answer):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.expect(answer)

    def tell(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, word):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"the driver ended while waiting for '{word}'")
            if line.startswith(word):
                return line.strip()

    def rusage(self):
        words = self.ask("stats", "stats").split()
        return {"cpu": float(words[1]) + float(words[2]), "maxrss": int(words[3]),
                "taken": int(words[6])}

    def cpu_s(self):
        if self.xvfb:
            return cpu_ns(self.pids) / 1e9
        return self.rusage()["cpu"]

    def stop(self):
        try:
            self.tell("quit")
            self.proc.wait(3)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            pass
        kill(self.proc)
        kill(self.xvfb)


class TmuxLaunch(Launch):
    def __init__(self, command, pty, workdir):
        self.socket = f"bench{os.getpid()}_{time.monotonic_ns()}"
        start = time.monotonic()
        subprocess.run(PIN + ["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x",
                        "160", "-y", "48", "exec " + command], check=True,
                       env=dict(os.environ, TMUX_TMPDIR=workdir))
        self.workdir = workdir
        out = self.tmux("list-panes", "-F", "#{pane_pid}")
        self.own_pid = int(out.split()[0])
        server = self.tmux("display-message", "-p", "#{pid}")
        self.pids = (self.own_pid, int(server.split()[0]))
        deadline = time.monotonic() + 10
        while not has_open(self.own_pid, pty.path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{command} did not open {pty.path}")
            time.sleep(0.005)
        self.open_ms = (time.monotonic() - start) * 1000

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              env=dict(os.environ, TMUX_TMPDIR=self.workdir)).stdout

    def stop(self):
        self.tmux("kill-server")


def free_display(n):
    """A display number no X server (of this harness or anyone else) holds."""
    while os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        n += 1
    return n


class XLaunch(Launch):
    display_no = 60

    def __init__(self, argv, pty, workdir, shim, before_open=None, after_show=None):
        self.display, self.xvfb = start_xvfb()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=workdir,
                        XDG_CONFIG_HOME=os.path.join(workdir, ".config"),
                        XDG_RUNTIME_DIR=workdir, LD_PRELOAD=shim, NO_AT_BRIDGE="1")
        self.env.pop("QT_QPA_PLATFORM", None)
        if before_open:
            before_open(self)
        start = time.monotonic()
        self.proc = subprocess.Popen(PIN + argv, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, cwd=workdir)
        self.own_pid = self.proc.pid
        self.pids = (self.proc.pid, self.xvfb.pid)
        self.window = None
        while not self.window:
            if time.monotonic() - start > 15:
                raise RuntimeError(f"{argv[0]} showed no window")
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            self.window = out[-1] if out else None
            if not self.window:
                time.sleep(0.005)
        self.startup_ms = (time.monotonic() - start) * 1000
        if after_show:
            after_show(self)
        deadline = time.monotonic() + 10
        while not has_open(self.proc.pid, pty.path):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError(f"{argv[0]} did not open {pty.path}")
            time.sleep(0.01)

    def keys(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env,
                       capture_output=True)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=self.env, capture_output=True)
            time.sleep(0.2)

    def screenshot(self, path):
        if shutil.which("import"):
            subprocess.run(["import", "-display", self.display, "-window", "root", path],
                           capture_output=True)

    def stop(self):
        kill(self.proc)
        kill(self.xvfb)


GTKTERMRC = """[default]
port\t= /dev/ttyS0
speed\t= 115200
bits\t= 8
stopbits\t= 1
parity\t= none
flow\t= none
wait_delay\t= 0
wait_char\t= -1
echo\t= False
crlfauto\t= False
timestamp\t= False
font\t= "Monospace 12"
term_block_cursor\t= True
term_rows\t= 80
term_columns\t= 25
term_scrollback\t= 10000
term_visual_bell\t= True
term_foreground_red\t= 0.660000
term_foreground_blue\t= 0.660000
term_foreground_green\t= 0.660000
term_foreground_alpha\t= 1.000000
term_background_red\t= 0.000000
term_background_blue\t= 0.000000
term_background_green\t= 0.000000
term_background_alpha\t= 1.000000
"""

CUTECOM_CONF = """[sessions]
1\\BaudRate=115200
1\\DataBits=8
1\\Device={device}
1\\FlowControl=0
1\\OpenMode=3
1\\Parity=0
1\\StopBits=1
1\\autoReconnect=false
1\\name=Default
1\\showCtrlCharacters=false
1\\showTimestamp=false
size=1
"""


class Tool:
    def __init__(self, name, kind, executable, launch):
        self.name = name
        self.kind = kind  # "ours", "terminal", "gui"
        self.executable = executable
        self.launch = launch  # (pty, form, workdir) -> Launch

    def available(self):
        return shutil.which(self.executable) is not None or os.path.exists(self.executable)


def make_tools(driver, shim, baseline=None):
    def ours(pty, form, workdir):
        return OurLaunch(driver, pty, form, workdir)

    def ours_logging(pty, form, workdir):
        return OurLaunch(driver, pty, form, workdir, log=True)

    def ours_x11(pty, form, workdir):
        return OurLaunch(driver, pty, form, workdir, x11=True)

    def baseline_x11(pty, form, workdir):
        return OurLaunch(baseline, pty, form, workdir, x11=True, counts_rows=False)

    def tio(pty, form, workdir):
        hexflag = "-x " if form == "hex" else ""
        return TmuxLaunch(f"tio {hexflag}-b 115200 {pty.path}", pty, workdir)

    def picocom(pty, form, workdir):
        imap = "--imap spchex,tabhex,crhex,lfhex,8bithex,nrmhex " if form == "hex" else ""
        return TmuxLaunch(f"picocom -q -b 115200 {imap}{pty.path}", pty, workdir)

    def gtkterm(pty, form, workdir):
        def config(launch):
            os.makedirs(os.path.join(workdir, ".config"), exist_ok=True)
            with open(os.path.join(workdir, ".config", ".gtktermrc"), "w") as f:
                f.write(GTKTERMRC)

        def to_hex(launch):
            if form == "hex":
                time.sleep(0.3)
                launch.keys("alt+v", "h")

        return XLaunch(["gtkterm", "--port", pty.path, "--speed", "115200"], pty, workdir, shim,
                       config, to_hex)

    def cutecom(pty, form, workdir):
        def config(launch):
            folder = os.path.join(workdir, ".config", "CuteCom")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "CuteCom5.conf"), "w") as f:
                f.write(CUTECOM_CONF.format(device=pty.path))

        def open_port(launch):
            time.sleep(0.3)
            launch.keys("alt+o", *(["alt+x"] if form == "hex" else []))

        return XLaunch(["cutecom"], pty, workdir, shim, config, open_port)

    return [
        Tool("radiodemo", "ours", driver, ours),
        # The same with the session log writing every byte to a file.
        Tool("radiodemo+log", "ours", driver, ours_logging),
        # The same on an X server (Xvfb) of its own, the server's CPU counted with the tool's.
        Tool("radiodemo@x11", "ours", driver, ours_x11),
        # Another build's driver the same way (--baseline), for a change's before and after.
        Tool("baseline@x11", "ours", baseline or "", baseline_x11),
        Tool("tio", "terminal", "tio", tio),
        Tool("picocom", "terminal", "picocom", picocom),
        Tool("gtkterm", "gui", "gtkterm", gtkterm),
        Tool("cutecom", "gui", "cutecom", cutecom),
    ]


# --- one run of one tool in one form -----------------------------------------------------------


def measure(tool, form, measure_idle, send_test, shot_dir=None):
    workdir = tempfile.mkdtemp(prefix=f"bench-{tool.name}-")
    pty = Pty()
    launch = None
    result = {"tool": tool.name, "form": form}
    data = pattern_bytes("lines" if form == "char" else "random")
    try:
        launch = tool.launch(pty, form, workdir)
        result["startup_ms"] = launch.startup_ms
        time.sleep(0.5)
        wait_idle(launch.pids, quiet_s=0.3, limit_s=10)

        if measure_idle:
            before = switches([launch.own_pid])
            time.sleep(IDLE_S)
            result["wakeups_per_s"] = (switches([launch.own_pid]) - before) / IDLE_S

        for baud, rate in LINE_RATES.items():
            cpu0 = launch.cpu_s()
            display0 = cpu_ns(launch.pids[1:])
            if isinstance(launch, OurLaunch) and launch.counts_rows:
                painted0 = int(launch.ask("drawn", "drawn").split()[1])
            sent, start = feed_paced(pty, data, rate, PACED_S[0])
            wall = time.monotonic() - start
            result[f"cpu_pct_{baud}"] = (launch.cpu_s() - cpu0) / wall * 100
            # What draws the tool (tmux, Xvfb) apart from the tool's own processes.
            result[f"display_pct_{baud}"] = (cpu_ns(launch.pids[1:]) - display0) / 1e9 / wall * 100
            result[f"paced_backlog_{baud}"] = pty.queued()
            if isinstance(launch, OurLaunch) and launch.counts_rows:
                painted = int(launch.ask("drawn", "drawn").split()[1])
                result[f"rows_painted_per_s_{baud}"] = (painted - painted0) / wall
            wait_idle(launch.pids, quiet_s=0.3, limit_s=10)

        if isinstance(launch, OurLaunch):
            taken0 = launch.rusage()["taken"]
            launch.tell("watch")
        cpu0 = launch.cpu_s()
        sent, start = feed_drain(pty, data, DRAIN_FEED_S, DRAIN_MAX_BYTES)
        while pty.queued() > 0 and time.monotonic() - start < 60:
            pty.read_master()
            time.sleep(0.002)
        emptied = time.monotonic()
        end, quiet = wait_idle(launch.pids)
        end = max(end, emptied)
        if isinstance(launch, OurLaunch):
            done = launch.ask(f"until {taken0 + sent}", "done").split()
            result["rule_checks"] = int(done[2])
            result["rule_violations"] = int(done[3])
            check = launch.ask("check", "check").split()
            result["area_check"] = check[1]
            result["area_length"] = int(check[2])
        result["drain_Bps"] = sent / (end - start)
        result["drain_bytes"] = sent
        result["drain_settled"] = quiet
        result["cpu_s_per_MB"] = (launch.cpu_s() - cpu0) / (sent / 1e6)
        if shot_dir and isinstance(launch, XLaunch):
            launch.screenshot(os.path.join(shot_dir, f"{tool.name}-{form}.png"))

        # The drain's mark before the send test's 1 MB paste raises it.
        if isinstance(launch, OurLaunch):
            result["drain_rss_kb"] = launch.rusage()["maxrss"]
        else:
            result["drain_rss_kb"] = peak_rss_kb(launch.own_pid)

        if send_test and isinstance(launch, OurLaunch):
            pty.received = 0
            launch.tell(f"send {SEND_BYTES}")
            deadline = time.monotonic() + 60
            while pty.received < SEND_BYTES and time.monotonic() < deadline:
                select.select([pty.master], [], [], 0.05)
                pty.read_master()
            words = launch.ask("stop", "sent").split()
            figures = dict(zip(words[1::2], words[2::2]))
            result["send_received"] = pty.received
            result["send_paste_ms"] = float(figures["paste_ms"])
            result["send_click_ms"] = float(figures["click_ms"])
            result["send_max_gap_ms"] = float(figures["max_gap_ms"])
            result["send_total_ms"] = float(figures["total_ms"])

        if isinstance(launch, OurLaunch):
            result["peak_rss_kb"] = launch.rusage()["maxrss"]
        else:
            result["peak_rss_kb"] = peak_rss_kb(launch.own_pid)
    finally:
        if launch:
            launch.stop()
        pty.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return result


def idle_wakeups_watched(driver, uartwait_shim):
    """The tool's idle wake-ups a second with its port open on a device whose driver waits for
    modem-line changes as a UART's does (TIOCMIWAIT), the lines still: the DSR watch runs."""
    workdir = tempfile.mkdtemp(prefix="bench-idle-watched-")
    pty = Pty()
    launch = None
    try:
        launch = OurLaunch(driver, pty, "char", workdir, preload=uartwait_shim)
        time.sleep(0.5)
        wait_idle(launch.pids, quiet_s=0.3, limit_s=10)
        before = switches([launch.own_pid])
        time.sleep(IDLE_S)
        return (switches([launch.own_pid]) - before) / IDLE_S
    finally:
        if launch:
            launch.stop()
        pty.close()
        shutil.rmtree(workdir, ignore_errors=True)


# --- the table ---------------------------------------------------------------------------------

# (key, heading, unit, better, scale)
FIGURES = [
    ("drain_Bps", "drain", "MB/s", "high", 1e-6),
    ("cpu_s_per_MB", "CPU/MB", "s", "low", 1),
    ("cpu_pct_115200", "CPU@115k2", "%", "low", 1),
    ("cpu_pct_921600", "CPU@921k6", "%", "low", 1),
    ("drain_rss_kb", "peak RSS, drain", "MB", "low", 1 / 1024),
    ("peak_rss_kb", "peak RSS, drain + send", "MB", "low", 1 / 1024),
    ("startup_ms", "start", "ms", "low", 1),
    ("wakeups_per_s", "idle wake", "/s", "low", 1),
    ("wakeups_dsr_per_s", "idle wake, DSR watched", "/s", "low", 1),
]


def medians(results):
    table = {}
    for r in results:
        key = (r["tool"], r["form"])
        table.setdefault(key, {})
        for name, value in r.items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                table[key].setdefault(name, []).append(value)
    return {key: {name: statistics.median(vals) for name, vals in row.items()}
            for key, row in table.items()}


def fmt(value, scale):
    if value is None:
        return "—"
    v = value * scale
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    if abs(v) >= 1:
        return f"{v:.2f}"
    return f"{v:.3f}"


def table_markdown(med, tools, runs):
    lines = []
    head = "| tool | form | " + " | ".join(f"{h} ({u})" for _, h, u, _, _ in FIGURES) + " |"
    lines.append(head)
    lines.append("|" + "---|" * (2 + len(FIGURES)))
    for form in ("char", "hex"):
        peers = [t for t in tools if not t.startswith(("radiodemo", "baseline")) and (t, form) in med]
        best = {}
        for key, _, _, better, _ in FIGURES:
            vals = [med[(t, form)].get(key) for t in peers if med[(t, form)].get(key) is not None]
            if vals:
                best[key] = max(vals) if better == "high" else min(vals)
        for t in tools:
            if (t, form) not in med:
                continue
            row = med[(t, form)]
            cells = []
            for key, _, _, _, scale in FIGURES:
                v = row.get(key)
                cell = fmt(v, scale)
                if v is not None and key in best and best[key]:
                    cell += f" ({v / best[key]:.2g}×)"
                cells.append(cell)
            lines.append(f"| {t} | {form} | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append(f"Medians of {runs} runs. (n×) is the ratio to the best peer in the same form and "
                 "the same run (for drain higher is better, for the rest lower is better). Idle "
                 "wake-ups are measured in the character form.")
    return "\n".join(lines)


def ours_details(results):
    rows = [r for r in results if r["tool"] == "radiodemo"]
    out = []
    for form in ("char", "hex"):
        rs = [r for r in rows if r["form"] == form]
        if not rs:
            continue
        checks = sum(r.get("rule_checks", 0) for r in rs)
        violations = sum(r.get("rule_violations", 0) for r in rs)
        areas = ", ".join(f"{r.get('area_check')} ({r.get('area_length')} chars)" for r in rs)
        out.append(f"- radiodemo {form}: receive-area rules checked after {checks} receive events "
                   f"during the drains, {violations} violations; at the end of each drain: {areas}.")
    sends = [r for r in rows if "send_click_ms" in r]
    if sends:
        def med(k):
            return statistics.median(r[k] for r in sends)
        out.append(f"- 1 MB send in character form (median of {len(sends)}): paste into the send "
                   f"area {med('send_paste_ms'):.0f} ms, the click handler (staging and queueing) "
                   f"{med('send_click_ms'):.0f} ms, longest event-loop stall while the bytes "
                   f"drain {med('send_max_gap_ms'):.0f} ms, all {SEND_BYTES} bytes at the far end "
                   f"after {med('send_total_ms'):.0f} ms "
                   f"({', '.join(str(r['send_received']) for r in sends)} received).")
    return "\n".join(out)


def targets(med):
    """Each target with its figure and whether it is met."""
    out = []
    peers_best = {}
    for form in ("char", "hex"):
        vals = [row["drain_Bps"] for (t, f), row in med.items()
                if f == form and not t.startswith(("radiodemo", "baseline")) and "drain_Bps" in row]
        peers_best[form] = max(vals) if vals else None

    def line(ok, text):
        out.append(f"- [{'x' if ok else ' '}] {text}")

    for form in ("char", "hex"):
        row = med.get(("radiodemo", form))
        if not row:
            continue
        d = row["drain_Bps"]
        if peers_best[form]:
            line(d >= 3 * peers_best[form], f"drain ≥ 3× the fastest peer ({form}): "
                 f"{d / peers_best[form]:.2f}× ({d / 1e6:.1f} against {peers_best[form] / 1e6:.1f} MB/s)")
        paced = row["cpu_pct_115200"]
        line(paced <= 1, f"CPU at 115 200 baud ≤ 1.0% of a core ({form}): {paced:.2f}%")
        picocom = med.get(("picocom", form), {}).get("cpu_pct_115200")
        if picocom:
            line(paced <= 2 * picocom, f"CPU at 115 200 baud ≤ 2× picocom's ({form}): "
                 f"{paced / picocom:.2f}× ({picocom:.2f}%)")
        line(row["cpu_pct_921600"] <= 2, f"CPU at 921 600 baud ≤ 2% ({form}): "
             f"{row['cpu_pct_921600']:.2f}%")
        drain_rss = row.get("drain_rss_kb", row["peak_rss_kb"])
        line(drain_rss / 1024 <= 50, f"peak RSS after a 10 MB drain ≤ 50 MB ({form}): "
             f"{drain_rss / 1024:.1f} MB (after the 1 MB send too: "
             f"{row['peak_rss_kb'] / 1024:.1f} MB)")
        line(row["startup_ms"] <= 100, f"start to window ≤ 100 ms ({form}): "
             f"{row['startup_ms']:.0f} ms")
        if "wakeups_per_s" in row:
            line(row["wakeups_per_s"] == 0, f"idle wake-ups 0/s: {row['wakeups_per_s']:.2f}/s")
        if "wakeups_dsr_per_s" in row:
            line(row["wakeups_dsr_per_s"] == 0, "idle wake-ups 0/s on a device whose DSR is "
                 f"watched: {row['wakeups_dsr_per_s']:.2f}/s")
        if "rule_violations" in row:
            line(row["rule_violations"] == 0, f"receive-area rules hold during the drain ({form})")
        if "send_max_gap_ms" in row:
            stall = max(row["send_click_ms"], row["send_max_gap_ms"])
            line(stall <= 100, f"1 MB send: longest stall ≤ 100 ms: {stall:.0f} ms")
        drawn = med.get(("radiodemo@x11", form))
        terminal = med.get(("picocom", form))
        if drawn and terminal:
            for baud in LINE_RATES:
                ours, theirs = drawn[f"cpu_pct_{baud}"], terminal[f"cpu_pct_{baud}"]
                line(ours <= theirs, f"paced {baud}, tool + X server ≤ picocom + tmux ({form}): "
                     f"{ours / theirs:.2f}× ({ours:.2f}% against {theirs:.2f}%)")
        logging = med.get(("radiodemo+log", form))
        if logging:
            rise = max(logging[f"cpu_pct_{baud}"] - row[f"cpu_pct_{baud}"] for baud in LINE_RATES)
            line(rise <= 0.3, f"session log: paced CPU rises ≤ 0.3 points ({form}): "
                 + ", ".join(f"{row[f'cpu_pct_{b}']:.2f}% → {logging[f'cpu_pct_{b}']:.2f}%"
                             for b in LINE_RATES))
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--uartwait-shim", help="preloaded into the tool for the idle wake-ups "
                        "with its DSR watched (uartwaitshim.so)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tools",
                        default="radiodemo,radiodemo+log,radiodemo@x11,tio,picocom,gtkterm,cutecom")
    parser.add_argument("--forms", default="char,hex")
    parser.add_argument("--json", help="write every run's figures here")
    parser.add_argument("--markdown", help="write the table here")
    parser.add_argument("--screenshots", help="keep a screenshot of each GUI peer after a drain")
    parser.add_argument("--baseline", help="another build's driver, measured as baseline@x11")
    parser.add_argument("--cpus", help="pin every tool and its display to these cores "
                        "(taskset -c), e.g. 2,3")
    parser.add_argument("--paced-seconds", type=float, default=PACED_S[0],
                        help="how long each paced rate is fed")
    args = parser.parse_args()
    if args.cpus:
        PIN[:] = ["taskset", "-c", args.cpus]
    PACED_S[0] = args.paced_seconds

    tools = [t for t in make_tools(args.driver, args.shim, args.baseline) if t.name in args.tools.split(",")]
    ready = []
    for tool in tools:
        if tool.available():
            ready.append(tool)
        else:
            print(f"skipped {tool.name}: not installed (bench/run --install-peers installs it)",
                  flush=True)
    if any(t.kind == "gui" for t in ready) and not shutil.which("Xvfb"):
        for t in [t for t in ready if t.kind == "gui"]:
            print(f"skipped {t.name}: Xvfb is not installed", flush=True)
        ready = [t for t in ready if t.kind != "gui"]
    if any(t.kind == "gui" for t in ready) and not shutil.which("xdotool"):
        for t in [t for t in ready if t.kind == "gui"]:
            print(f"skipped {t.name}: xdotool is not installed", flush=True)
        ready = [t for t in ready if t.kind != "gui"]
    if any(t.kind == "terminal" for t in ready) and not shutil.which("tmux"):
        for t in [t for t in ready if t.kind == "terminal"]:
            print(f"skipped {t.name}: tmux is not installed", flush=True)
        ready = [t for t in ready if t.kind != "terminal"]

    forms = args.forms.split(",")
    results = []
    load_before = os.getloadavg()[0]
    for run in range(args.runs):
        for tool in ready:
            for form in forms:
                t = time.monotonic()
                try:
                    r = measure(tool, form, measure_idle=(form == forms[0]),
                                send_test=(tool.name == "radiodemo" and form == "char"),
                                shot_dir=args.screenshots if run == 0 else None)
                except Exception as error:  # a peer that fails is reported, the rest go on
                    print(f"run {run + 1}: {tool.name} {form} failed: {error}", flush=True)
                    continue
                r["run"] = run + 1
                if tool.name == "radiodemo" and form == forms[0] and args.uartwait_shim:
                    r["wakeups_dsr_per_s"] = idle_wakeups_watched(args.driver, args.uartwait_shim)
                results.append(r)
                log(f"run {run + 1} {tool.name:9} {form}: drain {r['drain_Bps'] / 1e6:.2f} MB/s, "
                    f"{r['cpu_s_per_MB']:.3f} s/MB, {r['cpu_pct_115200']:.2f}%/"
                    f"{r['cpu_pct_921600']:.2f}%, start {r.get('startup_ms') or 0:.0f} ms "
                    f"({time.monotonic() - t:.0f} s)")
    load = {"before": load_before, "after": os.getloadavg()[0], "cpus": os.cpu_count()}
    med = medians(results)
    names = [t.name for t in ready]
    table = table_markdown(med, names, args.runs)
    details = ours_details(results)
    goals = targets(med)
    print()
    print(table)
    print()
    print(details)
    print()
    print(goals)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "load": load,
                       "medians": {f"{k[0]}/{k[1]}": v for k, v in med.items()}}, f, indent=1)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table + "\n\n" + details + "\n\n" + goals + "\n")


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
