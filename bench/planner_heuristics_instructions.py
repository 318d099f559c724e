#!/usr/bin/env python3
"""Instructions per heuristic evaluation and per expansion, counted by callgrind.

Runs every case of bench_planner_heuristics once under callgrind with
collection switched on only inside evaluate_batch (the per-state cases: a
batch of evaluations of the initial state) or solve_once (BM_Solve: one whole
RUzidoz solve), and divides the instructions by the evaluations or by the
expansions the case reports. A BM_Solve case is run a second time collecting
only inside the search itself (RUzidozPlanner::solve, without the planner's
construction), whose count per expansion follows in the last column. Usage:

    bench/planner_heuristics_instructions.py <build dir> [benchmark filter]
"""
import json
import os
import subprocess
import sys
import tempfile

from callgrind_cases import cases, collected


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.join(sys.argv[1], "bench", "bench_planner_heuristics")
    pattern = sys.argv[2] if len(sys.argv) > 2 else "."
    print(f"{'case':44} {'label':24} {'instructions':>14} {'per item':>12} {'':14} "
          f"{'search only':>12}")
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        def run_case(name, toggle):
            return subprocess.run(
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                 "--toggle-collect=" + toggle, binary, "--benchmark_filter=^" + name + "$",
                 "--benchmark_min_time=0", "--benchmark_format=json"],
                capture_output=True, text=True)

        for name in cases(binary, pattern):
            solve = name.startswith("BM_Solve")
            run = run_case(name, "*solve_once*" if solve else "*evaluate_batch*")
            if run.returncode != 0:
                print(f"{name:44} failed: {run.stderr.strip().splitlines()[-1:]}")
                continue
            result = json.loads(run.stdout)["benchmarks"][0]
            instructions = collected(out_file)
            if solve:
                # One item per expansion of each solve.
                items = result.get("expansions", 0) * result["iterations"]
                unit = "per expansion"
            else:
                items = result["iterations"] * 16  # kBatch evaluations per iteration
                unit = "per evaluation"
            per_item = instructions / items if items else float("nan")
            label = result.get("label", "")
            search = ""
            if solve and run_case(name, "ruvex::ruzidoz::RUzidozPlanner::solve()").returncode == 0:
                search = f"{collected(out_file) / items if items else float('nan'):12,.0f}"
            print(f"{name:44} {label:24} {instructions:14,} {per_item:12,.0f} {unit:14} {search}")


if __name__ == "__main__":
    main()
