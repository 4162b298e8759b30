"""End-to-end harness: the real program under Xvfb with real WebKitGTK.

Every https request of the program goes through a loopback CONNECT proxy to a
local TLS server that plays the platform's hosts. The test CA is trusted only
inside a private mount namespace, where a bundle holding the system roots and
the test CA is bound over the system bundle. A private D-Bus session with an
unlocked keyring serves the credential store. Nothing leaves loopback.
"""

import json
import os
import queue
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
WEB_HOST = os.environ.get("OMBEL_WEB_HOST", "app.ombel.ir")
WEB_DOMAIN = os.environ.get("OMBEL_WEB_DOMAIN", "ombel.ir")
PANEL_URL = f"https://{WEB_HOST}/app/timezone?standalone=1&sv=1.0.0.13"


def _run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_test_ca(folder, hosts):
    """Writes ca.pem, server.pem and server.key for `hosts` into folder."""
    ca_key = os.path.join(folder, "ca.key")
    ca_pem = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    pem = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
          "-subj", "/CN=Ombel e2e test CA", "-keyout", ca_key, "-out", ca_pem,
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    _run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={hosts[0]}",
          "-keyout", key, "-out", csr])
    sans = ",".join(("IP:" if h.replace(".", "").isdigit() else "DNS:") + h for h in hosts)
    with open(ext, "w") as f:
        f.write(f"subjectAltName={sans}\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    _run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
          "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", pem])
    return ca_pem, pem, key


class Request:
    """One request as the site saw it."""

    def __init__(self, method, host, path, headers, body):
        self.method, self.host, self.path = method, host, path
        self.headers, self.body = headers, body

    @property
    def url_path(self):
        return urllib.parse.urlsplit(self.path).path

    @property
    def query(self):
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

    def json(self):
        return json.loads(self.body.decode("utf-8"))


class Reply:
    """An answer of the site; with `burst` set the body goes out that many bytes
    at a time, `pause` seconds apart, as a slow download would; with `cut_after`
    set the connection closes after that many bytes of the announced body."""

    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8",
                 headers=None, delay=0.0, burst=0, pause=0.0, cut_after=None):
        self.status, self.content_type, self.delay = status, content_type, delay
        self.burst, self.pause, self.cut_after = burst, pause, cut_after
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = headers or {}


class Site:
    """The platform's web origin and sign-in service, scripted by each test.

    Routes are keyed by (host, path); a handler takes a Request and gives a
    Reply. Pages report back with POST /__report (JSON), collected in order.
    """

    def __init__(self):
        self._routes = {}
        self._lock = threading.Lock()
        self.requests = []
        self.reports = queue.Queue()
        self._drivers = {}

    def route(self, host, path, handler):
        with self._lock:
            self._routes[(host, path)] = handler

    def page(self, host, path, html, **kw):
        self.route(host, path, lambda _req: Reply(body=html, **kw))

    def driver(self, channel):
        """The driver of the pages that run DRIVER_JS with this channel name."""
        with self._lock:
            if channel not in self._drivers:
                self._drivers[channel] = PageDriver(channel)
            return self._drivers[channel]

    def handle(self, req):
        with self._lock:
            self.requests.append(req)
            handler = self._routes.get((req.host, req.url_path))
        if req.url_path.startswith("/__drive/"):
            channel = (req.query.get("ch") or [""])[0]
            return self.driver(channel).serve(req)
        if req.url_path == "/__report" and req.method == "POST":
            try:
                self.reports.put(req.json())
            except ValueError:
                self.reports.put({"unparsable": req.body.decode("utf-8", "replace")})
            return Reply(204, headers={"Access-Control-Allow-Origin": "*"})
        if handler is None:
            return Reply(404, "not found", "text/plain")
        return handler(req)

    def wait_report(self, predicate=lambda r: True, timeout=30.0):
        """The next report that predicate accepts; earlier ones are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no matching report from the page")
            try:
                report = self.reports.get(timeout=left)
            except queue.Empty:
                continue
            if predicate(report):
                return report

    def requests_to(self, path):
        with self._lock:
            return [r for r in self.requests if r.url_path == path]


class PageDriver:
    """Runs steps in a page: shell commands through the page API, or script.

    The page (driver_js) polls GET /__drive/next?ch=NAME&after=ID for the first
    step after the last one it ran, and posts each outcome to
    /__drive/answer?ch=NAME. A step stays on offer until it is answered, so a
    poll lost on the way is simply made again; a page that loads again under
    the same channel picks up the next step.
    """

    def __init__(self, channel):
        self.channel = channel
        self._pending = []  # steps not yet answered, in order
        self._answers = {}
        self._cond = threading.Condition()
        self._next_id = 0
        self._handed = set()
        self.polls = 0

    def serve(self, req):
        if req.url_path == "/__drive/next":
            after = int((req.query.get("after") or ["0"])[0])
            with self._cond:
                self.polls += 1
                self._cond.notify_all()
                found = self._cond.wait_for(
                    lambda: next((s for s in self._pending if s["id"] > after), None), 20)
                step = found or {"wait": True}
                if found:
                    self._handed.add(found["id"])
            return Reply(body=json.dumps(step), content_type="application/json")
        answer = req.json()
        with self._cond:
            self._answers[answer["id"]] = answer
            self._pending = [s for s in self._pending if s["id"] != answer["id"]]
            self._cond.notify_all()
        return Reply(204)

    def wait_ready(self, timeout=30.0):
        """Waits until a page of this channel has asked for a step."""
        with self._cond:
            if not self._cond.wait_for(lambda: self.polls > 0, timeout):
                raise TimeoutError(f"no page polled channel {self.channel}")

    def _put(self, step):
        with self._cond:
            self._next_id += 1
            step["id"] = self._next_id
            self._pending.append(step)
            self._cond.notify_all()
        return step["id"]

    def _run(self, step, timeout):
        sid = self._put(step)
        with self._cond:
            if not self._cond.wait_for(lambda: sid in self._answers, timeout):
                handed = "handed to the page" if sid in self._handed else "never fetched"
                raise TimeoutError(f"no answer on channel {self.channel} to {step} ({handed})")
            return self._answers.pop(sid)

    def invoke(self, cmd, args=None, timeout=30.0):
        """(True, value) when the command resolved, (False, error text) when it rejected."""
        answer = self._run({"cmd": cmd, "args": args or {}}, timeout)
        if "page_error" in answer:
            raise AssertionError(f"the page could not invoke: {answer['page_error']}")
        return ("ok" in answer, answer.get("ok", answer.get("err")))

    def send(self, cmd, args=None):
        """Hands the page a command without waiting for its answer (for one that ends the page)."""
        self._put({"cmd": cmd, "args": args or {}})

    def eval(self, js, timeout=30.0):
        """The JSON value of the expression `js` in the page."""
        answer = self._run({"js": js}, timeout)
        if "page_error" in answer:
            raise AssertionError(f"script failed in the page: {answer['page_error']}")
        return answer.get("ok")


def _handler_class(site, default_host):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in separate writes; with Nagle's algorithm the second waits
        # for the client's delayed ACK, about 40 ms on every answer.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def _serve(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            host = (self.headers.get("Host") or default_host).split(":")[0].lower()
            path = self.path
            if path.startswith("http://") or path.startswith("https://"):
                parts = urllib.parse.urlsplit(path)
                host = parts.hostname or host
                path = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
            req = Request(self.command, host, path, dict(self.headers.items()), body)
            reply = site.handle(req)
            if reply.delay:
                time.sleep(reply.delay)
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            self.send_header("Cache-Control", "no-store")
            for k, v in reply.headers.items():
                self.send_header(k, v)
            self.end_headers()
            if self.command == "HEAD":
                return
            body = reply.body if reply.cut_after is None else reply.body[:reply.cut_after]
            step = reply.burst or len(body) or 1
            for at in range(0, len(body), step):
                if at:
                    time.sleep(reply.pause)
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
            if reply.cut_after is not None:
                self.close_connection = True

        do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _serve

        def do_OPTIONS(self):
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin", "*"))
            self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # The default backlog of 5 drops connections when a page opens several at
    # once, which the page sees as a failed fetch.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer (a window closing) is no fault of the site.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


class ConnectProxy:
    """A loopback proxy: CONNECT goes to the TLS site, plain requests to the http site.

    With `refusing` set it drops every connection at once, which the web view
    sees as the platform being unreachable; with `tunnel_status` set (502) it
    answers every tunnel request with that HTTP status, as a proxy does when the
    origin is down.
    """

    def __init__(self, tls_port, http_port):
        self.tls_port, self.http_port = tls_port, http_port
        self.refusing = False
        self.refused = 0  # connections dropped while refusing
        self.tunnel_status = None
        self.tunnels_refused = 0
        self.connects = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(64)
        self.port = self._sock.getsockname()[1]
        self._stop = False
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._stop = True
        self._sock.close()

    def _accept(self):
        while not self._stop:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.refusing:
                self.refused += 1
                conn.close()
                return
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk:
                    conn.close()
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            method, target = line.split(" ")[:2]
            if method == "CONNECT" and self.tunnel_status:
                self.tunnels_refused += 1
                conn.sendall(f"HTTP/1.1 {self.tunnel_status} Bad Gateway\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n".encode())
                conn.close()
                return
            if method == "CONNECT":
                self.connects.append(target)
                upstream = socket.create_connection(("127.0.0.1", self.tls_port))
                upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                rest = head.split(b"\r\n\r\n", 1)[1]
                if rest:
                    upstream.sendall(rest)
            else:
                upstream = socket.create_connection(("127.0.0.1", self.http_port))
                upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                upstream.sendall(head)
            self._pipe(conn, upstream)
        except OSError:
            conn.close()

    @staticmethod
    def _pipe(a, b):
        socks = [a, b]
        try:
            while True:
                ready, _, _ = select.select(socks, [], [], 60)
                if not ready:
                    return
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (b if s is a else a).sendall(data)
        except OSError:
            pass
        finally:
            a.close()
            b.close()


class Display:
    """Xvfb with openbox, so window states are real.

    Xvfb picks a free display itself (-displayfd), so suites running at the
    same time never share one; openbox tells us when it manages windows.
    """

    def __init__(self, folder):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "1600x1000x24", "-nolisten", "tcp"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.wm = None
        number = b""
        with os.fdopen(read_end, "rb") as announced:
            ready, _, _ = select.select([announced], [], [], 30)
            if ready:
                number = announced.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("could not start Xvfb")
        self.name = ":" + number.decode()
        ready_file = os.path.join(folder, "wm-ready")
        env = dict(os.environ, DISPLAY=self.name)
        self.wm = subprocess.Popen(["openbox", "--startup", f"touch {ready_file}"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(ready_file), timeout=20, step=0.05):
            self.close()
            raise RuntimeError("openbox did not start")

    def close(self):
        for p in (self.wm, self.proc):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


class Keyring:
    """A private D-Bus session bus with an unlocked gnome-keyring."""

    def __init__(self, home, runtime_dir):
        # Services the bus starts on demand (the accessibility bus among them)
        # put their sockets under XDG_RUNTIME_DIR: a private one keeps
        # concurrent suites from taking over each other's.
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], check=True, capture_output=True, text=True,
                             env=dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, HOME=home))
        lines = out.stdout.split()
        self.address, self.pid = lines[0], int(lines[1])
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, HOME=home)
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                       input=b"e2e-keyring", env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


class Harness:
    """Everything one end-to-end test needs; use as a context manager."""

    HOSTS = [WEB_HOST, f"www.{WEB_DOMAIN}", f"*.{WEB_DOMAIN}", WEB_DOMAIN,
             "evil.example", "127.0.0.1", "localhost"]

    @staticmethod
    def default_program():
        return os.environ.get("OMBEL_PROGRAM") or os.path.join(REPO, "build", "ombel-timezone")

    def __init__(self, program=None):
        self.program = program or self.default_program()
        self.tmp = tempfile.mkdtemp(prefix="ombel-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.signin_dir = os.path.join(self.tmp, "signin")
        self.fake_bin = os.path.join(self.tmp, "bin")
        for d in (self.home, self.signin_dir, self.fake_bin):
            os.makedirs(d)
        self.site = Site()
        ca, cert, key = make_test_ca(self.tmp, self.HOSTS)
        self.ca_file = ca
        self.bundle = os.path.join(self.tmp, "bundle.pem")
        with open(self.bundle, "w") as out:
            with open(SYSTEM_BUNDLE) as sys_bundle:
                out.write(sys_bundle.read())
            with open(ca) as test_ca:
                out.write(test_ca.read())
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self._https = _Server(("127.0.0.1", 0), _handler_class(self.site, WEB_HOST))
        self._https.socket = ctx.wrap_socket(self._https.socket, server_side=True)
        self._http = _Server(("127.0.0.1", 0), _handler_class(self.site, WEB_HOST))
        for srv in (self._https, self._http):
            threading.Thread(target=srv.serve_forever, daemon=True).start()
        self.proxy = ConnectProxy(self._https.server_address[1], self._http.server_address[1])
        self.display = None
        self.keyring = None
        self.procs = []

    # -- services --------------------------------------------------------
    def start_display(self):
        if self.display is None:
            self.display = Display(self.tmp)
        return self.display

    def start_keyring(self):
        if self.keyring is None:
            self.keyring = Keyring(self.home, os.path.join(self.tmp, "runtime"))
        return self.keyring

    def install_fakes(self, *names):
        """Puts the stand-in program under each name first on the program's PATH."""
        fake = os.path.join(REPO, "tests", "fakes", "fake-program")
        for name in names:
            target = os.path.join(self.fake_bin, name)
            if not os.path.exists(target):
                os.symlink(fake, target)

    # -- the program -----------------------------------------------------
    def env(self, extra=None):
        env = {
            "PATH": self.fake_bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
            "TMPDIR": os.path.join(self.tmp, "tmp"),
            "OMBEL_SIGNIN_DIR": self.signin_dir,
            "https_proxy": f"http://127.0.0.1:{self.proxy.port}",
            "http_proxy": f"http://127.0.0.1:{self.proxy.port}",
            "no_proxy": "",
            "LANG": "C.UTF-8",
            "FAKE_DIR": self.fake_bin,
        }
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(env["TMPDIR"], exist_ok=True)
        if self.display:
            env["DISPLAY"] = self.display.name
        if self.keyring:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.keyring.address
        env.update(extra or {})
        return env

    def command(self, args):
        """The program's command line inside a mount namespace trusting the test CA."""
        inner = 'mount --bind "$0" ' + SYSTEM_BUNDLE + ' && exec "$@"'
        return ["unshare", "-m", "sh", "-c", inner, self.bundle, self.program, *args]

    def start(self, args=(), env=None):
        """Starts the program; its standard error goes to a log file."""
        log = open(os.path.join(self.tmp, f"program-{len(self.procs)}.log"), "wb")
        proc = subprocess.Popen(self.command(list(args)), env=self.env(env),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        proc.log_path = log.name
        log.close()
        self.procs.append(proc)
        return proc

    def run(self, args=(), env=None, timeout=60):
        """Runs the program to its end; gives (exit code, stdout, stderr)."""
        out = subprocess.run(self.command(list(args)), env=self.env(env),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return out.returncode, out.stdout.decode("utf-8", "replace"), out.stderr.decode(
            "utf-8", "replace")

    @staticmethod
    def log_of(proc):
        with open(proc.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(5)

    def _x(self, *args):
        # UTF-8 so that xprop prints titles as text rather than escapes.
        env = dict(os.environ, DISPLAY=self.display.name, LANG="C.UTF-8")
        return subprocess.run(list(args), env=env, capture_output=True, text=True).stdout

    def client_windows(self):
        """{window id: title} of the managed windows, titles from _NET_WM_NAME (UTF-8),
        which also holds titles that the legacy WM_NAME cannot carry."""
        listed = self._x("xprop", "-root", "_NET_CLIENT_LIST")
        windows = {}
        if "#" not in listed:
            return windows
        for wid in listed.split("#", 1)[1].replace(",", " ").split():
            line = self._x("xprop", "-id", wid, "_NET_WM_NAME")
            title = ""
            if "=" in line:
                title = json.loads(line.split("=", 1)[1].strip())
            windows[wid] = title
        return windows

    def window_titles(self):
        return [t for t in self.client_windows().values() if t]

    def window_state(self, wid):
        """The _NET_WM_STATE atoms of a window, e.g. {"_NET_WM_STATE_MAXIMIZED_VERT"}."""
        line = self._x("xprop", "-id", wid, "_NET_WM_STATE")
        if "=" not in line:
            return set()
        return {atom.strip() for atom in line.split("=", 1)[1].split(",") if atom.strip()}

    def window_ids(self, title):
        """Ids of the managed windows whose title is exactly `title`."""
        return [wid for wid, t in self.client_windows().items() if t == title]

    def window_facts(self, wid):
        """What the window manager shows of a window: size, states, frame, focus."""
        size = {}
        for line in self._x("xwininfo", "-id", wid).splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                size[key.lower()] = int(value)
        states = self.window_state(wid)
        extents = self._x("xprop", "-id", wid, "_NET_FRAME_EXTENTS").split("=", 1)[-1]
        frame = [int(n) for n in extents.replace(",", " ").split() if n.isdigit()]
        active = self._x("xprop", "-root", "_NET_ACTIVE_WINDOW").split("#")[-1].strip()
        return {
            "width": size.get("width"), "height": size.get("height"),
            "maximized": {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= states,
            "fullscreen": "_NET_WM_STATE_FULLSCREEN" in states,
            "decorated": any(frame),
            "active": active.startswith("0x") and int(active, 16) == int(wid, 0),
        }

    @staticmethod
    def _gi_python():
        for candidate in (os.environ.get("OMBEL_GI_PYTHON"), sys.executable, "/usr/bin/python3"):
            if candidate and subprocess.run([candidate, "-c", "import gi"],
                                            capture_output=True).returncode == 0:
                return candidate
        raise RuntimeError("no python3 with PyGObject (python3-gi) for the accessibility tree")

    def accessible_nodes(self):
        """Every node of the accessibility trees on the display (needs start_keyring's bus)."""
        env = dict(os.environ, DISPLAY=self.display.name,
                   DBUS_SESSION_BUS_ADDRESS=self.keyring.address)
        out = subprocess.run([self._gi_python(), os.path.join(HERE, "a11y_dump.py")], env=env,
                             capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]

    def close(self):
        for p in self.procs:
            try:
                self.stop(p)
            except (ProcessLookupError, PermissionError):
                pass
        self.proxy.close()
        for srv in (self._https, self._http):
            srv.shutdown()
            srv.server_close()
        if self.display:
            self.display.close()
        if self.keyring:
            self.keyring.close()
        if not os.environ.get("OMBEL_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(predicate, timeout=10.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# A snippet for panel pages: report(obj) posts JSON back to the site.
REPORT_JS = """
<script>
function report(obj) {
  return fetch('/__report', {method: 'POST', body: JSON.stringify(obj),
                             headers: {'Content-Type': 'application/json'}});
}
</script>
"""


def driver_js(channel):
    """A snippet for panel pages: runs the steps of site.driver(channel)."""
    return """
<script>
(function () {
  var ch = encodeURIComponent(%s), last = 0;
  function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function post(obj) {
    for (var i = 0; i < 10; i++) {
      try {
        var r = await fetch('/__drive/answer?ch=' + ch, {method: 'POST', keepalive: true,
                            body: JSON.stringify(obj)});
        if (r.ok) return;
      } catch (e) {}
      await pause(300);
    }
  }
  async function run(step) {
    if (step.js !== undefined) {
      try { return {id: step.id, ok: await (0, eval)(step.js)}; }
      catch (e) { return {id: step.id, page_error: String(e)}; }
    }
    var shell = window.__SHELL__;
    if (!shell || !shell.core) return {id: step.id, page_error: 'no page API'};
    try { return {id: step.id, ok: await shell.core.invoke(step.cmd, step.args)}; }
    catch (e) { return {id: step.id, err: e}; }
  }
  async function loop() {
    for (;;) {
      var step;
      try {
        step = await (await fetch('/__drive/next?ch=' + ch + '&after=' + last)).json();
      } catch (e) {
        await pause(300);
        continue;
      }
      if (step.wait) continue;
      last = step.id;
      await post(await run(step));
    }
  }
  loop();
})();
</script>
""" % json.dumps(channel)


# Page-side helpers for scenario pages: call(cmd, args) gives {ok: answer} or
# {err: text} through the page API, sleep(ms) waits.
CALL_JS = """
<script>
async function call(cmd, args) {
  try {
    return {ok: await window.__SHELL__.core.invoke(cmd, args)};
  } catch (e) {
    return {err: typeof e === "string" ? e : "not a string: " + String(e)};
  }
}
function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
</script>
"""


class ProgramCase(unittest.TestCase):
    """A test with its own harness and display; programs it starts are stopped at its end."""

    def setUp(self):
        self.h = Harness()
        self.addCleanup(self.h.close)
        self.h.start_display()

    def start(self, args=(), env=None):
        proc = self.h.start(args, env=env)
        self.addCleanup(self.h.stop, proc)
        return proc

    def report(self, proc, predicate=lambda r: True, timeout=40):
        try:
            return self.h.site.wait_report(predicate, timeout=timeout)
        except TimeoutError:
            self.fail("no report from the page; program log:\n" + self.h.log_of(proc))

    def wait_exit(self, proc, timeout):
        """The exit code and the monotonic time it was seen; fails when the program runs on."""
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            if time.monotonic() > deadline:
                self.fail("the program did not end; its log:\n" + self.h.log_of(proc))
            time.sleep(0.02)
        return proc.returncode, time.monotonic()
