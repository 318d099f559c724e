/*
 * Stores the split of each mixed equality under the equality's identifier and passes its halves, a
 * = c for A and b = c for B, to the attached theory classifier. Splits inserted while none is
 * attached are kept and told when one is.
 */
#include "solver/classifiers/eqitpmap.hpp"

#include <iostream>

#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::itp {

void EqItpMap::tell(const EqItpInfo& info) {
  classifier_->add_A_atom(make_interface_equality(tm_, info.a, info.c));
  classifier_->add_B_atom(make_interface_equality(tm_, info.b, info.c));
}

void EqItpMap::insert(const Term_* eq, const EqItpInfo& info) {
  entries_[eq->get_id()] = {eq, info};
  if (classifier_ != nullptr) tell(info);
}

// Attaching the same classifier again does nothing; a different one is told every stored split,
// since it has heard none from this map.
void EqItpMap::set_classifier(TheoryAtomClassifier* c) {
  if (c == classifier_) return;
  classifier_ = c;
  if (c == nullptr) return;
  for (const auto& entry : entries_) tell(entry.second.second);
}

// The stored pointer is compared as well, so an entry kept under the same identifier for another
// term is not returned.
const EqItpInfo* EqItpMap::find(const Term_* eq) const {
  auto it = entries_.find(eq->get_id());
  return it == entries_.end() || it->second.first != eq ? nullptr : &it->second.second;
}

std::vector<const Term_*> EqItpMap::keys() const {
  std::vector<const Term_*> out;
  for (const auto& entry : entries_) out.push_back(entry.second.first);
  return out;
}

void EqItpMap::debug_dump() const {
  std::cout << "BEGING EQ ITP MAP\n";
  for (const auto& entry : entries_) {
    const EqItpInfo& i = entry.second.second;
    std::cout << outshallowterm(tm_, entry.second.first) << " ->" << "\n    A: " << outshallowterm(tm_, i.a)
              << "\n    B: " << outshallowterm(tm_, i.b) << "\n    C: " << outshallowterm(tm_, i.c) << "\n";
  }
  std::cout << "END EQ ITP MAP" << std::endl;
}

}  // namespace zelk::itp
