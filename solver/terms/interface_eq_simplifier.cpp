#include "solver/terms/interface_eq_simplifier.hpp"

#include "solver/terms/term_manager.hpp"

namespace zelk {

const Term_* InterfaceEqSimplifier::operator()(const Symbol* s,
                                               const std::vector<const Term_*>& args) {
  if (!manager_->is_equality(s, nullptr)) return manager_->do_make_term(s, args);
  // `args` is the manager's argument buffer: take the sides out before
  // building anything.
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return manager_->true_term;
  QNumber va;
  QNumber vb;
  const bool na = manager_->is_number(a->get_symbol(), &va);
  const bool nb = manager_->is_number(b->get_symbol(), &vb);
  if (na && nb) return va == vb ? manager_->true_term : manager_->false_term;
  const bool ia = manager_->is_interpreted(a->get_symbol());
  const bool ib = manager_->is_interpreted(b->get_symbol());
  if (ia != ib) {
    // One interpreted side: a numeral goes to the right of an uninterpreted
    // term; any other interpreted side is ordered by id like the rest.
    if (ia && na) std::swap(a, b);
    if ((ia && na) || (ib && nb)) return manager_->do_make_term(s, {a, b});
  }
  if (b->get_id() < a->get_id()) std::swap(a, b);
  return manager_->do_make_term(s, {a, b});
}

const Term_* make_interface_equality(TermManager* tm, const Term_* a, const Term_* b) {
  InterfaceEqSimplifier simplifier(tm);
  TermSimplifier* saved = tm->simplifier;
  const bool saved_flag = tm->simplification_enabled;
  tm->simplifier = &simplifier;
  tm->simplification_enabled = true;
  struct Restore {
    TermManager* tm;
    TermSimplifier* simplifier;
    bool flag;
    ~Restore() {
      tm->simplifier = simplifier;
      tm->simplification_enabled = flag;
    }
  } restore{tm, saved, saved_flag};
  return tm->make_equal(a, b);
}

}  // namespace zelk
