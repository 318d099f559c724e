// The preprocessing components of the environment: which ones init creates
// from the configuration, the encoder that survives resets and collections,
// and simplification (Environment::simplify and zelk_simplify).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "solver/api/environment.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/preprocessing/nnf_generator.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::Environment;
using zelk::Term_;
using zelk::TermManager;

// True when the constant occurs in the term.
bool occurs_in(const Term_* t, const Term_* c) {
  // The walk keeps no visited set, so a subterm shared by two parents is searched once for each
  // path. That is affordable for the small terms used here. The match is by pointer, and a term
  // counts as occurring in itself.
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (u == c) return true;
    for (size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  return false;
}

// The first environment takes the defaults. The second flips each preprocessing switch and sets a
// nonzero mode for each of the three division, min/max and conversion options, so a component that
// ignored its option would show up in one of the two halves.
TEST(EnvironmentPreprocessing, ComponentsFollowTheConfiguration) {
  Configuration plain;
  Environment a(&plain, false);
  EXPECT_NE(a.get_toplevel_propagator(), nullptr);
  EXPECT_EQ(a.get_free_coder(), nullptr);
  EXPECT_EQ(a.get_nnf_generator(), nullptr);
  ASSERT_NE(a.get_constraint_encoder(), nullptr);
  EXPECT_TRUE(a.get_constraint_encoder()->get_config().ite_simplifications);
  EXPECT_FALSE(a.get_constraint_encoder()->get_config().bv_div_by_zero_uf);

  Configuration all;
  all.preprocessor.toplevel_propagation = false;
  all.preprocessor.free_input_propagation = true;
  all.preprocessor.partial_nnf_conversion = true;
  // Mask 1 alone yields no normaliser, while the encoder's ite_simplifications below stays on.
  all.preprocessor.simplification = 1;
  all.theory.bv.div_by_zero_mode = 1;
  all.theory.fp.minmax_zero_mode = 4;
  all.theory.fp.to_bv_overflow_mode = 1;
  Environment b(&all, false);
  EXPECT_EQ(b.get_toplevel_propagator(), nullptr);
  EXPECT_NE(b.get_free_coder(), nullptr);
  EXPECT_NE(b.get_nnf_generator(), nullptr);
  EXPECT_EQ(b.get_normalizer(), nullptr);
  const zelk::ConstraintEncoder::config& cfg = b.get_constraint_encoder()->get_config();
  EXPECT_TRUE(cfg.ite_simplifications);
  EXPECT_TRUE(cfg.bv_div_by_zero_uf && cfg.fp_minmax_zero_uf && cfg.fp_to_bv_overflow_uf);
  // No option set above concerns this flag, so it must be on with the configuration's own default.
  EXPECT_TRUE(cfg.na_div_by_zero_uf);
  EXPECT_FALSE(cfg.times_zero_line || cfg.eliminate_encoded_terms);
}

// The constraint encoder is one object for the environment's life, reset by
// every rebuild; after a collection its symbol caches hold no freed symbol.
TEST(EnvironmentPreprocessing, EncoderSurvivesResetsAndCollections) {
  Configuration config;
  config.theory.bv.div_by_zero_mode = 1;
  Environment env(&config, false);
  TermManager* tm = env.get_term_manager();
  zelk::ConstraintEncoder* enc = env.get_constraint_encoder();
  const Term_* x = tm->make_constant(env.declare_function("x", tm->get_bv_type(16)));
  const Term_* y = tm->make_constant(env.declare_function("y", tm->get_bv_type(16)));
  (*enc)(tm->make_equal(tm->make_bv_udiv(x, y), x));
  // Encoding a 16-bit division declares a function symbol whose name ends in the width. Looking
  // that name up is how the test sees, from outside, that the encoder did its work.
  EXPECT_NE(tm->signature->get_symbol(".uf.SymbolTag::BV_UDIV.16"), nullptr);
  env.reset_assertions();
  EXPECT_EQ(env.get_constraint_encoder(), enc);
  // Only x and y are roots. The encoded equality and the division symbol are not among them, so
  // the collection may free both, and the lookup after it must find nothing.
  zelk::hsh::HashSet<const Term_*> keep;
  keep.insert(x);
  keep.insert(y);
  env.gc(keep);
  EXPECT_EQ(env.get_constraint_encoder(), enc);
  EXPECT_EQ(tm->signature->get_symbol(".uf.SymbolTag::BV_UDIV.16"), nullptr);
  // This repeats a division of the same width, the case in which a stale cache entry would be
  // handed out again. The encoder must declare the symbol afresh under the same name.
  const Term_* r = (*enc)(tm->make_equal(tm->make_bv_udiv(x, y), y));
  EXPECT_NE(tm->signature->get_symbol(".uf.SymbolTag::BV_UDIV.16"), nullptr);
  EXPECT_TRUE(occurs_in(r, x));
}

// Holds one formula in which the first conjunct defines x and the second uses it below f. The
// constructor body can use env and tm because all members are initialised before it runs.
class EnvironmentSimplify : public ::testing::Test {
 protected:
  EnvironmentSimplify() {
    x = tm->make_constant(env.declare_function("x", tm->int_type));
    const zelk::Symbol* f =
        env.declare_function("f", tm->get_function_type({tm->int_type}, tm->int_type));
    fx = tm->make_uninterpreted_function(f, {x});
    // The formula is x = 3 and not f(x) <= 0. Putting 3 for x leaves only the fact about f(3), in
    // which x no longer occurs.
    formula = tm->make_and(tm->make_equal(x, tm->make_number(3)),
                           tm->make_not(tm->make_leq(fx, tm->make_number(0))));
  }
  // The order matters: env is built from the address of config, and tm is fetched from env.
  Configuration config;
  Environment env{&config, false};
  TermManager* tm = env.get_term_manager();
  const Term_* x;
  const Term_* fx;
  const Term_* formula;
};

TEST_F(EnvironmentSimplify, PropagationRemovesDefinedConstants) {
  // The last argument turns propagation on, and the set names the constants that must survive it.
  // With an empty set x is eliminated; with {x} it stays.
  const Term_* r = env.simplify(formula, {}, true);
  EXPECT_FALSE(occurs_in(r, x)) << r->to_str();
  EXPECT_TRUE(occurs_in(env.simplify(formula, {x}, true), x));
  // Only normalised: the definition stays.
  EXPECT_TRUE(occurs_in(env.simplify(formula, {}, false), x));
  // Nothing is recorded in the environment.
  EXPECT_FALSE(env.get_toplevel_propagator()->is_substituted(x));
  // A formula that is nothing but a Boolean constant comes back as itself, not as true, even with
  // propagation on.
  const Term_* p = tm->make_constant(env.declare_function("p", tm->bool_type));
  EXPECT_EQ(env.simplify(p, {}, true), p);
}

// With no normaliser and propagation off there is no step left to apply, so the very same pointer
// is expected.
TEST(EnvironmentSimplifyPlain, WithoutNormaliserReturnsTheTerm) {
  Configuration config;
  config.preprocessor.simplification = 1;
  Environment env(&config, false);
  TermManager* tm = env.get_term_manager();
  const Term_* x = tm->make_constant(env.declare_function("x", tm->int_type));
  const Term_* t = tm->make_leq(x, tm->make_number(4));
  EXPECT_EQ(env.simplify(t, {}, false), t);
}

class CapiSimplify : public CapiFixture {};

TEST_F(CapiSimplify, NullArrayOnlyNormalises) {
  zelk_term x = constant("x", Int());
  zelk_type int_type = Int();
  zelk_decl f = zelk_declare_function(env, "f", zelk_get_function_type(env, &int_type, 1, Int()));
  zelk_term fx = zelk_make_uf(env, f, &x);
  zelk_term formula =
      zelk_make_and(env, zelk_make_equal(env, x, zelk_make_number(env, "3")),
                    zelk_make_not(env, zelk_make_leq(env, fx, zelk_make_number(env, "0"))));
  const Term_* xt = static_cast<const Term_*>(x.impl);
  // A non-null array with count 0 asks for propagation with nothing protected, which differs from
  // a null array. The one element is there only because an array needs a size, and the count keeps
  // it from being protected.
  zelk_term none[1] = {x};
  zelk_term propagated = zelk_simplify(env, formula, none, 0);
  ASSERT_NE(propagated.impl, nullptr);
  EXPECT_FALSE(occurs_in(static_cast<const Term_*>(propagated.impl), xt));
  zelk_term kept = zelk_simplify(env, formula, &x, 1);
  EXPECT_TRUE(occurs_in(static_cast<const Term_*>(kept.impl), xt));
  zelk_term normalised = zelk_simplify(env, formula, nullptr, 0);
  EXPECT_TRUE(occurs_in(static_cast<const Term_*>(normalised.impl), xt));
  // The count is irrelevant when the array is null: even 2 gives a term.
  EXPECT_EQ(zelk_simplify(env, formula, nullptr, 2).impl != nullptr, true);
  // A null term handle gives a null result, and the reason is left as the last error.
  EXPECT_EQ(zelk_simplify(env, zelk_term{nullptr}, nullptr, 0).impl, nullptr);
  EXPECT_EQ(last_error(), "invalid term handle (the error value)");
}

}  // namespace
