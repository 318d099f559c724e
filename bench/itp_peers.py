#!/usr/bin/env python3
"""Arithmetic interpolants beside cvc5, and checked by z3, in one run.

  itp_peers.py BUILD_DIR [TIMEOUT_SECONDS]

Writes scripts whose assertions are named "a..." (A) and "b..." (B) into a
fresh temporary directory: QF_LRA chains of bounds and scheduling splits,
QF_LIA knapsack-like sums and parity chains. Each is interpolated by ours
(bench/itp_check, in each arithmetic mode; integer ones also with
remainders instead of floor terms), the interpolant re-checked in fresh
environments by ours and, for A and not I, I and B, by z3; cvc5 (Debian
package, benchmark only; a missing peer is skipped) answers
(get-interpolant) on the same split. Prints per file and mode the seconds
of reading and deciding the script, of the interpolant alone, its DAG size,
the remainder count, the check results and their seconds, then ours_s (the
answer: reading, deciding and interpolating, the part comparable to
cvc5's), proc_s (the whole process, checks included) and cvc5's seconds. Exits with 1 when one of our interpolants
fails a check.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time


def decls(names, sort):
    return ["(declare-fun %s () %s)" % (n, sort) for n in names]


def lra_chain(n):
    # 1 <= x0 <= ... <= xn in A, xn <= y1 <= ... <= yn <= 0 in B.
    xs = ["x%d" % i for i in range(n + 1)]
    ys = ["y%d" % i for i in range(1, n + 1)]
    a = ["(<= 1 x0)"] + ["(<= x%d x%d)" % (i, i + 1) for i in range(n)]
    b = ["(<= x%d y1)" % n] + ["(<= y%d y%d)" % (i, i + 1) for i in range(1, n)] + ["(<= y%d 0)" % n]
    return "QF_LRA", decls(xs + ys, "Real"), a, b


def lra_schedule(n):
    # n jobs of length 2 that may not overlap (A) in a window of 2n - 1 (B).
    s = ["s%d" % i for i in range(n)]
    a = ["(or (<= (+ s%d 2) s%d) (<= (+ s%d 2) s%d))" % (i, j, j, i)
         for i in range(n) for j in range(i + 1, n)]
    b = ["(<= 0 s%d)" % i for i in range(n)] + ["(<= (+ s%d 2) %d)" % (i, 2 * n - 1) for i in range(n)]
    return "QF_LRA", decls(s, "Real"), a, b


def lia_knapsack(n, seed):
    # A: items of weights divisible by 3 (0 or 1 of each) sum to t;
    # B: t leaves remainder 1 or 2 by 3 and lies within the capacity.
    rng = random.Random(seed)
    xs = ["x%d" % i for i in range(n)]
    w = [3 * rng.randint(1, 5) for _ in range(n)]
    a = ["(and (<= 0 x%d) (<= x%d 1))" % (i, i) for i in range(n)]
    a.append("(= t (+ %s))" % " ".join("(* %d x%d)" % (w[i], i) for i in range(n)))
    b = ["(<= 1 (- t (* 3 k)))", "(<= (- t (* 3 k)) 2)", "(<= 0 t)", "(<= t %d)" % sum(w)]
    return "QF_LIA", decls(xs + ["t", "k"], "Int"), a, b


def lia_parity(n):
    # A: x0 even and every step adds an even amount; B: xn odd.
    xs = ["x%d" % i for i in range(n + 1)]
    ys = ["y%d" % i for i in range(n + 1)]
    a = ["(= x0 (* 2 y0))"] + ["(= x%d (+ x%d (* 2 y%d)))" % (i + 1, i, i + 1) for i in range(n)]
    b = ["(= x%d (+ (* 2 z) 1))" % n]
    return "QF_LIA", decls(xs + ys + ["z"], "Int"), a, b


def script(logic, d, a, b, extra=()):
    lines = ["(set-logic %s)" % logic] + list(extra) + d
    lines += ["(assert (! %s :named a%d))" % (f, i) for i, f in enumerate(a)]
    lines += ["(assert (! %s :named b%d))" % (f, i) for i, f in enumerate(b)]
    return "\n".join(lines) + "\n"


def ours(check, path, mode, floor, limit, options=()):
    start = time.monotonic()
    try:
        p = subprocess.run([check, path, str(mode), str(floor)] + list(options), capture_output=True,
                           text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return {"answer": "timeout"}
    # The whole process, as cvc5's: reading, deciding, interpolating and
    # the two checks in fresh environments.
    info = dict(l.split(" ", 1) for l in p.stdout.splitlines() if " " in l)
    info["process"] = "%.3f" % (time.monotonic() - start)
    return info


def z3_unsat(path, limit):
    return peer_unsat("z3", path, limit)


def peer_unsat(tool, path, limit):
    """z3's or cvc5's answer on a script ("-" when the peer is missing)."""
    if not shutil.which(tool):
        return "-"
    cmd = ["z3", "-smt2", path] if tool == "z3" else ["cvc5", "--lang=smt2", path]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return "timeout"
    out = p.stdout.strip().splitlines()
    if any(l.startswith("(error") for l in out):
        return "error"
    return out[-1] if out and out[-1] in ("sat", "unsat", "unknown") else "error"


def cvc5_itp(logic, d, a, b, tmp, name, limit):
    seconds, text = cvc5_interpolant(d, a, b, tmp, name, limit)
    return seconds, "-" if seconds in ("-", "timeout") else "yes" if text else "no"


def cvc5_interpolant(d, a, b, tmp, name, limit):
    """cvc5's seconds and its interpolant's text (None when it gives none)."""
    if not shutil.which("cvc5"):
        return "-", None
    path = os.path.join(tmp, name + ".cvc5.smt2")
    with open(path, "x") as f:
        # Its interpolation grammar needs more than the linear logics.
        f.write("(set-logic ALL)\n(set-option :produce-interpolants true)\n")
        f.write("\n".join(d) + "\n")
        f.write("".join("(assert %s)\n" % x for x in a))
        f.write("(get-interpolant I (not (and true %s)))\n" % " ".join(b))
    start = time.monotonic()
    try:
        p = subprocess.run(["cvc5", "--lang=smt2", path], capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return "timeout", None
    seconds = time.monotonic() - start
    ok = p.stdout.startswith("(define-fun I")
    return "%.3f" % seconds, p.stdout.strip() if ok else None


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    check = os.path.join(build, "bench", "itp_check")
    cases = [("lra_chain%d" % n, lra_chain(n)) for n in (50, 400, 1600)]
    cases += [("lra_sched%d" % n, lra_schedule(n)) for n in (3, 4, 5)]
    cases += [("lia_knap%d" % n, lia_knapsack(n, n)) for n in (6, 10, 14)]
    cases += [("lia_parity%d" % n, lia_parity(n)) for n in (20, 100, 400)]
    bad = 0
    print("%-14s %4s %5s %8s %8s %10s %7s %5s %7s %7s %8s %6s %6s %8s %8s %10s %5s" %
          ("file", "mode", "floor", "read_ms", "solve_ms", "itp_ms", "dag", "pat", "ours_a",
           "ours_b", "check_ms", "z3_a", "z3_b", "ours_s", "proc_s", "cvc5_s", "cvc5"))
    with tempfile.TemporaryDirectory() as tmp:
        for name, (logic, d, a, b) in cases:
            path = os.path.join(tmp, name + ".smt2")
            with open(path, "x") as f:
                f.write(script(logic, d, a, b))
            c_s, c_ok = cvc5_itp(logic, d, a, b, tmp, name, limit)
            runs = [(m, 1) for m in (0, 1, 2)] + ([(0, 0)] if logic == "QF_LIA" else [])
            for mode, floor in runs:
                info = ours(check, path, mode, floor, limit)
                za = zb = "-"
                if "itp" in info and info["itp"] != "error" and not info["itp"].startswith("error"):
                    for side, text in (("a", "(assert (not %s))" % info["itp"]),
                                       ("b", "(assert %s)" % info["itp"])):
                        cp = os.path.join(tmp, "%s.%d.%d.%s.smt2" % (name, mode, floor, side))
                        with open(cp, "x") as f:
                            keep = a if side == "a" else b
                            # No logic: the interpolant may mix integers and reals;
                            # z3 reads congruences through mod.
                            f.write("\n".join(d) + "\n")
                            for k in sorted(set(re.findall(r"\(_ divisible (\d+)\)", text))):
                                f.write("(define-fun divisible_%s ((v Int)) Bool (= (mod v %s) 0))\n"
                                        % (k, k))
                            text = re.sub(r"\(_ divisible (\d+)\)", r"divisible_\1", text)
                            f.write("".join("(assert %s)\n" % x for x in keep) + text + "\n(check-sat)\n")
                        if side == "a":
                            za = z3_unsat(cp, limit)
                        else:
                            zb = z3_unsat(cp, limit)
                ok_ours = info.get("check_a") == "unsat" and info.get("check_b") == "unsat"
                ok_z3 = all(x in ("unsat", "-") for x in (za, zb))
                if info.get("answer") == "unsat" and not (ok_ours and ok_z3):
                    bad += 1
                def ms(key):
                    return "%.3f" % (1000 * float(info[key])) if key in info else "-"
                itp_ms = ms("itp_seconds") if "itp_seconds" in info else info.get("answer", "-")
                parts = ("read_seconds", "solve_seconds", "itp_seconds")
                answer_s = ("%.3f" % sum(float(info[k]) for k in parts)
                            if all(k in info for k in parts) else "-")
                print("%-14s %4d %5d %8s %8s %10s %7s %5s %7s %7s %8s %6s %6s %8s %8s %10s %5s" %
                      (name, mode, floor, ms("read_seconds"), ms("solve_seconds"), itp_ms,
                       info.get("dag", "-"), info.get("patterns", "-"), info.get("check_a", "-"),
                       info.get("check_b", "-"), ms("check_seconds"), za, zb, answer_s,
                       info.get("process", "-"), c_s, c_ok),
                      flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
