// The propagation loop of the interval engine: decomposing an atom into its
// projections, running them in passes until nothing changes, and unit
// propagation of learnt bounds constraints.
//
// Projections are never scheduled one by one: any change makes the next pass
// run the whole queue again in the same order. The queue holds the direct
// projections of the atom's arithmetic subterms (innermost first, by term
// id), then the atom's own, then the inverse projections, so values flow up
// into the atom, across it, and back down to the operands within one pass.
#include <algorithm>
#include <string>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/fp/fpicp.hpp"
#include "solver/fp/fpicp_sqrt.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

bool packed_below(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) < IEEEFloat::Packed(b);
}

// The projection order: direct before inverse; within each, subterm
// projections (by term id, innermost first) before an atom's own (by the id
// of its first argument).
bool proj_before(const FpIcp::ProjConstr* p, const FpIcp::ProjConstr* q) {
  if (p->data.inverse != q->data.inverse) return !p->data.inverse;
  const bool pt = p->data.term != nullptr;
  const bool qt = q->data.term != nullptr;
  if (pt != qt) return pt;
  if (pt) return p->data.term->get_id() < q->data.term->get_id();
  return p->data.first->get_id() < q->data.first->get_id();
}

// The projections of one operation term, direct first. The square root's
// live outside the class: its records carry no member function, and the
// loop runs them by their direction.
struct OperationProjections {
  FpIcp::ProjFn direct;
  FpIcp::ProjFn inverse1;
  FpIcp::ProjFn inverse2;  // null for unary operations
};

bool operation_projections(SymbolTag::tag tag, OperationProjections* out) {
  switch (tag) {
    case SymbolTag::FP_NEG:
      *out = {&FpIcp::proj_neg_direct, &FpIcp::proj_neg_inv, nullptr};
      return true;
    case SymbolTag::FP_ADD:
      *out = {&FpIcp::proj_add_direct, &FpIcp::proj_add_inv1, &FpIcp::proj_add_inv2};
      return true;
    case SymbolTag::FP_SUB:
      *out = {&FpIcp::proj_sub_direct, &FpIcp::proj_sub_inv1, &FpIcp::proj_sub_inv2};
      return true;
    case SymbolTag::FP_MUL:
      *out = {&FpIcp::proj_mul_direct, &FpIcp::proj_mul_inv1, &FpIcp::proj_mul_inv2};
      return true;
    case SymbolTag::FP_DIV:
      *out = {&FpIcp::proj_div_direct, &FpIcp::proj_div_inv1, &FpIcp::proj_div_inv2};
      return true;
    case SymbolTag::FP_CAST:
      *out = {&FpIcp::proj_cast_direct, &FpIcp::proj_cast_inv, nullptr};
      return true;
    case SymbolTag::FP_SQRT: *out = {nullptr, nullptr, nullptr}; return true;
    default: return false;
  }
}

// The projections of an atom, for its positive and its negated literal; a
// classification has no second.
struct AtomProjections {
  SymbolTag::tag tag;
  FpIcp::ProjFn pos1;
  FpIcp::ProjFn pos2;
  FpIcp::ProjFn neg1;
  FpIcp::ProjFn neg2;
};

const AtomProjections kAtomProjections[] = {
    {SymbolTag::EQ, &FpIcp::proj_eq_arg1, &FpIcp::proj_eq_arg2, &FpIcp::proj_eq_neg_arg1,
     &FpIcp::proj_eq_neg_arg2},
    {SymbolTag::FP_EQ, &FpIcp::proj_fpeq_arg1, &FpIcp::proj_fpeq_arg2, &FpIcp::proj_fpeq_neg_arg1,
     &FpIcp::proj_fpeq_neg_arg2},
    {SymbolTag::FP_LT, &FpIcp::proj_lt_arg1, &FpIcp::proj_lt_arg2, &FpIcp::proj_lt_neg_arg1,
     &FpIcp::proj_lt_neg_arg2},
    {SymbolTag::FP_LE, &FpIcp::proj_le_arg1, &FpIcp::proj_le_arg2, &FpIcp::proj_le_neg_arg1,
     &FpIcp::proj_le_neg_arg2},
    {SymbolTag::FP_ISNAN, &FpIcp::proj_isnan, nullptr, &FpIcp::proj_isnan_neg, nullptr},
    {SymbolTag::FP_ISINF, &FpIcp::proj_isinf, nullptr, &FpIcp::proj_isinf_neg, nullptr},
    {SymbolTag::FP_ISZERO, &FpIcp::proj_iszero, nullptr, &FpIcp::proj_iszero_neg, nullptr},
    {SymbolTag::FP_ISSUBNORMAL, &FpIcp::proj_issubnormal, nullptr, &FpIcp::proj_issubnormal_neg,
     nullptr},
    {SymbolTag::FP_ISNORMAL, &FpIcp::proj_isnormal, nullptr, &FpIcp::proj_isnormal_neg, nullptr},
};

// A leaf of the decomposition: no projection, and nothing below it is
// looked at.
bool is_leaf(TermManager* tm, const Term_* t) {
  return t->get_arity() == 0 || is_variable_term(tm, t);
}

}  // namespace

void FpIcp::set_single_propoagation_limit(int limit) {
  chain_limit_ = limit;
  chain_term_ = nullptr;
  chain_length_ = 0;
}

namespace {

// Whether the literal's own projections exist; the positive literal's list
// also files the subterm projections of the atom.
bool has_own_projections(const hsh::HashMap<TheoryLit, std::vector<FpIcp::ProjConstr*>>& lists,
                         TheoryLit lit) {
  auto it = lists.find(lit);
  if (it == lists.end()) return false;
  for (const FpIcp::ProjConstr* p : it->second)
    if (p->data.term == nullptr) return true;
  return false;
}

}  // namespace

void FpIcp::init_propagation(TheoryLit lit) {
  const TheoryLit pos(lit.atom());
  if (!has_own_projections(lit_projections_, lit)) {
    const Term_* a = lit.atom();
    const SymbolTag::tag tag = manager_->get_tag(a->get_symbol());
    const AtomProjections* row = nullptr;
    for (const AtomProjections& r : kAtomProjections)
      if (r.tag == tag) row = &r;
    // An equality of rounding modes (or of any other sort) has no interval.
    const bool floating =
        manager_->is_fp_type(TermManager::sort_of(a->get_child(0)), nullptr, nullptr);
    if (row == nullptr || !floating) {
      throw error("unsupported operation: " + std::to_string(static_cast<int>(tag)), false);
    }
    std::vector<ProjConstr*>& own = lit_projections_[lit];
    const ProjFn fns[2] = {lit.sign() ? row->neg1 : row->pos1, lit.sign() ? row->neg2 : row->pos2};
    for (ProjFn fn : fns) {
      if (fn == nullptr) continue;
      ProjConstr* p = new_projection();
      p->fn = fn;
      p->data.first = a->get_child(0);
      p->data.second = a->get_arity() > 1 ? a->get_child(1) : nullptr;
      p->data.lit = lit;
      own.push_back(p);
    }
    for (std::size_t i = 0; i < a->get_arity(); ++i) get_base_interval(a->get_child(i));

    // The arithmetic subterms, each met once, filed under the positive
    // literal whatever the polarity. An atom met again with the other
    // polarity (after a backtrack) only gets its own projections.
    std::vector<ProjConstr*>& sub = lit_projections_[pos];
    hsh::HashSet<const Term_*> seen;
    std::vector<const Term_*> stack;
    if (!has_own_projections(lit_projections_, ~lit)) {
      for (std::size_t i = 0; i < a->get_arity(); ++i) stack.push_back(a->get_child(i));
    }
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (!seen.insert(t).second || is_leaf(manager_, t)) continue;
      OperationProjections ops;
      if (!operation_projections(manager_->get_tag(t->get_symbol()), &ops)) {
        for (std::size_t i = 0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
        continue;
      }
      // fp.neg has one operand and no rounding mode; the others carry the
      // rounding mode first.
      const bool rounded = t->get_arity() > 1;
      const std::size_t op0 = rounded ? 1 : 0;
      ProjData data;
      data.term = t;
      data.first = t->get_child(op0);
      data.second = ops.inverse2 != nullptr ? t->get_child(op0 + 1) : nullptr;
      data.rounding = rounded ? t->get_child(0) : nullptr;
      data.lit = pos;
      const ProjFn fns_of_term[3] = {ops.direct, ops.inverse1, ops.inverse2};
      const int made = 1 + (inverse_projections_ ? (ops.inverse2 != nullptr ? 2 : 1) : 0);
      for (int k = 0; k < made; ++k) {
        ProjConstr* p = new_projection();
        p->fn = fns_of_term[k];
        p->data = data;
        p->data.inverse = k > 0;
        sub.push_back(p);
      }
      get_base_interval(t);
      get_base_interval(data.first);
      if (data.second != nullptr) get_base_interval(data.second);
      for (std::size_t i = op0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
    }
    // Ties (the two inverses of one operation) keep their making order.
    std::stable_sort(sub.begin(), sub.end(), proj_before);
  }

  queue_.clear();
  const std::vector<ProjConstr*>& sub = lit_projections_[pos];
  for (ProjConstr* p : sub)
    if (p->data.term != nullptr && !p->data.inverse) queue_.push_back(p);
  for (ProjConstr* p : lit_projections_[lit])
    if (p->data.term == nullptr) queue_.push_back(p);
  for (ProjConstr* p : sub)
    if (p->data.inverse) queue_.push_back(p);
}

bool FpIcp::propagate(int max_passes, bool single) {
  if (logger_ != nullptr) {
    (*logger_)("FPACDCL") << loglevel(3) << "------------------ BEGIN PROPAGATION -------------"
                          << endlog;
  }
  for (int passes = 0;; ++passes) {
    if (max_passes != 0 && passes >= max_passes) return true;
    if (queue_.empty()) return true;
    bool changed = false;
    for (std::size_t i = 0; i < queue_.size(); ++i) {
      const ProjConstr* p = queue_[i];
      ++stats_->attempts;
      const Term_* t = p->fn != nullptr  ? (this->*(p->fn))(p->data)
                       : p->data.inverse ? project_sqrt_inverse(*this, p->data)
                                         : project_sqrt_direct(*this, p->data);
      if (t == nullptr) continue;
      ++stats_->propagations;
      changed = true;
      const FpValueInterval& iv = domain(t);
      if (packed_below(iv.hi(), iv.lo())) {
        queue_.clear();
        chain_term_ = nullptr;
        chain_length_ = 0;
        return false;
      }
      if (!single || !is_variable_term(manager_, t)) continue;
      if (t != chain_term_) {
        chain_term_ = t;
        chain_length_ = 0;
        queue_.clear();
        return true;
      }
      ++chain_length_;
      if (chain_limit_ > 0 && chain_length_ > chain_limit_) {
        // The same variable narrowed again and again (a slow convergence
        // towards a fixed point): keep its interval and go on with the pass.
        if (logger_ != nullptr) {
          (*logger_)("FPACDCL") << loglevel(3) << "Not deducing " << t->to_shallow_str()
                                << " because detected chain of size " << chain_length_
                                << " (limit is " << chain_limit_ << ")" << endlog;
        }
        written_.erase(t);
        continue;
      }
      queue_.clear();
      return true;
    }
    if (!changed) return true;
  }
}

namespace {

// The truth of one bound element under the base value.
lbool element_value(const FpValueElement& base, const FpBoundElement& e) {
  auto it = base.find(e.term());
  if (it == base.end() || !it->second.is_set()) return l_True;
  const IEEEFloat& lo = it->second.lo();
  const IEEEFloat& hi = it->second.hi();
  if (e.is_lower()) {
    if (packed_below(hi, e.value)) return l_False;
    if (!packed_below(lo, e.value)) return l_True;
    return l_Undef;
  }
  if (packed_below(e.value, lo)) return l_False;
  if (!packed_below(e.value, hi)) return l_True;
  return l_Undef;
}

// The one undefined element of a constraint whose other elements are all
// false; null when an element holds, when two are undefined, or when every
// element is false (then *all_false is set).
const FpBoundElement* unit_element(const FpValueElement& base, const FpBoundsConstraint& c,
                                   bool* all_false) {
  *all_false = false;
  const FpBoundElement* undefined = nullptr;
  for (const FpBoundElement& e : c.elements) {
    const lbool v = element_value(base, e);
    if (v == l_True) return nullptr;
    if (v == l_False) continue;
    if (undefined != nullptr) return nullptr;
    undefined = &e;
  }
  *all_false = undefined == nullptr;
  return undefined;
}

}  // namespace

bool FpIcp::check_sat(FpValueElement& base, const FpConstraint& c, int max_passes, bool single) {
  set_base(&base);
  if (const auto* lit = c.as_lit()) {
    init_propagation(lit->lit);
    return propagate(max_passes, single);
  }
  const auto& bounds = *c.as_bounds();
  bool all_false = false;
  const FpBoundElement* e = unit_element(base, bounds, &all_false);
  if (all_false) return false;
  if (e == nullptr) return true;
  const Term_* t = e->term();
  if (e->is_lower()) {
    if (packed_below(domain(t).lo(), e->value)) set_lower(t, e->value);
  } else if (packed_below(e->value, domain(t).hi())) {
    set_upper(t, e->value);
  }
  const FpValueInterval& iv = domain(t);
  return !packed_below(iv.hi(), iv.lo());
}

bool FpIcp::is_unit(const FpValueElement& base, const FpConstraint& c) {
  const auto* bounds = c.as_bounds();
  if (bounds == nullptr) return true;
  bool all_false = false;
  return unit_element(base, *bounds, &all_false) != nullptr;
}

}  // namespace fp
}  // namespace zelk
