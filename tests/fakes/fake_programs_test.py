"""Runs the stand-in for real through fake_programs.py."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_programs  # noqa: E402


class FakeProgramsTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="fake-programs-py.")
        self.folder = self._tmp.name
        self.env = dict(os.environ, PATH=self.folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"))

    def tearDown(self):
        self._tmp.cleanup()

    def test_logs_arguments_and_stdin_and_answers(self):
        fake_programs.install(self.folder, "reg", "which")
        fake_programs.answer(self.folder, "reg", exit_code=2, out=b"out\x00put", err=b"oops")
        args = ["query", "", "a b", "new\nline", "ساعت", "-x"]
        done = subprocess.run(["reg", *args], input=b"in\npu\nt", capture_output=True, env=self.env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (2, b"out\x00put", b"oops"))
        done = subprocess.run(["which", "spd-say"], stdin=subprocess.DEVNULL, env=self.env)
        self.assertEqual(done.returncode, 0)
        calls = fake_programs.read_calls(self.folder)
        self.assertEqual([c.name for c in calls], ["reg", "which"])
        self.assertEqual(calls[0].args, [a.encode() for a in args])
        self.assertEqual(calls[0].stdin, b"in\npu\nt")
        self.assertEqual((calls[1].args, calls[1].stdin), ([b"spd-say"], b""))

    def test_signal_answer_and_unfinished_entry(self):
        fake_programs.install(self.folder, "spd-say")
        fake_programs.answer(self.folder, "spd-say", signal="KILL")
        done = subprocess.run(["spd-say"], stdin=subprocess.DEVNULL, env=self.env)
        self.assertEqual(done.returncode, -9)
        self.assertEqual(len(fake_programs.read_calls(self.folder)), 1)
        half = b"call which\npid 3\nargs 1\n4\nab"
        self.assertEqual(fake_programs.parse_calls(b"call x\npid 2\nargs 0\nstdin 0\n\nend\n" + half),
                         [fake_programs.Call("x", [], b"", 2)])


if __name__ == "__main__":
    unittest.main()
