#!/usr/bin/env python3
"""Generates the bit-vector rewrite rule classes from rewrite_rules.tsv.

Usage: gen_rewrite_rules.py TABLE OUTPUT.cpp

Every table line names one rule by its signature, the text
"rewrite(pattern, conditions) >> result". The signature is parsed into a small
tree and turned into a class derived from TermNormalizer::norm_fun:

  - the matcher walks the pattern below the root (the normaliser only offers
    terms whose root has the rule's applicant tag), binds names to sub-terms
    and indices, then tests the conditions in their written order; nothing is
    built before every test has passed;
  - the result is built through the term manager's builders innermost first,
    and of new sub-terms side by side the rightmost first (this fixes which of
    them gets the smaller term identifier);
  - a bare numeral in a result (0, 1, -1, 2, or a computed integer standing in
    a term position) takes the width of the position it fills: the width of
    its sibling, or of the rewritten term when it is the whole result.

The class name is rendered from the signature; where the table gives a suffix
the rendered one must equal it, which checks the rendering at build time.
"""

import re
import sys

BINARY_SAME_WIDTH = {
    "bvand", "bvor", "bvxor", "bvadd", "bvsub", "bvmul", "bvudiv", "bvsdiv",
    "bvurem", "bvsrem", "bvlshl", "bvlshr", "bvashr",
}
COMPARISONS = {"bvult", "bvule", "bvslt", "bvsle"}
UNARY_SAME_WIDTH = {"bvneg", "bvnot"}
TAG_OF = {
    "bvneg": "BV_NEG", "bvnot": "BV_NOT", "bvand": "BV_AND", "bvor": "BV_OR",
    "bvxor": "BV_XOR", "bvult": "BV_ULT", "bvule": "BV_ULE", "bvslt": "BV_SLT",
    "bvsle": "BV_SLE", "bvadd": "BV_ADD", "bvsub": "BV_SUB", "bvmul": "BV_MUL",
    "bvudiv": "BV_UDIV", "bvsdiv": "BV_SDIV", "bvurem": "BV_UREM",
    "bvsrem": "BV_SREM", "bvlshl": "BV_LSHL", "bvlshr": "BV_LSHR",
    "bvashr": "BV_ASHR", "concat": "BV_CONCAT", "ite": "ITE",
}
# Indexed operators: recogniser, builder, number of index arguments.
INDEXED = {
    "extract": ("is_bv_extract", "make_bv_extract", 2),
    "zext": ("is_bv_zero_extend", "make_bv_zero_extend", 1),
    "sext": ("is_bv_sign_extend", "make_bv_sign_extend", 1),
    "bvrol": ("is_bv_rotate_left", "make_bv_rotate_left", 1),
    "bvror": ("is_bv_rotate_right", "make_bv_rotate_right", 1),
}
BUILDER = {op: "make_bv_" + op[2:] for op in BINARY_SAME_WIDTH | COMPARISONS | UNARY_SAME_WIDTH}
BUILDER["concat"] = "make_bv_concat"
BUILDER["ite"] = "make_term_ite"


class Error(Exception):
    pass


# ---- Parsing -------------------------------------------------------------------------

class Parser:
    """Recursive descent over one signature text."""

    def __init__(self, text):
        self.s = text
        self.i = 0

    def peek(self, lit):
        return self.s.startswith(lit, self.i)

    def expect(self, lit):
        if not self.peek(lit):
            raise Error("expected %r at %d in %r" % (lit, self.i, self.s))
        self.i += len(lit)

    def ident(self):
        m = re.compile(r"[A-Za-z][A-Za-z0-9_]*").match(self.s, self.i)
        if not m:
            raise Error("expected a name at %d in %r" % (self.i, self.s))
        self.i = m.end()
        return m.group(0)

    def number(self):
        m = re.compile(r"-?[0-9]+").match(self.s, self.i)
        if not m:
            raise Error("expected a number at %d in %r" % (self.i, self.s))
        self.i = m.end()
        return ("num", int(m.group(0)))

    def signature(self):
        self.expect("rewrite(")
        start = self.i
        pattern = self.expr()
        pattern_text = self.s[start:self.i]
        conds = []
        self.expect(", ")
        while not self.peek(")"):
            conds.append(self.expr())
            if not self.peek(")"):
                self.expect(", ")
        self.expect(") >> ")
        start = self.i
        result = self.expr()
        result_text = self.s[start:]
        if self.i != len(self.s):
            raise Error("trailing text in %r" % self.s)
        return pattern, pattern_text, conds, result, result_text

    def expr(self):
        if self.peek("~"):
            self.i += 1
            if self.peek("("):
                return ("not", self.paren())
            return ("not", self.expr())
        if self.peek("("):
            return self.paren()
        if self.peek("_"):
            return self.group()
        if self.peek("-") or self.s[self.i].isdigit():
            return self.number()
        name = self.ident()
        if self.peek("("):
            self.i += 1
            args = [self.expr()]
            while self.peek(", "):
                self.i += 2
                args.append(self.expr())
            self.expect(")")
            return ("app", name, args)
        if self.peek("=") and not self.peek("=="):
            self.i += 1
            return ("bind", name, self.expr())
        return ("id", name)

    def paren(self):
        self.expect("(")
        a = self.expr()
        if self.peek(")"):
            self.i += 1
            return a
        for lit, kind in ((" == ", "=="), (" & ", "&"), (" <= ", "<="), (" < ", "<"),
                          (" > ", ">")):
            if self.peek(lit):
                self.i += len(lit)
                b = self.expr()
                self.expect(")")
                if kind == "&":
                    return ("and", a, b)
                return ("cmp", kind, a, b)
        raise Error("expected an operator at %d in %r" % (self.i, self.s))

    # An arithmetic group: "_" operand (" + " | " - ") operand "_", nested by
    # one more underscore per level. Names inside carry no underscores.
    def group(self):
        self.expect("_")
        left = self.operand()
        while self.peek(" + ") or self.peek(" - "):
            op = self.s[self.i + 1]
            self.i += 3
            right = self.operand()
            left = ("arith", op, left, right)
        self.expect("_")
        return left

    def operand(self):
        if self.peek("_"):
            return self.group()
        if self.s[self.i].isdigit():
            return self.number()
        m = re.compile(r"[A-Za-z][A-Za-z0-9]*").match(self.s, self.i)
        if not m:
            raise Error("bad operand at %d in %r" % (self.i, self.s))
        self.i = m.end()
        if self.peek("("):
            self.i += 1
            arg = self.expr()
            self.expect(")")
            return ("app", m.group(0), [arg])
        return ("id", m.group(0))


def render(text):
    text = text.replace(" == ", "_EQ_").replace(" & ", "_AND_").replace("-1", "ALL1")
    text = text.replace("~", "NOT")
    text = re.sub(r"\btrue\b", "TRUE", text)
    text = re.sub(r"\bfalse\b", "FALSE", text)
    return text.replace("(", "_").replace(")", "_").replace(", ", "_")


def class_suffix(pattern_text, conds, result_text):
    items = []
    for c in conds:
        if c[0] == "app" and c[1] == "identity":
            items.append(c[2][0][1] + "_ID_" + c[2][1][1])
        else:
            items.append("")
    return render(pattern_text) + "_WITH_" + "_".join(items) + "_TO_" + render(result_text)


# ---- Code generation ----------------------------------------------------------------

def is_term_name(name):
    return re.fullmatch(r"t[0-9]?|t_[0-9]|c[0-9]?", name) is not None


def is_zero_index(name):
    return re.fullmatch(r"n_[0-9]", name) is not None


class RuleGen:
    def __init__(self, line_no, set_name, pos, applicant, group, mode, suffix, sig):
        self.line_no = line_no
        self.set_name = set_name
        self.pos = pos
        self.applicant = applicant
        self.group = group
        self.mode = mode
        self.sig = sig
        (self.pattern, pattern_text, self.conds, self.result,
         result_text) = Parser(sig).signature()
        derived = class_suffix(pattern_text, self.conds, result_text)
        if suffix != "-" and suffix != derived:
            raise Error("line %d: suffix %s differs from the rendered %s" %
                        (line_no, suffix, derived))
        self.name = "GeneratedRewriteRule_" + derived
        self.lines = []
        self.terms = {}  # pattern name -> C++ variable of the bound term
        self.indices = set()  # names of integer variables (indices, bindings)
        self.values = set()   # term names whose numeral value is loaded
        self.widths = set()   # term names whose width is loaded
        self.tmp = 0
        self.building = False
        self.late_widths = []
        self.rotation_amounts = self.find_rotation_amounts(self.result)

    # -- helpers
    def fresh(self, base):
        self.tmp += 1
        return "%s%d" % (base, self.tmp)

    def emit(self, line):
        self.lines.append("    " + line)

    def fail_unless(self, cond):
        self.emit("if (!(%s)) return false;" % cond)

    def find_rotation_amounts(self, node):
        """Names used as the amount of a rotation in the result."""
        kind = node[0]
        if kind == "app":
            children = node[2]
        elif kind == "cmp":
            children = node[2:4]
        elif kind in ("and", "not"):
            children = node[1:]
        else:
            return set()
        found = set()
        if kind == "app" and node[1] in ("bvrol", "bvror") and node[2][0][0] == "id":
            found.add(node[2][0][1])
        for child in children:
            found |= self.find_rotation_amounts(child)
        return found

    def term(self, name):
        if name not in self.terms:
            raise Error("line %d: %s is not bound by the pattern" % (self.line_no, name))
        return self.terms[name]

    def value(self, name):
        var = "val_" + name
        if name not in self.values:
            self.emit("QNumber %s;" % var)
            self.fail_unless("tm->is_number(%s->get_symbol(), &%s)" % (self.term(name), var))
            self.values.add(name)
        return var

    def width(self, name):
        var = "wd_" + name
        if name not in self.widths:
            if self.building:
                # Loaded ahead of the first build, see generate().
                self.late_widths.append(name)
            else:
                self.emit("unsigned long %s = 0;" % var)
                self.fail_unless("rr::width(tm, %s, &%s)" % (self.term(name), var))
            self.widths.add(name)
        return var

    # -- the pattern
    def bind_index(self, node):
        if node[0] != "id":
            raise Error("line %d: an index must be a name" % self.line_no)
        name = node[1]
        self.indices.add(name)
        self.emit("unsigned long ix_%s = 0;" % name)
        return "&ix_" + name

    def match(self, node, expr, root):
        kind = node[0]
        if kind == "id":
            name = node[1]
            if not is_term_name(name):
                raise Error("line %d: %s cannot stand for a term" % (self.line_no, name))
            if name in self.terms:
                raise Error("line %d: %s bound twice" % (self.line_no, name))
            var = "tv_" + name
            self.emit("const Term_* %s = %s;" % (var, expr))
            self.terms[name] = var
        elif kind == "num":
            v = node[1]
            if v == -1:
                self.fail_unless("rr::is_all_ones(tm, %s)" % expr)
            else:
                self.fail_unless("rr::has_value(tm, %s, %d)" % (expr, v))
        elif kind == "cmp" and node[1] == "==":
            if not root:
                raise Error("line %d: an equality below the root" % self.line_no)
            var = self.fresh("p")
            self.emit("const Term_* %s = %s;" % (var, expr))
            self.match(node[2], var + "->get_child(0)", False)
            self.match(node[3], var + "->get_child(1)", False)
        elif kind == "app" and node[1] in INDEXED:
            recogniser, _, nidx = INDEXED[node[1]]
            args = node[2]
            var = self.fresh("p")
            self.emit("const Term_* %s = %s;" % (var, expr))
            ptrs = [self.bind_index(a) for a in args[:nidx]]
            ptrs.append("nullptr")  # the operand's width
            self.fail_unless("tm->%s(%s->get_symbol(), %s)" % (recogniser, var, ", ".join(ptrs)))
            self.match(args[nidx], var + "->get_child(0)", False)
        elif kind == "app" and node[1] in TAG_OF:
            var = self.fresh("p")
            self.emit("const Term_* %s = %s;" % (var, expr))
            if not root:
                self.fail_unless("tm->get_tag(%s->get_symbol()) == SymbolTag::%s" %
                                 (var, TAG_OF[node[1]]))
            for i, a in enumerate(node[2]):
                self.match(a, "%s->get_child(%d)" % (var, i), False)
        else:
            raise Error("line %d: cannot match %r" % (self.line_no, node))

    # -- the conditions
    def int_operand(self, node):
        """An operand as (C++ expression, is_exact_number)."""
        kind = node[0]
        if kind == "num":
            return ("%dul" % node[1] if node[1] >= 0 else str(node[1])), False
        if kind == "id":
            name = node[1]
            if name in self.indices:
                return "ix_" + name, False
            if is_term_name(name):
                return self.value(name), True
            raise Error("line %d: unknown name %s" % (self.line_no, name))
        if kind == "app" and node[1] == "size":
            return self.width(node[2][0][1]), False
        if kind == "arith":
            a, ea = self.int_operand(node[2])
            b, eb = self.int_operand(node[3])
            if ea or eb:
                return "rr::%s(QNumber(%s), QNumber(%s))" % (
                    "add" if node[1] == "+" else "sub", a, b), True
            return "(%s %s %s)" % (a, node[1], b), False
        raise Error("line %d: bad operand %r" % (self.line_no, node))

    def condition(self, c):
        kind = c[0]
        if kind == "app" and c[1] == "const":
            self.value(c[2][0][1])
        elif kind == "not" and c[1][0] == "app" and c[1][1] == "const":
            self.fail_unless("!tm->is_number(%s->get_symbol(), nullptr)" % self.term(c[1][2][0][1]))
        elif kind == "not" and c[1][0] == "cmp" and c[1][1] == "==" and c[1][3] == ("num", 0):
            self.fail_unless("rr::is_nonzero_numeral(tm, %s)" % self.term(c[1][2][1]))
        elif kind == "app" and c[1] == "identity":
            self.fail_unless("%s == %s" % (self.term(c[2][0][1]), self.term(c[2][1][1])))
        elif kind == "app" and c[1] == "prec":
            self.fail_unless("%s->get_id() < %s->get_id()" %
                             (self.term(c[2][0][1]), self.term(c[2][1][1])))
        elif kind == "app" and c[1] == "varvalue":
            self.fail_unless("rr::has_value(tm, %s, %d)" % (self.term(c[2][0][1]), c[2][1][1]))
        elif kind == "app" and c[1] == "pow2":
            name = c[2][1][1]
            self.indices.add(name)
            self.emit("unsigned long ix_%s = 0;" % name)
            self.fail_unless("rr::pow2(tm, %s, &ix_%s)" % (self.term(c[2][0][1]), name))
        elif kind == "app" and c[1] == "fits":
            w, _ = self.int_operand(c[2][0])
            x, exact = self.int_operand(c[2][1])
            self.fail_unless("rr::fits(%s, %s)" % (w, x if exact else "QNumber(%s)" % x))
        elif kind == "bind":
            name = c[1]
            expr, exact = self.int_operand(c[2])
            if exact:
                raise Error("line %d: a binding over numeral values" % self.line_no)
            self.indices.add(name)
            if name in self.rotation_amounts:
                # Rotation amounts are kept exact (no 64-bit wrap) and reduced
                # modulo the width when the rotation is built.
                expr = re.sub(r"\b(ix_\w+|wd_\w+)\b", r"static_cast<rr::u128>(\1)", expr)
                self.emit("rr::u128 ix_%s = %s;" % (name, expr))
            else:
                self.emit("unsigned long ix_%s = %s;" % (name, expr))
        elif kind == "cmp":
            op, a, b = c[1], c[2], c[3]
            if op == "==" and a[0] == "num" and b[0] == "num" and a == b:
                return  # restates a numeral written in the pattern
            if op == "==" and a[0] == "id" and is_term_name(a[1]) and b[0] == "num":
                if b[1] == -1:
                    self.fail_unless("rr::is_all_ones(tm, %s)" % self.term(a[1]))
                else:
                    self.fail_unless("rr::has_value(tm, %s, %d)" % (self.term(a[1]), b[1]))
                return
            x, ex = self.int_operand(a)
            y, ey = self.int_operand(b)
            if ex or ey:
                x = x if ex else "QNumber(%s)" % x
                y = y if ey else "QNumber(%s)" % y
            self.fail_unless("%s %s %s" % (x, op, y))
        else:
            raise Error("line %d: unknown condition %r" % (self.line_no, c))

    # -- the result
    def width_of(self, node):
        """Symbolic width of a result node; None for a bare numeral, 'bool'."""
        kind = node[0]
        if kind == "num":
            return None
        if kind == "id":
            if node[1] in ("true", "false"):
                return "bool"
            if is_term_name(node[1]):
                return self.width(node[1])
            return None
        if kind in ("cmp", "and", "not"):
            return "bool"
        op, args = node[1], node[2]
        if op in COMPARISONS:
            return "bool"
        if op in BINARY_SAME_WIDTH or op in UNARY_SAME_WIDTH:
            for a in args:
                w = self.width_of(a)
                if w is not None:
                    return w
            return None
        if op == "ite":
            return self.width_of(args[1]) or self.width_of(args[2])
        if op == "concat":
            return "(%s + %s)" % (self.width_of(args[0]), self.width_of(args[1]))
        if op == "extract":
            return "(%s - %s + 1)" % (self.index(args[0]), self.index(args[1]))
        if op in ("zext", "sext"):
            return "(%s + %s)" % (self.index(args[0]), self.width_of(args[1]))
        if op in ("bvrol", "bvror"):
            return self.width_of(args[1])
        raise Error("line %d: no width for %r" % (self.line_no, node))

    def index(self, node):
        if node[0] == "num":
            return "%dul" % node[1]
        name = node[1]
        if is_zero_index(name):
            return "0ul"
        if name in self.indices:
            return "ix_" + name
        raise Error("line %d: unknown index %s" % (self.line_no, name))

    def build(self, node, ctx):
        """Emits the construction of a result node; `ctx` gives, on demand,
        the width of the position the node fills."""
        kind = node[0]
        if kind == "num" or (kind == "id" and node[1] not in ("true", "false") and
                             not is_term_name(node[1])):
            width = ctx()
            if width is None or width == "bool":
                raise Error("line %d: a numeral without width" % self.line_no)
            var = self.fresh("r")
            if kind == "num":
                self.emit("const Term_* %s = rr::bv_const(tm, %d, %s);" % (var, node[1], width))
            else:
                self.emit("const Term_* %s = tm->make_bv_number(QNumber(%s), %s);" %
                          (var, self.index(node), width))
            return var
        if kind == "id":
            name = node[1]
            if name == "true":
                return "tm->true_term"
            if name == "false":
                return "tm->false_term"
            return self.term(name)
        none = lambda: None
        if kind == "not":
            x = self.build(node[1], none)
            var = self.fresh("r")
            self.emit("const Term_* %s = tm->make_not(%s);" % (var, x))
            return var
        if kind == "and":
            b = self.build(node[2], none)
            a = self.build(node[1], none)
            var = self.fresh("r")
            self.emit("const Term_* %s = tm->make_and(%s, %s);" % (var, a, b))
            return var
        if kind == "cmp" and node[1] == "==":
            b = self.build(node[3], lambda: self.width_of(node[2]))
            a = self.build(node[2], lambda: self.width_of(node[3]))
            var = self.fresh("r")
            self.emit("const Term_* %s = tm->make_equal(%s, %s);" % (var, a, b))
            return var
        if kind != "app":
            raise Error("line %d: cannot build %r" % (self.line_no, node))
        op, args = node[1], node[2]
        var = self.fresh("r")
        if op in INDEXED:
            _, builder, nidx = INDEXED[op]
            x = self.build(args[nidx], none)
            if op in ("bvrol", "bvror"):
                amount = "rr::rotation(%s, %s)" % (self.index(args[0]), self.width_of(args[1]))
                self.emit("const Term_* %s = tm->%s(%s, %s);" % (var, builder, amount, x))
            else:
                idx = ", ".join(self.index(a) for a in args[:nidx])
                self.emit("const Term_* %s = tm->%s(%s, %s);" % (var, builder, idx, x))
            return var
        if op == "ite":
            e = self.build(args[2], lambda: self.width_of(args[1]) or ctx())
            t = self.build(args[1], lambda: self.width_of(args[2]) or ctx())
            c = self.build(args[0], none)
            self.emit("const Term_* %s = tm->make_term_ite(%s, %s, %s);" % (var, c, t, e))
            return var
        if op in UNARY_SAME_WIDTH:
            x = self.build(args[0], ctx)
            self.emit("const Term_* %s = tm->%s(%s);" % (var, BUILDER[op], x))
            return var
        if op in BINARY_SAME_WIDTH or op in COMPARISONS:
            own = none if op in COMPARISONS else ctx
            b = self.build(args[1], lambda: self.width_of(args[0]) or own())
            a = self.build(args[0], lambda: self.width_of(args[1]) or own())
            self.emit("const Term_* %s = tm->%s(%s, %s);" % (var, BUILDER[op], a, b))
            return var
        if op == "concat":
            b = self.build(args[1], none)
            a = self.build(args[0], none)
            self.emit("const Term_* %s = tm->%s(%s, %s);" % (var, BUILDER[op], a, b))
            return var
        raise Error("line %d: cannot build operator %s" % (self.line_no, op))

    def generate(self):
        self.match(self.pattern, "t", True)
        if self.mode:
            self.lines.insert(0, "    if (bv_->div_by_zero_mode != 0) return false;")
        for c in self.conds:
            self.condition(c)
        root_width = None
        if self.result[0] == "num" or (self.result[0] == "id" and self.result[1] not in
                                       ("true", "false") and not is_term_name(self.result[1])):
            self.emit("unsigned long wd_root = 0;")
            self.fail_unless("rr::width(tm, t, &wd_root)")
            root_width = "wd_root"
        root_ctx = lambda: root_width
        # The widths of bound terms that the result needs are loaded (and
        # checked) before anything is built.
        start = len(self.lines)
        self.building = True
        r = self.build(self.result, root_ctx)
        self.building = False
        build_lines = self.lines[start:]
        del self.lines[start:]
        for name in self.late_widths:
            self.emit("unsigned long wd_%s = 0;" % name)
            self.fail_unless("rr::width(tm, %s, &wd_%s)" % (self.term(name), name))
        self.lines.extend(build_lines)
        self.emit("*out = %s;" % r)
        self.emit("return true;")
        return self.prune(self.lines)

    @staticmethod
    def prune(lines):
        """Drops declarations of names nothing else reads (they have no side
        effects), repeatedly, and marks an unused term manager."""
        decl = re.compile(r"^\s*(?:const Term_\*|unsigned long|rr::u128) (\w+) = [^;]*;$")
        changed = True
        while changed:
            changed = False
            for k, line in enumerate(lines):
                m = decl.match(line)
                if not m:
                    continue
                name = re.compile(r"\b%s\b" % m.group(1))
                if not any(name.search(other) for j, other in enumerate(lines) if j != k):
                    del lines[k]
                    changed = True
                    break
        if not any(re.search(r"\btm\b", line) for line in lines):
            lines.insert(0, "    (void)tm;")
        return lines

    def class_text(self):
        body = "\n".join(self.generate())
        mode_member = ""
        ctor = ""
        if self.mode:
            ctor = ("  explicit %s(const Configuration::Theory::Bv* bv) : bv_(bv) {}\n" %
                    self.name)
            mode_member = "\n private:\n  const Configuration::Theory::Bv* bv_;\n"
        return f"""
// {self.set_name} {self.pos}
class {self.name} : public TermNormalizer::norm_fun {{
 public:
{ctor}  SymbolTag::tag get_applicant() const override {{ return SymbolTag::{self.applicant}; }}
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override {{
{body}
  }}
  std::string get_signature() const override {{ return "{self.sig}"; }}
  TermNormalizer::norm_group get_group() const override {{
    return static_cast<TermNormalizer::norm_group>({self.group});
  }}{mode_member}
}};
"""


def main():
    table, output = sys.argv[1], sys.argv[2]
    rules = []
    for n, line in enumerate(open(table, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if len(cells) != 7:
            raise Error("line %d: expected 7 columns" % n)
        set_name, pos, applicant, group, mode, suffix, sig = cells
        if set_name not in ("std", "pre") or mode not in ("mode", "-"):
            raise Error("line %d: bad set or mode column" % n)
        rules.append(RuleGen(n, set_name, int(pos), applicant, int(group), mode == "mode",
                             suffix, sig))
    names = [r.name for r in rules]
    if len(set(names)) != len(names):
        raise Error("two rules render to one class name")
    out = [
        "// Generated by gen_rewrite_rules.py from rewrite_rules.tsv. Do not edit.",
        '#include "solver/simplification/generated_rules.hpp"',
        "",
        '#include "solver/base/configuration.hpp"',
        '#include "solver/simplification/rewrite_rule_support.hpp"',
        '#include "solver/terms/term_manager.hpp"',
        "",
        "namespace zelk {",
    ]
    for r in rules:
        out.append(r.class_text())
    for set_name, func, params, arg in (
            ("std", "make_standard_rewrite_rule", "std::size_t position", ""),
            ("pre", "make_preprocessing_bv_rewrite_rule",
             "std::size_t position, const Configuration::Theory::Bv* bv", "bv")):
        chosen = sorted((r for r in rules if r.set_name == set_name), key=lambda r: r.pos)
        if [r.pos for r in chosen] != list(range(1, len(chosen) + 1)):
            raise Error("positions of set %s are not 1..%d" % (set_name, len(chosen)))
        out.append("TermNormalizer::norm_fun* %s(%s) {" % (func, params))
        out.append("  switch (position) {")
        for r in chosen:
            out.append("    case %d: return new %s(%s);" % (r.pos, r.name, arg if r.mode else ""))
        out.append("    default: return nullptr;")
        out.append("  }")
        out.append("}")
        out.append("")
    out.append("}  // namespace zelk")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    try:
        main()
    except Error as e:
        sys.stderr.write("gen_rewrite_rules.py: %s\n" % e)
        sys.exit(1)
