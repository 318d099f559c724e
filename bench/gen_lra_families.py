#!/usr/bin/env python3
"""Seeded QF_LRA families as SMT-LIB v2 scripts, each with a JSON sidecar
holding its constraints, so that a model can be checked exactly outside the
solver (bench/lra_families.py).

  dense  n real variables, m dense constraints (70% of the variables,
         coefficients -9..9) of the form sum <= k or sum < k; half of the
         instances are built around a hidden rational point (satisfiable),
         the other half get the constant of a random non-negative
         combination of the constraints pushed below its value at the point
         by a margin, so that they are usually unsatisfiable.
  sched  j jobs of k operations on k machines with real start times and
         durations 1..9: precedences along each job, one disjunction per
         pair of operations on a machine (one before the other), and a
         makespan bound between 0.8 and 1.2 times a greedy schedule's length.

Usage: gen_lra_families.py FAMILY SEED SIZE OUT.smt2
A constraint in the sidecar is [coefficients {var: "p/q"}, relation, "p/q"]
with relation "<=" or "<"; a clause is a list of constraints (disjunction).
"""
import json
import random
import sys
from fractions import Fraction


def frac_smt(q):
    q = Fraction(q)
    num = (f"{abs(q.numerator)}.0" if q.denominator == 1
           else f"(/ {abs(q.numerator)}.0 {q.denominator}.0)")
    return f"(- {num})" if q < 0 else num


def sum_smt(coeffs):
    parts = []
    for v, c in sorted(coeffs.items()):
        parts.append(v if c == 1 else f"(* {frac_smt(c)} {v})")
    if not parts:
        return "0.0"
    return parts[0] if len(parts) == 1 else "(+ " + " ".join(parts) + ")"


def atom_smt(con):
    coeffs, rel, k = con
    return f"({rel} {sum_smt(coeffs)} {frac_smt(k)})"


def dense(rng, n):
    m = 2 * n
    names = [f"x{i}" for i in range(n)]
    point = {v: Fraction(rng.randint(-50, 50), rng.randint(1, 4)) for v in names}
    clauses = []
    for _ in range(m):
        coeffs = {}
        for v in names:
            if rng.random() < 0.7:
                c = rng.randint(-9, 9)
                if c != 0:
                    coeffs[v] = Fraction(c)
        value = sum(c * point[v] for v, c in coeffs.items())
        rel = "<" if rng.random() < 0.3 else "<="
        clauses.append([[coeffs, rel, value + rng.randint(0, 5)]])
    if rng.random() < 0.5:
        # A non-negative combination of some constraints, negated: its sum
        # must exceed what the combination allows.
        comb = {}
        bound = Fraction(0)
        for cl in rng.sample(clauses, max(2, n // 2)):
            coeffs, _, k = cl[0]
            w = rng.randint(1, 3)
            for v, c in coeffs.items():
                comb[v] = comb.get(v, 0) + w * c
            bound += w * k
        comb = {v: -c for v, c in comb.items() if c != 0}
        clauses.append([[comb, "<", -bound + rng.randint(0, 3)]])
    return names, clauses


def sched(rng, size):
    jobs, machines = size, max(2, size // 2)
    dur = [[rng.randint(1, 9) for _ in range(machines)] for _ in range(jobs)]
    order = [rng.sample(range(machines), machines) for _ in range(jobs)]
    names = [f"s_{j}_{k}" for j in range(jobs) for k in range(machines)]
    clauses = []
    # Start times are non-negative; precedences along each job.
    for j in range(jobs):
        for k in range(machines):
            clauses.append([[{f"s_{j}_{k}": Fraction(-1)}, "<=", Fraction(0)]])
        for a, b in zip(order[j], order[j][1:]):
            clauses.append([[{f"s_{j}_{a}": Fraction(1), f"s_{j}_{b}": Fraction(-1)}, "<=",
                             Fraction(-dur[j][a])]])
    # One machine handles one operation at a time.
    for k in range(machines):
        for j1 in range(jobs):
            for j2 in range(j1 + 1, jobs):
                x, y = f"s_{j1}_{k}", f"s_{j2}_{k}"
                clauses.append([[{x: Fraction(1), y: Fraction(-1)}, "<=", Fraction(-dur[j1][k])],
                                [{y: Fraction(1), x: Fraction(-1)}, "<=", Fraction(-dur[j2][k])]])
    # Greedy schedule length, for the makespan bound.
    free = [0] * machines
    ready = [0] * jobs
    for step in range(machines):
        for j in range(jobs):
            k = order[j][step]
            s = max(free[k], ready[j])
            free[k] = ready[j] = s + dur[j][k]
    horizon = Fraction(int(max(ready) * rng.uniform(0.8, 1.2)))
    for j in range(jobs):
        for k in range(machines):
            clauses.append([[{f"s_{j}_{k}": Fraction(1)}, "<=", horizon - dur[j][k]]])
    return names, clauses


def main():
    family, seed, size, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed * 1000003 + size)
    names, clauses = dense(rng, size) if family == "dense" else sched(rng, size)
    with open(out, "w") as f:
        f.write("(set-logic QF_LRA)\n")
        for v in names:
            f.write(f"(declare-fun {v} () Real)\n")
        for cl in clauses:
            atoms = [atom_smt(c) for c in cl]
            f.write(f"(assert {atoms[0] if len(atoms) == 1 else '(or ' + ' '.join(atoms) + ')'})\n")
        f.write("(check-sat)\n(exit)\n")
    side = [[[{v: str(c) for v, c in con[0].items()}, con[1], str(con[2])] for con in cl]
            for cl in clauses]
    with open(out + ".json", "w") as f:
        json.dump({"vars": names, "clauses": side}, f)


if __name__ == "__main__":
    main()
