#!/usr/bin/env python3
"""The table of compare.sh: reads what it measured and prints one Markdown
table of ratios with the targets and pass or fail for each; or puts such a
table into bench/README.md between its markers.

Times are medians (hyperfine's over its runs, the pty helper's over its runs):
on a shared machine a median moves less with the odd slow run than a mean.
"""

import argparse
import json
import os
import statistics
import sys

BEGIN = "<!-- compare.sh table -->"
END = "<!-- end of table -->"


def load_lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (FileNotFoundError, json.JSONDecodeError):
        return []


def sixel_bytes(path):
    """Bytes of the first DCS ... ST in a file, both ends included."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return None
    start = data.find(b"\x1bP")
    end = data.find(b"\x1b\\", start + 2) if start >= 0 else -1
    return end + 2 - start if end >= 0 else None


def row(what, sinkos, peer, value, target, passed):
    mark = "n/a" if passed is None else ("pass" if passed else "FAIL")
    return "| %s | %s | %s | %s | %s | %s |" % (what, sinkos, peer, value, target, mark)


def table(args):
    work = args.work
    with open(os.path.join(work, "hyperfine.json")) as f:
        times = {r["command"]: r["median"] * 1e3 for r in json.load(f)["results"]}
    lines = [
        "Measured on: " + args.machine,
        "",
        "| what | sinkos | peer | measured | target | result |",
        "|---|---|---|---|---|---|",
    ]

    def ratio_row(what, ours, theirs, peer_name, limit, target):
        a, b = times.get(ours), times.get(theirs)
        if a is None or b is None:
            lines.append(row(what, "n/a", "n/a", "n/a", target, None))
            return
        lines.append(row(what, "%.2f ms" % a, "%.2f ms (%s)" % (b, peer_name),
                         "%.3fx" % (a / b), target, a / b <= limit))

    ratio_row("whole headless run with a PNG snapshot", "sinkos headless png",
              "gnuplot png", "gnuplot png", 1 / 8, "<= 1/8 (0.125x)")
    ratio_row("whole headless run against the floor (prompt, read, the same PNG bytes)",
              "sinkos headless png", "floor png", "floor", 1.5, "<= 1.5x")
    ratio_row("start-up to the prompt (the 106 run)", "sinkos start-up (106)",
              "minimal C++", "minimal C++", 1.25, "<= 1.25x")

    runs = [r for r in load_lines(os.path.join(work, "sixel_runs.jsonl"))
            if r.get("latency_ms") is not None and r.get("sixel_bytes")]
    if runs:
        latencies = sorted(r["latency_ms"] for r in runs)
        median = statistics.median(latencies)
        lines.append(row("reply's line end to the last byte of the picture, sixel 640 x 480",
                         "%.2f ms (median of %d, max %.2f)" % (median, len(runs), latencies[-1]),
                         "", "%.2f ms" % median, "< 5 ms", median < 5))
    else:
        lines.append(row("reply's line end to the last byte of the picture, sixel 640 x 480",
                         "no picture", "", "n/a", "< 5 ms", None))

    ours = runs[0]["sixel_bytes"] if runs else None
    theirs = sixel_bytes(os.path.join(work, "gnuplot.six"))
    if ours and theirs:
        lines.append(row("sixel bytes, 0 to 360 picture", "%d B" % ours,
                         "%d B (gnuplot sixelgd)" % theirs, "%.3fx" % (ours / theirs),
                         "<= 1x", ours <= theirs))
    else:
        lines.append(row("sixel bytes, 0 to 360 picture", ours or "n/a",
                         theirs or "n/a", "n/a", "<= 1x", None))

    braille = None
    try:
        with open(os.path.join(work, "braille.json")) as f:
            for b in json.load(f).get("benchmarks", []):
                if b.get("aggregate_name") == "median":
                    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1}[b["time_unit"]]
                    braille = b["real_time"] * scale
    except (FileNotFoundError, json.JSONDecodeError):
        pass
    lines.append(row("braille frame at 80 x 24 (build only)",
                     "%.3f ms" % braille if braille is not None else "n/a", "",
                     "%.3f ms" % braille if braille is not None else "n/a", "< 1 ms",
                     None if braille is None else braille < 1))

    if args.sinkos_rss and args.gnuplot_rss:
        a, b = int(args.sinkos_rss), int(args.gnuplot_rss)
        lines.append(row("peak memory, headless run (max RSS)", "%d KiB" % a,
                         "%d KiB (gnuplot png)" % b, "%.3fx" % (a / b), "<= 1/3 (0.333x)",
                         a / b <= 1 / 3))
    else:
        lines.append(row("peak memory, headless run (max RSS)", "n/a", "n/a", "n/a",
                         "<= 1/3 (0.333x)", None))
    if args.sinkos_rss:
        a = int(args.sinkos_rss)
        peer = "%s KiB (floor)" % args.floor_rss if args.floor_rss else ""
        lines.append(row("peak memory, headless run (max RSS), absolute", "%d KiB" % a, peer,
                         "%d KiB" % a, "<= 2048 KiB", a <= 2048))

    for name, label in (("wait_sixel.jsonl", "sixel"), ("wait_symbols.jsonl", "braille")):
        waits = [r for r in load_lines(os.path.join(work, name)) if r.get("wait_cpu_ms") is not None]
        what = "CPU while waiting %g s for a key (%s display)" % (args.wait, label)
        if waits:
            per_second = waits[0]["wait_cpu_ms"] / args.wait
            lines.append(row(what, "%.3f ms/s, %.0f wake-ups/s" % (
                per_second, waits[0]["wait_switches"] / args.wait), "",
                "%.3f ms/s" % per_second, "< 1 ms/s", per_second < 1))
        else:
            lines.append(row(what, "no picture", "", "n/a", "< 1 ms/s", None))

    ratio_row("IBM8514 (1024 x 768) headless run against EGAVGA",
              "sinkos IBM8514 headless png", "sinkos headless png", "EGAVGA", 1.3, "<= 1.3x")

    lines.append("")
    extra = []
    if "gnuplot sixelgd" in times:
        extra.append("gnuplot's sixelgd run took %.2f ms" % times["gnuplot sixelgd"])
    if runs:
        extra.append("the sixel run sent %d bytes to the terminal in all" % runs[0]["bytes_total"])
    symbols = load_lines(os.path.join(work, "wait_symbols.jsonl"))
    if symbols and symbols[0].get("bytes_total"):
        extra.append("the braille run %d bytes" % symbols[0]["bytes_total"])
    if extra:
        lines.append("Also: " + "; ".join(extra) + ".")
    unanswered = sorted({q for r in runs for q in r.get("unanswered", [])})
    if unanswered:
        lines.append("Questions the pty terminal left unanswered: %s." % ", ".join(
            repr(q) for q in unanswered))
    return "\n".join(lines) + "\n"


def update_readme(path, table_path):
    text = open(path).read() if os.path.exists(path) else ""
    new = open(table_path).read()
    block = BEGIN + "\n" + new + END
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        _, tail = rest.split(END, 1)
        text = head + block + tail
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work")
    parser.add_argument("--machine", default="")
    parser.add_argument("--sinkos-rss", default="")
    parser.add_argument("--gnuplot-rss", default="")
    parser.add_argument("--floor-rss", default="")
    parser.add_argument("--wait", type=float, default=5)
    parser.add_argument("--readme")
    parser.add_argument("--table")
    args = parser.parse_args()
    if args.readme:
        update_readme(args.readme, args.table)
    else:
        sys.stdout.write(table(args))


if __name__ == "__main__":
    sys.exit(main())
