"""Prints the rows the benchmarks recorded (bench/bench_table.py) as one table."""
import sys

HEADINGS = ("figure", "measured", "anchor", "ratio", "goal", "verdict")


def main():
    try:
        with open(sys.argv[1], encoding="utf-8") as table:
            rows = [line.rstrip("\n").split("\t") for line in table if line.strip()]
    except OSError as error:
        sys.exit(f"print_bench_table: {error}")
    rows = [(row + [""] * len(HEADINGS))[: len(HEADINGS)] for row in rows]
    if not rows:
        print("no figures were recorded")
        return
    widths = [max(len(r[i]) for r in rows + [list(HEADINGS)]) for i in range(len(HEADINGS))]
    line = "  ".join(h.ljust(w) for h, w in zip(HEADINGS, widths))
    print(line.rstrip())
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
    met = sum(1 for row in rows if row[5] == "met")
    missed = sum(1 for row in rows if row[5] == "missed")
    print(f"{len(rows)} figures, {met} goals met, {missed} missed")


if __name__ == "__main__":
    main()
