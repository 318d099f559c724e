#pragma once
// Seeded random problems over integer arrays, as SMT-LIB term texts over
// the declarations kArrayDecls.
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace capi_array_problems {

// Random clauses over reads, writes and equalities of three integer arrays.
// Every atom compares two different terms and no read meets the write it
// reads at the write's own index, so that no atom is decided as it is built.
inline std::vector<std::string> random_array_clauses(std::mt19937& rng, int clauses) {
  auto name = [](const char* prefix, unsigned k) { return prefix + std::to_string(k); };
  // Two different names of one kind.
  auto two = [&](const char* prefix) {
    const unsigned x = rng() % 3;
    const unsigned y = (x + 1 + rng() % 2) % 3;
    return std::make_pair(name(prefix, x), name(prefix, y));
  };
  auto atom = [&]() -> std::string {
    const auto [i, j] = two("i");
    const auto [a, b] = two("a");
    const std::string e = name("e", rng() % 3);
    const std::string store = "(store " + b + " " + i + " " + e + ")";
    switch (rng() % 4) {
      case 0: return "(= (select " + store + " " + j + ") " + e + ")";
      case 1: return "(= " + a + " " + (rng() % 2 == 0 ? store : b) + ")";
      case 2: return "(= " + i + " " + j + ")";
      default: return "(= (select " + a + " " + j + ") (select " + store + " " + j + "))";
    }
  };
  std::vector<std::string> out;
  for (int c = 0; c < clauses; ++c) {
    std::string clause = "(or";
    const int width = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < width; ++k) clause += rng() % 3 == 0 ? " (not " + atom() + ")" : " " + atom();
    out.push_back(clause + ")");
  }
  return out;
}

inline constexpr const char* kArrayDecls =
    "(declare-fun a0 () (Array Int Int)) (declare-fun a1 () (Array Int Int))"
    "(declare-fun a2 () (Array Int Int)) (declare-fun i0 () Int) (declare-fun i1 () Int)"
    "(declare-fun i2 () Int) (declare-fun e0 () Int) (declare-fun e1 () Int)"
    "(declare-fun e2 () Int)";

}  // namespace capi_array_problems
