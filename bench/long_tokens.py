#!/usr/bin/env python3
"""Runs bench_readers_long_tokens and checks that every reader is linear in
the length of a token: reading a 4 MB token may cost at most five times
reading a 1 MB one (the fastest of three runs of each). Prints one line per case and exits with 1 when a case
is over the bound.

    bench/long_tokens.py BUILD_DIR [--benchmark_filter=REGEX]
"""
import json
import os
import subprocess
import sys

BOUND = 5.0


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    exe = os.path.join(argv[1], "bench", "bench_readers_long_tokens")
    # The fastest of three runs: the other processes of a shared machine
    # only ever add time.
    run = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=3"] + argv[2:],
                         check=True, capture_output=True, text=True)
    times = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        case, size = b["run_name"].rsplit("/", 1)
        by_size = times.setdefault(case[len("BM_LongToken/"):], {})
        by_size[int(size)] = min(by_size.get(int(size), float("inf")), b["real_time"])
    over = 0
    for case, by_size in sorted(times.items()):
        ratio = by_size[4] / by_size[1]
        verdict = "ok" if ratio <= BOUND else "OVER"
        over += verdict != "ok"
        print(f"{case:28} 1 MB {by_size[1]:9.1f} ms  4 MB {by_size[4]:9.1f} ms  "
              f"x{ratio:5.2f}  {verdict}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
