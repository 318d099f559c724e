// Array values built from congruence classes and the reads recorded on them:
// the base is a constant array of the class or the sort's default, each read
// index value is written once, and elements equal to the base's default stay
// implicit. Every value is checked by reading it back.
#include <gtest/gtest.h>

#include <map>

#include "array_test_support.hpp"
#include "solver/arrays/array_model.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_visitor.hpp"

namespace {

using arrays_test::FakeComputer;
using arrays_test::read_value;
using zelk::Term_;

struct ModelFixture : arrays_test::ArrayVocabulary {
  FakeComputer mc{tm};
  zelk::euf::Solver euf{&tm};
  zelk::arr::ModelBuilder builder{&tm, &mc, &euf};

  void merge(const Term_* x, const Term_* y) {
    const Term_* e = eq(x, y);
    euf.tell_atom(e);
    euf.push_constraint(e, true);
  }
};

TEST(ArrayModel, ClassWithoutReadsIsTheDefaultConstantArray) {
  ModelFixture f;
  const Term_* a = f.arr("a");
  f.euf.tell_atom(f.eq(a, f.arr("b")));
  f.builder.build_model();
  EXPECT_EQ(f.builder.get_value(a), f.tm.make_array_const(f.AII, f.num(0)));
  // Not an array, or no class: no value.
  EXPECT_EQ(f.builder.get_value(f.num(3)), nullptr);
  EXPECT_EQ(f.builder.get_value(f.arr("never")), nullptr);
}

TEST(ArrayModel, WritesOverAConstantKeepItAsBaseAndSkipItsElement) {
  ModelFixture f;
  const Term_* c = f.tm.make_array_const(f.AII, f.num(7));
  const Term_* i = f.in("i");
  const Term_* j = f.in("j");
  const Term_* k = f.in("k");
  const Term_* w = f.write(f.write(c, i, f.num(1)), j, f.num(2));
  const Term_* a = f.arr("a");
  f.merge(a, w);
  const Term_* ri = f.read(a, i);
  const Term_* rk = f.read(a, k);
  const Term_* rk2 = f.read(w, k);
  f.mc.values = {{i, f.num(1)},  {j, f.num(2)},  {k, f.num(3)},
                 {ri, f.num(1)}, {rk, f.num(7)}, {rk2, f.num(7)}};
  f.builder.add_read(ri, a);
  f.builder.add_read(rk, a);
  f.builder.add_read(rk2, w);
  f.builder.build_model();
  const Term_* v = f.builder.get_value(a);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(f.builder.get_base_value({a, w}), c);
  // One write only: index 1 with element 1; index 3 reads the default 7.
  EXPECT_EQ(v, f.tm.make_array_write(c, f.num(1), f.num(1)));
  EXPECT_EQ(f.builder.get_value(w), v);
  EXPECT_EQ(read_value(f.tm, v, f.num(3)), f.num(7));
}

TEST(ArrayModel, ReadsAtOneIndexValueGiveOneWrite) {
  ModelFixture f;
  const Term_* a = f.arr("a");
  const Term_* i = f.in("i");
  const Term_* j = f.in("j");
  const Term_* k = f.in("k");
  const Term_* ri = f.read(a, i);
  const Term_* rj = f.read(a, j);
  const Term_* rk = f.read(a, k);
  f.mc.values = {{i, f.num(4)},  {j, f.num(4)},  {k, f.num(2)},
                 {ri, f.num(9)}, {rj, f.num(9)}, {rk, f.num(5)}};
  for (const Term_* r : {ri, rj, rk}) f.builder.add_read(r, a);
  // A read whose index has no value adds nothing.
  f.builder.add_read(f.read(a, f.in("free")), a);
  f.builder.build_model();
  const Term_* v = f.builder.get_value(a);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(arrays_test::write_depth(f.tm, v), 2);
  EXPECT_EQ(read_value(f.tm, v, f.num(4)), f.num(9));
  EXPECT_EQ(read_value(f.tm, v, f.num(2)), f.num(5));
  EXPECT_EQ(read_value(f.tm, v, f.num(6)), f.num(0));
  // The same classes and reads give the same term again.
  f.builder.build_model();
  EXPECT_EQ(f.builder.get_value(a), v);
}

TEST(ArrayModel, ArraysOfArraysGetArrayElements) {
  ModelFixture f;
  const zelk::Type* nested = f.tm.get_array_type(f.tm.int_type, f.AII);
  const Term_* m = f.tm.make_constant(f.tm.make_symbol("m", nested));
  const Term_* i = f.in("i");
  const Term_* j = f.in("j");
  const Term_* row = f.tm.make_array_read(m, i);
  const Term_* cell = f.read(row, j);
  f.mc.values = {{i, f.num(1)}, {j, f.num(2)}, {cell, f.num(8)}};
  f.builder.add_read(row, m);
  f.builder.add_read(cell, row);
  f.builder.build_model();
  const Term_* inner = f.builder.get_value(row);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(read_value(f.tm, inner, f.num(2)), f.num(8));
  const Term_* outer = f.builder.get_value(m);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(read_value(f.tm, outer, f.num(1)), inner);
}

TEST(ArrayModel, WithoutAComputerThereAreNoValues) {
  arrays_test::ArrayVocabulary v;
  zelk::euf::Solver euf(&v.tm);
  zelk::arr::ModelBuilder builder(&v.tm, nullptr, &euf);
  const Term_* a = v.arr("a");
  builder.add_read(v.read(a, v.in("i")), a);
  builder.build_model();
  EXPECT_EQ(builder.get_value(a), nullptr);
}

// The evaluator takes a term's value from the other theories when they have
// one, without valuing what lies below it; a term they cannot value is
// rebuilt from its children's values.
TEST(ArrayModel, EvaluatorStopsAtTermsTheOtherTheoriesValue) {
  arrays_test::ArrayVocabulary v;
  FakeComputer mc(v.tm);
  const Term_* k = v.in("k");
  const Term_* chain = v.arr("a");
  std::vector<const Term_*> writes;
  for (int n = 0; n < 40; ++n) {
    chain = v.write(chain, v.in("i" + std::to_string(n)), v.num(n));
    writes.push_back(chain);
  }
  const Term_* valued = v.read(chain, k);
  const Term_* plain = v.read(v.arr("b"), k);
  mc.values = {{k, v.num(3)}, {valued, v.num(11)}};
  struct Case {
    const Term_* term;
    const Term_* value;
  };
  const Case cases[] = {{valued, v.num(11)},
                        {plain, v.tm.make_array_read(v.arr("b"), v.num(3))}};
  for (const Case& c : cases) {
    zelk::hsh::HashMap<const Term_*, const Term_*> cache;
    zelk::arr::ModelEvaluator eval(&v.tm, cache, mc);
    zelk::TermVisitor<zelk::arr::ModelEvaluator> walk(eval, true);
    walk.visit(c.term, true);
    ASSERT_NE(cache.find(c.term), cache.end());
    EXPECT_EQ(cache[c.term], c.value);
    for (const Term_* w : writes) EXPECT_EQ(cache.find(w), cache.end());
  }
}

// Over a declared sort the other theories value a term by a member of its
// equality class, which may be the term itself: that member is the value of
// every member. g(j0) and g(j1) are one class valued g(j0), and j0 is valued
// j1; rebuilt from its argument, g(j0) would take g(j1), and reads at g(j0)
// and g(j1) would seem to be at different indices. A term without a value
// is still rebuilt from its children.
TEST(ArrayModel, EvaluatorGivesTheMembersOfADeclaredSortClassOneValue) {
  arrays_test::ArrayVocabulary v;
  FakeComputer mc(v.tm);
  const zelk::Type* I = v.tm.get_simple_type("I", false);
  const zelk::Symbol* g = v.tm.make_symbol("g", v.tm.get_function_type({I}, I));
  const Term_* j0 = v.tm.make_constant(v.tm.make_symbol("j0", I));
  const Term_* j1 = v.tm.make_constant(v.tm.make_symbol("j1", I));
  const Term_* j2 = v.tm.make_constant(v.tm.make_symbol("j2", I));
  const Term_* g0 = v.tm.make_term(g, {j0});
  const Term_* g1 = v.tm.make_term(g, {j1});
  const Term_* g2 = v.tm.make_term(g, {j2});
  mc.values = {{j0, j1}, {j1, j1}, {j2, j1}, {g0, g0}, {g1, g0}};
  struct Case {
    const Term_* term;
    const Term_* value;
  };
  const Case cases[] = {{g0, g0}, {g1, g0}, {g2, g1}, {j0, j1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term->to_str());
    zelk::hsh::HashMap<const Term_*, const Term_*> cache;
    zelk::arr::ModelEvaluator eval(&v.tm, cache, mc);
    zelk::TermVisitor<zelk::arr::ModelEvaluator> walk(eval, true);
    walk.visit(c.term, true);
    ASSERT_NE(cache.find(c.term), cache.end());
    EXPECT_EQ(cache[c.term], c.value);
  }
}

}  // namespace
