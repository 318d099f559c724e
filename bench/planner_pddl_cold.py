#!/usr/bin/env python3
"""Reading PDDL on fresh memory: each size in a process of its own.

bench_planner_pddl's BM_ReadProblem repeats small sizes many times on memory
the allocator kept, while the largest size runs once on memory the process
never touched; on a machine where a fresh page is expensive that alone makes
the large size look slower per cell. This script runs BM_ReadProblemCold
(one small untimed read, then one timed read) for one size per process, a few
rounds with the sizes interleaved, and prints per size the minimum and median
time, the time per cell, fresh pages per cell and the growth per cell against
the smallest size. Several binaries (for instance a base build and a new one)
are run alternately in the same rounds.

Usage: planner_pddl_cold.py [--rounds N] [--grammar] BINARY [BINARY ...]
"""

import argparse
import json
import statistics
import subprocess

SIZES = [1000, 10000, 100000]


def run_once(binary, whole, size):
    name = f"BM_ReadProblemCold<{'true' if whole else 'false'}>/{size}/"
    out = subprocess.run(
        [binary, f"--benchmark_filter={name}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    row = json.loads(out)["benchmarks"][0]
    if row.get("error_occurred"):
        raise RuntimeError(f"{binary} {name}: {row.get('error_message')}")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row["time_unit"]]
    return row["real_time"] * scale, row["faults/cell"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--grammar", action="store_true",
                        help="the grammar alone instead of the whole reader")
    args = parser.parse_args()
    whole = not args.grammar
    times = {(b, n): [] for b in args.binaries for n in SIZES}
    faults = {(b, n): [] for b in args.binaries for n in SIZES}
    for _ in range(args.rounds):
        for n in SIZES:
            for b in args.binaries:
                ms, f = run_once(b, whole, n)
                times[(b, n)].append(ms)
                faults[(b, n)].append(f)
    what = "whole reader" if whole else "grammar alone"
    print(f"{what}, one size per process, {args.rounds} rounds")
    print(f"{'binary':40} {'cells':>7} {'min ms':>9} {'median ms':>10} "
          f"{'us/cell':>8} {'faults/cell':>11} {'per cell vs 10^3':>16}")
    for b in args.binaries:
        base = min(times[(b, SIZES[0])]) / SIZES[0]
        for n in SIZES:
            best = min(times[(b, n)])
            per_cell = best / n
            print(f"{b[-40:]:40} {n:>7} {best:>9.1f} {statistics.median(times[(b, n)]):>10.1f} "
                  f"{per_cell * 1e3:>8.2f} {statistics.median(faults[(b, n)]):>11.3f} "
                  f"{per_cell / base:>15.2f}x")


if __name__ == "__main__":
    main()
