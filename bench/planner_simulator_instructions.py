#!/usr/bin/env python3
"""Instructions and heap allocations per call of the simulator's cases, counted by callgrind.

Runs every case of bench_planner_simulator once under callgrind with
collection switched on only inside the measured_* functions (each makes
kBatch calls of what it measures) and divides the instructions by the calls
made; the heap allocations per call are the case's own "allocs" counter.
Usage:

    bench/planner_simulator_instructions.py <build dir> [benchmark filter]
"""
import json
import os
import subprocess
import sys
import tempfile

from callgrind_cases import cases, collected

BATCH = 8  # kBatch in bench/planner_simulator.cpp


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.join(sys.argv[1], "bench", "bench_planner_simulator")
    pattern = sys.argv[2] if len(sys.argv) > 2 else "."
    print(f"{'case':40} {'length':>7} {'per call':>14} {'per entry':>10} {'allocs/call':>12}")
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        for name in cases(binary, pattern):
            run = subprocess.run(
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                 "--toggle-collect=*measured_*", binary, "--benchmark_filter=^" + name + "$",
                 "--benchmark_min_time=0", "--benchmark_format=json"],
                capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{name:40} failed: {run.stderr.strip().splitlines()[-1:]}")
                continue
            result = json.loads(run.stdout)["benchmarks"][0]
            if "error_message" in result:
                print(f"{name:40} failed: {result['error_message']}")
                continue
            instructions = collected(out_file)
            calls = result["iterations"] * BATCH
            length = result.get("length", 0)
            per_call = instructions / calls
            per_entry = f"{per_call / length:10,.1f}" if length else f"{'':10}"
            print(f"{name:40} {length:7,.0f} {per_call:14,.0f} {per_entry} "
                  f"{result.get('allocs', float('nan')):12,.2f}")


if __name__ == "__main__":
    main()
