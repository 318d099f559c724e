// The check road of the environment: sending the assertion stack down
// through preprocessing into the SAT engine, backtrack points in both forms,
// the checks, all-SAT enumeration, preferred branching and statistics.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "solver/dpll/dpll_clause_sink.hpp"
#include "solver/api/environment.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/cnf_generator.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/api/ties_away_relaxation.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/preprocessing/nnf_generator.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/preprocessing/symmetry_breaker.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/refutations/unsatcore.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/smtlib/apitracer.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

// Type checking is off while the environment decides (the road builds only
// well-typed terms) and comes back as it was on every way out.
class EnvTypecheckOff {
 public:
  explicit EnvTypecheckOff(TermManager* tm) : tm_(tm), saved_(tm->typecheck_enabled) {
    tm_->typecheck_enabled = false;
  }
  ~EnvTypecheckOff() { tm_->typecheck_enabled = saved_; }
  EnvTypecheckOff(const EnvTypecheckOff&) = delete;
  EnvTypecheckOff& operator=(const EnvTypecheckOff&) = delete;

 private:
  TermManager* tm_;
  bool saved_;
};

// Applications of uninterpreted functions with Boolean arguments (allowed by
// "allow_bool_function_args") split on each such argument:
// f(..., b, ...) becomes ite(b, f(..., true, ...), f(..., false, ...)).
// The equality engine knows nothing of truth values, so two arguments true
// together would otherwise never make their applications equal; after the
// split only the two truth constants remain as arguments, and congruence over
// them is plain congruence over terms. Array reads and writes over a Boolean
// index split on the index the same way, and writes and constant arrays of
// Boolean elements on the element.
class BoolArgumentSplitter {
 public:
  explicit BoolArgumentSplitter(TermManager* tm) : tm_(tm) {}

  const Term_* operator()(const Term_* root) {
    std::vector<std::pair<const Term_*, bool>> stack{{root, false}};
    while (!stack.empty()) {
      auto [t, expanded] = stack.back();
      if (done_.find(t) != done_.end()) {
        stack.pop_back();
        continue;
      }
      if (!expanded) {
        stack.back().second = true;
        for (std::size_t i = 0; i < t->get_arity(); ++i) {
          if (done_.find(t->get_child(i)) == done_.end()) stack.emplace_back(t->get_child(i), false);
        }
        continue;
      }
      stack.pop_back();
      std::vector<const Term_*> args;
      args.reserve(t->get_arity());
      bool changed = false;
      for (std::size_t i = 0; i < t->get_arity(); ++i) {
        args.push_back(done_[t->get_child(i)]);
        changed = changed || args.back() != t->get_child(i);
      }
      const Term_* r = changed ? tm_->make_term(t->get_symbol(), args) : t;
      const Type* index = nullptr;
      const Type* element = nullptr;
      if (tm_->is_uninterpreted_function(t->get_symbol())) {
        r = split(t->get_symbol(), args, 0);
      } else if (tm_->is_array_read(t->get_symbol(), &index, &element) &&
                 index == tm_->bool_type) {
        // A Boolean index is an argument like any other: the array engine
        // compares indices by equality, which knows nothing of truth values.
        r = split(t->get_symbol(), args, 1, 2);
      } else if (tm_->is_array_write(t->get_symbol(), &index, &element) &&
                 (index == tm_->bool_type || element == tm_->bool_type)) {
        // A stored truth value too: the array engines' lemmas then speak of
        // the truth constants and of reads, never of a formula or a constant
        // the preprocessing may have replaced.
        r = split(t->get_symbol(), args, 1, 3);
      } else if (tm_->is_array_const(t->get_symbol(), &index, &element) &&
                 element == tm_->bool_type) {
        r = split(t->get_symbol(), args, 0, 1);
      }
      done_[t] = r;
    }
    return done_[root];
  }

 private:
  bool is_truth(const Term_* a) const { return a == tm_->true_term || a == tm_->false_term; }

  // The application with the Boolean arguments from position i on split.
  // Only positions before `end` are split (an array's index and stored
  // element, never its base).
  const Term_* split(const Symbol* f, std::vector<const Term_*>& args, std::size_t i,
                     std::size_t end = SIZE_MAX) {
    end = std::min(end, args.size());
    for (; i < end; ++i) {
      if (TermManager::sort_of(args[i]) == tm_->bool_type && !is_truth(args[i])) break;
    }
    if (i == end) return tm_->make_term(f, args);
    const Term_* c = args[i];
    args[i] = tm_->true_term;
    const Term_* when_true = split(f, args, i + 1, end);
    args[i] = tm_->false_term;
    const Term_* when_false = split(f, args, i + 1, end);
    args[i] = c;
    if (TermManager::sort_of(when_true) == tm_->bool_type) {
      const Term_* otherwise = tm_->make_and(tm_->make_not(c), when_false);
      return tm_->make_or(tm_->make_and(c, when_true), otherwise);
    }
    return tm_->make_term_ite(c, when_true, when_false);
  }

  TermManager* tm_;
  hsh::HashMap<const Term_*, const Term_*> done_;
};

}  // namespace

// ---- Helpers ---------------------------------------------------------------------

int Environment::current_depth() const {
  return shallow() ? static_cast<int>(shallow_labels_.size()) : dpll_->num_backtrack_points();
}

void Environment::shallow_assumptions(std::vector<dpll::Lit>& out) const {
  if (!shallow()) return;
  for (const Term_* label : shallow_labels_) {
    out.push_back(dpll::mk_lit(dpll_->proxy_for_term(label), true));
  }
}

bool Environment::is_bool_constant(const Term_* t) const {
  return t->get_arity() == 0 && TermManager::sort_of(t) == term_manager_->bool_type &&
         term_manager_->is_constant(t->get_symbol());
}

void Environment::clear_answer() {
  drop_certificates();
  last_result_ = -1;
  unknown_reason_.clear();
  collected_certificates_ = 0;
}

void Environment::drop_certificates() {
  release_itp_proof();
  unsat_assumptions_.clear();
  unsat_assumption_atoms_.clear();
  core_answer_ = false;
  assumptions_answer_ = false;
  if (classifier_ != nullptr) classifier_->clear_assumption_atoms();
}

void Environment::settle_answer_without_certificates(int answer) {
  drop_certificates();
  last_result_ = answer;
  // What a collection took belonged to the answer before this one, which
  // has none to give: its certificates are refused as any such answer's.
  collected_certificates_ = 0;
}

void Environment::send_definition(const Term_* f) {
  if (f == term_manager_->true_term) return;
  // Definitions of terms outside the formulas (an assumption's div, ite,
  // to_int, ...) go to the current interpolation group like an assertion;
  // without one the classifier would refuse their first atom by number.
  if (classifier_ != nullptr && classifier_->get_current_group() < 0) {
    throw error("Interpolation enabled, but no interpolation group set");
  }
  if (f == term_manager_->false_term) {
    note_false_formula();
    unsat_depth_ = current_depth();
    return;
  }
  (*cnf_generator_)(f);
}

void Environment::restore_substitution(const Term_* t, std::vector<const Term_*>* extra) {
  if (toplevel_propagator_ == nullptr) return;
  const Term_* s = toplevel_propagator_->get_substitution(t);
  if (s == nullptr) return;
  const Term_* iff = term_manager_->make_iff(t, s);
  if (iff == term_manager_->true_term) return;
  // Without a list for them, the encoder's side constraints are conjoined.
  send_definition(extra != nullptr ? constraint_encoder_->encode(iff, extra)
                                   : (*constraint_encoder_)(iff));
}

void Environment::pin_atom(const Term_* atom) {
  if (free_coder_ == nullptr || !is_bool_constant(atom)) return;
  // A session over the bare constant makes it appear, so no later formula
  // treats it as a free input, and hands back the constraints of earlier
  // replacements that counted on it being free.
  free_coder_->open_session();
  (*free_coder_)(atom);
  const Term_* restored = nullptr;
  free_coder_->close_session(restored);
  if (restored == term_manager_->true_term) return;
  if (normalizer_ != nullptr) restored = (*normalizer_)(restored);
  restored = (*constraint_encoder_)(restored);
  polarity_checker_->add_formula(restored);
  send_definition(restored);
}

// ---- Sending the stack down ------------------------------------------------------

void Environment::do_assert_stack() {
  const bool conjoin =
      !config_.interpolation && config_.unsat_core_generation == 0 && !config_.proof_generation;
  const Term_* pending = nullptr;
  size_t pending_from = 0;
  // Where the entries being sent start, while a formula is on the road.
  size_t sending_from = SIZE_MAX;
  // Each formula goes down in its own group; the group the caller set is
  // the one the next assertion (and any definition sent for an
  // assumption) belongs to, whatever went down before it.
  struct GroupKept {
    itp::AtomClassifier* classifier;
    int group;
    ~GroupKept() {
      if (classifier != nullptr) classifier->set_current_group(group);
    }
  } kept{classifier_.get(), classifier_ != nullptr ? classifier_->get_current_group() : -1};
  try {
    for (size_t i = asserted_count_; i < assertion_stack_.size(); ++i) {
      // Many formulas cost their conjunction and their roads before any
      // search: the stop is heard per formula.
      if (termination_test_ != nullptr) (*termination_test_)();
      asserted_count_ = i + 1;
      const Term_* f = assertion_stack_[i];
      if (f == nullptr) {
        if (conjoin && pending != nullptr) {
          sending_from = pending_from;
          do_assert_formula(pending, true);
          sending_from = SIZE_MAX;
          pending = nullptr;
        }
        do_push_backtrack_point();
      } else if (!conjoin) {
        sending_from = i;
        if (classifier_ != nullptr)
          classifier_->set_current_group(i < assertion_groups_.size() ? assertion_groups_[i] : -1);
        do_assert_formula(f, true);
        sending_from = SIZE_MAX;
      } else if (pending == nullptr) {
        pending = f;
        pending_from = i;
      } else {
        pending = term_manager_->make_and(pending, f);
      }
    }
    if (pending != nullptr) {
      sending_from = pending_from;
      do_assert_formula(pending, true);
    }
  } catch (const TerminationTest::terminated&) {
    throw;  // the environment is rebuilt and sends everything again
  } catch (...) {
    // A formula whose road failed has not gone down: the next check sends
    // it (and what follows it) again rather than deciding without it.
    if (sending_from != SIZE_MAX) asserted_count_ = sending_from;
    throw;
  }
}

void Environment::do_assert_formula(const Term_* f, bool encode) {
  // The store sees the formula as asserted, also when it is not sent down.
  if (unsat_core_store_ != nullptr) f = unsat_core_store_->add_formula(f);
  if (unsat_depth_ != -1) return;
  if (config_.allow_bool_function_args) f = BoolArgumentSplitter(term_manager_)(f);
  if (shallow() && !shallow_labels_.empty()) {
    f = term_manager_->make_or(shallow_labels_.back(), f);
  }
  if (nnf_generator_ != nullptr) f = nnf_generator_->apply_partial(f);
  logger_("ENV") << loglevel(1) << "preprocessing..." << endlog;
  if (free_coder_ != nullptr) free_coder_->open_session();
  if (toplevel_propagator_ != nullptr) {
    logger_("ENV") << loglevel(2) << " propagating top-level information..." << flushlog;
    f = (*toplevel_propagator_)(f, config_.preprocessor.toplevel_propagation_limit);
    logger_("ENV") << loglevel(2) << "done" << endlog;
  }
  if (free_coder_ != nullptr) {
    logger_("ENV") << loglevel(2) << " propagating free inputs..." << flushlog;
    const Term_* g = (*free_coder_)(f);
    const Term_* restored = nullptr;
    free_coder_->close_session(restored);
    f = term_manager_->make_and(g, restored);
    logger_("ENV") << loglevel(2) << "done" << endlog;
  }
  if (normalizer_ != nullptr) {
    logger_("ENV") << loglevel(2) << " simplifying..." << flushlog;
    f = (*normalizer_)(f);
    logger_("ENV") << loglevel(2) << "done" << endlog;
  }
  if (encode) {
    logger_("ENV") << loglevel(2) << " constraint encoding..." << flushlog;
    f = (*constraint_encoder_)(f);
  }
  logger_("ENV") << loglevel(2) << "done" << endlog;
  polarity_checker_->add_formula(f);
  logger_("ENV") << loglevel(2) << "done" << endlog;
  if (f == term_manager_->false_term) {
    reset_model();
    note_false_formula();
    unsat_depth_ = current_depth();
    if (unsat_core_store_ != nullptr) unsat_core_store_->set_trivial_unsat_core();
    return;
  }
  if (f == term_manager_->true_term) return;
  reset_model();
  logger_("ENV") << loglevel(2) << " converting to cnf..." << flushlog;
  (*cnf_generator_)(f);
  logger_("ENV") << loglevel(2) << "done" << endlog;
}

// ---- Backtrack points ------------------------------------------------------------

void Environment::do_push_backtrack_point() {
  logger_("ENV") << loglevel(1) << "push" << endlog;
  if (shallow()) {
    const int label = do_push_shallow_backtrack_point();
    if (classifier_ != nullptr) classifier_->add_btpoint_atom(label);
    return;
  }
  rewrite_stack_->push_backtrack_point();
  if (toplevel_propagator_ != nullptr) toplevel_propagator_->push_backtrack_point();
  if (free_coder_ != nullptr) free_coder_->push_backtrack_point();
  polarity_checker_->push_backtrack_point();
  cnf_generator_->push_backtrack_point();
  const int label = dpll_->push_backtrack_point();
  if (classifier_ != nullptr) {
    classifier_->push_backtrack_point();
    classifier_->add_btpoint_atom(label);
  }
  if (unsat_core_store_ != nullptr) unsat_core_store_->push_backtrack_point();
}

int Environment::do_push_shallow_backtrack_point() {
  std::string name = ".btlabel" + std::to_string(label_counter_);
  ++label_counter_;
  const Term_* label = term_manager_->make_constant(
      declare_internal_symbol(term_manager_, name, term_manager_->bool_type));
  shallow_labels_.push_back(label);
  // The label must stay in every formula of its level: propagation may not
  // replace it by a value. (Free-input elimination leaves it alone: a
  // disjunction is replaced only when both its sides are free.)
  if (toplevel_propagator_ != nullptr) toplevel_propagator_->set_protected(label);
  int v = -1;
  dpll_->make_proxy(label, v);
  return v;
}

void Environment::do_pop_backtrack_point() {
  logger_("ENV") << loglevel(1) << "pop" << endlog;
  // Also refuses a stack without a marker, so the loop below meets one.
  if (num_markers_ == 0) throw error("no backtrack points to pop");
  for (;;) {
    const Term_* top = assertion_stack_.back();
    assertion_stack_.pop_back();
    --asserted_count_;
    if (top == nullptr) {
      --num_markers_;
      break;
    }
  }
  reset_model();
  if (shallow()) {
    do_pop_shallow_backtrack_point();
    constraint_encoder_->reset();
    if (unsat_depth_ == -1) drop_certificates();
    return;
  }
  release_itp_proof();
  if (classifier_ != nullptr) classifier_->pop_backtrack_point();
  dpll_->pop_backtrack_point();
  if (unsat_depth_ != -1 && unsat_depth_ > dpll_->num_backtrack_points()) unsat_depth_ = -1;
  if (unsat_depth_ == -1) {
    false_group_ = -1;
    unsat_by_enumeration_ = false;
  }
  constraint_encoder_->reset();
  rewrite_stack_->pop_backtrack_point();
  cnf_generator_->pop_backtrack_point();
  if (toplevel_propagator_ != nullptr) toplevel_propagator_->pop_backtrack_point();
  if (free_coder_ != nullptr) free_coder_->pop_backtrack_point();
  polarity_checker_->pop_backtrack_point();
  if (unsat_core_store_ != nullptr) unsat_core_store_->pop_backtrack_point();
  // An answer under assumptions, or one found above the level left, no
  // longer holds, and nor does anything it certified: the failed
  // assumptions need not contradict the formulas left.
  if (unsat_depth_ == -1) drop_certificates();
}

int Environment::do_pop_shallow_backtrack_point() {
  const Term_* label = shallow_labels_.back();
  shallow_labels_.pop_back();
  // The label's unit clause satisfies every clause of its level for good.
  clause_sink_->begin_clause(true);
  clause_sink_->add_literal(label, false);
  clause_sink_->end_clause();
  if (unsat_depth_ != -1 && unsat_depth_ > static_cast<int>(shallow_labels_.size())) {
    unsat_depth_ = -1;
    unsat_by_enumeration_ = false;
  }
  return dpll_->proxy_for_term(label);
}

// ---- Checks ----------------------------------------------------------------------

bool Environment::search(const std::vector<dpll::Lit>& assumptions) {
  try {
    return dpll_->solve(assumptions);
  } catch (const TerminationTest::terminated&) {
    throw;
  } catch (...) {
    // A failure inside the search (a theory's refusal, say) leaves the
    // trail deep; the next check starts from the backtrack levels.
    dpll_->cancel_until(dpll_->num_backtrack_points());
    note_failed_search();
    throw;
  }
}

void Environment::note_failed_search() {
  // A theory that refused part way may have recorded as given a lemma it
  // never handed over, and would decide the next check without it: the
  // components are rebuilt before the next one, as after a stop.
  interrupted_ = true;
  last_result_ = -1;
}

int Environment::check() {
  try {
    return do_check();
  } catch (const TerminationTest::terminated&) {
    interrupted_ = true;
    last_result_ = -1;
    throw;
  }
}

int Environment::do_check() {
  EnvTypecheckOff typecheck_off(term_manager_);
  if (api_tracer_ != nullptr) api_tracer_->trace_check();
  return check_with_search([this](std::vector<dpll::Lit>& assumptions) {
    break_symmetries(assumptions);
    return search(assumptions) ? 1 : 0;
  });
}

void Environment::break_symmetries(std::vector<dpll::Lit>& assumptions) {
  if (symmetry_tried_ || !symmetry_breaking_) return;
  symmetry_tried_ = true;
  if (shallow() || num_markers_ != 0 || config_.interpolation ||
      config_.unsat_core_generation != 0 || config_.proof_generation) {
    return;
  }
  SymmetryBreaker breaker(term_manager_);
  const std::vector<const Term_*> clauses = breaker(assertion_stack_);
  if (clauses.empty()) return;
  logger_("ENV") << loglevel(1) << "symmetry breaking: " << clauses.size() << " clauses"
                 << endlog;
  const Term_* label = term_manager_->make_constant(
      declare_internal_symbol(term_manager_, ".symbreak", term_manager_->bool_type));
  // The label must reach the engine as itself, like a backtrack label.
  if (toplevel_propagator_ != nullptr) toplevel_propagator_->set_protected(label);
  int v = -1;
  dpll_->make_proxy(label, v);
  dpll_->set_frozen(v, true);
  const Term_* guard = term_manager_->make_not(label);
  for (const Term_* clause : clauses) {
    const Term_* guarded = term_manager_->make_or(guard, clause);
    do_assert_formula(guarded, true);
  }
  assumptions.push_back(dpll::mk_lit(v, false));
}

bool Environment::answered_before_search() {
  clear_answer();
  if (unsat_depth_ != -1) {
    // The refutation found before still holds, and with it its core;
    // unless clauses no formula made (an enumeration's) are what holds it.
    last_result_ = 0;
    core_answer_ = !unsat_by_enumeration_;
    return true;
  }
  forget_core();
  theory_manager_->check_refused_atoms();
  logger_("ENV") << loglevel(1) << "searching..." << endlog;
  return false;
}

int Environment::check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& run) {
  EnvTypecheckOff typecheck_off(term_manager_);
  if (!config_.debug.solver_enabled) return -1;
  try {
    if (interrupted_) reset_after_interrupted();
    reset_model();
    do_assert_stack();
    if (answered_before_search()) return 0;
    std::vector<dpll::Lit> assumptions;
    shallow_assumptions(assumptions);
    if (unsat_core_store_ != nullptr) unsat_core_store_->get_assumptions(assumptions);
    int r = -1;
    try {
      r = run(assumptions);
    } catch (const TerminationTest::terminated&) {
      throw;
    } catch (...) {
      note_failed_search();
      throw;
    }
    if (r == 1) {
      last_result_ = 1;
      make_model_store();
      return 1;
    }
    if (r == 0) {
      unsat_depth_ = current_depth();
      last_result_ = 0;
      core_answer_ = true;
      return 0;
    }
    return -1;
  } catch (const TerminationTest::terminated&) {
    interrupted_ = true;
    last_result_ = -1;
    throw;
  }
}

int Environment::assumption_restore_substituted(const Term_* a, bool* made) {
  if (is_bool_constant(a)) {
    restore_substitution(a, nullptr);
    return dpll_->proxy_for_term(a);
  }
  restore_substituted_subterms(a);
  int v = -1;
  const bool fresh = dpll_->make_proxy(a, v);
  if (made != nullptr) *made = fresh;
  return v;
}

void Environment::restore_substituted_subterms(const Term_* a) {
  // Every distinct subterm, the term itself included, may have been replaced.
  std::vector<const Term_*> stack{a};
  hsh::HashSet<const Term_*> visited;
  visited.insert(a);
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    for (size_t i = 0; i < t->get_arity(); ++i) {
      const Term_* c = t->get_child(i);
      if (visited.insert(c).second) stack.push_back(c);
    }
    const Term_* s = toplevel_propagator_->get_substitution(t);
    if (s == nullptr) continue;
    const Term_* def = TermManager::sort_of(t) == term_manager_->bool_type
                           ? term_manager_->make_iff(t, s)
                           : term_manager_->make_equal(t, s);
    if (def == term_manager_->true_term) continue;
    send_definition((*constraint_encoder_)(def));
  }
}

const Term_* Environment::bool_argument_stand_in(const Term_* atom, const Term_** split) {
  *split = BoolArgumentSplitter(term_manager_)(atom);
  if (*split == atom) return nullptr;
  // Named after the atom, so each check under it meets the same constant.
  return term_manager_->make_constant(declare_internal_symbol(
      term_manager_, ".boolarg" + std::to_string(atom->get_id()), term_manager_->bool_type));
}

int Environment::settle_ties_away(int answer, const std::vector<TheoryLit>* assumptions) {
  if (answer != 0) return answer;
  // Without a rounding-mode term other than the constant modes no formula
  // can depend on the fifth mode, and the assertions need no second walk.
  if (!term_manager_->made_rounding_mode_terms()) return answer;
  std::vector<const Term_*> formulas;
  get_asserted_formulas(formulas);
  if (assumptions != nullptr) {
    for (const TheoryLit& a : *assumptions) {
      formulas.push_back(a.sign() ? term_manager_->make_not(a.atom()) : a.atom());
    }
  }
  const TiesAwayRelaxation relaxed = relax_for_ties_away(term_manager_, formulas);
  if (!relaxed.needed) return answer;
  if (relaxed.covered) {
    Configuration cfg(config_);
    cfg.model_generation = false;
    cfg.bool_model_generation = false;
    cfg.unsat_core_generation = 0;
    cfg.interpolation = false;
    cfg.proof_generation = false;
    cfg.debug.api_call_trace = 0;
    // Bit-blasting decides the relaxation's fresh mode choices by one
    // circuit each; the interval search would split on every one of them.
    cfg.theory.fp.mode = 1;
    // The caller's stop request is heard here too, at one poll in 64 of
    // the relaxation's own: bit-blasting its wider operations polls at
    // every node, and a test that counts polls as its budget would see the
    // relaxation spend it on polls rather than on work.
    struct SparsePolls : TerminationTest {
      const TerminationTest* outer = nullptr;
      mutable unsigned count = 0;
      void operator()() const override {
        if (outer != nullptr && ++count % 64 == 0) (*outer)();
      }
    } polls;
    polls.outer = termination_test_;
    try {
      Environment relaxation(&cfg, term_manager_, false);
      if (termination_test_ != nullptr) relaxation.set_termination_test(&polls);
      for (const Term_* f : relaxed.formulas) relaxation.assert_formula(f);
      if (relaxation.check() == 0) return answer;
    } catch (const TerminationTest::terminated&) {
      throw;
    } catch (const std::exception&) {
      // A relaxation the engines refuse settles nothing: the answer is
      // unknown, for the reason below.
    }
  }
  last_result_ = -1;
  drop_certificates();
  unknown_reason_ =
      "unsat only over the rounding modes RNE, RTZ, RTP and RTN: a rounding-mode term may also "
      "be RNA (roundNearestTiesToAway), which the solver has no form for";
  return -1;
}

void Environment::require_assumable(const Term_* atom) const {
  const TermManager& tm = *term_manager_;
  const Symbol* s = atom->get_symbol();
  if (TermManager::sort_of(atom) != tm.bool_type || s == tm.true_symbol ||
      s == tm.false_symbol || s == tm.and_symbol || s == tm.or_symbol || s == tm.not_symbol ||
      s == tm.iff_symbol) {
    throw refusal("assumptions can only be literals");
  }
}

int Environment::check_with_assumptions(const std::vector<TheoryLit>& assumptions) {
  EnvTypecheckOff typecheck_off(term_manager_);
  if (api_tracer_ != nullptr) api_tracer_->trace_check_with_assumptions(assumptions);
  if (!config_.debug.solver_enabled) return -1;
  // A list the check refuses changes nothing: the model and the answer in
  // place stay, and nothing is sent down or rebuilt for it.
  for (TheoryLit a : assumptions) require_assumable(a.atom());
  try {
    if (interrupted_) reset_after_interrupted();
    reset_model();
    do_assert_stack();
    std::vector<dpll::Lit> lits;
    std::vector<const Term_*> extra;
    // A failure part way (an assumption that is no literal, a constraint
    // the interpolation groups refuse) leaves atoms with variables whose
    // encoding never went down, and a later check would decide them over
    // unconstrained terms: the components are rebuilt before the next one.
    struct RebuildUnlessDone {
      Environment* env;
      bool done = false;
      ~RebuildUnlessDone() {
        if (done) return;
        env->interrupted_ = true;
        env->last_result_ = -1;
      }
    } setup{this};
    // The caller's atom of each assumed variable that stands in for one.
    std::vector<std::pair<int, const Term_*>> stand_ins;
    for (TheoryLit a : assumptions) {
      const Term_* atom = a.atom();
      const Term_* split = nullptr;
      const Term_* stand_in =
          config_.allow_bool_function_args ? bool_argument_stand_in(atom, &split) : nullptr;
      if (stand_in != nullptr) {
        // An atom with Boolean arguments never reaches the engines as it
        // stands: its applications over a Boolean constant would join the
        // functions' tables beside the split ones the formulas use, with
        // values of their own. A constant named after it is assumed
        // instead, defined as the split atom.
        int v = dpll_->proxy_for_term(stand_in);
        if (v == -1 && dpll_->make_proxy(stand_in, v)) {
          std::vector<const Term_*> stack{split};
          hsh::HashSet<const Term_*> visited;
          visited.insert(split);
          while (!stack.empty()) {
            const Term_* t = stack.back();
            stack.pop_back();
            if (is_bool_constant(t)) pin_atom(t);
            for (size_t i = 0; i < t->get_arity(); ++i) {
              if (visited.insert(t->get_child(i)).second) stack.push_back(t->get_child(i));
            }
          }
          if (toplevel_propagator_ != nullptr) restore_substituted_subterms(split);
          extra.push_back(
              constraint_encoder_->encode(term_manager_->make_iff(stand_in, split), &extra));
          if (classifier_ != nullptr) classifier_->note_defined_assumption_atom(v);
        }
        stand_ins.emplace_back(v, atom);
        lits.push_back(dpll::mk_lit(v, a.sign()));
        dpll_->set_frozen(v, true);
        dpll_->set_problem_var(v, true);
        polarity_checker_->add_literal(stand_in, a.sign());
        continue;
      }
      pin_atom(atom);
      // The atom reaches the engines without passing the propagator: a
      // formula asserted after this check that substitutes one of its
      // constants must keep the constant's definition, or the engines would
      // keep deciding the atom over a constant nothing else constrains.
      if (toplevel_propagator_ != nullptr) toplevel_propagator_->note_seen(atom);
      // The propagator's restoring gives the atom its variable itself; an
      // atom that got a new one there still needs its encoding (term
      // if-then-else, div, mod, floating-point operators, ...), or the
      // theories would decide it over unconstrained terms.
      bool made = false;
      int v = toplevel_propagator_ != nullptr ? assumption_restore_substituted(atom, &made)
                                              : dpll_->proxy_for_term(atom);
      if (v == -1) made = dpll_->make_proxy(atom, v);
      if (made) {
        const size_t defined_before = extra.size();
        const Term_* e = constraint_encoder_->encode(atom, &extra);
        if (e != atom) extra.push_back(term_manager_->make_iff(atom, e));
        if (classifier_ != nullptr && extra.size() != defined_before) {
          classifier_->note_defined_assumption_atom(v);
        }
      } else if (theory_manager_ != nullptr) {
        theory_manager_->note_caller_atom(v);
      }
      lits.push_back(dpll::mk_lit(v, a.sign()));
      dpll_->set_frozen(v, true);
      // An atom proxied here rather than through the clause sink is no
      // problem variable yet, and the model store reads the values of
      // problem variables only: the model would leave the assumed atom, and
      // every term that occurs in no assertion, unconstrained.
      dpll_->set_problem_var(v, true);
      // Recorded, so that no filtering by polarity drops an assumed
      // polarity the formulas lack.
      polarity_checker_->add_literal(atom, a.sign());
    }
    if (!extra.empty()) {
      const Term_* conj = extra.front();
      for (size_t i = 1; i < extra.size(); ++i) conj = term_manager_->make_and(conj, extra[i]);
      // The encoding speaks of the atom's terms as the atom stands, and the
      // atom reaches the engines as it stands: simplified or propagated, the
      // constraints would define other terms (floor(1/3 * (3 * x)) becomes
      // x) and leave the atom's own div, mod or ite unconstrained. They go
      // down as they are, like the definitions restored above.
      if (toplevel_propagator_ != nullptr) toplevel_propagator_->note_seen(conj);
      polarity_checker_->add_formula(conj);
      reset_model();
      send_definition(conj);
    }
    setup.done = true;
    if (answered_before_search()) {
      assumptions_answer_ = true;
      return 0;
    }
    // The open levels of shallow mode hold only while their labels are
    // assumed false, here as in a plain check; the core labels of the
    // formulas come after the caller's assumptions.
    std::vector<dpll::Lit> all;
    shallow_assumptions(all);
    const size_t num_labels = all.size();
    all.insert(all.end(), lits.begin(), lits.end());
    const size_t first_core_label = all.size();
    if (unsat_core_store_ != nullptr) unsat_core_store_->get_assumptions(all);
    // An engine whose clauses are known contradictory answers without
    // looking at the assumptions and leaves its last conflict as it was.
    const bool known_unsat = dpll_->unsat_depth() != -1;
    if (search(all)) {
      last_result_ = 1;
      make_model_store();
      return 1;
    }
    last_result_ = 0;
    core_answer_ = true;
    assumptions_answer_ = true;
    if (known_unsat) return 0;
    std::vector<int> failed_atoms;
    for (dpll::Lit l : dpll_->get_conflict()) {
      bool label = false;
      for (size_t i = 0; i < all.size() && !label; ++i) {
        if (i == num_labels) i = first_core_label;
        label = i < all.size() && dpll::var(all[i]) == dpll::var(l);
      }
      if (label) continue;
      unsat_assumptions_.push_back(l);
      const Term_* caller_atom = nullptr;
      for (const auto& [v, atom] : stand_ins) {
        if (v == dpll::var(l)) caller_atom = atom;
      }
      unsat_assumption_atoms_.push_back(caller_atom);
      failed_atoms.push_back(dpll::var(l));
    }
    // The refutation rests on the failed assumptions: an interpolant counts
    // them with B, whatever groups their atoms occur in.
    if (classifier_ != nullptr) classifier_->set_assumption_atoms(failed_atoms);
    return 0;
  } catch (const TerminationTest::terminated&) {
    interrupted_ = true;
    last_result_ = -1;
    throw;
  }
}

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_begin() const {
  if (api_tracer_ != nullptr) api_tracer_->trace_get_unsat_assumptions();
  return {this, 0};
}

const TheoryLit& Environment::unsat_assumptions_iterator::operator*() {
  dpll::Lit l = env_->unsat_assumptions_[pos_];
  const Term_* atom = env_->unsat_assumption_atoms_[pos_];
  // The engine keeps the negations of the failed assumptions.
  current_ = TheoryLit(atom != nullptr ? atom : env_->dpll_->var_term(dpll::var(l)),
                       !dpll::sign(l));
  return current_;
}

// ---- Preferred branching ---------------------------------------------------------

void Environment::add_preferred_for_branching(const Term_* a, lbool value) {
  if (!is_bool_constant(a)) {
    throw error("only Boolean constants can be set as preferred for branching");
  }
  int v = dpll_->proxy_for_term(a);
  if (v == -1 && toplevel_propagator_ != nullptr) {
    const Term_* s = toplevel_propagator_->get_substitution(a);
    const Term_* iff = s != nullptr ? term_manager_->make_iff(a, s) : nullptr;
    if (iff != nullptr && iff != term_manager_->true_term) {
      std::vector<const Term_*> extra;
      const Term_* conj = constraint_encoder_->encode(iff, &extra);
      for (const Term_* c : extra) conj = term_manager_->make_and(conj, c);
      send_definition(conj);
      v = dpll_->proxy_for_term(a);
    }
  }
  if (v == -1) {
    dpll_->make_proxy(a, v);
    // Later substitutions must leave the preferred constant in place.
    if (toplevel_propagator_ != nullptr) toplevel_propagator_->set_protected(a);
  }
  dpll_->add_preferred_for_branching(v);
  dpll_->set_polarity(v, value);
}

void Environment::clear_preferred_for_branching() { dpll_->clear_preferred_for_branching(); }

// ---- All-SAT ---------------------------------------------------------------------

int Environment::allsat(const AllSatModelFoundHook& hook,
                        const std::vector<const Term_*>& important) {
  EnvTypecheckOff typecheck_off(term_manager_);
  if (api_tracer_ != nullptr) api_tracer_->trace_check_allsat(important);
  if (!config_.debug.solver_enabled) return -1;
  if (config_.proof_generation) throw error("allsat is not compatible with proof generation");
  try {
    if (interrupted_) reset_after_interrupted();
    do_assert_stack();
    reset_model();
    std::vector<int> vars;
    std::vector<const Term_*> extra;
    for (const Term_* t : important) {
      if (!is_bool_constant(t)) {
        throw error("allsat important symbols might only be Boolean constants");
      }
      pin_atom(t);
      // A constant that propagation replaced may still have a variable (from
      // an assumption, say) that nothing constrains any more: its
      // definition comes back whether or not it has one.
      restore_substitution(t, &extra);
      int v = dpll_->proxy_for_term(t);
      if (v == -1) {
        logger_("ENV") << loglevel(1)
                       << "WARNING: unknown allsat important symbol: " << t->to_shallow_str()
                       << ", assuming it is unconstrained" << endlog;
        dpll_->make_proxy(t, v);
      }
      vars.push_back(v);
    }
    const Term_* conj = term_manager_->true_term;
    for (const Term_* c : extra) conj = term_manager_->make_and(conj, c);
    send_definition(conj);
    if (important.empty()) {
      const TermManager& tm = *term_manager_;
      for (int v = 0; v < dpll_->num_vars(); ++v) {
        const Term_* t = dpll_->var_term(v);
        if (t == nullptr || TermManager::sort_of(t) != tm.bool_type) continue;
        const Symbol* s = t->get_symbol();
        if (s == tm.true_symbol || s == tm.false_symbol || s == tm.and_symbol ||
            s == tm.or_symbol || s == tm.not_symbol || s == tm.iff_symbol) {
          continue;
        }
        // The labels of shallow mode are the environment's, not the
        // formulas': their value is fixed by the level. So are the core
        // labels, fixed true by the assumptions.
        if (std::find(shallow_labels_.begin(), shallow_labels_.end(), t) != shallow_labels_.end()) {
          continue;
        }
        if (unsat_core_store_ != nullptr && unsat_core_store_->is_label_var(v)) continue;
        vars.push_back(v);
      }
    }
    clear_answer();
    if (unsat_depth_ != -1) {
      last_result_ = 0;
      return 0;
    }
    forget_core();
    theory_manager_->check_refused_atoms();
    std::vector<dpll::Lit> assumptions;
    shallow_assumptions(assumptions);
    // Without their labels the formulas of labels mode would hold nothing.
    if (unsat_core_store_ != nullptr) unsat_core_store_->get_assumptions(assumptions);
    int r;
    try {
      r = dpll_->allsat(&hook, vars, assumptions);
    } catch (const TerminationTest::terminated&) {
      throw;
    } catch (...) {
      // An enumeration stopped by its hook leaves the search where it was;
      // the next check must start at the backtrack levels.
      dpll_->cancel_until(dpll_->num_backtrack_points());
      throw;
    }
    if (r == -2) {
      last_result_ = 1;
    } else {
      last_result_ = 0;
      // The blocking clauses stay with the current level (its backtrack
      // point, or in shallow mode its label).
      unsat_depth_ = current_depth();
      unsat_by_enumeration_ = r > 0;
    }
    return r;
  } catch (const TerminationTest::terminated&) {
    // Stopped anywhere on the road or in the search: the components are
    // rebuilt before the next decision, as after a stopped check.
    interrupted_ = true;
    last_result_ = -1;
    throw;
  }
}

// ---- Diversification -------------------------------------------------------------

namespace {

// Holds the tracer back while a diversification asserts its blocking
// clauses: replaying the traced diversification asserts them again, so a
// trace that listed them too would assert each twice.
class TracerPause {
 public:
  explicit TracerPause(std::unique_ptr<ApiTracer>& slot) : slot_(slot), held_(std::move(slot)) {}
  ~TracerPause() { slot_ = std::move(held_); }
  TracerPause(const TracerPause&) = delete;
  TracerPause& operator=(const TracerPause&) = delete;

 private:
  std::unique_ptr<ApiTracer>& slot_;
  std::unique_ptr<ApiTracer> held_;
};

}  // namespace

int Environment::diversify(const ModelFoundHook& hook, const std::vector<const Term_*>& terms) {
  EnvTypecheckOff typecheck_off(term_manager_);
  if (api_tracer_ != nullptr) api_tracer_->trace_diversify(terms);
  // As for a check or an enumeration: a disabled solver answers nothing.
  if (!config_.debug.solver_enabled) return -1;
  if (config_.proof_generation) {
    throw error("diversification is not compatible with proof generation");
  }
  if (!config_.model_generation) {
    throw error("model generation must be enabled for diversification");
  }
  TracerPause pause(api_tracer_);
  const bool call_hook = typeid(hook) != typeid(ModelFoundHook);
  TermManager& tm = *term_manager_;
  try {
    if (interrupted_) reset_after_interrupted();
    int count = 0;
    for (;;) {
      do_assert_stack();
      reset_model();
      clear_answer();
      if (unsat_depth_ != -1) break;
      forget_core();
      theory_manager_->check_refused_atoms();
      // The levels of shallow mode and the labels of core mode hold their
      // formulas only under their assumptions, as in a check.
      std::vector<dpll::Lit> assumptions;
      shallow_assumptions(assumptions);
      if (unsat_core_store_ != nullptr) unsat_core_store_->get_assumptions(assumptions);
      if (!search(assumptions)) {
        unsat_depth_ = current_depth();
        break;
      }
      ++count;
      last_result_ = 1;
      make_model_store();
      compute_model();
      if (call_hook && !hook(model_store_->begin(), model_store_->end())) return count;
      const Term_* clause = tm.false_term;
      QNumber number;
      for (const Term_* t : terms) {
        const Term_* v = model_store_->get_value(t);
        if (TermManager::sort_of(t) == tm.bool_type) {
          clause = tm.make_or(clause, v == tm.true_term ? tm.make_not(t) : t);
          continue;
        }
        if (!tm.is_number(v->get_symbol(), &number)) {
          throw Exception("bad model value for diversifier: " + v->to_shallow_str(), false);
        }
        clause = tm.make_or(clause, tm.make_not(tm.make_equal(v, t)));
      }
      assert_formula(clause);
      last_result_ = 1;
    }
    last_result_ = 0;
    return count;
  } catch (const TerminationTest::terminated&) {
    interrupted_ = true;
    last_result_ = -1;
    throw;
  }
}

// ---- Statistics ------------------------------------------------------------------

Environment::stats Environment::get_raw_stats() const {
  stats s;
  s.cnf_variables = clause_sink_->num_variables();
  s.cnf_literals = clause_sink_->num_literals();
  s.cnf_clauses = clause_sink_->num_clauses();
  s.sat = dpll_->get_stats();
  s.theory = theory_manager_->get_stats();
  return s;
}

Environment::StatPairs Environment::get_stats(const stats& s) {
  StatPairs out;
  auto add = [&out](std::string key, std::uint64_t value) {
    std::ostringstream text;
    text << value;
    out.emplace_back(std::move(key), text.str());
  };
  add(":cnf-variables", s.cnf_variables);
  add(":cnf-literals", s.cnf_literals);
  add(":cnf-clauses", s.cnf_clauses);
  // clang-format off
  const std::pair<const char*, std::uint64_t> sat[] = {
      {"checks", s.sat.checks},
      {"restarts", s.sat.restarts},
      {"decisions", s.sat.decisions},
      {"random-decisions", s.sat.rnd_decisions},
      {"propagations", s.sat.propagations},
      {"theory-propagations", s.sat.theory_propagations},
      {"watched-clauses-visited", s.sat.watched_clauses_visited},
      {"binary-watched-clauses-visited", s.sat.binary_watched_clauses_visited},
      {"conflicts", s.sat.conflicts},
      {"theory-conflicts", s.sat.theory_conflicts},
  };
  // clang-format on
  for (const auto& [name, value] : sat) add(std::string(":sat-") + name, value);
  for (const auto& [solver, values] : s.theory) {
    if (values.empty()) continue;
    std::string prefix = ":" + (solver.empty() ? std::string("theory") : solver) + "-";
    for (const auto& [name, value] : values) {
      std::string key = prefix;
      for (char c : name) {
        key += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      out.emplace_back(std::move(key), value);
    }
  }
  return out;
}

void Environment::print_stats(const StatPairs& pairs, std::ostream& out,
                              const std::string& prefix) {
  for (const auto& [key, value] : pairs) out << prefix << key << ' ' << value << '\n';
  out.flush();
}

void Environment::print_stats(std::ostream& out, const std::string& prefix) const {
  print_stats(get_stats(), out, prefix);
}

}  // namespace zelk
