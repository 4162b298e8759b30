"""The self-update in the real program: a panel page hands a large update to
the shell in base64 chunks, follows its progress events, and starts it; the
shell hands the file to the system and ends."""

import base64
import decimal
import hashlib
import os
import re
import stat
import sys
import unittest

from harness import CALL_JS, REPORT_JS, WEB_HOST, ProgramCase, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_programs  # noqa: E402

MIB = 1 << 20
TOTAL = 64 * MIB
CHUNK = 2 * MIB
CHUNKS = TOTAL // CHUNK
FILE_NAME = "ombel-desktop_2.0_amd64.deb"
# The refused chunk goes in after this many accepted ones.
REFUSED_AFTER = 5

# The page makes TOTAL pseudo-random bytes, hands them over CHUNK at a time
# (with one undecodable chunk among them), reports what it saw, then starts
# the update and keeps calling the shell until the shell is gone.
UPDATE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>update</title>""" + REPORT_JS + CALL_JS + """
<script>
const TOTAL = %(total)d, CHUNK = %(chunk)d, REFUSED_AFTER = %(refused_after)d;
function pseudoRandomBytes(n) {
  const words = new Uint32Array(n / 4);
  let x = 0x9e3779b9;
  for (let i = 0; i < words.length; i++) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    words[i] = x >>> 0;
  }
  return new Uint8Array(words.buffer);
}
function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}
function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}
window.addEventListener("load", async () => {
  const events = [];
  // The payload as the page got it, keys in the order they arrived.
  await window.__SHELL__.event.listen("ombel://update-progress",
                                      (ev) => events.push(JSON.stringify(ev.payload)));
  const data = pseudoRandomBytes(TOTAL);
  const digest = hex(await crypto.subtle.digest("SHA-256", data));
  const begun = await call("ombel_update_begin", {filename: "%(name)s", total: TOTAL});
  const answers = [];
  for (let at = 0; at < TOTAL; at += CHUNK) {
    if (at === REFUSED_AFTER * CHUNK) {
      answers.push(await call("ombel_update_chunk", {data: "QUJD-_"}));
    }
    const encoded = toBase64(data.subarray(at, at + CHUNK));
    answers.push(await call("ombel_update_chunk", {data: encoded}));
  }
  // Events travel apart from the answers; give the last ones time to land.
  for (let waited = 0; events.length < TOTAL / CHUNK && waited < 10000; waited += 50) {
    await sleep(50);
  }
  await sleep(300);
  await report({stage: "downloaded", begun: begun, answers: answers, events: events,
                digest: digest});
  // The shell answers on until it ends: a second start runs the installer again.
  const first = await call("ombel_update_install", {});
  const second = await call("ombel_update_install", {});
  await report({stage: "install", installed: [first, second]});
});
</script></head><body>update</body></html>"""


# An update that is an AppImage: a stand-in that starts, leaves a mark and exits 0.
APPIMAGE_NAME = "Ombel-2.0-x86_64.AppImage"
APPIMAGE = b'#!/bin/sh\necho "started $0" > "$FAKE_DIR/appimage-started"\nexit 0\n'
APPIMAGE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>update</title>""" + REPORT_JS + CALL_JS + """
<script>
window.addEventListener("load", async () => {
  const begun = await call("ombel_update_begin", {filename: "%(name)s", total: %(total)d});
  const chunk = await call("ombel_update_chunk", {data: "%(data)s"});
  const installed = await call("ombel_update_install", {});
  await report({stage: "installed", begun: begun, chunk: chunk, installed: installed});
});
</script></head><body>update</body></html>"""


def percent(received, total):
    # Halves away from zero, capped at 100, from the double-precision ratio.
    exact = decimal.Decimal(received / total * 100.0)
    return min(int(exact.to_integral_value(rounding=decimal.ROUND_HALF_UP)), 100)


def progress_text(received, total):
    return (f'{{"received":{received},"total":{total},'
            f'"percent":{percent(received, total)}}}')


class UpdateDownloadTest(ProgramCase):
    def test_a_large_update_is_handed_over_followed_and_started(self):
        self.h.install_fakes("xdg-open")
        self.h.site.page(WEB_HOST, "/app/timezone", UPDATE_PAGE % {
            "total": TOTAL, "chunk": CHUNK, "refused_after": REFUSED_AFTER, "name": FILE_NAME})
        # At debug level the program names each call that came by its own scheme.
        proc = self.start(env={"G_MESSAGES_DEBUG": "ombel-page-calls"})

        downloaded = self.report(proc, lambda r: r.get("stage") == "downloaded", timeout=120)
        path = os.path.join(self.h.env()["TMPDIR"], f"ombel-{os.geteuid()}", "ombel-update",
                            FILE_NAME)
        self.assertEqual(downloaded["begun"], {"ok": path})
        expected_answers = [{"ok": (n + 1) * CHUNK} for n in range(CHUNKS)]
        expected_answers.insert(REFUSED_AFTER, {"err": "bad base64"})
        self.assertEqual(downloaded["answers"], expected_answers)
        # One event per accepted chunk, none for the refused one, keys in their declared order.
        self.assertEqual(downloaded["events"],
                         [progress_text((n + 1) * CHUNK, TOTAL) for n in range(CHUNKS)])
        with open(path, "rb") as f:
            written = f.read()
        self.assertEqual(len(written), TOTAL)
        self.assertEqual(hashlib.sha256(written).hexdigest(), downloaded["digest"])
        # Every 2 MiB chunk went as a fetch POST to the program's own scheme; the small calls
        # (begin, the refused chunk) kept to the message channel.
        routed = re.findall(r"page call (\S+) came by the local scheme", self.h.log_of(proc))
        self.assertEqual(routed, ["ombel_update_chunk"] * CHUNKS)

        installed = self.report(proc, lambda r: r.get("stage") == "install")
        self.assertEqual(installed["installed"], [{"ok": path}, {"ok": path}])
        # The program ends by itself, soon after the start.
        code, _ = self.wait_exit(proc, timeout=10)
        self.assertEqual(code, 0, self.h.log_of(proc))

        def xdg_open_calls():
            return [c.args for c in fake_programs.read_calls(self.h.fake_bin)
                    if c.name == "xdg-open"]
        wait_until(lambda: len(xdg_open_calls()) == 2, timeout=5)
        self.assertEqual(xdg_open_calls(), [[path.encode()]] * 2)
        # The update download stays where it was written.
        self.assertEqual(os.path.getsize(path), TOTAL)


    def test_an_appimage_update_is_made_runnable_and_started_as_the_program(self):
        self.h.site.page(WEB_HOST, "/app/timezone", APPIMAGE_PAGE % {
            "name": APPIMAGE_NAME, "total": len(APPIMAGE),
            "data": base64.b64encode(APPIMAGE).decode()})
        proc = self.start()
        path = os.path.join(self.h.env()["TMPDIR"], f"ombel-{os.geteuid()}", "ombel-update",
                            APPIMAGE_NAME)
        done = self.report(proc, lambda r: r.get("stage") == "installed")
        self.assertEqual(done, {"stage": "installed", "begun": {"ok": path},
                                "chunk": {"ok": len(APPIMAGE)}, "installed": {"ok": path}})
        code, _ = self.wait_exit(proc, timeout=10)
        self.assertEqual(code, 0, self.h.log_of(proc))
        mark = os.path.join(self.h.fake_bin, "appimage-started")
        self.assertTrue(wait_until(lambda: os.path.exists(mark), timeout=5))
        with open(mark) as f:
            self.assertEqual(f.read(), f"started {path}\n")
        # Only its owner may run it, read it or write it.
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700)


if __name__ == "__main__":
    unittest.main()
