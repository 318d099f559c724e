#include "solver/api/ties_away_relaxation.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "solver/base/bvnumber.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

bool takes_rounding(SymbolTag::tag tag) {
  switch (tag) {
    case SymbolTag::FP_ADD:
    case SymbolTag::FP_SUB:
    case SymbolTag::FP_MUL:
    case SymbolTag::FP_DIV:
    case SymbolTag::FP_SQRT:
    case SymbolTag::FP_CAST:
    case SymbolTag::FP_ROUND_TO_INT:
    case SymbolTag::FP_FROM_SBV:
    case SymbolTag::FP_FROM_UBV:
    case SymbolTag::FP_TO_SBV:
    case SymbolTag::FP_TO_UBV:
      return true;
    default:
      return false;
  }
}

class Relaxer {
 public:
  explicit Relaxer(TermManager* tm)
      : tm_(tm),
        rm_(tm->get_fprounding_type()),
        rne_(tm->make_fprounding_even()),
        rtz_(tm->make_fprounding_zero()),
        rtp_(tm->make_fprounding_plus_inf()),
        rtn_(tm->make_fprounding_minus_inf()) {}

  const Term_* relax(const Term_* f) {
    std::vector<std::pair<const Term_*, bool>> stack{{f, false}};
    while (!stack.empty()) {
      auto [t, entered] = stack.back();
      if (image_.find(t) != image_.end()) {
        stack.pop_back();
        continue;
      }
      if (!entered) {
        stack.back().second = true;
        for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
          if (image_.find(t->get_child(i)) == image_.end()) stack.push_back({t->get_child(i), false});
        }
        continue;
      }
      stack.pop_back();
      image_[t] = rebuild(t);
    }
    return image_.find(f)->second;
  }

  bool needed() const { return needed_; }
  bool covered() const { return covered_; }
  std::vector<const Term_*>& side() { return side_; }

 private:
  bool is_constant_mode(const Term_* t) const {
    return t == rne_ || t == rtz_ || t == rtp_ || t == rtn_;
  }

  bool is_mode_equality(const Term_* t) const {
    return tm_->get_tag(t->get_symbol()) == SymbolTag::EQ && t->get_arity() == 2 &&
           TermManager::sort_of(t->get_child(0)) == rm_;
  }

  // Below zero, by a comparison every engine decides (a zero or NaN result
  // is one that RNE gives too).
  const Term_* is_negative(const Term_* x) {
    unsigned long e = 0, m = 0;
    tm_->is_fp_type(TermManager::sort_of(x), &e, &m);
    return tm_->make_fp_lt(x, tm_->make_fp_bits_number(QNumber(0), e, m));
  }

  // The mode variable of `c` when `c` is the equality of a mode variable
  // with the constant `mode`, else null.
  const Term_* mode_tested(const Term_* c, const Term_* mode) const {
    if (!is_mode_equality(c)) return nullptr;
    const Term_* x = c->get_child(0);
    const Term_* y = c->get_child(1);
    if (y == mode && !is_constant_mode(x)) return x;
    if (x == mode && !is_constant_mode(y)) return y;
    return nullptr;
  }

  bool is_fp_numeral(const Term_* t, QNumber* bits) const {
    return tm_->is_fp_type(TermManager::sort_of(t), nullptr, nullptr) &&
           tm_->is_number(t->get_symbol(), bits);
  }

  // The value under RNA of the reader's chain for a rational literal under
  // a mode variable (chain_mode_ set to the variable), or null when `t` is
  // no such chain or its variable cannot be RNA.
  const Term_* literal_under_away(const Term_* t) {
    const Term_* const modes[3] = {rne_, rtz_, rtp_};
    const Term_* branch[4] = {nullptr, nullptr, nullptr, nullptr};
    const Term_* r = nullptr;
    const Term_* u = t;
    for (int i = 0; i < 3; ++i) {
      if (tm_->get_tag(u->get_symbol()) != SymbolTag::ITE) return nullptr;
      const Term_* v = mode_tested(u->get_child(0), modes[i]);
      if (v == nullptr || (r != nullptr && v != r)) return nullptr;
      r = v;
      branch[i] = u->get_child(1);
      u = u->get_child(2);
    }
    branch[3] = u;
    QNumber bits;
    for (const Term_* b : branch) {
      if (!is_fp_numeral(b, &bits)) return nullptr;
    }
    if (is_away(r) == tm_->false_term) return nullptr;
    chain_mode_ = r;
    unsigned long e = 0, m = 0;
    tm_->is_fp_type(TermManager::sort_of(t), &e, &m);
    is_fp_numeral(branch[0], &bits);
    const bool negative = BVNumber::test_bit(bits, e + m);
    const Term_* tie = negative ? branch[3] : branch[2];
    return tm_->make_term_ite(tm_->make_fresh_variable(tm_->bool_type), branch[0], tie);
  }

  // Whether the fractional part of x is exactly one half: rounding x to an
  // integer is a tie. The difference from x's truncation is exact.
  const Term_* integer_tie(const Term_* x) {
    unsigned long e = 0, m = 0;
    tm_->is_fp_type(TermManager::sort_of(x), &e, &m);
    const Term_* fraction =
        tm_->make_fp_abs(tm_->make_fp_sub(rne_, x, tm_->make_fp_round_to_int(rtz_, x)));
    return tm_->make_fp_equal(fraction, tm_->make_fp_rat_number(QNumber(1, 2), e, m, rne_));
  }

  // Whether the value that application `t` (of the relaxed operands args_,
  // its mode at `at`) rounds is exactly halfway between the results
  // rounded down and up: the operation is made again in a format two bits
  // wider in exponent and significand, where the operands and that
  // midpoint are exact, and the value is a tie when it is exact there too
  // (rounded down and up alike) and equal to the midpoint.
  const Term_* tie_of(const Term_* t, SymbolTag::tag tag, size_t at) {
    unsigned long e = 0, m = 0;
    tm_->is_fp_type(TermManager::sort_of(t), &e, &m);
    unsigned long we = e, wm = m;
    for (size_t i = 0; i < args_.size(); ++i) {
      unsigned long ae = 0, am = 0;
      if (i != at && tm_->is_fp_type(TermManager::sort_of(args_[i]), &ae, &am)) {
        we = std::max(we, ae);
        wm = std::max(wm, am);
      }
    }
    we += 2;
    wm += 2;
    std::vector<const Term_*> wide;
    for (size_t i = 0; i < args_.size(); ++i) {
      wide.push_back(i == at || !tm_->is_fp_type(TermManager::sort_of(args_[i]), nullptr, nullptr)
                         ? args_[i]
                         : tm_->make_fp_cast(we, wm, rne_, args_[i]));
    }
    const Term_* a = wide.size() > at + 1 ? wide[at + 1] : nullptr;
    const Term_* b = wide.size() > at + 2 ? wide[at + 2] : nullptr;
    auto wide_op = [&](const Term_* rm) -> const Term_* {
      switch (tag) {
        case SymbolTag::FP_ADD: return tm_->make_fp_add(rm, a, b);
        case SymbolTag::FP_SUB: return tm_->make_fp_sub(rm, a, b);
        case SymbolTag::FP_MUL: return tm_->make_fp_mul(rm, a, b);
        case SymbolTag::FP_DIV: return tm_->make_fp_div(rm, a, b);
        case SymbolTag::FP_SQRT: return tm_->make_fp_sqrt(rm, a);
        case SymbolTag::FP_CAST: return tm_->make_fp_cast(we, wm, rm, a);
        case SymbolTag::FP_FROM_SBV: return tm_->make_fp_from_sbv(we, wm, rm, a);
        case SymbolTag::FP_FROM_UBV: return tm_->make_fp_from_ubv(we, wm, rm, a);
        default: return nullptr;
      }
    };
    const Term_* down = wide_op(rtn_);
    const Term_* up = wide_op(rtp_);
    if (down == nullptr || up == nullptr) return tm_->true_term;
    // The results of the application itself rounded down and up.
    std::vector<const Term_*> low(args_), high(args_);
    low[at] = rtn_;
    high[at] = rtp_;
    const Term_* lo = tm_->make_fp_cast(we, wm, rne_, tm_->make_term(t->get_symbol(), low));
    const Term_* hi = tm_->make_fp_cast(we, wm, rne_, tm_->make_term(t->get_symbol(), high));
    const Term_* mid = tm_->make_fp_div(rne_, tm_->make_fp_add(rne_, lo, hi),
                                        tm_->make_fp_rat_number(QNumber(2), we, wm, rne_));
    return tm_->make_and(tm_->make_fp_equal(down, up), tm_->make_fp_equal(down, mid));
  }

  // "t is RNA" for a rounding-mode term t, over the relaxed conditions.
  const Term_* is_away(const Term_* t) {
    if (is_constant_mode(t)) return tm_->false_term;
    auto known = away_.find(t);
    if (known != away_.end()) return known->second;
    const Term_* a = tm_->false_term;
    if (tm_->get_tag(t->get_symbol()) == SymbolTag::ITE) {
      const Term_* c = image_.find(t->get_child(0))->second;
      a = tm_->make_or(tm_->make_and(c, is_away(t->get_child(1))),
                       tm_->make_and(tm_->make_not(c), is_away(t->get_child(2))));
    } else if (t->get_arity() == 0) {
      needed_ = true;
      a = tm_->make_fresh_variable(tm_->bool_type);
    } else {
      // A mode computed by a declared function: not covered.
      needed_ = true;
      covered_ = false;
    }
    away_[t] = a;
    return a;
  }

  // ---- Modes as values of a declared sort ------------------------------
  //
  // A mode handed to a declared function or kept in an array is one of five
  // values there. The relaxation gives it a value of a declared sort with
  // five pairwise distinct constants, one per mode and one for RNA, and
  // makes every function and array over modes one over that sort. A model
  // under five modes gives one of the relaxation whose declared sort holds
  // exactly the five constants.

  bool involves_modes(const Type* sort) const {
    if (sort == rm_) return true;
    const Type* index = nullptr;
    const Type* element = nullptr;
    return tm_->is_array_type(sort, &index, &element) &&
           (involves_modes(index) || involves_modes(element));
  }

  const Type* values_sort() {
    if (values_ != nullptr) return values_;
    // A sort of its own: a declared sort of the formulas could need more
    // than five values.
    std::string name = ".rounding_mode_values";
    for (int k = 1; tm_->get_simple_type(name, true) != nullptr; ++k) {
      name = ".rounding_mode_values." + std::to_string(k);
    }
    values_ = tm_->get_simple_type(name, false);
    for (const Term_*& c : codes_) {
      c = tm_->make_constant(tm_->make_unique_symbol(".rounding_mode_value", values_));
    }
    for (size_t i = 0; i < 5; ++i) {
      for (size_t j = i + 1; j < 5; ++j) {
        side_.push_back(tm_->make_not(tm_->make_equal(codes_[i], codes_[j])));
      }
    }
    return values_;
  }

  const Type* over_values(const Type* sort) {
    if (!involves_modes(sort)) return sort;
    if (sort == rm_) return values_sort();
    const Type* index = nullptr;
    const Type* element = nullptr;
    tm_->is_array_type(sort, &index, &element);
    return tm_->get_array_type(over_values(index), over_values(element));
  }

  // The value among the five of mode term `t`, whose image is `m`.
  const Term_* value_of_mode(const Term_* t, const Term_* m) {
    values_sort();
    const Term_* v = codes_[3];
    v = tm_->make_term_ite(tm_->make_equal(m, rtp_), codes_[2], v);
    v = tm_->make_term_ite(tm_->make_equal(m, rtz_), codes_[1], v);
    v = tm_->make_term_ite(tm_->make_equal(m, rne_), codes_[0], v);
    return tm_->make_term_ite(is_away(t), codes_[4], v);
  }

  // The mode that value `v` stands for, the image of `t`; RNA (any image)
  // is recorded as `t`'s "is RNA".
  const Term_* mode_of_value(const Term_* t, const Term_* v) {
    needed_ = true;
    away_[t] = tm_->make_equal(v, codes_[4]);
    const Term_* m = rtn_;
    m = tm_->make_term_ite(tm_->make_equal(v, codes_[2]), rtp_, m);
    m = tm_->make_term_ite(tm_->make_equal(v, codes_[1]), rtz_, m);
    return tm_->make_term_ite(tm_->make_equal(v, codes_[0]), rne_, m);
  }

  // Argument `i` of `t` where the values reach: a mode as its value.
  const Term_* passed(const Term_* t, size_t i) {
    const Term_* c = t->get_child(i);
    return TermManager::sort_of(c) == rm_ ? value_of_mode(c, args_[i]) : args_[i];
  }

  const Symbol* symbol_over_values(const Symbol* s) {
    auto known = symbols_.find(s);
    if (known != symbols_.end()) return known->second;
    std::vector<const Type*> params;
    const Type* result = nullptr;
    const Type* sort = s->get_output_type();
    if (tm_->is_function_type(s->get_type(), &params, &result)) {
      for (const Type*& p : params) p = over_values(p);
      sort = tm_->get_function_type(params, over_values(result));
    } else {
      sort = over_values(sort);
    }
    const Symbol* r = tm_->make_unique_symbol(".relaxed_modes", sort);
    symbols_[s] = r;
    return r;
  }

  // The image of `t` when it is a declared function's application, an
  // array term or an equality or if-then-else over either, with a mode in
  // its sort or its arguments; null for any other term.
  const Term_* over_values_image(const Term_* t, SymbolTag::tag tag) {
    const Symbol* s = t->get_symbol();
    const Type* sort = TermManager::sort_of(t);
    const Type* index = nullptr;
    const Type* element = nullptr;
    bool modes = involves_modes(sort);
    for (size_t i = 0; i < t->get_arity(); ++i) {
      modes = modes || involves_modes(TermManager::sort_of(t->get_child(i)));
    }
    if (!modes) return nullptr;
    const Term_* value = nullptr;
    if (t->get_arity() > 0 && tm_->is_uninterpreted_function(s)) {
      std::vector<const Term_*> args;
      for (size_t i = 0; i < t->get_arity(); ++i) args.push_back(passed(t, i));
      value = tm_->make_term(symbol_over_values(s), args);
    } else if (tm_->is_constant(s) && sort != rm_) {
      // An array of modes: it may hold RNA.
      needed_ = true;
      return tm_->make_constant(symbol_over_values(s));
    } else if (tm_->is_array_read(s, &index, &element)) {
      value = tm_->make_array_read(args_[0], passed(t, 1));
    } else if (tm_->is_array_write(s, &index, &element)) {
      return tm_->make_array_write(args_[0], passed(t, 1), passed(t, 2));
    } else if (tag == SymbolTag::ARRAY_CONST) {
      return tm_->make_array_const(over_values(sort), passed(t, 0));
    } else if (tag == SymbolTag::EQ && TermManager::sort_of(t->get_child(0)) != rm_) {
      return tm_->make_equal(args_[0], args_[1]);
    } else if (tag == SymbolTag::ITE && sort != rm_) {
      return tm_->make_term_ite(args_[0], args_[1], args_[2]);
    } else {
      return nullptr;
    }
    return sort == rm_ ? mode_of_value(t, value) : value;
  }

  const Term_* rebuild(const Term_* t) {
    const Symbol* s = t->get_symbol();
    const SymbolTag::tag tag = tm_->get_tag(s);
    args_.clear();
    bool changed = false;
    for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
      args_.push_back(image_.find(t->get_child(i))->second);
      changed = changed || args_.back() != t->get_child(i);
    }
    if (const Term_* v = over_values_image(t, tag)) return v;
    // A term over an array of modes that the relaxation does not follow.
    for (size_t i = 0; i < t->get_arity(); ++i) {
      const Type* c = TermManager::sort_of(t->get_child(i));
      if (c != rm_ && involves_modes(c)) {
        needed_ = true;
        covered_ = false;
        return t;
      }
    }
    const bool rounding_sort = TermManager::sort_of(t) == rm_;
    if (rounding_sort) {
      // Leaves and if-then-else pass a mode on; anything else is a mode
      // the relaxation cannot follow.
      if (t->get_arity() != 0 && tag != SymbolTag::ITE) is_away(t);
      return changed ? tm_->make_term(s, args_) : t;
    }
    if (is_mode_equality(t)) {
      // RNA equals RNA and nothing else.
      const Term_* a = is_away(t->get_child(0));
      const Term_* b = is_away(t->get_child(1));
      const Term_* eq = changed ? tm_->make_term(s, args_) : t;
      if (a == tm_->false_term && b == tm_->false_term) return eq;
      const Term_* both = tm_->make_and(a, b);
      const Term_* neither = tm_->make_and(tm_->make_not(a), tm_->make_not(b));
      return tm_->make_or(both, tm_->make_and(neither, eq));
    }
    if (const Term_* chosen = literal_under_away(t)) {
      // The reader's form of a rational literal under a mode variable r:
      // ite(r = RNE, N1, ite(r = RTZ, N2, ite(r = RTP, N3, N4))) with the
      // literal rounded in each mode. Under RNA the literal is N1 or, at a
      // tie, N3 when it is positive and N4 when it is negative.
      return tm_->make_term_ite(is_away(chain_mode_), chosen, tm_->make_term(s, args_));
    }
    if (tag == SymbolTag::ITE && is_mode_equality(t->get_child(0))) {
      // A value chosen by a mode (the reader's form of a rational under a
      // mode variable ends in the RTN branch for any other mode): under RNA
      // the condition is left free, so that every branch stays reachable.
      const Term_* c = t->get_child(0);
      const Term_* away = tm_->make_or(is_away(c->get_child(0)), is_away(c->get_child(1)));
      if (away != tm_->false_term) {
        const Term_* free_value = tm_->make_fresh_variable(tm_->bool_type);
        args_[0] = tm_->make_or(tm_->make_and(away, free_value),
                                tm_->make_and(tm_->make_not(away), args_[0]));
        changed = true;
      }
      return changed ? tm_->make_term(s, args_) : t;
    }
    if (takes_rounding(tag)) {
      size_t at = args_.size();
      for (size_t i = 0; i < args_.size(); ++i) {
        if (TermManager::sort_of(t->get_child(i)) == rm_) at = i;
      }
      const Term_* away = at < args_.size() ? is_away(t->get_child(at)) : tm_->false_term;
      if (away == tm_->false_term) return changed ? tm_->make_term(s, args_) : t;
      // Rounding one value to an integer ties the same way whether the
      // result stays floating point or becomes a word: such roundings of
      // one value under one mode share their choice.
      const bool to_integer = tag == SymbolTag::FP_ROUND_TO_INT || tag == SymbolTag::FP_TO_SBV ||
                              tag == SymbolTag::FP_TO_UBV;
      const Term_* mode = nullptr;
      if (to_integer) {
        const Term_*& shared =
            integer_choices_[{t->get_child(at)->get_id(), args_[at + 1]->get_id()}];
        if (shared == nullptr) shared = tm_->make_fresh_variable(rm_);
        mode = shared;
      } else {
        mode = tm_->make_fresh_variable(rm_);
      }
      args_[at] = tm_->make_term_ite(away, mode, args_[at]);
      const Term_* u = tm_->make_term(s, args_);
      // The sign of the value rounded: the operand's for a conversion to a
      // word, the result's otherwise (a rounded value keeps its sign).
      const bool to_word = tag == SymbolTag::FP_TO_SBV || tag == SymbolTag::FP_TO_UBV;
      const Term_* negative = is_negative(to_word ? args_[at + 1] : u);
      const Term_* away_from_even =
          tm_->make_or(tm_->make_and(tm_->make_equal(mode, rtp_), tm_->make_not(negative)),
                       tm_->make_and(tm_->make_equal(mode, rtn_), negative));
      const Term_* tie = to_integer ? integer_tie(args_[at + 1]) : tie_of(t, tag, at);
      const Term_* choice =
          tm_->make_or(tm_->make_equal(mode, rne_), tm_->make_and(tie, away_from_even));
      side_.push_back(tm_->make_or(tm_->make_not(away), choice));
      return u;
    }
    for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
      const Term_* c = t->get_child(i);
      if (TermManager::sort_of(c) == rm_ && !is_constant_mode(c)) {
        // A mode handed to a declared function or stored: not covered.
        needed_ = true;
        covered_ = false;
      }
    }
    return changed ? tm_->make_term(s, args_) : t;
  }

  TermManager* tm_;
  const Type* rm_;
  const Term_* rne_;
  const Term_* rtz_;
  const Term_* rtp_;
  const Term_* rtn_;
  hsh::HashMap<const Term_*, const Term_*> image_;
  hsh::HashMap<const Term_*, const Term_*> away_;
  std::vector<const Term_*> args_;
  std::vector<const Term_*> side_;
  // The declared sort of the five modes, its values (RNE, RTZ, RTP, RTN,
  // RNA) and the function and array symbols made over it.
  const Type* values_ = nullptr;
  const Term_* codes_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  hsh::HashMap<const Symbol*, const Symbol*> symbols_;
  // The choice of each integer rounding of a value under a mode, by the
  // identifiers of the mode and the value.
  std::map<std::pair<std::uint64_t, std::uint64_t>, const Term_*> integer_choices_;
  const Term_* chain_mode_ = nullptr;
  bool needed_ = false;
  bool covered_ = true;
};

}  // namespace

TiesAwayRelaxation relax_for_ties_away(TermManager* tm, const std::vector<const Term_*>& formulas) {
  TiesAwayRelaxation out;
  Relaxer relaxer(tm);
  for (const Term_* f : formulas) out.formulas.push_back(relaxer.relax(f));
  out.needed = relaxer.needed();
  out.covered = relaxer.covered();
  for (const Term_* c : relaxer.side()) out.formulas.push_back(c);
  return out;
}

}  // namespace zelk
