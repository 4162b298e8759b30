#!/usr/bin/env python3
"""Start-up and idle cost of the shell with the shared sign-in off, on, and on with a stored record.

Same display, site and page as shell_bench.py, plus the harness's keyring, its sign-in folder and
the site's sign-in service. The switch is OMBEL_SHARED_SIGNIN: unset is on, "0" is off.
  startup  spawn to the panel page's load event, median of ROUNDS, the three cases taking turns
           in each round; and the medians of each round's on/off and record/off ratios:
             off     "start: off"; nothing of the sign-in is read;
             on      no stored record: the hand-off reads the vault, finds nothing and makes no
                     network call ("start: own sign-in (no-record)");
             record  a record in the keyring: the hand-off rotates it with the service
                     (/api/auth/refresh), stores the new one, mints a ticket (/api/sso/ticket)
                     and the window opens the hand-off address (/api/sso/session), which the
                     service redirects to the panel ("start: shared session -> ticket hand-off").
           The "on" run's page stores the record for the "record" run through
           ombel_signin_share after it has reported its load; the sign-out mode removes it again
           before the next round.
  idle     CPU time (user + system, all threads) of the program over IDLE_SECONDS after its page
           has loaded and settled, as a share of one core; on, then off (no record).
  signin_bench.py BUILD_DIR [ROUNDS] [IDLE_SECONDS]
"""

import itertools
import json
import os
import statistics
import sys
import threading
import time

from shell_bench import REPO, ENGINE_ENV
from harness import REPORT_JS, Reply, WEB_HOST, Harness

CASES = ("off", "on", "record")
SWITCH = {"off": {"OMBEL_SHARED_SIGNIN": "0"}, "on": {}, "record": {}}
START_LINES = {"off": "start: off", "on": "start: own sign-in (no-record)",
               "record": "start: shared session \u2192 ticket hand-off"}
TICK = os.sysconf("SC_CLK_TCK")

# The panel page: reports its load event, then (when the site says so) shares a sign-in, as a
# panel page that has just signed in does.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title>""" + REPORT_JS + """
<script>
const SHARE = %(share)s;
window.addEventListener("load", async () => {
  const loadedAt = performance.timeOrigin + performance.now();
  await report({loaded_at_ms: loadedAt, page: location.href, has_api: !!window.__SHELL__});
  if (SHARE) {
    let shared;
    try {
      shared = {shared: await window.__SHELL__.core.invoke("ombel_signin_share", {ticket: SHARE})};
    } catch (e) {
      shared = {shared: false, error: String(e)};
    }
    await report(shared);
  }
});
</script></head><body>bench</body></html>"""


def json_reply(obj, status=200):
    return Reply(status, json.dumps(obj), "application/json")


class SigninService:
    """The site's sign-in service for the bench: every ticket and refresh token it handed out is
    good, each refresh rotates the token, and the arrival time of each request is kept."""

    SHARE_TICKET = "TICKETbenchShare0123456"

    def __init__(self, site):
        self._lock = threading.Lock()
        self._serial = itertools.count(1)
        self.share_next = False
        self.seen = {}  # path -> arrival times (s since the epoch)
        for path, handler in (("/api/sso/client-session", self.exchange),
                              ("/api/auth/refresh", self.refresh),
                              ("/api/sso/ticket", self.ticket),
                              ("/api/sso/session", self.session),
                              ("/api/auth/logout", lambda _req: json_reply({})),
                              ("/app/timezone", self.panel)):
            site.route(WEB_HOST, path, self._timed(path, handler))

    def _timed(self, path, handler):
        def serve(req):
            with self._lock:
                self.seen.setdefault(path, []).append(time.time())
            return handler(req)
        return serve

    def arrivals(self, path, since):
        with self._lock:
            return [t for t in self.seen.get(path, []) if t >= since]

    def panel(self, _req):
        with self._lock:
            share, self.share_next = self.share_next, False
        return Reply(body=PAGE % {"share": json.dumps(self.SHARE_TICKET if share else None)})

    def exchange(self, req):
        if req.json().get("ticket") != self.SHARE_TICKET:
            return json_reply({}, 401)
        return json_reply({"user": {"id": "bench-user"}, "token": "ACCESSbench0123",
                           "refreshToken": f"REFRESHbench{next(self._serial):012d}"})

    def refresh(self, req):
        if not str(req.json().get("refreshToken", "")).startswith("REFRESHbench"):
            return json_reply({}, 401)
        n = next(self._serial)
        return json_reply({"token": f"ACCESSbench{n:012d}", "refreshToken": f"REFRESHbench{n:012d}"})

    def ticket(self, req):
        if not req.headers.get("Authorization", "").startswith("Bearer ACCESSbench"):
            return json_reply({}, 401)
        return json_reply({"ticket": f"TICKETbench{next(self._serial):012d}"})

    @staticmethod
    def session(req):
        return Reply(302, headers={"Location": req.query["next"][0]})


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def start_line(h, proc):
    for line in h.log_of(proc).splitlines():
        if "start: " in line:
            return line.split("] ", 1)[-1].strip()
    return "(no start line)"


def start_and_load(h, service, case, share=False):
    """Starts the shell, waits for its page's load report; gives (proc, ms, spawn time)."""
    service.share_next = share
    spawned = time.time()
    proc = h.start([], env={**ENGINE_ENV, **SWITCH[case]})
    report = h.site.wait_report(lambda r: "loaded_at_ms" in r, timeout=120)
    if not report.get("has_api"):
        raise RuntimeError(f"{case}: the page has no page API\n{h.log_of(proc)}")
    if share:
        shared = h.site.wait_report(lambda r: "shared" in r, timeout=60)
        if shared.get("shared") is not True:
            raise RuntimeError(f"{case}: the page could not share its sign-in: {shared}\n"
                               + h.log_of(proc))
    return proc, report["loaded_at_ms"] - spawned * 1000, spawned


def checked_stop(h, proc, case):
    h.stop(proc)
    line = start_line(h, proc)
    if line != START_LINES[case]:
        raise RuntimeError(f"{case}: the program logged {line!r}, not {START_LINES[case]!r}\n"
                           + h.log_of(proc))


def forget_record(h):
    code, out, _ = h.run(["--ombel-signout"])
    if code != 0 or not out.startswith("shared sign-in: signed out"):
        raise RuntimeError(f"the sign-out mode failed: {code} {out!r}")


def median_ms(values):
    return statistics.median(values) if values else float("nan")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    idle_s = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    shell = os.path.join(build, "ombel-timezone")
    startup = {case: [] for case in CASES}
    steps = {name: [] for name in ("refresh", "ticket", "hand-off page", "panel page")}
    first_request = {case: [] for case in CASES}  # the first page's request, after spawn
    idle = {}
    loads = []
    with Harness(shell) as h:
        h.start_display()
        h.start_keyring()
        h.install_fakes("reg")
        service = SigninService(h.site)
        # First runs make the data folders and check that every case goes the way it should.
        for _ in range(2):
            for case in CASES:
                proc, _, _ = start_and_load(h, service, case, share=case == "on")
                checked_stop(h, proc, case)
            forget_record(h)
        for _ in range(rounds):
            loads.append(os.getloadavg()[0])
            for case in CASES:
                proc, ms, spawned = start_and_load(h, service, case, share=case == "on")
                checked_stop(h, proc, case)
                startup[case].append(ms)
                first_path = "/api/sso/session" if case == "record" else "/app/timezone"
                if seen := service.arrivals(first_path, spawned):
                    first_request[case].append((seen[0] - spawned) * 1000)
                if case == "record":
                    for name, path in (("refresh", "/api/auth/refresh"),
                                       ("ticket", "/api/sso/ticket"),
                                       ("hand-off page", "/api/sso/session"),
                                       ("panel page", "/app/timezone")):
                        seen = service.arrivals(path, spawned)
                        if seen:
                            steps[name].append((seen[0] - spawned) * 1000)
            forget_record(h)
        for case in ("on", "off"):
            proc, _, _ = start_and_load(h, service, case)
            try:
                time.sleep(3)  # let the first paint and the engine's own start-up work finish
                before, t0 = cpu_seconds(proc.pid), time.monotonic()
                time.sleep(idle_s)
                spent, wall = cpu_seconds(proc.pid) - before, time.monotonic() - t0
                idle[case] = {"cpu_s": spent, "wall_s": wall, "share": spent / wall}
            finally:
                checked_stop(h, proc, case)

    off_ms, on_ms, record_ms = (median_ms(startup[c]) for c in CASES)
    # Each round's cases ran back to back, so their ratio is steadier than the medians' on a
    # machine whose load changes from round to round.
    ratios = {case: [ms / off for ms, off in zip(startup[case], startup["off"])]
              for case in ("on", "record")}
    print(f"Start-up to the panel page's load event (medians of {rounds} rounds, load average "
          f"{min(loads):.1f} to {max(loads):.1f}):")
    print(f"  shared sign-in off {off_ms:.0f} ms; on, no stored record {on_ms:.0f} ms "
          f"(on/off {on_ms / off_ms:.2f}); on with a stored record {record_ms:.0f} ms "
          f"(record/off {record_ms / off_ms:.2f})")
    print(f"  run by run: on/off {median_ms(ratios['on']):.3f} (target <= 1.02), record/off "
          f"{median_ms(ratios['record']):.3f} (target <= 1.05)")
    print("  first page requested after spawn: " + ", ".join(
        f"{case} {median_ms(first_request[case]):.0f} ms" for case in CASES))
    print("  with a record, each request's arrival after spawn: " + ", ".join(
        f"{name} {median_ms(v):.0f} ms" for name, v in steps.items()))
    for case in ("on", "off"):
        i = idle[case]
        print(f"Idle {i['wall_s']:.0f} s, shared sign-in {case}: {i['cpu_s'] * 1000:.0f} ms of "
              f"CPU, {100 * i['share']:.3f}% of one core")
    print(f"Watcher's idle cost (on minus off): "
          f"{100 * (idle['on']['share'] - idle['off']['share']):.3f}% of one core (target < 0.1%)")
    with open(os.path.join(build, "bench", "signin.json"), "w") as f:
        json.dump({"startup_ms": startup, "ratios_to_off": ratios, "first_request_ms": first_request,
                   "record_steps_ms": steps, "idle": idle,
                   "load_average": loads}, f, indent=1)


if __name__ == "__main__":
    main()
