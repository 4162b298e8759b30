#!/usr/bin/env python3
"""IPC round trips only, over many rounds, split into the page API's script and the native side.

Three programs take turns in mirrored order (shell, floor, floor with the page API, and back):
  shell      the real shell, as in shell_bench.py;
  floor      the engine floor answering the benchmark page's JSON texts;
  floor+api  the engine floor with the shell's page API script run in the page before the
             benchmark's own, bound to the floor's handler: the page then calls through the page
             API exactly as in the shell, and the floor answers its texts with "null".
So floor+api over floor is what the page API's script costs in the web process, and shell over
floor+api what the native side costs beyond the floor's handler. A single run of one program
moves by 15 to 25%, hence the many rounds; each ratio is the median of run-by-run ratios.
  ipc_split.py BUILD_DIR [ROUNDS]
"""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import shell_bench  # noqa: E402
from harness import WEB_HOST, Harness  # noqa: E402


def page_with_api():
    """The IPC benchmark page with the page API's script ahead of the benchmark's own."""
    with open(os.path.join(REPO, "framework", "page-api", "page-api.js")) as f:
        script = f.read()
    # Filled in as the shell fills it in: the floor's channel, a key of the shell's length, and
    # the panel's host as the one page that gets the API.
    anything = ["", ""]
    pages = {"local": False, "remote": [{"host": WEB_HOST, "sub": False, "port": "",
                                         "path": anything, "query": anything,
                                         "fragment": anything}]}
    for placeholder, value in (("__SHELL_CHANNEL_NAME__", "bench"),
                               ("__SHELL_CHANNEL_KEY__", os.urandom(16).hex()),
                               ("__SHELL_LOCAL_ORIGIN__", "floor://localhost"),
                               ("__SHELL_PAGES__", json.dumps(pages))):
        script = script.replace(placeholder, value)
    page = shell_bench.PAGE % {"mode": json.dumps("ipc"), "n": shell_bench.IPC_CALLS}
    head = "<title>bench</title>"
    return page.replace(head, head + "<script>" + script + "</script>", 1)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    shell = os.path.join(build, "ombel-timezone")
    floor = os.path.join(build, "bench", "bench_engine_floor")
    panel = [f"https://{WEB_HOST}/app/timezone?standalone=1&sv=1.0.0.13"]
    programs = {"shell": (shell, [], None), "floor": (floor, panel, None),
                "floor+api": (floor, panel, page_with_api())}
    micros = {name: [] for name in programs}
    with Harness() as h:
        h.start_display()
        h.start_keyring()
        h.install_fakes("reg")
        for program, args, _ in programs.values():  # first runs make the data folders
            shell_bench.run_once(h, program, args, "load", 0)
        order = list(programs.items())
        order += order[::-1]
        for _ in range(rounds):
            for name, (program, args, page) in order:
                report = shell_bench.run_once(h, program, args, "ipc", shell_bench.IPC_CALLS, page)
                # The page API is there exactly where it should be, or the split means nothing.
                if report["has_api"] != (name != "floor"):
                    state = "missing" if name != "floor" else "there"
                    raise RuntimeError(f"{name}: the page API is {state}")
                micros[name].append(report["seconds"] / shell_bench.IPC_CALLS * 1e6)

    def paired(a, b):
        return statistics.median(x / y for x, y in zip(micros[a], micros[b]))

    for name, values in micros.items():
        print(f"{name}: median {statistics.median(values):.0f} us per round trip "
              f"({min(values):.0f} to {max(values):.0f}, {len(values)} runs)")
    print(f"shell / floor {paired('shell', 'floor'):.3f} (target <= 1.05); page API script "
          f"(floor+api / floor) {paired('floor+api', 'floor'):.3f}; native side "
          f"(shell / floor+api) {paired('shell', 'floor+api'):.3f}")


if __name__ == "__main__":
    main()
