// The direct word clausifier's frame and folding: literal texts, leaves,
// the gates' folding rules, literal and clause counts of the circuits that
// fold, backtracking, and the refusals.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bv_blast_support.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using bvtest::Dpll;
using bvtest::RecordingSink;
using zelk::Configuration;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::bv::BvLit;
using zelk::bv::BvLitList;
using zelk::bv::l_false;
using zelk::bv::l_true;
using zelk::bv::l_undef;

std::string text(BvLit l) {
  std::ostringstream out;
  out << l;
  return out.str();
}

// Negation leaves l_undef unchanged and swaps the two constants. Variable 0 is tried on its own
// because its negation must still print differently from its positive form.
TEST(BitLiteralTest, TextsAndNegation) {
  EXPECT_EQ(text(l_undef), "?");
  EXPECT_EQ(text(l_true), "T");
  EXPECT_EQ(text(l_false), "F");
  EXPECT_EQ(text(BvLit::of_var(5)), "5");
  EXPECT_EQ(text(-BvLit::of_var(5)), "~5");
  EXPECT_EQ(text(-BvLit::of_var(0)), "~0");
  EXPECT_EQ(-l_undef, l_undef);
  EXPECT_EQ(-l_true, l_false);
  std::ostringstream out;
  // A list is stored from index 0 up but printed from the last element down, so {T, F, 5} prints
  // as "[ 5, F, T ]". Bit 0 of a word therefore stands at the right, as in a written binary
  // number.
  out << zelk::bv::ListText{BvLitList{l_true, l_false, BvLit::of_var(5)}} << '|'
      << zelk::bv::ListText{BvLitList{l_true}} << '|' << zelk::bv::ListText{BvLitList{}};
  EXPECT_EQ(out.str(), "[ 5, F, T ]|[ T ]|[ ]");
}

// push appends to the clause under construction and does not start a new one. The 7 placed there
// beforehand must stay in front of what the two pushes add, in argument order.
TEST(ClauseSinkTest, PushKeepsEarlierLiterals) {
  RecordingSink sink;
  sink.clause.push_back(BvLit(7));
  sink.push(BvLit(2), BvLit(3));
  sink.push(BvLit(4), BvLit(5), BvLit(6));
  EXPECT_EQ(sink.clause, (BvLitList{BvLit(7), BvLit(2), BvLit(3), BvLit(4), BvLit(5), BvLit(6)}));
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty cache and a
// sink that has counted nothing. Within one test the cache and the counters carry over from call
// to call.
class DirectTest : public ::testing::Test {
 protected:
  const Term_* bv(const char* name, unsigned w) {
    return tm.make_named_variable(name, tm.get_bv_type(w));
  }
  const Term_* num(long v, unsigned w) { return tm.make_bv_number(QNumber(v), w); }
  const Term_* boolean(const char* name) { return tm.make_named_variable(name, tm.bool_type); }
  // Encodes t; the literals and clauses it cost.
  BvLitList blast(const Term_* t, int* atoms, int* clauses) {
    // The costs are differences of the sink's running totals. Subterms that an earlier call
    // encoded are already cached and cost nothing here, which is why tests blast their variables
    // first when they want the price of a single operation.
    const int a0 = sink.num_vars, c0 = sink.received;
    wc.bit_blast(t, &sink);
    *atoms = sink.num_vars - a0;
    *clauses = sink.received - c0;
    // The bits are read back from the cache, not taken from the result of bit_blast, so words and
    // Boolean terms can share this helper. A Boolean term's literal is element 0 of the list.
    BvLitList out;
    EXPECT_TRUE(wc.get_bits(t, out));
    return out;
  }

  // The order of these members matters: wc is given the addresses of tm and of a part of cfg.
  // Members are built in declaration order and destroyed in reverse, so both exist for as long as
  // wc does.
  TermManager tm;
  Configuration cfg;
  zelk::bv::WordClausifier wc{&tm, &cfg.theory.bv};
  RecordingSink sink;
};

TEST_F(DirectTest, NumeralsAndConstantsCostNothing) {
  int atoms, clauses;
  const BvLitList five = blast(num(5, 8), &atoms, &clauses);
  // Bit 0 comes first: 5 is 101 in binary, so elements 0 and 2 are true and the other six are
  // false.
  EXPECT_EQ(five, (BvLitList{l_true, l_false, l_true, l_false, l_false, l_false, l_false, l_false}));
  EXPECT_EQ(atoms + clauses, 0);
  EXPECT_EQ(wc.bit_blast(tm.true_term, &sink), l_true);
  EXPECT_EQ(sink.received, 0);
}

// The walk's trace: every term it looks at, the hooks it calls and the
// leaves it encodes, each line under the clausifier's name.
TEST_F(DirectTest, TheWalkTracesItsStepsAtTheirLevels) {
  // At verbosity 4 all six lines of the table must appear. At 2 only the line of level 1 may, and
  // those of levels 3 and 4 must be absent.
  for (const int verbosity : {4, 2}) {
    zelk::Logger logger;
    std::ostringstream out;
    logger.set_stream(out);
    logger.set_verbosity(verbosity);
    logger.enable_section("BV");
    zelk::bv::WordClausifier traced{&tm, &cfg.theory.bv};
    traced.set_logger(&logger);
    // The second round uses new names in the shared term manager. The table's "x" is a prefix of
    // "x2", so the same expected lines serve both rounds.
    const Term_* x = bv(verbosity == 4 ? "x" : "x2", 4);
    traced.bit_blast(tm.make_bv_ult(x, num(5, 4)), &sink);
    const std::string text = out.str();
    const std::vector<std::pair<const char*, int>> lines = {
        {"BV:Word clausifier - considering (bvult ", 4},
        {" s:0\n", 4},
        {"BV:Word clausifier - calling a hook for (bvult ", 3},
        {"BV:Word clausifier - no hook for x", 1},
        {"BV:Word clausifier - generic variable x", 3},
        {"BV:Word clausifier - word_constant ", 3}};
    for (const auto& [line, level] : lines) {
      // Comparing the two truth values checks both directions: a line is missing when it should
      // show, or shows when its level is above the verbosity.
      EXPECT_EQ(text.find(line) != std::string::npos, level <= verbosity) << line << "\n" << text;
    }
    // The graph-based clausifier names itself and the term it converts.
    std::ostringstream aig_out;
    // A second stream keeps this output apart from the first clausifier's lines, which also
    // contain "calling a hook for".
    logger.set_stream(aig_out);
    zelk::bv::AigWordClausifier aig(&tm, &cfg.theory.bv, false);
    aig.set_logger(&logger);
    const Term_* y = bv(verbosity == 4 ? "y" : "y2", 4);
    const Term_* atom = tm.make_bv_ult(y, x);
    aig.bit_blast(atom, &sink);
    // The id is read from the term because it depends on how many terms were made before it.
    const std::string converted =
        "BV:AIG Word clausifier - bit blasting term: " + std::to_string(atom->get_id()) + "\n";
    EXPECT_EQ(aig_out.str().find(converted) != std::string::npos, verbosity == 4) << aig_out.str();
    EXPECT_EQ(aig_out.str().find("BV:AIG Word clausifier - calling a hook for ") != std::string::npos,
              verbosity == 4);
  }
}

// The gates' folding rules, through the Boolean connectives: a folded gate
// returns its output with no literal and no clause.
TEST_F(DirectTest, GatesFoldConstantEqualAndComplementaryInputs) {
  const Term_* a = boolean("a");
  const Term_* c = boolean("c");
  const Term_* na = tm.make_not(a);
  wc.bit_blast(a, &sink);
  // Both inputs are encoded before the table runs, so the counts of each case cover its gate
  // alone. The literal of a is also needed as an expected value.
  wc.bit_blast(c, &sink);
  BvLitList ab;
  wc.get_bits(a, ab);
  const BvLit la = ab[0];
  struct Case {
    const Term_* t;
    BvLit want;  // l_undef: a fresh literal
    int clauses;
  };
  // An and or an or gate with one output literal takes three clauses, for example (~o a), (~o c)
  // and (o ~a ~c). An equivalence takes four, one for each combination of its inputs.
  const Case cases[] = {
      {tm.make_and(a, na), l_false, 0},      {tm.make_or(a, na), l_true, 0},
      {tm.make_and(a, tm.true_term), la, 0}, {tm.make_or(a, tm.false_term), la, 0},
      {tm.make_and(a, tm.false_term), l_false, 0}, {tm.make_iff(a, a), l_true, 0},
      {tm.make_iff(a, na), l_false, 0},      {tm.make_and(a, c), l_undef, 3},
      {tm.make_or(a, c), l_undef, 3},        {tm.make_iff(a, c), l_undef, 4},
  };
  for (const Case& k : cases) {
    int atoms, clauses;
    const BvLitList r = blast(k.t, &atoms, &clauses);
    SCOPED_TRACE(k.t->to_str());
    // The number of a fresh literal is not fixed by the test, so it only checks that exactly one
    // was made and that the output is not a constant.
    if (k.want == l_undef) {
      EXPECT_EQ(atoms, 1);
      EXPECT_FALSE(r[0].is_const());
    } else {
      EXPECT_EQ(r[0], k.want);
      EXPECT_EQ(atoms, 0);
    }
    EXPECT_EQ(clauses, k.clauses);
  }
}

TEST_F(DirectTest, CircuitCostsAndFolds) {
  const unsigned w = 6;
  const Term_* x = bv("x", w);
  const Term_* y = bv("y", w);
  int atoms, clauses;
  // Encoding x and y here keeps their own literals out of the comparison's count below.
  blast(x, &atoms, &clauses);
  blast(y, &atoms, &clauses);
  BvLitList xb;
  wc.get_bits(x, xb);
  // An unsigned comparison of two variable words: n literals, 6n clauses.
  blast(tm.make_bv_ult(x, y), &atoms, &clauses);
  // With w = 6 this is 6 literals and 36 clauses.
  EXPECT_EQ(atoms, static_cast<int>(w));
  EXPECT_EQ(clauses, static_cast<int>(6 * w));
  // Adding 0 and multiplying by 0, 1 and 2^k fold without a literal.
  EXPECT_EQ(blast(tm.make_bv_add(x, num(0, w)), &atoms, &clauses), xb);
  EXPECT_EQ(atoms + clauses, 0);
  // The folded results are compared literal by literal: a product by 0 is six false constants, and
  // a product by 1 is x's own literals, not equivalent copies.
  EXPECT_EQ(blast(tm.make_bv_mul(num(0, w), x), &atoms, &clauses), BvLitList(w, l_false));
  EXPECT_EQ(atoms + clauses, 0);
  EXPECT_EQ(blast(tm.make_bv_mul(num(1, w), x), &atoms, &clauses), xb);
  EXPECT_EQ(atoms + clauses, 0);
  const BvLitList by4 = blast(tm.make_bv_mul(num(4, w), x), &atoms, &clauses);
  EXPECT_EQ(atoms + clauses, 0);
  // Multiplying by 4 = 2^2 moves each bit up two places. False fills the two lowest, and xb[4] and
  // xb[5] fall off the top of the six-bit word.
  EXPECT_EQ(by4, (BvLitList{l_false, l_false, xb[0], xb[1], xb[2], xb[3]}));
}

// One-bit adders: x + y is a xor, and the dropped carry's and gate is still
// built; x + x is false with no gate; -x is x.
TEST_F(DirectTest, OneBitAdders) {
  const Term_* x = bv("x", 1);
  const Term_* y = bv("y", 1);
  int atoms, clauses;
  const BvLitList xb = blast(x, &atoms, &clauses);
  blast(y, &atoms, &clauses);
  blast(tm.make_bv_add(x, y), &atoms, &clauses);
  // One literal is the xor with its four clauses, the other the carry's and gate with three, seven
  // clauses in all.
  EXPECT_EQ(atoms, 2);
  EXPECT_EQ(clauses, 4 + 3);
  // One-bit arithmetic is modulo 2, so x + x = 2x is 0, and -x equals x because their sum is 0 as
  // well.
  EXPECT_EQ(blast(tm.make_bv_add(x, x), &atoms, &clauses), BvLitList{l_false});
  EXPECT_EQ(atoms + clauses, 0);
  EXPECT_EQ(blast(tm.make_bv_neg(x), &atoms, &clauses), xb);
  EXPECT_EQ(atoms + clauses, 0);
}

// Multiplexers fold a constant select and equal data inputs: an arithmetic
// shift of a one-bit word is the word, and a shift whose amount has constant
// high bits pays only for the layers of its variable bits.
TEST_F(DirectTest, ShiftersFoldConstantSelects) {
  int atoms, clauses;
  const Term_* a = bv("a", 1);
  const BvLitList ab = blast(a, &atoms, &clauses);
  const Term_* b = bv("b", 1);
  blast(b, &atoms, &clauses);
  // An arithmetic shift fills with the sign bit, which is the only bit of a one-bit word. Whatever
  // b is, the multiplexer chooses between two equal inputs.
  EXPECT_EQ(blast(tm.make_bv_ashr(a, b), &atoms, &clauses), ab);
  EXPECT_EQ(atoms + clauses, 0);
  const Term_* x = bv("x", 8);
  // The amount is 3 variable bits under 5 false ones, which makes it 8 bits wide like x.
  const Term_* s = tm.make_bv_zero_extend(5, bv("s", 3));
  blast(x, &atoms, &clauses);
  blast(s, &atoms, &clauses);
  blast(tm.make_bv_lshl(x, s), &atoms, &clauses);
  EXPECT_GT(atoms, 0);
  // Three variable amount bits over eight positions give at most 24 multiplexers. The test fixes
  // this bound and the price of four clauses per literal, but not the exact count.
  EXPECT_LE(atoms, 3 * 8);
  EXPECT_EQ(clauses, 4 * atoms);
}

TEST_F(DirectTest, SharedOperandsAndUninterpretedLeaves) {
  const Term_* x = bv("x", 4);
  int atoms, clauses;
  // The sum uses x twice, and encoding it must leave x itself in the cache.
  blast(tm.make_bv_add(x, x), &atoms, &clauses);
  EXPECT_TRUE(wc.is_cached(x));
  const zelk::Type* s4 = tm.get_bv_type(4);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({s4}, s4));
  const Term_* z = bv("z", 4);
  const Term_* fz = tm.make_uninterpreted_function(f, {z});
  // An application of f is a leaf: it gets four fresh literals of its own, one per result bit, and
  // the walk does not go down into its argument, so z stays uncached.
  EXPECT_EQ(blast(fz, &atoms, &clauses).size(), 4u);
  EXPECT_EQ(atoms, 4);
  EXPECT_FALSE(wc.is_cached(z));
  EXPECT_TRUE(wc.is_terminal(fz));
}

TEST_F(DirectTest, PopForgetsWhatWasEncodedAfterThePush) {
  const Term_* x = bv("x", 4);
  const Term_* y = bv("y", 4);
  const Term_* atom = tm.make_bv_ult(x, y);
  // x is encoded before the push and must survive the pop. y is first met inside the atom, after
  // the push, so it is forgotten together with the atom.
  wc.bit_blast(x, &sink);
  wc.push_backtrack_point();
  const BvLit first = wc.bit_blast(atom, &sink);
  wc.pop_backtrack_point();
  EXPECT_TRUE(wc.is_cached(x));
  EXPECT_FALSE(wc.is_cached(atom));
  EXPECT_FALSE(wc.is_cached(y));
  // The atom is encoded anew and must get a new literal. The pop concerns the clausifier only, and
  // the sink's variable count is not wound back.
  EXPECT_NE(wc.bit_blast(atom, &sink), first);
  // retract_upto removes the named term as well, while x, encoded earlier, stays.
  wc.retract_upto(atom);
  EXPECT_FALSE(wc.is_cached(atom));
  EXPECT_TRUE(wc.is_cached(x));
}

TEST_F(DirectTest, TheoryEqualityOfComplementaryBitsSendsNothing) {
  const Term_* x = bv("x", 3);
  const Term_* nx = tm.make_bv_not(x);
  wc.bit_blast(nx, &sink);
  const int before = sink.received;
  // Each bit of nx is the negation of the same bit of x, so the words can never be equal. The call
  // reports this by returning false and leaves the caller without clauses to rely on. The literal
  // is a variable the test reserves by raising the sink's count.
  EXPECT_FALSE(wc.bit_blast_theory_eq(BvLit::of_var(sink.num_vars++), x, nx, &sink));
  EXPECT_EQ(sink.received, before);
  const Term_* y = bv("y", 3);
  const BvLit e = BvLit::of_var(sink.num_vars++);
  EXPECT_TRUE(wc.bit_blast_theory_eq(e, x, y, &sink));
  // e holds exactly when x = y.
  BvLitList xb, yb;
  wc.get_bits(x, xb);
  wc.get_bits(y, yb);
  // The solver is built after the last encoding, so that it receives all clauses and the final
  // variable count.
  Dpll dpll(sink.clauses, sink.num_vars);
  for (uint64_t a = 0; a < 8; ++a)
    for (uint64_t b = 0; b < 8; ++b) {
      std::vector<BvLit> units;
      bvtest::fix_word(units, xb, a);
      bvtest::fix_word(units, yb, b);
      // The wrong value of e is asserted and must conflict: for a = b = 3 that is -e, for a = 3
      // and b = 5 it is e. Over all 64 pairs this shows that e is forced in both directions.
      units.push_back(a == b ? -e : e);
      EXPECT_FALSE(dpll.solve(units)) << a << " " << b;
    }
}

// Direct comparisons take the sink's literal for the atom as their output.
TEST_F(DirectTest, AtomsTakeTheSinksProxy) {
  sink.give_proxies = true;
  const Term_* x = bv("x", 4);
  const Term_* y = bv("y", 4);
  for (const Term_* atom : {tm.make_bv_ult(x, y), tm.make_equal(x, y), tm.make_bv_slt(x, y)}) {
    const BvLit got = wc.bit_blast(atom, &sink);
    // This has to be an ASSERT, because at() on the next line throws when the key is missing.
    ASSERT_EQ(sink.proxies.count(atom), 1u);
    EXPECT_EQ(got, sink.proxies.at(atom)) << atom->to_str();
  }
  // comp is a word, not an atom: no proxy.
  wc.bit_blast(tm.make_bv_comp(x, y), &sink);
  EXPECT_EQ(sink.proxies.count(tm.make_bv_comp(x, y)), 0u);
}

TEST_F(DirectTest, RefusedTerms) {
  const Term_* i = tm.make_constant(tm.make_symbol("i", tm.int_type));
  try {
    wc.bit_blast(tm.make_equal(i, tm.make_number(1)), &sink);
    // FAIL records a failure and leaves the test, so an encoding that does not throw cannot pass
    // unnoticed. The expected message names the leaf i, not the equality around it.
    FAIL();
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "not supported: i");
  }
  const Term_* f = tm.make_constant(tm.make_symbol("f", tm.get_fp_type(5, 10)));
  zelk::bv::AigWordClausifier aig(&tm, &cfg.theory.bv, false);
  try {
    aig.bit_blast(tm.make_equal(f, f), &sink);
    FAIL();
  } catch (const zelk::Exception& e) {
    // Without the combination a floating-point leaf has no bits here.
    EXPECT_EQ(std::string(e.what()),
              "bit-vector atoms over floating-point terms need the floating-point and "
              "bit-vector combination: f");
  }
}

// Under the unspecified semantics, results by zero are one function of the
// dividend: bvudiv(a, d) and bvudiv(b, e) agree whenever a = b and d = e = 0,
// and may differ when a and b differ.
TEST(DivisionByZeroTest, ResultsByZeroAreAFunctionOfTheDividend) {
  for (int mode : {0, 1, 2}) {
    // The four operations are taken as pointers to member functions, so one body covers each of
    // them in each mode. Mode 0 runs the direct clausifier, 1 and 2 the graph-based one.
    for (auto make : {&TermManager::make_bv_udiv, &TermManager::make_bv_urem,
                      &TermManager::make_bv_sdiv, &TermManager::make_bv_srem}) {
      TermManager tm;
      Configuration cfg;
      cfg.theory.bv.div_by_zero_mode = 1;
      cfg.theory.bv.bit_blast_mode = mode;
      std::unique_ptr<zelk::bv::WordClausifierInterface> wc;
      if (mode == 0) {
        wc = std::make_unique<zelk::bv::WordClausifier>(&tm, &cfg.theory.bv);
      } else {
        wc = std::make_unique<zelk::bv::AigWordClausifier>(&tm, &cfg.theory.bv, false);
      }
      const zelk::Type* s = tm.get_bv_type(3);
      const Term_* a = tm.make_named_variable("a", s);
      const Term_* b = tm.make_named_variable("b", s);
      const Term_* d = tm.make_named_variable("d", s);
      const Term_* e = tm.make_named_variable("e", s);
      RecordingSink sink;
      const BvLit same_out = wc->bit_blast(tm.make_equal((tm.*make)(a, d), (tm.*make)(b, e)), &sink);
      BvLitList ab, bb, db, eb;
      // The operands were encoded as part of the equality, so their bits can be read without
      // another bit_blast.
      for (auto [t, l] : {std::pair{a, &ab}, {b, &bb}, {d, &db}, {e, &eb}}) wc->get_bits(t, *l);
      Dpll dpll(sink.clauses, sink.num_vars);
      for (uint64_t va = 0; va < 8; ++va)
        for (uint64_t vb = 0; vb < 8; ++vb) {
          // The solver is asked for a model in which the two results differ. With both divisors 0
          // and va = vb = 2 there must be none; with 2 and 5 there must be one, since the results
          // are free to differ.
          std::vector<BvLit> units{-same_out};
          bvtest::fix_word(units, ab, va);
          bvtest::fix_word(units, bb, vb);
          bvtest::fix_word(units, db, 0);
          bvtest::fix_word(units, eb, 0);
          EXPECT_EQ(dpll.solve(units), va != vb) << "mode " << mode << " " << va << " " << vb;
        }
    }
  }
}

TEST(WidthTest, AWidthNoListCanHoldIsRefused) {
  TermManager tm;
  Configuration cfg;
  zelk::bv::WordClausifier wc(&tm, &cfg.theory.bv);
  RecordingSink sink;
  // 4000000000 fits a 32-bit unsigned number but exceeds the largest signed one, 2147483647.
  // Making the type and the variable succeeds, and the refusal comes only on encoding.
  const Term_* huge = tm.make_named_variable("h", tm.get_bv_type(4000000000u));
  EXPECT_THROW(wc.bit_blast(huge, &sink), zelk::Exception);
  // The refusal must come before the first literal is requested, so the sink is left untouched.
  EXPECT_EQ(sink.num_vars, 0);
}

}  // namespace
