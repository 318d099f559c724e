// The decision order of the interval search: which floating-point variables
// the told atoms define from which, and the order that puts a term's inputs
// before the term, undefined terms first.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "solver/fp/fp_dec_dep_manager.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
namespace fp = zelk::fp;

// Terms shared by the tests in this file, built afresh in each one so that ids and told atoms do
// not carry over. The simplifier is hooked into the manager before the first term is made. The
// manager then holds a pointer to a member of this struct, so a copied fixture would still point
// at the simplifier of the original.
struct DecDepTerms {
  DecDepTerms() : simp(&tm) {
    tm.simplifier = &simp;
    const zelk::Type* f32 = tm.get_fp_type(8, 23);
    // Made in this order so that the ids grow x < y < z < w < c.
    x = var("x", f32);
    y = var("y", f32);
    z = var("z", f32);
    w = var("w", f32);
    c = var("c", f32);
    r = var("r", tm.get_fprounding_type());
    rne = tm.make_constant(tm.fprounding_even_symbol);
    rtz = tm.make_constant(tm.fprounding_zero_symbol);
    // The word 0x3f800000 is 1.0 in IEEE single precision: sign 0, biased exponent 127, fraction
    // 0.
    one = tm.make_fp_bits_number(zelk::QNumber(0x3f800000), 8, 23);
  }
  const Term_* var(const char* name, const zelk::Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  // Tells the atoms, all asserted true, and orders.
  static void tell_active(fp::FpDecDepManager& m, std::initializer_list<const Term_*> atoms) {
    // Telling and activating are separate inputs: a told atom can define a term, while its literal
    // in the active set decides whether that definition orders anything. The order is computed
    // once, after the last atom is in.
    for (const Term_* a : atoms) {
      m.tell_atom(a);
      m.active.insert(TheoryLit(a));
    }
    m.compute_order();
  }
  // Cuts the single order vector at order_split. With first set it returns the undefined terms,
  // otherwise the defined ones. With order {y, z, x} and split 2 the groups are {y, z} and {x}.
  std::vector<const Term_*> group(const fp::FpDecDepManager& m, bool first) const {
    if (first) return {m.order.begin(), m.order.begin() + static_cast<long>(m.order_split)};
    return {m.order.begin() + static_cast<long>(m.order_split), m.order.end()};
  }
  // Must stay declared before simp, whose initializer takes the address of tm; members are built
  // in declaration order and destroyed in reverse.
  TermManager tm;
  zelk::StdTermSimplifier simp;
  const Term_ *x, *y, *z, *w, *c, *r, *rne, *rtz, *one;
};

TEST(FpDecDepManagerTest, DefinitionOrdersInputsBeforeTheDefinedTerm) {
  DecDepTerms d;
  fp::FpDecDepManager m(&d.tm);
  const Term_* def = d.tm.make_equal(d.x, d.tm.make_fp_add(d.rne, d.y, d.z));
  d.tell_active(m, {def});
  EXPECT_TRUE(m.depends_on(d.x, d.y));
  EXPECT_TRUE(m.depends_on(d.x, d.z));
  EXPECT_FALSE(m.depends_on(d.y, d.x));
  EXPECT_EQ(d.group(m, true), (std::vector<const Term_*>{d.y, d.z}));
  EXPECT_EQ(d.group(m, false), (std::vector<const Term_*>{d.x}));

  // Asserted false, the definition orders nothing but x stays defined.
  m.active.clear();
  m.active.insert(~TheoryLit(def));
  // The atom is still told, so x keeps its place in the second group; only the edges from x to y
  // and z go away when the order is recomputed.
  m.compute_order();
  EXPECT_FALSE(m.depends_on(d.x, d.y));
  EXPECT_EQ(d.group(m, true), (std::vector<const Term_*>{d.y, d.z}));
  EXPECT_EQ(d.group(m, false), (std::vector<const Term_*>{d.x}));
  zelk::hsh::HashSet<const Term_*> deps;
  m.get_dependencies(d.x, deps);
  EXPECT_TRUE(deps.empty());
}

TEST(FpDecDepManagerTest, ChainedDefinitionsOrderEachGroup) {
  DecDepTerms d;
  fp::FpDecDepManager m(&d.tm);
  // x is made before y, so only the dependency puts y first.
  const Term_* dx = d.tm.make_equal(d.x, d.tm.make_fp_add(d.rne, d.y, d.z));
  // The floating-point equality defines y just as the plain equality above defines x.
  const Term_* dy = d.tm.make_fp_equal(d.y, d.tm.make_fp_mul(d.rne, d.w, d.c));
  d.tell_active(m, {dx, dy});
  // y is an input of x but has a definition of its own, so it is missing here and the rest follow
  // by id.
  EXPECT_EQ(d.group(m, true), (std::vector<const Term_*>{d.z, d.w, d.c}));
  EXPECT_EQ(d.group(m, false), (std::vector<const Term_*>{d.y, d.x}));
  zelk::hsh::HashSet<const Term_*> deps;
  m.get_dependencies(d.y, deps);
  // Only w and c count; the rounding mode of the multiplication is no dependency.
  EXPECT_EQ(deps.size(), 2u);
  EXPECT_TRUE(deps.find(d.w) != deps.end() && deps.find(d.c) != deps.end());
}

// An equality defines a term only when a variable faces an operation; here both sides are
// variables, neither is, or the atom is no equality. The variables found inside still enter the
// order, but the rounding-mode variable r does not.
TEST(FpDecDepManagerTest, AtomsThatDefineNothingOnlyAddVariables) {
  DecDepTerms d;
  TermManager& tm = d.tm;
  struct Case {
    const char* name;
    const Term_* atom;
    std::vector<const Term_*> vars;
  };
  const Case cases[] = {
      {"two variables", tm.make_equal(d.x, d.y), {d.x, d.y}},
      {"two operations", tm.make_equal(d.one, tm.make_fp_mul(d.rne, d.y, d.z)), {d.y, d.z}},
      {"rounding modes", tm.make_equal(d.r, d.rtz), {}},
      {"comparison", tm.make_fp_lt(d.x, tm.make_fp_add(d.r, d.w, d.one)), {d.x, d.w}},
  };
  for (const Case& k : cases) {
    // A new manager for each case, since terms told for one case would otherwise show up in the
    // order of the next.
    fp::FpDecDepManager m(&d.tm);
    d.tell_active(m, {k.atom});
    // A split at the end of the order means that no term is defined.
    EXPECT_EQ(m.order_split, m.order.size()) << k.name;
    EXPECT_EQ(m.order, k.vars) << k.name;
  }
}

// With x = x * y the whole definition yields no edge, not even the harmless one from x to y. x
// still counts as defined, so it comes after y although its id is smaller.
TEST(FpDecDepManagerTest, SelfDefinitionIsDroppedButStaysDefined) {
  DecDepTerms d;
  fp::FpDecDepManager m(&d.tm);
  const Term_* def = d.tm.make_equal(d.x, d.tm.make_fp_mul(d.rne, d.x, d.y));
  d.tell_active(m, {def});
  EXPECT_TRUE(m.is_defined(d.x));
  EXPECT_FALSE(m.depends_on(d.x, d.y));
  EXPECT_FALSE(m.depends_on(d.x, d.x));
  EXPECT_EQ(m.get_terms().size(), 2u);
  EXPECT_EQ(d.group(m, true), (std::vector<const Term_*>{d.y}));
  EXPECT_EQ(d.group(m, false), (std::vector<const Term_*>{d.x}));
}

TEST(FpDecDepManagerTest, CircularDefinitionsStillOrderEveryTermOnce) {
  DecDepTerms d;
  fp::FpDecDepManager m(&d.tm);
  // z from y, y from x... and x from z: no term may come first by the
  // dependencies alone, so the cycle starts at the smallest id.
  const Term_* yx = d.tm.make_equal(d.y, d.tm.make_fp_add(d.rne, d.x, d.one));
  const Term_* zy = d.tm.make_equal(d.z, d.tm.make_fp_add(d.rne, d.y, d.one));
  const Term_* xz = d.tm.make_equal(d.x, d.tm.make_fp_add(d.rne, d.z, d.one));
  // w hangs off the cycle without being part of it, so it has to wait for z.
  const Term_* wz = d.tm.make_equal(d.w, d.tm.make_fp_add(d.rne, d.z, d.one));
  d.tell_active(m, {yx, zy, xz, wz});
  // Each of the four terms has a definition, which leaves the undefined group empty.
  EXPECT_EQ(m.order_split, 0u);
  // Once x is placed, y has its input, then z, then w.
  EXPECT_EQ(m.order, (std::vector<const Term_*>{d.x, d.y, d.z, d.w}));
}

TEST(FpDecDepManagerTest, NothingToldGivesAnEmptyOrder) {
  DecDepTerms d;
  fp::FpDecDepManager m(&d.tm);
  m.compute_order();
  EXPECT_TRUE(m.order.empty());
  EXPECT_EQ(m.order_split, 0u);
}

// A variable term is one the search treats as a leaf, whatever its arguments are. The rounding
// constant is made by the same make_constant call as x and yet is not one, so being a constant is
// not enough.
TEST(FpDecDepManagerTest, VariableTermsAreLeavesAndConversionsFromWords) {
  DecDepTerms d;
  TermManager& tm = d.tm;
  const zelk::Type* f32 = tm.get_fp_type(8, 23);
  const Term_* b = d.var("b", tm.get_bv_type(32));
  const Term_* p = d.var("p", tm.bool_type);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({f32}, f32));
  struct Case {
    const char* name;
    const Term_* t;
    bool variable;
  };
  const Case cases[] = {
      {"constant", d.x, true},
      {"application", tm.make_uninterpreted_function(f, {d.x}), true},
      {"ite", tm.make_term_ite(p, d.x, d.y), true},
      {"from signed word", tm.make_fp_from_sbv(8, 23, d.rne, b), true},
      {"from unsigned word", tm.make_fp_from_ubv(8, 23, d.rne, b), true},
      {"numeral", d.one, false},
      {"rounding constant", d.rne, false},
      {"operation", tm.make_fp_add(d.rne, d.x, d.y), false},
  };
  for (const Case& k : cases) EXPECT_EQ(fp::is_variable_term(&tm, k.t), k.variable) << k.name;
}

}  // namespace
