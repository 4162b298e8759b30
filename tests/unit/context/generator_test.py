#!/usr/bin/env python3
"""The context generator: hosts come from its arguments, and broken configuration stops it."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("OMBEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../.."))
CONFIG = os.path.join(SOURCE, "config")
GENERATOR = os.path.join(CONFIG, "generate_context.py")


class Generator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.manifests = os.path.join(self.dir, "manifests")
        shutil.copytree(os.path.join(CONFIG, "manifests"), self.manifests)
        self.asset = os.path.join(self.dir, "index.html.br")
        with open(self.asset, "wb") as f:
            f.write(bytes([0x0F, 0x02, 0x80, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x03]))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_generator(self, domain="example.test", host="app.example.test",
                      extra="www.example.test"):
        out = os.path.join(self.dir, "out.cpp")
        args = [sys.executable, GENERATOR,
                "--app", os.path.join(CONFIG, "app.json"),
                "--capability", os.path.join(CONFIG, "capability.json"),
                "--icon", os.path.join(SOURCE, "desktop-icons", "icon.ico"),
                "--asset", "/index.html=" + self.asset,
                "--web-domain", domain, "--web-host", host, "--extra-host", extra,
                "--output", out]
        for name in sorted(os.listdir(self.manifests)):
            args += ["--manifest", os.path.join(self.manifests, name)]
        result = subprocess.run(args, capture_output=True, text=True)
        source = None
        if result.returncode == 0:
            with open(out, encoding="utf-8") as f:
                source = f.read()
        return result, source

    def edit_manifest(self, name, change):
        path = os.path.join(self.manifests, name)
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        change(data)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def test_hosts_come_from_the_arguments(self):
        result, source = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)
        for pattern in ('"https://app.example.test"sv', '"https://www.example.test"sv',
                        '"https://*.example.test"sv'):
            self.assertIn(pattern, source)
        self.assertNotIn("ombel.ir", source)

    def test_misnamed_permission_stops_the_build(self):
        def rename(data):
            data["permissions"][0]["identifier"] = "allow-something-else"
        self.edit_manifest("core-event.json", rename)
        result, _ = self.run_generator()
        self.assertEqual(result.returncode, 1)
        self.assertIn("should be named", result.stderr)

    def test_permission_with_two_commands_stops_the_build(self):
        def widen(data):
            data["permissions"][0]["commands"]["allow"].append("emit_to")
        self.edit_manifest("core-event.json", widen)
        result, _ = self.run_generator()
        self.assertEqual(result.returncode, 1)
        self.assertIn("exactly one command", result.stderr)

    def test_unknown_group_member_stops_the_build(self):
        def add_member(data):
            data["default"]["permissions"].append("core:clipboard:default")
        self.edit_manifest("core.json", add_member)
        result, _ = self.run_generator()
        self.assertEqual(result.returncode, 1)
        self.assertIn("core:clipboard", result.stderr)

    def test_missing_manifest_stops_the_build(self):
        os.remove(os.path.join(self.manifests, "core-tray.json"))
        result, _ = self.run_generator()
        self.assertEqual(result.returncode, 1)
        self.assertIn("core:tray", result.stderr)


if __name__ == "__main__":
    unittest.main()
