"""Plays the browser for the single sign-on tests.

Installed as the URL opener (first on PATH), it receives the start address, finds the
loopback callback in its `redirect` parameter and works through the steps in
FAKE_BROWSER_PLAN (separated by "|"):

  get PATH     a plain GET of PATH on the callback's host and port
  post PATH    a POST of PATH with a small form body, as another local program might send
  silent [N]   opens N connections (one by default) that send nothing, held open until the
               plan is done
  long         a first line of 70,000 bytes without an end, then the rest of a request

It writes what it saw as JSON to FAKE_BROWSER_OUT: the address it was given and every
answer, Base64-encoded.
"""
import base64
import json
import os
import socket
import sys
import time
import urllib.parse


def talk(host, port, raw):
    conn = socket.create_connection((host, port), timeout=60)
    try:
        conn.sendall(raw)
        data = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
        return data
    finally:
        conn.close()


def main():
    url = sys.argv[1]
    out_path = os.environ["FAKE_BROWSER_OUT"]
    plan = os.environ.get("FAKE_BROWSER_PLAN", "")
    record = {"url": url, "answers": []}
    held = []
    try:
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
        callback = urllib.parse.urlsplit(query["redirect"][0])
        host, port = callback.hostname, callback.port
        for step in [s for s in plan.split("|") if s]:
            kind, _, arg = step.partition(" ")
            if kind == "get":
                request = "GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (arg, host, port)
                answer = talk(host, port, request.encode("latin-1"))
            elif kind == "post":
                request = (
                    "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: "
                    "application/x-www-form-urlencoded\r\nContent-Length: 4\r\n\r\nx=yz"
                    % (arg, host, port)
                )
                answer = talk(host, port, request.encode("latin-1"))
            elif kind == "silent":
                for _ in range(int(arg or "1")):
                    held.append(socket.create_connection((host, port), timeout=60))
                time.sleep(0.3)
                continue
            elif kind == "long":
                answer = talk(
                    host,
                    port,
                    b"GET /cb?exchange=" + b"a" * 70000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
                )
            else:
                raise ValueError("unknown step " + step)
            record["answers"].append(base64.b64encode(answer).decode("ascii"))
    except Exception as exc:  # reported to the test through the record
        record["failure"] = repr(exc)
    finally:
        for conn in held:
            conn.close()
    with open(out_path + ".tmp", "w") as out:
        json.dump(record, out)
    os.rename(out_path + ".tmp", out_path)


if __name__ == "__main__":
    main()
