"""Prints the rows the benchmarks recorded (bench/bench_table.py) as one table.

With `--page FILE` it also writes the table as that Markdown page (docs/benchmarks.md), with
the day and the machine it was measured on. What follows the page's KEPT marker (figures that
`make bench` does not measure) is carried over unchanged."""
import datetime
import os
import platform
import sys

HEADINGS = ("figure", "measured", "anchor", "ratio", "goal", "verdict")
KEPT = "<!-- Everything below this line is kept by hand; `make bench` leaves it as it is. -->"


def read_rows(path):
    try:
        with open(path, encoding="utf-8") as table:
            rows = [line.rstrip("\n").split("\t") for line in table if line.strip()]
    except OSError as error:
        sys.exit(f"print_bench_table: {error}")
    return [(row + [""] * len(HEADINGS))[: len(HEADINGS)] for row in rows]


def summary(rows):
    met = sum(1 for row in rows if row[5] == "met")
    missed = sum(1 for row in rows if row[5] == "missed")
    return f"{len(rows)} figures, {met} goals met, {missed} missed"


def print_table(rows):
    widths = [max(len(r[i]) for r in rows + [list(HEADINGS)]) for i in range(len(HEADINGS))]
    line = "  ".join(h.ljust(w) for h, w in zip(HEADINGS, widths))
    print(line.rstrip())
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
    print(summary(rows))


def kept_part(page):
    try:
        with open(page, encoding="utf-8") as existing:
            text = existing.read()
    except FileNotFoundError:
        return ""
    at = text.find(KEPT)
    return "" if at < 0 else text[at + len(KEPT) :].lstrip("\n")


def cell(text):
    return text.replace("|", "\\|")


def write_page(page, rows):
    lines = [
        "# Benchmarks",
        "",
        "Written by `make bench` (scripts/bench, bench/print_bench_table.py); do not edit above",
        "the marker. Each ratio is taken against its anchor from the same run.",
        "",
        f"Measured on {datetime.date.today().isoformat()}, {platform.machine()} with "
        f"{os.cpu_count()} cores: {summary(rows)}.",
        "",
        "| " + " | ".join(HEADINGS) + " |",
        "|" + "---|" * len(HEADINGS),
    ]
    lines += ["| " + " | ".join(cell(c) for c in row) + " |" for row in rows]
    kept = kept_part(page)
    text = "\n".join(lines) + "\n\n" + KEPT + "\n" + ("\n" + kept if kept else "")
    os.makedirs(os.path.dirname(page) or ".", exist_ok=True)
    with open(page, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    args = sys.argv[1:]
    page = None
    if len(args) == 3 and args[1] == "--page":
        page = args[2]
    elif len(args) != 1:
        sys.exit("usage: print_bench_table.py TABLE [--page FILE]")
    rows = read_rows(args[0])
    if not rows:
        print("no figures were recorded")
        return
    print_table(rows)
    if page is not None:
        write_page(page, rows)
        print(f"written to {page}")


if __name__ == "__main__":
    main()
