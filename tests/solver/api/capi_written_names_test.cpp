// Names in what the writers put out: a declared name that the SMT-LIB v2
// reader takes for one of its own functions is refused when declared; every
// other name, and every bound variable whatever its name, is written so
// that the text reads back to a formula of the same meaning.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"

namespace {

std::string take(char* text) {
  std::string out = text == nullptr ? "<null>" : text;
  zelk_free(text);
  return out;
}

std::string name_of(zelk_term t) { return take(zelk_decl_get_name(zelk_term_get_decl(t))); }

zelk_env fresh_env() {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// The leaves (terms without arguments) of `t`, each once.
void leaves(zelk_term t, std::vector<zelk_term>& out) {
  const size_t n = zelk_term_arity(t);
  if (n == 0) {
    for (zelk_term l : out) {
      if (l.impl == t.impl) return;
    }
    out.push_back(t);
    return;
  }
  for (size_t i = 0; i < n; ++i) leaves(zelk_term_get_arg(t, i), out);
}

// The first universally quantified subterm of `t` (the error term if none).
zelk_term find_forall(zelk_env env, zelk_term t) {
  if (zelk_term_is_forall(env, t) == 1) return t;
  for (size_t i = 0; i < zelk_term_arity(t); ++i) {
    zelk_term q = find_forall(env, zelk_term_get_arg(t, i));
    if (!ZELK_ERROR_TERM(q)) return q;
  }
  return zelk_term{nullptr};
}

TEST(CapiWrittenNames, NamesOfTheReadersOwnFunctionsAreRefusedWhenDeclared) {
  zelk_env env = fresh_env();
  struct Row {
    const char* name;
    const char* kind;
  };
  // The constants every script starts with: a script declaring one again is
  // refused by the reader ("`pi' is already defined").
  const Row rows[] = {{"and", "function"},
                      {"not", "function"},
                      {"+", "function"},
                      {"=", "function"},
                      {"distinct", "function"},
                      {"ite", "function"},
                      {"true", "function"},
                      {"false", "function"},
                      {"forall", "function"},
                      {"exists", "function"},
                      {"bvadd", "function"},
                      {"fp", "function"},
                      {"div", "function"},
                      {"to_fp", "function"},
                      {"pi", "constant"},
                      {"RNE", "constant"},
                      {"RTP", "constant"},
                      {"RTN", "constant"},
                      {"RTZ", "constant"},
                      {"roundNearestTiesToEven", "constant"},
                      {"roundTowardPositive", "constant"},
                      {"roundTowardNegative", "constant"},
                      {"roundTowardZero", "constant"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ZELK_ERROR_DECL(zelk_declare_function(env, row.name, zelk_get_bool_type(env))));
    EXPECT_EQ(std::string(zelk_last_error_message(env)), std::string("can't declare `") +
                                                             row.name + "': it names a built-in " +
                                                             row.kind + " of SMT-LIB");
    EXPECT_TRUE(ZELK_ERROR_DECL(zelk_find_decl(env, row.name)));
  }
  zelk_destroy_env(env);
}

// A name written between bars where it binds (a quantified variable, a sort
// parameter) is the same symbol as where it is used between bars.
TEST(CapiWrittenNames, QuotedBoundNamesReadAsTheirSymbols) {
  struct Row {
    const char* quoted;  // the script with a quoted bound name
    const char* plain;   // the same script with a plain name in its place
  };
  const Row rows[] = {
      {"(declare-fun x () Int)(assert (forall ((|a b| Int)) (<= |a b| x)))",
       "(declare-fun x () Int)(assert (forall ((ab Int)) (<= ab x)))"},
      {"(declare-fun x () Int)(assert (exists ((y Int) (|a b| Int)) (< y |a b| x)))",
       "(declare-fun x () Int)(assert (exists ((y Int) (ab Int)) (< y ab x)))"},
      {"(declare-fun x () Int)(assert (forall ((|_| Int)) (<= |_| x)))",
       "(declare-fun x () Int)(assert (forall ((ab Int)) (<= ab x)))"},
      {"(define-sort A (|e l|) (Array Int |e l|))(declare-fun a () (A Int))"
       "(assert (= (select a 0) 1))",
       "(define-sort A (el) (Array Int el))(declare-fun a () (A Int))"
       "(assert (= (select a 0) 1))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quoted);
    zelk_env quoted = fresh_env();
    zelk_env plain = fresh_env();
    zelk_term q = zelk_from_smtlib2(quoted, row.quoted);
    zelk_term p = zelk_from_smtlib2(plain, row.plain);
    ASSERT_FALSE(ZELK_ERROR_TERM(q)) << zelk_last_error_message(quoted);
    ASSERT_FALSE(ZELK_ERROR_TERM(p)) << zelk_last_error_message(plain);
    std::string text = take(zelk_term_repr(q));
    for (const char* name : {"a b", "_"}) {
      const std::string bound = std::string("'") + name;
      for (std::size_t at; (at = text.find(bound)) != std::string::npos;)
        text.replace(at, bound.size(), "'ab");
    }
    EXPECT_EQ(text, take(zelk_term_repr(p)));
    zelk_destroy_env(plain);
    zelk_destroy_env(quoted);
  }
}

// Names the reader takes for words of its own, or that are no plain symbol,
// are written between bars and come back as the same symbols, in scripts
// and in named lists.
TEST(CapiWrittenNames, UnusualDeclaredNamesReadBack) {
  const char* names[] = {"let", "!", "_", "as", "assert", "check-sat", "a b", "x.1", "ab|c"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    zelk_env env = fresh_env();
    zelk_decl d = zelk_declare_function(env, name, zelk_get_integer_type(env));
    ASSERT_FALSE(ZELK_ERROR_DECL(d)) << zelk_last_error_message(env);
    zelk_term c = zelk_make_constant(env, d);
    zelk_term f = zelk_make_leq(env, c, zelk_make_int_number(env, 3));
    const std::string original = take(zelk_term_repr(f));

    zelk_env back = fresh_env();
    const std::string script = take(zelk_to_smtlib2(env, f));
    zelk_term read = zelk_from_smtlib2(back, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(read)) << script << zelk_last_error_message(back);
    EXPECT_EQ(take(zelk_term_repr(read)), original);

    char* label = const_cast<char*>("label");
    const std::string listed = take(zelk_named_list_to_smtlib2(env, 1, &label, &f));
    zelk_env again = fresh_env();
    size_t n = 0;
    char** out_names = nullptr;
    zelk_term* out_terms = nullptr;
    ASSERT_EQ(zelk_named_list_from_smtlib2(again, listed.c_str(), &n, &out_names, &out_terms), 0)
        << listed << zelk_last_error_message(again);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(out_names[0], "label");
    EXPECT_EQ(take(zelk_term_repr(out_terms[0])), original);
    zelk_free(out_names[0]);
    zelk_free(out_names);
    zelk_free(out_terms);
    zelk_destroy_env(again);
    zelk_destroy_env(back);
    zelk_destroy_env(env);
  }
}

// (forall v. v <= x or x <= -100) and 0 <= x, with the bound variable named
// like the free constant x, like a function of the reader, or nothing: the
// written script binds a variable of its own, and the free x stays free in
// the text read back (a captured x would make the body v <= v).
TEST(CapiWrittenNames, BoundVariablesNeverCaptureFreeSymbols) {
  // Besides the free constant's name: a function of the reader, no name, a
  // name that is no plain symbol, the reader's own words, and the constants
  // every script starts with.
  const char* variable_names[] = {"x",  "and", "",   "y",   "a b", "_",   "!",
                                  "as", "let", "pi", "RNE", "RTZ", "roundTowardZero"};
  for (const char* vname : variable_names) {
    SCOPED_TRACE(std::string("variable `") + vname + "'");
    zelk_env env = fresh_env();
    zelk_type I = zelk_get_integer_type(env);
    zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", I));
    zelk_term v = zelk_make_variable(env, vname, I);
    ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
    zelk_term body = zelk_make_or(env, zelk_make_leq(env, v, x),
                                  zelk_make_leq(env, x, zelk_make_int_number(env, -100)));
    zelk_term f = zelk_make_and(env, zelk_make_forall(env, v, body),
                                zelk_make_leq(env, zelk_make_int_number(env, 0), x));
    const std::string script = take(zelk_to_smtlib2_ext(env, f, nullptr, 1));

    zelk_env back = fresh_env();
    zelk_term read = zelk_from_smtlib2(back, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(read)) << script << zelk_last_error_message(back);
    zelk_term q = find_forall(back, read);
    ASSERT_FALSE(ZELK_ERROR_TERM(q)) << script;
    zelk_term bound = zelk_term_get_arg(q, 0);
    EXPECT_EQ(zelk_term_is_variable(back, bound), 1);
    std::vector<zelk_term> in_body;
    leaves(zelk_term_get_arg(q, 1), in_body);
    bool bound_there = false;
    bool free_x_there = false;
    for (zelk_term l : in_body) {
      bound_there = bound_there || l.impl == bound.impl;
      free_x_there = free_x_there || (zelk_term_is_constant(back, l) == 1 &&
                                      zelk_term_is_variable(back, l) != 1 && name_of(l) == "x");
    }
    EXPECT_TRUE(bound_there) << script;
    EXPECT_TRUE(free_x_there) << script;
    zelk_destroy_env(back);
    zelk_destroy_env(env);
  }
}

}  // namespace

namespace {

// Labels named like the constants every script starts with would read as a
// second definition of the constant: each is refused when written, by name,
// and a label of any other name reads back.
TEST(CapiWrittenNames, LabelsNamedLikeTheReadersConstantsAreRefusedWhenWritten) {
  struct Row {
    const char* label;
    bool refused;
  };
  const Row rows[] = {{"pi", true},           {"RNE", true},
                      {"RTZ", true},          {"RTP", true},
                      {"RTN", true},          {"roundTowardZero", true},
                      {"roundNearestTiesToEven", true},
                      {"Int", false},         {"Float32", false},
                      {"p1", false}};
  // A label shaped like the writer's names for its definitions could meet
  // one of them.
  {
    zelk_env env = fresh_env();
    zelk_term x = zelk_make_constant(
        env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    zelk_term f = zelk_make_leq(env, zelk_make_plus(env, x, x), zelk_make_int_number(env, 3));
    char* label = const_cast<char*>(".def_1");
    EXPECT_EQ(zelk_named_list_to_smtlib2(env, 1, &label, &f), nullptr);
    EXPECT_EQ(std::string(zelk_last_error_message(env)),
              "name `.def_1' begins like the names the writer gives its definitions (.def_): a "
              "label needs a name of its own");
    zelk_destroy_env(env);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    zelk_env env = fresh_env();
    zelk_term x = zelk_make_constant(
        env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    zelk_term f = zelk_make_leq(env, x, zelk_make_int_number(env, 3));
    char* label = const_cast<char*>(row.label);
    char* text = zelk_named_list_to_smtlib2(env, 1, &label, &f);
    if (row.refused) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(std::string(zelk_last_error_message(env)),
                std::string("name `") + row.label +
                    "' is the name of a built-in constant of SMT-LIB: a label needs a name of "
                    "its own");
      zelk_destroy_env(env);
      continue;
    }
    ASSERT_NE(text, nullptr) << zelk_last_error_message(env);
    const std::string listed = take(text);
    zelk_env back = fresh_env();
    size_t n = 0;
    char** out_names = nullptr;
    zelk_term* out_terms = nullptr;
    ASSERT_EQ(zelk_named_list_from_smtlib2(back, listed.c_str(), &n, &out_names, &out_terms), 0)
        << listed << zelk_last_error_message(back);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(out_names[0], row.label);
    zelk_free(out_names[0]);
    zelk_free(out_names);
    zelk_free(out_terms);
    zelk_destroy_env(back);
    zelk_destroy_env(env);
  }
}

// A sort named like one of the reader's own sorts would be written as
// (declare-sort |Int| 0) and read back as the built-in sort: each is refused
// by name, and a sort of any other name (also one spelled like the solver's
// own texts for its sorts) keeps its meaning through the written text.
TEST(CapiWrittenNames, SortsNamedLikeTheReadersSortsAreRefusedOthersReadBack) {
  const char* const refused[] = {"Bool",    "Int",     "Real",    "RoundingMode",
                                 "Float16", "Float32", "Float64", "Float128"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    zelk_env env = fresh_env();
    EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_simple_type(env, name)));
    EXPECT_EQ(std::string(zelk_last_error_message(env)),
              std::string("can't declare sort `") + name + "': it names a built-in sort of SMT-LIB");
    zelk_destroy_env(env);
  }
  // Names the solver spells its own sorts with inside: before, equality
  // over a sort named int met the integers' equality by name and failed.
  const char* const kept[] = {"int",    "rat",       "FP",         "FPRounding", "BitVec",
                              "Array",  "8",         "a_b",        "<BitVec, 8, >",
                              "String", "|x|",       "U"};
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    zelk_env env = fresh_env();
    zelk_type s = zelk_get_simple_type(env, name);
    ASSERT_FALSE(ZELK_ERROR_TYPE(s)) << zelk_last_error_message(env);
    zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", s));
    zelk_term b = zelk_make_constant(env, zelk_declare_function(env, "b", s));
    zelk_term y = zelk_make_constant(
        env, zelk_declare_function(env, "y", zelk_get_integer_type(env)));
    zelk_term z = zelk_make_constant(
        env, zelk_declare_function(env, "z", zelk_get_bv_type(env, 8)));
    // a = b, a != b over the sort, next to equalities over the integers and
    // over 8-bit vectors: sat only while the sort stays its own.
    zelk_term eq_ab = zelk_make_equal(env, a, b);
    ASSERT_FALSE(ZELK_ERROR_TERM(eq_ab)) << zelk_last_error_message(env);
    zelk_term ite = zelk_make_term_ite(env, eq_ab, a, b);
    ASSERT_FALSE(ZELK_ERROR_TERM(ite)) << zelk_last_error_message(env);
    zelk_term f = zelk_make_and(
        env, zelk_make_not(env, eq_ab),
        zelk_make_and(env, zelk_make_equal(env, ite, b),
                      zelk_make_and(env, zelk_make_equal(env, y, zelk_make_int_number(env, 2)),
                                    zelk_make_equal(env, z, z))));
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
    const std::string script = take(zelk_to_smtlib2(env, f));
    zelk_env back = fresh_env();
    zelk_term read = zelk_from_smtlib2(back, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(read)) << script << zelk_last_error_message(back);
    zelk_assert_formula(back, read);
    EXPECT_EQ(zelk_solve(back), ZELK_SAT) << script;
    zelk_destroy_env(back);
    zelk_destroy_env(env);
  }
}

}  // namespace
