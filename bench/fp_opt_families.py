#!/usr/bin/env python3
"""Floating-point objectives over Float32 constraints, in one run.

  fp_opt_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED [COUNT]]]

Writes COUNT instances per family and optimises each, minimising and
maximising, under the three "opt.theory.fp.engine" choices (omt: the generic
search; ofpbs: bit search; ofpbls: pivot cuts) with fp_opt_check. Families:
  sum   a sum of 3-6 bounded variables (fp.add chains);
  poly  x*y + z over bounded variables with a bound on the product;
  div   x / y with y in [-1, 1]: the infinities are optima, NaN never.
Prints per family, goal and engine the solved count, the mean seconds of the
solved instances (absolute times: no peer here has floating-point
objectives), the mean search steps and satisfiable steps per objective (the
bit engines settle bits by checks of their own and count only the
satisfiable steps), and
the wrong optima: an optimum counts as right when a fresh plain environment
finds the script true under the model's values with obj at the optimum, and
proves every better value (for a NaN optimum: every ordered value) unsat.
"""
import os
import random
import subprocess
import sys
import tempfile

FP = "(_ FloatingPoint 8 24)"


def num(v):
    text = repr(float(v))
    return "((_ to_fp 8 24) RNE %s)" % (text if v >= 0 else "(- %s)" % text[1:])


def bounded(lines, rng, name, lo, hi):
    a = round(rng.uniform(lo, hi), 2)
    b = round(rng.uniform(lo, hi), 2)
    lines.append("(declare-fun %s () %s)" % (name, FP))
    lines.append("(assert (fp.leq %s %s))" % (num(min(a, b)), name))
    lines.append("(assert (fp.leq %s %s))" % (name, num(max(a, b))))


def family_sum(rng):
    lines, names = [], []
    for i in range(rng.randint(3, 6)):
        names.append("x%d" % i)
        bounded(lines, rng, names[-1], -1000, 1000)
    expr = names[0]
    for n in names[1:]:
        expr = "(fp.add RNE %s %s)" % (expr, n)
    return lines, expr


def family_poly(rng):
    lines = []
    for n in ("x", "y", "z"):
        bounded(lines, rng, n, -50, 50)
    lines.append("(assert (fp.leq (fp.mul RNE x y) %s))" % num(round(rng.uniform(-100, 500), 1)))
    return lines, "(fp.add RNE (fp.mul RNE x y) z)"


def family_div(rng):
    lines = []
    bounded(lines, rng, "x", -2, 2)
    lines.append("(declare-fun y () %s)" % FP)
    lines.append("(assert (fp.leq %s y))" % num(-1.0))
    lines.append("(assert (fp.leq y %s))" % num(1.0))
    return lines, "(fp.div RNE x y)"


FAMILIES = [("sum", family_sum), ("poly", family_poly), ("div", family_div)]
ENGINES = ["omt", "ofpbs", "ofpbls"]


def main():
    build = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    checker = os.path.join(build, "bench", "fp_opt_check")
    rng = random.Random(seed)
    print("%-5s %-4s %-7s %7s %9s %7s %9s %6s" %
          ("family", "goal", "engine", "solved", "seconds", "steps", "satsteps", "wrong"))
    with tempfile.TemporaryDirectory() as tmp:
        for fname, make in FAMILIES:
            paths = []
            for i in range(count):
                lines, expr = make(rng)
                lines.append("(declare-fun obj () %s)" % FP)
                lines.append("(assert (= obj %s))" % expr)
                path = os.path.join(tmp, "%s_%d.smt2" % (fname, i))
                with open(path, "w") as f:
                    f.write("\n".join(lines) + "\n")
                paths.append(path)
            for goal in ("min", "max"):
                for engine in ENGINES:
                    solved, secs, steps, sat_steps, wrong = 0, 0.0, 0, 0, 0
                    for path in paths:
                        try:
                            out = subprocess.run([checker, str(timeout), path, goal, engine],
                                                 capture_output=True, text=True,
                                                 timeout=3 * timeout + 10).stdout.split()
                        except subprocess.TimeoutExpired:
                            continue
                        if len(out) < 7 or out[0] != "sat":
                            continue
                        solved += 1
                        secs += float(out[1])
                        steps += int(out[3])
                        sat_steps += int(out[4])
                        if out[5] != "1" or out[6] != "0":
                            wrong += 1
                    n = max(solved, 1)
                    print("%-6s %-4s %-7s %3d/%-3d %9.3f %7.1f %9.1f %6d" %
                          (fname, goal, engine, solved, count, secs / n, steps / n,
                           sat_steps / n, wrong))


if __name__ == "__main__":
    main()
