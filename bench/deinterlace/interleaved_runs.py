#!/usr/bin/env python3
"""Runs deinterlace_bench programs in turn, several rounds, and gives each case's ratio to memcpy
as the median over the rounds with its range. Runs on a shared machine drift by tens of percent
from one to the next; taking turns gives each program the same share of the drift.

    interleaved_runs.py [--runs 5] [--filter REGEX] LABEL=PATH [LABEL=PATH ...]

for instance before=/tmp/before/build/release/bench/deinterlace/deinterlace_bench
after=build/release/bench/deinterlace/deinterlace_bench.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_once(path, bench_filter):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    try:
        args = [path, "--benchmark_out=" + out_path, "--benchmark_out_format=json"]
        if bench_filter:
            args.append("--benchmark_filter=" + bench_filter)
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        with open(out_path) as f:
            report = json.load(f)
    finally:
        os.unlink(out_path)
    ratios = {}
    for b in report["benchmarks"]:
        if "ratio" in b and b.get("run_type", "iteration") == "iteration":
            parts = b["name"].split("/")  # BM_RunAlg/<algorithm>/<size>/...
            ratios[(parts[1], int(parts[2]))] = b["ratio"]
    return ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--filter", default="")
    parser.add_argument("programs", nargs="+", metavar="LABEL=PATH")
    options = parser.parse_args()
    programs = [p.split("=", 1) for p in options.programs]
    results = {label: {} for label, _ in programs}
    for round_ in range(options.runs):
        for label, path in programs:
            print(f"round {round_ + 1} of {options.runs}: {label}", file=sys.stderr, flush=True)
            for case, ratio in run_once(path, options.filter).items():
                results[label].setdefault(case, []).append(ratio)
    cases = sorted({case for r in results.values() for case in r}, key=lambda c: (c[1], c[0]))
    labels = [label for label, _ in programs]
    print("| RunAlg | size | " + " | ".join(labels) + " |")
    print("|---|---|" + "---|" * len(labels))
    for algorithm, size in cases:
        cells = []
        for label in labels:
            values = results[label].get((algorithm, size), [])
            cells.append(f"{statistics.median(values):.2f} [{min(values):.2f}–{max(values):.2f}]" if values else "—")
        print(f"| {algorithm} | {size}² | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
