#!/usr/bin/env python3
"""What a hostile member of a simulated channel costs a module in memory.

A module (radiodemo_airmodules, one module at 115 200 baud, hearing every burst) on a channel of
its own; another program (radiodemo_airforger) sends it what no module would: 4 bursts of 60 MB
as session bus signals, 5 bursts of 50 MB through an MQTT broker, 100 000 bursts through the
broker each on the topic of a client name of its own (160 characters). Printed for each: the
module's resident memory before, 8 s after, and its peak, and the notices it gave.

Usage: bench/airhostile.py [--build build-test]
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def measure(build, case, folder):
    env = dict(os.environ, XDG_RUNTIME_DIR=folder)
    engine = None
    channel = f"hostile{os.getpid()}{case.replace('-', '')}"
    if case == "large-signals":
        address = f"unix:abstract=radiodemo-bench-{channel}"
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        engine = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   f"--address={address}"], stderr=subprocess.DEVNULL)
        target = f"sim:{channel}?id=0B0B&dest=FFFF"
        extra = []
    else:
        port = free_port()
        conf = os.path.join(folder, f"{case}.conf")
        with open(conf, "w") as f:
            user = "user root\n" if os.getuid() == 0 else ""
            f.write(f"{user}listener {port} 127.0.0.1\nallow_anonymous true\n")
        engine = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        target = f"sim:{channel}@127.0.0.1:{port}?id=0B0B&dest=FFFF"
        extra = [str(port)]
    time.sleep(1)
    module = subprocess.Popen([os.path.join(build, "tests", "radiodemo_airmodules"), target, "1",
                               "115200"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, bufsize=1)
    try:
        line = module.stdout.readline()
        if not line.startswith("ready"):
            raise RuntimeError(f"the module did not start: {line!r}")
        time.sleep(1)
        before = status(module.pid, "VmRSS")
        subprocess.run([os.path.join(build, "tests", "radiodemo_airforger"), case, channel] + extra,
                       env=env, check=True, timeout=300)
        time.sleep(8)
        after = status(module.pid, "VmRSS")
        peak = status(module.pid, "VmHWM")
        module.stdin.write("quit\n")
        module.stdin.flush()
        out, _ = module.communicate(timeout=30)
        notices = [l[len("notice "):] for l in out.splitlines() if l.startswith("notice ")]
        return before, after, peak, notices
    finally:
        if module.poll() is None:
            module.kill()
        engine.terminate()
        engine.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-test")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("dbus-daemon", "mosquitto"):
        if not shutil.which(tool):
            sys.exit(f"airhostile: {tool} is not installed")
    print("| hostile input | RSS before | RSS after | peak | notices |")
    print("|---|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory() as folder:
        for case in ("large-signals", "large-messages", "many-names"):
            before, after, peak, notices = measure(build, case, folder)
            said = "; ".join(n[:60] for n in notices) or "none"
            print(f"| {case} | {before / 1024:.1f} MB | {after / 1024:.1f} MB | "
                  f"{peak / 1024:.1f} MB | {said} |")


if __name__ == "__main__":
    main()
