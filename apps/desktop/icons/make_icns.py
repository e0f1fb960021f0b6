"""Writes icon.icns: PNG-payload entries behind an 'icns' header (big-endian lengths).

    python3 make_icns.py FOLDER    (FOLDER holds SIZE.png for each size below)
"""

import struct
import sys

ENTRIES = [
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic09", 512),
    (b"ic10", 1024),
]


def main():
    folder = sys.argv[1]
    body = b""
    for kind, size in ENTRIES:
        with open(f"{folder}/{size}.png", "rb") as f:
            data = f.read()
        body += kind + struct.pack(">I", len(data) + 8) + data
    with open("icon.icns", "wb") as out:
        out.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


if __name__ == "__main__":
    main()
