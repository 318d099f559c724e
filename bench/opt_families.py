#!/usr/bin/env python3
"""Single-objective optimisation families beside z3, in one run.

  opt_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED [COUNT]]]

Writes COUNT instances per family (job-shop makespan over Int and over Real
start times, strip packing over Real positions, 0-1-2 knapsack over Int
counts), optimises each with ours (opt_check, through optilintova.h) and
with z3 (plain minimize/maximize; Debian package, benchmark only), and
prints per family the PAR-2 score of both (mean seconds, an unsolved
instance counting twice the limit), the solved counts, our linear and binary
steps per objective and the wrong optima. An optimum of ours counts as right
when z3 accepts our model (every constant at our value) with the objective
at the optimum (or, for a strict optimum, within 10^-6 of it on the open
side), and proves every better value unsat. z3 answers witnesses rather than
infima for strict bounds, so optima are compared only through that check.
"""
import fractions
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time


def jobshop(rng, sort, n):
    jobs, machines = 3 + n, 3 + n // 3
    lines, ops = [], {}
    for j in range(jobs):
        order = list(range(machines))
        rng.shuffle(order)
        for k, m in enumerate(order):
            d = rng.randint(1, 9)
            name = "s_%d_%d" % (j, k)
            lines.append("(declare-fun %s () %s)" % (name, sort))
            lines.append("(assert (<= 0 %s))" % name)
            if k > 0:
                prev = "s_%d_%d" % (j, k - 1)
                lines.append("(assert (<= (+ %s %d) %s))" % (prev, ops[(j, k - 1)][1], name))
            ops[(j, k)] = (m, d, name)
    lines.append("(declare-fun obj () %s)" % sort)
    for (j, k), (m, d, name) in sorted(ops.items()):
        if k == machines - 1:
            lines.append("(assert (<= (+ %s %d) obj))" % (name, d))
    keys = sorted(ops)
    for a in range(len(keys)):
        for b in range(a + 1, len(keys)):
            ma, da, na = ops[keys[a]]
            mb, db, nb = ops[keys[b]]
            if ma == mb:
                lines.append("(assert (or (<= (+ %s %d) %s) (<= (+ %s %d) %s)))" % (na, da, nb, nb, db, na))
    return lines, sort, "min"


def strip(rng, sort, n):
    rects, width = 4 + n, 10
    lines = []
    for i in range(rects):
        w, h = rng.randint(2, 6), rng.randint(1, 5)
        for c in ("x", "y"):
            lines.append("(declare-fun %s%d () Real)" % (c, i))
            lines.append("(assert (<= 0 %s%d))" % (c, i))
        lines.append("(assert (<= (+ x%d %d) %d))" % (i, w, width))
        lines.append(";; %d %d %d" % (i, w, h))
    dims = [tuple(map(int, l.split()[1:])) for l in lines if l.startswith(";;")]
    lines = [l for l in lines if not l.startswith(";;")]
    lines.append("(declare-fun obj () Real)")
    for i, w, h in dims:
        lines.append("(assert (<= (+ y%d %d) obj))" % (i, h))
    for a in range(len(dims)):
        for b in range(a + 1, len(dims)):
            _, wa, ha = dims[a]
            _, wb, hb = dims[b]
            lines.append(
                "(assert (or (<= (+ x%d %d) x%d) (<= (+ x%d %d) x%d) (< (+ y%d %d) y%d) (< (+ y%d %d) y%d)))"
                % (a, wa, b, b, wb, a, a, ha, b, b, hb, a))
    return lines, "Real", "min"


def knapsack(rng, sort, n):
    items = 8 + 3 * n
    lines, weights, values = [], [], []
    for i in range(items):
        lines.append("(declare-fun k%d () Int)" % i)
        lines.append("(assert (and (<= 0 k%d) (<= k%d 2)))" % (i, i))
        weights.append(rng.randint(3, 20))
        values.append(rng.randint(3, 25))
    total = lambda ws: "(+ %s)" % " ".join("(* %d k%d)" % (w, i) for i, w in enumerate(ws))
    lines.append("(assert (<= %s %d))" % (total(weights), sum(weights) // 2))
    lines.append("(declare-fun obj () Int)")
    lines.append("(assert (= obj %s))" % total(values))
    return lines, "Int", "max"


FAMILIES = {
    "jobshop-lia": lambda rng, n: jobshop(rng, "Int", n),
    "jobshop-lra": lambda rng, n: jobshop(rng, "Real", n),
    "strip-lra": lambda rng, n: strip(rng, "Real", n),
    "knapsack-lia": lambda rng, n: knapsack(rng, "Int", n),
}


def number(text):
    """A rational from our repr ("-7", "7/2") or an SMT-LIB term ("(- 7)", "(/ 7 2)", "3.5")."""
    t = text.replace("(", " ").replace(")", " ").split()
    if not t:
        raise ValueError(text)
    if t[0] == "-" and len(t) == 2:
        return -number(t[1])
    if t[0] == "/":
        return number(t[1]) / number(t[2])
    if t[0] == "-" and t[1] == "/":
        return -(number(t[2]) / number(t[3]))
    return fractions.Fraction(t[0])


def smt(q):
    s = "(/ %d %d)" % (abs(q.numerator), q.denominator) if q.denominator != 1 else str(abs(q.numerator))
    return "(- %s)" % s if q < 0 else s


def z3(script, limit):
    start = time.monotonic()
    try:
        p = subprocess.run(["z3", "-T:%d" % int(limit + 1), "-in"], input=script, capture_output=True,
                           text=True, timeout=limit + 10)
        out = p.stdout
    except subprocess.TimeoutExpired:
        out = ""
    return out, time.monotonic() - start


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    driver = os.path.join(build, "bench", "opt_check")
    has_z3 = shutil.which("z3") is not None
    work = tempfile.mkdtemp(prefix="opt_families_")
    rng = random.Random(seed)
    print("%-14s %9s %9s %7s %7s %8s %8s %6s" % ("family", "ours", "z3", "ours#", "z3#", "lin/obj", "bin/obj", "wrong"))
    for family, make in FAMILIES.items():
        ours_t, z3_t, ours_n, z3_n, lin, binary, wrong = 0.0, 0.0, 0, 0, 0, 0, 0
        for n in range(count):
            lines, sort, goal = make(rng, n)
            body = "\n".join(lines) + "\n"
            path = os.path.join(work, "%s-%d.smt2" % (family, n))
            with open(path, "w") as f:
                f.write(body)
            start = time.monotonic()
            try:
                out = subprocess.run([driver, str(limit), path, sort, goal], capture_output=True,
                                     text=True, timeout=limit + 10).stdout.split()
            except subprocess.TimeoutExpired:
                out = ["unknown"]
            took = time.monotonic() - start
            if out and out[0] == "sat" and out[2] != "unbounded":
                ours_t += took
                ours_n += 1
                lin += int(out[4])
                binary += int(out[5])
            else:
                ours_t += 2 * limit
            if has_z3:
                zout, ztook = z3(body + "(%s obj)\n(check-sat)\n(get-objectives)\n" % ("maximize" if goal == "max" else "minimize"), limit)
                if zout.startswith("sat"):
                    z3_t += ztook
                    z3_n += 1
                else:
                    z3_t += 2 * limit
            if not has_z3 or not out or out[0] != "sat" or out[2] == "unbounded":
                continue
            opt, eps = number(out[2]), int(out[3])
            # Internal constants (a leading dot) are not the script's.
            model = dict(kv.split("=", 1) for kv in out[6:] if not kv.startswith("."))
            fixed = "".join("(assert (= %s %s))\n" % (k, smt(number(v))) for k, v in model.items())
            if eps == 0:
                attains = "(assert (= obj %s))\n" % smt(opt)
            else:
                # A strict optimum: the model comes within 10^-6 of it on the open side.
                near = opt + fractions.Fraction(eps, 10 ** 6)
                lo, hi = sorted([opt, near])
                attains = "(assert (and (< %s obj) (<= obj %s)))\n" % (smt(lo), smt(hi)) if eps > 0 else \
                          "(assert (and (<= %s obj) (< obj %s)))\n" % (smt(lo), smt(hi))
            a, _ = z3(body + fixed + attains + "(check-sat)\n", limit)
            op = ("<" if eps == 0 else "<=") if goal == "min" else (">" if eps == 0 else ">=")
            b, _ = z3(body + "(assert (%s obj %s))\n(check-sat)\n" % (op, smt(opt)), limit)
            if not a.startswith("sat") or not b.startswith("unsat"):
                wrong += 1
                print("  wrong: %s (%s %s)" % (path, a.strip(), b.strip()))
        par2 = lambda t: t / count
        print("%-14s %9.3f %9s %7d %7s %8.1f %8.1f %6d" % (
            family, par2(ours_t), ("%.3f" % par2(z3_t)) if has_z3 else "-", ours_n,
            z3_n if has_z3 else "-", lin / max(ours_n, 1), binary / max(ours_n, 1), wrong))


if __name__ == "__main__":
    main()
