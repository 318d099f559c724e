#!/usr/bin/env python3
"""A ground evaluator of SMT-LIB floating-point and bit-vector formulas, the
referee of the differential runs (bench/smtlib_differential.py).

  smtlib_fp_eval.py --self-test [--count N]

`holds(script, values)` evaluates every assertion of a script with each
declared constant replaced by its value (SMT-LIB terms as text) and answers
True (every assertion holds), False (one is false) or None (undecided). The
standard leaves some results unspecified (the minimum and maximum of two
zeros of opposite signs, a conversion to a bit-vector of NaN, an infinity or
an integer out of range): each is a function of its operands' values whose
value the evaluator may choose. It answers False only when every choice
makes an assertion false, True when a choice it tries makes every assertion
true, and None otherwise. Arithmetic is exact on rationals and rounded once,
by the IEEE 754 rules, in any format: the peers can then be told apart when
they disagree with each other, or are wrong alike (both misround
roundToIntegral in (2,3), for instance).

The self-test compares the rounding of sums, differences, products,
quotients and square roots in binary64 with Python's own floats (nearest
even), and checks the directed modes against the exact value: a result
toward zero never exceeds it in magnitude, its successor does, and so on.
"""
import argparse
import math
import random
import re
import struct
import sys
from fractions import Fraction

MODES = {"RNE": "RNE", "roundNearestTiesToEven": "RNE", "RNA": "RNA",
         "roundNearestTiesToAway": "RNA", "RTP": "RTP", "roundTowardPositive": "RTP",
         "RTN": "RTN", "roundTowardNegative": "RTN", "RTZ": "RTZ", "roundTowardZero": "RTZ"}


class Unspecified(Exception):
    """The value depends on a result the standard leaves open."""


# Choices tried for an unspecified word, besides the literals of its width
# that the script holds: every word when they are few, else the extremes
# and the powers of two.
def bv_choices(w):
    if w <= 5:
        return list(range(1 << w))
    return [0, (1 << w) - 1, (1 << (w - 1)) - 1] + [1 << k for k in range(w)]


# Values ------------------------------------------------------------------
class Fp:
    """A floating-point value of format (eb, sb): kind 'nan', 'inf', 'zero'
    or 'num', a sign (1 negative) and, for numbers, the exact magnitude."""

    __slots__ = ("eb", "sb", "kind", "sign", "mag")

    def __init__(self, eb, sb, kind, sign=0, mag=Fraction(0)):
        self.eb, self.sb, self.kind = eb, sb, kind
        self.sign = 0 if kind == "nan" else sign
        self.mag = mag if kind == "num" else Fraction(0)

    def key(self):
        return (self.eb, self.sb, self.kind, self.sign, self.mag)

    def __eq__(self, other):
        return isinstance(other, Fp) and self.key() == other.key()

    def __hash__(self):
        return hash(self.key())

    def value(self):
        return -self.mag if self.sign else self.mag

    def __repr__(self):
        return "Fp(%d,%d,%s,%d,%s)" % (self.eb, self.sb, self.kind, self.sign, self.mag)


def emax(eb):
    return (1 << (eb - 1)) - 1


def emin(eb):
    return 1 - emax(eb)


def max_finite(eb, sb):
    return Fraction((1 << sb) - 1, 1 << (sb - 1)) * Fraction(2) ** emax(eb)


def from_bits(eb, sb, bits):
    m = sb - 1
    sign = bits >> (eb + m) & 1
    e = bits >> m & ((1 << eb) - 1)
    f = bits & ((1 << m) - 1)
    if e == (1 << eb) - 1:
        return Fp(eb, sb, "inf" if f == 0 else "nan", sign)
    if e == 0:
        if f == 0:
            return Fp(eb, sb, "zero", sign)
        return Fp(eb, sb, "num", sign, Fraction(f) * Fraction(2) ** (emin(eb) - m))
    return Fp(eb, sb, "num", sign, Fraction((1 << m) + f) * Fraction(2) ** (e - emax(eb) - m))


def floor_log2(q):
    """The largest e with 2^e <= q, for a positive rational q."""
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    elif Fraction(2) ** (e + 1) <= q:
        e += 1
    return e


def round_integer(k, exact, half, sign, mode):
    """The integer a magnitude k + frac rounds to: `exact` when frac is 0,
    `half` comparing frac with 1/2 (-1, 0, 1)."""
    if exact:
        return k
    if mode == "RNE":
        return k + 1 if half > 0 or (half == 0 and k % 2 == 1) else k
    if mode == "RNA":
        return k + 1 if half >= 0 else k
    if mode == "RTZ":
        return k
    if mode == "RTP":
        return k if sign else k + 1
    return k + 1 if sign else k  # RTN


def round_to_format(eb, sb, sign, mode, floor_and_frac, log2):
    """Rounds a positive magnitude to (eb, sb): `log2` is the floor of its
    binary logarithm, `floor_and_frac(ulp)` gives (k, exact, half) for the
    magnitude divided by ulp."""
    e = max(log2, emin(eb))
    ulp = Fraction(2) ** (e - (sb - 1))
    k, exact, half = floor_and_frac(ulp)
    n = round_integer(k, exact, half, sign, mode)
    if n == 0:
        return Fp(eb, sb, "zero", sign)
    if n == 1 << sb:
        n, e = 1 << (sb - 1), e + 1
        ulp *= 2
    if e > emax(eb):
        to_inf = mode in ("RNE", "RNA") or (mode == "RTP" and not sign) or (mode == "RTN" and sign)
        if to_inf:
            return Fp(eb, sb, "inf", sign)
        return Fp(eb, sb, "num", sign, max_finite(eb, sb))
    return Fp(eb, sb, "num", sign, n * ulp)


def round_rational(eb, sb, q, mode, zero_sign=0):
    """The value of format (eb, sb) that the rational q rounds to."""
    if q == 0:
        return Fp(eb, sb, "zero", zero_sign)
    sign = 1 if q < 0 else 0
    mag = abs(q)

    def split(ulp):
        n = mag / ulp
        k = n.numerator // n.denominator
        frac = n - k
        return k, frac == 0, (frac > Fraction(1, 2)) - (frac < Fraction(1, 2))
    return round_to_format(eb, sb, sign, mode, split, floor_log2(mag))


def round_sqrt(eb, sb, q, mode):
    """The value of format (eb, sb) that the square root of q > 0 rounds to."""
    log2 = floor_log2(q) // 2

    def split(ulp):
        r = q / (ulp * ulp)
        k = math.isqrt(r.numerator // r.denominator)
        mid = (k + Fraction(1, 2)) ** 2
        return k, k * k == r, (r > mid) - (r < mid)
    return round_to_format(eb, sb, 0, mode, split, log2)


def fp_add(mode, x, y):
    eb, sb = x.eb, x.sb
    if x.kind == "nan" or y.kind == "nan":
        return Fp(eb, sb, "nan")
    if x.kind == "inf" and y.kind == "inf":
        return x if x.sign == y.sign else Fp(eb, sb, "nan")
    if x.kind == "inf":
        return x
    if y.kind == "inf":
        return y
    if x.kind == "zero" and y.kind == "zero":
        sign = (x.sign | y.sign) if mode == "RTN" else (x.sign & y.sign)
        return Fp(eb, sb, "zero", sign)
    return round_rational(eb, sb, x.value() + y.value(), mode, 1 if mode == "RTN" else 0)


def fp_neg(x):
    return x if x.kind == "nan" else Fp(x.eb, x.sb, x.kind, 1 - x.sign, x.mag)


def fp_mul(mode, x, y):
    eb, sb = x.eb, x.sb
    sign = x.sign ^ y.sign
    if x.kind == "nan" or y.kind == "nan":
        return Fp(eb, sb, "nan")
    if "inf" in (x.kind, y.kind):
        return Fp(eb, sb, "nan") if "zero" in (x.kind, y.kind) else Fp(eb, sb, "inf", sign)
    if "zero" in (x.kind, y.kind):
        return Fp(eb, sb, "zero", sign)
    return round_rational(eb, sb, x.value() * y.value(), mode)


def fp_div(mode, x, y):
    eb, sb = x.eb, x.sb
    sign = x.sign ^ y.sign
    if x.kind == "nan" or y.kind == "nan":
        return Fp(eb, sb, "nan")
    if x.kind == y.kind and x.kind in ("inf", "zero"):
        return Fp(eb, sb, "nan")
    if x.kind == "inf" or y.kind == "zero":
        return Fp(eb, sb, "inf", sign)
    if y.kind == "inf" or x.kind == "zero":
        return Fp(eb, sb, "zero", sign)
    return round_rational(eb, sb, x.value() / y.value(), mode)


def fp_sqrt(mode, x):
    if x.kind == "nan" or (x.sign and x.kind != "zero"):
        return Fp(x.eb, x.sb, "nan")
    if x.kind in ("zero", "inf"):
        return x
    return round_sqrt(x.eb, x.sb, x.mag, mode)


def to_integer(mode, x):
    """The integer x rounds to (x a number or a zero)."""
    if x.kind == "zero":
        return 0
    k = x.mag.numerator // x.mag.denominator
    frac = x.mag - k
    n = round_integer(k, frac == 0, (frac > Fraction(1, 2)) - (frac < Fraction(1, 2)), x.sign,
                      mode)
    return -n if x.sign else n


def fp_round_to_int(mode, x):
    if x.kind != "num":
        return x
    n = to_integer(mode, x)
    return round_rational(x.eb, x.sb, Fraction(n), mode, x.sign) if n != 0 else \
        Fp(x.eb, x.sb, "zero", x.sign)


def fp_cast(eb, sb, mode, x):
    if x.kind == "num":
        return round_rational(eb, sb, x.value(), mode)
    return Fp(eb, sb, x.kind, x.sign)


def fp_minmax(is_min, x, y, choose=None):
    if x.kind == "nan":
        return y
    if y.kind == "nan":
        return x
    if x.kind == "zero" and y.kind == "zero" and x.sign != y.sign:
        if choose is None:
            raise Unspecified()
        return choose(("min" if is_min else "max", x, y), [x, y])
    if fp_lt(x, y):
        return x if is_min else y
    if fp_lt(y, x):
        return y if is_min else x
    return x


def order_value(x):
    if x.kind == "inf":
        return (1 if not x.sign else -1, 0)
    return (0, x.value())


def fp_lt(x, y):
    if x.kind == "nan" or y.kind == "nan":
        return False
    return order_value(x) < order_value(y)


def fp_eq(x, y):
    if x.kind == "nan" or y.kind == "nan":
        return False
    return order_value(x) == order_value(y)


def to_bv(mode, x, w, signed, choose=None):
    n = to_integer(mode, x) if x.kind not in ("nan", "inf") else None
    lo, hi = (-(1 << (w - 1)), 1 << (w - 1)) if signed else (0, 1 << w)
    if n is None or not lo <= n < hi:
        if choose is None:
            raise Unspecified()
        return choose(("sbv" if signed else "ubv", w, mode, x), None)
    return Bv(w, n % (1 << w))


class Bv:
    __slots__ = ("w", "v")

    def __init__(self, w, v):
        self.w, self.v = w, v % (1 << w)

    def __eq__(self, other):
        return isinstance(other, Bv) and (self.w, self.v) == (other.w, other.v)

    def __hash__(self):
        return hash((self.w, self.v))

    def signed(self):
        return self.v - (1 << self.w) if self.v >> (self.w - 1) else self.v


# Terms -------------------------------------------------------------------
def parse(text):
    """The s-expressions of a text: lists of lists and atoms."""
    tokens = re.findall(r";[^\n]*|\|[^|]*\||\(|\)|[^\s()]+", text)
    out, stack = [], [[]]
    for t in tokens:
        if t.startswith(";"):
            continue
        if t == "(":
            stack.append([])
        elif t == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    out = stack[0]
    return out


def sort_of(s):
    if isinstance(s, list) and s[:2] == ["_", "FloatingPoint"]:
        return ("fp", int(s[2]), int(s[3]))
    if isinstance(s, list) and s[:2] == ["_", "BitVec"]:
        return ("bv", int(s[2]))
    named = {"Float16": ("fp", 5, 11), "Float32": ("fp", 8, 24), "Float64": ("fp", 11, 53),
             "Float128": ("fp", 15, 113)}
    return named.get(s, s)


def real_literal(t):
    if isinstance(t, list):
        if t[0] == "-" and len(t) == 2:
            return -real_literal(t[1])
        if t[0] == "/":
            return real_literal(t[1]) / real_literal(t[2])
        raise ValueError("not a real literal: %r" % (t,))
    return Fraction(t)


def bits_literal(t):
    if t.startswith("#b"):
        return len(t) - 2, int(t[2:], 2)
    if t.startswith("#x"):
        return 4 * (len(t) - 2), int(t[2:], 16)
    raise ValueError(t)


class Evaluator:
    """Evaluates terms under `env` (declared name -> value). An unspecified
    result takes its value from `chosen` (key -> value); one not chosen yet
    is recorded in `open` and leaves the term unspecified."""

    def __init__(self, env, chosen=None):
        self.env = env
        self.chosen = chosen if chosen is not None else {}
        self.open = []

    def choose(self, key, options):
        if key in self.chosen:
            return self.chosen[key]
        if key not in [k for k, _ in self.open]:
            self.open.append((key, options))
        raise Unspecified()

    def ev(self, t):
        if isinstance(t, str):
            if t in ("true", "false"):
                return t == "true"
            if t in MODES:
                return MODES[t]
            if t.startswith("#"):
                w, v = bits_literal(t)
                return Bv(w, v)
            if t in self.env:
                return self.env[t]
            raise ValueError("unknown symbol %s" % t)
        head = t[0]
        if isinstance(head, list):
            return self.indexed(head, t[1:])
        if head == "_":
            return self.constant(t)
        if head == "fp":
            _, s = bits_literal(t[1])
            eb, e = bits_literal(t[2])
            m, f = bits_literal(t[3])
            return from_bits(eb, m + 1, (s << (eb + m)) | (e << m) | f)
        if head in ("and", "or", "=>", "not", "ite", "xor"):
            return self.boolean(head, t[1:])
        args = [self.ev(a) for a in t[1:]]
        return self.operator(head, args)

    def boolean(self, head, ts):
        # Three-valued: an unspecified operand matters only when the known
        # ones leave the result open.
        def val(a):
            try:
                return self.ev(a)
            except Unspecified:
                return None
        if head == "not":
            v = val(ts[0])
            if v is None:
                raise Unspecified()
            return not v
        if head == "ite":
            c = val(ts[0])
            if c is None:
                a, b = val(ts[1]), val(ts[2])
                if a is not None and a == b:
                    return a
                raise Unspecified()
            return self.ev(ts[1] if c else ts[2])
        vals = [val(a) for a in ts]
        if head == "=>":
            vals = [None if v is None else not v for v in vals[:-1]] + vals[-1:]
            head = "or"
        if head == "and":
            if False in vals:
                return False
            if None in vals:
                raise Unspecified()
            return True
        if head == "or":
            if True in vals:
                return True
            if None in vals:
                raise Unspecified()
            return False
        if None in vals:
            raise Unspecified()
        r = False
        for v in vals:
            r ^= v
        return r

    def constant(self, t):
        name = t[1]
        if name.startswith("bv"):
            return Bv(int(t[2]), int(name[2:]))
        eb, sb = int(t[2]), int(t[3])
        kinds = {"+zero": ("zero", 0), "-zero": ("zero", 1), "+oo": ("inf", 0),
                 "-oo": ("inf", 1), "NaN": ("nan", 0)}
        kind, sign = kinds[name]
        return Fp(eb, sb, kind, sign)

    def indexed(self, head, ts):
        name = head[1]
        if name in ("to_fp", "to_fp_unsigned"):
            eb, sb = int(head[2]), int(head[3])
            if len(ts) == 1:
                b = self.ev(ts[0])
                return from_bits(eb, sb, b.v)
            mode = self.ev(ts[0])
            if name == "to_fp" and not isinstance(ts[1], str) and ts[1][0] in ("-", "/") or \
                    isinstance(ts[1], str) and re.fullmatch(r"[0-9.]+", ts[1]):
                return round_rational(eb, sb, real_literal(ts[1]), mode)
            x = self.ev(ts[1])
            if isinstance(x, Fp):
                return fp_cast(eb, sb, mode, x)
            n = x.signed() if name == "to_fp" else x.v
            return round_rational(eb, sb, Fraction(n), mode)
        if name in ("fp.to_ubv", "fp.to_sbv"):
            return to_bv(self.ev(ts[0]), self.ev(ts[1]), int(head[2]), name == "fp.to_sbv",
                         self.choose)
        raise ValueError("unknown operator %r" % (head,))

    def operator(self, head, a):
        if head == "=":
            return all(v == a[0] for v in a[1:])
        if head == "distinct":
            return len(set(a)) == len(a)
        if head in ("fp.add", "fp.sub"):
            return fp_add(a[0], a[1], a[2] if head == "fp.add" else fp_neg(a[2]))
        ops = {"fp.mul": fp_mul, "fp.div": fp_div}
        if head in ops:
            return ops[head](*a)
        if head == "fp.sqrt":
            return fp_sqrt(*a)
        if head == "fp.roundToIntegral":
            return fp_round_to_int(*a)
        if head == "fp.neg":
            return fp_neg(a[0])
        if head == "fp.abs":
            x = a[0]
            return x if x.kind == "nan" else Fp(x.eb, x.sb, x.kind, 0, x.mag)
        if head in ("fp.min", "fp.max"):
            return fp_minmax(head == "fp.min", a[0], a[1], self.choose)
        chains = {"fp.eq": fp_eq, "fp.lt": fp_lt, "fp.gt": lambda x, y: fp_lt(y, x),
                  "fp.leq": lambda x, y: fp_lt(x, y) or fp_eq(x, y),
                  "fp.geq": lambda x, y: fp_lt(y, x) or fp_eq(x, y)}
        if head in chains:
            return all(chains[head](a[i], a[i + 1]) for i in range(len(a) - 1))
        x = a[0] if a else None
        preds = {"fp.isNaN": lambda: x.kind == "nan", "fp.isInfinite": lambda: x.kind == "inf",
                 "fp.isZero": lambda: x.kind == "zero",
                 "fp.isNormal": lambda: x.kind == "num" and x.mag >= Fraction(2) ** emin(x.eb),
                 "fp.isSubnormal": lambda: x.kind == "num" and x.mag < Fraction(2) ** emin(x.eb),
                 "fp.isNegative": lambda: x.kind != "nan" and x.sign == 1,
                 "fp.isPositive": lambda: x.kind != "nan" and x.sign == 0}
        if head in preds:
            return preds[head]()
        bvops = {"bvadd": lambda p, q: Bv(p.w, p.v + q.v), "bvsub": lambda p, q: Bv(p.w, p.v - q.v),
                 "bvand": lambda p, q: Bv(p.w, p.v & q.v), "bvult": lambda p, q: p.v < q.v,
                 "bvule": lambda p, q: p.v <= q.v, "bvslt": lambda p, q: p.signed() < q.signed(),
                 "bvsle": lambda p, q: p.signed() <= q.signed(),
                 "bvneg": lambda p: Bv(p.w, -p.v), "bvnot": lambda p: Bv(p.w, ~p.v)}
        if head in bvops:
            return bvops[head](*a)
        raise ValueError("unknown operator %s" % head)


def value_of_text(text):
    """A value printed by a solver (a numeral, a rounding mode, a bit-vector)."""
    return Evaluator({}).ev(parse(text)[0])


def holds(script, values, budget=4000):
    """True, False or None (see the module's text) for the assertions of
    `script` under `values`, pairs of declared names and value texts. At
    most `budget` choices of the unspecified results are tried."""
    env = {}
    for name, text in values:
        name = name.strip("|")
        try:
            env[name] = value_of_text(text)
        except (ValueError, KeyError, IndexError):
            return None
    commands = parse(script)
    # A constant the model leaves out takes its sort's default value, as the
    # solvers' own completion of a model gives it.
    for c in commands:
        if isinstance(c, list) and c and c[0] == "declare-fun" and c[2] == [] and c[1] not in env:
            sort = sort_of(c[3])
            if sort == "Bool":
                env[c[1]] = False
            elif sort == "RoundingMode":
                env[c[1]] = "RNE"
            elif isinstance(sort, tuple) and sort[0] == "fp":
                env[c[1]] = Fp(sort[1], sort[2], "zero", 0)
            elif isinstance(sort, tuple) and sort[0] == "bv":
                env[c[1]] = Bv(sort[1], 0)
    asserts = [c[1] for c in commands if isinstance(c, list) and c and c[0] == "assert"]
    literals = {}
    for t in re.findall(r"#b[01]+|#x[0-9a-fA-F]+|\(_ bv[0-9]+ [0-9]+\)", script):
        w, v = bits_literal(t) if t.startswith("#") else (int(t.split()[2][:-1]), int(t.split()[1][2:]))
        literals.setdefault(w, set()).add(v)
    tried = [0]

    def run(chosen):
        """Evaluates under one choice: (truth or None, the open choices)."""
        tried[0] += 1
        ev = Evaluator(env, chosen)
        result = True
        for a in asserts:
            try:
                if not ev.ev(a):
                    # False whatever is still open: only known values and
                    # the choices made decided it.
                    return False, []
            except Unspecified:
                result = None
        return result, ev.open

    def search(chosen):
        result, open_choices = run(chosen)
        if result is not None or not open_choices:
            return result
        key, options = open_choices[0]
        if options is None:  # a word of the key's width
            w = key[1]
            options = [Bv(w, v) for v in sorted(set(bv_choices(w)) | literals.get(w, set()))]
        outcomes = set()
        for v in options:
            if tried[0] >= budget:
                return None
            chosen[key] = v
            outcomes.add(search(chosen))
            del chosen[key]
            if True in outcomes:
                return True
        return False if outcomes == {False} and len(options) == 2 else None

    try:
        return search({})
    except (ValueError, KeyError, IndexError, AttributeError, TypeError):
        return None


def declared_constants(script):
    return [cmd[1] for cmd in parse(script)
            if isinstance(cmd, list) and cmd[0] == "declare-fun" and cmd[2] == []]


# Self-test ---------------------------------------------------------------
def self_test(count, seed):
    rng = random.Random(seed)
    F64 = (11, 53)

    def to_fp64(d):
        return from_bits(11, 53, struct.unpack("<Q", struct.pack("<d", d))[0])

    def rand_double():
        k = rng.random()
        if k < 0.1:
            return rng.choice([0.0, -0.0, 1.0, -1.0, 5e-324, -5e-324, 1.7976931348623157e308,
                               2.2250738585072014e-308, float("inf"), float("-inf")])
        b = rng.getrandbits(64)
        d = struct.unpack("<d", struct.pack("<Q", b))[0]
        if math.isnan(d):
            return 1.5
        if rng.random() < 0.5:
            return math.ldexp(rng.random(), rng.randint(-1074, 1024)) * rng.choice([1, -1])
        return d

    bad = 0
    for _ in range(count):
        a, b = rand_double(), rand_double()
        x, y = to_fp64(a), to_fp64(b)
        for name, got, want in [
                ("add", fp_add("RNE", x, y), a + b), ("sub", fp_add("RNE", x, fp_neg(y)), a - b),
                ("mul", fp_mul("RNE", x, y), a * b),
                ("div", fp_div("RNE", x, y), a / b if b != 0 else None),
                ("sqrt", fp_sqrt("RNE", x), math.sqrt(a) if a >= 0 else None)]:
            if want is None or (isinstance(want, float) and math.isnan(want)):
                continue
            if got != to_fp64(want):
                bad += 1
                print("binary64 %s %r %r: %r, Python %r" % (name, a, b, got, want))
        # Directed modes: the neighbours in binary64 that bracket the exact
        # product (Python converts a rational to the nearest double).
        if x.kind == "num" and y.kind == "num":
            exact = x.value() * y.value()
            try:
                d = float(exact)
            except OverflowError:
                continue
            if math.isinf(d) or exact == 0:
                continue
            lower = d if Fraction(d) <= exact else math.nextafter(d, -math.inf)
            upper = d if Fraction(d) >= exact else math.nextafter(d, math.inf)
            want = {"RTP": upper, "RTN": lower, "RTZ": lower if exact > 0 else upper}
            for mode, w in want.items():
                if math.isinf(w):
                    continue
                r = round_rational(*F64, exact, mode)
                if r != to_fp64(w) and not (w == 0 and r.kind == "zero"):
                    bad += 1
                    print("binary64 mul %s %r %r: %r, expected %r" % (mode, a, b, r, w))
    # Small formats: roundToIntegral and the zeros' signs.
    checks = [
        (fp_round_to_int("RNE", from_bits(2, 3, 0b00001)), Fp(2, 3, "zero", 0)),  # 0.25 -> +0
        (fp_round_to_int("RNE", from_bits(2, 3, 0b00010)), Fp(2, 3, "zero", 0)),  # 0.5 -> +0
        (fp_round_to_int("RNE", from_bits(2, 3, 0b00011)), from_bits(2, 3, 0b00100)),  # 0.75 -> 1
        (fp_round_to_int("RTP", from_bits(2, 3, 0b00001)), from_bits(2, 3, 0b00100)),
        (fp_round_to_int("RNE", from_bits(2, 3, 0b10010)), Fp(2, 3, "zero", 1)),  # -0.5 -> -0
        (fp_add("RTN", from_bits(2, 3, 0b00100), from_bits(2, 3, 0b10100)), Fp(2, 3, "zero", 1)),
        (fp_add("RNE", Fp(2, 3, "zero", 1), Fp(2, 3, "zero", 1)), Fp(2, 3, "zero", 1)),
        (fp_cast(2, 3, "RTN", from_bits(3, 8, 1)), Fp(2, 3, "zero", 0)),
        (fp_cast(2, 3, "RTP", from_bits(3, 8, 1)), from_bits(2, 3, 1)),
        (round_rational(5, 3, Fraction(255), "RNE"), from_bits(5, 3, 0b0_10111_00)),
        (round_rational(3, 5, Fraction(249), "RTP"), Fp(3, 5, "inf", 0)),
    ]
    for i, (got, want) in enumerate(checks):
        if got != want:
            bad += 1
            print("small format check %d: %r, expected %r" % (i, got, want))
    print("%d binary64 operand pairs, %d small-format checks: %d wrong" % (count, len(checks), bad))
    return bad == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--self-test", action="store_true", required=True)
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=79)
    args = ap.parse_args()
    sys.exit(0 if self_test(args.count, args.seed) else 1)


if __name__ == "__main__":
    main()
