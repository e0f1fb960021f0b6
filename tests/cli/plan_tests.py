"""plan and apply against the dev server: a round trip that converges, an interrupted apply
resumed, a server changed after the plan, refused steps and what depends on them, and folder
keys that open for their new members.

`plan_tests.py <case>`; QUILLET_ADMIN_CLI and QUILLET_DEVSERVER name the programs.
"""
import base64
import http.client
import json
import os
import signal
import sqlite3
import urllib.parse
import urllib.request

from cli_harness import (
    Home,
    LoopbackHttp,
    QuietHandler,
    check,
    check_equal,
    dev_server,
    expect,
    run_cases,
    sign_in_args,
)
from sealed_box import open_sealed

NEWCOMERS = [
    "alice.nguyen",
    "ben.carter",
    "chloe.dubois",
    "daniel.okafor",
    "emma.schmidt",
    "farid.haddad",
    "grace.liu",
    "henry.walsh",
    "isabel.romero",
    "liam.patel",
]


def onboarding_csv():
    rows = ["kind,email,folder,role,group,active"]
    for i, name in enumerate(NEWCOMERS):
        rows.append(f"folder,{name}@acme.test,Onboarding,{'write' if i < 2 else 'read'},,")
    rows.append("group,liam.patel@acme.test,,,Engineering,")
    rows.append("user,jonas.berg@acme.test,,admin,,false")
    return "\n".join(rows) + "\n"


def plan_onboarding(home, sign_in):
    """The onboarding file, and its plan saved with --out; answers both paths."""
    desired = home.file("onboarding.csv", onboarding_csv())
    plan_path = os.path.join(home.path, "plan.json")
    expect(home.run("plan", desired, "--out", plan_path, *sign_in), 0, "plan")
    return desired, plan_path


def sealed_keys(db, folder_name):
    with sqlite3.connect(db) as store:
        return dict(
            store.execute(
                "SELECT u.email, m.wrapped_folder_key FROM folder_members m"
                " JOIN users u ON u.id = m.user_id JOIN folders f ON f.id = m.folder_id"
                " WHERE f.name = ?",
                (folder_name,),
            ).fetchall()
        )


def round_trip():
    """plan, apply, plan again (empty), apply the same plan again (nothing to do); the folder
    key sealed to each newcomer opens with that newcomer's private key to the folder's key."""
    home = Home()
    try:
        with dev_server() as (address, db, fixtures):
            sign_in = sign_in_args(address, home)
            desired = home.file("onboarding.csv", onboarding_csv())
            plan_path = os.path.join(home.path, "plan.json")
            planned = expect(home.run("plan", desired, "--out", plan_path, *sign_in), 0, "plan")
            plan = planned.json()
            check_equal(
                len(plan["steps"]), 13, f"planned steps {[s['summary'] for s in plan['steps']]}"
            )
            check_equal(plan["problems"], [], "problems")
            check_equal(os.stat(plan_path).st_mode & 0o777, 0o600, "the plan file's mode")
            first = plan["steps"][:2]
            check_equal(
                [s["command"] for s in first], ["set_user_role", "set_user_active"], "users first"
            )
            human = expect(home.run("plan", desired, "--format", "table", *sign_in), 0, "table")
            check(
                "add alice.nguyen@acme.test to folder Onboarding as write" in human.out, human.out
            )

            report = expect(home.run("apply", plan_path, *sign_in), 0, "apply").json()
            check_equal(
                (len(report["done"]), report["refused"], report["skipped"]), (13, [], []), "report"
            )
            progress = plan_path + ".progress"
            check_equal(os.stat(progress).st_mode & 0o777, 0o600, "the progress file's mode")

            again = expect(home.run("plan", desired, *sign_in), 0, "second plan").json()
            check_equal(again["steps"], [], "the second plan")
            repeat = expect(home.run("apply", plan_path, *sign_in), 0, "apply again").json()
            check_equal((repeat["done"], repeat["alreadyDone"]), ([], 13), "the same plan again")

            folder = next(f for f in fixtures["folders"] if f["name"] == "Onboarding")
            folder_key = base64.b64decode(folder["folderKey"])
            people = {u["email"]: u for u in fixtures["users"]}
            sealed = sealed_keys(db, "Onboarding")
            for name in NEWCOMERS:
                person = people[f"{name}@acme.test"]
                opened = open_sealed(
                    sealed[person["email"]], person["publicKey"], person["privateKey"]
                )
                check_equal(opened, folder_key, f"the folder key sealed to {name}")
            # The JSON form of the same state plans nothing either.
            as_json = {
                "folderMembers": [
                    {
                        "folder": "Onboarding",
                        "email": f"{n}@acme.test",
                        "role": "write" if i < 2 else "read",
                    }
                    for i, n in enumerate(NEWCOMERS)
                ],
                "users": [{"email": "jonas.berg@acme.test", "role": "admin", "active": False}],
            }
            json_file = home.file("desired.json", json.dumps(as_json))
            check_equal(
                expect(home.run("plan", json_file, *sign_in), 0, "json").json()["steps"],
                [],
                "json plan",
            )
    finally:
        home.close()


def resumed():
    """An apply cut short (--steps) goes on where it stopped; a change made behind the plan's back
    is refused unless the run is resuming; a progress file of another plan is refused."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            sign_in = sign_in_args(address, home)
            desired, plan_path = plan_onboarding(home, sign_in)
            part = expect(home.run("apply", plan_path, "--steps", "5", *sign_in), 0, "part").json()
            check_equal((len(part["done"]), part["remaining"]), (5, 8), "the first part")
            rest = expect(home.run("apply", plan_path, *sign_in), 0, "the rest").json()
            check_equal((len(rest["done"]), rest["alreadyDone"]), (8, 5), "the rest")
            check_equal(
                expect(home.run("plan", desired, *sign_in), 0, "plan").json()["steps"], [], "after"
            )

            # Killed in the middle of a run: the next run finds what was done in effect.
            revert = home.file("revert.csv", onboarding_csv().replace(",read,", ",manager,"))
            revert_plan = os.path.join(home.path, "revert.json")
            steps = expect(home.run("plan", revert, "--out", revert_plan, *sign_in), 0, "plan")
            planned = len(steps.json()["steps"])
            process = home.start("apply", revert_plan, *sign_in)
            process.stdin.close()
            while "done:" not in process.stderr.readline():
                check(process.poll() is None, "apply ended before its first step")
            process.send_signal(signal.SIGSTOP)
            process.kill()
            check_equal(process.wait(), -signal.SIGKILL, "the killed apply")
            process.stdout.close()
            process.stderr.close()
            resumed = expect(home.run("apply", revert_plan, *sign_in), 0, "resumed").json()
            check(resumed["alreadyDone"] >= 1, f"nothing was found done: {resumed}")
            check_equal(len(resumed["done"]) + resumed["alreadyDone"], planned, "every step once")
            check(resumed["done"], f"the killed run had done everything: {resumed}")
            check_equal(
                expect(home.run("plan", revert, *sign_in), 0, "plan").json()["steps"], [], ""
            )

            # A plan made, then the server changed: apply refuses and sends nothing.
            other = home.file("other.csv", "kind,email,role\nuser,maya.cohen@acme.test,admin\n")
            other_plan = os.path.join(home.path, "other.json")
            expect(home.run("plan", other, "--out", other_plan, *sign_in), 0, "other plan")
            users = expect(home.run("call", "list_users", *sign_in), 0, "users").json()
            noah = next(u for u in users if u["email"] == "noah.fischer@acme.test")
            change = json.dumps({"userId": noah["id"], "role": "admin"})
            expect(home.run("call", "set_user_role", change, *sign_in), 0, "a change meanwhile")
            stale = expect(home.run("apply", other_plan, *sign_in), 1, "a stale plan")
            check("the server changed since the plan was made" in stale.err, stale.err)
            users = expect(home.run("call", "list_users", *sign_in), 0, "users").json()
            maya = next(u for u in users if u["email"] == "maya.cohen@acme.test")
            check_equal(maya["role"], "user", "maya's role after the refused apply")

            wrong = expect(
                home.run("apply", other_plan, "--progress", plan_path + ".progress", *sign_in),
                1,
                "",
            )
            check("belongs to another plan" in wrong.err, wrong.err)
    finally:
        home.close()


def resumed_after_a_change():
    """A resumed run whose steps can no longer be worked out (their folder deleted meanwhile)
    stops and says why, rather than counting them as done."""
    home = Home()
    try:
        with dev_server() as (address, _, fixtures):
            sign_in = sign_in_args(address, home)
            _, plan_path = plan_onboarding(home, sign_in)
            part = expect(home.run("apply", plan_path, "--steps", "3", *sign_in), 0, "part").json()
            check_equal(len(part["done"]), 3, "the users' and the group's steps")
            folder = next(f for f in fixtures["folders"] if f["name"] == "Onboarding")
            gone = '{"folderId": "%s"}' % folder["id"]
            expect(home.run("call", "delete_shared_folder", gone, *sign_in), 0, "delete")
            for attempt in ("the resumed run", "the run after it"):
                result = expect(home.run("apply", plan_path, *sign_in), 1, attempt)
                check_equal(result.out, "", f"{attempt}: a report of steps")
                check("there is no folder Onboarding" in result.err, f"{attempt}: {result.err!r}")
            with open(plan_path + ".progress") as f:
                check_equal(len(json.load(f)["done"]), 3, "the steps recorded as done")
    finally:
        home.close()


def refusals():
    """A refused step is reported and what depends on it is skipped; the rest still runs. Entries
    that cannot be planned are named; malformed files are wrong usage."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            sign_in = sign_in_args(address, home)
            desired = home.file(
                "mixed.csv",
                "kind,email,role,folder\n"
                "user,alice.nguyen@acme.test,wizard,\n"
                "folder,alice.nguyen@acme.test,read,Onboarding\n"
                "folder,ben.carter@acme.test,read,Onboarding\n",
            )
            plan_path = os.path.join(home.path, "plan.json")
            expect(home.run("plan", desired, "--out", plan_path, *sign_in), 0, "plan")
            result = expect(home.run("apply", plan_path, *sign_in), 1, "apply with a refusal")
            report = result.json()
            check_equal([r["command"] for r in report["refused"]], ["set_user_role"], "refused")
            check_equal(len(report["skipped"]), 1, "skipped: alice's folder membership")
            check_equal(
                report["done"],
                ["add ben.carter@acme.test to folder Onboarding as read (sealing its key)"],
                "done",
            )

            unknown = home.file(
                "unknown.csv",
                "kind,email,folder,role,group\n"
                "folder,nobody@acme.test,Onboarding,read,\n"
                "folder,alice.nguyen@acme.test,No such folder,read,\n"
                "group,alice.nguyen@acme.test,,,No such group\n"
                "folder,jonas.berg@acme.test,Onboarding,read,\n",
            )
            problems = expect(home.run("plan", unknown, *sign_in), 1, "unplannable").json()[
                "problems"
            ]
            check_equal(len(problems), 4, f"problems {problems}")
            for text in (
                "nobody@acme.test has no account",
                "there is no folder No such folder",
                "there is no group No such group",
                "jonas.berg@acme.test has no sharing key",
            ):
                check(any(text in p for p in problems), f"{text!r} not in {problems}")

            for text, message in [
                ("kind,email,colour\n", "unknown column colour"),
                ("kind,email,role,role\nuser,x@y.test,admin,user\n", "column role is named twice"),
                ("email,role\nx@y.test,admin\n", "needs a kind column"),
                ('kind,email\nuser,"x@y.test\n', "a quote is never closed"),
                ("kind,email\nmachine,x@y.test\n", "kind must be user, group or folder"),
                ("kind,email,active\nuser,x@y.test,maybe\n", "active must be true or false"),
                ("kind,email\nuser,\n", "an e-mail address is needed"),
                ('{"users": [{"email": "x@y.test", "colour": "red"}]}', "unexpected member colour"),
                ('{"people": []}', "unknown member people"),
            ]:
                bad = home.file("bad.txt", text)
                result = expect(home.run("plan", bad, *sign_in), 2, f"malformed {text!r}")
                check(message in result.err, f"{text!r}: {result.err!r}")
            expect(home.run("plan", home.path + "/none.csv", *sign_in), 2, "a missing file")
            # A saved plan edited by hand: any member of the wrong type and it is not a plan.
            with open(plan_path) as f:
                saved = json.load(f)
            edits = [
                {},
                {**saved, "steps": [1]},
                {**saved, "organisation": 7},
                {**saved, "steps": [{**saved["steps"][0], "dependsOn": [3]}]},
                {**saved, "desired": []},
            ]
            for edited in edits:
                bad_plan = home.file("edited.json", json.dumps(edited))
                result = expect(home.run("apply", bad_plan, *sign_in), 2, f"edited {edited}")
                check("is not a plan made by" in result.err, result.err)
    finally:
        home.close()


def edited_plan():
    """A saved plan edited after it was shown runs only as shown: a step its desired state now
    works out differently is refused and nothing of it reaches the server, and a dependency
    struck from the file still holds."""
    home = Home()
    try:
        with dev_server() as (address, db, _):
            sign_in = sign_in_args(address, home)
            _, plan_path = plan_onboarding(home, sign_in)
            with open(plan_path) as f:
                saved = json.load(f)
            for member in saved["desired"]["folderMembers"]:
                if member["email"] == "ben.carter@acme.test":
                    member["role"] = "read"  # planned and shown as write
            bad_plan = home.file("edited.json", json.dumps(saved))
            report = expect(home.run("apply", bad_plan, *sign_in), 1, "an edited plan").json()
            check_equal(
                [(r["command"], r["message"]) for r in report["refused"]],
                [("set_member", "the step differs from the one planned; run plan again")],
                "refused",
            )
            check_equal(len(report["done"]), 12, "the other steps")
            sealed = sealed_keys(db, "Onboarding")
            check("ben.carter@acme.test" not in sealed, "ben was added to the folder")
            check("alice.nguyen@acme.test" in sealed, "alice was not added")

            mixed = home.file(
                "mixed.csv",
                "kind,email,role,folder\n"
                "user,chloe.dubois@acme.test,wizard,\n"
                "folder,chloe.dubois@acme.test,read,Finance\n",
            )
            second = os.path.join(home.path, "second.json")
            expect(home.run("plan", mixed, "--out", second, *sign_in), 0, "the second plan")
            with open(second) as f:
                saved = json.load(f)
            for step in saved["steps"]:
                step["dependsOn"] = []
            loose = home.file("loose.json", json.dumps(saved))
            report = expect(home.run("apply", loose, *sign_in), 1, "dependencies struck").json()
            check_equal([r["command"] for r in report["refused"]], ["set_user_role"], "refused")
            check_equal(len(report["skipped"]), 1, "chloe's folder membership skipped")
            check("chloe.dubois@acme.test" not in sealed_keys(db, "Finance"), "chloe was added")

            # A step's command of another type is a step that differs, not a failure of the run.
            for step in saved["steps"]:
                step["command"] = 5
            typed = home.file("typed.json", json.dumps(saved))
            report = expect(home.run("apply", typed, *sign_in), 1, "a command of a number").json()
            check_equal(
                [r["message"] for r in report["refused"]],
                ["the step differs from the one planned; run plan again"] * 2,
                "refused",
            )
    finally:
        home.close()


def swapped_key():
    """A member's sharing key swapped on the server after this data folder pinned it: apply
    refuses to seal to the new key, as the console does, and nothing is sealed to it."""
    home = Home()
    try:
        with dev_server() as (address, db, _):
            sign_in = sign_in_args(address, home)
            desired = home.file(
                "maya.csv", "kind,email,folder,role\nfolder,maya.cohen@acme.test,HR,read\n"
            )
            plan_path = os.path.join(home.path, "plan.json")
            expect(home.run("plan", desired, *sign_in), 0, "the first plan pins the keys")
            request = urllib.request.Request(
                f"{address}/api/v1/dev/users/maya.cohen@acme.test/rotate-sharing-key", method="POST"
            )
            with urllib.request.urlopen(request, timeout=30) as answer:
                check_equal(answer.status, 200, "rotating maya's key")
            expect(home.run("plan", desired, "--out", plan_path, *sign_in), 0, "plan")
            result = expect(home.run("apply", plan_path, *sign_in), 1, "apply to a swapped key")
            refused = result.json()["refused"]
            check_equal([r["command"] for r in refused], ["set_member"], "refused")
            check("changed on the server" in refused[0]["message"], refused[0]["message"])
            check("maya.cohen@acme.test" not in sealed_keys(db, "HR"), "a key was sealed to maya")
    finally:
        home.close()


class ThrottlingProxy(LoopbackHttp):
    """Passes every request on to the dev server, except the PUTs whose path ends with
    `throttled`, which it answers with 429 and counts. With `rename` set to (id, new id) the
    server's id is shown as the new one in every answer, and taken back in every request. With
    `answer` set, a function of the method and path, what it gives (JSON) is the answer."""

    def __init__(self, upstream, throttled):
        self.refused = 0
        self.rename = None
        self.answer = None
        owner = self
        target = urllib.parse.urlsplit(upstream)

        class Handler(QuietHandler):
            def relay(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                if self.command == "PUT" and self.path.endswith(throttled):
                    owner.refused += 1
                    self.send_response(429)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                made_up = owner.answer(self.command, self.path) if owner.answer else None
                if made_up is not None:
                    data = json.dumps(made_up).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                    return
                connection = http.client.HTTPConnection(target.hostname, target.port, timeout=60)
                headers = {k: v for k, v in self.headers.items() if k.lower() != "host"}
                path = self.path
                if owner.rename:
                    old, new = owner.rename
                    path = path.replace(new, old)
                    body = body.replace(new.encode(), old.encode())
                    headers = {k: v for k, v in headers.items() if k.lower() != "content-length"}
                    headers["Content-Length"] = str(len(body))
                connection.request(self.command, path, body=body, headers=headers)
                answer = connection.getresponse()
                data = answer.read()
                if owner.rename:
                    data = data.replace(owner.rename[0].encode(), owner.rename[1].encode())
                self.send_response(answer.status)
                for key, value in answer.getheaders():
                    if key.lower() not in ("content-length", "connection", "transfer-encoding"):
                        self.send_header(key, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                connection.close()

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = relay

        super().__init__(Handler)


def rate_limited_step():
    """A step the server keeps answering with 429: tried again up to the bound, then reported
    as refused; the steps that do not depend on it still run."""
    home = Home()
    try:
        with dev_server() as (address, _, fixtures):
            ben = next(u for u in fixtures["users"] if u["email"] == "ben.carter@acme.test")
            proxy = ThrottlingProxy(address, "/members/" + ben["id"])
            try:
                sign_in = sign_in_args(proxy.address, home)
                desired = home.file(
                    "two.csv",
                    "kind,email,folder,role\n"
                    "folder,alice.nguyen@acme.test,Onboarding,read\n"
                    "folder,ben.carter@acme.test,Onboarding,read\n"
                    "folder,chloe.dubois@acme.test,Onboarding,read\n",
                )
                plan_path = os.path.join(home.path, "plan.json")
                expect(home.run("plan", desired, "--out", plan_path, *sign_in), 0, "plan")
                result = home.run("apply", plan_path, "--retries", "2", *sign_in)
                report = expect(result, 1, "apply through the throttling proxy").json()
                check_equal(proxy.refused, 3, "requests for ben: the first and two retries")
                check_equal(result.err.count("set_member: rate limited (attempt"), 2, "notices")
                refused = report["refused"]
                check_equal(len(refused), 1, f"refused {refused}")
                check("ben.carter" in refused[0]["step"], refused[0]["step"])
                check("rate limited, try again shortly" in refused[0]["message"], refused[0])
                check_equal(len(report["done"]), 2, f"done {report['done']}")
            finally:
                proxy.close()
    finally:
        home.close()


CASES = {
    "edited_plan": edited_plan,
    "resumed_after_a_change": resumed_after_a_change,
    "round_trip": round_trip,
    "resumed": resumed,
    "refusals": refusals,
    "swapped_key": swapped_key,
    "rate_limited_step": rate_limited_step,
}

if __name__ == "__main__":
    run_cases(CASES)
