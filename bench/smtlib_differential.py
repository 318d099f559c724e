#!/usr/bin/env python3
"""Seeded random SMT-LIB v2 formulas decided by ours and by z3, compared.

  smtlib_differential.py BUILD_DIR [--count N] [--jobs J] [--mix NAME]...
                         [--seed S] [--keep DIR] [--timeout SECONDS]
                         [--option NAME=VALUE]...

For every mix (QF_UF, QF_LIA, QF_LRA, QF_IDL, QF_RDL, QF_UFLIA, QF_UFLRA,
QF_UFIDL, UFBOOL: UF+LIA whose functions also take Boolean arguments, and
ARRBOOL: UFBOOL with arrays over Boolean indices and elements, both decided
by ours with "allow_bool_function_args" on; and over bit-vectors QF_BV,
QF_UFBV, QF_ABV and QF_AUFBV, whose arrays have bit-vector indices and
elements, also of another width) it writes COUNT scripts,
decides each with ours through the C interface (the driver
BUILD_DIR/bench/smtlib_check) and with z3 (the Debian package, needed by this
benchmark only), and reports per mix:
  - sat and unsat answers of ours, and ours' unknowns and errors;
  - contradictions: ours sat where z3 says unsat, or the other way round;
  - invalid models: our own evaluation of the query under ours' model is not
    true, or z3 finds the query false once every value of ours' model is
    asserted beside it (the values of functions included, so a model that
    breaks congruence fails there too).
Each failing script, and each one ours answered unknown or refused, is
copied to --keep (default ./differential-failures) with what went wrong.
The exit code is 1 when an answer contradicts z3 or a model is invalid.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

MIXES = ["QF_UF", "QF_LIA", "QF_LRA", "QF_IDL", "QF_RDL", "QF_UFLIA", "QF_UFLRA", "QF_UFIDL",
         "UFBOOL", "ARRBOOL", "QF_BV", "QF_UFBV", "QF_ABV", "QF_AUFBV"]
BV_MIXES = ("QF_BV", "QF_UFBV", "QF_ABV", "QF_AUFBV")
# Mixes that are not logic names: the logic their scripts declare, and the
# options ours needs to read them.
MIX_LOGIC = {"UFBOOL": "QF_UFLIA", "ARRBOOL": "QF_AUFLIA"}
MIX_OPTIONS = {"UFBOOL": ["-o", "allow_bool_function_args=true"],
               "ARRBOOL": ["-o", "allow_bool_function_args=true"]}
BATCH = 50


def num(v):
    return "(- %d)" % -v if v < 0 else str(v)


def real(rng):
    """A small rational or decimal constant."""
    n = rng.randint(-6, 6)
    if rng.random() < 0.3:
        d = rng.choice([2, 3, 4])
        return "(/ %s %d)" % (num(n), d)
    if rng.random() < 0.2:
        return "(- %d.5)" % abs(n) if n < 0 else "%d.5" % n
    return num(n) if n >= 0 else "(- %d.0)" % -n if rng.random() < 0.5 else num(n)


class Gen:
    """One random script of a mix."""

    def __init__(self, mix, rng):
        self.mix = mix
        self.rng = rng
        self.uf = mix.startswith("QF_UF") or mix in ("UFBOOL", "ARRBOOL")
        # Functions with Boolean arguments: k (Bool Int) Int and g (Bool) Bool.
        self.bool_args = mix in ("UFBOOL", "ARRBOOL")
        # Arrays A (Array Bool Int), B (Array Int Bool), C and D
        # (Array Bool Bool).
        self.arrays = mix == "ARRBOOL"
        self.sort = "Real" if mix in ("QF_LRA", "QF_RDL", "QF_UFLRA") else "Int"
        if mix == "QF_UF":
            self.sort = "U"
        self.nvars = rng.randint(2, 5)
        self.vars = ["x%d" % i for i in range(self.nvars)]
        self.bools = ["p%d" % i for i in range(rng.randint(0, 2))]
        self.pool = []

    def declarations(self):
        out = ["(set-logic %s)" % MIX_LOGIC.get(self.mix, self.mix)]
        if self.sort == "U":
            out.append("(declare-sort U 0)")
        for v in self.vars:
            out.append("(declare-fun %s () %s)" % (v, self.sort))
        for b in self.bools:
            out.append("(declare-fun %s () Bool)" % b)
        if self.uf:
            s = self.sort
            out.append("(declare-fun f (%s) %s)" % (s, s))
            out.append("(declare-fun h (%s %s) %s)" % (s, s, s))
            out.append("(declare-fun q (%s) Bool)" % s)
        if self.bool_args:
            out.append("(declare-fun k (Bool Int) Int)")
            out.append("(declare-fun g (Bool) Bool)")
        if self.arrays:
            out.append("(declare-fun A () (Array Bool Int))")
            out.append("(declare-fun B () (Array Int Bool))")
            out.append("(declare-fun C () (Array Bool Bool))")
            out.append("(declare-fun D () (Array Bool Bool))")
        return "".join(out)

    def const(self):
        if self.sort == "Real":
            return real(self.rng)
        return num(self.rng.randint(-4, 4))

    # Terms ---------------------------------------------------------------
    def leaf(self):
        if self.sort != "U" and self.rng.random() < 0.2:
            return self.const()
        return self.rng.choice(self.vars)

    def app(self, depth):
        if self.bool_args and self.rng.random() < 0.4:
            return "(k %s %s)" % (self.bool_argument(), self.term(depth - 1))
        if self.rng.random() < 0.6:
            return "(f %s)" % self.term(depth - 1)
        return "(h %s %s)" % (self.term(depth - 1), self.term(depth - 1))

    def bool_argument(self):
        """A shallow Boolean argument: terms inside it are leaves, so that
        arguments and applications cannot nest without end."""
        r = self.rng.random()
        if self.bools and r < 0.3:
            return self.rng.choice(self.bools)
        if self.bools and r < 0.4:
            return "(not %s)" % self.rng.choice(self.bools)
        if r < 0.55:
            return "(q %s)" % self.leaf()
        if r < 0.7:
            return "(g (= %s %s))" % (self.leaf(), self.leaf())
        if self.arrays and r < 0.8:
            return "(select B %s)" % self.leaf()
        if self.arrays and r < 0.88:
            inner = self.rng.choice(self.bools) if self.bools else "(q %s)" % self.leaf()
            return "(select %s %s)" % (self.rng.choice("CD"), inner)
        return "(%s %s %s)" % (self.rng.choice(["<=", "=", "<"]), self.leaf(), self.leaf())

    def term(self, depth):
        # Terms met before come back now and then, so that differences
        # cancel and applications share arguments.
        if self.pool and self.rng.random() < 0.1:
            return self.rng.choice(self.pool)
        t = self.fresh_term(depth)
        self.pool.append(t)
        return t

    def fresh_term(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.35:
            return self.leaf()
        if self.arrays and r < 0.45:
            return "(select A %s)" % self.bool_argument()
        if self.uf and r < 0.6:
            return self.app(depth)
        if self.sort == "U" or self.mix in ("QF_IDL", "QF_RDL", "QF_UFIDL"):
            if self.uf:
                return self.app(depth)
            return self.leaf()
        if r < 0.7:
            return "(+ %s %s)" % (self.term(depth - 1), self.term(depth - 1))
        if r < 0.78:
            return "(- %s %s)" % (self.term(depth - 1), self.term(depth - 1))
        if r < 0.86:
            c = self.const() if self.sort == "Real" else num(self.rng.randint(-3, 3))
            return "(* %s %s)" % (c, self.term(depth - 1))
        if r < 0.93:
            if self.sort == "Int":
                op = self.rng.choice(["div", "mod"])
                return "(%s %s %d)" % (op, self.term(depth - 1), self.rng.randint(2, 4))
            return "(/ %s %d)" % (self.term(depth - 1), self.rng.randint(2, 4))
        return "(ite %s %s %s)" % (self.formula(1), self.term(depth - 1), self.term(depth - 1))

    # Formulas ------------------------------------------------------------
    def difference_atom(self):
        """x - y op k (or x op k) over variables, or applications in UF+IDL."""
        def operand():
            if self.mix == "QF_UFIDL" and self.rng.random() < 0.4:
                return "(f %s)" % self.rng.choice(self.vars)
            return self.rng.choice(self.vars)

        a, b = operand(), operand()
        k = self.const()
        op = self.rng.choice(["<=", "<", ">=", ">", "=", "distinct"])
        if self.rng.random() < 0.2:
            return "(%s %s %s)" % (op, a, k)
        if self.rng.random() < 0.2:
            return "(%s %s %s)" % (op, a, b)
        return "(%s (- %s %s) %s)" % (op, a, b, k)

    def atom(self):
        rng = self.rng
        if self.bools and rng.random() < 0.15:
            return rng.choice(self.bools)
        if self.uf and rng.random() < 0.15:
            return "(q %s)" % self.term(1)
        if self.bool_args and rng.random() < 0.15:
            return "(g %s)" % self.bool_argument()
        if self.arrays and rng.random() < 0.3:
            b = self.bool_argument
            return rng.choice([
                lambda: "(= C (store D %s %s))" % (b(), b()),
                lambda: "(= A (store A %s %s))" % (b(), self.term(1)),
                lambda: "(select B %s)" % self.term(1),
                lambda: "(= (select C %s) (select D %s))" % (b(), b()),
                lambda: "(= B (store B %s %s))" % (self.term(1), b()),
                lambda: "(= C D)",
            ])()
        if self.mix in ("QF_IDL", "QF_RDL") or (self.mix == "QF_UFIDL" and rng.random() < 0.7):
            return self.difference_atom()
        if self.sort == "U":
            if rng.random() < 0.15:
                return "(distinct %s %s %s)" % (self.term(2), self.term(2), self.term(2))
            return "(= %s %s)" % (self.term(2), self.term(2))
        op = rng.choice(["<=", "<", ">=", ">", "=", "=", "distinct"])
        return "(%s %s %s)" % (op, self.term(2), self.term(2))

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.4:
            return self.atom()
        if r < 0.5:
            return "(not %s)" % self.formula(depth - 1)
        op = self.rng.choice(["and", "or", "or", "=>", "xor", "="])
        return "(%s %s %s)" % (op, self.formula(depth - 1), self.formula(depth - 1))

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(3) for _ in range(self.rng.randint(2, 8)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


class BvGen:
    """One random script over bit-vectors of width 8 (and 4, reached
    through extraction and concatenation), with functions (UF), arrays from
    width 8 to width 8 and from width 4 to Bool-like width 1 (A), or both."""

    BINARY = ["bvadd", "bvsub", "bvmul", "bvand", "bvor", "bvxor", "bvudiv", "bvurem", "bvsdiv",
              "bvsrem", "bvsmod", "bvshl", "bvlshr", "bvashr", "bvnand", "bvnor", "bvxnor"]
    COMPARE = ["bvult", "bvule", "bvugt", "bvuge", "bvslt", "bvsle", "bvsgt", "bvsge", "=", "=",
               "distinct"]

    def __init__(self, mix, rng):
        self.mix = mix
        self.rng = rng
        self.uf = "UF" in mix
        self.arrays = mix in ("QF_ABV", "QF_AUFBV")
        self.vars = ["x%d" % i for i in range(rng.randint(2, 4))]
        self.narrow = ["y%d" % i for i in range(rng.randint(0, 2))]
        self.bools = ["p%d" % i for i in range(rng.randint(0, 2))]
        self.pool = []

    def declarations(self):
        # z3 takes constant arrays only under the logic ALL.
        out = ["(set-logic %s)" % ("ALL" if self.arrays else self.mix)]
        out += ["(declare-fun %s () (_ BitVec 8))" % v for v in self.vars]
        out += ["(declare-fun %s () (_ BitVec 4))" % v for v in self.narrow]
        out += ["(declare-fun %s () Bool)" % b for b in self.bools]
        if self.uf:
            out.append("(declare-fun f ((_ BitVec 8)) (_ BitVec 8))")
            out.append("(declare-fun h ((_ BitVec 8) (_ BitVec 4)) (_ BitVec 8))")
            out.append("(declare-fun q ((_ BitVec 8)) Bool)")
        if self.arrays:
            for a in "AB":
                out.append("(declare-fun %s () (Array (_ BitVec 8) (_ BitVec 8)))" % a)
            out.append("(declare-fun C () (Array (_ BitVec 4) (_ BitVec 1)))")
        return "".join(out)

    def const(self, width):
        return "(_ bv%d %d)" % (self.rng.choice([0, 1, 2, 3, 2 ** width - 1, 2 ** (width - 1),
                                                 self.rng.randrange(2 ** width)]), width)

    def leaf(self, width):
        if self.rng.random() < 0.25:
            return self.const(width)
        names = self.vars if width == 8 else self.narrow
        if not names:
            return self.const(width)
        return self.rng.choice(names)

    def narrow_term(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.4:
            return self.leaf(4)
        if r < 0.7:
            hi = self.rng.randint(3, 7)
            return "((_ extract %d %d) %s)" % (hi, hi - 3, self.term(depth - 1))
        op = self.rng.choice(["bvadd", "bvmul", "bvudiv", "bvurem", "bvashr", "bvxor"])
        return "(%s %s %s)" % (op, self.narrow_term(depth - 1), self.narrow_term(depth - 1))

    def term(self, depth):
        if self.pool and self.rng.random() < 0.1:
            return self.rng.choice(self.pool)
        t = self.fresh_term(depth)
        self.pool.append(t)
        return t

    def fresh_term(self, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.3:
            return self.leaf(8)
        if self.uf and r < 0.42:
            if rng.random() < 0.6:
                return "(f %s)" % self.term(depth - 1)
            return "(h %s %s)" % (self.term(depth - 1), self.narrow_term(depth - 1))
        if self.arrays and r < 0.55:
            return "(select %s %s)" % (self.array(depth - 1), self.term(depth - 1))
        if r < 0.78:
            return "(%s %s %s)" % (rng.choice(self.BINARY), self.term(depth - 1),
                                   self.term(depth - 1))
        if r < 0.84:
            return "(%s %s)" % (rng.choice(["bvnot", "bvneg"]), self.term(depth - 1))
        if r < 0.88:
            k = rng.randint(0, 9)
            return "((_ %s %d) %s)" % (rng.choice(["rotate_left", "rotate_right"]), k,
                                       self.term(depth - 1))
        if r < 0.92:
            return "(concat %s %s)" % (self.narrow_term(depth - 1), self.narrow_term(depth - 1))
        if r < 0.96:
            return "((_ %s 4) %s)" % (rng.choice(["zero_extend", "sign_extend"]),
                                      self.narrow_term(depth - 1))
        return "(ite %s %s %s)" % (self.formula(1), self.term(depth - 1), self.term(depth - 1))

    def array(self, depth):
        """An array term from width 8 to width 8: A, B, writes over them, a
        constant array (of a constant or a variable) or an if-then-else of two
        of them."""
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.5:
            return rng.choice("AB")
        if r < 0.8:
            return "(store %s %s %s)" % (self.array(depth - 1), self.term(depth - 1),
                                         self.term(depth - 1))
        if r < 0.9:
            return "((as const (Array (_ BitVec 8) (_ BitVec 8))) %s)" % self.leaf(8)
        return "(ite %s %s %s)" % (self.atom(), self.array(depth - 1), self.array(depth - 1))

    def atom(self):
        rng = self.rng
        if self.bools and rng.random() < 0.1:
            return rng.choice(self.bools)
        if self.uf and rng.random() < 0.12:
            return "(q %s)" % self.term(1)
        if self.arrays and rng.random() < 0.2:
            return rng.choice([
                lambda: "(= A (store B %s %s))" % (self.term(1), self.term(1)),
                lambda: "(= A B)",
                lambda: "(= (select C %s) #b1)" % self.narrow_term(1),
                lambda: "(= C (store C %s %s))" % (self.narrow_term(1),
                                                   rng.choice(["#b0", "#b1"])),
                lambda: "(= (select A %s) (select B %s))" % (self.term(1), self.term(1)),
                lambda: "(%s %s %s)" % (rng.choice(["=", "distinct"]), self.array(2),
                                        self.array(2)),
                lambda: "(= (select C %s) ((_ extract 3 3) %s))" % (self.narrow_term(1),
                                                                    self.term(1)),
            ])()
        if rng.random() < 0.15:
            return "(%s %s %s)" % (rng.choice(["=", "bvult", "bvsle"]), self.narrow_term(2),
                                   self.narrow_term(2))
        return "(%s %s %s)" % (rng.choice(self.COMPARE), self.term(2), self.term(2))

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.4:
            return self.atom()
        if r < 0.5:
            return "(not %s)" % self.formula(depth - 1)
        op = self.rng.choice(["and", "or", "or", "=>", "xor", "="])
        return "(%s %s %s)" % (op, self.formula(depth - 1), self.formula(depth - 1))

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(3) for _ in range(self.rng.randint(2, 6)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


def make_gen(mix, rng):
    return BvGen(mix, rng) if mix in BV_MIXES else Gen(mix, rng)


# Running -------------------------------------------------------------------
def parse_ours(text):
    """Blocks of the driver's output by file."""
    out = {}
    cur = None
    for line in text.splitlines():
        if line.startswith("@ "):
            cur = {"answer": None, "eval": None, "values": [], "reason": ""}
            out[line[2:]] = cur
        elif cur is None:
            continue
        elif line.startswith("answer "):
            cur["answer"] = line[7:]
        elif line.startswith("eval "):
            cur["eval"] = line[5:]
        elif line.startswith("reason "):
            cur["reason"] = line[7:]
        elif line.startswith("value "):
            t, _, v = line[6:].partition("\t")
            cur["values"].append((t, v))
    return out


ABSTRACT = re.compile(r"\(as (@[^\s()]+) \|?([^()|\s]+)\|?\)")


def model_check_script(values):
    """Declarations of the abstract values and one assertion of all values."""
    abstract = {}

    def rename(text):
        def sub(m):
            name = "|%s|" % m.group(1)
            abstract.setdefault(m.group(2), set()).add(name)
            return name
        return ABSTRACT.sub(sub, text)

    eqs = ["(= %s %s)" % (rename(t), rename(v)) for t, v in values]
    decls = ""
    for sort in sorted(abstract):
        names = sorted(abstract[sort])
        decls += "".join("(declare-fun %s () %s)" % (n, sort) for n in names)
        if len(names) > 1:
            decls += "(assert (distinct %s))" % " ".join(names)
    if not eqs:
        return decls
    return decls + "(assert (and true %s))" % " ".join(eqs)


def run_batch(args, mix, seeds, work):
    """Writes, decides and compares one batch; returns (counts, failures)."""
    files = []
    for s in seeds:
        rng = random.Random("%s-%d" % (mix, s))
        path = os.path.join(work, "%s-%d.smt2" % (mix, s))
        with open(path, "w") as f:
            f.write(make_gen(mix, rng).script())
        files.append(path)
    command = ([args.driver, "-t", str(args.timeout)] + args.options + MIX_OPTIONS.get(mix, [])
               + files)
    ours = parse_ours(subprocess.run(command, capture_output=True, text=True).stdout)
    # One z3 process for the batch: each script, then under ours' model.
    z3_in = []
    for path in files:
        body = open(path).read().replace("(check-sat)", "")
        z3_in.append('(reset)(set-option :timeout %d)%s(echo "@ %s")(check-sat)'
                      % (args.timeout * 1000, body, os.path.basename(path)))
        r = ours.get(path)
        if r is not None and r["answer"] == "sat":
            z3_in.append('%s(echo "model")(check-sat)' % model_check_script(r["values"]))
    proc = subprocess.run(["z3", "-in"], input="".join(z3_in), capture_output=True, text=True)
    z3 = {}
    cur = None
    expect_model = False
    for line in proc.stdout.splitlines():
        line = line.strip()
        if line.startswith("@ "):
            cur = line[2:]
            z3[cur] = {"answer": None, "model": None}
            expect_model = False
        elif line == "model":
            expect_model = True
        elif cur is not None and line in ("sat", "unsat", "unknown"):
            z3[cur]["model" if expect_model else "answer"] = line
    counts = {k: 0 for k in ("sat", "unsat", "unknown", "error", "contradiction",
                             "invalid_ours", "invalid_z3", "z3_unknown",
                             "unchecked")}
    failures = []
    for path in files:
        name = os.path.basename(path)
        r = ours.get(path) or {"answer": "error", "reason": "driver gave no answer"}
        zr = z3.get(name, {"answer": None, "model": None})
        a = r["answer"]
        counts[a if a in counts else "error"] += 1
        za = zr["answer"]
        if za not in ("sat", "unsat"):
            counts["z3_unknown"] += 1
        what = []  # contradictions and invalid models
        if a in ("sat", "unsat") and za in ("sat", "unsat") and a != za:
            counts["contradiction"] += 1
            what.append("ours %s, z3 %s" % (a, za))
        if a == "sat":
            if r["eval"] != "true":
                counts["invalid_ours"] += 1
                what.append("our evaluation of the query under our model: %s" % r["eval"])
            if zr["model"] == "unsat":
                counts["invalid_z3"] += 1
                what.append("z3 rejects our model")
            elif zr["model"] != "sat":
                counts["unchecked"] += 1
        wrong = bool(what)
        if a in ("error", "unknown"):
            # Not wrong, but worth a look: kept beside the failures.
            what.append("%s: %s" % (a, r["reason"]))
        if what:
            failures.append((path, what, r, wrong))
    failing = {f[0] for f in failures}
    for path in files:
        if path not in failing:
            os.remove(path)
    return counts, failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--mix", action="append", choices=MIXES)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--timeout", type=int, default=10)
    ap.add_argument("--keep", default="differential-failures")
    ap.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                    help="a solver option for ours, e.g. theory.la.dl_enabled=true")
    args = ap.parse_args()
    if shutil.which("z3") is None:
        sys.exit("z3 is not installed (apt-get install z3)")
    mixes = args.mix or MIXES
    args.options = [w for o in args.option for w in ("-o", o)]
    # The driver checks the options without a script to decide.
    probe = subprocess.run([os.path.join(args.build, "bench", "smtlib_check")] + args.options,
                           capture_output=True, text=True)
    if probe.returncode != 0:
        sys.exit(probe.stderr.strip())
    failed = False
    print("%-9s %7s %6s %6s %7s %5s %13s %12s %10s %10s %9s" % (
        "mix", "scripts", "sat", "unsat", "unknown", "error", "contradicting",
        "invalid-ours", "invalid-z3", "z3-unknown", "unchecked"))
    with tempfile.TemporaryDirectory() as work:
        # A copy of the driver, so that a rebuild during the run changes nothing.
        args.driver = os.path.join(work, "smtlib_check")
        shutil.copy(os.path.join(args.build, "bench", "smtlib_check"), args.driver)
        for mix in mixes:
            seeds = list(range(args.seed, args.seed + args.count))
            batches = [seeds[i:i + BATCH] for i in range(0, len(seeds), BATCH)]
            total = None
            kept = []
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                for counts, failures in pool.map(lambda b: run_batch(args, mix, b, work), batches):
                    total = counts if total is None else {k: total[k] + counts[k] for k in total}
                    for path, what, r, wrong in failures:
                        failed = failed or wrong
                        os.makedirs(args.keep, exist_ok=True)
                        dest = os.path.join(args.keep, os.path.basename(path))
                        shutil.copy(path, dest)
                        with open(dest + ".why", "w") as f:
                            f.write("\n".join(what) + "\n")
                            for t, v in r.get("values", []):
                                f.write("value %s = %s\n" % (t, v))
                        kept.append((os.path.basename(path), what))
            print("%-9s %7d %6d %6d %7d %5d %13d %12d %10d %10d %9d" % (
                mix, len(seeds), total["sat"], total["unsat"], total["unknown"], total["error"],
                total["contradiction"], total["invalid_ours"], total["invalid_z3"],
                total["z3_unknown"], total["unchecked"]), flush=True)
            for name, what in kept[:20]:
                print("  %s: %s" % (name, "; ".join(what)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
