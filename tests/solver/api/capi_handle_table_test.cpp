// One table for the whole C interface (lintova.h and optilintova.h): every
// function that takes a handle, called with the error handle, NULL where it
// takes a pointer, a handle of another environment, a handle whose
// environment was destroyed, one that went through zelk_gc_env, one whose
// caller released it, and from inside each kind of callback. Each row names
// the function and the arguments it is called with; the outcome each state
// must give is worked out from the kinds of those arguments (the header's
// promises for that kind) with the exceptions the headers state written
// next to the row. Every outcome is either a refusal that names the
// mistake, or the answer the call gives on the same arguments in a fresh
// world; nothing ends the process, and nothing reads freed memory (the
// suite runs under valgrind and the sanitizers). A term, declaration or
// type of a destroyed environment is counted and not called: lintova.h
// leaves them to the caller, since nothing could tell them from live ones.
// So is a handle after its own release (but an objective its environment
// still holds): the stale-handle table (capi_kept_handles_test.cpp) calls
// those, kind by kind.
//
// The list of functions comes from the installed headers themselves, so a
// function added to them without a row fails the table.

#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capi_callback_rigs.hpp"
#include "capi_fixture.hpp"
#include "capi_handle_world.hpp"
#include "capi_test_support.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace capi_handle_table {

// ---- The functions of the headers -------------------------------------------

struct Declared {
  std::string header;
  std::string name;
  std::vector<std::string> params;  // the type of each parameter
};

// The C types that are handles (or arrays, outs and records of them).
bool is_handle_type(const std::string& type) {
  static const std::set<std::string> handles = {
      "zelk_config",       "zelk_env",           "zelk_term",
      "zelk_decl",         "zelk_type",          "zelk_model",
      "zelk_model_iterator", "zelk_proof_manager", "zelk_proof",
      "zelk_dpll_callback", "zelk_objective",    "zelk_objective_iterator",
      "zelk_pareto_model_handler", "zelk_ext_maxsat_engine", "zelk_external_dpll_engine",
      "zelk_ext_maxsat_callbacks"};
  std::string base = type;
  if (base.rfind("const ", 0) == 0) base = base.substr(6);
  while (!base.empty() && (base.back() == '*' || base.back() == ' ')) base.pop_back();
  return handles.count(base) != 0;
}

// Every function the two headers declare, read from their text: comments
// and type definitions dropped, then each "type name(parameters);".
std::vector<Declared> declared_functions() {
  std::vector<Declared> out;
  for (const char* file : {"lintova.h", "optilintova.h"}) {
    std::ifstream in(std::string(RUVEX_HEADER_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Comments out.
    for (size_t a = text.find("/*"); a != std::string::npos; a = text.find("/*", a)) {
      const size_t b = text.find("*/", a);
      text.erase(a, b == std::string::npos ? std::string::npos : b + 2 - a);
    }
    // Declarations end with ';' at brace depth 0; a struct or typedef body
    // holds the function pointer members of records, which are no functions.
    // The extern "C" block is no such body.
    for (size_t a = text.find("extern \"C\" {"); a != std::string::npos;
         a = text.find("extern \"C\" {", a)) {
      text.erase(a, std::strlen("extern \"C\" {"));
    }
    int depth = 0;
    std::string statement;
    for (char c : text) {
      if (c == '{') ++depth;
      if (c == '}') depth = depth > 0 ? depth - 1 : 0;
      if (c == '#') statement.clear();
      statement += c;
      if (c == '\n' && statement.find('#') != std::string::npos) statement.clear();
      if (c != ';' || depth != 0) continue;
      const std::string s = statement.substr(std::min(statement.find_first_not_of(" \n\t};"),
                                                      statement.size()));
      statement.clear();
      if (s.rfind("typedef", 0) == 0 || s.rfind("struct", 0) == 0) continue;
      const size_t open = s.find('(');
      const size_t close = s.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      size_t name_end = open;
      while (name_end > 0 && s[name_end - 1] == ' ') --name_end;
      size_t name_begin = name_end;
      while (name_begin > 0 && (std::isalnum(static_cast<unsigned char>(s[name_begin - 1])) ||
                                s[name_begin - 1] == '_')) {
        --name_begin;
      }
      Declared d;
      d.header = file;
      d.name = s.substr(name_begin, name_end - name_begin);
      if (d.name.rfind("zelk_", 0) != 0) continue;
      std::stringstream params(s.substr(open + 1, close - open - 1));
      for (std::string p; std::getline(params, p, ',');) {
        // Drop the parameter's name: the last identifier.
        size_t end = p.find_last_not_of(" \n\t");
        if (end == std::string::npos) continue;
        size_t begin = end + 1;
        while (begin > 0 &&
               (std::isalnum(static_cast<unsigned char>(p[begin - 1])) || p[begin - 1] == '_')) {
          --begin;
        }
        std::string type = p.substr(0, begin);
        const size_t first = type.find_first_not_of(" \n\t");
        type = first == std::string::npos ? p.substr(begin) : type.substr(first);
        while (!type.empty() && (type.back() == ' ' || type.back() == '\n')) type.pop_back();
        if (type == "void" || type.empty()) continue;
        d.params.push_back(type);
      }
      out.push_back(d);
    }
  }
  return out;
}

bool takes_a_handle(const Declared& d) {
  for (const std::string& p : d.params) {
    if (is_handle_type(p)) return true;
  }
  return false;
}

// ---- The table ---------------------------------------------------------------------

constexpr const char* kNullInput = "null stream where SMT-LIB input is required";
constexpr const char* kNullOutput = "null stream where an output file is required";
constexpr const char* kModelCollected = "model no longer available: its terms were collected";

// The error value of an int result: -1, or what the header says.
#define ROW(fn, ...) make_row(#fn, &fn, -1, __VA_ARGS__)
#define ROW0(fn, ...) make_row(#fn, &fn, 0, __VA_ARGS__)
#define ROW1(fn, ...) make_row(#fn, &fn, 1, __VA_ARGS__)
#define TERM_TEST(fn) ROW0(fn, E{}, t(&World::pq))

std::vector<Row> table() {
  using W = World;
  const auto R = Promise::kRefused;
  const auto S = Promise::kSilent;
  const auto A = Promise::kAnswers;
  const auto Works = Promise::kWorks;
  const auto G = Promise::kGives;
  std::vector<Row> rows;
  auto add = [&](Row&& r) { rows.push_back(std::move(r)); };

  // ---- Frame, configurations, environments ----
  add(ROW(zelk_last_error_message, E{})
          .except(State::kError, 0, G, "invalid environment handle (the error value)")
          .except(State::kWrongKind, 0, G,
                  "handle of another kind where an environment is required")
          .except(State::kDestroyed, 0, G, "destroyed handle where an environment is required"));
  add(ROW(zelk_destroy_config, FreshCfg{}));
  add(ROW(zelk_set_option, Cfg{}, txt("model_generation"), txt("true")));
  add(ROW(zelk_create_env, Cfg{}));
  add(ROW(zelk_create_shared_env, Cfg{}, E{}));
  // Inside a callback the environment stays, and says why.
  add(ROW(zelk_destroy_env, EnvToDestroy{})
          .except(State::kInsideCallback, -1, R,
                  "zelk_destroy_env is not allowed inside a callback of a call on the same "
                  "environment"));
  // A null callback never stops anything.
  add(ROW(zelk_set_termination_test, E{}, Cb{}, UserData{}).except(State::kNull, 1, A));
  add(ROW(zelk_create_opt_env, Cfg{}));
  add(ROW(zelk_create_shared_opt_env, Cfg{}, E{}));

  // ---- Types and declarations ----
  add(ROW(zelk_get_bool_type, E{}));
  add(ROW(zelk_get_rational_type, E{}));
  add(ROW(zelk_get_integer_type, E{}));
  add(ROW(zelk_get_bv_type, E{}, n(8)));
  add(ROW(zelk_get_array_type, E{}, y(&W::tint), y(&W::tint)));
  add(ROW(zelk_get_fp_roundingmode_type, E{}));
  add(ROW(zelk_get_fp_type, E{}, n(8), n(23)));
  add(ROW(zelk_get_simple_type, E{}, txt("S")));
  add(ROW(zelk_get_function_type, E{}, types({&W::tint}), n(1), y(&W::tint)));
  add(ROW0(zelk_is_bool_type, E{}, y(&W::tbool)));
  add(ROW0(zelk_is_rational_type, E{}, y(&W::treal)));
  add(ROW0(zelk_is_integer_type, E{}, y(&W::tint)));
  // The outs of the kind tests may be NULL.
  add(ROW0(zelk_is_array_type, E{}, y(&W::tarr), Out{}, Out2{})
          .except(State::kNull, 2, A)
          .except(State::kNull, 3, A));
  add(ROW0(zelk_is_bv_type, E{}, y(&W::tbv), Out{}).except(State::kNull, 2, A));
  add(ROW0(zelk_is_fp_roundingmode_type, E{}, y(&W::tint)));
  add(ROW0(zelk_is_fp_type, E{}, y(&W::tfp), Out{}, Out2{})
          .except(State::kNull, 2, A)
          .except(State::kNull, 3, A));
  // Types of two term managers are never equal.
  add(ROW0(zelk_type_equals, y(&W::tint), y(&W::tint))
          .except(State::kForeign, 0, G, "0")
          .except(State::kForeign, 1, G, "0"));
  add(ROW(zelk_type_repr, y(&W::tarr)));
  add(ROW(zelk_declare_function, E{}, txt("g"), y(&W::tfun)));
  // An unknown name gives the error declaration without a message.
  add(ROW(zelk_find_decl, E{}, txt("p")).error_value_answers());

  // ---- Term construction ----
  add(ROW(zelk_make_true, E{}));
  add(ROW(zelk_make_false, E{}));
  add(ROW(zelk_make_and, E{}, t(&W::p), t(&W::q)));
  add(ROW(zelk_make_or, E{}, t(&W::p), t(&W::q)));
  add(ROW(zelk_make_not, E{}, t(&W::p)));
  add(ROW(zelk_make_iff, E{}, t(&W::p), t(&W::q)));
  add(ROW(zelk_make_equal, E{}, t(&W::x), t(&W::y)));
  add(ROW(zelk_make_eq, E{}, t(&W::p), t(&W::q)));
  add(ROW(zelk_make_term_ite, E{}, t(&W::p), t(&W::x), t(&W::y)));
  add(ROW(zelk_make_leq, E{}, t(&W::x), t(&W::y)));
  add(ROW(zelk_make_plus, E{}, t(&W::x), t(&W::y)));
  add(ROW(zelk_make_times, E{}, t(&W::x), t(&W::num)));
  add(ROW(zelk_make_divide, E{}, t(&W::r), t(&W::num)));
  add(ROW(zelk_make_floor, E{}, t(&W::r)));
  add(ROW(zelk_make_int_modular_congruence, E{}, Z{}, t(&W::x), t(&W::y))
          .except(State::kNull, 1, R, "null GMP integer where a number is required"));
  add(ROW(zelk_make_pi, E{}));
  add(ROW(zelk_make_exp, E{}, t(&W::r)));
  add(ROW(zelk_make_sin, E{}, t(&W::r)));
  add(ROW(zelk_make_log, E{}, t(&W::r)));
  add(ROW(zelk_make_pow, E{}, t(&W::r), t(&W::r)));
  add(ROW(zelk_make_asin, E{}, t(&W::r)));
  add(ROW(zelk_make_number, E{}, txt("3/4")));
  add(ROW(zelk_make_int_number, E{}, i(7)));
  add(ROW(zelk_make_mpq_number, E{}, Q{})
          .except(State::kNull, 1, R, "null GMP rational where a number is required"));
  add(ROW(zelk_make_constant, E{}, d(&W::dp)));
  add(ROW(zelk_make_uf, E{}, d(&W::df), terms({&W::x})));
  add(ROW(zelk_make_term, E{}, d(&W::df), terms({&W::y})));
  add(ROW(zelk_make_array_read, E{}, t(&W::arr), t(&W::x)));
  add(ROW(zelk_make_array_write, E{}, t(&W::arr), t(&W::x), t(&W::y)));
  add(ROW(zelk_make_array_const, E{}, y(&W::tarr), t(&W::x)));
  add(ROW(zelk_make_bv_number, E{}, txt("12"), n(8), i(10)));
  add(ROW(zelk_make_bv_int_number, E{}, i(12), n(8)));
  add(ROW(zelk_make_bv_mpz_number, E{}, Z{}, n(8))
          .except(State::kNull, 1, R, "null GMP integer where a number is required"));
  add(ROW(zelk_make_bv_extract, E{}, n(3), n(0), t(&W::bv)));
  add(ROW(zelk_make_bv_not, E{}, t(&W::bv)));
  add(ROW(zelk_make_bv_neg, E{}, t(&W::bv)));
  add(ROW(zelk_make_bv_concat, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_or, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_xor, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_and, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_lshl, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_lshr, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_ashr, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_plus, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_minus, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_times, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_udiv, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_urem, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_sdiv, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_srem, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_ult, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_uleq, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_slt, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_sleq, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_comp, E{}, t(&W::bv), t(&W::bv2)));
  add(ROW(zelk_make_bv_rol, E{}, n(2), t(&W::bv)));
  add(ROW(zelk_make_bv_ror, E{}, n(2), t(&W::bv)));
  add(ROW(zelk_make_bv_zext, E{}, n(2), t(&W::bv)));
  add(ROW(zelk_make_bv_sext, E{}, n(2), t(&W::bv)));
  add(ROW(zelk_make_int_to_bv, E{}, n(8), t(&W::x)));
  add(ROW(zelk_make_int_from_ubv, E{}, t(&W::bv)));
  add(ROW(zelk_make_int_from_sbv, E{}, t(&W::bv)));
  add(ROW(zelk_make_fp_roundingmode_nearest_even, E{}));
  add(ROW(zelk_make_fp_roundingmode_zero, E{}));
  add(ROW(zelk_make_fp_roundingmode_plus_inf, E{}));
  add(ROW(zelk_make_fp_roundingmode_minus_inf, E{}));
  add(ROW(zelk_make_fp_equal, E{}, t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_lt, E{}, t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_leq, E{}, t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_neg, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_plus, E{}, t(&W::rm), t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_minus, E{}, t(&W::rm), t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_times, E{}, t(&W::rm), t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_div, E{}, t(&W::rm), t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_sqrt, E{}, t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_min, E{}, t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_max, E{}, t(&W::fp), t(&W::fp2)));
  add(ROW(zelk_make_fp_round_to_int, E{}, t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_abs, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_cast, E{}, n(11), n(52), t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_to_sbv, E{}, n(8), t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_to_ubv, E{}, n(8), t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_to_bv, E{}, n(8), t(&W::rm), t(&W::fp)));
  add(ROW(zelk_make_fp_from_sbv, E{}, n(8), n(23), t(&W::rm), t(&W::bv)));
  add(ROW(zelk_make_fp_from_ubv, E{}, n(8), n(23), t(&W::rm), t(&W::bv)));
  add(ROW(zelk_make_fp_as_ieeebv, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_from_ieeebv, E{}, n(3), n(4), t(&W::bv)));
  add(ROW(zelk_make_fp_isnan, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_isinf, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_iszero, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_issubnormal, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_isnormal, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_isneg, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_ispos, E{}, t(&W::fp)));
  add(ROW(zelk_make_fp_plus_inf, E{}, n(8), n(23)));
  add(ROW(zelk_make_fp_minus_inf, E{}, n(8), n(23)));
  add(ROW(zelk_make_fp_nan, E{}, n(8), n(23)));
  add(ROW(zelk_make_fp_rat_number, E{}, txt("1.5"), n(8), n(23), t(&W::rm)));
  add(ROW(zelk_make_fp_bits_number, E{}, txt("7"), n(8), n(23)));
  add(ROW(zelk_make_variable, E{}, txt("u"), y(&W::tint)));
  add(ROW(zelk_make_forall, E{}, t(&W::var), t(&W::vbody)));
  add(ROW(zelk_make_exists, E{}, t(&W::var), t(&W::vbody)));
  // The term is read in its source environment.
  add(ROW(zelk_make_copy_from, E{}, t(&W::le), E{})
          .except(State::kForeign, 1, R, "term not of the source environment of the copy")
          .except(State::kError, 2, R, "invalid environment handle (the error value)")
          .except(State::kWrongKind, 2, R,
                  "handle of another kind: a configuration where an environment is required")
          .except(State::kDestroyed, 2, R, "destroyed handle where an environment is required"));

  // ---- Term and declaration queries ----
  add(ROW(zelk_term_id, t(&W::x)));
  add(ROW(zelk_term_arity, t(&W::pq)));
  add(ROW(zelk_term_get_arg, t(&W::pq), n(1)));
  add(ROW(zelk_term_get_type, t(&W::fx)));
  add(ROW(zelk_term_get_decl, t(&W::fx)));
  add(ROW(zelk_term_repr, t(&W::le)));
  add(ROW(zelk_term_to_number, E{}, t(&W::num), Out{})
          .except(State::kNull, 2, R, "null GMP rational where the value is written"));
  add(ROW(zelk_decl_id, d(&W::df)));
  add(ROW(zelk_decl_get_tag, E{}, d(&W::df)));
  add(ROW(zelk_decl_get_return_type, d(&W::df)));
  add(ROW(zelk_decl_get_arity, d(&W::df)));
  add(ROW(zelk_decl_get_arg_type, d(&W::df), n(0)));
  add(ROW(zelk_decl_get_name, d(&W::df)));
  add(ROW(zelk_decl_repr, d(&W::df)));
  add(TERM_TEST(zelk_term_is_true));
  add(TERM_TEST(zelk_term_is_false));
  add(TERM_TEST(zelk_term_is_boolean_constant));
  add(TERM_TEST(zelk_term_is_atom));
  add(TERM_TEST(zelk_term_is_number));
  add(TERM_TEST(zelk_term_is_and));
  add(TERM_TEST(zelk_term_is_or));
  add(TERM_TEST(zelk_term_is_not));
  add(TERM_TEST(zelk_term_is_iff));
  add(TERM_TEST(zelk_term_is_term_ite));
  add(TERM_TEST(zelk_term_is_constant));
  add(TERM_TEST(zelk_term_is_uf));
  add(TERM_TEST(zelk_term_is_variable));
  add(TERM_TEST(zelk_term_is_equal));
  add(TERM_TEST(zelk_term_is_leq));
  add(TERM_TEST(zelk_term_is_plus));
  add(TERM_TEST(zelk_term_is_times));
  add(TERM_TEST(zelk_term_is_divide));
  add(TERM_TEST(zelk_term_is_floor));
  add(TERM_TEST(zelk_term_is_pi));
  add(TERM_TEST(zelk_term_is_exp));
  add(TERM_TEST(zelk_term_is_sin));
  add(TERM_TEST(zelk_term_is_log));
  add(TERM_TEST(zelk_term_is_pow));
  add(TERM_TEST(zelk_term_is_asin));
  add(TERM_TEST(zelk_term_is_quantifier));
  add(TERM_TEST(zelk_term_is_forall));
  add(TERM_TEST(zelk_term_is_exists));
  add(TERM_TEST(zelk_term_is_array_read));
  add(TERM_TEST(zelk_term_is_array_write));
  add(TERM_TEST(zelk_term_is_array_const));
  add(TERM_TEST(zelk_term_is_bv_concat));
  add(TERM_TEST(zelk_term_is_bv_or));
  add(TERM_TEST(zelk_term_is_bv_xor));
  add(TERM_TEST(zelk_term_is_bv_and));
  add(TERM_TEST(zelk_term_is_bv_not));
  add(TERM_TEST(zelk_term_is_bv_plus));
  add(TERM_TEST(zelk_term_is_bv_minus));
  add(TERM_TEST(zelk_term_is_bv_times));
  add(TERM_TEST(zelk_term_is_bv_neg));
  add(TERM_TEST(zelk_term_is_bv_udiv));
  add(TERM_TEST(zelk_term_is_bv_urem));
  add(TERM_TEST(zelk_term_is_bv_sdiv));
  add(TERM_TEST(zelk_term_is_bv_srem));
  add(TERM_TEST(zelk_term_is_bv_ult));
  add(TERM_TEST(zelk_term_is_bv_uleq));
  add(TERM_TEST(zelk_term_is_bv_slt));
  add(TERM_TEST(zelk_term_is_bv_sleq));
  add(TERM_TEST(zelk_term_is_bv_lshl));
  add(TERM_TEST(zelk_term_is_bv_lshr));
  add(TERM_TEST(zelk_term_is_bv_ashr));
  add(TERM_TEST(zelk_term_is_bv_comp));
  add(TERM_TEST(zelk_term_is_fp_roundingmode_nearest_even));
  add(TERM_TEST(zelk_term_is_fp_roundingmode_zero));
  add(TERM_TEST(zelk_term_is_fp_roundingmode_plus_inf));
  add(TERM_TEST(zelk_term_is_fp_roundingmode_minus_inf));
  add(TERM_TEST(zelk_term_is_fp_equal));
  add(TERM_TEST(zelk_term_is_fp_lt));
  add(TERM_TEST(zelk_term_is_fp_leq));
  add(TERM_TEST(zelk_term_is_fp_neg));
  add(TERM_TEST(zelk_term_is_fp_plus));
  add(TERM_TEST(zelk_term_is_fp_minus));
  add(TERM_TEST(zelk_term_is_fp_times));
  add(TERM_TEST(zelk_term_is_fp_div));
  add(TERM_TEST(zelk_term_is_fp_sqrt));
  add(TERM_TEST(zelk_term_is_fp_abs));
  add(TERM_TEST(zelk_term_is_fp_min));
  add(TERM_TEST(zelk_term_is_fp_max));
  add(TERM_TEST(zelk_term_is_fp_round_to_int));
  add(TERM_TEST(zelk_term_is_fp_cast));
  add(TERM_TEST(zelk_term_is_fp_to_sbv));
  add(TERM_TEST(zelk_term_is_fp_to_ubv));
  add(TERM_TEST(zelk_term_is_fp_to_bv));
  add(TERM_TEST(zelk_term_is_fp_from_sbv));
  add(TERM_TEST(zelk_term_is_fp_from_ubv));
  add(TERM_TEST(zelk_term_is_fp_as_ieeebv));
  add(TERM_TEST(zelk_term_is_fp_from_ieeebv));
  add(TERM_TEST(zelk_term_is_fp_isnan));
  add(TERM_TEST(zelk_term_is_fp_isinf));
  add(TERM_TEST(zelk_term_is_fp_iszero));
  add(TERM_TEST(zelk_term_is_fp_issubnormal));
  add(TERM_TEST(zelk_term_is_fp_isnormal));
  add(TERM_TEST(zelk_term_is_fp_isneg));
  add(TERM_TEST(zelk_term_is_fp_ispos));
  add(TERM_TEST(zelk_term_is_int_to_bv));
  add(TERM_TEST(zelk_term_is_int_from_ubv));
  add(TERM_TEST(zelk_term_is_int_from_sbv));
  add(ROW(zelk_term_is_int_modular_congruence, E{}, t(&W::cong), Out{})
          .except(State::kNull, 2, R, "null GMP integer where the modulus is written"));
  // Index outs may be NULL.
  add(ROW0(zelk_term_is_bv_extract, E{}, t(&W::ext), Out{}, Out2{})
          .except(State::kNull, 2, A)
          .except(State::kNull, 3, A));
  add(ROW0(zelk_term_is_bv_zext, E{}, t(&W::zext), Out{}).except(State::kNull, 2, A));
  add(ROW0(zelk_term_is_bv_sext, E{}, t(&W::zext), Out{}).except(State::kNull, 2, A));
  add(ROW0(zelk_term_is_bv_rol, E{}, t(&W::zext), Out{}).except(State::kNull, 2, A));
  add(ROW0(zelk_term_is_bv_ror, E{}, t(&W::zext), Out{}).except(State::kNull, 2, A));

  // ---- SMT-LIB ----
  add(ROW(zelk_from_string, E{}, txt("(and p q)")));
  add(ROW(zelk_from_smtlib2, E{}, txt("(assert (or p q))")));
  add(ROW(zelk_from_smtlib2_file, E{}, in("(assert (or p q))"))
          .except(State::kNull, 1, R, kNullInput));
  add(ROW(zelk_from_smtlib1, E{}, txt("(benchmark b :formula true)")));
  add(ROW(zelk_from_smtlib1_file, E{}, in("(benchmark b :formula true)"))
          .except(State::kNull, 1, R, kNullInput));
  add(ROW(zelk_named_list_from_smtlib2, E{}, txt("(assert (! p :named n1))"), Out{}, Out{},
          Out{}));
  add(ROW(zelk_named_list_from_smtlib2_file, E{}, in("(assert (! p :named n1))"), Out{}, Out{},
          Out{})
          .except(State::kNull, 1, R, kNullInput));
  add(ROW(zelk_annotated_list_from_smtlib2, E{}, txt("(assert (! p :k v))"), Out{}, Out{},
          OutAnnots{}));
  add(ROW(zelk_annotated_list_from_smtlib2_file, E{}, in("(assert (! p :k v))"), Out{}, Out{},
          OutAnnots{})
          .except(State::kNull, 1, R, kNullInput));
  add(ROW(zelk_to_smtlib2_term, E{}, t(&W::le)));
  // A null logic writes no logic line.
  add(ROW(zelk_to_smtlib2_ext, E{}, t(&W::le), txt("QF_LIA"), i(1)).except(State::kNull, 2, Works));
  add(ROW(zelk_to_smtlib2, E{}, t(&W::le)));
  add(ROW(zelk_to_smtlib2_ext_file, E{}, t(&W::le), txt("QF_LIA"), i(0), OutFile{})
          .except(State::kNull, 2, Works)
          .except(State::kNull, 4, R, kNullOutput));
  add(ROW(zelk_to_smtlib2_file, E{}, t(&W::le), OutFile{})
          .except(State::kNull, 2, R, kNullOutput));
  add(ROW(zelk_to_smtlib1, E{}, t(&W::le)));
  add(ROW1(zelk_to_smtlib1_file, E{}, t(&W::le), OutFile{}).except(State::kNull, 2, R, kNullOutput));
  add(ROW(zelk_named_list_to_smtlib2, E{}, n(1), txts({"n1"}), terms({&W::le})));
  add(ROW(zelk_named_list_to_smtlib2_file, E{}, n(1), txts({"n1"}), terms({&W::le}), OutFile{})
          .except(State::kNull, 4, R, kNullOutput));
  add(ROW(zelk_annotated_list_to_smtlib2, E{}, n(1), terms({&W::le}), txts({"k", "v"})));
  add(ROW(zelk_annotated_list_to_smtlib2_file, E{}, n(1), terms({&W::le}), txts({"k", "v"}),
          OutFile{})
          .except(State::kNull, 4, R, kNullOutput));

  // ---- Assertions, decisions, models, cores, interpolants ----
  add(ROW(zelk_assert_formula, E{}, t(&W::le)).alone());
  add(ROW(zelk_push_backtrack_point, E{}).alone());
  add(ROW(zelk_pop_backtrack_point, E{}).alone());
  add(ROW(zelk_num_backtrack_points, E{}));
  add(ROW(zelk_reset_env, E{}).alone());
  add(ROW(zelk_get_asserted_formulas, E{}, Out{}));
  add(ROW(zelk_solve, E{}).alone());
  add(ROW(zelk_solve_with_assumptions, E{}, terms({&W::p}), n(1)).alone());
  add(ROW(zelk_get_unsat_assumptions, E{}, Out{}));
  add(ROW(zelk_add_preferred_for_branching, E{}, t(&W::p), i(1)).alone());
  add(ROW(zelk_clear_preferred_for_branching, E{}).alone());
  add(ROW(zelk_get_search_stats, E{}).varying());
  add(ROW(zelk_get_unsat_core, E{}, Out{}).alone());
  add(ROW(zelk_get_unsat_core_ext, E{}, Out{}, Cb{}, UserData{})
          .alone()
          .except(State::kNull, 2, R, "null unsat core extractor"));
  add(ROW(zelk_create_itp_group, E{}).alone());
  add(ROW(zelk_set_itp_group, E{}, i(0)).alone());
  add(ROW(zelk_get_interpolant, E{}, ints({0}), n(1))
          .alone()
          .except(State::kNull, 1, R, "null array of interpolation groups"));
  // A collection takes the environment's model, and every query names it as
  // the model's own handles do.
  add(ROW(zelk_get_model_value, E{}, t(&W::x)).except(State::kCollected, -1, R, kModelCollected));
  add(ROW(zelk_create_model_iterator, E{}).except(State::kCollected, -1, R, kModelCollected));
  add(ROW(zelk_get_model, E{}).except(State::kCollected, -1, R, kModelCollected));
  add(ROW(zelk_destroy_model, FreshM{}));
  // A model answers for terms of its own environment, and nothing once its
  // terms were collected; any model makes iterators.
  add(ROW(zelk_model_eval, M{}, t(&W::x))
          .except(State::kForeign, 0, S)
          .except(State::kForeign, 1, S)
          .except(State::kCollected, -1, S));
  add(ROW(zelk_model_create_iterator, M{}).except(State::kCollected, -1, S));
  add(ROW0(zelk_model_iterator_has_next, MI{}).except(State::kCollected, -1, S));
  add(ROW(zelk_model_iterator_next, MI{}, Out{}, Out2{})
          .except(State::kCollected, -1, S));
  add(ROW(zelk_destroy_model_iterator, FreshMI{}));
  add(ROW(zelk_get_proof_manager, E{}));
  add(ROW(zelk_destroy_proof_manager, FreshPM{}));
  add(ROW(zelk_get_proof, PM{}));
  add(ROW(zelk_proof_id, PR{}));
  add(ROW0(zelk_proof_is_term, PR{}));
  add(ROW(zelk_proof_get_term, PR{}));
  add(ROW(zelk_proof_get_name, PR{}));
  add(ROW(zelk_proof_get_arity, PR{}));
  add(ROW(zelk_proof_get_child, PR{}, n(0)));
  add(ROW(zelk_get_theory_lemmas, E{}, Out{}));

  // ---- Enumeration, simplification, substitution, collection, visits ----
  add(ROW(zelk_all_sat, E{}, terms({&W::p}), n(1), Cb{}, UserData{})
          .alone()
          .except(State::kNull, 3, R, "null callback where an all-SAT callback is required"));
  add(ROW(zelk_solve_diversify, E{}, terms({&W::x}), n(1), Cb{}, UserData{})
          .alone()
          .except(State::kNull, 3, R, "null callback where a diversification callback is required"));
  // A null array of protected terms asks for normalisation alone.
  add(ROW(zelk_simplify, E{}, t(&W::pq), terms({&W::p}), n(1)).alone().except(State::kNull, 2, Works));
  add(ROW(zelk_existentially_quantify, E{}, t(&W::le), terms({&W::x}), n(1)));
  add(ROW(zelk_apply_substitution, E{}, t(&W::le), n(1), terms({&W::x}), terms({&W::y})));
  add(ROW(zelk_gc_env, E{}, terms({&W::le}), n(1)).alone());
  add(ROW(zelk_visit_term, E{}, t(&W::le), Cb{}, UserData{})
          .except(State::kNull, 2, R, "null callback where a visit callback is required"));

  // ---- External SAT engine ----
  add(ROW(zelk_set_external_dpll_engine, E{}, SatRecord{})
          .alone()
          .except(State::kNull, 1, R, "null record where an external SAT engine is required"));
  add(ROW(zelk_dpll_callback_notify_assignment, DC{}, i(1)));
  add(ROW(zelk_dpll_callback_notify_new_level, DC{}));
  add(ROW(zelk_dpll_callback_notify_backtrack, DC{}, i(0)));
  add(ROW(zelk_dpll_callback_ask_theory_reason, DC{}, i(1), Out{}));
  add(ROW(zelk_dpll_callback_model_found, DC{}, Out{}, Out{}));
  add(ROW(zelk_dpll_callback_no_conflict_after_bcp, DC{}, Out{}, Out{}));

  // ---- Optimisation ----
  add(ROW(zelk_make_minimize, E{}, t(&W::x)));
  add(ROW(zelk_make_minimize_signed, E{}, t(&W::bv)));
  add(ROW(zelk_make_maximize, E{}, t(&W::y)));
  add(ROW(zelk_make_maximize_signed, E{}, t(&W::bv)));
  add(ROW(zelk_make_minmax, E{}, n(2), terms({&W::x, &W::y})));
  add(ROW(zelk_make_minmax_signed, E{}, n(1), terms({&W::bv})));
  add(ROW(zelk_make_maxmin, E{}, n(2), terms({&W::x, &W::y})));
  add(ROW(zelk_make_maxmin_signed, E{}, n(1), terms({&W::bv})));
  add(ROW(zelk_assert_objective, E{}, FreshO{}).alone());
  // The error objective is ignored; an orphan is released with any
  // environment handle.
  add(ROW(zelk_destroy_objective, E{}, FreshO{})
          .except(State::kError, 1, Works)
          .except(State::kDestroyed, 1, Works));
  // A null identifier names the group "".
  add(ROW(zelk_assert_soft_formula, E{}, t(&W::p), t(&W::num), txt("g"))
          .alone()
          .except(State::kNull, 3, Works));
  // A handler of a null callback is refused when a Pareto point reaches it.
  add(ROW(zelk_create_pareto_model_handler, Cb{}, UserData{}).except(State::kNull, 0, Works));
  add(ROW(zelk_destroy_pareto_model_handler, FreshH{}));
  add(ROW(zelk_set_pareto_model_handler, E{}, H{}).alone());
  add(ROW(zelk_unset_pareto_model_handler, E{}).alone());
  add(ROW(zelk_create_ext_maxsat_engine, MaxSatRecord{}));
  add(ROW(zelk_destroy_ext_maxsat_engine, FreshX{}));
  add(ROW(zelk_set_ext_maxsat_engine, E{}, X{}).alone());
  add(ROW(zelk_unset_ext_maxsat_engine, E{}).alone());
  add(ROW(zelk_set_opt_priority, E{}, i(1)).alone());
  add(ROW(zelk_create_objective_iterator, E{}));
  add(ROW0(zelk_objective_iterator_has_next, OI{}));
  add(ROW(zelk_objective_iterator_next, OI{}, Out{}));
  add(ROW(zelk_destroy_objective_iterator, FreshOI{}));
  add(ROW(zelk_load_objective_model, E{}, O{}).alone());
  // The state of an objective is what an orphan keeps, and the error
  // environment handle names no environment it could be foreign to.
  add(ROW(zelk_objective_result, E{}, O{})
          .error_value_answers()
          .except(State::kError, 0, A)
          // Named by no environment, as the error handle.
          .except(State::kWrongKind, 0, A)
          .except(State::kDestroyed, 0, A)
          .except(State::kDestroyed, 1, A));
  add(ROW(zelk_objective_get_term, E{}, O{}));
  add(ROW0(zelk_objective_get_type, E{}, O{}));
  add(ROW(zelk_objective_value_is_unbounded, E{}, O{}, i(ZELK_OPTIMUM)));
  add(ROW(zelk_objective_value_is_plus_inf, E{}, O{}, i(ZELK_OPTIMUM)));
  add(ROW(zelk_objective_value_is_minus_inf, E{}, O{}, i(ZELK_LOWER_BOUND)));
  add(ROW(zelk_objective_value_is_strict, E{}, O{}, i(ZELK_UPPER_BOUND)));
  add(ROW(zelk_objective_value_get_epsilon, E{}, O{}, i(ZELK_OPTIMUM)));
  // The error term for infinity or epsilon asks for the search's own
  // stand-ins; the optimum is read off the objective's model, which a
  // collection takes.
  add(ROW(zelk_objective_value_term, E{}, O{}, i(ZELK_OPTIMUM), t(&W::y), t(&W::x))
          .except(State::kError, 3, A)
          .except(State::kError, 4, A)
          .except(State::kCollected, -1, R, kModelCollected));
  add(ROW(zelk_objective_get_model, E{}, O{}));
  // No message: a refused objective gives the null text alone.
  add(ROW(zelk_objective_get_search_stats, E{}, O{})
          .error_value_answers()
          .except(State::kError, 1, S)
          .except(State::kWrongKind, 1, S)
          .except(State::kForeign, 1, S)
          .except(State::kDestroyed, 1, S));
  return rows;
}

// ---- The promises -------------------------------------------------------------------

std::string error_text(Kind k) {
  switch (k) {
    case Kind::kTerm:
    case Kind::kTerms: return "invalid term handle (the error value)";
    case Kind::kDecl: return "invalid declaration handle (the error value)";
    case Kind::kType:
    case Kind::kTypes: return "invalid type handle (the error value)";
    case Kind::kObjective: return "invalid objective";
    case Kind::kHandler: return "invalid Pareto model handler";
    case Kind::kMaxSatEngine: return "invalid external maxsat engine";
    default: return "";
  }
}

std::string foreign_text(Kind k) {
  switch (k) {
    case Kind::kTerm:
    case Kind::kTerms: return "term of another environment (one that does not share this term manager)";
    case Kind::kDecl:
      return "declaration of another environment (one that does not share this term manager)";
    case Kind::kType:
    case Kind::kTypes: return "type of another environment (one that does not share this term manager)";
    case Kind::kObjective: return "objective of another environment";
    default: return "";
  }
}

std::string null_text(Kind k) {
  switch (k) {
    case Kind::kText: return "null string where a text is required";
    case Kind::kTerms: return "null array where terms are required";
    case Kind::kTypes: return "null array where types are required";
    case Kind::kOut: return "null pointer where a result is written";
    default: return "";
  }
}

// A kind as the wrong-kind refusals name it.
std::string kind_with_article(Kind k) {
  switch (k) {
    case Kind::kEnv: return "an environment";
    case Kind::kConfig: return "a configuration";
    case Kind::kTerm: case Kind::kTerms: return "a term";
    case Kind::kDecl: return "a declaration";
    case Kind::kType: case Kind::kTypes: return "a type";
    case Kind::kModel: return "a model";
    case Kind::kModelIterator: return "a model iterator";
    case Kind::kProofManager: return "a proof manager";
    case Kind::kProof: return "a proof record";
    case Kind::kDpllCallback: return "a SAT engine callback handle";
    case Kind::kObjective: return "an objective";
    case Kind::kObjectiveIterator: return "an objective iterator";
    case Kind::kHandler: return "a Pareto model handler";
    case Kind::kMaxSatEngine: return "an external MaxSAT engine";
    default: return "?";
  }
}

std::string wrong_kind_text(Kind k) {
  return "handle of another kind: " + kind_with_article(wrong_kind_for(k)) + " where " +
         kind_with_article(k) + " is required";
}

bool is_handle(Kind k) {
  switch (k) {
    case Kind::kEnv: case Kind::kConfig: case Kind::kTerm: case Kind::kDecl: case Kind::kType:
    case Kind::kModel: case Kind::kModelIterator: case Kind::kProofManager: case Kind::kProof:
    case Kind::kDpllCallback: case Kind::kObjective: case Kind::kObjectiveIterator:
    case Kind::kHandler: case Kind::kMaxSatEngine: case Kind::kTerms: case Kind::kTypes:
      return true;
    default: return false;
  }
}

bool is_pointer(Kind k) {
  switch (k) {
    case Kind::kText: case Kind::kTerms: case Kind::kTypes: case Kind::kInts: case Kind::kOut:
    case Kind::kFile: case Kind::kRecord: case Kind::kCallback: case Kind::kNumber:
      return true;
    default: return false;
  }
}

// Kinds that belong to one environment, so that another's can be given.
bool has_owner(Kind k) {
  switch (k) {
    case Kind::kTerm: case Kind::kDecl: case Kind::kType: case Kind::kObjective:
    case Kind::kTerms: case Kind::kTypes: case Kind::kModel:
      return true;
    default: return false;
  }
}

// What a kind's handle is once its environment is destroyed: gone with it
// and never to be passed again (terms, declarations and types), or a handle
// that refuses or answers: the environment's own handle and its engine's
// callback handle are refused from then on.
bool dies_with_environment(Kind k) {
  switch (k) {
    case Kind::kTerm: case Kind::kDecl: case Kind::kType: case Kind::kTerms: case Kind::kTypes:
      return true;
    default: return false;
  }
}

// Kinds whose handles the caller releases (terms, declarations and types
// are never the caller's to free).
bool has_release(Kind k) {
  switch (k) {
    case Kind::kEnv: case Kind::kConfig: case Kind::kModel: case Kind::kModelIterator:
    case Kind::kProofManager: case Kind::kProof: case Kind::kObjective:
    case Kind::kObjectiveIterator: case Kind::kHandler: case Kind::kMaxSatEngine:
      return true;
    default: return false;
  }
}

// The default promise of a state at a position, from the row's kinds.
Expect promised(const Row& row, State state, int position) {
  auto it = row.exceptions.find({state, position});
  if (it != row.exceptions.end()) return it->second;
  const bool keeps_message = row.env_position >= 0;
  const Kind k = position >= 0 ? row.kinds[static_cast<size_t>(position)] : Kind::kValue;
  switch (state) {
    case State::kBaseline:
    case State::kCollected:
      return {Promise::kAnswers, ""};
    case State::kReleased:
      // Once released, a handle is gone; an objective the environment still
      // holds answers through the handle its iterator hands out.
      if (k == Kind::kObjective) return {Promise::kAnswers, ""};
      return {Promise::kDangling, ""};
    case State::kError:
      if (k == Kind::kEnv || !keeps_message || error_text(k).empty()) return {Promise::kSilent, ""};
      return {Promise::kRefused, error_text(k)};
    case State::kNull:
      if (!keeps_message) return {Promise::kSilent, ""};
      return {Promise::kRefused, null_text(k)};
    case State::kForeign:
      if (!keeps_message) return {Promise::kAnswers, ""};
      return {Promise::kRefused, foreign_text(k)};
    case State::kDestroyed:
      if (dies_with_environment(k)) return {Promise::kDangling, ""};
      // The destroyed environment keeps no message; nor does the engine's
      // callback handle.
      if (k == Kind::kEnv || k == Kind::kDpllCallback) return {Promise::kSilent, ""};
      if (k == Kind::kProofManager || k == Kind::kProof) return {Promise::kAnswers, ""};
      if (k == Kind::kObjective) return {Promise::kRefused, "objective of a destroyed environment"};
      return {Promise::kSilent, ""};
    case State::kWrongKind:
      // Neither an environment nor a configuration has anywhere else to
      // keep a message; the functions over models, proofs and iterators
      // keep none.
      if (k == Kind::kEnv || k == Kind::kConfig || !keeps_message) return {Promise::kSilent, ""};
      return {Promise::kRefused, wrong_kind_text(k)};
    case State::kInsideCallback:
      if (row.refused_inside) {
        return {Promise::kRefused,
                row.name + " is not allowed inside a callback of another call on the same environment"};
      }
      return {Promise::kNotNested, ""};
  }
  return {Promise::kAnswers, ""};
}

// Whether `seen` keeps `expect`, against the call as written; "" when it
// does, else what differs.
std::string judge(const Expect& expect, const Seen& seen, const Seen& baseline, const Row& row) {
  auto show = [](const Seen& s) {
    return std::string(s.error ? "error" : "answer") + " '" + s.answer + "'" +
           (s.message_set ? ", message '" + s.message + "'" : ", no message");
  };
  switch (expect.promise) {
    case Promise::kRefused:
      if ((row.returns && !seen.error) || seen.message != expect.message) {
        return "wanted the refusal '" + expect.message + "', got " + show(seen);
      }
      return "";
    case Promise::kSilent:
      if ((row.returns && !seen.error) || seen.message_set) {
        return "wanted the error value without a message, got " + show(seen);
      }
      return "";
    case Promise::kAnswers:
      if (seen.error != baseline.error || seen.message != baseline.message ||
          (!row.changing && seen.answer != baseline.answer)) {
        return "wanted " + show(baseline) + ", got " + show(seen);
      }
      return "";
    case Promise::kWorks:
      if ((row.returns && seen.error) || seen.message_set) return "wanted an answer, got " + show(seen);
      return "";
    case Promise::kGives:
      if (seen.answer != expect.message || seen.message_set) {
        return "wanted the answer '" + expect.message + "', got " + show(seen);
      }
      return "";
    case Promise::kNotNested:
      if (seen.message.find("inside a callback") != std::string::npos) {
        return "refused as a nested call: " + seen.message;
      }
      if (row.env_position >= 0 && !row.quiet && !baseline.error && seen.error &&
          !seen.message_set) {
        return "refused without a reason";
      }
      return "";
    case Promise::kDangling:
      return "";
  }
  return "";
}

// ---- Running the table --------------------------------------------------------------

// The states a row is run in, each at a position (-1: the whole call).
std::vector<std::pair<State, int>> probes_of(const Row& row) {
  std::vector<std::pair<State, int>> out;
  bool owned = false;
  for (size_t k = 0; k < row.kinds.size(); ++k) {
    const Kind kind = row.kinds[k];
    const int at = static_cast<int>(k);
    if (is_handle(kind)) out.emplace_back(State::kError, at);
    if (is_handle(kind)) out.emplace_back(State::kWrongKind, at);
    if (is_pointer(kind)) out.emplace_back(State::kNull, at);
    if (has_owner(kind)) out.emplace_back(State::kForeign, at);
    if (is_handle(kind) && kind != Kind::kConfig && kind != Kind::kHandler &&
        kind != Kind::kMaxSatEngine) {
      out.emplace_back(State::kDestroyed, at);
    }
    owned = owned || kind == Kind::kEnv || has_owner(kind) || kind == Kind::kModelIterator ||
            kind == Kind::kObjectiveIterator;
  }
  if (owned) out.emplace_back(State::kCollected, -1);
  for (size_t k = 0; k < row.kinds.size(); ++k) {
    if (has_release(row.kinds[k])) out.emplace_back(State::kReleased, static_cast<int>(k));
  }
  return out;
}

// Runs `row` in `home` as `probe` says; a destroy function's object is
// taken off the world that made it when the call released it.
Seen run(const Row& row, World& home, const Probe& probe) {
  Seen seen = row.run(home, probe);
  if (row.consumes_at >= 0) {
    const bool replaced = probe.position == row.consumes_at;
    const bool made = !(replaced && (probe.state == State::kError || probe.state == State::kNull ||
                                     probe.state == State::kWrongKind));
    const bool env_error = probe.position == row.env_position &&
                           (probe.state == State::kError || probe.state == State::kWrongKind ||
                            probe.state == State::kDestroyed);
    if (made && !seen.message_set && !env_error) {
      (replaced && probe.source != nullptr ? *probe.source : home).consumed(row.consumes);
    }
  }
  return seen;
}

std::string where(const Row& row, State state, int position) {
  std::string w = row.name + ", " + state_name(state);
  if (position >= 0) {
    w += " at argument " + std::to_string(position) + " (" +
         kind_name(row.kinds[static_cast<size_t>(position)]) + ")";
  }
  return w;
}

TEST(CapiHandleTable, EveryHandleTakingFunctionOfTheHeadersHasARow) {
  std::set<std::string> in_table;
  for (const Row& row : table()) {
    EXPECT_TRUE(in_table.insert(row.name).second) << row.name << " has two rows";
  }
  std::set<std::string> declared;
  size_t handle_taking = 0;
  for (const Declared& d : declared_functions()) {
    declared.insert(d.name);
    if (!takes_a_handle(d)) continue;
    ++handle_taking;
    EXPECT_EQ(in_table.count(d.name), 1u) << d.name << " takes a handle and has no row";
  }
  for (const std::string& name : in_table) {
    EXPECT_EQ(declared.count(name), 1u) << name << " has a row and is in neither header";
  }
  EXPECT_GT(handle_taking, 300u);
  std::cout << declared.size() << " functions declared, " << handle_taking
            << " take a handle; the table has " << in_table.size() << " rows\n";
}

// Runs every row in the states `wanted` accepts and checks each promise.
void run_table_states(const std::function<bool(State)>& wanted) {
  std::vector<std::string> failures;
  std::map<State, size_t> run_in, dangling_in;
  const std::vector<Row> rows = table();
  for (const Row& row : rows) {
    Seen baseline;
    {
      World w;
      baseline = run(row, w, Probe{});
    }
    for (auto [state, position] : probes_of(row)) {
      if (!wanted(state)) continue;
      const Expect expect = promised(row, state, position);
      if (expect.promise == Promise::kDangling) {
        ++dangling_in[state];
        continue;
      }
      ++run_in[state];
      World home;
      std::optional<World> source;
      Probe probe;
      probe.state = state;
      probe.position = position;
      switch (state) {
        case State::kForeign:
          source.emplace();
          probe.source = &*source;
          break;
        case State::kDestroyed:
          source.emplace();
          probe.source = &*source;
          probe.before_call = [&] { source->destroy_environment(); };
          // A destroyed environment keeps no message to read.
          probe.keeps_env = position != row.env_position;
          break;
        case State::kCollected:
          home.materialise();
          probe.before_call = [&] { home.collect(); };
          break;
        case State::kReleased:
          home.release_objective();
          probe.position = -1;
          break;
        default:
          break;
      }
      // A call that ends the process names itself first when asked to.
      if (std::getenv("ZELK_TABLE_TRACE") != nullptr) {
        std::cerr << where(row, state, position) << std::endl;
      }
      const std::string why = judge(expect, run(row, home, probe), baseline, row);
      if (!why.empty()) failures.push_back(where(row, state, position) + ": " + why);
    }
  }
  size_t calls = 0;
  std::ostringstream summary;
  summary << rows.size() << " functions;";
  for (const auto& [state, count] : run_in) {
    summary << " " << state_name(state) << " " << count;
    calls += count;
  }
  size_t dangling = 0;
  for (const auto& [state, count] : dangling_in) dangling += count;
  summary << "; " << calls << " calls, " << dangling << " dangling handles not called";
  std::cout << summary.str() << "\n";
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " broken promises:\n" << all;
}

TEST(CapiHandleTable, EveryStateKeepsItsPromise) {
  run_table_states([](State s) { return s != State::kWrongKind; });
}

// A live handle of another kind at every handle position (the C types need
// a cast): refused by name where the call keeps messages, the error value
// elsewhere; never a crash or a read past the object (valgrind).
TEST(CapiHandleTable, EveryHandleOfAnotherKindIsRefused) {
  run_table_states([](State s) { return s == State::kWrongKind; });
}

// Every function called from inside each kind of callback, in the
// callback's own environment: the ones that decide or change it are refused
// by name, the others give no such refusal; the outer call still answers
// right and the environment keeps working.
TEST(CapiHandleTable, InsideEveryKindOfCallback) {
  using namespace capi_callback_rigs;
  std::set<std::string> optimising;
  for (const Declared& d : declared_functions()) {
    if (d.header == "optilintova.h") optimising.insert(d.name);
  }
  const std::vector<Row> rows = table();
  // What each call gives at the top level.
  std::vector<Seen> baselines;
  for (const Row& row : rows) {
    World w;
    baselines.push_back(run(row, w, Probe{}));
  }
  World support;
  size_t calls = 0;
  for (const CallbackCase& c : callback_cases()) {
    SCOPED_TRACE(std::string(c.name) + " callback");
    CallbackRig r(c.optimising, c.options);
    ASSERT_FALSE(ZELK_ERROR_ENV(r.env));
    if (c.install) c.install(r);
    std::vector<std::string> failures;
    r.nested = [&] {
      World inside(r.env, &support);
      Probe probe;
      probe.state = State::kInsideCallback;
      for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        Expect expect = promised(row, State::kInsideCallback, -1);
        // On a plain environment the optimising calls need an optimising
        // one before anything else.
        if (!c.optimising && optimising.count(row.name) != 0 && row.refused_inside) {
          expect = {Promise::kRefused, "optimizing version of environment required"};
          // There the objective a call is given is the error objective,
          // which zelk_assert_objective refuses first.
          if (row.name == "zelk_assert_objective") expect.message = "invalid objective";
        }
        if (std::getenv("ZELK_TABLE_TRACE") != nullptr) {
          std::cerr << c.name << " callback: " << row.name << std::endl;
        }
        const std::string why = judge(expect, run(row, inside, probe), baselines[k], row);
        if (!why.empty()) failures.push_back(row.name + ": " + why);
        ++calls;
      }
      // Terms made here are checked as at the top level, whatever the
      // running call switched off.
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_plus(r.env, inside.p, inside.x)));
      EXPECT_STREQ(zelk_last_error_message(r.env),
                   "type error. term w_p has type Bool, but Real was expected. (make_plus)");
    };
    ASSERT_EQ(zelk_push_backtrack_point(r.env), 0);
    c.run(r);
    EXPECT_GE(r.fired, 1);
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " broken promises:\n" << all;
    ASSERT_EQ(zelk_pop_backtrack_point(r.env), 0) << zelk_last_error_message(r.env);
    expect_usable(r.env);
  }
  std::cout << callback_cases().size() << " kinds of callback, " << calls << " calls\n";
}

// ---- Collections over shared term managers, certificates, result places ---------

constexpr const char* kCertificatesCollected =
    "the last answer's certificates are gone: zelk_gc_env collected them with the components "
    "that held them (decide again to get new ones)";

std::string repr_of(zelk_term t) {
  char* text = zelk_term_repr(t);
  std::string out = text == nullptr ? "<error>" : text;
  zelk_free(text);
  return out;
}

std::vector<std::string> asserted_texts(zelk_env env) {
  size_t n = 0;
  zelk_term* list = zelk_get_asserted_formulas(env, &n);
  std::vector<std::string> out;
  for (size_t i = 0; list != nullptr && i < n; ++i) out.push_back(repr_of(list[i]));
  zelk_free(list);
  return out;
}

zelk_term int_constant(zelk_env env, const std::string& name) {
  return zelk_make_constant(env,
                            zelk_declare_function(env, name.c_str(), zelk_get_integer_type(env)));
}

// A collection in the owner of a term manager, or in an environment that
// shares it, with the sharer's formulas decided or not, on a backtrack
// point or not, and with an objective: the sharer's assertions, backtrack
// points and objectives survive whatever the owner makes afterwards (in
// the freed places), and every environment answers right and is destroyed
// cleanly. A model the sharer handed out says its terms were collected.
TEST(CapiHandleTable, SharedEnvironmentsUnderCollection) {
  struct Case {
    const char* name;
    bool owner_collects;  // else the sharer does
    bool sharer_decided;
    bool owner_decided;
    bool on_a_point;  // the sharer's second formula under a backtrack point
    bool optimising;  // the sharer minimises x over 5 <= x <= 9
  };
  const Case cases[] = {
      {"owner, both undecided", true, false, false, false, false},
      {"owner, sharer decided", true, true, false, false, false},
      {"owner, both decided", true, true, true, false, false},
      {"owner, sharer on a backtrack point", true, true, true, true, false},
      {"owner, optimising sharer decided", true, true, false, false, true},
      {"owner, optimising sharer undecided", true, false, true, false, true},
      {"sharer, undecided", false, false, false, false, false},
      {"sharer, both decided", false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_config cfg = model_config();
    zelk_env owner = zelk_create_env(cfg);
    zelk_env sharer =
        c.optimising ? zelk_create_shared_opt_env(cfg, owner) : zelk_create_shared_env(cfg, owner);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_ENV(sharer));
    zelk_term x = int_constant(sharer, "x");
    ASSERT_EQ(zelk_assert_formula(sharer, zelk_make_leq(sharer, zelk_make_int_number(sharer, 5), x)),
              0);
    if (c.on_a_point) {
      ASSERT_EQ(zelk_push_backtrack_point(sharer), 0);
    }
    const int high = c.optimising ? 9 : 3;
    ASSERT_EQ(
        zelk_assert_formula(sharer, zelk_make_leq(sharer, x, zelk_make_int_number(sharer, high))),
        0);
    zelk_objective objective{nullptr};
    if (c.optimising) {
      objective = zelk_make_minimize(sharer, x);
      ASSERT_EQ(zelk_assert_objective(sharer, objective), 0);
    }
    const zelk_result expected = c.optimising ? ZELK_SAT : ZELK_UNSAT;
    const std::vector<std::string> before = asserted_texts(sharer);
    zelk_model model{nullptr};
    if (c.sharer_decided) {
      ASSERT_EQ(zelk_solve(sharer), expected);
      if (expected == ZELK_SAT) model = zelk_get_model(sharer);
    }
    zelk_term o = int_constant(owner, "o");
    ASSERT_EQ(zelk_assert_formula(owner, zelk_make_leq(owner, o, zelk_make_int_number(owner, 2))), 0);
    if (c.owner_decided) {
      ASSERT_EQ(zelk_solve(owner), ZELK_SAT);
    }

    ASSERT_EQ(zelk_gc_env(c.owner_collects ? owner : sharer, nullptr, 0), 0)
        << zelk_last_error_message(c.owner_collects ? owner : sharer);
    // New terms of the owner, which would take the places of collected ones.
    for (int i = 0; i < 40; ++i) {
      zelk_term oi = int_constant(owner, "o" + std::to_string(i));
      zelk_make_leq(owner, oi, zelk_make_int_number(owner, i));
    }
    EXPECT_EQ(asserted_texts(sharer), before);
    if (!ZELK_ERROR_MODEL(model)) {
      const bool collected = c.owner_collects;
      zelk_term value = zelk_model_eval(model, x);
      EXPECT_EQ(ZELK_ERROR_TERM(value), collected);
      if (collected) {
        EXPECT_STREQ(zelk_last_error_message(sharer), kModelCollected);
      }
      zelk_destroy_model(model);
    }
    EXPECT_EQ(zelk_solve(sharer), expected) << zelk_last_error_message(sharer);
    if (c.optimising) {
      x = zelk_make_constant(sharer, zelk_find_decl(sharer, "x"));
      EXPECT_EQ(repr_of(zelk_get_model_value(sharer, x)), "5");
    }
    if (c.on_a_point) {
      ASSERT_EQ(zelk_pop_backtrack_point(sharer), 0);
      EXPECT_EQ(zelk_solve(sharer), ZELK_SAT);
    }
    EXPECT_EQ(zelk_solve(owner), ZELK_SAT) << zelk_last_error_message(owner);
    if (c.optimising) zelk_destroy_objective(sharer, objective);
    zelk_destroy_env(sharer);
    zelk_destroy_env(owner);
  }
}

// A reset, and a collection between two checks, under every option of the
// encoders that replace operators before the theories see them (their
// fresh functions, the replacements they record for the model, the fresh
// constants of interpolation): the second check decides formulas of the
// same shapes, made again after the collection, and its model satisfies
// them. Under valgrind and the sanitizers nothing reads or writes what the
// rebuild freed (the encoder once kept recording its replacements into the
// rewrite stack of the components before).
TEST(CapiHandleTable, ResetAndCollectionBetweenChecksUnderEveryEncoderOption) {
  struct Case {
    const char* option;
    const char* value;
    const char* decls;
    std::vector<const char*> formulas;
    bool interpolation;  // the formulas go to an interpolation group
  };
  const char* fp_decls =
      "(declare-fun q () (_ FloatingPoint 5 11))(declare-fun r () (_ FloatingPoint 5 11))"
      "(declare-fun c () (_ BitVec 8))";
  const std::vector<const char*> conversions = {
      "(or (= ((_ fp.to_ubv 8) RTN q) c) (= ((_ fp.to_ubv 8) RTN r) c))",
      "(= ((_ fp.to_sbv 8) RTZ r) (bvadd c #x01))"};
  const std::vector<const char*> min_max = {"(fp.isZero (fp.min q r))",
                                            "(fp.isNegative (fp.max q r))"};
  const char* bv_decls =
      "(declare-fun a () (_ BitVec 8))(declare-fun b () (_ BitVec 8))"
      "(declare-fun c () (_ BitVec 8))";
  const std::vector<const char*> divisions = {"(= (bvudiv a b) (bvurem c b))",
                                              "(= (bvsdiv a (bvsub b b)) (bvsrem c b))"};
  const char* int_decls =
      "(declare-fun x () Int)(declare-fun y () Int)(declare-fun p () Bool)"
      "(declare-fun z () Real)(declare-fun c () (_ BitVec 8))";
  const std::vector<const char*> arithmetic = {
      "(= (div x (- y y)) (+ x 1))",
      "(and (= (/ z (- z z)) (+ z 1.0)) (= (ubv_to_int c) (+ y 3)) (= ((_ to_bv 8) y) #x05))"};
  const std::vector<const char*> ites = {"(= (ite p x y) 3)", "(< (ite (< x y) x (+ y 1)) 0)"};
  const Case cases[] = {
      {"theory.fp.to_bv_overflow_mode", "0", fp_decls, conversions, false},
      {"theory.fp.to_bv_overflow_mode", "1", fp_decls, conversions, false},
      {"theory.fp.minmax_zero_mode", "0", fp_decls, min_max, false},
      {"theory.fp.minmax_zero_mode", "1", fp_decls, min_max, false},
      {"theory.fp.minmax_zero_mode", "2", fp_decls, min_max, false},
      {"theory.fp.minmax_zero_mode", "3", fp_decls, min_max, false},
      {"theory.fp.minmax_zero_mode", "4", fp_decls, min_max, false},
      {"theory.bv.div_by_zero_mode", "0", bv_decls, divisions, false},
      {"theory.bv.div_by_zero_mode", "1", bv_decls, divisions, false},
      {"theory.na.div_by_zero_mode", "0", int_decls, arithmetic, false},
      {"theory.na.div_by_zero_mode", "1", int_decls, arithmetic, false},
      {"preprocessor.simplification", "0", int_decls, ites, false},
      {"preprocessor.ite_minimization", "true", int_decls, ites, false},
      {"preprocessor.interpolation_ite_elimination", "true", int_decls, ites, true},
  };
  for (const Case& c : cases) {
    for (const bool optimising : {false, true}) {
      for (const bool collect : {false, true}) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value + (optimising ? ", optimising" : "") +
                     (collect ? ", collection" : ", reset"));
        zelk_config cfg = model_config();
        ASSERT_EQ(zelk_set_option(cfg, c.option, c.value), 0);
        if (c.interpolation) {
          ASSERT_EQ(zelk_set_option(cfg, "interpolation", "true"), 0);
        }
        zelk_env env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        ASSERT_FALSE(ZELK_ERROR_ENV(env));
        if (c.interpolation) {
          ASSERT_EQ(zelk_create_itp_group(env), 0);
          ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
        }
        // The formulas read anew: after a collection the old terms are gone.
        auto formulas = [&] {
          std::vector<zelk_term> out;
          for (const char* f : c.formulas) {
            const std::string script = std::string(c.decls) + "(assert " + f + ")";
            out.push_back(zelk_from_smtlib2(env, script.c_str()));
            EXPECT_FALSE(ZELK_ERROR_TERM(out.back())) << f << ": " << zelk_last_error_message(env);
          }
          return out;
        };
        auto decide = [&](const std::vector<zelk_term>& asserted) {
          for (zelk_term f : asserted) ASSERT_EQ(zelk_assert_formula(env, f), 0);
          ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
          capi_test::expect_model_satisfies(env, asserted);
        };
        if (collect) {
          ASSERT_EQ(zelk_push_backtrack_point(env), 0);
        }
        decide(formulas());
        if (collect) {
          ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << zelk_last_error_message(env);
          const std::vector<zelk_term> again = formulas();
          ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
          decide(again);
        } else {
          ASSERT_EQ(zelk_reset_env(env), 0);
          if (c.interpolation) {
            ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
          }
          decide(formulas());
        }
        zelk_destroy_env(env);
      }
    }
  }
}

// After a collection that took the environment's model, every query of the
// model gives the one true reason: the environment's own queries say what
// its handles say when the terms were freed, and say that the collection
// rebuilt the components where it freed nothing (a term manager shared, or
// kept for a trace), its handles still answering. A refused decision takes
// no model at all. The next check gives a model again.
TEST(CapiHandleTable, ModelQueriesAfterACollectionOrARefusalSayWhatHappened) {
  constexpr const char* kModelRebuilt =
      "model no longer available: zelk_gc_env rebuilt the components that made it (decide again "
      "to get a new one)";
  enum class Step { kOwnerCollects, kSharerCollects, kTracedCollects, kRefusedAssumption };
  struct Case {
    const char* name;
    Step step;
    const char* refusal;  // null: the model stays and answers
    bool handle_answers;
  };
  const Case cases[] = {
      {"collection freeing the terms", Step::kOwnerCollects, kModelCollected, false},
      {"collection in a sharing environment", Step::kSharerCollects, kModelRebuilt, true},
      {"collection under a trace", Step::kTracedCollects, kModelRebuilt, true},
      {"decision under a refused assumption", Step::kRefusedAssumption, nullptr, true},
  };
  const std::string trace = testing::TempDir() + "capi_handle_table_models.smt2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_config cfg = model_config();
    if (c.step == Step::kTracedCollects) {
      ASSERT_EQ(zelk_set_option(cfg, "debug.api_call_trace", "1"), 0);
      ASSERT_EQ(zelk_set_option(cfg, "debug.api_call_trace_filename", trace.c_str()), 0);
    }
    zelk_env owner = zelk_create_env(cfg);
    zelk_env env = c.step == Step::kSharerCollects ? zelk_create_shared_env(cfg, owner) : owner;
    zelk_destroy_config(cfg);
    zelk_term x = int_constant(env, "x");
    zelk_term p = zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
    zelk_term five = zelk_make_int_number(env, 5);
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, five, x)), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT);
    zelk_model handle = zelk_get_model(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(handle));
    zelk_term keep[] = {x, p, five};
    switch (c.step) {
      case Step::kRefusedAssumption: {
        zelk_term disjunction = zelk_make_or(env, p, zelk_make_leq(env, x, five));
        EXPECT_EQ(zelk_solve_with_assumptions(env, &disjunction, 1), ZELK_UNKNOWN);
        EXPECT_STREQ(zelk_last_error_message(env), "assumptions can only be literals");
        break;
      }
      default:
        ASSERT_EQ(zelk_gc_env(env, keep, 3), 0) << zelk_last_error_message(env);
        break;
    }
    auto expect_refused = [&](bool refused) {
      if (c.refusal == nullptr) {
        EXPECT_FALSE(refused);
      } else {
        EXPECT_TRUE(refused);
        EXPECT_STREQ(zelk_last_error_message(env), c.refusal);
      }
    };
    zelk_term value = zelk_get_model_value(env, x);
    expect_refused(ZELK_ERROR_TERM(value));
    if (c.refusal == nullptr) {
      EXPECT_EQ(repr_of(value), "5");
    }
    zelk_model_iterator it = zelk_create_model_iterator(env);
    expect_refused(ZELK_ERROR_MODEL_ITERATOR(it));
    zelk_destroy_model_iterator(it);
    zelk_model again = zelk_get_model(env);
    expect_refused(ZELK_ERROR_MODEL(again));
    zelk_destroy_model(again);
    zelk_term held = zelk_model_eval(handle, x);
    EXPECT_EQ(ZELK_ERROR_TERM(held), !c.handle_answers);
    if (!c.handle_answers) {
      EXPECT_STREQ(zelk_last_error_message(env), kModelCollected);
    }
    zelk_destroy_model(handle);
    // Decided again, the model is back.
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(repr_of(zelk_get_model_value(env, x)), "5");
    if (env.impl != owner.impl) zelk_destroy_env(env);
    zelk_destroy_env(owner);
  }
  std::remove(trace.c_str());
}

// The owner's collection from inside a call on a sharer (its termination
// test) would take the running call's components: refused, with the
// reason, and the sharer's call answers right.
TEST(CapiHandleTable, OwnerCollectionFromInsideASharersCallIsRefused) {
  zelk_config cfg = model_config();
  zelk_env owner = zelk_create_env(cfg);
  zelk_env sharer = zelk_create_shared_env(cfg, owner);
  zelk_destroy_config(cfg);
  struct Probe {
    zelk_env owner;
    int answer = 1;
    std::string message;
  } probe{owner, 1, ""};
  zelk_term x = int_constant(sharer, "x");
  ASSERT_EQ(zelk_assert_formula(sharer, zelk_make_leq(sharer, zelk_make_int_number(sharer, 5), x)), 0);
  ASSERT_EQ(zelk_set_termination_test(
                sharer,
                [](void* data) {
                  auto* p = static_cast<Probe*>(data);
                  if (p->answer == 1) {
                    p->answer = zelk_gc_env(p->owner, nullptr, 0);
                    p->message = zelk_last_error_message(p->owner);
                  }
                  return 0;
                },
                &probe),
            0);
  EXPECT_EQ(zelk_solve(sharer), ZELK_SAT);
  EXPECT_EQ(probe.answer, -1);
  EXPECT_EQ(probe.message,
            "zelk_gc_env is not allowed while a call runs on an environment that shares the term "
            "manager");
  EXPECT_EQ(zelk_set_termination_test(sharer, nullptr, nullptr), 0);
  EXPECT_EQ(zelk_gc_env(owner, nullptr, 0), 0) << zelk_last_error_message(owner);
  EXPECT_EQ(zelk_solve(sharer), ZELK_SAT);
  zelk_destroy_env(sharer);
  zelk_destroy_env(owner);
}

// The owner of a term manager while environments share it (directly, or
// made from a sharer), destroyed from the top level or from inside a
// sharer's termination test: refused, naming how many share it, and every
// environment goes on deciding over the shared terms; once the last sharer
// is gone the owner goes (valgrind: nothing read after it is freed,
// nothing leaked).
TEST(CapiHandleTable, OwnerOfASharedTermManagerStaysWhileOthersShareIt) {
  zelk_config cfg = model_config();
  zelk_env owner = zelk_create_env(cfg);
  zelk_env sharer = zelk_create_shared_env(cfg, owner);
  zelk_env second = zelk_create_shared_opt_env(cfg, sharer);
  zelk_destroy_config(cfg);
  ASSERT_FALSE(ZELK_ERROR_ENV(second));
  const zelk_term x = int_constant(owner, "x");
  const zelk_term bound = zelk_make_leq(owner, zelk_make_int_number(owner, 5), x);
  for (zelk_env e : {owner, sharer, second}) ASSERT_EQ(zelk_assert_formula(e, bound), 0);
  auto decides_over_x = [&](zelk_env e) {
    ASSERT_EQ(zelk_solve(e), ZELK_SAT) << zelk_last_error_message(e);
    ASSERT_FALSE(ZELK_ERROR_TERM(zelk_get_model_value(e, x))) << zelk_last_error_message(e);
    const zelk_model m = zelk_get_model(e);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(e);
    EXPECT_EQ(zelk_term_is_true(e, zelk_model_eval(m, bound)), 1);
    zelk_destroy_model(m);
  };
  const std::string two =
      "zelk_destroy_env refused: 2 environments share this environment's term manager; destroy "
      "them first";
  const std::string one =
      "zelk_destroy_env refused: 1 environment shares this environment's term manager; destroy "
      "it first";
  zelk_destroy_env(owner);
  EXPECT_EQ(zelk_last_error_message(owner), two);
  decides_over_x(sharer);
  decides_over_x(second);
  decides_over_x(owner);

  // From inside the sharer's own call.
  struct Stop {
    zelk_env owner;
    std::string message;
  } stop{owner, ""};
  ASSERT_EQ(zelk_set_termination_test(
                sharer,
                [](void* data) {
                  auto* s = static_cast<Stop*>(data);
                  if (s->message.empty()) {
                    zelk_destroy_env(s->owner);
                    s->message = zelk_last_error_message(s->owner);
                  }
                  return 0;
                },
                &stop),
            0);
  decides_over_x(sharer);
  EXPECT_EQ(stop.message, two);

  zelk_destroy_env(second);
  zelk_destroy_env(owner);
  EXPECT_EQ(zelk_last_error_message(owner), one);
  decides_over_x(sharer);
  zelk_destroy_env(sharer);
  zelk_destroy_env(owner);
}

// Each kind of live handle, cast to fit, where a term, a declaration, a
// type and an environment are required: each refused, naming both kinds
// (an environment keeps no message of its own); the object given stays as
// it was and works afterwards.
TEST(CapiHandleTable, EachKindWhereATermADeclarationATypeOrAnEnvironmentIsRequired) {
  World w;
  const Kind kinds[] = {Kind::kEnv,          Kind::kConfig,       Kind::kTerm,
                        Kind::kDecl,         Kind::kType,         Kind::kModel,
                        Kind::kModelIterator, Kind::kProofManager, Kind::kProof,
                        Kind::kDpllCallback, Kind::kObjective,    Kind::kObjectiveIterator,
                        Kind::kHandler,      Kind::kMaxSatEngine};
  auto refused = [&](Kind given, const char* required) {
    return "handle of another kind: " + kind_with_article(given) + " where " + required +
           " is required";
  };
  for (Kind k : kinds) {
    SCOPED_TRACE(kind_name(k));
    void* h = w.live_handle(k);
    ASSERT_NE(h, nullptr);
    if (k != Kind::kTerm) {
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_not(w.env, zelk_term{h})));
      EXPECT_EQ(zelk_last_error_message(w.env), refused(k, "a term"));
      EXPECT_EQ(zelk_term_repr(zelk_term{h}), nullptr);
    }
    if (k != Kind::kDecl) {
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_constant(w.env, zelk_decl{h})));
      EXPECT_EQ(zelk_last_error_message(w.env), refused(k, "a declaration"));
      EXPECT_EQ(zelk_decl_get_name(zelk_decl{h}), nullptr);
    }
    if (k != Kind::kType) {
      EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_array_type(w.env, zelk_type{h}, w.tint)));
      EXPECT_EQ(zelk_last_error_message(w.env), refused(k, "a type"));
      EXPECT_EQ(zelk_type_equals(zelk_type{h}, zelk_type{h}), 0);
    }
    if (k != Kind::kEnv) {
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_true(zelk_env{h})));
      EXPECT_STREQ(zelk_last_error_message(zelk_env{h}),
                   "handle of another kind where an environment is required");
      zelk_destroy_env(zelk_env{h});
    }
  }
  // Everything given is still there.
  EXPECT_EQ(zelk_set_option(w.config(), "model_generation", "true"), 0);
  EXPECT_EQ(zelk_solve(w.env), ZELK_SAT) << zelk_last_error_message(w.env);
  EXPECT_EQ(zelk_model_iterator_has_next(w.model_iterator()), 1);
  EXPECT_GT(zelk_proof_id(w.proof()), 0u);
}

// Each certificate of an answer, asked for after a collection took the
// components that held it: refused with a message that says so (never an
// empty answer that lintova.h reserves for no such answer), and given again
// after the next decision.
TEST(CapiHandleTable, CertificatesUnderCollection) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;
    const char* script;
    bool with_assumption;  // decided under the assumption p
    bool interpolation;    // x <= y <= z in group A, z < x in group B
    zelk_result answer;
    // Asks for the certificate: true when it came, with its release.
    std::function<bool(zelk_env, zelk_term*)> ask;
  };
  auto core = [](zelk_env env, zelk_term*) {
    size_t n = 0;
    zelk_term* c = zelk_get_unsat_core(env, &n);
    zelk_free(c);
    return c != nullptr && n > 0;
  };
  auto assumptions = [](zelk_env env, zelk_term*) {
    size_t n = 0;
    zelk_term* a = zelk_get_unsat_assumptions(env, &n);
    zelk_free(a);
    return a != nullptr && n == 1;
  };
  // The list of an answer under assumptions that the assertions alone
  // refute: empty, and a certificate all the same.
  auto no_assumptions = [](zelk_env env, zelk_term*) {
    size_t n = 1;
    zelk_term* a = zelk_get_unsat_assumptions(env, &n);
    zelk_free(a);
    return a != nullptr && n == 0;
  };
  auto proof = [](zelk_env env, zelk_term*) {
    zelk_proof_manager m = zelk_get_proof_manager(env);
    const bool got = m.impl != nullptr;
    zelk_destroy_proof_manager(m);
    return got;
  };
  auto lemmas = [](zelk_env env, zelk_term*) {
    size_t n = 0;
    zelk_term* l = zelk_get_theory_lemmas(env, &n);
    zelk_free(l);
    return l != nullptr && n > 0;
  };
  auto interpolant = [](zelk_env env, zelk_term*) {
    const int a = 0;  // the first group made
    return !ZELK_ERROR_TERM(zelk_get_interpolant(env, &a, 1));
  };
  // Four clauses over two atoms: only the search refutes them.
  const char* clauses =
      "(declare-fun a () Bool)(declare-fun b () Bool)"
      "(assert (and (or a b) (or (not a) b) (or a (not b)) (or (not a) (not b))))";
  const char* arithmetic =
      "(declare-fun x () Int)(declare-fun y () Int)"
      "(assert (and (or (<= x 1) (<= y 1)) (<= 10 (+ x y)) (or (<= 5 x) (<= 5 y))))";
  const Case cases[] = {
      {"unsat core", {{"unsat_core_generation", "1"}}, clauses, false, false, ZELK_UNSAT, core},
      {"unsat assumptions", {}, "(declare-fun p () Bool)(assert (not p))", true, false,
       ZELK_UNSAT, assumptions},
      {"empty unsat assumptions", {}, nullptr, true, false, ZELK_UNSAT, no_assumptions},
      {"proof", {{"proof_generation", "true"}}, clauses, false, false, ZELK_UNSAT, proof},
      {"theory lemmas of a satisfiable answer", {{"dpll.store_tlemmas", "true"}}, arithmetic,
       false, false, ZELK_SAT, lemmas},
      {"interpolant", {{"interpolation", "true"}}, nullptr, false, true, ZELK_UNSAT, interpolant},
  };
  const std::string refuted_under_p = std::string(clauses) + "(declare-fun p () Bool)";
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script == nullptr && !c.interpolation) c.script = refuted_under_p.c_str();
    zelk_config cfg = model_config();
    for (auto [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_ENV(env));
    zelk_term keep{nullptr};
    if (c.interpolation) {
      zelk_term x = int_constant(env, "x");
      zelk_term y = int_constant(env, "y");
      zelk_term z = int_constant(env, "z");
      const int ga = zelk_create_itp_group(env);
      const int gb = zelk_create_itp_group(env);
      ASSERT_EQ(ga, 0);
      ASSERT_EQ(zelk_set_itp_group(env, ga), 0);
      ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, y)), 0);
      ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, y, z)), 0);
      ASSERT_EQ(zelk_set_itp_group(env, gb), 0);
      ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, zelk_make_leq(env, x, z))), 0);
    } else {
      ASSERT_EQ(zelk_assert_formula(env, zelk_from_smtlib2(env, c.script)), 0);
    }
    if (c.with_assumption) keep = zelk_make_constant(env, zelk_find_decl(env, "p"));
    auto decide = [&] {
      return c.with_assumption ? zelk_solve_with_assumptions(env, &keep, 1) : zelk_solve(env);
    };
    EXPECT_EQ(decide(), c.answer) << zelk_last_error_message(env);
    EXPECT_TRUE(c.ask(env, &keep)) << "before the collection: " << zelk_last_error_message(env);
    ASSERT_EQ(zelk_gc_env(env, c.with_assumption ? &keep : nullptr, c.with_assumption ? 1 : 0), 0);
    EXPECT_FALSE(c.ask(env, &keep));
    EXPECT_STREQ(zelk_last_error_message(env), kCertificatesCollected);
    EXPECT_EQ(decide(), c.answer);
    EXPECT_TRUE(c.ask(env, &keep)) << "after deciding again: " << zelk_last_error_message(env);
    zelk_destroy_env(env);
  }
}

// zelk_model_iterator_next without a place for the term or the value:
// refused with the message in the model's environment (not -1 alone, which
// a loop reads as the end), and the iterator stays where it was.
TEST(CapiHandleTable, ModelIteratorRefusesNullResultPlaces) {
  zelk_config cfg = model_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_term x = int_constant(env, "x");
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 5), x)), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT);
  zelk_model model = zelk_get_model(env);
  zelk_model_iterator it = zelk_model_create_iterator(model);
  zelk_term t{nullptr};
  zelk_term v{nullptr};
  struct Places {
    const char* name;
    zelk_term* t;
    zelk_term* v;
  };
  const Places cases[] = {{"both NULL", nullptr, nullptr},
                          {"value NULL", &t, nullptr},
                          {"term NULL", nullptr, &v}};
  for (const Places& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_make_number(env, "not a number");  // a message of its own first
    EXPECT_EQ(zelk_model_iterator_next(it, c.t, c.v), -1);
    EXPECT_STREQ(zelk_last_error_message(env), "null pointer where a result is written");
    EXPECT_EQ(zelk_model_iterator_has_next(it), 1);
  }
  ASSERT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
  EXPECT_EQ(repr_of(t), "x");
  EXPECT_EQ(repr_of(v), "5");
  zelk_destroy_model_iterator(it);
  zelk_destroy_model(model);
  zelk_destroy_env(env);
}

}  // namespace capi_handle_table
