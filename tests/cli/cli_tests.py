"""quillet-admin-cli as a process: its usage, its sign-in, its verbs against the dev server.

`cli_tests.py <case>`; QUILLET_ADMIN_CLI and QUILLET_DEVSERVER name the programs.
"""
import os
import pty
import re
import select
import signal
import subprocess
import termios
import time

from cli_harness import (
    CLI,
    DEMO_EMAIL,
    DEMO_PASSWORD,
    Failure,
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
from window_harness import count_in_memory  # cli_harness puts the window's harness on the path


def usage():
    """--help for the program and each verb; every wrong command line exits 2 with a reason."""
    home = Home()
    try:
        top = expect(home.run("--help"), 0, "--help")
        check(top.out.startswith("Usage: quillet-admin-cli"), f"usage line: {top.out[:80]!r}")
        for verb in ("commands", "call", "plan", "apply", "audit-stream"):
            check(f"\n  {verb} " in top.out, f"{verb} missing from --help: {top.out!r}")
            text = expect(home.run(verb, "--help"), 0, f"{verb} --help").out
            check(text.startswith(f"Usage: quillet-admin-cli {verb}"), f"{verb} --help: {text!r}")
        cases = [
            ([], "no verb given"),
            (["frobnicate"], "unknown verb frobnicate"),
            (["call"], "usage: quillet-admin-cli call"),
            (["call", "list_users", "--colour", "red"], "unknown option --colour"),
            (["call", "list_users", "--email"], "--email needs a value"),
            (["call", "list_users", "--password", "x"], "never taken from the command line"),
            (["call", "list_users", "--password=x"], "never taken from the command line"),
            (["commands", "--email", "a@b.test"], "commands does not take --email"),
            (["commands", "--format", "xml"], "--format takes table, json, jsonl or csv"),
            (["call", "list_users", "--retries", "99"], "--retries needs a number from 0 to 20"),
            (["call", "no_such_command"], "there is no command no_such_command"),
            (["call", "admin_login"], "admin_login signs in or out"),
            (["call", "admin_logout"], "admin_logout signs in or out"),
            (["call", "issue_recovery_code"], "issue_recovery_code answers with a secret"),
            (["call", "create_scim_token"], "create_scim_token answers with a secret"),
            (["call", "list_users", "[1]"], "ARGS_JSON must be a JSON object"),
            (["call", "list_users", "{"], "ARGS_JSON must be a JSON object"),
            (["call", "list_users", '{"masterPassword": "x"}'], "ARGS_JSON holds a secret"),
            (["call", "list_users"], "--email is needed to sign in"),
            (["call", "list_users", "--email", DEMO_EMAIL], "no --server given"),
        ]
        for args, text in cases:
            result = expect(home.run(*args), 2, " ".join(args) or "no arguments")
            check(text in result.err, f"{args}: expected {text!r} in {result.err!r}")
            check_equal(result.out, "", f"{args}: standard output")
    finally:
        home.close()


def commands():
    """The table's listing needs no sign-in and names every command with its arguments."""
    home = Home()
    try:
        rows = expect(home.run("commands"), 0, "commands").json()
        names = [row["name"] for row in rows]
        for name in ("admin_login", "list_users", "set_member", "set_group_member"):
            check(name in names, f"{name} missing from {names}")
        runs = {row["name"]: row["runs"] for row in rows}
        check_equal(
            [runs["list_users"], runs["set_member"], runs["admin_login"]],
            ["read", "serial", "background"],
            "where commands run",
        )
        set_member = next(row for row in rows if row["name"] == "set_member")
        check_equal(
            set_member["arguments"],
            [{"key": "folderId", "type": "string"}, {"key": "grant", "type": "MemberGrant"}],
            "set_member's arguments",
        )
        csv = expect(home.run("commands", "--format", "csv"), 0, "commands csv").out
        check(csv.startswith("name,runs,arguments\n"), f"csv header: {csv[:60]!r}")
        with open("/dev/full", "w") as full:
            lost = subprocess.run(
                [CLI, "commands"], stdout=full, stderr=subprocess.PIPE, text=True, env=home.env
            )
        check_equal(lost.returncode, 1, f"results that could not be written: {lost.stderr!r}")
        check("cannot write the results" in lost.stderr, lost.stderr)
    finally:
        home.close()


def password_sources():
    """The password file's rules, standard input, a wrong password, the remembered server."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            base = ["call", "admin_status", "--server", address, "--email", DEMO_EMAIL]
            for mode, text in ((0o644, "chmod 600 it"), (0o620, "chmod 600 it")):
                os.chmod(home.password_file, mode)
                result = expect(home.run(*base, "--password-file", home.password_file), 2, "mode")
                check(text in result.err, f"mode {oct(mode)}: {result.err!r}")
            os.chmod(home.password_file, 0o600)
            missing = expect(home.run(*base, "--password-file", home.path + "/none"), 2, "none")
            check("No such file" in missing.err, f"missing file: {missing.err!r}")
            folder = expect(home.run(*base, "--password-file", home.path), 2, "a folder")
            check("is not a regular file" in folder.err, f"folder: {folder.err!r}")
            empty = home.file("empty", "")
            check(
                "is empty" in expect(home.run(*base, "--password-file", empty), 2, "empty").err,
                "an empty password file",
            )
            wrong = expect(home.run(*base, stdin="not the password\n"), 1, "a wrong password")
            check("cannot sign in" in wrong.err, f"wrong password: {wrong.err!r}")
            expect(home.run(*base, stdin=""), 2, "no password on standard input")
            status = expect(home.run(*base, stdin=DEMO_PASSWORD + "\n"), 0, "stdin").json()
            check_equal((status["signedIn"], status["email"]), (True, DEMO_EMAIL), "status")
            # The run above remembered the server, as the console does.
            remembered = home.run(
                "call", "admin_status", "--email", DEMO_EMAIL, "--password-file", home.password_file
            )
            check_equal(
                expect(remembered, 0, "remembered server").json()["email"],
                DEMO_EMAIL,
                "signed in to the remembered server",
            )
    finally:
        home.close()


def prompt_interrupted():
    """The prompt turns echo off, and puts it back when the password is typed and when a signal
    ends the run during the prompt."""
    home = Home()
    try:
        for ending in (None, signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            master, slave = pty.openpty()
            # Port 9 (discard) is never reached: the run stops at the prompt or fails after it.
            process = subprocess.Popen(
                [CLI, "call", "admin_status", "--server", "http://127.0.0.1:9"]
                + ["--email", DEMO_EMAIL, "--retries", "0"],
                stdin=slave,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=home.env,
            )
            try:
                asked = b""
                deadline = time.monotonic() + 60
                while b"Master password for" not in asked and time.monotonic() < deadline:
                    # Waited on with a timeout: a run that ended before its prompt writes nothing.
                    if select.select([master], [], [], 1)[0]:
                        asked += os.read(master, 256)
                check(b"Master password for " + DEMO_EMAIL.encode() in asked, f"prompt {asked!r}")
                # The settings change just after the question is written.
                while termios.tcgetattr(slave)[3] & termios.ECHO and time.monotonic() < deadline:
                    time.sleep(0.02)
                check(not termios.tcgetattr(slave)[3] & termios.ECHO, "echo on at the prompt")
                if ending is None:
                    os.write(master, b"typed\n")
                    check_equal(process.wait(timeout=60), 1, "the run after the typed password")
                else:
                    process.send_signal(ending)
                    check_equal(process.wait(timeout=60), -ending, f"the run ended by {ending}")
                check(termios.tcgetattr(slave)[3] & termios.ECHO, f"echo left off after {ending}")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                process.stdout.close()
                process.stderr.close()
                os.close(master)
                os.close(slave)
    finally:
        home.close()


def manual_page():
    """The manual page renders without warnings, with its JSON example as written, and names
    every verb of --help."""
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "cli")
    page = os.path.join(page, "packaging", "quillet-admin-cli.1")
    done = subprocess.run(
        ["groff", "-man", "-Tutf8", "-ww", "-rLL=200n", page],
        capture_output=True,
        text=True,
        timeout=60,
        env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"},
    )
    check_equal((done.returncode, done.stderr), (0, ""), "groff's warnings")
    text = re.sub(".\b", "", done.stdout)  # no bold or underline
    example = '"groupMembers": [{"group": ..., "email": ...}],'
    check(example in text, f"the JSON example as rendered: {text[text.find('As JSON'):][:300]!r}")
    home = Home()
    try:
        top = expect(home.run("--help"), 0, "--help").out
        verbs = re.findall(r"^  (\S+) ", top[top.index("Verbs:") : top.index("Signing in")], re.M)
        check_equal(len(verbs), 5, f"verbs in --help: {verbs}")
        for verb in verbs:
            check(re.search(rf"^ {{7}}{re.escape(verb)}\b", text, re.M), f"{verb} in the manual")
    finally:
        home.close()


def call_formats():
    """call runs a command through the table and writes its answer in each format; a refusal of
    the command exits 1 with the console's own message."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            sign_in = sign_in_args(address, home)
            users = expect(home.run("call", "list_users", *sign_in), 0, "list_users").json()
            emails = [u["email"] for u in users]
            check(DEMO_EMAIL in emails, f"demo admin missing from {emails[:5]}")
            lines = expect(
                home.run("call", "list_users", "--format", "jsonl", *sign_in), 0, "jsonl"
            )
            check_equal(len(lines.out.splitlines()), len(users), "jsonl lines")
            table = expect(home.run("call", "list_users", "--format", "table", *sign_in), 0, "tbl")
            check(table.out.splitlines()[0].startswith("id "), f"table head: {table.out[:80]!r}")
            check_equal(len(table.out.splitlines()), len(users) + 1, "table lines")
            target = next(u for u in users if u["email"] != DEMO_EMAIL and u["active"])
            args = '{"userId": "%s", "active": false}' % target["id"]
            expect(home.run("call", "set_user_active", args, *sign_in), 0, "set_user_active")
            after = expect(home.run("call", "list_users", *sign_in), 0, "list_users again").json()
            check_equal(
                next(u for u in after if u["id"] == target["id"])["active"],
                False,
                "the user made inactive",
            )
            missing = expect(
                home.run("call", "set_user_active", '{"userId": "u1"}', *sign_in),
                1,
                "a missing argument",
            )
            check("active" in missing.err, f"missing argument: {missing.err!r}")
            gone = expect(
                home.run("call", "list_user_devices", '{"userId": "u_nobody"}', *sign_in),
                1,
                "an unknown user",
            )
            check("list_user_devices:" in gone.err, f"unknown user: {gone.err!r}")
            # Another organisation for the run, and one that does not exist.
            tenants = expect(home.run("call", "list_tenants", *sign_in), 0, "tenants").json()
            other = next(t for t in tenants if not t["isRoot"] and t["users"] > 0)
            theirs = home.run("call", "list_users", "--organisation", other["id"], *sign_in)
            ids = {u["tenantId"] for u in expect(theirs, 0, "another organisation").json()}
            check_equal(ids, {other["id"]}, "the organisations listed")
            nowhere = home.run("call", "list_users", "--organisation", "t_nowhere", *sign_in)
            check("unknown organisation" in expect(nowhere, 1, "none").err, nowhere.err)
    finally:
        home.close()


class StormServer(LoopbackHttp):
    """Answers every request with 429 and counts them."""

    def __init__(self):
        self.count = 0
        owner = self

        class Handler(QuietHandler):
            def answer(self):
                owner.count += 1
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                self.send_response(429)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")

            do_GET = do_POST = do_PUT = answer

        super().__init__(Handler)


def rate_limited():
    """A server that answers only 429: the bounded retries, then the refusal, reported; and the
    password is in neither the argument list nor the environment while the run waits."""
    home = Home()
    storm = StormServer()
    try:
        args = ["call", "list_users", "--server", storm.address, "--email", DEMO_EMAIL]
        result = expect(home.run(*args, "--retries", "2", stdin=DEMO_PASSWORD + "\n"), 1, "429s")
        check_equal(storm.count, 3, "requests: the first and two retries")
        check_equal(result.err.count("rate limited (attempt"), 2, "retry notices")
        check("rate limited, try again shortly" in result.err, f"the refusal: {result.err!r}")
        # Zero retries: one request, then the refusal.
        storm.count = 0
        expect(home.run(*args, "--retries", "0", stdin=DEMO_PASSWORD + "\n"), 1, "no retries")
        check_equal(storm.count, 1, "requests without retries")

        process = home.start(*args, "--retries", "3")
        process.stdin.write(DEMO_PASSWORD + "\n")
        process.stdin.flush()
        deadline = time.monotonic() + 30
        while storm.count < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        check(storm.count >= 2, "the run did not reach its retries")
        secret = DEMO_PASSWORD.encode()
        for name in ("cmdline", "environ"):
            with open(f"/proc/{process.pid}/{name}", "rb") as f:
                check(secret not in f.read(), f"the password is in /proc/PID/{name}")
        process.stdin.close()
        check_equal(process.wait(timeout=60), 1, "exit status after the storm")
        process.stdout.close()
        process.stderr.close()
    finally:
        storm.close()
        home.close()


def memory_scan():
    """Once signed in, no copy of the master password is left in the program's memory (read
    while the run is stopped right after its sign-in); the account's address, which stays, is
    found by the same scan."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            process = home.start("call", "list_users", "--server", address, "--email", DEMO_EMAIL)
            process.stdin.write(DEMO_PASSWORD + "\n")
            process.stdin.flush()
            while "signed in to" not in process.stderr.readline():
                check(process.poll() is None, "the run ended before signing in")
            process.send_signal(signal.SIGSTOP)
            try:
                tail = DEMO_PASSWORD[-24:].encode()
                hits = []
                counts = count_in_memory(
                    process.pid, [tail, DEMO_EMAIL.encode()], sanitized=True, where=hits
                )
            finally:
                process.send_signal(signal.SIGCONT)
            check_equal(counts[0], 0, f"copies of the password ({hits[:3]})")
            check(counts[1] > 0, "the scan did not find the account's address")
            process.stdin.close()
            check_equal(process.wait(timeout=120), 0, "the run after the scan")
            process.stdout.close()
            process.stderr.close()
    finally:
        home.close()


CASES = {
    "usage": usage,
    "commands": commands,
    "password_sources": password_sources,
    "prompt_interrupted": prompt_interrupted,
    "manual_page": manual_page,
    "call_formats": call_formats,
    "rate_limited": rate_limited,
    "memory_scan": memory_scan,
}

if __name__ == "__main__":
    try:
        run_cases(CASES)
    except Failure as failure:
        print(f"FAILED: {failure}")
        raise SystemExit(1)
