"""Idle and stalled connections against a loopback server, for the soak and idle-probe.

HalfOpen keeps `count` connections open that each sent half a request head (or another
head: silent_body_head announces a large body) and then nothing; one the server closes is
opened again. Tricklers keep `count` clients each
sending a request a byte a second. Both run on one thread each and stop with stop().
"""
import select
import socket
import threading
import time


def readable(sockets, seconds):
    """Those of `sockets` with something to read (bytes, or the server's close)."""
    if not sockets:
        time.sleep(seconds)
        return []
    poller = select.poll()
    by_fd = {sock.fileno(): sock for sock in sockets}
    for fd in by_fd:
        poller.register(fd, select.POLLIN)
    return [by_fd[fd] for fd, _ in poller.poll(seconds * 1000)]


def half_head(host):
    return f"POST /ipc/admin_status HTTP/1.1\r\nHost: {host}\r\n".encode()


def silent_body_head(host, token=None, length=921600):
    """A whole request head announcing a body of `length` bytes that never comes."""
    token_line = f"X-Quillet-Token: {token}\r\n" if token else ""
    return (
        f"POST /ipc/admin_status HTTP/1.1\r\nHost: {host}\r\n{token_line}"
        f"Content-Type: application/json\r\nContent-Length: {length}\r\n\r\n"
    ).encode()


class HalfOpen:
    def __init__(self, port, count, head=None):
        self.port, self.count = port, count
        self.head = head or half_head(f"127.0.0.1:{port}")
        self.sockets = []
        self.closed_by_server = 0
        self.stopping = threading.Event()
        self.thread = None

    def open_one(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        sock.sendall(self.head)
        self.sockets.append(sock)

    def start(self, keep_open=True):
        for _ in range(self.count):
            self.open_one()
        if keep_open:
            self.thread = threading.Thread(target=self.keep_open, daemon=True)
            self.thread.start()
        return self

    def keep_open(self):
        while not self.stopping.is_set():
            for sock in readable(self.sockets, 0.2):
                # Anything readable on a connection that never finished its head is the
                # server giving up on it (a close, or an error answer before one).
                self.sockets.remove(sock)
                sock.close()
                self.closed_by_server += 1
            while len(self.sockets) < self.count and not self.stopping.is_set():
                try:
                    self.open_one()
                except OSError:
                    time.sleep(0.05)
                    break

    def stop(self):
        self.stopping.set()
        if self.thread:
            self.thread.join()
        for sock in self.sockets:
            sock.close()
        self.sockets = []


class Tricklers:
    def __init__(self, port, count, request):
        self.port, self.count, self.request = port, count, request
        self.clients = []  # [socket, bytes sent]
        self.closed_by_server = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def run(self):
        while not self.stopping.is_set():
            while len(self.clients) < self.count:
                try:
                    self.clients.append([socket.create_connection(("127.0.0.1", self.port), 5), 0])
                except OSError:
                    break
            for client in list(self.clients):
                sock, sent = client
                try:
                    if readable([sock], 0) or sent >= len(self.request):
                        raise OSError("closed or answered")
                    sock.send(self.request[sent : sent + 1])
                    client[1] += 1
                except OSError:
                    self.clients.remove(client)
                    sock.close()
                    self.closed_by_server += 1
            self.stopping.wait(1.0)
        for sock, _ in self.clients:
            sock.close()

    def stop(self):
        self.stopping.set()
        self.thread.join()
