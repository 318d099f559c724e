#pragma once
// A theory whose answers a test sets up by hand: what every scripted theory
// behind the SAT engine shares. Tests derive from it for their levels,
// explanations and lemmas.

#include <map>
#include <vector>

#include "solver/dpll/theory_bridge.hpp"

namespace zelk::dpll_test {

class ScriptedTheoryBase : public dpll::TheoryBridge {
 public:
  using Lit = dpll::Lit;

  std::vector<bool> bools;
  std::vector<Lit> assumed;
  std::vector<Lit> conflict_set;
  bool in_conflict = false;
  std::vector<Lit> implied;
  std::map<Lit, std::vector<Lit>> explanations;
  int checks = 0;

  const std::vector<bool>& bool_vars() const override { return bools; }
  void tell_atom(const Term_*, int) override {}
  void retract_atom(const Term_*, int) override {}
  void do_assume(Lit l, bool) override { assumed.push_back(l); }
  void push_backtrack_point() override {}
  void pop_backtrack_point() override {}
  void check_approx() override { ++checks; }
  void check_complete() override { ++checks; }
  bool conflict() override { return in_conflict; }
  void get_conflict(std::vector<Lit>& out) override { out = conflict_set; }
  dpll::proof::TheoryProof* get_conflict_proof() override { return nullptr; }
  Lit get_next_implied() override {
    if (implied.empty()) return dpll::lit_Undef;
    Lit l = implied.front();
    implied.erase(implied.begin());
    return l;
  }
  bool get_explanation(Lit l, bool, std::vector<Lit>& out) override {
    out = explanations[l];
    return true;
  }
  dpll::proof::TheoryProof* get_implied_proof(Lit) override { return nullptr; }
  dpll::proof::TheoryProof* get_lemma_proof(unsigned) override { return nullptr; }
  void build_model() override {}
};

}  // namespace zelk::dpll_test
