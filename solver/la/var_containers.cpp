#include "solver/la/var_containers.hpp"

namespace zelk::la {

void VarSet::compact() {
  std::vector<VarFlag> kept;
  kept.reserve(live_);
  for (const VarFlag& f : entries_)
    if (!f.erased()) kept.push_back(f);
  entries_.swap(kept);
}

// Merges n ascending variables into the set: get(i) is the i-th, or -1 for
// a slot to skip. First pass: revive the members present as erased entries
// and count the ones that need a new entry; second pass: merge from the back
// into the grown vector, in place.
template <class Get>
void VarSet::merge_in(std::size_t n, Get get) {
  std::size_t added = 0;
  std::size_t i = 0;
  // A few members into a long set: each is found by binary search from where
  // the last one stopped, not by walking the set (a pivot adds a row or two
  // to many long columns).
  const bool search = n * kSearchRatio < entries_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const int v = get(k);
    if (v < 0) continue;
    if (search)
      i = lower_bound_from(i, v);
    else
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
  std::size_t old_n = entries_.size();
  entries_.resize(old_n + added);
  std::size_t w = old_n + added;
  std::size_t a = old_n;
  std::size_t b = n;
  while (b > 0) {
    const int v = get(b - 1);
    if (v < 0) {
      --b;
      continue;
    }
    if (a > 0 && entries_[a - 1].var() >= v) {
      if (entries_[a - 1].var() == v) --b;  // present already, revived above
      entries_[--w] = entries_[--a];
    } else {
      entries_[--w] = VarFlag{2 * v};
      --b;
    }
  }
  live_ += added;
}

void VarSet::insert_all(const VarSet& other) {
  if (other.live_ <= 2) {
    insert(other.begin(), other.end());
    return;
  }
  merge_in(other.entries_.size(), [&other](std::size_t k) {
    return other.entries_[k].erased() ? -1 : other.entries_[k].var();
  });
}

void VarSet::insert_sorted(const std::vector<int>& vars) {
  if (vars.size() <= 2) {
    insert(vars.begin(), vars.end());
    return;
  }
  merge_in(vars.size(), [&vars](std::size_t k) { return vars[k]; });
}

void VarSet::erase_sorted(const std::vector<int>& gone) {
  std::size_t i = 0;
  const bool search = gone.size() * kSearchRatio < entries_.size();
  for (int v : gone) {
    if (search)
      i = lower_bound_from(i, v);
    else
      while (i < entries_.size() && entries_[i].var() < v) ++i;
    if (i < entries_.size() && entries_[i].var() == v && !entries_[i].erased()) {
      entries_[i].word |= 1;
      --live_;
    }
  }
  if (4 * live_ < entries_.size()) compact();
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
