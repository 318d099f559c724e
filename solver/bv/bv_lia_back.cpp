// From an integer formula over the encoding's variables back to bit-vectors.
//
// Integer operators become their wrap-around bit-vector counterparts, with
// operands of different widths extended to the larger one; a numeral takes
// the width of its first translated sibling. A floor over a fraction
// (a/d)*t, as the encoder's divisions and the arithmetic interpolator's
// floors build them, becomes the quotient of a*t by d. The translation need
// not preserve equivalence (its user verifies the result), but a part with
// no meaning in bit-vectors (an auxiliary variable, a Boolean of the
// encoding, a fraction outside a floor, a numeral without a bit-vector
// sibling) makes the whole translation null rather than a term that says
// less than it seems to.
#include <algorithm>

#include "solver/base/bvnumber.hpp"
#include "solver/bv/bv_lia_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

namespace {

class BackTranslation {
 public:
  BackTranslation(TermManager* bv_tm, TermManager* lia_tm, BvLiaEncoder& encoder, bool is_unsigned)
      : bv_(bv_tm), lia_(lia_tm), enc_(encoder), unsigned_(is_unsigned) {}

  // Null when some part has no translation.
  const Term_* run(const Term_* t) {
    auto it = memo_.find(t);
    if (it != memo_.end()) return it->second;
    const Term_* out = translate(t);
    // Numerals depend on their siblings and on the floor they sit in.
    if (out != nullptr && !is_numeral(t)) memo_[t] = out;
    return out;
  }

 private:
  bool is_numeral(const Term_* t) const {
    return t->get_arity() == 0 && lia_->is_number(t->get_symbol(), nullptr);
  }
  std::size_t width(const Term_* t) const {
    unsigned long w = 0;
    return bv_->is_bv_type(t->get_symbol()->get_output_type(), &w) ? w : 0;
  }

  const Term_* numeral(QNumber v, std::size_t n) {
    if (n == 0) return nullptr;
    if (!v.is_integer()) {
      if (divisors_.empty()) return nullptr;
      if (divisors_.back().sign() == 0) divisors_.back() = v.get_den();
      v = v.get_num();
    }
    const bool negative = v.sign() < 0;
    QNumber m = negative ? v.neg() : v;
    if (m.bit_length() > n) {
      QNumber q, r;
      m.divmod(BVNumber::pow2(n), q, r);
      m = r;
    }
    const Term_* b = bv_->make_bv_number(m, n);
    return negative ? bv_->make_bv_sub(bv_->make_bv_number(0, n), b) : b;
  }

  // Translates the arguments, numerals last with the width of the first
  // translated bit-vector sibling.
  bool args(const Term_* t, std::vector<const Term_*>& out) {
    const std::size_t n = t->get_arity();
    out.assign(n, nullptr);
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (is_numeral(t->get_child(i))) continue;
      out[i] = run(t->get_child(i));
      if (out[i] == nullptr) return false;
      if (w == 0) w = width(out[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!is_numeral(t->get_child(i))) continue;
      QNumber v;
      lia_->is_number(t->get_child(i)->get_symbol(), &v);
      out[i] = numeral(v, w);
      if (out[i] == nullptr) return false;
    }
    return true;
  }

  // Both extended to the larger width; false when either is no bit-vector.
  bool same_width(const Term_*& a, const Term_*& b) {
    const std::size_t wa = width(a), wb = width(b);
    if (wa == 0 || wb == 0) return false;
    const std::size_t w = std::max(wa, wb);
    a = enc_.extend(a, w, unsigned_);
    b = enc_.extend(b, w, unsigned_);
    return true;
  }

  const Term_* translate(const Term_* t) {
    const Symbol* s = t->get_symbol();
    if (s == lia_->true_symbol) return bv_->true_term;
    if (s == lia_->false_symbol) return bv_->false_term;
    if (t->get_arity() == 0) {
      auto it = enc_.back_map().find(t);
      return it == enc_.back_map().end() ? nullptr : it->second;
    }
    const SymbolTag::tag tag = lia_->get_tag(s);
    if (tag == SymbolTag::FLOOR) {
      divisors_.push_back(QNumber(0));
      const Term_* a = run(t->get_child(0));
      QNumber d = divisors_.back();
      divisors_.pop_back();
      if (a == nullptr) return nullptr;
      // The fractions inside translate differently elsewhere.
      memo_.clear();
      if (d.sign() == 0) return a;
      const std::size_t w = width(a);
      if (w == 0) return nullptr;
      const Term_* c = numeral(d, w);
      return unsigned_ ? bv_->make_bv_udiv(a, c) : bv_->make_bv_sdiv(a, c);
    }
    std::vector<const Term_*> x;
    if (!args(t, x)) return nullptr;
    switch (tag) {
      case SymbolTag::AND: return bv_->make_and(x[0], x[1]);
      case SymbolTag::OR: return bv_->make_or(x[0], x[1]);
      case SymbolTag::IFF: return bv_->make_iff(x[0], x[1]);
      case SymbolTag::NOT: return bv_->make_not(x[0]);
      case SymbolTag::PLUS:
        if (!same_width(x[0], x[1])) return nullptr;
        return bv_->make_bv_add(x[0], x[1]);
      case SymbolTag::TIMES:
        if (!same_width(x[0], x[1])) return nullptr;
        return bv_->make_bv_mul(x[0], x[1]);
      case SymbolTag::LEQ:
        if (!same_width(x[0], x[1])) return nullptr;
        return unsigned_ ? bv_->make_bv_ule(x[0], x[1]) : bv_->make_bv_sle(x[0], x[1]);
      case SymbolTag::EQ:
        if (!same_width(x[0], x[1])) return nullptr;
        return bv_->make_equal(x[0], x[1]);
      case SymbolTag::ITE: return bv_->make_term_ite(x[0], x[1], x[2]);
      case SymbolTag::INT_MOD_CONGR: {
        QNumber k;
        lia_->is_int_modular_congruence(s, &k);
        if (!same_width(x[0], x[1])) return nullptr;
        const std::size_t w = width(x[0]);
        if (k.bit_length() > w) return bv_->make_equal(x[0], x[1]);
        const Term_* kk = bv_->make_bv_number(k, w);
        const Term_* r = unsigned_ ? bv_->make_bv_urem(x[0], kk) : bv_->make_bv_srem(x[0], kk);
        return bv_->make_equal(r, x[1]);
      }
      default:
        return nullptr;
    }
  }

  TermManager* bv_;
  TermManager* lia_;
  BvLiaEncoder& enc_;
  bool unsigned_;
  hsh::HashMap<const Term_*, const Term_*> memo_;
  std::vector<QNumber> divisors_;
};

}  // namespace

const Term_* BvLiaEncoder::extend(const Term_* t, std::size_t n, bool is_unsigned) {
  const std::size_t w = get_width(t);
  if (w == n) return t;
  return is_unsigned ? bv_tm_->make_bv_zero_extend(n - w, t) : bv_tm_->make_bv_sign_extend(n - w, t);
}

const Term_* BvLiaEncoder::make_bv(const Term_* formula, bool is_unsigned) {
  BackTranslation back(bv_tm_, lia_tm_, *this, is_unsigned);
  return back.run(formula);
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
