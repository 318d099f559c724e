// Core-guided maximum resolution for an objective over a soft-formula sum:
// every soft clause is asserted, each unsat core raises the cost bound by
// its smallest weight and is replaced by its relaxation, until the check
// succeeds; the bound is then the optimum. Reached through the box engine.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/opt/engine.hpp"

namespace zelk::opt {

class PBManager;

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

 private:
  using Soft = std::pair<const Term_*, QNumber>;
  void do_init_maxres_search(OptSearch* search);
  QNumber compute_unsat_core_progress(const std::vector<const Term_*>& core,
                                      std::vector<Soft>* list) const;
  bool do_maxres_search_step(const std::vector<const Term_*>& core);
  void assert_hard_clauses();
  void assert_soft_clauses();
  int do_maxres_search(Range position);

  PBManager* manager_;
  // Keyed by the clause's term id: the same order from run to run.
  std::map<std::uint64_t, Soft> soft_;
  std::vector<const Term_*> hard_;
  QNumber bound_;
  int goal_ = 0;
};

}  // namespace zelk::opt
