#!/usr/bin/env python3
"""Instructions of the solver's engine benchmarks, counted by callgrind, for
one build or two side by side.

    bench/solver_instructions.py BENCH_DIR [OTHER_BENCH_DIR] [--filter REGEX]

BENCH_DIR holds the bench_solver_* binaries (a build's bench/ folder). Every
case of the simplex and congruence-closure benchmarks runs one iteration
(--benchmark_min_time=0), and the SAT family benchmark runs its quick
families once without peers (its instances are solved in child processes,
which callgrind follows); the whole process is counted, set-up included, so
the figures compare builds, not cases. With two folders each line gives the
second's count over the first's. Instruction counts do not depend on the
machine's load, which is why a structural change is checked this way.
"""
import argparse
import glob
import os
import re
import subprocess
import tempfile

from callgrind_cases import cases, collected

GBENCH = ["bench_solver_simplex", "bench_solver_euf"]
SAT_ARGS = ["--quick", "--no-peers", "--no-cycles", "--no-callbacks", "--reps", "1"]


def count(command, children=False):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.%p")
        args = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
        if children:
            args.append("--trace-children=yes")
        subprocess.run(args + command, check=True, capture_output=True, text=True)
        return sum(collected(f) for f in glob.glob(os.path.join(tmp, "cg.*")))


def measure(folder, pattern):
    figures = {}
    for name in GBENCH:
        binary = os.path.join(folder, name)
        for case in cases(binary, pattern):
            figures[f"{name[6:]} {case}"] = count(
                [binary, "--benchmark_filter=^" + re.escape(case) + "$", "--benchmark_min_time=0"])
    sat = os.path.join(folder, "bench_solver_sat")
    if re.search(pattern, "sat"):
        figures["solver_sat quick families"] = count([sat] + SAT_ARGS, children=True)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()
    runs = [measure(f, args.filter) for f in args.folders[:2]]
    if len(runs) == 1:
        for key, value in runs[0].items():
            print(f"{key:60} {value:16,}")
        return
    worst = 0.0
    for key, before in runs[0].items():
        after = runs[1].get(key)
        if after is None:
            print(f"{key:60} {before:16,} {'missing':>16}")
            continue
        ratio = after / before if before else float("nan")
        worst = max(worst, abs(ratio - 1))
        print(f"{key:60} {before:16,} {after:16,} {ratio:8.4f}")
    print(f"largest change: {100 * worst:.2f}%")


if __name__ == "__main__":
    main()
