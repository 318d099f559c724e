/*
 * Rewrites a formula by the substitutions its own conjuncts define. Each round of operator()
 * collects candidates through the registered checks, orders them into iter_substs_, applies that
 * map in one pass and records the entries in substs_, which later formulas meet first. The
 * substitution passes share pass_cache_, whose images hold for one map only, so it is cleared
 * before another map is applied; prepare_substitution_map may grow its map without clearing only
 * because of the order it works in. Rewrite steps undo entries of substs_, while the constants
 * seen are unwound separately by pop_backtrack_point.
 */
#include "solver/preprocessing/toplevel_propagator.hpp"

#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {

namespace {

// Restores a flag of the caller on every exit, exceptional ones included.
struct TpFlagRestore {
  bool& flag;
  bool saved;
  TpFlagRestore(bool& f, bool value) : flag(f), saved(f) { flag = value; }
  ~TpFlagRestore() { flag = saved; }
};

}  // namespace

// Searches one variable; prunes a subterm whose interval of leaf identifiers
// excludes the variable's and records intervals on the way back.
struct ToplevelPropagator::OccursCallback {
  ToplevelPropagator* tp;
  const Term_* var;
  hsh::HashMap<const Term_*, std::pair<size_t, size_t>>* ranges;
  bool exhaustive;
  bool found;
  bool use_ranges;

  // The result steers the walk: 0 ends it, 1 skips the operands of t and 2 goes on.
  int visit(const Term_* t, bool pre) {
    if (pre) {
      // With leaves numbered 5 and 9 below t the interval is 5..9: a variable numbered 12 cannot
      // be there and t is skipped, while 7 lies inside and must still be searched for. An interval
      // can rule a variable out but never proves that it occurs.
      if (use_ranges) {
        auto it = ranges->find(t);
        if (it != ranges->end() &&
            (var->get_id() < it->second.first || var->get_id() > it->second.second)) {
          return 1;
        }
      }
      if (t == var) {
        found = true;
        return 0;
      }
      return 2;
    }
    if (ranges->find(t) != ranges->end()) return 2;
    size_t n = t->get_arity();
    if (n == 0) {
      (*ranges)[t] = {t->get_id(), t->get_id()};
      return 2;
    }
    size_t lo = SIZE_MAX;
    size_t hi = 0;
    for (size_t i = 0; i < n; ++i) {
      auto it = ranges->find(t->get_child(i));
      // Without the interval of every operand none is recorded for t; one that is too narrow would
      // later prune a subterm that does hold the variable.
      if (it == ranges->end()) return 2;
      lo = std::min(lo, it->second.first);
      hi = std::max(hi, it->second.second);
    }
    (*ranges)[t] = {lo, hi};
    return 2;
  }
};

// Collects the user constants of a term, or with a filter the subterms that
// the filter holds.
struct ToplevelPropagator::SeenVarsCallback {
  const ToplevelPropagator* tp;
  TermSet* out;
  const TermSet* filter;

  // Never cuts the walk short, since a subterm the filter holds may contain others it holds, such
  // as a candidate array below a candidate read.
  int visit(const Term_* t, bool pre) {
    if (!pre) return 2;
    if (filter == nullptr) {
      if (tp->as_constant(t)) out->insert(t);
    } else if (filter->find(t) != filter->end()) {
      out->insert(t);
    }
    return 2;
  }
};

struct ToplevelPropagator::PartialFunCallback {
  TermManager* mgr;
  bool enabled;
  bool found;

  int visit(const Term_* t, bool pre) {
    // A division counts only when the caller treats it as partial; with enabled false the whole
    // term is walked and nothing is found.
    if (pre && enabled && mgr->get_tag(t->get_symbol()) == SymbolTag::DIVIDE) {
      found = true;
      return 0;
    }
    return 2;
  }
};

ToplevelPropagator::ToplevelPropagator(TermManager* mgr, RewriteStack* stack,
                                       bool keep_partial_defs, bool standard_checks,
                                       bool division_partial)
    : mgr_(mgr),
      rewrite_stack_(stack),
      keep_partial_defs_(keep_partial_defs),
      division_partial_(division_partial),
      prop_logger_(new Logger()),
      checks_(SymbolTag::EXISTS + 1),
      linear_(new termsimpl::LinearForm()) {
  if (standard_checks) tpsubst::register_standard_substitutions(this);
}

// The registered checks belong to the propagator, so each must be allocated with new and
// registered only once. The logger is freed only while it is the one made by the constructor.
ToplevelPropagator::~ToplevelPropagator() {
  for (auto& list : checks_) {
    for (subst_check_fun* c : list) delete c;
  }
  if (owns_logger_) delete prop_logger_;
}

// The logger passed in stays the caller's and must outlive its use here, because owns_logger_ is
// cleared and the destructor then leaves it alone.
void ToplevelPropagator::set_logger(Logger* logger) {
  if (owns_logger_) delete prop_logger_;
  prop_logger_ = logger;
  owns_logger_ = false;
}

Logger& ToplevelPropagator::log(int level) {
  return (*prop_logger_)("TOPLEVELPROP") << loglevel(level) << "TOPLEVELPROP - ";
}

void ToplevelPropagator::poll() const {
  if (stop_test_ != nullptr) (*stop_test_)();
}

// checks_ has one list per tag up to EXISTS, so a tag above that must not be registered. Within a
// list, the order of registration is the order in which the checks are tried.
void ToplevelPropagator::register_substitution(SymbolTag::tag tag, subst_check_fun* check) {
  checks_[tag].push_back(check);
}

// Asks the checks filed under the tag of the fact's top symbol, and the first that accepts decides
// variable, value and keep. The outputs mean something only when the result is true.
bool ToplevelPropagator::is_substitution(const Term_* fact, const Term_** var, const Term_** value,
                                         bool* keep) {
  if (!defined_terms_.empty() && defines_kept_term(fact)) return false;
  for (subst_check_fun* check : checks_[mgr_->get_tag(fact->get_symbol())]) {
    if (!allow_expensive_ && check->is_expensive()) continue;
    if ((*check)(this, mgr_, fact, var, value, keep)) return true;
  }
  return false;
}

bool ToplevelPropagator::defines_kept_term(const Term_* fact) {
  if (mgr_->get_tag(fact->get_symbol()) != SymbolTag::EQ) return false;
  // The definition reaches here as asserted or normalised into a sum
  // equal to a number: the kept term is a side, a summand or a summand
  // times a number.
  std::vector<const Term_*>& stack = work_stack_scratch_;
  // This stack is separate from work_stack_, which still holds the pending conjuncts when the
  // candidate search calls in here.
  stack.clear();
  for (size_t i = 0; i < fact->get_arity(); ++i) stack.push_back(fact->get_child(i));
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    if (defined_terms_.find(t) != defined_terms_.end()) {
      stack.clear();
      return true;
    }
    const Symbol* s = t->get_symbol();
    if (s == mgr_->rat_plus_symbol || s == mgr_->int_plus_symbol) {
      for (size_t i = 0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
    } else if ((s == mgr_->rat_times_symbol || s == mgr_->int_times_symbol) &&
               t->get_arity() == 2 && mgr_->is_number(t->get_child(0)->get_symbol(), nullptr)) {
      // For a kept term z, the equation x + -1 * z = 0 is recognised by opening the sum and then
      // this product. The number has to be the first operand; other products are not opened.
      stack.push_back(t->get_child(1));
    }
  }
  return false;
}

bool ToplevelPropagator::as_constant(const Term_* t) const {
  return mgr_->is_constant(t->get_symbol());
}

const Term_* ToplevelPropagator::definition(const Term_* var, const Term_* value) {
  if (TermManager::sort_of(value) == mgr_->bool_type) return mgr_->make_iff(var, value);
  return mgr_->make_equal(var, value);
}

// Brings an Int or Real value into one sum plus one constant and returns values of other sorts
// unchanged. If x2 + 1 has become (x3 + 1) + 1, the result is x3 + 2; a value without variables
// comes back as a bare number, and a constant of zero is dropped.
const Term_* ToplevelPropagator::linear_value(const Term_* value) {
  const Type* sort = TermManager::sort_of(value);
  if (sort != mgr_->int_type && sort != mgr_->real_type) return value;
  termsimpl::poly_norm(mgr_, value, nullptr, false, *linear_);
  const Term_* sum = termsimpl::poly_to_term(mgr_, *linear_);
  const Term_* k = mgr_->make_number(linear_->constant);
  if (sum == nullptr) return k;
  if (linear_->constant.sign() == 0) return sum;
  return mgr_->make_plus(sum, k);
}

const Term_* ToplevelPropagator::operator()(const Term_* formula, int limit) {
  TpFlagRestore typecheck(mgr_->typecheck_enabled, false);
  cur_vars_.clear();
  // Earlier eliminations are applied before the constants are collected, so cur_vars_ holds what
  // is left of the formula and not the constants already replaced.
  formula = perform_substitutions_fixpoint(formula, substs_);
  find_consts(formula, cur_vars_);
  allow_expensive_ = true;
  std::vector<const Term_*> readd;
  std::vector<TermPair> candidates;
  hsh::HashMap<const Term_*, TermSet> deps;
  for (int iter = 0;;) {
    if (limit > 0 && iter >= limit) break;
    log(2) << "iter: " << iter << endlog;
    candidates.clear();
    deps.clear();
    pass_cache_.clear();
    find_candidate_substitutions(formula, candidates, deps);
    prepare_substitution_map(candidates, deps, iter_substs_);
    const Term_* next = perform_substitutions(formula, iter_substs_);
    // A kept variable was replaced in the formula by the pass above, so its equation has to be
    // added back. It leaves the map first, or its own left side would be replaced too; the rest of
    // the map still applies to that side, so a kept read of a at 3 with a := b is restated as a
    // read of b at 3.
    for (size_t i = kept_defs_.size(); i-- > 0;) {
      const Term_* var = kept_defs_[i].first;
      iter_substs_.erase(var);
      const Term_* lhs = perform_substitutions_fixpoint(var, iter_substs_);
      next = mgr_->make_and(next, definition(lhs, kept_defs_[i].second));
      // Protection stops the next iteration from taking the restored equation as a substitution
      // again and going round without end.
      set_protected(lhs);
    }
    kept_defs_.clear();
    // Checks that call themselves expensive take part in the first iteration only.
    allow_expensive_ = false;
    for (const Term_* var : iter_order_) {
      auto it = iter_substs_.find(var);
      // Kept variables were erased above, so they are not recorded in substs_ and later formulas
      // are not rewritten by them.
      if (it == iter_substs_.end()) continue;
      if (is_seen(var)) readd.push_back(var);
      // A constant eliminated a second time: the later value wins. The
      // earlier eliminations go to the log (a library writes nothing to
      // the caller's standard output).
      if (is_substituted(var)) {
        log(2) << "eliminated again: " << outshallowterm(mgr_, var) << endlog;
        for (const auto& e : substs_) {
          log(2) << "earlier elimination: " << outshallowterm(mgr_, e.first) << " --> "
                 << outshallowterm(mgr_, e.second) << endlog;
        }
      }
      substs_[var] = it->second;
      // Any resolved value may have passed through this variable, so all the cached answers go.
      resolved_.clear();
    }
    ++iter;
    // An untouched formula comes back from the pass as the same pointer, which makes this
    // comparison enough to detect the end.
    if (next == formula) break;
    formula = next;
  }
  // The equations are added after the last pass; inside the loop they would be found as candidates
  // and eliminated again. Resolving through all of substs_ brings in eliminations made by later
  // iterations.
  for (const Term_* var : readd) {
    const Term_* value = perform_substitutions_fixpoint(substs_.find(var)->second, substs_);
    formula = mgr_->make_and(formula, definition(var, value));
  }
  iter_substs_.clear();
  iter_order_.clear();
  // Marking waits until the end, so that a constant met first in this formula can be eliminated
  // without leaving an equation behind.
  mark_seen(cur_vars_);
  id_ranges_.clear();
  work_stack_.clear();
  visited_.clear();
  candidate_vars_.clear();
  topo_order_.clear();
  cur_vars_.clear();
  return formula;
}

// Rebuilds the term bottom up with an explicit stack: a term stays on it until all its operands
// have images. The images of m are not searched again, which makes the substitution simultaneous.
// The caller must clear pass_cache_ if it holds images made with a different map.
const Term_* ToplevelPropagator::perform_substitutions(const Term_* term, const TermMap& m) {
  if (m.empty()) return term;
  std::vector<const Term_*> stack{term};
  std::vector<const Term_*> args;
  while (!stack.empty()) {
    const Term_* t = stack.back();
    if (pass_cache_.find(t) != nullptr) {
      stack.pop_back();
      continue;
    }
    auto hit = m.find(t);
    if (hit != m.end()) {
      pass_cache_.set(t, hit->second);
      stack.pop_back();
      continue;
    }
    size_t n = t->get_arity();
    bool pushed = false;
    for (size_t i = 0; i < n; ++i) {
      const Term_* c = t->get_child(i);
      if (pass_cache_.find(c) == nullptr) {
        stack.push_back(c);
        pushed = true;
      }
    }
    if (pushed) continue;
    poll();
    bool changed = false;
    args.clear();
    for (size_t i = 0; i < n; ++i) {
      const Term_* c = t->get_child(i);
      const Term_* img = pass_cache_.find(c);
      changed = changed || img != c;
      args.push_back(img);
    }
    pass_cache_.set(t, changed ? mgr_->make_term(t->get_symbol(), args) : t);
    stack.pop_back();
  }
  return pass_cache_.find(term);
}

// Repeats the pass until the term stays the same. With x := y + 1 and y := z, the term x becomes y
// + 1, then z + 1, and a third pass confirms it. The map must be free of cycles: x := y with y :=
// x would never settle.
const Term_* ToplevelPropagator::perform_substitutions_fixpoint(const Term_* term,
                                                                const TermMap& m) {
  for (;;) {
    pass_cache_.clear();
    const Term_* r = perform_substitutions(term, m);
    if (r == term) return r;
    term = r;
  }
}

bool ToplevelPropagator::occurs(const Term_* var, const Term_* term, bool exhaustive) {
  // While candidates are collected, cycles are left to prepare_substitution_map, which also
  // catches a variable inside its own value, so the walk is saved here.
  if (collecting_) return false;
  bool use_ranges = false;
  if (!exhaustive) {
    // This relies on a term having a larger identifier than its subterms. The intervals cover leaf
    // identifiers, so they can prune only when the variable is itself a leaf.
    if (var->get_id() > term->get_id()) return false;
    use_ranges = var->get_arity() == 0;
  }
  OccursCallback cb{this, var, &id_ranges_, exhaustive, false, use_ranges};
  TermVisitor<OccursCallback> walk(cb, true, &mgr_->visit_bits);
  walk.visit(term, true);
  return cb.found;
}

void ToplevelPropagator::find_consts(const Term_* term, TermSet& out) {
  SeenVarsCallback cb{this, &out, nullptr};
  walk_seen_vars(term, cb);
}

// The generic term visitor's walk (each distinct subterm once, children
// pushed first operand first), so the set is filled in the same order, with
// marks of its own by term identifier: the generic walker's bookkeeping per
// subterm was most of the cost of these walks over every asserted formula.
void ToplevelPropagator::walk_seen_vars(const Term_* root, SeenVarsCallback& cb) {
  // The stack and marks are members, so the callback must not start another of these walks.
  walk_stack_.clear();
  walk_stack_.push_back(root);
  // Marks: bit 0 visited before the operands, bit 1 finished.
  while (!walk_stack_.empty()) {
    const Term_* t = walk_stack_.back();
    const size_t id = t->get_id();
    if (id >= walk_marks_.size()) walk_marks_.resize(std::max(id + 1, 2 * walk_marks_.size()), 0);
    if ((walk_marks_[id] & 2) != 0) {
      walk_stack_.pop_back();
      continue;
    }
    if ((walk_marks_[id] & 1) != 0) {
      walk_stack_.pop_back();
      walk_marks_[id] = 3;
      continue;
    }
    cb.visit(t, true);
    walk_marks_[id] = 1;
    walk_marked_.push_back(id);
    bool pushed = false;
    const size_t n = t->get_arity();
    for (size_t i = 0; i < n; ++i) {
      const Term_* c = t->get_child(i);
      const size_t cid = c->get_id();
      if (cid < walk_marks_.size() && (walk_marks_[cid] & 2) != 0) continue;
      walk_stack_.push_back(c);
      pushed = true;
    }
    if (!pushed) {
      walk_stack_.pop_back();
      walk_marks_[id] = 3;
    }
  }
  // Only the marks set by this walk are reset, which keeps a small walk cheap even when
  // identifiers run high.
  for (const size_t id : walk_marked_) walk_marks_[id] = 0;
  walk_marked_.clear();
}

bool ToplevelPropagator::has_partial_functions(const Term_* term) {
  PartialFunCallback cb{mgr_, division_partial_, false};
  TermVisitor<PartialFunCallback> walk(cb, true, &mgr_->visit_bits);
  walk.visit(term, true);
  return cb.found;
}

const Term_* ToplevelPropagator::get_substitution(const Term_* var) {
  auto it = substs_.find(var);
  if (it == substs_.end()) return nullptr;
  auto known = resolved_.find(var);
  if (known != resolved_.end()) return known->second;
  pass_cache_.clear();
  const Term_* r = perform_substitutions_fixpoint(it->second, substs_);
  resolved_[var] = r;
  return r;
}

// The values put into the map are already fully resolved, so a single simultaneous pass is enough.
const Term_* ToplevelPropagator::apply_eliminations(const Term_* term) {
  if (substs_.empty()) return term;
  TermSet read;
  find_consts(term, read);
  TermMap values;
  for (const Term_* v : read) {
    if (const Term_* value = get_substitution(v)) values[v] = value;
  }
  if (values.empty()) return term;
  pass_cache_.clear();
  return perform_substitutions(term, values);
}

void ToplevelPropagator::undo_subst(const Term_* var) {
  substs_.erase(var);
  resolved_.clear();
}

void ToplevelPropagator::note_seen(const Term_* term) {
  TermSet consts;
  find_consts(term, consts);
  mark_seen(consts);
}

void ToplevelPropagator::mark_seen(const TermSet& consts) {
  for (const Term_* t : consts) {
    // Only a first sighting goes on the trail. A constant already seen at an outer level therefore
    // stays seen when an inner level is popped.
    if (seen_vars_.insert(t).second) seen_trail_.push_back(t);
  }
}

void ToplevelPropagator::pop_backtrack_point() {
  // Null entries separate the levels; the loop removes constants down to and including the nearest
  // one.
  while (!seen_trail_.empty()) {
    const Term_* t = seen_trail_.back();
    seen_trail_.pop_back();
    if (t == nullptr) break;
    seen_vars_.erase(t);
  }
}

// ---- Candidates and their order ---------------------------------------------

void ToplevelPropagator::find_candidate_substitutions(const Term_* formula,
                                                      std::vector<TermPair>& candidates,
                                                      hsh::HashMap<const Term_*, TermSet>& deps) {
  pass_cache_.clear();
  TpFlagRestore collecting(collecting_, true);
  visited_.clear();
  candidate_vars_.clear();
  work_stack_.assign(1, formula);
  while (!work_stack_.empty()) {
    const Term_* t = work_stack_.back();
    work_stack_.pop_back();
    if (!visited_.insert(t).second) continue;
    if (t->get_symbol() == mgr_->and_symbol) {
      // Pushing the operands in reverse makes the conjuncts come off the stack in their written
      // order, and the first fact that defines a variable wins.
      for (size_t i = t->get_arity(); i-- > 0;) work_stack_.push_back(t->get_child(i));
      continue;
    }
    // A formula of many conjuncts and no substitution never reaches a
    // substitution pass: its stop is heard here, once per conjunct.
    poll();
    const Term_* var = nullptr;
    const Term_* value = nullptr;
    bool keep = false;
    if (is_substitution(t, &var, &value, &keep) && candidate_vars_.insert(var).second) {
      if (!keep && keep_partial_defs_ && has_partial_functions(value)) keep = true;
      candidates.push_back(TermPair{var, value, keep});
      log(2) << "candidate: " << outshallowterm(mgr_, var) << " --> " << outshallowterm(mgr_, value)
             << endlog;
    }
  }
  // Dependencies wait until the search is over, because they are filtered by the complete set of
  // candidate variables.
  for (const TermPair& c : candidates) {
    compute_subst_dependencies(c.var, c.value, candidate_vars_, deps);
  }
}

void ToplevelPropagator::compute_subst_dependencies(const Term_* var, const Term_* value,
                                                    const TermSet& candidate_vars,
                                                    hsh::HashMap<const Term_*, TermSet>& deps) {
  TermSet& entry = deps[var];
  SeenVarsCallback cb{this, &entry, &candidate_vars};
  walk_seen_vars(value, cb);
}

// Numbers the variables depth first, dependencies before dependents, and drops those that close a
// cycle. For x := y + 1 and y := x * 2 the search starts at y, the last candidate, and opens x,
// which leads back to the open y. So y is erased and x := y + 1 remains; the other conjunct stays
// as a constraint over y.
void ToplevelPropagator::prepare_substitution_map(std::vector<TermPair>& candidates,
                                                  hsh::HashMap<const Term_*, TermSet>& deps,
                                                  TermMap& iteration_map) {
  topo_order_.clear();
  TermSet& erased = visited_;
  erased.clear();
  work_stack_.clear();
  // Zero marks a variable that is still open, so finished ones are numbered from 1.
  int counter = 1;
  for (size_t k = candidates.size(); k-- > 0;) {
    const Term_* v = candidates[k].var;
    if (topo_order_.find(v) != topo_order_.end()) continue;
    work_stack_.push_back(v);
    while (!work_stack_.empty()) {
      const Term_* s = work_stack_.back();
      auto own = topo_order_.find(s);
      if (own != topo_order_.end() && own->second != 0) {
        work_stack_.pop_back();
        continue;
      }
      topo_order_[s] = 0;
      bool pushed = false;
      auto d = deps.find(s);
      if (d != deps.end()) {
        for (const Term_* p : d->second) {
          auto pt = topo_order_.find(p);
          if (pt == topo_order_.end()) {
            work_stack_.push_back(p);
            pushed = true;
          } else if (pt->second == 0) {
            if (erased.insert(p).second) log(2) << "erased: " << outshallowterm(mgr_, p) << endlog;
          }
        }
      }
      if (!pushed) {
        work_stack_.pop_back();
        topo_order_[s] = counter++;
      }
    }
  }
  iteration_map.clear();
  iter_order_.clear();
  std::sort(candidates.begin(), candidates.end(), [this](const TermPair& a, const TermPair& b) {
    return topo_order_[a.var] < topo_order_[b.var];
  });
  // The memo survives while the map grows: in this order a candidate named in a value is either
  // already in the map or erased, so no cached image goes stale. operator() then reuses it for the
  // formula itself.
  pass_cache_.clear();
  for (const TermPair& c : candidates) {
    if (erased.find(c.var) != erased.end()) continue;
    const Term_* value = c.value;
    auto d = deps.find(c.var);
    if (d != deps.end() && !d->second.empty()) {
      const Term_* composed = perform_substitutions(value, iteration_map);
      if (composed != value) value = linear_value(composed);
    }
    iteration_map[c.var] = value;
    iter_order_.push_back(c.var);
    log(2) << "subst: " << outshallowterm(mgr_, c.var) << " --> " << outshallowterm(mgr_, value)
           << endlog;
    if (c.keep) {
      kept_defs_.emplace_back(c.var, value);
    } else if (rewrite_stack_ != nullptr) {
      // The step carries only the variable. Its value is read from substs_, which operator() fills
      // after the pass.
      rewrite_stack_->push_rewrite(ToplevelpropRewriteStep(this, c.var));
    }
  }
}

}  // namespace zelk
