#include "solver/fp/fpicdomain.hpp"

#include <sstream>

#include "solver/base/hashtable.hpp"

namespace zelk {
namespace fp {

void FpBoundElement::print(std::ostream& out) const {
  out << "MI(";
  if (has_term())
    out << term()->to_shallow_str();
  else
    out << "<NULL>";
  out << (is_lower() ? " >= " : " <= ") << value.to_str() << ")";
}

std::string FpBoundElement::to_str() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

std::string FpConstraint::to_str() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

void FpTLitConstraint::print(std::ostream& out) const {
  const Term_* atom = lit.atom();
  out << "C[ " << (lit.sign() ? "!" : "") << atom->to_str() << "{" << atom->get_id() << "} ]";
}

void FpBoundsConstraint::print(std::ostream& out) const {
  out << "C[";
  for (const FpBoundElement& e : elements) {
    out << " ";
    e.print(out);
  }
  out << " ]";
}

FpIntervalDomain::FpIntervalDomain(TermManager* tm) : manager_(tm) {}

// Every pooled element dies with the pool at once; none is handed back
// before.
FpIntervalDomain::~FpIntervalDomain() = default;

FpBoundElement* FpIntervalDomain::make_element(const Term_* t, bool lower, const IEEEFloat& v) {
  FpBoundElement* e = pool_.make();
  e->set(t, lower);
  e->value = v;
  return e;
}

const FpBoundElement* FpIntervalDomain::copy_element(const FpBoundElement* e) {
  if (e == &top_ || e == &bottom_) return e;
  FpBoundElement* c = pool_.make();
  c->word = e->word;
  c->value = e->value;
  return c;
}

bool FpIntervalDomain::leq(const FpBoundElement* const& a, const FpBoundElement* const& b) const {
  if (a == &bottom_) return true;
  if (b == &top_) return true;
  // Same term and same direction: the words are equal.
  if (a->word != b->word) return false;
  const int c = IEEEFloat::Packed::compare(a->value, b->value);
  return a->is_lower() ? c >= 0 : c <= 0;
}

FpBoundsConstraint* FpIntervalDomain::get_constraint(
    const std::vector<const FpBoundElement*>& elements) const {
  auto* c = new FpBoundsConstraint();
  c->elements.reserve(elements.size());
  for (const FpBoundElement* e : elements) c->elements.push_back(*e);
  return c;
}

void FpIntervalDomain::remove_redundant_notify(std::vector<const FpBoundElement*>& clause,
                                               RedundantNotify notify, void* ctx) {
  struct Kept {
    const IEEEFloat* lower = nullptr;
    const IEEEFloat* upper = nullptr;
  };
  // The kept values point into the clause's elements, which outlive the call.
  hsh::HashMap<const Term_*, Kept> kept;
  for (const FpBoundElement* e : clause) {
    Kept& k = kept[e->term()];
    const IEEEFloat*& slot = e->is_lower() ? k.lower : k.upper;
    if (slot == nullptr) {
      slot = &e->value;
      continue;
    }
    const int c = IEEEFloat::Packed::compare(e->value, *slot);
    // A lower bound is weaker the lower it lies, an upper bound the higher.
    const bool weaker = e->is_lower() ? c < 0 : c > 0;
    if (notify != nullptr) {
      FpBoundElement held;
      held.word = e->word;
      held.value = *slot;
      if (weaker)
        notify(ctx, &held, e);
      else
        notify(ctx, e, &held);
    }
    if (weaker) slot = &e->value;
  }
  // Every element carrying its term's weakest value stays, all copies of it
  // included: equal bounds entail each other and the proof already covers
  // each later copy.
  std::size_t out = 0;
  for (const FpBoundElement* e : clause) {
    const Kept& k = kept[e->term()];
    const IEEEFloat* slot = e->is_lower() ? k.lower : k.upper;
    if (IEEEFloat::Packed::compare(e->value, *slot) == 0) clause[out++] = e;
  }
  clause.resize(out);
}

}  // namespace fp
}  // namespace zelk
