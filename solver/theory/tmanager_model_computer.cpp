#include "solver/theory/tmanager_model_computer.hpp"

#include "solver/base/qnumber.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

// Switches the array slot off for a while; restored on every way out.
class ArraySlotOff {
 public:
  ArraySlotOff(std::vector<std::uint8_t>& enabled, int slot)
      : enabled_(enabled), slot_(slot), saved_(enabled[slot]) {
    enabled_[slot_] = 0;
  }
  ~ArraySlotOff() { enabled_[slot_] = saved_; }
  ArraySlotOff(const ArraySlotOff&) = delete;
  ArraySlotOff& operator=(const ArraySlotOff&) = delete;

 private:
  std::vector<std::uint8_t>& enabled_;
  int slot_;
  std::uint8_t saved_;
};

}  // namespace

TManagerModelComputer::TManagerModelComputer(TheoryManager* manager)
    : manager_(manager), array_solver_(TheoryManager::ARR) {}

TManagerModelComputer::~TManagerModelComputer() = default;

bool TManagerModelComputer::compute() {
  if (!ready_) return false;
  // A solver checked earlier in the same complete check may have answered
  // with a lemma instead of a model: the integer layer, whose second check
  // of a round can end in a branch-and-bound clause where the first found
  // an integral point. Its model is not there to read; the array check
  // waits for the check after the lemma.
  for (int i = 0; i < TheoryManager::NUM_SLOTS; ++i) {
    if (i == array_solver_ || !manager_->enabled_[i]) continue;
    if (!manager_->solvers_[i]->model_available()) {
      ready_ = false;
      return false;
    }
  }
  ArraySlotOff off(manager_->enabled_, array_solver_);
  manager_->build_model();
  ready_ = false;
  return true;
}

bool TManagerModelComputer::is_alien_type(TheorySolver* s, const Term_* t) {
  const Type* sort = TermManager::sort_of(t);
  auto it = sort_witnesses_.find(sort);
  const Term_* witness;
  if (it == sort_witnesses_.end()) {
    TermManager& tm = *manager_->term_manager_;
    witness = tm.make_constant(tm.make_unique_symbol(".tp2const", sort));
    sort_witnesses_[sort] = witness;
  } else {
    witness = it->second;
  }
  return s->is_alien(witness);
}

TheorySolver* TManagerModelComputer::choose_solver(const Term_* t) {
  for (int i = 0; i < TheoryManager::NUM_SLOTS; ++i) {
    if (!manager_->enabled_[i]) continue;
    TheorySolver* s = manager_->solvers_[i];
    if (!s->is_euf_extension() && !is_alien_type(s, t)) return s;
  }
  return manager_->enabled_[TheoryManager::EUF] ? manager_->solvers_[TheoryManager::EUF] : nullptr;
}

const Term_* TManagerModelComputer::operator()(const Term_* t) {
  ArraySlotOff off(manager_->enabled_, array_solver_);
  const Type* idx = nullptr;
  const Type* elem = nullptr;
  if (manager_->term_manager_->is_array_read(t->get_symbol(), &idx, &elem)) {
    if (elem == manager_->term_manager_->bool_type) {
      // A read of truth values is an atom: its value is the search's.
      DpllSolver* dpll = manager_->dpll_;
      const int v = dpll != nullptr ? dpll->proxy_for_term(t) : -1;
      if (v >= 0 && !dpll->value(v).is_undef()) {
        return dpll->value(v) == l_True ? manager_->term_manager_->true_term
                                        : manager_->term_manager_->false_term;
      }
    }
    TheorySolver* s = choose_solver(t);
    return s != nullptr ? s->get_model_value(t) : nullptr;
  }
  return manager_->get_model_value(t);
}

int TManagerModelComputer::get_hint(const Term_* t) {
  const Type* idx = nullptr;
  const Type* elem = nullptr;
  if (!manager_->term_manager_->is_array_read(t->get_symbol(), &idx, &elem)) return -1;
  TheorySolver* s = choose_solver(t);
  return s != nullptr ? s->get_model_value_hint(t) : -1;
}

bool TManagerModelComputer::refuted_at_root(const Term_* eq) {
  DpllSolver* dpll = manager_->dpll_;
  if (dpll == nullptr || !manager_->enabled_[TheoryManager::LA]) return false;
  // The search keeps level-0 literals in its clauses exactly then.
  if (dpll->proof_logging() || dpll->get_config().store_tlemmas) return false;
  if (!manager_->term_manager_->is_equality(eq->get_symbol(), nullptr) || eq->get_arity() != 2)
    return false;
  const int v = dpll->proxy_for_term(eq);
  if (v >= 0 && !dpll->value(v).is_undef()) {
    // Already assigned: the answer is the assignment's, when it is final.
    return dpll->level(v) == 0 && dpll->value(v) == l_False;
  }
  TheorySolver* la = manager_->solvers_[TheoryManager::LA];
  if (!la->disequal_by_bounds(eq->get_child(0), eq->get_child(1), root_reasons_)) return false;
  // Bounds asserted above level 0 go when the search backtracks.
  for (TheoryLit r : root_reasons_) {
    const int w = dpll->proxy_for_term(r.atom());
    if (w < 0 || dpll->value_lit(dpll::mk_lit(w, r.sign())) != l_True || dpll->level(w) != 0)
      return false;
  }
  return true;
}

void TManagerModelComputer::notify(const Term_* t) {
  for (int i = 0; i < TheoryManager::NUM_SLOTS; ++i) {
    if (!manager_->enabled_[i]) continue;
    TheorySolver* s = manager_->solvers_[i];
    if (s->is_euf_extension() || is_alien_type(s, t)) continue;
    TheoryManager::TSolverIndexSet& set = manager_->term_owners_[t];
    if ((set.mask >> i) & 1u) continue;
    set.mask = static_cast<std::uint16_t>(set.mask | (1u << i));
    ++set.count;
    TheoryManager::TCombUndoFrame owner{};
    owner.kind = TheoryManager::TCombUndoFrame::OWNER;
    owner.term = t;
    owner.index = i;
    manager_->push_frame(owner);
    s->notify_interface_term(t);
    // Only the atom that makes the term shared takes it back: undoing a
    // shared term withdraws it from every solver, and a term shared since
    // an older atom (one of the root, say, under a backtrack point about to
    // be popped) must stay shared with them, or the arithmetic values it
    // apart from its equality class.
    if (manager_->interface_terms_.insert(t).second) {
      TheoryManager::TCombUndoFrame iface{};
      iface.kind = TheoryManager::TCombUndoFrame::INTERFACE_TERM;
      iface.term = t;
      manager_->push_frame(iface);
    }
  }
}

const Term_* TManagerModelComputer::get_base_array_value(const Type* sort) {
  TermManager& tm = *manager_->term_manager_;
  const Type* index = nullptr;
  const Type* element = nullptr;
  if (!tm.is_array_type(sort, &index, &element)) return nullptr;
  const Term_* v;
  unsigned long w = 0;
  unsigned long e = 0;
  unsigned long m = 0;
  if (element == tm.int_type || element == tm.real_type) {
    v = tm.make_number(0);
  } else if (tm.is_bv_type(element, &w)) {
    v = tm.make_bv_number(QNumber(0L), w);
  } else if (tm.is_fp_type(element, &e, &m)) {
    v = tm.make_fp_bits_number(QNumber(0L), e, m);
  } else if (element == tm.fprounding_type) {
    v = tm.make_fprounding_even();
  } else if (element == tm.bool_type) {
    // A truth value, as every Boolean in a model.
    v = tm.false_term;
  } else if (tm.is_array_type(element, nullptr, nullptr)) {
    v = get_base_array_value(element);
  } else {
    v = tm.make_constant(tm.make_symbol("@_arr_zero_" + element->to_str(), element));
  }
  return tm.make_array_const(sort, v);
}

}  // namespace zelk
