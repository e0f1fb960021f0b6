"""The console as a distant server's client: every exchange at 0, 50, 100 and 200 ms round trip.

    python3 bench/round_trip_bench.py BUILD_DIR [RTT_MS ...]

BUILD_DIR is a `bench-tls` build (quillet-admin-web trusting the test authority named by
QUILLET_TEST_CA_FILE). The dev server serves TLS with a test authority made at its start;
scripts/delay-proxy in front of it delays each direction by half the round trip. Through
quillet-admin-web's calls, made as the page makes them (the reads of one screen all at once):

- sign-in: from admin_login sent to its answer, after which the page paints the Overview;
- sign-in to everything the Overview needs: admin_login, then the five shared lists, the
  organisation's provisioning tokens, policies and single sign-on settings and the first page
  of the log, all at once, to the last answer;
- a full refresh: the five shared lists at once;
- sharing a folder with a new member: set_member with the member's sharing key.

Each is the median of seven tries, as a count of round trips (time over the round trip)
beside the physical limit: the round trips that depend on each other (a connection, TLS,
prelogin, login and the account's own record before the first view; one more for the reads;
one for a refresh or a share). The sign-in rows count what they take beyond the same figure at
0 ms, which is the key derivation and the work on this machine.
"""
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_table import record  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EMAIL = "admin@acme.test"
PASSWORD = "correct horse battery staple"
ROUND_TRIPS_MS = (0, 50, 100, 200)
TRIES = 7
LISTS = ("list_users", "list_shared_folders", "list_groups", "keyed_folders", "list_tenants")
OVERVIEW = LISTS + ("list_scim_tokens", "get_policies", "get_sso_config")
AUDIT_PAGE = "?limit=500"  # the Overview's first page of the log
# Dependent round trips: TCP, TLS, prelogin, login and /me; the reads; a refresh; a share.
LIMITS = {"first": 5, "overview": 6, "refresh": 1, "share": 1}
GOALS = {"overview": 6, "refresh": 1.5}  # at 100 ms, over TLS


def started(args, env=None):
    """The process and the first line it printed."""
    process = subprocess.Popen(
        args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env
    )
    line = process.stdout.readline().strip()
    if not line:
        process.kill()
        sys.exit(f"round_trip_bench: {os.path.basename(args[0])} printed nothing")
    return process, line


class Console:
    """quillet-admin-web's calls, one kept-alive connection per caller thread (as the window's
    bridge answers calls at once, not six at a time as a browser would)."""

    def __init__(self, address):
        url = urllib.parse.urlsplit(address)
        self.port = url.port
        self.token = urllib.parse.parse_qs(url.query)["token"][0]
        self.local = threading.local()

    def call(self, name, args=None):
        connection = getattr(self.local, "connection", None)
        if connection is None:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
            self.local.connection = connection
        body = json.dumps(args or {})
        headers = {"X-Quillet-Token": self.token, "Content-Type": "application/json"}
        connection.request("POST", f"/ipc/{name}", body, headers)
        answer = json.loads(connection.getresponse().read())
        if "ok" not in answer:
            sys.exit(f"round_trip_bench: {name}: {answer.get('err')}")
        return answer["ok"]

    def together(self, calls):
        """Every (name, args) at once, each on its own thread; the answers in order."""
        answers = [None] * len(calls)

        def one(i, name, args):
            answers[i] = self.call(name, args)

        threads = [threading.Thread(target=one, args=(i, *c)) for i, c in enumerate(calls)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return answers


def timed(action):
    start = time.perf_counter()
    action()
    return (time.perf_counter() - start) * 1000


def measure(console, server):
    """Medians in ms of the four exchanges against `server`."""
    login = {"serverUrl": server, "email": EMAIL, "masterPassword": PASSWORD}
    first, overview = [], []
    overview_calls = [(name, {}) for name in OVERVIEW] + [("list_audit", {"query": AUDIT_PAGE})]
    for _ in range(TRIES):
        console.call("admin_logout")
        start = time.perf_counter()
        console.call("admin_login", login)
        first.append((time.perf_counter() - start) * 1000)
        console.together(overview_calls)
        overview.append((time.perf_counter() - start) * 1000)
    refresh = [timed(lambda: console.together([(n, {}) for n in LISTS])) for _ in range(TRIES)]

    users = console.call("list_users")
    folders = console.call("list_shared_folders")
    keyed = set(console.call("keyed_folders"))
    folder = next(f for f in folders if f["id"] in keyed)
    members = {m["userId"] for m in folder["members"]}
    strangers = [u for u in users if u.get("publicKey") and u["id"] not in members]
    share = []
    for user in strangers[:TRIES]:
        grant = {"userId": user["id"], "role": "read", "existing": False}
        grant["publicKey"] = user["publicKey"]
        share.append(
            timed(lambda: console.call("set_member", {"folderId": folder["id"], "grant": grant}))
        )
        console.call("remove_member", {"folderId": folder["id"], "userId": user["id"]})
    if not share:
        sys.exit("round_trip_bench: no account to share a folder with")
    figures = {"first": first, "overview": overview, "refresh": refresh, "share": share}
    return {key: statistics.median(values) for key, values in figures.items()}


LABELS = {
    "first": "sign-in to the first view (admin_login answered)",
    "overview": "sign-in to everything the Overview needs loaded",
    "refresh": "full refresh (the five shared lists)",
    "share": "sharing a folder with a new member (set_member)",
}


def report(rtt, figures, zero):
    for key, label in LABELS.items():
        value = figures[key]
        limit = LIMITS[key]
        if rtt == 0:
            print(f"  {label}: {value:.0f} ms")
            record(f"{label}, TLS, 0 ms round trip", f"{value:.0f} ms", "", None, "", None)
            continue
        trips = (value - zero[key]) / rtt if key in ("first", "overview") else value / rtt
        waiting = (
            "round trips of waiting beyond 0 ms" if key in ("first", "overview") else "round trips"
        )
        print(f"  {label}: {value:.0f} ms = {trips:.2f} {waiting} (limit {limit})")
        goal = GOALS.get(key) if rtt == 100 else None
        beyond = " beyond the 0 ms figure" if key in ("first", "overview") else ""
        record(
            f"{label}, TLS, {rtt} ms round trip",
            f"{value:.0f} ms = {trips:.2f} round trips{beyond}",
            f"limit {limit} round trips",
            trips / limit,
            f"<= {goal} round trips" if goal else "",
            (trips <= goal) if goal else None,
        )


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[2])
    build = sys.argv[1]
    round_trips = [int(rtt) for rtt in sys.argv[2:]] or ROUND_TRIPS_MS
    if 0 not in round_trips:
        round_trips.insert(0, 0)  # the others are counted beyond it
    web_program = os.path.join(build, "apps/web/quillet-admin-web")
    dev_program = os.path.join(build, "devserver/quillet-devserver")
    for program in (web_program, dev_program):
        if not os.access(program, os.X_OK):
            sys.exit(f"round_trip_bench: {program} is not built (cmake --preset bench-tls)")
    work = tempfile.mkdtemp(prefix="quillet-rtt-")
    ca = os.path.join(work, "ca.pem")
    processes = []
    try:
        dev, dev_address = started([dev_program, "--port", "0", "--tls-ca-out", ca])
        processes.append(dev)
        if not dev_address.startswith("https://127.0.0.1:"):
            sys.exit(f"round_trip_bench: the dev server printed {dev_address!r}")
        dev_port = int(dev_address.rsplit(":", 1)[1])
        env = dict(os.environ, QUILLET_TEST_CA_FILE=ca, HOME=work, XDG_DATA_HOME=work)
        web, web_address = started([web_program, "--port", "0", "--no-open"], env)
        processes.append(web)
        console = Console(web_address)
        zero = None
        for rtt in round_trips:
            proxy, proxy_address = started(
                [
                    sys.executable,
                    os.path.join(ROOT, "scripts/delay-proxy"),
                    "--target",
                    str(dev_port),
                    "--one-way-ms",
                    str(rtt / 2),
                    "--seconds",
                    "600",
                ]
            )
            processes.append(proxy)
            print(f"{rtt} ms round trip:")
            # The console speaks plain HTTP to 127.0.0.1; this name reaches the same over TLS.
            proxy_port = proxy_address.rsplit(":", 1)[1]
            figures = measure(console, f"https://quillet.localhost:{proxy_port}")
            zero = zero or figures
            report(rtt, figures, zero)
            console.call("admin_logout")
            proxy.terminate()
    finally:
        for process in processes:
            process.terminate()
        for process in processes:
            process.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
