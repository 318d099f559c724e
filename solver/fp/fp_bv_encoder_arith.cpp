// The rounding pipeline of the floating-point encoder and the operators
// built on it: addition, subtraction and multiplication. An operator
// computes an exact (or sticky-bit exact) unpacked result, a sign, an
// exponent of any width and a significand of any width whose binary point
// lies below its top bit, and the pipeline normalises it, shifts results
// below the normal range right, rounds by the mode, detects overflow and
// packs the IEEE pattern.

#include <algorithm>

#include "solver/base/bvnumber.hpp"
#include "solver/fp/fp_bv_encoder.hpp"

namespace zelk {
namespace fp {

namespace {

// The bit length of v, with 0 for v = 0: digits(7) is 3 and digits(8) is 4. Since 2^digits(v) is
// above v, the logarithmic normalisation also uses it to find a power of two larger than the
// significand width.
unsigned long digits(unsigned long v) {
  unsigned long n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The narrowest two's-complement width that holds every integer of
// magnitude up to `magnitude`, both signs. Magnitudes grow with 2^e, so they
// are exact numbers: an exponent may be wider than a machine word.
unsigned long span_width(const QNumber& magnitude) { return magnitude.bit_length() + 1; }

// Takes a by value, so the caller's number stays as it was. b passes through a signed long and
// must fit one; the callers here pass bit counts.
QNumber plus(QNumber a, unsigned long b) {
  a += QNumber(static_cast<long>(b));
  return a;
}

// 2^(e-1) - 1.
QNumber bias_of(unsigned long e) { return BVNumber::pow2(e - 1) - 1L; }

}  // namespace

// Read from the term's sort, so the pipeline steps can take exponents and significands of any
// width without the widths being passed beside them.
unsigned long FpBvEncoder::width(const Term_* t) const {
  unsigned long w = 0;
  dst_->is_bv_type(TermManager::sort_of(t), &w);
  return w;
}

const Term_* FpBvEncoder::num(long v, unsigned long w) { return num(QNumber(v), w); }

// A negative v is stored as 2^w + v, so num(-3, 8) is the numeral 253. v must not lie below -2^w,
// or the sum would still be negative. Where the numeral then enters a signed comparison, w must
// also leave room for the sign bit.
const Term_* FpBvEncoder::num(const QNumber& v, unsigned long w) {
  if (v.sign() >= 0) return dst_->make_bv_number(v, w);
  QNumber wrapped = BVNumber::pow2(w);
  wrapped += v;
  return dst_->make_bv_number(wrapped, w);
}

// With k = 0 the term itself comes back, so callers may pass a difference of widths without
// treating equal widths apart. k is unsigned: the difference must be taken the right way round.
const Term_* FpBvEncoder::sext(unsigned long k, const Term_* t) {
  return k == 0 ? t : dst_->make_bv_sign_extend(k, t);
}
const Term_* FpBvEncoder::zext(unsigned long k, const Term_* t) {
  return k == 0 ? t : dst_->make_bv_zero_extend(k, t);
}
const Term_* FpBvEncoder::bit(const Term_* t, unsigned long i) {
  return dst_->make_bv_extract(i, i, t);
}

// Selects values[i] for the first i whose conds[i] holds. The last value is the default of the
// nested ite, but the constraints below read conds[n - 1] as well, so callers end conds with the
// true term; otherwise the fresh constant would be left free when no condition holds. values must
// not be empty, and conds must be at least as long.
const Term_* FpBvEncoder::enc_make_term_cond(const std::vector<const Term_*>& conds,
                                             const std::vector<const Term_*>& values) {
  const size_t n = values.size();
  const Term_* chain = values[n - 1];
  for (size_t i = n - 1; i-- > 0;) chain = dst_->make_term_ite(conds[i], values[i], chain);
  // When construction simplifies the nest to something other than an ite, for instance because a
  // condition is constant, that term is returned and neither a constant nor a constraint is made.
  if (dst_->get_tag(chain->get_symbol()) != SymbolTag::ITE) return chain;
  // The nested ite is the key: asking for the same selection again gives the same constant and
  // pushes nothing, relying on the constraints made with the constant the first time.
  auto it = ite_table_.find(chain);
  if (it != ite_table_.end()) return it->second;
  const Term_* k = fresh("fp.i", ite_counter_++, TermManager::sort_of(chain));
  ite_table_[chain] = k;
  // prefix says that none of the earlier conditions held. Each constraint reads "prefix and
  // conds[i] imply k = values[i]", so exactly one equation is forced even when several conditions
  // overlap. For {z, true} with values {a, b} this gives z implies k = a, and not z implies k = b.
  const Term_* prefix = dst_->true_term;
  for (size_t i = 0; i < n; ++i) {
    const Term_* is_value = dst_->make_equal(k, values[i]);
    side_.push_back(dst_->make_or(dst_->make_not(dst_->make_and(prefix, conds[i])), is_value));
    prefix = dst_->make_and(prefix, dst_->make_not(conds[i]));
  }
  return k;
}

// ---- The pipeline ------------------------------------------------------------------

const Term_* FpBvEncoder::enc_do_rounding(const Term_* rm, Fmt f, const Term_* nan,
                                          const Term_* inf, const Term_* sign, const Term_* exp,
                                          const Term_* sig, unsigned long n, bool ext) {
  // On entry the value is sig times a power of two in which the top bit of sig weighs 2^exp, with
  // exp signed; nan, inf and sign are single bits. f.m counts the stored fraction bits, so
  // binary32 is e = 8, m = 23. The spare bit over f.e lets exp be compared with 2^(e-1) as a
  // signed number. The steps must run in this order: each one reads the widths and the position of
  // the leading one that the step before it left behind.
  const unsigned long need = std::max(f.e, digits(f.m)) + 1;
  if (width(exp) < need) exp = sext(need - width(exp), exp);
  // Normalisation lowers the exponent by up to the significand width less
  // one and rounding may raise it by one: the exponent must hold its own
  // range widened by both, or a tiny result (a difference of subnormals, a
  // product of them, a subnormal brought into a narrower format) would wrap
  // round to a huge exponent.
  const unsigned long we = width(exp);
  // A binary32 addition arrives with a 9-bit exponent and a 29-bit significand: 256 + 28 = 284
  // takes 9 bits and a sign, so the exponent grows to 10 bits.
  const unsigned long hold = span_width(plus(BVNumber::pow2(we - 1), width(sig) - 1));
  if (hold > we) exp = sext(hold - we, exp);
  enc_normalization_shift(f, exp, sig, n, ext);
  enc_denormalization_shift(f, exp, sig);
  const Term_* corr = nullptr;
  enc_round_mantissa(rm, f, sign, exp, sig, corr, ext);
  // Overflow can be judged only now, since rounding may have carried into the next power of two.
  // This call also clears corr unless the result is a genuine overflow, so corr must not be used
  // for packing before it.
  enc_round_exponent(f, nan, sig, exp, inf, corr);
  if (corr != nullptr) debug_track_term(corr, "round_correction_bit");
  const Term_* packed = enc_pack_and_bias(f, nan, inf, sign, exp, sig, corr);
  debug_track_term(packed, "round_ret");
  return packed;
}

// Moves the leading one of sig to its top bit and lowers exp by the same count, which keeps the
// value. n = 0 searches the whole significand; a nonzero n is the caller's promise that a nonzero
// sig has its leading one among the top n bits, which allows the cheaper linear circuit.
void FpBvEncoder::enc_normalization_shift(Fmt f, const Term_*& exp, const Term_*& sig,
                                          unsigned long n, bool ext) {
  if (ext) exp = sext(1, exp);
  QNumber v;
  // A constant significand is normalised here by counting, so no shifter is built. A zero one, or
  // one with no set bit in the part looked at, leaves sig and exp unshifted.
  if (dst_->is_number(sig->get_symbol(), &v)) {
    const unsigned long ws = width(sig);
    const unsigned long look = (n != 0 && ws >= n) ? n : ws;
    for (unsigned long i = 0; i < look; ++i) {
      if (BVNumber::test_bit(v, ws - 1 - i)) {
        sig = dst_->make_bv_lshl(sig, num(static_cast<long>(i), ws));
        exp = dst_->make_bv_add(exp, num(-static_cast<long>(i), width(exp)));
        return;
      }
    }
    return;
  }
  if (n != 0) {
    enc_normalization_shift_linear(f, exp, sig, n);
  } else {
    enc_normalization_shift_log(f, exp, sig);
  }
}

void FpBvEncoder::enc_normalization_shift_linear(Fmt, const Term_*& exp, const Term_*& sig,
                                                 unsigned long n) {
  const unsigned long ws = width(sig), we = width(exp);
  const unsigned long k = std::min(n, ws);
  debug_track_term(exp, "norm_shift_exp");
  debug_track_term(sig, "norm_shift_mant");
  // Each round tests whether the top i + 1 bits are exactly 0...01, that is, whether there are i
  // leading zeros. At most one test can hit, so or-ing the masked weights yields that i without a
  // priority chain. With no hit, as for a zero significand, the shift stays 0.
  const Term_* sh = num(0, we);
  for (unsigned long i = 0; i < k; ++i) {
    const Term_* lead = num(1, i + 1);
    const Term_* top = dst_->make_bv_extract(ws - 1, ws - 1 - i, sig);
    const Term_* hit = dst_->make_bv_comp(top, lead);
    const Term_* weight = num(static_cast<long>(i), we);
    const Term_* spread = sext(we - 1, hit);
    sh = dst_->make_bv_or(sh, dst_->make_bv_and(spread, weight));
  }
  // The shift is below n, so it fits the significand's width even where the
  // exponent is the wider of the two.
  sig = dst_->make_bv_lshl(sig, ws >= we ? zext(ws - we, sh) : dst_->make_bv_extract(ws - 1, 0, sh));
  exp = dst_->make_bv_sub(exp, sh);
}

// The leading-zero count by binary search over the powers of two.
void FpBvEncoder::enc_normalization_shift_log(Fmt, const Term_*& exp, const Term_*& sig) {
  // P is a power of two strictly above ws, so the position of any bit of sig can be found by
  // halving P. For ws = 6, digits gives 3 and P is 8; for ws = 1 the floor of 1 gives P = 2.
  const unsigned long ws = width(sig), we = width(exp);
  const unsigned long i = ws < 2 ? 1 : digits(ws);
  debug_track_term(exp, "norm_shift_exp");
  debug_track_term(sig, "norm_shift_mant");
  debug_track_term(sig, "enc_norm_log_mant");
  const unsigned long P = 1ul << i;
  const Term_* x = zext(P - ws, sig);
  const Term_* pos = num(0, P);
  // Before each round x has no set bit at or above 2 * fj. If the upper half of that window holds
  // a one, x is shifted down by fj and fj is recorded in pos, so pos ends as the index of the
  // leading one. For 000101 on 6 bits, bits 4 to 7 are empty, bits 2 to 3 are not (pos becomes 2,
  // x becomes 1), and bit 1 is empty: pos is 2.
  for (unsigned long j = i; j-- > 0;) {
    const unsigned long fj = 1ul << j;
    QNumber mask = BVNumber::pow2(2 * fj);
    mask -= BVNumber::pow2(fj);
    const Term_* zero = num(0, P);
    const Term_* window = dst_->make_bv_and(x, dst_->make_bv_number(mask, P));
    const Term_* nz = dst_->make_bv_not(dst_->make_bv_comp(window, zero));
    const Term_* spread = sext(P - 1, nz);
    const Term_* g = dst_->make_bv_and(num(static_cast<long>(fj), P), spread);
    x = dst_->make_bv_lshr(x, g);
    pos = dst_->make_bv_or(pos, g);
  }
  // Continuing with pos = 2 and ws = 6, the shift is 5 - 2 = 3 and 000101 becomes 101000. A zero
  // significand leaves pos at 0 and so gets the largest shift, ws - 1: it stays zero but its
  // exponent drops by that much, which the width of exp has to allow for.
  const Term_* shift = dst_->make_bv_sub(num(static_cast<long>(ws - 1), P), pos);
  debug_track_term(shift, "enc_norm_log_shift");
  // The shift never exceeds ws - 1, so cutting it to ws bits loses nothing.
  sig = dst_->make_bv_lshl(sig, dst_->make_bv_extract(ws - 1, 0, shift));
  exp = dst_->make_bv_sub(exp, P < we ? zext(we - P, shift) : dst_->make_bv_extract(we - 1, 0, shift));
  debug_track_term(exp, "enc_norm_log_final_exp");
  debug_track_term(sig, "enc_norm_log_final_mant");
}

void FpBvEncoder::enc_denormalization_shift(Fmt f, const Term_*& exp, const Term_*& sig) {
  // Results below the smallest normal exponent 1 - bias are shifted right until their top bit
  // weighs 2^(1 - bias), the scale on which subnormals are stored. Take bias 3, exponent -4 and
  // significand 110110: the distance is 2, the significand becomes 001101, and the one that fell
  // out survives as the sticky bit.
  const unsigned long we = width(exp), ws = width(sig);
  const QNumber bias = bias_of(f.e);
  debug_track_term(exp, "denorm_shift_exp");
  debug_track_term(sig, "denorm_shift_mant");
  const Term_* small = num(QNumber(1) - bias, we);
  debug_track_term(small, "denorm_shift_smallexp");
  const Term_* dist = dst_->make_bv_sub(small, exp);
  debug_track_term(dist, "denorm_shift_distance");
  const Term_* den = dst_->make_bv_slt(exp, small);
  debug_track_term(den, "denorm_shift_denormal");
  // The exponent is set to -bias, not 1 - bias, so that adding the bias gives the field value 0.
  // The packing step tells a subnormal that rounded up to the smallest normal by exactly this 0
  // beside a set hidden bit.
  exp = enc_make_term_ite(den, num(QNumber(0) - bias, we), exp);
  if (we < ws) dist = zext(ws - we, dist);
  // The cap ws - 1 keeps a huge distance from being cut to a small one when it is narrowed to ws
  // bits. At the cap a normalised significand leaves its leading one in bit 0, so a very small
  // value still counts in rounding. When exp is not below the limit, dist may have wrapped to any
  // number, but den then discards it.
  const Term_* lim = num(static_cast<long>(ws - 1), std::max(we, ws));
  const Term_* sh = enc_make_term_ite(dst_->make_bv_ult(dist, lim), dist, lim);
  if (ws < we) sh = dst_->make_bv_extract(ws - 1, 0, sh);
  debug_track_term(sh, "denorm_shift_rshift");
  const Term_* s1 = enc_make_term_ite(den, dst_->make_bv_lshr(sig, sh), sig);
  // Shifting back and comparing with the original shows whether any one was lost. The test means
  // nothing unless the value was really shifted, so sticky is masked by den.
  const Term_* lost = dst_->make_bv_xor(dst_->make_bv_lshl(s1, sh), sig);
  debug_track_term(lost, "denorm_shift_shifted");
  const Term_* zero = num(0, ws);
  const Term_* nonzero = dst_->make_bv_not(dst_->make_bv_comp(lost, zero));
  const Term_* no = bit1(0);
  const Term_* yes = bit1(1);
  const Term_* sticky = dst_->make_bv_and(enc_make_term_ite(den, yes, no), nonzero);
  debug_track_term(sticky, "denorm_shift_shifted_nonzero");
  // The significand grows by one bit in every case, shifted or not, so the rounding step sees a
  // fixed width of ws + 1.
  sig = dst_->make_bv_concat(s1, sticky);
  debug_track_term(sig, "denorm_shift_out_mant");
  debug_track_term(exp, "denorm_shift_out_exp");
}

void FpBvEncoder::enc_round_mantissa(const Term_* rm, Fmt f, const Term_* sign, const Term_*& exp,
                                     const Term_*& sig, const Term_*& corr, bool ext) {
  // Cuts the significand to a = m + 1 bits: the hidden bit and the fraction. Of the d bits below,
  // the highest is the round bit and the others are or-ed into sticky.
  const unsigned long W = width(sig), a = f.m + 1;
  debug_track_term(sig, "round_mant_before");
  debug_track_term(rm, "round_rounding");
  // If the mode is one of the four constant terms, the matching row entry is taken directly and no
  // selection is built. Otherwise chain compares rm with the first three modes and lets the fourth
  // entry be the default.
  int code = -1;
  for (int k = 0; k < 4; ++k)
    if (rm == rounding_[k]) code = k;
  auto chain = [&](const Term_* const* row) {
    const Term_* r = row[3];
    for (int k = 2; k >= 0; --k) r = enc_make_term_ite(dst_->make_equal(rm, rounding_[k]), row[k], r);
    return r;
  };
  // Whether an overflow gives the largest finite value rather than the
  // infinity: it hangs on the mode and the sign only, so a significand that
  // needs no rounding (a narrow integer converted exactly) still takes it.
  const Term_* nsign = dst_->make_bv_not(sign);
  // Rows are indexed by mode code. To nearest overflows to infinity (0), toward zero stops at the
  // largest finite value (1), toward positive does so only for negative results, and toward
  // negative only for positive ones. The value is provisional until the exponent step has
  // established that there is an overflow.
  const Term_* corr_row[4] = {bit1(0), bit1(1), sign, nsign};
  corr = code >= 0 ? corr_row[code] : chain(corr_row);
  debug_track_term(corr, "out_correction_bit");
  // A shorter significand is padded below with zeros, which is exact, and with equal widths there
  // is nothing to cut. Both cases return before the exponent is touched, with corr already set.
  if (W < a) {
    sig = dst_->make_bv_concat(sig, num(0, a - W));
    return;
  }
  if (W == a) return;
  const unsigned long d = W - a;
  const Term_* sticky;
  if (d == 1) {
    sticky = bit1(0);
  } else {
    const Term_* zero = num(0, d - 1);
    const Term_* below = dst_->make_bv_extract(d - 2, 0, sig);
    debug_track_term(below, "round_mant_lastbits");
    sticky = dst_->make_bv_not(dst_->make_bv_comp(below, zero));
  }
  const Term_* round = bit(sig, d - 1);
  const Term_* chop = dst_->make_bv_extract(W - 1, d, sig);
  const Term_* lsb = bit(sig, d);
  debug_track_term(sticky, "round_sticky_bit");
  debug_track_term(round, "round_rounding_bit");
  debug_track_term(chop, "round_mant_after_chop");
  debug_track_term(lsb, "round_rounding_least");
  const Term_* away = dst_->make_bv_or(round, sticky);
  // To nearest rounds up above the half, or at the half when the kept part is odd. With 1011 kept,
  // round 1 and sticky 0, the last bit 1 gives 1100, whereas 1010 with the same round and sticky
  // bits stays. The directed modes increment on any lost bit, but only when that moves the value
  // in their direction.
  const Term_* inc_row[4] = {dst_->make_bv_and(round, dst_->make_bv_or(lsb, sticky)), bit1(0),
                             dst_->make_bv_and(nsign, away), dst_->make_bv_and(sign, away)};
  const Term_* inc = code >= 0 ? inc_row[code] : chain(inc_row);
  debug_track_term(inc, "round_increment");
  const Term_* step = zext(a, inc);
  // One extra bit on top catches the carry out of an all-ones significand: 1111 + 1 is 10000.
  const Term_* sum = dst_->make_bv_add(zext(1, chop), step);
  debug_track_term(sum, "mant_round_before_integer_part");
  const Term_* ovf = bit(sum, f.m + 1);
  debug_track_term(ovf, "round_overflow");
  if (ext) exp = sext(1, exp);
  exp = dst_->make_bv_add(exp, zext(width(exp) - 1, ovf));
  // The hidden bit is set if either of the top two bits of the sum is. After a carry the low m
  // bits are all zero, so they can serve as the fraction without a shift, and the raised exponent
  // accounts for the factor of two. A subnormal that rounds up into bit m gains its hidden bit in
  // the same way.
  const Term_* zero2 = num(0, 2);
  const Term_* head = dst_->make_bv_extract(f.m + 1, f.m, sum);
  const Term_* hidden = dst_->make_bv_not(dst_->make_bv_comp(head, zero2));
  debug_track_term(hidden, "round_mant_integer_part");
  sig = dst_->make_bv_concat(hidden, dst_->make_bv_extract(f.m - 1, 0, sum));
  debug_track_term(sig, "mant_round_mant");
  debug_track_term(exp, "exp_round_mant");
}

void FpBvEncoder::enc_round_exponent(Fmt f, const Term_* nan, const Term_* sig, const Term_*& exp,
                                     const Term_*& inf, const Term_*& corr) {
  // Detects results of 2^(e-1) and above in the exponent (128 for binary32) and narrows exp to the
  // e bits that packing expects. With an exponent already e bits wide, that limit could not be
  // written as a signed number, so nothing is checked.
  const unsigned long we = width(exp);
  if (we == f.e) return;
  debug_track_term(exp, "exp_old_exp");
  const Term_* maxe = num(BVNumber::pow2(f.e - 1), we);
  debug_track_term(maxe, "exp_max_exp");
  const Term_* no = bit1(0);
  const Term_* yes = bit1(1);
  const Term_* zero = num(0, width(sig));
  // A zero significand is zero whatever exponent it carries, so it must not count as an overflow.
  const Term_* sig_nonzero = dst_->make_not(dst_->make_equal(sig, zero));
  const Term_* not_below = dst_->make_not(dst_->make_bv_slt(exp, maxe));
  const Term_* big = enc_make_term_ite(dst_->make_and(not_below, sig_nonzero), yes, no);
  debug_track_term(big, "exp_exponent_too_large");
  // This has to read inf before big is merged into it. An infinity that came from the operands
  // must stay infinite in every mode; only an overflow of a finite result may be pulled back to
  // the largest finite value, so corr is cleared in all other cases.
  if (corr != nullptr) {
    const Term_* finite_big = dst_->make_bv_and(dst_->make_bv_not(inf), big);
    const Term_* not_nan = dst_->make_bv_not(nan);
    corr = enc_make_ite(dst_->make_bv_and(not_nan, finite_big), corr, no);
    debug_track_term(corr, "exp_out_correction_bit");
  }
  inf = dst_->make_bv_or(inf, big);
  exp = dst_->make_bv_extract(f.e - 1, 0, exp);
  debug_track_term(exp, "exp_round_exp");
}

const Term_* FpBvEncoder::enc_pack_and_bias(Fmt f, const Term_* nan, const Term_* inf,
                                            const Term_* sign, const Term_* exp, const Term_* sig,
                                            const Term_* corr) {
  // The addition is modulo 2^e. For an exponent in range it gives the stored field, with 0 for the
  // -bias that marks a subnormal.
  const Term_* biased = dst_->make_bv_add(exp, num(bias_of(f.e), f.e));
  debug_track_term(biased, "biased_exp");
  debug_track_term(sig, "pack_input_mant");
  debug_track_term(nan, "pack_nan");
  debug_track_term(inf, "pack_inf");
  const Term_* hb = bit(sig, f.m);
  // A clear hidden bit means zero or a subnormal, and both need an all-zero exponent field
  // whatever exp says.
  const Term_* dmask = sext(f.e - 1, dst_->make_bv_not(hb));
  debug_track_term(dmask, "pack_denormal");
  const Term_* l = dst_->make_bv_and(dst_->make_bv_not(dmask), biased);
  const Term_* zero_e = num(0, f.e);
  // A subnormal rounded up to the smallest normal arrives with a set hidden bit and field 0.
  // Turning on the lowest field bit makes the field 1, which is the right exponent for it.
  const Term_* carry = dst_->make_bv_and(dst_->make_bv_comp(l, zero_e), hb);
  const Term_* low = dst_->make_bv_or(bit(l, 0), carry);
  const Term_* ef = dst_->make_bv_concat(dst_->make_bv_extract(f.e - 1, 1, l), low);
  const Term_* no = bit1(0);
  const Term_* yes = bit1(1);
  // NaN forces the sign to 1, the exponent to all ones and the fraction to 0...01; infinity forces
  // the exponent to ones and the fraction to zero. nan takes precedence throughout, so callers may
  // pass inf set together with nan.
  const Term_* sgn = enc_make_ite(dst_->make_bv_or(nan, sign), yes, no);
  debug_track_term(sgn, "pack_res_sign");
  const Term_* special = dst_->make_bv_or(nan, inf);
  const Term_* lsb = bit(sig, 0);
  const Term_* low_bit = dst_->make_bv_or(nan, dst_->make_bv_and(dst_->make_bv_not(inf), lsb));
  const Term_* upper = dst_->make_bv_extract(f.m - 1, 1, sig);
  // The fraction is built as m - 1 upper bits and one low bit because NaN and infinity differ only
  // in the low one. The extension count and the extract above assume m of at least 2.
  const Term_* keep = sext(f.m - 2, dst_->make_bv_not(special));
  const Term_* fr = dst_->make_bv_concat(dst_->make_bv_and(keep, upper), low_bit);
  debug_track_term(fr, "pack_res_mant");
  const Term_* ex = dst_->make_bv_or(sext(f.e - 1, special), ef);
  debug_track_term(ex, "pack_res_exp");
  const Term_* body = dst_->make_bv_concat(ex, fr);
  // The infinity pattern less one is the largest finite value: in binary32, 0x7F800000 - 1 is
  // 0x7F7FFFFF. The sign is attached afterwards, so the borrow cannot reach it and both signs are
  // handled alike. A constant zero corr builds no subtraction.
  if (corr != nullptr && corr != bit1(0))
    body = dst_->make_bv_sub(body, zext(f.e + f.m - 1, corr));
  return dst_->make_bv_concat(sgn, body);
}

// ---- Addition, subtraction, multiplication ----------------------------------------------

const Term_* FpBvEncoder::enc_add_sub_res_zero_sign(const Term_* rm, Fmt f, bool is_sub,
                                                    const Term_* x, const Term_* y) {
  // Gives the sign bit to use if the sum turns out to be zero. For a subtraction y must still have
  // its original sign, because that case is covered here by swapping "same sign" for "different
  // sign".
  const unsigned long p = f.e + f.m;
  const Term_* zero = num(0, p);
  const Term_* zx = dst_->make_bv_comp(dst_->make_bv_extract(p - 1, 0, x), zero);
  const Term_* zy = dst_->make_bv_comp(dst_->make_bv_extract(p - 1, 0, y), zero);
  const Term_* both = dst_->make_bv_and(zx, zy);
  const Term_* rtn = dst_->make_bv_comp(rm, rounding_[3]);
  const Term_* no = bit1(0);
  const Term_* xpos = dst_->make_bv_comp(bit(x, p), no);
  const Term_* ys = bit(y, p);
  const Term_* same = dst_->make_bv_comp(bit(x, p), ys);
  const Term_* nxpos = dst_->make_bv_not(xpos);
  // When both operands are zeros, rounding toward negative gives +0 only if both effective signs
  // are plus, and the other modes give -0 only if both are minus. So (+0) + (-0) is -0 toward
  // negative and +0 otherwise.
  const Term_* pos;
  if (!is_sub) {
    const Term_* neg_pos = dst_->make_bv_not(dst_->make_bv_and(nxpos, same));
    pos = enc_make_ite(rtn, dst_->make_bv_and(xpos, same), neg_pos);
  } else {
    const Term_* differ = dst_->make_bv_not(same);
    const Term_* neg_pos = dst_->make_bv_not(dst_->make_bv_and(nxpos, differ));
    pos = enc_make_ite(rtn, dst_->make_bv_and(xpos, differ), neg_pos);
  }
  // Nonzero operands that cancel give +0, except toward negative, where they give -0. pos and its
  // alternative mean "positive", hence the final negation into a sign bit.
  return dst_->make_bv_not(enc_make_ite(both, pos, dst_->make_bv_not(rtn)));
}

// arg looks the children up in the cache without a check, so the mode and both operands must have
// been encoded before the rule runs. Exponents come back on e bits and significands on m + 1.
FpBvEncoder::Operands FpBvEncoder::unpack_operands(const Term_* t) {
  Operands o;
  o.f = format_of(t);
  o.rm = arg(t, 0);
  o.x = arg(t, 1);
  o.y = arg(t, 2);
  o.ex = enc_get_exponent(o.x, o.f, true);
  o.ey = enc_get_exponent(o.y, o.f, true);
  o.mx = enc_get_mantissa(o.x, o.f, true);
  o.my = enc_get_mantissa(o.y, o.f, true);
  return o;
}

const Term_* FpBvEncoder::enc_add_sub(const Term_* t, bool is_sub) {
  const Operands o = unpack_operands(t);
  const Fmt f = o.f;
  const unsigned long e = f.e, m = f.m, p = e + m;
  const Term_* rm = o.rm;
  const Term_* x = o.x;
  const Term_* y = o.y;
  debug_track_term(rm, "add_sub_arg0");
  debug_track_term(x, "add_sub_arg1");
  debug_track_term(y, "add_sub_arg2");
  if (debug_) {
    // The exponent fields exist only for the names; debug off makes no term.
    const Term_* field_x = enc_get_exponent(x, f, false);
    debug_track_term(field_x, "add_exp1_biased");
    const Term_* field_y = enc_get_exponent(y, f, false);
    debug_track_term(field_y, "add_exp2_biased");
  }
  // Must come before the flip of y just below, since it does its own sign reasoning for
  // subtraction.
  const Term_* zs = enc_add_sub_res_zero_sign(rm, f, is_sub, x, y);
  // The exponent and significand do not depend on the sign: flipping it
  // after unpacking gives the subtraction.
  if (is_sub) {
    const Term_* magnitude = dst_->make_bv_extract(p - 1, 0, y);
    y = dst_->make_bv_concat(dst_->make_bv_not(bit(y, p)), magnitude);
  }
  const Term_* ex = o.ex;
  const Term_* ey = o.ey;
  const Term_* sx = bit(x, p);
  const Term_* sy = bit(y, p);
  const Term_* mx = o.mx;
  const Term_* my = o.my;
  const Term_* same = dst_->make_bv_comp(sx, sy);
  debug_track_term(ex, "add_exp1");
  debug_track_term(ey, "add_exp2");
  debug_track_term(mx, "add_mant1");
  debug_track_term(my, "add_mant2");
  debug_track_term(same, "add_samesign");
  // Orders the operands by exponent only. With equal exponents the second significand may be the
  // larger, so the difference below can come out negative.
  const Term_* xbig = dst_->make_bv_sle(ey, ex);
  const Term_* emax = enc_make_term_ite(xbig, ex, ey);
  debug_track_term(emax, "add_exp_bigger");
  // Read as unsigned, the e-bit difference is exact for finite operands even where it would
  // overflow as a signed number.
  const Term_* diff = dst_->make_bv_sub(ex, ey);
  const Term_* dist = enc_make_term_ite(xbig, diff, dst_->make_bv_neg(diff));
  const Term_* big = enc_make_term_ite(xbig, mx, my);
  const Term_* small = enc_make_term_ite(xbig, my, mx);
  // The larger operand gets three zero bits below, the smaller one two, with its sticky bit as the
  // third, so both end on m + 4 bits with matching weights.
  const Term_* bigx = dst_->make_bv_concat(big, num(0, 3));
  const Term_* smallx = dst_->make_bv_concat(small, num(0, 2));
  // The distance, an unsigned e-bit number, capped at m + 3 on the wider of
  // its own width and the significand's, then held on m + 1 bits.
  const unsigned long wd = std::max(e, m + 1);
  const Term_* dz = zext(wd - e, dist);
  // At distance m + 3 the smaller operand with its two extra bits is shifted out completely, so a
  // larger distance changes nothing and the cap is exact.
  const Term_* cap_wide = num(static_cast<long>(m + 3), wd);
  const Term_* capped = enc_make_term_ite(dst_->make_bv_ult(dz, cap_wide), dz, cap_wide);
  const Term_* cap = num(static_cast<long>(m + 3), m + 1);
  const Term_* d = wd == m + 1 ? capped : dst_->make_bv_extract(m, 0, capped);
  debug_track_term(d, "add_distance");
  const Term_* zero_m = num(0, m + 1);
  // Recovers the bits that the right shift drops. With m = 3 and d = 4, small followed by 00 keeps
  // the top two bits of small, and small << (6 - 4) on 4 bits keeps precisely the other two. For d
  // up to 2 the left shift clears everything, as only padding zeros were dropped.
  const Term_* lost = dst_->make_bv_lshl(small, dst_->make_bv_sub(cap, d));
  const Term_* sticky = dst_->make_bv_not(dst_->make_bv_comp(lost, zero_m));
  debug_track_term(sticky, "add_sticky_bit");
  const Term_* aligned = dst_->make_bv_concat(dst_->make_bv_lshr(smallx, zext(2, d)), sticky);
  // Two more bits on top: one for the carry of the sum, one for the sign of the difference. A sum
  // cannot reach bit m + 5, so that bit is set only by a negative difference, which is then
  // negated and flips the result sign.
  const Term_* A = zext(2, bigx);
  debug_track_term(A, "add_mant1_ext");
  const Term_* B = zext(2, aligned);
  debug_track_term(B, "add_mant2_ext");
  const Term_* difference = dst_->make_bv_sub(A, B);
  const Term_* total = dst_->make_bv_add(A, B);
  const Term_* res = enc_make_term_ite(enc_bvbool(same), total, difference);
  debug_track_term(res, "add_addres");
  const Term_* rs = bit(res, m + 5);
  debug_track_term(rs, "add_mant_res_sign");
  const Term_* negated = dst_->make_bv_neg(res);
  const Term_* mag = enc_make_term_ite(dst_->make_equal(rs, bit1(0)), res, negated);
  debug_track_term(mag, "add_mant_res");
  // The leading bit of the larger operand sits at position m + 3 of the sum, and the top bit at m
  // + 5, so the top bit weighs 2^(emax + 2).
  const Term_* two = num(2, e + 1);
  const Term_* rexp = dst_->make_bv_add(sext(1, emax), two);
  debug_track_term(rexp, "add_res_exp");
  const Term_* ix = enc_is_inf(x, f);
  const Term_* iy = enc_is_inf(y, f);
  const Term_* ny = enc_is_nan(y, f);
  const Term_* nx = enc_is_nan(x, f);
  const Term_* either_nan = dst_->make_bv_or(nx, ny);
  const Term_* opposite_infs = dst_->make_bv_and(ix, dst_->make_bv_and(iy, dst_->make_bv_not(same)));
  const Term_* nan = dst_->make_bv_or(opposite_infs, either_nan);
  const Term_* either_inf = dst_->make_bv_or(ix, iy);
  const Term_* inf = dst_->make_bv_and(dst_->make_bv_not(nan), either_inf);
  debug_track_term(nan, "add_nan");
  debug_track_term(inf, "add_inf");
  const Term_* s1 = enc_make_term_ite(xbig, sx, sy);
  const Term_* rsign = dst_->make_bv_xor(s1, rs);
  debug_track_term(rsign, "add_add_sub_sign");
  // Infinite operands have meaningless significands here, so the sign is taken from the infinity
  // itself. If both are infinite with different signs the result is NaN and this sign is
  // overridden when packing.
  const Term_* sign = enc_make_ite(inf, enc_make_ite(ix, sx, sy), rsign);
  const Term_* r = enc_do_rounding(rm, f, nan, inf, sign, rexp, mag, 0, false);
  const Term_* zero_p = num(0, p);
  const Term_* absres = dst_->make_bv_extract(p - 1, 0, r);
  debug_track_term(absres, "add_absres");
  // A zero result can only be an exact one: any nonzero sum of two values of the format is a
  // multiple of the smallest subnormal and cannot round to zero. The pipeline's sign is therefore
  // replaced by zs in this case alone.
  const Term_* z = dst_->make_equal(absres, zero_p);
  const Term_* signed_zero = dst_->make_bv_concat(zs, num(0, p));
  const Term_* result = enc_make_term_cond({z, dst_->true_term}, {signed_zero, r});
  debug_track_term(result, "add_sub_result");
  return result;
}

const Term_* FpBvEncoder::encode_mul(const Term_* t) {
  const Operands o = unpack_operands(t);
  const Fmt f = o.f;
  const unsigned long e = f.e, m = f.m, p = e + m;
  const Term_* x = o.x;
  const Term_* y = o.y;
  debug_track_term(o.rm, "mul_arg0");
  debug_track_term(x, "mul_arg1");
  debug_track_term(y, "mul_arg2");
  debug_track_term(o.ex, "mul_exp1");
  debug_track_term(o.ey, "mul_exp2");
  debug_track_term(o.mx, "mul_mant1");
  debug_track_term(o.my, "mul_mant2");
  // Both significands are widened to 2m + 2 bits first, so the product is exact and the pipeline
  // does the only rounding.
  const Term_* my = zext(m + 1, o.my);
  const Term_* prod = dst_->make_bv_mul(zext(m + 1, o.mx), my);
  debug_track_term(prod, "mul_mant");
  // The top bit of the product weighs twice the product of the leading units, hence the + 1. For
  // 1.5 * 1.5 = 2.25 that bit is set; for 1.0 * 1.0 it is clear and normalisation lowers the
  // exponent again. Two extra exponent bits hold the sum of two e-bit exponents and this one.
  const Term_* one = num(1, e + 2);
  const Term_* ey = sext(2, o.ey);
  const Term_* ex = sext(2, o.ex);
  const Term_* pexp = dst_->make_bv_add(dst_->make_bv_add(ex, ey), one);
  debug_track_term(pexp, "mul_exp");
  const Term_* sy = bit(y, p);
  const Term_* sx = bit(x, p);
  debug_track_term(sx, "mul_sign1");
  debug_track_term(sy, "mul_sign2");
  const Term_* sign = dst_->make_bv_not(dst_->make_bv_comp(sx, sy));
  const Term_* ix = enc_is_inf(x, f);
  debug_track_term(ix, "mul_inf1");
  const Term_* iy = enc_is_inf(y, f);
  debug_track_term(iy, "mul_inf2");
  const Term_* zx = enc_is_zero(x, f);
  debug_track_term(zx, "mul_zero1");
  const Term_* zy = enc_is_zero(y, f);
  debug_track_term(zy, "mul_zero2");
  // inf is not cleared for the invalid case infinity times zero, as packing lets nan win. Zero
  // products need no special case either: the significand is zero and the sign is already the
  // exclusive or of the operand signs.
  const Term_* inf = dst_->make_bv_or(ix, iy);
  const Term_* inf_zero = dst_->make_bv_and(ix, zy);
  const Term_* zero_inf = dst_->make_bv_and(zx, iy);
  const Term_* invalid = dst_->make_bv_or(zero_inf, inf_zero);
  const Term_* ny = enc_is_nan(y, f);
  debug_track_term(ny, "mul_nan2");
  const Term_* rest = dst_->make_bv_or(ny, invalid);
  const Term_* nx = enc_is_nan(x, f);
  debug_track_term(nx, "mul_nan1");
  const Term_* nan = dst_->make_bv_or(nx, rest);
  const Term_* result = enc_do_rounding(o.rm, f, nan, inf, sign, pexp, prod, 0, false);
  debug_track_term(result, "mul_result");
  return result;
}

}  // namespace fp
}  // namespace zelk

namespace zelk {
namespace fp {

// ---- Division, square root, conversions ------------------------------------------------

// The quotient of the significands with m + 4 extra bits and a sticky bit
// for the remainder; subnormal operands are normalised first, so the
// quotient has at most one leading zero.
const Term_* FpBvEncoder::encode_div(const Term_* t) {
  Operands o = unpack_operands(t);
  const Fmt f = o.f;
  const unsigned long m = f.m, p = f.e + f.m;
  const Term_* sx = bit(o.x, p);
  const Term_* sy = bit(o.y, p);
  const Term_* ix = enc_is_inf(o.x, f);
  const Term_* iy = enc_is_inf(o.y, f);
  const Term_* nx = enc_is_nan(o.x, f);
  const Term_* ny = enc_is_nan(o.y, f);
  const Term_* zx = enc_is_zero(o.x, f);
  const Term_* zy = enc_is_zero(o.y, f);
  debug_track_term(o.rm, "div_arg0");
  debug_track_term(o.x, "div_arg1");
  debug_track_term(o.y, "div_arg2");
  debug_track_term(o.ex, "div_exp1");
  debug_track_term(o.ey, "div_exp2");
  debug_track_term(sx, "div_sign1");
  debug_track_term(sy, "div_sign2");
  debug_track_term(o.mx, "div_mant1");
  debug_track_term(o.my, "div_mant2");
  debug_track_term(ix, "div_inf1");
  debug_track_term(iy, "div_inf2");
  debug_track_term(nx, "div_nan1");
  debug_track_term(ny, "div_nan2");
  debug_track_term(zx, "div_zero1");
  debug_track_term(zy, "div_zero2");
  // Normalised, a subnormal's exponent reaches 1 - bias - m, and the
  // difference of two exponents twice the bias plus m: two bits more than
  // the field hold both while m is at most 2^e, a wider one beyond.
  const unsigned long wide = std::max(f.e + 2, span_width(plus(BVNumber::pow2(f.e), m)));
  const Term_* ex = sext(wide - f.e, o.ex);
  const Term_* ey = sext(wide - f.e, o.ey);
  debug_track_term(ex, "div_exp1_ext");
  debug_track_term(ey, "div_exp2_ext");
  const Term_* mx = o.mx;
  const Term_* my = o.my;
  enc_normalization_shift(f, ex, mx, 0, false);
  enc_normalization_shift(f, ey, my, 0, false);
  debug_track_term(ex, "div_exp1_norm");
  debug_track_term(ey, "div_exp2_norm");
  debug_track_term(mx, "div_mant1_norm");
  debug_track_term(my, "div_mant2_norm");
  // With both significands in [2^m, 2^(m+1)) their ratio lies strictly between 1/2 and 2, so the
  // quotient fits m + 5 bits and its top bit weighs 2^(ex - ey). Either that bit or the next one
  // is set, which is what the n = 2 passed to the pipeline relies on.
  const Term_* numer = dst_->make_bv_concat(mx, num(0, m + 4));
  debug_track_term(numer, "div_mant1_pad");
  const Term_* denom = zext(m + 4, my);
  debug_track_term(denom, "div_mant2_pad");
  const Term_* q = dst_->make_bv_udiv(numer, denom);
  debug_track_term(q, "div_div");
  const Term_* r = dst_->make_bv_urem(numer, denom);
  debug_track_term(r, "div_rem");
  // Any nonzero remainder means that the quotient is inexact. One sticky bit below it is enough
  // for the rounding modes to see that.
  const Term_* remainder_bit = dst_->make_bv_not(dst_->make_bv_comp(r, num(0, 2 * m + 5)));
  const Term_* quo = dst_->make_bv_concat(dst_->make_bv_extract(m + 4, 0, q), remainder_bit);
  debug_track_term(quo, "div_mant");
  const Term_* qexp = dst_->make_bv_sub(ex, ey);
  debug_track_term(qexp, "div_exp");
  const Term_* sign = dst_->make_bv_not(dst_->make_bv_comp(sx, sy));
  debug_track_term(sign, "div_sign");
  const Term_* both_inf = dst_->make_bv_and(ix, iy);
  const Term_* both_zero = dst_->make_bv_and(zx, zy);
  const Term_* nan =
      dst_->make_bv_or(nx, dst_->make_bv_or(ny, dst_->make_bv_or(both_zero, both_inf)));
  // A NaN switches off inf and the zero case, so the packed canonical NaN passes through the
  // masking at the end unchanged.
  const Term_* ok = dst_->make_bv_not(nan);
  const Term_* inf = dst_->make_bv_and(
      ok, dst_->make_bv_or(dst_->make_bv_and(dst_->make_bv_not(zx), zy), ix));
  debug_track_term(nan, "div_nan");
  debug_track_term(inf, "div_inf");
  const Term_* r0 = enc_do_rounding(o.rm, f, nan, inf, sign, qexp, quo, 2, false);
  // Zero over nonzero and finite over infinity are forced to a zero pattern, because an infinite
  // divisor has no meaningful significand to divide by. In the other non-NaN cases the or with
  // signed_zero only repeats the sign that r0 already has.
  const Term_* zero_by_finite = dst_->make_bv_and(zx, dst_->make_bv_not(zy));
  const Term_* finite_by_inf = dst_->make_bv_and(dst_->make_bv_not(inf), iy);
  const Term_* zero =
      dst_->make_bv_and(ok, dst_->make_bv_or(finite_by_inf, zero_by_finite));
  debug_track_term(zero, "div_zero_cond");
  const Term_* zero_pattern = num(0, p);
  const Term_* signed_zero = dst_->make_bv_concat(dst_->make_bv_and(ok, sign), zero_pattern);
  const Term_* kept = dst_->make_bv_and(sext(p, dst_->make_bv_not(zero)), r0);
  const Term_* result = dst_->make_bv_or(kept, signed_zero);
  debug_track_term(result, "div_result");
  return result;
}

// The restoring digit-by-digit square root, unrolled over m + 2 digits.
const Term_* FpBvEncoder::encode_sqrt(const Term_* t) {
  const Fmt f = format_of(t);
  const unsigned long e = f.e, m = f.m, p = e + m;
  const Term_* rm = arg(t, 0);
  const Term_* x = arg(t, 1);
  const Term_* sx = bit(x, p);
  const Term_* ix = enc_is_inf(x, f);
  const Term_* nx = enc_is_nan(x, f);
  const Term_* zx = enc_is_zero(x, f);
  const Term_* ex_field = enc_get_exponent(x, f, true);
  // Normalised, a subnormal's exponent reaches 1 - bias - m: two bits more
  // than the field hold it while m is small beside 2^e, a wider one beyond.
  const unsigned long we = std::max(e + 2, span_width(plus(BVNumber::pow2(e - 1), m + 2)));
  const Term_* ex = sext(we - e, ex_field);
  const Term_* mx = enc_get_mantissa(x, f, true);
  debug_track_term(rm, "sqrt_arg0");
  debug_track_term(x, "sqrt_arg1");
  debug_track_term(ex_field, "sqrt_exp");
  debug_track_term(sx, "sqrt_sign");
  debug_track_term(mx, "sqrt_mant");
  debug_track_term(ix, "sqrt_inf");
  debug_track_term(nx, "sqrt_nan");
  debug_track_term(zx, "sqrt_zero");
  enc_normalization_shift(f, ex, mx, 0, false);
  debug_track_term(ex, "sqrt_exp_norm");
  debug_track_term(mx, "sqrt_mant_norm");
  // The exponent has to be even to be halved. An odd one gives one unit to the significand, which
  // then stands for a radicand in [1, 4): exponent -3 becomes -4, halves to -2, and the
  // significand doubles. The division is exact, so its rounding direction does not matter.
  const Term_* odd = bit(ex, 0);
  debug_track_term(odd, "sqrt_exp_odd_bit");
  const Term_* two = num(2, we);
  const Term_* even = dst_->make_bv_sub(ex, zext(we - 1, odd));
  const Term_* half = dst_->make_bv_sdiv(even, two);
  debug_track_term(half, "sqrt_exp_divided");
  const Term_* shift = zext(m + 4, odd);
  const Term_* v = dst_->make_bv_lshl(zext(4, mx), shift);
  debug_track_term(v, "sqrt_mant_shifted");
  const unsigned long T = m + 5;
  // q starts as the root's leading digit 1, scaled by 2^(m + 2), and r as the radicand less 1 on
  // the same scale. The radicand is at least 1, so r is not negative.
  const Term_* q = dst_->make_bv_number(BVNumber::pow2(m + 2), T);
  const Term_* r = dst_->make_bv_sub(dst_->make_bv_lshl(v, num(2, T)), q);
  debug_track_term(q, "sqrt_q0");
  debug_track_term(r, "sqrt_r0");
  // Each round tries the digit b: (q + b)^2 stays within the radicand exactly when 2r - (2q + b)
  // is not negative. For radicand 2, in units of 2^(m + 2), r = 1; b = 1/2 gives 2 - 2.5, so the
  // digit is 0 and r = 2; b = 1/4 gives 4 - 2.25 = 1.75, so q = 1.25.
  for (unsigned long k = m + 2; k-- > 0;) {
    const Term_* b = dst_->make_bv_number(BVNumber::pow2(k), T);
    const Term_* r2 = dst_->make_bv_add(r, r);
    debug_track_term(r2, "sqrt_ri");
    const Term_* q2 = dst_->make_bv_add(q, q);
    debug_track_term(q2, "sqrt_qi");
    const Term_* d = dst_->make_bv_sub(r2, dst_->make_bv_add(q2, b));
    debug_track_term(d, "sqrt_t");
    // A kept remainder stays below 2^(m + 4), so this top bit is purely the sign of d.
    const Term_* d_top = bit(d, m + 4);
    debug_track_term(d_top, "sqrt_t_neg");
    const Term_* neg = sext(m + 4, d_top);
    q = enc_make_ite(neg, q, dst_->make_bv_add(q, b));
    debug_track_term(q, "sqrt_q_new");
    r = enc_make_ite(neg, r2, d);
    debug_track_term(r, "sqrt_r_new");
  }
  debug_track_term(q, "sqrt_q_end");
  debug_track_term(r, "sqrt_r_end");
  // A nonzero final remainder means that the root is inexact and is recorded as the sticky bit.
  const Term_* root =
      dst_->make_bv_concat(q, dst_->make_bv_not(dst_->make_bv_comp(r, num(0, T))));
  debug_track_term(root, "sqrt_mant_result");
  const Term_* one = num(1, we);
  // The leading one of q is at bit m + 2, which is bit m + 3 of the (m + 6)-bit root. The top bit
  // is two places higher, so the exponent is half + 2, written here as + 3 - 1.
  const Term_* raised = dst_->make_bv_add(half, num(3, we));
  const Term_* rexp = dst_->make_bv_sub(raised, one);
  debug_track_term(rexp, "sqrt_exp_result");
  const Term_* nan = dst_->make_bv_or(nx, sx);
  const Term_* inf = dst_->make_bv_and(ix, dst_->make_bv_not(sx));
  const Term_* r0 = enc_do_rounding(rm, f, nan, inf, sx, rexp, root, 0, false);
  // Both zeros are their own root. This selection must follow the rounding, since nan is also set
  // for -0.
  const Term_* result = enc_make_ite(sext(p, zx), x, r0);
  debug_track_term(result, "sqrt_result");
  return result;
}

const Term_* FpBvEncoder::encode_cast(const Term_* t) {
  // The formats come from the operator's symbol, as a conversion has one for the source and one
  // for the target. Equal formats return the operand's encoding itself, without consulting the
  // mode.
  unsigned long e1 = 0, m1 = 0, e2 = 0, m2 = 0;
  src_->is_fp_cast(t->get_symbol(), &e1, &m1, &e2, &m2);
  const Fmt from{e1, m1}, to{e2, m2};
  const Term_* x = arg(t, 1);
  debug_track_term(arg(t, 0), "cast_arg0");
  debug_track_term(x, "cast_arg1");
  if (e1 == e2 && m1 == m2) {
    debug_track_term(x, "cast_result");
    return x;
  }
  const Term_* ex = enc_get_exponent(x, from, true);
  debug_track_term(ex, "cast_exp1");
  const Term_* sign = bit(x, e1 + m1);
  debug_track_term(sign, "cast_sign1");
  const Term_* mx = enc_get_mantissa(x, from, true);
  debug_track_term(mx, "cast_mant1");
  const Term_* inf = enc_is_inf(x, from);
  debug_track_term(inf, "cast_inf1");
  const Term_* nan = enc_is_nan(x, from);
  debug_track_term(nan, "cast_nan1");
  // Widening is exact and packs directly when every value of the source,
  // its subnormals normalised, is a normal value of the target (or the
  // exponent ranges are the same); a target whose exponent range gains less
  // than the source's significand width holds some of them only as
  // subnormals, which the rounding pipeline places (exactly).
  const bool all_normal =
      e2 == e1 || !(BVNumber::pow2(e2 - 1) < plus(BVNumber::pow2(e1 - 1), m1));
  if (e2 >= e1 && m2 >= m1 && all_normal) {
    if (m2 > m1) mx = dst_->make_bv_concat(mx, num(0, m2 - m1));
    debug_track_term(mx, "cast_mant_padded");
    // With a larger exponent field, source subnormals must be normalised to gain a hidden bit.
    // With equal exponent fields they stay subnormal and pack as they are.
    if (e2 != e1) {
      ex = sext(e2 - e1, ex);
      debug_track_term(ex, "cast_exp_padded");
      enc_normalization_shift(to, ex, mx, 0, false);
    }
    const Term_* widened = enc_pack_and_bias(to, nan, inf, sign, ex, mx, nullptr);
    debug_track_term(widened, "cast_result");
    return widened;
  }
  // Two guard bits below the target significand at least, so that a value
  // shifted into the subnormal range of the target still rounds by its
  // round and sticky bits instead of being cut.
  if (m1 + 1 < m2 + 3) mx = dst_->make_bv_concat(mx, num(0, m2 + 3 - (m1 + 1)));
  debug_track_term(mx, "cast_mant_padded");
  const Term_* rounded = enc_do_rounding(arg(t, 0), to, nan, inf, sign, ex, mx, 0, true);
  debug_track_term(rounded, "cast_result");
  return rounded;
}

// The bit-vector read as a significand whose top bit weighs 2^(w-1).
const Term_* FpBvEncoder::enc_from_bv(const Term_* t, bool is_signed) {
  const Fmt f = format_of(t);
  const Term_* b = arg(t, 1);
  const unsigned long w = width(b);
  // One bit above the digits of w - 1 keeps this exponent positive as a signed number: w = 8 gives
  // exponent 7 on 4 bits.
  const unsigned long c = w - 1 < 2 ? 2 : digits(w - 1) + 1;
  const Term_* E = num(static_cast<long>(w - 1), c);
  if (!is_signed) return enc_do_rounding(arg(t, 0), f, bit1(0), bit1(0), bit1(0), E, b, 0, false);
  const Term_* s = bit(b, w - 1);
  // The most negative value is its own negation, which is right once read as unsigned: 1000 on 4
  // bits stands for -8 and its magnitude pattern 1000 is 8. Zero has a clear sign bit and so
  // becomes +0.
  const Term_* negated = dst_->make_bv_neg(b);
  const Term_* mag = enc_make_term_ite(dst_->make_equal(s, bit1(0)), b, negated);
  return enc_do_rounding(arg(t, 0), f, bit1(0), bit1(0), s, E, mag, 0, false);
}

}  // namespace fp
}  // namespace zelk

namespace zelk {
namespace fp {

// The significand keeps its m + 1 bits: the bits below the integer unit
// are cleared (truncation) or the truncation is raised by one unit, by the
// rounding mode; a value below one that rounds up becomes 1.0.
const Term_* FpBvEncoder::encode_round_to_int(const Term_* t) {
  const Fmt f = format_of(t);
  const unsigned long e = f.e, m = f.m, p = e + m;
  const Term_* rm = arg(t, 0);
  const Term_* x = arg(t, 1);
  const Term_* ex = enc_get_exponent(x, f, true);
  const Term_* sx = bit(x, p);
  const Term_* mx = enc_get_mantissa(x, f, true);
  const Term_* inf = enc_is_inf(x, f);
  const Term_* nan = enc_is_nan(x, f);
  debug_track_term(rm, "round_to_int_arg0");
  debug_track_term(x, "round_to_int_arg1");
  debug_track_term(ex, "round_to_int_exp1");
  debug_track_term(sx, "round_to_int_sign1");
  debug_track_term(mx, "round_to_int_mant1");
  debug_track_term(inf, "round_to_int_inf1");
  debug_track_term(nan, "round_to_int_nan1");
  // The distance m - ex reaches m + bias - 1 for the smallest exponent: on
  // m + 1 bits while 2^m exceeds that, on a wider word beyond (an exponent
  // as wide as the significand plus one), where it is then clamped to m + 1
  // (no integer unit among the significand's bits) for the shifts below.
  const unsigned long wd = std::max(m + 1, span_width(plus(bias_of(e), m)));
  const Term_* wide = sext(wd - e, ex);
  // The index, within the significand, of the bit that weighs 1. A negative distance means that x
  // has no fraction bits, and zm then keeps mx whole.
  const Term_* dist = dst_->make_bv_sub(num(static_cast<long>(m), wd), wide);
  debug_track_term(dist, "round_to_int_distance");
  const Term_* negd = bit(dist, wd - 1);
  debug_track_term(negd, "round_to_int_neg_distance");
  if (wd > m + 1) {
    const Term_* far = dst_->make_bv_slt(num(static_cast<long>(m), wd), dist);
    dist = enc_make_term_ite(far, num(static_cast<long>(m + 1), m + 1),
                             dst_->make_bv_extract(m, 0, dist));
  }
  const Term_* one = num(1, m + 1);
  // For |x| < 1 the unit is shifted out and becomes 0, and the mask, 0 - 1, becomes all ones, so
  // the truncation is 0 without a separate case.
  const Term_* unit = dst_->make_bv_lshl(one, dist);
  debug_track_term(unit, "round_to_int_one");
  const Term_* mask = dst_->make_bv_sub(unit, one);
  debug_track_term(mask, "round_to_int_mask");
  const Term_* cut = dst_->make_bv_and(mx, dst_->make_bv_not(mask));
  const Term_* zm = enc_make_term_ite(enc_bvbool(negd), mx, cut);
  debug_track_term(zm, "round_to_int_zmant");
  // Clear when x is already integral. It guards the selected significand and both exponent changes
  // below, so whatever unit and up contain for large exponents has no effect.
  const Term_* need = dst_->make_bv_not(dst_->make_bv_comp(mx, zm));
  debug_track_term(need, "round_to_int_need_rounding");
  const Term_* wide_unit = zext(1, unit);
  // Take m = 3 and 3.5, significand 1110 with exponent 1: the unit is 0100, the truncation 1100,
  // and adding the unit gives 10000. That overflow is replaced by 1000, and the exponent goes to
  // 2, giving 4.0.
  const Term_* up = dst_->make_bv_add(zext(1, zm), wide_unit);
  const Term_* ovf = bit(up, m + 1);
  debug_track_term(ovf, "round_to_int_zmant_1_overflow");
  const Term_* big = dst_->make_bv_number(BVNumber::pow2(m), m + 1);
  const Term_* tiny = dst_->make_bv_comp(unit, num(0, m + 1));
  debug_track_term(tiny, "round_to_int_mant_too_small");
  const Term_* rounded = dst_->make_bv_extract(m, 0, up);
  const Term_* zm1 = enc_make_ite(sext(m, ovf), big, rounded);
  zm1 = enc_make_ite(sext(m, tiny), big, zm1);
  debug_track_term(zm1, "round_to_int_zmant_1");
  const Term_* wide_zm = zext(1, zm);
  const Term_* down = dst_->make_bv_sub(zext(1, mx), wide_zm);
  debug_track_term(down, "round_to_int_dist_down");
  const Term_* upd = dst_->make_bv_sub(up, zext(1, mx));
  debug_track_term(upd, "round_to_int_dist_up");
  // For 2.5, significand 1010 with exponent 1, the truncation is 1000 and the raised value 1100:
  // both are 0010 away, a tie. The unit bit of 1000 is clear, so the even value 2 is kept.
  const Term_* tie = dst_->make_equal(down, upd);
  debug_track_term(tie, "round_to_int_tie");
  const Term_* nearer = dst_->make_bv_ult(upd, down);
  debug_track_term(nearer, "round_to_int_nearest_up");
  const Term_* zero_m = num(0, m + 1);
  const Term_* even = dst_->make_equal(dst_->make_bv_and(zm, unit), zero_m);
  debug_track_term(even, "round_to_int_zmant_even");
  // |x| <= 1/2: an exponent below -1, or exactly 1/2.
  const Term_* minus1 = num(-1, e);
  const Term_* is_half = dst_->make_equal(mx, big);
  const Term_* exp_minus1 = dst_->make_equal(ex, minus1);
  const Term_* at_half = dst_->make_and(exp_minus1, is_half);
  const Term_* le_half = dst_->make_or(dst_->make_bv_slt(ex, minus1), at_half);
  const Term_* tiny_b = enc_bvbool(tiny);
  const Term_* neg_b = enc_bvbool(sx);
  // The order matters: the first true condition wins, so the tie tests are reached only for |x| of
  // at least 1, where unit is nonzero. The two selections that use this list must stay parallel,
  // as rne_up says whether rne_sig took zm1.
  const std::vector<const Term_*> rne_conds = {dst_->make_and(tiny_b, le_half), tiny_b,
                                               dst_->make_and(tie, even), tie, nearer,
                                               dst_->true_term};
  const Term_* rne_sig = enc_make_term_cond(rne_conds, {zm, zm1, zm, zm1, zm1, zm});
  const Term_* rne_up =
      enc_make_term_cond(rne_conds, {bit1(0), bit1(1), bit1(0), bit1(1), bit1(1), bit1(0)});
  // Toward positive raises the magnitude of positive values and truncates negative ones; toward
  // negative does the reverse.
  const Term_* rtp_sig = enc_make_term_ite(neg_b, zm, zm1);
  const Term_* rtn_sig = enc_make_term_ite(neg_b, zm1, zm);
  const Term_* yes = bit1(1);
  const Term_* no = bit1(0);
  const Term_* rtp_up = enc_make_ite(sx, no, yes);
  const Term_* rtn_up = enc_make_ite(sx, yes, no);
  const std::vector<const Term_*> by_mode = {dst_->make_equal(rm, rounding_[0]),
                                             dst_->make_equal(rm, rounding_[1]),
                                             dst_->make_equal(rm, rounding_[2]), dst_->true_term};
  const Term_* sel = enc_make_term_cond(by_mode, {rne_sig, zm, rtp_sig, rtn_sig});
  const Term_* isup = enc_make_term_cond(by_mode, {rne_up, bit1(0), rtp_up, rtn_up});
  debug_track_term(isup, "round_to_int_is_rounding_up");
  const Term_* res = enc_make_term_ite(enc_bvbool(need), sel, mx);
  debug_track_term(res, "round_to_int_res_mant");
  const Term_* incr = dst_->make_bv_and(ovf, dst_->make_bv_and(need, isup));
  debug_track_term(incr, "round_to_int_exp_incr");
  const Term_* rexp = dst_->make_bv_add(ex, zext(e - 1, incr));
  const Term_* zero_e = num(0, e);
  // A value below one that was raised becomes 1.0, whose exponent is 0 whatever ex was. One
  // truncated to zero keeps its exponent, but its hidden bit is clear, so packing writes a zero
  // with the sign of x.
  const Term_* tiny_up = sext(e - 1, dst_->make_bv_and(tiny, dst_->make_bv_and(isup, need)));
  rexp = enc_make_ite(tiny_up, zero_e, rexp);
  const Term_* result = enc_pack_and_bias(f, nan, inf, sx, rexp, res, nullptr);
  debug_track_term(result, "round_to_int_result");
  return result;
}

}  // namespace fp
}  // namespace zelk
