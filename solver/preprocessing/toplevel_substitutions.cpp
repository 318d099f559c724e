/*
 * Recognises the shapes of facts that can be solved for one term and gives the propagator the
 * variable and its value. Each check is filed under the tag of the fact's top symbol and tests the
 * rest of the shape itself. Equalities and equivalences share tps_two_sided, and the two
 * bit-vector extensions share tps_extension. Apart from the array read check, which replaces a
 * read, they solve for a user constant that is not protected. The fact is not removed here: the
 * substitution is applied to it as well, so whatever it still demands remains in the formula.
 */
#include "solver/preprocessing/toplevel_substitutions.hpp"

#include <cstddef>

#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace tpsubst {

namespace {

bool tps_user_const(TermManager* tm, const Term_* t) { return tm->is_constant(t->get_symbol()); }
bool tps_free_var(ToplevelPropagator* tp, TermManager* tm, const Term_* t) {
  return tps_user_const(tm, t) && !tp->is_protected(t);
}
bool tps_is_bv(TermManager* tm, const Term_* t, unsigned long* w = nullptr) {
  return tm->is_bv_type(TermManager::sort_of(t), w);
}

enum class TwoSided { Iff, NotIff, Eq };

// The rule shared by equivalences and equalities: a (or else b) is the
// variable when it is a free user constant that does not occur in the other
// side; the second try happens only when a was a user constant.
bool tps_two_sided(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, TwoSided kind,
                   bool values_only, EqSubst* eq, const Term_** var, const Term_** value) {
  const Term_* a = fact->get_child(0);
  const Term_* b = fact->get_child(1);
  bool a_const = tps_user_const(tm, a);
  const Term_* cand = a_const ? a : b;
  const Term_* other = a_const ? b : a;
  bool second = a_const;
  // An Int variable must not receive a Real value. For n = r with n Int and r Real, the sides are
  // swapped so that r := n is tried, and the opposite direction is not attempted afterwards.
  if (kind == TwoSided::Eq && TermManager::sort_of(cand) == tm->int_type &&
      TermManager::sort_of(other) == tm->real_type) {
    std::swap(cand, other);
    second = false;
  }
  auto attempt = [&](const Term_* c, const Term_* o) {
    if (!tps_free_var(tp, tm, c)) return false;
    // A literal value contains no user constant, so it needs no occurs test. eq is used only in
    // this mode, which is why the equivalence checks may pass null.
    bool ok = values_only ? eq->is_value(tm, o) : !tp->occurs(c, o, false);
    if (!ok) return false;
    *var = c;
    // The value goes through the map in iter_substs_, which during the candidate search is still
    // that of the previous iteration. For a negated equivalence the value is then negated: not (p
    // iff q) gives p := not q.
    const Term_* v = tp->subst(o);
    *value = kind == TwoSided::NotIff ? tm->make_not(v) : v;
    return true;
  };
  if (attempt(cand, other)) return true;
  return second && attempt(b, a);
}

bool tps_is_tag(TermManager* tm, const Term_* t, SymbolTag::tag tag) {
  return tm->get_tag(t->get_symbol()) == tag;
}

// The extension or extraction side of a bit-vector equality with a numeral.
bool tps_bv_side(TermManager* tm, const Term_* fact, SymbolTag::tag tag, const Term_** op,
                 const Term_** c) {
  // Reads two operands, so callers check the arity first. When both sides carry the tag, b is
  // taken as the operation and the numeral test at the end fails.
  const Term_* a = fact->get_child(0);
  const Term_* b = fact->get_child(1);
  if (!tps_is_bv(tm, a)) return false;
  if (tps_is_tag(tm, b, tag)) {
    *op = b;
    *c = a;
  } else if (tps_is_tag(tm, a, tag)) {
    *op = a;
    *c = b;
  } else {
    return false;
  }
  return tm->is_number((*c)->get_symbol(), nullptr);
}

// Solves ext(x) = c by giving x the low bits of c. For x of 8 bits extended to 16 and c = 0x01FF,
// x becomes 0xFF. The upper bits are not compared here; they are left to the conjunct, which after
// the substitution reads ext(0xFF) = 0x01FF and is false.
bool tps_extension(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, SymbolTag::tag tag,
                   const Term_** var, const Term_** value) {
  const Term_* op = nullptr;
  const Term_* c = nullptr;
  if (!tps_bv_side(tm, fact, tag, &op, &c)) return false;
  const Term_* x = op->get_child(0);
  unsigned long w = 0;
  if (!tps_free_var(tp, tm, x) || !tps_is_bv(tm, x, &w)) return false;
  *var = x;
  *value = tm->make_bv_extract(w - 1, 0, c);
  return true;
}

// The constant that stands for bits hi..lo of the variable under the
// extraction `sel`; one name per (extraction, bit range).
const Term_* tps_bits_const(ToplevelPropagator* tp, TermManager* tm, const Term_* sel,
                            unsigned long hi, unsigned long lo) {
  // For an extraction numbered 40 and bits 7..4 the name is .ruw40_7_4 and the width is 7 - 4 + 1
  // = 4.
  std::string name =
      ".ruw" + std::to_string(sel->get_id()) + "_" + std::to_string(hi) + "_" + std::to_string(lo);
  const Term_* k =
      tm->make_constant(declare_internal_symbol(tm, name, tm->get_bv_type(hi - lo + 1)));
  // The new constant joins those of the current call and is marked seen at its end, so a later
  // elimination of it keeps a defining equation.
  tp->notify_introduced_var(k);
  return k;
}

}  // namespace

bool BoolConstSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                const Term_** var, const Term_** value) {
  if (!tps_free_var(tp, tm, fact)) return false;
  *var = fact;
  *value = tm->true_term;
  return true;
}

bool NegBoolConstSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                   const Term_** var, const Term_** value) {
  if (fact->get_symbol() != tm->not_symbol) return false;
  const Term_* p = fact->get_child(0);
  if (!tps_free_var(tp, tm, p)) return false;
  *var = p;
  *value = tm->false_term;
  return true;
}

bool IffSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                          const Term_** var, const Term_** value) {
  if (fact->get_symbol() != tm->iff_symbol) return false;
  return tps_two_sided(tp, tm, fact, TwoSided::Iff, false, nullptr, var, value);
}

bool NotIffSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                             const Term_** var, const Term_** value) {
  if (fact->get_symbol() != tm->not_symbol) return false;
  const Term_* inner = fact->get_child(0);
  if (inner->get_symbol() != tm->iff_symbol) return false;
  return tps_two_sided(tp, tm, inner, TwoSided::NotIff, false, nullptr, var, value);
}

bool EqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                         const Term_** var, const Term_** value, bool* keep) {
  *keep = false;
  if (fact->get_arity() != 2) return false;
  return tps_two_sided(tp, tm, fact, TwoSided::Eq, values_only_, this, var, value);
}

// Accepts a number, or an array built only from writes and constant arrays over numbers. Writing 5
// at index 3 of the array that is 0 everywhere is a value; the same write over a user constant is
// not.
bool EqSubst::is_value(TermManager* tm, const Term_* t) {
  if (tm->is_number(t->get_symbol(), nullptr)) return true;
  if (!tm->is_array_type(TermManager::sort_of(t), nullptr, nullptr)) return false;
  std::vector<const Term_*> stack{t};
  std::vector<const Term_*> touched;
  bool ok = true;
  while (ok && !stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    size_t id = u->get_id();
    if (id < marks_.size() && marks_[id]) continue;
    if (id >= marks_.size()) marks_.resize(std::max(id + 1, 2 * marks_.size()), false);
    marks_[id] = true;
    touched.push_back(u);
    const Symbol* s = u->get_symbol();
    if (tm->is_number(s, nullptr)) continue;
    if (!tm->is_array_write(s, nullptr, nullptr) && !tm->is_array_const(s, nullptr, nullptr)) {
      ok = false;
      break;
    }
    for (size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  // A failed search also comes through here, since marks left set would make the next call skip
  // those terms as already accepted.
  for (const Term_* u : touched) marks_[u->get_id()] = false;
  return ok;
}

// Solves a linear equality for a summand of the left side that is y or -1 * y. From 3 * x + -1 * y
// = 7 it takes y with coefficient -1, keeps 3 * x, negates the right side and returns y := 3 * x +
// -1 * 7. From y + 3 * x = 7 it negates the other summand instead and returns y := -1 * (3 * x) +
// 7.
bool RatPolyEqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                const Term_** var, const Term_** value) {
  if (fact->get_arity() != 2) return false;
  const Term_* l = fact->get_child(0);
  const Term_* r = fact->get_child(1);
  const Type* sort = TermManager::sort_of(l);
  if (sort != tm->real_type && sort != tm->int_type) return false;
  // Turns the manager's simplification off while the sums are taken apart and rebuilt, and
  // restores the caller's setting on every return.
  struct SimplOff {
    bool& flag;
    bool saved;
    explicit SimplOff(bool& f) : flag(f), saved(f) { flag = false; }
    ~SimplOff() { flag = saved; }
  } simpl_off(tm->simplification_enabled);

  const Term_* minus_one = tm->make_number(-1);
  const Term_* y = nullptr;
  const Term_* own = nullptr;  // y itself, or the product (* -1 y)
  int coef = 0;
  worklist_.assign(1, l);
  while (!worklist_.empty() && y == nullptr) {
    const Term_* s = worklist_.back();
    worklist_.pop_back();
    SymbolTag::tag tag = tm->get_tag(s->get_symbol());
    if (tag == SymbolTag::TIMES && s->get_arity() == 2) {
      const Term_* k = s->get_child(0);
      const Term_* u = s->get_child(1);
      // Only the coefficients 1 and -1 qualify, so solving needs no division and an Int equation
      // cannot produce a fraction.
      if (k == minus_one && tps_free_var(tp, tm, u)) {
        y = u;
        own = s;
        coef = -1;
      }
    } else if (tps_free_var(tp, tm, s)) {
      y = s;
      own = s;
      coef = 1;
    } else if (tag == SymbolTag::PLUS) {
      for (size_t i = 0; i < s->get_arity(); ++i) worklist_.push_back(s->get_child(i));
    }
  }
  if (y == nullptr) return false;
  const Term_* rest = nullptr;
  worklist_.assign(1, l);
  // A sum of many summands makes this loop long: the stop is heard in it.
  std::size_t steps = 0;
  while (!worklist_.empty()) {
    if (++steps % 4096 == 0) tp->poll();
    const Term_* s = worklist_.back();
    worklist_.pop_back();
    if (tm->get_tag(s->get_symbol()) == SymbolTag::PLUS) {
      for (size_t i = 0; i < s->get_arity(); ++i) worklist_.push_back(s->get_child(i));
      continue;
    }
    if (s == own) continue;
    const Term_* summand = coef == 1 ? tm->make_times(minus_one, s) : s;
    rest = rest == nullptr ? summand : tm->make_plus(summand, rest);
  }
  const Term_* v = coef == -1 ? tm->make_times(minus_one, r) : r;
  if (rest != nullptr) v = tm->make_plus(rest, v);
  if (tp->occurs(y, v, false)) return false;
  *var = y;
  *value = v;
  // The outputs are already written when an Int variable with a Real value is refused here, so
  // they must be read only after a true result.
  return !(TermManager::sort_of(y) == tm->int_type && TermManager::sort_of(v) == tm->real_type);
}

bool BVZextEqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                               const Term_** var, const Term_** value) {
  return fact->get_arity() == 2 && tps_extension(tp, tm, fact, SymbolTag::BV_ZEXT, var, value);
}

bool BVSextEqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                               const Term_** var, const Term_** value) {
  return fact->get_arity() == 2 && tps_extension(tp, tm, fact, SymbolTag::BV_SEXT, var, value);
}

// Solves an equation on bits h..l of x by building all n bits of it, with new constants for the
// bits the fact leaves open. For n = 8, h = 5 and l = 2, x becomes a 2-bit constant for bits 7..6,
// the 4-bit numeral c, and a 2-bit constant for bits 1..0.
bool BVSelectEqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                 const Term_** var, const Term_** value) {
  if (fact->get_arity() != 2) return false;
  const Term_* sel = nullptr;
  const Term_* c = nullptr;
  if (!tps_bv_side(tm, fact, SymbolTag::BV_EXTRACT, &sel, &c)) return false;
  const Term_* x = sel->get_child(0);
  unsigned long h = 0;
  unsigned long l = 0;
  unsigned long n = 0;
  if (!tps_free_var(tp, tm, x) || !tm->is_bv_extract(sel->get_symbol(), &h, &l, &n)) {
    return false;
  }
  // When new constants are not allowed, only an extraction of the full width passes, and x is then
  // simply c.
  if (!tp->names_allowed() && (h + 1 < n || l > 0)) return false;
  const Term_* part = c;
  if (h + 1 < n) part = tm->make_bv_concat(tps_bits_const(tp, tm, sel, n - 1, h + 1), c);
  if (l > 0) part = tm->make_bv_concat(part, tps_bits_const(tp, tm, sel, l - 1, 0));
  *var = x;
  *value = part;
  return true;
}

// One bit has only two values, so differing from one of them fixes the other: not (x = 0) gives x
// := 1, and any nonzero numeral gives x := 0.
bool BVDiseqOneSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                 const Term_** var, const Term_** value) {
  if (fact->get_symbol() != tm->not_symbol) return false;
  const Term_* eq = fact->get_child(0);
  if (!tps_is_tag(tm, eq, SymbolTag::EQ) || eq->get_arity() != 2) return false;
  unsigned long w = 0;
  const Term_* a = eq->get_child(0);
  const Term_* b = eq->get_child(1);
  if (!tps_is_bv(tm, a, &w) || w != 1) return false;
  QNumber k;
  const Term_* cand = nullptr;
  if (tm->is_number(a->get_symbol(), &k)) {
    cand = b;
  } else if (tm->is_number(b->get_symbol(), &k)) {
    cand = a;
  } else {
    return false;
  }
  if (!tps_free_var(tp, tm, cand)) return false;
  *var = cand;
  *value = tm->make_bv_number(k.sign() != 0 ? 0 : 1, 1);
  return true;
}

// Replaces a read at a numeral index by the other side of the equality. The equation is kept
// because the array remains in the formula: with every such read replaced, nothing else would tie
// its element to the value.
bool ArrayReadEqSubst::operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact,
                                  const Term_** var, const Term_** value, bool* keep) {
  *keep = true;
  if (fact->get_arity() != 2) return false;
  const Term_* a = fact->get_child(0);
  const Term_* b = fact->get_child(1);
  const Term_* read = nullptr;
  const Term_* other = nullptr;
  if (tps_is_tag(tm, b, SymbolTag::ARRAY_READ)) {
    read = b;
    other = a;
  } else if (tps_is_tag(tm, a, SymbolTag::ARRAY_READ)) {
    read = a;
    other = b;
  } else {
    return false;
  }
  // The propagator protects a read once its equation has been restored, and this test then keeps
  // the same fact from being taken again.
  if (!tm->is_number(read->get_child(1)->get_symbol(), nullptr) || tp->is_protected(read)) {
    return false;
  }
  std::vector<const Term_*> stack{other};
  hsh::HashSet<const Term_*> seen;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (!seen.insert(u).second) continue;
    // A value that contains a read is refused, so replacing one read never brings in another. An
    // equality between two reads fails here as well.
    if (tps_is_tag(tm, u, SymbolTag::ARRAY_READ)) return false;
    for (size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  *var = read;
  *value = other;
  return true;
}

// Ownership of each check passes to the propagator, which deletes it. Among the equality checks
// the plain form comes first, so x = t is solved directly and the search through summands runs
// only when that fails. The three checks under NOT accept different operands, namely an
// equivalence, a constant and an equality, so their relative order does not affect the result.
void register_standard_substitutions(ToplevelPropagator* tp) {
  tp->register_substitution(SymbolTag::EQ, new EqSubst(false));
  tp->register_substitution(SymbolTag::EQ, new RatPolyEqSubst());
  tp->register_substitution(SymbolTag::IFF, new IffSubst());
  tp->register_substitution(SymbolTag::NOT, new NotIffSubst());
  tp->register_substitution(SymbolTag::UNKNOWN, new BoolConstSubst());
  tp->register_substitution(SymbolTag::NOT, new NegBoolConstSubst());
  tp->register_substitution(SymbolTag::EQ, new BVZextEqSubst());
  tp->register_substitution(SymbolTag::EQ, new BVSextEqSubst());
  tp->register_substitution(SymbolTag::EQ, new BVSelectEqSubst());
  tp->register_substitution(SymbolTag::NOT, new BVDiseqOneSubst());
}

}  // namespace tpsubst
}  // namespace zelk
