"""The C++ translation units of ours in a compile_commands.json, one path a line, relative to
the tree (generated sources, system code and anything outside the tree left out).

    python3 scripts/lib/compile_units.py build/debug/compile_commands.json ROOT
"""

import json
import os
import sys


def main():
    commands, root = sys.argv[1], sys.argv[2]
    seen = set()
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, root)
        if rel.startswith("..") or rel.startswith("build/") or not rel.endswith(".cpp"):
            continue
        if rel not in seen:
            seen.add(rel)
            print(rel)


if __name__ == "__main__":
    main()
