/*
 * Two passes run one after the other: elim_iff turns equivalences into conjunctions of
 * implications, then push_not carries a polarity down to the leaves. Both drive the parallel
 * stacks work_ and flags_, whose tops belong together, so a push or pop on one needs the same on
 * the other. A node stays on the stack until its children have cached images; it is then rebuilt
 * from args_ and cached itself. The passes share the stacks and args_, so neither may run inside
 * the other.
 */
#include "solver/preprocessing/nnf_generator.hpp"

#include "solver/terms/term_manager.hpp"

namespace zelk {

bool NNFGenerator::is_connective(const Term_* t) const {
  const Symbol* s = t->get_symbol();
  return s == tm_->and_symbol || s == tm_->or_symbol || s == tm_->not_symbol ||
         s == tm_->iff_symbol;
}

template <bool KeepDefinitions>
const Term_* NNFGenerator::elim_iff(const Term_* formula) {
  iff_cache_.clear();
  work_.assign(1, formula);
  flags_.assign(1, true);
  while (!work_.empty()) {
    const Term_* t = work_.back();
    bool top = flags_.back();
    // A shared node can be pushed several times before it has an image; the later copies are
    // dropped here. The key leaves out the flag, so the occurrence finished first fixes the image
    // for the others.
    if (iff_cache_.find(t) != iff_cache_.end()) {
      work_.pop_back();
      flags_.pop_back();
      continue;
    }
    if (!is_connective(t)) {
      iff_cache_[t] = t;
      work_.pop_back();
      flags_.pop_back();
      continue;
    }
    // The flag passes through conjunctions only: it is true for an equivalence directly under a
    // root conjunction, and false below an or or a not.
    bool child_flag = KeepDefinitions && top && t->get_symbol() == tm_->and_symbol;
    args_.clear();
    bool pushed = false;
    size_t n = t->get_arity();
    for (size_t i = 0; i < n; ++i) {
      auto it = iff_cache_.find(t->get_child(i));
      if (it != iff_cache_.end()) {
        args_.push_back(it->second);
      } else {
        work_.push_back(t->get_child(i));
        flags_.push_back(child_flag);
        pushed = true;
      }
    }
    if (pushed) continue;
    work_.pop_back();
    flags_.pop_back();
    const Term_* image;
    if (t->get_symbol() != tm_->iff_symbol) {
      image = tm_->make_term(t->get_symbol(), args_);
    } else {
      const Term_* a = args_[0];
      const Term_* b = args_[1];
      if (KeepDefinitions && top &&
          (tm_->is_constant(a->get_symbol()) || tm_->is_constant(b->get_symbol()))) {
        image = tm_->make_iff(a, b);
      } else {
        const Term_* first = tm_->make_or(tm_->make_not(a), b);
        const Term_* second = tm_->make_or(tm_->make_not(b), a);
        image = tm_->make_and(first, second);
      }
    }
    iff_cache_[t] = image;
  }
  return iff_cache_.find(formula)->second;
}

// The header's inline entry points call both forms, but the template's body is visible only here,
// so both must be instantiated here.
template const Term_* NNFGenerator::elim_iff<true>(const Term_*);
template const Term_* NNFGenerator::elim_iff<false>(const Term_*);

const Term_* NNFGenerator::push_not(const Term_* formula) {
  neg_cache_.clear();
  work_.assign(1, formula);
  flags_.assign(1, false);
  while (!work_.empty()) {
    const Term_* t = work_.back();
    bool neg = flags_.back();
    TheoryLit key(t, neg);
    if (neg_cache_.find(key) != neg_cache_.end()) {
      work_.pop_back();
      flags_.pop_back();
      continue;
    }
    if (!is_connective(t)) {
      neg_cache_[key] = neg ? tm_->make_not(t) : t;
      work_.pop_back();
      flags_.pop_back();
      continue;
    }
    const Symbol* s = t->get_symbol();
    // A negated equivalence (an occurrence the partial form kept at top level
    // and met again below a negation) is the negation of its positive image,
    // so its arguments are rewritten in positive polarity.
    bool child_neg = s == tm_->not_symbol ? !neg : (s == tm_->iff_symbol ? false : neg);
    args_.clear();
    bool pushed = false;
    size_t n = t->get_arity();
    for (size_t i = 0; i < n; ++i) {
      auto it = neg_cache_.find(TheoryLit(t->get_child(i), child_neg));
      if (it != neg_cache_.end()) {
        args_.push_back(it->second);
      } else {
        work_.push_back(t->get_child(i));
        flags_.push_back(child_neg);
        pushed = true;
      }
    }
    if (pushed) continue;
    work_.pop_back();
    flags_.pop_back();
    const Term_* image;
    if (s == tm_->not_symbol) {
      // The child was rewritten in the flipped polarity, so its image already is the result.
      image = args_[0];
    } else if (!neg) {
      image = tm_->make_term(s, args_);
    } else if (s == tm_->and_symbol) {
      // The arguments are already negated, so not (a and b) becomes (not a) or (not b). Two
      // arguments are read, which relies on binary conjunctions and disjunctions.
      image = tm_->make_or(args_[0], args_[1]);
    } else if (s == tm_->or_symbol) {
      image = tm_->make_and(args_[0], args_[1]);
    } else {
      image = tm_->make_not(tm_->make_term(s, args_));
    }
    neg_cache_[key] = image;
  }
  return neg_cache_.find(TheoryLit(formula, false))->second;
}

}  // namespace zelk
