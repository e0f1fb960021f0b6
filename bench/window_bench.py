"""Start-up time and memory of the window against a bare WebKitGTK window (see window_bench.sh)."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop")
)
import window_harness as harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_table import record  # noqa: E402

GOAL = 1.10  # exec to painted, against the bare window
MEMORY_GOAL = 1.15  # the web process's memory, against the bare window's
SETTLE_SECONDS = 1.0  # memory is read this long after the first paint
# Then, once the backdrop's 1.6 s fade-in is over, the processor time of the program and its
# helpers over IDLE_SECONDS.
FADE_SECONDS = 2.0
IDLE_SECONDS = 3.0
IDLE_GOAL = 0.15  # cores busy on the idle sign-in screen with the backdrop animated
# Then the same while the window is out of sight: unmapped (as minimised; Xvfb has no window
# manager to minimise it), then shown again under a screen-sized window covering it.
HIDDEN_GOAL = 0.005  # nothing to draw for: 0.00 cores


def children(pid):
    """Every descendant of pid, with its command name."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            name = stat[stat.index("(") + 1 : stat.rindex(")")]
            parents[int(entry)] = (int(stat[stat.rindex(")") + 2 :].split()[1]), name)
        except (OSError, ValueError):
            continue
    found, frontier = [], [pid]
    while frontier:
        current = frontier.pop()
        for child, (parent, name) in parents.items():
            if parent == current:
                found.append((child, name))
                frontier.append(child)
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pids):
    """User and system time used so far by the processes in pids."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def xdotool(env, *args):
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)
    return done.stdout.split()


def busy(pids, seconds):
    """Cores the processes in pids keep busy over the next `seconds`."""
    before, since = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids) - before) / (time.monotonic() - since)


def out_of_sight(pid, env, cover_program):
    """Idle cost with the program's windows unmapped, then covered by another program's."""
    pids = [pid] + [child for child, _ in children(pid)]
    windows = xdotool(env, "search", "--onlyvisible", "--pid", str(pid))
    for window in windows:
        xdotool(env, "windowunmap", "--sync", window)
    time.sleep(SETTLE_SECONDS)
    unmapped = busy(pids, IDLE_SECONDS)
    for window in windows:
        xdotool(env, "windowmap", "--sync", window)
    cover = subprocess.Popen(
        [cover_program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
    )
    try:
        if not cover.stdout.readline().startswith("painted"):
            sys.exit("window_bench: the covering window ended before painting")
        for window in xdotool(env, "search", "--onlyvisible", "--pid", str(cover.pid)):
            xdotool(env, "windowmove", "--sync", window, "0", "0")
            xdotool(env, "windowsize", "--sync", window, "100%", "100%")
        time.sleep(SETTLE_SECONDS)
        covered = busy(pids, IDLE_SECONDS)
    finally:
        cover.terminate()
        cover.wait()
    return unmapped, covered


def maximised(pid, env):
    """Idle cost with the program's window resized to the whole screen. Xvfb has no window
    manager, so asking the window to maximise does nothing: it is resized instead."""
    pids = [pid] + [child for child, _ in children(pid)]
    for window in xdotool(env, "search", "--onlyvisible", "--pid", str(pid)):
        xdotool(env, "windowmove", "--sync", window, "0", "0")
        xdotool(env, "windowsize", "--sync", window, "100%", "100%")
    # The backdrop lays itself out again 150 ms after the last resize.
    time.sleep(SETTLE_SECONDS)
    return busy(pids, IDLE_SECONDS)


def run_once(program, env, still=False, cover_program=None):
    home = tempfile.mkdtemp(prefix="quillet-bench-home-")
    if still:
        harness.prefer_reduced_motion(home)
    started = time.monotonic_ns()
    process = subprocess.Popen(
        [program],
        env=dict(env, HOME=home),
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    try:
        line = process.stdout.readline()
        if not line.startswith("painted "):
            sys.exit(f"window_bench: {program} ended before painting")
        fields = line.split(maxsplit=2)
        seconds = (int(fields[1]) - started) / 1e9
        phases = json.loads(fields[2]) if len(fields) > 2 else {}
        time.sleep(SETTLE_SECONDS)
        web = sum(
            rss_kib(pid)
            for pid, name in children(process.pid)
            if name.startswith("WebKitWebProces")
        )
        # What the idle sign-in screen costs: with motion, the backdrop's frames.
        time.sleep(FADE_SECONDS)
        pids = [process.pid] + [pid for pid, _ in children(process.pid)]
        idle = busy(pids, IDLE_SECONDS)
        # Read before the out-of-sight and full-screen runs, as for the programs without them.
        own = rss_kib(process.pid)
        hidden = out_of_sight(process.pid, env, cover_program) if cover_program else None
        full = maximised(process.pid, env) if cover_program else None
        return seconds, own, web, phases, idle, hidden, full
    finally:
        # The engine's processes first: once the program has gone they are no longer its
        # children, and a web process left animating would load every later run.
        helpers = children(process.pid)
        process.terminate()
        process.wait()
        for pid, _ in helpers:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    runs = int(os.environ.get("QUILLET_BENCH_RUNS", "5"))
    bare = os.path.join(build, "apps/desktop/quillet-bare-window")
    ours = os.path.join(build, "apps/desktop/quillet-admin-bench")
    # name: (program, reduced motion, also measured out of sight)
    programs = {
        "bare WebKitGTK window": (bare, False, False),
        "quillet-admin": (ours, False, True),
        "quillet-admin, still": (ours, True, False),
    }
    for path in (bare, ours):
        if not os.access(path, os.X_OK):
            sys.exit(f"window_bench: {path} not found (build with QUILLET_BENCH=ON)")
    if shutil.which("Xvfb") is None:
        sys.exit("window_bench: Xvfb is not installed")
    if shutil.which("xdotool") is None:
        sys.exit("window_bench: xdotool is not installed (scripts/setup installs it)")

    try:
        display = harness.Display()
    except harness.Failure as failure:
        sys.exit(f"window_bench: {failure}")
    env = display.environment()
    results = {name: [] for name in programs}
    try:
        for path, still, _ in programs.values():
            run_once(path, env, still)  # warm-up: font caches, shared libraries
        for _ in range(runs):  # interleaved, so all see the same machine load
            for name, (path, still, hide) in programs.items():
                results[name].append(run_once(path, env, still, bare if hide else None))
    finally:
        display.close()

    print(
        f"window start-up, {runs} runs each after one warm-up (median, min-max); "
        f"memory {SETTLE_SECONDS:.0f} s after the first paint, then processor use of the idle "
        f"sign-in screen over {IDLE_SECONDS:.0f} s after the backdrop's fade-in (cores busy)"
    )
    medians, memory, idle = {}, {}, {}
    for name, samples in results.items():
        times = [s[0] for s in samples]
        medians[name] = statistics.median(times)
        own = statistics.median(s[1] for s in samples) / 1024
        memory[name] = statistics.median(s[2] for s in samples) / 1024
        idle[name] = statistics.median(s[4] for s in samples)
        print(
            f"  {name:24s} exec to painted {medians[name]:.3f} s "
            f"({min(times):.3f}-{max(times):.3f})"
            f"  RSS own {own:.1f} MiB  web process {memory[name]:.1f} MiB  idle {idle[name]:.2f}"
        )
        phases = [s[3] for s in samples if s[3]]
        if phases:
            # Where the time went: before the page's navigation began (processes, toolkit,
            # engine), then the page's own parts, in ms after the navigation started.
            page = statistics.median(p["painted"] for p in phases) / 1000
            parts = "  ".join(
                f"{key} {statistics.median(p[key] for p in phases):.0f}"
                for key in ("html", "domReady", "fontsReady", "shown", "painted")
            )
            print(f"    before the navigation {medians[name] - page:.3f} s; then (ms) {parts}")
    for name in ("quillet-admin", "quillet-admin, still"):
        ratio = medians[name] / medians["bare WebKitGTK window"]
        ratio_memory = memory[name] / memory["bare WebKitGTK window"]
        print(
            f"  {name} / bare window: start-up {ratio:.2f} (goal <= {GOAL}: "
            f"{'met' if ratio <= GOAL else 'missed'}), web process memory {ratio_memory:.2f} "
            f"(goal <= {MEMORY_GOAL}: {'met' if ratio_memory <= MEMORY_GOAL else 'missed'})"
        )
    animated, still = idle["quillet-admin"], idle["quillet-admin, still"]
    print(
        f"  the animated backdrop's frames at idle: {animated - still:+.2f} "
        f"cores over the still window ({animated:.2f} against {still:.2f})"
    )
    full = [s[6] for s in results["quillet-admin"]]
    screen = statistics.median(full)
    print(
        f"  window resized to the 1920x1080 screen, backdrop animated: {screen:.2f} "
        f"({min(full):.2f}-{max(full):.2f}) cores"
    )
    hidden = [s[5] for s in results["quillet-admin"]]
    unmapped = statistics.median(h[0] for h in hidden)
    covered = statistics.median(h[1] for h in hidden)
    print(
        f"  out of sight, backdrop animated: unmapped {unmapped:.3f} "
        f"({min(h[0] for h in hidden):.3f}-{max(h[0] for h in hidden):.3f}), covered "
        f"{covered:.3f} ({min(h[1] for h in hidden):.3f}-{max(h[1] for h in hidden):.3f}) cores"
    )
    bare = "bare WebKitGTK window"
    # figure, the medians by program, their unit format, goal as a ratio to the bare window
    against_bare = (
        ("window start-up", medians, "{:.3f} s", GOAL),
        ("web process memory", memory, "{:.1f} MiB", MEMORY_GOAL),
    )
    for figure, values, unit, goal in against_bare:
        for name, label in (("quillet-admin", "animated"), ("quillet-admin, still", "still")):
            ratio = values[name] / values[bare]
            record(
                f"{figure}, backdrop {label}",
                unit.format(values[name]),
                f"bare window {unit.format(values[bare])}",
                ratio,
                f"<= {goal:.2f}x",
                ratio <= goal,
            )
    record(
        "idle sign-in screen, window 1450x820, backdrop animated",
        f"{animated:.2f} cores",
        f"bare window {idle[bare]:.2f}, still {still:.2f}",
        None,
        f"<= {IDLE_GOAL:.2f} cores",
        animated <= IDLE_GOAL,
    )
    record(
        "idle sign-in screen, window 1920x1080 (whole screen), backdrop animated",
        f"{screen:.2f} cores",
        f"window 1450x820 {animated:.2f}",
        screen / animated if animated > 0 else None,
        f"<= {IDLE_GOAL:.2f} cores",
        screen <= IDLE_GOAL,
    )
    for label, measured in (("unmapped (minimised)", unmapped), ("covered", covered)):
        record(
            f"idle sign-in screen, window {label}, backdrop animated",
            f"{measured:.3f} cores",
            f"shown {animated:.2f}",
            None,
            "0.00 cores",
            measured <= HIDDEN_GOAL,
        )


if __name__ == "__main__":
    main()
