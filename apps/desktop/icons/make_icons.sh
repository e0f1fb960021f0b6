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

# icon.icns from the PNGs of every size.
python3 make_icns.py "$tmp"
