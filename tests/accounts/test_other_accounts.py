"""The program and another account on the same machine.

A second account (PLANTER) prepares a shared sticky temporary folder before the user's program
runs: links as each file the program writes, a named pipe and a /dev/zero link as the sign-out
marker, folders of its own where the program's folders go, a lock held on the sign-in
directory. The program then runs as the user (a third uid) with TMPDIR and OMBEL_SIGNIN_DIR
pointed there through its real environment: the real binary for `--ombel-signout`, and the
download commands in a process of their own (download_probe). After each case no entry outside
the user's own folders has changed, the user's own file that the links point at is untouched,
the run ended within its deadline and its answer is a clear text.

Both uids get passwd entries inside a private mount namespace only (D-Bus and the keyring want
one); nothing of the machine's own configuration changes. Needs root for that and setpriv.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
PROGRAM = os.environ.get("OMBEL_PROGRAM") or os.path.join(REPO, "build", "ombel-timezone")
PROBE = os.environ.get("DOWNLOAD_PROBE") or os.path.join(
    REPO, "build", "tests", "accounts", "download_probe")
WITH_KEYRING = os.path.join(REPO, "tests", "support", "with-keyring")

PLANTER = 4301  # the other account
USER = 4302     # the account the program runs as
PRECIOUS = b"the user's own file\n"


def snapshot(top):
    """Every entry under `top`, links not followed: {path: (owner, what it is and holds)}."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                held = os.readlink(path)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    held = f.read()
            else:
                held = None
            seen[path] = (info.st_uid, stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), held)
    return seen


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("unshare"),
                     "switching accounts needs root, setpriv and unshare")
class OtherAccountsTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="ombel-accounts-")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        os.chmod(self.base, 0o755)
        for name, uid in (("planter", PLANTER), ("user", USER)):
            home = os.path.join(self.base, name)
            os.mkdir(home, 0o700)
            os.chown(home, uid, uid)
        self.passwd = os.path.join(self.base, "passwd")
        self.group = os.path.join(self.base, "group")
        with open("/etc/passwd") as src, open(self.passwd, "w") as out:
            out.write(src.read())
            for name, uid in (("ombel-planter", PLANTER), ("ombel-user", USER)):
                out.write(f"{name}:x:{uid}:{uid}::/nonexistent:/bin/sh\n")
        with open("/etc/group") as src, open(self.group, "w") as out:
            out.write(src.read())
            for name, uid in (("ombel-planter", PLANTER), ("ombel-user", USER)):
                out.write(f"{name}:x:{uid}:\n")
        # The file a planted link points at: the user's own, outside the program's folders.
        self.victim = os.path.join(self.base, "user", "precious.txt")
        with open(self.victim, "wb") as f:
            f.write(PRECIOUS)
        os.chown(self.victim, USER, USER)
        self.empty_bin = os.path.join(self.base, "bin")
        os.mkdir(self.empty_bin, 0o755)

    def as_account(self, uid, argv, env=None, background=False, timeout=60):
        """Runs argv as `uid`, with only the environment given (and an empty PATH folder)."""
        inner = ('mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group && shift 2 && '
                 'exec "$@"')
        variables = {"PATH": self.empty_bin + ":/usr/bin:/bin", "LANG": "C.UTF-8"}
        variables.update(env or {})
        command = ["unshare", "-m", "sh", "-c", inner, "sh", self.passwd, self.group,
                   "setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--",
                   "env", "-i", *[f"{k}={v}" for k, v in variables.items()], *argv]
        if background:
            return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        started = time.monotonic()
        out = subprocess.run(command, capture_output=True, timeout=timeout)
        return (out.returncode, out.stdout.decode("utf-8", "replace"),
                out.stderr.decode("utf-8", "replace"), time.monotonic() - started)

    def sh(self, uid, script, shared):
        code, out, err, _ = self.as_account(
            uid, ["sh", "-ec", script], env={"S": shared, "VICTIM": self.victim, "U": str(USER)})
        self.assertEqual(code, 0, f"preparing as {uid}: {out}{err}")

    def signout(self, shared):
        # Inside a keyring of the user's own, so the sign-out gets as far as the marker.
        return self.as_account(USER, [WITH_KEYRING, PROGRAM, "--ombel-signout"], env={
            "TMPDIR": shared, "OMBEL_SIGNIN_DIR": os.path.join(shared, "signin")})

    def probe(self, slot, name):
        def run(shared):
            # "QUJD" is the chunk "ABC".
            return self.as_account(USER, [PROBE, slot, name, "QUJD"], env={"TMPDIR": shared})
        return run

    def test_hostile_entries(self):
        own = f"ombel-{USER}"
        signed_out = "shared sign-in: signed out (no record)"
        busy = "shared sign-in: sign-out failed (busy)"

        def download_went_to_a_fresh_folder(folder, installer_text):
            def check(shared, code, out, err):
                lines = dict(line.split(" ", 1) for line in out.splitlines())
                fresh = os.path.join(shared, own + "-")
                self.assertTrue(lines["begin"].startswith('ok "' + fresh), out + err)
                self.assertIn(f'/{folder}/', lines["begin"])
                self.assertEqual(lines["chunk"], "ok 3")
                self.assertEqual(lines["install"], "error " + installer_text)
                path = lines["begin"][4:-1]
                info = os.stat(os.path.dirname(os.path.dirname(path)))
                self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (USER, 0o700))
            return check

        def signed_out_line(shared, code, out, err):
            self.assertEqual((code, out.strip()), (0, signed_out), err)

        def busy_line(shared, code, out, err):
            self.assertEqual((code, err.strip().splitlines()[-1]), (2, busy), out + err)

        def user_folder_closed(shared):
            info = os.lstat(os.path.join(shared, "signin"))
            self.assertEqual(info.st_uid, USER)
            self.assertEqual(stat.S_IMODE(info.st_mode) & 0o022, 0)

        world_writable_signin = "mkdir -m 777 $S/signin"
        cases = [
            # name, prepared by the user, planted by the other account, run, check, at most s
            ("link as ombel-update/pkg.deb", None,
             "mkdir -p $S/$U_DIR/ombel-update && chmod -R 777 $S/$U_DIR && "
             "ln -s $VICTIM $S/$U_DIR/ombel-update/pkg.deb",
             self.probe("update", "pkg.deb"),
             download_went_to_a_fresh_folder("ombel-update",
                                             "Failed to start installer: program not found"), 5),
            ("link as ombel-pulvik/Setup.exe", None,
             "mkdir -p $S/$U_DIR/ombel-pulvik && chmod -R 777 $S/$U_DIR && "
             "ln -s $VICTIM $S/$U_DIR/ombel-pulvik/Setup.exe",
             self.probe("pulvik", "Setup.exe"),
             download_went_to_a_fresh_folder("ombel-pulvik", "program not found"), 5),
            ("the user's private folder as a link", None,
             "mkdir -m 777 $S/theirs && ln -s $S/theirs $S/$U_DIR",
             self.probe("update", "pkg.deb"),
             download_went_to_a_fresh_folder("ombel-update",
                                             "Failed to start installer: program not found"), 5),
            ("link as device.lock", world_writable_signin,
             "ln -s $VICTIM $S/signin/device.lock", self.signout, busy_line, 6),
            ("link as signed-out-at", world_writable_signin,
             "ln -s $VICTIM $S/signin/signed-out-at", self.signout, signed_out_line, 3),
            ("named pipe as signed-out-at", world_writable_signin,
             "mkfifo -m 666 $S/signin/signed-out-at", self.signout, signed_out_line, 3),
            ("/dev/zero link as signed-out-at", world_writable_signin,
             "ln -s /dev/zero $S/signin/signed-out-at", self.signout, signed_out_line, 3),
            ("sign-in folder of another account", None,
             "mkdir -m 777 $S/signin", self.signout, busy_line, 3),
            ("world-writable sign-in folder of the user", world_writable_signin, None,
             self.signout, signed_out_line, 3),
            ("group-writable sign-in folder of the user", "mkdir -m 775 $S/signin", None,
             self.signout, signed_out_line, 3),
        ]
        for name, prepare, plant, run, check, deadline in cases:
            with self.subTest(name):
                with open(self.victim, "wb") as f:
                    f.write(PRECIOUS)
                shared = tempfile.mkdtemp(dir=self.base)
                os.chmod(shared, 0o1777)
                if prepare:
                    self.sh(USER, prepare, shared)
                if plant:
                    self.sh(PLANTER, plant.replace("$U_DIR", own), shared)
                before = snapshot(shared)
                code, out, err, seconds = run(shared)
                self.assertLess(seconds, deadline, out + err)
                check(shared, code, out, err)
                after = snapshot(shared)
                # What another account made is as it was; the user's own entries may change.
                for path, entry in before.items():
                    if entry[0] != USER:
                        self.assertEqual(after.get(path), entry, path)
                # Nothing new inside a folder that is not the user's own (beside the user's own
                # folders in the shared temporary folder itself).
                for path in after.keys() - before.keys():
                    parent = os.path.dirname(path)
                    if parent != shared:
                        self.assertEqual(os.lstat(parent).st_uid, USER, path)
                with open(self.victim, "rb") as f:
                    self.assertEqual(f.read(), PRECIOUS)
                if os.path.isdir(os.path.join(shared, "signin")) and prepare:
                    user_folder_closed(shared)

    def test_a_lock_held_on_the_sign_in_directory_costs_no_more_than_the_wait(self):
        for name, abandoned_lock, code, line in (
                ("over an abandoned lock file", True, 2, "sign-out failed (busy)"),
                ("over a free lock", False, 0, "signed out (no record)")):
            with self.subTest(name):
                shared = tempfile.mkdtemp(dir=self.base)
                os.chmod(shared, 0o1777)
                # The user's directory is readable by all, so another account can open it.
                self.sh(USER, "mkdir -m 755 $S/signin" + (
                    " && touch -d '-60 seconds' $S/signin/device.lock" if abandoned_lock else ""),
                    shared)
                holder = self.as_account(PLANTER, ["flock", "-x", os.path.join(shared, "signin"),
                                                   "sleep", "60"], background=True)
                self.addCleanup(lambda p=holder: (p.kill(), p.wait()))
                deadline = time.monotonic() + 10
                while subprocess.run(["flock", "-n", os.path.join(shared, "signin"), "true"]
                                     ).returncode == 0:
                    self.assertLess(time.monotonic(), deadline, "the other account took no lock")
                    time.sleep(0.05)
                got, out, err, seconds = self.signout(shared)
                # The 3 s of the lock's wait, and little more (the keyring's start included).
                self.assertGreaterEqual(seconds, 3.0)
                self.assertLess(seconds, 6.0)
                self.assertEqual(got, code, out + err)
                self.assertIn("shared sign-in: " + line, out + err)
                holder.kill()
                holder.wait()


if __name__ == "__main__":
    unittest.main()
