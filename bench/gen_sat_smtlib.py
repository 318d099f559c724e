#!/usr/bin/env python3
"""Writes propositional instances both as DIMACS CNF and as SMT-LIB v2, so
the same clauses can be timed through the bare SAT engine, through the whole
environment (reader, CNF conversion, theory manager) and against the peers.

Families:
  php N      pigeonhole: N+1 pigeons into N holes (unsat)
  random N   uniform random 3-SAT over N variables at clause ratio 4.26
  easy N     uniform random 3-SAT at clause ratio 2.5: large and satisfiable
             at once, so the time is the road from text to clauses

  gen_sat_smtlib.py FAMILY N SEED OUTPUT_STEM

writes OUTPUT_STEM.cnf and OUTPUT_STEM.smt2 (Bool constants, one assert per
clause, one check-sat). Seed 0 keeps php in its natural order; other seeds
shuffle the clauses of php and pick the random instance.
"""
import random
import sys


def pigeonhole(holes, rng, shuffle):
    def v(p, h):
        return p * holes + h + 1

    clauses = [[v(p, h) for h in range(holes)] for p in range(holes + 1)]
    for h in range(holes):
        for p in range(holes + 1):
            for q in range(p + 1, holes + 1):
                clauses.append([-v(p, h), -v(q, h)])
    if shuffle:
        rng.shuffle(clauses)
    return (holes + 1) * holes, clauses


def random3(n, rng, ratio):
    clauses = []
    for _ in range(round(ratio * n)):
        vs = rng.sample(range(1, n + 1), 3)
        clauses.append([x if rng.random() < 0.5 else -x for x in vs])
    return n, clauses


def lit(x):
    return "x%d" % x if x > 0 else "(not x%d)" % -x


def main():
    family, n, seed, stem = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    if family == "php":
        nvars, clauses = pigeonhole(n, rng, seed != 0)
    elif family == "random":
        nvars, clauses = random3(n, rng, 4.26)
    elif family == "easy":
        nvars, clauses = random3(n, rng, 2.5)
    else:
        sys.exit("unknown family " + family)
    with open(stem + ".cnf", "w") as out:
        out.write("p cnf %d %d\n" % (nvars, len(clauses)))
        for c in clauses:
            out.write(" ".join(map(str, c)) + " 0\n")
    with open(stem + ".smt2", "w") as out:
        out.write("(set-logic QF_UF)\n")
        for x in range(1, nvars + 1):
            out.write("(declare-const x%d Bool)\n" % x)
        for c in clauses:
            body = lit(c[0]) if len(c) == 1 else "(or %s)" % " ".join(map(lit, c))
            out.write("(assert %s)\n" % body)
        out.write("(check-sat)\n")


if __name__ == "__main__":
    main()
