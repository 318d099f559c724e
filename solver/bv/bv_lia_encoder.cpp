/*
 * Turns bit-vector formulas into linear integer arithmetic: outside the atom mode a term of width
 * w stands for its unsigned value in 0..2^w-1, and sums and products by a numeral subtract a
 * bounded multiple of 2^w to wrap around. The walk goes bottom up and keeps each result in cache_,
 * from which the operator encoders read their operands, so arguments must be encoded before their
 * parent. Side constraints go to the list that current_ selects, and an encoder that redirects it
 * has to set it back. operator() returns the two lists apart, while get_lia_encoding joins them.
 * back_map_ records the bit-vector term behind an integer variable for the way back through
 * make_bv.
 */
#include "solver/bv/bv_lia_encoder.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

// With treat_as_atoms the variables get no range and sums and products no wrap-around, so the full
// encoding is off as well. current_ points into this very object and starts at the main list.
BvLiaEncoder::BvLiaEncoder(TermManager* bv_tm, TermManager* lia_tm, bool treat_as_atoms)
    : bv_tm_(bv_tm),
      lia_tm_(lia_tm),
      treat_as_atoms_(treat_as_atoms),
      current_(&constraints_),
      full_encoding_(!treat_as_atoms) {}

// ---- Small builders --------------------------------------------------------------

const Term_* BvLiaEncoder::num(const QNumber& q) { return lia_tm_->make_number(q); }
const Term_* BvLiaEncoder::pow2(std::size_t k) { return num(BVNumber::pow2(k)); }
const Term_* BvLiaEncoder::plus(const Term_* a, const Term_* b) { return lia_tm_->make_plus(a, b); }
// Built as a + (-1)*b, so a difference reaches the integer side as a sum with a numeral
// coefficient.
const Term_* BvLiaEncoder::minus(const Term_* a, const Term_* b) {
  return plus(a, times(QNumber(-1), b));
}
const Term_* BvLiaEncoder::times(const QNumber& k, const Term_* a) {
  return lia_tm_->make_times(num(k), a);
}
const Term_* BvLiaEncoder::leq(const Term_* a, const Term_* b) { return lia_tm_->make_leq(a, b); }
const Term_* BvLiaEncoder::eq(const Term_* a, const Term_* b) { return lia_tm_->make_equal(a, b); }
const Term_* BvLiaEncoder::implies(const Term_* c, const Term_* e) {
  return lia_tm_->make_or(lia_tm_->make_not(c), e);
}
// Both ends are included: a value of width 8 is passed 255, not 256, as its max.
const Term_* BvLiaEncoder::range(const Term_* v, const QNumber& max) {
  const Term_* upper = leq(v, num(max));
  return lia_tm_->make_and(leq(num(QNumber(0)), v), upper);
}

// The value may be null when only the test matters, as in clear_nonconst_cache.
bool BvLiaEncoder::is_numeral(const Term_* t, QNumber* value) const {
  return t->get_arity() == 0 && bv_tm_->is_number(t->get_symbol(), value);
}

// Answers 0 for a term that is no bit-vector, such as a Boolean. Callers that compute w - 1 must
// rule this out first, since the unsigned subtraction would wrap.
std::size_t BvLiaEncoder::get_width(const Term_* t) const {
  unsigned long w = 0;
  if (!bv_tm_->is_bv_type(t->get_symbol()->get_output_type(), &w)) return 0;
  return w;
}

// Null means the term has no encoding yet; nothing is created here.
const Term_* BvLiaEncoder::get(const Term_* t) const {
  auto it = cache_.find(t);
  return it == cache_.end() ? nullptr : it->second;
}

// ---- Fresh symbols and bits ----------------------------------------------------------

const Term_* BvLiaEncoder::get_fresh_var(bool sigma) {
  return lia_tm_->make_constant(
      lia_tm_->make_unique_symbol(sigma ? ".sigma" : ".bv", lia_tm_->int_type));
}

const Term_* BvLiaEncoder::get_fresh_bool_var() {
  return lia_tm_->make_constant(lia_tm_->make_unique_symbol(".B", lia_tm_->bool_type));
}

// The two bounds go to the list selected at the time of the call, so the variable is bounded only
// where that list is also asserted.
const Term_* BvLiaEncoder::get_fresh_range_var(const QNumber& max) {
  const Term_* v = get_fresh_var(true);
  push_constr(leq(num(QNumber(0)), v));
  push_constr(leq(v, num(max)));
  return v;
}

// Despite its name this adds to whatever list current_ selects. For the wrap counter of a sum that
// is the main list, so the bound is part of the first formula that operator() returns.
void BvLiaEncoder::push_sigma_constr(const Term_* v, const QNumber& max) {
  push_constr(range(v, max));
}

// Gives the integer standing for bits hi..lo of t. A proper slice is keyed by its extract term, so
// asking twice for the same bits gives the same variable. A term that is already encoded gives
// back its encoding, which may be a compound expression instead of a variable.
const Term_* BvLiaEncoder::lia_variable(const Term_* t, std::size_t hi, std::size_t lo) {
  std::size_t w = get_width(t);
  if (lo > 0 || hi + 1 < w) {
    t = bv_tm_->make_bv_extract(hi, lo, t);
    w = hi - lo + 1;
  }
  auto it = cache_.find(t);
  if (it != cache_.end()) return it->second;
  QNumber value;
  // A slice of a numeral may itself come out as a numeral; it then needs neither a variable nor a
  // range.
  if (is_numeral(t, &value)) return num(value);
  const Term_* v = get_fresh_var(false);
  cache_[t] = v;
  // The range is stated once, on creation, and later hits in the cache rely on it. A term of 8
  // bits gets 0..255, a single bit 0..1.
  if (!treat_as_atoms_) push_sigma_constr(v, BVNumber::pow2(w) - QNumber(1));
  back_map_[v] = t;
  return v;
}

// The top bit is set exactly when the unsigned value reaches 2^(w-1), which is 128 at width 8.
// This holds only for a value kept in 0..2^w-1 and avoids splitting the term into bits.
const Term_* BvLiaEncoder::get_sign_bit(const Term_* t) {
  const std::size_t w = get_width(t);
  const Term_* v = lia_variable(t, w - 1, 0);
  return leq(pow2(w - 1), v);
}

// Ties the value of t to its single bits by v = sum of 2^i * bit_i; at width 3 the value 5 forces
// the bits 1, 0, 1 from the lowest up. The set bitblasted_ keeps the equation from being added a
// second time.
void BvLiaEncoder::bitblast(const Term_* t) {
  if (bitblasted_.find(t) != bitblasted_.end()) return;
  bitblasted_.insert(t);
  const std::size_t w = get_width(t);
  const Term_* v = lia_variable(t, w - 1, 0);
  const Term_* sum = num(QNumber(0));
  for (std::size_t i = 0; i < w; ++i) sum = plus(sum, times(BVNumber::pow2(i), lia_variable(t, i, i)));
  push_constr(eq(v, sum));
}

// The result is a formula, not an integer: it holds when bit i is 1. Blasting first is what links
// the bit variable to the value of t.
const Term_* BvLiaEncoder::get_bit(const Term_* t, std::size_t i) {
  bitblast(t);
  const Term_* v = lia_variable(t, i, i);
  return eq(num(QNumber(1)), v);
}

// Two's complement negation of an unsigned value: at width 8, 200 becomes 56. The result stays
// within the width only for e from 1 to 2^w-1, as e = 0 yields 2^w itself.
const Term_* BvLiaEncoder::do_get_bv_neg(const Term_* e, std::size_t w) {
  return minus(pow2(w), e);
}

// The exact integer product p*q without multiplying two variables, and without wrap-around. p is
// written in n binary digits r[i], which also confines it to 0..2^n-1, and each digit selects q or
// 0 as its summand f. For p = 5 and q = 3 the summands are 3, 0, 3 and the result is 3 + 4*3 = 15.
const Term_* BvLiaEncoder::do_encode_bv_times(const Term_* p, const Term_* q, std::size_t n) {
  std::vector<const Term_*> r(n);
  const Term_* sum = num(QNumber(0));
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = get_fresh_range_var(QNumber(1));
    sum = plus(sum, times(BVNumber::pow2(i), r[i]));
  }
  push_constr(eq(p, sum));
  const Term_* out = num(QNumber(0));
  const Term_* one = num(QNumber(1));
  for (std::size_t i = 0; i < n; ++i) {
    // The two implications fix f completely: it equals q when the digit is 1 and 0 otherwise.
    // Dropping either one would leave the summand free in that case.
    const Term_* f = get_fresh_var(true);
    const Term_* set = eq(r[i], one);
    const Term_* is_q = eq(f, q);
    push_constr(lia_tm_->make_or(lia_tm_->make_not(set), is_q));
    push_constr(lia_tm_->make_or(set, eq(f, num(QNumber(0)))));
    out = plus(out, times(BVNumber::pow2(i), f));
  }
  return out;
}

// Describes quotient and remainder together by x = q*y + r with 0 <= r <= y - 1, so x = 13 and y =
// 4 give q = 3 and r = 1. The product is the unwrapped one, because an equation modulo 2^n would
// admit further quotients. Either output pointer may be null when the caller needs only the other
// value.
void BvLiaEncoder::do_encode_bv_udiv_rem(const Term_* x, const Term_* y, std::size_t n,
                                         const Term_** q_out, const Term_** r_out) {
  const Term_* q = get_fresh_var(true);
  const Term_* m = do_encode_bv_times(q, y, n);
  const Term_* r = get_fresh_var(true);
  push_constr(leq(q, x));
  push_constr(eq(x, plus(m, r)));
  const Term_* below_y = leq(r, minus(y, num(QNumber(1))));
  push_constr(lia_tm_->make_and(leq(num(QNumber(0)), r), below_y));
  if (q_out != nullptr) *q_out = q;
  if (r_out != nullptr) *r_out = r;
}

// ---- The walk ---------------------------------------------------------------------

std::pair<const Term_*, const Term_*> BvLiaEncoder::operator()(const Term_* formula) {
  // The formula true needs no walk and no constraints. Without this exit the walk would treat it
  // as a leaf and give it a fresh Boolean.
  if (formula->get_symbol() == bv_tm_->true_symbol) return {lia_tm_->true_term, lia_tm_->true_term};
  walk(formula);
  const Term_* e = cache_.find(formula)->second;
  // The first result is the encoding with its main constraints, the second only the definitions
  // set aside in sigma_constraints_. A caller who wants the full meaning must assert both.
  for (const Term_* c : constraints_) e = lia_tm_->make_and(e, c);
  const Term_* s = lia_tm_->true_term;
  for (const Term_* c : sigma_constraints_) s = lia_tm_->make_and(s, c);
  // The lists are emptied but the cache stays, so a subterm met again in a later call brings no
  // side constraints with it. Those are found only in the earlier result.
  constraints_.clear();
  sigma_constraints_.clear();
  return {e, s};
}

void BvLiaEncoder::walk(const Term_* formula) {
  // Post-order with an explicit stack; a term's first visit decides whether
  // its arguments are entered.
  std::vector<std::pair<const Term_*, bool>> stack{{formula, true}};
  while (!stack.empty()) {
    auto [t, pre] = stack.back();
    stack.pop_back();
    // A shared subterm can be on the stack several times; once one copy is encoded, the others are
    // dropped here.
    if (cache_.find(t) != cache_.end()) continue;
    if (!pre) {
      visit(t, false);
      continue;
    }
    const SymbolTag::tag tag = bv_tm_->get_tag(t->get_symbol());
    bool descend = false;
    switch (tag) {
      // These operators are entered in both modes. The next group is entered only outside the atom
      // mode, where each of its terms otherwise becomes one opaque variable.
      case SymbolTag::AND: case SymbolTag::OR: case SymbolTag::NOT: case SymbolTag::IFF:
      case SymbolTag::EQ: case SymbolTag::BV_EXTRACT: case SymbolTag::BV_ULT:
      case SymbolTag::BV_SLT: case SymbolTag::BV_ULE: case SymbolTag::BV_SLE:
      case SymbolTag::BV_NEG: case SymbolTag::BV_ADD: case SymbolTag::BV_SUB:
      case SymbolTag::BV_MUL: case SymbolTag::BV_UDIV: case SymbolTag::BV_SDIV:
      case SymbolTag::BV_LSHL: case SymbolTag::BV_LSHR: case SymbolTag::BV_ASHR:
        descend = true;
        break;
      case SymbolTag::BV_CONCAT: case SymbolTag::BV_NOT: case SymbolTag::BV_AND:
      case SymbolTag::BV_OR: case SymbolTag::BV_XOR: case SymbolTag::BV_UREM:
      case SymbolTag::BV_SREM: case SymbolTag::BV_ZEXT: case SymbolTag::BV_SEXT:
        descend = !treat_as_atoms_;
        break;
      default:
        break;
    }
    if (!descend) {
      visit(t, true);
      continue;
    }
    stack.push_back({t, false});
    // Pushed last to first, so the first argument is popped and encoded first. The marker pushed
    // before them comes up again only when all arguments are in the cache.
    for (std::size_t i = t->get_arity(); i > 0; --i) stack.push_back({t->get_child(i - 1), true});
  }
}

// The preorder call handles leaves and terms kept opaque; the other call finds all arguments
// encoded. An operator that the walk descends into needs a case in the switch, since the default
// stores nothing.
void BvLiaEncoder::visit(const Term_* t, bool preorder) {
  if (preorder) {
    QNumber v;
    if (is_numeral(t, &v)) {
      encode_bv_number(t);
    } else {
      encode_constant(t);
    }
    return;
  }
  const SymbolTag::tag tag = bv_tm_->get_tag(t->get_symbol());
  auto arg = [&](std::size_t i) { return enc(t->get_child(i)); };
  switch (tag) {
    case SymbolTag::AND: store(t, lia_tm_->make_and(arg(0), arg(1))); break;
    case SymbolTag::OR: store(t, lia_tm_->make_or(arg(0), arg(1))); break;
    case SymbolTag::IFF: store(t, lia_tm_->make_iff(arg(0), arg(1))); break;
    case SymbolTag::NOT: store(t, lia_tm_->make_not(arg(0))); break;
    case SymbolTag::EQ: encode_equal(t); break;
    case SymbolTag::BV_CONCAT: encode_bv_concat(t); break;
    case SymbolTag::BV_EXTRACT: encode_bv_extract(t); break;
    case SymbolTag::BV_NOT: encode_bv_not(t); break;
    case SymbolTag::BV_AND: encode_bv_bitwise(t, 0, full_encoding_); break;
    case SymbolTag::BV_OR: encode_bv_bitwise(t, 1, full_encoding_); break;
    case SymbolTag::BV_XOR: encode_bv_bitwise(t, 2, full_encoding_); break;
    case SymbolTag::BV_ULT: encode_bv_leq(t, true, true); break;
    case SymbolTag::BV_SLT: encode_bv_leq(t, true, false); break;
    case SymbolTag::BV_ULE: encode_bv_leq(t, false, true); break;
    case SymbolTag::BV_SLE: encode_bv_leq(t, false, false); break;
    case SymbolTag::BV_NEG: {
      const Term_* x = t->get_child(0);
      // A negation is encoded as 0 - x, which reuses the wrap-around of sums: at width 8, x = 3
      // gives -3 + 256 = 253. Simplification is off while the difference is built so that the
      // manager cannot rewrite it into another form, and the old setting is restored afterwards.
      const Term_* z = bv_tm_->make_bv_number(0, get_width(x));
      const bool was = bv_tm_->simplification_enabled;
      bv_tm_->simplification_enabled = false;
      const Term_* s = bv_tm_->make_bv_sub(z, x);
      bv_tm_->simplification_enabled = was;
      // The zero was made here and never passed through the walk, so it has to be stored before
      // the sum encoder looks up its operands.
      store(z, encode_bv_number(z));
      store(t, encode_bv_plus(s));
      break;
    }
    case SymbolTag::BV_ADD: case SymbolTag::BV_SUB: encode_bv_plus(t); break;
    case SymbolTag::BV_MUL: encode_bv_times(t, full_encoding_); break;
    case SymbolTag::BV_UDIV: case SymbolTag::BV_SDIV: encode_bv_div(t, full_encoding_); break;
    case SymbolTag::BV_UREM: case SymbolTag::BV_SREM: encode_bv_rem(t, full_encoding_); break;
    case SymbolTag::BV_LSHL: case SymbolTag::BV_LSHR: case SymbolTag::BV_ASHR:
      encode_bv_shift(t, full_encoding_);
      break;
    case SymbolTag::BV_ZEXT: encode_bv_zext(t); break;
    case SymbolTag::BV_SEXT: encode_bv_sext(t); break;
    default: break;
  }
}

// ---- Leaves ------------------------------------------------------------------------

const Term_* BvLiaEncoder::encode_bv_number(const Term_* t) {
  QNumber v;
  bv_tm_->is_number(t->get_symbol(), &v);
  return store(t, num(v));
}

const Term_* BvLiaEncoder::encode_constant(const Term_* t) {
  // A Boolean leaf becomes a fresh Boolean without a back_map_ entry, so a formula that mentions
  // it does not translate back.
  if (t->get_symbol()->get_output_type() == bv_tm_->bool_type) return store(t, get_fresh_bool_var());
  const std::size_t w = get_width(t);
  return store(t, lia_variable(t, w == 0 ? 0 : w - 1, 0));
}

// The magnitude of a w-bit two's complement value: a fresh variable in the
// range of the width, the value itself or its negation by its sign.
const Term_* BvLiaEncoder::dividend_magnitude(const Term_* x, std::size_t w) {
  // At width 8 the value 251, which is -5, gives 5, and 128 gives 128. The magnitude may thus
  // exceed the largest positive signed value, which is why the bound is 2^w-1.
  const Term_* a = get_fresh_var(true);
  push_constr(leq(num(QNumber(0)), a));
  push_constr(leq(a, num(BVNumber::pow2(w) - QNumber(1))));
  const Term_* s = get_sign_bit(x);
  const Term_* X = enc(x);
  const Term_* negated = eq(a, do_get_bv_neg(X, w));
  push_constr(lia_tm_->make_or(lia_tm_->make_not(s), negated));
  push_constr(lia_tm_->make_or(s, eq(a, X)));
  return a;
}

// Signed division of two variables through the unsigned one on their
// magnitudes: the quotient is negative when the signs differ, the remainder
// when the dividend is negative.
void BvLiaEncoder::signed_division(const Term_* f, const Term_* x, const Term_* y, std::size_t w,
                                   bool remainder) {
  // Both magnitudes are bounded and then tied to their operands by sign, so that the unsigned
  // division below works on plain non-negative integers.
  const Term_* a = get_fresh_range_var(BVNumber::pow2(w) - QNumber(1));
  const Term_* b = get_fresh_range_var(BVNumber::pow2(w) - QNumber(1));
  const Term_* sx = get_sign_bit(x);
  const Term_* sy = get_sign_bit(y);
  const Term_* nsx = lia_tm_->make_not(sx);
  const Term_* nsy = lia_tm_->make_not(sy);
  push_constr(lia_tm_->make_or(nsx, eq(a, do_get_bv_neg(enc(x), w))));
  push_constr(lia_tm_->make_or(sx, eq(a, enc(x))));
  push_constr(lia_tm_->make_or(nsy, eq(b, do_get_bv_neg(enc(y), w))));
  push_constr(lia_tm_->make_or(sy, eq(b, enc(y))));
  const Term_* v = nullptr;
  if (remainder) {
    do_encode_bv_udiv_rem(a, b, w, nullptr, &v);
  } else {
    do_encode_bv_udiv_rem(a, b, w, &v, nullptr);
  }
  const Term_* neg = do_get_bv_neg(v, w);
  // One implication for each combination of signs, of which exactly one applies. At width 8, -7 by
  // 2 has the magnitudes 7 and 2: the quotient 3 is stored as 253, the remainder 1 as 255.
  const Term_* pos_pos = eq(f, v);
  push_constr(implies(lia_tm_->make_and(nsx, nsy), pos_pos));
  const Term_* neg_pos = eq(f, neg);
  push_constr(implies(lia_tm_->make_and(sx, nsy), neg_pos));
  const Term_* pos_neg = eq(f, remainder ? v : neg);
  push_constr(implies(lia_tm_->make_and(nsx, sy), pos_neg));
  const Term_* neg_neg = eq(f, remainder ? neg : v);
  push_constr(implies(lia_tm_->make_and(sx, sy), neg_neg));
}

// ---- Operators ---------------------------------------------------------------------

const Term_* BvLiaEncoder::encode_equal(const Term_* t) {
  const Term_* a = t->get_child(0);
  const Term_* b = t->get_child(1);
  if (treat_as_atoms_) {
    // In the atom mode, comparing the topmost bit of a term with a numeral is read as a sign test:
    // bit 0 means 0 <= x, bit 1 its negation. The extract may be on either side of the equality.
    // Other equalities fall through to the plain one.
    const Term_* e = bv_tm_->get_tag(a->get_symbol()) == SymbolTag::BV_EXTRACT ? a : b;
    const Term_* other = e == a ? b : a;
    unsigned long hi = 0, lo = 0, w = 0;
    QNumber n;
    if (bv_tm_->is_bv_extract(e->get_symbol(), &hi, &lo, &w) && hi == lo && hi + 1 == w &&
        is_numeral(other, &n)) {
      const Term_* sign = leq(num(QNumber(0)), enc(e->get_child(0)));
      return store(t, n.sign() == 0 ? sign : lia_tm_->make_not(sign));
    }
  }
  return store(t, eq(enc(a), enc(b)));
}

const Term_* BvLiaEncoder::encode_bv_plus(const Term_* t) {
  const SymbolTag::tag tag = bv_tm_->get_tag(t->get_symbol());
  // No multiple of 2^w is subtracted in this mode, so the sum is that of unbounded integers.
  if (treat_as_atoms_) {
    const Term_* y = enc(t->get_child(1));
    const Term_* addend = tag == SymbolTag::BV_SUB ? times(QNumber(-1), y) : y;
    return store(t, plus(enc(t->get_child(0)), addend));
  }
  // Nested sums and differences are flattened into signed leaves, so the whole nest shares one
  // wrap counter. A minus flips the sign of its right operand only: a - (b - c) gives +a, -b, +c.
  // A leaf that occurs twice is counted twice, as the bounds below require.
  std::vector<std::pair<const Term_*, bool>> stack{{t, true}};
  std::vector<std::pair<const Term_*, bool>> leaves;
  while (!stack.empty()) {
    auto [u, positive] = stack.back();
    stack.pop_back();
    const SymbolTag::tag ut = bv_tm_->get_tag(u->get_symbol());
    if (ut == SymbolTag::BV_ADD) {
      stack.push_back({u->get_child(0), positive});
      stack.push_back({u->get_child(1), positive});
    } else if (ut == SymbolTag::BV_SUB) {
      stack.push_back({u->get_child(0), positive});
      stack.push_back({u->get_child(1), !positive});
    } else {
      leaves.push_back({u, positive});
    }
  }
  // The multiplier of 2^w counts the wrap-arounds: at most one fewer than
  // the added leaves, and as far below 0 as there are subtracted ones; the
  // result is kept in the range of the width. Both bounds make the encoding
  // exact, so that the integer problem is refuted exactly when the
  // bit-vector one is.
  long added = 0;
  for (const auto& leaf : leaves) added += leaf.second ? 1 : 0;
  const long subtracted = static_cast<long>(leaves.size()) - added;
  // At width 8, 200 + 100 has two added leaves, so s lies in 0..1 and s = 1 gives 44. For 3 - 5 it
  // lies in -1..0 and s = -1 gives 254.
  const Term_* s = get_fresh_var(true);
  if (subtracted == 0) {
    push_sigma_constr(s, QNumber(added) - QNumber(1));
  } else {
    const Term_* upper = leq(s, num(QNumber(added) - QNumber(1)));
    push_constr(lia_tm_->make_and(leq(num(QNumber(-subtracted)), s), upper));
  }
  const Term_* sum = num(QNumber(0));
  for (const auto& [leaf, positive] : leaves) {
    sum = plus(sum, positive ? enc(leaf) : times(QNumber(-1), enc(leaf)));
  }
  const std::size_t w = get_width(t);
  sum = plus(sum, times(BVNumber::pow2(w).neg(), s));
  push_constr(range(sum, BVNumber::pow2(w) - QNumber(1)));
  // The stored encoding is the sum expression itself, not a new variable; the range constraint
  // above is what makes s take the right value.
  return store(t, sum);
}

const Term_* BvLiaEncoder::encode_bv_times(const Term_* t, bool full) {
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const std::size_t w = get_width(t);
  const Term_* X = enc(x);
  const Term_* Y = enc(y);
  QNumber n;
  const Term_* other = nullptr;
  // With a numeral on either side the product stays linear and needs no bits. The factors 0 and 1
  // are settled first, as they need no wrap counter.
  if (is_numeral(x, &n)) {
    other = Y;
  } else if (is_numeral(y, &n)) {
    other = X;
  }
  if (other != nullptr) {
    if (n.sign() == 0) return store(t, num(QNumber(0)));
    if (n == QNumber(1)) return store(t, other);
    if (treat_as_atoms_) return store(t, lia_tm_->make_times(X, Y));
    // The factor n times a value below 2^w is less than n*2^w, so at most n - 1 multiples are
    // taken off. At width 8, 3*200 = 600 leaves 88 with s = 2.
    const Term_* s = get_fresh_var(true);
    push_sigma_constr(s, n - QNumber(1));
    const Term_* wraps = times(BVNumber::pow2(w).neg(), s);
    const Term_* product = plus(lia_tm_->make_times(X, Y), wraps);
    push_constr(range(product, BVNumber::pow2(w) - QNumber(1)));
    return store(t, product);
  }
  const Term_* v = lia_variable(t, w - 1, 0);
  if (!treat_as_atoms_ && full) {
    // From here on constraints are set aside in the second list, including a bit equation of x
    // that get_bit adds on first use. The variable v was made before the switch, so its range is
    // in the main list. The switch back below must be reached before another term is encoded.
    current_ = &sigma_constraints_;
    const Term_* sum = num(QNumber(0));
    for (std::size_t i = 0; i < w; ++i) {
      // The partial product for bit i is Y when that bit of x is set and 0 otherwise, which keeps
      // the sum linear although both factors are variables.
      const Term_* p = get_fresh_var(true);
      const Term_* bit = get_bit(x, i);
      const Term_* is_y = eq(p, Y);
      push_constr(lia_tm_->make_or(lia_tm_->make_not(bit), is_y));
      push_constr(lia_tm_->make_or(bit, eq(p, num(QNumber(0)))));
      sum = plus(sum, times(BVNumber::pow2(i), p));
    }
    const Term_* s = get_fresh_var(true);
    push_sigma_constr(s, QNumber(static_cast<long>(w)) - QNumber(1));
    push_constr(eq(v, plus(sum, times(BVNumber::pow2(w).neg(), s))));
    current_ = &constraints_;
  }
  return store(t, v);
}

const Term_* BvLiaEncoder::encode_bv_div(const Term_* t, bool full) {
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const std::size_t w = get_width(t);
  const Term_* X = enc(x);
  const Term_* Y = enc(y);
  const bool is_signed = bv_tm_->get_tag(t->get_symbol()) == SymbolTag::BV_SDIV;
  QNumber n;
  const bool numeral = is_numeral(y, &n);
  if (is_signed && !treat_as_atoms_ && numeral) {
    const Term_* f = lia_variable(t, w - 1, 0);
    // Division by the numeral zero leaves the quotient a variable with nothing but its range, and
    // also keeps m.inv() away from zero.
    if (n.sign() == 0) return store(t, f);
    // The numeral is held as an unsigned value, so a set top bit means a negative divisor: at
    // width 8, 253 gives m = 3. Its sign then decides in which case the quotient is negated.
    const bool neg_n = BVNumber::test_bit(n, w - 1);
    const QNumber m = neg_n ? BVNumber::pow2(w) - n : n;
    const Term_* s = get_sign_bit(x);
    const Term_* ns = lia_tm_->make_not(s);
    const Term_* a = dividend_magnitude(x, w);
    const Term_* q = lia_tm_->make_floor(times(m.inv(), a));
    if (neg_n) {
      push_constr(lia_tm_->make_or(ns, eq(f, q)));
      push_constr(lia_tm_->make_or(s, eq(f, do_get_bv_neg(q, w))));
    } else {
      push_constr(lia_tm_->make_or(ns, eq(f, do_get_bv_neg(q, w))));
      push_constr(lia_tm_->make_or(s, eq(f, q)));
    }
    return store(t, f);
  }
  if (is_signed && !treat_as_atoms_) {
    const Term_* f = lia_variable(t, w - 1, 0);
    if (!full) return store(t, f);
    // For two variables the definition goes to the second list, so the main formula knows only the
    // range of f.
    current_ = &sigma_constraints_;
    signed_division(f, x, y, w, false);
    current_ = &constraints_;
    return store(t, f);
  }
  if (numeral) {
    if (n.sign() == 0) return store(t, lia_variable(t, w - 1, 0));
    // Unsigned division by a numeral is the floor of X times 1/n, so 13 by 4 gives 3.
    // BackTranslation recognises this shape and turns it into a bit-vector division again.
    return store(t, lia_tm_->make_floor(times(n.inv(), X)));
  }
  const Term_* f = lia_variable(t, w - 1, 0);
  if (!treat_as_atoms_ && full) {
    current_ = &sigma_constraints_;
    const Term_* q = nullptr;
    do_encode_bv_udiv_rem(X, Y, w, &q, nullptr);
    push_constr(eq(f, q));
    current_ = &constraints_;
  }
  return store(t, f);
}

const Term_* BvLiaEncoder::encode_bv_rem(const Term_* t, bool full) {
  // In the atom mode the walk has not entered the operands, so nothing may be looked up for them
  // and the remainder becomes one opaque variable.
  if (treat_as_atoms_) return encode_constant(t);
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const std::size_t w = get_width(t);
  const Term_* X = enc(x);
  const Term_* Y = enc(y);
  const bool is_signed = bv_tm_->get_tag(t->get_symbol()) == SymbolTag::BV_SREM;
  QNumber n;
  const bool numeral = is_numeral(y, &n);
  const Term_* f = lia_variable(t, w - 1, 0);
  // As with division, a zero divisor leaves the result constrained by its range alone.
  if (numeral && n.sign() == 0) return store(t, f);
  if (is_signed && numeral) {
    const bool neg_n = BVNumber::test_bit(n, w - 1);
    const QNumber m = neg_n ? BVNumber::pow2(w) - n : n;
    const Term_* s = get_sign_bit(x);
    const Term_* ns = lia_tm_->make_not(s);
    const Term_* a = dividend_magnitude(x, w);
    // The remainder of the magnitudes is pinned down by being congruent to a modulo m and lying in
    // 0..m-1. The sign of the result follows the dividend alone: at width 8, -7 by 3 has r = 1 and
    // f = 255.
    const Term_* r = get_fresh_var(true);
    push_constr(leq(num(QNumber(0)), r));
    push_constr(leq(r, num(BVNumber::pow2(w) - QNumber(1))));
    push_constr(lia_tm_->make_int_modular_congruence(m, r, a));
    push_constr(leq(r, num(m - QNumber(1))));
    push_constr(lia_tm_->make_or(ns, eq(f, do_get_bv_neg(r, w))));
    push_constr(lia_tm_->make_or(s, eq(f, r)));
    return store(t, f);
  }
  if (numeral) {
    // The congruence alone would admit f, f + n and so on; the upper bound picks the one below n.
    // The lower bound 0 comes from the range of f. For X = 14 and n = 4 this leaves f = 2.
    push_constr(lia_tm_->make_int_modular_congruence(n, f, X));
    push_constr(leq(f, num(n - QNumber(1))));
    return store(t, f);
  }
  if (!full) return store(t, f);
  current_ = &sigma_constraints_;
  if (is_signed) {
    signed_division(f, x, y, w, true);
  } else {
    const Term_* r = nullptr;
    do_encode_bv_udiv_rem(X, Y, w, nullptr, &r);
    push_constr(eq(f, r));
  }
  current_ = &constraints_;
  return store(t, f);
}

// A strict comparison becomes X + 1 <= Y, which is exact over the integers because the sum does
// not wrap. Unsigned order is then the integer order of the values.
const Term_* BvLiaEncoder::encode_bv_leq(const Term_* t, bool strict, bool is_unsigned) {
  const Term_* X = enc(t->get_child(0));
  const Term_* Y = enc(t->get_child(1));
  const Term_* P = strict ? plus(X, num(QNumber(1))) : X;
  if (is_unsigned || treat_as_atoms_) return store(t, leq(P, Y));
  const std::size_t w = get_width(t->get_child(0));
  // Signed order over unsigned values: H is the first negative pattern and M the last non-negative
  // one. If both operands lie in the same half, the integer order is right.
  const Term_* H = pow2(w - 1);
  const Term_* M = num(BVNumber::pow2(w - 1) - QNumber(1));
  const Term_* y_low = leq(Y, M);
  const Term_* both_low = lia_tm_->make_and(leq(X, M), y_low);
  const Term_* y_high = leq(H, Y);
  const Term_* both_high = lia_tm_->make_and(leq(H, X), y_high);
  const Term_* same = lia_tm_->make_or(both_high, both_low);
  // If the halves differ, the comparison holds exactly when x is the negative one. At width 8, -1
  // < 1 compares 255 with 1: the halves differ and 128 <= 255, so it holds.
  const Term_* x_negative = lia_tm_->make_or(same, leq(H, X));
  const Term_* ordered = leq(P, Y);
  const Term_* same_ordered = lia_tm_->make_or(lia_tm_->make_not(same), ordered);
  return store(t, lia_tm_->make_and(same_ordered, x_negative));
}

// ---- Upkeep ---------------------------------------------------------------------------

void BvLiaEncoder::clear_nonconst_cache() {
  // Constants keep their integer variables, so formulas encoded before and after still speak of
  // the same ones. Their ranges are not stated again, as lia_variable adds them only on creation.
  hsh::HashMap<const Term_*, const Term_*> kept;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    const Term_* t = it->first;
    if (bv_tm_->is_constant(t->get_symbol()) || is_numeral(t, nullptr)) kept[t] = it->second;
  }
  cache_ = std::move(kept);
  // The bit variables, keyed by extract terms, are dropped from the cache above, so the equations
  // that define them must be allowed to be built anew.
  bitblasted_.clear();
}

// Encodes one term with the same manager on both sides and without the atom mode. The caller's map
// carries the variables of constants from one call to the next.
const Term_* get_lia_encoding(TermManager* tm, const Term_* t,
                              hsh::HashMap<const Term_*, const Term_*>& encodings,
                              std::vector<const Term_*>& constraints) {
  BvLiaEncoder encoder(tm, tm, false);
  // Only constants are taken over. A compound entry would make the walk skip that term, and its
  // side constraints would then be absent from the result.
  for (auto it = encodings.begin(); it != encodings.end(); ++it) {
    if (tm->is_constant(it->first->get_symbol())) encoder.cache_[it->first] = it->second;
  }
  encoder.walk(t);
  const Term_* out = encoder.cache_.find(t)->second;
  // Replaces what the caller's vector held and joins both lists, so the definitions of products
  // and divisions are not kept apart here.
  constraints = encoder.constraints_;
  constraints.insert(constraints.end(), encoder.sigma_constraints_.begin(),
                     encoder.sigma_constraints_.end());
  // The map receives the whole cache, compound terms included.
  encodings = encoder.cache_;
  return out;
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
