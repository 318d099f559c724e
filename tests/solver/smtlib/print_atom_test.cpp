// Standalone and list printing: print_atom with its bindings, the term
// adaptors of messages, print_terms, and the tracer's assertions.
#include <sstream>
#include <string>
#include <vector>

#include "printer_test_util.hpp"
#include "solver/terms/term_printing.hpp"

using zelk::SmtLib1TermPrinter;
using zelk::SmtLib2TermPrinter;
using zelk::Symbol;

namespace {

// The fixture gives the tests two integer constants and four function symbols, so the expected
// strings can be spelt with short names. GoogleTest builds a new fixture for each test, so printer
// state set up in one test cannot reach another.
class PrintAtomTest : public PrinterTest {
 protected:
  void SetUp() override {
    x = constant("x", tm.int_type);
    y = constant("y", tm.int_type);
    f = fun("f", {tm.int_type}, tm.int_type);
    g = fun("g", {tm.int_type, tm.int_type}, tm.int_type);
    p = fun("p", {tm.int_type}, tm.bool_type);
    q = fun("q", {tm.int_type}, tm.bool_type);
  }
  Term x, y;
  const Symbol *f, *g, *p, *q;
};

TEST_F(PrintAtomTest, ConstantsAndSharedSubterms) {
  EXPECT_EQ(atom(x), "x");
  EXPECT_EQ(atom(x, false), "x");
  // SMT-LIB 2 numerals carry no sign, so a negative number has to come out as unary minus applied
  // to 7.
  EXPECT_EQ(atom(tm.make_number(-7)), "(- 7)");
  // Both arguments of g are the same term, so it counts as two occurrences and gets a let. The
  // root occurs once and is written in place. With the flag off, the shared term is spelt out each
  // time.
  Term fx = app(f, {x});
  Term gff = app(g, {fx, fx});
  EXPECT_EQ(atom(gff), "(let ((" + def(fx) + " (f x))) (g " + def(fx) + " " + def(fx) + "))");
  EXPECT_EQ(atom(gff, false), "(g (f x) (f x))");
  // Bindings are separated by blanks and nothing ends the text, whatever the
  // printer's newline flag said before.
  Term fg = app(f, {gff});
  // The two sharings nest: the definition of the outer f term mentions the name of (f x), so the
  // let for (f x) has to stand outside it. The g term between them occurs once and is written
  // inside that definition.
  Term top = app(g, {fg, fg});
  SmtLib2TermPrinter printer(&tm, nullptr, "", "", false, nullptr);
  std::ostringstream lines;
  printer.print_term(lines, x, true);
  std::ostringstream out;
  printer.print_atom(out, top, true);
  EXPECT_EQ(out.str(), "(let ((" + def(fx) + " (f x))) (let ((" + def(fg) + " (f (g " + def(fx) +
                           " " + def(fx) + ")))) (g " + def(fg) + " " + def(fg) + ")))");
  // The same printer still writes whole formulas afterwards.
  std::ostringstream whole;
  // Unlike print_atom, a whole formula binds even its root, which occurs only once, and puts a
  // line break after the binding.
  printer.print_formula(whole, tm.make_leq(x, y));
  EXPECT_EQ(whole.str(), source + "(declare-fun x () Int)\n(declare-fun y () Int)\n" +
                             "(assert (let ((" + def(tm.make_leq(x, y)) + " (<= x y)))\n" +
                             def(tm.make_leq(x, y)) + "))\n");
}

// The limit is tested from both sides: three uses of the bvadd term stay inline, four give it a
// let. Terms that are not arithmetic are already bound at their second use.
TEST_F(PrintAtomTest, ArithmeticIsBoundFromItsFourthOccurrence) {
  Term a = constant("a", tm.get_bv_type(8));
  Term b = constant("b", tm.get_bv_type(8));
  Term sum = tm.make_bv_add(a, b);
  const Symbol* h3 =
      fun("h3", {TM::sort_of(sum), TM::sort_of(sum), TM::sort_of(sum)}, tm.bool_type);
  const Symbol* h4 = fun(
      "h4", {TM::sort_of(sum), TM::sort_of(sum), TM::sort_of(sum), TM::sort_of(sum)}, tm.bool_type);
  EXPECT_EQ(atom(app(h3, {sum, sum, sum})), "(h3 (bvadd a b) (bvadd a b) (bvadd a b))");
  EXPECT_EQ(atom(app(h4, {sum, sum, sum, sum})), "(let ((" + def(sum) + " (bvadd a b))) (h4 " +
                                                     def(sum) + " " + def(sum) + " " + def(sum) +
                                                     " " + def(sum) + "))");
  // A bit-vector comparison is no arithmetic: twice is enough.
  Term lt = tm.make_bv_ult(a, b);
  // The comparison occurs once directly under the and, once under the not. The not itself occurs
  // once and so gets no name.
  EXPECT_EQ(atom(tm.make_and(lt, tm.make_not(lt))),
            "(let ((" + def(lt) + " (bvult a b))) (and " + def(lt) + " (not " + def(lt) + ")))");
}

TEST_F(PrintAtomTest, BindingsGoInsideTheirQuantifier) {
  Term v = tm.make_named_variable("v", tm.int_type);
  Term fv = app(f, {v});
  Term gy = app(g, {y, y});
  // The term (g y y) occurs once in the body and once beside the quantifier. Only the count over
  // both places makes it shared, and as it does not contain v it can be bound outside.
  Term body = tm.make_and(tm.make_and(app(p, {fv}), app(q, {fv})), app(p, {gy}));
  Term all = tm.make_forall(v, body);
  Term top = tm.make_and(all, app(q, {gy}));
  // (f v) is bound right after the variable list, (g y y) before everything.
  EXPECT_EQ(atom(top), "(let ((" + def(gy) + " (g y y))) (and (forall ((v Int)) (let ((" + def(fv) +
                           " (f v))) (and (and (p " + def(fv) + ") (q " + def(fv) + ")) (p " +
                           def(gy) + ")))) (q " + def(gy) + ")))");
  EXPECT_EQ(atom(top, false),
            "(and (forall ((v Int)) (and (and (p (f v)) (q (f v))) (p (g y y)))) "
            "(q (g y y)))");
}

// A binding has to stand inside the quantifiers of all variables it mentions, but goes no deeper.
// Although (f v) is used only below the exists, it needs just v and is bound before it; (g v w)
// has to wait for w.
TEST_F(PrintAtomTest, NestedQuantifiersBindAtTheInnermostClosingOne) {
  Term v = tm.make_named_variable("v", tm.int_type);
  Term w = tm.make_named_variable("w", tm.int_type);
  Term gvw = app(g, {v, w});
  Term fv = app(f, {v});
  Term inner = tm.make_and(tm.make_and(app(p, {gvw}), app(q, {gvw})),
                           tm.make_and(app(p, {fv}), app(q, {fv})));
  Term all = tm.make_forall(v, tm.make_exists(w, inner));
  EXPECT_EQ(atom(all), "(forall ((v Int)) (let ((" + def(fv) +
                           " (f v))) (exists ((w Int)) (let ((" + def(gvw) +
                           " (g v w))) (and (and (p " + def(gvw) + ") (q " + def(gvw) +
                           ")) (and (p " + def(fv) + ") (q " + def(fv) + ")))))))");
  // Two bindings of one quantifier come in ascending term order, the later
  // one using the earlier.
  Term ffv = app(f, {fv});
  // Here (f v) is used once inside the larger f term, itself written once as a definition, and
  // once under q. That makes two occurrences, so both terms are bound.
  EXPECT_EQ(
      atom(tm.make_forall(v, tm.make_and(tm.make_and(app(p, {ffv}), app(q, {ffv})), app(q, {fv})))),
      "(forall ((v Int)) (let ((" + def(fv) + " (f v))) (let ((" + def(ffv) + " (f " + def(fv) +
          "))) (and (and (p " + def(ffv) + ") (q " + def(ffv) + ")) (q " + def(fv) + ")))))");
}

// The shared disjunction holds a whole exists, so the quantifier is printed inside a let
// definition instead of the forall's body. Its own let for (g v w) has to stay within the exists,
// since w has no meaning outside it.
TEST_F(PrintAtomTest, AQuantifierBehindALabelBindsItsOwnTerms) {
  Term v = tm.make_named_variable("v", tm.int_type);
  Term w = tm.make_named_variable("w", tm.int_type);
  Term gvw = app(g, {v, w});
  Term some = tm.make_exists(w, tm.make_and(app(p, {gvw}), app(q, {gvw})));
  Term c1 = tm.make_or(app(p, {v}), some);
  Term all = tm.make_forall(v, tm.make_and(c1, tm.make_not(c1)));
  EXPECT_EQ(atom(all), "(forall ((v Int)) (let ((" + def(c1) +
                           " (or (p v) (exists ((w Int)) (let ((" + def(gvw) +
                           " (g v w))) (and (p " + def(gvw) + ") (q " + def(gvw) + "))))))) (and " +
                           def(c1) + " (not " + def(c1) + "))))");
}

TEST_F(PrintAtomTest, V1BindingsAndIntegerCongruence) {
  // The congruence of x and y modulo 4 is printed as divisibility of their difference: 9 and 1 are
  // congruent because 8 is divisible by 4.
  Term cong = tm.make_int_modular_congruence(zelk::QNumber(4), x, y);
  Term both = tm.make_and(cong, tm.make_not(cong));
  // SMT-LIB 1 keeps formulas apart from terms: a formula is bound with flet and its name starts
  // with a dollar sign. The index 4 goes in square brackets there, while version 2 writes it with
  // an underscore.
  SmtLib1TermPrinter printer(&tm, &config.printer, "", "");
  std::ostringstream out;
  printer.print_atom(out, both, true);
  EXPECT_EQ(out.str(), "(flet ($def_" + id(cong) + " (divisible[4] (- x y))) (and $def_" +
                           id(cong) + " (not $def_" + id(cong) + ")))");
  EXPECT_EQ(atom(both), "(let ((" + def(cong) + " ((_ divisible 4) (- x y)))) (and " + def(cong) +
                            " (not " + def(cong) + ")))");
}

TEST_F(PrintAtomTest, DeepTerms) {
  // A million nested applications: no recursion on the machine stack.
  Term t = x;
  for (int i = 0; i < 1000000; ++i) t = app(f, {t});
  std::ostringstream out;
  out << zelk::outterm(&tm, t);
  const std::string text = out.str();
  // Each application adds four characters, three for the opening "(f " and one for the closing
  // parenthesis; the extra one is the x.
  EXPECT_EQ(text.size(), 1000000u * 4 + 1);
  EXPECT_EQ(text.substr(0, 8), "(f (f (f");
  // The openings fill the first 3000000 characters, so starting three earlier shows the last
  // opening, the x and the first four closing parentheses.
  EXPECT_EQ(text.substr(3000000 - 3, 8), "(f x))))");
  // Whole formulas and their declaration walk as well.
  Term deep = tm.make_leq(t, y);
  zelk::SmtLib2TermPrinter printer(&tm, nullptr, "", "", true, nullptr);
  std::ostringstream script;
  printer.print_formula(script, deep);
  EXPECT_NE(script.str().find("(assert " + def(deep) + ")\n"), std::string::npos);
}

TEST_F(PrintAtomTest, MessageAdaptors) {
  Term fx = app(f, {x});
  Term sum = tm.make_plus(fx, fx);
  std::ostringstream os;
  // A null term prints as a marker. In the list, (f x) occurs once and stays inline, while the sum
  // uses it twice and binds it.
  os << zelk::outterm(&tm, nullptr) << "|" << zelk::outterm(&tm, sum) << "|"
     << zelk::outshallowterm(&tm, sum) << "|" << zelk::outtermlist(&tm, {}) << "|"
     << zelk::outtermlist(&tm, {x, fx});
  const std::string bound = "(let ((" + def(fx) + " (f x))) (+ " + def(fx) + " " + def(fx) + "))";
  EXPECT_EQ(os.str(), "<NULL>|" + bound + "|" + bound + "|[ ]|[ x (f x) ]");
}

// ---- Lists of annotated terms ---------------------------------------------------------------

TEST_F(PrintAtomTest, NamedTermsScript) {
  Term a = constant("a", tm.bool_type);
  Term b = constant("b", tm.bool_type);
  Term inner = tm.make_and(a, b);
  Term outer = tm.make_or(inner, a);
  // An annotated term gets a definition of its own, even the constant b, while plain a stays
  // inline. Several annotations on one term keep their order.
  SmtLib2TermPrinter::AnnotationMap notes;
  notes[inner] = {{"named", "first"}};
  notes[outer] = {{"named", "second"}, {"named", "again"}};
  notes[b] = {{"named", "bee"}};
  SmtLib2TermPrinter printer(&tm, nullptr, "", "", true, &notes);
  std::ostringstream out;
  // The constant b is listed last but defined first, because the conjunction refers to its name.
  // It is not defined again when its own turn comes.
  printer.print_terms(out, {inner, outer, b});
  EXPECT_EQ(out.str(), source + "(declare-fun a () Bool)\n(declare-fun b () Bool)\n" +
                           "(define-fun " + def(b) + " () Bool (! b :named bee))\n" +
                           "(define-fun " + def(inner) + " () Bool (! (and a " + def(b) +
                           ") :named first))\n" + "(define-fun " + def(outer) + " () Bool (! (or " +
                           def(inner) + " a) :named second :named again))\n" + "(assert true)\n");
}

// ---- Traced assertions ------------------------------------------------------------------------

TEST_F(PrintAtomTest, TracedAssertions) {
  Term a = constant("a", tm.bool_type);
  Term b = constant("b", tm.bool_type);
  Term c = constant("c", tm.bool_type);
  Term d = constant("d", tm.bool_type);
  Term ab = tm.make_and(a, b);
  Term first = tm.make_or(ab, c);
  Term second = tm.make_or(ab, d);
  SmtLib2TermPrinter defines(&tm, nullptr, "", "", true, nullptr);
  std::ostringstream out;
  defines.apitracer_print_term(out, first, ":interpolation-group .g2");
  EXPECT_EQ(out.str(), "(define-fun " + def(ab) + " () Bool (and a b))\n(define-fun " + def(first) +
                           " () Bool (or " + def(ab) + " c))\n(assert (! " + def(first) +
                           " :interpolation-group .g2))\n");
  // Clearing the stream leaves the printer's memory alone. The conjunction shared with the first
  // assertion is already defined, so the second call writes only the new disjunction and refers to
  // the old name.
  out.str("");
  defines.apitracer_print_term(out, second, "");
  EXPECT_EQ(out.str(), "(define-fun " + def(second) + " () Bool (or " + def(ab) + " d))\n(assert " +
                           def(second) + ")\n");
  out.str("");
  defines.apitracer_print_term(out, a, "");
  EXPECT_EQ(out.str(), "(assert a)\n");

  SmtLib2TermPrinter lets(&tm, nullptr, "", "", false, nullptr);
  // A let ends with its assertion, so nothing can be reused between calls: the second round has to
  // give the same complete text as the first.
  for (int round = 0; round < 2; ++round) {
    out.str("");
    lets.apitracer_print_term(out, first, ":interpolation-group .g2");
    EXPECT_EQ(out.str(), "(assert (! (let ((" + def(ab) + " (and a b)))\n(let ((" + def(first) +
                             " (or " + def(ab) + " c)))\n" + def(first) +
                             ")) :interpolation-group .g2))\n");
  }
  // The printer is left in whole-formula mode with no annotation.
  out.str("");
  lets.print_formula(out, a);
  EXPECT_EQ(out.str(), source + "(declare-fun a () Bool)\n(assert a)\n");

  Term v = tm.make_named_variable("v", tm.int_type);
  Term quantified = tm.make_forall(v, app(p, {app(f, {v})}));
  // Without definitions the tracer refuses a quantified formula with an error; the printer that
  // uses definitions accepts the same term below.
  EXPECT_EQ(smtlib_error_of([&] { lets.apitracer_print_term(out, quantified, ""); }),
            "printing without use-defines is not supported for quantified formulas");
  out.str("");
  defines.apitracer_print_term(out, quantified, "");
  // Building these terms again yields the ones already inside the quantified formula, so their
  // names match the printed ones.
  Term fv = app(f, {v});
  Term pfv = app(p, {fv});
  // A term with a free variable becomes a function of it: the definition takes v as a parameter
  // and each use applies the name to v. The forall binds v, so its own definition has no
  // parameters.
  EXPECT_EQ(out.str(), "(define-fun " + def(fv) + " ((v Int)) Int (f v))\n(define-fun " + def(pfv) +
                           " ((v Int)) Bool (p (" + def(fv) + " v)))\n(define-fun " +
                           def(quantified) + " () Bool (forall ((v Int)) (" + def(pfv) +
                           " v)))\n(assert " + def(quantified) + ")\n");
}

}  // namespace
