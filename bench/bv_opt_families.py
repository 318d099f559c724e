#!/usr/bin/env python3
"""Unsigned bit-vector objectives beside z3, in one run.

  bv_opt_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED [COUNT [FAMILY,...]]]]

Writes COUNT QF_BV instances per family (bounded sums: a knapsack over
16-bit counts; bounded products: three 16-bit factors whose pairwise
products stay above bounds; job-shop scheduling over 16- and 32-bit start
times; six fixed 64-bit maximisations through dividers, remainders and
multipliers; FAMILY,... picks some of them), optimises the
constant `obj` of each with ours (bench/bv_opt_check, once bit by bit,
"opt.theory.bv.engine" obvbs, once with weak assumptions, obvwa, once by
the generic search, omt, and once bit by bit without preferred phases,
obvbs/np: obvbs with "opt.theory.bv.polarity" false) and with z3 (plain
minimize/maximize; Debian package, benchmark only), and prints per family
the PAR-2 score of each (mean seconds, an unsolved instance counting twice
the limit), the solved counts, the wrong optima and the instances whose
engines ended at different optima. An optimum of ours counts as right when z3 accepts our model
(every constant at our value) with obj at the optimum, and both a fresh
plain environment of ours and z3 find "obj better than the optimum" unsat.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ENGINES = ("obvbs", "obvwa", "omt", "obvbs/np")
# The driver's engine and options of each column.
ENGINE_ARGS = {
    "obvbs": ["obvbs"],
    "obvwa": ["obvwa"],
    "omt": ["omt"],
    "obvbs/np": ["obvbs", "opt.theory.bv.polarity=false"],
}


def bv(value, width):
    return "(_ bv%d %d)" % (value, width)


def knapsack(rng, n):
    w = 16
    items = 20 + 10 * n
    lines = ["(declare-fun obj () (_ BitVec %d))" % w]
    weight, value = [], []
    for i in range(items):
        lines.append("(declare-fun x%d () (_ BitVec %d))" % (i, w))
        lines.append("(assert (bvule x%d %s))" % (i, bv(rng.randint(1, 7), w)))
        weight.append("(bvmul %s x%d)" % (bv(rng.randint(1, 20), w), i))
        value.append("(bvmul %s x%d)" % (bv(rng.randint(1, 20), w), i))
    cap = rng.randint(10 * items, 25 * items)
    lines.append("(assert (bvule (bvadd %s) %s))" % (" ".join(weight), bv(cap, w)))
    lines.append("(assert (= obj (bvadd %s)))" % " ".join(value))
    return lines, "max"


def products(rng, n):
    w = 16
    lines = ["(declare-fun obj () (_ BitVec %d))" % w]
    k = 4 + n
    for i in range(k):
        lines.append("(declare-fun f%d () (_ BitVec %d))" % (i, w))
        lines.append("(assert (bvule %s f%d))" % (bv(1, w), i))
        lines.append("(assert (bvule f%d %s))" % (i, bv(255, w)))
    for i in range(k):
        j = (i + 1) % k
        lines.append("(assert (bvuge (bvmul f%d f%d) %s))" % (i, j, bv(rng.randint(500, 9000), w)))
    lines.append("(assert (= obj (bvadd %s)))" % " ".join("f%d" % i for i in range(k)))
    return lines, "min"


def jobshop(width):
    def make(rng, n):
        jobs, machines = 4 + n, 3 + n // 2
        lines = ["(declare-fun obj () (_ BitVec %d))" % width]
        ops = {}
        for j in range(jobs):
            order = list(range(machines))
            rng.shuffle(order)
            for k, m in enumerate(order):
                d = rng.randint(1, 9)
                s = "s_%d_%d" % (j, k)
                lines.append("(declare-fun %s () (_ BitVec %d))" % (s, width))
                # Bounded times: no sum below wraps around.
                lines.append("(assert (bvule %s %s))" % (s, bv(1000, width)))
                ops.setdefault(m, []).append((s, d))
                if k > 0:
                    p, pd = prev
                    lines.append("(assert (bvule (bvadd %s %s) %s))" % (p, bv(pd, width), s))
                prev = (s, d)
            p, pd = prev
            lines.append("(assert (bvule (bvadd %s %s) obj))" % (p, bv(pd, width)))
        for m, lst in sorted(ops.items()):
            for a in range(len(lst)):
                for b in range(a + 1, len(lst)):
                    (sa, da), (sb, db) = lst[a], lst[b]
                    lines.append("(assert (or (bvule (bvadd %s %s) %s) (bvule (bvadd %s %s) %s)))" % (
                        sa, bv(da, width), sb, sb, bv(db, width), sa))
        return lines, "min"
    return make


# Maximisations of a 64-bit word under a bound, tied to two other words
# through dividers, remainders and multipliers (drawn by the generator of
# bench/opt_repeat_check.cc with its wide operators allowed). The
# bit-by-bit engine meets bits it can raise one check at a time, each over
# some 140,000 to 160,000 variables of bit-blasted circuit.
DIVMUL64 = [
    ["(assert (bvule obj #x0000000000000001))",
     "(assert (bvsge b2 (ite (= #xffffffffffffffff b2) b1 obj)))",
     "(assert (bvslt (bvsub obj (bvxor #x0000000000000001 b1)) "
     "(bvashr obj (bvudiv #x8000000000000000 b2))))",
     "(assert (bvule b1 obj))"],
    ["(assert (bvule obj #xffffffffffffffff))",
     "(assert (bvslt b1 (bvsmod b1 obj)))",
     "(assert (bvugt #xffffffffffffffff (bvnot (bvadd b1 b1))))",
     "(assert (bvsle b2 (ite (bvslt #x0000000000000001 #x0000000000000000) obj b2)))"],
    ["(assert (bvule obj #xffffffffffffffff))",
     "(assert (bvslt (bvsub obj (bvxor #x0000000000000001 b1)) (bvsmod obj (bvneg b1))))",
     "(assert (bvule b1 obj))",
     "(assert (bvult obj b2))"],
    ["(assert (bvule obj #x8000000000000000))",
     "(assert (bvslt (bvmul (bvsub #xffffffffffffffff #x0000000000000001) b1) obj))",
     "(assert (bvult (bvnot obj) (bvmul obj (bvnot #x0000000000000000))))",
     "(assert (bvsle #x0000000000000001 (bvudiv (bvnot b1) (bvurem b1 obj))))"],
    ["(assert (bvule obj #x0000000000000000))",
     "(assert (bvsge #x0000000000000001 (bvneg #x0000000000000001)))",
     "(assert (= (ite (bvult b1 b2) obj b2) (concat ((_ extract 31 0) b1) "
     "((_ extract 63 32) obj))))",
     "(assert (bvult (bvmul (concat ((_ extract 31 0) b2) ((_ extract 63 32) #x8000000000000000)) "
     "(bvnot b2)) (bvsrem #x0000000000000001 (bvudiv b1 b2))))"],
    # The preferred phases of the bit walk mislead its checks here:
    # obvbs gives no answer in a minute, without them it takes a second.
    ["(assert (bvule obj (_ bv13262391514006734612 64)))",
     "(assert (bvslt (_ bv4627706461921135703 64) (bvurem (bvxor b1 obj) b1)))",
     "(assert (bvslt obj (bvand (bvor obj obj) (_ bv44088609877108462 64))))",
     "(assert (bvuge (bvsub b1 (bvmul b1 obj)) (_ bv15305896145975369146 64)))"],
]


def divmul(rng, n):
    del rng  # fixed instances, one per n (cycling)
    lines = ["(declare-fun %s () (_ BitVec 64))" % v for v in ("obj", "b1", "b2")]
    return lines + DIVMUL64[n % len(DIVMUL64)], "max"


FAMILIES = {
    "bvknapsack16": knapsack,
    "bvproducts16": products,
    "bvshop16": jobshop(16),
    "bvshop32": jobshop(32),
    "bvdivmul64": divmul,
}


def z3(script, limit):
    start = time.monotonic()
    try:
        out = subprocess.run(["z3", "-in", "-T:%d" % max(1, int(limit))], input=script,
                             capture_output=True, text=True, timeout=limit + 10).stdout
    except subprocess.TimeoutExpired:
        out = "timeout"
    return out, time.monotonic() - start


def smt_value(text):
    """Our "value_width" numeral as SMT-LIB."""
    value, width = text.split("_")
    return bv(int(value), int(width))


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    chosen = sys.argv[5].split(",") if len(sys.argv) > 5 else list(FAMILIES)
    driver = os.path.join(build, "bench", "opt_check")
    has_z3 = shutil.which("z3") is not None
    work = tempfile.mkdtemp(prefix="bv_opt_families_")
    rng = random.Random(seed)
    print("%-14s %s %9s %s %5s %6s %9s %12s" % (
        "family", " ".join("%9s" % e for e in ENGINES), "z3", " ".join("%7s" % (e + "#") for e in ENGINES),
        "z3#", "wrong", "disagree", "best/z3"))
    failed = False
    for family, make in FAMILIES.items():
        if family not in chosen:
            continue
        times = {e: 0.0 for e in ENGINES + ("z3",)}
        solved = {e: 0 for e in ENGINES + ("z3",)}
        wrong = 0
        disagree = 0
        for n in range(count):
            optima = set()
            lines, goal = make(rng, n)
            body = "\n".join(lines) + "\n"
            path = os.path.join(work, "%s-%d.smt2" % (family, n))
            with open(path, "w") as f:
                f.write(body)
            for e in ENGINES:
                start = time.monotonic()
                try:
                    out = subprocess.run([driver, str(limit), path, "bv", goal] + ENGINE_ARGS[e],
                                         capture_output=True, text=True,
                                         timeout=limit + 10).stdout.split()
                except subprocess.TimeoutExpired:
                    out = ["unknown"]
                took = time.monotonic() - start
                if not out or out[0] != "sat":
                    times[e] += 2 * limit
                    continue
                # The driver's own clock: its later check of the optimum in
                # a fresh environment is not part of the optimisation.
                times[e] += min(took, float(out[1]))
                solved[e] += 1
                opt = smt_value(out[2])
                optima.add(opt)
                model = dict(kv.split("=", 1) for kv in out[4:] if not kv.startswith("."))
                ok = out[3] == "unsat"
                if has_z3:
                    fixed = "".join("(assert (= %s %s))\n" % (k, smt_value(v))
                                    for k, v in sorted(model.items()) if "_" in v)
                    a, _ = z3(body + fixed + "(assert (= obj %s))\n(check-sat)\n" % opt, limit)
                    better = "bvugt" if goal == "max" else "bvult"
                    b, _ = z3(body + "(assert (%s obj %s))\n(check-sat)\n" % (better, opt), limit)
                    ok = ok and a.startswith("sat") and b.startswith("unsat")
                if not ok:
                    wrong += 1
                    failed = True
                    print("  wrong: %s %s (ours says better is %s)" % (path, e, out[3]))
            if len(optima) > 1:
                # Every engine that ends must end at the same optimum.
                disagree += 1
                failed = True
                print("  engines disagree: %s %s" % (path, sorted(optima)))
            if has_z3:
                zout, ztook = z3(body + "(%s obj)\n(check-sat)\n" % (
                    "maximize" if goal == "max" else "minimize"), limit)
                if zout.startswith("sat"):
                    times["z3"] += ztook
                    solved["z3"] += 1
                else:
                    times["z3"] += 2 * limit
        par2 = {e: t / count for e, t in times.items()}
        best = min(par2[e] for e in ENGINES)
        ratio = ("%.2f" % (best / par2["z3"])) if has_z3 and par2["z3"] > 0 else "-"
        print("%-14s %s %9s %s %5s %6d %9d %12s" % (
            family, " ".join("%9.3f" % par2[e] for e in ENGINES),
            ("%.3f" % par2["z3"]) if has_z3 else "-", " ".join("%7d" % solved[e] for e in ENGINES),
            solved["z3"] if has_z3 else "-", wrong, disagree, ratio))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
