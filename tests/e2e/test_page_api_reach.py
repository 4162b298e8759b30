"""Which documents of the real main window get the page API: exactly those whose host
and port the capability admits. The bare domain and other ports of admitted hosts stay
without it (the engine's own allow list would let the script in there)."""

import json
import unittest

from harness import PANEL_URL, REPORT_JS, WEB_DOMAIN, WEB_HOST, ProgramCase

# Each page reports what it holds of the page API and what a call answers, then goes on.
# Without the API the call goes straight to the message handler, as a page would have to.
REACH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>reach</title>""" + REPORT_JS + """
<script>
const NEXT = %(next)s;
window.addEventListener("load", async () => {
  const r = {page: location.href, has_api: typeof window.__SHELL__ !== "undefined",
             globals: Object.getOwnPropertyNames(window).filter((n) => n.startsWith("__SHELL"))};
  try {
    r.call = r.has_api
        ? {ok: await window.__SHELL__.core.invoke("plugin:app|version")}
        : await window.webkit.messageHandlers.__shell_ipc.postMessage(
              {cmd: "plugin:app|version", args: {}});
  } catch (e) {
    r.call = {thrown: String(e)};
  }
  await report(r);
  if (NEXT) location.href = NEXT;
});
</script></head><body>reach</body></html>"""

REFUSED = {"err": "Command plugin:app|version not allowed by ACL"}
ADMITTED = {"ok": "1.0.0"}

# In the order visited: the address, and whether the page API belongs there.
PAGES = [
    (PANEL_URL, True),
    (f"https://{WEB_DOMAIN}/reach/bare", False),
    (f"https://{WEB_HOST}:8443/reach/port", False),
    (f"https://x.{WEB_DOMAIN}/reach/subdomain", True),
    (f"https://x.{WEB_DOMAIN}:8443/reach/subdomain-port", False),
    (f"https://www.{WEB_DOMAIN}:443/reach/default-port", True),
    (f"https://{WEB_HOST.upper()}/reach/upper-case", True),
]


class PageApiReachTest(ProgramCase):
    def test_only_admitted_hosts_and_ports_get_the_page_api(self):
        for (url, _), (following, _) in zip(PAGES, PAGES[1:] + [(None, None)]):
            host = url.split("/")[2].split(":")[0].lower()
            path = "/" + url.split("/", 3)[3].split("?")[0]
            self.h.site.page(host, path, REACH_PAGE % {"next": json.dumps(following)})
        proc = self.start(env={"OMBEL_SHARED_SIGNIN": "0"})

        seen = [self.report(proc) for _ in PAGES]
        # The engine writes the default port away and the host in lower case.
        expected_pages = [url.replace(":443/", "/").replace(WEB_HOST.upper(), WEB_HOST)
                          for url, _ in PAGES]
        self.assertEqual([r["page"] for r in seen], expected_pages)
        for r, (_, admitted) in zip(seen, PAGES):
            if admitted:
                self.assertEqual((r["has_api"], r["call"]), (True, ADMITTED), r["page"])
                self.assertEqual(r["globals"], ["__SHELL__", "__SHELL_INTERNALS__"], r["page"])
            else:
                self.assertEqual((r["has_api"], r["globals"], r["call"]), (False, [], REFUSED),
                                 r["page"])


if __name__ == "__main__":
    unittest.main()
