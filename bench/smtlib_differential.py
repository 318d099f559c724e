#!/usr/bin/env python3
"""Seeded random SMT-LIB v2 formulas decided by ours and by z3, compared.

  smtlib_differential.py BUILD_DIR [--count N] [--jobs J] [--mix NAME]...
                         [--seed S] [--keep DIR] [--timeout SECONDS]
                         [--grace SECONDS] [--option NAME=VALUE]...

For every mix (QF_UF, QF_LIA, QF_LRA, QF_IDL, QF_RDL, QF_UFLIA, QF_UFLRA,
QF_UFIDL, UFBOOL: UF+LIA whose functions also take Boolean arguments, and
ARRBOOL: UFBOOL with arrays over Boolean indices and elements, both decided
by ours with "allow_bool_function_args" on; QF_FP: floating point over the
formats (2,3), (3,5), (3,8) and Float16 with RoundingMode variables; QF_BVFP:
the same with bit-vector words converted to and from floating point; BVTOFP:
words of every width from 1 to 16 converted (to_fp, to_fp_unsigned) into
those formats under the four modes ours has and compared with the values
where a conversion overflows or rounds, read as QF_BVFP; QF_BV,
QF_UFBV, QF_ABV and QF_AUFBV, whose arrays have bit-vector indices and
elements, also of another width; FPINT and FPINTNP: QF_FP scripts decided by
the interval solver ("theory.fp.mode" 2), with and without top-level
propagation, made of what it narrows and full of RoundingMode variables
(fixed by top-level equalities, inside if-then-else, rounding real literals);
and INCLIA: incremental QF_LIA scripts with
push, pop and several check-sat, rich in div, mod and ite, whose assertions
are often first sent down by a check inside a backtrack point and checked
again after its pop; QF_NIA and QF_NRA: products of terms, with div and mod
(QF_NIA) or / (QF_NRA) by any term and atoms that often pin a variable to 0,
so that divisions by zero, which the standard leaves open, take part; NRAT:
QF_NRA with exp, sin, pi and powers (roots and others), decided by z3 as
(^ euler x), (^ x y) under the logic ALL, where a satisfiable answer of
ours has no model and must refuse it with its reason ("unimplemented: model
generation with transcendental functions" or "... with irrational roots";
counted as refused, not as invalid); ARRFUN: QF_AUFLIA with functions
over arrays (G from Int to arrays, F from arrays to Int) and arrays of
arrays, reads and writes of both (run it once per "theory.arr.mode" with
--option); these five are not among the defaults; and ABVCONST: constant arrays and store equalities over
bit-vector indices of 1 to 4 bits, see below) it writes COUNT scripts,
decides each with ours through the C interface (the driver
BUILD_DIR/bench/smtlib_check) and with z3 (the Debian package, needed by this
benchmark only), and reports per mix:
  - sat and unsat answers of ours, and ours' unknowns (checks the time limit
    stopped), refusals (unknown for any other reason, such as an operation
    the engine does not decide: no disagreement) and errors;
  - overruns: checks that had not returned --grace seconds (default 5) after
    the driver's termination test asked them to stop at the time limit (the
    driver's own watchdog ends them), and late-max, the longest any check
    took to return past its time limit;
  - contradictions: ours sat where z3 says unsat, or the other way round;
  - invalid models: our own evaluation of the query under ours' model is not
    true, or z3 finds the query false once every value of ours' model is
    asserted beside it (the values of functions included, so a model that
    breaks congruence fails there too).
An incremental script counts once per check-sat, each compared with z3 on
the assertions of the levels open at that check.
Each failing script, and each one ours answered unknown or refused, is
copied to --keep (default ./differential-failures) with what went wrong.
The exit code is 1 when an answer contradicts z3, a model is invalid or a
check overran its stop request.

Floating point. The floating-point mixes are decided by ours under the
SMT-LIB semantics of the results the standard leaves open (the minimum and
maximum of two zeros of opposite signs, "theory.fp.minmax_zero_mode" 4, and
conversions to bit-vectors out of range, "theory.fp.to_bv_overflow_mode"
1), which the options give (an --option of the same name overrides them:
with ours' own conventions for these results its models still have to hold,
but its answers may then differ from the peers' by design); ours has no
roundNearestTiesToAway, so the peers are told that no RoundingMode variable
takes it (the lines of a script that begin with ";peer " are comments for
ours and assertions for the peers). Every model of ours is also evaluated on the ground by
bench/smtlib_fp_eval.py (exact arithmetic, rounded by the IEEE rules):
a model it refutes is invalid ("invalid-ground"). Where z3 disagrees with
ours, the ground decides when it can: ours sat with a model that holds, or
ours unsat while z3's own model of the script is false on the ground, is a
fault of z3 ("z3-faults"; kept for a look, not a failure of the run). When
the truth hangs on an unspecified result, cvc5 (--fp-exp, when installed) is
asked instead, and a fault of z3 is one where cvc5 sides with ours.

Constant arrays over bit-vector indices (ABVCONST). Free arrays, constant
arrays of numerals and of variables and store chains over both, equated
and told apart (a constant array against a store chain above all), with
reads and element atoms, from indices of 1 to 4 bits to elements of 1 to 4
bits: so few indices that writes can name every one. The peers are no
judges here (z3 answers sat where an index of a free array would need two
values, cvc5 refuses such chains), so the harness reads each script
without arrays, an array being a row of one element per index value, and
takes z3's answer to that pure bit-vector script as the truth; scripts of
at most 10 free bits are also decided by trying every value, and a
disagreement of the two is reported. Our models are evaluated on the
ground ("invalid-ground"); z3's answer to the script as written is only
compared with the truth ("z3-faults", not a failure). Each script runs in
a driver of its own: a run still going STOP_GRACE seconds after its stop
request (the time limit) is ended and counted, and the longest run is
reported.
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
import time

import smtlib_fp_eval

MIXES = ["QF_UF", "QF_LIA", "QF_LRA", "QF_IDL", "QF_RDL", "QF_UFLIA", "QF_UFLRA", "QF_UFIDL",
         "UFBOOL", "ARRBOOL", "QF_FP", "QF_BVFP", "BVTOFP", "QF_BV", "QF_UFBV", "QF_ABV",
         "QF_AUFBV", "FPINT", "FPINTNP", "ABVCONST"]
# Mixes run only when asked for by --mix.
EXTRA_MIXES = ["INCLIA", "QF_NIA", "QF_NRA", "NRAT", "ARRFUN"]
NL_MIXES = ("QF_NIA", "QF_NRA", "NRAT")
# What ours may answer for a satisfiable NRAT script instead of a model.
NRAT_REFUSALS = ("unimplemented: model generation with transcendental functions",
                 "unimplemented: model generation with irrational roots")
FP_MIXES = ("QF_FP", "QF_BVFP", "BVTOFP", "FPINT", "FPINTNP")
# QF_FP scripts for the interval solver, with and without top-level
# propagation.
FP_INTERVAL_MIXES = ("FPINT", "FPINTNP")
BV_MIXES = ("QF_BV", "QF_UFBV", "QF_ABV", "QF_AUFBV")
# Mixes the harness reads without arrays, and judges by that reading.
GROUND_MIXES = ("ABVCONST",)
# Mixes that are not logic names: the logic their scripts declare, and the
# options ours needs to read them (or to decide them by the standard's
# semantics where it leaves a result open).
MIX_LOGIC = {"UFBOOL": "QF_UFLIA", "ARRBOOL": "QF_AUFLIA", "INCLIA": "QF_LIA", "NRAT": "QF_NRA",
             "ARRFUN": "QF_AUFLIA"}
FP_OPEN_RESULTS = ["-o", "theory.fp.minmax_zero_mode=4", "-o", "theory.fp.to_bv_overflow_mode=1"]
MIX_OPTIONS = {"UFBOOL": ["-o", "allow_bool_function_args=true"],
               "ARRBOOL": ["-o", "allow_bool_function_args=true"],
               "QF_FP": FP_OPEN_RESULTS, "QF_BVFP": FP_OPEN_RESULTS,
               "FPINT": FP_OPEN_RESULTS + ["-o", "theory.fp.mode=2"],
               "FPINTNP": FP_OPEN_RESULTS + ["-o", "theory.fp.mode=2",
                                             "-o", "preprocessor.toplevel_propagation=false"]}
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


class ArrFunGen(Gen):
    """QF_AUFLIA with functions over arrays, G : Int -> (Array Int Int) and
    F : (Array Int Int) -> Int, and arrays of arrays m0, m1 : (Array Int
    (Array Int Int)): reads of applications of G, applications of F to
    writes, writes into arrays of arrays and equalities between all of
    them."""

    def __init__(self, mix, rng):
        Gen.__init__(self, "QF_LIA", rng)
        self.mix = mix

    def declarations(self):
        out = ["(set-logic QF_AUFLIA)"]
        out += ["(declare-fun i%d () Int)" % k for k in range(4)]
        out += ["(declare-fun a%d () (Array Int Int))" % k for k in range(3)]
        out += ["(declare-fun m%d () (Array Int (Array Int Int)))" % k for k in range(2)]
        out.append("(declare-fun G (Int) (Array Int Int))")
        out.append("(declare-fun F ((Array Int Int)) Int)")
        return "".join(out)

    def int_leaf(self):
        return self.rng.choice(["i0", "i1", "i2", "i3", "0", "1", "3", "(- 2)"])

    def int_term(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.4:
            return self.int_leaf()
        if r < 0.6:
            return "(select %s %s)" % (self.arr_term(depth - 1), self.int_term(depth - 1))
        if r < 0.75:
            return "(F %s)" % self.arr_term(depth - 1)
        if r < 0.85:
            return "(select (select %s %s) %s)" % (self.nest_term(depth - 1), self.int_leaf(),
                                                   self.int_leaf())
        return "(+ %s %s)" % (self.int_term(depth - 1), self.int_leaf())

    def arr_term(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.3:
            return self.rng.choice(["a0", "a1", "a2", "(G %s)" % self.int_leaf()])
        if r < 0.6:
            return "(store %s %s %s)" % (self.arr_term(depth - 1), self.int_term(depth - 1),
                                         self.int_term(depth - 1))
        if r < 0.75:
            return "(G %s)" % self.int_term(depth - 1)
        return "(select %s %s)" % (self.nest_term(depth - 1), self.int_term(depth - 1))

    def nest_term(self, depth):
        if depth <= 0 or self.rng.random() < 0.35:
            return self.rng.choice(["m0", "m1"])
        return "(store %s %s %s)" % (self.nest_term(depth - 1), self.int_term(depth - 1),
                                     self.arr_term(depth - 1))

    def atom(self):
        r = self.rng.random()
        if r < 0.3:
            return "(= %s %s)" % (self.int_term(2), self.int_term(2))
        if r < 0.45:
            return "(%s %s %s)" % (self.rng.choice(["<", "<="]), self.int_term(2), self.int_term(1))
        if r < 0.55:
            return "(distinct %s %s %s)" % (self.int_leaf(), self.int_term(2), self.int_leaf())
        if r < 0.85:
            return "(= %s %s)" % (self.arr_term(2), self.arr_term(2))
        return "(= %s %s)" % (self.nest_term(2), self.nest_term(2))

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.5:
            return self.atom()
        if r < 0.65:
            return "(not %s)" % self.formula(depth - 1)
        return "(%s %s %s)" % (self.rng.choice(["and", "or", "or", "=>"]),
                               self.formula(depth - 1), self.formula(depth - 1))

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(2) for _ in range(self.rng.randint(2, 7)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


class IncGen(Gen):
    """One incremental script: a command a line, as the driver reads it."""

    # Asserts (a), pushes (p), pops (P) and checks (c): level-0 assertions
    # first sent down by the check inside a point, then checked after its
    # pop; a third of the commands are drawn at random instead.
    PLAN = "aapcPac" "apacPac" "aapcP" "ac"

    def __init__(self, mix, rng):
        Gen.__init__(self, "QF_LIA", rng)
        self.mix = mix

    def fresh_term(self, depth):
        r = self.rng.random()
        if depth > 0 and r < 0.3:
            op = self.rng.choice(["div", "mod"])
            d = self.rng.choice([2, 3, 4, 5, -2, -3])
            return "(%s %s %s)" % (op, self.term(depth - 1), num(d))
        if depth > 0 and r < 0.4:
            # A comparison of leaves: conditions do not nest terms again.
            cond = "(%s %s %s)" % (self.rng.choice(["<=", "<", "="]), self.leaf(), self.leaf())
            return "(ite %s %s %s)" % (cond, self.term(depth - 1), self.term(depth - 1))
        if r < 0.5:
            return num(self.rng.choice([self.rng.randint(-8, 8), self.rng.randint(-120, 120)]))
        return Gen.fresh_term(self, depth)

    def commands(self):
        """The script's commands and, per check, the assertions open there."""
        out = []
        checks = []
        levels = [[]]
        for planned in self.PLAN:
            op = self.rng.choice("aapPc") if self.rng.random() < 0.33 else planned
            if op == "a":
                f = self.formula(self.rng.randint(0, 2))
                levels[-1].append(f)
                out.append("(assert %s)" % f)
            elif op == "p":
                levels.append([])
                out.append("(push 1)")
            elif op == "P" and len(levels) > 1:
                levels.pop()
                out.append("(pop 1)")
            elif op == "c":
                out.append("(check-sat)")
                checks.append([f for level in levels for f in level])
        return out, checks

    def script(self):
        commands, self.checks = self.commands()
        decls = self.declarations().replace(")(", ")\n(")
        return decls + "\n" + "\n".join(commands) + "\n"


class NlGen(Gen):
    """One non-linear script: products of terms, and in QF_NIA div and mod,
    in QF_NRA and NRAT / by any term, so that divisors meet 0 (atoms that
    pin a variable to 0 or 1 are frequent); NRAT adds exp, sin, pi and
    powers (roots and others)."""

    def __init__(self, mix, rng):
        Gen.__init__(self, "QF_LIA" if mix == "QF_NIA" else "QF_LRA", rng)
        self.mix = mix
        self.nvars = rng.randint(2, 4)
        self.vars = ["x%d" % i for i in range(self.nvars)]

    def divisor(self, depth):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice(self.vars)
        if r < 0.7:
            return "(- %s %s)" % (self.rng.choice(self.vars), self.rng.choice(self.vars))
        return self.term(depth - 1)

    def fresh_term(self, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.3:
            return self.leaf()
        a = lambda: self.term(depth - 1)
        if r < 0.45:
            return "(* %s %s)" % (a(), a())
        if r < 0.6:
            if self.sort == "Int":
                return "(%s %s %s)" % (rng.choice(["div", "mod"]), a(), self.divisor(depth))
            return "(/ %s %s)" % (a(), self.divisor(depth))
        if self.mix == "NRAT" and r < 0.68:
            k = rng.random()
            if k < 0.25:
                return "(exp %s)" % a()
            if k < 0.45:
                return "(sin %s)" % a()
            if k < 0.55:
                return "pi"
            return "(pow %s %s)" % (a(), rng.choice(["0.5", "(/ 1 3)", "2.5", "1.5", "0.25"]))
        if r < 0.8:
            return "(+ %s %s)" % (a(), a())
        if r < 0.88:
            return "(- %s %s)" % (a(), a())
        if r < 0.93 and self.sort == "Int":
            return "(abs %s)" % a()
        return "(ite %s %s %s)" % (self.atom(), a(), a())

    def atom(self):
        rng = self.rng
        if rng.random() < 0.2:
            return "(= %s %s)" % (rng.choice(self.vars), self.const() if rng.random() < 0.3
                                  else rng.choice(["0", "1", "(- 1)"]))
        op = rng.choice(["<=", "<", ">=", ">", "=", "=", "distinct"])
        return "(%s %s %s)" % (op, self.term(2), self.term(2))

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(2) for _ in range(self.rng.randint(2, 4)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


def nrat_for_peers(text):
    """An NRAT script as z3 reads it: exp x as e^x, pow as ^, and a logic in
    which z3 knows them."""
    text = text.replace("(set-logic QF_NRA)", "(set-logic ALL)", 1)
    return text.replace("(exp ", "(^ euler ").replace("(pow ", "(^ ")





# Floating point ---------------------------------------------------------------
# Formats as SMT-LIB writes them: exponent bits, significand bits with the
# hidden one.
FP_FORMATS = [(2, 3), (3, 5), (3, 8), (5, 11)]
ROUNDING = ["RNE", "RTZ", "RTP", "RTN", "roundNearestTiesToEven", "roundTowardZero",
            "roundTowardPositive", "roundTowardNegative"]
REALS = ["0.3", "(- 1.5)", "(/ 1 3)", "1000.0", "0.0009765625", "(- 0.1)", "2.5"]


def fp_sort(f):
    return "(_ FloatingPoint %d %d)" % f


def fp_bits(f, sign, exp, frac):
    eb, sb = f
    return "(fp #b%d #b%s #b%s)" % (sign, format(exp, "0%db" % eb), format(frac, "0%db" % (sb - 1)))


class FpGen:
    """One random floating-point script, with bit-vector words in QF_BVFP."""

    def __init__(self, mix, rng):
        self.rng = rng
        self.bv = mix == "QF_BVFP"
        self.formats = rng.sample(FP_FORMATS, rng.choice([1, 1, 2]))
        # Variables by format, named after the format's place.
        self.vars = {f: ["%s%d" % ("xy"[k], i) for i in range(rng.randint(2, 3))]
                     for k, f in enumerate(self.formats)}
        self.rms = ["r%d" % i for i in range(rng.randint(1, 2))]
        # Words: 4 and 8 bits, and the IEEE width of each format.
        self.words = {}
        if self.bv:
            for w in sorted({4, 8} | {eb + sb for eb, sb in self.formats}):
                self.words[w] = ["w%d_%d" % (w, i) for i in range(rng.randint(1, 2))]

    def declarations(self):
        out = ["(set-logic %s)" % ("QF_BVFP" if self.bv else "QF_FP")]
        for f in self.formats:
            out += ["(declare-fun %s () %s)" % (v, fp_sort(f)) for v in self.vars[f]]
        for r in self.rms:
            out.append("(declare-fun %s () RoundingMode)" % r)
            # Ours has no roundNearestTiesToAway: the peers leave it out.
            out.append("\n;peer (assert (not (= %s roundNearestTiesToAway)))\n" % r)
        for w in sorted(self.words):
            out += ["(declare-fun %s () (_ BitVec %d))" % (v, w) for v in self.words[w]]
        return "".join(out)

    def rounding(self):
        r = self.rng.random()
        if r < 0.4:
            return self.rng.choice(self.rms)
        if r < 0.45:
            return "(ite %s %s %s)" % (self.atom(0), self.rng.choice(self.rms),
                                       self.rng.choice(ROUNDING))
        return self.rng.choice(ROUNDING)

    def literal(self, f):
        eb, sb = f
        rng = self.rng
        top, m = (1 << eb) - 1, (1 << (sb - 1)) - 1
        sign = rng.randint(0, 1)
        k = rng.randint(0, 11)
        if k == 0:
            return "(_ %s %d %d)" % (rng.choice(["+zero", "-zero", "+oo", "-oo", "NaN"]), eb, sb)
        if k == 1:
            return fp_bits(f, sign, 0, 1)  # smallest subnormal
        if k == 2:
            return fp_bits(f, sign, 0, m)  # largest subnormal
        if k == 3:
            return fp_bits(f, sign, 1, 0)  # smallest normal
        if k == 4:
            return fp_bits(f, sign, top - 1, m)  # largest finite
        if k == 5:
            return fp_bits(f, sign, (1 << (eb - 1)) - 1, 0)  # one
        if k == 6:
            return "((_ to_fp %d %d) %s %s)" % (eb, sb, self.rng.choice(ROUNDING), rng.choice(REALS))
        return fp_bits(f, sign, rng.randint(0, top), rng.randint(0, m))

    def fp_term(self, f, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.3:
            return rng.choice(self.vars[f]) if f in self.vars and rng.random() < 0.7 else self.literal(f)
        a = lambda: self.fp_term(f, depth - 1)
        eb, sb = f
        if r < 0.5:
            op = rng.choice(["fp.add", "fp.sub", "fp.mul", "fp.div"])
            return "(%s %s %s %s)" % (op, self.rounding(), a(), a())
        if r < 0.58:
            return "(%s %s %s)" % (rng.choice(["fp.sqrt", "fp.roundToIntegral"]), self.rounding(), a())
        if r < 0.64:
            return "(%s %s)" % (rng.choice(["fp.neg", "fp.abs"]), a())
        if r < 0.7:
            return "(%s %s %s)" % (rng.choice(["fp.min", "fp.max"]), a(), a())
        if r < 0.76:
            return "(ite %s %s %s)" % (self.atom(depth - 1), a(), a())
        if not self.bv or r < 0.88:
            # From another format: a declared one, or any of the formats.
            g = rng.choice(self.formats + FP_FORMATS)
            if g == f:
                g = rng.choice(FP_FORMATS)
            return "((_ to_fp %d %d) %s %s)" % (eb, sb, self.rounding(), self.fp_term(g, depth - 1))
        k = rng.randint(0, 2)
        if k == 0:
            return "((_ to_fp %d %d) %s)" % (eb, sb, self.bv_term(eb + sb, depth - 1))
        w = rng.choice([4, 8])
        kind = "to_fp" if k == 1 else "to_fp_unsigned"
        return "((_ %s %d %d) %s %s)" % (kind, eb, sb, self.rounding(), self.bv_term(w, depth - 1))

    def bv_term(self, w, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.4:
            if w in self.words and rng.random() < 0.8:
                return rng.choice(self.words[w])
            return "(_ bv%d %d)" % (rng.randint(0, (1 << w) - 1), w)
        if r < 0.55:
            return "(%s %s %s)" % (rng.choice(["bvadd", "bvsub", "bvand"]), self.bv_term(w, depth - 1),
                                   self.bv_term(w, depth - 1))
        f = rng.choice(self.formats)
        conv = rng.choice(["fp.to_ubv", "fp.to_sbv"])
        return "((_ %s %d) %s %s)" % (conv, w, self.rounding(), self.fp_term(f, depth - 1))

    def atom(self, depth):
        rng = self.rng
        f = rng.choice(self.formats)
        t = lambda: self.fp_term(f, max(depth, 0))
        r = rng.random()
        if r < 0.3:
            pred = rng.choice(["fp.isNaN", "fp.isInfinite", "fp.isZero", "fp.isSubnormal",
                               "fp.isNormal", "fp.isNegative", "fp.isPositive"])
            return "(%s %s)" % (pred, t())
        if r < 0.75:
            op = rng.choice(["fp.eq", "fp.lt", "fp.leq", "fp.gt", "fp.geq", "=", "="])
            return "(%s %s %s)" % (op, t(), t())
        if r < 0.8 or not self.bv:
            if rng.random() < 0.5:
                return "(= %s %s)" % (self.rng.choice(self.rms), self.rounding())
            return "(%s %s)" % (rng.choice(["fp.isZero", "fp.isSubnormal", "fp.isNegative"]), t())
        w = rng.choice(sorted(self.words))
        op = rng.choice(["=", "=", "bvult", "bvsle"])
        return "(%s %s %s)" % (op, self.bv_term(w, max(depth, 1)), self.bv_term(w, max(depth, 1)))

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.5:
            return self.atom(2)
        if r < 0.6:
            return "(not %s)" % self.formula(depth - 1)
        op = self.rng.choice(["and", "or", "or", "=>", "xor"])
        return "(%s %s %s)" % (op, self.formula(depth - 1), self.formula(depth - 1))

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(2) for _ in range(self.rng.randint(1, 4)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


class BvToFpGen(FpGen):
    """One random script of conversions from bit-vector words of widths 1 to
    16 into floating point ((2,3), (3,5), (3,8) and Float16), signed and
    unsigned, under every mode: the converted values compared with the
    format's edges (the largest finite value, the infinities, the zeros,
    the smallest subnormal and normal values, one and the powers of two),
    with each other, classified, and the words bounded."""

    MODES = ["RNE", "RTZ", "RTP", "RTN", "roundNearestTiesToEven", "roundTowardZero",
             "roundTowardPositive", "roundTowardNegative"]

    def __init__(self, mix, rng):
        self.rng = rng
        self.bv = True
        self.formats = rng.sample(FP_FORMATS, rng.choice([1, 1, 2]))
        self.vars = {f: ["x%d_%d" % (k, i) for i in range(rng.randint(0, 1))]
                     for k, f in enumerate(self.formats)}
        self.rms = ["r%d" % i for i in range(rng.randint(1, 2))]
        widths = sorted({rng.randint(1, 16) for _ in range(rng.randint(1, 3))})
        self.words = {w: ["w%d_%d" % (w, i) for i in range(rng.randint(1, 2))] for w in widths}

    def rounding(self):
        if self.rng.random() < 0.35:
            return self.rng.choice(self.rms)
        return self.rng.choice(self.MODES)

    def word_literal(self, w):
        rng = self.rng
        v = rng.choice([0, 1, (1 << w) - 1, 1 << (w - 1), (1 << (w - 1)) - 1,
                        1 << rng.randrange(w), rng.randrange(1 << w)])
        return "(_ bv%d %d)" % (v, w)

    def word(self, w, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.6:
            return rng.choice(self.words[w]) if rng.random() < 0.9 else self.word_literal(w)
        if r < 0.85:
            op = rng.choice(["bvadd", "bvsub", "bvand"])
            return "(%s %s %s)" % (op, self.word(w, depth - 1), self.word_literal(w))
        return "(%s %s)" % (rng.choice(["bvneg", "bvnot"]), self.word(w, depth - 1))

    def edge(self, f):
        """A value of the format where conversions overflow or lose bits."""
        eb, sb = f
        rng = self.rng
        top, m = (1 << eb) - 1, (1 << (sb - 1)) - 1
        sign = rng.randint(0, 1)
        k = rng.randint(0, 8)
        if k == 0:
            return "(_ %s %d %d)" % (rng.choice(["+zero", "-zero", "+oo", "-oo", "NaN"]), eb, sb)
        if k <= 2:
            return fp_bits(f, sign, top - 1, m)  # largest finite
        if k == 3:
            return fp_bits(f, sign, top - 1, rng.randint(0, m))  # the top binade
        if k == 4:
            return fp_bits(f, sign, 0, rng.choice([1, m]))  # a subnormal
        if k == 5:
            return fp_bits(f, sign, (1 << (eb - 1)) - 1, 0)  # one
        if k == 6:
            # A power of two a word reaches, or a value just beside it.
            return fp_bits(f, sign, rng.randint(1 << (eb - 1), top - 1), rng.choice([0, 1, m]))
        return fp_bits(f, sign, rng.randint(0, top), rng.randint(0, m))

    def conversion(self, f, depth=1):
        rng = self.rng
        eb, sb = f
        w = rng.choice(sorted(self.words))
        kind = rng.choice(["to_fp", "to_fp_unsigned"])
        t = "((_ %s %d %d) %s %s)" % (kind, eb, sb, self.rounding(), self.word(w, 2))
        r = rng.random()
        if depth <= 0 or r < 0.75:
            return t
        if r < 0.85:
            return "(%s %s)" % (rng.choice(["fp.neg", "fp.abs"]), t)
        if r < 0.93:
            op = rng.choice(["fp.add", "fp.sub", "fp.mul"])
            return "(%s %s %s %s)" % (op, self.rounding(), t, self.conversion(f, depth - 1))
        # Through another format and back: both conversions round.
        g = rng.choice([g for g in FP_FORMATS if g != f])
        return "((_ to_fp %d %d) %s ((_ to_fp %d %d) %s %s))" % (eb, sb, self.rounding(), g[0], g[1],
                                                                self.rounding(), t)

    def fp_operand(self, f):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            return self.edge(f)
        if r < 0.6 and self.vars[f]:
            return rng.choice(self.vars[f])
        return self.conversion(f, 0)

    def atom(self):
        rng = self.rng
        f = rng.choice(self.formats)
        r = rng.random()
        if r < 0.5:
            op = rng.choice(["fp.eq", "fp.lt", "fp.leq", "fp.gt", "fp.geq", "=", "=", "="])
            return "(%s %s %s)" % (op, self.conversion(f), self.fp_operand(f))
        if r < 0.75:
            pred = rng.choice(["fp.isInfinite", "fp.isInfinite", "fp.isZero", "fp.isNormal",
                               "fp.isSubnormal", "fp.isNegative", "fp.isPositive", "fp.isNaN"])
            return "(%s %s)" % (pred, self.conversion(f))
        if r < 0.92:
            w = rng.choice(sorted(self.words))
            op = rng.choice(["=", "bvult", "bvule", "bvslt", "bvsle"])
            return "(%s %s %s)" % (op, self.word(w, 1), self.word_literal(w))
        return "(= %s %s)" % (rng.choice(self.rms), rng.choice(self.MODES))

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.55:
            return self.atom()
        if r < 0.65:
            return "(not %s)" % self.formula(depth - 1)
        op = self.rng.choice(["and", "or", "or", "=>", "xor"])
        return "(%s %s %s)" % (op, self.formula(depth - 1), self.formula(depth - 1))


class FpIntervalGen(FpGen):
    """One QF_FP script for the interval solver ("theory.fp.mode" 2): only
    what interval propagation narrows (arithmetic, square root, negation,
    conversions between formats, if-then-else, the comparisons and the
    classifications it decides), and RoundingMode variables everywhere: as
    operands, inside if-then-else, fixed by (= r RTN)-style assertions (so
    that top-level propagation replaces them) and in conversions of real
    literals, whose rounding then hangs on the variable's value."""

    def __init__(self, mix, rng):
        FpGen.__init__(self, "QF_FP", rng)

    def rounding(self):
        r = self.rng.random()
        if r < 0.55:
            return self.rng.choice(self.rms)
        if r < 0.65:
            return "(ite %s %s %s)" % (self.atom(0), self.rng.choice(self.rms),
                                       self.rng.choice(ROUNDING))
        return self.rng.choice(ROUNDING)

    def real_literal(self):
        """A decimal of 1 to 4 digits scaled by 10^-7 .. 10^3: values that
        fall between two values of the small formats, below their least
        subnormal or beyond their largest finite value."""
        rng = self.rng
        digits = rng.randint(1, 9999)
        scale = rng.randint(-7, 3)
        if scale >= 0:
            text = "%d.0" % (digits * 10 ** scale)
        else:
            whole, frac = divmod(digits, 10 ** -scale)
            text = "%d.%0*d" % (whole, -scale, frac)
        return "(- %s)" % text if rng.random() < 0.3 else text

    def literal(self, f):
        if self.rng.random() < 0.3:
            eb, sb = f
            return "((_ to_fp %d %d) %s %s)" % (eb, sb, self.rounding(), self.real_literal())
        return FpGen.literal(self, f)

    def fp_term(self, f, depth):
        rng = self.rng
        r = rng.random()
        if depth <= 0 or r < 0.3:
            return rng.choice(self.vars[f]) if f in self.vars and rng.random() < 0.7 else self.literal(f)
        a = lambda: self.fp_term(f, depth - 1)
        eb, sb = f
        if r < 0.55:
            op = rng.choice(["fp.add", "fp.sub", "fp.mul", "fp.div"])
            return "(%s %s %s %s)" % (op, self.rounding(), a(), a())
        if r < 0.6:
            return "(fp.sqrt %s %s)" % (self.rounding(), a())
        if r < 0.66:
            return "(fp.neg %s)" % a()
        if r < 0.76:
            return "(ite %s %s %s)" % (self.atom(depth - 1), a(), a())
        g = rng.choice(self.formats + FP_FORMATS)
        if g == f:
            g = rng.choice(FP_FORMATS)
        return "((_ to_fp %d %d) %s %s)" % (eb, sb, self.rounding(), self.fp_term(g, depth - 1))

    def atom(self, depth):
        rng = self.rng
        f = rng.choice(self.formats)
        t = lambda: self.fp_term(f, max(depth, 0))
        r = rng.random()
        if r < 0.3:
            pred = rng.choice(["fp.isNaN", "fp.isInfinite", "fp.isZero", "fp.isSubnormal",
                               "fp.isNormal"])
            return "(%s %s)" % (pred, t())
        if r < 0.8:
            op = rng.choice(["fp.eq", "fp.lt", "fp.leq", "fp.gt", "fp.geq", "=", "="])
            return "(%s %s %s)" % (op, t(), t())
        return "(= %s %s)" % (rng.choice(self.rms), self.rounding())

    def script(self):
        rng = self.rng
        asserts = []
        # A variable fixed at the top, where top-level propagation replaces
        # it by its value, or beside other assertions inside a disjunction.
        for r in self.rms:
            k = rng.random()
            mode = rng.choice(ROUNDING)
            if k < 0.5:
                asserts.append("(assert (= %s %s))" % (r, mode))
            elif k < 0.65:
                asserts.append("(assert (or (= %s %s) %s))" % (r, mode, self.formula(1)))
        asserts += ["(assert %s)" % self.formula(2) for _ in range(rng.randint(1, 3))]
        rng.shuffle(asserts)
        return self.declarations() + "\n" + "".join(asserts) + "\n(check-sat)\n"


def z3_model_holds(text, timeout):
    """Whether z3's own model of a script it finds satisfiable makes the
    script true on the ground: None when z3 gives none or the truth hangs
    on an unspecified result."""
    names = smtlib_fp_eval.declared_constants(text)
    if not names:
        return None
    script = peer_text(text).replace("(check-sat)", "") + "(check-sat)(get-value (%s))" % " ".join(names)
    try:
        p = subprocess.run(["z3", "-T:%d" % timeout, "-in"], input=script, capture_output=True,
                           text=True, timeout=timeout + 5)
    except subprocess.TimeoutExpired:
        return None
    out = smtlib_fp_eval.parse(p.stdout)
    if len(out) < 2 or out[0] != "sat" or not isinstance(out[1], list):
        return None
    show = lambda t: t if isinstance(t, str) else "(%s)" % " ".join(show(u) for u in t)
    values = [(pair[0], show(pair[1])) for pair in out[1] if isinstance(pair, list) and len(pair) == 2]
    return smtlib_fp_eval.holds(text, values)


def peer_text(text):
    """A script as the peers read it: the ";peer " lines are theirs."""
    return text.replace("\n;peer ", "\n")


def cvc5_answer(script, timeout):
    """cvc5's answer (experimental floating point, any format) to a script, or
    None when cvc5 is not installed or gives none."""
    if shutil.which("cvc5") is None:
        return None
    # Its logics without arithmetic refuse the real literals of to_fp.
    script = re.sub(r"\(set-logic [A-Z_]+\)", "(set-logic ALL)", script, count=1)
    try:
        p = subprocess.run(["cvc5", "--fp-exp", "--tlimit=%d" % (timeout * 1000), "--lang=smt2"],
                           input=script, capture_output=True, text=True, timeout=timeout + 5)
    except subprocess.TimeoutExpired:
        return None
    lines = [l.strip() for l in p.stdout.splitlines() if l.strip() in ("sat", "unsat")]
    return lines[-1] if lines else None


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

    # The Boolean structure over the atoms is the arithmetic mixes' own.
    formula = Gen.formula

    def script(self):
        asserts = "".join("(assert %s)" % self.formula(3) for _ in range(self.rng.randint(2, 6)))
        return self.declarations() + "\n" + asserts + "\n(check-sat)\n"


# Constant arrays over bit-vector indices ------------------------------------
class ConstArrayGen:
    """One random script over arrays from bit-vectors of 1 to 4 bits to
    bit-vectors of 1 to 4 bits: free arrays, constant arrays of numerals and
    of variables, store chains over both, equalities and disequalities of
    such arrays (store equalities above all), reads and element atoms. The
    scripts are kept as trees, so that they can be read in full without
    arrays: an array over 2^w indices is a row of 2^w elements."""

    def __init__(self, mix, rng):
        self.rng = rng
        self.iw = rng.choice([1, 1, 2, 2, 3, 4])
        self.ew = rng.choice([1, 2, 3, 4, 4])
        self.arrays = ["m%d" % i for i in range(rng.choice([1, 1, 2, 2, 3]))]
        self.indices = ["i%d" % i for i in range(rng.randint(1, 3))]
        self.elems = ["v%d" % i for i in range(rng.randint(1, 3))]
        self.bools = ["p%d" % i for i in range(rng.randint(0, 1))]
        self.asserts = []

    def sort(self):
        return "(Array (_ BitVec %d) (_ BitVec %d))" % (self.iw, self.ew)

    def declarations(self):
        # z3 takes constant arrays only under the logic ALL.
        out = ["(set-logic ALL)"]
        out += ["(declare-fun %s () %s)" % (a, self.sort()) for a in self.arrays]
        out += ["(declare-fun %s () (_ BitVec %d))" % (i, self.iw) for i in self.indices]
        out += ["(declare-fun %s () (_ BitVec %d))" % (v, self.ew) for v in self.elems]
        out += ["(declare-fun %s () Bool)" % p for p in self.bools]
        return "".join(out)

    # Trees: (kind, ...) with kind var, num, store, const, select, ite,
    # bvadd, bvnot, =, distinct, bvult, not, and, or, =>.
    def index(self):
        r = self.rng.random()
        if r < 0.45:
            return ("var", self.rng.choice(self.indices))
        if r < 0.9:
            return ("num", self.rng.randrange(1 << self.iw), self.iw)
        return ("bvnot", ("var", self.rng.choice(self.indices)))

    def elem(self, depth):
        r = self.rng.random()
        if r < 0.35:
            return ("var", self.rng.choice(self.elems))
        if r < 0.7 or depth <= 0:
            return ("num", self.rng.randrange(1 << self.ew), self.ew)
        if r < 0.9:
            return ("select", self.array(depth - 1), self.index())
        return ("bvadd", self.elem(depth - 1), ("num", 1, self.ew))

    def const(self):
        if self.rng.random() < 0.8:
            return ("const", ("num", self.rng.randrange(1 << self.ew), self.ew))
        return ("const", ("var", self.rng.choice(self.elems)))

    def array(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.3:
            return ("var", self.rng.choice(self.arrays))
        if r < 0.5:
            return self.const()
        if r < 0.92:
            return ("store", self.array(depth - 1), self.index(), self.elem(depth - 1))
        return ("ite", self.atom(0), self.array(depth - 1), self.array(depth - 1))

    def chain(self, base):
        """A store chain of one to four writes over `base`."""
        t = base
        for _ in range(self.rng.choice([1, 1, 2, 2, 3, 4])):
            t = ("store", t, self.index(), self.elem(0))
        return t

    def atom(self, depth):
        rng = self.rng
        r = rng.random()
        if self.bools and r < 0.05:
            return ("var", rng.choice(self.bools))
        if r < 0.5 or depth <= 0 and r < 0.6:
            # A constant array against a store chain over a free array or
            # another constant array, or two such chains.
            a = self.const() if rng.random() < 0.6 else self.chain(self.const())
            b = self.chain(("var", rng.choice(self.arrays)) if rng.random() < 0.75 else self.const())
            if rng.random() < 0.3:
                a = self.chain(("var", rng.choice(self.arrays)))
            return (rng.choice(["=", "=", "=", "distinct"]), a, b)
        if r < 0.65:
            return (rng.choice(["=", "distinct"]), self.array(2), self.array(2))
        if r < 0.85:
            return ("=", ("select", self.array(2), self.index()), self.elem(1))
        if r < 0.93:
            return (rng.choice(["=", "bvult"]), self.elem(1), self.elem(1))
        return ("=", self.index(), self.index())

    def formula(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.55:
            return self.atom(1)
        if r < 0.65:
            return ("not", self.formula(depth - 1))
        return (self.rng.choice(["and", "or", "or", "=>"]), self.formula(depth - 1),
                self.formula(depth - 1))

    def script(self):
        # Half the assertions are atoms: store equalities hold at the top.
        self.asserts = [self.atom(1) if self.rng.random() < 0.5 else self.formula(2)
                        for _ in range(self.rng.randint(1, 4))]
        return (self.declarations() + "\n"
                + "".join("(assert %s)" % self.text(f) for f in self.asserts) + "\n(check-sat)\n")

    # Printing -------------------------------------------------------------
    def is_array(self, t):
        k = t[0]
        return (k in ("store", "const") or (k == "var" and t[1] in self.arrays)
                or (k == "ite" and self.is_array(t[2])))

    def text(self, t):
        k = t[0]
        if k == "var":
            return t[1]
        if k == "num":
            return "(_ bv%d %d)" % (t[1], t[2])
        if k == "const":
            return "((as const %s) %s)" % (self.sort(), self.text(t[1]))
        op = {"select": "select", "store": "store"}.get(k, k)
        return "(%s %s)" % (op, " ".join(self.text(a) for a in t[1:]))

    def cell(self, a, c):
        """The element of array tree `a` at index value c, without arrays."""
        k = a[0]
        if k == "var":
            return "%s_%d" % (a[1], c)
        if k == "const":
            return self.flat(a[1])
        if k == "ite":
            return "(ite %s %s %s)" % (self.flat(a[1]), self.cell(a[2], c), self.cell(a[3], c))
        # A store: its element where its index is c, the base elsewhere.
        return "(ite (= %s (_ bv%d %d)) %s %s)" % (self.flat(a[2]), c, self.iw, self.flat(a[3]),
                                                    self.cell(a[1], c))

    def flat(self, t):
        """The text of a tree that is no array, with arrays read cell by cell."""
        k = t[0]
        if k in ("var", "num"):
            return self.text(t)
        if k == "select":
            out = self.cell(t[1], (1 << self.iw) - 1)
            for c in range((1 << self.iw) - 2, -1, -1):
                out = "(ite (= %s (_ bv%d %d)) %s %s)" % (self.flat(t[2]), c, self.iw,
                                                           self.cell(t[1], c), out)
            return out
        if k in ("=", "distinct") and self.is_array(t[1]):
            same = "(and true %s)" % " ".join("(= %s %s)" % (self.cell(t[1], c), self.cell(t[2], c))
                                              for c in range(1 << self.iw))
            return same if k == "=" else "(not %s)" % same
        return "(%s %s)" % (k, " ".join(self.flat(a) for a in t[1:]))

    def expanded(self):
        """The script with every array a row of elements: pure bit-vectors."""
        out = ["(set-logic QF_BV)"]
        for a in self.arrays:
            out += ["(declare-fun %s_%d () (_ BitVec %d))" % (a, c, self.ew)
                    for c in range(1 << self.iw)]
        out += ["(declare-fun %s () (_ BitVec %d))" % (i, self.iw) for i in self.indices]
        out += ["(declare-fun %s () (_ BitVec %d))" % (v, self.ew) for v in self.elems]
        out += ["(declare-fun %s () Bool)" % p for p in self.bools]
        return "".join(out) + "".join("(assert %s)" % self.flat(f) for f in self.asserts)

    # Ground evaluation ----------------------------------------------------
    def ev(self, t, env):
        k = t[0]
        if k == "var":
            return env[t[1]]
        if k == "num":
            return t[1]
        if k == "const":
            return (self.ev(t[1], env),) * (1 << self.iw)
        if k == "store":
            a = list(self.ev(t[1], env))
            a[self.ev(t[2], env)] = self.ev(t[3], env)
            return tuple(a)
        if k == "select":
            return self.ev(t[1], env)[self.ev(t[2], env)]
        if k == "ite":
            return self.ev(t[2], env) if self.ev(t[1], env) else self.ev(t[3], env)
        if k == "bvadd":
            return (self.ev(t[1], env) + self.ev(t[2], env)) % (1 << self.ew)
        if k == "bvnot":
            return (1 << self.iw) - 1 - self.ev(t[1], env)
        if k == "=":
            return self.ev(t[1], env) == self.ev(t[2], env)
        if k == "distinct":
            return self.ev(t[1], env) != self.ev(t[2], env)
        if k == "bvult":
            return self.ev(t[1], env) < self.ev(t[2], env)
        if k == "not":
            return not self.ev(t[1], env)
        if k == "and":
            return self.ev(t[1], env) and self.ev(t[2], env)
        if k == "or":
            return self.ev(t[1], env) or self.ev(t[2], env)
        return (not self.ev(t[1], env)) or self.ev(t[2], env)  # =>

    def holds(self, env):
        return all(self.ev(f, env) for f in self.asserts)

    def free_bits(self):
        return (len(self.arrays) * (1 << self.iw) * self.ew + len(self.indices) * self.iw
                + len(self.elems) * self.ew + len(self.bools))

    def brute_force(self):
        """Whether some values make the script true, by trying them all."""
        names = ([(a, "array") for a in self.arrays] + [(i, self.iw) for i in self.indices]
                 + [(v, self.ew) for v in self.elems] + [(p, 1) for p in self.bools])
        cells = 1 << self.iw

        def widths(kind):
            return [self.ew] * cells if kind == "array" else [kind]

        slots = [w for _, kind in names for w in widths(kind)]
        for n in range(1 << sum(slots)):
            vals = []
            for w in slots:
                vals.append(n & ((1 << w) - 1))
                n >>= w
            env = {}
            k = 0
            for name, kind in names:
                if kind == "array":
                    env[name] = tuple(vals[k:k + cells])
                    k += cells
                else:
                    env[name] = bool(vals[k]) if name in self.bools else vals[k]
                    k += 1
            if self.holds(env):
                return True
        return False

    def model_env(self, values):
        """Our model's values as the evaluator takes them; None for a value
        it cannot read. A constant the model leaves out takes 0."""
        env = {a: (0,) * (1 << self.iw) for a in self.arrays}
        env.update({n: 0 for n in self.indices + self.elems})
        env.update({p: False for p in self.bools})
        for name, text in values:
            if name not in env:
                continue
            v = ground_value(smtlib_fp_eval.parse(text)[0], 1 << self.iw)
            if v is None:
                return None
            env[name] = v
        return env


def ground_value(e, cells):
    """A model value: true, false, a bit-vector numeral or an array value
    (store chains over a constant array), as Python values."""
    if e in ("true", "false"):
        return e == "true"
    if isinstance(e, str):
        if e.startswith("#b"):
            return int(e[2:], 2)
        if e.startswith("#x"):
            return int(e[2:], 16)
        return None
    if len(e) == 3 and e[0] == "_" and e[1].startswith("bv"):
        return int(e[1][2:])
    if len(e) == 2 and isinstance(e[0], list) and e[0][:2] == ["as", "const"]:
        v = ground_value(e[1], cells)
        return None if v is None else (v,) * cells
    if len(e) == 4 and e[0] == "store":
        a = ground_value(e[1], cells)
        i = ground_value(e[2], cells)
        v = ground_value(e[3], cells)
        if a is None or i is None or v is None:
            return None
        a = list(a)
        a[i] = v
        return tuple(a)
    return None


# A run that has not ended this long after its stop request (the driver's
# time limit) counts as one past it, and is ended.
STOP_GRACE = 5


def run_ground_batch(args, mix, seeds, work):
    """A batch of a mix whose scripts the harness can read without arrays:
    the truth is z3's answer to that reading (pure bit-vectors, where z3 is
    sound) and, for scripts of at most 10 free bits, a search of all values;
    our models are evaluated on the ground. z3's answer to the script as
    written is compared with the truth too (a fault of z3 when it differs).
    Each script runs alone, so that a run past its stop request is seen."""
    gens = []
    for s in seeds:
        gen = ConstArrayGen(mix, random.Random("%s-%d" % (mix, s)))
        path = os.path.join(work, "%s-%d.smt2" % (mix, s))
        with open(path, "w") as f:
            f.write(gen.script())
        gens.append((path, gen))
    counts = {k: 0 for k in ("sat", "unsat", "unknown", "error", "contradiction",
                             "invalid_ours", "invalid_z3", "z3_unknown", "unchecked", "z3_fault",
                             "invalid_ground", "past_stop", "referee", "longest_ms")}
    ours = {}
    for path, _ in gens:
        start = time.monotonic()
        try:
            p = subprocess.run([args.driver, "-t", str(args.timeout)] + args.options + [path],
                               capture_output=True, text=True, timeout=args.timeout + STOP_GRACE)
            ours.update(parse_ours(p.stdout))
        except subprocess.TimeoutExpired:
            counts["past_stop"] += 1
            ours[path] = {"answer": "unknown", "eval": None, "values": [], "past_stop": True,
                          "reason": "still running %d s after its stop request" % STOP_GRACE}
        ms = int((time.monotonic() - start) * 1000)
        counts["longest_ms"] = max(counts["longest_ms"], ms)

    def z3_answers(texts):
        z3_in = "".join('(reset)(set-option :timeout %d)%s(echo "@ %d")(check-sat)'
                        % (args.timeout * 1000, t, k) for k, t in enumerate(texts))
        out = subprocess.run(["z3", "-in"], input=z3_in, capture_output=True, text=True).stdout
        answers = [None] * len(texts)
        cur = None
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("@ "):
                cur = int(line[2:])
            elif cur is not None and line in ("sat", "unsat"):
                answers[cur] = line
        return answers

    truth = z3_answers([g.expanded() for _, g in gens])
    written = z3_answers([open(p).read().replace("(check-sat)", "") for p, _ in gens])
    failures = []
    for (path, gen), t, z in zip(gens, truth, written):
        r = ours.get(path) or {"answer": "error", "reason": "driver gave no answer", "values": []}
        a = r["answer"]
        counts[a if a in counts else "error"] += 1
        what = []
        wrong = False
        if gen.free_bits() <= 10:
            found = "sat" if gen.brute_force() else "unsat"
            if t is not None and t != found:
                counts["referee"] += 1
                what.append("the search of all values says %s, z3 on the array-free script %s"
                            % (found, t))
                wrong = True
            t = found
        if t is None:
            counts["z3_unknown"] += 1
        elif z in ("sat", "unsat") and z != t:
            counts["z3_fault"] += 1
        if a in ("sat", "unsat") and t is not None and a != t:
            counts["contradiction"] += 1
            what.append("ours %s, the truth %s (z3 on the script as written: %s)" % (a, t, z))
            wrong = True
        if a == "sat":
            if r["eval"] != "true":
                counts["invalid_ours"] += 1
                what.append("our evaluation of the query under our model: %s" % r["eval"])
                wrong = True
            env = gen.model_env(r["values"])
            if env is None:
                counts["unchecked"] += 1
            elif not gen.holds(env):
                counts["invalid_ground"] += 1
                what.append("the ground evaluation refutes our model")
                wrong = True
        if a in ("error", "unknown"):
            what.append("%s: %s" % (a, r["reason"]))
            wrong = wrong or r.get("past_stop", False)
        if what:
            failures.append((path, what, r, wrong))
    failing = {f[0] for f in failures}
    for path, _ in gens:
        if path not in failing:
            os.remove(path)
    return counts, failures


def make_gen(mix, rng):
    if mix == "ARRFUN":
        return ArrFunGen(mix, rng)
    if mix == "INCLIA":
        return IncGen(mix, rng)
    if mix in BV_MIXES:
        return BvGen(mix, rng)
    if mix == "BVTOFP":
        return BvToFpGen(mix, rng)
    if mix in FP_INTERVAL_MIXES:
        return FpIntervalGen(mix, rng)
    if mix in NL_MIXES:
        return NlGen(mix, rng)
    return FpGen(mix, rng) if mix in FP_MIXES else Gen(mix, rng)


# Running -------------------------------------------------------------------
def parse_ours(text):
    """Blocks of the driver's output by file."""
    out = {}
    cur = None
    name = None
    for line in text.splitlines():
        if line.startswith("@ "):
            name = line[2:]
            cur = {"answer": None, "eval": None, "values": [], "reason": ""}
            out[name] = cur
        elif cur is None:
            continue
        elif line.startswith("check "):
            # An incremental script: one entry per check, "FILE#N".
            cur = {"answer": None, "eval": None, "values": [], "reason": ""}
            out["%s#%s" % (name, line[6:])] = cur
        elif line.startswith("answer "):
            cur["answer"] = line[7:]
        elif line.startswith("eval "):
            cur["eval"] = line[5:]
        elif line.startswith("reason "):
            cur["reason"] = line[7:]
        elif line.startswith("late "):
            cur["late"] = float(line[5:])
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


STOPPED = "user-requested termination"


def run_ours(args, mix, files):
    """Ours' blocks for `files`. The driver stops a check at the time limit
    and gives it a grace period to return; one that ignores the request
    ends with "answer overrun" and the driver with it, and the files after
    it are decided by a new driver. A driver that dies otherwise leaves an
    error for the file it was deciding, and the rest go on the same way."""
    ours = {}
    rest = list(files)
    while rest:
        # The mix's options first, so that those of the command line win.
        command = ([args.driver, "-t", str(args.timeout), "-g", str(args.grace)]
                   + MIX_OPTIONS.get(mix, []) + args.options + rest)
        try:
            p = subprocess.run(command, capture_output=True, text=True,
                               timeout=len(rest) * (args.timeout + args.grace + 60))
            out, status = p.stdout, p.returncode
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
            status = None
        ours.update(parse_ours(out))
        started = [line[2:] for line in out.splitlines() if line.startswith("@ ")]
        if status == 0 or not started and status is not None:
            break
        # The file the driver was deciding when it ended.
        last = started[-1] if started else rest[0]
        if status not in (None, 3) and (last not in ours or ours[last]["answer"] is None):
            ours[last] = {"answer": "error", "eval": None, "values": [],
                          "reason": "driver ended with status %d" % status}
        if status is None and ours.get(last, {}).get("answer") is None:
            ours[last] = {"answer": "overrun", "eval": None, "values": [],
                          "reason": "the driver itself did not return"}
        rest = rest[rest.index(last) + 1:] if last in rest else rest[1:]
    return ours


def run_batch(args, mix, seeds, work):
    """Writes, decides and compares one batch; returns (counts, failures)."""
    if mix in GROUND_MIXES:
        return run_ground_batch(args, mix, seeds, work)
    files = []
    # (key, file, the query without check-sat): one per script, or one per
    # check of an incremental script, keyed "FILE#N" as the driver keys it.
    queries = []
    for s in seeds:
        rng = random.Random("%s-%d" % (mix, s))
        gen = make_gen(mix, rng)
        suffix = ".inc.smt2" if mix == "INCLIA" else ".smt2"
        path = os.path.join(work, "%s-%d%s" % (mix, s, suffix))
        text = gen.script()
        with open(path, "w") as f:
            f.write(text)
        files.append(path)
        if mix == "INCLIA":
            decls = gen.declarations()
            for k, active in enumerate(gen.checks, 1):
                body = decls + "".join("(assert %s)" % a for a in active)
                queries.append(("%s#%d" % (path, k), path, body))
        else:
            query = peer_text(text).replace("(check-sat)", "")
            queries.append((path, path, nrat_for_peers(query) if mix == "NRAT" else query))
    ours = run_ours(args, mix, files)
    # One z3 process for the batch: each query, then under ours' model.
    z3_in = []
    for key, path, body in queries:
        z3_in.append('(reset)(set-option :timeout %d)%s(echo "@ %s")(check-sat)'
                      % (args.timeout * 1000, body, os.path.basename(key)))
        r = ours.get(key)
        if r is not None and r["answer"] == "sat":
            z3_in.append('%s(echo "model")(check-sat)' % model_check_script(r["values"]))
    # z3 4.8 now and then never returns from a non-linear query in spite of
    # its timeout: the batch as a whole is bounded, and the queries it did
    # not answer count as z3's unknowns.
    try:
        z3_out = subprocess.run(["z3", "-in"], input="".join(z3_in), capture_output=True,
                                text=True, timeout=args.timeout * len(z3_in) + 60).stdout
    except subprocess.TimeoutExpired as e:
        z3_out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
    z3 = {}
    cur = None
    expect_model = False
    for line in z3_out.splitlines():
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
                             "unchecked", "z3_fault", "invalid_ground", "refused", "overrun",
                             "late_max")}
    failures = []
    for key, path, _ in queries:
        name = os.path.basename(key)
        # A script that failed before this check answers with its own error.
        r = (ours.get(key) or (key != path and ours.get(path))
             or {"answer": "error", "reason": "driver gave no answer"})
        zr = z3.get(name, {"answer": None, "model": None})
        a = r["answer"]
        if a == "unknown" and r["reason"] != STOPPED:
            # Refused (an operation the engine does not decide, say): no
            # disagreement, but counted apart from the checks the time limit
            # stopped.
            counts["refused"] += 1
        else:
            counts[a if a in counts else "error"] += 1
        counts["late_max"] = max(counts["late_max"], r.get("late", 0.0))
        za = zr["answer"]
        if za not in ("sat", "unsat"):
            counts["z3_unknown"] += 1
        what = []  # contradictions and invalid models
        z3_faults = []  # where the ground evaluation or a second peer sides with ours
        fp = mix in FP_MIXES
        text = open(path).read() if fp else ""
        # Floating point: ours' model evaluated on the ground (None: the
        # truth hangs on an unspecified result, or ours gave no model).
        ground = smtlib_fp_eval.holds(text, r["values"]) if fp and a == "sat" else None
        if ground is False:
            counts["invalid_ground"] += 1
            what.append("the ground evaluation refutes our model")
        if a in ("sat", "unsat") and za in ("sat", "unsat") and a != za:
            if fp and a == "sat" and ground:
                z3_faults.append("ours sat, z3 unsat; our model holds on the ground")
            elif fp and a == "unsat" and z3_model_holds(text, args.timeout) is False:
                z3_faults.append("ours unsat, z3 sat; the ground evaluation refutes z3's model")
            elif fp and cvc5_answer(peer_text(text), args.timeout) == a:
                z3_faults.append("ours %s, z3 %s, cvc5 %s" % (a, za, a))
            else:
                counts["contradiction"] += 1
                what.append("ours %s, z3 %s" % (a, za))
        if a == "sat" and mix == "NRAT" and r["eval"] == "error" and r["reason"] in NRAT_REFUSALS:
            # No model where exp, sin, pi or an irrational root takes part:
            # the refusal is the answer, with its reason.
            counts["refused"] += 1
        elif a == "sat":
            if r["eval"] != "true":
                counts["invalid_ours"] += 1
                what.append("our evaluation of the query under our model: %s" % r["eval"])
            if zr["model"] == "unsat":
                check = (peer_text(text).replace("(check-sat)", "")
                         + model_check_script(r["values"]) + "(check-sat)\n")
                if mix == "NRAT":
                    check = nrat_for_peers(check)
                if fp and ground:
                    z3_faults.append("z3 rejects our model, which holds on the ground")
                elif fp and ground is None and cvc5_answer(check, args.timeout) == "sat":
                    z3_faults.append("z3 rejects our model, cvc5 accepts it")
                elif ground is None:
                    counts["invalid_z3"] += 1
                    what.append("z3 rejects our model")
            elif zr["model"] != "sat":
                counts["unchecked"] += 1
        if a == "overrun":
            what.append("the check ran past its stop request by more than %s s" % args.grace)
        wrong = bool(what)
        if z3_faults:
            counts["z3_fault"] += 1
            what += z3_faults
        if a in ("error", "unknown", "overrun"):
            # Not wrong, but worth a look: kept beside the failures.
            what.append("%s: %s" % (a, r["reason"]))
        if what:
            if key != path:
                what = ["check %s: %s" % (key.rsplit("#", 1)[1], w) for w in what]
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
    ap.add_argument("--mix", action="append", choices=MIXES + EXTRA_MIXES)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--timeout", type=int, default=10)
    ap.add_argument("--grace", type=float, default=5,
                    help="seconds a stopped check may take to return before it counts as overrun")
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
    print("%-9s %7s %6s %6s %7s %7s %7s %8s %5s %13s %12s %10s %13s %10s %9s %9s" % (
        "mix", "scripts", "sat", "unsat", "unknown", "refused", "overrun", "late-max", "error",
        "contradicting", "invalid-ours", "invalid-z3", "invalid-ground", "z3-unknown", "unchecked",
        "z3-faults"))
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
                    total = counts if total is None else {
                        k: max(total[k], counts[k]) if k in ("late_max", "longest_ms")
                        else total[k] + counts[k]
                        for k in total}
                    for path, what, r, wrong in failures:
                        failed = failed or wrong
                        os.makedirs(args.keep, exist_ok=True)
                        dest = os.path.join(args.keep, os.path.basename(path))
                        shutil.copy(path, dest)
                        with open(dest + ".why", "a") as f:
                            f.write("\n".join(what) + "\n")
                            for t, v in r.get("values", []):
                                f.write("value %s = %s\n" % (t, v))
                        kept.append((os.path.basename(path), what))
            print("%-9s %7d %6d %6d %7d %7d %7d %8.3f %5d %13d %12d %10d %13d %10d %9d %9d" % (
                mix, len(seeds), total["sat"], total["unsat"], total["unknown"],
                total.get("refused", 0), total.get("overrun", 0), total.get("late_max", 0.0),
                total["error"],
                total["contradiction"], total["invalid_ours"], total["invalid_z3"],
                total["invalid_ground"], total["z3_unknown"], total["unchecked"],
                total["z3_fault"]), flush=True)
            if mix in GROUND_MIXES:
                print("%-9s runs past their stop request: %d; longest run: %.1f s; the search of "
                      "all values against z3 without arrays: %d disagreements" % (
                          "", total["past_stop"], total["longest_ms"] / 1000.0, total["referee"]),
                      flush=True)
            for name, what in kept[:20]:
                print("  %s: %s" % (name, "; ".join(what)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
