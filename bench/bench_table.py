"""One row of the summary table `make bench` prints at the end (scripts/bench).

Each benchmark adds its figures to the file QUILLET_BENCH_TABLE names, one tab-separated row
each: figure, measured, anchor, ratio to the anchor, goal, verdict. Without the variable (a
benchmark run by hand) nothing is written."""
import os


def clean(text):
    return " ".join(str(text).split())


def record(figure, measured, anchor="", ratio=None, goal="", met=None):
    path = os.environ.get("QUILLET_BENCH_TABLE")
    if not path:
        return
    verdict = "" if met is None else ("met" if met else "missed")
    ratio_text = "" if ratio is None else f"{ratio:.2f}"
    row = [clean(figure), clean(measured), clean(anchor), ratio_text, clean(goal), verdict]
    with open(path, "a", encoding="utf-8") as table:
        table.write("\t".join(row) + "\n")
