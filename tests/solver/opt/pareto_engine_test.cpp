// The Pareto engines' refusal of objectives over sorts they cannot compare:
// the C interface refuses such objectives earlier, so the searches are made
// here directly.
#include <gtest/gtest.h>

#include <string>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"

namespace {

TEST(ParetoEngine, BooleanObjectiveAmongTwoIsRefused) {
  opttest::OptFixture f([](zelk::Configuration& c) {
    c.optimization.priority = 2;
    c.par_engine = 1;
  });
  const zelk::Term_* x = f.var("x", true);
  f.env->assert_formula(f.tm->make_leq(f.num(0), x));
  f.env->assert_formula(f.tm->make_leq(x, f.num(3)));
  const zelk::Term_* b =
      f.tm->make_constant(f.env->declare_function("b", f.tm->bool_type));
  opttest::LaSearchPtr sx(f.search(x, true));
  opttest::LaSearchPtr sb(f.search(b, true));
  f.env->assert_optsearch(sx.get());
  f.env->assert_optsearch(sb.get());
  try {
    f.env->check();
    FAIL() << "no error";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "pareto engine: unsupported objective type.");
  }
  // The engine popped back and the environment still answers.
  EXPECT_EQ(f.env->num_backtrack_points(), 0u);
}

}  // namespace
