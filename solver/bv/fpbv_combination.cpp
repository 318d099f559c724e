/*
 * Routes each shared term to the listener that owns its sort and caches the bits it answers with.
 * tell_term fills bits_ and logs the term in told_, get_bits reads the cache, and
 * pop_backtrack_point walks told_ backwards to retract what was told. Listeners have to be set
 * before terms are told, since a term without an owner gets no bits.
 */
#include "solver/bv/fpbv_combination.hpp"

#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

FpBvDpllCombination::FpBvDpllCombination(TermManager* tm, DpllSolver* dpll, Logger* logger)
    : tm_(tm), dpll_(dpll), logger_(logger) {
  (void)dpll_;
}

void FpBvDpllCombination::tell_term(const Term_* t) {
  if (!both_eager_)
    throw error("FP<->BV combination unsupported by the current configuration");
  if (logger_ != nullptr)
    (*logger_)("FPBV") << loglevel(4) << "FPBV comb - "
                       << "telling fp<->bv interface term: " << t->to_shallow_str() << endlog;
  const Type* sort = TermManager::sort_of(t);
  unsigned long e, m;
  FpBvCombListener* owner = nullptr;
  if (tm_->is_bv_type(sort, nullptr)) {
    owner = bv_listener_;
  } else if (sort == tm_->fprounding_type || tm_->is_fp_type(sort, &e, &m)) {
    // A rounding mode has its bits on the floating-point side too: a
    // conversion on the bit-vector side reads the same mode as the
    // arithmetic it stands beside.
    owner = fp_listener_;
  }
  if (owner != nullptr) {
    owner->fp_bv_comb_notify_tell(t);
    owner->fp_bv_comb_get_bits(t, bits_[t]);
  }
  // Terms without an owner are logged too; erasing their absent bits later does nothing.
  told_.push_back(t);
}

void FpBvDpllCombination::retract_term(const Term_* t) {
  if (logger_ != nullptr)
    (*logger_)("FPBV") << loglevel(4) << "FPBV comb - "
                       << "retracting fp<->bv interface term: " << t->to_shallow_str() << endlog;
  bits_.erase(t);
}

void FpBvDpllCombination::get_bits(const Term_* t, std::vector<bv::BvLit>& bits) {
  auto it = bits_.find(t);
  if (it == bits_.end()) {
    // An unknown term gives an empty vector, so old contents of the caller's buffer cannot pass
    // for its bits.
    bits.clear();
    return;
  }
  bits = it->second;
}

void FpBvDpllCombination::pop_backtrack_point() {
  while (!told_.empty()) {
    const Term_* t = told_.back();
    told_.pop_back();
    // A null entry is the mark of a push. With told_ = a, null, b, c, a pop retracts c and b,
    // removes the mark and keeps a.
    if (t == nullptr) break;
    retract_term(t);
  }
}

}  // namespace zelk
