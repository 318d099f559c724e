/*
 * Checks how arithmetic atoms become a sum over numbered variables, a relation and a constant, and
 * how literals are tied to constraint indices. The first tests fill in LinearTerm values by hand;
 * those on MapperTest build terms with a TermManager, pass them through the mapper and mostly
 * compare printed text. Variable numbers and constraint indices are handed out in order of request
 * and given back on release, so the calls within a test depend on the ones before them.
 */
#include "solver/la/term_mapper.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace {

using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using namespace zelk::la;

TEST(LinearTerm, RelationTables) {
  using O = LinearTerm::op;
  for (int code = 0; code <= 5; ++code) {
    O o = static_cast<O>(code);
    EXPECT_EQ(LinearTerm::invert_op(LinearTerm::invert_op(o)), o);
    EXPECT_EQ(LinearTerm::flip_op(LinearTerm::flip_op(o)), o);
  }
  // Inverting negates the relation, so not (a <= b) is a > b. Flipping swaps the two sides, so a <
  // b is b > a.
  EXPECT_EQ(LinearTerm::invert_op(LinearTerm::LE), LinearTerm::GT);
  EXPECT_EQ(LinearTerm::flip_op(LinearTerm::LT), LinearTerm::GT);
  EXPECT_EQ(LinearTerm::invert_op(LinearTerm::NONE), LinearTerm::NONE);
  EXPECT_EQ(LinearTerm::flip_op(LinearTerm::NONE), LinearTerm::EQ);
  // Codes outside the range of the loop, here 9 and -7, come back as EQ instead of being looked
  // up.
  EXPECT_EQ(LinearTerm::invert_op(static_cast<O>(9)), LinearTerm::EQ);
  EXPECT_EQ(LinearTerm::flip_op(static_cast<O>(-7)), LinearTerm::EQ);
}

TEST(LinearTerm, TruthAndDifferenceForms) {
  LinearTerm t;
  // The fresh term has an empty sum and constant 0, so it now reads 0 = 0. With the constant 1
  // below it reads 0 = 1.
  t.relation = LinearTerm::EQ;
  EXPECT_TRUE(t.is_true());
  t.constant = QNumber(1);
  EXPECT_TRUE(t.is_false());
  t.relation = LinearTerm::NONE;
  EXPECT_FALSE(t.is_true());
  EXPECT_FALSE(t.is_false());
  t.relation = LinearTerm::LT;  // 0 < 1
  EXPECT_TRUE(t.is_true());
  // Once a variable is in the sum, the truth depends on its value and both questions answer false;
  // is_false is not the negation of is_true.
  t.equation.add_var(QNumber(1), 3);
  EXPECT_FALSE(t.is_true());
  EXPECT_FALSE(t.is_false());

  struct Case {
    std::vector<std::pair<int, int>> sum;
    bool dl;
  };
  // The accepted sums are a pair with the coefficients 1 and -1, in either order, and a lone
  // variable with -1. 2*x1 - 2*x2 is refused although dividing by 2 would give a difference:
  // nothing is normalized first.
  const Case cases[] = {
      {{{1, 1}, {2, -1}}, true},          {{{1, -1}, {2, 1}}, true}, {{{4, -1}}, true},
      {{{1, 2}, {2, -2}}, false},         {{{1, 1}, {2, 1}}, false}, {{}, false},
      {{{1, 1}, {2, -1}, {3, 1}}, false}, {{{1, 3}}, false}};
  for (const Case& c : cases) {
    LinearTerm d;
    d.relation = LinearTerm::NE;
    for (auto [v, a] : c.sum) d.equation.add_var(QNumber(a), v);
    EXPECT_EQ(d.is_dl(), c.dl) << d;
  }
}

TEST(LinearTerm, Text) {
  LinearTerm t;
  t.equation.add_var(QNumber(1), 3);
  t.equation.add_var(QNumber(-2), 7);
  t.relation = LinearTerm::LE;
  t.constant = QNumber(5);
  EXPECT_EQ(t.to_str(), "1*x3 + -2*x7 <= 5");
  LinearTerm n;
  n.equation.add_var(QNumber(1), 1);
  n.equation.add_var(QNumber(-1), 2);
  n.relation = LinearTerm::NE;
  std::ostringstream os;
  os << n;
  // A disequality is written as a negated equation, not with a sign of its own.
  EXPECT_EQ(os.str(), "!(1*x1 + -1*x2 = 0)");
  LinearTerm h;
  h.equation.add_var(QNumber(1, 2), 4);
  h.relation = LinearTerm::GT;
  h.constant = QNumber(-3, 4);
  EXPECT_EQ(h.to_str(), "1/2*x4 > -3/4");
}

class MapperTest : public ::testing::Test {
 protected:
  MapperTest() : mapper(&tm) {
    // These terms are created but not shown to the mapper, so its numbering still starts at 1 in
    // each test.
    x = var("x", tm.real_type);
    y = var("y", tm.real_type);
    i = var("i", tm.int_type);
    j = var("j", tm.int_type);
  }
  const Term_* var(const char* name, const zelk::Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  const Term_* n(long a, long b = 1) { return tm.make_number(QNumber(a, b)); }
  // Translating numbers the leaves it meets, so even this helper changes the state of the mapper.
  std::string linear(const Term_* t, bool negated = false) {
    return mapper.make_linear(t, negated).to_str();
  }

  // The manager is declared before the mapper, which holds on to its address: it is constructed
  // first and destroyed last.
  TermManager tm;
  LinearTermMapper mapper;
  const Term_ *x, *y, *i, *j;
};

TEST_F(MapperTest, Translation) {
  // Variables are numbered in the order the leaves are met: right side first.
  struct Case {
    const Term_* t;
    bool negated;
    const char* text;
  };
  // Numbering the leaves up front keeps the expected texts independent of the order in which the
  // cases meet them.
  mapper.variable(x, false);  // 1
  mapper.variable(i, false);  // 2
  mapper.variable(y, false);  // 3
  mapper.variable(j, false);  // 4
  // Constants move to the right. With integer variables and integer coefficients the bound is
  // rounded: i <= 5/2 becomes i <= 2, and its negation i > 5/2 becomes i >= 3. Negating 3 <= i
  // gives -i > -3, hence -i >= -2. A number alone has no relation, yet its constant still changes
  // sides, so 5 prints as -5.
  const Case cases[] = {
      {tm.make_leq(x, n(3)), false, "1*x1 <= 3"},
      {tm.make_leq(i, n(5, 2)), false, "1*x2 <= 2"},
      {tm.make_leq(i, n(5, 2)), true, "1*x2 >= 3"},
      {tm.make_leq(n(3), i), true, "-1*x2 >= -2"},
      {tm.make_leq(tm.make_plus(x, n(3)), n(5)), false, "1*x1 <= 2"},
      {tm.make_leq(i, j), true, "1*x2 + -1*x4 >= 1"},
      {tm.make_leq(tm.make_times(n(1, 2), i), n(1)), true, "1/2*x2 > 1"},
      {tm.make_leq(tm.make_times(n(2), i), n(1)), false, "2*x2 <= 1"},
      {tm.make_leq(n(1), tm.make_times(n(2), i)), true, "-2*x2 >= 0"},  // 2i < 1
      {tm.make_equal(tm.make_plus(x, tm.make_times(y, n(-2))), n(1, 3)), true,
       "!(1*x1 + -2*x3 = 1/3)"},
      {n(5), false, "0 ? -5"},
  };
  for (const Case& c : cases) EXPECT_EQ(linear(c.t, c.negated), c.text);
  // i/2 < 1 stays strict: a fractional coefficient blocks the rounding.
  LinearTerm half = mapper.make_linear(tm.make_leq(n(1), tm.make_times(n(1, 2), i)), true);
  // Rounding -1/2*i > -1 to -1/2*i >= 0 would lose the solution i = 1.
  EXPECT_EQ(half.relation, LinearTerm::GT);
  EXPECT_EQ(half.to_str(), "-1/2*x2 > -1");

  // (* 0 x) and (+ x (* -1 x)): the variable exists, the sum is empty.
  const Term_* z = var("z", tm.real_type);
  EXPECT_EQ(linear(tm.make_times(n(0), z)), "0 ? 0");
  EXPECT_EQ(mapper.variable(z, true), 5);
  EXPECT_EQ(linear(tm.make_plus(x, tm.make_times(n(-1), x))), "0 ? 0");
}

TEST_F(MapperTest, ProductsGetOneVariable) {
  const Term_* xy = tm.make_times(x, y);
  LinearTerm a = mapper.make_linear(tm.make_leq(xy, n(1)), false);
  EXPECT_EQ(a.to_str(), "1*x1 <= 1");  // the product is a leaf; x and y get nothing
  EXPECT_EQ(mapper.nonlinear_vars(), (std::vector<int>{1}));
  // The same product in a second atom finds its variable again, so the list must not grow.
  mapper.make_linear(tm.make_leq(n(0), xy), false);
  EXPECT_EQ(mapper.nonlinear_vars().size(), 1u);
  EXPECT_EQ(mapper.term(1), xy);
  // Variable 1 itself is released, and with it the entry in the nonlinear list and the way back
  // from number to term. The lookup below then answers 0, meaning no variable.
  mapper.free_vars_upto(1);
  EXPECT_TRUE(mapper.nonlinear_vars().empty());
  EXPECT_EQ(mapper.term(1), nullptr);
  EXPECT_EQ(mapper.variable(xy, true), 0);
}

TEST_F(MapperTest, ConstraintIndicesAndLiterals) {
  const Term_* a = tm.make_leq(x, n(1));
  std::ostringstream log;
  zelk::Logger logger;
  logger.set_stream(log);
  logger.set_verbosity(2);
  logger.enable_all_sections(true);
  mapper.set_logger(&logger);

  LinearTerm lt;
  EXPECT_EQ(mapper.map_term(a, false, &lt, true), 1);
  EXPECT_EQ(mapper.map_term(a, false, &lt, true), 1);  // no second log line
  EXPECT_EQ(lt.to_str(), "1*x1 <= 1");
  // The negated literal gets an index of its own. Passing nullptr only forgoes the copy: the
  // linear form can still be read under index 2 below.
  EXPECT_EQ(mapper.map_term(a, true, nullptr, true), 2);
  EXPECT_TRUE(mapper.is_mapped(a));
  EXPECT_EQ(mapper.constraint_to_lit(2), TheoryLit(a, true));
  EXPECT_EQ(mapper.lit_to_constraint(TheoryLit(a)), 1);
  EXPECT_EQ(mapper.linear_term(2).to_str(), "1*x1 > 1");
  std::ostringstream atom;
  atom << zelk::outterm(&tm, a);
  std::ostringstream expected;
  expected << "MAPPER - term: " << atom.str() << " mapped to: 1*x1 <= 1 (constr: 1)\n"
           << "MAPPER - term: (not " << atom.str() << ") mapped to: NULL (constr: 2)\n";
  EXPECT_EQ(log.str(), expected.str());

  // Unmapping the atom drops both of its literals, so the next index falls back to 1. Unknown
  // indices give an undefined literal, and an unmapped literal gives index 0.
  mapper.unmap_term(a);
  EXPECT_FALSE(mapper.is_mapped(a));
  EXPECT_EQ(mapper.next_constraint(), 1);
  EXPECT_TRUE(mapper.constraint_to_lit(1).is_undef());
  EXPECT_TRUE(mapper.constraint_to_lit(2).is_undef());
  EXPECT_TRUE(mapper.constraint_to_lit(99).is_undef());
  EXPECT_EQ(mapper.lit_to_constraint(TheoryLit(a)), 0);
  EXPECT_EQ(mapper.term(42), nullptr);

  // Here the caller picks the index. 10 and 12 need not follow the last one handed out, and
  // lookups work from either side.
  mapper.map_constr_to_lit(10, TheoryLit(a));
  EXPECT_EQ(mapper.constraint_to_lit(10), TheoryLit(a));
  mapper.map_constr_to_lit(12, TheoryLit(a, true));
  EXPECT_EQ(mapper.lit_to_constraint(TheoryLit(a, true)), 12);
}

TEST_F(MapperTest, LinearFormWithoutNewVariables) {
  LinearTerm out;
  // The call fails rather than number x and y itself; it succeeds below once both have numbers.
  EXPECT_FALSE(mapper.get_linear(tm.make_plus(x, y), out));
  EXPECT_EQ(mapper.next_var(), 1);
  mapper.variable(x, false);
  mapper.variable(y, false);
  EXPECT_TRUE(mapper.get_linear(tm.make_plus(x, y), out));
  EXPECT_EQ(mapper.next_var(), 3);
  mapper.free_vars_upto(7);  // above next_var: raises it, removes nothing
  EXPECT_EQ(mapper.next_var(), 7);
  EXPECT_EQ(mapper.variable(x, true), 1);
}

TEST_F(MapperTest, ErrorsLeaveTheNumberingAsItWas) {
  const zelk::Type* u = tm.get_simple_type("U", false);
  const Term_* a = var("a", u);
  const Term_* b = var("b", u);
  const Term_* p = var("p", tm.bool_type);
  const zelk::Type* rr = tm.get_function_type({tm.real_type, tm.real_type}, tm.real_type);
  const zelk::Symbol* odd_plus = tm.add_interpreted_symbol("oddplus", rr, zelk::SymbolTag::PLUS);
  const Term_* odd = tm.make_term(odd_plus, {x, y});
  struct Case {
    const Term_* atom;
    std::string message;
  };
  // In the last case y is met and numbered before the odd sum is rejected, so without a rollback
  // next_var would stay at 2. The second message names b, the right side, which is visited first.
  const Case cases[] = {
      {p, "unsupported symbol: p"},
      {tm.make_equal(a, b), "unknown term type: " + b->to_str()},
      {tm.make_leq(tm.make_plus(odd, y), n(1)), "unsupported term: " + odd->to_str()},
  };
  for (const Case& c : cases) {
    LinearTerm out;
    try {
      mapper.map_term(c.atom, false, &out, true);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const LinearTermMapper::error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(mapper.next_constraint(), 1);
    EXPECT_EQ(mapper.next_var(), 1);  // a leaf met before the failure is released
    EXPECT_FALSE(mapper.is_mapped(c.atom));
  }
  // After three failures a valid atom still receives the first index.
  EXPECT_EQ(mapper.map_term(tm.make_leq(x, n(0)), false, nullptr, false), 1);
}

}  // namespace
