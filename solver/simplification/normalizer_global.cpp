// The global family of the preprocessing rule set: rules over the whole tree
// of nested conjunctions under a formula's root, tried once per formula. Each
// node of that tree is visited once (visited sets, explicit stacks).

#include "solver/simplification/normalizer.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk::norm {

namespace {

bool glob_is_leq(const TermManager* tm, const Term_* t) {
  return t->get_symbol() == tm->int_leq_symbol || t->get_symbol() == tm->rat_leq_symbol;
}

// Restores the term manager's simplification and type-check switches.
struct GlobalSwitchRestore {
  TermManager* tm;
  bool simplification;
  bool typecheck;
  ~GlobalSwitchRestore() {
    tm->simplification_enabled = simplification;
    tm->typecheck_enabled = typecheck;
  }
};

}  // namespace

std::string GlobalRewriteRule_contradiction_and::get_signature() const {
  return "(and ... t ... (not t)) >> false";
}

bool GlobalRewriteRule_contradiction_and::operator()(TermManager* tm, const Term_* t,
                                                     const Term_** out) const {
  std::vector<const Term_*> stack{t};
  // Visited conjunction nodes and conjuncts, negated ones with the low bit.
  hsh::HashSet<TheoryLit> seen;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (u->get_symbol() == tm->and_symbol) {
      if (seen.insert(TheoryLit(u)).second) {
        for (size_t k = 0; k < u->get_arity(); ++k) stack.push_back(u->get_child(k));
      }
      continue;
    }
    bool negative = false;
    while (u->get_symbol() == tm->not_symbol) {
      u = u->get_child(0);
      negative = !negative;
    }
    TheoryLit lit(u, negative);
    if (!seen.empty() && seen.find(~lit) != seen.end()) {
      *out = tm->false_term;
      return true;
    }
    seen.insert(lit);
  }
  return false;
}

std::string GlobalRewriteRule_leq_geq_eq::get_signature() const {
  return "(and (>= t) (<= t)) >> (= t)";
}

bool GlobalRewriteRule_leq_geq_eq::operator()(TermManager* tm, const Term_* t,
                                              const Term_** out) const {
  std::vector<const Term_*> stack{t};
  hsh::HashSet<const Term_*> visited;
  // a -> the b of the still unpaired conjuncts a <= b (a paired slot is null).
  hsh::HashMap<const Term_*, std::vector<const Term_*>> upper;
  const Term_* running = tm->true_term;
  bool paired = false;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (!visited.insert(u).second) continue;
    if (u->get_symbol() == tm->and_symbol) {
      for (size_t k = 0; k < u->get_arity(); ++k) stack.push_back(u->get_child(k));
      continue;
    }
    if (!glob_is_leq(tm, u)) {
      running = tm->make_and(running, u);
      continue;
    }
    const Term_* a = u->get_child(0);
    const Term_* b = u->get_child(1);
    bool matched = false;
    auto it = upper.find(b);
    if (it != upper.end()) {
      for (const Term_*& slot : it->second) {
        if (slot == a) {
          slot = nullptr;
          matched = true;
          break;
        }
      }
    }
    if (matched) {
      running = tm->make_and(running, tm->make_equal(a, b));
      paired = true;
    } else {
      upper[a].push_back(b);
    }
  }
  if (!paired) return false;
  const Term_* result = running;
  {
    GlobalSwitchRestore restore{tm, tm->simplification_enabled, tm->typecheck_enabled};
    tm->simplification_enabled = false;
    tm->typecheck_enabled = false;
    for (const auto& entry : upper) {
      for (const Term_* b : entry.second) {
        if (b != nullptr) result = tm->make_and(result, tm->make_leq(entry.first, b));
      }
    }
  }
  *out = result;
  return true;
}

}  // namespace zelk::norm
