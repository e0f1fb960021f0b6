"""The dev server's huge seed against its large one, in one run (release build).

- Seeding: the time from starting quillet-devserver until it prints its address.
- Every read the console sends after sign-in (the five shared lists, the overview's calls, the
  audit log page by page to its end, an organisation's domains, a user's devices, the pinned
  keys) through quillet-admin-web: none may be refused, by a size cap or otherwise.
- Resident memory of quillet-admin-web and of the window (its own process, where the back end
  runs, and the page's process) once the console's lists are loaded: its growth over the
  signed-in idle process, huge against large, must not outpace the answers' bytes."""
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop")
)
import window_harness as harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_programs import built_programs, signed_in_window  # noqa: E402
from bench_programs import start as start_program  # noqa: E402
from bench_table import record  # noqa: E402

EMAIL = "admin@acme.test"
PASSWORD = "correct horse battery staple"
SEED_GOAL_S = 60.0
ROUNDS = 5
SETTLE_S = 3.0
# What the page asks for: the audit view's page and the overview's (ui/src/views).
AUDIT_PAGE = 100
ACTIVITY_PAGE = 500
ACTIVITY_MAX_PAGES = 8
# The five lists the console loads together after sign-in (ui/src/app.tsx).
LISTS = ("list_users", "list_shared_folders", "list_groups", "keyed_folders", "list_tenants")

# The five lists, kept by the page as the console keeps them (their sizes are the ones
# quillet-admin-web answered with: the same server, the same lists).
LOAD_IN_PAGE = """
const [names, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  const q = window.__quillet;
  const answers = await Promise.all(names.map((name) => q.invoke(name)));
  window.__benchLists = answers;
  done({ lengths: answers.map((a) => a.length) });
})().catch((error) => done({ error: String(error) }));
"""


def start(args):
    return start_program(args, "scale_bench")


def fail(message):
    sys.exit(f"scale_bench: {message}")


def memory_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    fail(f"no {field} for process {pid}")


class Web:
    """quillet-admin-web signed in to `server`, called over one kept-alive connection."""

    def __init__(self, program, server):
        self.home = tempfile.mkdtemp(prefix="quillet-bench-home-")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"))
        self.process = subprocess.Popen(
            [program, "--port", "0", "--no-open"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
            env=env,
        )
        line = self.process.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            self.close()
            fail(f"quillet-admin-web printed {line!r}")
        url = urllib.parse.urlsplit(line)
        self.token = urllib.parse.parse_qs(url.query)["token"][0]
        self.connection = http.client.HTTPConnection(url.hostname, url.port, timeout=300)
        self.call("admin_login", {"serverUrl": server, "email": EMAIL, "masterPassword": PASSWORD})

    def call(self, name, args=None):
        """The answer's value and size; fails the run on anything but {"ok": ...}."""
        data = self.raw(name, args)
        return json.loads(data)["ok"], len(data)

    def timed(self, name):
        """Seconds for one call, its answer read but not parsed."""
        started = time.perf_counter()
        self.raw(name)
        return time.perf_counter() - started

    def raw(self, name, args=None):
        body = b"" if args is None else json.dumps(args).encode()
        self.connection.request(
            "POST",
            f"/ipc/{name}",
            body=body,
            headers={"X-Quillet-Token": self.token, "Content-Type": "application/json"},
        )
        answer = self.connection.getresponse()
        data = answer.read()
        if answer.status != 200 or not data.startswith(b'{"ok":'):
            fail(f"{name} {args or ''} through quillet-admin-web: {answer.status} {data[:300]!r}")
        return data

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def audit_pages(web, limit, max_pages=None):
    """Reads the log newest first as the page does; (pages, events)."""
    before, pages, events = None, 0, 0
    while max_pages is None or pages < max_pages:
        query = {"limit": str(limit)}
        if before:
            query = {"before": before, **query}
        page, _ = web.call("list_audit", {"query": "?" + urllib.parse.urlencode(query)})
        pages += 1
        events += len(page)
        if len(page) < limit or not page[-1].get("createdAt") or page[-1]["createdAt"] == before:
            break
        before = page[-1]["createdAt"]
    return pages, events


def through_web(program, server):
    """Every console read at this seed; the process's memory around loading the lists."""
    web = Web(program, server)
    try:
        web.call("admin_status")
        idle = memory_kib(web.process.pid)
        # The first list pins every listed account's key; the next ones only look them up.
        first = web.timed("list_users")
        sizes = {}
        values = {}
        for name in LISTS:
            values[name], sizes[name] = web.call(name)
        loaded = memory_kib(web.process.pid)
        peak = memory_kib(web.process.pid, "VmHWM")
        again = statistics.median(web.timed("list_users") for _ in range(ROUNDS))
        for name in ("get_policies", "get_sso_config", "list_scim_tokens", "pinned_keys"):
            web.call(name)
        activity = audit_pages(web, ACTIVITY_PAGE, ACTIVITY_MAX_PAGES)
        log = audit_pages(web, AUDIT_PAGE)
        users = values["list_users"]
        tenants = values["list_tenants"]
        if users:
            web.call("list_user_devices", {"userId": users[0]["id"]})
        if tenants:
            web.call("tenant_domains", {"tenantId": tenants[-1]["id"]})
            # An organisation chosen in the header: its lists again.
            web.call("set_active_tenant", {"tenantId": tenants[-1]["id"]})
            for name in LISTS:
                web.call(name)
        return {
            "idle": idle,
            "loaded": loaded,
            "peak": peak,
            "bytes": sum(sizes.values()),
            "sizes": sizes,
            "counts": {name: len(value) for name, value in values.items()},
            "activity": activity,
            "log": log,
            "peak_after": memory_kib(web.process.pid, "VmHWM"),
            "first": first,
            "again": again,
        }
    finally:
        web.close()


def tree_memory_kib(pid):
    """VmRSS of `pid` and of each of its descendants, by process name."""
    found = {}
    pending = [(pid, "window")]
    while pending:
        current, name = pending.pop()
        try:
            found[name] = found.get(name, 0) + memory_kib(current)
        except OSError:
            continue
        pending.extend(harness.child_processes(current))
    return found


def in_window(program, server):
    """The window's processes' memory, signed in and idle, then with the five lists held."""
    with signed_in_window(program, server, EMAIL, PASSWORD, True, "scale_bench") as (window, home):
        pids = harness.program_processes(program, home)
        if len(pids) != 1:
            fail(f"expected one window process, found {pids}")
        idle = tree_memory_kib(pids[0])
        result = window.session.execute_async(LOAD_IN_PAGE, list(LISTS))
        if "error" in result:
            fail(result["error"])
        # The engines collect the answers' passing copies on their own time: let them.
        time.sleep(SETTLE_S)
        loaded = tree_memory_kib(pids[0])
        return {"idle": idle, "loaded": loaded, "lengths": result["lengths"]}


def growth_row(what, large, huge, data_ratio, large_bytes, huge_bytes):
    grown_large = large["loaded"] - large["idle"]
    grown_huge = huge["loaded"] - huge["idle"]
    ratio = grown_huge / max(grown_large, 1)
    print(
        f"  {what:34} large {large['idle'] / 1024:6.1f} -> {large['loaded'] / 1024:6.1f} MiB, "
        f"huge {huge['idle'] / 1024:6.1f} -> {huge['loaded'] / 1024:6.1f} MiB; growth ratio "
        f"{ratio:.2f}, data ratio {data_ratio:.2f}"
    )
    record(
        f"{what} memory growth loading the lists, huge seed against large",
        f"+{grown_huge / 1024:.1f} MiB for {huge_bytes / 1e6:.1f} MB of answers",
        f"large seed +{grown_large / 1024:.1f} MiB for {large_bytes / 1e6:.1f} MB "
        f"(data ratio {data_ratio:.2f})",
        ratio / data_ratio,
        "growth ratio <= data ratio (<= 1.00)",
        ratio <= data_ratio,
    )


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    programs = built_programs(build, "scale_bench")
    results = {}
    for seed in ("large", "huge"):
        server, address, seconds = start([programs["devserver"], "--port", "0", "--seed", seed])
        try:
            web = through_web(programs["web"], address)
            window = in_window(programs["window"], address)
            if window["lengths"] != [web["counts"][name] for name in LISTS]:
                fail(f"the window's lists differ from quillet-admin-web's at the {seed} seed")
            window["bytes"] = web["bytes"]
        finally:
            server.terminate()
            server.wait()
        results[seed] = {"seconds": seconds, "web": web, "window": window}
        counts = ", ".join(f"{n} {c}" for n, c in web["counts"].items())
        print(f"{seed} seed: seeded and ready in {seconds:.1f} s; {counts}")
        print(
            f"  every console read answered: the five lists ({web['bytes'] / 1e6:.1f} MB, "
            f"list_users {web['sizes']['list_users'] / 1e6:.1f} MB), overview, "
            f"{web['activity'][0]} activity pages, the whole log in {web['log'][0]} pages "
            f"({web['log'][1]} events), devices, domains, pins, one organisation's lists"
        )
        print(
            f"  quillet-admin-web peak memory {web['peak'] / 1024:.1f} MiB after the lists, "
            f"{web['peak_after'] / 1024:.1f} MiB after everything"
        )
        print(
            f"  list_users through quillet-admin-web (dev server included): first "
            f"{web['first'] * 1e3:.0f} ms, then median {web['again'] * 1e3:.0f} ms"
        )
    large, huge = results["large"], results["huge"]
    print("huge seed against large")
    record(
        "dev server seeding, huge seed (release, time to ready)",
        f"{huge['seconds']:.1f} s",
        f"large seed {large['seconds']:.1f} s",
        huge["seconds"] / large["seconds"],
        f"< {SEED_GOAL_S:.0f} s",
        huge["seconds"] < SEED_GOAL_S,
    )
    reads = 12 + huge["web"]["activity"][0] + huge["web"]["log"][0] + len(LISTS)
    record(
        "console reads through quillet-admin-web at the huge seed, none refused",
        f"{reads} reads answered, list_users {huge['web']['sizes']['list_users'] / 1e6:.1f} MB",
        f"large seed list_users {large['web']['sizes']['list_users'] / 1e6:.1f} MB",
        huge["web"]["sizes"]["list_users"] / large["web"]["sizes"]["list_users"],
        "every read answered",
        True,
    )
    for key, what in (("first", "first (pinning every key)"), ("again", "once pinned")):
        record(
            f"list_users through quillet-admin-web, huge seed, {what}",
            f"{huge['web'][key] * 1e3:.0f} ms",
            f"large seed {large['web'][key] * 1e3:.0f} ms",
            huge["web"][key] / large["web"][key],
            "",
            None,
        )
    record(
        "quillet-admin-web peak memory (VmHWM), huge seed, every console read",
        f"{huge['web']['peak_after'] / 1024:.1f} MiB",
        f"large seed {large['web']['peak_after'] / 1024:.1f} MiB",
        huge["web"]["peak_after"] / large["web"]["peak_after"],
        "",
        None,
    )
    data_ratio = huge["web"]["bytes"] / large["web"]["bytes"]
    growth_row(
        "quillet-admin-web",
        large["web"],
        huge["web"],
        data_ratio,
        large["web"]["bytes"],
        huge["web"]["bytes"],
    )
    window_data_ratio = huge["window"]["bytes"] / large["window"]["bytes"]
    # The window's own process (the back end) and the page's; the network process holds none
    # of the answers.
    for part, what in (("window", "window process"), ("WebKitWebProces", "window's page process")):
        row = {}
        for seed in ("large", "huge"):
            window = results[seed]["window"]
            row[seed] = {"idle": window["idle"].get(part, 0), "loaded": window["loaded"][part]}
        growth_row(
            what,
            row["large"],
            row["huge"],
            window_data_ratio,
            large["window"]["bytes"],
            huge["window"]["bytes"],
        )


if __name__ == "__main__":
    main()
