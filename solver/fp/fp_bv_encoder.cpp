/*
 * Turns floating-point terms of one term manager into bit-vector and Boolean terms of the same or
 * a second manager, holding a value as its IEEE pattern with one NaN pattern. get_bv_encoding
 * walks a term bottom-up on an explicit stack, applies the rule stored for the operator's tag or
 * one chosen by sort, and caches each result for the rules above. Rules that introduce a constant
 * define it by side constraints, which the caller receives with the result and must assert, or the
 * constant stays free. A trail of cached terms lets the newest encodings be taken back.
 */
#include "solver/fp/fp_bv_encoder.hpp"

#include <algorithm>
#include <utility>

#include "solver/base/bvnumber.hpp"
#include "solver/base/logger.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {
namespace fp {

// With one manager, operators outside floating point get rules too, so a term that mixes them with
// floating-point parts is rebuilt as a whole.
FpBvEncoder::FpBvEncoder(TermManager* tm, Configuration::Theory::Fp* options)
    : src_(tm), dst_(tm), separate_(false), options_(options) {
  init(true);
}

// With two managers, only equality and the floating-point operators in kAlways have rules; a term
// under another operator is encoded by its sort alone.
FpBvEncoder::FpBvEncoder(TermManager* src, TermManager* dst, Configuration::Theory::Fp* options)
    : src_(src), dst_(dst), separate_(true), options_(options) {
  init(false);
}

FpBvEncoder::~FpBvEncoder() {
  if (owns_logger_) delete logger_;
}

// The encoder deletes only a logger it owns. One handed in here stays the caller's and must live
// as long as the encoder uses it.
void FpBvEncoder::set_logger(Logger* logger) {
  if (owns_logger_) delete logger_;
  logger_ = logger;
  owns_logger_ = false;
}

// The tag indexes the table directly. Slots opened by growing it hold null, which makes
// get_bv_encoding fall back to the term's sort.
void FpBvEncoder::set_rule(int tag, Rule r) {
  if (rules_.size() <= static_cast<size_t>(tag)) rules_.resize(tag + 1, nullptr);
  rules_[tag] = r;
}

FpBvEncoder::Rule FpBvEncoder::rule_of(const Term_* t) const {
  const int tag = src_->get_tag(t->get_symbol());
  return tag >= 0 && static_cast<size_t>(tag) < rules_.size() ? rules_[tag] : nullptr;
}

void FpBvEncoder::init(bool full) {
  logger_ = new Logger();
  using S = SymbolTag;
  using E = FpBvEncoder;
  static constexpr std::pair<S::tag, Rule> kAlways[] = {
      {S::EQ, &E::encode_equality},         {S::FP_EQ, &E::encode_fp_equal},
      {S::FP_LT, &E::encode_lt},            {S::FP_LE, &E::encode_le},
      {S::FP_NEG, &E::encode_neg},          {S::FP_ABS, &E::encode_abs},
      {S::FP_MIN, &E::encode_min},          {S::FP_MAX, &E::encode_max},
      {S::FP_FROM_IEEEBV, &E::encode_from_ieeebv},
      {S::FP_ISNAN, &E::encode_isnan},      {S::FP_ISINF, &E::encode_isinf},
      {S::FP_ISZERO, &E::encode_iszero},    {S::FP_ISSUBNORMAL, &E::encode_issubnormal},
      {S::FP_ISNORMAL, &E::encode_isnormal}, {S::FP_ISNEG, &E::encode_isneg},
      {S::FP_ISPOS, &E::encode_ispos},
      {S::FP_ADD, &E::encode_add},          {S::FP_SUB, &E::encode_sub},
      {S::FP_MUL, &E::encode_mul},          {S::FP_DIV, &E::encode_div},
      {S::FP_SQRT, &E::encode_sqrt},        {S::FP_CAST, &E::encode_cast},
      {S::FP_ROUND_TO_INT, &E::encode_round_to_int},
      {S::FP_FROM_SBV, &E::encode_from_sbv}, {S::FP_FROM_UBV, &E::encode_from_ubv},
  };
  for (const auto& [tag, rule] : kAlways) set_rule(tag, rule);
  // The four constants are cached up front as 2-bit numbers equal to their codes. The traversal
  // therefore finds them done, and enc_to_bv can recognise a constant rounding mode by comparing
  // pointers.
  const Term_* constants[4] = {src_->make_fprounding_even(), src_->make_fprounding_zero(),
                               src_->make_fprounding_plus_inf(),
                               src_->make_fprounding_minus_inf()};
  for (int code = 0; code < 4; ++code) {
    rounding_[code] = dst_->make_bv_number(code, 2);
    cache_[constants[code]] = rounding_[code];
  }
  if (full) {
    // Above floating point the operators stay; only what lies below them is
    // encoded.
    for (int tag = S::TRUE; tag <= S::LEQ; ++tag) set_rule(tag, &E::encode_generic);
    for (int tag = S::INT_MOD_CONGR; tag <= S::BV_SEXT; ++tag) set_rule(tag, &E::encode_generic);
    set_rule(S::ITE, &E::encode_term_ite);
    // An array read throws here. With two managers it has no rule and is encoded as a leaf of its
    // sort.
    for (int tag : {S::ARRAY_READ, S::ARRAY_WRITE, S::ARRAY_CONST}) set_rule(tag, &E::encode_unsupported);
    for (int tag = S::PI; tag <= S::EXISTS; ++tag) set_rule(tag, &E::encode_unsupported);
    // With one manager nothing else computes these conversions; with two,
    // they are new bit-vector terms whose bits the bit-blaster computes.
    set_rule(S::FP_TO_SBV, &E::encode_to_sbv);
    set_rule(S::FP_TO_UBV, &E::encode_to_ubv);
  }
  // Retraction never lowers these counters, so with two managers a floating-point leaf that is
  // retracted and met again gets a new constant, unrelated to clauses built on the old one.
  rounding_counter_ = constant_counter_ = ite_counter_ = 1;
}

// ---- Traversal, cache and trail ---------------------------------------------

const Term_* FpBvEncoder::get_bv_encoding(const Term_* t, std::vector<const Term_*>* side) {
  // Both tables serve one call only. An ite constant kept from an earlier call would be used here
  // without its defining constraints, because those went out in that call's side list.
  side_.clear();
  ite_table_.clear();
  stack_.clear();
  stack_.push_back(t);
  // The root goes on the trail before its subterms, so popping back to it removes all that this
  // call added. Encoding p over x, then q over x and y, leaves p, x, q, y; retracting q pops y and
  // q and keeps x.
  trail_.push_back(t);
  while (!stack_.empty()) {
    const Term_* u = stack_.back();
    // A subterm shared by several parents can be on the stack more than once; the later copies end
    // here.
    if (cache_.find(u) != cache_.end()) {
      stack_.pop_back();
      continue;
    }
    const Symbol* s = u->get_symbol();
    const int tag = src_->get_tag(s);
    // The operands of a leaf are never visited. With two managers this holds for an ite as well,
    // which then becomes a constant of its sort.
    const bool leaf = s->get_arity() == 0 || tag == SymbolTag::UNKNOWN ||
                      tag == SymbolTag::ARRAY_READ || (tag == SymbolTag::ITE && separate_);
    if (!leaf) {
      bool pushed = false;
      for (size_t i = 0, n = u->get_arity(); i < n; ++i) {
        if (cache_.find(u->get_child(i)) == cache_.end()) {
          stack_.push_back(u->get_child(i));
          pushed = true;
        }
      }
      // The term stays on the stack below its operands and is looked at again once they are
      // cached, so a rule runs only after its operands are encoded.
      if (pushed) continue;
    }
    stack_.pop_back();
    const Term_* r;
    if (Rule rule = rule_of(u)) {
      r = (this->*rule)(u);
    } else {
      const Type* sort = TermManager::sort_of(u);
      QNumber value;
      if (sort == src_->fprounding_type) {
        r = encode_rounding(u);
      } else if (src_->is_bv_type(sort, nullptr)) {
        r = encode_bv_constant(u);
      } else if (sort == src_->bool_type) {
        r = encode_bool_constant(u);
      } else if (src_->is_fp_type(sort, nullptr, nullptr)) {
        r = src_->is_number(s, &value) ? encode_number(u) : encode_constant(u);
      } else {
        // This call throws, so r is never read unset.
        encode_unsupported(u);
      }
    }
    cache_[u] = r;
    // The root is on the trail already; a second entry would make retract_upto stop too early.
    if (u != t) trail_.push_back(u);
  }
  // Whatever the caller had in *side is dropped by the swap. A root that was cached before yields
  // an empty list, since its constraints were handed out when it was encoded.
  std::swap(*side, side_);
  side_.clear();
  return cache_.find(t)->second;
}

const Term_* FpBvEncoder::get_cached(const Term_* t) const {
  auto it = cache_.find(t);
  return it == cache_.end() ? nullptr : it->second;
}

// Hands over the bit-vector terms cut to constants since the last successful call and forgets
// them, so each batch is delivered once. On false the argument is left untouched.
bool FpBvEncoder::get_new_bv_terms(std::vector<const Term_*>& out) {
  if (new_bv_terms_.empty()) return false;
  out.swap(new_bv_terms_);
  new_bv_terms_.clear();
  return true;
}

// Drops t and everything encoded after it, including later roots. If t is not on the trail, the
// loop runs until the trail is empty.
void FpBvEncoder::retract_upto(const Term_* t) {
  while (!trail_.empty()) {
    const Term_* x = trail_.back();
    trail_.pop_back();
    // The rounding constants' entries outlive every retraction, also when
    // one of them was the root of a call.
    if (rounding_code_of(x) < 0) cache_.erase(x);
    if (x == t) break;
  }
}

// Undoes by length instead of by root, for callers that noted the trail size earlier; a size at or
// above the current one changes nothing.
void FpBvEncoder::retract_to(size_t size) {
  while (trail_.size() > size) {
    const Term_* x = trail_.back();
    trail_.pop_back();
    if (rounding_code_of(x) < 0) cache_.erase(x);
  }
}

// ---- Rules by sort --------------------------------------------------------------

FpBvEncoder::Fmt FpBvEncoder::format_of(const Term_* t) const {
  Fmt f{0, 0};
  src_->is_fp_type(TermManager::sort_of(t), &f.e, &f.m);
  return f;
}

// Builds names such as .fp.f1 from the prefix "fp.f" and the number 1. The leading dot keeps them
// apart from a plain name with the same text.
const Term_* FpBvEncoder::fresh(const char* prefix, int number, const Type* sort, bool unique) {
  names_.str(std::string());
  names_ << '.' << prefix << number;
  const Symbol* s =
      unique ? dst_->make_unique_symbol(names_.str(), sort) : dst_->make_symbol(names_.str(), sort);
  return dst_->make_constant(s);
}

// With e = 3 and m = 4 this gives 256 - 16 + 1 = 241, which is 1 111 0001 in binary.
const Term_* FpBvEncoder::canonical_nan(Fmt f) {
  // Sign 1, exponent all ones, significand 0...01.
  QNumber bits = BVNumber::pow2(f.e + f.m + 1);
  bits -= BVNumber::pow2(f.m);
  bits += 1L;
  return dst_->make_bv_number(bits, f.e + f.m + 1);
}

// The number read from the symbol is taken as the bit pattern itself, so no rounding or conversion
// happens here.
const Term_* FpBvEncoder::encode_number(const Term_* u) {
  QNumber value;
  src_->is_number(u->get_symbol(), &value);
  const Fmt f = format_of(u);
  return dst_->make_bv_number(value, f.e + f.m + 1);
}

// An unconstrained pattern could be one of many NaNs, and two NaN values could then differ
// bitwise. The side constraint says that the constant is either no NaN or exactly the canonical
// one, which lets encode_equality compare plain bits.
const Term_* FpBvEncoder::encode_constant(const Term_* u) {
  const Fmt f = format_of(u);
  const Term_* k = separate_
                       ? fresh("fp.f", constant_counter_++, dst_->get_bv_type(f.e + f.m + 1))
                       : dst_->make_fp_as_ieeebv(u);
  const Term_* nan = canonical_nan(f);
  const Term_* is_canonical = dst_->make_equal(k, nan);
  const Term_* no = bit1(0);
  const Term_* is_nan = enc_is_nan(k, f);
  const Term_* not_nan = dst_->make_equal(is_nan, no);
  side_.push_back(dst_->make_or(not_nan, is_canonical));
  return k;
}

int FpBvEncoder::rounding_code_of(const Term_* u) const {
  return src_->fprounding_code(u->get_symbol());
}

const Term_* FpBvEncoder::encode_rounding(const Term_* u) {
  const int code = rounding_code_of(u);
  if (code >= 0) return rounding_[code];
  const Type* sort = dst_->get_bv_type(2);
  if (separate_) return fresh("fp.r", rounding_counter_++, sort);
  // One constant per source term, kept across retractions, so a rounding
  // mode encoded again keeps its constant. The name is an internal one,
  // which only the unique-name declaration accepts, so the constant is
  // remembered here rather than looked up by name.
  const Term_*& kept = rounding_constants_[u];
  if (kept == nullptr) kept = fresh("fp.r", static_cast<int>(u->get_id()), sort);
  return kept;
}

const Term_* FpBvEncoder::encode_bv_constant(const Term_* u) {
  unsigned long w = 0;
  src_->is_bv_type(TermManager::sort_of(u), &w);
  QNumber value;
  if (src_->is_number(u->get_symbol(), &value)) return dst_->make_bv_number(value, w);
  if (!separate_) return u;
  // The fresh constant has no link to u yet. The caller has to collect u through get_new_bv_terms
  // and give the constant u's bits, or both sides may assign different values.
  new_bv_terms_.push_back(u);
  return fresh("fp.bv", constant_counter_++, dst_->get_bv_type(w));
}

// Reuses the source symbol in the target manager, which works because this rule is registered only
// when both are the same manager.
const Term_* FpBvEncoder::encode_generic(const Term_* u) {
  args_.clear();
  for (size_t i = 0, n = u->get_arity(); i < n; ++i) args_.push_back(arg(u, i));
  return dst_->make_term(u->get_symbol(), args_);
}

const Term_* FpBvEncoder::encode_term_ite(const Term_* u) {
  return dst_->make_term_ite(arg(u, 0), arg(u, 1), arg(u, 2));
}

const Term_* FpBvEncoder::encode_unsupported(const Term_* u) {
  std::ostringstream text;
  text << "unsupported: " << outterm(src_, u);
  throw Exception(text.str(), true);
}

// ---- Helpers ---------------------------------------------------------------------

const Term_* FpBvEncoder::enc_get_exponent(const Term_* x, Fmt f, bool unbiased) {
  // The unbiased form is field - bias, plus one when the field is zero, because subnormals share
  // the smallest normal exponent. With e = 3 the bias is 3: field 5 gives 2, field 1 gives -2, and
  // field 0 gives -3 + 1 = -2. The result keeps e bits in two's complement.
  const Term_* field = dst_->make_bv_extract(f.e + f.m - 1, f.m, x);
  if (!unbiased) return field;
  const Term_* bias = dst_->make_bv_number(BVNumber::pow2(f.e - 1) - 1L, f.e);
  const Term_* zero = dst_->make_bv_comp(field, dst_->make_bv_number(0, f.e));
  const Term_* carry = dst_->make_bv_zero_extend(f.e - 1, zero);
  const Term_* diff = dst_->make_bv_sub(field, bias);
  return dst_->make_bv_add(diff, carry);
}

// With the hidden bit the result is m + 1 bits wide. That bit is 1 only for normal numbers; it is
// 0 for an all-zero exponent and also for the all-ones one of infinities and NaN.
const Term_* FpBvEncoder::enc_get_mantissa(const Term_* x, Fmt f, bool hidden) {
  const Term_* frac = dst_->make_bv_extract(f.m - 1, 0, x);
  if (!hidden) return frac;
  const Term_* field = enc_get_exponent(x, f, false);
  const Term_* ez = dst_->make_bv_comp(field, dst_->make_bv_number(0, f.e));
  const Term_* ones = dst_->make_bv_comp(field, dst_->make_bv_number(BVNumber::pow2(f.e) - 1L, f.e));
  const Term_* h = dst_->make_bv_not(dst_->make_bv_or(ez, ones));
  return dst_->make_bv_concat(h, frac);
}

// NaN and the infinities share an all-ones exponent and differ by whether
// the fraction is zero: both one-bit tests, made in this order.
std::pair<const Term_*, const Term_*> FpBvEncoder::enc_special_fields(const Term_* x, Fmt f) {
  const Term_* top = dst_->make_bv_number(BVNumber::pow2(f.e) - 1L, f.e);
  const Term_* ex = enc_get_exponent(x, f, false);
  const Term_* ones = dst_->make_bv_comp(ex, top);
  const Term_* zero = dst_->make_bv_number(0, f.m);
  const Term_* frac = enc_get_mantissa(x, f, false);
  const Term_* fz = dst_->make_bv_comp(frac, zero);
  return {ones, fz};
}

const Term_* FpBvEncoder::enc_is_nan(const Term_* x, Fmt f) {
  const auto [ones, fz] = enc_special_fields(x, f);
  return dst_->make_bv_and(ones, dst_->make_bv_not(fz));
}

const Term_* FpBvEncoder::enc_is_inf(const Term_* x, Fmt f) {
  const auto [ones, fz] = enc_special_fields(x, f);
  return dst_->make_bv_and(ones, fz);
}

// The sign bit is left out of the test, so both +0 and -0 count as zero.
const Term_* FpBvEncoder::enc_is_zero(const Term_* x, Fmt f) {
  const Term_* zero = dst_->make_bv_number(0, f.e + f.m);
  const Term_* magnitude = dst_->make_bv_extract(f.e + f.m - 1, 0, x);
  return dst_->make_bv_comp(magnitude, zero);
}

const Term_* FpBvEncoder::enc_bvbool(const Term_* v) { return dst_->make_equal(v, bit1(1)); }

// Works as (not c or a) and (c or b). In the bit-vector case this is done bit by bit, so c must be
// as wide as the branches and hold the same bit throughout; a one-bit condition has to be
// sign-extended first.
const Term_* FpBvEncoder::enc_make_ite(const Term_* c, const Term_* a, const Term_* b) {
  if (TermManager::sort_of(c) == dst_->bool_type) {
    const Term_* otherwise = dst_->make_or(c, b);
    const Term_* then = dst_->make_or(dst_->make_not(c), a);
    return dst_->make_and(then, otherwise);
  }
  const Term_* otherwise = dst_->make_bv_or(c, b);
  const Term_* then = dst_->make_bv_or(dst_->make_bv_not(c), a);
  return dst_->make_bv_and(then, otherwise);
}

// Replaces an ite by a fresh constant k with two side constraints: c implies k = a, and not c
// implies k = b. The condition must be Boolean here, unlike the mask that enc_make_ite accepts.
const Term_* FpBvEncoder::enc_make_term_ite(const Term_* c, const Term_* a, const Term_* b) {
  const Term_* ite = dst_->make_term_ite(c, a, b);
  // The manager may have simplified the ite away, for instance under a constant condition; the
  // result is then used directly and needs no constant.
  if (dst_->get_tag(ite->get_symbol()) != SymbolTag::ITE) return ite;
  auto it = ite_table_.find(ite);
  if (it != ite_table_.end()) return it->second;
  const Term_* k = fresh("fp.i", ite_counter_++, TermManager::sort_of(a));
  ite_table_[ite] = k;
  const Term_* is_a = dst_->make_equal(k, a);
  side_.push_back(dst_->make_or(dst_->make_not(c), is_a));
  side_.push_back(dst_->make_or(c, dst_->make_equal(k, b)));
  return k;
}

// Builds the comparison in the source manager first, so one that was encoded as a term of its own
// is found in the cache. A comparison encoded here is not added to the cache or the trail.
const Term_* FpBvEncoder::enc_fp_lt(const Term_* a, const Term_* b) {
  const Term_* lt = src_->make_fp_lt(a, b);
  if (const Term_* c = get_cached(lt)) return c;
  if (lt == src_->true_term) return dst_->true_term;
  if (lt == src_->false_term) return dst_->false_term;
  return encode_lt(lt);
}

// Ties a constant with a readable name to t, so its value shows up in a model. It adds nothing
// unless debugging is on.
void FpBvEncoder::debug_track_term(const Term_* t, const char* name) {
  if (!debug_) return;
  const Term_* d = dst_->make_constant(dst_->make_unique_symbol(name, TermManager::sort_of(t)));
  side_.push_back(TermManager::sort_of(t) == dst_->bool_type ? dst_->make_iff(t, d)
                                                             : dst_->make_equal(t, d));
}

// ---- Operators without rounding ----------------------------------------------------

const Term_* FpBvEncoder::encode_isnan(const Term_* t) {
  return enc_bvbool(enc_is_nan(arg(t, 0), format_of(t->get_child(0))));
}
const Term_* FpBvEncoder::encode_isinf(const Term_* t) {
  return enc_bvbool(enc_is_inf(arg(t, 0), format_of(t->get_child(0))));
}
const Term_* FpBvEncoder::encode_iszero(const Term_* t) {
  return enc_bvbool(enc_is_zero(arg(t, 0), format_of(t->get_child(0))));
}
// A zero exponent field covers both zeros and subnormals, so the zeros have to be excluded
// separately.
const Term_* FpBvEncoder::encode_issubnormal(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  const Term_* zero = dst_->make_bv_number(0, f.e);
  const Term_* ex = enc_get_exponent(x, f, false);
  const Term_* ez = dst_->make_bv_comp(ex, zero);
  return enc_bvbool(dst_->make_bv_and(ez, dst_->make_bv_not(enc_is_zero(x, f))));
}
const Term_* FpBvEncoder::encode_isnormal(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  debug_track_term(x, "isnormal_input");
  const Term_* ex = enc_get_exponent(x, f, false);
  debug_track_term(ex, "isnormal_exp");
  const Term_* nonzero = dst_->make_bv_not(dst_->make_bv_comp(ex, dst_->make_bv_number(0, f.e)));
  debug_track_term(nonzero, "isnormal_exp_nonzero");
  const Term_* special =
      dst_->make_bv_comp(ex, dst_->make_bv_number(BVNumber::pow2(f.e) - 1L, f.e));
  debug_track_term(special, "isnormal_exp_special");
  // Normal means an exponent field that is neither all zeros nor all ones; with e = 3 these are
  // the fields 1 to 6.
  const Term_* r = enc_bvbool(dst_->make_bv_and(nonzero, dst_->make_bv_not(special)));
  debug_track_term(r, "isnormal_result");
  return r;
}
// The canonical NaN has its sign bit set, so without the NaN test it would count as negative. -0
// does count as negative.
const Term_* FpBvEncoder::encode_isneg(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  const Term_* s = dst_->make_bv_extract(f.e + f.m, f.e + f.m, x);
  return enc_bvbool(dst_->make_bv_and(dst_->make_bv_not(enc_is_nan(x, f)), s));
}
const Term_* FpBvEncoder::encode_ispos(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  const Term_* s = dst_->make_bv_extract(f.e + f.m, f.e + f.m, x);
  const Term_* non_negative = dst_->make_bv_not(s);
  const Term_* not_nan = dst_->make_bv_not(enc_is_nan(x, f));
  return enc_bvbool(dst_->make_bv_and(not_nan, non_negative));
}

// The sign-magnitude order: with different signs the negative one is
// smaller; with both non-negative the unsigned order of the patterns
// decides, with both negative it is reversed. NaN compares false, and the
// two zeros are equal.
const Term_* FpBvEncoder::enc_fp_comparison(const Term_* t, FpComp kind) {
  const Term_* x = arg(t, 0);
  const Term_* y = arg(t, 1);
  const Fmt f = format_of(t->get_child(0));
  const unsigned long a = f.e + f.m;
  const Term_* ny = enc_is_nan(y, f);
  const Term_* nx = enc_is_nan(x, f);
  const Term_* nan = enc_bvbool(dst_->make_bv_or(nx, ny));
  const Term_* zero = dst_->make_bv_number(0, a);
  const Term_* y_magnitude = dst_->make_bv_extract(a - 1, 0, y);
  const Term_* y_zero = dst_->make_bv_comp(y_magnitude, zero);
  const Term_* x_zero = enc_is_zero(x, f);
  const Term_* zeros = enc_bvbool(dst_->make_bv_and(x_zero, y_zero));
  const Term_* same = dst_->make_equal(x, y);
  const Term_* not_nan = dst_->make_not(nan);
  // Bit equality alone would make NaN equal to itself and keep +0 apart from -0; the two extra
  // terms correct both.
  if (kind == EQ) return dst_->make_and(dst_->make_or(same, zeros), not_nan);
  const Term_* xs = dst_->make_bv_extract(a, a, x);
  const Term_* ys = dst_->make_bv_extract(a, a, y);
  const Term_* xneg = enc_bvbool(xs);
  const Term_* both_neg = enc_bvbool(dst_->make_bv_and(xs, ys));
  const Term_* below = dst_->make_bv_ult(x, y);
  // This is the exclusive or of below and both_neg. For -1 and -2 the pattern of -1 is the smaller
  // one, so below is true, both_neg flips it, and -1 < -2 comes out false.
  const Term_* by_pattern = dst_->make_not(dst_->make_iff(below, both_neg));
  const Term_* signs_differ = dst_->make_not(dst_->make_equal(xs, ys));
  const Term_* w = enc_make_ite(signs_differ, xneg, by_pattern);
  if (kind == LE) return dst_->make_and(dst_->make_or(w, dst_->make_or(zeros, same)), not_nan);
  const Term_* rest = dst_->make_and(dst_->make_not(zeros), not_nan);
  // Equal negative operands need this: below is false for them and the flip makes w true, so x < x
  // would hold for x = -1.
  const Term_* differ = dst_->make_not(same);
  return dst_->make_and(w, dst_->make_and(differ, rest));
}

// Identity of values, not fp.eq: NaN equals NaN, since only one NaN pattern is allowed, and +0
// differs from -0.
const Term_* FpBvEncoder::encode_equality(const Term_* t) {
  return dst_->make_equal(arg(t, 0), arg(t, 1));
}

// A NaN keeps sign 1, so the canonical NaN stays canonical.
const Term_* FpBvEncoder::encode_neg(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  const unsigned long a = f.e + f.m;
  const Term_* flipped = dst_->make_bv_not(dst_->make_bv_extract(a, a, x));
  const Term_* sign = dst_->make_bv_or(enc_is_nan(x, f), flipped);
  return dst_->make_bv_concat(sign, dst_->make_bv_extract(a - 1, 0, x));
}
// The new sign bit is the NaN test itself: 0 for every number, 1 for NaN, which keeps the NaN
// canonical.
const Term_* FpBvEncoder::encode_abs(const Term_* t) {
  const Term_* x = arg(t, 0);
  const Fmt f = format_of(t->get_child(0));
  const unsigned long a = f.e + f.m;
  const Term_* magnitude = dst_->make_bv_extract(a - 1, 0, x);
  return dst_->make_bv_concat(enc_is_nan(x, f), magnitude);
}

// Works as a chain of choices: equal patterns give x, then takex gives x, then takey gives y, and
// what is left goes to z. A single NaN operand loses to the other one, because ny sets takex and
// nx sets takey; two NaNs have equal patterns and give x.
const Term_* FpBvEncoder::enc_min_max(const Term_* t, bool is_min) {
  const Term_* a = t->get_child(0);
  const Term_* b = t->get_child(1);
  const Term_* x = arg(t, 0);
  const Term_* y = arg(t, 1);
  const Fmt f = format_of(a);
  const unsigned long p = f.e + f.m;
  // Spreads a one-bit condition over all p + 1 bits, as enc_make_ite needs for its bitwise choice.
  auto M = [&](const Term_* v) { return dst_->make_bv_sign_extend(p, v); };
  const Term_* nx = enc_is_nan(x, f);
  const Term_* ny = enc_is_nan(y, f);
  const Term_* lab = enc_fp_lt(a, b);
  const Term_* lba = enc_fp_lt(b, a);
  const Term_* eq = dst_->make_bv_comp(x, y);
  const Term_* first = is_min ? lab : lba;
  const Term_* second = is_min ? lba : lab;
  const Term_* no = bit1(0);
  const Term_* yes = bit1(1);
  const Term_* takex = dst_->make_bv_or(enc_make_term_ite(first, yes, no), ny);
  const Term_* takey = dst_->make_bv_or(enc_make_term_ite(second, yes, no), nx);
  // Only zeros of opposite signs reach z: the result between them is the
  // configured one.
  const int mode = options_ == nullptr ? 0 : options_->minmax_zero_mode;
  const Term_* xneg = M(dst_->make_bv_extract(p, p, x));
  const Term_* z;
  // Mode 0 lets min give -0 and max give +0, while mode 1 gives +0 for both. Modes 2 and 3 pick by
  // position: for min(+0, -0) they return +0 and -0.
  switch (mode) {
    case 0: z = is_min ? enc_make_ite(xneg, x, y) : enc_make_ite(xneg, y, x); break;
    case 1: z = enc_make_ite(xneg, y, x); break;
    case 2: z = x; break;
    case 3: z = y; break;
    case 4: z = encode_constant(t); break;
    default: throw error("unknown semantics for fp.min/fp.max");
  }
  const Term_* inner = enc_make_ite(M(takey), y, z);
  const Term_* middle = enc_make_ite(M(takex), x, inner);
  return enc_make_ite(M(eq), x, middle);
}

// Every NaN pattern becomes the canonical NaN; every other one is kept.
const Term_* FpBvEncoder::encode_from_ieeebv(const Term_* t) {
  const Term_* v = arg(t, 0);
  const Fmt f = format_of(t);
  // The result is a constant of its own rather than v, because v may hold a NaN pattern other than
  // the canonical one.
  const Term_* k = encode_constant(t);
  const Term_* kept = dst_->make_equal(k, v);
  const Term_* nan = canonical_nan(f);
  const Term_* canonical = dst_->make_equal(k, nan);
  const Term_* is_nan = enc_bvbool(enc_is_nan(v, f));
  side_.push_back(enc_make_ite(is_nan, canonical, kept));
  return k;
}

// ---- Conversions to bit-vectors ----------------------------------------------------

const Term_* FpBvEncoder::low_bits(const Term_* t, unsigned long n) {
  return width(t) == n ? t : dst_->make_bv_extract(n - 1, 0, t);
}

// The operand rounded to an integer under the rounding mode, as a W-bit two's
// complement (W = w for signed results, w + 1 for unsigned ones, whose top
// bit is then dropped). NaN, the infinities and values out of range get no
// rule of their own: they give the low bits of the arithmetic below, the
// same bits as the bit-blaster's conversion.
//
// The value is M * 2^(ue - m), M the significand with its hidden bit. A zero
// exponent field reads as 1 with a clear hidden bit, so zeros and
// subnormals keep their true value (a set hidden bit would round a
// subnormal of a two-bit exponent up to 1 under nearest-even). The unbiased
// exponent and the shift amount s = m - ue are computed two bits wider than
// the exponent and m need, so they never wrap, and every shift works on K
// bits, enough for the shift amount and for the significand widened to the
// result's width N. A negative s shifts left (exact); otherwise the bits
// shifted out decide the rounding.
const Term_* FpBvEncoder::enc_to_bv(const Term_* t, bool is_signed) {
  unsigned long e = 0, m = 0, w = 0;
  if (is_signed) {
    src_->is_fp_to_sbv(t->get_symbol(), &e, &m, &w);
  } else {
    src_->is_fp_to_ubv(t->get_symbol(), &e, &m, &w);
  }
  const Fmt f{e, m};
  const Term_* rm = arg(t, 0);
  const Term_* x = arg(t, 1);
  // The extra bit for unsigned results does not change the answer: the low w bits of a negation do
  // not depend on the bits above them.
  const unsigned long W = is_signed ? w : w + 1;
  // Widens until 2^we exceeds m, so that m fits next to the exponent. With e = 2 and m = 10, we
  // grows to 4 and wa is 6.
  unsigned long we = e;
  while (we < 63 && (uint64_t{1} << we) <= m) ++we;
  const unsigned long wa = we + 2;
  // N must hold both the whole significand and the result, so neither is cut before the rounding
  // is decided.
  const unsigned long N = std::max(m + 1, W);
  const unsigned long K = std::max(wa, N);

  const Term_* sign = enc_bvbool(bit(x, e + m));
  const Term_* field = enc_get_exponent(x, f, false);
  const Term_* zero_e = num(0, e);
  const Term_* ez = dst_->make_bv_comp(field, zero_e);
  // ue = max(E, 1) - bias.
  const Term_* wide_field = zext(wa - e, field);
  const Term_* wide_ez = zext(wa - 1, ez);
  const Term_* ex = dst_->make_bv_or(wide_field, wide_ez);
  const Term_* bias = dst_->make_bv_number(BVNumber::pow2(e - 1) - 1L, wa);
  const Term_* ue = dst_->make_bv_sub(ex, bias);
  const Term_* m_num = num(static_cast<long>(m), wa);
  const Term_* s_short = dst_->make_bv_sub(m_num, ue);
  const Term_* s = sext(K - wa, s_short);
  const Term_* hidden = dst_->make_bv_not(ez);
  const Term_* frac = enc_get_mantissa(x, f, false);
  const Term_* sig = dst_->make_bv_concat(hidden, frac);
  const Term_* sig_k = zext(K - (m + 1), sig);
  const Term_* sig_n = low_bits(sig_k, N);
  const Term_* zero_k = num(0, K);
  const Term_* neg = dst_->make_bv_slt(s, zero_k);

  // For a negative s this shift means nothing; q then takes l, and inexact is false.
  const Term_* r_k = dst_->make_bv_lshr(sig_k, s);
  const Term_* r = low_bits(r_k, N);
  const Term_* ns = dst_->make_bv_neg(s);
  // With e = 4 and m = 3, the value 40 has significand 10 and exponent 5, so s = -2 and 10 shifted
  // left by 2 gives 40.
  const Term_* l_k = dst_->make_bv_lshl(sig_k, ns);
  const Term_* l = low_bits(l_k, N);
  const Term_* r_wide = zext(K - N, r);
  // Shifting the truncated quotient back and comparing it with the significand shows whether any
  // set bit was lost.
  const Term_* back_k = dst_->make_bv_lshl(r_wide, s);
  const Term_* back = low_bits(back_k, N);
  const Term_* exact = dst_->make_equal(sig_n, back);
  const Term_* not_neg = dst_->make_not(neg);
  const Term_* not_exact = dst_->make_not(exact);
  const Term_* inexact = dst_->make_and(not_neg, not_exact);
  const Term_* not_sign = dst_->make_not(sign);
  // Rounding works on the magnitude, so going toward +inf adds one only to positive values, and
  // going toward -inf only to negative ones.
  const Term_* toward_pos = dst_->make_and(inexact, not_sign);
  const Term_* toward_neg = dst_->make_and(inexact, sign);

  // Nearest-even: the dropped part X = frac * 2^s against the distance
  // 2^s - X to the next integer; a tie rounds an odd result up.
  const Term_* one_k1 = num(1, K + 1);
  // One more bit than K and N is needed because s can equal N, where 2^s does not fit in N bits.
  // With N = 5 and s = 5, significand 24 (the value 0.75) leaves rest = 32 - 24 = 8, so it is
  // above half and rounds to 1.
  const Term_* s1 = zext(1, s);
  const Term_* unit_k1 = dst_->make_bv_lshl(one_k1, s1);
  const Term_* unit = low_bits(unit_k1, N + 1);
  // back equals the significand with its low s bits cleared, so the exclusive or leaves exactly
  // those dropped bits.
  const Term_* dropped_n = dst_->make_bv_xor(sig_n, back);
  const Term_* dropped = zext(1, dropped_n);
  const Term_* rest = dst_->make_bv_sub(unit, dropped);
  const Term_* at_most = dst_->make_bv_ule(dropped, rest);
  const Term_* above = dst_->make_not(at_most);
  const Term_* tie = dst_->make_equal(rest, dropped);
  const Term_* odd = enc_bvbool(bit(r, 0));
  // With e = 3 and m = 4, 2.5 has significand 20 and s = 3: r = 2, dropped = 4, rest = 4, a tie
  // with r even, so it stays 2. For 3.5 the significand is 28 and r = 3 is odd, so it becomes 4.
  const Term_* tie_or_above = enc_make_ite(tie, odd, above);
  const Term_* nearest = dst_->make_and(inexact, tie_or_above);

  int code = -1;
  for (int k = 0; k < 4; ++k)
    if (rm == rounding_[k]) code = k;
  // The order must match the rounding codes: nearest-even, toward zero, toward +inf, toward -inf.
  // Toward zero never adds one, since r is already truncated.
  const Term_* by_code[4] = {nearest, dst_->false_term, toward_pos, toward_neg};
  const Term_* up;
  if (code >= 0) {
    up = by_code[code];
  } else {
    up = dst_->false_term;
    // A symbolic mode selects among all four rules. Two bits have no fifth value, so the false the
    // chain starts from is never the result.
    for (int k = 3; k >= 0; --k) {
      const Term_* is_k = dst_->make_equal(rm, rounding_[k]);
      up = enc_make_ite(is_k, by_code[k], up);
    }
  }

  const Term_* q = enc_make_term_ite(neg, l, r);
  const Term_* one_n = num(1, N);
  // The increment cannot overflow when it is used: up implies s >= 1, so r is below 2^m and r + 1
  // still fits in N >= m + 1 bits.
  const Term_* q_plus = dst_->make_bv_add(q, one_n);
  const Term_* q1 = enc_make_term_ite(up, q_plus, q);
  // Cutting to W bits before negating gives the two's complement of the result width; a magnitude
  // that is too large simply wraps.
  const Term_* mag = low_bits(q1, W);
  const Term_* negated = dst_->make_bv_neg(mag);
  const Term_* res = enc_make_term_ite(sign, negated, mag);
  return is_signed ? res : low_bits(res, w);
}

}  // namespace fp
}  // namespace zelk
