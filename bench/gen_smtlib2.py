#!/usr/bin/env python3
"""Writes seeded SMT-LIB v2 scripts for the reader benchmarks.

Shapes:
  flat     linear arithmetic asserts over many integer constants
  let      let-chained bit-vector asserts
  literals asserts full of long bit-vector and integer literals

The scripts hold no check-sat, so a solver given one only reads it.

  gen_smtlib2.py SHAPE MEGABYTES OUTPUT [SEED]
"""
import random
import sys


def flat(rng, out, target):
    n = 2000
    out.write("(set-logic QF_LIA)\n")
    for i in range(n):
        out.write("(declare-fun x%d () Int)\n" % i)
    while out.tell() < target:
        terms = []
        for _ in range(rng.randint(4, 12)):
            c = rng.randint(1, 999)
            v = "x%d" % rng.randrange(n)
            terms.append("(* %s %s)" % ("(- %d)" % c if rng.random() < 0.4 else c, v))
        rel = rng.choice(["<=", ">=", "<", "="])
        rhs = rng.randint(-99999, 99999)
        rhs = "(- %d)" % -rhs if rhs < 0 else str(rhs)
        out.write("(assert (%s (+ %s) %s))\n" % (rel, " ".join(terms), rhs))


def let_chained(rng, out, target):
    n = 500
    out.write("(set-logic QF_BV)\n")
    for i in range(n):
        out.write("(declare-fun b%d () (_ BitVec 32))\n" % i)
    ops = ["bvadd", "bvmul", "bvxor", "bvand", "bvor", "bvsub", "bvshl", "bvlshr"]
    while out.tell() < target:
        depth = rng.randint(5, 30)
        text = []
        prev = "b%d" % rng.randrange(n)
        for k in range(depth):
            other = "b%d" % rng.randrange(n) if rng.random() < 0.6 else "#x%08x" % rng.getrandbits(32)
            text.append("(let ((?a%d (%s %s %s))) " % (k, rng.choice(ops), prev, other))
            prev = "?a%d" % k
        out.write("(assert %s(bvult %s b%d)%s)\n" % ("".join(text), prev, rng.randrange(n), ")" * depth))


def literals(rng, out, target):
    n = 200
    out.write("(set-logic QF_BVLIA)\n")
    for i in range(n):
        out.write("(declare-fun y%d () (_ BitVec 256))\n" % i)
        out.write("(declare-fun k%d () Int)\n" % i)
    while out.tell() < target:
        if rng.random() < 0.5:
            a = "#x%064x" % rng.getrandbits(256)
            b = "#b" + format(rng.getrandbits(256), "0256b")
            out.write("(assert (= (bvadd y%d %s) %s))\n" % (rng.randrange(n), a, b))
        else:
            a = rng.getrandbits(160)
            b = rng.getrandbits(200)
            out.write("(assert (< (+ k%d %d) (* k%d %d.%d)))\n"
                      % (rng.randrange(n), a, rng.randrange(n), b, rng.getrandbits(40)))


def main():
    shape, megabytes, path = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    target = int(megabytes * 1000000)
    with open(path, "w") as out:
        {"flat": flat, "let": let_chained, "literals": literals}[shape](rng, out, target)


if __name__ == "__main__":
    main()
