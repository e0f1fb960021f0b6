#!/usr/bin/env bash
# Draws every icon from icon.svg. Run once after changing the mark and commit the results:
#   apps/desktop/icons/make_icons.sh
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Render large once, then scale down, so small sizes stay crisp.
convert -background none -density 768 icon.svg -resize 1024x1024 "PNG32:$tmp/1024.png"
for size in 16 32 48 64 128 256 512; do
  convert "$tmp/1024.png" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$tmp/$size.png"
done

cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" icon.ico
# The window icon: raw RGBA, 32 x 32 x 4 = 4096 bytes, embedded at build time.
convert 32x32.png -depth 8 rgba:32x32.rgba

# icon.icns: PNG-payload entries behind an 'icns' header (big-endian lengths).
python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
entries = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
           (b"ic09", 512), (b"ic10", 1024)]
body = b""
for kind, size in entries:
    data = open(f"{tmp}/{size}.png", "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
