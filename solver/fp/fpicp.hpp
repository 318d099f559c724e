// Interval constraint propagation over IEEE values.
//
// FpIcp narrows the intervals of floating-point terms from one constraint of
// the search. An asserted atom is decomposed once into projection
// constraints: one member function per operator, argument and polarity,
// called through a member pointer with its ProjData record. A projection
// reads intervals through domain(), writes them through set_lower /
// set_upper / set_nan / set_empty, and returns the term it changed (null
// when it changed nothing). Writes are copy-on-write: the caller's abstract
// value is only read (a term met for the first time is given its full range
// there) and every narrowing lands in the engine's own map, which the owner
// enumerates afterwards. A learnt bounds constraint is handled by unit
// propagation without projections.
//
// Every bound comparison uses the bound order of IEEEFloat::Packed; every
// computed bound rounds in the direction that keeps all values of a model.
//
// One class, several sources: fpicp_access.cpp holds the life cycle (the
// constructor, the destructor, the chunks of projection constraints) and the
// interval access; fpicutils.cpp the interval queries; fpicp_compare.cpp the
// projections of the predicates; the propagation loop and the arithmetic
// projections have sources of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/object_pool.hpp"
#include "solver/base/lbool.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Logger;
class TermManager;

namespace fp {

class FpIcp {
 public:
  class error : public Exception {
   public:
    using Exception::Exception;
  };

  struct stats {
    std::uint64_t calls = 0;
    std::uint64_t attempts = 0;
    std::uint64_t propagations = 0;
  };

  // What a projection receives.
  struct ProjData {
    const Term_* term = nullptr;      // the operation; null for an atom's projections
    const Term_* first = nullptr;     // first floating-point operand (atom: first argument)
    const Term_* second = nullptr;    // second operand; null for unary ones
    const Term_* rounding = nullptr;  // rounding-mode operand; null when none
    TheoryLit lit;                    // the literal the projection was built for
    bool inverse = false;             // an inverse projection of a subterm
  };

  using ProjFn = const Term_* (FpIcp::*)(const ProjData&);

  struct ProjConstr {
    ProjFn fn = nullptr;
    ProjData data;
  };

  class ProjVisitor;

  enum operation { OP_ADD = 0, OP_SUB = 1, OP_MUL = 2, OP_DIV = 3 };
  enum specialval { SV_NAN = 0, SV_PLUS_INF = 1, SV_MINUS_INF = 2, SV_PLUS_ZERO = 3, SV_MINUS_ZERO = 4 };

  FpIcp(Logger* logger, FpIntervalDomain& domain, bool inverse_projections, int setting);
  FpIcp(const FpIcp&) = delete;
  FpIcp& operator=(const FpIcp&) = delete;
  ~FpIcp();

  void set_single_propoagation_limit(int limit);
  // Records the value of a rounding-mode term; a later call replaces it.
  void set_rounding_value(const Term_* t, IEEEFloat::rounding_mode mode);

  bool check_sat(FpValueElement& base, const FpConstraint& c, int max_passes, bool single);
  bool is_unit(const FpValueElement& base, const FpConstraint& c);
  void init_propagation(TheoryLit lit);
  bool propagate(int max_passes, bool single);

  void set_stats(stats* s) { stats_ = s; }
  stats* get_stats() const { return stats_; }
  // The intervals narrowed by the last check_sat.
  const hsh::HashMap<const Term_*, FpValueInterval>& written() const { return written_; }

  // ---- Interval access of the projections ----
  // The interval to read: the written one if any, else the base one.
  FpValueInterval& domain(const Term_* t);
  // The interval to write, copied from the base interval on first use.
  FpValueInterval& get_domain(const Term_* t);
  void set_lower(const Term_* t, const IEEEFloat& v);
  void set_upper(const Term_* t, const IEEEFloat& v);
  void set_nan(const Term_* t, bool is_nan);
  void set_empty(const Term_* t);
  FpValueInterval& get_base_interval(const Term_* t);
  // Makes `base` the abstract value read by the projections and empties the
  // written intervals (the first step of check_sat).
  void set_base(FpValueElement* base);
  // A blank projection constraint from the engine's chunks.
  ProjConstr* new_projection();

  // ---- Interval queries (no engine state) ----
  static bool is_nan(const FpValueInterval& iv);
  static lbool get_sign(const FpValueInterval& iv);
  static lbool is_inf(const FpValueInterval& iv);
  static bool contains_zero(const IEEEFloat& lo, const IEEEFloat& hi);
  static IEEEFloat get_min(const IEEEFloat& x, const IEEEFloat& y);
  static IEEEFloat get_max(const IEEEFloat& x, const IEEEFloat& y);

  // ---- Arithmetic projections and directed rounding ----
  IEEEFloat::rounding_mode get_rounding(const Term_* rm, bool lower) const;
  IEEEFloat theta_round(operation op, bool up, const IEEEFloat& a, const IEEEFloat& b, bool step_first);
  const Term_* check_set_special(const Term_* t, specialval v);
  const Term_* check_op_conflict(operation op, const Term_* t, const ProjData& d, bool is_result);
  const Term_* check_cast_conflict(const Term_* t, const ProjData& d, bool is_result);
  const Term_* check_neg_conflict(const Term_* t, const ProjData& d, bool is_result);

  const Term_* proj_add_direct(const ProjData& d);
  const Term_* proj_add_inv1(const ProjData& d);
  const Term_* proj_add_inv2(const ProjData& d);
  const Term_* proj_sub_direct(const ProjData& d);
  const Term_* proj_sub_inv1(const ProjData& d);
  const Term_* proj_sub_inv2(const ProjData& d);
  const Term_* proj_mul_direct(const ProjData& d);
  const Term_* proj_mul_inv1(const ProjData& d);
  const Term_* proj_mul_inv2(const ProjData& d);
  const Term_* proj_div_direct(const ProjData& d);
  const Term_* proj_div_inv1(const ProjData& d);
  const Term_* proj_div_inv2(const ProjData& d);
  const Term_* proj_cast_direct(const ProjData& d);
  const Term_* proj_cast_inv(const ProjData& d);
  const Term_* proj_neg_direct(const ProjData& d);
  const Term_* proj_neg_inv(const ProjData& d);

  // ---- Comparison and classification projections ----
  const Term_* proj_eq_arg1(const ProjData& d);
  const Term_* proj_eq_arg2(const ProjData& d);
  const Term_* proj_eq_neg_arg1(const ProjData& d);
  const Term_* proj_eq_neg_arg2(const ProjData& d);
  const Term_* proj_fpeq_arg1(const ProjData& d);
  const Term_* proj_fpeq_arg2(const ProjData& d);
  const Term_* proj_fpeq_neg_arg1(const ProjData& d);
  const Term_* proj_fpeq_neg_arg2(const ProjData& d);
  const Term_* proj_lt_arg1(const ProjData& d);
  const Term_* proj_lt_arg2(const ProjData& d);
  const Term_* proj_le_arg1(const ProjData& d);
  const Term_* proj_le_arg2(const ProjData& d);
  const Term_* proj_lt_neg_arg1(const ProjData& d);
  const Term_* proj_lt_neg_arg2(const ProjData& d);
  const Term_* proj_le_neg_arg1(const ProjData& d);
  const Term_* proj_le_neg_arg2(const ProjData& d);
  const Term_* proj_isnan(const ProjData& d);
  const Term_* proj_isnan_neg(const ProjData& d);
  const Term_* proj_isinf(const ProjData& d);
  const Term_* proj_isinf_neg(const ProjData& d);
  const Term_* proj_iszero(const ProjData& d);
  const Term_* proj_iszero_neg(const ProjData& d);
  const Term_* proj_issubnormal(const ProjData& d);
  const Term_* proj_issubnormal_neg(const ProjData& d);
  const Term_* proj_isnormal(const ProjData& d);
  const Term_* proj_isnormal_neg(const ProjData& d);

  const Term_* do_proj_eq_neg_arg1(const ProjData& d, bool merge_zeros);
  const Term_* do_proj_lt_arg1(const ProjData& d, bool drop_nan);
  const Term_* do_proj_lt_arg2(const ProjData& d, bool drop_nan);
  const Term_* do_proj_le_arg1(const ProjData& d, bool drop_nan);
  const Term_* do_proj_le_arg2(const ProjData& d, bool drop_nan);

 private:
  Logger* logger_;
  FpIntervalDomain& domain_;
  TermManager* manager_;
  bool inverse_projections_;
  int setting_;
  FpValueElement* base_ = nullptr;
  hsh::HashMap<const Term_*, FpValueInterval> written_;
  hsh::HashMap<TheoryLit, std::vector<ProjConstr*>> lit_projections_;
  std::deque<ProjConstr*> queue_;
  // Projection constraints live as long as the engine.
  ObjectPool<ProjConstr> projections_{1024};
  hsh::HashMap<const Term_*, IEEEFloat::rounding_mode> rounding_values_;
  int chain_limit_ = -1;
  const Term_* chain_term_ = nullptr;
  int chain_length_ = 0;
  stats* stats_;
  stats own_stats_;
};

}  // namespace fp
}  // namespace zelk
