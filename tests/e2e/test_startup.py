"""Start-up in the real window: the main window, its page globals, the gate
commands and the refusals a page can meet, with real WebKitGTK under Xvfb."""

import json
import os
import subprocess
import sys
import time
import unittest

from harness import Harness, PANEL_URL, REPORT_JS, WEB_DOMAIN, WEB_HOST, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_programs  # noqa: E402

OTHER_HOST = f"www.{WEB_DOMAIN}"

# Runs SCENARIO (a list of [command, args]) in the page and reports every
# answer, then goes on to NEXT when set. With the page API a call goes through
# window.__SHELL__.core.invoke; without it, straight to the message handler,
# as a page that never got the API would have to.
SCENARIO_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>scenario</title>""" + REPORT_JS + """
<script>
const SCENARIO = %(scenario)s;
const NEXT = %(next)s;
async function viaApi(cmd, args) {
  try {
    return {ok: await window.__SHELL__.core.invoke(cmd, args)};
  } catch (e) {
    return {err: typeof e === "string" ? e : "not a string: " + String(e)};
  }
}
async function direct(cmd, args) {
  try {
    const handler = window.webkit.messageHandlers.__shell_ipc;
    return await handler.postMessage({cmd: cmd, args: args});
  } catch (e) {
    return {thrown: String(e)};
  }
}
window.addEventListener("load", async () => {
  const r = {page: location.href, has_api: !!window.__SHELL__,
             panel_url: window.__OB_PANEL_URL, boot_lang: window.__OB_BOOT_LANG,
             answers: []};
  for (const [cmd, args] of SCENARIO) {
    r.answers.push([cmd, r.has_api ? await viaApi(cmd, args) : await direct(cmd, args)]);
  }
  await report(r);
  if (NEXT) location.href = NEXT;
});
</script></head><body>scenario</body></html>"""


def scenario_page(scenario, next_url=None):
    return SCENARIO_PAGE % {"scenario": json.dumps(scenario), "next": json.dumps(next_url)}


def answers(report):
    return {cmd: answer for cmd, answer in report["answers"]}


GATES = [["ombel_gate_open", {}], ["ombel_gate_show", {}], ["ombel_app_ready", {}]]
GATE_REFUSED = {"err": "gate: not the application's own page"}
READY_REFUSED = {"err": "ready: not the application's own page"}


def not_allowed(cmd):
    return {"err": f"Command {cmd} not allowed by ACL"}


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness()
        self.addCleanup(self.h.close)
        self.h.start_display()
        self.h.install_fakes("reg")

    def record_language(self, language_id):
        fake_programs.answer(self.h.fake_bin, "reg", out=(
            "\r\nHKEY_CURRENT_USER\\Software\\ombel\\Ombel-timezone\r\n"
            f"    Installer Language    REG_SZ    {language_id}\r\n\r\n").encode())

    def start(self, args=(), env=None):
        proc = self.h.start(args, env=env)
        self.addCleanup(self.h.stop, proc)
        return proc

    def report(self, proc, predicate=lambda r: True):
        try:
            return self.h.site.wait_report(predicate, timeout=40)
        except TimeoutError:
            self.fail("no report from the page; program log:\n" + self.h.log_of(proc))

    def window_id(self, title):
        def found():
            return next((wid for wid, t in self.h.client_windows().items() if t == title), None)
        wid = wait_until(found, timeout=20)
        self.assertTrue(wid, f"no window titled {title!r}; titles: {self.h.window_titles()}")
        return wid

    def test_the_panel_opens_maximized_and_its_page_sees_the_program(self):
        self.record_language(1065)
        outside = "https://evil.example/page"
        plain = f"http://{WEB_HOST}/plain"
        other = f"https://{OTHER_HOST}/app/timezone"
        panel_scenario = GATES + [
            ["oret_set_options", {}],
            ["oret_private_window", {}],
            ["ombel_no_such_command", {}],
            ["Ombel_app_ready", {}],
            ["tts_speak", {"rate": 1}],
            ["ombel_update_begin", {"filename": "setup.exe", "total": -1}],
        ]
        self.h.site.page(WEB_HOST, "/app/timezone", scenario_page(panel_scenario, other))
        self.h.site.page(OTHER_HOST, "/app/timezone", scenario_page(GATES, plain))
        self.h.site.page(WEB_HOST, "/plain", scenario_page(GATES, outside))
        self.h.site.page("evil.example", "/page", scenario_page(GATES))
        # With shared sign-in switched off the start-up hand-off is skipped.
        proc = self.start(env={"OMBEL_SHARED_SIGNIN": " 0 "})

        panel = self.report(proc)
        self.assertEqual(panel["page"], PANEL_URL)
        self.assertTrue(panel["has_api"])
        self.assertEqual(panel["panel_url"], PANEL_URL)
        self.assertEqual(panel["boot_lang"], "fa")
        got = answers(panel)
        self.assertEqual(got["ombel_gate_open"], {"ok": None})
        self.assertEqual(got["ombel_gate_show"], {"ok": None})
        self.assertEqual(got["ombel_app_ready"], {"ok": None})
        self.assertEqual(got["oret_set_options"], {"err": "Command oret_set_options not found"})
        self.assertEqual(got["oret_private_window"],
                         {"err": "Command oret_private_window not found"})
        self.assertEqual(got["ombel_no_such_command"], not_allowed("ombel_no_such_command"))
        self.assertEqual(got["Ombel_app_ready"], not_allowed("Ombel_app_ready"))
        self.assertEqual(got["tts_speak"], {"err": "invalid args `text` for command `tts_speak`: "
                                                   "command tts_speak missing required key text"})
        self.assertEqual(got["ombel_update_begin"],
                         {"err": "invalid args `total` for command `ombel_update_begin`: "
                                 "invalid value: integer `-1`, expected u64"})

        wid = self.window_id("World Clock")
        maximized = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
        self.assertTrue(wait_until(lambda: maximized <= self.h.window_state(wid), timeout=10),
                        self.h.window_state(wid))

        # Another host of the platform's domain has the page API but is not the panel.
        elsewhere = answers(self.report(proc, lambda r: r["page"] == other))
        self.assertEqual(elsewhere, {"ombel_gate_open": GATE_REFUSED,
                                     "ombel_gate_show": GATE_REFUSED,
                                     "ombel_app_ready": READY_REFUSED})
        # Neither an http page nor a host outside the domain may call anything.
        for url in (plain, outside):
            r = self.report(proc, lambda r, url=url: r["page"] == url)
            self.assertFalse(r["has_api"], url)
            self.assertEqual(answers(r), {cmd: not_allowed(cmd) for cmd, _ in GATES}, url)

        log = self.h.log_of(proc)
        self.assertIn("[ombel-signin] start: off\n", log)
        calls = fake_programs.read_calls(self.h.fake_bin)
        self.assertEqual([c.args for c in calls if c.name == "reg"],
                         [[b"query", b"HKCU\\Software\\ombel\\Ombel-timezone", b"/v",
                           b"Installer Language"]])

    def test_the_page_global_holds_the_start_address_as_typed(self):
        # reg answers nothing: no language recorded.
        start = (f"https://{WEB_HOST}/app/timezone/x?q=\"a\\b'</script>\u2028&n=\u00a0"
                 f"e\u0301#frag\t")
        self.h.site.page(WEB_HOST, "/app/timezone/x", scenario_page([["ombel_app_ready", {}]]))
        proc = self.start([start, "https://ignored.example/"])
        r = self.report(proc)
        self.assertEqual(r["panel_url"], start)
        self.assertEqual(r["boot_lang"], "")
        self.assertTrue(r["page"].startswith(f"https://{WEB_HOST}/app/timezone/x?q="), r["page"])
        self.assertEqual(answers(r)["ombel_app_ready"], {"ok": None})

    def test_a_refused_start_address_opens_the_panel_with_a_persian_title(self):
        self.h.site.page(WEB_HOST, "/app/timezone", scenario_page([]))
        proc = self.start([f"http://{WEB_HOST}/app/timezone?x=1"], env={"LANG": "fa_IR.UTF-8"})
        r = self.report(proc)
        self.assertEqual(r["page"], PANEL_URL)
        self.assertEqual(r["panel_url"], PANEL_URL)
        self.window_id("ساعتِ جهانی")

    def test_a_start_address_not_beginning_with_http_opens_the_local_page(self):
        self.h.site.page(WEB_HOST, "/app/timezone", scenario_page([]))
        proc = self.start([f"HTTPS://{WEB_HOST.upper()}/app/timezone?standalone=1"])
        self.window_id("World Clock")
        # The panel loads within a second when it is asked for; give it twice that.
        time.sleep(2)
        self.assertEqual(self.h.site.requests_to("/app/timezone"), [])
        self.assertIsNone(proc.poll(), self.h.log_of(proc))

    def test_closing_the_main_window_ends_the_program_with_code_0(self):
        self.h.site.page(WEB_HOST, "/app/timezone",
                         scenario_page([["ombel_window_ctl", {"op": "close"}]]))
        proc = self.start()
        try:
            code = proc.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end; log:\n" + self.h.log_of(proc))
        self.assertEqual(code, 0, self.h.log_of(proc))

    def test_a_pipe_or_a_device_as_the_sign_out_marker_does_not_hold_up_the_window(self):
        self.h.start_keyring()
        marker = os.path.join(self.h.signin_dir, "signed-out-at")
        for name, plant in (("named pipe", lambda: os.mkfifo(marker)),
                            ("/dev/zero link", lambda: os.symlink("/dev/zero", marker))):
            with self.subTest(name):
                plant()
                self.h.site.page(WEB_HOST, "/app/timezone", scenario_page([]))
                proc = self.start()
                self.report(proc)
                self.window_id("World Clock")
                self.assertIsNone(proc.poll(), self.h.log_of(proc))
                self.h.stop(proc)
                os.remove(marker)

    def test_a_sign_in_flag_opens_no_window(self):
        self.h.start_keyring()
        for flags, line in ((["--ombel-signout"], "shared sign-in: signed out (no record)\n"),
                            (["--ombel-signout", "--ombel-signin-state"],
                             "shared sign-in: signed out\n")):
            code, out, err = self.h.run(flags)
            self.assertEqual((code, out, err), (0, line, ""))
            self.assertNotIn("World Clock", self.h.window_titles())

if __name__ == "__main__":
    unittest.main()
