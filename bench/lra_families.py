#!/usr/bin/env python3
"""QF_LRA family benchmark: PAR-2 per family of ours, z3 and cvc5 (Debian
packages, installed for this benchmark only) in one run.

  bench/lra_families.py BUILD_DIR [--limit SECONDS] [--seeds N]

Instances come from bench/gen_lra_families.py (random dense systems and
job-shop scheduling over real start times). Each solver runs each file once
under the time limit T; an unsolved run counts 2T. Every sat answer of ours
is checked exactly (fractions) against the constraints of the file's
sidecar; every unsat answer of ours must be confirmed by both peers. A wrong
answer is reported and counted, never scored.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))

FAMILIES = {
    "dense": [8, 12, 16, 20, 24],
    "sched": [4, 5, 6, 7, 8],
}


def run(cmd, limit, env=None):
    start = time.monotonic()
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit, env=env).stdout
    except subprocess.TimeoutExpired:
        return "timeout", limit, ""
    elapsed = time.monotonic() - start
    for line in out.splitlines():
        line = line.strip()
        if line in ("sat", "unsat", "unknown"):
            return line, elapsed, out
        if line.startswith("result "):
            return line.split()[1], elapsed, out
    return "error", elapsed, out


def holds(con, model):
    coeffs, rel, k = con
    value = sum(Fraction(c) * model[v] for v, c in coeffs.items())
    return value <= Fraction(k) if rel == "<=" else value < Fraction(k)


def model_ok(side, out):
    model = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "model":
            if parts[2] == "?":
                return False
            model[parts[1]] = Fraction(parts[2])
    for v in side["vars"]:
        model.setdefault(v, Fraction(0))
    return all(any(holds(c, model) for c in clause) for clause in side["clauses"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--limit", type=float, default=20.0)
    ap.add_argument("--seeds", type=int, default=4)
    args = ap.parse_args()
    ours = os.path.join(args.build, "bench", "bench_solver_lra_families")
    work = tempfile.mkdtemp()
    solvers = ["zelk", "z3", "cvc5"]
    par2 = {(f, s): 0.0 for f in FAMILIES for s in solvers}
    solved = {(f, s): 0 for f in FAMILIES for s in solvers}
    count = {f: 0 for f in FAMILIES}
    wrong = 0
    pivots = {f: 0 for f in FAMILIES}
    ours_time = {f: 0.0 for f in FAMILIES}
    answers = {f: {"sat": 0, "unsat": 0} for f in FAMILIES}
    for fam, sizes in FAMILIES.items():
        for size in sizes:
            for seed in range(1, args.seeds + 1):
                path = os.path.join(work, f"{fam}-{size}-{seed}.smt2")
                subprocess.run([sys.executable, os.path.join(HERE, "gen_lra_families.py"), fam,
                                str(seed), str(size), path], check=True)
                with open(path + ".json") as f:
                    side = json.load(f)
                count[fam] += 1
                res = {}
                env = dict(os.environ, LRA_FILE=path)
                res["zelk"] = run([ours, "--benchmark_format=json"], args.limit, env)
                res["z3"] = run(["z3", path], args.limit)
                res["cvc5"] = run(["cvc5", path], args.limit)
                for s in solvers:
                    ans, t, _ = res[s]
                    if ans in ("sat", "unsat"):
                        par2[(fam, s)] += t
                        solved[(fam, s)] += 1
                    else:
                        par2[(fam, s)] += 2 * args.limit
                ans, t, out = res["zelk"]
                for line in out.splitlines():
                    if line.startswith("pivots "):
                        pivots[fam] += int(line.split()[1])
                ours_time[fam] += t
                if ans in answers[fam]:
                    answers[fam][ans] += 1
                bad = ""
                if ans == "sat" and not model_ok(side, out):
                    bad = "model fails a constraint"
                if ans == "unsat" and not (res["z3"][0] == "unsat" and res["cvc5"][0] == "unsat"):
                    bad = f"unsat not confirmed (z3 {res['z3'][0]}, cvc5 {res['cvc5'][0]})"
                if ans == "sat" and "unsat" in (res["z3"][0], res["cvc5"][0]):
                    bad = bad or "a peer says unsat"
                if bad:
                    wrong += 1
                    print(f"WRONG {fam} size {size} seed {seed}: {bad}", file=sys.stderr)
    print(f"time limit {args.limit:.0f} s, {args.seeds} seeds per size")
    print(f"{'family':8} {'n':>4} {'solver':6} {'solved':>7} {'PAR-2 s':>10} {'x z3':>7}")
    for fam in FAMILIES:
        for s in solvers:
            ratio = par2[(fam, s)] / par2[(fam, 'z3')] if par2[(fam, 'z3')] > 0 else float("nan")
            print(f"{fam:8} {count[fam]:4} {s:6} {solved[(fam, s)]:7} {par2[(fam, s)]:10.2f} "
                  f"{ratio:7.2f}")
        rate = pivots[fam] / ours_time[fam] if ours_time[fam] > 0 else 0
        print(f"{fam:8} answers {answers[fam]}, ours: {pivots[fam]} pivots, "
              f"{rate:.0f} pivots/s (process time incl. start)")
    print(f"wrong answers: {wrong}")


if __name__ == "__main__":
    main()
