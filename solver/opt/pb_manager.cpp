/*
 * Turns weighted soft clauses into constraints on one numeric id constant per group. A soft clause
 * enters through the manager, which finds or creates the group's sum; the sum checks, labels and
 * records it, and asserts the label's definition at once. The equation between id and sum waits
 * until push(), which asserts it for each group under a backtrack point that pop() removes again.
 * The caller's own backtrack points arrive as notifications and are mirrored as marks in each sum,
 * so clauses, bounds, circuits and running totals roll back together. All sums draw fresh-name
 * numbers from the manager's counters.
 */
#include "solver/opt/pb_manager.hpp"

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

namespace {

// Bits of the asoft_flags option, tested independently: a value of 40 (8 + 32) turns on
// kBidirectional and kReduceVars and leaves kPreferLabels off.
constexpr std::uint32_t kBidirectional = 1u << 3;
constexpr std::uint32_t kPreferLabels = 1u << 4;
constexpr std::uint32_t kReduceVars = 1u << 5;

}  // namespace

// ---- Sums -------------------------------------------------------------------

PBSum::PBSum(OptContext* context, const Term_* id, PBCounters* counters)
    : context_(context),
      tm_(context->opt_term_manager()),
      counters_(counters),
      zero_(tm_->make_number(0)),
      minus_one_(tm_->make_number(-1)),
      id_(id) {
  // The flags are read once here, so a later change of the option affects only sums created after
  // it.
  const std::uint32_t flags = context->opt_config()->asoft_flags;
  reduce_vars_ = (flags & kReduceVars) != 0;
  bidirectional_ = (flags & kBidirectional) != 0;
  prefer_labels_ = (flags & kPreferLabels) != 0;
  lower_ = zero_;
  upper_ = zero_;
}

PBSum::~PBSum() = default;

void PBSum::collect_terms(std::vector<const Term_*>& out) const {
  out.push_back(zero_);
  out.push_back(minus_one_);
  out.push_back(id_);
  for (const SoftClause& c : clauses_) {
    out.push_back(c.first);
    out.push_back(c.second);
  }
  out.push_back(lower_);
  out.push_back(upper_);
  if (running_ != nullptr) out.push_back(running_);
  // The saved totals are listed too, because pop_running() makes them current again.
  out.insert(out.end(), saved_running_.begin(), saved_running_.end());
}

void PBSum::push() {
  marks_.push_back(clauses_.size());
  push_running();
}

void PBSum::pop() {
  if (marks_.empty()) return;
  const std::size_t n = static_cast<std::size_t>(marks_.back());
  // Clauses are undone newest first, while they are still in the list: the composite override
  // takes each one off the last circuit of its weight, which is right only in reverse order of
  // insertion.
  for (std::size_t i = clauses_.size(); i > n; --i) do_pop_soft_clause(clauses_[i - 1]);
  clauses_.resize(n);
  marks_.pop_back();
  pop_running();
}

void PBSum::push_running() {
  // Once a total exists it stays non-null in deeper levels, so the unsaved nulls can only belong
  // to the outermost marks. Pushing at null, at r1 and at r2 saves [r1, r2], and three pops give
  // r2, r1 and null.
  if (running_ != nullptr) saved_running_.push_back(running_);
}

void PBSum::pop_running() {
  // A null running sum was not saved: what was pushed at that point is
  // exactly what the marks tell apart, so an empty stack means "none".
  if (saved_running_.empty()) {
    running_ = nullptr;
    return;
  }
  running_ = saved_running_.back();
  saved_running_.pop_back();
}

void PBSum::add_running(const Term_* t) {
  running_ = running_ == nullptr ? t : tm_->make_plus(running_, t);
}

bool PBSum::is_zero_weight(const Term_* w) const {
  // Both weight tests compare against true_term by pointer, so they rely on the term manager
  // folding a comparison of two numerals to a Boolean constant.
  return tm_->make_equal(w, zero_) == tm_->true_term;
}

bool PBSum::is_positive_weight(const Term_* w) const {
  // Zero passes this test as well; do_assert_soft_formula() drops zero weights before the sign
  // matters.
  return tm_->make_leq(zero_, w) == tm_->true_term;
}

bool PBSum::do_assert_soft_formula(const Term_* clause, const Term_* weight, Encoded* out) {
  if (!tm_->is_subtype(TermManager::sort_of(clause), tm_->bool_type)) {
    throw Exception("assert_soft: soft clause must be of Boolean type", true);
  }
  if (!tm_->is_subtype(TermManager::sort_of(weight), tm_->real_type)) {
    throw Exception("assert_soft: all weights must be of Real or Int type", true);
  }
  if (weight->get_arity() != 0 || !tm_->is_number(weight->get_symbol(), nullptr)) {
    throw Exception("assert_soft: weight must be a constant value", true);
  }
  // Dropping comes after the type checks, so an ill-typed clause or weight throws even where it
  // would have no effect. Nothing is recorded and no name is used up for a dropped clause.
  if (is_zero_weight(weight) || clause == tm_->true_term) return false;
  const std::uint64_t k = counters_->weights++;
  out->weight_var = tm_->make_constant(tm_->make_unique_symbol(
      ".pb_w_" + std::to_string(k), TermManager::sort_of(weight)));
  // The clause serves as its own label when it is a constant or when reduce_vars_ is set, and the
  // definition is then trivially true. A negated constant has arity 1, so without reduce_vars_ it
  // still gets a fresh label.
  if (reduce_vars_ || clause == tm_->false_term || clause->get_arity() == 0) {
    out->label = clause;
    out->negated = tm_->make_not(clause);
    out->definition = tm_->true_term;
  } else {
    const Term_* b = tm_->make_constant(
        tm_->make_unique_symbol(".pb_b_" + std::to_string(counters_->weights), tm_->bool_type));
    out->label = b;
    out->negated = tm_->make_not(b);
    // One direction only, b implies clause: a true label guarantees satisfaction, but the clause
    // may hold while b is false and its weight is still charged. The bidirectional flag adds the
    // converse, which makes the charge exact in every model.
    out->definition = tm_->make_or(tm_->make_not(b), clause);
    if (bidirectional_) {
      out->definition =
          tm_->make_and(out->definition, tm_->make_or(b, tm_->make_not(clause)));
    }
  }
  if (prefer_labels_) {
    const Term_* atom = out->label;
    // Branching preference is given to the constant under at most one negation; compound labels,
    // possible under reduce_vars_, are left out.
    if (atom->get_symbol() == tm_->not_symbol) atom = atom->get_child(0);
    if (atom->get_arity() == 0 && atom != tm_->true_term && atom != tm_->false_term) {
      context_->opt_prefer_for_branching(atom);
    }
  }
  // The virtual call updates the bounds and, in the composite sum, also feeds the circuit. It
  // records the label rather than the original clause, so iterating over the sum yields labels.
  do_push_soft_clause({out->label, weight});
  return true;
}

void PBSum::do_push_soft_clause(const SoftClause& c) {
  if (c.first == tm_->true_term) return;
  // A false literal is violated in every model, so its weight moves both bounds. Otherwise a
  // positive weight can only raise the total and a negative one only lower it. Weights 3 and -2
  // plus a false clause of weight 5 give lower 3 and upper 8.
  if (c.first == tm_->false_term) {
    lower_ = tm_->make_plus(lower_, c.second);
    upper_ = tm_->make_plus(upper_, c.second);
  } else if (is_positive_weight(c.second)) {
    upper_ = tm_->make_plus(upper_, c.second);
  } else {
    lower_ = tm_->make_plus(lower_, c.second);
  }
  clauses_.push_back(c);
}

void PBSum::do_pop_soft_clause(const SoftClause& c) {
  if (c.first == tm_->true_term) return;
  // Must mirror do_push_soft_clause() case by case: adding the negated weight to the same bounds
  // restores their earlier values.
  const Term_* back = tm_->make_times(minus_one_, c.second);
  if (c.first == tm_->false_term) {
    lower_ = tm_->make_plus(lower_, back);
    upper_ = tm_->make_plus(upper_, back);
  } else if (is_positive_weight(c.second)) {
    upper_ = tm_->make_plus(upper_, back);
  } else {
    lower_ = tm_->make_plus(lower_, back);
  }
}

void PBSimpleSum::assert_soft_formula(const Term_* clause, const Term_* w) {
  Encoded e;
  if (!do_assert_soft_formula(clause, w, &e)) return;
  const Term_* v = e.weight_var;
  const Term_* a;
  const Term_* b;
  const Term_* bounds;
  // Here a says that v has reached the full weight and b that it is back at zero; the sign of w
  // decides which way the inequalities point. For w = 3 they are 3 <= v and v <= 0 within 0 <= v
  // <= 3; for w = -2 they are v <= -2 and 0 <= v within -2 <= v <= 0.
  if (is_positive_weight(w)) {
    a = tm_->make_leq(w, v);
    b = tm_->make_leq(v, zero_);
    const Term_* non_negative = tm_->make_leq(zero_, v);
    bounds = tm_->make_and(tm_->make_leq(v, w), non_negative);
  } else {
    a = tm_->make_leq(v, w);
    b = tm_->make_leq(zero_, v);
    const Term_* non_positive = tm_->make_leq(v, zero_);
    bounds = tm_->make_and(tm_->make_leq(w, v), non_positive);
  }
  // Violated (the negated label holds) forces v to w, satisfied forces 0.
  const Term_* f = tm_->make_and(e.definition, tm_->make_or(e.label, a));
  f = tm_->make_and(f, tm_->make_or(e.negated, b));
  const Term_* not_b = tm_->make_not(b);
  // Arithmetic already excludes a and b together because w is not zero; this clause states the
  // same exclusion in Boolean form.
  f = tm_->make_and(f, tm_->make_or(tm_->make_not(a), not_b));
  f = tm_->make_and(f, bounds);
  context_->opt_assert_formula(f);
  add_running(v);
}

bool PBSimpleSum::has_pending_push(const Term_** formula) {
  *formula = tm_->make_equal(id_, running_ == nullptr ? zero_ : running_);
  return true;
}

PBCompositeSum::PBCompositeSum(OptContext* context, const Term_* id, PBCounters* counters)
    : PBSum(context, id, counters) {
  const Configuration& o = *context->opt_config();
  encoding_ = o.asoft_encoding == 1 ? 1 : 2;
  limit_ = static_cast<std::uint64_t>(o.asoft_circuit_limit);
  // Only the sequential counter encoding splits its circuits, and a limit of zero means no
  // splitting.
  split_ = limit_ != 0 && encoding_ == 1;
}

PBCompositeSum::~PBCompositeSum() = default;

void PBCompositeSum::assert_soft_formula(const Term_* clause, const Term_* w) {
  Encoded e;
  // A label that is the soft formula itself needs no definition: nothing
  // is asserted that the caller's list would have to leave out.
  if (do_assert_soft_formula(clause, w, &e) && e.definition != tm_->true_term) {
    context_->opt_assert_formula(e.definition);
  }
}

bool PBCompositeSum::has_pending_push(const Term_** formula) {
  if (running_ == nullptr) {
    *formula = tm_->make_equal(id_, zero_);
    return true;
  }
  // The running sum holds only the circuits' output constants; the constraints that give those
  // outputs their meaning are conjoined here, so they come and go with the tie.
  const Term_* f = tm_->make_equal(id_, running_);
  for (auto& [key, list] : circuits_) {
    for (auto& c : list) {
      const Term_* g = nullptr;
      if (c->has_pending_push(&g)) f = tm_->make_and(f, g);
    }
  }
  *formula = f;
  return true;
}

void PBCompositeSum::collect_terms(std::vector<const Term_*>& out) const {
  PBSum::collect_terms(out);
  for (const auto& [key, list] : circuits_) {
    for (const auto& c : list) c->collect_terms(out);
  }
}

std::vector<const Circuit*> PBCompositeSum::circuits(const Term_* weight) const {
  std::vector<const Circuit*> out;
  // Looked up with find() so that asking about an unknown weight adds no entry. The returned
  // pointers remain owned by the sum and die when a pop empties their circuit.
  auto it = circuits_.find(weight->get_id());
  if (it != circuits_.end()) {
    for (const auto& c : it->second) out.push_back(c.get());
  }
  return out;
}

void PBCompositeSum::do_push_soft_clause(const SoftClause& c) {
  PBSum::do_push_soft_clause(c);
  if (c.first == tm_->true_term) return;
  auto& list = circuits_[c.second->get_id()];
  // The limit is tested before the clause is added, and strictly: with a limit of 100, a circuit
  // of size 100 still takes another clause and one of size 101 makes a new circuit start.
  if (list.empty() || (split_ && list.back()->size() > limit_)) {
    list.emplace_back(new_circuit(c.second));
  }
  // The circuit counts violated soft clauses.
  list.back()->push_clause(tm_->make_not(c.first));
}

void PBCompositeSum::do_pop_soft_clause(const SoftClause& c) {
  PBSum::do_pop_soft_clause(c);
  if (c.first == tm_->true_term) return;
  auto& list = circuits_[c.second->get_id()];
  list.back()->pop_clause();
  // An emptied circuit is destroyed at once, but its output leaves the running sum only when
  // PBSum::pop() calls pop_running() afterwards. An empty list may stay in the map, which is why
  // the push side tests for it.
  if (list.back()->is_empty()) list.pop_back();
}

Circuit* PBCompositeSum::new_circuit(const Term_* w) {
  const std::string name = ".pb_circ_" + std::to_string(counters_->circuits++);
  const Term_* g =
      tm_->make_constant(tm_->make_unique_symbol(name, TermManager::sort_of(w)));
  if (ToplevelPropagator* p = context_->opt_toplevel_propagator()) p->set_protected(g);
  // The output joins the total once, when the circuit is created; later clauses of the same weight
  // change the circuit and not the sum. It is added unscaled, so the circuit itself has to account
  // for w.
  add_running(g);
  // The caller takes ownership by placing the raw pointer in its list of unique_ptr.
  if (encoding_ == 1) return new SeqCounter(context_, g, w);
  return new CardConstr(context_, g, w);
}

// ---- Manager -----------------------------------------------------------------

PBManager::PBManager(OptContext* context)
    : context_(context), tm_(context->opt_term_manager()) {}

PBManager::~PBManager() {
  try {
    reset();
  } catch (...) {
    // The environment may already be gone as a solver; only memory is left.
  }
}

std::unique_ptr<PBSum> PBManager::make_sum(const Term_* id) {
  if (context_->opt_config()->asoft_encoding == 0) {
    return std::make_unique<PBSimpleSum>(context_, id, &counters_);
  }
  return std::make_unique<PBCompositeSum>(context_, id, &counters_);
}

const Term_* PBManager::assert_soft_formula(const Term_* clause, const Term_* weight,
                                            const std::string& id) {
  const Symbol* s = nullptr;
  bool declared = false;
  if (id.empty()) {
    // No name can be declared empty: the unnamed group has an internal one,
    // the same for every soft formula without a name.
    for (const auto& [key, e] : table_) {
      if (e.declared && e.id->get_symbol()->get_name()[0] == '.') s = e.id->get_symbol();
    }
    if (s == nullptr) {
      s = tm_->make_unique_symbol(".soft_", tm_->real_type);
      declared = true;
    }
  } else {
    s = tm_->signature->get_symbol(id.c_str());
    if (s == nullptr) {
      s = tm_->make_symbol(id, tm_->real_type);
      // The type must be exactly Real, although weights may be Int. An existing Real constant is
      // accepted and stays undeclared here, so dropping the group does not free the user's symbol.
      declared = true;
    } else if (s->get_arity() != 0 || s->get_output_type() != tm_->real_type) {
      // An id must never take over a user's symbol of another kind.
      throw Exception("assert_soft: the id `" + id + "' names a symbol that is not a Real constant",
                      true);
    }
  }
  const Term_* t = tm_->make_constant(s);
  // For a known group the local `declared` is ignored, and the entry keeps the flag from its
  // creation. A second use of an id finds the symbol in the signature, yet the manager still owns
  // it.
  auto it = table_.find(t->get_id());
  if (it == table_.end()) {
    // A sum made under open backtrack points gets a mark for each, so that
    // popping them takes its clauses (and its id) away again.
    Entry e{t, make_sum(t), declared, depth_};
    for (int i = 0; i < depth_; ++i) e.sum->push();
    it = table_.emplace(t->get_id(), std::move(e)).first;
  }
  // The entry exists before the clause is examined, so a clause that is dropped still leaves a
  // tracked id whose sum is zero.
  it->second.sum->assert_soft_formula(clause, weight);
  return t;
}

void PBManager::push() {
  if (pushed_) return;
  try {
    for (auto& [key, e] : table_) {
      const Term_* f = nullptr;
      if (!e.sum->has_pending_push(&f)) continue;
      // The private point is opened lazily, at the first formula to assert, so an empty table
      // opens none. The level is saved before the push, since pop() unwinds to exactly that count.
      if (!pushed_) {
        saved_level_ = context_->opt_num_backtrack_points();
        context_->opt_push_backtrack_point();
        pushed_ = true;
      }
      context_->opt_assert_formula(f);
    }
  } catch (...) {
    // A stop while a later sum builds its circuits must not leave the
    // earlier ties pushed: the next check would skip the rest of them.
    try {
      pop();
    } catch (...) {
      // The error that left the push is the one the caller must see.
    }
    throw;
  }
}

void PBManager::pop() {
  if (!pushed_) return;
  while (context_->opt_num_backtrack_points() > saved_level_) context_->opt_pop_backtrack_point();
  pushed_ = false;
}

void PBManager::notify_push_backtrack_point() {
  ++depth_;
  for (auto& [key, e] : table_) e.sum->push();
}

void PBManager::drop(Entry& e) {
  if (e.declared) tm_->free_symbol(e.id->get_symbol());
  e.sum.reset();
}

void PBManager::notify_pop_backtrack_point() {
  // The depth is lowered first, so the comparison below sees the new level: a group created at
  // depth 2 goes when the depth falls to 1, while one created at depth 1 stays.
  if (depth_ > 0) --depth_;
  std::vector<std::uint64_t> empty;
  for (auto& [key, e] : table_) {
    e.sum->pop();
    // Made under the point popped, it has no soft formula left either.
    if (e.depth > depth_) empty.push_back(key);
  }
  // Erasing waits until the loop over the table has ended, because removing the current entry
  // would invalidate its iterator.
  for (std::uint64_t key : empty) {
    drop(table_.at(key));
    table_.erase(key);
  }
}

void PBManager::reset() {
  // The private point is left first, while the ids its ties mention still have their symbols;
  // drop() frees the declared ones. The name counters are not reset, so numbering carries on.
  pop();
  for (auto& [key, e] : table_) drop(e);
  table_.clear();
  pushed_ = false;
  saved_level_ = 0;
  depth_ = 0;
  tm_ = context_->opt_term_manager();
}

const Term_* PBManager::make_circuit(const std::vector<const Term_*>& clauses,
                                     const std::vector<const Term_*>& weights,
                                     const Term_* term) {
  if (clauses.size() != weights.size()) {
    throw Exception("there must be the same number of clauses and weights", true);
  }
  // The temporary sum never enters the table, so `term` does not become tracked. Label
  // definitions, and the per-clause constraints of the linear encoding, are asserted in the
  // context along the way; only the tie is returned for the caller to assert.
  std::unique_ptr<PBSum> sum = make_sum(term);
  for (std::size_t i = 0; i < clauses.size(); ++i) sum->assert_soft_formula(clauses[i], weights[i]);
  const Term_* f = nullptr;
  return sum->has_pending_push(&f) ? f : nullptr;
}

bool PBManager::is_tracked_pseudo_boolean(const Term_* term) const {
  if (term->get_arity() != 0 || table_.empty()) return false;
  return table_.count(term->get_id()) != 0;
}

const Term_* PBManager::find_id(const std::string& id) const {
  for (const auto& [key, e] : table_) {
    const char* name = e.id->get_symbol()->get_name();
    // With an empty name this matches the unnamed group by the same test that
    // assert_soft_formula() uses; the two must change together.
    if (id.empty() ? e.declared && name[0] == '.' : id == name) return e.id;
  }
  return nullptr;
}

const PBSum& PBManager::sum_of(const Term_* term) const {
  auto it = table_.find(term->get_id());
  if (it == table_.end()) throw Exception("argument is not a tracked pseudo boolean", true);
  // The reference, and iterators taken from it, last only until the group is dropped by a
  // backtrack or a reset.
  return *it->second.sum;
}

std::vector<const Term_*> PBManager::ids() const {
  std::vector<const Term_*> out;
  for (const auto& [key, e] : table_) out.push_back(e.id);
  return out;
}

void PBManager::collect_terms(std::vector<const Term_*>& out) const {
  for (const auto& [key, e] : table_) {
    out.push_back(e.id);
    // The sum appends its id as well, so `out` may hold duplicates.
    e.sum->collect_terms(out);
  }
}

}  // namespace zelk::opt
