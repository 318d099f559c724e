#pragma once
// How equalities that mix the two sides of an interpolation query were
// split: a = b, with a A-local and b B-local, through a common term c into
// a = c (an A atom) and c = b (a B atom). Every theory that splits uses the
// same middle term; the lemma view attached to the map learns the halves.
#include <map>
#include <utility>
#include <vector>

#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace itp {

class TheoryAtomClassifier;

struct EqItpInfo {
  const Term_* a;  // A-side term
  const Term_* b;  // B-side term
  const Term_* c;  // common term
};

class EqItpMap {
 public:
  explicit EqItpMap(TermManager* tm) : tm_(tm) {}

  void insert(const Term_* eq, const EqItpInfo& info);
  // Attaches `c` (null detaches) and tells it the halves of every split.
  void set_classifier(TheoryAtomClassifier* c);
  // The split of `eq`, or null.
  const EqItpInfo* find(const Term_* eq) const;
  bool empty() const { return entries_.empty(); }
  // The split equalities, oldest term first.
  std::vector<const Term_*> keys() const;
  void debug_dump() const;

 private:
  void tell(const EqItpInfo& info);

  TermManager* tm_;
  TheoryAtomClassifier* classifier_ = nullptr;
  // By the equality's identifier, so every listing is in creation order.
  std::map<std::uint64_t, std::pair<const Term_*, EqItpInfo>> entries_;
};

}  // namespace itp
}  // namespace zelk
