"""The speech bridge in the real program: a panel page speaks the speech
message protocol with its own window and the shell drives the speech engine
(the stand-ins of spd-say and which, first on the program's PATH)."""

import json
import os
import sys
import unittest

from harness import REPORT_JS, WEB_HOST, ProgramCase, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_programs  # noqa: E402

# Blanks around it go; the hyphen must reach the engine as text, and the
# character outside the Basic Multilingual Plane whole.
SPOKEN = "-v \u0633\u0644\u0627\u0645 \U0001F30D world"
SPEAK = {"type": "ombel.tts.speak", "text": f" \t{SPOKEN}\n ", "lang": "fa-IR", "rate": 1.5}

SPEECH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>speech</title>""" + REPORT_JS + """
<script>
const pongs = [];
window.addEventListener("message", (ev) => {
  if (ev.data && ev.data.type === "ombel.tts.pong") {
    pongs.push({data: ev.data, origin: ev.origin, from_self: ev.source === window});
  }
});
window.addEventListener("load", async () => {
  window.postMessage({type: "ombel.tts.ping"}, "*");
  // Long enough for a second answer, were there one.
  for (let waited = 0; !pongs.length && waited < 10000; waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await report({stage: "pinged", origin: location.origin, pongs: pongs});
  window.postMessage(%(speak)s, "*");
  await report({stage: "spoken"});
});
</script></head><body>speech</body></html>"""


class SpeechBridgeTest(ProgramCase):
    def test_a_ping_gets_one_pong_and_a_speak_request_reaches_the_engine(self):
        self.h.install_fakes("spd-say", "which")
        self.h.site.page(WEB_HOST, "/app/timezone", SPEECH_PAGE % {"speak": json.dumps(SPEAK)})
        proc = self.start()

        pinged = self.report(proc, lambda r: r.get("stage") == "pinged")
        self.assertEqual(pinged["pongs"], [{"data": {"type": "ombel.tts.pong"},
                                            "origin": pinged["origin"], "from_self": True}])
        self.report(proc, lambda r: r.get("stage") == "spoken")

        def calls():
            return [(c.name, c.args) for c in fake_programs.read_calls(self.h.fake_bin)]

        speak = [b"-r", b"50", b"-l", b"fa", b"--", SPOKEN.encode()]
        wait_until(lambda: ("spd-say", speak) in calls(), timeout=15)
        # The probe of the ping, then the speak request's own probe, its cancel run and the speech.
        self.assertEqual(calls(), [("which", [b"spd-say"]), ("which", [b"spd-say"]),
                                   ("spd-say", [b"-C"]), ("spd-say", speak)],
                         self.h.log_of(proc))


if __name__ == "__main__":
    unittest.main()
