// The SMT-LIB version 1 benchmark reader.
#include <sstream>
#include <string>
#include <vector>

#include "smtlib_test_util.hpp"
#include "solver/smtlib/smtlib1parser.hpp"

using zelk::QNumber;
using zelk::SmtLib1Parser;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

// Each read uses a new reader over the same tm. Declarations therefore stay visible to later reads
// in one test, while the sections of a benchmark do not.
class SmtLib1ReaderTest : public ::testing::Test {
 protected:
  const Term_* read(const std::string& text) {
    SmtLib1Parser reader(&tm);
    std::istringstream in(text);
    return reader.parse(in);
  }
  // Returns the whole message, including any line suffix, or `<no error>` when the text reads.
  std::string error(const std::string& text) {
    return smtlib_error_of([&] { read(text); });
  }
  // Looks the name up in the signature, so the read that declares it must come first.
  const Term_* c(const std::string& name) {
    return tm.make_constant(tm.signature->get_symbol(name.c_str()));
  }
  const Term_* n(long v) { return tm.make_number(QNumber(v)); }

  TermManager tm;
};

TEST_F(SmtLib1ReaderTest, Benchmark) {
  SmtLib1Parser reader(&tm);
  std::istringstream in(
      "(benchmark test\n"
      " :logic QF_AUFBV[32]\n"
      " :status sat\n"
      " :extrasorts (S1 S2)\n"
      " :extrafuns ((x Int) (y Int) (bv BitVec[8]) (f Int Int) (s S1) (arr Array[32:8]))\n"
      " :extrapreds ((P Int) (Q))\n"
      " :source { user value\n  with \\} inside }\n"
      " :notes \"say \\\"hi\\\" \\n\"\n"
      " :assumption (P x)\n"
      " :formula (let (?v (+ x 1)) (flet ($g (< ?v y))\n"
      "   (and $g (= (f ?v) 3) (= (extract[7:4] bv) bvbin0101) (= (zero_extend[8] bv) bv5[16])\n"
      "        (= bvhexFF bv) (= (select arr bv0[32]) bv7[8]) (= bit0 bit1 bv1[1]) (iff Q (implies "
      "Q Q)))))\n"
      " :assumption Q ; the last assumption\n"
      ")");
  // The expected terms can only be built after this call, since c() and get_symbol need the names
  // it declares.
  const Term_* got = reader.parse(in);
  EXPECT_EQ(reader.get_logic(), "QF_AUFBV[32]");
  EXPECT_EQ(reader.get_status(), 2);
  const Term_* v = tm.make_plus(c("x"), n(1));
  // There is no separate "less than" term here: `(< ?v y)` is expected as not (y <= ?v), with ?v
  // already replaced by x + 1.
  const Term_* g = tm.make_not(tm.make_leq(c("y"), v));
  const Term_* fv = tm.make_uninterpreted_function(tm.signature->get_symbol("f"), {v});
  const Term_* read_arr = tm.make_array_read(c("arr"), tm.make_bv_number(0, 32));
  const Term_* b0 = tm.make_bv_number(0, 1);
  const Term_* b1 = tm.make_bv_number(1, 1);
  // An equality over three arguments becomes a chain of neighbours: `(= bit0 bit1 bv1[1])` gives
  // (0 = 1) and (1 = 1), each side one bit wide.
  const Term_* chain = tm.make_and(tm.make_equal(b0, b1), tm.make_equal(b1, b1));
  const Term_* q = c("Q");
  // The eight arguments of `and` nest to the left in pairs, so the first two sit innermost.
  // `(implies Q Q)` is expected as (not Q) or Q.
  const Term_* formula = tm.make_and(
      tm.make_and(
          tm.make_and(
              tm.make_and(tm.make_and(tm.make_and(tm.make_and(g, tm.make_equal(fv, n(3))),
                                                  tm.make_equal(tm.make_bv_extract(7, 4, c("bv")),
                                                                tm.make_bv_number(5, 4))),
                                      tm.make_equal(tm.make_bv_zero_extend(8, c("bv")),
                                                    tm.make_bv_number(5, 16))),
                          tm.make_equal(tm.make_bv_number(255, 8), c("bv"))),
              tm.make_equal(read_arr, tm.make_bv_number(7, 8))),
          chain),
      tm.make_iff(q, tm.make_or(tm.make_not(q), q)));
  const Term_* px = tm.make_uninterpreted_function(tm.signature->get_symbol("P"), {c("x")});
  // The formula comes first and the assumptions follow in text order, even though `(P x)` is
  // written before the formula.
  EXPECT_EQ(got, tm.make_and(tm.make_and(formula, px), q));
  EXPECT_EQ(TermManager::sort_of(c("s")), tm.get_simple_type("S1", true));
  EXPECT_EQ(TermManager::sort_of(c("arr")),
            tm.get_array_type(tm.get_bv_type(32), tm.get_bv_type(8)));

  // A second benchmark on the same reader sees only its own sections.
  std::istringstream second("(benchmark b2 :extrasorts (S1) :extrafuns ((s2 S1)) :formula true)");
  // S1 is already in tm from the first benchmark, and declaring it again in a new one is accepted.
  // Logic and status start afresh too, instead of keeping the first benchmark's values.
  EXPECT_EQ(reader.parse(second), tm.true_term);
  EXPECT_EQ(reader.get_logic(), "");
  EXPECT_EQ(reader.get_status(), 0);
}

// The logic decides what the bare sort names mean. Under QF_AX an `Array` maps Index to Element;
// under QF_LIA it maps Int to Int, and U is known without being declared.
TEST_F(SmtLib1ReaderTest, SortsOfTheLogic) {
  read("(benchmark ax :logic QF_AX :extrafuns ((a Array) (i Index) (e Element) (b2 Array)))");
  EXPECT_EQ(TermManager::sort_of(c("a")), tm.get_array_type(tm.get_simple_type("Index", true),
                                                            tm.get_simple_type("Element", true)));
  read("(benchmark lia :logic QF_LIA :extrafuns ((ai Array) (u U)))");
  EXPECT_EQ(TermManager::sort_of(c("ai")), tm.get_array_type(tm.int_type, tm.int_type));
  // The first read has already put Index into tm, yet the name is refused here: it is resolved by
  // the benchmark's own logic, not by what tm happens to hold.
  EXPECT_EQ(error("(benchmark lia :logic QF_LIA :extrafuns ((i2 Index)))"),
            "unknown sort: Index (line: 1)");
}

// Without a formula the result starts from true, and the assumptions are joined to it in order,
// giving ((true and A) and B).
TEST_F(SmtLib1ReaderTest, ResultWithoutFormula) {
  read("(benchmark d :extrapreds ((A) (B)))");
  EXPECT_EQ(read("(benchmark e :status unknown)"), tm.true_term);
  EXPECT_EQ(read("(benchmark e :assumption A :assumption B)"),
            tm.make_and(tm.make_and(tm.true_term, c("A")), c("B")));
}

// The message is compared in full; `<no error>` marks a text that must read.
struct V1Case {
  std::string text;
  std::string message;
};

// The first read declares x, g and A for the whole table. Each case gets its own reader but shares
// tm, so a new case should not depend on a name being undeclared if another case declares it.
TEST_F(SmtLib1ReaderTest, Errors) {
  read("(benchmark d :extrafuns ((x Int) (g Int Int)) :extrapreds ((A)))");
  // Terms are built while the text is being parsed. That is why `(notbenchmark b :formula (g A))`
  // reports the type error of g, while the same wrong head with a well-typed formula gets as far
  // as the syntax error. Errors about an existing symbol carry no line suffix.
  const std::vector<V1Case> cases = {
      {"(benchmark b :status unsat\n :status Sat)", "unrecognized status: Sat (line: 2)"},
      {"(benchmark b\n:formula A\n:formula A)",
       "only one :formula section can be present (line: 3)"},
      {"(benchmark b :formula x)", "formula must be a predicate (term: x) (line: 1)"},
      {"(benchmark b :assumption (+ x 1))",
       "assumptions must be predicates (term: (`+_int` _ _)) (line: 1)"},
      {"(benchmark b :extrasorts (Int))", "a sort with name `Int' is already present (line: 1)"},
      {"(benchmark b :extrasorts (T T))", "a sort with name `T' is already present (line: 1)"},
      {"(benchmark b :extrafuns ((v BitVec)))", "unknown sort: BitVec (line: 1)"},
      {"(benchmark b :extrafuns ((v Int[3])))", "only BitVec sort can have a width (line: 1)"},
      {"(benchmark b :extrafuns ((v BitVec[3:4])))",
       "only Array sort can have [w1:w2] widths (line: 1)"},
      {"(benchmark b :extrafuns ((v BitVec[99999999999])))",
       "width out of range: 99999999999 (line: 1)"},
      {"(benchmark b :formula (g A))",
       "type error. term A has type Bool, but Int was expected. (make_uninterpreted_function) "
       "(line: 1)"},
      {"(benchmark b :formula (implies A))",
       "ERROR: => takes at least 2 arguments (1 given) (line: 1)"},
      {"(benchmark b :formula (IsInt x x))",
       "ERROR: is_int takes exactly 1 arguments (2 given) (line: 1)"},
      {"(benchmark b :formula (undeclared 1))", "unknown symbol: undeclared (line: 1)"},
      {"(benchmark b :formula (let (?v 1) (let (?v 2) A)))", "<no error>"},
      {"(benchmark b :formula (flet ($f A) (flet ($g $h) A)))", "unknown symbol: $h (line: 1)"},
      {"(benchmark b :extrafuns ((x Real)))",
       "A symbol with name `x' already exists, with type: Int"},
      {"(benchmark b :formula A\n # )", "unrecognized text: # (line: 2)"},
      {"(benchmark b :formula A) ; trailing comment without a line break", "<no error>"},
      {"(notbenchmark b :formula (g A))",
       "type error. term A has type Bool, but Int was expected. (make_uninterpreted_function) "
       "(line: 1)"},
      {"(notbenchmark b :formula A)", "syntax error (line: 1)"},
      {"(benchmark b)", "syntax error (line: 1)"},
      {"(benchmark b :formula A) x", "syntax error (line: 1)"},
      {"(benchmark b :formula A\n)\n; done\n", "<no error>"},
      {"(benchmark b :formula bv5)", "syntax error (line: 1)"},
      {"(benchmark b :formula (+))", "syntax error (line: 1)"},
      {"(benchmark b :formula (=))", "syntax error (line: 1)"},
      {"(benchmark b :formula A :source \"never closed)", "syntax error (line: 1)"},
      {"(benchmark b :attr1 x)", "syntax error (line: 1)"},
      {"(benchmark b :a1 \"v\")", "syntax error (line: 1)"},
  };
  for (const V1Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(error(k.text), k.message);
  }
}

TEST_F(SmtLib1ReaderTest, TokensAndValues) {
  read("(benchmark d :extrafuns ((x Int) (bv32x Int) (w BitVec[4])) :extrapreds ((A)))");
  // bv with digits followed by a letter is an identifier; a symbol word is an operator name.
  EXPECT_EQ(read("(benchmark b :formula (<= bv32x x))"), tm.make_leq(c("bv32x"), c("x")));
  // The width is the number of binary digits, leading zeros included: `bvbin0011` is 3 in 4 bits,
  // matching w.
  EXPECT_EQ(read("(benchmark b :formula (= w bvbin0011))"),
            tm.make_equal(c("w"), tm.make_bv_number(3, 4)));
  // Each hexadecimal digit adds 4 bits, so `bvhex0F` is 15 in 8 bits, the width of two 4-bit words
  // joined.
  EXPECT_EQ(read("(benchmark b :formula (= (concat w w) bvhex0F))"),
            tm.make_equal(tm.make_bv_concat(c("w"), c("w")), tm.make_bv_number(15, 8)));
  // A decimal with a whole value reads as the integer, which lets `2.0` stand beside the Int
  // constant x.
  EXPECT_EQ(read("(benchmark b :formula (= x 2.0))"), tm.make_equal(c("x"), n(2)));
  EXPECT_EQ(read("(benchmark b :formula (A))"), c("A"));
  // Unary `~` is a product with -1, and subtraction is a sum with such a product: x - 1 is
  // expected as x + (-1 * 1).
  EXPECT_EQ(read("(benchmark b :formula (= (~ x) (- x 1)))"),
            tm.make_equal(tm.make_times(n(-1), c("x")),
                          tm.make_plus(c("x"), tm.make_times(n(-1), n(1)))));
}

// Tokens longer than the scanner's first buffer (16 KB) come out whole.
TEST_F(SmtLib1ReaderTest, TokensLongerThanTheScannerBuffer) {
  // 16383 is one short of 16 KB (16384), 16384 is exactly that size, and 40000 is more than twice
  // as long.
  for (std::size_t len : {16383u, 16384u, 40000u}) {
    SCOPED_TRACE(len);
    const std::string name = "v" + std::string(len - 1, 'w');
    const std::string digits = "1" + std::string(len - 1, '3');
    // One text holds a long comment, a long name used twice and a long numeral, so each kind of
    // token has to cross the buffer limit.
    const Term_* got = read("; " + std::string(len, 'c') + "\n(benchmark b :extrafuns ((" + name +
                            " Int)) :formula (= " + name + " " + digits + "))");
    EXPECT_EQ(got, tm.make_equal(c(name), tm.make_number(QNumber::from_str(digits))));
    // The extra `u` makes an undeclared name, and the message must give it back uncut.
    EXPECT_EQ(error("(benchmark b :formula u" + name + ")"),
              "unknown symbol: u" + name + " (line: 1)");
  }
}

}  // namespace
