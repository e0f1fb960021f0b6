"""A small D-Bus client on the standard library alone, enough for a test to play a system
service: connect to a bus address, own a name, list the bus's connections and send signals.

The tests' Python need not be the system's, so the system's D-Bus bindings may not import;
the wire format of the few messages needed here is short enough to write out.
"""
import os
import socket
import struct

METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
PATH, INTERFACE, MEMBER, ERROR_NAME, REPLY_SERIAL, DESTINATION, SENDER, SIGNATURE = range(1, 9)
FIELD_TYPES = {PATH: "o", INTERFACE: "s", MEMBER: "s", DESTINATION: "s", SIGNATURE: "g"}
ALIGNMENT = {"y": 1, "b": 4, "u": 4, "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "v": 1}


class Writer:
    """Little-endian marshalling of the basic types, a byte string growing with padding."""

    def __init__(self):
        self.data = bytearray()

    def align(self, n):
        self.data += b"\0" * (-len(self.data) % n)

    def put(self, kind, value):
        self.align(ALIGNMENT[kind])
        if kind == "y":
            self.data.append(value)
        elif kind in "bu":
            self.data += struct.pack("<I", int(value))
        elif kind in "so":
            raw = value.encode()
            self.data += struct.pack("<I", len(raw)) + raw + b"\0"
        elif kind == "g":
            self.data += bytes([len(value)]) + value.encode() + b"\0"
        else:
            raise ValueError(f"cannot marshal {kind!r}")


class Reader:
    def __init__(self, data, offset=0):
        self.data = data
        self.offset = offset

    def align(self, n):
        self.offset += -self.offset % n

    def get(self, kind):
        self.align(ALIGNMENT[kind])
        if kind == "y":
            self.offset += 1
            return self.data[self.offset - 1]
        if kind in "bu":
            (value,) = struct.unpack_from("<I", self.data, self.offset)
            self.offset += 4
            return value
        if kind in "so":
            length = self.get("u")
            value = self.data[self.offset : self.offset + length].decode()
            self.offset += length + 1
            return value
        if kind == "g":
            length = self.data[self.offset]
            value = self.data[self.offset + 1 : self.offset + 1 + length].decode()
            self.offset += length + 2
            return value
        raise ValueError(f"cannot read {kind!r}")


def unix_socket(address):
    """A socket connected to the first unix transport of a D-Bus address."""
    for transport in address.split(";"):
        kind, _, params = transport.partition(":")
        if kind != "unix":
            continue
        values = dict(p.split("=", 1) for p in params.split(",") if "=" in p)
        where = values.get("path") or ("\0" + values["abstract"] if "abstract" in values else "")
        if where:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(where)
            return sock
    raise ValueError(f"no unix transport in {address!r}")


class BusPeer:
    """One connection to a message bus, authenticated as this process's user."""

    def __init__(self, address, timeout=10.0):
        self.sock = unix_socket(address)
        self.sock.settimeout(timeout)
        self.serial = 0
        self.buffer = b""
        uid = str(os.getuid()).encode().hex()
        self.sock.sendall(b"\0AUTH EXTERNAL " + uid.encode() + b"\r\n")
        line = self._line()
        if not line.startswith(b"OK "):
            raise ConnectionError(f"the bus refused us: {line!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.unique_name = self.call("Hello")[0]

    def close(self):
        self.sock.close()

    def _line(self):
        while b"\r\n" not in self.buffer:
            self._receive()
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        return line

    def _receive(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("the bus closed the connection")
        self.buffer += chunk

    def _send(self, kind, fields, signature="", body=()):
        self.serial += 1
        payload = Writer()
        for item_kind, value in zip(signature, body):
            payload.put(item_kind, value)
        header = Writer()
        header.data += struct.pack("<cBBBII", b"l", kind, 0, 1, len(payload.data), self.serial)
        if signature:
            fields = {**fields, SIGNATURE: signature}
        array = Writer()
        for code, value in fields.items():
            array.align(8)
            array.put("y", code)
            array.put("g", FIELD_TYPES[code])
            array.put(FIELD_TYPES[code], value)
        header.put("u", len(array.data))
        header.align(8)
        header.data += array.data
        header.align(8)
        self.sock.sendall(bytes(header.data + payload.data))
        return self.serial

    def _message(self):
        """The next message off the wire: (type, header fields, body reader)."""
        while len(self.buffer) < 16:
            self._receive()
        kind, body_length, fields_length = struct.unpack_from("<xBxxI4xI", self.buffer)
        body_start = 16 + fields_length + (-fields_length % 8)
        while len(self.buffer) < body_start + body_length:
            self._receive()
        data, self.buffer = (
            self.buffer[: body_start + body_length],
            self.buffer[body_start + body_length :],
        )
        fields, reader = {}, Reader(data, 16)
        while reader.offset < 16 + fields_length:
            reader.align(8)
            code = reader.get("y")
            fields[code] = reader.get(reader.get("g"))
        return kind, fields, Reader(data, body_start)

    def call(self, member, signature="", body=()):
        """A method of the bus itself; its reply's strings, numbers and string arrays."""
        serial = self._send(
            METHOD_CALL,
            {
                PATH: "/org/freedesktop/DBus",
                INTERFACE: "org.freedesktop.DBus",
                MEMBER: member,
                DESTINATION: "org.freedesktop.DBus",
            },
            signature,
            body,
        )
        while True:
            kind, fields, reader = self._message()
            if fields.get(REPLY_SERIAL) != serial:
                continue  # NameAcquired and the like
            if kind == ERROR:
                raise ConnectionError(f"{member}: {fields.get(ERROR_NAME)}")
            return self._values(fields.get(SIGNATURE, ""), reader)

    @staticmethod
    def _values(signature, reader):
        values = []
        while signature:
            if signature.startswith("as"):
                length = reader.get("u")
                end = reader.offset + length
                items = []
                while reader.offset < end:
                    items.append(reader.get("s"))
                values.append(items)
                signature = signature[2:]
            else:
                values.append(reader.get(signature[0]))
                signature = signature[1:]
        return values

    def own(self, name):
        """Becomes the name's primary owner, or raises."""
        (reply,) = self.call("RequestName", "su", (name, 4))  # 4: do not queue
        if reply != 1:
            raise ConnectionError(f"{name} is owned by another connection")

    def connections(self):
        """The unique names of every connection on the bus."""
        return [n for n in self.call("ListNames")[0] if n.startswith(":")]

    def process_of(self, name):
        """The process id behind a connection on the bus; None once it has left."""
        try:
            return self.call("GetConnectionUnixProcessID", "s", (name,))[0]
        except ConnectionError:
            return None

    def signal(self, path, interface, member, signature, body, destination=None):
        """Sends a signal (to every subscriber, or to one connection only), then waits until
        the bus has routed it: the bus answers our next call after it has handled this."""
        fields = {PATH: path, INTERFACE: interface, MEMBER: member}
        if destination is not None:
            fields[DESTINATION] = destination
        self._send(SIGNAL, fields, signature, body)
        self.call("GetId")
