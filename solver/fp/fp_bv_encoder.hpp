#pragma once
// The floating-point to bit-vector encoder.
//
// A floating-point value becomes a bit-vector holding its IEEE layout
// (significand field low, then the biased exponent, the sign on top), a
// rounding mode its two-bit code (0 nearest-even, 1 toward zero, 2 toward
// positive, 3 toward negative), and a predicate a Boolean term. Every NaN the
// encoding produces or admits is the canonical one (sign 1, exponent all
// ones, significand 0...01), so bit equality of encodings is the equality of
// the term language.
//
// Terms are read from a source manager and the encoding is built in a
// destination manager: the same one (single-manager form, where every
// operator has a rule and the operators above floating point stay) or the
// solver's private one (two-manager form, where floating-point leaves and
// bit-vector subterms become fresh constants). A rule that cannot express its
// result as a term alone returns a fresh constant and adds side constraints,
// which the caller asserts with the encoding. The cache is keyed by source
// term and undone through a trail; the four rounding constants stay.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

class Logger;
class TerminationTest;

namespace fp {

class FpBvEncoder {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  enum FpComp { LT = 0, LE = 1, EQ = 2 };

  FpBvEncoder(TermManager* tm, Configuration::Theory::Fp* options);
  FpBvEncoder(TermManager* src, TermManager* dst, Configuration::Theory::Fp* options);
  ~FpBvEncoder();
  FpBvEncoder(const FpBvEncoder&) = delete;
  FpBvEncoder& operator=(const FpBvEncoder&) = delete;

  void set_logger(Logger* logger);
  void set_termination_test(const TerminationTest* t) { test_ = t; }
  void set_debug_flag(bool on) { debug_ = on; }

  // The encoding of t; `side` receives exactly the side constraints made by
  // this call, in order.
  const Term_* get_bv_encoding(const Term_* t, std::vector<const Term_*>* side);
  const Term_* get_cached(const Term_* t) const;
  bool get_new_bv_terms(std::vector<const Term_*>& out);
  // Pops the trail up to and including the most recent occurrence of t
  // (everything when t is not on it), forgetting each popped encoding.
  void retract_upto(const Term_* t);
  // The trail length, and forgetting every encoding made since it was that
  // long (for callers that follow backtrack points).
  size_t trail_size() const { return trail_.size(); }
  void retract_to(size_t size);

 private:
  using Rule = const Term_* (FpBvEncoder::*)(const Term_*);
  struct Fmt {
    unsigned long e, m;
  };

  void init(bool full);
  void set_rule(int tag, Rule r);
  Rule rule_of(const Term_* t) const;
  const Term_* arg(const Term_* t, size_t i) const { return cache_.find(t->get_child(i))->second; }
  Fmt format_of(const Term_* source_fp_term) const;
  const Term_* fresh(const char* prefix, int number, const Type* sort, bool unique = true);

  // Rules by sort.
  const Term_* encode_number(const Term_* u);
  const Term_* encode_constant(const Term_* u);
  const Term_* encode_rounding(const Term_* u);
  int rounding_code_of(const Term_* u) const;
  const Term_* encode_bv_constant(const Term_* u);
  const Term_* encode_bool_constant(const Term_* u) { return u; }
  const Term_* encode_generic(const Term_* u);
  const Term_* encode_term_ite(const Term_* u);
  [[noreturn]] const Term_* encode_unsupported(const Term_* u);

  // Operators without rounding.
  const Term_* encode_isnan(const Term_* t);
  const Term_* encode_isinf(const Term_* t);
  const Term_* encode_iszero(const Term_* t);
  const Term_* encode_issubnormal(const Term_* t);
  const Term_* encode_isnormal(const Term_* t);
  const Term_* encode_isneg(const Term_* t);
  const Term_* encode_ispos(const Term_* t);
  const Term_* encode_fp_equal(const Term_* t) { return enc_fp_comparison(t, EQ); }
  const Term_* encode_le(const Term_* t) { return enc_fp_comparison(t, LE); }
  const Term_* encode_lt(const Term_* t) { return enc_fp_comparison(t, LT); }
  const Term_* encode_equality(const Term_* t);
  const Term_* encode_neg(const Term_* t);
  const Term_* encode_abs(const Term_* t);
  const Term_* encode_min(const Term_* t) { return enc_min_max(t, true); }
  const Term_* encode_max(const Term_* t) { return enc_min_max(t, false); }
  const Term_* encode_from_ieeebv(const Term_* t);
  // The conversions to bit-vectors, built only with one manager.
  const Term_* encode_to_sbv(const Term_* t) { return enc_to_bv(t, true); }
  const Term_* encode_to_ubv(const Term_* t) { return enc_to_bv(t, false); }
  const Term_* enc_to_bv(const Term_* t, bool is_signed);
  const Term_* low_bits(const Term_* t, unsigned long n);

  // Arithmetic and its rounding pipeline. The operands of a rounding
  // operator, unpacked: unbiased exponents and significands with the hidden
  // bit.
  struct Operands {
    Fmt f;
    const Term_ *rm, *x, *y, *ex, *ey, *mx, *my;
  };
  Operands unpack_operands(const Term_* t);
  const Term_* encode_add(const Term_* t) { return enc_add_sub(t, false); }
  const Term_* encode_sub(const Term_* t) { return enc_add_sub(t, true); }
  const Term_* encode_mul(const Term_* t);
  const Term_* encode_div(const Term_* t);
  const Term_* encode_sqrt(const Term_* t);
  const Term_* encode_cast(const Term_* t);
  const Term_* encode_round_to_int(const Term_* t);
  const Term_* encode_from_sbv(const Term_* t) { return enc_from_bv(t, true); }
  const Term_* encode_from_ubv(const Term_* t) { return enc_from_bv(t, false); }
  const Term_* enc_from_bv(const Term_* t, bool is_signed);
  const Term_* enc_add_sub(const Term_* t, bool is_sub);
  const Term_* enc_add_sub_res_zero_sign(const Term_* rm, Fmt f, bool is_sub, const Term_* x,
                                         const Term_* y);
  const Term_* enc_do_rounding(const Term_* rm, Fmt f, const Term_* nan, const Term_* inf,
                               const Term_* sign, const Term_* exp, const Term_* sig,
                               unsigned long n, bool ext);
  void enc_normalization_shift(Fmt f, const Term_*& exp, const Term_*& sig, unsigned long n,
                               bool ext);
  void enc_normalization_shift_linear(Fmt f, const Term_*& exp, const Term_*& sig,
                                      unsigned long n);
  void enc_normalization_shift_log(Fmt f, const Term_*& exp, const Term_*& sig);
  void enc_denormalization_shift(Fmt f, const Term_*& exp, const Term_*& sig);
  void enc_round_mantissa(const Term_* rm, Fmt f, const Term_* sign, const Term_*& exp,
                          const Term_*& sig, const Term_*& corr, bool ext);
  void enc_round_exponent(Fmt f, const Term_* nan, const Term_* sig, const Term_*& exp,
                          const Term_*& inf, const Term_*& corr);
  const Term_* enc_pack_and_bias(Fmt f, const Term_* nan, const Term_* inf, const Term_* sign,
                                 const Term_* exp, const Term_* sig, const Term_* corr);
  const Term_* enc_make_term_cond(const std::vector<const Term_*>& conds,
                                  const std::vector<const Term_*>& values);
  unsigned long width(const Term_* t) const;
  // The numeral v of w bits, a negative v in two's complement.
  const Term_* num(long v, unsigned long w);
  const Term_* num(const QNumber& v, unsigned long w);
  const Term_* sext(unsigned long k, const Term_* t);
  const Term_* zext(unsigned long k, const Term_* t);
  const Term_* bit(const Term_* t, unsigned long i);

  // Circuit helpers over destination terms.
  const Term_* enc_get_exponent(const Term_* x, Fmt f, bool unbiased);
  const Term_* enc_get_mantissa(const Term_* x, Fmt f, bool hidden);
  const Term_* enc_is_nan(const Term_* x, Fmt f);
  const Term_* enc_is_inf(const Term_* x, Fmt f);
  // The all-ones-exponent and zero-fraction tests that NaN and infinity share.
  std::pair<const Term_*, const Term_*> enc_special_fields(const Term_* x, Fmt f);
  const Term_* enc_is_zero(const Term_* x, Fmt f);
  const Term_* enc_bvbool(const Term_* v);
  const Term_* enc_make_ite(const Term_* c, const Term_* a, const Term_* b);
  const Term_* enc_make_term_ite(const Term_* c, const Term_* a, const Term_* b);
  const Term_* enc_fp_lt(const Term_* a, const Term_* b);
  const Term_* enc_fp_comparison(const Term_* t, FpComp kind);
  const Term_* enc_min_max(const Term_* t, bool is_min);
  const Term_* canonical_nan(Fmt f);
  const Term_* bit1(int v) { return dst_->make_bv_number(v, 1); }
  void debug_track_term(const Term_* t, const char* name);

  TermManager* src_;
  TermManager* dst_;
  bool separate_;
  Logger* logger_ = nullptr;
  bool owns_logger_ = true;
  bool debug_ = false;
  const TerminationTest* test_ = nullptr;
  Configuration::Theory::Fp* options_;
  std::vector<Rule> rules_;
  hsh::HashMap<const Term_*, const Term_*> cache_;
  std::vector<const Term_*> side_;
  hsh::HashMap<const Term_*, const Term_*> ite_table_;
  std::vector<const Term_*> stack_;
  std::vector<const Term_*> trail_;
  std::ostringstream names_;
  int rounding_counter_ = 1;
  int constant_counter_ = 1;
  int ite_counter_ = 1;
  std::vector<const Term_*> new_bv_terms_;
  std::vector<const Term_*> args_;
  const Term_* rounding_[4] = {};
  hsh::HashMap<const Term_*, const Term_*> rounding_constants_;
};

}  // namespace fp
}  // namespace zelk
