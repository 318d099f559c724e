#!/usr/bin/env python3
"""Single-objective optimisation families beside z3, in one run.

  opt_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED [COUNT]]]

Writes COUNT instances per family (job-shop makespan over Int and over Real
start times, strip packing over Real positions, 0-1-2 knapsack over Int
counts), optimises each with ours (opt_check, through optilintova.h) and
with z3 (plain minimize/maximize; Debian package, benchmark only), and
prints per family the PAR-2 score of both (mean seconds, an unsolved
instance counting twice the limit), the solved counts, our linear and binary
steps per objective and the wrong optima. An optimum of ours counts as right
when z3 accepts our model (every constant at our value) with the objective
at the optimum (or, for a strict optimum, within 10^-6 of it on the open
side), and proves every better value unsat. z3 answers witnesses rather than
infima for strict bounds, so optima are compared only through that check.

  opt_families.py BUILD_DIR TIMEOUT SEED COUNT maxsmt|multi

maxsmt: MaxSMT families made from the SMT families of gen_theory_families.py
(dense QF_LRA rows closed unsat, QF_LRA and QF_IDL job shops under a tight
makespan, QF_LIA knapsacks): every assertion but the lower bounds of single
constants becomes a soft formula of weight 1-10, N soft formulas from 10^2
upward; ours under the sum encodings la, seq, car and under maximum
resolution, z3 with weighted `assert-soft :id` groups. multi: two and three
objectives over multi-profit knapsacks and job shops (makespan, total
completion, the first job's end), lexicographic (`opt.priority` lex) and as
a Pareto front (`opt.priority` pareto; ours by the lexicographic and by the
guided-improvement Pareto engine), one walk each. A cost or
lexicographic optimum counts as right when our model, evaluated here
outside both solvers, satisfies every hard assertion and attains it, and
z3 proves every better value (cost - 1, a lexicographically better vector)
unsat; a Pareto front counts as right when it equals z3's as a set, every
point is attained by its model and z3 proves nothing dominates it. A
lexicographic vector of z3 that differs from a right one of ours is wrong
(column z3wrong) and scores as unsolved in z3's PAR-2.

  opt_families.py BUILD_DIR TIMEOUT SEED COUNT mixed|nonlinear|uf|arrays|boolargs [JOBS]

A differential run rather than a benchmark: COUNT seeded problems of one
kind, each optimised by ours in every priority and engine (box with the
dpll, full and partial engines and the three strategies lin, bin and ada,
lexicographic with the ite and uni engines, Pareto with the lex and gia
engines; the uni engine only where box finds the first objective's optimum
attained, as it improves on model values alone) and by z3's optimiser
(minimize/maximize, check-sat, get-objectives). mixed: linear constraints over Real and Int constants
together, some strict, some disjunctions, and one or two linear objectives
(two only under box; lexicographic and Pareto get the first). nonlinear:
Real or Int constants under bounds, squares fixed, bounded or kept away
from 0 ((= (* y y) 16) and the like), products with a fixed factor, and a
linear or product objective: optima attained at rational points, infima
approached along strict bounds, and rays on which the objective grows
without end. uf, arrays, boolargs: Int constants under bounds and Int
objectives over uninterpreted functions of one and two arguments, over
arrays (stores, Boolean elements, Boolean indices) or over functions of
truth values (these two with "allow_bool_function_args" true), each
objective bounded by an assertion; their models hold functions and arrays,
so z3 checks them: the script with our model's constants fixed and the
objective at the optimum is sat. Every other answer of ours is checked: its model, evaluated here,
satisfies the constraints with Int values integral and attains the
optimum (within 10^-6 on the open side of a strict one, beyond 10^9 for an
unbounded one); z3 proves nothing better (finite: objective better than
the optimum unsat; strict: objective at or better than the limit unsat;
unbounded: objective beyond 10^12 sat). A run counts as wrong when a check
fails or two of our modes disagree; where z3's optimiser disagrees with an
answer of ours that the checks confirm, the fault is z3's (column
z3fault; z3 answers a witness value for a strict optimum, which counts as
agreeing when it lies on the open side of our limit). Columns: unknown
(ours stopped at its deadline or gave up), late (a run that went past
its deadline by more than a second, that is past its stop request), z3unk
(z3 gave no exact answer, or a check query got none). The run ends with
its feature table: how many pairs of features (kind, mode, number of
objectives, directions, the constructs of the kind's theory) the kind and
modes allow, how many some run met, and the first gaps.
"""
import concurrent.futures
import fractions
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time


def jobshop(rng, sort, n):
    jobs, machines = 3 + n, 3 + n // 3
    lines, ops = [], {}
    for j in range(jobs):
        order = list(range(machines))
        rng.shuffle(order)
        for k, m in enumerate(order):
            d = rng.randint(1, 9)
            name = "s_%d_%d" % (j, k)
            lines.append("(declare-fun %s () %s)" % (name, sort))
            lines.append("(assert (<= 0 %s))" % name)
            if k > 0:
                prev = "s_%d_%d" % (j, k - 1)
                lines.append("(assert (<= (+ %s %d) %s))" % (prev, ops[(j, k - 1)][1], name))
            ops[(j, k)] = (m, d, name)
    lines.append("(declare-fun obj () %s)" % sort)
    for (j, k), (m, d, name) in sorted(ops.items()):
        if k == machines - 1:
            lines.append("(assert (<= (+ %s %d) obj))" % (name, d))
    keys = sorted(ops)
    for a in range(len(keys)):
        for b in range(a + 1, len(keys)):
            ma, da, na = ops[keys[a]]
            mb, db, nb = ops[keys[b]]
            if ma == mb:
                lines.append("(assert (or (<= (+ %s %d) %s) (<= (+ %s %d) %s)))" % (na, da, nb, nb, db, na))
    return lines, sort, "min"


def strip(rng, sort, n):
    rects, width = 4 + n, 10
    lines = []
    for i in range(rects):
        w, h = rng.randint(2, 6), rng.randint(1, 5)
        for c in ("x", "y"):
            lines.append("(declare-fun %s%d () Real)" % (c, i))
            lines.append("(assert (<= 0 %s%d))" % (c, i))
        lines.append("(assert (<= (+ x%d %d) %d))" % (i, w, width))
        lines.append(";; %d %d %d" % (i, w, h))
    dims = [tuple(map(int, l.split()[1:])) for l in lines if l.startswith(";;")]
    lines = [l for l in lines if not l.startswith(";;")]
    lines.append("(declare-fun obj () Real)")
    for i, w, h in dims:
        lines.append("(assert (<= (+ y%d %d) obj))" % (i, h))
    for a in range(len(dims)):
        for b in range(a + 1, len(dims)):
            _, wa, ha = dims[a]
            _, wb, hb = dims[b]
            lines.append(
                "(assert (or (<= (+ x%d %d) x%d) (<= (+ x%d %d) x%d) (< (+ y%d %d) y%d) (< (+ y%d %d) y%d)))"
                % (a, wa, b, b, wb, a, a, ha, b, b, hb, a))
    return lines, "Real", "min"


def knapsack(rng, sort, n):
    items = 8 + 3 * n
    lines, weights, values = [], [], []
    for i in range(items):
        lines.append("(declare-fun k%d () Int)" % i)
        lines.append("(assert (and (<= 0 k%d) (<= k%d 2)))" % (i, i))
        weights.append(rng.randint(3, 20))
        values.append(rng.randint(3, 25))
    total = lambda ws: "(+ %s)" % " ".join("(* %d k%d)" % (w, i) for i, w in enumerate(ws))
    lines.append("(assert (<= %s %d))" % (total(weights), sum(weights) // 2))
    lines.append("(declare-fun obj () Int)")
    lines.append("(assert (= obj %s))" % total(values))
    return lines, "Int", "max"


FAMILIES = {
    "jobshop-lia": lambda rng, n: jobshop(rng, "Int", n),
    "jobshop-lra": lambda rng, n: jobshop(rng, "Real", n),
    "strip-lra": lambda rng, n: strip(rng, "Real", n),
    "knapsack-lia": lambda rng, n: knapsack(rng, "Int", n),
}


def number(text):
    """A rational from our repr ("-7", "7/2") or an SMT-LIB term ("(- 7)", "(/ 7 2)", "3.5")."""
    t = text.replace("(", " ").replace(")", " ").split()
    if not t:
        raise ValueError(text)
    if t[0] == "-" and len(t) == 2:
        return -number(t[1])
    if t[0] == "/":
        return number(t[1]) / number(t[2])
    if t[0] == "-" and t[1] == "/":
        return -(number(t[2]) / number(t[3]))
    return fractions.Fraction(t[0])


def smt(q):
    s = "(/ %d %d)" % (abs(q.numerator), q.denominator) if q.denominator != 1 else str(abs(q.numerator))
    return "(- %s)" % s if q < 0 else s


def z3(script, limit):
    start = time.monotonic()
    try:
        p = subprocess.run(["z3", "-T:%d" % int(limit + 1), "-in"], input=script, capture_output=True,
                           text=True, timeout=limit + 10)
        out = p.stdout
    except subprocess.TimeoutExpired:
        out = ""
    return out, time.monotonic() - start


# ---- Evaluation outside the solvers -------------------------------------------

def sexpr(text):
    """The nested lists of an SMT-LIB term."""
    tokens = text.replace("(", " ( ").replace(")", " ) ").split()
    stack = [[]]
    for t in tokens:
        if t == "(":
            stack.append([])
        elif t == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    return stack[0][0]


def evaluate(e, model):
    """The value of a linear arithmetic formula or term under `model`."""
    if isinstance(e, str):
        if e == "true":
            return True
        if e == "false":
            return False
        if e in model:
            return model[e]
        try:
            return fractions.Fraction(e)
        except ValueError:
            # A constant the model leaves out takes any value: 0.
            return fractions.Fraction(0)
    op, args = e[0], [evaluate(a, model) for a in e[1:]]
    if op == "+":
        return sum(args)
    if op == "-":
        return -args[0] if len(args) == 1 else args[0] - sum(args[1:])
    if op == "*":
        r = fractions.Fraction(1)
        for a in args:
            r *= a
        return r
    if op == "/":
        return args[0] / args[1]
    if op in ("<=", "<", ">=", ">", "="):
        pairs = zip(args, args[1:])
        test = {"<=": lambda a, b: a <= b, "<": lambda a, b: a < b, ">=": lambda a, b: a >= b,
                ">": lambda a, b: a > b, "=": lambda a, b: a == b}[op]
        return all(test(a, b) for a, b in pairs)
    if op == "and":
        return all(args)
    if op == "or":
        return any(args)
    if op == "not":
        return not args[0]
    if op == "=>":
        return (not args[0]) or args[1]
    if op == "ite":
        return args[1] if args[0] else args[2]
    raise ValueError("cannot evaluate %s" % op)


def model_of(fields):
    """Our printed "name=value" pairs, internal names (a leading dot) left out."""
    return {k: number(v) for k, v in (kv.split("=", 1) for kv in fields) if not k.startswith(".")}


def split_script(lines):
    """Declarations and the formulas of the assertions."""
    decls = [l for l in lines if l.startswith("(declare")]
    formulas = [l[len("(assert "):-1] for l in lines if l.startswith("(assert ")]
    return decls, formulas


def holds(formulas, model):
    return all(evaluate(sexpr(f), model) for f in formulas)


def run_ours(args, limit):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=limit + 10).stdout
    except subprocess.TimeoutExpired:
        return "unknown"


# ---- MaxSMT --------------------------------------------------------------------

LOWER_BOUND = re.compile(r"^\(<= 0(\.0)? [A-Za-z_][A-Za-z0-9_]*\)$")


def soften(rng, lines):
    """Hard declarations and lower bounds; every other assertion a weighted soft formula."""
    decls, formulas = split_script(lines)
    hard = [f for f in formulas if LOWER_BOUND.match(f)]
    soft = [(rng.randint(1, 10), f) for f in formulas if not LOWER_BOUND.match(f)]
    return decls, hard, soft


def maxsmt_families():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_theory_families as g
    return {
        "lradense-soft": lambda rng, n: g.lradense(rng, (50, 100, 150, 200)[n % 4], True)[1],
        "lrasched-soft": lambda rng, n: g.lrasched(rng, (8, 12, 16, 20)[n % 4])[1],
        "idlshop-soft": lambda rng, n: g.idlshop(rng, (8, 12, 16, 20)[n % 4])[1],
        "liaknap-soft": lambda rng, n: g.liaknap(rng, (100, 300, 1000, 3000)[n % 4])[1],
    }


ENGINES = ("la", "seq", "car", "maxres")


def run_maxsmt(build, limit, seed, count, work):
    driver = os.path.join(build, "bench", "opt_check")
    rng = random.Random(seed)
    print("%-14s %6s %s %9s %5s %6s" % ("family", "N", " ".join("%9s" % e for e in ENGINES), "z3",
                                          "z3#", "wrong"))
    for family, make in maxsmt_families().items():
        times = {e: 0.0 for e in ENGINES + ("z3",)}
        solved = {e: 0 for e in ENGINES + ("z3",)}
        wrong, sizes = 0, []
        for n in range(count):
            decls, hard, soft = soften(rng, make(rng, n))
            sizes.append(len(soft))
            body = "\n".join(decls + ["(assert %s)" % f for f in hard]) + "\n"
            path = os.path.join(work, "%s-%d.smt2" % (family, n))
            with open(path, "w") as f:
                f.write(body + ";; soft\n" + "".join("%d %s\n" % (w, f) for w, f in soft))
            costs = {}
            for e in ENGINES:
                start = time.monotonic()
                out = run_ours([driver, str(limit), path, "soft", e], limit).split()
                took = time.monotonic() - start
                if out and out[0] == "sat":
                    times[e] += took
                    solved[e] += 1
                    cost, model = number(out[2]), model_of(out[6:])
                    # Our cost, evaluated here from our model.
                    paid = sum(w for w, f in soft if not evaluate(sexpr(f), model))
                    if not holds(hard, model) or paid != cost:
                        wrong += 1
                        print("  wrong model: %s %s (cost %s, model pays %s)" % (path, e, cost, paid))
                    costs[e] = cost
                else:
                    times[e] += 2 * limit
            if len(set(costs.values())) > 1:
                wrong += 1
                print("  disagree: %s %s" % (path, costs))
            script = body + "".join("(assert-soft %s :weight %d :id cost)\n" % (f, w) for w, f in soft)
            zout, ztook = z3(script + "(check-sat)\n(get-objectives)\n", limit)
            if zout.startswith("sat"):
                times["z3"] += ztook
                solved["z3"] += 1
            else:
                times["z3"] += 2 * limit
            if costs:
                cost = min(costs.values())
                penalty = "(+ 0 %s)" % " ".join("(ite %s 0 %d)" % (f, w) for w, f in soft)
                b, _ = z3(body + "(assert (<= %s %s))\n(check-sat)\n" % (penalty, smt(cost - 1)), limit)
                if not b.startswith("unsat"):
                    wrong += 1
                    print("  not optimal: %s cost %s (z3: %s)" % (path, cost, b.strip()))
        print("%-14s %6s %s %9.3f %5d %6d" % (
            family, "%d-%d" % (min(sizes), max(sizes)),
            " ".join("%9.3f" % (times[e] / count) for e in ENGINES), times["z3"] / count, solved["z3"],
            wrong))
        print("%-14s %6s %s" % ("  solved", "", " ".join("%9d" % solved[e] for e in ENGINES)))
        print("%-14s %6s %s" % ("  ratio z3", "", " ".join(
            "%9.2f" % (times[e] / times["z3"]) if times["z3"] > 0 else "%9s" % "-" for e in ENGINES)))


# ---- Several objectives ------------------------------------------------------------

def knapsack_multi(rng, k, n):
    items = 8 + n
    lines = []
    for i in range(items):
        lines.append("(declare-fun k%d () Int)" % i)
        lines.append("(assert (<= 0 k%d))" % i)
        lines.append("(assert (<= k%d 1))" % i)
    weights = [rng.randint(3, 20) for _ in range(items)]
    lines.append("(assert (<= (+ %s) %d))" % (" ".join("(* %d k%d)" % (w, i) for i, w in enumerate(weights)),
                                               sum(weights) // 2))
    for j in range(k):
        lines.append("(declare-fun obj%d () Int)" % j)
        lines.append("(assert (= obj%d (+ %s)))" % (j, " ".join(
            "(* %d k%d)" % (rng.randint(1, 25), i) for i in range(items))))
    return lines, ["max"] * k


def jobshop_multi(rng, k, n):
    lines, _, _ = jobshop(rng, "Int", n)
    # The makespan, the total of the jobs' ends and the first job's end.
    lines = [l.replace("obj", "obj0") for l in lines]
    ends = ["(+ %s %s)" % (l.split()[3], l.split()[4][:-1]) for l in lines
            if l.startswith("(assert (<= (+ ") and l.endswith("obj0))")]
    lines.append("(declare-fun obj1 () Int)")
    lines.append("(assert (= obj1 (+ %s)))" % " ".join(ends))
    if k > 2:
        lines.append("(declare-fun obj2 () Int)")
        lines.append("(assert (= obj2 %s))" % ends[0])
    return lines, ["min"] * k


MULTI = {
    "knapsack-lia": knapsack_multi,
    "jobshop-lia": jobshop_multi,
}


def better(goals, a, b):
    """Whether vector a is at least as good as b everywhere and better somewhere."""
    sign = [1 if g == "max" else -1 for g in goals]
    d = [s * (x - y) for s, x, y in zip(sign, a, b)]
    return all(v >= 0 for v in d) and any(v > 0 for v in d)


def z3_pareto(body, k, limit, most):
    names = " ".join("obj%d" % j for j in range(k))
    out, took = z3(body + "(check-sat)\n(get-value (%s))\n" % names * most, limit)
    front, done = set(), False
    for block in re.split(r"^(?=sat|unsat|unknown)", out, flags=re.M):
        if block.startswith("unsat"):
            done = True
            break
        if not block.startswith("sat"):
            continue
        values = dict(re.findall(r"\((obj\d+) ([^()]+|\(- \d+\))\)", block))
        front.add(tuple(number(values["obj%d" % j]) for j in range(k)))
    return (front if done else None), took


def run_multi(build, limit, seed, count, work):
    driver = os.path.join(build, "bench", "opt_check")
    rng = random.Random(seed)
    print("%-14s %2s %7s %9s %9s %5s %5s %7s %6s %7s" % ("family", "k", "mode", "ours", "z3", "ours#", "z3#",
                                                            "points", "wrong", "z3wrong"))
    for family, make in MULTI.items():
        for k in (2, 3):
            # The same instances under both priorities.
            seeds = [rng.random() for _ in range(count)]
            for mode in ("lex", "pareto", "gia"):
                ours_t, z3_t, ours_n, z3_n, points, wrong, z3_wrong = 0.0, 0.0, 0, 0, 0, 0, 0
                for n in range(count):
                    lines, goals = make(random.Random(seeds[n]), k, n)
                    _, formulas = split_script(lines)
                    body = "\n".join(lines) + "\n"
                    path = os.path.join(work, "%s-%d-%s-%d.smt2" % (family, k, mode, n))
                    with open(path, "w") as f:
                        f.write(body)
                    start = time.monotonic()
                    out = run_ours([driver, str(limit), path, mode, "Int", ",".join(goals)], limit)
                    took = time.monotonic() - start
                    rows = [l.split() for l in out.splitlines() if l.strip()]
                    ok = bool(rows) and rows[-1][0] == "sat"
                    ours_t += took if ok else 2 * limit
                    ours_n += ok
                    objs = " ".join("(%s obj%d)" % ("maximize" if g == "max" else "minimize", j)
                                    for j, g in enumerate(goals))
                    prio = "(set-option :opt.priority %s)\n" % ("lex" if mode == "lex" else "pareto")
                    zvector = None
                    if mode == "lex":
                        zout, ztook = z3(prio + body + objs + "\n(check-sat)\n(get-objectives)\n", limit)
                        zok = zout.startswith("sat")
                        if zok:
                            values = dict(re.findall(r"\((obj\d+) ([^()]+|\(- \d+\))\)", zout))
                            zvector = tuple(number(values["obj%d" % j]) for j in range(k))
                    else:
                        # z3 starts the walk over after its unsat: ask for as many
                        # points as ours found and one more, and more only when needed.
                        npoints = sum(1 for r in rows if r[0] == "point")
                        zfront, ztook = z3_pareto(prio + body + objs + "\n", k, limit, npoints + 1)
                        if zfront is None:
                            zfront, ztook = z3_pareto(prio + body + objs + "\n", k, limit, 400)
                        zok = zfront is not None
                    z3_t += ztook if zok else 2 * limit
                    z3_n += zok
                    if not ok:
                        continue
                    wrong_before = wrong
                    if mode != "lex":
                        found = [r for r in rows if r[0] == "point"]
                    else:
                        found = [rows[-1][:1] + [rows[-1][2]] + rows[-1][6:]]
                    vectors = []
                    for r in found:
                        values = tuple(number(v) for v in r[1].split(","))
                        model = model_of(r[2:])
                        if not holds(formulas, model) or \
                                tuple(model.get("obj%d" % j) for j in range(k)) != values:
                            wrong += 1
                            print("  not attained: %s %s" % (path, r[1]))
                        vectors.append(values)
                    points += len(vectors)
                    for values in vectors:
                        # Nothing lexicographically better, or nothing dominating.
                        if mode == "lex":
                            alts = []
                            for j in range(k):
                                ties = ["(= obj%d %s)" % (i, smt(values[i])) for i in range(j)]
                                op = ">" if goals[j] == "max" else "<"
                                alts.append("(and true %s (%s obj%d %s))" % (" ".join(ties), op, j, smt(values[j])))
                            cut = "(or %s)" % " ".join(alts)
                        else:
                            nw = " ".join("(%s obj%d %s)" % (">=" if g == "max" else "<=", j, smt(values[j]))
                                          for j, g in enumerate(goals))
                            sb = " ".join("(%s obj%d %s)" % (">" if g == "max" else "<", j, smt(values[j]))
                                          for j, g in enumerate(goals))
                            cut = "(and %s (or %s))" % (nw, sb)
                        b, _ = z3(body + "(assert %s)\n(check-sat)\n" % cut, limit)
                        if not b.startswith("unsat"):
                            wrong += 1
                            print("  not optimal: %s %s (z3: %s)" % (path, values, b.strip()))
                    if mode == "lex" and zvector is not None and wrong == wrong_before and zvector != vectors[0]:
                        # Our vector is attained and nothing is better, so z3's
                        # differing vector is not the lexicographic optimum: a
                        # wrong answer, scored as unsolved.
                        z3_wrong += 1
                        z3_t += 2 * limit - ztook
                        z3_n -= 1
                        print("  z3 not optimal: %s z3 %s ours %s" % (path, zvector, vectors[0]))
                    if mode != "lex":
                        if len(set(vectors)) != len(vectors):
                            wrong += 1
                            print("  repeated point: %s" % path)
                        if zok and set(vectors) != zfront:
                            wrong += 1
                            print("  fronts differ: %s ours %s z3 %s" % (path, sorted(vectors), sorted(zfront)))
                print("%-14s %2d %7s %9.3f %9.3f %5d %5d %7d %6d %7d" % (
                    family, k, mode, ours_t / count, z3_t / count, ours_n, z3_n, points, wrong, z3_wrong))


# ---- Mixed Int/Real and non-linear objectives against z3's optimiser ------------

# Our priorities, engines and strategies; a tuple of options each.
DIFF_MODES = [
    ("box-bin", ()),
    ("box-lin", ("opt.strategy=lin",)),
    ("box-ada", ("opt.strategy=ada",)),
    ("box-full", ("opt.box.engine=full",)),
    ("box-partial", ("opt.box.engine=partial",)),
    ("lex-ite", ("opt.priority=lex",)),
    ("lex-uni", ("opt.priority=lex", "opt.lex.engine=uni")),
    ("par-lex", ("opt.priority=par",)),
    ("par-gia", ("opt.priority=par", "opt.par.engine=gia")),
]
INFINITY = fractions.Fraction(10 ** 9)
EPSILON = fractions.Fraction(1, 10 ** 6)


def num(v):
    return "(- %d)" % -v if v < 0 else str(v)


def linear(rng, names, most):
    """A linear sum of 1 to `most` of the names with small coefficients."""
    picked = rng.sample(names, rng.randint(1, min(most, len(names))))
    terms = [n if c == 1 else "(* %s %s)" % (num(c), n)
             for n, c in ((n, rng.choice([-3, -2, -1, 1, 1, 2, 3])) for n in picked)]
    return terms[0] if len(terms) == 1 else "(+ %s)" % " ".join(terms)


def mixed_problem(rng):
    reals = ["x%d" % i for i in range(rng.randint(1, 3))]
    ints = ["i%d" % i for i in range(rng.randint(1, 3))]
    names = reals + ints
    lines = ["(declare-fun %s () Real)" % v for v in reals] + ["(declare-fun %s () Int)" % v for v in ints]
    ops = ["<=", "<=", ">=", ">=", "<", ">", "="]

    def atom():
        return "(%s %s %s)" % (rng.choice(ops), linear(rng, names, 3), num(rng.randint(-12, 12)))
    # Bounds on most constants, so that most optima are finite.
    for v in names:
        low = rng.randint(-10, 6)
        if rng.random() < 0.6:
            lines.append("(assert (%s %s %s))" % (rng.choice(["<=", "<"]), num(low), v))
        if rng.random() < 0.6:
            lines.append("(assert (%s %s %s))" % (rng.choice(["<=", "<"]), v, num(low + rng.randint(1, 12))))
    for _ in range(rng.randint(1, 4)):
        lines.append("(assert %s)" % (atom() if rng.random() < 0.8 else "(or %s %s)" % (atom(), atom())))
    goals = ["min" if rng.random() < 0.5 else "max" for _ in range(1 if rng.random() < 0.7 else 2)]
    return lines, [(g, linear(rng, names, 3)) for g in goals], {v: "Int" for v in ints}


def nonlinear_problem(rng):
    sort = rng.choice(["Real", "Int"])
    names = ["x", "y", "z"][:rng.randint(2, 3)]
    lines = ["(declare-fun %s () %s)" % (v, sort) for v in names]
    for _ in range(rng.randint(1, 3)):
        op = rng.choice(["<=", ">=", "<", ">"])
        lines.append("(assert (%s %s %s))" % (op, rng.choice(names), num(rng.randint(-6, 6))))
    for _ in range(rng.randint(1, 2)):
        v = rng.choice(names)
        k = rng.randint(0, 5)
        kind = rng.random()
        if kind < 0.4:
            lines.append("(assert (= (* %s %s) %d))" % (v, v, k * k))
        elif kind < 0.55:
            lines.append("(assert (<= (* %s %s) %d))" % (v, v, k * k))
        elif kind < 0.7:
            lines.append("(assert (>= (* %s %s) %d))" % (v, v, k * k))
        else:
            # A product with a factor the constraints fix.
            u = rng.choice([n for n in names if n != v])
            c = rng.choice([-2, -1, 1, 2, 3])
            lines.append("(assert (= %s %s))" % (u, num(c)))
            lines.append("(assert (%s (* %s %s) %s))" % (rng.choice(["=", "<=", ">="]), u, v,
                                                          num(rng.randint(-6, 6))))
    if rng.random() < 0.2:
        lines.append("(assert (<= %s %s))" % (linear(rng, names, 2), num(rng.randint(-6, 6))))
    if rng.random() < 0.25:
        a, b = rng.sample(names, 2)
        objective = "(* %s %s)" % (a, b)
    else:
        objective = linear(rng, names, 3)
    ints = {v: "Int" for v in names} if sort == "Int" else {}
    return lines, [(rng.choice(["min", "max"]), objective)], ints


def theory_problem(rng, kind):
    """Int objectives over one theory's terms: uninterpreted functions (uf),
    arrays with stores, Boolean elements and Boolean indices (arrays), or
    functions over truth values (boolargs). Int constants i0..i2 in
    [-6, 6], each objective bounded by an assertion of its own, so every
    optimum is finite and attained."""
    names = ["i0", "i1", "i2"]
    lines = ["(declare-fun %s () Int)" % v for v in names] + ["(declare-fun a () Bool)"]
    lines += {"uf": ["(declare-fun f (Int) Int)", "(declare-fun g (Int Int) Int)"],
              "arrays": ["(declare-fun m () (Array Int Int))", "(declare-fun p () (Array Int Bool))",
                         "(declare-fun q () (Array Bool Int))"],
              "boolargs": ["(declare-fun h (Bool Int) Int)", "(declare-fun k (Bool) Bool)"]}[kind]

    def term(depth):
        if depth <= 0 or rng.random() < 0.25:
            return rng.choice(names) if rng.random() < 0.8 else num(rng.randint(-3, 3))
        sub = lambda: term(depth - 1)
        c = rng.random()
        if c < 0.2:
            return "(+ %s %s)" % (sub(), sub())
        if kind == "uf":
            return rng.choice(["(f %s)" % sub(), "(g %s %s)" % (sub(), sub()), "(f (f %s))" % rng.choice(names)])
        if kind == "arrays":
            return rng.choice(["(select m %s)" % sub(), "(select (store m %s %s) %s)" % (sub(), sub(), sub()),
                               "(ite (select p %s) %s %s)" % (sub(), sub(), sub()),
                               "(select q (<= %s %s))" % (sub(), sub()),
                               "(select (store q a %s) (< %s %s))" % (sub(), sub(), sub())])
        return rng.choice(["(h (<= %s %s) %s)" % (sub(), sub(), sub()), "(h (k a) %s)" % sub(),
                           "(ite (k (= %s %s)) %s %s)" % (sub(), sub(), sub(), sub())])

    def atom():
        if kind == "arrays" and rng.random() < 0.2:
            return "(select p %s)" % term(1)
        if kind == "boolargs" and rng.random() < 0.2:
            return "(k (< %s %s))" % (term(1), term(0))
        return "(%s %s %s)" % (rng.choice(["<=", ">=", "=", "<", ">", "distinct"]), term(2), term(1))
    for v in names:
        lines.append("(assert (and (<= (- 6) %s) (<= %s 6)))" % (v, v))
    for _ in range(rng.randint(1, 4)):
        f = atom() if rng.random() < 0.8 else "(or %s %s)" % (atom(), atom())
        lines.append("(assert %s)" % (f if rng.random() < 0.7 else "(=> a %s)" % f))
    objectives = []
    for _ in range(1 if rng.random() < 0.7 else 2):
        t = term(2)
        lines.append("(assert (and (<= %s %s) (<= %s %s)))" % (num(-rng.randint(5, 40)), t, t, num(rng.randint(5, 40))))
        objectives.append(("min" if rng.random() < 0.5 else "max", t))
    return lines, objectives, {v: "Int" for v in names}


DIFF_KINDS = {"mixed": mixed_problem, "nonlinear": nonlinear_problem,
              "uf": lambda rng: theory_problem(rng, "uf"),
              "arrays": lambda rng: theory_problem(rng, "arrays"),
              "boolargs": lambda rng: theory_problem(rng, "boolargs")}
# Kinds whose models hold functions or arrays: checked by z3 with our
# model's constants fixed rather than evaluated here; and the options they
# need (arrays and functions over truth values).
THEORY_KINDS = ("uf", "arrays", "boolargs")
KIND_OPTIONS = {"arrays": ("allow_bool_function_args=true",), "boolargs": ("allow_bool_function_args=true",)}


def objective_text(lines, objectives):
    return "\n".join(lines) + "\n" + "".join(";; %s %s\n" % ("minimize" if g == "min" else "maximize", t)
                                         for g, t in objectives)


def parse_terms_output(text):
    """Per file: the objective lines and the answer line of opt_check terms."""
    out, cur = {}, None
    for line in text.splitlines():
        if line.startswith("@ "):
            cur = {"objectives": [], "answer": None, "seconds": 0.0}
            out[line[2:]] = cur
        elif cur is None:
            continue
        elif line.startswith("objective "):
            f = line.split()
            cur["objectives"].append((f[2], f[3], f[4], f[5:]))
        elif line.startswith("answer "):
            f = line.split()
            cur["answer"] = f[1]
            cur["seconds"] = float(f[2]) if len(f) > 2 else 0.0
    return out


def z3_objectives(text):
    """z3's get-objectives: per objective ("-oo"|"+oo"|Fraction|None)."""
    values = []
    for m in re.finditer(r"\n \((.*)\)(?=\n)", text):
        try:
            e = sexpr("(%s)" % m.group(1))
        except IndexError:
            values.append(None)
            continue
        v = e[-1]
        flat = str(v)
        if "interval" in flat or "epsilon" in flat and "oo" in flat:
            values.append(None)
        elif "oo" in flat:
            values.append("-oo" if "-" in flat else "+oo")
        else:
            try:
                values.append(evaluate(v, {"epsilon": fractions.Fraction(0)}))
            except (ValueError, ZeroDivisionError, TypeError):
                values.append(None)
    return values


def z3_batch(queries, limit):
    """Answers (sat, unsat, unknown or the output block) of many scripts in one z3."""
    script = "".join('(reset)(set-option :timeout %d)%s(echo "@@")\n' % (int(limit * 1000), q) for q in queries)
    try:
        out = subprocess.run(["z3", "-in"], input=script, capture_output=True, text=True,
                             timeout=limit * len(queries) + 60).stdout
    except subprocess.TimeoutExpired:
        out = ""
    blocks = out.split("@@\n")
    return [(blocks[i] if i < len(blocks) else "") for i in range(len(queries))]


def check_answer(answer, goal, term, formulas, ints):
    """Our model checked here: None when it holds, else the reason."""
    kind, value, eps, fields = answer
    model = model_of(fields)
    for v, sort in ints.items():
        if v in model and model[v].denominator != 1:
            return "Int %s takes %s" % (v, model[v])
    if not holds(formulas, model):
        return "the model breaks a constraint"
    got = evaluate(sexpr(term), model)
    sign = 1 if goal == "max" else -1
    if kind == "finite" and got != number(value):
        return "the model's objective %s is not the optimum %s" % (got, value)
    if kind == "strict":
        limit = number(value)
        gap = sign * (limit - got)
        if not (0 < gap <= EPSILON) or int(eps) != -sign:
            return "the model's objective %s is not within 10^-6 inside %s" % (got, value)
    if kind == "unbounded" and (sign * got < INFINITY or value != ("+" if goal == "max" else "-")):
        return "the model's objective %s is not beyond the infinity value" % got
    return None


def proof_query(decls_and_asserts, goal, term, kind, value):
    """The z3 query whose answer proves our optimum: (script, expected)."""
    better = ">" if goal == "max" else "<"
    if kind == "finite":
        return "%s(assert (%s %s %s))(check-sat)" % (decls_and_asserts, better, term, smt(number(value))), "unsat"
    if kind == "strict":
        return "%s(assert (%s= %s %s))(check-sat)" % (decls_and_asserts, better, term, smt(number(value))), "unsat"
    far = 10 ** 12 if goal == "max" else -10 ** 12
    return "%s(assert (%s %s %s))(check-sat)" % (decls_and_asserts, better, term, num(far)), "sat"


# ---- The feature table of a differential run -------------------------------------
#
# Each problem and mode of ours is one run holding: its kind (the theory),
# the mode (priority, engine, strategy), the number of objectives, each
# objective's direction and the constructs of its theory the problem reads.
# A pair is allowed where some kind and mode take both (two objectives only
# under box, as the other priorities get the first; a construct only in its
# kind); an allowed pair no run met is a gap.

CONSTRUCTS = {
    "mixed": {"strict": r"\((<|>) ", "disjunction": r"\(or ", "equality": r"\(= "},
    "nonlinear": {"square": r"\(\* (\w+) \1\)", "fixed-factor": r"\(= \w+ (\(- )?\d", "int-sort": r"\(\) Int\)",
                  "real-sort": r"\(\) Real\)", "product-objective": r"^;; \w+ \(\* "},
    "uf": {"unary-function": r"\(f ", "binary-function": r"\(g ", "nested-application": r"\(f \(f "},
    "arrays": {"store": r"\(store m ", "bool-elements": r"\(select p ", "bool-index": r"\(select q ",
               "bool-store": r"\(store q "},
    "boolargs": {"bool-argument": r"\(h ", "bool-predicate": r"\(k "},
}


def run_features(kind, mode, text, objectives):
    features = {"kind=" + kind, "mode=" + mode, "objectives=%d" % len(objectives)}
    features |= {"goal:%s=yes" % g for g, _ in objectives}
    for name, pattern in CONSTRUCTS[kind].items():
        if re.search(pattern, text, flags=re.M):
            features.add("construct:%s=yes" % name)
    if "(=> a " in text:
        features.add("construct:guarded=yes")
    return sorted(features)


def feature_table(kinds, runs):
    """Prints the pairs allowed, met and the gaps, from the runs' features."""
    category = lambda f: f.split("=", 1)[0]
    met = set()
    for f in runs:
        met |= {(a, b) for i, a in enumerate(f) for b in f[i + 1:] if category(a) != category(b)}
    places = [(k, m, n) for k in kinds for m, _ in DIFF_MODES for n in (1, 2) if n == 1 or m.startswith("box")]

    def at(f, place):
        k, m, n = place
        c, v = category(f), f.split("=", 1)[1]
        if c == "kind":
            return v == k
        if c == "mode":
            return v == m
        if c == "objectives":
            return int(v) == n
        if c.startswith("construct:"):
            name = c[len("construct:"):]
            return name in CONSTRUCTS[k] or (name == "guarded" and k in THEORY_KINDS)
        return True
    features = {f for r in runs for f in r}
    for k in kinds:
        features |= {"kind=" + k, "construct:guarded=yes"} if k in THEORY_KINDS else {"kind=" + k}
        features |= {"construct:%s=yes" % c for c in CONSTRUCTS[k]}
    features |= {"mode=" + m for m, _ in DIFF_MODES} | {"objectives=1", "objectives=2", "goal:min=yes", "goal:max=yes"}
    features = sorted(features)
    allowed = [(a, b) for i, a in enumerate(features) for b in features[i + 1:]
               if category(a) != category(b) and any(at(a, p) and at(b, p) for p in places)]
    gaps = [pair for pair in allowed if pair not in met]
    print("features %d pairs allowed %d met %d gaps %d" % (len(features), len(allowed), len(allowed) - len(gaps), len(gaps)))
    for a, b in gaps[:20]:
        print("  gap %s %s" % (a, b))


def constants_query(lines, answer, term):
    """A z3 query: the script, our model's values of its constants and the
    objective at the optimum (sat when the model is right)."""
    kind, value, _, fields = answer
    sorts = dict(re.findall(r"^\(declare-fun (\S+) \(\) (Int|Real|Bool)\)$", "\n".join(lines), flags=re.M))
    fixed = []
    # Function and array values print over several fields: only whole
    # "name=value" fields of the script's constants are read.
    for k, _, v in (f.partition("=") for f in fields):
        if k not in sorts or not v or v.count("(") != v.count(")"):
            continue
        fixed.append("(assert (= %s %s))" % (k, v.strip("`") if sorts[k] == "Bool" else smt(number(v))))
    at = "(assert (= %s %s))" % (term, smt(number(value))) if kind == "finite" else ""
    return "%s%s%s(check-sat)" % ("".join(lines), "".join(fixed), at)


def diff_batch(build, limit, kind, seeds, work):
    rows = []
    for s in seeds:
        lines, objectives, ints = DIFF_KINDS[kind](random.Random("%s-%d" % (kind, s)))
        base = os.path.join(work, "%s-%d" % (kind, s))
        with open(base + ".smt2", "w") as f:
            f.write(objective_text(lines, objectives))
        with open(base + ".one.smt2", "w") as f:
            f.write(objective_text(lines, objectives[:1]))
        rows.append((s, lines, objectives, ints, base))
    driver = os.path.join(build, "bench", "opt_check")
    ours = {}
    for mode, options in DIFF_MODES:
        files = [r[4] + (".smt2" if mode.startswith("box") else ".one.smt2") for r in rows]
        if mode == "lex-uni":
            # The unified engine improves on model values alone: it decides
            # only optima that a model attains (see the README's limits).
            first = ours["box-bin"]
            files = [f for f, r in zip(files, rows)
                     if all(o[0] == "finite" for o in first.get(r[4] + ".smt2", {}).get("objectives", [("none",)])[:1])]
        cmd = [driver, str(limit), "terms"] + [w for o in options + KIND_OPTIONS.get(kind, ()) for w in ("-o", o)] + files
        try:
            text = subprocess.run(cmd, capture_output=True, text=True,
                                  timeout=(limit + 5) * len(files) + 30).stdout
        except subprocess.TimeoutExpired as e:
            text = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        ours[mode] = parse_terms_output(text)
    # z3's optimiser, every objective of a problem under box priority.
    z3_scripts = []
    for s, lines, objectives, ints, base in rows:
        objs = "".join("(%s %s)" % ("minimize" if g == "min" else "maximize", t) for g, t in objectives)
        z3_scripts.append("(set-option :opt.priority box)%s%s(check-sat)(get-objectives)"
                          % ("".join(lines), objs))
    z3_out = z3_batch(z3_scripts, limit)
    counts = dict.fromkeys(["problems", "runs", "finite", "strict", "unbounded", "unsat", "unknown",
                            "late", "wrong", "z3fault", "z3unk"], 0)
    failures = []
    problem_kind = kind
    model_queries = []
    features = []
    proofs = {}
    for (s, lines, objectives, ints, base), zo in zip(rows, z3_out):
        counts["problems"] += 1
        _, formulas = split_script(lines)
        zv = z3_objectives(zo) if zo.lstrip().startswith("sat") else None
        z3_unsat = zo.lstrip().startswith("unsat")
        seen = {}
        for mode, _ in DIFF_MODES:
            path = base + (".smt2" if mode.startswith("box") else ".one.smt2")
            r = ours[mode].get(path)
            if mode == "lex-uni" and r is None:
                continue
            counts["runs"] += 1
            features.append(run_features(problem_kind, mode, objective_text(lines, objectives[:1] if not mode.startswith("box") else objectives),
                                         objectives if mode.startswith("box") else objectives[:1]))
            if r is None or r["answer"] is None:
                counts["unknown"] += 1
                failures.append("%s %s: no answer (crashed or killed)" % (path, mode))
                continue
            if r["seconds"] > limit + 1:
                counts["late"] += 1
                failures.append("%s %s: %.1f s past a %s s deadline" % (path, mode, r["seconds"], limit))
            if r["answer"] == "unsat":
                counts["unsat"] += 1
                if zv is not None:
                    counts["wrong"] += 1
                    failures.append("%s %s: ours unsat, z3 sat" % (path, mode))
                continue
            if r["answer"] != "sat":
                counts["unknown"] += 1
                failures.append("%s %s: unknown (not wrong)" % (path, mode))
                continue
            if z3_unsat:
                counts["wrong"] += 1
                failures.append("%s %s: ours sat, z3 unsat" % (path, mode))
            for i, answer in enumerate(r["objectives"]):
                goal, term = objectives[i]
                kind, value = answer[0], answer[1]
                if kind == "none":
                    counts["unknown"] += 1
                    failures.append("%s %s objective %d: no optimum (not wrong)" % (path, mode, i))
                    continue
                counts[kind] += 1
                if problem_kind in THEORY_KINDS:
                    # Our model's constants, fixed, extend to a model of the
                    # assertions with the objective at the optimum (z3).
                    model_queries.append(("%s %s objective %d" % (path, mode, i),
                                          constants_query(lines, answer, term)))
                    why = None
                else:
                    why = check_answer(answer, goal, term, formulas, ints)
                if why is not None:
                    counts["wrong"] += 1
                    failures.append("%s %s objective %d: %s" % (path, mode, i, why))
                key = (kind, value)
                if seen.setdefault(i, key) != key:
                    counts["wrong"] += 1
                    failures.append("%s %s objective %d: %s %s, another mode %s %s"
                                    % (path, mode, i, kind, value, seen[i][0], seen[i][1]))
                proofs[(s, i, kind, value)] = None
    for (what, q), a in zip(model_queries, z3_batch([q for _, q in model_queries], limit)):
        a = a.strip()
        if a == "unsat":
            counts["wrong"] += 1
            failures.append("%s: the model's constants admit no model at the optimum" % what)
        elif a != "sat":
            counts["z3unk"] += 1
    # One z3 proof per distinct answer.
    keys = sorted(proofs, key=str)
    by_seed = {r[0]: r for r in rows}
    queries = []
    for s, i, kind, value in keys:
        _, lines, objectives, _, _ = by_seed[s]
        queries.append(proof_query("".join(lines), objectives[i][0], objectives[i][1], kind, value))
    answers = z3_batch([q for q, _ in queries], limit)
    for (s, i, kind, value), (_, expected), a in zip(keys, queries, answers):
        a = a.strip()
        goal = by_seed[s][2][i][0]
        path = by_seed[s][4]
        if a not in ("sat", "unsat"):
            counts["z3unk"] += 1
            continue
        if a != expected:
            counts["wrong"] += 1
            failures.append("%s objective %d: ours %s %s, z3 finds better" % (path, i, kind, value))
            continue
        # Confirmed; does z3's optimiser agree?
        zs = z3_objectives(z3_out[[r[0] for r in rows].index(s)])
        z = zs[i] if i < len(zs) else None
        sign = 1 if goal == "max" else -1
        if z is None:
            counts["z3unk"] += 1
        elif kind == "unbounded":
            if z != ("+oo" if goal == "max" else "-oo"):
                counts["z3fault"] += 1
                failures.append("%s objective %d: z3 says %s where ours is unbounded (z3 fault)" % (path, i, z))
        elif isinstance(z, str) or (kind == "finite" and z != number(value)) or \
                (kind == "strict" and sign * (number(value) - z) <= 0):
            counts["z3fault"] += 1
            failures.append("%s objective %d: z3 says %s where ours is %s %s (z3 fault)" % (path, i, z, kind, value))
    for s, lines, objectives, ints, base in rows:
        if not any(f.split()[0] in (base, base + ".smt2", base + ".one.smt2") for f in failures):
            for suffix in (".smt2", ".one.smt2"):
                os.remove(base + suffix)
    return counts, failures, features


def run_differential(build, limit, seed, count, kind, jobs):
    work = tempfile.mkdtemp(prefix="opt_diff_")
    seeds = list(range(seed, seed + count))
    batches = [seeds[i:i + 50] for i in range(0, len(seeds), 50)]
    total = None
    failures = []
    runs = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for counts, fails, features in pool.map(lambda b: diff_batch(build, limit, kind, b, work), batches):
            total = counts if total is None else {k: total[k] + counts[k] for k in total}
            failures += fails
            runs += features
    names = list(total)
    print(" ".join("%9s" % n for n in ["kind"] + names))
    print(" ".join("%9s" % v for v in [kind] + [total[n] for n in names]))
    # Wrong answers and late runs first; every line is kept beside the files.
    failures.sort(key=lambda f: ("(not wrong)" in f, "(z3 fault)" in f))
    with open(os.path.join(work, "failures.txt"), "w") as f:
        f.write("".join(line + "\n" for line in failures))
    for f in failures[:40]:
        print("  " + f)
    feature_table([kind], runs)
    print("kept in %s (failures.txt lists every line)" % work)
    return 1 if total["wrong"] or total["late"] else 0


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    section = sys.argv[5] if len(sys.argv) > 5 else "single"
    if section in DIFF_KINDS:
        jobs = int(sys.argv[6]) if len(sys.argv) > 6 else 3
        sys.exit(run_differential(build, limit, seed, count, section, jobs))
    if section in ("maxsmt", "multi"):
        work = tempfile.mkdtemp(prefix="opt_families_")
        (run_maxsmt if section == "maxsmt" else run_multi)(sys.argv[1], limit, seed, count, work)
        return
    driver = os.path.join(build, "bench", "opt_check")
    has_z3 = shutil.which("z3") is not None
    work = tempfile.mkdtemp(prefix="opt_families_")
    rng = random.Random(seed)
    print("%-14s %9s %9s %7s %7s %8s %8s %6s" % ("family", "ours", "z3", "ours#", "z3#", "lin/obj", "bin/obj", "wrong"))
    for family, make in FAMILIES.items():
        ours_t, z3_t, ours_n, z3_n, lin, binary, wrong = 0.0, 0.0, 0, 0, 0, 0, 0
        for n in range(count):
            lines, sort, goal = make(rng, n)
            body = "\n".join(lines) + "\n"
            path = os.path.join(work, "%s-%d.smt2" % (family, n))
            with open(path, "w") as f:
                f.write(body)
            start = time.monotonic()
            try:
                out = subprocess.run([driver, str(limit), path, sort, goal], capture_output=True,
                                     text=True, timeout=limit + 10).stdout.split()
            except subprocess.TimeoutExpired:
                out = ["unknown"]
            took = time.monotonic() - start
            if out and out[0] == "sat" and out[2] != "unbounded":
                ours_t += took
                ours_n += 1
                lin += int(out[4])
                binary += int(out[5])
            else:
                ours_t += 2 * limit
            if has_z3:
                zout, ztook = z3(body + "(%s obj)\n(check-sat)\n(get-objectives)\n" % ("maximize" if goal == "max" else "minimize"), limit)
                if zout.startswith("sat"):
                    z3_t += ztook
                    z3_n += 1
                else:
                    z3_t += 2 * limit
            if not has_z3 or not out or out[0] != "sat" or out[2] == "unbounded":
                continue
            opt, eps = number(out[2]), int(out[3])
            # Internal constants (a leading dot) are not the script's.
            model = dict(kv.split("=", 1) for kv in out[6:] if not kv.startswith("."))
            fixed = "".join("(assert (= %s %s))\n" % (k, smt(number(v))) for k, v in model.items())
            if eps == 0:
                attains = "(assert (= obj %s))\n" % smt(opt)
            else:
                # A strict optimum: the model comes within 10^-6 of it on the open side.
                near = opt + fractions.Fraction(eps, 10 ** 6)
                lo, hi = sorted([opt, near])
                attains = "(assert (and (< %s obj) (<= obj %s)))\n" % (smt(lo), smt(hi)) if eps > 0 else \
                          "(assert (and (<= %s obj) (< obj %s)))\n" % (smt(lo), smt(hi))
            a, _ = z3(body + fixed + attains + "(check-sat)\n", limit)
            op = ("<" if eps == 0 else "<=") if goal == "min" else (">" if eps == 0 else ">=")
            b, _ = z3(body + "(assert (%s obj %s))\n(check-sat)\n" % (op, smt(opt)), limit)
            if not a.startswith("sat") or not b.startswith("unsat"):
                wrong += 1
                print("  wrong: %s (%s %s)" % (path, a.strip(), b.strip()))
        par2 = lambda t: t / count
        print("%-14s %9.3f %9s %7d %7s %8.1f %8.1f %6d" % (
            family, par2(ours_t), ("%.3f" % par2(z3_t)) if has_z3 else "-", ours_n,
            z3_n if has_z3 else "-", lin / max(ours_n, 1), binary / max(ours_n, 1), wrong))


if __name__ == "__main__":
    main()
