#!/usr/bin/env python3
"""Writes seeded SMT-LIB v2 families for the theory benchmarks.

Families (each instance states its expected status when known by construction):
  eqchain   diamond chains x0 ~ x1 ~ ... ~ xn, each link through y_i or z_i,
            with f(x0) != f(xn) (unsat) or one link opened (sat)
  php       pigeonhole over a function: f maps n+1 (unsat) or n (sat) pigeons
            to pairwise different holes among n constants
  randuf    random clauses over equalities of nested applications of two
            unary and one binary function, near the hard ratio (status open)
  lradense  QF_LRA: n reals, 2n dense constraints (70% of the variables,
            coefficients -9..9, strict and non-strict) around a hidden
            rational point (sat), half of them closed by the negation of a
            non-negative combination of some constraints (unsat)
  lrasched  QF_LRA: j jobs of k operations on k machines, real start times,
            precedences along each job, one disjunction per pair of
            operations on a machine and a makespan bound of 0.8 to 1.2 times
            a greedy schedule (status open)
  liaknap   QF_LIA: n bounded integers, two knapsack capacity rows, one
            profit row asked to reach 0.6 to 0.95 times the rational optimum
            bound, and one equality row with a hidden integer solution
            (status open)
  idlshop   QF_IDL: lrasched's job shop over integer start times, makespan
            bound 0.75 to 1.05 times a greedy schedule (status open)
  idljobs   QF_IDL: job shops of 10x5 to 15x10 (jobs x machines, every job
            through every machine, durations 1..99) with the makespan bound
            a given share of the way from the best of a few list schedules
            down to the machine/job lower bound; the shares per shape put the
            bound at or next to the optimum, where these are hardest (status
            open)
  lramip    QF_LRA: the real relaxation of a fixed-charge network design: arc
            flows limited by capacity times an open-arc choice that is 0 or 1
            (a disjunction), flow balance at every node, and a cost bound
            below the cost of the design that opens a spanning path only,
            so other arcs must open (status open); some hundred sparse rows
            and one dense cost row
  diamond   the classic equality diamonds: for each i, x_i = y_i = x_(i+1) or
            x_i = z_i = x_(i+1), with x_0 != x_n (unsat) or one diamond left
            out (sat)
  liacoef   QF_LIA: 1-4 equations with 12-digit coefficients over 2-6
            bounded integers: through a hidden integer point (sat); the rows
            of an integer-infeasible system mixed by a unimodular matrix, so
            no single row shows it but the rational relaxation is feasible
            (unsat); a sum of 12-digit terms held by two inequalities to a
            few values around a hidden point (a strict pair pinning one
            value, or a slab of up to 9), with a second row (sat); or one
            row over two integers, an equality or a slab, whose integer
            solutions all miss a box the rational line crosses (unsat)

  bvmuldiv  QF_BV at widths 8, 16, 32 and 64: a product of two words
            above 1 equal to the product of two hidden odd words (sat) or
            an odd product of an even word (unsat); quotient and remainder
            of a hidden division (sat), a remainder reaching its non-zero
            divisor (unsat), and x = (x / d) * d + x mod d denied for a
            non-zero d (unsat)
  arrswap   QF_ALIA: a store chain of length n over a, each store at one of
            n pairwise different indices, and the same stores applied with
            neighbouring pairs swapped; M reads of both chains at random
            indices; the chains asserted different (unsat), or with one
            index allowed to meet its neighbour and the elements of that
            pair different (sat)
  arrcomm   QF_AUFLIA: two store chains of length n over a with the same
            stores in opposite orders, f of both chains asserted different;
            the indices pairwise different (unsat), or two of them only
            different from the others (sat)

  nrapoly   QF_NRA: 2-4 reals, three polynomial inequalities of degree 2-3
            that hold at a hidden rational point (sat), or positive multiples
            of squares of variables and of products plus a positive constant
            below zero (unsat)
  niabox    QF_NIA: 2-3 integers in [-4, 4] and two polynomial constraints of
            degree 2, the status found by enumeration
  transexp  QF_NRAT: bounds on exp and sin: exp(x) <= 0, exp(x) < x + 1,
            sin(x) > 1 (unsat); exp(x) = c, sin(x) < c, exp(x) > c (sat)
  fp32add, fp32mul, fp32div, fp32sqrt, fp64add, fp64mul, fp64div, fp64sqrt
            QF_FP chains over single or double precision: x_i = x_(i-1) op y_i
            (sqrt: x_i = sqrt(x_(i-1))), each step under one of the four
            rounding modes, x_0 in [1, 2] and the y_i in a range that makes
            every step move one way whatever the mode (add of y >= 0, mul by
            y >= 1 up; div by y >= 1, sqrt of x >= 1 down); the last value
            asserted past the first against that direction (unsat), or within
            a relative 1e-3 of the chain's value at a hidden point, which
            every mode's rounding keeps inside (sat)
  fp32range, fp64range
            QF_FP range constraints over n single or double precision
            variables: each variable within a box around a hidden point in
            [1, 10], and n sums or products of two variables (each under one
            of the four rounding modes) within a relative 1% to 10% of their
            value at that point (sat); the unsat ones add, for one pair, a
            sum at most the pair's sum at the point and a product above a
            quarter of its square by 0.1%, which no reals meet
Later theory issues add their families here.

  gen_theory_families.py OUTPUT_DIR [SEED]
"""
import math
import os
import random
import struct
import sys
from fractions import Fraction


def header(out, status, logic="QF_UF"):
    out.write("(set-logic %s)\n" % logic)
    out.write("(set-info :status %s)\n" % status)
    if logic == "QF_UF":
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


def diamond(n, sat, opened=0):
    lines = ["(declare-fun x%d () U)" % i for i in range(n + 1)]
    lines += ["(declare-fun %s%d () U)" % (v, i) for i in range(n) for v in "yz"]
    for i in range(n):
        if sat and i == opened:
            continue
        lines.append("(assert (or (and (= x%d y%d) (= y%d x%d)) (and (= x%d z%d) (= z%d x%d))))" %
                     (i, i, i, i + 1, i, i, i, i + 1))
    lines.append("(assert (not (= x0 x%d)))" % n)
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


def real(q):
    q = Fraction(q)
    text = "%d.0" % abs(q.numerator) if q.denominator == 1 else \
        "(/ %d.0 %d.0)" % (abs(q.numerator), q.denominator)
    return "(- %s)" % text if q < 0 else text


def linear(coeffs, rel, k):
    parts = [v if c == 1 else "(* %s %s)" % (real(c), v) for v, c in sorted(coeffs.items())]
    total = parts[0] if len(parts) == 1 else "(+ %s)" % " ".join(parts)
    return "(%s %s %s)" % (rel, total, real(k))


def lradense(rng, n, closed):
    names = ["x%d" % i for i in range(n)]
    point = {v: Fraction(rng.randint(-50, 50), rng.randint(1, 4)) for v in names}
    lines = ["(declare-fun %s () Real)" % v for v in names]
    rows = []
    for _ in range(2 * n):
        coeffs = {v: Fraction(rng.randint(-9, 9)) for v in names if rng.random() < 0.7}
        coeffs = {v: c for v, c in coeffs.items() if c != 0} or {names[0]: Fraction(1)}
        rel = "<" if rng.random() < 0.3 else "<="
        k = sum(c * point[v] for v, c in coeffs.items()) + rng.randint(rel == "<", 5)
        rows.append((coeffs, k))
        lines.append("(assert %s)" % linear(coeffs, rel, k))
    if not closed:
        return "sat", lines
    # sum of w_i * row_i <= sum of w_i * k_i holds in every model; its
    # strict negation closes the system.
    comb, bound = {}, Fraction(0)
    for coeffs, k in rng.sample(rows, max(2, n // 2)):
        w = rng.randint(1, 3)
        for v, c in coeffs.items():
            comb[v] = comb.get(v, 0) + w * c
        bound += w * k
    comb = {v: c for v, c in comb.items() if c != 0}
    if not comb:
        return "unknown", lines
    lines.append("(assert %s)" % linear(comb, ">", bound))
    return "unsat", lines


def lrasched(rng, jobs):
    machines = max(2, jobs // 2)
    dur = [[rng.randint(1, 9) for _ in range(machines)] for _ in range(jobs)]
    order = [rng.sample(range(machines), machines) for _ in range(jobs)]
    s = lambda j, k: "s_%d_%d" % (j, k)
    lines = ["(declare-fun %s () Real)" % s(j, k) for j in range(jobs) for k in range(machines)]
    for j in range(jobs):
        for k in range(machines):
            lines.append("(assert (<= 0.0 %s))" % s(j, k))
        for a, b in zip(order[j], order[j][1:]):
            lines.append("(assert (<= (+ %s %s) %s))" % (s(j, a), real(dur[j][a]), s(j, b)))
    for k in range(machines):
        for j1 in range(jobs):
            for j2 in range(j1 + 1, jobs):
                lines.append("(assert (or (<= (+ %s %s) %s) (<= (+ %s %s) %s)))" %
                             (s(j1, k), real(dur[j1][k]), s(j2, k),
                              s(j2, k), real(dur[j2][k]), s(j1, k)))
    free, ready = [0] * machines, [0] * jobs
    for step in range(machines):
        for j in range(jobs):
            k = order[j][step]
            start = max(free[k], ready[j])
            free[k] = ready[j] = start + dur[j][k]
    horizon = int(max(ready) * rng.uniform(0.8, 1.2))
    for j in range(jobs):
        for k in range(machines):
            lines.append("(assert (<= (+ %s %s) %s))" % (s(j, k), real(dur[j][k]), real(horizon)))
    return "unknown", lines


def integer(k):
    return "(- %d)" % -k if k < 0 else "%d" % k


def int_linear(coeffs, rel, k):
    parts = [v if c == 1 else "(* %s %s)" % (integer(c), v) for v, c in sorted(coeffs.items())]
    total = parts[0] if len(parts) == 1 else "(+ %s)" % " ".join(parts)
    return "(%s %s %s)" % (rel, total, integer(k))


def liaknap(rng, n):
    names = ["x%d" % i for i in range(n)]
    upper = {v: rng.randint(1, 4) for v in names}
    lines = ["(declare-fun %s () Int)" % v for v in names]
    for v in names:
        lines.append("(assert (<= 0 %s))" % v)
        lines.append("(assert (<= %s %d))" % (v, upper[v]))
    weights = [{v: rng.randint(3, 30) for v in names} for _ in range(2)]
    for w in weights:
        cap = sum(w[v] * upper[v] for v in names) * 2 // 5
        lines.append("(assert %s)" % int_linear(w, "<=", cap))
    profit = {v: rng.randint(5, 40) for v in names}
    # The rational optimum of the first capacity row alone bounds the profit.
    w, cap, best = weights[0], sum(weights[0][v] * upper[v] for v in names) * 2 // 5, 0.0
    for v in sorted(names, key=lambda v: -profit[v] / w[v]):
        take = min(upper[v], cap / w[v])
        best += take * profit[v]
        cap -= take * w[v]
        if cap <= 0:
            break
    lines.append("(assert %s)" % int_linear(profit, ">=", int(best * rng.uniform(0.6, 0.95))))
    # An equality row with odd coefficients and a hidden integer point.
    hidden = {v: rng.randint(0, upper[v]) for v in names}
    eq = {v: rng.choice((-1, 1)) * rng.randint(2, 9) for v in rng.sample(names, max(2, n // 3))}
    lines.append("(assert %s)" % int_linear(eq, "=", sum(c * hidden[v] for v, c in eq.items())))
    return "unknown", lines


def int_shop(rng, jobs, machines, longest):
    """Durations, machine orders, start-time names and the declarations of an
    integer job shop."""
    dur = [[rng.randint(1, longest) for _ in range(machines)] for _ in range(jobs)]
    order = [rng.sample(range(machines), machines) for _ in range(jobs)]
    s = lambda j, k: "s_%d_%d" % (j, k)
    lines = ["(declare-fun %s () Int)" % s(j, k) for j in range(jobs) for k in range(machines)]
    return dur, order, s, lines


def int_shop_constraints(lines, s, dur, order, all_starts):
    """Differences only: every bound is x - y <= k or 0 <= x, the latter on
    every operation when all_starts, else on each job's first one."""
    jobs, machines = len(dur), len(order[0])
    for j in range(jobs):
        for k in (range(machines) if all_starts else order[j][:1]):
            lines.append("(assert (<= 0 %s))" % s(j, k))
        for a, b in zip(order[j], order[j][1:]):
            lines.append("(assert (<= (- %s %s) (- %d)))" % (s(j, a), s(j, b), dur[j][a]))
    for k in range(machines):
        for j1 in range(jobs):
            for j2 in range(j1 + 1, jobs):
                lines.append("(assert (or (<= (- %s %s) (- %d)) (<= (- %s %s) (- %d))))" %
                             (s(j1, k), s(j2, k), dur[j1][k], s(j2, k), s(j1, k), dur[j2][k]))


def idlshop(rng, jobs):
    machines = max(2, jobs // 2)
    dur, order, s, lines = int_shop(rng, jobs, machines, 9)
    int_shop_constraints(lines, s, dur, order, True)
    free, ready = [0] * machines, [0] * jobs
    for step in range(machines):
        for j in range(jobs):
            k = order[j][step]
            start = max(free[k], ready[j])
            free[k] = ready[j] = start + dur[j][k]
    horizon = int(max(ready) * rng.uniform(0.75, 1.05))
    for j in range(jobs):
        for k in range(machines):
            lines.append("(assert (<= %s %d))" % (s(j, k), horizon - dur[j][k]))
    return "unknown", lines


def list_schedule(jobs, machines, dur, order, rng, noise):
    """Makespan of a non-delay schedule that picks, among the operations
    ready first, one by shortest remaining work plus some noise."""
    free, ready, step = [0] * machines, [0] * jobs, [0] * jobs
    rest = [sum(dur[j]) for j in range(jobs)]
    for _ in range(jobs * machines):
        best = None
        for j in range(jobs):
            if step[j] == machines:
                continue
            k = order[j][step[j]]
            key = (max(free[k], ready[j]), -rest[j] * (1 + noise * rng.random()))
            if best is None or key < best[0]:
                best = (key, j, k)
        _, j, k = best
        start = max(free[k], ready[j])
        free[k] = ready[j] = start + dur[j][k]
        rest[j] -= dur[j][k]
        step[j] += 1
    return max(ready)


def idljobs(rng, jobs, machines, depth):
    dur, order, s, lines = int_shop(rng, jobs, machines, 99)
    int_shop_constraints(lines, s, dur, order, False)
    lower = max(max(sum(d) for d in dur), max(sum(dur[j][k] for j in range(jobs))
                                              for k in range(machines)))
    upper = min(list_schedule(jobs, machines, dur, order, rng, 0.3 * t) for t in range(20))
    horizon = max(lower, int(upper - (upper - lower) * depth))
    for j in range(jobs):
        last = order[j][-1]
        lines.append("(assert (<= (- %s %d) 0))" % (s(j, last), horizon - dur[j][last]))
    return "unknown", lines


def lramip(rng, nodes, arcs_per_node, slack):
    names = lambda a: ("x%d" % a, "y%d" % a)
    arcs = []
    for u in range(nodes):
        for v in rng.sample([w for w in range(nodes) if w != u], arcs_per_node):
            arcs.append((u, v, rng.randint(20, 60), rng.randint(1, 9), rng.randint(40, 200)))
    # Node 0 supplies everything; a spanning path from it keeps every demand
    # reachable.
    perm = [0] + rng.sample(range(1, nodes), nodes - 1)
    for u, v in zip(perm, perm[1:]):
        arcs.append((u, v, 10 ** 4, rng.randint(1, 9), rng.randint(40, 200)))
    demand = [0] + [rng.randint(0, 12) for _ in range(1, nodes)]
    demand[0] = -sum(demand)
    lines = []
    for a in range(len(arcs)):
        x, y = names(a)
        lines += ["(declare-fun %s () Real)" % x, "(declare-fun %s () Real)" % y]
    for a, (u, v, cap, cost, fixed) in enumerate(arcs):
        x, y = names(a)
        lines.append("(assert (<= 0.0 %s))" % x)
        lines.append("(assert (or (= %s 0.0) (= %s 1.0)))" % (y, y))
        lines.append("(assert %s)" % linear({x: Fraction(1), y: Fraction(-cap)}, "<=", 0))
    for n in range(nodes):
        flow = {}
        for a, (u, v, _, _, _) in enumerate(arcs):
            if v == n:
                flow[names(a)[0]] = flow.get(names(a)[0], 0) + 1
            if u == n:
                flow[names(a)[0]] = flow.get(names(a)[0], 0) - 1
        lines.append("(assert %s)" % linear(flow, "=", demand[n]))
    # The cost of routing every demand along the spanning path with every
    # path arc open, scaled: below the relaxation bound nothing fits, near
    # an integral design the problem is hard.
    path_cost = 0
    for i in range(nodes - 1):
        _, _, _, cost, fixed = arcs[len(arcs) - (nodes - 1) + i]
        path_cost += fixed + cost * max(0, sum(demand[w] for w in perm[i + 1:]))
    objective = {}
    for a, (_, _, _, cost, fixed) in enumerate(arcs):
        x, y = names(a)
        objective[x] = Fraction(cost)
        objective[y] = Fraction(fixed)
    lines.append("(assert %s)" % linear(objective, "<=", int(path_cost * slack)))
    return "unknown", lines
def big(rng):
    return rng.choice((-1, 1)) * rng.randint(10 ** 11, 10 ** 12 - 1)


def coef_bounds(rng, names, point, lines):
    # Boxes around the point, some one-sided, of widths from 10^3 to 10^9.
    for v in names:
        width = 10 ** rng.randint(3, 9)
        side = rng.randrange(4)
        if side != 0:
            lines.append("(assert (<= %s %s))" % (integer(point[v] - rng.randint(0, width)), v))
        if side != 1:
            lines.append("(assert (<= %s %s))" % (v, integer(point[v] + rng.randint(0, width))))


def liacoef_sat(rng, n, m):
    names = ["x%d" % i for i in range(n)]
    point = {v: rng.randint(-1000, 1000) for v in names}
    lines = ["(declare-fun %s () Int)" % v for v in names]
    for _ in range(m):
        row = {v: big(rng) for v in names}
        lines.append("(assert %s)" % int_linear(row, "=", sum(c * point[v] for v, c in row.items())))
    coef_bounds(rng, names, point, lines)
    return "sat", lines


def liacoef_mixed(rng, n, m):
    # Row 0 has every coefficient a multiple of g and a constant that is not,
    # so the system has no integer solution; an integer matrix of determinant
    # 1 mixes the rows, which keeps the integer solutions (none) and the
    # rational ones (a point near a hidden one).
    names = ["x%d" % i for i in range(n)]
    point = {v: rng.randint(-1000, 1000) for v in names}
    g = rng.choice((2, 3, 5, 7, 11, 13))
    rows, ks = [], []
    for i in range(m):
        row = {v: big(rng) // g * g if i == 0 else big(rng) for v in names}
        k = sum(c * point[v] for v, c in row.items())
        rows.append(row)
        ks.append(k + rng.randint(1, g - 1) if i == 0 else k)
    for _ in range(3 * m):
        # Row i += t * row j, and a random exchange: both have determinant +-1.
        if m > 1:
            i, j = rng.sample(range(m), 2)
            t = rng.choice((-2, -1, 1, 2))
            rows[i] = {v: rows[i][v] + t * rows[j][v] for v in names}
            ks[i] += t * ks[j]
            a, b = rng.sample(range(m), 2)
            rows[a], rows[b], ks[a], ks[b] = rows[b], rows[a], ks[b], ks[a]
    lines = ["(declare-fun %s () Int)" % v for v in names]
    for row, k in zip(rows, ks):
        row = {v: c for v, c in row.items() if c != 0}
        lines.append("(assert %s)" % int_linear(row, "=", k))
    coef_bounds(rng, names, point, lines)
    return "unsat", lines


def liacoef_slab(rng, n, width, strict):
    names = ["x%d" % i for i in range(n)]
    point = {v: rng.randint(-1000, 1000) for v in names}
    lines = ["(declare-fun %s () Int)" % v for v in names]
    row = {v: big(rng) for v in names}
    low = sum(c * point[v] for v, c in row.items()) - rng.randint(0, width)
    if strict:
        lines.append("(assert %s)" % int_linear(row, ">", low - 1))
        lines.append("(assert %s)" % int_linear(row, "<", low + width + 1))
    else:
        lines.append("(assert %s)" % int_linear(row, ">=", low))
        lines.append("(assert %s)" % int_linear(row, "<=", low + width))
    other = {v: big(rng) for v in names}
    lines.append("(assert %s)" % int_linear(other, "<=", sum(c * point[v] for v, c in other.items())
                                            + rng.randint(0, 10 ** 12)))
    coef_bounds(rng, names, point, lines)
    return "sat", lines


def liacoef_box(rng, slab):
    # c <= a x + b y <= c + slab with gcd(a, b) = 1: the integer solutions
    # have x in one residue class modulo |b| per value of the sum, and the
    # box on x avoids those classes.
    while True:
        a, b = big(rng), big(rng)
        if math.gcd(a, b) == 1:
            break
    c = rng.randint(-10 ** 15, 10 ** 15)
    low = rng.randint(-10 ** 9, 10 ** 9)
    width = rng.randint(10 ** 3, 10 ** 6)
    for k in range(c, c + slab + 1):
        residue = k * pow(a, -1, abs(b)) % abs(b)
        if (residue - low) % abs(b) <= width:
            return None
    ylo, yhi = sorted(Fraction(k - a * x, b) for x in (low, low + width) for k in (c, c + slab))[::3]
    row = {"x": a, "y": b}
    sums = ["(assert %s)" % int_linear(row, "=", c)] if slab == 0 else \
        ["(assert %s)" % int_linear(row, ">=", c), "(assert %s)" % int_linear(row, "<=", c + slab)]
    lines = ["(declare-fun x () Int)", "(declare-fun y () Int)"] + sums + [
             "(assert (<= %s x))" % integer(low), "(assert (<= x %s))" % integer(low + width),
             "(assert (<= %s y))" % integer(math.floor(ylo) - rng.randint(0, 10)),
             "(assert (<= y %s))" % integer(math.ceil(yhi) + rng.randint(0, 10))]
    return "unsat", lines


def bvmuldiv(rng, w, kind):
    """One bvmuldiv instance of width w: (status, lines)."""
    top = (1 << w) - 1

    def bv(v):
        return "(_ bv%d %d)" % (v & top, w)
    lines = ["(declare-fun %s () (_ BitVec %d))" % (n, w) for n in ("x", "y", "d")]
    if kind == "mulsat":
        a, b = sorted(rng.randrange(3, top, 2) for _ in range(2))
        lines += ["(assert (= (bvmul x y) %s))" % bv(a * b), "(assert (bvugt x %s))" % bv(1),
                  "(assert (bvugt y %s))" % bv(1), "(assert (bvule x y))"]
        return "sat", lines
    if kind == "mulunsat":
        lines += ["(assert (= (bvmul x y) %s))" % bv(rng.randrange(1, top, 2)),
                  "(assert (= ((_ extract 0 0) x) #b0))"]
        return "unsat", lines
    if kind == "divsat":
        n, d = rng.randrange(1, top), rng.randrange(1, max(2, top >> (w // 2)))
        lines += ["(assert (= (bvudiv x d) %s))" % bv(n // d),
                  "(assert (= (bvurem x d) %s))" % bv(n % d), "(assert (distinct d %s))" % bv(0),
                  "(assert (bvuge x %s))" % bv(n // 2)]
        return "sat", lines
    if kind == "remunsat":
        lines += ["(assert (distinct d %s))" % bv(0), "(assert (bvuge (bvurem x d) d))"]
        return "unsat", lines
    lines += ["(assert (distinct d %s))" % bv(0),
              "(assert (not (= x (bvadd (bvmul (bvudiv x d) d) (bvurem x d)))))"]
    return "unsat", lines


FP_FORMATS = {32: (8, 24, "f"), 64: (11, 53, "d")}


def fp_bits(value, w):
    """The IEEE pattern of a Python float rounded to nearest in format w."""
    return struct.unpack("<I" if w == 32 else "<Q", struct.pack("<" + FP_FORMATS[w][2], value))[0]


def fp_round(value, w):
    return struct.unpack("<" + FP_FORMATS[w][2], struct.pack("<" + FP_FORMATS[w][2], value))[0]


def fp_literal(value, w):
    e, sb, _ = FP_FORMATS[w]
    bits = fp_bits(value, w)
    m = sb - 1
    return "(fp #b%d #b%s #b%s)" % (bits >> (e + m), format((bits >> m) & ((1 << e) - 1), "0%db" % e),
                                   format(bits & ((1 << m) - 1), "0%db" % m))


def fpchain(rng, w, op, n, sat):
    """One floating-point chain instance: (status, lines)."""
    e, sb, _ = FP_FORMATS[w]
    sort = "(_ FloatingPoint %d %d)" % (e, sb)
    lines = ["(declare-fun x%d () %s)" % (i, sort) for i in range(n + 1)]
    if op != "sqrt":
        lines += ["(declare-fun y%d () %s)" % (i, sort) for i in range(1, n + 1)]
    lo_y, hi_y = (0.0, 8.0) if op == "add" else (1.0, 4.0)
    lines.append("(assert (fp.leq %s x0 %s))" % (fp_literal(1.0, w), fp_literal(2.0, w)))
    for i in range(1, n + 1):
        rm = rng.choice(("RNE", "RTZ", "RTP", "RTN"))
        if op == "sqrt":
            lines.append("(assert (= x%d (fp.sqrt %s x%d)))" % (i, rm, i - 1))
        else:
            lines.append("(assert (fp.leq %s y%d %s))" % (fp_literal(lo_y, w), i, fp_literal(hi_y, w)))
            lines.append("(assert (= x%d (fp.%s %s x%d y%d)))" % (i, op, rm, i - 1, i))
    up = op in ("add", "mul")
    if not sat:
        lines.append("(assert (fp.%s x%d x0))" % ("lt" if up else "gt", n))
        return "unsat", lines
    x = fp_round(rng.uniform(1.0, 2.0), w)
    for _ in range(n):
        if op == "sqrt":
            x = fp_round(math.sqrt(x), w)
            continue
        y = fp_round(rng.uniform(lo_y, hi_y), w)
        x = fp_round({"add": x + y, "mul": x * y, "div": x / y}[op], w)
    lines.append("(assert (fp.leq %s x%d %s))" % (fp_literal(x * (1 - 1e-3), w), n,
                                                  fp_literal(x * (1 + 1e-3), w)))
    return "sat", lines


def fp_between(lo, term, hi, w):
    return "(assert (and (fp.leq %s %s) (fp.leq %s %s)))" % (fp_literal(lo, w), term, term,
                                                             fp_literal(hi, w))


def fprange(rng, w, n, sat):
    """Range constraints over sums and products of n variables: (status, lines)."""
    e, sb, _ = FP_FORMATS[w]
    sort = "(_ FloatingPoint %d %d)" % (e, sb)
    lines = ["(declare-fun x%d () %s)" % (i, sort) for i in range(n)]
    point = [fp_round(rng.uniform(1.0, 10.0), w) for _ in range(n)]
    for i, p in enumerate(point):
        lines.append(fp_between(p * rng.uniform(0.5, 0.9), "x%d" % i, p * rng.uniform(1.1, 2.0), w))
    # The margins (at least 1%) dwarf any rounding of one operation, so the
    # hidden point meets every range whatever the mode.
    for _ in range(n):
        i, j = rng.sample(range(n), 2)
        op = rng.choice(("add", "mul"))
        rm = rng.choice(("RNE", "RTZ", "RTP", "RTN"))
        v = point[i] + point[j] if op == "add" else point[i] * point[j]
        margin = rng.uniform(0.01, 0.1)
        lines.append(fp_between(v * (1 - margin), "(fp.%s %s x%d x%d)" % (op, rm, i, j),
                                v * (1 + margin), w))
    if sat:
        return "sat", lines
    # x * y <= ((x + y) / 2)^2 for reals; 0.1% is far above the rounding of
    # one sum and one product.
    i, j = rng.sample(range(n), 2)
    a = point[i] + point[j]
    lines.append("(assert (fp.leq (fp.add RNE x%d x%d) %s))" % (i, j, fp_literal(a, w)))
    lines.append("(assert (fp.leq %s (fp.mul RNE x%d x%d)))" % (fp_literal(a * a / 4 * 1.001, w),
                                                               i, j))
    return "unsat", lines


def array_decls(n, reads, with_f):
    lines = ["(declare-fun a () (Array Int Int))"]
    lines += ["(declare-fun i%d () Int)" % k for k in range(n)]
    lines += ["(declare-fun e%d () Int)" % k for k in range(n)]
    lines += ["(declare-fun j%d () Int)" % k for k in range(reads)]
    if with_f:
        lines.append("(declare-fun f ((Array Int Int)) Int)")
    return lines


def store_chain(order):
    # Nested as (store (store a i0 e0) i1 e1) ..., one line per store.
    t = "a"
    for k in order:
        t = "(store %s i%d e%d)" % (t, k, k)
    return t


def distinct_indices(n, skip=None):
    # Pairwise different indices as a strictly increasing sequence, so that
    # the problem stays linear in n; `skip` leaves one step open.
    return ["(assert (< i%d i%d))" % (k, k + 1) for k in range(n - 1) if k != skip]


def arrswap(rng, n, reads, sat):
    lines = array_decls(n, reads, False)
    order = list(range(n))
    swapped = list(order)
    for k in range(0, n - 1, 2):
        swapped[k], swapped[k + 1] = swapped[k + 1], swapped[k]
    open_pair = 2 * rng.randrange(n // 2) if sat else None
    lines += distinct_indices(n, open_pair)
    if sat:
        lines.append("(assert (not (= e%d e%d)))" % (open_pair, open_pair + 1))
    x = store_chain(order)
    y = store_chain(swapped)
    lines.append("(define-fun x () (Array Int Int) %s)" % x)
    lines.append("(define-fun y () (Array Int Int) %s)" % y)
    for k in range(reads):
        lines.append("(assert (= (select x j%d) (select y j%d)))" % (k, k) if rng.random() < 0.5
                     else "(assert (>= (select x j%d) (- 0 (select y j%d))))" % (k, k))
    lines.append("(assert (not (= x y)))")
    return "sat" if sat else "unsat", lines


def arrcomm(rng, n, reads, sat):
    lines = array_decls(n, reads, True)
    open_pair = rng.randrange(n - 1) if sat else None
    lines += distinct_indices(n, open_pair)
    if sat:
        lines.append("(assert (not (= e%d e%d)))" % (open_pair, open_pair + 1))
    lines.append("(define-fun x () (Array Int Int) %s)" % store_chain(range(n)))
    lines.append("(define-fun y () (Array Int Int) %s)" % store_chain(reversed(range(n))))
    for k in range(reads):
        lines.append("(assert (<= (select x j%d) (+ (select y j%d) 1)))" % (k, k))
    lines.append("(assert (not (= (f x) (f y))))")
    return "sat" if sat else "unsat", lines


def poly_text(poly, names, term):
    """A polynomial {exponents: coefficient} as SMT-LIB text."""
    parts = []
    for ex, c in sorted(poly.items()):
        if c == 0:
            continue
        factors = [names[i] for i, e in enumerate(ex) for _ in range(e)]
        mono = term(c) if not factors else \
            ("(* %s %s)" % (term(c), " ".join(factors)) if c != 1 else
             (factors[0] if len(factors) == 1 else "(* %s)" % " ".join(factors)))
        parts.append(mono)
    if not parts:
        return term(0)
    return parts[0] if len(parts) == 1 else "(+ %s)" % " ".join(parts)


def random_poly(rng, n, degree, terms):
    poly = {}
    for _ in range(terms):
        ex = [0] * n
        for _ in range(rng.randint(1, degree)):
            ex[rng.randrange(n)] += 1
        poly[tuple(ex)] = poly.get(tuple(ex), 0) + rng.randint(-4, 4)
    poly[tuple([0] * n)] = rng.randint(-4, 4)
    return poly


def eval_poly(poly, point):
    total = Fraction(0)
    for ex, c in poly.items():
        m = Fraction(c)
        for v, e in zip(point, ex):
            m *= v ** e
        total += m
    return total


def nrapoly(rng, n, degree, sat):
    names = ["x%d" % i for i in range(n)]
    lines = ["(declare-fun %s () Real)" % v for v in names]
    if sat:
        point = [Fraction(rng.randint(-3, 3), rng.randint(1, 2)) for _ in names]
        for _ in range(3):
            poly = random_poly(rng, n, degree, 3)
            value = eval_poly(poly, point)
            rel = rng.choice(("<=", ">=", "<", ">"))
            k = value + (1 if rel == "<" else -1 if rel == ">" else 0)
            lines.append("(assert (%s %s %s))" % (rel, poly_text(poly, names, real), real(k)))
        return "sat", lines
    squares = []
    for k in range(3):
        q = rng.choice(names)
        if degree == 3 and k == 0:
            q = "(* %s %s)" % (q, rng.choice(names))
        squares.append("(* %s (* %s %s))" % (real(rng.randint(1, 5)), q, q))
    lines.append("(assert (< (+ %s %s) 0.0))" % (real(rng.randint(1, 5)), " ".join(squares)))
    return "unsat", lines


def niabox(rng, n):
    names = ["k%d" % i for i in range(n)]
    lines = ["(declare-fun %s () Int)" % v for v in names]
    for v in names:
        lines.append("(assert (and (<= (- 4) %s) (<= %s 4)))" % (v, v))
    constraints = []
    for _ in range(2):
        poly = random_poly(rng, n, 2, 3)
        rel = rng.choice(("<=", ">=", "=", "<", ">"))
        k = rng.randint(-6, 6)
        constraints.append((poly, rel, k))
        lines.append("(assert (%s %s %s))" % (rel, poly_text(poly, names, integer), integer(k)))
    holds = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "=": lambda a, b: a == b,
             "<": lambda a, b: a < b, ">": lambda a, b: a > b}
    def ok(point):
        return all(holds[rel](eval_poly(p, point), k) for p, rel, k in constraints)
    import itertools
    sat = any(ok(pt) for pt in itertools.product(range(-4, 5), repeat=n))
    return ("sat" if sat else "unsat"), lines


def transexp(rng, kind):
    lines = ["(declare-fun x () Real)"]
    c = Fraction(rng.randint(2, 9), rng.randint(1, 3))
    facts = {
        "exp-nonpos": ("unsat", "(<= (exp x) 0.0)"),
        "exp-below-line": ("unsat", "(< (exp x) (+ x 1.0))"),
        "sin-above-one": ("unsat", "(> (sin x) 1.0)"),
        "exp-equals": ("sat", "(= (exp x) %s)" % real(c)),
        "sin-below": ("sat", "(< (sin x) %s)" % real(c / 10)),
        "exp-above": ("sat", "(> (exp x) %s)" % real(c)),
    }
    status, fact = facts[kind]
    lines.append("(assert %s)" % fact)
    return status, lines


def write(path, status, lines, logic="QF_UF"):
    with open(path, "w") as out:
        header(out, status, logic)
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
    for n in (10, 15, 20, 25, 30):
        for k, closed in enumerate((False, True, False, True)):
            status, lines = lradense(rng, n, closed)
            write(os.path.join(outdir, "lradense-%d-%d.smt2" % (n, k)), status, lines, "QF_LRA")
    for jobs in (8, 10, 12, 14, 16):
        for k in range(3):
            status, lines = lrasched(rng, jobs)
            write(os.path.join(outdir, "lrasched-%d-%d.smt2" % (jobs, k)), status, lines, "QF_LRA")
    for n in (8, 12, 16, 20, 24):
        for k in range(3):
            status, lines = liaknap(rng, n)
            write(os.path.join(outdir, "liaknap-%d-%d.smt2" % (n, k)), status, lines, "QF_LIA")
    for jobs in (6, 8, 10, 12, 14):
        for k in range(3):
            status, lines = idlshop(rng, jobs)
            write(os.path.join(outdir, "idlshop-%d-%d.smt2" % (jobs, k)), status, lines, "QF_IDL")
    # Bisection with a peer put the optimum about this share of the way down
    # for each shape (square shops have loose lower bounds, long ones tight).
    for jobs, machines, depth in ((10, 5, 0.85), (10, 10, 0.3), (12, 8, 0.5), (15, 10, 0.75)):
        for k, shift in enumerate((-0.04, 0.0, 0.04)):
            status, lines = idljobs(rng, jobs, machines, depth + shift)
            write(os.path.join(outdir, "idljobs-%dx%d-%d.smt2" % (jobs, machines, k)), status,
                  lines, "QF_IDL")
    for nodes, slack in ((60, 0.45), (60, 0.5), (60, 0.55), (80, 0.5)):
        status, lines = lramip(rng, nodes, 4, slack)
        write(os.path.join(outdir, "lramip-%d-%d.smt2" % (nodes, int(slack * 100))), status,
              lines, "QF_LRA")
    # Last, so that the families above keep their instances for a seed.
    for n in (16, 20, 40, 80, 160):
        for sat in (False, True):
            status, lines = diamond(n, sat, rng.randrange(n))
            write(os.path.join(outdir, "diamond-%d-%s.smt2" % (n, status)), status, lines)
    for n in range(2, 7):
        for m in range(1, min(n, 4) + 1):
            status, lines = liacoef_sat(rng, n, m)
            write(os.path.join(outdir, "liacoef-%d-%d-sat.smt2" % (n, m)), status, lines, "QF_LIA")
            status, lines = liacoef_mixed(rng, n, m)
            write(os.path.join(outdir, "liacoef-%d-%d-unsat.smt2" % (n, m)), status, lines,
                  "QF_LIA")
    for n in range(2, 7):
        status, lines = liacoef_slab(rng, n, 0, True)
        write(os.path.join(outdir, "liacoef-%d-pin-sat.smt2" % n), status, lines, "QF_LIA")
        status, lines = liacoef_slab(rng, n, rng.randint(1, 8), False)
        write(os.path.join(outdir, "liacoef-%d-slab-sat.smt2" % n), status, lines, "QF_LIA")
    for k in range(6):
        made = None
        while made is None:
            made = liacoef_box(rng, k % 3)
        write(os.path.join(outdir, "liacoef-box-%d-unsat.smt2" % k), made[0], made[1], "QF_LIA")
    # Its own generator, so the families above keep their instances.
    bvrng = random.Random(seed * 7919 + 53)
    for w in (8, 16, 32, 64):
        for kind in ("mulsat", "mulunsat", "divsat", "remunsat", "divident"):
            status, lines = bvmuldiv(bvrng, w, kind)
            write(os.path.join(outdir, "bvmuldiv-%d-%s.smt2" % (w, kind)), status, lines, "QF_BV")
    for n in (100, 1000, 10000):
        for sat in (False, True):
            status, lines = arrswap(rng, n, 10, sat)
            write(os.path.join(outdir, "arrswap-%d-%s.smt2" % (n, status)), status, lines, "QF_ALIA")
            status, lines = arrcomm(rng, n, 10, sat)
            write(os.path.join(outdir, "arrcomm-%d-%s.smt2" % (n, status)), status, lines,
                  "QF_AUFLIA")

    # The non-linear families draw from their own generator, so that they
    # keep their instances whatever other families are added.
    nrng = random.Random(seed * 7919 + 54)
    for n in (2, 3, 4):
        for degree in (2, 3):
            for k, sat in enumerate((True, False, True, False)):
                status, lines = nrapoly(nrng, n, degree, sat)
                write(os.path.join(outdir, "nrapoly-%d-%d-%d.smt2" % (n, degree, k)), status,
                      lines, "QF_NRA")
    for n in (2, 3):
        for k in range(6):
            status, lines = niabox(nrng, n)
            write(os.path.join(outdir, "niabox-%d-%d.smt2" % (n, k)), status, lines, "QF_NIA")
    for kind in ("exp-nonpos", "exp-below-line", "sin-above-one", "exp-equals", "sin-below",
                 "exp-above"):
        for k in range(2):
            status, lines = transexp(nrng, kind)
            write(os.path.join(outdir, "transexp-%s-%d.smt2" % (kind, k)), status, lines,
                  "QF_NRAT")

    # The floating-point chains draw from their own generator too.
    frng = random.Random(seed * 7919 + 55)
    for w in (32, 64):
        for op in ("add", "mul", "div", "sqrt"):
            for n in (2, 4):
                for sat in (True, False):
                    status, lines = fpchain(frng, w, op, n, sat)
                    write(os.path.join(outdir, "fp%d%s-%d-%s.smt2" % (w, op, n, status)), status,
                          lines, "QF_FP")
    # The range family after the chains, from its own generator.
    rrng = random.Random(seed * 7919 + 56)
    for w in (32, 64):
        for n in (4, 8, 16):
            for k, sat in enumerate((True, False, True, False)):
                status, lines = fprange(rrng, w, n, sat)
                write(os.path.join(outdir, "fp%drange-%d-%d.smt2" % (w, n, k)), status, lines,
                      "QF_FP")


if __name__ == "__main__":
    main()
