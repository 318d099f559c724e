#pragma once
// Test support for the bit-blasters: a clause sink that keeps its clauses,
// and a small DPLL that checks what the clauses force.
#include <cstdint>
#include <map>
#include <vector>

#include "solver/bv/bv_literals.hpp"

namespace bvtest {

using zelk::bv::BvLit;

// Keeps every clause it receives as signed variable numbers (v + 1 or
// -(v + 1)), after dropping clauses holding true and false literals.
class RecordingSink : public zelk::bv::ClauseSink {
 public:
  BvLit new_atom() override { return BvLit::of_var(num_vars++); }
  bool get_proxy(const zelk::Term_* t, BvLit* lit) override {
    if (!give_proxies) return false;
    auto it = proxies.find(t);
    if (it == proxies.end()) it = proxies.emplace(t, new_atom()).first;
    *lit = it->second;
    return true;
  }
  void add_clause() override {
    ++received;
    std::vector<int> c;
    bool sat = false;
    for (BvLit l : clause) {
      if (l == zelk::bv::l_true) sat = true;
      if (l.is_const()) continue;
      c.push_back(l.negated() ? -(l.var() + 1) : l.var() + 1);
    }
    clause.clear();
    if (!sat) clauses.push_back(c);
  }

  int num_vars = 0;
  int received = 0;
  bool give_proxies = false;
  std::map<const zelk::Term_*, BvLit> proxies;
  std::vector<std::vector<int>> clauses;
};

// Satisfiability of clauses under fixed literals, by DPLL with unit
// propagation; on success `model` holds a value per variable.
class Dpll {
 public:
  Dpll(const std::vector<std::vector<int>>& clauses, int num_vars)
      : clauses_(clauses), value_(num_vars, 0) {}

  bool solve(const std::vector<BvLit>& units) {
    std::fill(value_.begin(), value_.end(), 0);
    trail_.clear();
    for (BvLit l : units) {
      if (l == zelk::bv::l_true) continue;
      if (l == zelk::bv::l_false) return false;
      if (!assign(l.negated() ? -(l.var() + 1) : l.var() + 1)) return false;
    }
    return search();
  }
  // The value of a bit literal in the model.
  bool value(BvLit l) const {
    if (l == zelk::bv::l_true) return true;
    if (l == zelk::bv::l_false) return false;
    const bool v = value_[l.var()] > 0;
    return l.negated() ? !v : v;
  }
  // Bits of a list, least significant first, as a number.
  uint64_t word(const std::vector<BvLit>& bits) const {
    uint64_t r = 0;
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] != zelk::bv::l_undef && value(bits[i])) r |= uint64_t{1} << i;
    return r;
  }

 private:
  bool assign(int lit) {
    const int v = (lit > 0 ? lit : -lit) - 1;
    const int want = lit > 0 ? 1 : -1;
    if (value_[v] != 0) return value_[v] == want;
    value_[v] = want;
    trail_.push_back(v);
    return true;
  }
  int lit_value(int lit) const {
    const int v = value_[(lit > 0 ? lit : -lit) - 1];
    return lit > 0 ? v : -v;
  }
  bool propagate() {
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& c : clauses_) {
        int unassigned = 0, last = 0;
        bool sat = false;
        for (int l : c) {
          const int v = lit_value(l);
          if (v > 0) {
            sat = true;
            break;
          }
          if (v == 0) {
            ++unassigned;
            last = l;
          }
        }
        if (sat) continue;
        if (unassigned == 0) return false;
        if (unassigned == 1) {
          assign(last);
          changed = true;
        }
      }
    }
    return true;
  }
  bool search() {
    if (!propagate()) return false;
    int free_var = -1;
    for (size_t v = 0; v < value_.size(); ++v)
      if (value_[v] == 0) {
        free_var = static_cast<int>(v);
        break;
      }
    if (free_var < 0) return true;
    const size_t mark = trail_.size();
    for (int sign : {1, -1}) {
      assign(sign * (free_var + 1));
      if (search()) return true;
      while (trail_.size() > mark) {
        value_[trail_.back()] = 0;
        trail_.pop_back();
      }
    }
    return false;
  }

  const std::vector<std::vector<int>>& clauses_;
  std::vector<int> value_;
  std::vector<int> trail_;
};

// The units fixing a list of bits to the low bits of `v`.
inline void fix_word(std::vector<BvLit>& units, const std::vector<BvLit>& bits, uint64_t v) {
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] != zelk::bv::l_undef) units.push_back((v >> i & 1) != 0 ? bits[i] : -bits[i]);
}

}  // namespace bvtest
