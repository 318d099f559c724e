// The lemmas-on-demand engine: registration, trail, complete check with its
// propagation queue, explanation of clashes and delivery of lemmas.
#include "solver/arrays/array_solver_lod.hpp"

#include <algorithm>

#include "solver/arrays/array_model.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/base/logger.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk::arr {

namespace {

// How many of the groups are in the set.
std::size_t lod_group_count(const std::vector<int>& groups, const hsh::HashSet<int>& set) {
  std::size_t n = 0;
  for (int g : groups) n += set.find(g) != set.end() ? 1 : 0;
  return n;
}

// Keeps in `groups` those in the set, in order, and makes the set hold
// exactly them; whether any is left.
bool lod_group_intersect(std::vector<int>& groups, hsh::HashSet<int>& set) {
  std::size_t kept = 0;
  for (int g : groups) {
    if (set.find(g) != set.end()) groups[kept++] = g;
  }
  groups.resize(kept);
  set.clear();
  for (int g : groups) set.insert(g);
  return !set.empty();
}

class LodTermVisitor {
 public:
  LodTermVisitor(ArraySolverLOD& solver, TermManager& mgr, const Term_* atom, bool telling)
      : solver_(solver), mgr_(mgr), atom_(atom), telling_(telling) {}
  int visit(const Term_* t, bool pre) {
    if (pre) return mgr_.is_term_ite(t->get_symbol(), nullptr) ? 1 : 2;
    if (telling_) {
      found = solver_.do_tell_array_term(t, atom_) || found;
    } else {
      solver_.do_remove_array_term(t, atom_);
    }
    return 2;
  }
  bool found = false;

 private:
  ArraySolverLOD& solver_;
  TermManager& mgr_;
  const Term_* atom_;
  bool telling_;
};

const char* kind_name(int k) {
  switch (k) {
    case ArraySolverLOD::DOWN: return "DOWN";
    case ArraySolverLOD::UP: return "UP";
    case ArraySolverLOD::EQ: return "EQ";
    default: return "INIT";
  }
}

void append_term(std::string& s, const Term_* t) {
  if (t == nullptr) {
    s += "X";
    return;
  }
  s += t->to_shallow_str();
  s += " (";
  s += std::to_string(t->get_id());
  s += ") ";
}

}  // namespace

std::string ArraySolverLOD::ToCheck::to_str() const {
  std::string s = "[r:";
  append_term(s, read);
  s += " c:";
  append_term(s, array);
  s += " p:";
  append_term(s, parent);
  s += " t: ";
  s += kind_name(kind);
  s += " ]";
  return s;
}

ArraySolverLOD::ArraySolverLOD(Configuration::Theory::Arr* config, TermManager* mgr,
                               EufSolverInterface* euf)
    : config_(config), mgr_(mgr), logger_(new Logger()), euf_iface_(euf), array_euf_(mgr) {
  if (!config->theory->euf.enabled) {
    euf_iface_ = new EufSolverInterface(&euf_config_.theory.euf, mgr);
    owns_euf_ = true;
  }
}

ArraySolverLOD::~ArraySolverLOD() {
  if (lemma_proof_ != nullptr) lemma_proof_->release();
  delete model_builder_;
  if (owns_euf_) delete euf_iface_;
  if (owns_logger_) delete logger_;
}

void ArraySolverLOD::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  logger_ = l;
  owns_logger_ = false;
}

Logger& ArraySolverLOD::log(int level) { return (*logger_)("ARR") << loglevel(level) << "ARR - "; }

bool ArraySolverLOD::proofs() const { return config_->theory->config->proof_generation; }
bool ArraySolverLOD::models() const { return config_->theory->config->model_generation; }

bool ArraySolverLOD::is_array_eq(const Term_* t) const {
  return mgr_->is_equality(t->get_symbol(), nullptr) &&
         mgr_->is_array_type(TermManager::sort_of(t->get_child(0)), nullptr, nullptr);
}

euf::Solver& ArraySolverLOD::euf_engine() const { return euf_iface_->get_solver(); }

const Term_* ArraySolverLOD::const_base(const Term_* t) const {
  auto it = const_base_.find(t);
  return it == const_base_.end() ? nullptr : it->second;
}

// ---- Registration ----------------------------------------------------------------

std::pair<bool, bool> ArraySolverLOD::tell_atom(const Term_* atom) {
  LodTermVisitor cb(*this, *mgr_, atom, true);
  TermVisitor<LodTermVisitor> walk(cb, true, &mgr_->visit_bits);
  walk.visit(atom, true);
  known_atoms_.insert(atom);
  return {cb.found, true};
}

void ArraySolverLOD::retract_atom(const Term_* atom) {
  if (owns_euf_) euf_iface_->retract_atom(atom);
  LodTermVisitor cb(*this, *mgr_, atom, false);
  TermVisitor<LodTermVisitor> walk(cb, true, &mgr_->visit_bits);
  walk.visit(atom, true);
  known_atoms_.erase(atom);
}

const Term_* ArraySolverLOD::make_witness_index(const Type* index_sort, const Term_* eq) {
  auto it = witnesses_.find(eq);
  if (it != witnesses_.end()) return it->second;
  // A leading full stop is a prefix users cannot declare; the unique symbol
  // never meets an earlier one of another sort.
  const Term_* w = mgr_->make_constant(
      mgr_->make_unique_symbol(".array_witness" + std::to_string(eq->get_id()), index_sort));
  witnesses_[eq] = w;
  return w;
}

bool ArraySolverLOD::do_tell_array_term(const Term_* t, const Term_* atom) {
  const Symbol* s = t->get_symbol();
  if (is_array_eq(t) && array_eqs_.insert(t).second) {
    const Term_* a = t->get_child(0);
    const Term_* b = t->get_child(1);
    const Type* index = nullptr;
    mgr_->is_array_type(TermManager::sort_of(a), &index, nullptr);
    if (index == mgr_->bool_type) {
      // Two indices only: arrays that differ differ at true or at false. A
      // fresh Boolean witness would be a truth value the equality engine
      // never learns, its reads never met with those at true and false.
      std::vector<const Term_*> same;
      for (const Term_* k : {mgr_->true_term, mgr_->false_term}) {
        NoSimplification off(mgr_);
        const Term_* ra = make_read(mgr_, a, k);
        const Term_* rb = make_read(mgr_, b, k);
        same.push_back(make_same(mgr_, rb, ra));
      }
      pending_ext_.emplace_back(mgr_->make_and(same[0], same[1]), t);
      return true;
    }
    const Term_* w = make_witness_index(index, t);
    const Term_* q;
    const Term_* ra;
    const Term_* rb;
    {
      NoSimplification off(mgr_);
      ra = make_read(mgr_, a, w);
      rb = make_read(mgr_, b, w);
      q = make_same(mgr_, rb, ra);
    }
    // A side that is a constant array reads its element, which is no read at
    // the witness (it may be a read the formula holds elsewhere, that must be
    // checked whatever the equality).
    for (const Term_* r : {rb, ra}) {
      if (mgr_->is_array_read(r->get_symbol(), nullptr, nullptr) && r->get_child(1) == w) {
        witness_eq_[r] = t;
      }
    }
    pending_ext_.emplace_back(q, t);
    if (model_computer_ != nullptr) model_computer_->notify(w);
    return true;
  }
  if (mgr_->is_constant(s) || mgr_->is_term_ite(s, nullptr)) {
    if (mgr_->is_array_type(s->get_output_type(), nullptr, nullptr)) return true;
  }
  if (mgr_->is_array_write(s, nullptr, nullptr)) {
    if (write_atom_.find(t) != write_atom_.end()) return false;
    const Term_* a = t->get_child(0);
    write_atom_[t] = atom;
    std::vector<const Term_*>& on = writes_on_[a];
    on.insert(std::lower_bound(on.begin(), on.end(), t,
                               [](const Term_* x, const Term_* y) {
                                 return x->get_id() < y->get_id();
                               }),
              t);
    pending_writes_.push_back(t);
    if (model_computer_ != nullptr) model_computer_->notify(t->get_child(1));
    auto cb = const_base_.find(a);
    if (cb != const_base_.end()) {
      const Term_* base = cb->second;
      const_base_[t] = base;
    }
    return true;
  }
  if (mgr_->is_array_read(s, nullptr, nullptr)) {
    TermSet& atoms = read_atoms_[t];
    const Term_* i = t->get_child(1);
    if (atoms.empty() && model_computer_ != nullptr) model_computer_->notify(i);
    // An array used as an index is compared by value as a function's
    // argument is: two index arrays of different classes need their
    // equality atom, or the model could give them one value.
    if (atoms.insert(atom).second && mgr_->is_array_type(TermManager::sort_of(i), nullptr, nullptr))
      ++array_args_[i];
    return true;
  }
  if (s->get_arity() > 0 && mgr_->is_uninterpreted_function(s)) {
    bool found = false;
    for (std::size_t k = 0; k < t->get_arity(); ++k) {
      const Term_* x = t->get_child(k);
      if (!mgr_->is_array_type(TermManager::sort_of(x), nullptr, nullptr)) continue;
      ++array_args_[x];
      found = true;
    }
    return found;
  }
  if (mgr_->is_array_const(s, nullptr, nullptr)) {
    ++const_count_[t];
    const_base_[t] = t;
    if (model_computer_ != nullptr) model_computer_->notify(t->get_child(0));
    return true;
  }
  return false;
}

void ArraySolverLOD::do_remove_array_term(const Term_* t, const Term_* atom) {
  const Symbol* s = t->get_symbol();
  if (is_array_eq(t) && array_eqs_.find(t) != array_eqs_.end()) {
    const Type* index = nullptr;
    mgr_->is_array_type(TermManager::sort_of(t->get_child(0)), &index, nullptr);
    const Term_* w = make_witness_index(index, t);
    NoSimplification off(mgr_);
    for (const Term_* side : {t->get_child(1), t->get_child(0)}) {
      auto it = witness_eq_.find(make_read(mgr_, side, w));
      if (it != witness_eq_.end() && it->second == t) witness_eq_.erase(it);
    }
    array_eqs_.erase(t);
    return;
  }
  if (mgr_->is_array_write(s, nullptr, nullptr)) {
    auto it = write_atom_.find(t);
    if (it == write_atom_.end() || it->second != atom) return;
    auto on = writes_on_.find(t->get_child(0));
    if (on != writes_on_.end()) {
      auto at = std::find(on->second.begin(), on->second.end(), t);
      if (at != on->second.end()) on->second.erase(at);
      if (on->second.empty()) writes_on_.erase(on);
    }
    write_atom_.erase(it);
    const_base_.erase(t);
    return;
  }
  if (mgr_->is_array_read(s, nullptr, nullptr)) {
    auto it = read_atoms_.find(t);
    if (it == read_atoms_.end()) return;
    if (it->second.erase(atom) != 0) {
      auto arg = array_args_.find(t->get_child(1));
      if (arg != array_args_.end() && --arg->second == 0) array_args_.erase(arg);
    }
    if (it->second.empty()) read_atoms_.erase(it);
    return;
  }
  if (s->get_arity() > 0 && mgr_->is_uninterpreted_function(s)) {
    for (std::size_t k = 0; k < t->get_arity(); ++k) {
      auto it = array_args_.find(t->get_child(k));
      if (it != array_args_.end() && --it->second == 0) array_args_.erase(it);
    }
    return;
  }
  if (mgr_->is_array_const(s, nullptr, nullptr)) {
    auto it = const_count_.find(t);
    if (it == const_count_.end()) return;
    if (--it->second == 0) {
      const_count_.erase(it);
      const_base_.erase(t);
    }
  }
}

// ---- Trail -----------------------------------------------------------------------

bool ArraySolverLOD::assume(TheoryLit lit) {
  trail_.push_back(lit);
  if (owns_euf_ && is_array_eq(lit.atom())) euf_iface_->assume(lit);
  return true;
}

void ArraySolverLOD::new_decision_level() {
  trail_.push_back(tlit_Undef);
  ++decision_level_;
  if (owns_euf_) euf_iface_->new_decision_level();
}

void ArraySolverLOD::cancel_until(int level) {
  conflict_lits_.clear();
  if (owns_euf_) euf_iface_->cancel_until(level);
  while (level >= 0 && decision_level_ > static_cast<std::size_t>(level)) {
    while (!trail_.empty() && !trail_.back().is_undef()) trail_.pop_back();
    if (!trail_.empty()) trail_.pop_back();
    --decision_level_;
  }
}

void ArraySolverLOD::push_backtrack_point() {
  if (owns_euf_) euf_iface_->push_backtrack_point();
}

void ArraySolverLOD::pop_backtrack_point() {
  reads_.clear();
  conflict_lits_.clear();
  for (std::size_t i = 0; i < pending_writes_.size();) {
    if (write_atom_.find(pending_writes_[i]) != write_atom_.end()) {
      ++i;
      continue;
    }
    pending_writes_[i] = pending_writes_.back();
    pending_writes_.pop_back();
  }
  for (std::size_t i = 0; i < pending_ext_.size();) {
    if (array_eqs_.find(pending_ext_[i].second) != array_eqs_.end()) {
      ++i;
      continue;
    }
    pending_ext_[i] = pending_ext_.back();
    pending_ext_.pop_back();
  }
  for (std::size_t i = 0; i < pending_rows_.size();) {
    if (write_atom_.find(pending_rows_[i].first) != write_atom_.end()) {
      ++i;
      continue;
    }
    row_instances_.erase(make_read(mgr_, pending_rows_[i].first, pending_rows_[i].second));
    pending_rows_[i] = pending_rows_.back();
    pending_rows_.pop_back();
  }
  if (owns_euf_) euf_iface_->pop_backtrack_point();
}

ArraySolverLOD::Stats ArraySolverLOD::get_stats() const {
  return {{"write lemmas added", std::to_string(num_write_lemmas_)},
          {"ext lemmas added", std::to_string(num_ext_lemmas_)},
          {"refinement lemmas added", std::to_string(num_refinement_lemmas_)},
          {"euf conflicts", std::to_string(num_euf_conflicts_)}};
}

// ---- Model values ----------------------------------------------------------------

bool ArraySolverLOD::build_internal_model() {
  model_cache_.clear();
  std::fill(model_marks_.begin(), model_marks_.end(), false);
  return model_computer_ != nullptr && model_computer_->compute();
}

const Term_* ArraySolverLOD::compute_model_value(const Term_* t) {
  if (model_computer_ == nullptr) return t;
  // A term with a cached value was walked since the model was built, and the
  // walk would only read the cache again.
  auto cached = model_cache_.find(t);
  if (cached != model_cache_.end()) return cached->second;
  ModelEvaluator eval(mgr_, model_cache_, *model_computer_);
  TermVisitor<ModelEvaluator> walk(eval, true, &model_marks_);
  walk.visit(t, false);
  return model_cache_[t];
}

void ArraySolverLOD::build_model() {
  if (model_builder_ != nullptr) model_builder_->build_model();
}

const Term_* ArraySolverLOD::get_model_value(const Term_* t) {
  return model_builder_ != nullptr ? model_builder_->get_value(t) : nullptr;
}

// ---- Complete check --------------------------------------------------------------

void ArraySolverLOD::assign_term_levels(const std::vector<const Term_*>& reads) {
  term_level_.clear();
  int level = 0;
  for (TheoryLit l : trail_) {
    if (l.is_undef()) {
      ++level;
    } else {
      term_level_[l.atom()] = level;
    }
  }
  for (const Term_* r : reads) {
    auto ra = read_atoms_.find(r);
    if (ra == read_atoms_.end()) continue;
    int lvl = model_computer_ != nullptr ? model_computer_->get_hint(r) : -1;
    if (lvl == -1) {
      // The least level among the read's assumed atoms; -1 when none of them
      // is on the trail.
      std::vector<const Term_*> atoms;
      sorted_keys(
          ra->second, [](const Term_* a) { return a; }, atoms);
      for (const Term_* a : atoms) {
        auto f = term_level_.find(a);
        if (f == term_level_.end()) continue;
        if (lvl == -1 || f->second < lvl) lvl = f->second;
      }
    }
    term_level_[r] = lvl;
  }
}

bool ArraySolverLOD::check(bool approx) {
  // The builder of the last complete check that computed a model stays
  // until the next one replaces it: the manager may check again before it
  // asks for the model, and the values must not vanish in between.
  if (approx) {
    if (owns_euf_ && !euf_iface_->check(true)) {
      ++num_euf_conflicts_;
      return false;
    }
    return true;
  }
  if (owns_euf_ && !euf_iface_->check(false)) {
    ++num_euf_conflicts_;
    return false;
  }
  if (!build_internal_model()) return true;
  euf::Solver& engine = euf_engine();
  std::vector<const Term_*> bases;
  sorted_keys(
      const_base_, [](const auto& e) { return e.first; }, bases);
  std::vector<const Term_*> members;
  for (const Term_* x : bases) {
    const Term_* v = const_base_.find(x)->second->get_child(0);
    engine.get_congruence_class(x, members);
    for (const Term_* u : members) {
      if (u == x) continue;
      auto other = const_base_.find(u);
      if (other == const_base_.end()) continue;
      const Term_* v2 = other->second->get_child(0);
      if (compute_model_value(v2) == compute_model_value(v)) continue;
      // Writes that may name every index leave the two constant arrays read
      // nowhere: the joined search reads them at every index instead.
      if (chains_may_cover(mgr_, x, u)) continue;
      reason_eqs_.clear();
      proof::Proof* p = engine.get_congruence_reason(x, u, reason_eqs_);
      if (p != nullptr) p->release();
      conflict_lits_.clear();
      for (const Term_* r : reason_eqs_) {
        if (r->get_symbol() == mgr_->not_symbol) {
          conflict_lits_.push_back(TheoryLit(r->get_child(0)));
        } else {
          conflict_lits_.push_back(TheoryLit(r, true));
        }
      }
      const Term_* e = make_same(mgr_, v, v2);
      if (e != mgr_->false_term) conflict_lits_.push_back(TheoryLit(e));
      refinement_lemmas_.push_back(std::move(conflict_lits_));
      conflict_lits_.clear();
    }
  }
  if (refinement_lemmas_.empty()) add_joined_const_lemma(engine);
  array_euf_.push_checkpoint();
  clear_reached();
  queue_.clear();
  const std::size_t mark = refinement_lemmas_.size();
  sorted_keys(
      read_atoms_, [](const auto& e) { return e.first; }, reads_);
  for (TheoryLit l : trail_) {
    if (l.is_undef() || l.sign() || !is_array_eq(l.atom())) continue;
    queue_.push_back(ToCheck{l.atom(), nullptr, nullptr, DOWN});
  }
  if (!reads_.empty() || !queue_.empty()) {
    delete model_builder_;
    model_builder_ = nullptr;
    if (models() && model_computer_ != nullptr) {
      model_builder_ = new ModelBuilder(mgr_, model_computer_, &engine);
    }
    assign_term_levels(reads_);
    // Ascending level, -1 (no assumed atom) first, then ascending id: a
    // strict weak order.
    std::sort(reads_.begin(), reads_.end(), [this](const Term_* x, const Term_* y) {
      const int lx = term_level_[x];
      const int ly = term_level_[y];
      if (lx != ly) return lx < ly;
      return x->get_id() < y->get_id();
    });
    conflict_lits_.clear();
    int prev = reads_.empty() ? 0 : term_level_[reads_.front()];
    bool stopped = false;
    for (const Term_* r : reads_) {
      const int lvl = term_level_[r];
      if (lvl != prev && !check_queue() && qualifies()) {
        refinement_lemmas_.push_back(std::move(conflict_lits_));
        conflict_lits_.clear();
        if (config_->lazy_lemmas && (!only_local_lemmas_ || local_status_ == 1)) {
          refinement_lemmas_.resize(mark + 1);
          queue_.clear();
          stopped = true;
          break;
        }
      }
      auto weq = witness_eq_.find(r);
      const bool skip = weq != witness_eq_.end() &&
                        euf_iface_->equal_in_model(weq->second->get_child(0),
                                                   weq->second->get_child(1)) == l_True;
      if (!skip) queue_.push_back(ToCheck{r, r->get_child(0), nullptr, INIT});
      prev = lvl;
    }
    if (!stopped && !check_queue() && qualifies()) {
      refinement_lemmas_.push_back(std::move(conflict_lits_));
      conflict_lits_.clear();
    }
    // A lazy check keeps one clause of the read propagation: the queue may
    // have gone on after the first one.
    if (config_->lazy_lemmas && !only_local_lemmas_ && refinement_lemmas_.size() > mark + 1) {
      refinement_lemmas_.resize(mark + 1);
    }
  }
  array_euf_.backtrack(1);
  if (refinement_lemmas_.size() == mark) request_argument_equalities();
  return true;
}

// Constant arrays joined through free arrays (see `joined_const_lemmas`),
// which the constant bases above do not see: one clause per check, a
// refinement lemma whose proof is its clause; or the read-over-write
// instances that read them at every index of a small index sort, queued
// like write lemmas. While only lemmas inside one interpolation group are
// allowed, none is made (the clause spans the whole path).
void ArraySolverLOD::add_joined_const_lemma(euf::Solver& engine) {
  if (const_count_.size() < 2 || only_local_lemmas_) return;
  std::vector<const Term_*> consts;
  sorted_keys(
      const_count_, [](const auto& e) { return e.first; }, consts);
  JoinedConsts found;
  const bool any = joined_const_lemmas(
      mgr_, engine, consts,
      [this](const Term_* t, std::vector<const Term_*>& out) {
        auto on = writes_on_.find(t);
        if (on == writes_on_.end()) {
          out.clear();
        } else {
          out.assign(on->second.begin(), on->second.end());
        }
      },
      [this](const Term_* w, const Term_* c) {
        return row_instances_.find(make_read(mgr_, w, c)) != row_instances_.end();
      },
      found);
  if (!any) return;
  if (!found.clause.empty()) {
    refinement_lemmas_.push_back(std::move(found.clause));
    return;
  }
  for (const auto& wc : found.instances) {
    row_instances_.insert(make_read(mgr_, wc.first, wc.second));
    pending_rows_.push_back(wc);
  }
}

bool ArraySolverLOD::request_argument_equalities() {
  // Arrays are compared by value when functions are applied to them: two
  // arguments in different classes need the atom of their equality, so that
  // either they are merged or their witness reads tell them apart.
  std::vector<const Term_*> args;
  sorted_keys(
      array_args_, [](const auto& e) { return e.first; }, args);
  bool any = false;
  for (std::size_t x = 0; x < args.size(); ++x) {
    for (std::size_t y = x + 1; y < args.size(); ++y) {
      const Term_* a = args[x];
      const Term_* b = args[y];
      if (TermManager::sort_of(a) != TermManager::sort_of(b)) continue;
      const Term_* eq = make_same(mgr_, a, b);
      if (!mgr_->is_equality(eq->get_symbol(), nullptr)) continue;
      if (known_atoms_.find(eq) != known_atoms_.end()) continue;
      if (euf_iface_->equal_in_model(a, b) == l_True) continue;
      const Type* index = nullptr;
      mgr_->is_array_type(TermManager::sort_of(a), &index, nullptr);
      const Term_* q;
      if (index == mgr_->bool_type) {
        // Compared at true and at false, as an equality atom's arrays are:
        // a fresh Boolean witness is a truth value the search never decides.
        std::vector<const Term_*> same;
        for (const Term_* k : {mgr_->true_term, mgr_->false_term}) {
          NoSimplification off(mgr_);
          const Term_* left_read = make_read(mgr_, eq->get_child(0), k);
          same.push_back(make_same(mgr_, make_read(mgr_, eq->get_child(1), k), left_read));
        }
        q = mgr_->make_and(same[0], same[1]);
      } else {
        const Term_* w = make_witness_index(index, eq);
        NoSimplification off(mgr_);
        const Term_* left_read = make_read(mgr_, eq->get_child(0), w);
        q = make_same(mgr_, make_read(mgr_, eq->get_child(1), w), left_read);
      }
      refinement_lemmas_.push_back({TheoryLit(q, true), TheoryLit(eq)});
      any = true;
    }
  }
  return any;
}

const ArraySolverLOD::ToCheck* ArraySolverLOD::reached(const Term_* array,
                                                       const Term_* value) const {
  auto it = reached_.find(ReachedKey{array, value});
  return it == reached_.end() ? nullptr : &it->second;
}

std::vector<const Term_*>& ArraySolverLOD::reached_values(const Term_* array) {
  auto slot = reached_slot_.find(array);
  if (slot != reached_slot_.end()) return reached_lists_[slot->second];
  if (reached_lists_used_ == reached_lists_.size()) reached_lists_.emplace_back();
  reached_slot_.insert({array, reached_lists_used_});
  return reached_lists_[reached_lists_used_++];
}

void ArraySolverLOD::clear_reached() {
  reached_.clear();
  reached_slot_.clear();
  for (std::size_t k = 0; k < reached_lists_used_; ++k) reached_lists_[k].clear();
  reached_lists_used_ = 0;
}

bool ArraySolverLOD::check_queue() {
  while (!queue_.empty()) {
    const ToCheck x = queue_.front();
    queue_.pop_front();
    // The item's text is built only when the line is written.
    if (logger_->section_enabled("ARR") && logger_->get_verbosity() >= 4) {
      log(4) << "Handling " << x.to_str() << " .." << endlog;
    }
    if (x.array == nullptr) {
      const Term_* eq = x.read;
      if (array_euf_.find_node(eq) == nullptr) array_euf_.tell_atom(eq);
      array_euf_.push_constraint(eq, true);
      const Term_* a = eq->get_child(0);
      const Term_* b = eq->get_child(1);
      std::vector<ToCheck>& add = queue_add_;
      add.clear();
      // The reads that reached either side move to the other, in id order
      // of their index values, so the queue never follows addresses.
      for (int side = 0; side < 2; ++side) {
        const Term_* from = side == 0 ? a : b;
        const Term_* to = side == 0 ? b : a;
        auto slot = reached_slot_.find(from);
        if (slot == reached_slot_.end()) continue;
        std::vector<const Term_*> values = reached_lists_[slot->second];
        std::sort(values.begin(), values.end(), [](const Term_* x, const Term_* y) {
          return x->get_id() < y->get_id();
        });
        for (const Term_* v : values) add.push_back(ToCheck{reached(from, v)->read, to, from, EQ});
      }
      for (const ToCheck& y : add) queue_.push_back(y);
      continue;
    }
    const Term_* r = x.read;
    const Term_* c = x.array;
    const Term_* iv = compute_model_value(r->get_child(1));
    // An array read out of an array has no value the check could compare:
    // its evaluation only rebuilds a term. Two such reads hold the same
    // array when the array equalities of the trail join them; otherwise the
    // clause asks for their equality, whose atom the trail then carries, so
    // that the reads of the one reach the other.
    const bool nested = mgr_->is_array_type(TermManager::sort_of(r), nullptr, nullptr);
    const Term_* rv = nested ? nullptr : compute_model_value(r);
    if (model_builder_ != nullptr) model_builder_->add_read(r, c);
    if (mgr_->is_array_const(c->get_symbol(), nullptr, nullptr)) {
      const Term_* v = c->get_child(0);
      if (nested ? !joined_on_trail(v, r) : compute_model_value(v) != rv) {
        conflict_init_status(v, r);
        conflict_add_reason(x, r->get_child(1), nullptr);
        conflict_add_read_equality(v, r);
        return false;
      }
    }
    if (const ToCheck* found = reached(c, iv)) {
      const ToCheck y = *found;
      if (nested ? joined_on_trail(y.read, r) : compute_model_value(y.read) == rv) continue;
      const Term_* i = r->get_child(1);
      const Term_* j = y.read->get_child(1);
      conflict_init_status(y.read, r);
      conflict_add_reason(y, i, j);
      conflict_add_reason(x, i, j);
      conflict_add_index_equality(j, i);
      conflict_add_read_equality(y.read, r);
      return false;
    }
    reached_.insert({ReachedKey{c, iv}, x});
    reached_values(c).push_back(iv);
    if (mgr_->is_array_write(c->get_symbol(), nullptr, nullptr) &&
        compute_model_value(c->get_child(1)) != iv) {
      queue_.push_back(ToCheck{r, c->get_child(0), c, DOWN});
    }
    auto on = writes_on_.find(c);
    if (on != writes_on_.end()) {
      for (const Term_* w : on->second) {
        if (compute_model_value(w->get_child(1)) != iv) queue_.push_back(ToCheck{r, w, c, UP});
      }
    }
    std::vector<const Term_*>& members = queue_members_;
    members.clear();
    array_euf_.get_congruence_class(c, members);
    for (const Term_* u : members) {
      if (u != c) queue_.push_back(ToCheck{r, u, c, EQ});
    }
    // The equality solver may join arrays that no array equality of the
    // trail joins: applications of a function to equal arguments, arrays
    // read out of an array at equal indices. The model gives such a class
    // one value, so the reads of each member must reach the others.
    euf::Solver& engine = euf_engine();
    if (engine.find_node(c) != nullptr) {
      members.clear();
      engine.get_congruence_class(c, members);
      std::sort(members.begin(), members.end(),
                [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
      for (const Term_* u : members) {
        if (u != c && !joined_on_trail(u, c)) queue_.push_back(ToCheck{r, u, c, CONG});
      }
    }
  }
  return true;
}

bool ArraySolverLOD::joined_on_trail(const Term_* a, const Term_* b) const {
  if (a == b) return true;
  const euf::EqNode* x = array_euf_.find_node(a);
  const euf::EqNode* y = array_euf_.find_node(b);
  return x != nullptr && y != nullptr && x->get_root() == y->get_root();
}

// ---- Clause construction ---------------------------------------------------------

std::vector<int> ArraySolverLOD::groups_of(const Term_* t) {
  if (classifier_ == nullptr) return {};
  return classifier_->get_compatible_groups(t, false);
}

const Term_* ArraySolverLOD::substitute_of(const Term_* t) {
  if (classifier_ == nullptr) return nullptr;
  const Term_* m = compute_model_value(t);
  // A value with a symbol of its own (an abstract value of an uninterpreted
  // sort) would carry that symbol into the interpolant.
  if (m == nullptr ||
      groups_of(m).size() != static_cast<std::size_t>(classifier_->num_groups()))
    return nullptr;
  return m;
}

void ArraySolverLOD::add_conflict_lit(TheoryLit l) {
  if (std::find(conflict_lits_.begin(), conflict_lits_.end(), l) == conflict_lits_.end())
    conflict_lits_.push_back(l);
}

void ArraySolverLOD::conflict_init_status(const Term_* x, const Term_* y) {
  // A clause that does not qualify leaves nothing behind for the next one,
  // and index equalities are kept once per clause.
  local_status_ = 0;
  conflict_lits_.clear();
  lemma_index_eqs_.clear();
  if (!only_local_lemmas_ || classifier_ == nullptr) return;
  local_groups_.clear();
  for (int g : groups_of(x)) local_groups_.insert(g);
  std::vector<int> gy = groups_of(y);
  if (lod_group_intersect(gy, local_groups_)) local_status_ = 1;
}

void ArraySolverLOD::conflict_add_reason(const ToCheck& item, const Term_* i, const Term_* j) {
  ToCheck cur = item;
  std::vector<const Term_*> eqs;
  while (cur.parent != nullptr) {
    if (cur.kind == UP) {
      conflict_add_index_disequality(cur.array->get_child(1), i, j);
    } else if (cur.kind == DOWN) {
      conflict_add_index_disequality(cur.parent->get_child(1), i, j);
    } else if (cur.kind == EQ) {
      eqs.clear();
      proof::Proof* p = array_euf_.get_congruence_reason(cur.array, cur.parent, eqs);
      if (p != nullptr) p->release();
      conflict_add_array_equalities(eqs);
    } else if (cur.kind == CONG) {
      eqs.clear();
      proof::Proof* p = euf_engine().get_congruence_reason(cur.array, cur.parent, eqs);
      if (p != nullptr) p->release();
      conflict_add_congruence_reasons(eqs);
    }
    const ToCheck* prev = reached(cur.parent, compute_model_value(cur.read->get_child(1)));
    if (prev == nullptr) break;
    cur = *prev;
  }
}

void ArraySolverLOD::conflict_add_read_equality(const Term_* x, const Term_* y) {
  const Term_* e = make_same(mgr_, x, y);
  if (e != mgr_->false_term) conflict_lits_.push_back(TheoryLit(e));
}

void ArraySolverLOD::conflict_add_index_equality(const Term_* j, const Term_* i) {
  const Term_* e = make_same(mgr_, j, i);
  if (local_status_ != 0) {
    std::vector<int> g = groups_of(e);
    if (lod_group_count(g, local_groups_) == 0) {
      // j = i mixes the sides: deny it through j's value, j = m and m = i.
      if (const Term_* m = substitute_of(j)) {
        local_status_ = 2;
        const Term_* jm = make_same(mgr_, j, m);
        if (jm != mgr_->true_term) add_conflict_lit(TheoryLit(jm, true));
        const Term_* mi = make_same(mgr_, m, i);
        if (mi != mgr_->true_term) add_conflict_lit(TheoryLit(mi, true));
        return;
      }
      local_status_ = 0;
    } else {
      lod_group_intersect(g, local_groups_);
    }
  }
  if (e != mgr_->true_term) conflict_lits_.push_back(TheoryLit(e, true));
}

void ArraySolverLOD::conflict_add_array_equalities(const std::vector<const Term_*>& eqs) {
  for (const Term_* e : eqs) {
    if (local_status_ != 0) {
      std::vector<int> g = groups_of(e);
      if (!lod_group_intersect(g, local_groups_)) local_status_ = 0;
    }
    conflict_lits_.push_back(TheoryLit(e, true));
  }
}

void ArraySolverLOD::conflict_add_congruence_reasons(const std::vector<const Term_*>& reasons) {
  for (const Term_* r : reasons) {
    if (local_status_ != 0) {
      std::vector<int> g = groups_of(r);
      if (!lod_group_intersect(g, local_groups_)) local_status_ = 0;
    }
    // A reason that holds negated enters the clause positive.
    if (r->get_symbol() == mgr_->not_symbol) {
      conflict_lits_.push_back(TheoryLit(r->get_child(0)));
    } else {
      conflict_lits_.push_back(TheoryLit(r, true));
    }
  }
}

void ArraySolverLOD::add_index_literal(const Term_* e) {
  if (!lemma_index_eqs_.insert(e).second) return;
  known_atoms_.insert(e);
  conflict_lits_.push_back(TheoryLit(e));
}

bool ArraySolverLOD::false_at_root(const Term_* eq) const {
  return root_facts_ != nullptr && !proofs() && !only_local_lemmas_ && local_status_ == 0 &&
         root_facts_->refuted_at_root(eq);
}

void ArraySolverLOD::conflict_add_index_disequality(const Term_* k, const Term_* i,
                                                    const Term_* j) {
  if (j == nullptr) {
    const Term_* e = make_same(mgr_, k, i);
    if (local_status_ != 0) {
      std::vector<int> g = groups_of(e);
      if (lod_group_count(g, local_groups_) != 0) {
        lod_group_intersect(g, local_groups_);
      } else if (const Term_* m = substitute_of(i)) {
        // k = m stands for k = i only where i = m: the clause also denies
        // that, or it would not be valid.
        local_status_ = 2;
        e = make_same(mgr_, k, m);
        const Term_* im = make_same(mgr_, i, m);
        if (im != mgr_->true_term) add_conflict_lit(TheoryLit(im, true));
      } else {
        local_status_ = 0;
      }
    }
    if (e != mgr_->false_term && !false_at_root(e)) conflict_lits_.push_back(TheoryLit(e));
    return;
  }
  const Term_* e1 = make_same(mgr_, j, k);
  const Term_* e2 = make_same(mgr_, i, k);
  if (local_status_ != 0) {
    std::vector<int> g1 = groups_of(e1);
    std::vector<int> g2 = groups_of(e2);
    std::size_t c1 = lod_group_count(g1, local_groups_);
    std::size_t c2 = lod_group_count(g2, local_groups_);
    if (c1 < c2) {
      std::swap(e1, e2);
      std::swap(g1, g2);
      std::swap(c1, c2);
    }
    if (c1 != 0) {
      lod_group_intersect(g1, local_groups_);
      add_index_literal(e1);
      return;
    }
    if (const Term_* m = substitute_of(j)) {
      // As above: k = m stands for j = k only where j = m.
      local_status_ = 2;
      const Term_* jm = make_same(mgr_, j, m);
      if (jm != mgr_->true_term) add_conflict_lit(TheoryLit(jm, true));
      add_index_literal(make_same(mgr_, k, m));
      return;
    }
    local_status_ = 0;
    e1 = make_same(mgr_, j, k);
    e2 = make_same(mgr_, i, k);
  }
  if (e1 == mgr_->false_term || e2 == mgr_->false_term) return;
  // Refuted at level 0, either equality is as good as the constant false.
  if (false_at_root(e1) || false_at_root(e2)) return;
  const bool k1 = known_atoms_.find(e1) != known_atoms_.end();
  const bool k2 = known_atoms_.find(e2) != known_atoms_.end();
  const Term_* choice;
  if (!k1) {
    choice = e2;
  } else if (!k2) {
    choice = e1;
  } else {
    choice = e2->get_id() < e1->get_id() ? e2 : e1;
  }
  add_index_literal(choice);
}

// ---- Lemma delivery --------------------------------------------------------------

bool ArraySolverLOD::has_lemmas() const {
  return !refinement_lemmas_.empty() || !pending_writes_.empty() || !pending_ext_.empty() ||
         !pending_rows_.empty();
}

void ArraySolverLOD::set_lemma_proof(proof::Proof* p) {
  if (lemma_proof_ != nullptr) lemma_proof_->release();
  lemma_proof_ = p;
}

TheorySolver::LemmaDesc ArraySolverLOD::get_lemma(std::vector<TheoryLit>& clause) {
  clause.clear();
  const std::size_t id = next_lemma_id_++;
  if (!pending_writes_.empty()) {
    const Term_* w = pending_writes_.back();
    pending_writes_.pop_back();
    const Term_* i = w->get_child(1);
    clause.push_back(TheoryLit(make_same(mgr_, make_read(mgr_, w, i), w->get_child(2))));
    log(4) << "Generate Write Lemma: " << outtlit(mgr_, clause[0]) << " ==> "
           << clause[0].atom()->get_id() << " .." << endlog;
    delivered_[id] = {w, nullptr};
    ++num_write_lemmas_;
    if (proofs()) set_lemma_proof(new WriteProof(w, i));
  } else if (!pending_ext_.empty()) {
    const auto [q, t] = pending_ext_.back();
    pending_ext_.pop_back();
    clause.push_back(TheoryLit(q, true));
    clause.push_back(TheoryLit(t));
    log(4) << "Generate Ext Lemm: " << outtlitlist(mgr_, clause) << " ==> " << q->get_id() << ", "
           << t->get_id() << " .." << endlog;
    delivered_[id] = {q, t};
    ++num_ext_lemmas_;
    if (proofs()) set_lemma_proof(new ExtProof(t->get_child(0), t->get_child(1), t, q));
  } else if (!pending_rows_.empty()) {
    const auto [w, c] = pending_rows_.back();
    pending_rows_.pop_back();
    const Term_* written = make_read(mgr_, w, c);
    clause.push_back(TheoryLit(make_same(mgr_, c, w->get_child(1))));
    clause.push_back(TheoryLit(make_same(mgr_, make_read(mgr_, w->get_child(0), c), written)));
    log(4) << "Generate Read-over-write Instance: " << outtlitlist(mgr_, clause) << " .." << endlog;
    delivered_rows_[id] = written;
    ++num_refinement_lemmas_;
    if (proofs()) set_lemma_proof(new RoWProof(clause));
  } else {
    clause = std::move(refinement_lemmas_.front());
    refinement_lemmas_.pop_front();
    log(4) << "Generate Refinement Lemma: " << outtlitlist(mgr_, clause) << " .." << endlog;
    ++num_refinement_lemmas_;
    if (proofs()) set_lemma_proof(new RoWProof(clause));
  }
  drop_false_literals(mgr_, clause);
  if (has_formula_literals(mgr_, clause)) {
    // Over truth values: the clauses over atoms it stands for, the first
    // delivered now and the others as refinement clauses next.
    if (proofs()) {
      throw Exception("Arrays over Bool indices or elements are not supported with proofs", true);
    }
    std::vector<std::vector<TheoryLit>> parts;
    const Term_* leaf = formula_atom(mgr_, clause.front().atom());
    split_formula_literals(mgr_, std::move(clause), parts);
    clause.clear();
    if (parts.empty()) {
      // It holds whatever the assignment; a clause must still be handed
      // over: one that holds as well, over an atom of the clause.
      clause.push_back(TheoryLit(leaf));
      clause.push_back(TheoryLit(leaf, true));
    } else {
      clause = std::move(parts.front());
      for (std::size_t k = parts.size(); k-- > 1;) refinement_lemmas_.push_front(std::move(parts[k]));
    }
  }
  TheorySolver::LemmaDesc d;
  d.handle = reinterpret_cast<void*>(id);
  d.flags = 1;
  return d;
}

void ArraySolverLOD::retract_lemma(void* handle) {
  auto row = delivered_rows_.find(reinterpret_cast<std::size_t>(handle));
  if (row != delivered_rows_.end()) {
    // Made again by a later search if the arrays are still joined.
    row_instances_.erase(row->second);
    delivered_rows_.erase(row);
    return;
  }
  auto it = delivered_.find(reinterpret_cast<std::size_t>(handle));
  if (it == delivered_.end()) return;
  const auto [x, y] = it->second;
  delivered_.erase(it);
  // The pop that dropped the clause retracts its atoms next and then prunes
  // the queues of what is no longer registered.
  if (y == nullptr) {
    if (write_atom_.find(x) != write_atom_.end()) pending_writes_.push_back(x);
  } else if (array_eqs_.find(y) != array_eqs_.end()) {
    pending_ext_.emplace_back(x, y);
  }
}

proof::Proof* ArraySolverLOD::get_lemma_proof(void*) {
  proof::Proof* p = lemma_proof_;
  lemma_proof_ = nullptr;
  return p;
}

void ArraySolverLOD::get_conflict(std::vector<TheoryLit>& out) { euf_iface_->get_conflict(out); }

}  // namespace zelk::arr
