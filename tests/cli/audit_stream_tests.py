"""audit-stream against the dev server: the events since the last run with chain values that
continue from run to run, CEF lines, and an event deleted or edited behind its back detected.

`audit_stream_tests.py <case>`; QUILLET_ADMIN_CLI and QUILLET_DEVSERVER name the programs.
"""
import glob
import hashlib
import json
import os
import subprocess
from datetime import datetime

from cli_harness import (
    DEVSERVER,
    Home,
    check,
    check_equal,
    dev_server,
    expect,
    run_cases,
    sign_in_args,
)
from plan_tests import ThrottlingProxy

START = "0" * 64


def canon(value):
    return json.dumps(value, sort_keys=True, ensure_ascii=False, separators=(",", ":"))


def check_chain(lines, prev):
    """Checks each event line against the chain rule from `prev`; answers the last value."""
    for line in lines:
        record = json.loads(line)
        check_equal(record["prev"], prev, "a line's prev")
        expected = hashlib.sha256((prev + "\n" + canon(record["event"])).encode()).hexdigest()
        check_equal(record["chain"], expected, "a line's chain")
        prev = record["chain"]
    return prev


def stream(home, sign_in, *more):
    return home.run(
        "audit-stream", "--cursor-dir", os.path.join(home.path, "cursor"), *sign_in, *more
    )


def tamper(db, *args):
    subprocess.run([DEVSERVER, "tamper-audit", "--db", db, *args], check=True, capture_output=True)


def audit_stream():
    home = Home()
    try:
        with dev_server() as (address, db, _):
            sign_in = sign_in_args(address, home)
            first = expect(stream(home, sign_in), 0, "the first run").out.splitlines()
            check(len(first) > 100, f"the first run printed {len(first)} lines")
            head = check_chain(first, START)
            cursors = glob.glob(os.path.join(home.path, "cursor", "*.json"))
            check_equal(len(cursors), 1, "cursor files")
            check_equal(os.stat(cursors[0]).st_mode & 0o777, 0o600, "the cursor's mode")

            second = expect(stream(home, sign_in), 0, "the second run").out.splitlines()
            check(1 <= len(second) <= 3, f"the second run printed {second}")
            check_equal(
                [json.loads(line)["event"]["action"] for line in second],
                ["user.login"] * len(second),
                "only the sign-ins since",
            )
            head = check_chain(second, head)

            deleted = json.loads(first[10])["event"]["id"]
            tamper(db, "--delete", deleted)
            third = stream(home, sign_in)
            expect(third, 1, "a run after an event was deleted")
            check("differs from the last run" in third.err, third.err)
            report = json.loads(third.out.splitlines()[-1])["continuity"]
            check_equal(report["status"], "differs", "continuity status")
            check_equal([e["id"] for e in report["missing"]], [deleted], "missing events")

            # Reported again on every run until accepted: one missed alert launders nothing.
            again = expect(stream(home, sign_in), 1, "the run after the report")
            report = json.loads(again.out.splitlines()[-1])["continuity"]
            check_equal([e["id"] for e in report["missing"]], [deleted], "missing events again")
            accepted = expect(stream(home, sign_in, "--accept-differences"), 1, "the accepting run")
            report = json.loads(accepted.out.splitlines()[-1])["continuity"]
            check_equal(report["accepted"], True, "accepted")
            expect(stream(home, sign_in), 0, "the run after the acceptance")

            edited = json.loads(first[20])["event"]["id"]
            tamper(db, "--edit", edited, "detail", "nothing to see")
            cef = stream(home, sign_in, "--format", "cef")
            expect(cef, 1, "a run after an event was edited")
            lines = cef.out.splitlines()
            check(all(line.startswith("CEF:0|Norvane|Quillet Admin|") for line in lines), lines[:3])
            check("|audit.continuity|" in lines[-1] and "|10|" in lines[-1], lines[-1])
            check(" cs2Label=chain cs2=" in lines[0], lines[0])

            wrong = expect(stream(home, sign_in, "--format", "csv"), 2, "csv")
            check("jsonl or cef" in wrong.err, wrong.err)
    finally:
        home.close()


def server_text_escaped():
    """Text from the server with line ends, "|", "=" and terminal escapes: each CEF line stays
    one line with the escapes CEF has and no control character, and a table shows the text
    with visible escapes; JSON Lines keep it exact."""
    home = Home()
    try:
        with dev_server() as (address, db, _):
            sign_in = sign_in_args(address, home)
            events = expect(
                home.run("call", "list_audit", '{"query": "?limit=5"}', *sign_in), 0, "list_audit"
            ).json()
            target = events[-1]["id"]
            hostile = "x|y\\z\nCEF:0|fake=1\x1b]0;owned\x07\x1b[2J"
            for field in ("action", "detail"):
                tamper(db, "--edit", target, field, hostile)

            lines = stream(home, sign_in).out.splitlines()
            exact = [json.loads(line)["event"] for line in lines]
            check_equal(
                [(e["action"], e["detail"]) for e in exact if e["id"] == target],
                [(hostile, hostile)],
                "the JSON Lines text",
            )
            cef = expect(
                home.run(
                    "audit-stream",
                    "--cursor-dir",
                    os.path.join(home.path, "cef"),
                    *sign_in,
                    "--format",
                    "cef",
                ),
                0,
                "cef",
            ).out
            check(not any(c in cef for c in "\x1b\x07\r"), f"control characters in {cef!r}")
            lines = cef.splitlines()
            check(len(lines) >= len(exact), f"{len(lines)} CEF lines for {len(exact)} events")
            for whole in lines:
                check(whole.startswith("CEF:0|Norvane|Quillet Admin|"), f"a line cut: {whole!r}")
            line = next(x for x in lines if f"externalId={target} " in x)
            at = next(e["createdAt"] for e in exact if e["id"] == target)
            millis = round(datetime.fromisoformat(at.replace("Z", "+00:00")).timestamp() * 1000)
            check(f"|3|rt={millis} suser=" in line, f"rt as milliseconds ({at}): {line!r}")
            header = "x\\|y\\\\z?CEF:0\\|fake=1?]0;owned??[2J"
            check(f"|{header}|{header}|3|" in line, f"the header fields: {line!r}")
            value = "x|y\\\\z\\nCEF:0|fake\\=1?]0;owned??[2J"
            check(f" msg={value} externalId=" in line, f"the message value: {line!r}")

            table = expect(
                home.run(
                    "call", "list_audit", '{"query": "?limit=50"}', "--format", "table", *sign_in
                ),
                0,
                "table",
            ).out
            check(not any(c in table for c in "\x1b\x07"), f"control characters in {table!r}")
            check_equal(len(table.splitlines()), 51, "a table line per event")
            check("x|y\\z\\nCEF:0|fake=1\\x1b]0;owned\\x07\\x1b[2J" in table, table)
    finally:
        home.close()


def renamed_organisation():
    """A server that presents the organisation under a new id after deleting an event: the
    cursor is the one of the organisation asked for, so the gap is still reported."""
    home = Home()
    try:
        with dev_server() as (address, db, _):
            proxy = ThrottlingProxy(address, "/nothing-is-throttled")
            try:
                sign_in = sign_in_args(proxy.address, home)
                status = expect(home.run("call", "admin_status", *sign_in), 0, "status").json()
                first = expect(stream(home, sign_in), 0, "the first run").out.splitlines()
                tamper(db, "--delete", json.loads(first[10])["event"]["id"])
                proxy.rename = (status["tenantId"], "t_presented_anew")
                renamed = expect(home.run("call", "admin_status", *sign_in), 0, "renamed").json()
                check_equal(renamed["tenantId"], "t_presented_anew", "the id the server shows")
                after = stream(home, sign_in)
                expect(after, 1, "a run after the event was deleted and the id changed")
                check("differs from the last run" in after.err, after.err)
                cursors = glob.glob(os.path.join(home.path, "cursor", "*.json"))
                check_equal(len(cursors), 1, "cursor files")
            finally:
                proxy.close()
    finally:
        home.close()


def unpaged_log():
    """A server that ignores "before" sends the same full page again: the run stops with the
    reason, prints nothing and leaves no cursor, rather than taking a page twice for the log."""
    home = Home()
    try:
        with dev_server() as (address, _, _):
            proxy = ThrottlingProxy(address, "/nothing-is-throttled")
            page = [
                {
                    "id": f"e_{i:04d}",
                    "createdAt": "2026-12-01T10:00:00.000Z",
                    "action": "user.login",
                    "actorEmail": "admin@acme.test",
                    "targetName": "",
                    "detail": "",
                    "ip": "10.0.0.1",
                }
                for i in range(1000)
            ]
            proxy.answer = lambda method, path: page if "/admin/audit" in path else None
            try:
                result = stream(home, sign_in_args(proxy.address, home))
                expect(result, 1, "a log the server does not page")
                check("without a usable time" in result.err, result.err)
                check_equal(result.out, "", "the lines printed")
                check_equal(glob.glob(os.path.join(home.path, "cursor", "*.json")), [], "cursor")
            finally:
                proxy.close()
    finally:
        home.close()


CASES = {
    "audit_stream": audit_stream,
    "server_text_escaped": server_text_escaped,
    "renamed_organisation": renamed_organisation,
    "unpaged_log": unpaged_log,
}

if __name__ == "__main__":
    run_cases(CASES)
