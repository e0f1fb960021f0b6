#!/usr/bin/env bash
# Window start-up: exec to the sign-in screen painted (quillet-admin-bench) against a bare
# WebKitGTK window painting an empty page (quillet-bare-window), in one run, plus the resident
# memory of each program and of its web process. Uses its own Xvfb.
#   QUILLET_BUILD_DIR   build folder holding apps/desktop/ (default build/release)
#   QUILLET_BENCH_RUNS  measured runs per program (default 5, after one warm-up each)
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/window_bench.py "${QUILLET_BUILD_DIR:-build/release}"
