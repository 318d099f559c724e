// Long chains of array writes through the C interface: a value built write by
// write in any order is the one written form of its content, and the model of
// b = chain reads every cell of the chain back (the last write of an index
// wins; elsewhere b reads what the chain's base reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

constexpr int kIndices = 80;

enum class Order { kAscending, kDescending, kShuffledWithRepeats };

struct ChainCase {
  const char* name;
  bool over_constant_array;  // else over the array constant a
  Order order;
};

const ChainCase kCases[] = {
    {"over a, ascending", false, Order::kAscending},
    {"over a, descending", false, Order::kDescending},
    {"over a, shuffled with repeats", false, Order::kShuffledWithRepeats},
    {"over const 0, ascending", true, Order::kAscending},
    {"over const 0, descending", true, Order::kDescending},
    {"over const 0, shuffled with repeats and writes of 0", true, Order::kShuffledWithRepeats},
};

// The writes (index, element) of a case. Shuffled chains write every index
// about twice, and some writes put the constant array's 0 back.
std::vector<std::pair<int, int>> writes_of(Order order) {
  std::vector<std::pair<int, int>> w;
  for (int k = 0; k < kIndices; ++k) w.emplace_back(k, 1 + k % 7);
  if (order == Order::kDescending) std::reverse(w.begin(), w.end());
  if (order == Order::kShuffledWithRepeats) {
    std::mt19937 rng(17);
    for (int k = 0; k < kIndices; ++k) {
      w.emplace_back(static_cast<int>(rng() % kIndices), static_cast<int>(rng() % 5));
    }
    std::shuffle(w.begin(), w.end(), rng);
  }
  return w;
}

struct ChainEnv {
  ChainEnv() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    I = zelk_get_integer_type(env);
    A = zelk_get_array_type(env, I, I);
    a = constant("a", A);
    b = constant("b", A);
  }
  ~ChainEnv() { zelk_destroy_env(env); }
  ChainEnv(const ChainEnv&) = delete;
  ChainEnv& operator=(const ChainEnv&) = delete;

  zelk_term constant(const char* name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name, t));
  }
  zelk_term num(int n) { return zelk_make_int_number(env, n); }
  zelk_term chain(zelk_term base, const std::vector<std::pair<int, int>>& writes) {
    for (const auto& [i, v] : writes) base = zelk_make_array_write(env, base, num(i), num(v));
    return base;
  }

  zelk_env env{};
  zelk_type I{};
  zelk_type A{};
  zelk_term a{};
  zelk_term b{};
};

TEST(CapiArrayChains, AValueBuiltInAnyOrderIsTheFormOfItsContent) {
  for (const ChainCase& c : kCases) {
    if (!c.over_constant_array) continue;
    ChainEnv e;
    const auto writes = writes_of(c.order);
    std::map<int, int> content;
    for (const auto& [i, v] : writes) content[i] = v;
    const zelk_term zero = zelk_make_array_const(e.env, e.A, e.num(0));
    const zelk_term built = e.chain(zero, writes);
    ASSERT_FALSE(ZELK_ERROR_TERM(built)) << c.name;
    // The content written once per index, in either order, with the writes
    // of 0 left in: the same term.
    std::vector<std::pair<int, int>> once(content.begin(), content.end());
    EXPECT_EQ(e.chain(zero, once).impl, built.impl) << c.name;
    std::reverse(once.begin(), once.end());
    EXPECT_EQ(e.chain(zero, once).impl, built.impl) << c.name;
    for (int i = 0; i < kIndices; ++i) {
      const zelk_term r = zelk_make_array_read(e.env, built, e.num(i));
      EXPECT_EQ(r.impl, e.num(content.count(i) != 0 ? content[i] : 0).impl) << c.name << " at " << i;
    }
  }
}

TEST(CapiArrayChains, ModelsOfLongChainsReadEveryCellBack) {
  for (const ChainCase& c : kCases) {
    ChainEnv e;
    const auto writes = writes_of(c.order);
    std::map<int, int> content;
    for (const auto& [i, v] : writes) content[i] = v;
    const zelk_term base = c.over_constant_array ? zelk_make_array_const(e.env, e.A, e.num(0)) : e.a;
    const zelk_term eq = zelk_make_equal(e.env, e.b, e.chain(base, writes));
    ASSERT_EQ(zelk_assert_formula(e.env, eq), 0) << zelk_last_error_message(e.env);
    // Beyond the written indices b reads what the base reads.
    const zelk_term beyond = zelk_make_array_read(e.env, e.b, e.num(kIndices + 3));
    const zelk_term beyond_fact = zelk_make_equal(e.env, beyond, e.num(c.over_constant_array ? 0 : 42));
    ASSERT_EQ(zelk_assert_formula(e.env, beyond_fact), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << c.name;
    capi_test::expect_model_satisfies(e.env, {eq, beyond_fact});
    zelk_model m = zelk_get_model(e.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m));
    for (int i = 0; i <= kIndices + 3; ++i) {
      const zelk_term read_b = zelk_make_array_read(e.env, e.b, e.num(i));
      const zelk_term expected = content.count(i) != 0
                                     ? e.num(content[i])
                                     : zelk_model_eval(m, zelk_make_array_read(e.env, base, e.num(i)));
      EXPECT_EQ(zelk_model_eval(m, read_b).impl, expected.impl) << c.name << " at " << i;
    }
    zelk_destroy_model(m);
  }
}

}  // namespace
