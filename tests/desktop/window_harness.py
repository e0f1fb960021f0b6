"""Runs the real window under a private Xvfb and drives it with WebKitWebDriver.

Only the Python standard library: the W3C WebDriver HTTP API is plain JSON over HTTP.
"""
import base64
import ctypes
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, what, limit=60.0, step=0.1):
    """Polls for a state the program reaches by itself; the limit only stops a hang."""
    deadline = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up waiting for {what}")
        time.sleep(step)


def _in_asan_shadow(start, end):
    # The address sanitizer's shadow (x86-64 layout): its own state bytes, never program data.
    return start >= 0x7FFF7000 and end <= 0x10007FFF8000


_PAGE = os.sysconf("SC_PAGE_SIZE")
# One read of the target's memory: large, so that finding the needles costs little per byte.
_CHUNK = 64 << 20
# The kernel's PAGEMAP_SCAN request (Linux 6.7 and later): the runs of pages in a range with
# given properties, found by the kernel itself. Pages in memory or swapped out hold data; a
# page still mapped to the shared zero page (a read of memory never written, ours included)
# and a page never touched read as zeros.
_PAGEMAP_SCAN = 0xC0606610
_IS_PRESENT, _IS_SWAPPED, _IS_PFNZERO = 1 << 3, 1 << 4, 1 << 5
_SCAN_ARG = struct.Struct("12Q")
_REGION = struct.Struct("3Q")
_REGIONS = 4096
# The fallback's test, from /proc/PID/pagemap: the high byte of each page's entry, bit 7 in
# memory and bit 6 swapped out (a zero page counts as in memory there).
_BACKED = re.compile(rb"[\x40-\xff]+")


def _mappings(pid):
    """(start, end, maps line, resident-or-swapped bytes) of each mapping, from smaps."""
    found = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if line[0] in "0123456789abcdef" and "-" in line.split(" ", 1)[0]:
                start, end = (int(x, 16) for x in line.split(" ", 1)[0].split("-"))
                found.append([start, end, line.rstrip("\n"), 0])
            elif line.startswith(("Rss:", "Swap:")):
                found[-1][3] += int(line.split()[1]) * 1024
    return found


def _scanned_runs(pagemap, start, end):
    """The runs of data pages in [start, end) as the kernel finds them; None when it cannot."""
    regions = ctypes.create_string_buffer(_REGION.size * _REGIONS)
    runs = []
    at = start
    while at < end:
        request = bytearray(
            _SCAN_ARG.pack(
                _SCAN_ARG.size,
                0,
                at,
                end,
                0,
                ctypes.addressof(regions),
                _REGIONS,
                0,
                _IS_PFNZERO,
                _IS_PFNZERO,
                _IS_PRESENT | _IS_SWAPPED,
                _IS_PRESENT | _IS_SWAPPED,
            )
        )
        try:
            filled = fcntl.ioctl(pagemap.fileno(), _PAGEMAP_SCAN, request, True)
        except OSError:
            return None
        for i in range(filled):
            first, last, _ = _REGION.unpack_from(regions, i * _REGION.size)
            if runs and runs[-1][1] == first:
                runs[-1] = (runs[-1][0], last)
            else:
                runs.append((first, last))
        walked = _SCAN_ARG.unpack(request)[4]
        if walked <= at:
            break
        at = walked
    return runs


def _backed_runs(pagemap, start, end):
    """(start, end) of the runs of pages in [start, end) that hold data: in memory or swapped
    out. A page never touched reads as zeros (or as its file) and is not read at all."""
    runs = _scanned_runs(pagemap, start, end)
    if runs is not None:
        return runs
    runs = []
    step = _CHUNK // 8 * _PAGE  # pagemap entries read at a time, as address space
    for at in range(start, end, step):
        upto = min(end, at + step)
        pagemap.seek(at // _PAGE * 8)
        entries = pagemap.read((upto - at) // _PAGE * 8)
        for run in _BACKED.finditer(entries[7::8]):
            first, last = at + run.start() * _PAGE, at + run.end() * _PAGE
            if runs and runs[-1][1] == first:
                runs[-1] = (runs[-1][0], last)
            else:
                runs.append((first, last))
    return runs


def count_in_memory(pid, needles, sanitized=False, where=None):
    """How often each needle occurs in the memory of `pid` that can hold its data (read as
    root would, through /proc/PID/mem): every readable mapping except device memory and files
    mapped read-only, and of those only the pages in memory or swapped out. `where`, if given,
    collects each hit's needle, address and mapping. Raises Failure when the memory cannot be
    read at all."""
    counts = [0] * len(needles)
    longest = max(len(n) for n in needles)
    total = 0
    try:
        maps = _mappings(pid)
        mem = open(f"/proc/{pid}/mem", "rb", buffering=0)
        pagemap = open(f"/proc/{pid}/pagemap", "rb", buffering=0)
    except OSError as error:
        raise Failure(f"cannot read the memory of process {pid}: {error}") from None
    with mem, pagemap:
        for start, end, line, backed in maps:
            fields = line.split()
            if not fields[1].startswith("r"):
                continue
            if sanitized and _in_asan_shadow(start, end):
                continue
            # Device memory (the GPU's) and files mapped read-only hold no program data.
            path = fields[5] if len(fields) > 5 else ""
            if path.startswith("/dev/") or (path.startswith("/") and "w" not in fields[1]):
                continue
            # Shared memory may hold what another process wrote and this one never touched.
            if fields[1][3] == "s":
                runs = [(start, end)]
            elif backed == 0:
                continue
            else:
                runs = _backed_runs(pagemap, start, end)
            for run_start, run_end in runs:
                total += _count_in_run(
                    mem, run_start, run_end, needles, counts, longest, where, line
                )
    check(total > 0, f"nothing of process {pid}'s memory could be read")
    return counts


def _count_in_run(mem, start, end, needles, counts, longest, where, line):
    """Adds the needles found in [start, end) to `counts`; answers the bytes read."""
    total = 0
    at = start
    while at < end:
        want = min(_CHUNK, end - at)
        try:
            mem.seek(at)
            data = mem.read(want)
        except OSError:
            break  # a guard page or vvar
        if not data:
            break
        total += len(data)
        final = at + len(data) >= end or len(data) < want
        for i, needle in enumerate(needles):
            found = data.find(needle)
            while found >= 0:
                # A hit starting in the overlap is counted with the next chunk.
                if final or found < len(data) - (longest - 1):
                    counts[i] += 1
                    if where is not None:
                        where.append((i, hex(at + found), line))
                found = data.find(needle, found + 1)
        if final:
            break
        at += len(data) - (longest - 1) if len(data) > longest else len(data)
    return total


def program_processes(program, home):
    """Pids of `program` started with HOME=home (the driver starts it, not us)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if exe == os.path.realpath(program) and f"HOME={home}".encode() in env:
            found.append(int(pid))
    return found


def prefer_reduced_motion(home):
    """Writes GTK's animations setting into `home`: the page sees it as prefers-reduced-motion."""
    folder = os.path.join(home, ".config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as out:
        out.write("[Settings]\ngtk-enable-animations=0\n")


def child_processes(pid):
    """(pid, name) of the direct children of `pid`."""
    found = []
    for child in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{child}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        if int(stat[stat.rindex(")") + 2 :].split()[1]) == pid:
            found.append((int(child), name))
    return found


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.status, self.error, self.message = status, error, message


class Session:
    def __init__(self, base):
        self.base = base

    def call(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self.base + path, data=data, method=method, headers={"Content-Type": "application/json"}
        )
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            value = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError(error.code, value.get("error"), value.get("message")) from None

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, name, args="{}"):
        """Calls a command through window.__quillet; answers {"ok": value} or {"err": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            f"window.__quillet.invoke({json.dumps(name)}, {args}).then("
            "  (value) => done({ok: value}),"
            "  (error) => done({err: error.message, isError: error instanceof Error}));"
        )

    def find(self, css):
        value = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def type_into(self, css, text):
        self.call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        self.call("POST", f"/element/{self.find(css)}/click", {})

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", "/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png)
        return png


class Display:
    """A private Xvfb; Xvfb picks a free display number and reports it when it is ready."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [
                "Xvfb",
                "-displayfd",
                str(write_end),
                "-screen",
                "0",
                "1920x1080x24",
                "-nolisten",
                "tcp",
            ],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.name = f":{number}"

    def environment(self):
        """This environment with the display as the only screen a program can reach, set as
        the window is tested: no Wayland, no XDG folders of the caller's, no DMA-BUF renderer
        and no accessibility bus."""
        env = dict(os.environ)
        env.update(
            {
                "DISPLAY": self.name,
                "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
                "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "detect_leaks=0"),
                "NO_AT_BRIDGE": "1",
            }
        )
        for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def close(self):
        self.process.terminate()
        self.process.wait()


OPENED = []  # every Window of this run, for their driver logs on failure


class Window:
    """Xvfb + WebKitWebDriver + one session on the given program."""

    def __init__(self, program, home=None, expect_session=True, session_timeout=120):
        OPENED.append(self)
        self.home = home or tempfile.mkdtemp(prefix="quillet-home-")
        self.own_home = home is None
        self.display = Display()
        env = dict(self.display.environment(), HOME=self.home)
        self.env = env
        port = free_port()
        self.driver_log = tempfile.TemporaryFile()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}"],
            env=env,
            stdout=self.driver_log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.base = f"http://127.0.0.1:{port}"
        wait_until(self._driver_ready, "WebKitWebDriver to listen", limit=30)
        self.session = None
        self.session_error = None
        try:
            value = Session(self.base).call(
                "POST",
                "/session",
                {
                    "capabilities": {
                        "alwaysMatch": {
                            "webkitgtk:browserOptions": {"binary": program, "args": []},
                            "timeouts": {"pageLoad": 5000, "script": 120000},
                        }
                    }
                },
                timeout=session_timeout,
            )
            self.session = Session(f"{self.base}/session/{value['sessionId']}")
        except (WebDriverError, TimeoutError) as error:
            self.session_error = error
            if expect_session:
                self.close()
                raise Failure(f"no WebDriver session on {program}: {error}")

    def _driver_ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=2):
                return True
        except OSError:
            return False

    def wait_for(self, script, what, limit=120.0):
        return wait_until(lambda: self.session.execute(script), what, limit=limit, step=0.2)

    def close(self):
        if self.session is not None:
            try:
                self.session.call("DELETE", "", timeout=30)
            except (WebDriverError, OSError):
                pass
        os.killpg(self.driver.pid, signal.SIGTERM)
        self.driver.wait()
        self.display.close()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)


def run_cases(cases):
    """Entry point: `script.py <case>`; exit 77 when the X server or the driver is missing."""
    for tool in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(SKIP)
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in cases:
        print(f"usage: {sys.argv[0]} {{{','.join(cases)}}}")
        sys.exit(2)
    try:
        cases[name]()
    except (Failure, WebDriverError) as failure:
        print(f"FAILED {name}: {failure}")
        for window in OPENED:
            window.driver_log.seek(0)
            log = window.driver_log.read().decode(errors="replace")
            print("--- WebKitWebDriver and program output ---\n" + log[-4000:])
        sys.exit(1)
    print(f"passed {name}")
