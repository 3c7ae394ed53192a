#!/usr/bin/env python3
"""The simulated channel on the session bus under churn: tools killed mid-burst, tools stopped,
a flood while many do not read. One module a process (radiodemo_airmodules) unless said.

  kill    N tools; one is killed (SIGKILL) on a quiet channel, then the N-1 left each send 60
          numbered bursts to all and one is killed as they start; per round: members left
          alone (a lost-channel notice), bursts of the survivors lost or out of order at the
          survivors, the longest event-loop stall of any survivor (its 10 ms timer held up)
          after each kill.
  stop    one tool stopped (SIGSTOP), a new one starts: does every running tool hear it and
          does it hear them (no second channel)?
  flood   one module floods 1000-byte bursts for 5 s while M modules (5 a process) are
          stopped: resident memory of the bus daemon and the flooder before and after.

Usage: bench/airchurn.py [--build build-test] [--tools 12,25,30,50] [--rounds 3] [--stopped 149]
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from airchannel import Modules  # noqa: E402

BAUD = 115200


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def bus():
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=1",
                               f"--address=unix:abstract=radiodemo-churn-{os.getpid()}"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               DBUS_SESSION_BUS_ADDRESS=daemon.stdout.readline().strip())
    return daemon, env


def end(daemon, groups):
    for group in groups:
        try:
            os.kill(group.process.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
        group.end()
    daemon.terminate()
    daemon.wait()


def notices(group):
    """Notice lines it printed so far (read without blocking)."""
    os.set_blocking(group.process.stdout.fileno(), False)
    said = []
    for line in group.process.stdout:
        if line.startswith("notice "):
            said.append(line.strip())
    os.set_blocking(group.process.stdout.fileno(), True)
    return said


def kill_round(helper, tools, target):
    daemon, env = bus()
    groups = [Modules(helper, target, 1, env) for _ in range(tools)]
    try:
        ids = [group.line("ready").split()[1] for group in groups]
        # First a tool killed on a quiet channel: how long do the others' event loops stall?
        quiet = groups.pop(random.randrange(tools))
        for group in groups:
            group.command("mark")
        os.kill(quiet.process.pid, signal.SIGKILL)
        quiet.end()
        time.sleep(1)
        quiet_stall = max(group.report()[1] for group in groups)
        tools -= 1
        ids = [group.report()[0][0].split()[1] for group in groups]
        victim = random.randrange(tools)
        for group in groups:
            group.command("mark")
        for group in groups:
            group.command("send 60")
        time.sleep(0.005)
        os.kill(groups[victim].process.pid, signal.SIGKILL)
        survivors = [i for i in range(tools) if i != victim]
        # Until what the survivors heard stops growing.
        total, last = -1, -2
        deadline = time.monotonic() + 30
        while total != last and time.monotonic() < deadline:
            time.sleep(1)
            last, total = total, sum(int(groups[i].report()[0][0].rsplit("received=", 1)[1].split()[0])
                                     for i in survivors)
        alone, lost, disorder, stall = 0, 0, 0, 0
        for i in survivors:
            alone += bool(notices(groups[i]))
            reports, longest = groups[i].report()
            stall = max(stall, longest)
            words = reports[0].split()
            heard = dict(pair.split("=") for pair in words[2].split(",")) if "=" in words[2] else {}
            fields = dict(word.split("=") for word in words[3:])
            disorder += int(fields["out-of-order"])
            for j in survivors:
                if j != i:
                    lost += 60 - int(heard.get(ids[j], 0))
        return alone, lost, disorder, quiet_stall, stall, len(survivors)
    finally:
        end(daemon, groups)


def stop_and_join(helper, tools, target):
    daemon, env = bus()
    groups = [Modules(helper, target, 1, env) for _ in range(tools)]
    try:
        for group in groups:
            group.line("ready")
        os.kill(groups[0].process.pid, signal.SIGSTOP)
        newcomer = Modules(helper, target, 1, env)
        groups.append(newcomer)
        new_id = newcomer.line("ready").split()[1]
        for group in groups[1:]:
            group.command("send 5")
        time.sleep(2)
        running = groups[1:-1]
        hear_it = sum(f"{new_id}=5" in group.report()[0][0] for group in running)
        heard = newcomer.report()[0][0]
        heard_by_new = sum(1 for pair in heard.split()[2].split(",") if pair.endswith("=5"))
        return hear_it, len(running), heard_by_new
    finally:
        end(daemon, groups)


def flood(helper, stopped, target):
    daemon, env = bus()
    groups = []
    try:
        flooder = Modules(helper, target, 1, env)
        groups.append(flooder)
        flooder.line("ready")
        left = stopped
        while left:
            groups.append(Modules(helper, target, min(5, left), env))
            left -= groups[-1].count
        for group in groups[1:]:
            group.line("ready")
            os.kill(group.process.pid, signal.SIGSTOP)
        before = resident_kb(daemon.pid), resident_kb(flooder.process.pid)
        flooder.command("flood 1000")
        time.sleep(5)
        during = resident_kb(daemon.pid), resident_kb(flooder.process.pid)
        flooder.command("quit")
        time.sleep(1)
        return before, during
    finally:
        end(daemon, groups)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--tools", default="12,25,30,50")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--stopped", type=int, default=149)
    args = parser.parse_args()
    helper = os.path.join(args.build, "tests", "radiodemo_airmodules")
    target = "sim:churn?dest=FFFF"
    print("| tools | round | left alone | survivors' bursts lost | out of order | longest stall, "
          "one killed on a quiet channel | longest stall, one killed mid-burst |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for tools in (int(n) for n in args.tools.split(",")):
        for round_ in range(args.rounds):
            alone, lost, disorder, quiet, stall, survivors = kill_round(helper, tools, target)
            print(f"| {tools} | {round_ + 1} | {alone} of {survivors} | {lost} of "
                  f"{60 * survivors * (survivors - 1)} | {disorder} | {quiet} ms | {stall} ms |",
                  flush=True)
    hear_it, running, heard_by_new = stop_and_join(helper, 6, target)
    print(f"\none of 6 stopped, a new tool joins: {hear_it} of {running} running tools hear it, "
          f"it hears {heard_by_new} of {running}")
    before, during = flood(helper, args.stopped, target)
    print(f"flood of 1000-byte bursts for 5 s, {args.stopped} modules stopped: bus daemon "
          f"{before[0] // 1024} -> {during[0] // 1024} MB, flooder {before[1] // 1024} -> "
          f"{during[1] // 1024} MB")


if __name__ == "__main__":
    main()
