#!/usr/bin/env python3
"""Writes seeded SMT-LIB v2 families for the theory benchmarks.

Families (each instance states its expected status when known by construction):
  eqchain   diamond chains x0 ~ x1 ~ ... ~ xn, each link through y_i or z_i,
            with f(x0) != f(xn) (unsat) or one link opened (sat)
  php       pigeonhole over a function: f maps n+1 (unsat) or n (sat) pigeons
            to pairwise different holes among n constants
  randuf    random clauses over equalities of nested applications of two
            unary and one binary function, near the hard ratio (status open)

Later theory issues add their families here.

  gen_theory_families.py OUTPUT_DIR [SEED]
"""
import os
import random
import sys


def header(out, status):
    out.write("(set-logic QF_UF)\n")
    out.write("(set-info :status %s)\n" % status)
    out.write("(declare-sort U 0)\n")


def eqchain(rng, n, sat):
    lines = []
    names = ["x%d" % i for i in range(n + 1)]
    names += ["y%d" % i for i in range(n)] + ["z%d" % i for i in range(n)]
    lines += ["(declare-fun %s () U)" % v for v in names]
    lines.append("(declare-fun f (U) U)")
    opened = rng.randrange(n) if sat else -1
    for i in range(n):
        if i == opened:
            continue
        # The links go through f on a random side, so congruence is needed
        # to close the chain.
        if rng.random() < 0.5:
            a = "(and (= x%d y%d) (= y%d x%d))" % (i, i, i, i + 1)
        else:
            a = "(and (= (f x%d) (f y%d)) (= x%d y%d) (= y%d x%d))" % (i, i, i, i, i, i + 1)
        b = "(and (= x%d z%d) (= z%d x%d))" % (i, i, i, i + 1)
        lines.append("(assert (or %s %s))" % ((a, b) if rng.random() < 0.5 else (b, a)))
    lines.append("(assert (not (= (f x0) (f x%d))))" % n)
    return "sat" if sat else "unsat", lines


def php(rng, n, sat):
    pigeons = n if sat else n + 1
    lines = ["(declare-fun h%d () U)" % j for j in range(n)]
    lines += ["(declare-fun p%d () U)" % i for i in range(pigeons)]
    lines.append("(declare-fun f (U) U)")
    order = list(range(pigeons))
    rng.shuffle(order)
    for i in order:
        lines.append("(assert (or %s))" % " ".join("(= (f p%d) h%d)" % (i, j) for j in range(n)))
    for i in range(pigeons):
        for k in range(i + 1, pigeons):
            lines.append("(assert (not (= (f p%d) (f p%d))))" % (i, k))
    return "sat" if sat else "unsat", lines


def randuf(rng, n, clauses, positive):
    lines = ["(declare-fun c%d () U)" % i for i in range(n)]
    lines += ["(declare-fun f (U) U)", "(declare-fun g (U) U)", "(declare-fun h (U U) U)"]

    def term(depth):
        k = rng.randrange(6)
        if depth == 0 or k < 3:
            return "c%d" % rng.randrange(n)
        if k == 3:
            return "(f %s)" % term(depth - 1)
        if k == 4:
            return "(g %s)" % term(depth - 1)
        return "(h %s %s)" % (term(depth - 1), term(depth - 1))

    for _ in range(clauses):
        lits = []
        for _ in range(3):
            eq = "(= %s %s)" % (term(1), term(1))
            lits.append(eq if rng.random() < positive else "(not %s)" % eq)
        lines.append("(assert (or %s))" % " ".join(lits))
    return "unknown", lines


def write(path, status, lines):
    with open(path, "w") as out:
        header(out, status)
        out.write("\n".join(lines))
        out.write("\n(check-sat)\n(exit)\n")


def main():
    outdir = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    os.makedirs(outdir, exist_ok=True)
    for n in (8, 12, 16, 20, 500, 2000):
        for sat in (False, True):
            status, lines = eqchain(rng, n, sat)
            write(os.path.join(outdir, "eqchain-%d-%s.smt2" % (n, status)), status, lines)
    for n in (5, 6, 7, 8, 9, 10):
        for sat in (False, True):
            status, lines = php(rng, n, sat)
            write(os.path.join(outdir, "php-%d-%s.smt2" % (n, status)), status, lines)
    for n, clauses in ((14, 250), (16, 300), (18, 330), (19, 345)):
        for k in range(2):
            status, lines = randuf(rng, n, clauses, 0.65)
            write(os.path.join(outdir, "randuf-%d-%d.smt2" % (n, k)), status, lines)

if __name__ == "__main__":
    main()
