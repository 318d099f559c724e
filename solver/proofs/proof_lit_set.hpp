#pragma once
// A set of SAT literals attached to a proof node.
//
// Proof rewriters keep one set per node (the clause a node derives, or the
// literals resolved away below it) and hand sets from node to node far more
// often than they change them. A set is therefore one pointer to a shared
// record, copied only when a holder that shares it changes it (copy on
// write): copying, assigning and swapping are constant time and allocate
// nothing. The literals are kept strictly ascending, so membership is a
// bisection and union and intersection are single merges. With the encoding
// 2 * variable + sign the two literals of a variable sit side by side,
// positive first. A null pointer is the empty set.

#include <cstdint>
#include <vector>

#include "solver/terms/literals.hpp"

namespace zelk::proof {

class ProofLitSet {
 public:
  using iterator = std::vector<dpll::Lit>::iterator;
  using const_iterator = std::vector<dpll::Lit>::const_iterator;

  ProofLitSet() = default;
  ProofLitSet(const ProofLitSet& other) : repr_(other.repr_) {
    if (repr_ != nullptr) ++repr_->shares;
  }
  ~ProofLitSet() { drop(); }
  ProofLitSet& operator=(const ProofLitSet& other) {
    if (repr_ == other.repr_) return *this;
    drop();
    repr_ = other.repr_;
    if (repr_ != nullptr) ++repr_->shares;
    return *this;
  }

  // Makes the record private before a change. True when a new record was
  // made: positions found before the call then point into the old array.
  bool detach_repr();

  // Lower bound of l by bisection into *pos; whether the literal there is l.
  // On a null record *pos is left alone.
  bool do_find(dpll::Lit l, iterator* pos) const;
  bool find(dpll::Lit l) const {
    iterator scratch;
    return do_find(l, &scratch);
  }
  bool empty() const { return repr_ == nullptr || repr_->lits.empty(); }
  std::size_t size() const { return repr_ == nullptr ? 0 : repr_->lits.size(); }

  void insert(dpll::Lit l);
  // Union; into an empty set it shares the other's record.
  void insert(const ProofLitSet& other);
  void erase(dpll::Lit l);
  // Keeps the literals that are in other or equal to l.
  void intersect(const ProofLitSet& other, dpll::Lit l);
  void clear();
  void swap(ProofLitSet& other) {
    Repr* r = repr_;
    repr_ = other.repr_;
    other.repr_ = r;
  }

  // Whether both sets read the same (non-empty) record.
  bool shares_with(const ProofLitSet& other) const {
    return repr_ != nullptr && repr_ == other.repr_;
  }
  // The literals in ascending order.
  std::vector<dpll::Lit> to_vector() const {
    return repr_ == nullptr ? std::vector<dpll::Lit>() : repr_->lits;
  }

 private:
  struct Repr {
    std::vector<dpll::Lit> lits;
    std::uint64_t shares = 1;
  };

  void drop() {
    if (repr_ != nullptr && repr_->shares-- == 1) delete repr_;
    repr_ = nullptr;
  }

  Repr* repr_ = nullptr;
};

}  // namespace zelk::proof
