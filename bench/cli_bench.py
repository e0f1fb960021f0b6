"""quillet-admin-cli at scale (release build).

- At the large seed, plan + apply of a file that deactivates 1 000 users and adds 2 000 folder
  memberships (each sealing the folder's key to the new member), against the anchor: the same
  reads and the same 3 000 commands sent one after another by a plain HTTP client to
  quillet-admin-web, signed in to another server of the same seed, in the same run.
- At the huge seed, plan of a file of 1 000 users against the same reads by the plain client.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_programs import built_programs  # noqa: E402
from bench_programs import start as start_program  # noqa: E402
from bench_table import record  # noqa: E402
from scale_bench import EMAIL, PASSWORD, Web  # noqa: E402

USERS = 1000
MEMBERS = 2000
ROOT_FOLDERS = 1000  # the large seed's folders of the root organisation: "Folder 1" to 1000
RATIO_GOAL = 1.2
HUGE_PLAN_GOAL_S = 5.0
READS = ("list_users", "list_groups", "list_shared_folders", "list_tenants")


def fail(message):
    sys.exit(f"cli_bench: {message}")


def root_email(n):
    return f"user{n}@t0.large.test"


def desired_rows():
    """Users 2..1001 deactivated; users 1002..3001 added to the root folders, two each."""
    rows = ["kind,email,active,folder,role"]
    for n in range(2, 2 + USERS):
        rows.append(f"user,{root_email(n)},false,,")
    for j in range(MEMBERS):
        rows.append(f"folder,{root_email(2 + USERS + j)},,Folder {j % ROOT_FOLDERS + 1},read")
    return "\n".join(rows) + "\n"


class Cli:
    def __init__(self, program):
        self.program = program
        self.home = tempfile.TemporaryDirectory(prefix="quillet-bench-cli-")
        self.env = dict(
            os.environ,
            HOME=self.home.name,
            XDG_DATA_HOME=os.path.join(self.home.name, "data"),
        )
        self.password = self.file("password", PASSWORD + "\n")

    def file(self, name, text):
        path = os.path.join(self.home.name, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o600)
        return path

    def timed(self, server, *args):
        started = time.perf_counter()
        done = subprocess.run(
            [
                self.program,
                *args,
                "--server",
                server,
                "--email",
                EMAIL,
                "--password-file",
                self.password,
            ],
            capture_output=True,
            text=True,
            env=self.env,
            stdin=subprocess.DEVNULL,
        )
        elapsed = time.perf_counter() - started
        if done.returncode != 0:
            fail(f"{' '.join(args)}: exit {done.returncode}: {done.stderr[-600:]}")
        return elapsed, done.stdout


def anchor(web):
    """The same reads and commands as plan + apply, from a plain client; seconds."""
    started = time.perf_counter()
    lists = {name: web.call(name)[0] for name in READS}
    users = {u["email"]: u for u in lists["list_users"]}
    folders = {f["name"]: f for f in lists["list_shared_folders"]}
    for n in range(2, 2 + USERS):
        web.call("set_user_active", {"userId": users[root_email(n)]["id"], "active": False})
    for j in range(MEMBERS):
        user = users[root_email(2 + USERS + j)]
        folder = folders[f"Folder {j % ROOT_FOLDERS + 1}"]
        grant = {
            "userId": user["id"],
            "role": "read",
            "existing": False,
            "publicKey": user["publicKey"],
        }
        web.call("set_member", {"folderId": folder["id"], "grant": grant})
    return time.perf_counter() - started


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    programs = built_programs(build, "cli_bench")
    cli_program = os.path.join(build, "apps/cli/quillet-admin-cli")
    if not os.access(cli_program, os.X_OK):
        fail(f"{cli_program} is not built")

    servers = []
    try:
        for _ in range(2):
            process, address, _ = start_program(
                [programs["devserver"], "--port", "0", "--seed", "large"], "cli_bench"
            )
            servers.append((process, address))
        cli = Cli(cli_program)
        desired = cli.file("desired.csv", desired_rows())
        plan_path = os.path.join(cli.home.name, "plan.json")
        plan_s, _ = cli.timed(servers[0][1], "plan", desired, "--out", plan_path)
        apply_s, report = cli.timed(servers[0][1], "apply", plan_path)
        again_s, again = cli.timed(servers[0][1], "plan", desired)
        if '"steps": []' not in again:
            fail(f"the second plan is not empty: {again[:300]}")
        web = Web(programs["web"], servers[1][1])
        try:
            anchor_s = anchor(web)
        finally:
            web.close()
        total = plan_s + apply_s
        steps = USERS + MEMBERS
        print(
            f"large: plan {plan_s:.2f} s, apply {apply_s:.2f} s ({steps / apply_s:.0f} steps/s), "
            f"second plan {again_s:.2f} s; plain client {anchor_s:.2f} s"
        )
        record(
            f"cli plan+apply, {USERS} users + {MEMBERS} folder members (large)",
            f"{total:.2f} s ({steps / total:.0f} changes/s)",
            f"plain client of quillet-admin-web {anchor_s:.2f} s",
            total / anchor_s,
            f"≤ {RATIO_GOAL}×",
            total / anchor_s <= RATIO_GOAL,
        )
    finally:
        for process, _ in servers:
            process.terminate()
            process.wait()

    process, address, _ = start_program(
        [programs["devserver"], "--port", "0", "--seed", "huge"], "cli_bench"
    )
    try:
        rows = ["kind,email,role"] + [f"user,user{n}@t0.large.test,admin" for n in range(2, 1002)]
        huge_file = cli.file("huge.csv", "\n".join(rows) + "\n")
        huge_s, _ = cli.timed(address, "plan", huge_file)
        web = Web(programs["web"], address)
        try:
            started = time.perf_counter()
            for name in READS:
                web.call(name)
            reads_s = time.perf_counter() - started
        finally:
            web.close()
        print(f"huge: plan {huge_s:.2f} s; the plain client's reads {reads_s:.2f} s")
        record(
            "cli plan, 1000 users (huge, 100 000 users)",
            f"{huge_s:.2f} s",
            f"plain client's four reads {reads_s:.2f} s",
            huge_s / reads_s,
            f"≤ {HUGE_PLAN_GOAL_S:.0f} s",
            huge_s <= HUGE_PLAN_GOAL_S,
        )
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main()
