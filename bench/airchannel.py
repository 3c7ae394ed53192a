#!/usr/bin/env python3
"""What a simulated channel carries: modules flooding it at 115 200 baud, on the session bus and
through an MQTT broker, with the CPU the module processes and the engine take.

Each module sends numbered bursts of 32 bytes as fast as its air time allows (32 bytes at
115 200 baud are 2.8 ms on the air: 360 bursts a second), broadcast to every other module, for
the given seconds. Printed per engine and module count: the bursts a second one module sent and
heard (and what it heard of what the others sent), the bursts a second the engine delivered in
all, the longest stall of a module process's event loop, and CPU (percent of one core) of the
module processes together and of the engine.

Usage: bench/airchannel.py [--build build-test] [--seconds 10] [--modules 2,12,50]
The modules run as radiodemo_airmodules (tests/support/airmodules.cpp), at most 5 a process.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BAUD = 115200
BYTES = 32
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Modules:
    def __init__(self, helper, target, count, env):
        self.count = count
        self.process = subprocess.Popen([helper, target, str(count), str(BAUD)], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def line(self, prefix):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("a module process ended")
            if line.startswith(prefix):
                return line.strip()

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def report(self):
        self.command("report")
        reports = [self.line("report ") for _ in range(self.count)]
        stall = int(self.line("stall ").split()[1])
        return reports, stall

    def end(self):
        self.process.kill()
        self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_engine(kind, folder, queued):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if kind == "session bus":
        engine = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--print-address=1",
                                   f"--address=unix:abstract=radiodemo-bench-{os.getpid()}"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = engine.stdout.readline().strip()
        return engine, env, "sim:bench?dest=FFFF"
    port = free_port()
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(("user root\n" if os.getuid() == 0 else "") +
                f"listener {port} 127.0.0.1\nallow_anonymous true\n"
                f"max_queued_messages {queued}\n")
    engine = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            break
        except OSError:
            time.sleep(0.05)
    return engine, env, f"sim:bench@127.0.0.1:{port}?dest=FFFF"


def run(helper, kind, modules, seconds, queued):
    folder = tempfile.mkdtemp()
    engine, env, target = start_engine(kind, folder, queued)
    groups = []
    try:
        left = modules
        while left:
            groups.append(Modules(helper, target, min(5, left), env))
            left -= groups[-1].count
        for group in groups:
            group.line("ready")
        pids = [group.process.pid for group in groups]
        tools_before = sum(cpu_seconds(pid) for pid in pids)
        engine_before = cpu_seconds(engine.pid)
        start = time.monotonic()
        for group in groups:
            group.command(f"flood {BYTES}")
        time.sleep(seconds)
        tools_cpu = sum(cpu_seconds(pid) for pid in pids) - tools_before
        engine_cpu = cpu_seconds(engine.pid) - engine_before
        elapsed = time.monotonic() - start
        heard, sent, stall, dropped = 0, 0, 0, 0
        for group in groups:
            reports, longest = group.report()
            stall = max(stall, longest)
            for report in reports:
                fields = dict(word.split("=") for word in report.split()[3:])
                heard += int(fields["received"])
                sent += int(fields["sent"])
                dropped += int(fields["dropped-on-arrival"])
        per_module_heard = heard / modules / elapsed
        per_module_sent = sent / modules / elapsed
        offered = (modules - 1) * per_module_sent
        return {
            "sent": per_module_sent,
            "heard": per_module_heard,
            "share": per_module_heard / offered if offered else 0,
            "delivered": heard / elapsed,
            "stall": stall,
            "dropped": dropped / modules / elapsed,
            "tools": 100 * tools_cpu / elapsed,
            "engine": 100 * engine_cpu / elapsed,
        }
    finally:
        for group in groups:
            group.end()
        engine.send_signal(signal.SIGTERM)
        engine.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--modules", default="2,12,50")
    parser.add_argument("--engines", default="session bus,MQTT broker")
    parser.add_argument("--queued", type=int, default=10000,
                        help="the broker's max_queued_messages")
    args = parser.parse_args()
    helper = os.path.join(args.build, "tests", "radiodemo_airmodules")
    if not os.access(helper, os.X_OK):
        sys.exit(f"{helper} is missing: build the tests first")
    print(f"{BYTES}-byte bursts at {BAUD} baud, every module to every other, {args.seconds:g} s\n")
    print("| engine | modules | sent/s a module | heard/s a module | of what was sent to it | "
          "dropped on arrival/s a module | delivered/s in all | longest stall | CPU modules | "
          "CPU engine |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for kind in args.engines.split(","):
        for modules in (int(n) for n in args.modules.split(",")):
            r = run(helper, kind, modules, args.seconds, args.queued)
            print(f"| {kind} | {modules} | {r['sent']:.0f} | {r['heard']:.0f} | "
                  f"{100 * r['share']:.0f} % | {r['dropped']:.0f} | {r['delivered']:.0f} | "
                  f"{r['stall']} ms | "
                  f"{r['tools']:.0f} % | {r['engine']:.0f} % |", flush=True)


if __name__ == "__main__":
    main()
