// The objective search over a floating-point objective. Values, bounds,
// pivot and error are IEEE values of the objective's own format, and every
// computation on them is IEEE arithmetic in that format, rounded to nearest
// (ties to even) by the solver's software float: the search steps alike on
// every machine. The order is the IEEE order, except that -0 ranks below +0
// (as in IEEE 754's minimum and maximum operations): NaN is unordered, the
// two infinities end the range, and a zero optimum is -0 when minimising and
// +0 when maximising whenever both zeros are possible.
//
// NaN doubles as the marker of a missing value: a bound no solution has set
// yet, the optimum before the first solution, the pivot when there is none,
// the discarded candidate. A first model whose objective is NaN is still a
// solution (the search becomes partially satisfied), but it moves no bound,
// and once any solution is known a NaN candidate is refused: NaN is never
// preferred to an ordered value.
#pragma once

#include <string>
#include <vector>

#include "solver/base/ieee_float.hpp"
#include "solver/objectives/opt_search.hpp"

namespace zelk::opt {

class FpOptSearch : public OptSearch {
 public:
  // Takes ownership of the objective.
  FpOptSearch(OptContext* context, const FpObjective* objective);
  ~FpOptSearch() override;

  ZELK_SORT_SEARCH_OPERATIONS
  bool is_lower_bounded() const override;
  bool is_upper_bounded() const override;

  const FpObjective* get_fp_objective() const { return fp_objective_; }
  const Term_* make_better_than(const IEEEFloat& value) const;
  const Term_* make_fp_number(const IEEEFloat& value) const;
  std::string ieeefloat_to_str(const IEEEFloat& value) const;
  void update_error();

  // Read by the engines and the tests.
  const IEEEFloat& get_candidate() const { return candidate_; }
  const IEEEFloat& get_optimum() const { return optimum_; }
  const IEEEFloat& get_lower() const { return lower_; }
  const IEEEFloat& get_upper() const { return upper_; }
  const IEEEFloat& get_pivot() const { return pivot_; }
  const IEEEFloat& get_error() const { return error_; }
  const IEEEFloat& get_pivot_position() const { return pivot_position_; }
  const std::vector<IEEEFloat>& get_history() const { return history_; }
  // Direct access to the interval for tests that set up a pivot situation.
  void set_bounds(const IEEEFloat& lower, const IEEEFloat& upper) {
    lower_ = lower;
    upper_ = upper;
    update_error();
  }

 private:
  void init_fp();
  const IEEEFloat& value_of(int code) const;
  // The IEEE value of a constant term's recorded pattern; a term without
  // one reads as the pattern 0 (+0).
  IEEEFloat value_of_term(const Term_* t) const;
  bool is_nan_constant(const Term_* t) const;
  const Term_* cut(const Term_* t, bool toward_goal, bool strict) const;
  IEEEFloat rounded(const QNumber& q) const;
  std::uint64_t conflicts() const;

  const FpObjective* fp_objective_;
  IEEEFloat::format format_;
  IEEEFloat candidate_;
  IEEEFloat optimum_;
  std::vector<IEEEFloat> history_;
  IEEEFloat lower_;
  IEEEFloat upper_;
  IEEEFloat pivot_position_;
  IEEEFloat pivot_;
  bool abort_ = false;
  IEEEFloat abort_interval_;
  IEEEFloat error_;
  IEEEFloat linear_gain_;
  IEEEFloat binary_gain_;
  IEEEFloat pivot_gain_;
  std::uint64_t binary_conflicts_ = 1;
  std::uint64_t linear_conflicts_ = 1;
  std::uint64_t mark_conflicts_ = 0;
  IEEEFloat minus_inf_;
  IEEEFloat plus_inf_;
  IEEEFloat zero_;
  IEEEFloat one_;
  IEEEFloat nan_;
};

}  // namespace zelk::opt
