"""The app-store install bridge in the real program: on the app-store panel a
page asks for an install by window message; the bridge downloads the file from
the site, hands it to the shell, which runs it through the stand-in cmd."""

import hashlib
import json
import os
import sys
import unittest

from harness import REPORT_JS, WEB_HOST, ProgramCase, Reply, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_programs  # noqa: E402

STORE_URL = f"https://{WEB_HOST}/app/pulvik-desktop"
# More than two hand-overs' worth, not a whole number of them.
BODY = hashlib.shake_256(b"pulvik installer").digest(5 * (1 << 20) + 123)
# Relative, percent-encoded, with a query: the shell gets "PulvikSetup.exe".
REQUEST = {"ombelPulvik": 1, "op": "install", "key": "k1",
           "url": "/downloads/Pulvik%20Setup.exe?v=2", "size": len(BODY)}
FINAL_STATES = ("installed", "failed", "cancelled")

STORE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>store</title>""" + REPORT_JS + """
<script>
const replies = [];
window.addEventListener("message", (ev) => {
  const data = ev.data;
  if (!data || data.ombelPulvikReply !== 1 || data.op === "hello") return;
  replies.push({keys: Object.keys(data), data: data, origin: ev.origin});
  if (data.op === "state" && %(final)s.includes(data.state)) {
    report({origin: location.origin, replies: replies});
  }
});
window.addEventListener("load", () => window.postMessage(%(request)s, location.origin));
</script></head><body>store</body></html>""" % {"final": json.dumps(FINAL_STATES),
                                                 "request": json.dumps(REQUEST)}


class InstallBridgeTest(ProgramCase):
    def test_an_install_request_downloads_hands_over_and_installs(self):
        self.h.install_fakes("cmd")
        # While the installer "runs" its file can be looked at.
        fake_programs.answer(self.h.fake_bin, "cmd", exit_code=0, delay=1.5)
        self.h.site.page(WEB_HOST, "/app/pulvik-desktop", STORE_PAGE)
        self.h.site.route(WEB_HOST, "/downloads/Pulvik%20Setup.exe",
                          lambda req: Reply(body=BODY, content_type="application/octet-stream",
                                            burst=1 << 20, pause=0.4))
        proc = self.start([STORE_URL])
        path = os.path.join(self.h.env()["TMPDIR"], f"ombel-{os.geteuid()}", "ombel-pulvik",
                            "PulvikSetup.exe")

        def cmd_calls():
            return [c.args for c in fake_programs.read_calls(self.h.fake_bin) if c.name == "cmd"]

        self.assertTrue(wait_until(cmd_calls, timeout=40), self.h.log_of(proc))
        with open(path, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(BODY).digest())

        r = self.report(proc)
        replies = r["replies"]
        self.assertTrue(all(x["origin"] == r["origin"] for x in replies), replies)
        steps = [x["data"].get("state", x["data"]["op"]) for x in replies]
        # Progress while reading is paced by time; the sequence around it is fixed.
        self.assertEqual(steps[:1] + steps[-4:],
                         ["downloading", "progress", "verifying", "installing", "installed"])
        self.assertEqual(set(steps[1:-4]) - {"progress"}, set(), replies)
        total = len(BODY)
        self.assertEqual([(x["keys"], x["data"]) for x in replies[-4:]], [
            (["ombelPulvikReply", "op", "key", "received", "total", "rate"],
             {"ombelPulvikReply": 1, "op": "progress", "key": "k1", "received": total,
              "total": total, "rate": 0}),
            (["ombelPulvikReply", "op", "key", "state"],
             {"ombelPulvikReply": 1, "op": "state", "key": "k1", "state": "verifying"}),
            (["ombelPulvikReply", "op", "key", "state"],
             {"ombelPulvikReply": 1, "op": "state", "key": "k1", "state": "installing"}),
            (["ombelPulvikReply", "op", "key", "state", "path"],
             {"ombelPulvikReply": 1, "op": "state", "key": "k1", "state": "installed",
              "path": ""}),
        ])
        # The body comes slowly enough for progress on the way.
        on_the_way = [x["data"] for x in replies[1:-4]]
        self.assertTrue(on_the_way, replies)
        self.assertTrue(all(p["key"] == "k1" and p["total"] == total and p["rate"] > 0
                            for p in on_the_way), on_the_way)
        received = [p["received"] for p in on_the_way]
        self.assertEqual(received, sorted(set(received)))
        self.assertLessEqual(received[-1], total)

        self.assertEqual(cmd_calls(), [[b"/C", b"start", b"", b"/wait", path.encode(), b"/S"]])
        self.assertFalse(os.path.exists(path))
        fetched = self.h.site.requests_to("/downloads/Pulvik%20Setup.exe")
        self.assertEqual([q.method for q in fetched], ["GET"])


if __name__ == "__main__":
    unittest.main()
