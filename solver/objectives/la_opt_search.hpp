// The objective search over an Int or Real objective. Values are
// delta-rationals: r + k·δ with δ an infinitesimal (a strict value: the
// objective comes arbitrarily close to r without reaching it), or an
// infinity (the objective is unbounded). The search keeps the best value
// (the optimum), the interval in which the true optimum lies, the pivot of
// the current binary step and the interval's width (the error).
//
// Candidate optima arrive from four sources: the engines and the model
// distribution (generic), the optimising simplex with the optimum of its
// check, the arithmetic theory with the objective's model value, and the
// non-linear solver. The last three call in while the search is set into
// them.
//
// A model cannot hold δ or infinity, so a strict or infinite optimum is
// "realised" by a model within two finite stand-ins: the model epsilon
// 10^-delta_pow and the infinity value 10^infinite_pow.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/base/delta_number.hpp"
#include "solver/objectives/opt_search.hpp"

namespace zelk::opt {

class LaOptSearch : public OptSearch {
 public:
  enum ValueSource : std::int32_t { generic = 0, la_optimum = 1, la_model = 2, na_value = 3 };

  // Takes ownership of the objective.
  LaOptSearch(OptContext* context, const LaObjective* objective);
  ~LaOptSearch() override;

  ZELK_SORT_SEARCH_OPERATIONS
  bool search_should_continue() const override;
  bool is_lower_bounded() const override { return !lower_.is_minus_inf(); }
  bool is_upper_bounded() const override { return !upper_.is_plus_inf(); }
  bool value_is_strict(int code) const override;
  int value_get_epsilon(int code) const override;
  std::string log_additional_info() const override;

  virtual const LaObjective* get_la_objective() const { return la_objective_; }
  virtual void candidate_optimum_store(la::DNumber& value);
  virtual void candidate_optimum_store(const Term_* value, ValueSource source);
  virtual void candidate_optimum_store(la::DNumber& value, ValueSource source);
  virtual bool candidate_optimum_is_unbounded() const { return candidate_.is_inf(); }
  virtual void uflira_optimum_store() { uflira_ = candidate_; }
  virtual const Term_* make_better_than(la::DNumber value) const;
  virtual bool nira_requires_binary_step();
  virtual bool check_model_is_good_for(const la::DNumber& value) const;
  virtual la::DNumber get_scaled_model_eps(la::DNumber a, la::DNumber b) const;

  void update_error();
  // Over products the values a search accepts can close in on an optimum
  // that some model attains at a rational point without ever reaching it
  // (each step's model a little better than the last). Plans one binary
  // step that asks for the simplest value near the limit the last two
  // optima point to, attained or better; false when there is none worth
  // asking for. Called by the optimising theory manager after a
  // satisfiable step over products.
  bool plan_attainment_probe();
  // The longest numerator or denominator, in bits, of a probed value, and
  // the most probes of one search (a limit no model attains is approached
  // by probes too, each one attained or failing, and the search goes on
  // by its own steps after them).
  static constexpr unsigned long kMaxProbeBits = 32;
  static constexpr unsigned kMaxProbes = 4;
  la::DNumber get_opt_value() const { return optimum_; }
  std::string number_to_str(const la::DNumber& v) const;
  const Term_* make_near_strict_optimum() const override;
  const Term_* make_not_worse_than_window_of(const Term_* t) const override;

  // Read by the simplex, the engines and the tests.
  const la::DNumber& get_candidate() const { return candidate_; }
  const la::DNumber& get_optimum() const { return optimum_; }
  const la::DNumber& get_lower() const { return lower_; }
  const la::DNumber& get_upper() const { return upper_; }
  const la::DNumber& get_pivot() const { return pivot_; }
  const la::DNumber& get_error() const { return error_; }
  const la::DNumber& get_uflira_optimum() const { return uflira_; }
  const QNumber& get_infinity_value() const { return infinity_value_; }
  const QNumber& get_model_epsilon() const { return model_eps_; }
  bool is_nested() const { return nested_; }
  void set_nested(bool nested) { nested_ = nested; }
  // Direct access to the interval for the engines that learn bounds
  // elsewhere (and for tests that set up a pivot situation).
  void set_bounds(const la::DNumber& lower, const la::DNumber& upper) {
    lower_ = lower;
    upper_ = upper;
    update_error();
  }

 private:
  void init_la();
  const la::DNumber& worst() const;
  const la::DNumber& value_of(int code) const;
  bool cost_is_int() const;
  QNumber model_number(const Term_* t) const;
  // Moves the bound away from the goal to the optimum (logged when verbose).
  void close_on_optimum();
  const Term_* numeral(const QNumber& q) const;
  const Term_* cut(const Term_* t, bool worse, bool negated) const;

  la::DNumber candidate_;
  la::DNumber optimum_;
  std::vector<std::pair<la::DNumber, bool>> history_;
  la::DNumber lower_;
  la::DNumber upper_;
  QNumber pivot_position_;
  la::DNumber pivot_;
  QNumber infinity_value_;
  QNumber model_eps_;
  bool abort_ = false;
  la::DNumber abort_interval_;
  la::DNumber error_;
  la::DNumber linear_gain_;
  la::DNumber binary_gain_;
  la::DNumber pivot_gain_;
  std::uint64_t binary_conflicts_ = 1;
  std::uint64_t linear_conflicts_ = 1;
  std::uint64_t mark_conflicts_ = 0;
  bool nested_ = false;
  la::DNumber uflira_;
  // The pivot of the planned attainment probe, taken by the next proposal.
  bool probe_planned_ = false;
  unsigned probes_ = 0;
  la::DNumber probe_;
  const LaObjective* la_objective_;
  la::DNumber zero_;
};

}  // namespace zelk::opt
