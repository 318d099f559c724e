// The objective search over a bit-vector objective, read as an unsigned or
// a two's-complement number. Every value is an exact integer, so objectives
// of any width are handled. Bit-vector values have no infinities: the
// objective's lower limit (one below the smallest value) and upper limit
// (one above the largest) stand for them, so a bound equal to a limit means
// that nothing is known on that side.
//
// The bit-vector solvers recognise this search when an engine hands it to
// them: they steer their branching towards the objective's best bit pattern.
#pragma once

#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/objectives/opt_search.hpp"

namespace zelk::opt {

class BvOptSearch : public OptSearch {
 public:
  // Takes ownership of the objective.
  BvOptSearch(OptContext* context, const BvObjective* objective);
  ~BvOptSearch() override;

  ZELK_SORT_SEARCH_OPERATIONS
  bool is_lower_bounded() const override { return !(lower_ == lower_limit_); }
  bool is_upper_bounded() const override { return !(upper_ == upper_limit_); }

  virtual const BvObjective* get_bv_objective() const { return bv_objective_; }
  virtual const Term_* make_better_than(const QNumber& value) const;

  void update_error();
  // The n-bit vector whose value is v modulo 2^n.
  const Term_* make_bv_number(const QNumber& v, std::size_t width) const;
  const Term_* make_bv_lt(const Term_* a, const Term_* b) const;
  const Term_* make_bv_le(const Term_* a, const Term_* b) const;
  std::string number_to_str(const QNumber& v) const;

  // Read by the engines and the tests.
  const QNumber& get_candidate() const { return candidate_; }
  const QNumber& get_optimum() const { return optimum_; }
  const QNumber& get_lower() const { return lower_; }
  const QNumber& get_upper() const { return upper_; }
  const QNumber& get_pivot() const { return pivot_; }
  const QNumber& get_error() const { return error_; }
  const QNumber& get_lower_limit() const { return lower_limit_; }
  const QNumber& get_upper_limit() const { return upper_limit_; }
  const std::vector<QNumber>& get_history() const { return history_; }
  const QNumber& get_linear_gain() const { return linear_gain_; }
  const QNumber& get_binary_gain() const { return binary_gain_; }
  const QNumber& get_pivot_gain() const { return pivot_gain_; }
  bool is_signed() const { return signed_; }
  std::uint64_t get_width() const { return width_; }
  // Direct access to the interval for engines that learn bounds elsewhere
  // (and for tests that set up a pivot situation).
  void set_bounds(const QNumber& lower, const QNumber& upper) {
    lower_ = lower;
    upper_ = upper;
    update_error();
  }

 private:
  void init_bv();
  const QNumber& worst() const;
  const QNumber& value_of(int code) const;

  QNumber candidate_;
  QNumber optimum_;
  std::vector<QNumber> history_;
  QNumber lower_;
  QNumber upper_;
  QNumber pivot_position_;
  QNumber pivot_;
  bool abort_ = false;
  QNumber abort_interval_;
  QNumber error_;
  QNumber linear_gain_;
  QNumber binary_gain_;
  QNumber pivot_gain_;
  std::uint64_t binary_conflicts_ = 1;
  std::uint64_t linear_conflicts_ = 1;
  std::uint64_t mark_conflicts_ = 0;
  const BvObjective* bv_objective_;
  bool signed_ = false;
  std::uint64_t width_ = 0;
  QNumber lower_limit_;
  QNumber upper_limit_;
};

}  // namespace zelk::opt
