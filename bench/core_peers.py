#!/usr/bin/env python3
"""Unsat cores on named assertions beside z3 and cvc5, in one run.

  core_peers.py BUILD_DIR [TIMEOUT_SECONDS]

Writes scripts whose assertions are all named (pigeonhole, unsat random
3-SAT, chained equalities over an uninterpreted function, and the QF_LRA
and QF_LIA problems of bench/itp_peers.py) into a fresh
temporary directory, decides each with ours (bench/core_check: the core is
re-decided alone in a fresh environment) and with z3 and cvc5 (Debian
packages, benchmark only; a missing peer is skipped), and prints per file
the seconds and core size of each solver. Exits with 1 when one of our
cores is not unsatisfiable.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import itp_peers  # noqa: E402  (the arithmetic split problems)


def pigeonhole(h):
    lines = ["(set-logic QF_UF)"]
    p = lambda i, j: "p%d_%d" % (i, j)
    lines += ["(declare-fun %s () Bool)" % p(i, j) for i in range(h + 1) for j in range(h)]
    k = 0
    for i in range(h + 1):
        lines.append("(assert (! (or %s) :named a%d))" % (" ".join(p(i, j) for j in range(h)), k))
        k += 1
    for j in range(h):
        for i in range(h + 1):
            for m in range(i + 1, h + 1):
                lines.append("(assert (! (or (not %s) (not %s)) :named a%d))" % (p(i, j), p(m, j), k))
                k += 1
    return lines


def random_3sat(n, seed):
    rng = random.Random(seed)
    lines = ["(set-logic QF_UF)"] + ["(declare-fun q%d () Bool)" % i for i in range(n)]
    for k in range(n * 5):
        lits = []
        for _ in range(3):
            v = "q%d" % rng.randrange(n)
            lits.append(v if rng.random() < 0.5 else "(not %s)" % v)
        lines.append("(assert (! (or %s) :named a%d))" % (" ".join(lits), k))
    return lines


def chain(n, noise):
    lines = ["(set-logic QF_UF)", "(declare-sort U 0)", "(declare-fun f (U) U)"]
    lines += ["(declare-fun x%d () U)" % i for i in range(n + 1)] + ["(declare-fun d () U)"]
    k = 0
    for i in range(n):
        lines.append("(assert (! (= x%d x%d) :named a%d))" % (i, i + 1, k))
        k += 1
    # Links that play no part in the refutation.
    rng = random.Random(n)
    for _ in range(noise):
        lines.append("(assert (! (= (f x%d) (f x%d)) :named a%d))" % (rng.randrange(n), rng.randrange(n), k))
        k += 1
    lines.append("(assert (! (= (f x0) d) :named a%d))" % k)
    lines.append("(assert (! (not (= (f x%d) d)) :named a%d))" % (n, k + 1))
    return lines


def arithmetic(case):
    """A split problem of bench/itp_peers.py with every assertion named."""
    logic, d, a, b = case
    lines = ["(set-logic %s)" % logic] + d
    lines += ["(assert (! %s :named a%d))" % (f, k) for k, f in enumerate(a + b)]
    return lines


def peer(cmd, path, limit):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return "timeout", None
    seconds = time.monotonic() - start
    out = p.stdout.split("\n", 1)
    if not out or out[0].strip() != "unsat":
        return "%.3f" % seconds, None
    return "%.3f" % seconds, len(out[1].replace("(", " ").replace(")", " ").split())


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    check = os.path.join(build, "bench", "core_check")
    cases = [("php%d" % h, pigeonhole(h)) for h in (5, 6, 7, 8)]
    cases += [("3sat%d" % n, random_3sat(n, n)) for n in (60, 100, 140)]
    cases += [("chain%d" % n, chain(n, n // 4)) for n in (100, 1000, 4000)]
    cases += [("lra_chain%d" % n, arithmetic(itp_peers.lra_chain(n))) for n in (400, 1600)]
    cases += [("lra_sched%d" % n, arithmetic(itp_peers.lra_schedule(n))) for n in (4, 5)]
    cases += [("lia_knap%d" % n, arithmetic(itp_peers.lia_knapsack(n, n))) for n in (10, 14)]
    cases += [("lia_parity%d" % n, arithmetic(itp_peers.lia_parity(n))) for n in (100, 400)]
    peers = [(name, cmd) for name, cmd in (("z3", ["z3", "-smt2"]), ("cvc5", ["cvc5", "--lang=smt2"]))
             if shutil.which(cmd[0])]
    bad = 0
    print("%-14s %10s %6s %8s" % ("file", "ours_s", "core", "recheck")
          + "".join(" %10s %6s" % (n + "_s", "core") for n, _ in peers))
    with tempfile.TemporaryDirectory() as tmp:
        for name, lines in cases:
            path = os.path.join(tmp, name + ".smt2")
            with open(path, "x") as f:
                f.write("(set-option :produce-unsat-cores true)\n")
                f.write("\n".join(lines) + "\n(check-sat)\n(get-unsat-core)\n")
            p = subprocess.run([check, path], capture_output=True, text=True, timeout=limit + 10)
            info = dict(l.split(" ", 1) for l in p.stdout.splitlines() if " " in l)
            if info.get("answer") == "unsat" and info.get("recheck") != "unsat":
                bad += 1
            row = "%-14s %10s %6s %8s" % (name, info.get("seconds", "-"), info.get("core", "-"),
                                         info.get("recheck", info.get("answer", "-")))
            for _, cmd in peers:
                s, k = peer(cmd, path, limit)
                row += " %10s %6s" % (s, k if k is not None else "-")
            print(row, flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
