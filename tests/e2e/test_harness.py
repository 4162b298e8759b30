"""The harness itself: the test CA is trusted inside the namespace only, and
every host reaches the local site through the proxy."""

import os
import subprocess
import unittest

from harness import Harness, Reply, SYSTEM_BUNDLE, WEB_HOST


class HarnessTest(unittest.TestCase):
    def test_curl_inside_the_namespace_reaches_the_site_over_tls(self):
        with Harness(program="/usr/bin/curl") as h:
            h.site.page(WEB_HOST, "/hello", "hi from the site")
            h.site.route("www.ombel.ir", "/echo",
                         lambda req: Reply(body=f"{req.method} {req.host} {req.body.decode()}",
                                           content_type="text/plain"))
            code, out, err = h.run(["-sS", f"https://{WEB_HOST}/hello"])
            self.assertEqual((code, out), (0, "hi from the site"), err)
            code, out, err = h.run(["-sS", "-d", "x=1", "https://www.ombel.ir/echo"])
            self.assertEqual((code, out), (0, "POST www.ombel.ir x=1"), err)
            self.assertIn(f"{WEB_HOST}:443", h.proxy.connects)

    def test_the_system_bundle_outside_is_untouched(self):
        with open(SYSTEM_BUNDLE, "rb") as f:
            before = f.read()
        with Harness(program="/usr/bin/curl") as h:
            h.site.page(WEB_HOST, "/", "x")
            env = h.env()
            out = subprocess.run(["curl", "-sS", f"https://{WEB_HOST}/"], env=env,
                                 capture_output=True, text=True)
            self.assertNotEqual(out.returncode, 0, "the test CA must not be trusted outside")
        with open(SYSTEM_BUNDLE, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_refusing_proxy_makes_the_platform_unreachable(self):
        with Harness(program="/usr/bin/curl") as h:
            h.site.page(WEB_HOST, "/", "x")
            h.proxy.refusing = True
            code, _, _ = h.run(["-sS", f"https://{WEB_HOST}/"])
            self.assertNotEqual(code, 0)
            h.proxy.refusing = False
            code, out, _ = h.run(["-sS", f"https://{WEB_HOST}/"])
            self.assertEqual((code, out), (0, "x"))


if __name__ == "__main__":
    unittest.main()
