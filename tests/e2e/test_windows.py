"""Offline page and window commands in the real program under Xvfb and openbox."""

import os
import re
import signal
import time
import unittest
import urllib.parse

from harness import (Harness, Reply, PANEL_URL, REPORT_JS, WEB_HOST, driver_js, wait_until)

PROGRAM = Harness.default_program()
needs_program = unittest.skipUnless(os.path.exists(PROGRAM), f"{PROGRAM} is not built")

PANEL_PATH = urllib.parse.urlsplit(PANEL_URL).path
ERROR_LINE = re.compile(r"^کدِ خطا · error (-?\d+)$")
MAIN_TITLE = "World Clock"
NO_SIGNIN = {"OMBEL_SHARED_SIGNIN": "0"}


def panel_page(channel, title="Panel", extra=""):
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"{REPORT_JS}</head><body><h1>{title}</h1>{extra}{driver_js(channel)}</body></html>")


def offline_pages(nodes):
    """(document title, error line) of every offline page in the trees."""
    found = []
    for i, node in enumerate(nodes):
        if node["role"] != "document web":
            continue
        for inner in nodes[i + 1:]:
            if inner["depth"] <= node["depth"]:
                break
            match = ERROR_LINE.match(inner["text"].strip())
            if match:
                found.append((node["name"], match.group(0)))
    return found


@needs_program
class OfflinePageTest(unittest.TestCase):
    def test_unreachable_platform_shows_the_offline_page_until_it_answers(self):
        with Harness() as h:
            h.start_display()
            h.start_keyring()
            h.site.page(WEB_HOST, PANEL_PATH,
                        panel_page("main", extra="<script>report({loaded: location.href})"
                                                 "</script>"))
            h.proxy.refusing = True
            proc = h.start(env=NO_SIGNIN)

            pages = wait_until(lambda: offline_pages(h.accessible_nodes()), timeout=30, step=0.5)
            self.assertTrue(pages, f"{h.log_of(proc)}\n{h.accessible_nodes()}")
            title, line = pages[0]
            self.assertEqual(title, MAIN_TITLE)
            self.assertRegex(line, ERROR_LINE)
            self.assertNotEqual(line, "کدِ خطا · error 14")
            # While the platform stays away, the page's timer tries again and a
            # fresh offline page follows each failure.
            attempts = h.proxy.refused
            self.assertTrue(wait_until(lambda: h.proxy.refused > attempts, timeout=20))
            again = wait_until(lambda: offline_pages(h.accessible_nodes()), timeout=30, step=0.5)
            self.assertEqual([title for title, _ in again], [MAIN_TITLE])

            h.proxy.refusing = False
            report = h.site.wait_report(lambda r: "loaded" in r, timeout=25)
            self.assertEqual(report["loaded"], PANEL_URL)
            self.assertEqual(offline_pages(h.accessible_nodes()), [])

    def test_a_navigation_replaced_by_a_newer_one_shows_no_offline_page(self):
        with Harness() as h:
            h.start_display()
            h.start_keyring()
            # The first page starts a slow navigation and replaces it at once.
            start = ("<script>location.href='/slow';"
                     "setTimeout(function(){location.href='/second';}, 300);</script>")
            h.site.page(WEB_HOST, PANEL_PATH, panel_page("first", extra=start))
            h.site.route(WEB_HOST, "/slow", lambda _r: Reply(body="slow", delay=8))
            h.site.page(WEB_HOST, "/second", panel_page(
                "second", extra="<script>report({second: 1});"
                                "setTimeout(function(){report({second: 2});}, 3000);</script>"))
            proc = h.start(env=NO_SIGNIN)
            h.site.wait_report(lambda r: r.get("second") == 1, timeout=30)
            h.site.wait_report(lambda r: r.get("second") == 2, timeout=15)
            self.assertEqual(offline_pages(h.accessible_nodes()), [], h.log_of(proc))
            self.assertEqual(h.site.driver("second").eval("location.pathname"), "/second")


@needs_program
class WindowCommandsTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness()
        self.addCleanup(self.h.close)
        self.h.start_display()
        for channel in ("main", "battle", "game", "scope"):
            self.h.site.page(WEB_HOST, f"/app/{channel}", panel_page(channel))
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("main"))
        self.proc = self.h.start(env=NO_SIGNIN)
        self.main = self.h.site.driver("main")
        self.main.wait_ready()
        ids = wait_until(lambda: self.h.window_ids(MAIN_TITLE), timeout=10)
        self.assertEqual(len(ids), 1, self.h.log_of(self.proc))
        self.main_id = ids[0]

    def state(self, wid, **expected):
        """Waits until the window shows every expected state; gives the last one seen."""
        def matches():
            seen = self.h.window_facts(wid)
            return seen if all(seen[k] == v for k, v in expected.items()) else None
        seen = wait_until(matches, timeout=10)
        self.assertIsNotNone(seen, f"{expected} vs {self.h.window_facts(wid)}")
        return seen

    def ctl(self, driver, op, **sizes):
        try:
            answer = driver.invoke("ombel_window_ctl", dict(op=op, **sizes))
        except TimeoutError as e:
            self.fail(f"{e}; program log:\n{self.h.log_of(self.proc)}")
        self.assertEqual(answer, (True, None))

    def open_window(self, **args):
        return self.main.invoke("ombel_open_window", args)

    def test_window_ops_are_real_window_states(self):
        self.state(self.main_id, maximized=True)
        self.ctl(self.main, "size")
        self.state(self.main_id, maximized=False, width=1280, height=800)
        self.ctl(self.main, "fullscreen")
        self.state(self.main_id, fullscreen=True)
        self.ctl(self.main, "size", width=1000, height=700)
        self.state(self.main_id, fullscreen=False, width=1000, height=700)
        self.ctl(self.main, "maximize")
        self.state(self.main_id, maximized=True)
        self.ctl(self.main, "frameless")
        self.state(self.main_id, decorated=False)
        self.ctl(self.main, "framed")
        self.state(self.main_id, decorated=True)
        self.assertEqual(self.main.invoke("ombel_window_ctl", {"op": "Size"}),
                         (False, "ombel_window_ctl: unknown op"))
        ok, text = self.main.invoke("ombel_window_ctl", {"op": "close", "width": "wide"})
        self.assertFalse(ok)
        self.assertTrue(text.startswith("invalid args `width` for command `ombel_window_ctl`: "),
                        text)

        # Another window takes the focus; "front" brings the main window back.
        self.assertEqual(self.open_window(url=f"https://{WEB_HOST}/app/battle",
                                          label="ombel-battle-1"), (True, None))
        battle = self.h.site.driver("battle")
        battle.wait_ready()
        battle_id = wait_until(lambda: self.h.window_ids("امبلک"), timeout=10)[0]
        self.state(battle_id, active=True, width=1280, height=800)
        self.ctl(battle, "size", width=100, height=100)
        self.state(battle_id, width=320, height=240)
        self.ctl(self.main, "front")
        self.state(self.main_id, active=True)

        # The window may be gone before its page hears the answer.
        battle.send("ombel_window_ctl", {"op": "close"})
        self.assertTrue(wait_until(lambda: not self.h.window_ids("امبلک"), timeout=10))
        self.assertEqual(self.h.window_ids(MAIN_TITLE), [self.main_id])

    def test_open_window_labels_and_permissions(self):
        self.assertEqual(self.open_window(url=f"HTTPS://{WEB_HOST.upper()}/app/battle?x=1",
                                          label="ombel-battle-1", title="Battle"), (True, None))
        battle = self.h.site.driver("battle")
        battle.wait_ready()
        self.assertEqual(battle.eval("location.href"), f"https://{WEB_HOST}/app/battle?x=1")
        self.assertEqual(battle.eval("window.__OB_PANEL_URL"), PANEL_URL)
        self.assertEqual(battle.eval("typeof window.__OB_BOOT_LANG"), "undefined")
        # A granted command runs for the battle window; the trusted-caller ones refuse it.
        self.assertEqual(battle.invoke("ombel_window_ctl", {"op": "nope"}),
                         (False, "ombel_window_ctl: unknown op"))
        self.assertEqual(battle.invoke("ombel_gate_open"),
                         (False, "gate: not the application's own page"))
        battle_id = self.h.window_ids("Battle")[0]

        self.assertEqual(self.open_window(url=f"https://{WEB_HOST}/app/game", width=200,
                                          height=200), (True, None))
        game = self.h.site.driver("game")
        game.wait_ready()
        game_id = wait_until(lambda: self.h.window_ids("امبلک"), timeout=10)[0]
        self.state(game_id, width=480, height=360)
        for cmd in ("ombel_window_ctl", "tts_available", "ombel_signin_state", "ombel_gate_open",
                    "oret_set_options", "plugin:event|emit"):
            self.assertEqual(game.invoke(cmd, {"op": "front", "event": "x"}),
                             (False, f"Command {cmd} not allowed by ACL"), cmd)

        # The same label again: the open window comes forward, nothing else changes.
        self.state(game_id, active=True)
        visits = len(self.h.site.requests_to("/app/scope"))
        self.assertEqual(self.open_window(url=f"https://{WEB_HOST}/app/scope",
                                          label="ombel-battle-1", title="Other"), (True, None))
        self.state(battle_id, active=True)
        self.assertEqual(battle.eval("location.href"), f"https://{WEB_HOST}/app/battle?x=1")
        self.assertEqual(len(self.h.site.requests_to("/app/scope")), visits)
        self.assertEqual(self.h.window_ids("Other"), [])

        for url, text in (("http://" + WEB_HOST + "/app/x", "ombel_open_window: foreign host refused"),
                          (f"https://sub.{WEB_HOST}/", "ombel_open_window: foreign host refused"),
                          ("/app/x", "ombel_open_window: bad address")):
            self.assertEqual(self.open_window(url=url), (False, text), url)

    def test_open_app_window_starts_a_second_process(self):
        typed = f"https://{WEB_HOST.upper()}:443/app/timezone?standalone=1&x=a b"
        normalised = f"https://{WEB_HOST}/app/timezone?standalone=1&x=a%20b"
        self.assertEqual(self.main.invoke("ombel_open_app_window", {"url": typed}), (True, None))
        second = wait_until(lambda: self.processes_with_args([normalised]), timeout=15)
        for pid in second:
            self.addCleanup(self.end, pid)
        self.assertEqual(len(second), 1)
        self.assertTrue(wait_until(lambda: len(self.h.window_ids(MAIN_TITLE)) == 2, timeout=20))
        self.assertTrue(wait_until(
            lambda: any(r.path == "/app/timezone?standalone=1&x=a%20b"
                        for r in self.h.site.requests_to(PANEL_PATH)), timeout=20))

        self.assertEqual(self.main.invoke("ombel_open_app_window", {"url": "https://evil.example/"}),
                         (False, "foreign host refused"))
        self.assertEqual(self.main.invoke("ombel_open_app_window", {"url": "app/timezone"}),
                         (False, "bad address"))
        self.assertEqual(self.processes_with_args(["https://evil.example/"]), [])

    def test_scope_guard_sends_an_opened_window_to_the_panel_address(self):
        self.assertEqual(self.open_window(url=f"https://{WEB_HOST}/app/scope",
                                          label="ombel-battle-7"), (True, None))
        scope = self.h.site.driver("scope")
        scope.wait_ready()
        home = len(self.h.site.requests_to("/"))
        self.h.site.page(WEB_HOST, "/", "<!doctype html><title>launcher</title>")
        panel_visits = len(self.h.site.requests_to(PANEL_PATH))
        # The main window stays where it is; only a window sent back loads this.
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("bounced"))
        scope.eval("setTimeout(function(){location.href='/';}, 500), null")
        self.assertTrue(wait_until(
            lambda: len(self.h.site.requests_to(PANEL_PATH)) > panel_visits, timeout=15))
        self.assertEqual(len(self.h.site.requests_to("/")), home + 1)
        # The window now shows the panel address, not its own first page.
        bounced = self.h.site.driver("bounced")
        bounced.wait_ready()
        self.assertEqual(bounced.eval("location.href"), PANEL_URL)
        self.assertEqual(bounced.eval("sessionStorage.getItem('ombel.scope.bounce') !== null"),
                         True)
        self.assertEqual(len(self.h.site.requests_to("/app/scope")), 1)

    def processes_with_args(self, args):
        """Pids of this test's program (same executable, same HOME) run with exactly `args`."""
        program = os.path.realpath(self.h.program)
        home = f"HOME={self.h.home}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv = f.read().decode("utf-8", "replace").split("\0")[:-1]
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if argv and os.path.realpath(argv[0]) == program and argv[1:] == args \
                    and home in environ:
                found.append(int(entry))
        return found

    @staticmethod
    def end(pid):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        for _ in range(50):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
