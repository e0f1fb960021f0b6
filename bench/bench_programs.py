"""The release programs the window benchmarks start, and starting one that prints its address."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop")
)
import window_harness as harness  # noqa: E402

PATHS = (
    ("window", "apps/desktop/quillet-admin-automation"),
    ("web", "apps/web/quillet-admin-web"),
    ("devserver", "devserver/quillet-devserver"),
)


def built_programs(build, who):
    """Paths of the programs in `build`; stops the run when one is missing."""
    programs = {name: os.path.join(build, path) for name, path in PATHS}
    for path in programs.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"{who}: {path} is not built")
    return programs


def start(args, who):
    """The process, the address it printed first, and the seconds until it did."""
    started = time.perf_counter()
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline().strip()
    if not line.startswith("http://127.0.0.1:"):
        process.kill()
        sys.exit(f"{who}: {os.path.basename(args[0])} printed {line!r}")
    return process, line, time.perf_counter() - started


@contextlib.contextmanager
def signed_in_window(program, server, email, password, still, who):
    """The window (its own Xvfb, driven by WebKitWebDriver) signed in to `server`, and its home;
    `still` asks for reduced motion, which stills the backdrop."""
    home = tempfile.mkdtemp(prefix="quillet-bench-home-")
    if still:
        harness.prefer_reduced_motion(home)
    window = harness.Window(program, home=home)
    try:
        signed = window.session.invoke(
            "admin_login",
            json.dumps({"serverUrl": server, "email": email, "masterPassword": password}),
        )
        if "ok" not in signed:
            sys.exit(f"{who}: sign-in in the window: {signed}")
        yield window, home
    finally:
        window.close()
        shutil.rmtree(home, ignore_errors=True)
