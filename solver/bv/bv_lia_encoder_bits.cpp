// The integer encodings of the operators that act on bits rather than on
// values: negation of bits, bitwise operators, shifts, concatenation,
// extraction and the two extensions.
#include "solver/base/bvnumber.hpp"
#include "solver/bv/bv_lia_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

// Encodes bit operators as integer terms for their unsigned values. Operands must already be
// encoded wherever enc reads them, and each encoder stores its own result in the cache for the
// terms above it. A result that is linear in the operands or their slices is an expression;
// otherwise it is a variable tied down through push_constr. That call writes to whichever list
// current_ names, so the bitwise and shift encoders, which redirect it to the refinement list for
// bit-level definitions, set it back before they return.
bool BvLiaEncoder::get_bv_number_chunks(const Term_* t, std::vector<BvChunk>& chunks) {
  QNumber v;
  if (!is_numeral(t, &v)) return false;
  const std::size_t w = get_width(t);
  chunks.clear();
  // Bits are read from the least significant end, so the chunks rise in order and tile 0..w-1
  // without gaps: 0110 gives a zero at 0, two ones at 1 and a zero at 3.
  for (std::size_t i = 0; i < w; ++i) {
    const bool b = BVNumber::test_bit(v, i);
    if (!chunks.empty() && chunks.back().bit == b) {
      ++chunks.back().length;
    } else {
      chunks.push_back({i, 1, b});
    }
  }
  return true;
}

// Clauses for r <-> (c ? a : b). The first two bind r to a when c holds, the last two bind it to b
// when c fails; dropping one would leave r free in one direction.
void BvLiaEncoder::add_ite_constr(const Term_* r, const Term_* c, const Term_* a, const Term_* b) {
  TermManager& m = *lia_tm_;
  auto no = [&m](const Term_* x) { return m.make_not(x); };
  auto clause = [&m](const Term_* x, const Term_* y, const Term_* z) {
    return m.make_or(m.make_or(x, y), z);
  };
  const Term_* not_a = no(a);
  push_constr(clause(no(c), not_a, r));
  const Term_* not_r = no(r);
  push_constr(clause(no(c), a, not_r));
  push_constr(clause(c, no(b), r));
  push_constr(clause(c, b, no(r)));
}

// Flipping all w bits mirrors the value within 0..2^w - 1: at width 4, 0101 becomes 15 - 5 = 10.
const Term_* BvLiaEncoder::encode_bv_not(const Term_* t) {
  if (treat_as_atoms_) return encode_constant(t);
  const std::size_t w = get_width(t);
  const Term_* negated = times(QNumber(-1), enc(t->get_child(0)));
  return store(t, plus(num(BVNumber::pow2(w) - QNumber(1)), negated));
}

// op: 0 and, 1 or, 2 xor.
const Term_* BvLiaEncoder::encode_bv_bitwise(const Term_* t, int op, bool full) {
  if (treat_as_atoms_) return encode_constant(t);
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const std::size_t w = get_width(t);
  std::vector<BvChunk> chunks;
  const Term_* z = nullptr;
  if (get_bv_number_chunks(x, chunks)) {
    z = y;
  } else if (get_bv_number_chunks(y, chunks)) {
    z = x;
  }
  // A numeral operand cuts the other one, z, into a slice per run of equal bits, and on each slice
  // the operator is linear. With 0110, and gives 2*z[2:1], or gives z[0] + 6 + 8*z[3], xor gives
  // z[0] + 2*(3 - z[2:1]) + 8*z[3].
  if (z != nullptr) {
    const Term_* whole = num(QNumber(0));
    const Term_* out = num(QNumber(0));
    for (const BvChunk& c : chunks) {
      const Term_* zk = lia_variable(z, c.start + c.length - 1, c.start);
      const QNumber at = BVNumber::pow2(c.start);
      whole = plus(whole, times(at, zk));
      const QNumber ones = BVNumber::pow2(c.length) - QNumber(1);
      if (op == 0) {
        if (c.bit) out = plus(out, times(at, zk));
      } else if (op == 1) {
        QNumber all = at;
        all *= ones;
        out = plus(out, c.bit ? num(all) : times(at, zk));
      } else {
        if (c.bit) {
          const Term_* negated = times(QNumber(-1), zk);
          out = plus(out, times(at, plus(num(ones), negated)));
        } else {
          out = plus(out, times(at, zk));
        }
      }
    }
    // Without this equation the slices would have no tie to the value z has elsewhere in the
    // formula.
    push_constr(eq(enc(z), whole));
    return store(t, out);
  }
  const Term_* v = lia_variable(t, w - 1, 0);
  // Without full, nothing here relates v to x and y; the bit definitions are left to the
  // refinement.
  if (full) {
    current_ = &sigma_constraints_;
    bitblast(x);
    bitblast(y);
    bitblast(t);
    for (std::size_t i = 0; i < w; ++i) {
      const Term_* a = get_bit(x, i);
      const Term_* b = get_bit(y, i);
      const Term_* f = op == 0   ? lia_tm_->make_and(a, b)
                       : op == 1 ? lia_tm_->make_or(a, b)
                                 : lia_tm_->make_not(lia_tm_->make_iff(a, b));
      const Term_* one = num(QNumber(1));
      push_constr(lia_tm_->make_iff(f, eq(lia_variable(t, i, i), one)));
    }
    current_ = &constraints_;
  }
  return store(t, v);
}

const Term_* BvLiaEncoder::encode_bv_shift(const Term_* t, bool full) {
  const SymbolTag::tag tag = bv_tm_->get_tag(t->get_symbol());
  const Term_* x = t->get_child(0);
  const Term_* amount = t->get_child(1);
  const std::size_t w = get_width(t);
  const Term_* X = enc(x);
  QNumber n;
  if (is_numeral(amount, &n)) {
    // An amount beyond a machine word is beyond every width.
    const std::size_t l =
        n.is_long() && n.to_long() < static_cast<long>(w) ? static_cast<std::size_t>(n.to_long()) : w;
    if (tag == SymbolTag::BV_LSHR) {
      if (l >= w) return store(t, num(QNumber(0)));
      if (treat_as_atoms_) return store(t, lia_variable(x, w - 1, l));
      // Dropping the low l bits divides by 2^l and rounds down: 13 shifted by 2 is floor(13/4) =
      // 3.
      return store(t, lia_tm_->make_floor(times(BVNumber::pow2(l).inv(), X)));
    }
    if (tag == SymbolTag::BV_ASHR) {
      const Term_* f = lia_variable(t, w - 1, 0);
      if (treat_as_atoms_) return store(t, f);
      const Term_* s = get_sign_bit(x);
      const Term_* ns = lia_tm_->make_not(s);
      if (l < w) {
        // The l vacated top bits are ones when the sign bit is set, worth 2^w - 2^(w-l) together:
        // at width 8, 240 shifted by 2 is 192 + 60 = 252.
        const QNumber top = BVNumber::pow2(w) - BVNumber::pow2(w - l);
        const Term_* F = lia_tm_->make_floor(times(BVNumber::pow2(l).inv(), X));
        push_constr(lia_tm_->make_or(ns, eq(f, plus(num(top), F))));
        push_constr(lia_tm_->make_or(s, eq(f, F)));
      } else {
        push_constr(lia_tm_->make_or(ns, eq(f, num(BVNumber::pow2(w) - QNumber(1)))));
        push_constr(lia_tm_->make_or(s, eq(f, num(QNumber(0)))));
      }
      return store(t, f);
    }
    if (l >= w) return store(t, num(QNumber(0)));
    if (treat_as_atoms_) return store(t, times(BVNumber::pow2(l), lia_variable(x, w - 1 - l, 0)));
    return store(t, times(BVNumber::pow2(l), X));
  }
  const Term_* f = lia_variable(t, w - 1, 0);
  if (treat_as_atoms_ || !full) return store(t, f);
  current_ = &sigma_constraints_;
  bitblast(x);
  bitblast(amount);
  // A barrel shifter over Boolean variables: stage p moves the bits by 2^p if bit p of the amount
  // is set, so the stages add up to the amount.
  std::vector<const Term_*> cur(w), sel(w), next(w);
  for (std::size_t j = 0; j < w; ++j) {
    cur[j] = get_bit(x, j);
    sel[j] = get_bit(amount, j);
  }
  // Taken before the stages run, so it remains the operand's own sign bit however often cur is
  // swapped.
  const Term_* fill = tag == SymbolTag::BV_ASHR ? cur[w - 1] : lia_tm_->false_term;
  bool saturated = false;
  for (std::size_t p = 0; p < w; ++p) {
    // 2^p, or "at least the width" once it no longer fits.
    if (!saturated && (p >= 63 || (std::size_t{1} << p) >= w)) saturated = true;
    const std::size_t k = saturated ? w : (std::size_t{1} << p);
    for (std::size_t step = 0; step < w; ++step) {
      const std::size_t j = tag == SymbolTag::BV_LSHL ? w - 1 - step : step;
      const Term_* moved = fill;
      if (!saturated) {
        if (tag == SymbolTag::BV_LSHL) {
          if (j >= k) moved = cur[j - k];
        } else if (j + k < w) {
          moved = cur[j + k];
        }
      }
      const Term_* r = get_fresh_bool_var();
      add_ite_constr(r, sel[p], moved, cur[j]);
      next[j] = r;
    }
    cur.swap(next);
  }
  bitblast(t);
  for (std::size_t j = 0; j < w; ++j) push_constr(lia_tm_->make_iff(get_bit(t, j), cur[j]));
  current_ = &constraints_;
  return store(t, f);
}

const Term_* BvLiaEncoder::encode_bv_concat(const Term_* t) {
  if (treat_as_atoms_) return encode_constant(t);
  const Term_* y = t->get_child(1);
  // The low value stays below 2^width(y), so the two parts cannot overlap.
  return store(t, plus(times(BVNumber::pow2(get_width(y)), enc(t->get_child(0))), enc(y)));
}

const Term_* BvLiaEncoder::encode_bv_extract(const Term_* t) {
  if (treat_as_atoms_) return encode_constant(t);
  const Term_* x = t->get_child(0);
  unsigned long hi = 0, lo = 0, wx = 0;
  bv_tm_->is_bv_extract(t->get_symbol(), &hi, &lo, &wx);
  const Term_* X = enc(x);
  if (lo == 0 && hi + 1 == wx) return store(t, X);
  // The operand is cut into up to three slices whose weighted sum must equal X: for bits 5..2 of
  // width 8, X = x[1:0] + 4*x[5:2] + 64*x[7:6].
  const Term_* mid = lia_variable(x, hi, lo);
  const Term_* sum = num(QNumber(0));
  if (lo > 0) sum = plus(sum, lia_variable(x, lo - 1, 0));
  sum = plus(sum, times(BVNumber::pow2(lo), mid));
  if (hi + 1 < wx) sum = plus(sum, times(BVNumber::pow2(hi + 1), lia_variable(x, wx - 1, hi + 1)));
  push_constr(eq(X, sum));
  return store(t, mid);
}

const Term_* BvLiaEncoder::encode_bv_zext(const Term_* t) {
  if (treat_as_atoms_) return encode_constant(t);
  // Leading zeros do not change an unsigned value, so the operand's term is shared.
  return store(t, enc(t->get_child(0)));
}

const Term_* BvLiaEncoder::encode_bv_sext(const Term_* t) {
  if (treat_as_atoms_) return encode_constant(t);
  const Term_* x = t->get_child(0);
  const std::size_t wx = get_width(x);
  const std::size_t w = get_width(t);
  const Term_* f = lia_variable(t, w - 1, 0);
  const Term_* s = get_sign_bit(x);
  // K is the worth of the added ones: from width 4 to 8 it is 256 - 16 = 240, so 1010 goes from 10
  // to 250 while 0101 stays 5.
  const QNumber K = BVNumber::pow2(w) - BVNumber::pow2(wx);
  const Term_* shifted = eq(f, plus(enc(x), num(K)));
  push_constr(lia_tm_->make_or(lia_tm_->make_not(s), shifted));
  push_constr(lia_tm_->make_or(s, eq(f, enc(x))));
  return store(t, f);
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
