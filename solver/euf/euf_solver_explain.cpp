// The congruence closure: explanations, conflicts and their proofs.
//
// An explanation walks the explanation forest. The path between two members
// of a class is found through their nearest common ancestor; each asserted
// edge on it gives its atom, each congruence edge recurses into the pairs of
// differing arguments of its two applications. The recursion runs on an
// explicit stack (deep terms nest congruences as deep as the terms), in the
// order a recursive walk would take, and a cache by node pair explains every
// pair once per explanation, so shared congruences do not make it
// exponential.

#include "solver/euf/euf_solver.hpp"

#include <algorithm>
#include <string>

#include "solver/base/exception.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::euf {

bool Solver::neq_needs_negation(const Term_* atom) const {
  return manager->is_equality(atom->get_symbol(), nullptr) || is_leq(atom);
}

EqHyp* Solver::make_hyp_proof(const Term_* atom) {
  if (manager->is_equality(atom->get_symbol(), nullptr)) {
    return new EqHyp(atom->get_child(0), atom->get_child(1), atom);
  }
  return new EqHyp(atom, manager->true_term, atom);
}

const Term_* Solver::get_hyp(const Term_* a, const Term_* b) const {
  auto it = eq_reasons.find(ordered(a, b));
  return it == eq_reasons.end() ? nullptr : it->second;
}

EqHyp* Solver::cached_hyp(const Term_* a, const Term_* b) const {
  auto it = hyp_cache.find(ordered(a, b));
  return it == hyp_cache.end() ? nullptr : it->second;
}

EqHyp* Solver::get_hyp_proof(const Term_* a, const Term_* b) const {
  EqHyp* h = cached_hyp(a, b);
  if (h != nullptr) h->keep();
  return h;
}

void Solver::clear_explanation_state() {
  explanation.clear();
  proof_cache.clear();
  dyn_ack_pairs.clear();
  dyn_ack_flag = false;
  chains.clear();
  // Left over only when an allocation failed in the middle of a walk.
  explain_stack.clear();
  for (EqProof* p : explain_results) proof::release(p);
  explain_results.clear();
}

void Solver::collect_hyp(const Term_* atom, const Term_* a, const Term_* b) {
  if (a != false_term && b != false_term) {
    explanation.insert(atom);
    return;
  }
  // The edge of an atom asserted false: the literal that holds is its
  // negation, built plainly (no simplification may rewrite it).
  explanation.insert(manager->do_make_term(manager->not_symbol, {atom}));
}

void Solver::append_explanation(std::vector<const Term_*>& out) const {
  for (const Term_* atom : explanation) out.push_back(atom);
}

void Solver::start_edge(EqNode* u, EqNode* p, bool congruence_from_parent) {
  const Term_* atom = get_hyp(u->get_term(), p->get_term());
  if (atom != nullptr) {
    collect_hyp(atom, u->get_term(), p->get_term());
    explain_results.push_back(get_hyp_proof(u->get_term(), p->get_term()));
    return;
  }
  // The frame of the path is still on top.
  explain_stack.back().crosses_congruence = true;
  if (congruence_from_parent) {
    start_congr(p, u);
  } else {
    start_congr(u, p);
  }
}

// Mark x's ancestors below its tree root, then climb from y to the first
// marked node (the root when none is).
EqNode* Solver::common_ancestor(EqNode* x, EqNode* y) {
  EqNode* e = nullptr;
  for (EqNode* n = x;;) {
    if (n == y) {
      e = y;
      break;
    }
    EqNode* up = n->proof_parent;
    if (up == nullptr) break;
    n->set_mark(true);
    n = up;
  }
  if (e == nullptr) {
    EqNode* n = y->proof_parent;
    while (!n->marked() && n->proof_parent != nullptr) n = n->proof_parent;
    e = n;
  }
  for (EqNode* n = x; n->marked(); n = n->proof_parent) n->set_mark(false);
  return e;
}

void Solver::start_trans(EqNode* x, EqNode* y) {
  auto cached = proof_cache.find(node_key(x, y));
  if (cached != proof_cache.end()) {
    if (cached->second != nullptr) cached->second->keep();
    explain_results.push_back(cached->second);
    return;
  }
  EqNode* e = common_ancestor(x, y);
  explain_stack.push_back(
      ExplainFrame{false, false, false, x, y, e, x, nullptr, explain_results.size(), 0});
}

void Solver::start_congr(EqNode* x, EqNode* y) {
  auto cached = proof_cache.find(node_key(x, y));
  if (cached != proof_cache.end()) {
    if (cached->second != nullptr) cached->second->keep();
    explain_results.push_back(cached->second);
    return;
  }
  if (dyn_ack_enabled) {
    dyn_ack_pairs.push_back(ordered(x->get_term(), y->get_term()));
    dyn_ack_flag = explanation.empty();
  }
  explain_stack.push_back(
      ExplainFrame{true, false, false, x, y, nullptr, x->right, y->right, explain_results.size(), 0});
}

// Only paths of asserted edges count: a congruence edge is explained by
// other equalities, which its own chains cover.
void Solver::record_chain(const ExplainFrame& f) {
  if (f.crosses_congruence) return;
  // Two edges give no equality that the conflict itself does not state.
  std::size_t edges = 0;
  for (EqNode* n = f.x; n != f.e && edges < 3; n = n->proof_parent) ++edges;
  for (EqNode* n = f.y; n != f.e && edges < 3; n = n->proof_parent) ++edges;
  if (edges < 3) return;
  chains.emplace_back(f.x->get_term(), f.y->get_term());
}

bool Solver::asserted_path(const Term_* a, const Term_* b, std::vector<const Term_*>& out) {
  out.clear();
  EqNode* x = find_node(a);
  EqNode* y = find_node(b);
  if (x == nullptr || y == nullptr || x->root != y->root) return false;
  // x up to the nearest common ancestor, then down to y.
  EqNode* e = common_ancestor(x, y);
  for (EqNode* n = x; n != e; n = n->proof_parent) out.push_back(n->get_term());
  out.push_back(e->get_term());
  const std::size_t middle = out.size();
  for (EqNode* n = y; n != e; n = n->proof_parent) out.push_back(n->get_term());
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(middle), out.end());
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (get_hyp(out[i - 1], out[i]) == nullptr) return false;
  }
  return true;
}

void Solver::finish_trans(const ExplainFrame& f) {
  if (record_chains) record_chain(f);
  EqProof* result = nullptr;
  if (proofs_enabled) {
    EqProof** steps = explain_results.data() + f.base;
    const std::size_t n1 = f.first_count;
    const std::size_t total = explain_results.size() - f.base;
    EqProof* first = nullptr;
    EqProof* second = nullptr;
    if (f.x != f.e) {
      if (f.x->proof_parent == f.e) {
        first = steps[0];
      } else {
        auto* t = new EqTrans(f.x->get_term(), f.e->get_term());
        for (std::size_t i = 0; i < n1; ++i) t->add_step(steps[i]);
        first = t;
      }
    }
    if (f.y != f.e) {
      if (f.y->proof_parent == f.e) {
        second = steps[n1];
      } else {
        // Collected from y upwards: the chain reads from e down to y.
        auto* t = new EqTrans(f.e->get_term(), f.y->get_term());
        for (std::size_t i = total; i-- > n1;) t->add_step(steps[i]);
        second = t;
      }
    }
    if (first != nullptr && second == nullptr) {
      result = first;
    } else if (second != nullptr && first == nullptr) {
      result = second;
    } else {
      auto* t = new EqTrans(f.x->get_term(), f.y->get_term());
      if (first != nullptr) t->add_step(first);
      if (second != nullptr) t->add_step(second);
      result = t;
    }
  }
  explain_results.resize(f.base);
  proof_cache.insert({node_key(f.x, f.y), result});
  explain_results.push_back(result);
}

void Solver::finish_congr(const ExplainFrame& f) {
  EqProof* result = nullptr;
  if (proofs_enabled) {
    auto* c = new EqCongr(f.x->get_term(), f.y->get_term());
    for (std::size_t i = f.base; i < explain_results.size(); ++i) c->add_arg(explain_results[i]);
    result = c;
  }
  explain_results.resize(f.base);
  proof_cache.insert({node_key(f.x, f.y), result});
  explain_results.push_back(result);
}

EqProof* Solver::run_explanation() {
  EqNode* nil = &EqNode::nil_node;
  const std::size_t base = explain_stack.size() - 1;
  while (explain_stack.size() > base) {
    ExplainFrame& f = explain_stack.back();
    if (f.congruence) {
      if (f.cx != nil && f.cy != nil) {
        EqNode* u = f.cx->left;
        EqNode* v = f.cy->left;
        f.cx = f.cx->right;
        f.cy = f.cy->right;
        if (u->get_term() == v->get_term()) {
          explain_results.push_back(nullptr);
          continue;
        }
        const Term_* atom = get_hyp(u->get_term(), v->get_term());
        if (atom != nullptr) {
          collect_hyp(atom, u->get_term(), v->get_term());
          explain_results.push_back(get_hyp_proof(u->get_term(), v->get_term()));
        } else {
          start_trans(u, v);
        }
        continue;
      }
      const ExplainFrame done = f;
      explain_stack.pop_back();
      finish_congr(done);
      continue;
    }
    if (!f.second_half) {
      if (f.cx != f.e) {
        EqNode* u = f.cx;
        f.cx = u->proof_parent;
        start_edge(u, u->proof_parent, false);
        continue;
      }
      f.first_count = explain_results.size() - f.base;
      f.second_half = true;
      f.cx = f.y;
    }
    if (f.cx != f.e) {
      EqNode* u = f.cx;
      EqNode* p = u->proof_parent;
      f.cx = p;
      // A second half of one edge states a congruence from the ancestor.
      start_edge(u, p, u == f.y && p == f.e);
      continue;
    }
    const ExplainFrame done = f;
    explain_stack.pop_back();
    finish_trans(done);
  }
  EqProof* p = explain_results.back();
  explain_results.pop_back();
  return p;
}

EqProof* Solver::explain_by_trans(EqNode* x, EqNode* y) {
  const std::size_t frames = explain_stack.size();
  start_trans(x, y);
  if (explain_stack.size() == frames) {
    EqProof* p = explain_results.back();
    explain_results.pop_back();
    return p;
  }
  return run_explanation();
}

EqProof* Solver::explain_by_congr(EqNode* x, EqNode* y) {
  const std::size_t frames = explain_stack.size();
  start_congr(x, y);
  if (explain_stack.size() == frames) {
    EqProof* p = explain_results.back();
    explain_results.pop_back();
    return p;
  }
  return run_explanation();
}

EqProof* Solver::build_conflict_step(std::vector<const Term_*>* out, bool& negate_first) {
  EqProof* step = nullptr;
  if (conflict_numeric && conflict_atom != nullptr) {
    // a <= b asserted false while a and b equal numerals that satisfy it.
    EqNode* m1 = node_of_term(conflict_lhs_number, false);
    EqNode* m2 = node_of_term(conflict_rhs_number, false);
    EqProof* lp = conflict_lhs != m1 ? explain_by_trans(conflict_lhs, m1) : nullptr;
    EqProof* rp = conflict_rhs != m2 ? explain_by_trans(conflict_rhs, m2) : nullptr;
    if (out != nullptr) out->push_back(conflict_atom);
    negate_first = true;
    if (proofs_enabled) {
      step = new EqNumericRel(conflict_lhs_number, conflict_rhs_number, conflict_atom, lp, rp);
    }
  } else if (conflict_numeric) {
    EqProof* p = explain_by_trans(node_of_term(conflict_lhs_number, false),
                                  node_of_term(conflict_rhs_number, false));
    negate_first = false;
    if (proofs_enabled) step = new EqNumericNeq(conflict_lhs_number, conflict_rhs_number, p);
  } else if (conflict_atom != nullptr) {
    EqNode* t = known_true_node();
    if (t != nullptr && (t->root == conflict_lhs->root || t->root == conflict_rhs->root)) {
      // An atom asserted false whose class now holds true.
      EqProof* p = explain_by_trans(node_of_term(conflict_atom, false), t);
      if (out != nullptr) out->push_back(conflict_atom);
      negate_first = true;
      if (proofs_enabled) step = new EqNeq(conflict_atom, p, manager->true_term);
    } else {
      // A violated disequality.
      EqProof* p = explain_by_trans(node_of_term(conflict_atom->get_child(0), false),
                                    node_of_term(conflict_atom->get_child(1), false));
      if (out != nullptr) out->push_back(conflict_atom);
      negate_first = neq_needs_negation(conflict_atom);
      if (proofs_enabled) step = new EqNeq(conflict_atom, p, nullptr);
    }
  } else {
    // True met false: the atom asserted false next to the false node is
    // proved true.
    EqNode* d = conflict_lhs;
    proof::release(explain_by_trans(d, false_node()));
    if (explanation.empty()) {
      throw Exception("congruence closure: no atom joins the false node in a conflict", true);
    }
    // Collected as its negation: the edge is the atom's edge to false.
    const Term_* p_atom = *explanation.begin();
    if (p_atom->get_symbol() == manager->not_symbol) p_atom = p_atom->get_child(0);
    explanation.clear();
    proof_cache.clear();
    if (out != nullptr) out->push_back(p_atom);
    negate_first = true;
    EqProof* p = explain_by_trans(d, true_node());
    if (proofs_enabled) step = new EqNeq(p_atom, p, manager->true_term);
  }
  if (out != nullptr) append_explanation(*out);
  return step;
}

EqProof* Solver::get_conflict(std::vector<const Term_*>& out, bool& negate_first) {
  clear_explanation_state();
  return build_conflict_step(&out, negate_first);
}

EqProof* Solver::get_congruence_reason(const Term_* a, const Term_* b,
                                       std::vector<const Term_*>& out) {
  clear_explanation_state();
  EqProof* p = explain_by_trans(node_of_term(a, false), node_of_term(b, false));
  append_explanation(out);
  return p;
}

EqProof* Solver::get_implied_reason(const Term_* atom, bool negated, std::vector<const Term_*>& out,
                                    bool& negate_first) {
  out.clear();
  clear_explanation_state();
  const Symbol* sym = atom->get_symbol();
  EqProof* step = nullptr;
  if (manager->is_equality(sym, nullptr) ||
      (sym->get_output_type() != manager->bool_type && sym->get_arity() == 2)) {
    EqNode* x = node_of_term(atom->get_child(0), false);
    EqNode* y = node_of_term(atom->get_child(1), false);
    if (!negated) {
      negate_first = false;
      EqProof* p = explain_by_trans(x, y);
      if (proofs_enabled) step = new EqNeq(atom, p, nullptr);
    } else {
      negate_first = true;
      EqNode* r1 = x->root;
      EqNode* r2 = y->root;
      const Term_* q = nullptr;
      EqNode* u = r1;
      EqNode* w = r2;
      if (!(r1->is_numeral() && r2->is_numeral()) && r1->diseqs != nullptr) {
        DiseqEntry* e = r1->diseqs;
        do {
          if (e->other->root == r2) {
            q = e->atom;
            break;
          }
          e = e->next;
        } while (e != r1->diseqs);
      }
      bool q_sides = false;
      if (q != nullptr) {
        negate_first = neq_needs_negation(q);
        if (negate_first) {
          EqNode* n0 = node_of_term(q->get_child(0), false);
          EqNode* n1 = node_of_term(q->get_child(1), false);
          u = n0->root == r1 ? n0 : n1;
          w = u == n0 ? n1 : n0;
        } else {
          // An atom asserted false keeps its entry with the class of true:
          // the atom and the true node stand for its two sides.
          EqNode* nq = node_of_term(q, false);
          EqNode* nt = true_node();
          u = nq->root == r1 ? nq : nt;
          w = u == nq ? nt : nq;
          q_sides = true;
          negate_first = true;
        }
      } else {
        negate_first = false;
      }
      EqTrans* chain = proofs_enabled ? new EqTrans(u->get_term(), w->get_term()) : nullptr;
      if (u != x) {
        EqProof* p = explain_by_trans(u, x);
        if (chain != nullptr) chain->add_step(p);
      }
      if (chain != nullptr) chain->add_step(make_hyp_proof(atom));
      if (w != y) {
        EqProof* p = explain_by_trans(w, y);
        if (chain != nullptr) chain->add_step(p);
      }
      if (q != nullptr) out.push_back(q);
      if (proofs_enabled) {
        if (q != nullptr) {
          step = new EqNeq(q, chain, q_sides ? manager->true_term : nullptr);
        } else {
          step = new EqNumericNeq(u->get_term(), w->get_term(), chain);
        }
      }
    }
  } else {
    EqNode* x = node_of_term(atom, false);
    if (!negated) {
      negate_first = false;
      EqProof* p = explain_by_trans(x, true_node());
      if (proofs_enabled) step = new EqNeq(atom, p, manager->true_term);
    } else {
      // Asserting the atom true must conflict; its explanation without the
      // atom itself is the reason.
      struct Level {
        int& level;
        int saved;
        ~Level() { level = saved; }
      } restore{deduction_level, deduction_level};
      deduction_level = 0;
      const std::size_t mark = undo.size();
      assert_eq(x, true_node(), atom);
      step = get_conflict(out, negate_first);
      backtrack_at(mark);
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != atom) continue;
        if (i == 0) negate_first = false;
        out[i] = out.back();
        out.pop_back();
        break;
      }
      return step;
    }
  }
  append_explanation(out);
  return step;
}

EqProof* Solver::get_implied_reason(const Term_* atom, std::size_t depth, bool negated,
                                    std::vector<const Term_*>& out, bool& negate_first) {
  // What this backtrack removes from the root and the backtrack points'
  // depths is asserted again, each constraint at its own depth: the other
  // solvers keep what they derived from it (equalities they may ask this
  // engine to explain) until a pop, and hold those equalities already, so
  // none is handed to them twice. Deeper checkpoints stay closed.
  constraints_to_restore.clear();
  collecting_restore = true;
  backtrack_at(depth);
  collecting_restore = false;
  EqProof* step = get_implied_reason(atom, negated, out, negate_first);
  std::vector<std::uintptr_t> restore;
  restore.swap(constraints_to_restore);
  struct Silenced {
    EqPropagator*& slot;
    EqPropagator* const saved;
    ~Silenced() { slot = saved; }
  } silenced{eq_propagator, eq_propagator};
  eq_propagator = nullptr;
  for (std::size_t i = restore.size(); i-- > 0;) {
    if (restore[i] == 0) {
      push_checkpoint();
      continue;
    }
    push_constraint(reinterpret_cast<const Term_*>(restore[i] & ~std::uintptr_t{1}),
                    (restore[i] & 1) != 0);
  }
  restore.clear();
  restore.swap(constraints_to_restore);
  return step;
}

EqProof* Solver::get_proof(const std::vector<const Term_*>& literals) {
  push_checkpoint();
  EqProof* step = nullptr;
  try {
    std::vector<std::pair<const Term_*, bool>> atoms;
    atoms.reserve(literals.size());
    for (const Term_* l : literals) {
      bool positive = true;
      while (l->get_symbol() == manager->not_symbol) {
        l = l->get_child(0);
        positive = !positive;
      }
      atoms.emplace_back(l, positive);
    }
    for (const auto& a : atoms) tell_atom(a.first);
    for (const auto& a : atoms) push_constraint(a.first, a.second);
    if (consistent) {
      std::string msg =
          "ERROR in Solver::get_proof, unable to prove inconsistency!\nCONFLICT SET:\n";
      for (const Term_* l : literals) msg += l->to_shallow_str() + " ";
      msg += "\n";
      throw Exception(msg, true);
    }
    clear_explanation_state();
    bool negate_first = false;
    step = build_conflict_step(nullptr, negate_first);
  } catch (...) {
    backtrack(1);
    throw;
  }
  backtrack(1);
  return step;
}

EqProof* Solver::get_real_proof(EqConflict* c) { return get_proof(c->get_literals()); }

}  // namespace zelk::euf
