"""The shared sign-in in the real program: the start-up hand-off, the sign-out watcher and
the command-line modes, with real WebKitGTK under Xvfb, a real keyring and the site's
scriptable sign-in service."""

import json
import os
import time
import unittest

from harness import Harness, PANEL_URL, REPORT_JS, Reply, WEB_HOST, wait_until

SIGNED_OUT_LINE = ("[ombel-signin] signed out elsewhere: clearing this app's cookies and "
                   "showing the sign-in wall")
PANEL_PATH = "/app/timezone"
ENCODED_NEXT = "%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13"

# Secrets the service hands out; none may ever show in what the program prints or logs.
TICKET_SHARED = "TICKETsharedByPage0123"
TICKET_HANDOFF = "TICKEThandoff0123456789"
ACCESS_EXCHANGED = "ACCESSexchanged0123"
ACCESS_REFRESHED = "ACCESSrefreshed0123"
REFRESH_FIRST = "REFRESHfirst0123456789"
REFRESH_ROTATED = "REFRESHrotated0123456789"
SECRETS = [TICKET_SHARED, TICKET_HANDOFF, ACCESS_EXCHANGED, ACCESS_REFRESHED, REFRESH_FIRST,
           REFRESH_ROTATED]

# Reports where it is, what it holds and the answers of SCENARIO ([command, args] pairs;
# ["sleep", ms] waits).
PANEL_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>panel</title>""" + REPORT_JS + """
<script>
const SCENARIO = %(scenario)s;
window.addEventListener("load", async () => {
  const r = {page: location.href, panel_url: window.__OB_PANEL_URL,
             cookie: document.cookie, answers: []};
  for (const [cmd, args] of SCENARIO) {
    if (cmd === "sleep") {
      await new Promise((done) => setTimeout(done, args));
      continue;
    }
    try {
      r.answers.push([cmd, {ok: await window.__SHELL__.core.invoke(cmd, args)}]);
    } catch (e) {
      r.answers.push([cmd, {err: String(e)}]);
    }
  }
  await report(r);
});
</script></head><body>panel</body></html>"""


def panel_page(scenario=()):
    return PANEL_PAGE % {"scenario": json.dumps(list(scenario))}


def json_reply(obj, status=200):
    return Reply(status, json.dumps(obj), "application/json")


# The program is built only where the GTK backend is; without it there is nothing to run.
@unittest.skipUnless(os.path.exists(os.environ.get("OMBEL_PROGRAM", "")), "no program built")
class SigninTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness()
        self.addCleanup(self.h.close)
        self.h.start_display()
        self.h.start_keyring()
        self.h.install_fakes("reg")
        self.outputs = []
        self.addCleanup(self.check_no_secret)
        # Each load of the panel takes the next scenario; the last one stays. The first load
        # sets the cookie "sid", so later loads show whether it was cleared.
        self.scenarios = [[]]
        self.loads = 0
        self.h.site.route(WEB_HOST, PANEL_PATH, self.serve_panel)

    def serve_panel(self, _req):
        scenario = self.scenarios.pop(0) if len(self.scenarios) > 1 else self.scenarios[0]
        self.loads += 1
        headers = {"Set-Cookie": "sid=e2e; Path=/; Secure; Max-Age=3600"} if self.loads == 1 else {}
        return Reply(body=panel_page(scenario), headers=headers)

    def start(self, env=None):
        proc = self.h.start(env=env)
        self.addCleanup(self.stopped_log, proc)
        return proc

    def stopped_log(self, proc):
        self.h.stop(proc)
        self.outputs.append(self.h.log_of(proc))

    def run_mode(self, *flags):
        code, out, err = self.h.run(list(flags))
        self.outputs.extend([out, err])
        return code, out, err

    def report(self, proc, predicate=lambda r: True, timeout=40):
        try:
            return self.h.site.wait_report(predicate, timeout=timeout)
        except TimeoutError:
            with self.h.site._lock:
                seen = [f"{r.method} {r.host}{r.path}" for r in self.h.site.requests]
            self.fail(f"no report from the page; requests: {seen}; program log:\n"
                      + self.h.log_of(proc))

    def check_no_secret(self):
        for text in self.outputs:
            for secret in SECRETS:
                self.assertNotIn(secret, text)

    def log_lines(self, proc):
        return [l for l in self.h.log_of(proc).splitlines() if l.startswith("[ombel-signin] ")]

    def serve_exchange(self):
        self.h.site.route(WEB_HOST, "/api/sso/client-session", lambda req: json_reply(
            {"user": {"id": "u1"}, "token": ACCESS_EXCHANGED, "refreshToken": REFRESH_FIRST}
            if req.json().get("ticket") == TICKET_SHARED else {}, 200))

    def test_a_shared_sign_in_opens_the_next_start_through_the_hand_off(self):
        # First start: the panel shares its sign-in, as a page that just signed in does.
        self.serve_exchange()
        self.scenarios = [[["ombel_signin_share", {"ticket": TICKET_SHARED}],
                           ["ombel_signin_state", {}]]]
        first = self.start()
        answers = dict(self.report(first)["answers"])
        self.assertEqual(answers["ombel_signin_share"], {"ok": True})
        self.assertEqual(answers["ombel_signin_state"], {"ok": {"signed_in": True}})
        self.assertIn("[ombel-signin] start: own sign-in (no-record)", self.log_lines(first))
        self.assertIn("[ombel-signin] adopt: shared record written", self.log_lines(first))
        self.stopped_log(first)
        self.assertEqual(self.run_mode("--ombel-signin-state")[:2],
                         (0, "shared sign-in: signed in\n"))

        # Second start: the record is rotated, a ticket minted, and the window opens on the
        # sign-in service's hand-off address, which sends it on to the panel.
        self.h.site.route(WEB_HOST, "/api/auth/refresh", lambda req: json_reply(
            {"token": ACCESS_REFRESHED, "refreshToken": REFRESH_ROTATED}
            if req.json().get("refreshToken") == REFRESH_FIRST else {}, 200))
        self.h.site.route(WEB_HOST, "/api/sso/ticket", lambda req: json_reply(
            {"ticket": TICKET_HANDOFF}
            if req.headers.get("Authorization") == "Bearer " + ACCESS_REFRESHED else {}))
        self.h.site.route(WEB_HOST, "/api/sso/session", lambda req: Reply(
            302, headers={"Location": req.query["next"][0]}))
        with self.h.site._lock:
            del self.h.site.requests[:]
        self.scenarios = [[]]
        second = self.start()
        landed = self.report(second)
        self.assertEqual(landed["page"], PANEL_URL)
        self.assertEqual(landed["panel_url"], PANEL_URL)
        self.assertIn("[ombel-signin] start: shared session \u2192 ticket hand-off",
                      self.log_lines(second))
        with self.h.site._lock:
            page_loads = [r for r in self.h.site.requests if r.method == "GET"]
        self.assertEqual(page_loads[0].path,
                         f"/api/sso/session?ticket={TICKET_HANDOFF}&next={ENCODED_NEXT}")
        self.assertEqual(page_loads[1].path, PANEL_PATH + "?standalone=1&sv=1.0.0.13")
        self.stopped_log(second)

        # The modes in the real program: sign out, then nothing is left.
        self.assertEqual(self.run_mode("--ombel-signout"),
                         (0, "shared sign-in: signed out (record removed)\n", ""))
        self.assertEqual(self.run_mode("--ombel-signin-state", "--ombel-signout"),
                         (0, "shared sign-in: signed out\n", ""))

    def test_a_sign_out_elsewhere_clears_the_cookies_and_shows_the_start_address(self):
        start_address = f"https://{WEB_HOST}{PANEL_PATH}?from=first-argument"
        proc = self.h.start([start_address])
        self.addCleanup(self.stopped_log, proc)
        first = self.report(proc)
        self.assertEqual(first["page"], start_address)
        self.assertIn("sid=e2e", first["cookie"])

        # Another program of the platform signs out everywhere.
        code, out, err = self.run_mode("--ombel-signout")
        self.assertEqual((code, out, err), (0, "shared sign-in: signed out (no record)\n", ""))
        ended = time.monotonic()
        seen = wait_until(lambda: SIGNED_OUT_LINE in self.log_lines(proc), timeout=6, step=0.05)
        self.assertTrue(seen, self.h.log_of(proc))
        print(f"\nsigned-out line {time.monotonic() - ended:.2f} s after the sign-out ended")
        back = self.report(proc)
        self.assertEqual(back["page"], start_address)
        self.assertNotIn("sid=e2e", back["cookie"])
        self.assertEqual(self.log_lines(proc).count(SIGNED_OUT_LINE), 1)

    def test_a_stamp_from_before_the_start_is_never_acted_on(self):
        os.makedirs(self.h.signin_dir, exist_ok=True)
        with open(os.path.join(self.h.signin_dir, "signed-out-at"), "w") as f:
            f.write(f"{int(time.time() * 1000)}\n")
        proc = self.start()
        self.report(proc)
        # Two watcher periods, and the focus the window got at its start.
        time.sleep(3.5)
        self.assertNotIn(SIGNED_OUT_LINE, self.log_lines(proc), self.h.log_of(proc))
        self.assertEqual(self.loads, 1, self.h.log_of(proc))

    def test_forget_here_is_not_taken_for_a_sign_out_elsewhere_but_forget_is(self):
        start_address = f"https://{WEB_HOST}{PANEL_PATH}?from=first-argument"
        self.scenarios = [[["ombel_signin_forget_here", {}]],
                          [["sleep", 5000], ["ombel_signin_forget", {}]], []]
        proc = self.h.start([start_address])
        self.addCleanup(self.stopped_log, proc)
        # forget_here sends the window to the built-in panel address (the page that asked is
        # gone before it could report); its own sign-out stamp is never taken for another
        # program's, over two watcher periods.
        self.assertTrue(wait_until(lambda: self.loads == 2, timeout=20))
        time.sleep(3.5)
        lines = self.log_lines(proc)
        self.assertIn("[ombel-signin] forget: no record", lines)
        self.assertIn("[ombel-signin] forget: this app clears its cookies now", lines)
        self.assertNotIn(SIGNED_OUT_LINE, lines)
        panel = self.report(proc)
        self.assertEqual(panel["page"], PANEL_URL)
        self.assertNotIn("sid=e2e", panel["cookie"])

        # The plain forget leaves its stamp to the watcher, which returns to the start address.
        self.assertEqual(dict(panel["answers"])["ombel_signin_forget"], {"ok": False})
        back = self.report(proc)
        self.assertEqual(back["page"], start_address)
        self.assertEqual(self.log_lines(proc).count(SIGNED_OUT_LINE), 1)


if __name__ == "__main__":
    unittest.main()
