/*
 * Turns a formula into edges of an and-inverter graph and reads such edges back as terms. Both
 * directions walk an explicit stack, revisiting an entry until its operands have results, so deep
 * formulas do not use up the call stack. The result tables are local to each call, while the atom
 * numbering is shared by both directions, so an edge can be read back only after its atoms were
 * numbered here.
 */
#include "solver/preprocessing/term_aig_simplifier.hpp"

#include <vector>

#include "solver/terms/term_manager.hpp"

namespace zelk {

TermAigSimplifier::TermAigSimplifier(TermManager* tm, AigManager* manager)
    : tm_(tm),
      manager_(manager != nullptr ? manager : new AigManager()),
      owns_manager_(manager == nullptr) {}

// A manager passed in by the caller is left alive.
TermAigSimplifier::~TermAigSimplifier() {
  if (owns_manager_) delete manager_;
}

uint64_t TermAigSimplifier::aig_var(const Term_* atom) {
  auto it = input_of_term_.find(atom);
  if (it != input_of_term_.end()) return manager_->aig_var(it->second);
  // Both maps are written together, so an atom keeps one index and that index leads back to it.
  int32_t i = next_input_++;
  input_of_term_[atom] = i;
  term_of_input_[i] = atom;
  return manager_->aig_var(i);
}

uint64_t TermAigSimplifier::term2aig(const Term_* formula) {
  hsh::HashMap<const Term_*, uint64_t> edge;
  // Seeding the constants keeps them from being numbered as atoms in the final branch.
  edge[tm_->true_term] = manager_->aig_true();
  edge[tm_->false_term] = manager_->aig_false();
  std::vector<const Term_*> stack{formula};
  uint64_t c[2] = {0, 0};
  while (!stack.empty()) {
    const Term_* t = stack.back();
    // A shared subterm can be stacked more than once before it is finished; later copies are
    // dropped here.
    if (edge.find(t) != edge.end()) {
      stack.pop_back();
      continue;
    }
    SymbolTag::tag tag = tm_->get_tag(t->get_symbol());
    uint64_t e = 0;
    if (tag == SymbolTag::AND || tag == SymbolTag::OR || tag == SymbolTag::NOT ||
        tag == SymbolTag::IFF) {
      bool pushed = false;
      size_t n = t->get_arity();
      for (size_t i = 0; i < n; ++i) {
        auto it = edge.find(t->get_child(i));
        if (it == edge.end()) {
          stack.push_back(t->get_child(i));
          pushed = true;
        } else if (i < 2) {
          c[i] = it->second;
        }
      }
      // The values in c count only when nothing was pushed; otherwise t stays below its operands
      // and is examined again.
      if (pushed) continue;
      switch (tag) {
        case SymbolTag::AND: e = manager_->aig_and(c[0], c[1]); break;
        case SymbolTag::OR:
          e = AigManager::aig_not(
              manager_->aig_and(AigManager::aig_not(c[0]), AigManager::aig_not(c[1])));
          break;
        case SymbolTag::NOT: e = AigManager::aig_not(c[0]); break;
        default: {
          // p means both sides are false, q both true, and e is p or q. For c = (1, 0) both are 0,
          // so e is 0; for (0, 0) p is 1, so e is 1.
          uint64_t p = manager_->aig_and(AigManager::aig_not(c[0]), AigManager::aig_not(c[1]));
          uint64_t q = manager_->aig_and(c[0], c[1]);
          e = AigManager::aig_not(
              manager_->aig_and(AigManager::aig_not(q), AigManager::aig_not(p)));
          break;
        }
      }
    } else {
      e = aig_var(t);
    }
    edge[t] = e;
    stack.pop_back();
  }
  return edge.find(formula)->second;
}

const Term_* TermAigSimplifier::aig2term(uint64_t root) {
  hsh::HashMap<uint64_t, const Term_*> term;
  term[manager_->aig_true()] = tm_->true_term;
  term[manager_->aig_false()] = tm_->false_term;
  std::vector<uint64_t> stack{root};
  while (!stack.empty()) {
    uint64_t x = stack.back();
    if (term.find(x) != term.end()) {
      stack.pop_back();
      continue;
    }
    const Aig_* n = AigManager::node(x);
    const Term_* t = nullptr;
    if (AigManager::is_negated(x)) {
      uint64_t y = AigManager::aig_not(x);
      auto it = term.find(y);
      if (it == term.end()) {
        stack.push_back(y);
        continue;
      }
      const Term_* u = it->second;
      // not (not p and not q) is rebuilt as p or q; the symbol of u is tested first, so its
      // children are read only when it is a conjunction.
      if (u->get_symbol() == tm_->and_symbol && u->get_child(0)->get_symbol() == tm_->not_symbol &&
          u->get_child(1)->get_symbol() == tm_->not_symbol) {
        t = tm_->make_or(u->get_child(0)->get_child(0), u->get_child(1)->get_child(0));
      } else {
        t = tm_->make_not(u);
      }
    } else if (AigManager::is_gate(n)) {
      auto a = term.find(n->first);
      auto b = term.find(n->second);
      bool pushed = false;
      if (a == term.end()) {
        stack.push_back(n->first);
        pushed = true;
      }
      if (b == term.end()) {
        stack.push_back(n->second);
        pushed = true;
      }
      if (pushed) continue;
      t = tm_->make_and(a->second, b->second);
    } else {
      t = aig_term(static_cast<int32_t>(n->first));
    }
    term[x] = t;
    stack.pop_back();
  }
  return term.find(root)->second;
}

// Appends the whole atom table, including atoms that do not occur under this edge.
std::string TermAigSimplifier::aig2str(uint64_t edge) const {
  std::string out = manager_->aig2str(edge);
  out += '\n';
  for (const auto& entry : term_of_input_) {
    out += std::to_string(entry.first);
    out += " --> ";
    out += entry.second->to_shallow_str();
    out += '\n';
  }
  return out;
}

}  // namespace zelk
