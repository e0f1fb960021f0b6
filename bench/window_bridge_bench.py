"""list_users at the dev server's large seed through the real window's script-message bridge
(release test build, its own Xvfb, driven by WebKitWebDriver), next to the same call through
quillet-admin-web by a plain HTTP client, and the page's own parse of that answer, in one run.
The window is measured with the animated backdrop and with it still (reduced motion)."""
import http.client
import json
import os
import statistics
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_programs import built_programs, signed_in_window  # noqa: E402
from bench_programs import start as start_program  # noqa: E402
from bench_table import record  # noqa: E402

ROUNDS = int(os.environ.get("QUILLET_BENCH_ROUNDS", "21"))
GOAL_MS = 60.0
EMAIL = "admin@acme.test"
PASSWORD = "correct horse battery staple"

# `rounds` calls one after another after one warm-up, each timed in the page; then the page's
# JSON.parse of the same answer text.
IN_PAGE = """
const [rounds, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  const q = window.__quillet;
  const first = await q.invoke('list_users');
  const calls = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    await q.invoke('list_users');
    calls.push(performance.now() - start);
  }
  const text = JSON.stringify(first);
  const parses = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    JSON.parse(text);
    parses.push(performance.now() - start);
  }
  done({ calls, parses, users: first.length, bytes: text.length });
})().catch((error) => done({ error: String(error) }));
"""


def start(args):
    return start_program(args, "window_bridge_bench")


def fail(message):
    sys.exit(f"window_bridge_bench: {message}")


def plain_client(web_program, server_address):
    """Median ms of list_users through quillet-admin-web over one kept-alive connection."""
    web, address, _ = start([web_program, "--port", "0", "--no-open"])
    try:
        url = urllib.parse.urlsplit(address)
        token = urllib.parse.parse_qs(url.query)["token"][0]
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=120)

        def call(name, args=None):
            body = b"" if args is None else json.dumps(args).encode()
            connection.request(
                "POST",
                f"/ipc/{name}",
                body=body,
                headers={"X-Quillet-Token": token, "Content-Type": "application/json"},
            )
            answer = connection.getresponse()
            data = answer.read()
            if answer.status != 200:
                fail(f"{name} through quillet-admin-web: {answer.status} {data[:200]!r}")
            return data

        call(
            "admin_login", {"serverUrl": server_address, "email": EMAIL, "masterPassword": PASSWORD}
        )
        call("list_users")
        times = []
        for _ in range(ROUNDS):
            started = time.perf_counter()
            answer = call("list_users")
            times.append((time.perf_counter() - started) * 1000)
            if not answer.startswith(b'{"ok":['):
                fail(f"list_users through quillet-admin-web: {answer[:200]!r}")
        connection.close()
        return statistics.median(times)
    finally:
        web.terminate()
        web.wait()


def in_window(program, server_address, still):
    with signed_in_window(
        program, server_address, EMAIL, PASSWORD, still, "window_bridge_bench"
    ) as (window, _):
        result = window.session.execute_async(IN_PAGE, ROUNDS)
        if "error" in result:
            fail(result["error"])
        return result


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    programs = built_programs(build, "window_bridge_bench")
    server, address, _ = start([programs["devserver"], "--port", "0", "--seed", "large"])
    try:
        plain_ms = plain_client(programs["web"], address)
        print(f"list_users at the large seed, {ROUNDS} calls each (median)")
        print(f"  plain HTTP client via quillet-admin-web  {plain_ms:7.1f} ms")
        for still in (False, True):
            result = in_window(programs["window"], address, still)
            calls = sorted(result["calls"])
            window_ms = statistics.median(calls)
            parse_ms = statistics.median(result["parses"])
            label = "still" if still else "animated"
            print(
                f"  window bridge, backdrop {label:8}        {window_ms:7.1f} ms  "
                f"(p95 {calls[int(0.95 * (len(calls) - 1))]:.1f} ms)  ratio to plain "
                f"{window_ms / plain_ms:.2f}  goal <= {GOAL_MS:.0f} ms"
            )
            print(
                f"    of which the page's JSON.parse         {parse_ms:7.1f} ms  "
                f"({result['users']} users, {result['bytes']} B)"
            )
            record(
                f"desktop bridge list_users, large seed, backdrop {label}",
                f"{window_ms:.1f} ms",
                f"plain client via quillet-admin-web {plain_ms:.1f} ms",
                window_ms / plain_ms,
                f"<= {GOAL_MS:.0f} ms",
                window_ms <= GOAL_MS,
            )
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
