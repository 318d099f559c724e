// Core-guided maximum resolution for an objective over a soft-formula sum:
// every soft clause is asserted, each unsat core raises the cost bound by
// its smallest weight and is replaced by its relaxation, until the check
// succeeds; the bound is then the optimum. Reached through the box engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/opt/engine.hpp"

namespace zelk::opt {

class PBManager;

// The soft clauses of a MaxRes search: each clause's term with the weight its
// violation costs, keyed by the term's id so that they are asserted, listed
// and relaxed in the same order from run to run.
using SoftClauseMap = std::map<std::uint64_t, std::pair<const Term_*, QNumber>>;

// Walks the soft clauses in map order; dereferencing gives the clause's term,
// `weight()` what violating it costs. Read-only: the weights change only
// through the engine.
class SoftClauseIter {
 public:
  SoftClauseIter(const SoftClauseMap& map, SoftClauseMap::const_iterator pos)
      : map_(&map), pos_(pos) {}
  const Term_* operator*() const { return pos_->second.first; }
  const QNumber& weight() const { return pos_->second.second; }
  SoftClauseIter& operator++() {
    ++pos_;
    return *this;
  }
  SoftClauseIter operator++(int) {
    SoftClauseIter old = *this;
    ++pos_;
    return old;
  }
  // Positions of different maps never compare equal.
  bool operator==(const SoftClauseIter& other) const {
    return map_ == other.map_ && pos_ == other.pos_;
  }
  bool operator!=(const SoftClauseIter& other) const { return !(*this == other); }

 private:
  const SoftClauseMap* map_;
  SoftClauseMap::const_iterator pos_;
};

class MaxResEngine : public Engine {
 public:
  MaxResEngine(OptContext* context, PBManager* manager);
  void reset() override;
  bool should_handle(Range position) const override;
  int check(Range begin, Range end) override;

  // Adds `weight` to the term's soft weight; true when it was already soft.
  bool update_soft_clause(const Term_* term, const QNumber& weight);
  void replace_soft_clause(const Term_* term, const QNumber& weight);
  const QNumber& cost_bound() const { return bound_; }

  // The hard clauses waiting to be asserted, in the order they were made.
  using HardIter = std::vector<const Term_*>::iterator;
  using ConstHardIter = std::vector<const Term_*>::const_iterator;
  HardIter hard_begin() { return hard_.begin(); }
  HardIter hard_end() { return hard_.end(); }
  ConstHardIter hard_begin() const { return hard_.begin(); }
  ConstHardIter hard_end() const { return hard_.end(); }
  // The first pending hard clause equal to `term`, or hard_end().
  HardIter hard_find(const Term_* term) { return std::find(hard_.begin(), hard_.end(), term); }
  ConstHardIter hard_find(const Term_* term) const {
    return std::find(hard_.begin(), hard_.end(), term);
  }
  // The soft clauses by term id. The iterator is read-only, so one set of
  // operations serves a const and a non-const engine alike.
  SoftClauseIter soft_begin() const { return SoftClauseIter(soft_, soft_.begin()); }
  SoftClauseIter soft_end() const { return SoftClauseIter(soft_, soft_.end()); }
  // The term's entry, or soft_end() when the term is not a soft clause.
  SoftClauseIter soft_find(const Term_* term) const;

 private:
  using Soft = SoftClauseMap::mapped_type;
  void do_init_maxres_search(OptSearch* search);
  QNumber compute_unsat_core_progress(const std::vector<const Term_*>& core,
                                      std::vector<Soft>* list) const;
  bool do_maxres_search_step(const std::vector<const Term_*>& core);
  void assert_hard_clauses();
  void assert_soft_clauses();
  int do_maxres_search(Range position);

  PBManager* manager_;
  SoftClauseMap soft_;
  std::vector<const Term_*> hard_;
  QNumber bound_;
  int goal_ = 0;
};

}  // namespace zelk::opt
