#!/usr/bin/env python3
"""Start-up and idle cost of the shell with the shared sign-in on and off.

Same display, site and page as shell_bench.py, plus the harness's keyring and an empty sign-in
folder: no stored record, so the start-up hand-off reads the vault, finds nothing ("start: own
sign-in (no-record)") and makes no network call. The switch is OMBEL_SHARED_SIGNIN: unset is on,
"0" is off.
  startup  spawn to the panel page's load event, on and off taking turns, median of ROUNDS.
  idle     CPU time (user + system, all threads) of the program over IDLE_SECONDS after its page
           has loaded and settled, as a share of one core; on, then off.
  signin_bench.py BUILD_DIR [ROUNDS] [IDLE_SECONDS]
"""

import json
import os
import statistics
import sys
import time

from shell_bench import REPO, run_once, PAGE, ENGINE_ENV  # noqa: F401
from harness import WEB_HOST, Harness

SWITCH = {"on": {}, "off": {"OMBEL_SHARED_SIGNIN": "0"}}
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def start_line(h, proc):
    for line in h.log_of(proc).splitlines():
        if "start: " in line:
            return line.strip()
    return "(no start line)"


def start_and_load(h, shell, switch):
    h.site.page(WEB_HOST, "/app/timezone", PAGE % {"mode": json.dumps("load"), "n": 0})
    h.program = shell
    spawned_ms = time.time() * 1000
    proc = h.start([], env={**ENGINE_ENV, **SWITCH[switch]})
    report = h.site.wait_report(timeout=120)
    return proc, report["loaded_at_ms"] - spawned_ms


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    idle_s = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    shell = os.path.join(build, "ombel-timezone")
    startup = {name: [] for name in SWITCH}
    lines = {}
    idle = {}
    with Harness() as h:
        h.start_display()
        h.start_keyring()
        h.install_fakes("reg")
        for switch in SWITCH:  # first runs make the data folders
            proc, _ = start_and_load(h, shell, switch)
            h.stop(proc)
        for _ in range(rounds):
            for switch in SWITCH:
                proc, ms = start_and_load(h, shell, switch)
                lines[switch] = start_line(h, proc)
                h.stop(proc)
                startup[switch].append(ms)
        for switch in SWITCH:
            proc, _ = start_and_load(h, shell, switch)
            try:
                time.sleep(3)  # let the first paint and the engine's own start-up work finish
                before, t0 = cpu_seconds(proc.pid), time.monotonic()
                time.sleep(idle_s)
                spent, wall = cpu_seconds(proc.pid) - before, time.monotonic() - t0
                idle[switch] = {"cpu_s": spent, "wall_s": wall, "share": spent / wall}
            finally:
                h.stop(proc)
    on_ms, off_ms = (statistics.median(startup[s]) for s in ("on", "off"))
    print(f"Start-up to the panel page's load event, no stored record: shared sign-in on "
          f"{on_ms:.0f} ms ({lines.get('on')}), off {off_ms:.0f} ms ({lines.get('off')}); "
          f"on/off {on_ms / off_ms:.2f}")
    for switch in SWITCH:
        i = idle[switch]
        print(f"Idle {i['wall_s']:.0f} s, shared sign-in {switch}: {i['cpu_s'] * 1000:.0f} ms of "
              f"CPU, {100 * i['share']:.3f}% of one core")
    print(f"Watcher's idle cost (on minus off): "
          f"{100 * (idle['on']['share'] - idle['off']['share']):.3f}% of one core (target < 0.1%)")
    with open(os.path.join(build, "bench", "signin.json"), "w") as f:
        json.dump({"startup_ms": startup, "idle": idle, "start_lines": lines}, f, indent=1)


if __name__ == "__main__":
    main()
