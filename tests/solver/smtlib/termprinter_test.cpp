// The SMT-LIB printers on whole formulas: script frames, declarations,
// definitions, labels, names and literals, every named operator of both
// dialects and the printer's errors.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "printer_test_util.hpp"
#include "solver/base/ieee_float.hpp"

using zelk::QNumber;
using zelk::SmtLib1TermPrinter;
using zelk::SmtLib2TermPrinter;
using zelk::Symbol;
using zelk::Type;

namespace {

// Holds one formula, (a or b) and c, with two compound nodes. Both nodes get a label in the output
// and the outer one refers to the inner, which is enough to check the order and nesting of labels
// without long expected texts.
class WholeFormulaTest : public PrinterTest {
 protected:
  // The constants are created in the order a, b, c because declarations come out in creation
  // order. Swapping two of these lines would change the declarations expected by the tests below.
  void SetUp() override {
    a = constant("a", tm.bool_type);
    b = constant("b", tm.bool_type);
    c = constant("c", tm.bool_type);
    ab = tm.make_or(a, b);
    f = tm.make_and(ab, c);
  }
  Term a, b, c, ab, f;
};

TEST_F(WholeFormulaTest, ThreeFormsOfOneFormula) {
  // Shared by the two v2 forms below. Bool constants are declared as functions without arguments,
  // and the choice between definitions and lets does not touch this part.
  const std::string decls =
      "(declare-fun a () Bool)\n(declare-fun b () Bool)\n(declare-fun c () Bool)\n";
  // With definitions, the inner node is defined before the outer one, since the body of f refers
  // to the label of ab. The root gets a definition of its own too, so the assert holds nothing but
  // a label.
  EXPECT_EQ(v2(f), source + decls + "(define-fun " + def(ab) + " () Bool (or a b))\n" +
                       "(define-fun " + def(f) + " () Bool (and " + def(ab) + " c))\n" +
                       "(assert " + def(f) + ")\n");
  // The false switches definitions off, so the same labels become nested lets inside the assert.
  // The outermost let binds the innermost term, and the three closing brackets at the end belong
  // to the two lets and the assert.
  EXPECT_EQ(v2(f, false), source + decls + "(assert (let ((" + def(ab) + " (or a b)))\n" +
                              "(let ((" + def(f) + " (and " + def(ab) + " c)))\n" + def(f) +
                              ")))\n");
  // A v1 label is a v1 variable: a letter follows its mark.
  const std::string l1 = "$def_" + id(ab);
  // Both labels begin with $ because both nodes are formulas. Labels of Int terms begin with ?
  // instead, as LabelsStayClearOfDeclaredNames shows.
  const std::string l2 = "$def_" + id(f);
  const std::string v1_head =
      "(benchmark unnamed\n:source { printed by Lintova }\n"
      ":extrapreds ((a))\n:extrapreds ((b))\n:extrapreds ((c))\n\n:formula\n";
  // Version 1 binds formulas with flet, once more from the inside out. The last lines close the
  // two flets first and then the benchmark.
  EXPECT_EQ(v1(f, &config.printer), v1_head + "(flet (" + l1 + " (or a b))\n(flet (" + l2 +
                                        " (and " + l1 + " c))\n\n" + l2 + "\n))\n)\n");
  // Without settings the prefix is .def_, which is no letter either.
  EXPECT_NE(v1(f).find("(flet ($def_.def_" + id(ab) + " (or a b))"), std::string::npos);
}

TEST_F(WholeFormulaTest, SingleConstantAndHeaders) {
  // A lone constant gets no definition and is asserted by its own name.
  // AnnotatedConstantsAreDefined covers the case where an annotation changes that.
  EXPECT_EQ(v2(a), source + "(declare-fun a () Bool)\n(assert a)\n");
  EXPECT_EQ(v1(a),
            "(benchmark unnamed\n:source { printed by Lintova }\n:extrapreds ((a))\n\n"
            ":formula\n\na\n\n)\n");
  // The empty strings used for logic and status elsewhere leave these two header lines out. Given
  // here, they come before the source line, logic first and status second.
  SmtLib2TermPrinter p2(&tm, nullptr, "QF_UF", "sat", true, nullptr);
  std::ostringstream o2;
  p2.print_formula(o2, a);
  EXPECT_EQ(o2.str(), "(set-logic QF_UF)\n(set-info :status sat)\n" + source +
                          "(declare-fun a () Bool)\n(assert a)\n");
  // The order is the reverse of version 2: status comes before logic.
  SmtLib1TermPrinter p1(&tm, nullptr, "QF_UF", "unsat");
  std::ostringstream o1;
  p1.print_formula(o1, a);
  // A find result of 0 means that the output starts with this header. The rest of the text is left
  // open, as the check above already covers declarations and formula.
  EXPECT_EQ(
      o1.str().find(
          "(benchmark unnamed\n:status unsat\n:logic QF_UF\n:source { printed by Lintova }\n"),
      0u);
}

TEST_F(WholeFormulaTest, SingleTermMode) {
  // The printer is built with definitions on, yet print_term writes lets: a single term has to
  // stand alone, without a script around it to hold declarations or definitions.
  SmtLib2TermPrinter p(&tm, nullptr, "", "", true, nullptr);
  std::ostringstream plain;
  // The last argument picks the layout. With false, the bindings are separated by blanks and there
  // is no newline at the end; with true, a newline follows each binding and the whole term. The
  // brackets are the same in both.
  p.print_term(plain, f, false);
  EXPECT_EQ(plain.str(), "(let ((" + def(ab) + " (or a b))) (let ((" + def(f) + " (and " + def(ab) +
                             " c))) " + def(f) + "))");
  std::ostringstream lines;
  p.print_term(lines, f, true);
  EXPECT_EQ(lines.str(), "(let ((" + def(ab) + " (or a b)))\n(let ((" + def(f) + " (and " +
                             def(ab) + " c)))\n" + def(f) + "))\n");
  // The printer is back in whole-formula mode.
  EXPECT_EQ(v2(a), source + "(declare-fun a () Bool)\n(assert a)\n");
}

TEST_F(WholeFormulaTest, SharedSubtermsAndArgumentOrder) {
  // The functions are created before x and y, and the last check of this test relies on that
  // order. The local is called fs because f is already a member of the fixture.
  const Symbol* fs = fun("f", {tm.int_type, tm.int_type}, tm.int_type);
  const Symbol* g = fun("g", {tm.int_type}, tm.int_type);
  const Symbol* h = fun("h", {tm.int_type}, tm.int_type);
  Term x = constant("x", tm.int_type);
  Term y = constant("y", tm.int_type);
  Term gx = app(g, {x});
  Term hy = app(h, {y});
  // h(y) occurs three times here, twice in the right-hand side alone, while g(x) occurs once. The
  // term therefore shows both the sharing of a definition and the order in which arguments are
  // visited.
  Term top = tm.make_equal(app(fs, {gx, hy}), app(fs, {hy, hy}));
  const std::string text = v2(top);
  // h(y) is defined once, before g(x): later arguments come first.
  const std::size_t at_h = text.find("(define-fun " + def(hy) + " () Int (h y))");
  const std::size_t at_g = text.find("(define-fun " + def(gx) + " () Int (g x))");
  ASSERT_NE(at_h, std::string::npos);
  ASSERT_NE(at_g, std::string::npos);
  // In f(g(x), h(y)) the arguments are handled from the last to the first, so h(y) gets its
  // definition ahead of g(x).
  EXPECT_LT(at_h, at_g);
  // The offset skips the definition's own body. Its text starts with 12 characters, then the
  // label, then the 8 characters of " () Int ", so (h y) begins at 20 plus the label's length. The
  // search misses it as long as the label has fewer than 10 characters; a longer label needs a
  // larger offset.
  EXPECT_EQ(text.find("(h y)", at_h + 30), std::string::npos);
  EXPECT_NE(text.find("(f " + def(hy) + " " + def(hy) + ")"), std::string::npos);
  // Symbols in creation order, sorts once each.
  EXPECT_EQ(text.find("(declare-fun f (Int Int) Int)\n(declare-fun g (Int) Int)\n"
                      "(declare-fun h (Int) Int)\n(declare-fun x () Int)\n"),
            source.size());
}

TEST_F(WholeFormulaTest, DeclarationOrderOfSorts) {
  const Type* s = tm.get_simple_type("S", false);
  const Type* t = tm.get_simple_type("T", false);
  // A compound sort over a bit vector and T. It brings in T without a constant of sort T, so T has
  // to be found by walking into the array sort.
  const Type* arr = tm.get_array_type(tm.get_bv_type(8), t);
  Term sa = constant("sa", arr);
  Term ss = constant("ss", s);
  Term eq = tm.make_equal(tm.make_array_read(sa, tm.make_bv_number(1, 8)),
                          tm.make_array_read(sa, tm.make_bv_number(2, 8)));
  // ss = ss is there to bring S into the formula, as no other part of it uses S.
  Term formula = tm.make_and(eq, tm.make_equal(ss, ss));
  zelk::TermPrinter::SymbolSet symbols;
  zelk::TermPrinter::TypeSet sorts;
  // Collects without printing: one walk over the formula fills both sets, which start out empty.
  zelk::TermPrinter::collect_symbols_and_types(&tm, formula, symbols, sorts);
  // The set's own iteration order is what is tested, so it is copied into a vector. Comparing two
  // sets would say nothing about a fixed sequence.
  std::vector<const Type*> order(sorts.begin(), sorts.end());
  // Simple sorts by identifier, then compound sorts by arity, each reached once.
  const std::vector<const Type*> expected = {tm.bool_type, s, t, tm.get_bv_type(8), arr};
  EXPECT_EQ(order, expected);
  // S and T are declared, while Bool, the bit vector and the array are built in and get no line.
  // sa follows directly because it was created before ss, even though its sort comes later in the
  // sort order.
  EXPECT_EQ(v2(formula).find("(declare-sort |S| 0)\n(declare-sort |T| 0)\n(declare-fun sa ()"),
            source.size());
}

TEST_F(PrinterTest, V1DeclarationsAndSortNames) {
  // Version 1 output does not use the names of user sorts. They are numbered, so S becomes U0 and
  // T becomes U1.
  const Type* s = tm.get_simple_type("S", false);
  const Type* t = tm.get_simple_type("T", false);
  Term x = constant("x", tm.int_type);
  Term p = app(fun("p", {tm.int_type}, tm.bool_type), {x});
  Term fx = app(fun("f", {tm.int_type}, tm.int_type), {x});
  Term s1 = constant("s1", s);
  Term s2 = constant("s2", s);
  Term t1 = constant("t1", t);
  Term e1 = tm.make_equal(s1, s2);
  Term e2 = tm.make_equal(t1, t1);
  // The formula uses x, p, f and constants of both sorts, so that functions, predicates and user
  // sorts all appear in a single set of declarations.
  Term formula = tm.make_and(tm.make_and(p, tm.make_leq(fx, x)), tm.make_and(e1, e2));
  SmtLib1TermPrinter printer(&tm, &config.printer, "", "");
  std::ostringstream first;
  printer.print_formula(first, formula);
  const std::string text = first.str();
  // A Bool result is written as nothing, so p goes under extrapreds and keeps the blank after its
  // argument sort: "p Int " with nothing behind it. f has an Int result and gives "f Int Int"
  // under extrafuns.
  EXPECT_NE(text.find(":extrasorts (U0)\n:extrasorts (U1)\n:extrafuns ((x Int))\n"
                      ":extrapreds ((p Int ))\n:extrafuns ((f Int Int))\n:extrafuns ((s1 U0))\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(":extrafuns ((s2 U0))\n:extrafuns ((t1 U1))\n"), std::string::npos);
  // Numbering goes on over later calls of the same printer.
  std::ostringstream second;
  // R is a sort the printer has not met before. The first call used up U0 and U1, and the count is
  // kept in the printer, so R becomes U2. A new printer for the second formula would start at U0
  // again.
  Term r1 = constant("r1", tm.get_simple_type("R", false));
  printer.print_formula(second, tm.make_equal(r1, r1));
  EXPECT_NE(second.str().find(":extrasorts (U2)\n:extrafuns ((r1 U2))"), std::string::npos);
}

TEST_F(PrinterTest, LabelsStayClearOfDeclaredNames) {
  Term x = constant("x", tm.int_type);
  Term y = constant("y", tm.int_type);
  Term sum = tm.make_plus(x, y);
  Term formula = tm.make_leq(sum, x);
  // The name is taken in the signature without being used in the formula. That is enough to make
  // the label move aside, here by one underscore.
  tm.signature->add_symbol(def(sum).c_str(), tm.int_type);
  EXPECT_NE(v2(formula).find("(define-fun " + def(sum) + "_ () Int (+ x y))"), std::string::npos);
  // Now the label and its first substitute are both taken, so a second underscore is added.
  // Underscores are appended until the name is free, not just once.
  tm.signature->add_symbol((def(sum) + "_").c_str(), tm.int_type);
  EXPECT_NE(v2(formula).find("(define-fun " + def(sum) + "__ () Int (+ x y))"), std::string::npos);
  // A prefix that makes no plain symbol is quoted; one that does is not.
  config.printer.defines_prefix = "my def";
  // The blank forces bars, and they go around the whole label, id included, not around the prefix
  // alone.
  EXPECT_NE(v2(formula, true, &config.printer).find("(define-fun |my def" + id(sum) + "| () Int"),
            std::string::npos);
  config.printer.defines_prefix = "d";
  EXPECT_NE(v2(formula, true, &config.printer).find("(assert d" + id(formula) + ")"),
            std::string::npos);
  // sum is an Int term, so version 1 binds it with let and marks it with ?. The prefix d is a
  // letter and may follow the mark directly.
  EXPECT_NE(v1(formula, &config.printer).find("(let (?d" + id(sum) + " (+ x y))"),
            std::string::npos);
  config.printer.defines_prefix = "_";
  // An underscore is no letter, so def_ goes in before it: $ + def_ + _ + id. The Bool root gets
  // flet and $, while the Int sum inside it gets ?.
  EXPECT_NE(v1(formula, &config.printer).find("(flet ($def__" + id(formula) + " (<= ?def__"),
            std::string::npos);
}

// x is Int and r is Real, so x + r is a Real sum with an Int argument, while x + x stays Int
// throughout. Version 2 has to write the conversion between the two sorts.
TEST_F(PrinterTest, IntArgumentsInRealPositions) {
  Term x = constant("x", tm.int_type);
  Term r = constant("r", tm.real_type);
  Term sum = tm.make_plus(x, r);
  Term formula = tm.make_leq(sum, tm.make_plus(x, x));
  EXPECT_NE(v2(formula).find("(+ (to_real x) r)"), std::string::npos);
  EXPECT_NE(v2(formula).find("(+ x x)"), std::string::npos);
  // The left side is already Real and stays bare. The right side, x + x, is converted as a whole
  // at the place where it is compared, which is why its own body above contains no to_real.
  EXPECT_NE(v2(formula).find("(<= " + def(sum) + " (to_real "), std::string::npos);
  // Version 1 writes the mixed sum without a conversion.
  EXPECT_NE(v1(formula).find("(+ x r)"), std::string::npos);
  EXPECT_EQ(atom(sum), "(+ (to_real x) r)");
}

TEST_F(PrinterTest, QuantifiedFormulas) {
  // The bound variable is a named variable, not a declared constant. It therefore has no
  // declare-fun in the expected text.
  Term v = tm.make_named_variable("x", tm.int_type);
  const Symbol* f = fun("f", {tm.int_type}, tm.int_type);
  const Symbol* p = fun("p", {tm.int_type}, tm.bool_type);
  Term fv = app(f, {v});
  Term pfv = app(p, {fv});
  Term q = tm.make_forall(v, pfv);
  // A subterm with a free variable cannot be a definition without arguments. f(x) is defined with
  // the parameter x and used as the label applied to x, and so is p(f(x)). The forall binds x, so
  // its own definition has an empty parameter list and can be asserted directly.
  EXPECT_EQ(v2(q), source + "(declare-fun f (Int) Int)\n(declare-fun p (Int) Bool)\n" +
                       "(define-fun " + def(fv) + " ((x Int)) Int (f x))\n" + "(define-fun " +
                       def(pfv) + " ((x Int)) Bool (p (" + def(fv) + " x)))\n" + "(define-fun " +
                       def(q) + " () Bool (forall ((x Int)) (" + def(pfv) + " x)))\n" + "(assert " +
                       def(q) + ")\n");
  // The let form has no counterpart to such parameters here, so the printer reports an error for
  // quantified formulas.
  EXPECT_EQ(smtlib_error_of([&] { v2(q, false); }),
            "printing without use-defines is not supported for quantified formulas");
}

TEST_F(PrinterTest, AnnotatedConstantsAreDefined) {
  Term p = constant("p", tm.bool_type);
  SmtLib2TermPrinter::AnnotationMap notes;
  // The keyword is stored without its colon, which the printer adds: {"named", "n"} becomes :named
  // n.
  notes[p].push_back({"named", "n"});
  SmtLib2TermPrinter printer(&tm, nullptr, "", "", true, &notes);
  std::ostringstream out;
  // Without the annotation, p would be asserted by its bare name and need no definition. The
  // definition gives the annotation a body to stand in, and the assert then uses the label.
  printer.print_formula(out, p);
  EXPECT_EQ(out.str(), source + "(declare-fun p () Bool)\n(define-fun " + def(p) +
                           " () Bool (! p :named n))\n(assert " + def(p) + ")\n");
}

// ---- Names and literals --------------------------------------------------------------------

TEST_F(PrinterTest, Names) {
  SmtLib2TermPrinter p2(&tm, nullptr, "", "", true, nullptr);
  SmtLib1TermPrinter p1(&tm, nullptr, "", "");
  struct NameCase {
    std::string name, v2, v1;
  };
  // Version 2 keeps a plain symbol and puts other names and whole reserved words between bars: let
  // is quoted, letx is not. Version 1 replaces a character it cannot use by _h, its decimal code
  // and _, so the blank in "a b" gives a_h32_b. A name that does not start with a letter or
  // underscore gets an underscore in front: 2x becomes _2x. Bytes count as signed, so 0xc3 is 195
  // - 256 = -61.
  const std::vector<NameCase> cases = {
      {"x", "x", "x"},
      {"2x", "|2x|", "_2x"},
      {"a b", "|a b|", "a_h32_b"},
      {"a|b", "|a\\|b|", "a_h124_b"},
      {"a\\|b", "|a\\\\|b|", "a_h92__h124_b"},
      {"|", "|\\||", "__h124_"},
      {"~!@$%^&*_-+=<>.?/", "~!@$%^&*_-+=<>.?/",
       "__h126__h33__h64__h36__h37__h94__h38__h42___h45__h43_"
       "_h61__h60__h62_._h63__h47_"},
      {"", "", "_"},
      {"let", "|let|", "let"},
      {"as", "|as|", "as"},
      {"!", "|!|", "__h33_"},
      {"_", "|_|", "_"},
      {"check-sat", "|check-sat|", "check_h45_sat"},
      {"letx", "letx", "letx"},
      {"\xc3\xa9", "|\xc3\xa9|", "__h-61__h-87_"},
  };
  for (const NameCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(p2.to_smtlib(k.name), k.v2);
    EXPECT_EQ(p1.to_smtlib(k.name), k.v1);
  }
  // A backslash at the end would stand right before the closing bar and read as its escape, so the
  // name is refused. Version 1 uses no bars and can encode the character.
  EXPECT_EQ(smtlib_error_of([&] { p2.to_smtlib(std::string("a\\")); }),
            "can't print name `a\\' in SMT-LIB v2 format: it ends with a backslash");
  EXPECT_EQ(p1.to_smtlib(std::string("a\\")), "a_h92_");
  // Sorts are always between bars, with the same escapes.
  const Type* odd = tm.get_simple_type("S|T", false);
  // A user sort gets bars even where its name is plain, as |U| does in the next test; constants
  // get them only when needed.
  EXPECT_EQ(p2.to_smtlib(odd), "|S\\|T|");
  EXPECT_EQ(smtlib_error_of([&] { p2.to_smtlib(tm.get_simple_type("S\\", false)); }),
            "can't print name `S\\' in SMT-LIB v2 format: it ends with a backslash");
}

TEST_F(PrinterTest, AbstractValuesAndUserSymbols) {
  const Type* u = tm.get_simple_type("U", false);
  Term at = constant("@u2", u);
  Term weird = constant("a b", u);
  Term eq = tm.make_equal(at, weird);
  // A constant named like @u2 is written with its sort when used in a term. In the declarations
  // checked below it appears under its bare name, since the sort follows there anyway.
  EXPECT_EQ(atom(eq), "(= (as @u2 |U|) |a b|)");
  const std::string text = v2(eq);
  EXPECT_NE(text.find("(declare-sort |U| 0)\n(declare-fun @u2 () |U|)\n"
                      "(declare-fun |a b| () |U|)\n"),
            std::string::npos);
}

TEST_F(PrinterTest, NumberLiterals) {
  SmtLib2TermPrinter none(&tm, nullptr, "", "", true, nullptr);
  SmtLib1TermPrinter p1(&tm, nullptr, "", "");
  struct RationalCase {
    QNumber value;
    std::string v2, v1;
  };
  // The sign is never part of the digits: it wraps the whole number, with - in version 2 and ~ in
  // version 1. So -1/3 is (- (/ 1 3)) and not a fraction with a negative numerator. The long
  // numerator does not fit into 64 bits.
  const std::vector<RationalCase> cases = {
      {QNumber(5), "5", "5"},
      {QNumber(-5), "(- 5)", "(~ 5)"},
      {QNumber(1, 3), "(/ 1 3)", "(/ 1 3)"},
      {QNumber(-1, 3), "(- (/ 1 3))", "(~ (/ 1 3))"},
      {QNumber::from_str("-1000000000000000000000000000001/3"),
       "(- (/ 1000000000000000000000000000001 3))", "(~ (/ 1000000000000000000000000000001 3))"},
      {QNumber(0), "0", "0"},
  };
  for (const RationalCase& k : cases) {
    SCOPED_TRACE(k.v2);
    // Each printer gets a fresh copy, so whatever a call does to its argument cannot reach
    // k.value, which is used again below.
    QNumber scratch = k.value;
    EXPECT_EQ(none.to_smtlib(scratch), k.v2);
    scratch = k.value;
    EXPECT_EQ(p1.to_smtlib(scratch), k.v1);
    EXPECT_EQ(atom(tm.make_number(k.value)), k.v2);
  }
  // The second argument is the width in bits and pads with zeros on the left: 5 in 4 bits is 0101.
  // Width 0 leaves no digits at all.
  EXPECT_EQ(SmtLib2TermPrinter::to_smtlib_bin(QNumber(5), 4), "#b0101");
  EXPECT_EQ(SmtLib2TermPrinter::to_smtlib_bin(QNumber(5), 0), "#b");
  // The width still counts bits here. 16 bits make 4 hex digits, so 255 becomes 00ff.
  EXPECT_EQ(SmtLib2TermPrinter::to_smtlib_hex(QNumber(255), 16), "#x00ff");
  EXPECT_EQ(SmtLib2TermPrinter::to_smtlib_hex(QNumber(0), 8), "#x00");
}

TEST_F(PrinterTest, BitVectorLiteralFormats) {
  const QNumber wide = QNumber::from_str("1180591620717411303429");  // 2^70 + 5
  struct BvCase {
    QNumber value;
    unsigned long width;
    std::string none, f0, f1, f2, v1;
  };
  // Format 2 needs a width divisible by 4: 8 bits give #x0a, while 6 bits fall back to binary. The
  // wide value has bits 70, 2 and 0 set, which gives 01, then 67 zeros, then 101, together 72
  // digits. In hex that is 18 digits starting with 4, since bit 70 counts 4 within bits 68 to 71.
  // No settings print like format 1.
  const std::vector<BvCase> cases = {
      {QNumber(10), 8, "#b00001010", "(_ bv10 8)", "#b00001010", "#x0a", "bv10[8]"},
      {QNumber(10), 6, "#b001010", "(_ bv10 6)", "#b001010", "#b001010", "bv10[6]"},
      {wide, 72, "#b01" + std::string(67, '0') + "101", "(_ bv1180591620717411303429 72)",
       "#b01" + std::string(67, '0') + "101", "#x40000000000000000" + std::string("5"),
       "bv1180591620717411303429[72]"},
  };
  for (const BvCase& k : cases) {
    SCOPED_TRACE(k.f0);
    Term t = tm.make_bv_number(k.value, k.width);
    std::vector<std::string> got;
    for (int format : {0, 1, 2}) {
      // The format is set before the printer is built, and a new printer is made for each format.
      config.printer.bv_number_format = format;
      SmtLib2TermPrinter p(&tm, &config.printer, "", "", true, nullptr);
      std::ostringstream out;
      p.print_atom(out, t, true);
      got.push_back(out.str());
    }
    EXPECT_EQ(atom(t), k.none);
    // The outer brackets keep the commas between the braces from being taken as further macro
    // arguments.
    EXPECT_EQ(got, (std::vector<std::string>{k.f0, k.f1, k.f2}));
    SmtLib1TermPrinter p1(&tm, nullptr, "", "");
    std::ostringstream out1;
    p1.print_atom(out1, t, true);
    EXPECT_EQ(out1.str(), k.v1);
  }
}

TEST_F(PrinterTest, FloatingPointLiteralFormats) {
  auto value = [&](double d) {
    // to_string writes six decimals, so the values used here, 1.0, -1.5 and 0.0, reach the number
    // exactly. A value that needs more digits would be cut off before it is rounded to the float
    // format.
    zelk::IEEEFloat x = zelk::IEEEFloat::from_number(QNumber::from_str(std::to_string(d)),
                                                     zelk::IEEEFloat::format(8, 23),
                                                     zelk::IEEEFloat::ROUND_NEAREST_EVEN);
    return tm.make_fp_bits_number(x.get_bits(), 8, 23);
  };
  // Negative zero is built by hand because a rational number has no signed zero: going through
  // value() would lose the sign.
  zelk::IEEEFloat negzero(zelk::IEEEFloat::format(8, 23), zelk::IEEEFloat::ROUND_NEAREST_EVEN);
  negzero.self_zero(true);
  struct FpCase {
    Term t;
    std::string f0, f1, f2;
  };
  // The terms take 23 stored fraction bits, the output says 24 because it counts the hidden bit.
  // 1.0 has exponent field 127, so its bits read 127 * 2^23 = 1065353216. -1.5 adds 2^31 for the
  // sign and 2^22 for the half: 3217031168. Format 2 writes the real value, which cannot express
  // -0, so that case has a form of its own. Infinities and NaN look the same in each format.
  const std::vector<FpCase> cases = {
      {value(1.0), "((_ to_fp 8 24) (_ bv1065353216 32))",
       "(fp #b0 #b01111111 #b00000000000000000000000)", "((_ to_fp 8 24) RNE 1)"},
      {value(-1.5), "((_ to_fp 8 24) (_ bv3217031168 32))",
       "(fp #b1 #b01111111 #b10000000000000000000000)", "((_ to_fp 8 24) RNE (- 1.5))"},
      {value(0.0), "((_ to_fp 8 24) (_ bv0 32))", "(fp #b0 #b00000000 #b00000000000000000000000)",
       "((_ to_fp 8 24) RNE 0)"},
      {tm.make_fp_bits_number(negzero.get_bits(), 8, 23), "((_ to_fp 8 24) (_ bv2147483648 32))",
       "(fp #b1 #b00000000 #b00000000000000000000000)", "(_ -zero 8 24)"},
      {tm.make_fp_plus_inf(8, 23), "(_ +oo 8 24)", "(_ +oo 8 24)", "(_ +oo 8 24)"},
      {tm.make_fp_minus_inf(8, 23), "(_ -oo 8 24)", "(_ -oo 8 24)", "(_ -oo 8 24)"},
      {tm.make_fp_nan(8, 23), "(_ NaN 8 24)", "(_ NaN 8 24)", "(_ NaN 8 24)"},
  };
  for (const FpCase& k : cases) {
    SCOPED_TRACE(k.f1);
    std::vector<std::string> got;
    for (int format : {0, 1, 2}) {
      config.printer.fp_number_format = format;
      SmtLib2TermPrinter p(&tm, &config.printer, "", "", true, nullptr);
      std::ostringstream out;
      p.print_atom(out, k.t, true);
      got.push_back(out.str());
    }
    EXPECT_EQ(got, (std::vector<std::string>{k.f0, k.f1, k.f2}));
    // Without settings the literal has its sign, exponent and fraction apart, as in format 1.
    EXPECT_EQ(atom(k.t), k.f1);
  }
}

// ---- Every named operator of both dialects ----------------------------------------------------

TEST_F(PrinterTest, OperatorTable) {
  // Cleared before the terms are built, since the last row of the table passes the Bool constant p
  // as an argument of f.
  tm.bool_arguments_forbidden = false;
  Term p = constant("p", tm.bool_type);
  Term q = constant("q", tm.bool_type);
  Term x = constant("x", tm.int_type);
  Term y = constant("y", tm.int_type);
  Term r = constant("r", tm.real_type);
  Term s = constant("s", tm.real_type);
  // The width of 8 matters beyond the bit-vector rows: make_fp_from_ieeebv(2, 5, a) splits a into
  // 1 sign bit, 2 exponent bits and 5 fraction bits.
  Term a = constant("a", tm.get_bv_type(8));
  Term b = constant("b", tm.get_bv_type(8));
  Term u = constant("u", tm.get_fp_type(8, 23));
  Term w = constant("w", tm.get_fp_type(8, 23));
  Term arr = constant("arr", tm.get_array_type(tm.int_type, tm.int_type));
  Term rne = tm.make_fprounding_even();
  Term var = tm.make_named_variable("v", tm.int_type);
  Term pv = tm.make_leq(var, x);
  const std::string e = "<error>";  // the dialect cannot write it
  struct OpCase {
    // Terms are built one by one in the loop below, after the trace is set, so a failure while
    // building is reported with its row. The builders capture the locals above by reference.
    std::function<Term()> build;
    // Text of the single term with its arguments in place. Indices differ by dialect: version 2
    // writes (_ extract 6 2), version 1 writes extract[6:2]. Floating-point rows carry the error
    // marker for version 1, and so does the constant array from Int to Real.
    std::string v2, v1;
  };
  // clang-format off
  const std::vector<OpCase> cases = {
      {[&] { return tm.make_and(p, q); }, "(and p q)", "(and p q)"},
      {[&] { return tm.make_or(p, q); }, "(or p q)", "(or p q)"},
      {[&] { return tm.make_not(p); }, "(not p)", "(not p)"},
      {[&] { return tm.make_iff(p, q); }, "(= p q)", "(iff p q)"},
      {[&] { return tm.true_term; }, "true", "true"},
      {[&] { return tm.false_term; }, "false", "false"},
      {[&] { return tm.make_plus(x, y); }, "(+ x y)", "(+ x y)"},
      {[&] { return tm.make_plus(r, s); }, "(+ r s)", "(+ r s)"},
      {[&] { return tm.make_times(x, y); }, "(* x y)", "(* x y)"},
      {[&] { return tm.make_times(r, s); }, "(* r s)", "(* r s)"},
      {[&] { return tm.make_divide(r, s); }, "(/ r s)", "(/ r s)"},
      {[&] { return tm.make_floor(r); }, "(to_int r)", "(to_int r)"},
      {[&] { return tm.make_leq(x, y); }, "(<= x y)", "(<= x y)"},
      {[&] { return tm.make_leq(r, s); }, "(<= r s)", "(<= r s)"},
      {[&] { return tm.make_equal(x, y); }, "(= x y)", "(= x y)"},
      {[&] { return tm.make_term_ite(p, x, y); }, "(ite p x y)", "(ite p x y)"},
      {[&] { return tm.make_int_modular_congruence(QNumber(3), x, y); },
       "((_ divisible 3) (- x y))", "(divisible[3] (- x y))"},
      {[&] { return tm.make_bv_concat(a, b); }, "(concat a b)", "(concat a b)"},
      {[&] { return tm.make_bv_extract(6, 2, a); }, "((_ extract 6 2) a)", "(extract[6:2] a)"},
      {[&] { return tm.make_bv_not(a); }, "(bvnot a)", "(bvnot a)"},
      {[&] { return tm.make_bv_and(a, b); }, "(bvand a b)", "(bvand a b)"},
      {[&] { return tm.make_bv_or(a, b); }, "(bvor a b)", "(bvor a b)"},
      {[&] { return tm.make_bv_xor(a, b); }, "(bvxor a b)", "(bvxor a b)"},
      {[&] { return tm.make_bv_ult(a, b); }, "(bvult a b)", "(bvult a b)"},
      {[&] { return tm.make_bv_slt(a, b); }, "(bvslt a b)", "(bvslt a b)"},
      {[&] { return tm.make_bv_ule(a, b); }, "(bvule a b)", "(bvule a b)"},
      {[&] { return tm.make_bv_sle(a, b); }, "(bvsle a b)", "(bvsle a b)"},
      {[&] { return tm.make_bv_comp(a, b); }, "(bvcomp a b)", "(bvcomp a b)"},
      {[&] { return tm.make_bv_neg(a); }, "(bvneg a)", "(bvneg a)"},
      {[&] { return tm.make_bv_add(a, b); }, "(bvadd a b)", "(bvadd a b)"},
      {[&] { return tm.make_bv_sub(a, b); }, "(bvsub a b)", "(bvsub a b)"},
      {[&] { return tm.make_bv_mul(a, b); }, "(bvmul a b)", "(bvmul a b)"},
      {[&] { return tm.make_bv_udiv(a, b); }, "(bvudiv a b)", "(bvudiv a b)"},
      {[&] { return tm.make_bv_sdiv(a, b); }, "(bvsdiv a b)", "(bvsdiv a b)"},
      {[&] { return tm.make_bv_urem(a, b); }, "(bvurem a b)", "(bvurem a b)"},
      {[&] { return tm.make_bv_srem(a, b); }, "(bvsrem a b)", "(bvsrem a b)"},
      {[&] { return tm.make_bv_lshl(a, b); }, "(bvshl a b)", "(bvshl a b)"},
      {[&] { return tm.make_bv_lshr(a, b); }, "(bvlshr a b)", "(bvlshr a b)"},
      {[&] { return tm.make_bv_ashr(a, b); }, "(bvashr a b)", "(bvashr a b)"},
      {[&] { return tm.make_bv_rotate_left(3, a); }, "((_ rotate_left 3) a)", "(rotate_left[3] a)"},
      {[&] { return tm.make_bv_rotate_right(3, a); }, "((_ rotate_right 3) a)", "(rotate_right[3] a)"},
      {[&] { return tm.make_bv_zero_extend(4, a); }, "((_ zero_extend 4) a)", "(zero_extend[4] a)"},
      {[&] { return tm.make_bv_sign_extend(4, a); }, "((_ sign_extend 4) a)", "(sign_extend[4] a)"},
      {[&] { return tm.make_array_read(arr, x); }, "(select arr x)", "(select arr x)"},
      {[&] { return tm.make_array_write(arr, x, y); }, "(store arr x y)", "(store arr x y)"},
      {[&] { return tm.make_array_const(tm.get_array_type(tm.int_type, tm.int_type), x); },
       "((as const (Array Int Int)) x)", "(const x)"},
      {[&] { return tm.make_array_const(tm.get_array_type(tm.get_bv_type(8), tm.get_bv_type(4)),
                                        tm.make_bv_number(1, 4)); },
       "((as const (Array (_ BitVec 8) (_ BitVec 4))) #b0001)", "(const[8:4] bv1[4])"},
      {[&] { return tm.make_array_const(tm.get_array_type(tm.int_type, tm.real_type), r); },
       "((as const (Array Int Real)) r)", e},
      {[&] { return tm.make_fp_equal(u, w); }, "(fp.eq u w)", e},
      {[&] { return tm.make_fp_lt(u, w); }, "(fp.lt u w)", e},
      {[&] { return tm.make_fp_le(u, w); }, "(fp.leq u w)", e},
      {[&] { return tm.make_fp_neg(u); }, "(fp.neg u)", e},
      {[&] { return tm.make_fp_add(rne, u, w); }, "(fp.add RNE u w)", e},
      {[&] { return tm.make_fp_sub(tm.make_fprounding_zero(), u, w); }, "(fp.sub RTZ u w)", e},
      {[&] { return tm.make_fp_mul(tm.make_fprounding_plus_inf(), u, w); }, "(fp.mul RTP u w)", e},
      {[&] { return tm.make_fp_div(tm.make_fprounding_minus_inf(), u, w); }, "(fp.div RTN u w)", e},
      {[&] { return tm.make_fp_sqrt(rne, u); }, "(fp.sqrt RNE u)", e},
      {[&] { return tm.make_fp_abs(u); }, "(fp.abs u)", e},
      {[&] { return tm.make_fp_min(u, w); }, "(fp.min u w)", e},
      {[&] { return tm.make_fp_max(u, w); }, "(fp.max u w)", e},
      {[&] { return tm.make_fp_cast(11, 52, rne, u); }, "((_ to_fp 11 53) RNE u)", e},
      {[&] { return tm.make_fp_round_to_int(rne, u); }, "(fp.roundToIntegral RNE u)", e},
      {[&] { return tm.make_fp_from_sbv(8, 23, rne, a); }, "((_ to_fp 8 24) RNE a)", e},
      {[&] { return tm.make_fp_from_ubv(8, 23, rne, a); }, "((_ to_fp_unsigned 8 24) RNE a)", e},
      {[&] { return tm.make_fp_to_sbv(16, rne, u); }, "((_ fp.to_sbv 16) RNE u)", e},
      {[&] { return tm.make_fp_to_ubv(16, rne, u); }, "((_ fp.to_ubv 16) RNE u)", e},
      {[&] { return tm.make_fp_as_ieeebv(u); }, "(fp.as_ieee_bv u)", e},
      {[&] { return tm.make_fp_isnan(u); }, "(fp.isNaN u)", e},
      {[&] { return tm.make_fp_isinf(u); }, "(fp.isInfinite u)", e},
      {[&] { return tm.make_fp_iszero(u); }, "(fp.isZero u)", e},
      {[&] { return tm.make_fp_issubnormal(u); }, "(fp.isSubnormal u)", e},
      {[&] { return tm.make_fp_isnormal(u); }, "(fp.isNormal u)", e},
      {[&] { return tm.make_fp_isneg(u); }, "(fp.isNegative u)", e},
      {[&] { return tm.make_fp_ispos(u); }, "(fp.isPositive u)", e},
      {[&] { return tm.make_fp_from_ieeebv(2, 5, a); }, "((_ to_fp 2 6) a)", e},
      {[&] { return tm.make_fp_bits_number(QNumber(0), 8, 23); },
       "(fp #b0 #b00000000 #b00000000000000000000000)", e},
      {[&] { return rne; }, "RNE", e},
      {[&] { return tm.make_int_from_ubv(a); }, "(ubv_to_int a)", e},
      {[&] { return tm.make_int_from_sbv(a); }, "(sbv_to_int a)", e},
      {[&] { return tm.make_int_to_bv(8, x); }, "((_ to_bv 8) x)", e},
      {[&] { return tm.make_pi(); }, "pi", "pi"},
      {[&] { return tm.make_exp(r); }, "(exp r)", "(exp r)"},
      {[&] { return tm.make_sin(r); }, "(sin r)", "(sin r)"},
      {[&] { return tm.make_log(r); }, "(log r)", "(log r)"},
      {[&] { return tm.make_pow(r, s); }, "(pow r s)", "(pow r s)"},
      {[&] { return tm.make_asin(r); }, "(asin r)", "(asin r)"},
      {[&] { return tm.make_forall(var, pv); }, "(forall ((v Int)) (<= v x))", "(forall ((v Int)) (<= v x))"},
      {[&] { return tm.make_exists(var, pv); }, "(exists ((v Int)) (<= v x))", "(exists ((v Int)) (<= v x))"},
      {[&] { return app(fun("f", {tm.int_type, tm.bool_type}, tm.int_type), {x, p}); }, "(f x p)", "(f x p)"},
  };
  // clang-format on
  SmtLib2TermPrinter p2(&tm, nullptr, "", "", true, nullptr);
  SmtLib1TermPrinter p1(&tm, nullptr, "", "");
  for (const OpCase& k : cases) {
    SCOPED_TRACE(k.v2);
    Term t = k.build();
    std::ostringstream o2;
    p2.print_atom(o2, t, false);
    EXPECT_EQ(o2.str(), k.v2);
    // The marker is never compared with any output. It selects the branch that expects an error
    // instead of text.
    if (k.v1 == e) {
      // The message uses the symbol's internal name, which need not be the operator's SMT-LIB text
      // in k.v2, so it is read from the term.
      const Symbol* sym = t->get_symbol();
      EXPECT_EQ(
          smtlib_error_of([&] {
            std::ostringstream o1;
            p1.print_atom(o1, t, false);
          }),
          std::string("can't print interpreted symbol ") + sym->get_name() + " in SMT-LIB format");
    } else {
      std::ostringstream o1;
      p1.print_atom(o1, t, false);
      EXPECT_EQ(o1.str(), k.v1);
    }
  }
}

TEST_F(PrinterTest, SortErrorsOfV1) {
  tm.bool_arguments_forbidden = false;
  SmtLib1TermPrinter p1(&tm, nullptr, "", "");
  struct SortCase {
    const Type* sort;
    std::string text;  // the sort's text, or the error's message
    bool error;
  };
  // A function sort lists its arguments and then its result. Bool is empty as a result, leaving
  // "Int Real " with a blank at the end, but is an error as an argument or alone. Arrays are
  // written for Int to Int and for bit vector to bit vector, the latter with both widths. For
  // other pairs the index is checked first, so Int to Real complains about the index Int, and a
  // bit-vector index with Int elements about the element.
  const std::vector<SortCase> cases = {
      {tm.get_array_type(tm.int_type, tm.int_type), "Array", false},
      {tm.get_array_type(tm.get_bv_type(32), tm.get_bv_type(8)), "Array[32:8]", false},
      {tm.get_bv_type(8), "BitVec[8]", false},
      {tm.get_function_type({tm.int_type, tm.int_type}, tm.int_type), "Int Int Int", false},
      {tm.get_function_type({tm.int_type, tm.real_type}, tm.bool_type), "Int Real ", false},
      {tm.bool_type, "SMT-LIB v1 format doesn't have an explicit Bool type", true},
      {tm.get_function_type({tm.bool_type}, tm.int_type),
       "SMT-LIB v1 format doesn't have an explicit Bool type", true},
      {tm.get_array_type(tm.int_type, tm.real_type), "unsupported index type for Array: Int", true},
      {tm.get_array_type(tm.get_bv_type(4), tm.int_type), "unsupported element type for Array: Int",
       true},
      {tm.fprounding_type, "type FPRounding unsupported in SMT-LIB v1", true},
      {tm.get_fp_type(8, 23),
       "type " + tm.get_fp_type(8, 23)->to_str() + " unsupported in SMT-LIB v1", true},
  };
  for (const SortCase& k : cases) {
    SCOPED_TRACE(k.text);
    std::string text;
    // text is assigned only if to_smtlib returns. A valid sort that throws by mistake leaves it
    // empty and fails the comparison below.
    const std::string message = smtlib_error_of([&] { text = p1.to_smtlib(k.sort); });
    EXPECT_EQ(k.error ? message : text, k.text);
  }
  SmtLib2TermPrinter p2(&tm, nullptr, "", "", true, nullptr);
  // As with the literals, the significand is written one larger than the stored fraction: 52
  // becomes 53.
  EXPECT_EQ(p2.to_smtlib(tm.get_fp_type(11, 52)), "(_ FloatingPoint 11 53)");
  EXPECT_EQ(p2.to_smtlib(tm.fprounding_type), "RoundingMode");
  EXPECT_EQ(p2.to_smtlib(tm.get_array_type(tm.int_type, tm.get_simple_type("U", false))),
            "(Array Int |U|)");
}

}  // namespace
