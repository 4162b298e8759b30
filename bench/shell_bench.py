#!/usr/bin/env python3
"""End-to-end benchmarks: the real shell beside the engine floor (bench/engine_floor.cpp).

Both programs run under the same Xvfb display with openbox and the same session bus (with a
keyring), with the same environment, and load the same page from the same loopback site
(tests/e2e/harness.py), which plays the panel:
  ipc      sequential round trips to a sync command answering null (ombel_pulvik_cancel on an
           empty slot); the floor answers the same call from its script message handler, the
           call and its answer carried as JSON texts, as the page API carries small calls.
  payload  2 MiB base64 chunks through ombel_update_chunk to disk; the floor carries the same
           text through its message handler and through a fetch POST to its custom scheme.
  load     from spawning the process to the page's load event, then PSS and RSS of the program
           and all its engine processes 2 s later.
Each figure is the median of 2 * ROUNDS runs, the two programs taking turns in mirrored order;
each ratio is given as the ratio of the medians and as the median of the run-by-run ratios.
  shell_bench.py BUILD_DIR [ROUNDS]
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import REPORT_JS, WEB_HOST, Harness  # noqa: E402

IPC_CALLS = 3000
CHUNKS = 24

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title>""" + REPORT_JS + """
<script>
const MODE = %(mode)s, N = %(n)d;
window.addEventListener("load", async () => {
  const loadedAt = performance.timeOrigin + performance.now();
  const api = window.__SHELL__;
  const floor = window.webkit && window.webkit.messageHandlers.bench;
  // A small call reaches the floor as the page API sends one: a JSON text each way, the cheapest
  // road the engine has. The chunks go as an object, as the page API sends large texts.
  const floorCall = MODE === "ipc"
      ? (cmd, args) => floor.postMessage(JSON.stringify({cmd: cmd, args: args})).then(JSON.parse)
      : (cmd, args) => floor.postMessage({cmd: cmd, args: args});
  const call = api ? (cmd, args) => api.core.invoke(cmd, args) : floorCall;
  async function timed(n, step) {
    const t0 = performance.now();
    for (let i = 0; i < n; ++i) await step();
    return (performance.now() - t0) / 1000;
  }
  const r = {mode: MODE, loaded_at_ms: loadedAt, has_api: !!api};
  try {
    if (MODE === "ipc") {
      await timed(200, () => call("ombel_pulvik_cancel", {}));
      r.seconds = await timed(N, () => call("ombel_pulvik_cancel", {}));
    } else if (MODE === "payload") {
      const bytes = new Uint8Array(3 << 19);  // 1.5 MiB: 2 MiB of base64
      for (let i = 0; i < bytes.length; i += 65536) {
        crypto.getRandomValues(bytes.subarray(i, i + 65536));
      }
      let binary = "";
      for (let i = 0; i < bytes.length; i += 8192) {
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      const text = btoa(binary);
      r.chunk_chars = text.length;
      if (api) await call("ombel_update_begin", {filename: "bench-update.exe"});
      await call("ombel_update_chunk", {data: text});
      r.seconds = await timed(N, () => call("ombel_update_chunk", {data: text}));
      if (!api) {
        const post = () => fetch("floor://localhost/call", {method: "POST", body: text})
                             .then((answer) => answer.json());
        await post();
        r.fetch_seconds = await timed(N, post);
      }
    }
  } catch (e) {
    r.error = typeof e === "string" ? e : String(e);
  }
  await report(r);
});
</script></head><body>bench</body></html>"""


def tree_memory_kib(root):
    """(PSS, RSS) in KiB summed over root and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, frontier = {root}, [root]
    while frontier:
        pid = frontier.pop()
        for child, parent in parents.items():
            if parent == pid and child not in tree:
                tree.add(child)
                frontier.append(child)
    pss = rss = 0
    for pid in tree:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


# The shell turns these on for itself when they are unset; the floor gets them from here, so both
# run the engine the same way.
ENGINE_ENV = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}


def run_once(h, program, args, mode, n, page=None):
    """One run of program on the benchmark page (or the given page text); gives its report."""
    h.site.page(WEB_HOST, "/app/timezone", page or PAGE % {"mode": json.dumps(mode), "n": n})
    h.program = program
    spawned_ms = time.time() * 1000
    proc = h.start(args, env=ENGINE_ENV)
    try:
        report = h.site.wait_report(timeout=300)
        if report.get("error"):
            raise RuntimeError(f"{os.path.basename(program)} {mode}: {report['error']}\n"
                               + h.log_of(proc))
        report["startup_ms"] = report["loaded_at_ms"] - spawned_ms
        if mode == "load":
            time.sleep(2)
            report["pss_kib"], report["rss_kib"] = tree_memory_kib(proc.pid)
        return report
    finally:
        h.stop(proc)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    shell = os.path.join(build, "ombel-timezone")
    floor = os.path.join(build, "bench", "bench_engine_floor")
    panel = f"https://{WEB_HOST}/app/timezone?standalone=1&sv=1.0.0.13"
    programs = {"shell": (shell, []), "floor": (floor, [panel])}
    results = {name: {"ipc": [], "payload": [], "load": []} for name in programs}
    with Harness() as h:
        h.start_display()
        # A desktop session always has its bus (and, here, a keyring on it); without one the
        # shell takes a slower road at start-up that no user meets.
        h.start_keyring()
        h.install_fakes("reg")
        for name, (program, args) in programs.items():  # first runs make the data folders
            run_once(h, program, args, "load", 0)
        for _ in range(rounds):
            for mode, n in (("load", 0), ("ipc", IPC_CALLS), ("payload", CHUNKS)):
                # Twice each, in mirrored order (shell, floor, floor, shell): a load on the
                # shared machine that rises or falls during the round weighs on both alike.
                order = list(programs.items())
                order += order[::-1]
                for name, (program, args) in order:
                    results[name][mode].append(run_once(h, program, args, mode, n))

    def median(name, mode, key):
        return statistics.median(r[key] for r in results[name][mode])

    def paired(mode, key, other_key=None):
        """Median of the shell's figure over the floor's, run by run: the runs at the same place
        in a round ran back to back, so a load that drifts across the benchmark cancels out."""
        return statistics.median(s[key] / f[other_key or key] for s, f in
                                 zip(results["shell"][mode], results["floor"][mode]))

    out = {}
    shell_rate = IPC_CALLS / median("shell", "ipc", "seconds")
    floor_rate = IPC_CALLS / median("floor", "ipc", "seconds")
    ipc_paired = paired("ipc", "seconds")
    out["ipc"] = {"shell_per_s": shell_rate, "floor_per_s": floor_rate, "paired": ipc_paired}
    print(f"IPC: shell {shell_rate:,.0f} round trips/s ({1e6 / shell_rate:.0f} us), engine floor "
          f"{floor_rate:,.0f}/s ({1e6 / floor_rate:.0f} us); latency ratio "
          f"{floor_rate / shell_rate:.3f}, run by run {ipc_paired:.3f} (target <= 1.05)")

    mib = results["shell"]["payload"][0]["chunk_chars"] / (1 << 20)
    shell_mibs = CHUNKS * mib / median("shell", "payload", "seconds")
    handler_mibs = CHUNKS * mib / median("floor", "payload", "seconds")
    fetch_mibs = CHUNKS * mib / median("floor", "payload", "fetch_seconds")
    fastest = max(handler_mibs, fetch_mibs)
    # Throughput ratio, run by run: the floor's time over the shell's, against its faster road.
    faster_key = "fetch_seconds" if fetch_mibs >= handler_mibs else "seconds"
    payload_paired = 1 / paired("payload", "seconds", faster_key)
    out["payload"] = {"shell_mib_s": shell_mibs, "handler_mib_s": handler_mibs,
                      "fetch_mib_s": fetch_mibs, "paired": payload_paired}
    print(f"Payload, {mib:.0f} MiB base64 chunks: shell ombel_update_chunk to disk "
          f"{shell_mibs:.0f} MiB/s; engine message handler {handler_mibs:.0f} MiB/s, fetch POST "
          f"to a custom scheme {fetch_mibs:.0f} MiB/s; ratio to the faster "
          f"{shell_mibs / fastest:.2f}, run by run {payload_paired:.2f} (target >= 0.8)")

    shell_ms = median("shell", "load", "startup_ms")
    floor_ms = median("floor", "load", "startup_ms")
    shell_pss = median("shell", "load", "pss_kib") / 1024
    floor_pss = median("floor", "load", "pss_kib") / 1024
    shell_rss = median("shell", "load", "rss_kib") / 1024
    floor_rss = median("floor", "load", "rss_kib") / 1024
    load_paired = paired("load", "startup_ms")
    out["load"] = {"shell_ms": shell_ms, "floor_ms": floor_ms, "shell_pss_mib": shell_pss,
                   "floor_pss_mib": floor_pss, "shell_rss_mib": shell_rss,
                   "floor_rss_mib": floor_rss, "paired": load_paired}
    print(f"Start-up to the panel page's load event: shell {shell_ms:.0f} ms, engine floor "
          f"{floor_ms:.0f} ms; ratio {shell_ms / floor_ms:.2f}, run by run {load_paired:.2f} "
          f"(target <= 1.05)")
    print(f"Memory 2 s later, all processes: shell PSS {shell_pss:.0f} MiB (RSS {shell_rss:.0f}), "
          f"engine floor PSS {floor_pss:.0f} MiB (RSS {floor_rss:.0f}); PSS ratio "
          f"{shell_pss / floor_pss:.2f} (target <= 1.05)")
    with open(os.path.join(build, "bench", "shell.json"), "w") as f:
        json.dump({"summary": out, "runs": results}, f, indent=1)


if __name__ == "__main__":
    main()
