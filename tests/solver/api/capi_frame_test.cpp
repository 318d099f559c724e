// The C interface's frame: version, configurations and their option levels,
// environments, the last error message and the refusals at the boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/version.hpp"

namespace {

// The environment's own copy of its configuration.
const zelk::Configuration& config_of(zelk_env env) {
  return zelk::capi::env_record(env)->environment->get_config();
}

TEST(CapiVersionTest, VersionTextIsStableAndCopied) {
  char* v1 = zelk_get_version();
  char* v2 = zelk_get_version();
  ASSERT_NE(v1, nullptr);
  ASSERT_NE(v1, v2);
  std::string text = v1;
  EXPECT_EQ(text, v2);
  EXPECT_EQ(text, zelk::program_version());
  EXPECT_EQ(text.rfind("Lintova5 version ", 0), 0u) << text;
  EXPECT_NE(text.find(", gmp "), std::string::npos) << text;
  EXPECT_NE(text.find(", 64-bit)"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(zelk::program_name(), "Lintova5");
  zelk_free(v1);
  zelk_free(v2);
}

TEST(CapiConfigTest, OptionSetByNameWinsOverConfigurationText) {
  // The text is recorded when read and applied when an environment is made,
  // after the option set by name: the named value wins.
  zelk_config cfg = zelk_parse_config("verbosity = 2\nmodel_generation = true\n");
  ASSERT_FALSE(ZELK_ERROR_CONFIG(cfg));
  EXPECT_EQ(zelk_set_option(cfg, "verbosity", "1"), 0);
  zelk_env e1 = zelk_create_env(cfg);
  ASSERT_FALSE(ZELK_ERROR_ENV(e1));
  EXPECT_EQ(config_of(e1).verbosity, 1);
  EXPECT_TRUE(config_of(e1).model_generation);

  // An environment made before the option is set gets the text's value; the
  // next one the named value.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("verbosity = 2\n", f);
  std::rewind(f);
  zelk_config from_file = zelk_parse_config_file(f);
  ASSERT_FALSE(ZELK_ERROR_CONFIG(from_file));
  // The stream stays the caller's and open.
  EXPECT_GE(std::fputs("more", f), 0);
  std::fclose(f);
  zelk_env e2 = zelk_create_env(from_file);
  ASSERT_FALSE(ZELK_ERROR_ENV(e2));
  EXPECT_EQ(config_of(e2).verbosity, 2);
  EXPECT_EQ(zelk_set_option(from_file, "verbosity", "1"), 0);
  zelk_env e3 = zelk_create_env(from_file);
  ASSERT_FALSE(ZELK_ERROR_ENV(e3));
  EXPECT_EQ(config_of(e3).verbosity, 1);

  // Destroying a configuration leaves its environments working.
  zelk_destroy_config(cfg);
  zelk_destroy_config(from_file);
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_int_number(e1, 7)));
  EXPECT_EQ(config_of(e2).verbosity, 2);
  zelk_destroy_env(e3);
  zelk_destroy_env(e2);
  zelk_destroy_env(e1);
}

TEST(CapiConfigTest, BadOptionsAndConfigurations) {
  zelk_config cfg = zelk_create_config();
  EXPECT_EQ(zelk_set_option(cfg, "no.such.option", "1"), -1);
  EXPECT_EQ(zelk_set_option(cfg, "verbosity", "many"), -1);
  EXPECT_EQ(zelk_set_option(cfg, nullptr, "1"), -1);
  EXPECT_EQ(zelk_set_option(zelk_config{nullptr}, "verbosity", "1"), -1);
  zelk_env ok = zelk_create_env(cfg);
  EXPECT_FALSE(ZELK_ERROR_ENV(ok));
  zelk_destroy_env(ok);
  // A well-formed value outside the option's range is refused when it is
  // set, and not kept: the configuration still makes environments.
  EXPECT_EQ(zelk_set_option(cfg, "verbosity", "9"), -1);
  zelk_env still_ok = zelk_create_env(cfg);
  EXPECT_FALSE(ZELK_ERROR_ENV(still_ok));
  zelk_destroy_env(still_ok);
  zelk_destroy_config(cfg);

  // An unknown option in text is accepted when read and refused when an
  // environment is made from it.
  zelk_config unknown = zelk_parse_config("no.such.option = 1\n");
  ASSERT_FALSE(ZELK_ERROR_CONFIG(unknown));
  EXPECT_TRUE(ZELK_ERROR_ENV(zelk_create_env(unknown)));
  zelk_destroy_config(unknown);

  EXPECT_TRUE(ZELK_ERROR_CONFIG(zelk_parse_config("[unclosed\n")));
  EXPECT_TRUE(ZELK_ERROR_CONFIG(zelk_parse_config(nullptr)));
  EXPECT_TRUE(ZELK_ERROR_CONFIG(zelk_parse_config_file(nullptr)));
  EXPECT_TRUE(ZELK_ERROR_CONFIG(zelk_create_default_config(nullptr)));
  EXPECT_TRUE(ZELK_ERROR_ENV(zelk_create_env(zelk_config{nullptr})));
  zelk_destroy_config(zelk_config{nullptr});
  zelk_destroy_env(zelk_env{nullptr});

  {
    zelk_config c = zelk_create_config();
    EXPECT_EQ(zelk_set_option(c, "interpolation", "true"), 0);
    zelk_env with = zelk_create_env(c);
    EXPECT_FALSE(ZELK_ERROR_ENV(with));
    zelk_destroy_env(with);
    zelk_destroy_config(c);
  }

  zelk_config logic = zelk_create_default_config("QF_LRA");
  zelk_env e = zelk_create_env(logic);
  EXPECT_FALSE(ZELK_ERROR_ENV(e));
  zelk_destroy_env(e);
  zelk_destroy_config(logic);
}

class CapiFrameTest : public CapiFixture {};

TEST_F(CapiFrameTest, LastErrorSurvivesLaterSuccesses) {
  EXPECT_EQ(last_error(), "");
  zelk_term b = constant("b", Bool());
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_equal(env, b, b)));
  EXPECT_EQ(last_error(), "Equality arguments can't be Boolean");
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_and(env, b, b)));
  EXPECT_EQ(last_error(), "Equality arguments can't be Boolean");
  EXPECT_EQ(zelk_pop_backtrack_point(env), -1);
  EXPECT_EQ(last_error(), "no backtrack points to pop");
  EXPECT_STREQ(zelk_last_error_message(zelk_env{nullptr}),
               "invalid environment handle (the error value)");
}

TEST_F(CapiFrameTest, ErrorHandlesAndNullTextsAreRefused) {
  zelk_term none{nullptr};
  zelk_term x = constant("x", Int());
  const char* const bad_term = "invalid term handle (the error value)";
  const char* const null_text = "null string where a text is required";
  struct Case {
    const char* text;
    std::function<bool()> call;  // true when the call failed
  };
  const Case cases[] = {
      {bad_term, [&] { return ZELK_ERROR_TERM(zelk_make_not(env, none)); }},
      {bad_term, [&] { return zelk_assert_formula(env, none) == -1; }},
      {bad_term, [&] { return zelk_term_is_and(env, none) == 0; }},
      {"invalid declaration handle (the error value)",
       [&] { return ZELK_ERROR_TERM(zelk_make_constant(env, zelk_decl{nullptr})); }},
      {"invalid type handle (the error value)",
       [&] { return ZELK_ERROR_DECL(zelk_declare_function(env, "q", zelk_type{nullptr})); }},
      {null_text, [&] { return ZELK_ERROR_TERM(zelk_make_number(env, nullptr)); }},
      {null_text, [&] { return ZELK_ERROR_DECL(zelk_declare_function(env, nullptr, Int())); }},
      {null_text, [&] { return ZELK_ERROR_DECL(zelk_find_decl(env, nullptr)); }},
      {"null array where terms are required",
       [&] { return ZELK_ERROR_TERM(zelk_existentially_quantify(env, x, nullptr, 1)); }},
      {"invalid environment handle (the error value)",
       [&] { return ZELK_ERROR_TERM(zelk_make_copy_from(env, x, zelk_env{nullptr})); }},
  };
  for (const Case& k : cases) {
    zelk_make_int_number(env, 0);  // a success in between changes nothing
    EXPECT_TRUE(k.call()) << k.text;
    EXPECT_EQ(last_error(), k.text);
  }

  // Without an environment there is no message, only the error value.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_not(zelk_env{nullptr}, x)));
  EXPECT_EQ(zelk_term_repr(none), nullptr);
  EXPECT_EQ(zelk_type_repr(zelk_type{nullptr}), nullptr);
  EXPECT_EQ(zelk_term_arity(none), 0u);
  EXPECT_EQ(zelk_term_id(none), 0u);
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_term_get_arg(none, 0)));
  EXPECT_EQ(zelk_num_backtrack_points(zelk_env{nullptr}), 0u);
}

TEST_F(CapiFrameTest, StandardLibraryErrorsBecomeErrorValues) {
  zelk_term x = constant("x", Int());
  // More terms than a vector can hold: the standard library refuses before
  // reading the array.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_existentially_quantify(env, x, &x, SIZE_MAX / 2)));
  EXPECT_EQ(last_error(), "vector::reserve");
}

TEST_F(CapiFrameTest, SharedEnvironmentsShareTermsAndDieFirst) {
  zelk_config cfg = zelk_create_config();
  zelk_env shared = zelk_create_shared_env(cfg, env);
  ASSERT_FALSE(ZELK_ERROR_ENV(shared));
  EXPECT_TRUE(ZELK_ERROR_ENV(zelk_create_shared_env(cfg, zelk_env{nullptr})));
  zelk_destroy_config(cfg);

  zelk_decl d = zelk_declare_function(shared, "s", Int());
  EXPECT_EQ(zelk_find_decl(env, "s").impl, d.impl);
  zelk_term s = zelk_make_constant(shared, d);
  EXPECT_TRUE(same(zelk_make_copy_from(env, s, shared), s));
  zelk_destroy_env(shared);
  // The owner goes on working with the terms made through the sibling.
  zelk_term sum = zelk_make_plus(env, s, s);
  EXPECT_FALSE(ZELK_ERROR_TERM(sum));
  EXPECT_TRUE(same(zelk_term_get_arg(sum, 0), s));
}

TEST_F(CapiFrameTest, CopyBetweenIndependentEnvironmentsGivesADestinationTerm) {
  zelk_config cfg = zelk_create_config();
  zelk_env other = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_type I = zelk_get_integer_type(other);
  zelk_decl f = zelk_declare_function(other, "f", zelk_get_function_type(other, &I, 1, I));
  zelk_term y = zelk_make_constant(other, zelk_declare_function(other, "y", I));
  zelk_term fy = zelk_make_uf(other, f, &y);
  zelk_term src = zelk_make_leq(other, fy, zelk_make_int_number(other, 3));

  zelk_term copy = zelk_make_copy_from(env, src, other);
  ASSERT_FALSE(ZELK_ERROR_TERM(copy));
  EXPECT_FALSE(same(copy, src));
  // The copy is this environment's own term.
  zelk_type myI = Int();
  zelk_decl my_f = zelk_declare_function(env, "f", zelk_get_function_type(env, &myI, 1, myI));
  zelk_term my_y = constant("y", myI);
  zelk_term expected =
      zelk_make_leq(env, zelk_make_uf(env, my_f, &my_y), zelk_make_int_number(env, 3));
  EXPECT_TRUE(same(copy, expected));
  zelk_destroy_env(other);
  char* text = zelk_term_repr(copy);
  ASSERT_NE(text, nullptr);
  zelk_free(text);
}

// Terms over declared sorts and with bound variables copy into an
// independent environment as the same term, found again by a second copy; a
// bound variable whose name the destination already gave a variable of
// another sort is renamed (afresh at each copy).
TEST_F(CapiFrameTest, CopiesTakeDeclaredSortsAndBoundVariables) {
  struct Case {
    const char* destination;  // read into the destination first
    const char* source;
    const char* copy;  // the copy as printed; null: as the source prints
  };
  const Case cases[] = {
      {"", "(declare-sort U 0)(declare-fun f (U) U)(declare-fun c () U)(assert (= (f c) c))",
       nullptr},
      {"", "(declare-sort U 0)(declare-fun f (U) U)(assert (forall ((x U)) (= (f x) x)))",
       nullptr},
      {"", "(declare-sort L 1)(declare-fun p ((L Int)) Bool)(assert (exists ((x (L Int))) (p x)))",
       nullptr},
      {"(assert (exists ((x Int)) (= x 1)))",
       "(declare-sort U 0)(declare-fun f (U) U)(assert (forall ((x U)) (= (f x) x)))",
       "(`forall_U` 'x_0 (`=_U` 'x_0 (f 'x_0)))"},
  };
  auto repr = [](zelk_term t) {
    char* text = zelk_term_repr(t);
    std::string out = text == nullptr ? "<error>" : text;
    zelk_free(text);
    return out;
  };
  zelk_config cfg = zelk_create_config();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    zelk_env src = zelk_create_env(cfg);
    zelk_env dst = zelk_create_env(cfg);
    const zelk_term t = zelk_from_smtlib2(src, c.source);
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(src);
    EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(dst, c.destination)));
    const zelk_term copy = zelk_make_copy_from(dst, t, src);
    ASSERT_FALSE(ZELK_ERROR_TERM(copy)) << zelk_last_error_message(dst);
    EXPECT_EQ(repr(copy), c.copy == nullptr ? repr(t) : c.copy);
    if (c.copy == nullptr) {
      EXPECT_TRUE(same(zelk_make_copy_from(dst, t, src), copy));
    }
    zelk_destroy_env(dst);
    zelk_destroy_env(src);
  }
  zelk_destroy_config(cfg);
}

// A copy whose symbol the destination declares with another sort would
// stand for the destination's own symbol (or blame it for the source's
// formula): refused, naming the symbol and both sorts. Symbols of the same
// sort, and bound variables (renamed), copy.
TEST_F(CapiFrameTest, CopyIntoASymbolOfAnotherSortIsRefused) {
  struct Case {
    const char* destination;  // read into the destination first
    const char* source;
    const char* constant;  // copied alone too (null: none)
    const char* refusal;   // null: the copies are made
  };
  const Case cases[] = {
      {"(declare-fun x () Real)", "(declare-fun x () Int)(assert (<= x 3))", "x",
       "can't copy symbol `x' of sort Int: the destination declares it with sort Real"},
      {"(declare-fun f (Int) Int)", "(declare-fun f (Int) Bool)(assert (f 1))", nullptr,
       "can't copy symbol `f' of sort <->, Int, Bool, >: the destination declares it with sort "
       "<->, Int, Int, >"},
      {"(declare-sort U 0)(declare-fun c () U)", "(declare-fun c () Bool)(assert (not c))", "c",
       "can't copy symbol `c' of sort Bool: the destination declares it with sort U"},
      {"(declare-fun x () Int)", "(declare-fun x () Int)(assert (<= x 3))", "x", nullptr},
      {"(assert (exists ((x Real)) (= x 1.5)))", "(assert (forall ((x Int)) (<= x 1)))", nullptr,
       nullptr},
  };
  zelk_config cfg = zelk_create_config();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    zelk_env src = zelk_create_env(cfg);
    zelk_env dst = zelk_create_env(cfg);
    const zelk_term t = zelk_from_smtlib2(src, c.source);
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(src);
    ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(dst, c.destination)));
    std::vector<zelk_term> parts = {t};
    if (c.constant != nullptr) {
      parts.push_back(zelk_make_constant(src, zelk_find_decl(src, c.constant)));
    }
    for (zelk_term part : parts) {
      const zelk_term copy = zelk_make_copy_from(dst, part, src);
      if (c.refusal == nullptr) {
        EXPECT_FALSE(ZELK_ERROR_TERM(copy)) << zelk_last_error_message(dst);
      } else {
        EXPECT_TRUE(ZELK_ERROR_TERM(copy));
        EXPECT_STREQ(zelk_last_error_message(dst), c.refusal);
      }
    }
    zelk_destroy_env(dst);
    zelk_destroy_env(src);
  }
  zelk_destroy_config(cfg);
}

int stop_always(void* calls) {
  ++*static_cast<int*>(calls);
  return 1;
}

TEST_F(CapiFrameTest, TerminationCallbackIsInstalledAndPolled) {
  int calls = 0;
  EXPECT_EQ(zelk_set_termination_test(env, stop_always, &calls), 0);
  const zelk::TerminationTest* test =
      zelk::capi::env_record(env)->environment->get_termination_test();
  ASSERT_NE(test, nullptr);
  try {
    (*test)();
    ADD_FAILURE() << "the callback did not stop";
  } catch (const zelk::TerminationTest::terminated& e) {
    EXPECT_STREQ(e.what(), "user-requested termination");
  }
  EXPECT_EQ(calls, 1);
  // A null callback stays installed and never stops.
  EXPECT_EQ(zelk_set_termination_test(env, nullptr, nullptr), 0);
  EXPECT_NO_THROW((*test)());
  EXPECT_EQ(zelk_set_termination_test(zelk_env{nullptr}, stop_always, &calls), -1);
}

}  // namespace
