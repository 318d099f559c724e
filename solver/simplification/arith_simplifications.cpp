// Simplifiers of the arithmetic operators and of the arithmetic arguments of
// uninterpreted functions, with the linear normal form they share with the
// equality and order simplifier.

#include <algorithm>

#include "solver/base/qnumber_gmp.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk::termsimpl {

namespace {

// gcd of two non-negative integers.
QNumber arith_gcd(const QNumber& a, const QNumber& b) {
  // Both values must be non-negative: the cast to unsigned would turn a negative one into a huge
  // number.
  if (a.is_small() && b.is_small()) {
    return QNumber(static_cast<unsigned long>(gcd_u64(static_cast<std::uint64_t>(a.small_num()),
                                                      static_cast<std::uint64_t>(b.small_num()))));
  }
  // `one` only takes the denominators that qnumber_get_mpz hands back, and its value is not used.
  // gcd(0, n) is n on this road too, which poly_norm's running gcd starts from.
  mpz_t x, y, one;
  mpz_inits(x, y, one, nullptr);
  qnumber_get_mpz(a, x, one);
  qnumber_get_mpz(b, y, one);
  mpz_gcd(x, x, y);
  QNumber r;
  qnumber_set_mpz(r, x);
  mpz_clears(x, y, one, nullptr);
  return r;
}

// Powers of pow(x, n) are unfolded into products up to this exponent; larger
// ones stay pow terms.
constexpr long max_unfolded_power = 64;

}  // namespace

// Writes a - b (or a alone when b is null) as a constant plus coefficient times atom, with
// distinct atoms in ascending id and no zero coefficient. For a = 2*(x+y)+3 and b = x, the work
// list yields 2x, 2y, -x and 3, merged to x + 2y with constant 3. The vectors in `f` are cleared
// and reused, so whatever the caller had there is lost.
void poly_norm(TermManager* tm, const Term_* a, const Term_* b, bool integral, LinearForm& f) {
  auto& mono = f.monomials;
  auto& work = f.work;
  mono.clear();
  work.clear();
  f.constant = 0;
  f.all_int = true;
  work.emplace_back(a, QNumber(1));
  if (b != nullptr) work.emplace_back(b, QNumber(-1));
  QNumber u;
  QNumber w;
  auto add_atom = [&](const Term_* t, QNumber&& c) {
    // The flag covers each atom met, also one whose coefficient cancels in the merge below.
    if (TermManager::sort_of(t) != tm->int_type) f.all_int = false;
    mono.emplace_back(t, std::move(c));
  };
  while (!work.empty()) {
    const Term_* t = work.back().first;
    // The coefficient is moved out before the pop destroys its entry.
    QNumber c = std::move(work.back().second);
    work.pop_back();
    const Symbol* s = t->get_symbol();
    if (numeral_value(tm, t, &u)) {
      f.constant.self_addmul(u, c);
    } else if (s == tm->rat_plus_symbol || s == tm->int_plus_symbol) {
      work.emplace_back(t->get_child(0), c);
      work.emplace_back(t->get_child(1), std::move(c));
    } else if (s == tm->rat_times_symbol || s == tm->int_times_symbol) {
      // Both factors are tested up front because the branches below need to know which of them are
      // numerals, and both values when they multiply.
      bool nx = numeral_value(tm, t->get_child(0), &u);
      bool ny = numeral_value(tm, t->get_child(1), &w);
      if (nx && ny) {
        u *= w;
        f.constant.self_addmul(u, c);
      } else if (nx) {
        c *= u;
        work.emplace_back(t->get_child(1), std::move(c));
      } else if (ny) {
        c *= w;
        work.emplace_back(t->get_child(0), std::move(c));
      } else {
        // A product without a numeral factor is not linear, so the whole product counts as one
        // atom.
        add_atom(t, std::move(c));
      }
    } else {
      add_atom(t, std::move(c));
    }
  }
  // Merge repeated atoms and drop those whose coefficient vanished.
  std::sort(mono.begin(), mono.end(),
            [](const auto& x, const auto& y) { return x.first->get_id() < y.first->get_id(); });
  // After the sort equal atoms are neighbours. Each run is summed into its first entry, and the
  // survivors are moved down in place; `out` never passes `i`, so no unread entry is overwritten.
  size_t out = 0;
  for (size_t i = 0; i < mono.size();) {
    size_t j = i + 1;
    while (j < mono.size() && mono[j].first == mono[i].first) {
      mono[i].second += mono[j].second;
      ++j;
    }
    if (mono[i].second.sign() != 0) {
      if (out != i) mono[out] = std::move(mono[i]);
      ++out;
    }
    i = j;
  }
  mono.resize(out);
  // With no atom left there is nothing to scale by, so the constant stays as it is even in
  // integral mode.
  if (!integral || mono.empty()) return;

  // The form is multiplied by the lcm of the coefficients' denominators, then divided by the gcd
  // of the results. 2/3 x + 4/3 y + 1 becomes 2x + 4y + 3, then x + 2y + 3/2: the coefficients end
  // up coprime integers, while the constant may stay a fraction. The factor is positive, so the
  // sign of the form is unchanged.
  QNumber lcm(1);
  for (const auto& m : mono) {
    if (m.second.is_integer()) continue;
    QNumber d = m.second.get_den();
    QNumber g = arith_gcd(lcm, d);
    lcm /= g;
    lcm *= d;
  }
  QNumber g(0);
  for (auto& m : mono) {
    m.second *= lcm;
    g = arith_gcd(g, abs(m.second));
  }
  f.constant *= lcm;
  if (g.sign() != 0 && !(g == 1)) {
    for (auto& m : mono) m.second /= g;
    f.constant /= g;
  }
}

// Builds the sum of the monomials only: the constant is left to the caller, and a form without
// atoms gives null. Going from the last monomial to the first nests the sum to the right, with the
// smallest id outermost.
const Term_* poly_to_term(TermManager* tm, const LinearForm& f) {
  const Term_* r = nullptr;
  for (size_t i = f.monomials.size(); i-- > 0;) {
    const Term_* v = f.monomials[i].first;
    const QNumber& c = f.monomials[i].second;
    const Term_* m = v;
    if (!(c == 1)) {
      const Term_* k = tm->make_number(c);
      m = build(tm, times_symbol(tm, k, v), k, v);
    }
    r = r == nullptr ? m : build(tm, plus_symbol(tm, m, r), m, r);
  }
  return r;
}

const Term_* PlusSimpl::operator()(TermManager* tm, const Symbol*,
                                   const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  QNumber va;
  QNumber vb;
  bool na = numeral_value(tm, a, &va);
  bool nb = numeral_value(tm, b, &vb);
  if (na && nb) {
    va += vb;
    return tm->make_number(va);
  }
  if (na && va.sign() == 0) return b;
  if (nb && vb.sign() == 0) return a;
  return build_ordered(tm, plus_symbol(tm, a, b), a, b);
}

// A numeral factor ends up first and two other factors are ordered by id, so x*y and y*x become
// the same product.
const Term_* TimesSimpl::operator()(TermManager* tm, const Symbol*,
                                    const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  QNumber va;
  QNumber vb;
  bool na = numeral_value(tm, a, &va);
  bool nb = numeral_value(tm, b, &vb);
  if (na && nb) {
    va *= vb;
    return tm->make_number(va);
  }
  if (na) {
    if (va.sign() == 0) return tm->make_number(0);
    if (va == 1) return b;
  } else if (nb) {
    if (vb.sign() == 0) return tm->make_number(0);
    if (vb == 1) return a;
    std::swap(a, b);
  } else if (b->get_id() < a->get_id()) {
    std::swap(a, b);
  }
  return build(tm, times_symbol(tm, a, b), a, b);
}

const Term_* DivideSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  QNumber vb;
  // Division by the numeral zero is not folded and stays a division term. Any other numeral
  // divisor becomes a factor: x / 4 turns into 1/4 * x.
  if (numeral_value(tm, b, &vb) && vb.sign() != 0) {
    QNumber va;
    if (numeral_value(tm, a, &va)) {
      va /= vb;
      return tm->make_number(va);
    }
    if (vb == 1) return a;
    return tm->make_times(tm->make_number(vb.inv()), a);
  }
  return build(tm, s, a, b);
}

const Term_* FloorSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  const Term_* x = args[0];
  if (TermManager::sort_of(x) == tm->int_type) return x;
  QNumber v;
  if (numeral_value(tm, x, &v)) return tm->make_number(v.floor());
  const Symbol* xs = x->get_symbol();
  if (xs != tm->rat_plus_symbol && xs != tm->int_plus_symbol) return build(tm, s, x);

  // Uses floor(i + r) = i + floor(r) for integer i: the summands are split by sort, and only the
  // rest stays under the floor. n + 5/2 with n an integer gives n + 2.
  const Term_* int_part = nullptr;
  const Term_* rest = nullptr;
  std::vector<const Term_*> stack{x->get_child(0), x->get_child(1)};
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    const Symbol* ts = t->get_symbol();
    // The sort is tested before the symbol, so an integer sum moves out whole instead of being
    // taken apart.
    if (TermManager::sort_of(t) == tm->int_type) {
      int_part = int_part == nullptr ? t : tm->make_plus(int_part, t);
    } else if (ts == tm->rat_plus_symbol || ts == tm->int_plus_symbol) {
      stack.push_back(t->get_child(0));
      stack.push_back(t->get_child(1));
    } else {
      rest = rest == nullptr ? t : tm->make_plus(rest, t);
    }
  }
  if (int_part == nullptr) return build(tm, s, x);
  // A sum all of whose summands are integers is its own floor.
  if (rest == nullptr) return int_part;
  const Term_* floor_rest =
      numeral_value(tm, rest, &v) ? tm->make_number(v.floor()) : build(tm, s, rest);
  return tm->make_plus(int_part, floor_rest);
}

const Term_* PowSimpl::operator()(TermManager* tm, const Symbol* s,
                                  const std::vector<const Term_*>& args) {
  const Term_* x = args[0];
  const Term_* n = args[1];
  QNumber v;
  if (numeral_value(tm, n, &v) && v.is_int()) {
    // Exponent 0 gives 1 whatever the base, and a negative one gives 1 divided by the product:
    // pow(x, -2) becomes 1 / (x*x).
    long e = v.to_long();
    long count = e < 0 ? -e : e;
    if (count <= max_unfolded_power) {
      const Term_* p = tm->make_number(1);
      for (long i = 0; i < count; ++i) p = tm->make_times(p, x);
      return e < 0 ? tm->make_divide(tm->make_number(1), p) : p;
    }
  }
  return build(tm, s, x, n);
}

const Term_* IntModCongrSimpl::operator()(TermManager* tm, const Symbol* s,
                                          const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  QNumber m;
  tm->is_int_modular_congruence(s, &m);
  if (m == 1) return tm->true_term;
  QNumber q;
  QNumber r;
  QNumber va;
  QNumber vb;
  if (numeral_value(tm, a, &va) && numeral_value(tm, b, &vb)) {
    va -= vb;
    va.divmod(m, q, r);
    return r.sign() == 0 ? tm->true_term : tm->false_term;
  }
  LinearForm f;
  // No integral scaling here: multiplying or dividing the difference would change what it means
  // modulo m.
  poly_norm(tm, a, b, false, f);
  if (f.monomials.empty()) {
    f.constant.divmod(m, q, r);
    return r.sign() == 0 ? tm->true_term : tm->false_term;
  }
  // The difference is sum + d, so the congruence reads sum = -d modulo m. If the first coefficient
  // is negative the sum is negated instead and d keeps its sign. With a = 7, b = x, m = 5 the form
  // -x + 7 becomes x congruent to 2. Swapping a and b gives the same result.
  QNumber d = f.constant;
  if (f.monomials[0].second.sign() < 0) {
    for (auto& mono : f.monomials) mono.second.self_neg();
  } else {
    d.self_neg();
  }
  d.divmod(m, q, r);
  const Term_* p = poly_to_term(tm, f);
  return build(tm, s, p, tm->make_number(r));
}

UfArgArithSimpl::UfArgArithSimpl(TermManager* tm)
    : real_type_(tm->real_type), int_type_(tm->int_type) {}

// Puts each arithmetic argument in the linear normal form, so that arguments equal up to the order
// of their summands become the same term. `args_` and `form_` are members used as scratch space,
// overwritten by each call.
const Term_* UfArgArithSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  args_.assign(args.begin(), args.end());
  for (size_t i = 0; i < args_.size(); ++i) {
    const Term_* t = args_[i];
    const Type* sort = TermManager::sort_of(t);
    if (sort != real_type_ && sort != int_type_) continue;
    // Not scaled either, since the argument must keep its value.
    poly_norm(tm, t, nullptr, false, form_);
    const Term_* sum = poly_to_term(tm, form_);
    const Term_* r;
    if (sum == nullptr) {
      r = tm->make_number(form_.constant);
    } else if (form_.constant.sign() != 0) {
      const Term_* k = tm->make_number(form_.constant);
      // The constant goes last, and the argument's own sort picks the plus, so that the rebuilt
      // sum fits the function's signature.
      r = build(tm, sort == int_type_ ? tm->int_plus_symbol : tm->rat_plus_symbol, sum, k);
    } else {
      r = sum;
    }
    args_[i] = r;
  }
  return tm->term_bank->make_term(s, args_.data());
}

}  // namespace zelk::termsimpl
