#!/usr/bin/env python3
"""Bit-vector and array interpolants beside cvc5, checked by z3 and cvc5.

  itp_bv_peers.py BUILD_DIR [TIMEOUT_SECONDS] [SCRIPT.smt2|CORPUS_DIR...]

Generates A/B splits over bit-vectors of widths 8 to 32 (QF_BV: counters,
bounds, parity, masks, wrap-around, seeded mixes kept only when z3 finds
them unsat) and over arrays of bit-vectors (QF_ABV: writes, reads over
writes, swaps), plus any scripts given whose assertions are named "a..."
(A) and "b..." (B), and the scripts of any directory given that declare
themselves unsat, cut in two (the first half of the assertions is A).
Each is interpolated by ours (bench/itp_check) in every
"theory.bv.interpolation_mode"; every interpolant is checked outside the
solver: A and not I, I and B decided by z3 and by cvc5 (each side must be
unsat for a peer that answers, and no peer may find it sat), and I may only
name symbols of both A and B. cvc5 (Debian package, benchmark only; a
missing peer is skipped) answers (get-interpolant) on the same split once
per file, and (check-sat) for its own ratio.

Prints per file and mode the seconds to unsat, to the interpolant alone,
their ratio, the interpolant's size in term nodes (distinct subterms), the
checks, and cvc5's seconds and size; then per theory and mode the medians
and maxima (ratio, size, size over cvc5's), the count of invalid
interpolants, refusals and single peer checks left undecided, and cvc5's
median ratio of get-interpolant over check-sat per theory. Exits with 1
when one of our interpolants fails a check.
"""
import os
import random
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from itp_peers import cvc5_interpolant, decls, ours, peer_unsat, script  # noqa: E402

MODES = (0, 1, 2, 3, 4)


def bv(value, width):
    return "(_ bv%d %d)" % (value % (1 << width), width)


def bv_sort(width):
    return "(_ BitVec %d)" % width


def counter(w, n):
    # A counts x0 = 0 up by one n times; B says the count is not n.
    xs = ["x%d" % i for i in range(n + 1)]
    a = ["(= x0 %s)" % bv(0, w)]
    a += ["(= x%d (bvadd x%d %s))" % (i + 1, i, bv(1, w)) for i in range(n)]
    b = ["(distinct x%d %s)" % (n, bv(n, w))]
    return "QF_BV", decls(xs, bv_sort(w)), a, b


def bounds(w, n):
    # 5 <= x0 <= ... <= xn unsigned in A; xn < 3 in B.
    xs = ["x%d" % i for i in range(n + 1)]
    a = ["(bvule %s x0)" % bv(5, w)] + ["(bvule x%d x%d)" % (i, i + 1) for i in range(n)]
    b = ["(bvult x%d %s)" % (n, bv(3, w))]
    return "QF_BV", decls(xs, bv_sort(w)), a, b


def parity(w):
    # A: x is twice y; B: x is twice z plus one.
    a = ["(= x (bvmul %s y))" % bv(2, w)]
    b = ["(= x (bvadd (bvmul %s z) %s))" % (bv(2, w), bv(1, w))]
    return "QF_BV", decls(["x", "y", "z"], bv_sort(w)), a, b


def masks(w):
    # A fixes the low nibble of x through a mask, B another value of it.
    a = ["(= (bvand x %s) %s)" % (bv(15, w), bv(9, w)), "(= y (bvor x %s))" % bv(16, w)]
    b = ["(= (bvand y %s) %s)" % (bv(15, w), bv(6, w))]
    return "QF_BV", decls(["x", "y"], bv_sort(w)), a, b


def wrap(w):
    # A: y = x + 1 without wrapping; B: y is at most x.
    a = ["(bvult x %s)" % bv(-1, w), "(= y (bvadd x %s))" % bv(1, w)]
    b = ["(bvule y x)"]
    return "QF_BV", decls(["x", "y"], bv_sort(w)), a, b


def mixed(w, seed):
    # Random sums and bounds over four variables; A holds u, v, x, B x, y, z.
    rng = random.Random(seed * 100 + w)

    def atom(names):
        p, q = rng.sample(names, 2)
        k = rng.randrange(1, 6)
        shape = rng.randrange(4)
        if shape == 0:
            return "(bvule (bvadd %s %s) %s)" % (p, bv(k, w), q)
        if shape == 1:
            return "(= %s (bvadd %s %s))" % (p, q, bv(k, w))
        if shape == 2:
            return "(bvult %s %s)" % (p, bv(rng.randrange(1, 40), w))
        return "(bvule %s %s)" % (bv(rng.randrange(1, 40), w), p)

    a = [atom(["u", "v", "x"]) for _ in range(4)]
    b = [atom(["x", "y", "z"]) for _ in range(4)]
    return "QF_BV", decls(["u", "v", "x", "y", "z"], bv_sort(w)), a, b


def arr_sort(w):
    return "(Array %s %s)" % (bv_sort(w), bv_sort(w))


def arr_row(w):
    # A writes v at i of m, j equals i; B reads something else than v at j.
    d = decls(["m", "n"], arr_sort(w)) + decls(["i", "j", "v"], bv_sort(w))
    a = ["(= n (store m i v))", "(= i j)"]
    b = ["(distinct (select n j) v)"]
    return "QF_ABV", d, a, b


def arr_two_writes(w):
    # Two writes at distinct indices in A; B reads the first back wrong.
    d = decls(["m", "n", "o"], arr_sort(w)) + decls(["i", "j", "x", "y"], bv_sort(w))
    a = ["(= n (store m i x))", "(= o (store n j y))", "(distinct i j)"]
    b = ["(distinct (select o i) x)"]
    return "QF_ABV", d, a, b


def arr_arith(w):
    # A stores 5 at p and moves q onto p by an addition of zero; B reads
    # below 3 at q.
    d = decls(["m"], arr_sort(w)) + decls(["p", "q"], bv_sort(w))
    a = ["(= (select m p) %s)" % bv(5, w), "(= q (bvadd p %s))" % bv(0, w)]
    b = ["(bvult (select m q) %s)" % bv(3, w)]
    return "QF_ABV", d, a, b


def arr_swap(w):
    # A swaps the cells i and j of m into n; B says n at j is not m at i.
    d = decls(["m", "n"], arr_sort(w)) + decls(["i", "j"], bv_sort(w))
    a = ["(= n (store (store m i (select m j)) j (select m i)))"]
    b = ["(distinct (select n j) (select m i))"]
    return "QF_ABV", d, a, b


def symbols(text, names):
    return {t for t in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text) if t in names}


def node_count(text):
    """Distinct term nodes of an s-expression (cvc5's interpolant body),
    counted as ours are: an application and each argument, not the operator
    symbol; an indexed constant such as (_ bv4 8) is one node."""
    tokens = re.findall(r"\(|\)|[^\s()]+", text)
    stack, seen = [[]], set()
    for t in tokens:
        if t == "(":
            stack.append([])
        elif t == ")":
            node = tuple(stack.pop())
            stack[-1].append(node)
            if node and node[0] != "_":
                seen.update(node[1:])
        else:
            stack[-1].append(t)
    seen.update(stack[-1])
    return len(seen)


def cvc5_body(text):
    # "(define-fun I () Bool BODY)" -> BODY
    m = re.match(r"\(define-fun I \(\) Bool (.*)\)\s*$", text, re.S)
    return m.group(1) if m else text


def check_side(tmp, stem, logic, d, keep, itp_text, limit):
    path = os.path.join(tmp, stem + ".smt2")
    with open(path, "x") as f:
        # The script's own logic: under ALL, z3 takes "bv" for its own sort.
        f.write("(set-logic %s)\n" % logic + "\n".join(d) + "\n")
        f.write("".join("(assert %s)\n" % x for x in keep) + itp_text + "\n(check-sat)\n")
    return peer_unsat("z3", path, limit), peer_unsat("cvc5", path, limit)


def parse_named(path):
    """Declarations and the named a.../b... assertions of a given script."""
    text = open(path).read()
    d = re.findall(r"\(declare-fun [^\n]*\)", text)
    named = re.findall(r"\(assert \(! (.*) :named ([ab])\w*\)\)", text)
    logic = re.search(r"\(set-logic (\w+)\)", text)
    return ((logic.group(1) if logic else "ALL"), d,
            [f for f, s in named if s == "a"], [f for f, s in named if s == "b"])


def commands(text):
    """The top-level commands of a script, as texts."""
    out, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c == ";":
            i = text.find("\n", i)
            if i < 0:
                break
        elif c == "|":
            i = text.find("|", i + 1)
        elif c == '"':
            i = text.find('"', i + 1)
        elif c == "(":
            if depth == 0:
                start = i
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                out.append(text[start:i + 1])
        if i < 0:
            break
        i += 1
    return out


def split_corpus(path):
    """An unsat corpus script cut in two: its first half of assertions (or
    of the conjuncts of its one assertion) is A, the rest B; None when it
    is not known unsat, has scopes or fewer than two assertions."""
    text = open(path, errors="replace").read()
    if not re.search(r":status\s+unsat", text):
        return None
    cmds = commands(text)
    heads = [re.match(r"\(\s*([^\s()]+)", c).group(1) if re.match(r"\(\s*[^\s()]", c) else ""
             for c in cmds]
    if any(h in ("push", "pop", "reset", "check-sat-assuming") for h in heads):
        return None
    body = [re.sub(r"^\(\s*assert\s+", "", c)[:-1].strip() for c, h in zip(cmds, heads)
            if h == "assert"]
    keep = ("declare-fun", "declare-const", "define-fun", "define-sort", "declare-sort")
    d = [" ".join(c.split()) for c, h in zip(cmds, heads) if h in keep]
    if len(body) == 1 and re.match(r"\(\s*and\s", body[0]):
        # One conjunction: its conjuncts are the assertions.
        body = commands(re.sub(r"^\(\s*and\s", " ", body[0]))
    logic = re.search(r"\(set-logic\s+(\w+)\)", text)
    if len(body) < 2:
        return None
    half = len(body) // 2
    return (logic.group(1) if logic else "ALL"), d, body[:half], body[half:]


def median(xs):
    return "%.2f" % statistics.median(xs) if xs else "-"


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    check = os.path.join(build, "bench", "itp_check")
    cases = []
    for w in (8, 16, 24, 32):
        cases += [("counter%d_w%d" % (n, w), counter(w, n)) for n in (4, 20)]
        cases += [("bounds%d_w%d" % (n, w), bounds(w, n)) for n in (4, 20)]
        cases += [("parity_w%d" % w, parity(w)), ("masks_w%d" % w, masks(w)),
                  ("wrap_w%d" % w, wrap(w))]
        cases += [("row_w%d" % w, arr_row(w)), ("writes_w%d" % w, arr_two_writes(w)),
                  ("arrarith_w%d" % w, arr_arith(w)), ("swap_w%d" % w, arr_swap(w))]
    for p in sys.argv[3:]:
        # A directory holds corpus scripts to cut in two; a file is a split
        # already named.
        if os.path.isdir(p):
            for f in sorted(os.listdir(p)):
                case = split_corpus(os.path.join(p, f))
                if case is not None:
                    cases.append((f[-28:], case))
        else:
            cases.append((os.path.basename(p), parse_named(p)))
    bad = 0
    rows = {}
    peers = {}
    print("%-16s %-6s %4s %8s %8s %7s %5s %6s %-5s %-11s %-11s %7s %5s" %
          ("file", "logic", "mode", "solve_ms", "itp_ms", "ratio", "dag", "ours", "shr",
           "z3_a/b", "cvc5_a/b", "cvc5_s", "size"))
    with tempfile.TemporaryDirectory() as tmp:
        seeds = [("mixed%d_w%d" % (s, w), mixed(w, s)) for w in (8, 16, 24, 32) for s in range(6)]
        for name, case in seeds:
            # Only the unsat splits interpolate; z3 decides which those are.
            logic, d, a, b = case
            probe = os.path.join(tmp, name + ".probe.smt2")
            with open(probe, "x") as f:
                f.write(script(logic, d, a, b) + "(check-sat)\n")
            if peer_unsat("z3", probe, limit) == "unsat":
                cases.append((name, case))
        for name, (logic, d, a, b) in cases:
            path = os.path.join(tmp, name + ".smt2")
            with open(path, "x") as f:
                f.write(script(logic, d, a, b))
            c_s, c_text = cvc5_interpolant(d, a, b, tmp, name, limit)
            if c_text:
                # cvc5's own time to unsat on the same split, for its ratio.
                plain_path = os.path.join(tmp, name + ".sat.smt2")
                with open(plain_path, "x") as f:
                    f.write(script("ALL", d, a, b) + "(check-sat)\n")
                start = time.monotonic()
                if peer_unsat("cvc5", plain_path, limit) == "unsat":
                    c_unsat = time.monotonic() - start
                    peers.setdefault(logic, []).append(float(c_s) / c_unsat)
            c_size = node_count(cvc5_body(c_text)) if c_text else None
            names = {m.group(1) for m in
                     (re.match(r"\((?:declare|define)-(?:fun|const) (\S+)", x) for x in d) if m}
            shared = symbols(" ".join(a), names) & symbols(" ".join(b), names)
            for mode in MODES:
                info = ours(check, path, 0, 1, limit,
                            ["theory.bv.eager=false", "theory.bv.interpolation_mode=%d" % mode])
                row = rows.setdefault((logic, mode), {"ratio": [], "dag": [], "rel": [],
                                                      "invalid": 0, "refused": 0, "n": 0,
                                                      "unconfirmed": 0})
                row["n"] += 1
                za = zb = ca = cb = "-"
                shr = "-"
                itp = info.get("itp", "")
                if info.get("answer") != "unsat" or "itp_seconds" not in info:
                    row["refused"] += 1
                else:
                    stem = "%s.%d" % (name, mode)
                    za, ca = check_side(tmp, stem + ".a", logic, d, a,
                                        "(assert (not %s))" % itp, limit)
                    zb, cb = check_side(tmp, stem + ".b", logic, d, b, "(assert %s)" % itp, limit)
                    shr = "yes" if symbols(itp, names) <= shared else "no"
                    # A peer that times out or cannot read the check leaves
                    # that side to the other peer; a side no peer confirms
                    # counts as invalid, as does any "sat".
                    peers_a, peers_b = (za, ca), (zb, cb)
                    confirmed = all("unsat" in side or side == ("-", "-")
                                    for side in (peers_a, peers_b))
                    ok = (info.get("check_a") == "unsat" and info.get("check_b") == "unsat"
                          and shr == "yes" and confirmed
                          and "sat" not in peers_a + peers_b)
                    row["unconfirmed"] += sum(x not in ("unsat", "-") for x in peers_a + peers_b)
                    if not ok:
                        bad += 1
                        row["invalid"] += 1
                        print("INVALID %s mode %d: %s" % (name, mode, itp[:300]), flush=True)
                    solve = float(info["solve_seconds"])
                    itp_s = float(info["itp_seconds"])
                    if solve > 0:
                        row["ratio"].append(itp_s / solve)
                    row["dag"].append(int(info["dag"]))
                    if c_size:
                        row["rel"].append(int(info["dag"]) / c_size)
                ours_ab = "%s/%s" % (info.get("check_a", "-")[:2], info.get("check_b", "-")[:2])
                answered = "itp_seconds" in info and float(info.get("solve_seconds", 0)) > 0
                ratio = ("%.2f" % (float(info["itp_seconds"]) / float(info["solve_seconds"]))
                         if answered else "-")
                print("%-16s %-6s %4d %8s %8s %7s %5s %6s %-5s %-11s %-11s %7s %5s" %
                      (name, logic, mode,
                       "%.3f" % (1000 * float(info["solve_seconds"]))
                       if "solve_seconds" in info else "-",
                       "%.3f" % (1000 * float(info["itp_seconds"])) if "itp_seconds" in info
                       else info.get("answer", "-") if "itp" not in info else "refused",
                       ratio, info.get("dag", "-"), ours_ab, shr, "%s/%s" % (za, zb),
                       "%s/%s" % (ca, cb), c_s, c_size if c_size else "-"), flush=True)
                if "itp" in info and "itp_seconds" not in info:
                    print("  refused: %s" % info["itp"], flush=True)
    print()
    # ratio: interpolant seconds over unsat seconds; peer_out: single peer
    # checks that timed out or could not read the interpolant.
    print("%-8s %4s %5s %8s %7s %7s %9s %10s %7s %8s %7s %8s" %
          ("logic", "mode", "files", "answered", "ratio", "max", "dag", "dag/cvc5", "max",
           "invalid", "refused", "peer_out"))
    for (logic, mode), r in sorted(rows.items()):
        print("%-8s %4d %5d %8d %7s %7s %9s %10s %7s %8d %7d %8d" %
              (logic, mode, r["n"], r["n"] - r["refused"], median(r["ratio"]),
               "%.2f" % max(r["ratio"]) if r["ratio"] else "-", median(r["dag"]),
               median(r["rel"]), "%.2f" % max(r["rel"]) if r["rel"] else "-", r["invalid"],
               r["refused"], r["unconfirmed"]))
    print()
    for logic, ratios in sorted(peers.items()):
        print("cvc5 %-6s get-interpolant over check-sat seconds, median of %d: %s" %
              (logic, len(ratios), median(ratios)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
