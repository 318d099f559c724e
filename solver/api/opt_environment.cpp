#include "solver/api/opt_environment.hpp"

#include <algorithm>
#include <ostream>

#include "solver/base/termination_test.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/dpll/dpll_clause_sink.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/smtlib/apitracer.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

namespace {

// Pops the environment back to the depth an engine was entered at and
// takes the objective range off the SAT engine, whatever way the engine is
// left.
class EngineScope {
 public:
  explicit EngineScope(OptEnvironment* env)
      : env_(env), depth_(env->num_backtrack_points()) {}
  ~EngineScope() {
    if (!armed_) return;
    try {
      env_->get_dpll()->optimization_unset();
      while (env_->num_backtrack_points() > depth_) env_->pop_backtrack_point();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
  }
  void disarm() { armed_ = false; }
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;

 private:
  OptEnvironment* env_;
  std::size_t depth_;
  bool armed_ = true;
};

// Keeps the ordinary calls out of a trace for one scope (nesting keeps the
// outer suppression).
class TraceSuppression {
 public:
  explicit TraceSuppression(ApiTracer* t) : tracer_(t), was_(t != nullptr && t->tracing()) {
    if (tracer_ != nullptr) tracer_->trace_ignore(true);
  }
  ~TraceSuppression() {
    if (tracer_ != nullptr) tracer_->trace_ignore(!was_);
  }
  TraceSuppression(const TraceSuppression&) = delete;
  TraceSuppression& operator=(const TraceSuppression&) = delete;

 private:
  ApiTracer* tracer_;
  bool was_;
};

}  // namespace

OptEnvironment::OptEnvironment(const Configuration* config, bool trace_allowed)
    : Environment(config, trace_allowed), factory_(this) {
  make_engines();
}

OptEnvironment::OptEnvironment(const Configuration* config, TermManager* term_manager,
                               bool trace_allowed)
    : Environment(config, term_manager, trace_allowed), factory_(this) {
  make_engines();
}

void OptEnvironment::make_engines() {
  set_symmetry_breaking(false);
  box_ = std::make_unique<BoxEngine>(this);
  listeners_.push_back(box_.get());
  unilex_ = std::make_unique<UniLexEngine>(this, box_.get());
  listeners_.push_back(unilex_.get());
  itelex_ = std::make_unique<IteLexEngine>(this, box_.get());
  listeners_.push_back(itelex_.get());
  pargia_ = std::make_unique<ParetoGiaEngine>(this, box_.get());
  listeners_.push_back(pargia_.get());
  parlex_ = std::make_unique<ParetoLexEngine>(this, box_.get(), itelex_.get());
  listeners_.push_back(parlex_.get());
  // The soft-formula manager hears of every change last.
  pb_ = std::make_unique<PBManager>(this);
  maxres_ = std::make_unique<MaxResEngine>(this, pb_.get());
  box_->set_maxres(maxres_.get());
  listeners_.push_back(maxres_.get());
  lemlift_ = std::make_unique<LemLiftEngine>(this, pb_.get());
  box_->set_lemlift(lemlift_.get());
  listeners_.push_back(lemlift_.get());
  obvbs_ = std::make_unique<OBVBSEngine>(this);
  box_->set_obvbs(obvbs_.get());
  listeners_.push_back(obvbs_.get());
  obvwa_ = std::make_unique<OBVWAEngine>(this);
  box_->set_obvwa(obvwa_.get());
  listeners_.push_back(obvwa_.get());
  ofpbs_ = std::make_unique<OFPBSEngine>(this);
  box_->set_ofpbs(ofpbs_.get());
  listeners_.push_back(ofpbs_.get());
  ofpbls_ = std::make_unique<OFPBLSEngine>(this);
  box_->set_ofpbls(ofpbls_.get());
  listeners_.push_back(ofpbls_.get());
  listeners_.push_back(pb_.get());
}

OptEnvironment::~OptEnvironment() {
  // The soft-formula manager leaves its backtrack point on the way out:
  // no call of the caller's.
  if (ApiTracer* t = get_api_tracer()) t->trace_ignore(true);
  // The searches hold models of this environment: they go first. Those a
  // caller's handle still holds are orphaned, so that the handle refuses
  // rather than reach this environment's freed parts.
  stack_.reset();
  std::vector<OptSearch*> held;
  held.swap(live_searches_);
  for (OptSearch* s : held) s->orphan();
  listeners_.clear();
  maxres_.reset();
  lemlift_.reset();
  pb_.reset();
}

void OptEnvironment::opt_search_gone(OptSearch* search) {
  auto it = std::find(live_searches_.begin(), live_searches_.end(), search);
  if (it != live_searches_.end()) live_searches_.erase(it);
}

void OptEnvironment::set_maxsat_interface(dpll::MaxSatInterface* maxsat) {
  if (!assertion_stack_empty()) {
    throw error("can't set maxsat assistent, assertion stack is not empty");
  }
  lemlift_->set_maxsat_interface(maxsat);
  do_reset();
  init();
}

std::unique_ptr<DpllClauseSink> OptEnvironment::new_clause_sink() {
  // Called from the base's construction too, before the engines exist.
  if (lemlift_ != nullptr) {
    if (auto sink =
            lemlift_->new_clause_sink(get_term_manager(), get_dpll(), get_polarity_checker())) {
      return sink;
    }
  }
  return Environment::new_clause_sink();
}

void OptEnvironment::notify(void (OptNotify::*event)()) {
  if (optimizing_) return;
  // What the listeners do in answer (the soft-formula manager leaving its
  // own backtrack point) is theirs, not the caller's: a replay of the
  // trace makes them do it again. A trace that shows the soft formulas'
  // encodings instead ("opt.debug.expand_soft") replays no soft formula,
  // so it must show the manager leaving its point as it shows it entering.
  const bool expanded = get_config().debug.opt_expand_soft;
  {
    TraceSuppression quiet(get_api_tracer());
    for (OptNotify* l : listeners_) {
      if (!expanded || l != pb_.get()) (l->*event)();
    }
  }
  if (expanded) (pb_.get()->*event)();
  // Only the caller's changes make the ties stale; a check keeps them.
  if (event == &OptNotify::notify_check) return;
  if (pb_->private_point_level() < 0 || ties_stale_) return;
  if (expanded) {
    // The trace shows the manager leaving its point where the change is.
    leave_ties();
    return;
  }
  // The caller's records go above the private point until a decision.
  ties_stale_ = true;
  pending_from_ = assertion_stack_size();
  pending_markers_ = 0;
}

void OptEnvironment::leave_ties() {
  if (pb_->private_point_level() < 0) {
    ties_stale_ = false;
    pending_markers_ = 0;
    return;
  }
  // A Pareto walk's own point lies above the manager's.
  set_pareto_walks_aside();
  Records pending;
  if (ties_stale_) pending = take_records(pending_from_);
  ties_stale_ = false;
  pending_markers_ = 0;
  ModelStore* model = get_model_store();
  if (model != nullptr) model->keep();
  try {
    // The manager's own pop, not the caller's (with "opt.debug.expand_soft"
    // the trace shows it, as it shows the ties).
    TraceSuppression quiet(get_config().debug.opt_expand_soft ? nullptr : get_api_tracer());
    pb_->pop();
  } catch (...) {
    put_back_records(pending);
    if (model != nullptr) ModelStore::release(model);
    throw;
  }
  put_back_records(pending);
  // The model of the last answer stays the environment's.
  install_model_store(model);
  if (model != nullptr) ModelStore::release(model);
}

void OptEnvironment::leave_stale_ties() {
  if (ties_stale_) leave_ties();
}

void leave_stale_ties(Environment* env) {
  if (auto* o = dynamic_cast<OptEnvironment*>(env)) o->leave_stale_ties();
}

void OptEnvironment::assert_formula(const Term_* formula) {
  notify(&OptNotify::notify_assert_formula);
  Environment::assert_formula(formula);
}

ModelStore* OptEnvironment::build_model_store(bool fresh) {
  return Environment::build_model_store(fresh);
}

const Term_* OptEnvironment::opt_model_value(ModelStore* model, const Term_* t) {
  return model->get_value(t);
}

void OptEnvironment::opt_release_model(ModelStore* model) { ModelStore::release(model); }

ModelStore* OptEnvironment::opt_current_model() {
  ModelStore* m = build_model_store(false);
  ModelStore::release(m);  // the environment keeps its own reference
  return m;
}

void OptEnvironment::opt_add_preferred_for_branching(const Term_* label, bool value) {
  add_preferred_for_branching(label, value ? l_True : l_False);
}

void OptEnvironment::opt_prefer_for_branching(const Term_* atom) {
  add_preferred_for_branching(atom, l_Undef);
}

void OptEnvironment::assert_soft_formula(const Term_* formula, const Term_* weight,
                                         const std::string& id) {
  if (is_interrupted()) reset_after_interrupted();
  // The manager asserts the group's label and counter definitions on the
  // caller's level, in the group's own interpolation group; the next check
  // ties the id to the sum again.
  itp::AtomClassifier* classifier = get_classifier();
  const int current = classifier != nullptr ? classifier->get_current_group() : -1;
  int home = current;
  if (classifier != nullptr) {
    const Term_* known = pb_->find_id(id);
    auto it = known != nullptr ? soft_homes_.find(known) : soft_homes_.end();
    if (it != soft_homes_.end()) home = it->second;
    // A group's first soft formula with no interpolation group to put its
    // definitions in is refused before anything is recorded, as a hard
    // formula is: recorded in none, they would fail every later decision.
    if (home < 0) throw error("Interpolation enabled, but no interpolation group set");
  }
  // The trace shows the soft formula itself, not its encoding, unless the
  // encoding is asked for ("opt.debug.expand_soft").
  ApiTracer* tracer = get_config().debug.opt_expand_soft ? nullptr : get_api_tracer();
  if (tracer != nullptr) tracer->trace_assert_soft_formula(formula, weight, id);
  TraceSuppression quiet(tracer);
  notify(&OptNotify::notify_assert_soft_formula);
  if (classifier != nullptr) classifier->set_current_group(home);
  soft_made_.clear();
  recording_soft_ = true;
  const Term_* group = nullptr;
  try {
    group = pb_->assert_soft_formula(formula, weight, id);
  } catch (...) {
    recording_soft_ = false;
    if (classifier != nullptr) classifier->set_current_group(current);
    throw;
  }
  recording_soft_ = false;
  if (classifier != nullptr) {
    classifier->set_current_group(current);
    soft_homes_[group] = home;
  }
  for (const Term_* f : soft_made_) soft_definitions_[f] = group;
  soft_made_.clear();
}

const Term_* OptEnvironment::tied_group(const Term_* f) const {
  // Each tie is `(= id sum)`, alone or among the conjuncts of the sum's
  // circuits, and normalised as any equation (the id may sit inside a
  // linear sum): the one id it holds names its group.
  std::vector<const Term_*> todo{f};
  hsh::HashSet<const Term_*> seen;
  while (!todo.empty()) {
    const Term_* t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    if (pb_->is_tracked_pseudo_boolean(t)) return t;
    for (std::size_t i = 0; i < t->get_arity(); ++i) todo.push_back(t->get_child(i));
  }
  return nullptr;
}

void OptEnvironment::push_ties() {
  // With "opt.debug.expand_soft" the trace states the ties the check works
  // on, as ordinary assertions: no `true` stands for the encodings now.
  leave_stale_ties();
  TraceSuppression quiet(get_config().debug.opt_expand_soft ? nullptr : get_api_tracer());
  soft_made_.clear();
  recording_soft_ = true;
  tying_ = true;
  try {
    pb_->push();
  } catch (...) {
    recording_soft_ = false;
    tying_ = false;
    throw;
  }
  recording_soft_ = false;
  tying_ = false;
  for (const Term_* f : soft_made_) {
    if (const Term_* group = tied_group(f)) soft_definitions_[f] = group;
  }
  soft_made_.clear();
}

void OptEnvironment::opt_assert_formula(const Term_* f) {
  // A tie goes to its group's interpolation group, beside the definitions
  // of the sum's constants.
  itp::AtomClassifier* classifier = tying_ ? get_classifier() : nullptr;
  const int current = classifier != nullptr ? classifier->get_current_group() : -1;
  if (classifier != nullptr) {
    if (const Term_* group = tied_group(f)) {
      auto it = soft_homes_.find(group);
      if (it != soft_homes_.end()) classifier->set_current_group(it->second);
    }
  }
  try {
    Environment::assert_formula(f);
  } catch (...) {
    if (classifier != nullptr) classifier->set_current_group(current);
    throw;
  }
  if (classifier != nullptr) classifier->set_current_group(current);
  if (recording_soft_) soft_made_.push_back(f);
}

OptSearch* OptEnvironment::make_minimize(const Term_* term, const std::string& id, bool is_signed) {
  if (is_interrupted()) reset_after_interrupted();
  OptSearch* s = factory_.make_minimize(term, id, is_signed);
  if (ApiTracer* t = get_api_tracer()) t->trace_make_minimize(s, term, id, is_signed);
  return s;
}

OptSearch* OptEnvironment::make_maximize(const Term_* term, const std::string& id, bool is_signed) {
  if (is_interrupted()) reset_after_interrupted();
  OptSearch* s = factory_.make_maximize(term, id, is_signed);
  if (ApiTracer* t = get_api_tracer()) t->trace_make_maximize(s, term, id, is_signed);
  return s;
}

OptSearch* OptEnvironment::make_minmax(const std::vector<const Term_*>& terms,
                                       const std::string& id, bool is_signed) {
  if (is_interrupted()) reset_after_interrupted();
  OptSearch* s = factory_.make_minmax(terms, id, is_signed);
  if (ApiTracer* t = get_api_tracer()) t->trace_make_minmax(s, terms, id, is_signed);
  return s;
}

OptSearch* OptEnvironment::make_maxmin(const std::vector<const Term_*>& terms,
                                       const std::string& id, bool is_signed) {
  if (terms.empty()) return nullptr;
  if (is_interrupted()) reset_after_interrupted();
  OptSearch* s = factory_.make_maxmin(terms, id, is_signed);
  if (ApiTracer* t = get_api_tracer()) t->trace_make_maxmin(s, terms, id, is_signed);
  return s;
}

void OptEnvironment::assert_optsearch(OptSearch* search) {
  // A second assertion would make the engines run the one search twice
  // over, each run resetting what the other found.
  if (std::find(stack_.begin(), stack_.end(), search) != stack_.end()) {
    throw error("objective already asserted");
  }
  if (is_interrupted()) reset_after_interrupted();
  notify(&OptNotify::notify_assert_formula);
  stack_.assert_optsearch(search);
  ApiTracer* tracer = get_api_tracer();
  if (tracer != nullptr) tracer->trace_assert_optsearch(search);
  // The definition belongs to the objective's own command in a trace.
  TraceSuppression quiet(tracer);
  Environment::assert_formula(search->get_objective()->get_definition());
  notify(&OptNotify::notify_assert_objective);
}

void OptEnvironment::push_obj_backtrack_point() {
  notify(&OptNotify::notify_push_backtrack_point);
  if (ties_stale_) ++pending_markers_;
  stack_.push_backtrack_point();
}

void OptEnvironment::pop_obj_backtrack_point() {
  // A point recorded above the ties goes as a record; a pop below them
  // leaves them first (the groups made under the level popped go with it).
  if (pending_markers_ > 0) {
    --pending_markers_;
  } else {
    leave_ties();
  }
  notify(&OptNotify::notify_pop_backtrack_point);
  stack_.pop_backtrack_point();
}

void OptEnvironment::set_partial_model_handler(const OptModelFoundHook* hook) {
  factory_.set_partial_model_handler(hook);
  OptSearch::set_partial_model_handler(hook, stack_.begin(), stack_.end());
}

void OptEnvironment::do_reset() {
  if (reset_objectives_) {
    stack_.reset();
    if (pb_) pb_->reset();
    soft_definitions_.clear();
    soft_homes_.clear();
    ties_stale_ = false;
    pending_markers_ = 0;
  }
  Environment::do_reset();
  if (box_) box_->reset();
  if (unilex_) unilex_->reset();
  // A collection keeps the problem as it was: the Pareto walks go on. So
  // does the recovery after a stop (or a failed search), but for the walk
  // whose check it was, which starts over: the walks of other assumption
  // lists were put by between their own checks, and nothing of their
  // problem changed.
  const bool recovering = !reset_objectives_ && !collecting_;
  if (maxres_) maxres_->reset();
  if (lemlift_) lemlift_->reset();
  if (obvbs_) obvbs_->reset();
  if (obvwa_) obvwa_->reset();
  if (ofpbs_) ofpbs_->reset();
  if (ofpbls_) ofpbls_->reset();
  if (recovering) {
    if (pargia_) pargia_->end_walk_in_progress();
    if (parlex_) parlex_->end_walk_in_progress();
  } else if (!collecting_) {
    if (pargia_) pargia_->reset();
    if (parlex_) parlex_->reset();
  }
  if (itelex_) itelex_->reset();
}

void OptEnvironment::reset_after_interrupted() {
  reset_objectives_ = false;
  try {
    Environment::reset_after_interrupted();
  } catch (...) {
    reset_objectives_ = true;
    throw;
  }
  reset_objectives_ = true;
  protect_objectives();
}

void OptEnvironment::protect_objectives() {
  // Every objective that lives, asserted or still to be asserted: one made
  // before the rebuild and asserted after it must find its terms as they
  // were, as it would in the first propagator.
  if (ToplevelPropagator* p = get_toplevel_propagator()) {
    for (const OptSearch* s : live_searches_) {
      const Objective* o = s->get_objective();
      p->set_protected(o->get_term());
      p->set_protected(o->get_cost());
      if (dynamic_cast<const LaObjective*>(o) != nullptr && o->get_cost() != o->get_term()) {
        p->keep_definition(o->get_cost());
      }
    }
  }
}

namespace {

// The roots a collection adds for the optimising environment: the terms of
// every objective that lives (asserted, or only held by a caller's handle or
// an iterator, to be asserted later), the soft-formula groups and what a
// caller's MaxSAT engine knows by number.
class OptRoots : public Environment::gc_hook {
 public:
  OptRoots(const std::vector<OptSearch*>& searches, const PBManager& pb,
           const MaxSatNumbering& numbering, const std::vector<const Term_*>& walks)
      : searches_(searches), pb_(pb), numbering_(numbering), walks_(walks) {}
  void operator()(std::vector<const Term_*>& terms, std::vector<const Symbol*>& symbols,
                  std::vector<const Type*>& types) override {
    (void)symbols;
    (void)types;
    for (const OptSearch* s : searches_) {
      const Objective* o = s->get_objective();
      terms.push_back(o->get_term());
      terms.push_back(o->get_cost());
      terms.push_back(o->get_definition());
    }
    pb_.collect_terms(terms);
    const std::vector<const Term_*>& named = numbering_.named_terms();
    terms.insert(terms.end(), named.begin(), named.end());
    terms.insert(terms.end(), walks_.begin(), walks_.end());
  }

 private:
  const std::vector<OptSearch*>& searches_;
  const PBManager& pb_;
  const MaxSatNumbering& numbering_;
  // What the Pareto walks need to go on: their cuts and assumptions.
  const std::vector<const Term_*>& walks_;
};

}  // namespace

void OptEnvironment::gc(const hsh::HashSet<const Term_*>& keep) {
  // The rebuilt stack must not hold the walk's or the manager's points as
  // the caller's. Leaving the manager's point takes an answer found under
  // it: its certificates are those the collection takes.
  const unsigned in_place = certificates_in_place();
  set_own_points_aside();
  std::vector<const Term_*> walks;
  pargia_->collect_walk_terms(walks);
  parlex_->collect_walk_terms(walks);
  OptRoots roots(live_searches_, *pb_, lemlift_->numbering(), walks);
  reset_objectives_ = false;
  collecting_ = true;
  try {
    Environment::gc(keep, roots);
  } catch (...) {
    reset_objectives_ = true;
    collecting_ = false;
    pargia_->reset();
    parlex_->reset();
    throw;
  }
  reset_objectives_ = true;
  collecting_ = false;
  pargia_->after_collection();
  parlex_->after_collection();
  note_collected_certificates(in_place);
  protect_objectives();
  // A collected definition's address may come back as a caller's formula:
  // only those still asserted stay known (the next check notes the ties
  // again).
  std::vector<const Term_*> asserted;
  get_asserted_formulas(asserted);
  hsh::HashMap<const Term_*, const Term_*> kept;
  for (const Term_* f : asserted) {
    auto it = soft_definitions_.find(f);
    if (it != soft_definitions_.end()) kept[f] = it->second;
  }
  soft_definitions_ = kept;
}

void gc(Environment* env, const hsh::HashSet<const Term_*>& keep) {
  if (auto* o = dynamic_cast<OptEnvironment*>(env)) {
    o->gc(keep);
  } else {
    env->gc(keep);
  }
}

void OptEnvironment::destroy_optsearch(OptSearch* search) {
  if (ApiTracer* t = get_api_tracer()) t->trace_destroy_optsearch(search);
  OptSearch::release(search);
}

void OptEnvironment::get_objectives(std::ostream& out) const {
  if (ApiTracer* t = get_api_tracer()) t->trace_get_objectives();
  out << "(objectives\n";
  for (OptSearch* const* p = stack_.begin(); p != stack_.end(); ++p) out << (*p)->to_str();
  out << ")\n";
}

namespace {

// Whether the conjunct `t` of an objective's definition equates a constant
// the factory made (its name starts with a full stop, which no caller's
// declaration may take) with something.
bool defines_internal_constant(const Term_* t, const Symbol* and_symbol) {
  if (t->get_symbol() == and_symbol) {
    for (std::size_t i = 0; i < t->get_arity(); ++i) {
      if (defines_internal_constant(t->get_child(i), and_symbol)) return true;
    }
    return false;
  }
  for (std::size_t i = 0; i < t->get_arity(); ++i) {
    const Term_* c = t->get_child(i);
    if (c->get_arity() == 0 && c->get_symbol()->get_name()[0] == '.') return true;
  }
  return false;
}

}  // namespace

bool OptEnvironment::is_cost_definition(const Term_* f) const {
  // The definition ties a fresh constant to the objective's term: any
  // model of the caller's formulas extends to it, so a core without it
  // still refutes. A cost the caller named (an SMT-LIB :id) may occur in
  // the caller's formulas and stays. A linear definition comes normalised
  // (`(= (+ ... .cost0) 0)`), so the cost's own name marks it too.
  for (const OptSearch* s : live_searches_) {
    const Objective* o = s->get_objective();
    if (o->get_definition() == f) {
      const Term_* cost = o->get_cost();
      return (cost->get_arity() == 0 && cost->get_symbol()->get_name()[0] == '.') ||
             defines_internal_constant(f, get_term_manager()->and_symbol);
    }
  }
  return false;
}

void OptEnvironment::drop_own_formulas(std::vector<const Term_*>& core) const {
  // A soft group's definitions only give its id (and their own internal
  // constants) values: without a caller's formula or an unsat assumption
  // that reads the id, the rest refutes without them. One that reads it
  // needs them all.
  std::vector<const Term_*> caller;
  for (const Term_* f : core) {
    if (!is_cost_definition(f) && soft_definitions_.find(f) == soft_definitions_.end()) {
      caller.push_back(f);
    }
  }
  hsh::HashSet<const Term_*> read;
  std::vector<const Term_*> todo(caller);
  // The unsat assumptions refute with the core: a group one of them reads
  // keeps its definitions too.
  for (unsat_assumptions_iterator it(this, 0); it != unsat_assumptions_end(); ++it) {
    todo.push_back(it->atom());
  }
  hsh::HashSet<const Term_*> seen;
  while (!todo.empty()) {
    const Term_* t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    if (t->get_arity() == 0) {
      read.insert(t);
      continue;
    }
    for (std::size_t i = 0; i < t->get_arity(); ++i) todo.push_back(t->get_child(i));
  }
  std::vector<const Term_*> kept;
  for (const Term_* f : core) {
    auto it = soft_definitions_.find(f);
    if (it != soft_definitions_.end() ? read.find(it->second) != read.end() : !is_cost_definition(f)) {
      kept.push_back(f);
    }
  }
  core.swap(kept);
}

void OptEnvironment::get_caller_asserted_formulas(std::vector<const Term_*>& out) {
  // The id = sum ties and circuit outputs live under the private point;
  // the labels' and counters' definitions on the caller's levels. What the
  // caller recorded since the ties were made lies above the point.
  set_pareto_walks_aside();
  const int level = pb_->private_point_level();
  if (level < 0) {
    get_asserted_formulas(out);
  } else {
    get_asserted_formulas(out, static_cast<std::size_t>(level));
    if (ties_stale_) get_recorded_formulas(pending_from_, out);
  }
  std::erase_if(out, [this](const Term_* f) { return soft_definitions_.find(f) != soft_definitions_.end(); });
}

void OptEnvironment::load_objective_model(int index) {
  if (ApiTracer* t = get_api_tracer()) t->trace_load_objective_model(index);
  // The load by position is the traced call; the one it makes is not.
  TraceSuppression quiet(get_api_tracer());
  const int n = static_cast<int>(num_objectives());
  if (n == 0) throw error("load-objective-model: there is no objective.");
  int k = index % n;
  if (k < 0) k += n;
  load_objective_model(stack_.searches()[static_cast<std::size_t>(k)], false);
}

void OptEnvironment::load_objective_model(OptSearch* search, bool force) {
  // The engines' own loads inside a check stay out of a trace.
  ApiTracer* tracer = get_api_tracer();
  if (tracer != nullptr && !optimizing_ && tracer->tracing()) {
    tracer->trace_load_objective_model(search);
  }
  if (!force && !search->search_was_sat()) {
    throw error("load-objective-model: objective has no solution.");
  }
  install_model_store(nullptr);
  if (search->search_was_sat()) {
    ModelStore* m = search->get_model();
    if (m == nullptr) throw error("model generation not enabled");
    install_model_store(m);
    if (!m->debug_check()) throw error("invalid model");
  }
}

int OptEnvironment::check() {
  // The soft-formula sums are tied to their ids for every check, with or
  // without objectives.
  if (is_interrupted()) reset_after_interrupted();
  select_pareto_walks(nullptr);
  push_ties();
  if (num_objectives() == 0) {
    const int r = Environment::check();
    if (r != 0 || pb_->private_point_level() < 0) return r;
    TraceSuppression quiet(get_api_tracer());
    return certify_unsat(nullptr);
  }
  if (!get_config().model_generation) {
    throw error("optimizer: model generation must be enabled.");
  }
  ApiTracer* tracer = get_api_tracer();
  if (tracer != nullptr) tracer->trace_check();
  // The engines' checks, backtrack points and cuts stay out of a trace.
  TraceSuppression quiet(tracer);
  try {
    // The end of an incremental Pareto walk's front is no refutation of
    // the assertions: the walk's own constraints exclude the rest. A walk
    // that has found no point yet cuts nothing, so its unsat step refutes
    // the caller's problem as any other engine's does.
    const Configuration& cfg = get_config();
    const bool pareto_walk =
        cfg.optimization.priority == 2 && cfg.par_mode == 0 && pareto_walk_has_points();
    const int r = answer_with_reason(do_check_optimize());
    if (r != 0 || pareto_walk) {
      settle_answer_without_certificates(r);
      return r;
    }
    // The assertions are contradictory: the plain check gives the answer
    // its certificates (the engines' inner checks refuted bounds and
    // literals of their own, and their pops took their answers back).
    return certify_unsat(nullptr);
  } catch (const TerminationTest::terminated&) {
    optimizing_ = false;
    throw;
  } catch (...) {
    optimizing_ = false;
    throw;
  }
}

int OptEnvironment::check_with_assumptions(const std::vector<TheoryLit>& assumptions) {
  // A list the check refuses changes nothing, as in a plain environment.
  for (const TheoryLit& a : assumptions) require_assumable(a.atom());
  if (is_interrupted()) reset_after_interrupted();
  select_pareto_walks(&assumptions);
  push_ties();
  if (num_objectives() == 0) {
    const int r = Environment::check_with_assumptions(assumptions);
    if (r != 0 || pb_->private_point_level() < 0) return r;
    TraceSuppression quiet(get_api_tracer());
    return certify_unsat(&assumptions);
  }
  if (!get_config().model_generation) {
    throw error("optimizer: model generation must be enabled.");
  }
  ApiTracer* tracer = get_api_tracer();
  if (tracer != nullptr) tracer->trace_check_with_assumptions(assumptions);
  TraceSuppression quiet(tracer);
  // The engines make checks of their own, plain ones among them: asserted
  // under a backtrack point of this check, the assumptions hold in every
  // one, and each objective's value and model are those under them.
  const std::size_t depth = num_backtrack_points();
  int r = -1;
  bool pareto_walk = false;
  try {
    push_backtrack_point();
    TermManager* tm = get_term_manager();
    for (const TheoryLit& a : assumptions) {
      Environment::assert_formula(a.sign() ? tm->make_not(a.atom()) : a.atom());
    }
    // An incremental Pareto walk under these assumptions goes on from
    // check to check as one without them does (each list walks its own
    // front), and its end is no refutation either.
    const Configuration& cfg = get_config();
    pareto_walk =
        cfg.optimization.priority == 2 && cfg.par_mode == 0 && pareto_walk_has_points();
    r = answer_with_reason(do_check_optimize());
  } catch (...) {
    optimizing_ = false;
    try {
      while (num_backtrack_points() > depth) pop_backtrack_point();
    } catch (...) {
      // The error that left the optimisation is the one the caller must see.
    }
    throw;
  }
  pop_keeping_model(depth);
  if (r != 0 || pareto_walk) {
    settle_answer_without_certificates(r);
    return r;
  }
  // The assumptions (or the assertions alone) are contradictory: the plain
  // check under them names the failed ones.
  return certify_unsat(&assumptions);
}

int OptEnvironment::certify_unsat(const std::vector<TheoryLit>* assumptions) {
  auto decide = [&]() {
    return assumptions != nullptr ? Environment::check_with_assumptions(*assumptions)
                                  : Environment::check();
  };
  if (pb_->private_point_level() < 0) return decide();
  // The ties only define the groups' ids, so caller's formulas that read
  // no id refute without them. Found under the ties' private point, the
  // answer and its certificates would go with it at the next assertion or
  // push, which the caller sees as neither.
  set_own_points_aside();
  const int r = decide();
  if (r == 0) return r;
  push_ties();
  return decide();
}

void OptEnvironment::pop_keeping_model(std::size_t depth) {
  // A Pareto walk's own point lies above the check's.
  set_pareto_walks_aside();
  ModelStore* model = get_model_store();
  if (model != nullptr) model->keep();
  try {
    while (num_backtrack_points() > depth) pop_backtrack_point();
  } catch (...) {
    if (model != nullptr) ModelStore::release(model);
    throw;
  }
  install_model_store(model);
  if (model != nullptr) ModelStore::release(model);
}

int OptEnvironment::allsat(const AllSatModelFoundHook& hook,
                           const std::vector<const Term_*>& important) {
  if (is_interrupted()) reset_after_interrupted();
  set_pareto_walks_aside();
  push_ties();
  if (num_objectives() == 0) return Environment::allsat(hook, important);
  ApiTracer* tracer = get_api_tracer();
  if (tracer != nullptr) tracer->trace_check_allsat(important);
  TraceSuppression quiet(tracer);
  if (!get_config().model_generation) {
    throw error("optimizer: model generation must be enabled.");
  }
  if (num_objectives() >= 2 && get_config().optimization.priority != 1) {
    throw error("allsat: multiple objectives only supported in lexicographic optimization mode");
  }
  try {
    const int r = answer_with_reason(do_check_optimize());
    // An undecided optimisation is no enumeration of zero models. Neither
    // answer keeps what the engines' inner checks left: contradictory
    // assertions get theirs from the plain check.
    if (r == 0) return certify_unsat(nullptr) == 0 ? 0 : -1;
    if (r != 1) {
      settle_answer_without_certificates(-1);
      return -1;
    }
    optimizing_ = true;
    const Term_* c = get_term_manager()->true_term;
    for (OptSearch* const* p = stack_.begin(); p != stack_.end(); ++p) {
      OptSearch* s = *p;
      if (s->value_is_unbounded(OptSearch::optimum)) {
        throw error("allsat: unbounded objectives not supported");
      }
      if (s->value_is_strict(OptSearch::optimum)) {
        throw error("allsat: strict-valued objectives not supported");
      }
      c = get_term_manager()->make_and(
          c, s->make_equal(s->value_to_term(OptSearch::optimum, nullptr, nullptr)));
    }
    Environment::assert_formula(c);
    const int n = Environment::allsat(hook, important);
    optimizing_ = false;
    return n;
  } catch (...) {
    optimizing_ = false;
    throw;
  }
}

int OptEnvironment::do_lex_optimize(OptSearch** begin, OptSearch** end) {
  switch (get_config().lex_engine) {
    case 0:
      return unilex_->check(begin, end);
    case 1:
      return itelex_->check(begin, end);
    default:
      return -1;
  }
}

int OptEnvironment::do_par_optimize(OptSearch** begin, OptSearch** end) {
  switch (get_config().par_engine) {
    case 0:
      return pargia_->check(begin, end);
    case 1:
      return parlex_->check(begin, end);
    default:
      return -1;
  }
}

bool OptEnvironment::pareto_walk_has_points() const {
  switch (get_config().par_engine) {
    case 0:
      return pargia_->walk_has_points();
    case 1:
      return parlex_->walk_has_points();
    default:
      return false;
  }
}

void OptEnvironment::set_pareto_walks_aside() {
  if (!pargia_->walk_is_open() && !parlex_->walk_is_open()) return;
  // The engine's own pops, not the caller's.
  TraceSuppression quiet(get_api_tracer());
  pargia_->set_walk_aside();
  parlex_->set_walk_aside();
}

void OptEnvironment::select_pareto_walks(const std::vector<TheoryLit>* assumptions) {
  std::vector<const Term_*> assumed;
  if (assumptions != nullptr) {
    TermManager* tm = get_term_manager();
    for (const TheoryLit& a : *assumptions) {
      assumed.push_back(a.sign() ? tm->make_not(a.atom()) : a.atom());
    }
  }
  // Called before anything of the check is pushed: nothing lies above an
  // open walk's own point, which a walk put by leaves (its own pops, not
  // the caller's).
  TraceSuppression quiet(get_api_tracer());
  pargia_->select_walk(assumed);
  parlex_->select_walk(std::move(assumed));
}

void set_pareto_walks_aside(Environment* env) {
  if (auto* o = dynamic_cast<OptEnvironment*>(env)) o->set_pareto_walks_aside();
}

std::size_t OptEnvironment::num_caller_backtrack_points() {
  set_pareto_walks_aside();
  const int level = pb_->private_point_level();
  const std::size_t n = num_backtrack_points();
  return level < 0 ? n : std::min(n, static_cast<std::size_t>(level)) + pending_markers_;
}

void OptEnvironment::set_own_points_aside() {
  set_pareto_walks_aside();
  // The next check ties the ids to their sums again.
  leave_ties();
}

std::size_t num_caller_backtrack_points(Environment* env) {
  if (auto* o = dynamic_cast<OptEnvironment*>(env)) return o->num_caller_backtrack_points();
  return env->num_backtrack_points();
}

void get_caller_asserted_formulas(Environment* env, std::vector<const Term_*>& out) {
  if (auto* o = dynamic_cast<OptEnvironment*>(env)) {
    o->get_caller_asserted_formulas(out);
  } else {
    env->get_asserted_formulas(out);
  }
}

void OptEnvironment::set_pareto_model_handler(const OptModelFoundHook* hook) {
  // With an engine of no known name the handler reaches nobody.
  switch (get_config().par_engine) {
    case 0:
      pargia_->set_pareto_model_handler(hook);
      break;
    case 1:
      parlex_->set_pareto_model_handler(hook);
      break;
    default:
      break;
  }
}

int OptEnvironment::answer_with_reason(int answer) {
  // The engines' own checks cleared the reason of each; an unknown answer
  // of the whole optimisation carries the first engine's.
  if (answer == -1) set_unknown_reason(unknown_note_);
  return answer;
}

int OptEnvironment::do_check_optimize(int priority) {
  if (priority < 0) priority = get_config().optimization.priority;
  unknown_note_.clear();
  if (num_objectives() == 0) throw error("optimize: there are no objectives.");
  // Recovery rebuilds the SAT engine, which the searches take at reset:
  // it comes first.
  if (is_interrupted()) reset_after_interrupted();
  OptSearch::reset(stack_.begin(), stack_.end());
  notify(&OptNotify::notify_check);
  std::vector<OptSearch*> range(stack_.begin(), stack_.end());
  OptSearch** begin = range.data();
  OptSearch** end = range.data() + range.size();
  switch (priority) {
    case 0: {
      optimizing_ = true;
      EngineScope scope(this);
      const int r = do_box_optimize(begin, end);
      scope.disarm();
      optimizing_ = false;
      return r;
    }
    case 1: {
      optimizing_ = true;
      EngineScope scope(this);
      const int r = do_lex_optimize(begin, end);
      scope.disarm();
      optimizing_ = false;
      return r;
    }
    case 2: {
      optimizing_ = true;
      EngineScope scope(this);
      const int r = do_par_optimize(begin, end);
      scope.disarm();
      optimizing_ = false;
      return r;
    }
    default:
      return -1;
  }
}

}  // namespace zelk::opt
