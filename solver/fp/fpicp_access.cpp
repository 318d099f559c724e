// The engine's life cycle and the interval access that every projection goes
// through: reads see the interval written in this call if there is one, else
// the caller's; the first write to a term copies its current bounds into the
// engine's own map, so the caller's value is never narrowed.
#include "solver/fp/fpicp.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

FpIcp::FpIcp(Logger* logger, FpIntervalDomain& domain, bool inverse_projections, int setting)
    : logger_(logger),
      domain_(domain),
      manager_(domain.get_manager()),
      inverse_projections_(inverse_projections),
      setting_(setting),
      stats_(&own_stats_) {}

FpIcp::~FpIcp() = default;

FpIcp::ProjConstr* FpIcp::new_projection() { return projections_.make(); }

void FpIcp::set_rounding_value(const Term_* t, IEEEFloat::rounding_mode mode) {
  rounding_values_[t] = mode;
}

void FpIcp::set_base(FpValueElement* base) {
  base_ = base;
  written_.clear();
}

FpValueInterval& FpIcp::get_base_interval(const Term_* t) {
  FpValueInterval& iv = (*base_)[t];
  // A term met for the first time gets the range of its sort; a numeral,
  // as on the trail, starts as the one value it denotes.
  if (!iv.is_set()) iv.init(manager_, t);
  return iv;
}

FpValueInterval& FpIcp::domain(const Term_* t) {
  auto it = written_.find(t);
  if (it != written_.end()) return it->second;
  return get_base_interval(t);
}

FpValueInterval& FpIcp::get_domain(const Term_* t) {
  auto it = written_.find(t);
  if (it != written_.end()) return it->second;
  const FpValueInterval& base = get_base_interval(t);
  FpValueInterval& w = written_[t];
  w.init(base.lo().get_format());
  w.lo() = base.lo();
  w.hi() = base.hi();
  return w;
}

void FpIcp::set_lower(const Term_* t, const IEEEFloat& v) { get_domain(t).lo() = v; }

void FpIcp::set_upper(const Term_* t, const IEEEFloat& v) { get_domain(t).hi() = v; }

void FpIcp::set_nan(const Term_* t, bool is_nan) {
  FpValueInterval& iv = get_domain(t);
  if (is_nan) {
    // NaN sits below every other value, so the lower bound tells whether t
    // may still be NaN. When it may not, "t is NaN" leaves nothing: writing
    // [NaN, NaN] would widen t back and hide the conflict from the loop,
    // and the empty interval would surface later under another reason.
    if (!iv.lo().is_nan()) {
      set_empty(t);
      return;
    }
    iv.lo().self_nan();
    iv.hi() = iv.lo();
  } else if (iv.lo().is_nan()) {
    iv.lo().self_inf(true);
  }
}

void FpIcp::set_empty(const Term_* t) {
  FpValueInterval& iv = get_domain(t);
  // [least positive subnormal, +0]: the upper bound lies below the lower.
  iv.hi().self_zero(false);
  iv.lo() = iv.hi();
  iv.lo().next_representable(true);
}

}  // namespace fp
}  // namespace zelk
