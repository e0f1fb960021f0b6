"""The real quillet-admin window under Xvfb, driven through WebKitWebDriver.

  window_tests.py <case>    (see CASES at the bottom)

Environment: QUILLET_ADMIN (shipped program), QUILLET_ADMIN_AUTOMATION (test build),
QUILLET_DEVSERVER (dev server), QUILLET_ARTIFACTS (folder for screenshots).
"""
import base64
import contextlib
import csv
import http.server
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from dbus_peer import BusPeer
from window_harness import (
    SKIP,
    Window,
    WebDriverError,
    check,
    check_equal,
    child_processes,
    count_in_memory,
    program_processes,
    run_cases,
    wait_until,
)

AUTOMATION = os.environ.get("QUILLET_ADMIN_AUTOMATION", "")
SHIPPED = os.environ.get("QUILLET_ADMIN", "")
DEVSERVER = os.environ.get("QUILLET_DEVSERVER", "")
ARTIFACTS = os.environ.get("QUILLET_ARTIFACTS", os.path.join(os.getcwd(), "artifacts"))

SIGN_IN_READY = "return !!document.querySelector('input[type=\"password\"], #quillet-placeholder')"
PAINTED = (
    "const done = arguments[0];"
    "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
)
ONE_PIXEL_PNG = (
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAA"
    "AABJRU5ErkJggg=="
)


def png_size(png):
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
    return struct.unpack(">II", png[16:24])


def distinct_colours(path):
    if shutil.which("identify") is None:
        return None
    return int(
        subprocess.run(
            ["identify", "-format", "%k", path], capture_output=True, text=True, check=True
        ).stdout
    )


class OtherOrigin:
    """An HTTP server on another origin that records every request it gets."""

    def __init__(self):
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                owner.requests.append(self.path)
                bodies = {
                    ".js": ("text/javascript", b"window.__crossScript = true;"),
                    ".css": ("text/css", b"body { outline: 7px solid red; }"),
                }
                kind, body = bodies.get(
                    os.path.splitext(self.path)[1], ("text/html", b"<title>elsewhere</title>")
                )
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def open_window(program=None, **kwargs):
    window = Window(program or AUTOMATION, **kwargs)
    window.wait_for(SIGN_IN_READY, "the sign-in screen")
    return window


DEMO_EMAIL = "admin@acme.test"
DEMO_PASSWORD = "correct horse battery staple"
SIGNED_IN = (
    "return [...document.querySelectorAll('button')]"
    ".some((b) => b.textContent.trim() === 'Sign out')"
)
# Sets the password field from character codes (arguments[0]) and tells the page it changed.
TYPE_PASSWORD_IN_PAGE = (
    "const input = document.querySelector('input[type=\"password\"]');"
    "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
    "set.call(input, String.fromCharCode(...arguments[0]));"
    "input.dispatchEvent(new Event('input', { bubbles: true }));"
)


@contextlib.contextmanager
def demo_server_and_window(seed="demo", fixtures=None):
    """The dev server seeded with the demo organisation (or `seed`) and a window on its sign-in
    screen; yields (window, the server's address) and closes both at the end. With `fixtures`
    the server writes its fixture file (the test accounts' keys) there."""
    server = subprocess.Popen(
        [DEVSERVER, "--port", "0", "--seed", seed] + (["--fixtures", fixtures] if fixtures else []),
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    window = None
    try:
        address = server.stdout.readline().strip()
        check(address.startswith("http://127.0.0.1:"), f"dev server address: {address!r}")
        window = open_window()
        yield window, address
    finally:
        if window is not None:
            window.close()
        server.terminate()
        server.wait()


def sign_in(window, address, password_typed_by_page=False):
    """Signs in to the server at `address` as the demo admin and waits for the console.
    With `password_typed_by_page` the page types the password itself from character codes:
    anything WebDriver is given passes through the window's process (the automation session
    lives there), and a copy made by the test harness is not the program's."""
    s = window.session
    s.type_into('input[autocomplete="url"], .signin-card input:not([type])', address)
    s.type_into('input[type="email"]', DEMO_EMAIL)
    if password_typed_by_page:
        s.execute(TYPE_PASSWORD_IN_PAGE, [ord(c) for c in DEMO_PASSWORD])
    else:
        s.type_into('input[type="password"]', DEMO_PASSWORD)
    s.click('button[type="submit"]')
    window.wait_for(SIGNED_IN, "the console after signing in", limit=300)


def case_window():
    window = open_window()
    try:
        s = window.session
        check_equal(s.call("GET", "/title"), "Quillet Admin", "document title")
        check_equal(s.call("GET", "/url"), "quillet://app/index.html", "page address")
        rect = s.call("GET", "/window/rect")
        check_equal((rect["width"], rect["height"]), (1450, 820), "window size")
        check_equal(s.execute("return [innerWidth, innerHeight]"), [1450, 820], "inner size")
        if shutil.which("xwininfo"):
            tree = subprocess.run(
                ["xwininfo", "-root", "-tree", "-display", window.display.name],
                capture_output=True,
                text=True,
            ).stdout
            check(
                '"Quillet Admin": ("com.norvane.quillet-admin" "com.norvane.quillet-admin")'
                in tree,
                "native window title and class:\n" + tree,
            )

        # Smaller than the minimum is clamped; larger sizes are free.
        rect = s.call("POST", "/window/rect", {"width": 800, "height": 400})
        check_equal((rect["width"], rect["height"]), (1100, 600), "size clamped to the minimum")
        check_equal(
            s.execute("return [innerWidth, innerHeight]"), [1100, 600], "clamped inner size"
        )
        rect = s.call("POST", "/window/rect", {"width": 1600, "height": 900})
        check_equal((rect["width"], rect["height"]), (1600, 900), "resized window")
        s.call("POST", "/window/rect", {"width": 1450, "height": 820})

        # The sign-in screen, painted, kept as an artifact.
        check(s.execute_async(PAINTED), "no animation frame")
        path = os.path.join(ARTIFACTS, "shell", "sign-in.png")
        png = s.screenshot(path)
        check_equal(png_size(png), (1450, 820), "screenshot size")
        colours = distinct_colours(path)
        check(colours is None or colours > 64, f"the screenshot looks blank ({colours} colours)")
        check_equal(
            s.execute("return getComputedStyle(document.body).backgroundColor"),
            "rgb(13, 15, 20)",
            "page background from the nonce'd inline style",
        )
    finally:
        window.close()


def case_bridge():
    window = open_window()
    try:
        s = window.session
        shape = s.execute(
            """
            const d = Object.getOwnPropertyDescriptor(window, '__quillet');
            const before = window.__quillet;
            try { window.__quillet = null; } catch (e) {}
            try { window.__quillet.invoke = null; } catch (e) {}
            try { delete window.__quillet; } catch (e) {}
            return { webkit: typeof window.webkit, configurable: d.configurable,
                     writable: d.writable, frozen: Object.isFrozen(d.value),
                     same: window.__quillet === before,
                     invoke: typeof window.__quillet.invoke };"""
        )
        check_equal(
            shape,
            {
                "webkit": "undefined",
                "configurable": False,
                "writable": False,
                "frozen": True,
                "same": True,
                "invoke": "function",
            },
            "window.__quillet and window.webkit in the page",
        )

        status = s.execute_async(
            """
            const done = arguments[0];
            window.__quillet.invoke('admin_status').then((v) => done(JSON.stringify(v)),
                                                         (e) => done('error: ' + e.message));"""
        )
        check_equal(
            status,
            '{"signedIn":false,"userId":null,"email":null,"serverUrl":null,'
            '"tenantId":null,"role":null}',
            "admin_status through the bridge",
        )

        failures = [
            ("Admin_Status", "{}", "Command Admin_Status not found"),
            (
                "move_user",
                "{userId: 'u1'}",
                "command move_user missing required key targetTenantId",
            ),
            (
                "move_user",
                "[1, 2]",
                "command move_user expected a value for key userId but the "
                "IPC call used a bytes payload",
            ),
            ("list_users", "{}", "not signed in"),
            # Refused by the relay before anything is posted, as the window would refuse it.
            (
                "list_user_devices",
                "{userId: 'x'.repeat(1 << 20)}",
                "invalid bridge call: too large",
            ),
            # Non-ASCII text makes the trip as UTF-8 bytes and back unchanged.
            ("Zo\u00eb \U0001F511", "{}", "Command Zo\u00eb \U0001F511 not found"),
        ]
        for name, args, message in failures:
            check_equal(
                s.invoke(name, args), {"err": message, "isError": True}, f"{name} with {args}"
            )
        wrong_type = s.invoke("set_user_active", "{userId: 'u1', active: 'yes'}")
        check(
            wrong_type.get("err", "").startswith(
                "invalid args `active` for command `set_user_active`: "
            ),
            f"wrong type: {wrong_type}",
        )
        unsendable = s.invoke("admin_status", "{n: 1n}")
        check(
            unsendable.get("isError") is True and "err" in unsendable,
            f"BigInt argument: {unsendable}",
        )

        # Several calls at once all come back, each with its own answer.
        answers = s.execute_async(
            """
            const done = arguments[0];
            Promise.allSettled([
              window.__quillet.invoke('admin_status'), window.__quillet.invoke('nope_1'),
              window.__quillet.invoke('admin_status'), window.__quillet.invoke('nope_2'),
            ]).then((r) => done(r.map((x) => x.status === 'fulfilled' ? x.value.signedIn
                                                                      : x.reason.message)));"""
        )
        check_equal(
            answers,
            [False, "Command nope_1 not found", False, "Command nope_2 not found"],
            "overlapping calls",
        )

        # A frame of the very same page gets neither the bridge nor the relay.
        frame = s.execute_async(
            """
            const done = arguments[0];
            const frame = document.createElement('iframe');
            frame.src = '/index.html';
            frame.onload = () => {
              const w = frame.contentWindow;
              let replies = 0;
              w.addEventListener('quillet:reply', () => { replies += 1; });
              w.dispatchEvent(new w.CustomEvent('quillet:call', {
                detail: JSON.stringify({ id: 1, name: 'admin_status', args: {} }) }));
              // Calls are answered in order: once this one is back, a relayed frame call
              // would be too.
              window.__quillet.invoke('admin_status').then(() => done({
                bridge: typeof w.__quillet, webkit: typeof w.webkit, replies }));
            };
            document.body.appendChild(frame);"""
        )
        check_equal(
            frame, {"bridge": "undefined", "webkit": "undefined", "replies": 0}, "iframe reach"
        )
    finally:
        window.close()


def case_policy():
    other = OtherOrigin()
    window = open_window()
    try:
        s = window.session
        # Every load of the page gets its own nonce, in the header and in the inline style.
        loads = s.execute_async(
            """
            const done = arguments[0];
            const load = (path) => fetch(path).then(async (r) => ({
              status: r.status, type: r.headers.get('content-type'),
              policy: r.headers.get('content-security-policy'), body: await r.text() }));
            Promise.all([load('/index.html'), load('/index.html'), load('/missing.js')]).then(done,
              (e) => done(String(e)));"""
        )
        check(isinstance(loads, list), f"fetching the page's own files: {loads}")
        first, second, missing = loads
        check_equal((first["status"], first["type"]), (200, "text/html; charset=utf-8"), "page")
        check_equal(missing["status"], 404, "a path outside the table")
        for load in (first, second):
            policy = load["policy"]
            nonce = policy.split("'nonce-")[1].split("'")[0]
            check(
                policy.startswith(
                    "default-src 'self'; style-src 'self' 'unsafe-inline' "
                    f"'nonce-{nonce}'; img-src 'self' data:; object-src 'none'; "
                    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
                    "script-src 'self' 'sha256-"
                ),
                f"policy: {policy}",
            )
            check(
                f'nonce="{nonce}"' in load["body"] and "__QUILLET_NONCE__" not in load["body"],
                "nonce in the page's inline style",
            )
        check(first["policy"] != second["policy"], "the nonce is fresh per load")

        blocked = s.execute_async(
            """
            const [origin, done] = arguments;
            const attempt = (tag, attrs) => new Promise((resolve) => {
              const el = document.createElement(tag);
              Object.assign(el, attrs);
              el.onload = () => resolve('loaded');
              el.onerror = () => resolve('blocked');
              document.head.appendChild(el);
            });
            Promise.all([
              attempt('script', { src: origin + '/x.js' }),
              attempt('link', { rel: 'stylesheet', href: origin + '/x.css' }),
              attempt('img', { src: origin + '/x.png' }),
            ]).then(([script, style, image]) => done({
              script, style, image, ran: window.__crossScript === true,
              outline: getComputedStyle(document.body).outlineWidth }));""",
            other.origin,
        )
        check_equal(
            blocked,
            {
                "script": "blocked",
                "style": "blocked",
                "image": "blocked",
                "ran": False,
                "outline": "0px",
            },
            "cross-origin loads",
        )

        own = s.execute_async(
            """
            const [png, done] = arguments;
            const image = new Image();
            const dataImage = new Promise((resolve) => {
              image.onload = () => resolve(image.naturalWidth);
              image.onerror = () => resolve('blocked');
            });
            image.src = 'data:image/png;base64,' + png;
            const families = [];
            for (const sheet of document.styleSheets) {
              for (const rule of sheet.cssRules) {
                if (rule instanceof CSSFontFaceRule) {
                  families.push(rule.style.getPropertyValue('font-family'));
                }
              }
            }
            const font = families.length === 0 ? Promise.resolve(null)
              : document.fonts.load('16px ' + families[0]).then((faces) => faces.length);
            const probe = document.createElement('p');
            document.body.appendChild(probe);
            probe.style.color = 'rgb(1, 2, 3)';           // CSSOM: allowed
            const inline = document.createElement('style'); // no nonce: blocked
            inline.textContent = 'p { letter-spacing: 9px; }';
            document.head.appendChild(inline);
            const attr = document.createElement('span');
            attr.setAttribute('style', 'word-spacing: 9px'); // attribute: blocked
            probe.appendChild(attr);
            let evaluated = true;
            try { eval('1'); } catch (e) { evaluated = false; }
            const script = document.createElement('script');
            script.textContent = 'window.__inlineRan = true;';
            document.head.appendChild(script);
            Promise.all([dataImage, font]).then(([data, faces]) => done({
              data, faces: faces === null ? 'no fonts' : faces > 0,
              stylesheets: document.styleSheets.length,
              cssom: getComputedStyle(probe).color,
              inlineStyle: getComputedStyle(probe).letterSpacing,
              attributeStyle: getComputedStyle(attr).wordSpacing,
              evaluated, inlineScript: window.__inlineRan === true }));""",
            ONE_PIXEL_PNG,
        )
        check_equal(own["data"], 1, "data: image")
        check(own["faces"] in (True, "no fonts"), f"the page's own font: {own['faces']}")
        check_equal(own["cssom"], "rgb(1, 2, 3)", "style set through the CSSOM")
        check(own["inlineStyle"] in ("normal", "0px"), f"style element without nonce: {own}")
        check_equal(own["attributeStyle"], "0px", "style attribute")
        check_equal((own["evaluated"], own["inlineScript"]), (False, False), "eval, inline script")

        # Leaving the page is refused, whichever way it is tried.
        try:
            s.call("POST", "/url", {"url": other.origin + "/driver"}, timeout=60)
        except WebDriverError:
            pass  # the driver may report the refused load as an error
        s.execute(f"location.href = {json.dumps(other.origin + '/script')};")
        s.execute(f"window.open({json.dumps(other.origin + '/popup')});")
        s.execute(
            """
            const a = document.createElement('a');
            a.id = 'quillet-test-link'; a.target = '_blank'; a.textContent = 'open';
            a.href = arguments[0] + '/gesture';
            Object.assign(a.style, { position: 'fixed', left: '10px', top: '10px', zIndex: 99999 });
            a.addEventListener('click', () => { window.__linkClicked = true; });
            document.body.appendChild(a);""",
            other.origin,
        )
        try:
            s.click("#quillet-test-link")
        except WebDriverError:
            pass  # the driver may report the refused new window as an error
        check(s.execute("return window.__linkClicked === true"), "the link was not clicked")
        # A round trip through the back end lets any started navigation reach its decision.
        s.invoke("admin_status")
        check_equal(s.call("GET", "/url"), "quillet://app/index.html", "address after the attempts")
        check_equal(len(s.call("GET", "/window/handles")), 1, "windows after the attempts")
        check_equal(other.requests, [], "requests that reached the other origin")
    finally:
        window.close()
        other.close()


def case_exit_writes_nothing():
    window = open_window()
    home = window.home
    try:
        s = window.session
        check("ok" in s.invoke("admin_status"), "admin_status answered")
        s.call("DELETE", "/window")  # closes the only window, which ends the program
        window.session = None
        wait_until(lambda: not program_processes(AUTOMATION, home), "the program to exit")
        written = [
            os.path.relpath(os.path.join(root, f), home)
            for root, _, files in os.walk(home)
            for f in files
        ]
        # The desktop's own caches (fonts, settings) are the platform's, not the program's.
        platform = (".cache/fontconfig/", ".cache/dconf/")
        check_equal(
            [f for f in written if not f.startswith(platform)],
            [],
            "files written in the home folder",
        )
    finally:
        window.close()


def case_shipped_refuses_automation():
    check(SHIPPED, "QUILLET_ADMIN not set")
    window = Window(SHIPPED, expect_session=False, session_timeout=30)
    try:
        check(window.session is None, "the shipped program accepted a WebDriver session")
        # It was started and is running: the refusal is the program's, not a failed start.
        check(program_processes(SHIPPED, window.home), "the shipped program is not running")
    finally:
        for pid in program_processes(SHIPPED, window.home):
            os.kill(pid, 15)
        window.close()


def case_sign_in():
    check(DEVSERVER, "QUILLET_DEVSERVER not set")
    with demo_server_and_window() as (window, address):
        s = window.session
        sign_in(window, address)
        status = s.invoke("admin_status")["ok"]
        check_equal((status["signedIn"], status["email"]), (True, DEMO_EMAIL), "status")
        check(address.endswith(status["serverUrl"]), f"signed-in server: {status['serverUrl']}")
        s.screenshot(os.path.join(ARTIFACTS, "shell", "console.png"))


LOCKED_SCREEN = "return document.querySelector('main.unlock-screen') !== null"
UNLOCK_FIELD_FOCUSED = "return document.activeElement?.id === 'unlock-password'"


SYSTEM_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "system_bus.conf")


@contextlib.contextmanager
def private_bus(kind):
    """A D-Bus of this test's own, "session" or "system", named in the environment the window
    inherits; yields its address. Skips the case when dbus-daemon is not installed."""
    if shutil.which("dbus-daemon") is None:
        print("skipped: dbus-daemon is not installed")
        sys.exit(SKIP)
    config = "--session" if kind == "session" else f"--config-file={SYSTEM_BUS_CONFIG}"
    variable = f"DBUS_{kind.upper()}_BUS_ADDRESS"
    daemon = subprocess.Popen(
        ["dbus-daemon", config, "--nofork", "--print-address=1"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    old = os.environ.get(variable)
    try:
        address = daemon.stdout.readline().strip()
        check(address, "dbus-daemon gave no address")
        os.environ[variable] = address
        yield address
    finally:
        if old is None:
            os.environ.pop(variable, None)
        else:
            os.environ[variable] = old
        daemon.terminate()
        daemon.wait()


def unlock_with_master_password(window):
    s = window.session
    s.type_into("#unlock-password", DEMO_PASSWORD)
    s.click(".unlock-screen button[type='submit']")
    window.wait_for(
        "return document.querySelector('main.unlock-screen') === null",
        "the console after unlocking",
        limit=60,
    )
    check_equal(s.invoke("admin_status")["ok"]["locked"], False, "locked")


def screen_saver_signal(interface, active):
    path = "/" + interface.replace(".", "/")
    subprocess.run(
        [
            "dbus-send",
            "--session",
            "--type=signal",
            path,
            f"{interface}.ActiveChanged",
            f"boolean:{'true' if active else 'false'}",
        ],
        check=True,
    )


def case_screen_lock():
    check(DEVSERVER, "QUILLET_DEVSERVER not set")
    if shutil.which("dbus-daemon") is None or shutil.which("dbus-send") is None:
        print("skipped: dbus-daemon or dbus-send is not installed")
        sys.exit(SKIP)
    with private_bus("session"), demo_server_and_window() as (window, address):
        s = window.session
        sign_in(window, address)
        # The screen saver going away unlocks nothing; coming on locks at once.
        screen_saver_signal("org.freedesktop.ScreenSaver", False)
        time.sleep(0.5)
        check(not s.execute(LOCKED_SCREEN), "locked on ActiveChanged(false)")
        check_equal(s.invoke("admin_status")["ok"]["locked"], False, "locked")
        for interface in ("org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"):
            screen_saver_signal(interface, True)
            window.wait_for(LOCKED_SCREEN, f"the unlock screen after {interface}", limit=30)
            check_equal(s.invoke("admin_status")["ok"]["locked"], True, "locked")
            # Each lock, not only the page's first, puts the caret in the password field.
            check(s.execute(UNLOCK_FIELD_FOCUSED), "the master-password field has no focus")
            check(
                s.invoke("list_users").get("err") == "locked; enter your master password to unlock",
                "list_users refused while locked",
            )
            unlock_with_master_password(window)


def prepare_for_sleep(peer, sleeping, destination=None):
    peer.signal(
        "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager",
        "PrepareForSleep",
        "b",
        (sleeping,),
        destination=destination,
    )


def case_sleep_lock():
    check(DEVSERVER, "QUILLET_DEVSERVER not set")
    with private_bus("system") as bus, demo_server_and_window() as (window, address):
        s = window.session
        login1, stranger = BusPeer(bus), BusPeer(bus)
        try:
            login1.own("org.freedesktop.login1")
            # The window found this bus from DBUS_SYSTEM_BUS_ADDRESS (its web engine's
            # helpers connect too, so the window is told from them by its process).
            (program,) = program_processes(AUTOMATION, window.home)
            wait_until(
                lambda: program in map(stranger.process_of, stranger.connections()),
                "the window on the system bus",
                limit=30,
            )
            sign_in(window, address)
            # Only login1 speaks for the machine: the same signal from any other connection,
            # to everyone or to each connection in turn, locks nothing. Nor does waking.
            prepare_for_sleep(stranger, True)
            for name in stranger.connections():
                prepare_for_sleep(stranger, True, destination=name)
            prepare_for_sleep(login1, False)
            time.sleep(0.5)
            check(not s.execute(LOCKED_SCREEN), "locked by a PrepareForSleep not from login1")
            check_equal(s.invoke("admin_status")["ok"]["locked"], False, "locked")
            # Going to sleep locks at once, and waking up does not unlock.
            prepare_for_sleep(login1, True)
            window.wait_for(LOCKED_SCREEN, "the unlock screen after PrepareForSleep", limit=30)
            check_equal(s.invoke("admin_status")["ok"]["locked"], True, "locked")
            prepare_for_sleep(login1, False)
            time.sleep(0.5)
            check(s.execute(LOCKED_SCREEN), "unlocked by PrepareForSleep(false)")
            check_equal(s.invoke("admin_status")["ok"]["locked"], True, "locked after waking")
            unlock_with_master_password(window)
        finally:
            login1.close()
            stranger.close()


def xdotool(display, *args):
    return subprocess.run(
        ["xdotool", *args],
        env={**os.environ, "DISPLAY": display},
        capture_output=True,
        text=True,
        timeout=60,
    )


def need_xdotool():
    """Skips the case (CTest's skip status) where xdotool, which drives the X windows, is
    missing; scripts/setup installs it."""
    if shutil.which("xdotool") is None:
        print("skipped: xdotool is not installed")
        raise SystemExit(77)


def native_dialog(display, title="Save As", limit=60):
    """The id of the GTK chooser's own X window, once it is shown, focused for typing."""
    found = []

    def shown():
        result = xdotool(display, "search", "--onlyvisible", "--name", f"^{title}$")
        found[:] = result.stdout.split()
        return bool(found)

    wait_until(shown, f"the native dialog {title!r}", limit=limit, step=0.3)
    xdotool(display, "windowfocus", "--sync", found[-1])
    time.sleep(0.5)  # the chooser fills its name field once mapped
    return found[-1]


CLICK_BUTTON = (
    "const b = [...document.querySelectorAll('button, [role=tab]')]"
    ".find((e) => e.textContent.trim() === arguments[0]);"
    "if (b) b.click(); return !!b;"
)
TOASTS = "return [...document.querySelectorAll('.toasts .toast')].map((t) => t.textContent.trim())"


def open_activity(window, address):
    """Signs in to the demo server and shows the Activity tab's first page."""
    sign_in(window, address)
    check(window.session.execute(CLICK_BUTTON, "Activity"), "no Activity tab")
    window.wait_for(
        "const c = document.querySelector('[data-testid=audit-count]');"
        "return !!c && c.textContent.trim() === '100 shown'",
        "the first page",
    )


def case_save_export():
    """Activity export in the window: the GTK save dialog picks the file, which is written
    whole and private; Escape writes nothing; a second save replaces the file; nothing else
    lands in the home folder."""
    check(DEVSERVER, "QUILLET_DEVSERVER not set")
    need_xdotool()
    with demo_server_and_window() as (window, address):
        s, display, home = window.session, window.display.name, window.home
        check_equal(s.invoke("host_capabilities"), {"ok": {"saveFile": True}}, "host capabilities")
        open_activity(window, address)

        events, before = [], ""
        while True:
            query = (
                "?"
                + (f"before={urllib.parse.quote(before, safe='')}&" if before else "")
                + "limit=100"
            )
            page = s.invoke("list_audit", json.dumps({"query": query}))["ok"]
            events += page
            if len(page) < 100:
                break
            before = page[-1]["createdAt"]
        check(len(events) > 100, f"only {len(events)} events")

        def export(keys):
            check(s.execute(CLICK_BUTTON, "Export…"), "no Export… button")
            check(s.execute(CLICK_BUTTON, "Export"), "no Export button in the dialog")
            dialog = native_dialog(display)
            for key in keys:
                xdotool(display, "key", "--clearmodifiers", key)
                time.sleep(0.7)
            window.wait_for(
                "return !document.querySelector('[role=dialog]')", "the page's dialog to close"
            )
            return dialog

        # Enter takes the suggested name in the suggested folder (the home folder here).
        export(["Return"])
        window.wait_for(f"{TOASTS}.some((t) => t.startsWith('Exported'))", "the saved toast")
        names = [n for n in os.listdir(home) if n.startswith("activity-")]
        check(len(names) == 1 and names[0].endswith(".csv"), f"saved files: {names}")
        path = os.path.join(home, names[0])
        check_equal(s.execute(TOASTS)[-1], f"Exported {len(events)} events to {names[0]}", "toast")
        check_equal(os.stat(path).st_mode & 0o7777, 0o600, "file mode")
        with open(path, newline="", encoding="utf-8") as f:
            text = f.read()
        check(
            text.startswith(
                '"id","createdAt","actorEmail","action","targetName","detail","ip"\r\n'
            ),
            f"header: {text[:80]!r}",
        )
        rows = list(csv.reader(io.StringIO(text)))
        check_equal([r[0] for r in rows[1:]], [e["id"] for e in events], "exported ids")
        first = time.time()

        # Escape in the chooser: no file, no error, no toast.
        os.utime(path, (first - 100, first - 100))
        toasts = len(s.execute(TOASTS))
        export(["Escape"])
        time.sleep(1)
        check(
            not [t for t in s.execute(TOASTS)[toasts:] if t.startswith(("Exported", "cannot"))],
            f"toasts after a cancel: {s.execute(TOASTS)}",
        )
        check(os.stat(path).st_mtime < first - 50, "the file changed after a cancel")

        # The same name again: GTK asks before replacing; Enter there replaces it whole.
        export(["Return", "Return"])
        window.wait_for(f"{TOASTS}.some((t) => t.startsWith('Exported'))", "the second saved toast")
        check(os.stat(path).st_mtime > first - 50, "the file was not replaced")
        with open(path, newline="", encoding="utf-8") as f:
            check_equal(f.read(), text, "the replaced file")

        written = [
            os.path.relpath(os.path.join(root, f), home)
            for root, _, files in os.walk(home)
            for f in files
        ]
        # Besides the export: the remembered server and the server's key store (both written
        # at sign-in, the store owner-only) and the platform's caches. GTK's chooser also
        # writes its recent-files index when it opens; with recent files turned off that index
        # stays empty, so the export is not listed anywhere.
        platform = (".cache/fontconfig/", ".cache/dconf/", ".config/dconf/")
        recent = ".local/share/recently-used.xbel"
        data = ".local/share/com.norvane.quillet-admin/"
        stores = [
            f
            for f in written
            if re.fullmatch(re.escape(data) + r"server-keys-[0-9a-f]{16}\.json", f)
        ]
        check_equal(len(stores), 1, "key stores written at sign-in")
        check_equal(
            stat.S_IMODE(os.stat(os.path.join(home, stores[0])).st_mode), 0o600, "key store mode"
        )
        check_equal(
            sorted(f for f in written if not f.startswith(platform) and f != recent),
            sorted([names[0], data + "last-server", *stores]),
            "files written in the home folder",
        )
        if recent in written:
            with open(os.path.join(home, recent), encoding="utf-8") as f:
                index = f.read()
            check(
                "<bookmark" not in index and "activity-" not in index,
                f"the export is listed in {recent}:\n{index}",
            )


SAVE_LINE = '"Zoë","a ""quoted"" word",12345\r\n'
START_SAVE = (
    "const [name, size, line] = arguments;"
    "const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);"
    "window.__saved = null;"
    "window.__quillet.invoke('host_save_file', { suggestedName: name, text }).then("
    "  (value) => { window.__saved = { ok: value }; },"
    "  (error) => { window.__saved = { err: error.message }; });"
)


def case_save_large_export():
    """Files as large as the page lets the window save (16 MiB of JSON text) are saved whole
    through the save dialog; a larger call is refused with a clear text."""
    need_xdotool()
    window = open_window()
    try:
        s, display, home = window.session, window.display.name, window.home
        # Quotes, line ends and a letter beyond ASCII: the file travels escaped inside the call.
        for name, size in (("ten-mib.csv", 10 << 20), ("small.csv", 4096)):
            s.execute(START_SAVE, name, size, SAVE_LINE)
            native_dialog(display)
            xdotool(display, "key", "--clearmodifiers", "Return")
            window.wait_for(
                "return window.__saved !== null", f"the answer to saving {name}", limit=300
            )
            check_equal(
                s.execute("return window.__saved"),
                {"ok": {"saved": True, "name": name}},
                f"the answer to saving {name}",
            )
            path = os.path.join(home, name)
            expected = (SAVE_LINE * (size // len(SAVE_LINE) + 1))[:size]
            with open(path, newline="", encoding="utf-8") as f:
                check(f.read() == expected, f"{name} is not the text the page saved")
            check_equal(os.stat(path).st_mode & 0o7777, 0o600, f"mode of {name}")
        # Beyond the limit the relay refuses before anything is posted; no dialog opens.
        s.execute(START_SAVE, "too-large.csv", 17 << 20, "x")
        window.wait_for("return window.__saved !== null", "the answer to a save beyond the limit")
        check_equal(
            s.execute("return window.__saved"),
            {"err": "invalid bridge call: too large"},
            "the answer to a save beyond the limit",
        )
        check(
            not os.path.exists(os.path.join(home, "too-large.csv")),
            "a file beyond the limit was saved",
        )
    finally:
        window.close()


def secret_forms(text):
    """The last 24 characters of a secret, as UTF-8 and as UTF-16 (the engine keeps both):
    a freed block may have its first bytes reused by the allocator."""
    tail = text[-24:]
    return [tail.encode("utf-8"), tail.encode("utf-16-le")]


def case_memory_scan():
    """Counts the master password and the sharing key in the window's process and the engine's
    processes after signing in, after lock, after unlock and after signing out, and checks that
    the page emptied its field. After a lock none is left in any of them, but for a password typed
    by key events at the unlock before."""
    check(DEVSERVER, "QUILLET_DEVSERVER not set")
    fixtures = os.path.join(tempfile.mkdtemp(prefix="quillet-fixtures-"), "fixtures.json")
    with demo_server_and_window(fixtures=fixtures) as (window, address):
        s = window.session
        pids = program_processes(AUTOMATION, window.home)
        check_equal(len(pids), 1, "window processes")
        own = pids[0]
        with open(fixtures, encoding="utf-8") as f:
            sharing_key = base64.b64decode(json.load(f)["admin"]["privateKey"])
        shutil.rmtree(os.path.dirname(fixtures), ignore_errors=True)
        sign_in(window, address, password_typed_by_page=True)
        check_equal(s.invoke("admin_status")["ok"]["signedIn"], True, "signed in")
        # The field is emptied as soon as the call is sent.
        check_equal(
            s.execute("return document.querySelectorAll('input[type=\"password\"]').length"),
            0,
            "password fields left on the console",
        )

        needles = secret_forms(DEMO_PASSWORD) + [sharing_key, DEMO_EMAIL.encode()]

        def scan(control=False):
            """Copies of the master password and of the sharing key, by process, in one pass
            over each; with `control`, also checks that the scan sees the window's heap, where
            the session keeps the address."""
            hits = []
            passwords, keys = {}, {}
            found = count_in_memory(own, needles, sanitized=True, where=hits)
            check(not control or found[3] > 0, "the scan did not see the window's session")
            passwords["window"], keys["window"] = sum(found[:2]), found[2]
            for hit in hits:
                if hit[0] < 2:
                    print(f"  in the window's process: {hit}")
            for pid, name in child_processes(own):
                if name.startswith("WebKit"):
                    found = count_in_memory(pid, needles[:3])
                    passwords[f"{name} {pid}"], keys[f"{name} {pid}"] = sum(found[:2]), found[2]
            return passwords, keys

        def counts():
            return scan()[0]

        started = time.monotonic()
        signed_in, keys_unlocked = scan(control=True)
        print(f"scanned in {time.monotonic() - started:.1f} s")

        def lock(limit=30):
            """Locks the console; answers the copies of the master password and of the sharing
            key, by process, once none is left anywhere or after `limit` seconds: the engine
            collects what the page let go of by itself, within seconds."""
            s.click("button[title^='Lock the console now']")
            window.wait_for(LOCKED_SCREEN, "the unlock screen")
            check_equal(s.invoke("admin_status")["ok"]["locked"], True, "locked")
            deadline = time.monotonic() + limit
            while True:
                passwords, keys = scan()
                if not any(passwords.values()) and not any(keys.values()):
                    return passwords, keys
                if time.monotonic() > deadline:
                    return passwords, keys
                time.sleep(1)

        def unlock(typed_by_keys):
            """Unlocks with the password typed by the page or by real key events."""
            if typed_by_keys:
                s.click("#unlock-password")
                typed = xdotool(window.display.name, "type", "--delay", "20", DEMO_PASSWORD)
                check_equal(typed.returncode, 0, f"xdotool type: {typed.stderr}")
                window.wait_for(
                    f"return document.querySelector('#unlock-password').value.length"
                    f" === {len(DEMO_PASSWORD)}",
                    "the typed password in the field",
                    limit=30,
                )
            else:
                s.execute(TYPE_PASSWORD_IN_PAGE, [ord(c) for c in DEMO_PASSWORD])
            s.click(".unlock-screen button[type='submit']")
            window.wait_for(
                "return document.querySelector('main.unlock-screen') === null", "unlocked"
            )

        check(keys_unlocked["window"] > 0, "the scan did not see the sharing key while unlocked")
        locked, keys_locked = lock()
        print(f"copies of the sharing key while unlocked: {keys_unlocked}")
        print(f"copies of the sharing key after lock: {keys_locked}")
        print(f"copies of the master password after lock: {locked}")
        check_equal(set(keys_locked.values()), {0}, "copies of the sharing key after lock")
        check_equal(set(locked.values()), {0}, "copies of the master password after lock")
        # Unlocked again with the password typed by the page, as at sign-in.
        unlock(typed_by_keys=False)
        unlocked = counts()
        print(f"copies of the master password after unlock: {unlocked}")
        check_equal(unlocked["window"], 0, "copies of the master password after unlocking")

        # Locked again after an unlock typed by the page, then after one typed by real key
        # events (the page edits the field by hand, so the engine keeps no record of the typing):
        # nothing is left anywhere either time.
        def relock(how):
            relocked, relocked_keys = lock()
            print(f"copies of the master password after an unlock typed {how}, lock: {relocked}")
            check_equal(set(relocked_keys.values()), {0}, "copies of the sharing key after relock")
            check_equal(set(relocked.values()), {0}, f"copies after an unlock typed {how}")

        relock("by the page")
        if shutil.which("xdotool") is not None:
            unlock(typed_by_keys=True)
            relock("by key events")
        unlock(typed_by_keys=False)
        s.execute(
            "[...document.querySelectorAll('button')]"
            ".find((b) => b.textContent.trim() === 'Sign out').click()"
        )
        window.wait_for(SIGN_IN_READY, "the sign-in screen after signing out")
        check_equal(s.invoke("admin_status")["ok"]["signedIn"], False, "signed out")
        signed_out = counts()
        print(f"copies of the master password after sign-in: {signed_in}")
        print(f"copies of the master password after sign-out: {signed_out}")
        # Ours are wiped, the call's bytes are zeroed in the engine's own array, and blocks freed
        # through the C library are filled. While signed in or signed out the page's process is
        # only reported: it holds what the page held until the engine next collects.
        check_equal(signed_in["window"], 0, "copies in the window's process after signing in")
        check_equal(signed_out["window"], 0, "copies in the window's process after signing out")


def verify_audit(path):
    """The shipped program's verifier, run as an auditor would: no display at all."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run(
        [SHIPPED, "verify-audit", path], env=env, capture_output=True, text=True, timeout=120
    )


def export_chained_log(window, address, limit=60):
    """Exports the whole log, chained, from the Activity view, saved under the dialog's own
    name (waiting up to `limit` seconds for the dialog)."""
    s, display = window.session, window.display.name
    open_activity(window, address)
    check(s.execute(CLICK_BUTTON, "Export…"), "no Export… button")
    check(
        s.execute(
            "const r = document.querySelector('input[name=export-format][value=chain]');"
            "if (r) r.click(); return !!r"
        ),
        "no chained format",
    )
    check(s.execute(CLICK_BUTTON, "Export"), "no Export button in the dialog")
    native_dialog(display, limit=limit)
    xdotool(display, "key", "--clearmodifiers", "Return")


def case_save_chained_export():
    """The chained export saved through the window's save dialog: written private, verified by
    the shipped program with no display, and its checkpoint recorded once the file is saved.
    The demo seed's log keeps the call well under the bridge's cap."""
    check(DEVSERVER and SHIPPED, "QUILLET_DEVSERVER or QUILLET_ADMIN not set")
    need_xdotool()
    with demo_server_and_window() as (window, address):
        s, home = window.session, window.home
        export_chained_log(window, address)
        window.wait_for(f"{TOASTS}.some((t) => t.startsWith('Exported'))", "the saved toast")
        window.wait_for(
            "return !document.querySelector('[role=dialog]')", "the page's dialog to close"
        )
        names = [n for n in os.listdir(home) if n.endswith(".chained.jsonl")]
        check(len(names) == 1 and names[0].startswith("activity-"), f"saved files: {names}")
        path = os.path.join(home, names[0])
        check_equal(os.stat(path).st_mode & 0o7777, 0o600, "file mode")
        with open(path, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        summary = lines[-1]["summary"]
        check_equal(summary["count"], len(lines) - 1, "events in the summary")
        check_equal(summary["continuity"]["status"], "first", "continuity")
        check_equal(
            s.execute(TOASTS)[-1], f"Exported {summary['count']} events to {names[0]}", "toast"
        )

        verdict = verify_audit(path)
        check_equal(
            verdict.returncode, 0, f"verify-audit status ({verdict.stdout}{verdict.stderr})"
        )
        check(
            verdict.stdout.startswith(
                f"valid: {summary['count']} events from "
                f"{summary['firstEventAt']} to {summary['lastEventAt']}, "
                f"head {summary['head']}\n"
            ),
            f"verdict: {verdict.stdout!r}",
        )

        # Saved, so recorded: one private checkpoint and nothing left waiting.
        folder = os.path.join(home, ".local/share/com.norvane.quillet-admin/audit-checkpoints")
        recorded = os.listdir(folder)
        check(
            len(recorded) == 1 and not recorded[0].endswith(".pending.json"),
            f"checkpoints: {recorded}",
        )
        check_equal(
            os.stat(os.path.join(folder, recorded[0])).st_mode & 0o7777, 0o600, "checkpoint mode"
        )


def case_save_large_chained_export():
    """The large seed's whole log (several MiB, far over a call's 1 MiB) exported chained
    through the window: sealed in batches, saved in pieces, and the file verifies."""
    check(DEVSERVER and SHIPPED, "QUILLET_DEVSERVER or QUILLET_ADMIN not set")
    need_xdotool()
    with demo_server_and_window("large") as (window, address):
        home = window.home
        export_chained_log(window, address, limit=300)
        window.wait_for(
            f"{TOASTS}.some((t) => t.startsWith('Exported'))", "the saved toast", limit=300
        )
        names = [n for n in os.listdir(home) if n.endswith(".chained.jsonl")]
        check(len(names) == 1, f"saved files: {names}")
        path = os.path.join(home, names[0])
        check(os.path.getsize(path) > 4 << 20, f"only {os.path.getsize(path)} bytes saved")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        summary = json.loads(lines[-1])["summary"]
        check_equal(summary["count"], len(lines) - 1, "events in the summary")
        check(summary["count"] > 10000, f"only {summary['count']} events")
        verdict = verify_audit(path)
        check_equal(
            verdict.returncode, 0, f"verify-audit status ({verdict.stdout}{verdict.stderr})"
        )
        check(
            verdict.stdout.startswith(f"valid: {summary['count']} events from "),
            f"verdict: {verdict.stdout!r}",
        )


def case_verify_audit_cli():
    """`quillet-admin verify-audit FILE` opens no window and needs no display: its verdicts
    and exit statuses for a good file, a damaged one, an empty one and a bad command line."""
    check(SHIPPED, "QUILLET_ADMIN not set")
    good = os.path.join(os.path.dirname(__file__), "..", "data", "audit-chain-independent.jsonl")
    verdict = verify_audit(good)
    check_equal(verdict.returncode, 0, f"status of a good file ({verdict.stderr})")
    check(
        verdict.stdout.startswith(
            "valid: 2 events from 2026-12-14T06:01:02.123Z to "
            "2026-12-14T06:01:03Z, head ea5c8b80"
        ),
        verdict.stdout,
    )
    with open(good, encoding="utf-8") as f:
        lines = f.read().split("\n")
    with tempfile.TemporaryDirectory() as folder:
        cut = os.path.join(folder, "cut.jsonl")
        with open(cut, "w", encoding="utf-8") as f:
            f.write("\n".join(lines[:2]) + "\n")
        verdict = verify_audit(cut)
        check_equal(
            (verdict.returncode, verdict.stdout),
            (1, "broken: the file is truncated: it ends after line 2 without its summary line\n"),
            "a file without its summary",
        )
        empty = os.path.join(folder, "empty.jsonl")
        open(empty, "w").close()
        verdict = verify_audit(empty)
        check_equal(
            (verdict.returncode, verdict.stderr),
            (2, "unreadable: the file is empty\n"),
            "an empty file",
        )
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    usage = subprocess.run(
        [SHIPPED, "verify-audit"], env=env, capture_output=True, text=True, timeout=60
    )
    check_equal(
        (usage.returncode, usage.stderr),
        (2, "usage: quillet-admin verify-audit FILE\n"),
        "no file named",
    )


# Counts the page's animation frames from now on: only the backdrop asks for them at idle.
COUNT_FRAMES = (
    "if (window.framesSeen === undefined) {"
    "  window.framesSeen = 0;"
    "  const ask = window.requestAnimationFrame.bind(window);"
    "  window.requestAnimationFrame = (fn) => ask((t) => { window.framesSeen++; fn(t); });"
    "}"
    "return window.framesSeen;"
)
BACKDROP_SHOWN = "return document.querySelector('canvas.backdrop')?.style.opacity === '1'"


def frames_stopped(s, what):
    """Checks that no animation frame comes over a second, once any already asked for is done."""
    time.sleep(0.3)
    before = s.execute(COUNT_FRAMES)
    time.sleep(1.0)
    check_equal(s.execute(COUNT_FRAMES) - before, 0, f"animation frames while {what}")


def frames_resume(window, what):
    before = window.session.execute(COUNT_FRAMES)
    window.wait_for(f"return window.framesSeen > {before + 10}", f"frames again {what}", limit=30)


def case_backdrop_out_of_sight():
    """The backdrop stops drawing while the window is unmapped (as when minimised) or covered
    by another window, and goes on once it is seen again."""
    need_xdotool()
    check(SHIPPED, "QUILLET_ADMIN not set")
    window = open_window()
    cover = None
    cover_home = tempfile.mkdtemp(prefix="quillet-cover-")
    try:
        s = window.session
        display = window.display.name
        window.wait_for(BACKDROP_SHOWN, "the backdrop")
        ours = xdotool(display, "search", "--onlyvisible", "--name", "^Quillet Admin$").stdout
        ours = ours.split()
        check_equal(len(ours), 1, "visible windows of the program")
        frames_resume(window, "on the sign-in screen")

        # Another window over the whole screen: the shell tells the page.
        cover = subprocess.Popen(
            [SHIPPED],
            env={**window.env, "HOME": cover_home},
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

        def cover_window():
            found = xdotool(display, "search", "--onlyvisible", "--pid", str(cover.pid))
            return found.stdout.split()

        for found in wait_until(cover_window, "the covering window"):
            xdotool(display, "windowmove", "--sync", found, "0", "0")
            xdotool(display, "windowsize", "--sync", found, "100%", "100%")
        frames_stopped(s, "covered")
        check_equal(s.execute("return document.visibilityState"), "visible", "visibility")
        cover.terminate()
        cover.wait()
        cover = None
        frames_resume(window, "once uncovered")

        # Unmapped: WebKitGTK hides the page itself.
        xdotool(display, "windowunmap", "--sync", ours[0])
        window.wait_for("return document.visibilityState === 'hidden'", "the page hidden")
        frames_stopped(s, "unmapped")
        xdotool(display, "windowmap", "--sync", ours[0])
        window.wait_for("return document.visibilityState === 'visible'", "the page shown")
        frames_resume(window, "once mapped again")
    finally:
        if cover is not None:
            cover.terminate()
            cover.wait()
        shutil.rmtree(cover_home, ignore_errors=True)
        window.close()


CASES = {
    "window": case_window,
    "bridge": case_bridge,
    "policy": case_policy,
    "exit_writes_nothing": case_exit_writes_nothing,
    "shipped_refuses_automation": case_shipped_refuses_automation,
    "sign_in": case_sign_in,
    "screen_lock": case_screen_lock,
    "sleep_lock": case_sleep_lock,
    "memory_scan": case_memory_scan,
    "save_export": case_save_export,
    "save_chained_export": case_save_chained_export,
    "save_large_chained_export": case_save_large_chained_export,
    "verify_audit_cli": case_verify_audit_cli,
    "save_large_export": case_save_large_export,
    "backdrop_out_of_sight": case_backdrop_out_of_sight,
}

if __name__ == "__main__":
    run_cases(CASES)
