"""The scope guard in the real program: the main window sent to the root of
its panel's origin comes back to its start address, a few times in a row, and
then stays on the root."""

import json
import time
import unittest

from harness import PANEL_URL, REPORT_JS, WEB_HOST, ProgramCase

ROOT = f"https://{WEB_HOST}/"
BOUNCE_KEY = "ombel.scope.bounce"

# The panel reports each arrival, then sends its window to the origin's root.
PANEL_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>panel</title>""" + REPORT_JS + """
<script>
window.addEventListener("load", async () => {
  await report({kind: "panel", page: location.href,
                record: sessionStorage.getItem("%(key)s")});
  location.href = location.origin + "/";
});
</script></head><body>panel</body></html>""" % {"key": BOUNCE_KEY}

# A root page the guard sends away is gone before it speaks; one left alone
# reports after a while.
ROOT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>launcher</title>""" + REPORT_JS + """
<script>
window.addEventListener("load", () => setTimeout(() => {
  report({kind: "root", page: location.href, record: sessionStorage.getItem("%(key)s")});
}, 1500));
</script></head><body>launcher</body></html>""" % {"key": BOUNCE_KEY}


class ScopeGuardTest(ProgramCase):
    def test_the_root_sends_the_window_back_three_times_then_keeps_it(self):
        self.h.site.page(WEB_HOST, "/app/timezone", PANEL_PAGE)
        self.h.site.page(WEB_HOST, "/", ROOT_PAGE)
        proc = self.start()

        reports = []
        while not reports or reports[-1]["kind"] == "panel":
            self.assertLess(len(reports), 6, reports)
            reports.append(self.report(proc))
        panels, root = reports[:-1], reports[-1]

        # The first arrival and three returns, each to the start address as it was given.
        self.assertEqual([r["page"] for r in panels], [PANEL_URL] * 4)
        records = [r["record"] and json.loads(r["record"]) for r in panels]
        self.assertIsNone(records[0])
        self.assertEqual([list(r) for r in records[1:]], [["n", "t"]] * 3)
        self.assertEqual([r["n"] for r in records[1:]], [1, 2, 3])
        # The fourth landing stays and writes nothing.
        self.assertEqual(root["page"], ROOT)
        self.assertEqual(json.loads(root["record"]), records[-1])
        time.sleep(1)
        self.assertEqual(len(self.h.site.requests_to("/")), 4)
        self.assertEqual(len(self.h.site.requests_to("/app/timezone")), 4)
        self.assertIsNone(proc.poll(), self.h.log_of(proc))


if __name__ == "__main__":
    unittest.main()
