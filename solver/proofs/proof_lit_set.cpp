/*
 * Editing of shared, sorted literal sets. Before an existing record is changed, detach_repr gives
 * the set a private one, so other holders never see the change. That step may copy the vector,
 * hence positions from do_find are looked up again after it.
 */
#include "solver/proofs/proof_lit_set.hpp"

#include <algorithm>
#include <iterator>

namespace zelk::proof {

bool ProofLitSet::detach_repr() {
  if (repr_ == nullptr) {
    repr_ = new Repr();
    return true;
  }
  if (repr_->shares == 1) return false;
  Repr* fresh = new Repr();
  fresh->lits = repr_->lits;
  --repr_->shares;
  repr_ = fresh;
  return true;
}

bool ProofLitSet::do_find(dpll::Lit l, iterator* pos) const {
  if (repr_ == nullptr) return false;
  *pos = std::lower_bound(repr_->lits.begin(), repr_->lits.end(), l);
  return *pos != repr_->lits.end() && **pos == l;
}

void ProofLitSet::insert(dpll::Lit l) {
  if (repr_ == nullptr) {
    repr_ = new Repr();
    repr_->lits.push_back(l);
    return;
  }
  iterator pos;
  // A literal already present never unshares the record.
  if (do_find(l, &pos)) return;
  if (detach_repr()) do_find(l, &pos);
  repr_->lits.insert(pos, l);
}

void ProofLitSet::insert(const ProofLitSet& other) {
  if (empty()) {
    *this = other;
    return;
  }
  if (other.empty()) return;
  // Detaching comes before the references are taken, because it may replace repr_.
  detach_repr();
  const std::vector<dpll::Lit>& a = repr_->lits;
  const std::vector<dpll::Lit>& b = other.repr_->lits;
  // The union needs a separate target, as it reads both inputs while writing; {2, 5} and {5, 8}
  // give {2, 5, 8}.
  std::vector<dpll::Lit> merged;
  merged.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
  repr_->lits.swap(merged);
}

void ProofLitSet::erase(dpll::Lit l) {
  iterator pos;
  if (!do_find(l, &pos)) return;
  if (detach_repr()) do_find(l, &pos);
  repr_->lits.erase(pos);
}

void ProofLitSet::intersect(const ProofLitSet& other, dpll::Lit l) {
  detach_repr();
  std::vector<dpll::Lit>& a = repr_->lits;
  // Stands in for a null record, against which only l can survive.
  static const std::vector<dpll::Lit> none;
  const std::vector<dpll::Lit>& b = other.repr_ == nullptr ? none : other.repr_->lits;
  // One merge pass, writing the kept literals back into place.
  std::size_t out = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dpll::Lit x = a[i];
    while (j < b.size() && b[j] < x) ++j;
    // `out` never passes i, so no unread literal is overwritten: {2, 5, 8} against {5} with l = 8
    // leaves {5, 8}.
    if (x == l || (j < b.size() && b[j] == x)) a[out++] = x;
  }
  a.resize(out);
}

void ProofLitSet::clear() {
  if (empty()) return;
  detach_repr();
  repr_->lits.clear();
}

}  // namespace zelk::proof
