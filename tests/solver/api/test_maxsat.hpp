// A small complete MaxSAT engine behind the C callback record, for the
// lemma-lifting tests: it keeps every clause it is given and answers by
// branch and bound, branching only on the literals of a hard clause not yet
// satisfied (variables no clause needs take their cheaper value), so the
// backtrack and circuit variables it is told of cost nothing. It records
// what it was told.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "optilintova.h"

namespace testmaxsat {

struct TestMaxSat;

// The caller's record: the four functions, then what the callbacks need.
struct Record {
  zelk_ext_maxsat_callbacks callbacks;
  TestMaxSat* owner;
};

struct TestMaxSat {
  Record record{{&add_soft, &add_hard, &solve_cb, &value_cb}, this};
  TestMaxSat() = default;
  TestMaxSat(const TestMaxSat&) = delete;
  TestMaxSat& operator=(const TestMaxSat&) = delete;
  zelk_ext_maxsat_callbacks* callbacks() { return &record.callbacks; }
  std::vector<std::vector<int>> hard;
  std::vector<int> flags;
  // Per variable: the weight paid when it is false, and when it is true.
  std::map<int, std::int64_t> if_false;
  std::map<int, std::int64_t> if_true;
  int soft_calls = 0;
  int solve_calls = 0;
  std::map<int, bool> model;

  static TestMaxSat& self(zelk_ext_maxsat_callbacks* r) {
    return *reinterpret_cast<Record*>(r)->owner;
  }
  static int add_soft(zelk_ext_maxsat_callbacks* r, int* lits, std::int64_t w) {
    TestMaxSat& m = self(r);
    ++m.soft_calls;
    // Units only, as the engine sends them.
    if (lits[0] > 0) m.if_false[lits[0]] += w;
    if (lits[0] < 0) m.if_true[-lits[0]] += w;
    return 0;
  }
  static int add_hard(zelk_ext_maxsat_callbacks* r, int* lits, int flag) {
    TestMaxSat& m = self(r);
    std::vector<int> c;
    for (int* p = lits; *p != 0; ++p) c.push_back(*p);
    m.hard.push_back(c);
    m.flags.push_back(flag);
    return 0;
  }
  static std::int64_t solve_cb(zelk_ext_maxsat_callbacks* r) { return self(r).solve(); }
  static int value_cb(zelk_ext_maxsat_callbacks* r, int v) {
    auto it = self(r).model.find(v);
    return it != self(r).model.end() && it->second ? 1 : 0;
  }

  // ---- the search ----
  std::map<int, bool> assigned;
  std::int64_t best = -1;

  std::int64_t price(int v, bool value) const {
    const auto& table = value ? if_true : if_false;
    auto it = table.find(v);
    return it == table.end() ? 0 : it->second;
  }
  int value_of(int lit) const {  // 1 true, 0 false, -1 unassigned
    auto it = assigned.find(lit > 0 ? lit : -lit);
    if (it == assigned.end()) return -1;
    return it->second == (lit > 0) ? 1 : 0;
  }
  void branch(std::int64_t cost) {
    if (best >= 0 && cost >= best) return;
    const std::vector<int>* open = nullptr;
    for (const std::vector<int>& c : hard) {
      bool sat = false;
      bool undecided = false;
      for (int l : c) {
        const int v = value_of(l);
        sat = sat || v == 1;
        undecided = undecided || v == -1;
      }
      if (sat) continue;
      if (!undecided) return;  // falsified
      if (open == nullptr) open = &c;
    }
    if (open == nullptr) {
      std::int64_t total = cost;
      std::map<int, bool> m = assigned;
      for (const auto* table : {&if_false, &if_true}) {
        for (const auto& [v, w] : *table) {
          if (m.count(v) != 0) continue;
          const bool t = price(v, true) <= price(v, false);
          m[v] = t;
          total += price(v, t);
        }
      }
      if (best < 0 || total < best) {
        best = total;
        model = m;
      }
      return;
    }
    // Literal i true with the undecided ones before it false: each model
    // is reached once.
    std::vector<int> undone;
    for (int l : *open) {
      bool seen = false;
      for (int u : undone) seen = seen || u == l || u == -l;
      if (value_of(l) == -1 && !seen) undone.push_back(l);
    }
    for (std::size_t i = 0; i < undone.size(); ++i) {
      std::int64_t c = cost;
      for (std::size_t j = 0; j <= i; ++j) {
        const int l = undone[j];
        const bool value = j == i ? l > 0 : l < 0;
        assigned[l > 0 ? l : -l] = value;
        c += price(l > 0 ? l : -l, value);
      }
      branch(c);
      for (std::size_t j = 0; j <= i; ++j) assigned.erase(undone[j] > 0 ? undone[j] : -undone[j]);
    }
  }
  std::int64_t solve() {
    ++solve_calls;
    assigned.clear();
    model.clear();
    best = -1;
    branch(0);
    return best;
  }
};

}  // namespace testmaxsat
