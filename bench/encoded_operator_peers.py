#!/usr/bin/env python3
"""Seeded random formulas over integer congruences, logarithms, powers and
arcsines, each decided by a peer solver, recorded as the test data of
tests/solver/api/capi_encoded_operators_test.cpp.

  encoded_operator_peers.py OUT_FILE [--count N] [--seed S] [--timeout SECONDS]
                            [--jobs J]

Four families of COUNT formulas each (congruence, power, logarithm,
arcsine) are written in our syntax: (_ divisible n), pow, log, asin, exp,
sin and pi. The peers do not all know these operators, so each formula is
also written for them with every application replaced by an application of
an uninterpreted function (one per operator and exponent, so that equal
arguments give equal values everywhere) and its definition, the one our
preprocessing gives it:
  - (_ divisible n) e: n divides e (z3 is given (= (mod e n) 0));
  - log x: exp of it is x where x > 0;
  - asin x: sin of it is x, between -pi/2 and pi/2, where -1 <= x <= 1;
  - pow x y (y a numeral p/q): the product of y factors x for a
    non-negative integer y (1 for y = 0: simplification has made it so
    before preprocessing sees it); the root for y = 1/q (the non-negative
    one, of a non-negative x, for even q); for any other positive y, 0 for
    x = 0 and the positive t with t^q = x^p where x > 0.
Outside these conditions the value is unconstrained, as ours leaves it.
cvc5 decides every family, z3 the congruence and power ones (the Debian
packages, needed by this script only; the test never runs a peer). A
formula no peer decides is dropped; peers that contradict each other stop
the run. The output lists, per formula, a comment line
  ; case FAMILY-N answer sat|unsat peer NAME
followed by the script in our syntax (declarations and assertions).
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

FAMILIES = ["congruence", "power", "logarithm", "arcsine"]


def num(v):
    """A numeral of Int or Real sort, negatives written with unary minus."""
    if isinstance(v, Fraction) and v.denominator != 1:
        n = "(/ %d %d)" % (abs(v.numerator), v.denominator)
        return "(- %s)" % n if v < 0 else n
    v = int(v)
    return "(- %d)" % -v if v < 0 else str(v)


def real(v):
    """A Real numeral."""
    if isinstance(v, Fraction) and v.denominator != 1:
        return num(v)
    v = int(v)
    return "(- %d.0)" % -v if v < 0 else "%d.0" % v


class Formula:
    """One random formula: our text and the peers' text of each assertion,
    the uninterpreted functions and definitions the peers need."""

    def __init__(self, rng, family):
        self.rng = rng
        self.family = family
        self.ours = []
        self.peer = []
        self.fresh = []       # uninterpreted functions Real -> Real
        self.defs = []        # peer-side definitions
        self.z3_ok = family in ("congruence", "power")
        n = rng.randint(1, 2) if family == "congruence" else rng.randint(1, 3)
        self.sort = "Int" if family == "congruence" else "Real"
        self.vars = ["x%d" % i for i in range(n)]

    def fresh_const(self, function, peer_arg):
        """The peers' term for one application: FUNCTION of its argument."""
        if function not in self.fresh:
            self.fresh.append(function)
        return "(%s %s)" % (function, peer_arg)

    # ---- terms: (ours, peer) pairs ------------------------------------------
    def var(self):
        v = self.rng.choice(self.vars)
        return v, v

    def small(self):
        if self.sort == "Int":
            c = self.rng.randint(-9, 9)
            return num(c), num(c)
        c = Fraction(self.rng.randint(-8, 8), self.rng.choice([1, 1, 2, 4]))
        return real(c), real(c)

    def linear(self):
        """A sum of up to two scaled variables and a constant."""
        o, p = self.var()
        k = self.rng.choice([1, 1, 2, 3, -1, -2])
        if k != 1:
            o, p = "(* %s %s)" % (num(k), o), "(* %s %s)" % (num(k), p)
        if len(self.vars) > 1 and self.rng.random() < 0.5:
            o2, p2 = self.var()
            o, p = "(+ %s %s)" % (o, o2), "(+ %s %s)" % (p, p2)
        if self.rng.random() < 0.6:
            c = self.rng.randint(-6, 6)
            c = num(c) if self.sort == "Int" else real(c)
            o, p = "(+ %s %s)" % (o, c), "(+ %s %s)" % (p, c)
        return o, p

    def log(self, arg):
        ao, ap = arg
        ours = "(log %s)" % ao
        k = self.fresh_const("log_f", ap)
        d = "(=> (> %s 0.0) (= (exp %s) %s))" % (ap, k, ap)
        if d not in self.defs:
            self.defs.append(d)
        return ours, k

    def asin(self, arg):
        ao, ap = arg
        ours = "(asin %s)" % ao
        k = self.fresh_const("asin_f", ap)
        d = ("(=> (and (<= (- 1.0) %s) (<= %s 1.0)) (and (= (sin %s) %s) "
             "(<= (* (- 0.5) real.pi) %s) (<= %s (* 0.5 real.pi))))" % (ap, ap, k, ap, k, k))
        if d not in self.defs:
            self.defs.append(d)
        return ours, k

    def power(self, arg, y):
        ao, ap = arg
        ours = "(pow %s %s)" % (ao, real(y))
        t = self.fresh_const("pow_%d_%d_f" % (y.numerator, y.denominator), ap)
        x = ap

        def prod(base, e):
            return base if e == 1 else "(* %s)" % " ".join([base] * e)

        p, q = y.numerator, y.denominator
        assert y >= 0
        if y == 0:
            d = "(= %s 1.0)" % t
        elif q == 1:
            d = "(= %s %s)" % (t, prod(x, p))
        elif p == 1:
            if q % 2 == 0:
                d = "(=> (>= %s 0.0) (and (>= %s 0.0) (= %s %s)))" % (x, t, prod(t, q), x)
            else:
                d = "(= %s %s)" % (prod(t, q), x)
        else:
            d = ("(and (=> (= %s 0.0) (= %s 0.0)) (=> (> %s 0.0) (and (> %s 0.0) (= %s %s))))"
                 % (x, t, x, t, prod(t, q), prod(x, p)))
        if d not in self.defs:
            self.defs.append(d)
        return ours, t

    def term(self):
        """An arithmetic term of the family."""
        rng = self.rng
        f = self.family
        if f == "power":
            y = rng.choice([Fraction(2), Fraction(3), Fraction(1, 2), Fraction(1, 3),
                            Fraction(1, 2), Fraction(1, 4), Fraction(0), Fraction(3, 2)])
            base = self.var() if rng.random() < 0.7 else self.linear()
            return self.power(base, y)
        if f == "logarithm":
            r = rng.random()
            if r < 0.6:
                return self.log(self.var() if rng.random() < 0.7 else self.linear())
            if r < 0.8:
                o, p = self.log(self.var())
                return "(exp %s)" % o, "(exp %s)" % p
            return self.linear()
        if f == "arcsine":
            r = rng.random()
            if r < 0.6:
                return self.asin(self.var() if rng.random() < 0.7 else self.linear())
            if r < 0.8:
                o, p = self.asin(self.var())
                return "(sin %s)" % o, "(sin %s)" % p
            return self.linear()
        return self.linear()

    def atom(self):
        rng = self.rng
        if self.family == "congruence":
            r = rng.random()
            if r < 0.65:
                m = rng.choice([2, 3, 4, 5, 7])
                o, p = self.linear()
                return "((_ divisible %d) %s)" % (m, o), "((_ divisible %d) %s)" % (m, p)
            o, p = self.linear()
            c = num(rng.randint(-12, 12))
            rel = rng.choice(["<=", "<", "=", ">=", ">"])
            return "(%s %s %s)" % (rel, o, c), "(%s %s %s)" % (rel, p, c)
        a = self.term()
        b = self.small() if rng.random() < 0.6 else self.term()
        rel = rng.choice(["<=", "<", "=", ">=", ">", "="])
        return "(%s %s %s)" % (rel, a[0], b[0]), "(%s %s %s)" % (rel, a[1], b[1])

    def literal(self):
        o, p = self.atom()
        if self.rng.random() < 0.2:
            o, p = "(not %s)" % o, "(not %s)" % p
        return o, p

    def build(self):
        n = self.rng.randint(2, 4)
        for _ in range(n):
            o, p = self.literal()
            if self.rng.random() < 0.25:
                o2, p2 = self.literal()
                o, p = "(or %s %s)" % (o, o2), "(or %s %s)" % (p, p2)
            self.ours.append(o)
            self.peer.append(p)
        # Bounds keep the integer searches of the peers small.
        if self.family == "congruence":
            for v in self.vars:
                lo = self.rng.randint(-12, 0)
                hi = self.rng.randint(1, 12)
                b = "(<= %s %s %s)" % (num(lo), v, num(hi))
                self.ours.append(b)
                self.peer.append(b)
        return self

    def our_script(self):
        lines = ["(declare-fun %s () %s)" % (v, self.sort) for v in self.vars]
        lines += ["(assert %s)" % a for a in self.ours]
        return "\n".join(lines)

    def peer_script(self, peer):
        logic = "ALL" if peer == "cvc5" else ("QF_NIA" if self.sort == "Int" else "QF_UFNRA")
        if peer == "z3" and self.family == "congruence":
            logic = "QF_LIA"
        lines = ["(set-logic %s)" % logic]
        lines += ["(declare-fun %s () %s)" % (v, self.sort) for v in self.vars]
        lines += ["(declare-fun %s (Real) Real)" % f for f in self.fresh]
        body = self.defs + self.peer
        if peer == "z3":
            body = [z3_divisible(b) for b in body]
        lines += ["(assert %s)" % b for b in body]
        lines.append("(check-sat)")
        return "\n".join(lines) + "\n"


def z3_divisible(text):
    """((_ divisible m) e) as (= (mod e m) 0), for z3."""
    out = text
    key = "((_ divisible "
    while key in out:
        i = out.index(key)
        j = i + len(key)
        k = out.index(")", j)
        m = out[j:k]
        # The argument runs to the matching parenthesis.
        depth = 0
        a = k + 1
        while out[a] == " ":
            a += 1
        e = a
        if out[e] == "(":
            while True:
                if out[e] == "(":
                    depth += 1
                elif out[e] == ")":
                    depth -= 1
                    if depth == 0:
                        e += 1
                        break
                e += 1
        else:
            while out[e] not in " )":
                e += 1
        arg = out[a:e]
        # Past the atom's closing parenthesis.
        end = e
        while out[end] == " ":
            end += 1
        assert out[end] == ")"
        out = out[:i] + "(= (mod %s %s) 0)" % (arg, m) + out[end + 1:]
    return out


def run_peer(cmd, text, timeout):
    with tempfile.NamedTemporaryFile("w", suffix=".smt2", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        out = subprocess.run(cmd + [path], capture_output=True, text=True,
                             timeout=timeout + 5).stdout.strip().splitlines()
    except subprocess.TimeoutExpired:
        return None
    finally:
        os.unlink(path)
    return out[0] if out and out[0] in ("sat", "unsat") else None


def decide(formula, timeout):
    answers = {}
    if shutil.which("cvc5"):
        answers["cvc5"] = run_peer(["cvc5", "--tlimit=%d" % (timeout * 1000)],
                                   formula.peer_script("cvc5"), timeout)
    if formula.z3_ok and shutil.which("z3"):
        answers["z3"] = run_peer(["z3", "-T:%d" % timeout], formula.peer_script("z3"), timeout)
    decided = {k: v for k, v in answers.items() if v is not None}
    if len(set(decided.values())) > 1:
        sys.exit("peers disagree on:\n%s\n%s" % (formula.our_script(), decided))
    for peer in ("z3", "cvc5"):
        if peer in decided:
            return decided[peer], peer
    return None, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=10)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    jobs = []
    for fi, family in enumerate(FAMILIES):
        rng = random.Random(args.seed * 1009 + fi)
        made = 0
        attempt = 0
        # Formulas are drawn until COUNT are decided; the draws depend only
        # on the seed, the decisions on the peers.
        while made < args.count and attempt < 20 * args.count:
            batch = []
            for _ in range(args.jobs * 2):
                batch.append(Formula(rng, family).build())
                attempt += 1
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                results = list(pool.map(lambda f: decide(f, args.timeout), batch))
            for f, (answer, peer) in zip(batch, results):
                if answer is None or made >= args.count:
                    continue
                jobs.append((family, made, answer, peer, f))
                made += 1
        print("%s: %d recorded of %d drawn" % (family, made, attempt), file=sys.stderr)
    with open(args.out, "w") as out:
        out.write("; Recorded by bench/encoded_operator_peers.py --count %d --seed %d "
                  "--timeout %d\n" % (args.count, args.seed, args.timeout))
        for family, i, answer, peer, f in jobs:
            out.write("; case %s-%d answer %s peer %s\n" % (family, i, answer, peer))
            out.write(f.our_script() + "\n")


if __name__ == "__main__":
    main()
