"""Runs quillet-admin-cli against the dev server (or a fake one) in a private data folder.

Only the Python standard library.
"""
import contextlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from window_harness import Failure, check, check_equal  # noqa: E402, F401

CLI = os.environ.get("QUILLET_ADMIN_CLI", "")
DEVSERVER = os.environ.get("QUILLET_DEVSERVER", "")
DEMO_EMAIL = "admin@acme.test"
DEMO_PASSWORD = "correct horse battery staple"


class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def json(self):
        try:
            return json.loads(self.out)
        except ValueError as e:
            raise Failure(f"not JSON on stdout ({e}): {self.out[:400]!r}; stderr {self.err!r}")

    def __repr__(self):
        return f"exit {self.status}, stdout {self.out[:300]!r}, stderr {self.err[-600:]!r}"


class Home:
    """A private HOME and data folder, and a password file the way the manual asks for."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quillet-cli-")
        self.path = self.dir.name
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path,
            "XDG_DATA_HOME": os.path.join(self.path, "data"),
        }
        self.password_file = self.file("password", DEMO_PASSWORD + "\n", 0o600)

    def file(self, name, text, mode=0o600):
        path = os.path.join(self.path, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def run(self, *args, stdin=None, timeout=300):
        done = subprocess.run(
            [CLI, *args],
            input=stdin,
            capture_output=True,
            text=True,
            env=self.env,
            timeout=timeout,
            stdin=None if stdin is not None else subprocess.DEVNULL,
        )
        return Result(done.returncode, done.stdout, done.stderr)

    def start(self, *args):
        return subprocess.Popen(
            [CLI, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=self.env,
        )

    def close(self):
        self.dir.cleanup()


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A request handler that writes no request log."""

    def log_message(self, *args):
        pass


class LoopbackHttp:
    """A request handler class served on a free loopback port, until close()."""

    def __init__(self, handler):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def expect(result, status, what):
    if result.status != status:
        raise Failure(f"{what}: expected exit {status}, got {result!r}")
    return result


@contextlib.contextmanager
def dev_server(seed="demo"):
    """The dev server on a store file (so tamper-audit can reach it) with its fixture file;
    yields (address, store path, fixtures)."""
    with tempfile.TemporaryDirectory(prefix="quillet-cli-server-") as folder:
        db = os.path.join(folder, "store.db")
        fixtures = os.path.join(folder, "fixtures.json")
        server = subprocess.Popen(
            [DEVSERVER, "--port", "0", "--seed", seed, "--db", db, "--fixtures", fixtures],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        try:
            address = server.stdout.readline().strip()
            check(address.startswith("http://127.0.0.1:"), f"dev server address: {address!r}")
            with open(fixtures) as f:
                yield address, db, json.load(f)
        finally:
            server.terminate()
            server.wait()


def sign_in_args(address, home):
    return ["--server", address, "--email", DEMO_EMAIL, "--password-file", home.password_file]


def run_cases(cases):
    """Entry point: `script.py <case>`."""
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in cases:
        print(f"usage: {sys.argv[0]} {{{','.join(cases)}}}")
        sys.exit(2)
    check(CLI, "QUILLET_ADMIN_CLI not set")
    try:
        cases[name]()
    except Failure as failure:
        print(f"FAILED {name}: {failure}")
        sys.exit(1)
    print(f"passed {name}")
