#include "solver/fp/fp_solver_helpers.hpp"

#include <vector>

#include "solver/bv/bv_model_values.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {
namespace fp {

namespace {

bool is_fp_sort(const TermManager& tm, const Type* sort) {
  return tm.is_fp_type(sort, nullptr, nullptr);
}

// Every floating-point operator and predicate except the three conversions
// to bit-vectors, whose result is a word.
bool is_fp_operator(SymbolTag::tag tag) {
  return (tag >= SymbolTag::FP_EQ && tag <= SymbolTag::FP_FROM_UBV) ||
         (tag >= SymbolTag::FP_ISNAN && tag <= SymbolTag::FP_FROM_IEEEBV);
}

// Rebuilds a term bottom-up over the values of its leaves. A leaf without a
// value, or a rounding term that is neither a constant nor valued, ends the
// walk with an empty cache, which the caller reads as "no value".
class ModelEvaluation {
 public:
  ModelEvaluation(TermManager* tm, const hsh::HashMap<const Term_*, IEEEFloat>& model)
      : tm_(tm), model_(model) {}

  int visit(const Term_* u, bool preorder) {
    if (preorder) {
      if (cache_.find(u) != cache_.end()) return 1;
      auto valued = model_.find(u);
      if (valued != model_.end()) {
        const IEEEFloat& v = valued->second;
        cache_[u] = tm_->make_fp_bits_number(v.get_bits(), v.get_format().e, v.get_format().m);
        return 1;
      }
      const Symbol* s = u->get_symbol();
      if (tm_->is_number(s, nullptr)) {
        cache_[u] = u;
        return 2;
      }
      if (TermManager::sort_of(u) == tm_->get_fprounding_type()) {
        if (is_concrete_rounding(tm_, u)) {
          cache_[u] = u;
          return 2;
        }
        cache_.clear();
        return 0;
      }
      if (!is_terminal(tm_, u)) return 2;
      cache_.clear();
      return 0;
    }
    if (cache_.find(u) != cache_.end()) return 2;
    args_.clear();
    for (std::size_t i = 0; i < u->get_arity(); ++i) args_.push_back(cache_[u->get_child(i)]);
    cache_[u] = tm_->make_term(u->get_symbol(), args_);
    return 2;
  }

  const Term_* result(const Term_* t) const {
    auto it = cache_.find(t);
    return it == cache_.end() ? nullptr : it->second;
  }

 private:
  TermManager* tm_;
  const hsh::HashMap<const Term_*, IEEEFloat>& model_;
  hsh::HashMap<const Term_*, const Term_*> cache_;
  std::vector<const Term_*> args_;
};

}  // namespace

bool is_alien(TermManager* tm, const Term_* t) {
  for (;;) {
    const SymbolTag::tag tag = tm->get_tag(t->get_symbol());
    if (is_fp_operator(tag)) return false;
    if (tag != SymbolTag::EQ) break;
    // An equality is alien when either side is.
    if (is_alien(tm, t->get_child(0))) return true;
    t = t->get_child(1);
  }
  const Symbol* s = t->get_symbol();
  const Type* sort = TermManager::sort_of(t);
  const bool rounding = sort == tm->get_fprounding_type();
  if (!rounding && !is_fp_sort(*tm, sort)) return true;
  if (tm->is_constant(s) || tm->is_term_ite(s, nullptr) || tm->is_number(s, nullptr)) return false;
  // Rounding constants and rounding variables are the theory's; a
  // rounding-valued application is not, nor is any other floating-point
  // term (an uninterpreted application, an array read, a bound variable).
  if (rounding) return s->get_arity() > 0;
  return true;
}

bool is_terminal(TermManager* tm, const Term_* t) {
  const Symbol* s = t->get_symbol();
  if (s->get_arity() == 0) return true;
  const SymbolTag::tag tag = tm->get_tag(s);
  if (tag == SymbolTag::ITE || tag == SymbolTag::ARRAY_READ || tag == SymbolTag::FP_FROM_SBV ||
      tag == SymbolTag::FP_FROM_UBV)
    return true;
  return tm->is_uninterpreted_function(s);
}

bool is_concrete_rounding(TermManager* tm, const Term_* t) {
  const Symbol* s = t->get_symbol();
  return tm->is_fprounding_even(s) || tm->is_fprounding_zero(s) || tm->is_fprounding_plus_inf(s) ||
         tm->is_fprounding_minus_inf(s);
}

bool should_handle(TermManager* tm, const Term_* t) {
  const SymbolTag::tag tag = tm->get_tag(t->get_symbol());
  if (tag == SymbolTag::FP_EQ || tag == SymbolTag::FP_LT || tag == SymbolTag::FP_LE) return true;
  if (tag >= SymbolTag::FP_ISNAN && tag <= SymbolTag::FP_ISPOS) return true;
  if (tag != SymbolTag::EQ) return false;
  const Type* sort = TermManager::sort_of(t->get_child(0));
  return sort == tm->get_fprounding_type() || is_fp_sort(*tm, sort);
}

const Term_* SharedWordFinder::find(TermManager* tm, const Term_* atom) {
  walk_.assign(1, atom);
  walked_.clear();
  while (!walk_.empty()) {
    const Term_* t = walk_.back();
    walk_.pop_back();
    if (!walked_.insert(t).second) continue;
    if (tm->is_bv_type(TermManager::sort_of(t), nullptr) && !tm->is_number(t->get_symbol(), nullptr))
      return t;
    for (size_t i = 0, n = t->get_arity(); i < n; ++i) walk_.push_back(t->get_child(i));
  }
  return nullptr;
}

const Term_* evaluate_with_model(TermManager* tm, const hsh::HashMap<const Term_*, IEEEFloat>& model,
                                 const Term_* t) {
  // Folding the operators over constants is the simplifier's work.
  bv::FoldingOn folding(tm);
  ModelEvaluation evaluation(tm, model);
  TermVisitor<ModelEvaluation> visitor(evaluation, true);
  visitor.visit(t, true);
  return evaluation.result(t);
}

}  // namespace fp
}  // namespace zelk
