#include "solver/la/var_containers.hpp"

namespace zelk::la {

void VarSet::compact() {
  std::vector<VarFlag> kept;
  kept.reserve(live_);
  for (const VarFlag& f : entries_)
    if (!f.erased()) kept.push_back(f);
  entries_.swap(kept);
}

void VarSet::insert_all(const VarSet& other) {
  if (other.live_ <= 2) {
    insert(other.begin(), other.end());
    return;
  }
  // First pass: revive the members already present as erased entries and
  // count the ones that need a new entry.
  std::size_t added = 0;
  std::size_t i = 0;
  for (const VarFlag& f : other.entries_) {
    if (f.erased()) continue;
    int v = f.var();
    while (i < entries_.size() && entries_[i].var() < v) ++i;
    if (i < entries_.size() && entries_[i].var() == v) {
      if (entries_[i].erased()) {
        entries_[i].word &= ~1;
        ++live_;
      }
    } else {
      ++added;
    }
  }
  if (added == 0) return;
  // Second pass: merge from the back into the grown vector, in place.
  std::size_t old_n = entries_.size();
  entries_.resize(old_n + added);
  std::size_t w = old_n + added;
  std::size_t a = old_n;
  std::size_t b = other.entries_.size();
  while (b > 0) {
    const VarFlag& f = other.entries_[b - 1];
    if (f.erased()) {
      --b;
      continue;
    }
    if (a > 0 && entries_[a - 1].var() >= f.var()) {
      if (entries_[a - 1].var() == f.var()) --b;  // present already, revived above
      entries_[--w] = entries_[--a];
    } else {
      entries_[--w] = VarFlag{2 * f.var()};
      --b;
    }
  }
  live_ += added;
}

void VarSparseSet::erase_sorted(const std::vector<int>& gone) {
  if (gone.empty()) return;
  std::size_t w = 0, j = 0;
  for (std::size_t i = 0; i < vars_.size(); ++i) {
    int v = vars_[i];
    while (j < gone.size() && gone[j] < v) ++j;
    if (j < gone.size() && gone[j] == v) continue;
    vars_[w++] = v;
  }
  vars_.resize(w);
}

}  // namespace zelk::la
