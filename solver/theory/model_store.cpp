// The model store: construction, the two stages of model computation and
// the model check.
#include "solver/theory/model_store.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <new>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/na/nta_solver.hpp"
#include "solver/preprocessing/operator_encoders.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/theory/adhoc_calculators.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/theory/model_store_internal.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

ModelStore::ModelStore(TermManager* tm, RewriteStack* rewrites, FreeCoder* free_coder,
                       DpllSolver* dpll, TheoryManager* theory_manager, PolarityChecker* polarity,
                       TermNormalizer* normalizer)
    : term_manager_(tm),
      free_coder_(free_coder),
      rewrite_stack_(rewrites),
      dpll_(dpll),
      theory_manager_(theory_manager),
      polarity_checker_(polarity),
      normalizer_(normalizer),
      logger_(new Logger()),
      with_theories_(theory_manager != nullptr),
      theory_config_(theory_manager != nullptr ? theory_manager->get_config() : nullptr),
      simplifier_(tm) {}

ModelStore::~ModelStore() {
  for (auto& [tag, c] : adhoc_rules_) delete c;
  if (owns_logger_) delete logger_;
  delete euf_;
  delete root_selector_;
}

void ModelStore::release(ModelStore* s) {
  if (s != nullptr && --s->refcount_ == 0) delete s;
}

void ModelStore::detach(Detach why, const std::string& reason_text) {
  if (terms_gone_) return;
  if (why == Detach::kEnginesGone) {
    if (dpll_ == nullptr) return;  // detached before
    if (state_ == 1) {
      try {
        check_compute_full();
      } catch (const std::bad_alloc&) {
        unanswerable_ = reason_text + ": out of memory";
      } catch (const std::exception& e) {
        unanswerable_ = reason_text + ": " + e.what();
      }
    }
    forget_engines();
    return;
  }
  terms_gone_ = true;
  unanswerable_ = reason_text;
  // The private engine and the calculators refer to terms: they go now,
  // while the terms still exist.
  drop_private_engine();
  formulas_.clear();
  terminals_.clear();
  theory_terminals_.clear();
  iter_terminals_.clear();
  values_.clear();
  abstract_values_.clear();
  atom_values_.clear();
  rewrites_.clear();
  norm_cache_.clear();
  on_path_.clear();
  rebuilt_as_self_.clear();
  self_values_.clear();
  canonical_chains_.clear();
  forget_engines();
  termination_test_ = nullptr;
  theory_config_ = nullptr;
  if (!owns_logger_) {
    logger_ = new Logger();
    owns_logger_ = true;
  }
}

void ModelStore::set_termination_test(const TerminationTest* t) {
  termination_test_ = t;
  if (euf_ != nullptr) euf_->set_build_poll(t);
}

void ModelStore::drop_private_engine() {
  for (auto& [tag, c] : adhoc_rules_) delete c;
  adhoc_rules_.clear();
  delete euf_;
  euf_ = nullptr;
  delete root_selector_;
  root_selector_ = nullptr;
}

void ModelStore::forget_engines() {
  dpll_ = nullptr;
  theory_manager_ = nullptr;
  rewrite_stack_ = nullptr;
  polarity_checker_ = nullptr;
  normalizer_ = nullptr;
  free_coder_ = nullptr;
  for (auto& [tag, c] : adhoc_rules_) c->forget_free_coder();
}

const Term_* ModelStore::normalize(const Term_* t) {
  if (normalizer_ == nullptr) return t;
  RewriteStack::Pause quiet(rewrite_stack_);
  return (*normalizer_)(t);
}

void ModelStore::poll() const {
  if (termination_test_ != nullptr && ++polls_ % kPollInterval == 0) (*termination_test_)();
}

void ModelStore::set_value(const Term_* t, const Term_* v) {
  values_[t] = v;
  if (is_bool_constant(t)) ++bool_values_set_;
}

void ModelStore::check_answerable() const {
  if (!unanswerable_.empty()) throw error(unanswerable_);
}

void ModelStore::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  logger_ = l;
  owns_logger_ = false;
}

Logger& ModelStore::log(int level) {
  return (*logger_)("MODELSTORE") << loglevel(level) << "MODELSTORE - ";
}

bool ModelStore::logging(int level) const { return logger_->get_verbosity() >= level; }

bool ModelStore::is_good_model_value(const Term_* t) const {
  return termsimpl::is_value(term_manager_, t, true);
}

bool ModelStore::is_bool_connective(const Term_* t) const {
  const SymbolTag::tag tag = term_manager_->get_tag(t->get_symbol());
  return tag >= SymbolTag::TRUE && tag <= SymbolTag::IFF;
}

bool ModelStore::is_bool_constant(const Term_* t) const {
  return t->get_arity() == 0 && term_manager_->is_constant(t->get_symbol()) &&
         TermManager::sort_of(t) == term_manager_->bool_type;
}

bool ModelStore::known(const Term_* t) const { return euf_->find_node(t) != nullptr; }

void ModelStore::tell(const Term_* t) {
  if (!known(t)) euf_->tell_atom(t);
}

const Term_* ModelStore::rep(const Term_* t) const {
  const Term_* r = euf_->get_representative(t);
  return r != nullptr ? r : t;
}

adhoccalculator::AdHocCalculator* ModelStore::ad_hoc_rule(SymbolTag::tag tag) const {
  auto it = adhoc_rules_.find(static_cast<int>(tag));
  return it == adhoc_rules_.end() ? nullptr : it->second;
}

// ---- Terminals -----------------------------------------------------------------

void ModelStore::collect_terminals(const Term_* t, int mode, bool preorder,
                                   hsh::HashSet<const Term_*>& seen,
                                   std::vector<const Term_*>& out) const {
  const TermManager& tm = *term_manager_;
  auto qualifies = [&](const Term_* x) {
    const Symbol* s = x->get_symbol();
    const SymbolTag::tag tag = tm.get_tag(s);
    bool q = false;
    if (tag == SymbolTag::UNKNOWN) {
      q = tm.is_constant(s) || tm.is_uninterpreted_function(s);
    } else if (tag == SymbolTag::ITE) {
      q = mode != 3;
    } else if (mode == 4) {
      q = may_be_unspecified(x);
    }
    if (!q) return false;
    const bool is_bool = TermManager::sort_of(x) == tm.bool_type;
    switch (mode) {
      case 0:
      case 3:
      case 4: return true;
      case 1: return is_bool;
      case 2: return !is_bool;
      default: return false;
    }
  };
  // (term, children pushed) pairs of an explicit walk. In post-order a term
  // is marked when it is expanded, not when it is pushed: a subterm shared
  // with a later sibling is then finished inside that sibling, before it, as
  // the callers that give values to subterms first rely on.
  std::vector<std::pair<const Term_*, bool>> stack;
  auto reach = [&](const Term_* c) {
    if (preorder ? seen.insert(c).second : seen.find(c) == seen.end()) stack.emplace_back(c, false);
  };
  reach(t);
  while (!stack.empty()) {
    poll();
    auto [x, expanded] = stack.back();
    if (expanded) {
      stack.pop_back();
      if (!preorder && qualifies(x)) out.push_back(x);
      continue;
    }
    if (!preorder && !seen.insert(x).second) {
      stack.pop_back();
      continue;
    }
    stack.back().second = true;
    if (preorder && qualifies(x)) out.push_back(x);
    for (std::size_t i = x->get_arity(); i-- > 0;) reach(x->get_child(i));
  }
}

// exp, sin, log, pow, asin and pi of a value are irrational (or undefined)
// and no rule of the model evaluates them, so their values come from the
// theories like those of the terminals. A root (pow with exponent 1/k) is
// exact: its defining product holds in the arithmetic model. For exp, sin
// and pi, and for log, asin and other powers, which are defined through
// them, the non-linear solver refuses the values, and with them the model.
void ModelStore::collect_transcendentals(const Term_* atom, hsh::HashSet<const Term_*>& seen) {
  const TermManager& tm = *term_manager_;
  std::vector<const Term_*> stack{atom};
  while (!stack.empty()) {
    const Term_* x = stack.back();
    stack.pop_back();
    if (!seen.insert(x).second) continue;
    const SymbolTag::tag tag = tm.get_tag(x->get_symbol());
    if (tag >= SymbolTag::PI && tag <= SymbolTag::ASIN) theory_terminals_.push_back(x);
    for (std::size_t i = x->get_arity(); i-- > 0;) stack.push_back(x->get_child(i));
  }
}

bool ModelStore::interprets_transcendentals() const {
  return with_theories_ && theory_config_ != nullptr && theory_config_->na.enabled;
}

bool ModelStore::defined_through_transcendentals(const Term_* t) const {
  const SymbolTag::tag tag = term_manager_->get_tag(t->get_symbol());
  if (tag < SymbolTag::PI || tag > SymbolTag::ASIN) return false;
  long k = 0;
  return tag != SymbolTag::POW || !is_root_exponent(term_manager_, t->get_child(1), &k);
}

void ModelStore::find_terminals() {
  terminals_.clear();
  if (with_theories_) {
    hsh::HashSet<const Term_*> seen;
    for (const Term_* f : formulas_) collect_terminals(f, 3, true, seen, terminals_);
    // The formulas as asserted, whatever preprocessing removed before the
    // theories saw them (x = exp(y) solved for x leaves no atom): where a
    // transcendental term takes part, no value of the model can be trusted.
    if (interprets_transcendentals()) {
      for (const Term_* t : seen) {
        if (defined_through_transcendentals(t)) throw error(na::kTranscendentalModelRefusal);
      }
    }
  }
  const TermManager& tm = *term_manager_;
  hsh::HashSet<const Term_*> seen_atoms;
  hsh::HashSet<const Term_*> seen_arguments;
  hsh::HashSet<const Term_*> seen_transcendentals;
  for (int v = 0; v < dpll_->num_vars(); ++v) {
    if (!dpll_->is_problem_var(v)) continue;
    const Term_* atom = dpll_->var_term(v);
    if (atom == nullptr || TermManager::sort_of(atom) != tm.bool_type || is_bool_connective(atom)) {
      continue;
    }
    bool_vars_.push_back(v);
    if (theory_manager_ == nullptr) continue;
    const std::size_t first = theory_terminals_.size();
    collect_terminals(atom, 2, true, seen_atoms, theory_terminals_);
    collect_transcendentals(atom, seen_transcendentals);
    // An argument of an application that is itself an interpreted term (a
    // sum, a rounding) is an interface term: the theories agreed on its
    // value, and congruence needs that value before any other application
    // of the function is given one. Left to be evaluated later, its value
    // could come only after an application with an equal argument had taken
    // a value of its own.
    const std::size_t last = theory_terminals_.size();
    for (std::size_t i = first; i < last; ++i) {
      const Term_* app = theory_terminals_[i];
      if (app->get_arity() == 0 || !tm.is_uninterpreted_function(app->get_symbol())) continue;
      for (std::size_t k = 0; k < app->get_arity(); ++k) {
        const Term_* a = app->get_child(k);
        if (a->get_arity() == 0 || TermManager::sort_of(a) == tm.bool_type) continue;
        const SymbolTag::tag tag = tm.get_tag(a->get_symbol());
        if (tag == SymbolTag::UNKNOWN || tag == SymbolTag::ITE) continue;  // collected above
        if (seen_arguments.insert(a).second) theory_terminals_.push_back(a);
      }
    }
  }
}

// ---- Stage 1 --------------------------------------------------------------------

void ModelStore::compute() {
  check_answerable();
  if (dpll_ == nullptr) throw error("the model's engines are gone");
  // Values read half way must never answer a query: the store goes back to
  // having none and keeps the reason. A stop is no reason: the next query
  // reads the engines again, the formulas included.
  try {
    do_compute();
  } catch (const TerminationTest::terminated&) {
    state_ = 0;
    formulas_.clear();
    throw;
  } catch (const std::bad_alloc&) {
    state_ = 0;
    unanswerable_ = "out of memory";
    throw;
  } catch (const std::exception& e) {
    state_ = 0;
    unanswerable_ = e.what()[0] != '\0' ? e.what() : "the model could not be built";
    throw;
  }
}

void ModelStore::do_compute() {
  state_ = 1;
  values_.clear();
  atom_values_.clear();
  rewrites_.clear();
  bool_vars_.clear();
  theory_terminals_.clear();
  find_terminals();
  const TermManager& tm = *term_manager_;
  for (int v : bool_vars_) {
    poll();
    const lbool value = dpll_->get_model_value(v);
    if (value == l_Undef) continue;
    const Term_* atom = dpll_->var_term(v);
    const bool holds = value == l_True;
    const Term_* b = holds ? tm.true_term : tm.false_term;
    const bool constant = atom->get_arity() == 0 && tm.is_constant(atom->get_symbol());
    if (theory_manager_ == nullptr || constant) set_value(atom, b);
    if (logging(4)) {
      log(4) << "DPLL MODEL: " << outshallowterm(&tm, atom) << ' ' << outshallowterm(&tm, b)
             << endlog;
    }
    if (theory_manager_ == nullptr) continue;
    if (!constant && polarity_checker_ != nullptr) {
      // The assignments pure-literal filtering withholds from the theories
      // constrain nothing here either.
      const Polarity p = (*polarity_checker_)(atom);
      if ((p == POLARITY_POSITIVE && !holds) || (p == POLARITY_NEGATIVE && holds)) continue;
    }
    atom_values_.push_back({atom, nullptr, holds});
  }
  if (theory_manager_ == nullptr) return;
  for (const Term_* t : theory_terminals_) {
    poll();
    const Term_* v = theory_manager_->get_model_value(t);
    atom_values_.push_back({t, v, true});
    if (t->get_arity() == 0 && tm.is_constant(t->get_symbol()) && v != nullptr &&
        is_good_model_value(v)) {
      set_value(t, v);
    }
  }
  if (rewrite_stack_ != nullptr) {
    for (RewriteStep* step : *rewrite_stack_) {
      if (step->is_active()) rewrites_.push_back({step->src(), step->dst(), step->is_adhoc()});
    }
  }
}

// ---- Stage 2 --------------------------------------------------------------------

void ModelStore::init_aux_structures() {
  if (!with_theories_) return;
  euf_ = new euf::Solver(term_manager_);
  euf_->deduction_level = 0;
  // A stop drops this engine (compute_full_or_roll_back), so it may come
  // while a deep term's nodes are built.
  euf_->set_build_poll(termination_test_);
  root_selector_ = new ModelRootSelector(term_manager_, euf_);
  euf_->root_selector = root_selector_;
  register_ad_hoc_rules();
}

void ModelStore::test_init_aux_structures() {
  init_aux_structures();
  state_ = 2;
}

void ModelStore::register_ad_hoc_rule(SymbolTag::tag tag, adhoccalculator::AdHocCalculator* c) {
  if (adhoc_rules_.find(static_cast<int>(tag)) != adhoc_rules_.end()) {
    delete c;
    throw Exception("AdHoc calculations for " + SymbolTag::to_str(tag) + " already registered",
                    true);
  }
  adhoc_rules_[static_cast<int>(tag)] = c;
}

void ModelStore::register_ad_hoc_rules() {
  for (const adhoccalculator::CalculatorEntry& e : adhoccalculator::calculator_table()) {
    register_ad_hoc_rule(e.tag, e.make(term_manager_, this, free_coder_));
  }
}

void ModelStore::add_model_constraint(const Term_* atom, bool polarity) {
  tell(atom);
  euf_->push_constraint(atom, polarity);
  if (euf_->check()) return;
  std::vector<const Term_*> conflict;
  bool negate_first = false;
  zelk::proof::Proof* p = euf_->get_conflict(conflict, negate_first);
  (void)p;
  if (negate_first && !conflict.empty()) conflict[0] = term_manager_->make_not(conflict[0]);
  // The conflict helps whoever debugs the engines; the caller only learns the
  // model is invalid, and its standard output stays its own.
  if (logging(2)) {
    log(2) << "model constraint conflict:" << endlog;
    for (const Term_* t : conflict) log(2) << "  " << outterm(term_manager_, t) << endlog;
  }
  throw error("Invalid model");
}

void ModelStore::compute_full() {
  state_ = 2;
  init_aux_structures();
  TermManager& tm = *term_manager_;
  for (const ModelData& d : atom_values_) {
    if (d.value == nullptr) {
      add_model_constraint(d.term, d.flag);
    } else if (d.value == d.term) {
      if (!known(d.term)) {
        if (logging(4)) log(4) << "Unassigned: " << outterm(&tm, d.term) << endlog;
        tell(d.term);
      }
    } else {
      const Term_* e = make_interface_equality(&tm, d.term, d.value);
      if (logging(4)) log(4) << "THEORY MODEL: " << outterm(&tm, e) << endlog;
      add_model_constraint(e, d.flag);
    }
  }
  atom_values_.clear();
  int counter = 0;
  std::vector<const Term_*> reps;
  euf_->get_all_representatives(reps);
  model_sort(reps);
  for (const Term_* r : reps) get_normalized(r, false);
  while (!rewrites_.empty()) {
    const ModelData d = rewrites_.back();
    rewrites_.pop_back();
    const Term_* src = d.term;
    const Term_* dst = d.value;
    if (d.flag) {
      const Term_* n = get_normalized(src, false);
      if (!is_good_model_value(n)) {
        int fresh = 0;
        assign_free_constants(src, &fresh);
        n = get_normalized(src, false);
      }
      const Term_* m = get_normalized(dst, false);
      if (n != m) {
        adhoccalculator::AdHocCalculator* c = ad_hoc_rule(tm.get_tag(dst->get_symbol()));
        if (c == nullptr) throw error("Invalid model");
        (*c)(dst, n);
      }
      continue;
    }
    if (logging(4)) {
      log(4) << "Working reversing top: " << outshallowterm(&tm, src)
             << " <== " << outshallowterm(&tm, dst) << endlog;
    }
    const Term_* m = get_normalized(dst, false);
    if (TermManager::sort_of(src) != tm.bool_type) {
      // For an array of arrays the free constants are those of dst itself:
      // its evaluation may have dropped some (a write overwritten at the
      // same index leaves no trace of the first element), while the class
      // of dst, which evaluation goes through, still holds them. Valued
      // from the evaluated term alone, dst stayed without a value and took
      // a constant array that contradicts its writes, which no check sees
      // (values of arrays of arrays are not compared as terms).
      if (!is_good_model_value(m)) {
        const Type* element = nullptr;
        const bool nested = tm.is_array_type(TermManager::sort_of(dst), nullptr, &element) &&
                            tm.is_array_type(element, nullptr, nullptr);
        m = assign_free_constants(nested ? dst : m, &counter);
      }
      const Term_* e = make_interface_equality(&tm, src, m);
      if (logging(4)) log(4) << "REWRITE: " << outterm(&tm, e) << endlog;
      add_model_constraint(e, true);
    } else if (is_bool_constant(src)) {
      set_value(src, is_good_model_value(m) ? m : assign_free_constants(m, &counter));
    } else {
      if (logging(4)) {
        log(4) << "REWRITE: " << outterm(&tm, src) << " --> " << outshallowterm(&tm, m) << endlog;
      }
      tell(src);
      if (m == tm.true_term) {
        add_model_constraint(src, true);
      } else if (m == tm.false_term) {
        add_model_constraint(src, false);
      }
    }
  }
  if (!euf_->check()) throw error("Invalid model");
  model_sort(terminals_);
  for (const Term_* t : terminals_) {
    const Term_* n = get_normalized(t, false);
    if (is_bool_constant(t)) {
      if (values_.find(t) == values_.end() && !is_good_model_value(n)) {
        set_value(t, assign_free_constants(n, &counter));
      }
    } else {
      tell(t);
    }
  }
  reps.clear();
  euf_->get_all_representatives(reps);
  model_sort(reps);
  // Arrays last: a class holding a write chain over a constant array (an
  // array engine's value) takes that chain's value, which needs the values
  // of its indices and elements first; a default constant array given to
  // such a class would contradict the chain, and so would one given to a
  // class whose reads already have values of their own. A class with a
  // read of an array that has a value, or that a member will settle, waits
  // for that value and takes the element the read finds: a value of its
  // own, chosen first, could differ from it.
  //
  // Waiting spreads through congruence: an application whose class has no
  // value may meet another application of its function once a waiting read
  // has its value (q(0) and q(read(b, 6)) when the read turns out 0), so a
  // class with a member whose function is applied to a waiting class waits
  // as well; given a value first, it could contradict that application.
  const hsh::HashSet<const Term_*> settled = arrays_settled_by_members(reps);
  std::vector<const Term_*> open;  // the classes without value, model order
  std::vector<std::vector<const Term_*>> open_members;
  for (const Term_* r : reps) {
    if (tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) continue;
    if (is_good_model_value(get_normalized(r, false))) continue;
    open.push_back(r);
    open_members.emplace_back();
    euf_->get_congruence_class(r, open_members.back());
  }
  std::vector<bool> waits(open.size(), false);
  hsh::HashSet<const Term_*> waiting_reps;
  hsh::HashSet<const Symbol*> reaching;  // functions applied to a waiting class
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (waits[i]) continue;
      for (const Term_* m : open_members[i]) {
        const bool read_of_settled = tm.get_tag(m->get_symbol()) == SymbolTag::ARRAY_READ &&
                                     settled.find(m->get_child(0)) != settled.end();
        if (!read_of_settled && reaching.find(m->get_symbol()) == reaching.end()) continue;
        waits[i] = true;
        waiting_reps.insert(open[i]);
        changed = true;
        break;
      }
    }
    if (!changed) break;
    // Every application with an argument in a waiting class: its function
    // may reach the waiting classes by congruence.
    for (const Term_* r : reps) {
      std::vector<const Term_*> members;
      euf_->get_congruence_class(r, members);
      for (const Term_* m : members) {
        if (reaching.find(m->get_symbol()) != reaching.end()) continue;
        for (std::size_t k = 0; k < m->get_arity(); ++k) {
          const Term_* a = m->get_child(k);
          if (known(a) && waiting_reps.find(rep(a)) != waiting_reps.end()) {
            reaching.insert(m->get_symbol());
            break;
          }
        }
      }
    }
  }
  // The indices of the engines' write chains take their values in their
  // chain first, apart from the chain's other indices and from the modes
  // read through it: chosen as bare classes, a sort with few values may
  // hand one the value of a mode whose read the chain keeps different.
  {
    std::vector<const Term_*> chain_members;
    for (const Term_* r : reps) {
      if (!tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) continue;
      if (is_good_model_value(get_normalized(r, false))) continue;
      value_const_chain(r, &counter, true, chain_members, true);
    }
  }
  std::vector<const Term_*> waiting;
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (waits[i]) {
      waiting.push_back(open[i]);
      continue;
    }
    const Term_* n = get_normalized(open[i], false);
    if (is_good_model_value(n)) continue;
    // Unspecified results inside the class's term (floating point, a
    // bit-vector division by zero left open) are chosen by their own rules
    // first (the minimum of two zeros is a zero), and the term folds over
    // them: a value chosen for the whole term could differ from the one its
    // parts give it where it is evaluated.
    std::vector<const Term_*> parts;
    {
      hsh::HashSet<const Term_*> seen;
      collect_terminals(n, 4, false, seen, parts);
    }
    for (const Term_* p : parts) {
      if (may_be_unspecified(p)) counter = value_unspecified(p, counter, true);
    }
    n = get_normalized(open[i], false);
    if (is_good_model_value(n)) continue;
    counter = set_abstract_model_value(n, counter, true);
  }
  counter = value_array_classes(counter, waiting);
}

// The members of the array classes among `reps` whose values are known or
// follow from a member: a class with a value, or with a write chain over a
// constant array, or with a write over such a class.
hsh::HashSet<const Term_*> ModelStore::arrays_settled_by_members(
    const std::vector<const Term_*>& reps) {
  TermManager& tm = *term_manager_;
  // Whether a write chain ends in a constant array, per write; a chain
  // shared by many writes is walked once.
  hsh::HashMap<const Term_*, bool> over_const;
  std::vector<const Term_*> chain;
  auto ends_in_const = [&](const Term_* w) {
    chain.clear();
    bool found = false;
    const Term_* c = w;
    for (;;) {
      auto it = over_const.find(c);
      if (it != over_const.end()) {
        found = it->second;
        break;
      }
      if (tm.get_tag(c->get_symbol()) != SymbolTag::ARRAY_WRITE) {
        found = tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_CONST;
        break;
      }
      chain.push_back(c);
      c = c->get_child(0);
    }
    for (const Term_* x : chain) over_const[x] = found;
    return found;
  };
  std::vector<std::vector<const Term_*>> classes;
  std::vector<bool> is_settled;
  hsh::HashSet<const Term_*> settled;
  for (const Term_* r : reps) {
    if (!tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) continue;
    classes.emplace_back();
    euf_->get_congruence_class(r, classes.back());
    bool known_now = is_good_model_value(get_normalized(r, false));
    for (const Term_* m : classes.back()) {
      const SymbolTag::tag tag = tm.get_tag(m->get_symbol());
      known_now = known_now || tag == SymbolTag::ARRAY_CONST ||
                  (tag == SymbolTag::ARRAY_WRITE && ends_in_const(m));
    }
    is_settled.push_back(known_now);
    if (known_now) {
      for (const Term_* m : classes.back()) settled.insert(m);
    }
  }
  // Writes over settled classes settle theirs, until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      if (is_settled[i]) continue;
      for (const Term_* m : classes[i]) {
        if (tm.get_tag(m->get_symbol()) != SymbolTag::ARRAY_WRITE ||
            settled.find(m->get_child(0)) == settled.end()) {
          continue;
        }
        is_settled[i] = true;
        for (const Term_* x : classes[i]) settled.insert(x);
        changed = true;
        break;
      }
    }
  }
  return settled;
}

// Every non-array class but the waiting reads has its value. The array
// classes without one get theirs here: from a member whose arguments have
// values when there is one, else consistent with the reads that reach them
// (a read read(x, k) reaches x's class, and through a member write(b, j, e)
// of a class also b's class when j's value differs from k's). A waiting
// read takes its array's element once its array and index have values.
int ModelStore::value_array_classes(int counter, const std::vector<const Term_*>& waiting) {
  TermManager& tm = *term_manager_;
  std::vector<const Term_*> reps;
  euf_->get_all_representatives(reps);
  model_sort(reps);
  std::vector<const Term_*> left;
  std::vector<const Term_*> reads;
  std::vector<const Term_*> members;
  for (const Term_* r : reps) {
    if (!tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) continue;
    if (!is_good_model_value(get_normalized(r, false))) left.push_back(r);
  }
  if (left.empty() && waiting.empty()) return counter;
  // Evaluation may have merged classes: the representatives are taken anew.
  reps.clear();
  euf_->get_all_representatives(reps);
  model_sort(reps);
  left.clear();
  for (const Term_* r : reps) {
    class_members_of_kind(r, SymbolTag::ARRAY_READ, members);
    reads.insert(reads.end(), members.begin(), members.end());
    if (!tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) continue;
    if (!is_good_model_value(rep(r))) left.push_back(r);
  }
  std::vector<TermValue> own;
  std::vector<bool> done(left.size(), false);
  std::size_t remaining = left.size();
  std::vector<bool> read_done(waiting.size(), false);
  std::size_t reads_remaining = waiting.size();
  while (remaining > 0 || reads_remaining > 0) {
    // Classes that a member's value settles: a write chain over a constant
    // array, or a write over a class that has its value now. (A class with
    // a value is represented by it.)
    bool progress = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (done[i]) continue;
      if (!is_good_model_value(rep(left[i]))) {
        const Term_* v = array_class_value(left[i], members, false);
        if (v == nullptr) continue;
        if (!is_good_model_value(rep(left[i]))) {
          add_model_constraint(make_interface_equality(&tm, left[i], v), true);
        }
      }
      done[i] = true;
      --remaining;
      progress = true;
    }
    // Waiting reads whose array and index have values read the element (a
    // read of the values is congruent with the member).
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (read_done[i]) continue;
      if (!is_good_model_value(rep(waiting[i]))) {
        class_members_of_kind(waiting[i], SymbolTag::ARRAY_READ, members);
        for (const Term_* m : members) {
          const Term_* a = rep(m->get_child(0));
          const Term_* k = rep(m->get_child(1));
          if (!is_good_model_value(a) || !is_good_model_value(k)) continue;
          get_normalized(tm.make_array_read(a, k), false);
          break;
        }
        if (!is_good_model_value(rep(waiting[i]))) continue;
      }
      read_done[i] = true;
      --reads_remaining;
      progress = true;
    }
    if (progress) continue;
    // Before anything is chosen: whatever evaluation settles now.
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (done[i]) continue;
      if (!is_good_model_value(get_normalized(left[i], false))) {
        const Term_* v = array_class_value(left[i], members, true);
        if (v == nullptr) continue;
        add_model_constraint(make_interface_equality(&tm, left[i], v), true);
      }
      done[i] = true;
      --remaining;
      progress = true;
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (read_done[i] || !is_good_model_value(get_normalized(waiting[i], false))) continue;
      read_done[i] = true;
      --reads_remaining;
      progress = true;
    }
    if (progress) continue;
    if (remaining == 0) {
      // Only reads whose arrays' values do not name them are left: the
      // first takes an abstract value.
      std::size_t first = 0;
      while (read_done[first]) ++first;
      counter = set_abstract_model_value(get_normalized(waiting[first], false), counter, true);
      read_done[first] = true;
      --reads_remaining;
      continue;
    }
    // None: the first class (model order) holding a write chain over a
    // constant array takes it, its indices and elements without values
    // (reads of classes that wait in turn) given ones first.
    bool chained = false;
    for (std::size_t i = 0; i < left.size() && !chained; ++i) {
      if (done[i]) continue;
      const Term_* v = value_const_chain(left[i], &counter, true, members);
      if (v == nullptr) continue;
      if (!is_good_model_value(get_normalized(left[i], false))) {
        add_model_constraint(make_interface_equality(&tm, left[i], v), true);
      }
      done[i] = true;
      --remaining;
      chained = true;
    }
    if (chained) continue;
    // Else the first class (model order) that writes over no other class
    // still without a value gets the values of its reads over a default of
    // its own; then classes written over it settle by their members.
    std::size_t pick = left.size();
    for (std::size_t i = 0; i < left.size() && pick == left.size(); ++i) {
      if (done[i]) continue;
      members.clear();
      euf_->get_congruence_class(left[i], members);
      bool over_open = false;
      for (const Term_* m : members) {
        if (tm.get_tag(m->get_symbol()) != SymbolTag::ARRAY_WRITE) continue;
        const Term_* b = rep(m->get_child(0));
        if (b != rep(left[i]) && !is_good_model_value(get_normalized(b, false))) over_open = true;
      }
      if (over_open) continue;
      pick = i;
      break;
    }
    std::size_t first = 0;
    while (done[first]) ++first;
    if (pick == left.size()) pick = first;
    reads_reaching(left[pick], reads, own);
    counter = value_from_reads(left[pick], own, counter);
    done[pick] = true;
    --remaining;
  }
  return counter;
}

const Term_* ModelStore::class_value(const Term_* t, bool evaluate) {
  const Term_* r = rep(t);
  return is_good_model_value(r) || !evaluate ? r : get_normalized(t, false);
}

void ModelStore::class_members_of_kind(const Term_* r, SymbolTag::tag tag,
                                       std::vector<const Term_*>& out) {
  out.clear();
  euf_->get_congruence_class(r, out);
  const TermManager& tm = *term_manager_;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&tm, tag](const Term_* m) { return tm.get_tag(m->get_symbol()) != tag; }),
            out.end());
  std::sort(out.begin(), out.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
}

// The (index, element) values of the reads with values that reach r's
// class, in the order of `reads`.
void ModelStore::reads_reaching(const Term_* r, const std::vector<const Term_*>& reads,
                                std::vector<TermValue>& out) {
  TermManager& tm = *term_manager_;
  out.clear();
  const Term_* target = rep(r);
  hsh::HashSet<const Term_*> visited;
  std::vector<const Term_*> todo;
  std::vector<const Term_*> members;
  for (const Term_* read : reads) {
    const Term_* k = get_normalized(read->get_child(1), false);
    const Term_* v = get_normalized(read, false);
    if (!is_good_model_value(k) || !is_good_model_value(v)) continue;
    visited.clear();
    todo.assign(1, rep(read->get_child(0)));
    bool reaches = false;
    while (!todo.empty() && !reaches) {
      const Term_* c = todo.back();
      todo.pop_back();
      if (!visited.insert(c).second) continue;
      if (c == target) {
        reaches = true;
        break;
      }
      members.clear();
      euf_->get_congruence_class(c, members);
      model_sort(members);
      for (const Term_* m : members) {
        if (tm.get_tag(m->get_symbol()) != SymbolTag::ARRAY_WRITE) continue;
        const Term_* j = get_normalized(m->get_child(1), false);
        if (!is_good_model_value(j) || termsimpl::same_value(&tm, j, k) != tm.false_term) {
          continue;
        }
        todo.push_back(rep(m->get_child(0)));
      }
    }
    if (reaches) out.push_back({k, v});
  }
}

// The value of the first member of r's class, in model order, that is a
// write whose arguments have values (a write chain over a constant array,
// or a write over a class valued before), else of a constant array whose
// element has one; null when there is none.
const Term_* ModelStore::array_class_value(const Term_* r, std::vector<const Term_*>& members,
                                           bool evaluate) {
  TermManager& tm = *term_manager_;
  if (!tm.is_array_type(TermManager::sort_of(r), nullptr, nullptr)) return nullptr;
  class_members_of_kind(r, SymbolTag::ARRAY_WRITE, members);
  for (const Term_* m : members) {
    const Term_* v = write_value(m, evaluate);
    if (v != nullptr) return v;
  }
  // A constant array in the class fixes it once its element has a value
  // (a constant array of a variable's value, say).
  class_members_of_kind(r, SymbolTag::ARRAY_CONST, members);
  for (const Term_* m : members) {
    const Term_* d = class_value(m->get_child(0), evaluate);
    if (!is_good_model_value(d)) continue;
    const Term_* v = tm.make_array_const(TermManager::sort_of(m), d);
    if (is_good_model_value(v)) return v;
  }
  return nullptr;
}

// A base is evaluated through its class, whose representative may be
// another member without a value yet (the engines give one chain as the
// value of several arrays): such a base that is itself a write or a
// constant array is then built from its own arguments, level by level, and
// each level built is equated with its value.
const Term_* ModelStore::write_value(const Term_* m, bool evaluate) {
  TermManager& tm = *term_manager_;
  // The writes from m down, each with its index's and element's values.
  struct Level {
    const Term_* write;
    const Term_* index;
    const Term_* element;
  };
  std::vector<Level> levels;
  const Term_* v = nullptr;
  const Term_* bottom = nullptr;  // a constant array valued here
  for (const Term_* c = m; v == nullptr;) {
    const Term_* j = class_value(c->get_child(1), evaluate);
    if (!is_good_model_value(j)) return nullptr;
    const Term_* e = class_value(c->get_child(2), evaluate);
    if (!is_good_model_value(e)) return nullptr;
    levels.push_back({c, j, e});
    const Term_* b = c->get_child(0);
    const Term_* n = class_value(b, evaluate);
    const SymbolTag::tag tag = tm.get_tag(b->get_symbol());
    if (is_good_model_value(n)) {
      v = n;
    } else if (tag == SymbolTag::ARRAY_CONST) {
      const Term_* d = class_value(b->get_child(0), evaluate);
      if (!is_good_model_value(d)) return nullptr;
      v = tm.make_array_const(TermManager::sort_of(b), d);
      if (!is_good_model_value(v)) return nullptr;
      bottom = b;
    } else if (tag == SymbolTag::ARRAY_WRITE) {
      c = b;
    } else {
      return nullptr;
    }
  }
  if (bottom != nullptr) add_model_constraint(make_interface_equality(&tm, bottom, v), true);
  std::vector<const Term_*> values(levels.size());
  {
    // Built in the form evaluation gives array values.
    ModelTermSimplifier canonical(this);
    for (std::size_t k = levels.size(); k-- > 0;) {
      v = tm.make_array_write(v, levels[k].index, levels[k].element);
      if (!is_good_model_value(v)) return nullptr;
      values[k] = v;
    }
  }
  for (std::size_t k = levels.size(); k-- > 1;) {
    if (is_good_model_value(get_normalized(levels[k].write, false))) continue;
    add_model_constraint(make_interface_equality(&tm, levels[k].write, values[k]), true);
  }
  return values[0];
}

// A write chain over a fresh default constant array holding `reads` (first
// value per index), asserted as r's value.
int ModelStore::value_from_reads(const Term_* r, const std::vector<TermValue>& reads,
                                 int counter) {
  TermManager& tm = *term_manager_;
  const Term_* v = default_array(r, &counter, true);
  hsh::HashSet<const Term_*> indices;
  {
    ModelTermSimplifier canonical(this);
    for (const auto& [k, e] : reads) {
      if (!indices.insert(k).second) continue;
      v = tm.make_array_write(v, k, e);
    }
  }
  add_model_constraint(make_interface_equality(&tm, r, v), true);
  return counter;
}

void ModelStore::check_compute_full() {
  if (state_ != 1) return;
  // A build that fails half way leaves some values stored and others not;
  // answering from them could contradict the formula, so the store keeps
  // the failure and raises it at every later query.
  try {
    compute_full_or_roll_back();
  } catch (const TerminationTest::terminated&) {
    throw;
  } catch (const std::bad_alloc&) {
    unanswerable_ = "out of memory";
    throw;
  } catch (const std::exception& e) {
    unanswerable_ = e.what()[0] != '\0' ? e.what() : "the model could not be built";
    throw;
  }
}

void ModelStore::compute_full_or_roll_back() {
  // What stage 1 left, for a stop half way: the store goes back to it, and
  // the next query builds stage 2 from the start.
  const std::vector<ModelData> atom_values = atom_values_;
  const std::vector<ModelData> rewrites = rewrites_;
  const hsh::HashMap<const Term_*, const Term_*> values = values_;
  try {
    compute_full();
    if (!debug_check()) throw error("Invalid model");
  } catch (const TerminationTest::terminated&) {
    drop_private_engine();
    atom_values_ = atom_values;
    rewrites_ = rewrites;
    values_ = values;
    ++bool_values_set_;
    abstract_values_.clear();
    norm_cache_.clear();
    norm_stamp_ = NormStamp();
    on_path_.clear();
    self_values_.clear();
    state_ = 1;
    throw;
  }
}

bool ModelStore::debug_check() {
  check_compute_full();
  TermManager& tm = *term_manager_;
  std::vector<const Term_*> stack;
  for (const Term_* f : formulas_) {
    f = normalize(f);
    stack.clear();
    stack.push_back(f);
    while (!stack.empty()) {
      const Term_* c = stack.back();
      stack.pop_back();
      if (c->get_symbol() == tm.and_symbol) {
        for (std::size_t i = 0; i < c->get_arity(); ++i) stack.push_back(c->get_child(i));
        continue;
      }
      const Term_* v = get_normalized(c, false);
      if (v == tm.true_term) continue;
      if (logging(2) && logger_->section_enabled("MODELSTORE")) {
        logger_->get_stream().flush();
        dump_congruence_classes();
      }
      if (logging(2)) log(2) << "Not satsfied: " << outshallowterm(&tm, v) << endlog;
      return false;
    }
  }
  return true;
}

void ModelStore::dump_congruence_classes(std::ostream&) {}

void ModelStore::dump_congruence_classes() { dump_congruence_classes(logger_->get_stream()); }

}  // namespace zelk
