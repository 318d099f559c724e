/*
 * Explains a deduction or conflict that a constraint caused by bounds on the terms the constraint
 * depends on, weakened where the settings allow. abduce copies the trail's current intervals into
 * working_, generalize rewrites that map in place, and whatever in it still excludes a value
 * becomes the output. Clauses are weakened by direct computation, literals by a search that pushes
 * candidate bounds, asks engine_ whether the constraint still fails, and takes them back through
 * undo_. The working map, the current constraint and element, and the undo stack are members
 * shared by these steps, so calls must not overlap.
 */
#include "solver/fp/fpicabduction.hpp"

#include <algorithm>
#include <cstdint>

#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicheuristics.hpp"
#include "solver/fp/fpicutils.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk::fp {

namespace {

// Compares in the bound order, where NaN lies below every other value. An IEEE comparison is false
// whenever NaN takes part, which would break the tests on intervals that start at NaN.
bool packed_lt(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) < IEEEFloat::Packed(b);
}
bool packed_eq(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) == IEEEFloat::Packed(b);
}
bool is_plus_inf(const IEEEFloat& v) { return v.is_inf() && !v.get_sign(); }

// The complement of a bound: t >= v becomes t <= v-, t <= v becomes t >= v+,
// one bit pattern away in the bound order.
IEEEFloat complement_value(const FpBoundElement& e) {
  IEEEFloat v = e.value;
  v.packed_next(!e.is_lower());
  return v;
}

// Heap order of the frames: the bound whose newest trail element is the
// most recent sits on top.
bool frame_lt(const FpIntervalSearchFrame& a, const FpIntervalSearchFrame& b) {
  return a.limits.back().first < b.limits.back().first;
}

// Collects the leaves of an atom: every term without arguments (constants
// too) and every term the floating-point layer does not look into.
struct LeafCollector {
  TermManager* tm;
  hsh::HashSet<const Term_*>* out;
  int visit(const Term_* u, bool preorder) {
    if (!preorder) return 2;
    if (is_terminal(tm, u)) {
      out->insert(u);
      return 1;
    }
    return 2;
  }
};

}  // namespace

// A limit of 0 is stored as -1, and generalize_with_search treats any limit below 1 as an
// unlimited budget. Level 0 turns weakening off except in final proofs, which have their own
// switch.
FpIntervalAbductionManager::FpIntervalAbductionManager(Logger* logger, FpIntervalDomain& domain,
                                                       int level, bool generalize_in_final_proof,
                                                       bool cheap_relaxation,
                                                       int single_generalization_limit,
                                                       bool unfair)
    : logger_(logger),
      domain_(domain),
      tm_(domain.get_manager()),
      level_(level),
      generalize_in_final_proof_(generalize_in_final_proof),
      cheap_relaxation_(cheap_relaxation),
      single_generalization_limit_(single_generalization_limit == 0 ? -1
                                                                    : single_generalization_limit),
      unfair_(unfair),
      engine_(logger, domain, level > 1, 1),
      statistics_(&own_stats_) {}

void FpIntervalAbductionManager::set_rounding_value(const Term_* term,
                                                    IEEEFloat::rounding_mode mode) {
  engine_.set_rounding_value(term, mode);
}

bool FpIntervalAbductionManager::log_shown(int level) const {
  return logger_ != nullptr && logger_->section_enabled("FPACDCL") &&
         level <= logger_->get_verbosity();
}

// Unlike is_terminal, this rejects interpreted constants such as numerals, so abduce keeps them
// out of working_ although the dependency set contains them.
bool FpIntervalAbductionManager::is_leaf(const Term_* t) const {
  if (t->get_arity() == 0) return !tm_->is_interpreted(t->get_symbol());
  return is_terminal(tm_, t);
}

// Appends to out without clearing it. A bottom element stands for a conflict and has no focus
// term. Without generalisation a clause is answered from its own elements alone, and a literal
// gets the trail's current bounds on its leaves.
void FpIntervalAbductionManager::abduce(FpIntervalChoiceHeuristic& heuristic,
                                        FpBoundsTrail& trail, unsigned long /*position*/,
                                        const FpBoundElement* const& element,
                                        const FpConstraint& reason, bool final_proof,
                                        std::vector<const FpBoundElement*>& out) {
  ++statistics_->calls;
  const hsh::HashSet<const Term_*>& deps = get_dependencies(&reason);
  const Term_* focus = element == domain_.bottom() ? nullptr : element->term();
  const bool generalise = final_proof ? generalize_in_final_proof_ : level_ != 0;
  const auto* bounds = reason.as_bounds();
  if (!generalise && bounds != nullptr) {
    for (const FpBoundElement& e : bounds->elements) {
      // An element that entails the deduced one is the clause's conclusion, not a premise. For the
      // clause x >= 5 or y <= 2 and the deduced y <= 3, the second element is skipped, and the
      // first yields x <= v with v one step below 5.
      if (domain_.leq(&e, element)) continue;
      out.push_back(domain_.make_element(e.term(), !e.is_lower(), complement_value(e)));
    }
    return;
  }
  working_.clear();
  for (auto& entry : trail.values) {
    const Term_* t = entry.first;
    if (!is_leaf(t)) continue;
    if (t != focus && deps.find(t) == deps.end()) continue;
    // Only the current bounds: every use below reads the newest values, and
    // copying the whole history made each analysis step cost as much as the
    // trail is long.
    FpValueInterval& w = working_[t];
    if (!entry.second.is_set()) continue;
    w.init(entry.second.lo().get_format());
    w.lo() = entry.second.lo();
    w.hi() = entry.second.hi();
  }
  if (generalise) {
    current_constraint_ = &reason;
    current_element_ = element;
    generalize(heuristic, final_proof);
  }
  for (auto& entry : working_) {
    const FpValueInterval& iv = entry.second;
    if (iv.info.empty()) continue;
    // A lower bound at NaN and an upper bound at +inf exclude nothing.
    if (!iv.lower.back().is_nan()) out.push_back(domain_.make_element(entry.first, true, iv.lower.back()));
    if (!is_plus_inf(iv.upper.back()))
      out.push_back(domain_.make_element(entry.first, false, iv.upper.back()));
  }
}

void FpIntervalAbductionManager::generalize(FpIntervalChoiceHeuristic& heuristic,
                                            bool final_proof) {
  const double start = get_cpu_time_sec();
  try {
    if (current_constraint_->as_lit() != nullptr)
      generalize_with_search(heuristic, final_proof);
    else
      generalize_syntactically();
  } catch (...) {
    // Time is charged on this path too, so a search that ends by an exception still shows up in
    // the statistics.
    statistics_->time += get_cpu_time_sec() - start;
    throw;
  }
  statistics_->time += get_cpu_time_sec() - start;
}

void FpIntervalAbductionManager::generalize_syntactically() {
  const auto& c = static_cast<const FpBoundsConstraint&>(*current_constraint_);
  const FpBoundElement* p = current_element_;
  // The element of c that made the constraint imply p: the first on p's term
  // that is false once p's complement holds.
  const FpBoundElement* implying = nullptr;
  if (p != domain_.bottom()) {
    const bool q_lower = !p->is_lower();
    const IEEEFloat q_value = complement_value(*p);
    FpValueInterval q;
    q.init(q_value.get_format());
    if (q_lower) q.lower.back() = q_value;
    else q.upper.back() = q_value;
    // If p is x >= 3, its complement puts the upper bound of q one step below 3. An element x >= 5
    // is then false, so it is the one that produced p and needs no explanation.
    for (const FpBoundElement& e : c.elements) {
      if (e.term() != p->term()) continue;
      const bool is_false = e.is_lower() ? packed_lt(q.upper.back(), e.value)
                                         : packed_lt(e.value, q.lower.back());
      if (is_false) {
        implying = &e;
        break;
      }
    }
  }
  hsh::HashMap<const Term_*, FpValueInterval> local;
  for (const FpBoundElement& e : c.elements) {
    if (&e == implying) continue;
    const Term_* t = e.term();
    FpValueInterval& trail_iv = working_[t];
    if (trail_iv.info.empty()) trail_iv.init(e.value.get_format());
    FpValueInterval& l = local[t];
    if (l.info.empty()) l.init(trail_iv.lower.back().get_format());
    // Take the element t >= 5 with t <= 2 on the trail. The upper bound is first set to 2, then
    // raised to the value just below 5, the weakest bound that still makes the element false. If
    // the trail already holds exactly that value, nothing is gained and nothing is counted.
    if (e.is_lower()) {
      if (packed_lt(trail_iv.upper.back(), l.upper.back())) l.upper.back() = trail_iv.upper.back();
      IEEEFloat below = e.value;
      below.packed_next(false);
      if (packed_lt(trail_iv.upper.back(), below)) {
        l.upper.back() = below;
        ++statistics_->syntactic_generalizations;
      }
    } else {
      if (packed_lt(l.lower.back(), trail_iv.lower.back())) l.lower.back() = trail_iv.lower.back();
      IEEEFloat above = e.value;
      above.packed_next(true);
      if (packed_lt(above, trail_iv.lower.back())) {
        l.lower.back() = above;
        ++statistics_->syntactic_generalizations;
      }
    }
  }
  // Terms that occur only in the implying element have no entry in local, so they leave the
  // explanation here.
  working_.clear();
  for (auto& entry : local) working_[entry.first] = entry.second;
}

// Literals are cached by atom, so both signs share one set of leaves. The set for a clause is a
// member that the next clause overwrites, so the returned reference must be used before then.
const hsh::HashSet<const Term_*>& FpIntervalAbductionManager::get_dependencies(
    const FpConstraint* constraint) {
  if (const auto* lit = constraint->as_lit()) {
    const Term_* atom = lit->lit.atom();
    auto it = dependency_cache_.find(atom);
    if (it != dependency_cache_.end()) return it->second;
    hsh::HashSet<const Term_*>& set = dependency_cache_[atom];
    LeafCollector collector{tm_, &set};
    TermVisitor<LeafCollector> visitor(collector, true, &tm_->visit_bits);
    visitor.visit(atom, true);
    return set;
  }
  clause_terms_.clear();
  for (const FpBoundElement& e : static_cast<const FpBoundsConstraint*>(constraint)->elements)
    clause_terms_.insert(e.term());
  return clause_terms_;
}

// Only a real tightening is logged in undo_, which lets undo_to_marker pop each interval exactly
// as often as it was pushed.
void FpIntervalAbductionManager::push_bound(FpValueElement& value, const FpBoundElement& bound) {
  const Term_* t = bound.term();
  FpValueInterval& iv = value[t];
  if (iv.info.empty()) iv.init(tm_, t);
  const bool tightened = bound.is_lower() ? iv.tighten_lower(bound.value)
                                          : iv.tighten_upper(bound.value);
  if (tightened) undo_.push_back(t);
}

void FpIntervalAbductionManager::undo_to_marker(FpValueElement& value) {
  while (!undo_.empty()) {
    const Term_* t = undo_.back();
    undo_.pop_back();
    // A null entry is the marker and is consumed here; pushes made before it stay in force.
    if (t == nullptr) return;
    value[t].pop_bound();
  }
}

bool FpIntervalAbductionManager::debug_is_conflict(std::vector<FpIntervalSearchFrame>& frames,
                                                   FpValueElement& value) {
  mark();
  for (const FpIntervalSearchFrame& f : frames) push_bound(value, f.bound);
  const bool ok = engine_.check_sat(value, *current_constraint_, propagation_passes_, false);
  undo_to_marker(value);
  return !ok;
}

// Checks that the given intervals already satisfy each frame's bound. A frame x >= 1 passes when
// the interval's lower bound is 3 and fails when it is 0; a term without an interval fails as
// well.
bool FpIntervalAbductionManager::debug_is_generalization(
    std::vector<FpIntervalSearchFrame>& frames, FpValueElement& value) {
  for (const FpIntervalSearchFrame& f : frames) {
    auto it = value.find(f.bound.term());
    if (it == value.end() || it->second.info.empty()) return false;
    const FpValueInterval& iv = it->second;
    if (f.bound.is_lower() && packed_lt(iv.lower.back(), f.bound.value)) return false;
    if (!f.bound.is_lower() && packed_lt(f.bound.value, iv.upper.back())) return false;
  }
  return true;
}

// Tells whether the constraint is still refuted without frame skip, with extra added in its place
// if given. Removal passes no extra; try_relaxing passes the changed bound of the skipped frame.
// The value map is back in its earlier state on return.
bool FpIntervalAbductionManager::still_fails(FpValueElement& value,
                                             const std::vector<FpIntervalSearchFrame>& frames,
                                             std::size_t skip, const FpBoundElement* extra) {
  if (termination_ != nullptr) (*termination_)();
  mark();
  for (std::size_t j = 0; j < frames.size(); ++j)
    if (j != skip) push_bound(value, frames[j].bound);
  if (extra != nullptr) push_bound(value, *extra);
  const bool ok = engine_.check_sat(value, *current_constraint_, propagation_passes_, false);
  undo_to_marker(value);
  return !ok;
}

void FpIntervalAbductionManager::generalize_with_search(FpIntervalChoiceHeuristic& heuristic,
                                                        bool final_proof) {
  // The candidate intervals live in a member so that each call reuses the
  // map's buckets and node pool; nothing iterates over them, so a reused
  // bucket array cannot change any order.
  FpValueElement& v = candidate_value_;
  v.clear();
  const Term_* protected_term = nullptr;
  const FpBoundElement* p = current_element_;
  if (p != domain_.bottom()) {
    FpBoundElement q;
    q.set(p->term(), !p->is_lower());
    q.value = complement_value(*p);
    push_bound(v, q);
    const auto& lit = static_cast<const FpTLitConstraint&>(*current_constraint_).lit;
    // In this case a lower bound on the deduced term is exempt from removal below, though
    // relaxation may still weaken it.
    if (q.is_lower() && lit.sign()) protected_term = q.term();
  }
  // The complement of p stays in v to the end; only the candidates above it
  // are pushed and popped.
  undo_.clear();
  // The vector belongs to the heuristic and is edited in place: removed frames disappear from it
  // and relaxed bounds are written into it.
  std::vector<FpIntervalSearchFrame>& frames = heuristic.get_search_candidates(working_);
  for (FpIntervalSearchFrame& f : frames) {
    // A budget of -1 never counts down. Otherwise it grows with the number of limits: 3 limits and
    // a limit of 10 per step give 30 attempts at a mid point.
    if (single_generalization_limit_ < 1) {
      f.budget = -1;
    } else {
      // Wraps like 32-bit arithmetic, without signed overflow.
      f.budget = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.limits.size()) *
                                           static_cast<std::uint32_t>(single_generalization_limit_));
    }
  }
  if (!unfair_) std::make_heap(frames.begin(), frames.end(), frame_lt);
  if (frames.empty()) return;
  // Weakening makes sense only from bounds the engine can refute. If it cannot, working_ stays as
  // abduce filled it and the trail's own bounds are emitted. A final proof goes ahead without this
  // check.
  if (!final_proof && !debug_is_conflict(frames, v)) return;

  // Removal: drop whole bounds the proof does not need.
  std::size_t i = 0;
  while (i < frames.size()) {
    const FpIntervalSearchFrame& f = frames[i];
    if (!f.max_limit_inf()) {
      ++i;
      continue;
    }
    if (protected_term != nullptr && f.bound.term() == protected_term && f.bound.is_lower()) {
      ++i;
      continue;
    }
    ++statistics_->search_attempts;
    if (!still_fails(v, frames, i, nullptr)) {
      ++i;
      continue;
    }
    ++statistics_->search_generalizations;
    if (log_shown(3))
      (*logger_)("FPACDCL") << loglevel(3) << "FPABD - " << "REMOVED: " << i << ", "
                            << f.bound.to_str() << endlog;
    // The last frame moves into slot i and has not been tried yet, so i does not advance.
    std::swap(frames[i], frames.back());
    frames.pop_back();
  }
  if (frames.empty()) return;

  // Relaxation: move each remaining bound towards its earlier values.
  std::size_t n = frames.size();
  // Index 0 holds the frame being worked on. When its last limit offers nothing weaker, that limit
  // is dropped; a frame on its final limit moves behind n instead. Frames behind n are finished
  // but still part of the explanation, so still_fails keeps pushing them. Dropping a limit changes
  // the heap key, hence the rebuild over the first n frames.
  while (n > 0) {
    FpIntervalSearchFrame& f = frames[0];
    const IEEEFloat& b = f.limits.back().second;
    const bool relaxable = f.bound.is_lower() ? packed_lt(b, f.bound.value)
                                              : packed_lt(f.bound.value, b);
    if (relaxable) {
      try_relaxing(v, frames, 0);
    } else if (f.limits.size() > 1) {
      f.limits.pop_back();
      if (!unfair_) std::make_heap(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n), frame_lt);
    } else {
      std::swap(frames[0], frames[n - 1]);
      --n;
      if (!unfair_) std::make_heap(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n), frame_lt);
    }
  }

  // A term may have both a lower and an upper frame, which meet in one interval here. A side
  // without a frame keeps its NaN or +inf, which abduce leaves out.
  working_.clear();
  for (const FpIntervalSearchFrame& f : frames) {
    FpValueInterval& iv = working_[f.bound.term()];
    if (iv.info.empty()) iv.init(f.bound.value.get_format());
    if (f.bound.is_lower()) iv.lower.back() = f.bound.value;
    else iv.upper.back() = f.bound.value;
  }
}

// Makes one step of a bisection between the current bound and a weaker limit. Take the bound x >=
// 8 with the single limit 0 and a tried value of 4. If the constraint still fails, 4 becomes the
// bound and the next try lies between 0 and 4. If not, the bound returns to 8 and the limit
// becomes 4, so the next try lies between 4 and 8.
void FpIntervalAbductionManager::try_relaxing(FpValueElement& value,
                                              std::vector<FpIntervalSearchFrame>& frames,
                                              unsigned long index) {
  FpIntervalSearchFrame& f = frames[index];
  const IEEEFloat v = f.bound.value;
  ++statistics_->search_attempts;
  const IEEEFloat& target = cheap_relaxation_ ? f.limits.back().second : f.limits.front().second;
  IEEEFloat r = target;
  // With the budget used up, or in cheap mode, the target itself is tried instead of a mid point.
  if (!cheap_relaxation_ && f.budget != 0) {
    r = utils::pick_mid_avg(v, target);
    if (packed_eq(r, v)) r = utils::pick_mid_packed(v, target);
    // Two adjacent values have no mid point between them: take the target,
    // so that every attempt moves the bound and the search ends.
    if (packed_eq(r, v)) r = target;
  }
  if (log_shown(3))
    (*logger_)("FPACDCL") << loglevel(3) << "FPABD - " << "Try relaxing from: " << f.bound.to_str()
                          << " to: " << r.to_str() << ", constr: " << current_constraint_->to_str()
                          << endlog;
  f.max_limit = v;
  f.bound.value = r;
  if (f.budget > 0) --f.budget;
  const bool fails = still_fails(value, frames, index, &f.bound);
  if (log_shown(3))
    (*logger_)("FPACDCL") << loglevel(3) << "FPABD - " << "   " << (fails ? "OK" : "FAIL")
                          << endlog;
  if (!fails) {
    // When the limit itself was tried in vain, it is overwritten with the old bound. The caller
    // then finds nothing weaker there and drops the limit or retires the frame; otherwise the same
    // attempt would repeat.
    if (packed_eq(r, f.limits.back().second)) r = f.max_limit;
    f.limits.back().second = r;
    f.bound.value = f.max_limit;
  } else {
    ++statistics_->search_generalizations;
    f.max_limit = r;
  }
}

}  // namespace fp
