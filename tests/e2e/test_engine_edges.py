"""The engine's edges in the real program: a proxy that refuses the tunnel, links to
schemes the web view cannot show or to the program's local pages, downloads, and a web
process that dies."""

import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse

from harness import Harness, ProgramCase, Reply, PANEL_URL, REPORT_JS, WEB_HOST, driver_js, \
    wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_programs  # noqa: E402
from test_windows import offline_pages  # noqa: E402

PROGRAM = Harness.default_program()
needs_program = unittest.skipUnless(os.path.exists(PROGRAM), f"{PROGRAM} is not built")

PANEL_PATH = urllib.parse.urlsplit(PANEL_URL).path
NO_SIGNIN = {"OMBEL_SHARED_SIGNIN": "0"}
MAIL = "mailto:someone@example.com?subject=hi"


def panel_page(channel, extra="", head=""):
    # Each document draws a token of its own: the same token later means the same document.
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>Panel</title>"
            f"{REPORT_JS}<script>window.docToken = Math.random();</script>{head}</head>"
            f"<body style='margin:0'>{extra}{driver_js(channel)}</body></html>")


def web_processes(root_pid):
    """Pids of the WebKitWebProcess descendants of root_pid."""
    parents, commands = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                commands[int(entry)] = f.read()
        except OSError:
            continue
        parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])

    def descends(pid):
        while pid > 1:
            if pid == root_pid:
                return True
            pid = parents.get(pid, 0)
        return False
    return [pid for pid, cmd in commands.items()
            if b"WebKitWebProcess" in cmd.split(b"\0")[0] and descends(pid)]


@needs_program
class FailedLoadsTest(ProgramCase):
    def test_a_proxy_refusing_the_tunnel_shows_the_offline_page_with_error_12(self):
        self.h.start_keyring()
        self.h.site.page(WEB_HOST, PANEL_PATH,
                         panel_page("main", "<script>report({loaded: location.href})</script>"))
        self.h.proxy.tunnel_status = 502
        proc = self.start(env=NO_SIGNIN)
        pages = wait_until(lambda: offline_pages(self.h.accessible_nodes()), timeout=30, step=0.5)
        self.assertEqual(pages, [("World Clock", "کدِ خطا · error 12")],
                         f"{self.h.log_of(proc)}\nproxy refusals: {self.h.proxy.tunnels_refused}")
        # The offline page's retry reaches the platform once the proxy lets it through.
        self.h.proxy.tunnel_status = None
        report = self.report(proc, lambda r: "loaded" in r, timeout=25)
        self.assertEqual(report["loaded"], PANEL_URL)


@needs_program
class NavigationRulesTest(ProgramCase):
    def install_mail_handler(self):
        """A desktop program for mailto: addresses: the stand-in program under a name of its own."""
        fake_programs.install(self.h.fake_bin, "mail-handler")
        apps = os.path.join(self.h.home, ".local", "share", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "mail-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mail\n"
                    f"Exec={os.path.join(self.h.fake_bin, 'mail-handler')} %u\n"
                    "MimeType=x-scheme-handler/mailto;\n")
        config = os.path.join(self.h.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=mail-handler.desktop\n")

    def handler_calls(self):
        return [c.args for c in fake_programs.read_calls(self.h.fake_bin)
                if c.name == "mail-handler"]

    def test_a_mailto_link_leaves_the_panel_in_place(self):
        self.h.start_keyring()
        self.install_mail_handler()
        # The whole window is the link, so a click anywhere is the user's click on it.
        link = (f"<a id='mail' href='{MAIL}' style='display:block;position:fixed;inset:0;"
                f"background:#eee'>write to us</a>")
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("main", link))
        proc = self.start(env=NO_SIGNIN)
        main = self.h.site.driver("main")
        main.wait_ready()
        token = main.eval("window.docToken")

        # Without the user's gesture: nothing loads and no other program starts.
        for script in (f"location.href = {MAIL!r}", "location.href = 'tel:+15551234'",
                       "location.href = 'someapp://open?x=1'",
                       "document.getElementById('mail').click()"):
            main.eval(f"({script}, 1)")
        time.sleep(2)
        self.assertEqual(main.eval("window.docToken"), token)
        self.assertEqual(self.handler_calls(), [])

        # The user's own click hands the address to the desktop's mail program.
        wid = wait_until(lambda: self.h.window_ids("World Clock"), timeout=10)[0]
        subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "200", "click", "1"],
                       env=dict(os.environ, DISPLAY=self.h.display.name), check=True)
        calls = wait_until(self.handler_calls, timeout=15)
        self.assertEqual(calls, [[MAIL.encode()]], self.h.log_of(proc))
        self.assertEqual(main.eval("[window.docToken, location.href]"), [token, PANEL_URL])
        self.assertEqual(offline_pages(self.h.accessible_nodes()), [])

    def test_web_pages_cannot_open_the_programs_local_pages(self):
        local = "ombel-app://localhost/index.html"
        frame_page = (f"<!doctype html><script>function go() {{ location.href = {local!r}; }}"
                      "</script><p>frame</p>")
        self.h.site.page(WEB_HOST, "/frame", frame_page)
        frame = "<iframe id='f' src='/frame'></iframe>"
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("main", frame))
        proc = self.start(env=NO_SIGNIN)
        main = self.h.site.driver("main")
        main.wait_ready()
        token = main.eval("window.docToken")
        # The frame keeps its own document: the parent can still read it (same origin).
        main.eval("(document.getElementById('f').contentWindow.go(), 1)")
        main.eval(f"(document.body.insertAdjacentHTML('beforeend', "
                  f"'<iframe id=\"g\" src=\"{local}\"></iframe>'), 1)")
        time.sleep(2)
        self.assertEqual(main.eval("document.getElementById('f').contentWindow.location.pathname"),
                         "/frame")
        # A frame whose load was refused stays on its empty document, which the parent reads.
        self.assertEqual(main.eval("document.getElementById('g').contentWindow.location.href"),
                         "about:blank")
        for script in (f"location.href = {local!r}", f"window.open({local!r}, '_top')"):
            try:
                main.eval(f"({script}, 1)", timeout=10)
            except TimeoutError:
                self.fail(f"the panel went away after {script}; log:\n{self.h.log_of(proc)}")
        time.sleep(2)
        self.assertEqual(main.eval("window.docToken"), token, self.h.log_of(proc))


@needs_program
class DownloadsTest(ProgramCase):
    def test_downloads_take_a_free_name_and_leave_existing_files_alone(self):
        self.h.start_keyring()
        folder = os.path.join(self.h.home, "Downloads")
        os.makedirs(folder)
        config = os.path.join(self.h.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        mine = os.path.join(folder, "report.pdf")
        with open(mine, "wb") as f:
            f.write(b"the user's own report")
        attachment = {"Content-Disposition": 'attachment; filename="report.pdf"'}
        self.h.site.route(WEB_HOST, "/report", lambda _r: Reply(
            body=b"%PDF page bytes 1", content_type="application/pdf", headers=attachment))
        self.h.site.route(WEB_HOST, "/report2", lambda _r: Reply(
            body=b"%PDF page bytes 2", content_type="application/octet-stream",
            headers=attachment))
        self.h.site.route("evil.example", "/report", lambda _r: Reply(
            body=b"%PDF from elsewhere", content_type="application/pdf", headers=attachment))
        self.h.site.route(WEB_HOST, "/cut", lambda _r: Reply(
            body=b"x" * 100000, content_type="application/octet-stream", cut_after=1000,
            headers={"Content-Disposition": 'attachment; filename="cut.bin"'}))
        self.h.site.route(WEB_HOST, "/dots", lambda _r: Reply(
            body=b"dots", content_type="application/octet-stream",
            headers={"Content-Disposition": 'attachment; filename="../../.profile"'}))
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("main"))
        proc = self.start(env=NO_SIGNIN)
        main = self.h.site.driver("main")
        main.wait_ready()
        token = main.eval("window.docToken")

        # The engine drops a fetch that the page starts while its own navigation is pending and
        # turns into a download, so each download starts after the driver's next poll.
        def later(js):
            main.eval(f"(setTimeout(function () {{ {js} }}, 500), 1)")

        def saved(name, body):
            path = os.path.join(folder, name)
            self.assertTrue(wait_until(lambda: self.contents(path) == body, timeout=20),
                            f"{name}: {os.listdir(folder)}\n{self.h.log_of(proc)}")

        # A navigation of the panel itself that turns into a download.
        later("location.href = '/report';")
        saved("report (1).pdf", b"%PDF page bytes 1")
        # A link with the download attribute.
        later("var a = document.createElement('a'); a.href = '/report2'; a.download = 'x.pdf';"
              " document.body.appendChild(a); a.click();")
        saved("report (2).pdf", b"%PDF page bytes 2")
        # A cross-origin frame inside the panel.
        later("document.body.insertAdjacentHTML('beforeend', "
              "'<iframe src=\"https://evil.example/report\"></iframe>');")
        saved("report (3).pdf", b"%PDF from elsewhere")
        # A download cut short leaves nothing behind, not even the name it had taken.
        later("location.href = '/cut';")
        self.assertTrue(wait_until(lambda: any(r.url_path == "/cut" for r in self.h.site.requests),
                                   timeout=20))
        time.sleep(2)
        self.assertNotIn("cut.bin", os.listdir(folder))
        # A name that tries to leave the folder and hide.
        later("location.href = '/dots';")
        saved("profile", b"dots")

        self.assertEqual(self.contents(mine), b"the user's own report")
        self.assertFalse(os.path.exists(os.path.join(self.h.home, ".profile")))
        self.assertEqual(sorted(os.listdir(folder)),
                         ["profile", "report (1).pdf", "report (2).pdf", "report (3).pdf",
                          "report.pdf"])
        # The panel stays, with no offline page for the navigation that became a download.
        self.assertEqual(main.eval("window.docToken"), token)
        self.assertEqual(offline_pages(self.h.accessible_nodes()), [])

    def test_a_download_folder_that_is_a_link_takes_nothing(self):
        elsewhere = os.path.join(self.h.tmp, "elsewhere")
        os.makedirs(elsewhere)
        os.symlink(elsewhere, os.path.join(self.h.home, "Downloads"))
        config = os.path.join(self.h.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.h.site.route(WEB_HOST, "/report", lambda _r: Reply(
            body=b"%PDF", content_type="application/pdf",
            headers={"Content-Disposition": 'attachment; filename="report.pdf"'}))
        self.h.site.page(WEB_HOST, PANEL_PATH, panel_page("main"))
        proc = self.start(env=NO_SIGNIN)
        main = self.h.site.driver("main")
        main.wait_ready()
        main.eval("(setTimeout(function () { location.href = '/report'; }, 500), 1)")
        self.assertTrue(wait_until(lambda: "download: refused" in self.h.log_of(proc),
                                   timeout=20), self.h.log_of(proc))
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(sorted(os.listdir(self.h.home)).count("report.pdf"), 0)

    @staticmethod
    def contents(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None


@needs_program
class CrashedPageTest(ProgramCase):
    def test_a_killed_web_process_loads_the_page_again_no_faster_than_every_10_s(self):
        self.h.site.page(WEB_HOST, PANEL_PATH,
                         panel_page("main", "<script>report({loaded: location.href})</script>"))
        proc = self.start(env=NO_SIGNIN)
        self.assertEqual(self.report(proc, lambda r: "loaded" in r)["loaded"], PANEL_URL)

        def kill_web_process():
            pids = wait_until(lambda: web_processes(proc.pid), timeout=10)
            self.assertTrue(pids, "no web process found")
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            return time.monotonic()

        kill_web_process()
        report = self.report(proc, lambda r: "loaded" in r, timeout=20)
        reloaded = time.monotonic()
        self.assertEqual(report["loaded"], PANEL_URL)
        # Dying again at once: the next reload waits out the 10 s since the last one.
        kill_web_process()
        report = self.report(proc, lambda r: "loaded" in r, timeout=40)
        waited = time.monotonic() - reloaded
        self.assertEqual(report["loaded"], PANEL_URL)
        self.assertGreaterEqual(waited, 9.5)
        self.assertLess(waited, 30)


if __name__ == "__main__":
    unittest.main()
