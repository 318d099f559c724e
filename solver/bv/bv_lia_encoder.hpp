#pragma once
// Bit-vector formulas as linear integer arithmetic, and back.
//
// Every bit-vector term of width w gets an integer term standing for its
// unsigned value in 0..2^w - 1. Operators with a linear counterpart map to
// it (a sum subtracts a bounded multiple of 2^w for its wrap-around); the
// others get a fresh variable tied to their operands by side constraints.
// Definitional constraints go with the formula; the bit-level definitions
// of products, quotients, bitwise operators and variable shifts are
// refinement constraints, handed out apart so that a caller can try
// without them first. The encoding need not be exact: whatever comes back
// through it is verified at the bit level by its user.
//
// make_bv translates an integer formula over the encoding's variables back
// into a bit-vector formula with wrap-around operators.
#include <cstddef>
#include <utility>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace bv {
namespace lazy {

class BvLiaEncoder {
 public:
  struct BvChunk {
    std::size_t start;
    std::size_t length;
    bool bit;
  };

  // `treat_as_atoms`: bit-vector values read as plain integers without
  // ranges, bit operators opaque.
  BvLiaEncoder(TermManager* bv_tm, TermManager* lia_tm, bool treat_as_atoms);
  BvLiaEncoder(const BvLiaEncoder&) = delete;
  BvLiaEncoder& operator=(const BvLiaEncoder&) = delete;

  // The encoding of a formula with its definitional constraints, and the
  // conjunction of its refinement constraints. Constraints of encodings
  // made by an earlier call are not emitted again.
  std::pair<const Term_*, const Term_*> operator()(const Term_* formula);
  const Term_* get(const Term_* t) const;
  // Forgets every encoding but those of user constants and numerals.
  void clear_nonconst_cache();

  // The bit-vector translation of an integer formula over this encoder's
  // variables; null when some part of it has no translation.
  const Term_* make_bv(const Term_* formula, bool is_unsigned);
  const Term_* extend(const Term_* t, std::size_t n, bool is_unsigned);

  // Integer variable to the bit-vector term it stands for.
  hsh::HashMap<const Term_*, const Term_*>& back_map() { return back_map_; }
  const hsh::HashMap<const Term_*, const Term_*>& cache() const { return cache_; }
  std::size_t get_width(const Term_* t) const;

 private:
  friend const Term_* get_lia_encoding(TermManager*, const Term_*,
                                       hsh::HashMap<const Term_*, const Term_*>&,
                                       std::vector<const Term_*>&);
  void walk(const Term_* formula);
  void visit(const Term_* t, bool preorder);
  const Term_* lia_variable(const Term_* t, std::size_t hi, std::size_t lo);
  const Term_* get_sign_bit(const Term_* t);
  void bitblast(const Term_* t);
  const Term_* get_bit(const Term_* t, std::size_t i);
  const Term_* get_fresh_var(bool sigma);
  const Term_* get_fresh_bool_var();
  const Term_* get_fresh_range_var(const QNumber& max);
  void push_constr(const Term_* c) { current_->push_back(c); }
  void push_sigma_constr(const Term_* v, const QNumber& max);
  const Term_* do_get_bv_neg(const Term_* e, std::size_t w);
  const Term_* do_encode_bv_times(const Term_* p, const Term_* q, std::size_t n);
  void do_encode_bv_udiv_rem(const Term_* x, const Term_* y, std::size_t n, const Term_** q_out,
                             const Term_** r_out);

  const Term_* dividend_magnitude(const Term_* x, std::size_t w);
  void signed_division(const Term_* f, const Term_* x, const Term_* y, std::size_t w, bool remainder);
  const Term_* encode_constant(const Term_* t);
  const Term_* encode_bv_number(const Term_* t);
  const Term_* encode_equal(const Term_* t);
  const Term_* encode_bv_plus(const Term_* t);
  const Term_* encode_bv_times(const Term_* t, bool full);
  const Term_* encode_bv_div(const Term_* t, bool full);
  const Term_* encode_bv_rem(const Term_* t, bool full);
  const Term_* encode_bv_leq(const Term_* t, bool strict, bool is_unsigned);
  // Bit operators (bv_lia_encoder_bits.cpp).
  const Term_* encode_bv_not(const Term_* t);
  const Term_* encode_bv_bitwise(const Term_* t, int op, bool full);
  const Term_* encode_bv_shift(const Term_* t, bool full);
  const Term_* encode_bv_concat(const Term_* t);
  const Term_* encode_bv_extract(const Term_* t);
  const Term_* encode_bv_zext(const Term_* t);
  const Term_* encode_bv_sext(const Term_* t);
  bool get_bv_number_chunks(const Term_* t, std::vector<BvChunk>& chunks);
  void add_ite_constr(const Term_* r, const Term_* c, const Term_* a, const Term_* b);

  // Small term builders over the integer manager.
  const Term_* num(const QNumber& q);
  const Term_* pow2(std::size_t k);
  const Term_* plus(const Term_* a, const Term_* b);
  const Term_* minus(const Term_* a, const Term_* b);
  const Term_* times(const QNumber& k, const Term_* a);
  const Term_* leq(const Term_* a, const Term_* b);
  const Term_* eq(const Term_* a, const Term_* b);
  const Term_* implies(const Term_* c, const Term_* e);
  const Term_* range(const Term_* v, const QNumber& max);
  const Term_* enc(const Term_* t) const { return cache_.find(t)->second; }
  bool is_numeral(const Term_* t, QNumber* value) const;
  const Term_* store(const Term_* t, const Term_* e) {
    cache_[t] = e;
    return e;
  }

  TermManager* bv_tm_;
  TermManager* lia_tm_;
  bool treat_as_atoms_;
  hsh::HashMap<const Term_*, const Term_*> cache_;
  hsh::HashMap<const Term_*, const Term_*> back_map_;
  std::vector<const Term_*> constraints_;
  std::vector<const Term_*> sigma_constraints_;
  std::vector<const Term_*>* current_;
  hsh::HashSet<const Term_*> bitblasted_;
  bool full_encoding_;
};

// A one-shot encoding within one term manager: `encodings` seeds the user
// constants' variables and receives every encoding made; `constraints`
// receives the definitional, then the refinement constraints.
const Term_* get_lia_encoding(TermManager* tm, const Term_* t,
                              hsh::HashMap<const Term_*, const Term_*>& encodings,
                              std::vector<const Term_*>& constraints);

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
