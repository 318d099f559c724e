// Printed text read back: seeded corpora of terms over every operator,
// literal and sort the printers name come back from the readers as the very
// same terms, in every literal format, as scripts (define-fun and let forms),
// as term texts and as named lists; quantified formulas read into a fresh
// term manager print the same text; SMT-LIB v1 benchmarks likewise.
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printer_test_util.hpp"
#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

using zelk::QNumber;
using zelk::SmtLib1TermPrinter;
using zelk::SmtLib2Parser;
using zelk::SmtLib2TermPrinter;
using zelk::Symbol;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

using Term = const Term_*;

// A term manager with the construction-time simplifier, as the solver runs.
struct SimplifyingManager {
  // The simplifier and the manager point at each other inside this object, so a copy or move would
  // leave both pointers aimed at the old one. Tests use it as a local variable and take a
  // reference to tm.
  SimplifyingManager() : simplifier(&tm) {
    tm.simplifier = &simplifier;
    tm.simplification_enabled = true;
  }
  // Must stay declared before simplifier: members are constructed in declaration order, and the
  // simplifier's constructor receives the address of tm.
  TermManager tm;
  zelk::StdTermSimplifier simplifier;
};

// Random terms of a requested sort over a fixed vocabulary. Widths and
// formats not declared are reached through numerals, extraction and
// extension. Every draw is a statement of its own or the single draw of a
// call's arguments: the order in which a call's arguments are evaluated is
// the compiler's choice, and a seed must give the same terms everywhere.
class TermGenerator {
 public:
  // Declares the whole vocabulary in tm up front, so later draws only combine existing symbols.
  // With v1 set, the floating-point, rounding and U vocabulary is left out, and the ranges rolled
  // in the generating methods must stop short of the cases that use it.
  TermGenerator(TermManager& tm, unsigned seed, bool v1) : tm_(tm), rng_(seed), v1_(v1) {
    const Type* U = tm.get_simple_type("U", false);
    // Names v1 writes as they are; v2 also gets names it must quote.
    for (const char* n : {"p", "q", "|let|", "|a b|"}) {
      // The first character decides: v1 keeps p and q and drops both barred names.
      if (!v1 || n[0] != '|') bools_.push_back(declare(n, tm.bool_type));
    }
    for (const char* n : {"x", "y", "|2x|", "~n.z", "v1_name.x"}) {
      // v1 keeps x, y and v1_name.x here. The quantifier test looks up x and y by name, so those
      // two must stay in the list.
      if (!v1 || (n[0] != '|' && n[0] != '~')) ints_.push_back(declare(n, tm.int_type));
    }
    // The last name is |x\|y| once C++ has read the literal, and declare turns it into the symbol
    // x|y, which a printer has to quote and escape again.
    for (const char* n : {"r", "s", "|x\\|y|"}) {
      if (!v1 || n[0] != '|') reals_.push_back(declare(n, tm.real_type));
    }
    // Other code relies on particular entries: 8 and 4 are the index and element widths of ab_, 70
    // is the source of extractions, and 6 and 8 feed bvcomp. Width 70 also takes numerals beyond a
    // 64-bit word.
    for (unsigned long w : {1ul, 4ul, 6ul, 8ul, 32ul, 70ul}) {
      widths_.push_back(w);
      // Kept parallel to widths_: entry i holds the two constants of width widths_[i], and bv
      // finds them by that index.
      bvs_.push_back({declare("a" + std::to_string(w), tm.get_bv_type(w)),
                      declare("b" + std::to_string(w), tm.get_bv_type(w))});
    }
    ai_ = declare("ai", tm.get_array_type(tm.int_type, tm.int_type));
    ab_ = declare("ab", tm.get_array_type(tm.get_bv_type(8), tm.get_bv_type(4)));
    f_ = sym("f", {tm.int_type}, tm.int_type);
    g_ = sym("g", {tm.real_type, tm.int_type}, tm.real_type);
    pr_ = sym("pr", {tm.real_type}, tm.bool_type);
    // In v1 formats_, fps_ and us_ stay empty and rm_, ar_, au_ and hu_ stay null, so nothing
    // below may touch them in that mode.
    if (!v1) {
      // Each pair is exponent bits and fraction bits without the sign, so a value takes e + m + 1
      // bits: 16 for {5, 10} and 32 for {8, 23}.
      for (auto fmt : {std::pair<unsigned long, unsigned long>{5, 10}, {8, 23}}) {
        formats_.push_back(fmt);
        fps_.push_back(
            {declare("h" + std::to_string(fmt.first), tm.get_fp_type(fmt.first, fmt.second)),
             declare("k" + std::to_string(fmt.first), tm.get_fp_type(fmt.first, fmt.second))});
      }
      rm_ = declare("rm", tm.get_fprounding_type());
      ar_ = declare("ar", tm.get_array_type(tm.int_type, tm.real_type));
      au_ = declare("au", tm.get_array_type(U, tm.int_type));
      us_ = {declare("u1", U), declare("@u2", U), declare("@u3", U)};
      hu_ = sym("hu", {U, tm.int_type}, U);
    }
  }

  using TG = TermGenerator;
  using TM = TermManager;
  using Generate = Term (TG::*)(int);
  using Combine = Term (TM::*)(Term, Term);
  // A binary operation on two operands drawn one after the other.
  Term both(Combine combine, Generate left, Generate right, int depth) {
    // Two statements fix the order of the draws, left before right; folding them into the call
    // below would leave that order to the compiler.
    Term a = (this->*left)(depth);
    Term b = (this->*right)(depth);
    return (tm_.*combine)(a, b);
  }

  // Each recursive call passes a smaller depth, so the recursion ends at a declared constant. In
  // v1 the roll gives 0 to 12 and stays below the floating-point case 13; otherwise it gives 0 to
  // 17, where 17 is the default.
  Term boolean(int depth) {
    if (depth <= 0) return pick(bools_);
    switch (roll(v1_ ? 13 : 18)) {
      case 0: return both(&TM::make_and, &TG::boolean, &TG::boolean, depth - 1);
      case 1: return both(&TM::make_or, &TG::boolean, &TG::boolean, depth - 1);
      case 2: return tm_.make_not(boolean(depth - 1));
      case 3: return both(&TM::make_iff, &TG::boolean, &TG::boolean, depth - 1);
      case 4: return both(&TM::make_leq, &TG::integer, &TG::integer, depth - 1);
      // A Real operand against an Int one: the printed text has to carry the sort difference, and
      // the reader has to restore it.
      case 5: return both(&TM::make_leq, &TG::real, &TG::integer, depth - 1);
      case 6: return both(&TM::make_equal, &TG::integer, &TG::real, depth - 1);
      case 7: {
        // One width is drawn for both operands, because the comparisons need operands of equal
        // width.
        const unsigned long w = pick(widths_);
        Term a = bv(w, depth - 1);
        Term b = bv(w, depth - 1);
        switch (roll(5)) {
          case 0: return tm_.make_bv_ult(a, b);
          case 1: return tm_.make_bv_slt(a, b);
          case 2: return tm_.make_bv_ule(a, b);
          case 3: return tm_.make_bv_sle(a, b);
          default: return tm_.make_equal(a, b);
        }
      }
      case 8: {
        // An ordinary Int comparison takes the place of the congruence, whose printed difference
        // needs simplification to fold back.
        if (plain_literals) {
          Term a = integer(depth - 1);
          return tm_.make_leq(a, integer(depth - 1));
        }
        // Written as a difference with 0, which reads back as itself.
        const QNumber modulus(2 + roll(5));
        // The modulus lies between 2 and 6, since roll(5) gives 0 to 4.
        return tm_.make_int_modular_congruence(modulus, integer(depth - 1), tm_.make_number(0));
      }
      case 9: return tm_.make_uninterpreted_function(pr_, {real(depth - 1)});
      case 10: {
        Term read = tm_.make_array_read(ai_, integer(depth - 1));
        // integer(0) is a leaf drawn at depth 0, either an Int constant or a number from -20 to
        // 20, and not the number zero.
        return tm_.make_equal(read, integer(0));
      }
      case 11: return roll(2) ? tm_.true_term : tm_.false_term;
      case 12: return both(&TM::make_equal, &TG::array_bv, &TG::array_bv, depth - 1);
      case 13: {
        const auto fmt = pick(formats_);
        Term a = fp(fmt, depth - 1);
        Term b = fp(fmt, depth - 1);
        // Both operands are already drawn here, even for the classification predicates that use
        // only a, so the choice of predicate does not change how much randomness the operands
        // took.
        switch (roll(10)) {
          case 0: return tm_.make_fp_equal(a, b);
          case 1: return tm_.make_fp_lt(a, b);
          case 2: return tm_.make_fp_le(a, b);
          case 3: return tm_.make_fp_isnan(a);
          case 4: return tm_.make_fp_isinf(a);
          case 5: return tm_.make_fp_iszero(a);
          case 6: return tm_.make_fp_issubnormal(a);
          case 7: return tm_.make_fp_isnormal(a);
          case 8: return tm_.make_fp_isneg(a);
          default: return tm_.make_fp_ispos(a);
        }
      }
      case 14: return both(&TM::make_equal, &TG::uninterpreted, &TG::uninterpreted, depth - 1);
      case 15: {
        Term a = tm_.make_array_read(au_, uninterpreted(depth - 1));
        // au_ holds Int elements and ar_ Real ones, so this equality again mixes the two sorts.
        return tm_.make_equal(a, tm_.make_array_read(ar_, integer(depth - 1)));
      }
      case 16: {
        Term a = rounding();
        return tm_.make_equal(a, rounding());
      }
      default: return both(&TM::make_leq, &TG::real, &TG::real, depth - 1);
    }
  }

  Term integer(int depth) {
    if (depth <= 0) {
      // The cast comes before the subtraction: roll returns unsigned, and a roll of 3 minus 20
      // would wrap around instead of giving -17. The range is -20 to 20.
      if (roll(3) == 0) return tm_.make_number(QNumber(static_cast<long>(roll(41)) - 20));
      return pick(ints_);
    }
    // v1 rolls 0 to 7 and so leaves out the two conversions from bit-vectors, cases 8 and 9.
    switch (roll(v1_ ? 8 : 10)) {
      case 0: return both(&TM::make_plus, &TG::integer, &TG::integer, depth - 1);
      case 1: return both(&TM::make_times, &TG::integer, &TG::integer, depth - 1);
      case 2: {
        Term c = boolean(depth - 1);
        Term a = integer(depth - 1);
        return tm_.make_term_ite(c, a, integer(depth - 1));
      }
      // The way from Real back to Int, which lets integer, real and boolean nest in one another to
      // the full depth.
      case 3: return tm_.make_floor(real(depth - 1));
      case 4: return tm_.make_uninterpreted_function(f_, {integer(depth - 1)});
      case 5: {
        Term index = integer(depth - 1);
        // The write and the read draw their indexes separately, so the read may or may not hit the
        // written cell.
        Term written = tm_.make_array_write(ai_, index, integer(depth - 1));
        return tm_.make_array_read(written, integer(depth - 1));
      }
      // Thirty digits do not fit a 64-bit integer, so the value is built from text; it exercises
      // big and negative numerals together.
      case 6: return tm_.make_number(QNumber::from_str("-123456789012345678901234567890"));
      case 7: return pick(ints_);
      case 8: return tm_.make_int_from_ubv(bv(pick(widths_), depth - 1));
      default: return tm_.make_int_from_sbv(bv(pick(widths_), depth - 1));
    }
  }

  Term real(int depth) {
    if (depth <= 0) {
      if (roll(3) == 0) {
        // Denominators run from 1 to 7 and numerators from -10 to 10, so a roll of 11 over a roll
        // of 2 gives 1/3. With plain_literals the second roll is skipped, which also shifts all
        // later draws of the seed.
        const long den = plain_literals ? 1 : 1 + roll(7);
        return tm_.make_number(QNumber(static_cast<long>(roll(21)) - 10, den));
      }
      return pick(reals_);
    }
    switch (roll(12)) {
      case 0: return both(&TM::make_plus, &TG::real, &TG::integer, depth - 1);
      case 1: return both(&TM::make_times, &TG::real, &TG::real, depth - 1);
      case 2: {
        Term a = real(depth - 1);
        // The divisor is a declared constant and not a generated term, so no literal zero can end
        // up there.
        return tm_.make_divide(a, pick(reals_));
      }
      case 3: {
        Term c = boolean(depth - 1);
        Term a = real(depth - 1);
        // The branches differ in sort, Real and Int, while the whole term is used as a Real.
        return tm_.make_term_ite(c, a, integer(depth - 1));
      }
      // g_ takes a Real first, but gets an Int term in that place. Two draws are fine here because
      // the elements of a braced list are evaluated from left to right, unlike the arguments of a
      // call.
      case 4: return tm_.make_uninterpreted_function(g_, {integer(depth - 1), integer(depth - 1)});
      case 5: return tm_.make_exp(real(depth - 1));
      case 6: return tm_.make_sin(real(depth - 1));
      case 7: return tm_.make_log(real(depth - 1));
      case 8: {
        Term a = real(depth - 1);
        return tm_.make_pow(a, pick(reals_));
      }
      case 9: return tm_.make_asin(real(depth - 1));
      case 10: return v1_ ? pick(reals_) : tm_.make_plus(tm_.make_pi(), pick(reals_));
      default: return v1_ ? pick(reals_) : tm_.make_array_read(ar_, integer(depth - 1));
    }
  }

  // Gives a term of exactly w bits for any w of at least 1, declared or not. Callers compute
  // widths such as w - k or e + m + 1 and rely on this.
  Term bv(unsigned long w, int depth) {
    auto declared = std::find(widths_.begin(), widths_.end(), w);
    if (depth <= 0 || roll(8) == 0) {
      // A width without constants goes straight to a numeral, because the index below is only
      // valid when the width was found.
      if (declared != widths_.end() && roll(2) == 0) {
        return pick(bvs_[static_cast<std::size_t>(declared - widths_.begin())]);
      }
      return bv_number(w);
    }
    if (declared == widths_.end()) {
      // Reach other widths from a declared one.
      if (w < 70 && roll(2) == 0) {
        // Keeps the slice inside 70 bits: for w = 16 the roll gives 0 to 54, so the highest slice
        // is bits 69 down to 54.
        const unsigned long lo = roll(static_cast<unsigned>(70 - w + 1));
        return tm_.make_bv_extract(lo + w - 1, lo, bv(70, depth - 1));
      }
      if (w > 1 && roll(2) == 0) {
        // lo runs from 1 to w - 1, so both halves of the concatenation keep at least one bit.
        const unsigned long lo = 1 + roll(static_cast<unsigned>(w - 1));
        Term high = bv(w - lo, depth - 1);
        return tm_.make_bv_concat(high, bv(lo, depth - 1));
      }
      return bv_number(w);
    }
    // v1 stops at case 25. The cases from 26 on convert from integers and floating point, which
    // need the vocabulary that v1 lacks.
    const int ops = v1_ ? 26 : 31;
    // Drawn before the operation is chosen, and also the fallback for cases that do not fit the
    // width. Cases that build their own operands, such as the extensions, simply drop it.
    Term a = bv(w, depth - 1);
    switch (roll(ops)) {
      case 0: return tm_.make_bv_not(a);
      case 1: return tm_.make_bv_neg(a);
      case 2: return tm_.make_bv_and(a, bv(w, depth - 1));
      case 3: return tm_.make_bv_or(a, bv(w, depth - 1));
      case 4: return tm_.make_bv_xor(a, bv(w, depth - 1));
      case 5: return tm_.make_bv_add(a, bv(w, depth - 1));
      case 6: return tm_.make_bv_sub(a, bv(w, depth - 1));
      case 7: return tm_.make_bv_mul(a, bv(w, depth - 1));
      case 8: return tm_.make_bv_udiv(a, bv(w, depth - 1));
      case 9: return tm_.make_bv_sdiv(a, bv(w, depth - 1));
      case 10: return tm_.make_bv_urem(a, bv(w, depth - 1));
      case 11: return tm_.make_bv_srem(a, bv(w, depth - 1));
      case 12: return tm_.make_bv_lshl(a, bv(w, depth - 1));
      case 13: return tm_.make_bv_lshr(a, bv(w, depth - 1));
      case 14: return tm_.make_bv_ashr(a, bv(w, depth - 1));
      // Amounts run up to 2w - 1, so rotations by the full width and beyond occur: width 4 gets 0
      // to 7.
      case 15: return tm_.make_bv_rotate_left(roll(static_cast<unsigned>(2 * w)), a);
      case 16: return tm_.make_bv_rotate_right(roll(static_cast<unsigned>(2 * w)), a);
      case 17: {
        // At width 1 the only possible extension amount is 0, so the case is given to bvcomp,
        // whose result is one bit wide.
        if (w == 1) {
          Term b6 = bv(6, depth - 1);
          return tm_.make_bv_comp(b6, bv(6, depth - 1));
        }
        // k is at most w - 1, which leaves the operand at least one bit. For w = 8 and k = 5 it
        // asks for a 3-bit term, one of the undeclared widths.
        const unsigned long k = roll(static_cast<unsigned>(w));
        return tm_.make_bv_zero_extend(k, bv(w - k, depth - 1));
      }
      case 18: {
        const unsigned long k = roll(static_cast<unsigned>(w));
        return tm_.make_bv_sign_extend(k, bv(w - k, depth - 1));
      }
      case 19: {
        // Width 70 can get here too: the roll is then over a single value, and the extraction
        // takes all bits, 69 down to 0.
        const unsigned long lo = roll(static_cast<unsigned>(70 - w + 1));
        return tm_.make_bv_extract(lo + w - 1, lo, bv(70, depth - 1));
      }
      case 20:
        // One bit cannot be split into two nonempty parts. For larger widths the parts add up to
        // w, as in 35 and 35 for 70.
        if (w < 2) return a;
        {
          Term high = bv(w / 2, depth - 1);
          return tm_.make_bv_concat(high, bv(w - w / 2, depth - 1));
        }
      case 21: {
        Term c = boolean(depth - 1);
        return tm_.make_term_ite(c, a, bv(w, depth - 1));
      }
      case 22:
        // Elements of ab_ are 4 bits wide, so an array read only fits a request for that width.
        if (w != 4) return a;
        {
          Term array = array_bv(depth - 1);
          return tm_.make_array_read(array, bv(8, depth - 1));
        }
      case 23:
        if (w != 1) return a;
        {
          Term b8 = bv(8, depth - 1);
          return tm_.make_bv_comp(b8, bv(8, depth - 1));
        }
      case 24: return bv_number(w);
      case 25: return a;
      case 26: return tm_.make_int_to_bv(w, integer(depth - 1));
      case 27: {
        const auto fmt = pick(formats_);
        Term mode = rounding();
        return tm_.make_fp_to_sbv(w, mode, fp(fmt, depth - 1));
      }
      case 28: {
        const auto fmt = pick(formats_);
        Term mode = rounding();
        return tm_.make_fp_to_ubv(w, mode, fp(fmt, depth - 1));
      }
      case 29:
        if (w != 16 && w != 32) return a;
        return tm_.make_fp_as_ieeebv(fp(formats_[w == 16 ? 0 : 1], depth - 1));
      default: return a;
    }
  }

  using Rounded = Term (TM::*)(Term, Term, Term);
  // A rounded operation on `a` and an operand drawn after the rounding mode.
  Term rounded(Rounded op, Term a, std::pair<unsigned long, unsigned long> fmt, int depth) {
    // The mode gets its own statement because fp draws as well. The operand a comes from the
    // caller, already drawn, so the order is a, mode, second operand.
    Term mode = rounding();
    return (tm_.*op)(mode, a, fp(fmt, depth));
  }

  // fmt must be one of the two entries of formats_: anything that is not the first is taken for
  // the second when a constant is picked.
  Term fp(std::pair<unsigned long, unsigned long> fmt, int depth) {
    const unsigned long e = fmt.first;
    const unsigned long m = fmt.second;
    if (depth <= 0 || roll(6) == 0) {
      if (roll(2) == 0) return pick(fps_[fmt == formats_[0] ? 0 : 1]);
      return fp_number(e, m);
    }
    Term a = fp(fmt, depth - 1);
    switch (roll(16)) {
      case 0: return rounded(&TM::make_fp_add, a, fmt, depth - 1);
      case 1: return rounded(&TM::make_fp_sub, a, fmt, depth - 1);
      case 2: return rounded(&TM::make_fp_mul, a, fmt, depth - 1);
      case 3: return rounded(&TM::make_fp_div, a, fmt, depth - 1);
      case 4: return tm_.make_fp_sqrt(rounding(), a);
      case 5: return tm_.make_fp_round_to_int(rounding(), a);
      case 6: return tm_.make_fp_min(a, fp(fmt, depth - 1));
      case 7: return tm_.make_fp_max(a, fp(fmt, depth - 1));
      case 8: return tm_.make_fp_neg(a);
      case 9: return tm_.make_fp_abs(a);
      case 10: {
        Term mode = rounding();
        // The source format is drawn independently, so a cast may also go from a format to itself.
        return tm_.make_fp_cast(e, m, mode, fp(pick(formats_), depth - 1));
      }
      case 11: {
        Term mode = rounding();
        return tm_.make_fp_from_sbv(e, m, mode, bv(pick(widths_), depth - 1));
      }
      case 12: {
        Term mode = rounding();
        return tm_.make_fp_from_ubv(e, m, mode, bv(pick(widths_), depth - 1));
      }
      // The bit-vector must cover sign, exponent and fraction. For {5, 10} that is 16 bits, an
      // undeclared width that bv reaches by extraction, concatenation or a numeral.
      case 13: return tm_.make_fp_from_ieeebv(e, m, bv(e + m + 1, depth - 1));
      case 14: {
        Term c = boolean(depth - 1);
        return tm_.make_term_ite(c, a, fp(fmt, depth - 1));
      }
      default: return a;
    }
  }

  Term array_bv(int depth) {
    const Type* sort = tm_.get_array_type(tm_.get_bv_type(8), tm_.get_bv_type(4));
    // v1 has no constant arrays.
    switch (depth <= 0 ? 0 : roll(v1_ ? 2 : 3)) {
      // Depth 0 takes this case without a roll, which ends the recursion.
      case 0: return ab_;
      case 1: {
        Term array = array_bv(depth - 1);
        Term index = bv(8, depth - 1);
        return tm_.make_array_write(array, index, bv(4, depth - 1));
      }
      default: return tm_.make_array_const(sort, bv(4, depth - 1));
    }
  }

  Term uninterpreted(int depth) {
    // Builds nested applications of hu_, whose first argument has the same sort U as its result.
    if (depth <= 0 || roll(2) == 0) return pick(us_);
    return tm_.make_uninterpreted_function(hu_, {uninterpreted(depth - 1), integer(depth - 1)});
  }

  Term rounding() {
    switch (roll(5)) {
      case 0: return tm_.make_fprounding_even();
      case 1: return tm_.make_fprounding_zero();
      case 2: return tm_.make_fprounding_plus_inf();
      case 3: return tm_.make_fprounding_minus_inf();
      // Only usable without v1, since rm_ is null there.
      default: return rm_;
    }
  }

  // No congruences and no fractions: their texts are built from
  // several operations, which only simplification folds back.
  bool plain_literals = false;

  // Any sort: for the term texts.
  Term any(int depth) {
    // Without v1 all six kinds are possible; v1 stops at bit-vectors, because formats_ is empty in
    // that mode.
    switch (roll(v1_ ? 4 : 6)) {
      case 0: return boolean(depth);
      case 1: return integer(depth);
      case 2: return real(depth);
      case 3: return bv(pick(widths_), depth);
      case 4: return fp(pick(formats_), depth);
      default: return array_bv(depth);
    }
  }

 private:
  Term declare(const std::string& text, const Type* sort) {
    // Names are given as the reader reads them: bars cut, \| unescaped.
    std::string name = text;
    if (name.size() > 1 && name[0] == '|') {
      name = name.substr(1, name.size() - 2);
      // After an erase the bar itself stands at i, so the search goes on from there without
      // meeting the same pair again: x\|y becomes x|y and the loop ends.
      for (std::size_t i = name.find("\\|"); i != std::string::npos; i = name.find("\\|", i)) {
        name.erase(i, 1);
      }
    }
    return tm_.make_constant(tm_.make_symbol(name, sort));
  }
  const Symbol* sym(const std::string& name, std::vector<const Type*> args, const Type* result) {
    return tm_.make_symbol(name, tm_.get_function_type(args, result));
  }
  // Takes the raw engine output modulo n, and n must not be 0. The sequence of std::mt19937 is
  // fixed by the C++ standard, while the results of the standard distributions may differ between
  // libraries and would change the corpus of a seed.
  unsigned roll(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  template <class T>
  T pick(const std::vector<T>& v) {
    // The vector must not be empty, or roll would divide by zero; this is why v1 must keep away
    // from us_, formats_ and fps_.
    return v[roll(static_cast<unsigned>(v.size()))];
  }
  Term bv_number(unsigned long w) {
    QNumber value;
    // A quarter of the numerals are zero and a quarter all ones, the edges where padding and digit
    // counts matter; the rest are random.
    switch (roll(4)) {
      case 0: value = QNumber(0); break;
      case 1:
        // All bits set: 2^w - 1, which is 255 for width 8.
        value = zelk::BVNumber::pow2(w);
        value -= QNumber(1);
        break;
      default:
        // Assembles the value in chunks of 30 bits, most significant first. Width 70 takes three
        // chunks, that is 90 bits, and even width 4 takes a full chunk, so the value has to be
        // trimmed afterwards.
        for (unsigned long i = 0; i < w; i += 30) {
          value *= QNumber(1L << 30);
          value += QNumber(static_cast<long>(rng_() & ((1u << 30) - 1)));
        }
        zelk::BVNumber::trim(value, w);
    }
    return tm_.make_bv_number(value, w);
  }
  Term fp_number(unsigned long e, unsigned long m) {
    switch (roll(8)) {
      case 0: return tm_.make_fp_nan(e, m);
      case 1: return tm_.make_fp_plus_inf(e, m);
      case 2: return tm_.make_fp_minus_inf(e, m);
      case 3: return tm_.make_fp_bits_number(QNumber(0), e, m);
      // The sign is the bit above exponent and fraction, 2^15 for {5, 10}; with all other bits
      // clear the value is a zero.
      case 4: return tm_.make_fp_bits_number(zelk::BVNumber::pow2(e + m), e, m);  // -0
      // Values from 1 to 1000 stay below 2^10, so they fill only the fraction in both formats and
      // leave the exponent field zero.
      case 5: return tm_.make_fp_bits_number(QNumber(1 + roll(1000)), e, m);      // subnormal
      // The exponent field avoids both reserved patterns: for e = 5 the roll gives 0 to 29, hence
      // 1 to 30, leaving out 0 for zeros and subnormals and 31 for infinities and NaN.
      default: {
        // A finite normal value of either sign (both formats fit a word).
        const std::uint64_t exponent = 1 + roll((1u << e) - 2);
        const std::uint64_t fraction = rng_() & ((1ull << m) - 1);
        const std::uint64_t sign = roll(2);
        // Sign, exponent and fraction from high to low. In {5, 10}, sign 0, exponent 15 and
        // fraction 0 give 15 * 1024 = 15360, the pattern of 1.0.
        const std::uint64_t bits = (sign << (e + m)) | (exponent << m) | fraction;
        return tm_.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), e, m);
      }
    }
  }

  TermManager& tm_;
  // All methods draw from this one engine, so adding, removing or reordering a single draw changes
  // every later term of a seed and with it the operators that a corpus reaches.
  std::mt19937 rng_;
  bool v1_;
  std::vector<Term> bools_, ints_, reals_, us_;
  std::vector<unsigned long> widths_;
  std::vector<std::vector<Term>> bvs_;
  std::vector<std::pair<unsigned long, unsigned long>> formats_;
  std::vector<std::vector<Term>> fps_;
  Term ai_ = nullptr, ab_ = nullptr, ar_ = nullptr, au_ = nullptr, rm_ = nullptr;
  const Symbol *f_ = nullptr, *g_ = nullptr, *pr_ = nullptr, *hu_ = nullptr;
};

// Every operator tag of a term's DAG.
void collect_tags(TermManager& tm, Term t, std::set<int>& tags) {
  // An explicit stack replaces recursion, and the set of seen terms makes shared subterms count
  // once; without it a heavily shared DAG could take exponential time.
  std::vector<Term> stack{t};
  std::set<Term> seen;
  while (!stack.empty()) {
    Term s = stack.back();
    stack.pop_back();
    if (!seen.insert(s).second) continue;
    tags.insert(tm.get_tag(s->get_symbol()));
    for (std::size_t i = 0; i < s->get_arity(); ++i) stack.push_back(s->get_child(i));
  }
}

// ---- Reading back ------------------------------------------------------------------------------

Term read_script(TermManager& tm, const std::string& text) {
  SmtLib2Parser reader(&tm, false);
  std::istringstream in(text);
  return reader.parse(in);
}

Term read_term(TermManager& tm, const std::string& text) {
  SmtLib2Parser reader(&tm, false);
  // Wraps the text as a list of one element, so a bare term of any sort can be read without an
  // assertion around it. The text carries no declarations: its symbols must already exist in tm.
  std::istringstream in("(.internal-parse-terms (" + text + "))");
  const std::vector<Term>& list = reader.parse_list(in);
  // Anything but exactly one term gives null, which then fails the caller's comparison. The list
  // is held by reference, so it is used while the reader is still alive.
  return list.size() == 1 ? list[0] : nullptr;
}

Term read_v1(TermManager& tm, const std::string& text) {
  zelk::SmtLib1Parser reader(&tm);
  std::istringstream in(text);
  return reader.parse(in);
}

// One printer configuration of the round trips. When present is false the printer gets a null
// pointer and the remaining fields are ignored.
struct PrinterSettings {
  const char* name;
  bool present;
  int bv_format;
  int fp_format;
  const char* prefix;
};

// clang-format off
const PrinterSettings kSettings[] = {
    {"no settings", false, 0, 0, ""},
    {"defaults", true, 0, 1, ""},
    {"binary bit-vectors", true, 1, 0, ""},
    {"hexadecimal bit-vectors", true, 2, 1, "d"},
    {"decimal floating point", true, 0, 2, "my def"},
    {"hexadecimal and decimal", true, 2, 2, ""},
};
// clang-format on

class RoundTripTest : public ::testing::Test {
 protected:
  // Returns a pointer into the fixture's own config, which the next call overwrites, so a result
  // is good only until then. All three fields are set each time, so nothing carries over from the
  // previous entry.
  const zelk::Configuration::Printer* settings_of(const PrinterSettings& s) {
    if (!s.present) return nullptr;
    config.printer.bv_number_format = s.bv_format;
    config.printer.fp_number_format = s.fp_format;
    // One of the prefixes contains a space, so the names of definitions made from it have to be
    // quoted.
    config.printer.defines_prefix = s.prefix;
    return &config.printer;
  }
  // Prints a complete script including the declarations, so it can also be read by a manager that
  // knows none of the symbols.
  std::string script(TermManager& tm, Term t, const zelk::Configuration::Printer* s,
                     bool use_defines) {
    SmtLib2TermPrinter p(&tm, s, "ALL", "", use_defines, nullptr);
    std::ostringstream out;
    p.print_formula(out, t);
    return out.str();
  }
  // Prints the term alone. Without declarations it can only be read where the symbols are known or
  // when declarations are put in front.
  std::string text(TermManager& tm, Term t, const zelk::Configuration::Printer* s, bool labels) {
    SmtLib2TermPrinter p(&tm, s, "", "", true, nullptr);
    std::ostringstream out;
    p.print_atom(out, t, labels);
    return out.str();
  }

  zelk::Configuration config;
};

// A Real operation on Int operands is written with to_real around them
// ((+ (to_real x) (to_real y)) for the Real sum of x and y); the reader takes
// such a text to the Real operation, not to the Int one of the same
// operands. Found by a generated formula, a Real sum whose Real operand the
// simplifier had turned into an Int one (that case is among the generated
// ones above); the terms here are built and read without simplification,
// which would turn them into Int operations.
TEST_F(RoundTripTest, RealOperationsOnIntOperandsReadBackAsThemselves) {
  TermManager tm;
  const Term x = tm.make_constant(tm.make_symbol("x", tm.int_type));
  const Term y = tm.make_constant(tm.make_symbol("y", tm.int_type));
  const Term r = tm.make_constant(tm.make_symbol("r", tm.real_type));
  const zelk::Symbol* p = tm.make_symbol("p", tm.get_function_type({tm.real_type}, tm.bool_type));
  // Each Real operation is made on r, then x is put in place of r.
  auto real_on_ints = [&](Term op) { return tm.substitute(op, {r}, {x}); };
  const Term leq = real_on_ints(tm.make_leq(r, y));
  std::vector<Term> formulas = {leq, tm.make_not(leq), real_on_ints(tm.make_equal(r, y))};
  // These land at indexes 3 to 5. The check through a let binding below uses formulas[3], the Real
  // sum of x and y under p, so the order matters.
  for (Term op : {tm.make_plus(r, y), tm.make_times(r, y), tm.make_plus(tm.make_times(r, y), y)})
    formulas.push_back(tm.make_uninterpreted_function(p, {real_on_ints(op)}));
  for (Term t : formulas) {
    // Makes sure that the construction left a real formula: one that had collapsed to true would
    // come back unchanged and show nothing.
    ASSERT_NE(t, tm.true_term);
    for (bool defines : {true, false}) {
      const std::string written = script(tm, t, nullptr, defines);
      Term back = nullptr;
      // back starts as null, so a failed read fails the comparison below, and the error text is
      // shown along with the script.
      const std::string error = smtlib_error_of([&] { back = read_script(tm, written); });
      EXPECT_EQ(back, t) << error << "\n" << written;
    }
  }
  // Strict less-than is the negation of less-or-equal with the operands swapped: y < x is not (x
  // <= y).
  EXPECT_EQ(read_term(tm, "(< (to_real y) (to_real x))"), tm.make_not(leq));
  // Without to_real the Int operation; to_real through a let binding, and a
  // to_real that no operation takes (the term itself).
  EXPECT_EQ(read_term(tm, "(p (+ x y))"), tm.make_uninterpreted_function(p, {tm.make_plus(x, y)}));
  // Only x is converted here, yet the Real sum is expected: one Real operand is enough to make the
  // operation Real.
  EXPECT_EQ(read_term(tm, "(let ((a (to_real x))) (p (+ a y)))"), formulas[3]);
  EXPECT_EQ(read_term(tm, "(to_real x)"), x);
}

TEST_F(RoundTripTest, V2ScriptsTermsAndNamedLists) {
  // Collected over all seeds and checked once at the end, as no single seed has to reach every
  // operator.
  std::set<int> tags;
  // The last seed builds without simplification, which keeps operators the
  // simplifier rewrites (bvule, bvsle, bvsub).
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const bool simplify = seed != 4;
    SimplifyingManager m;
    TermManager& tm = m.tm;
    // Set before anything is generated, because simplification happens while terms are being
    // built.
    tm.simplification_enabled = simplify;
    TermGenerator gen(tm, seed, false);
    gen.plain_literals = !simplify;
    std::vector<Term> formulas;
    std::vector<Term> terms;
    // The terms are generated once, before the loop over the settings, so every configuration
    // prints the same corpus.
    for (int i = 0; i < 150; ++i) formulas.push_back(gen.boolean(4));
    for (int i = 0; i < 100; ++i) terms.push_back(gen.any(3));
    for (const std::vector<Term>* list : {&formulas, &terms}) {
      for (Term t : *list) collect_tags(tm, t, tags);
    }
    for (const PrinterSettings& ps : kSettings) {
      // A bit pattern inside to_fp is a conversion until simplification folds it.
      if (!simplify && ps.present && ps.fp_format == 0) continue;
      SCOPED_TRACE(std::string(ps.name) + ", seed " + std::to_string(seed));
      const zelk::Configuration::Printer* s = settings_of(ps);
      for (Term t : formulas) {
        for (bool defines : {true, false}) {
          const std::string written = script(tm, t, s, defines);
          Term back = nullptr;
          const std::string error = smtlib_error_of([&] { back = read_script(tm, written); });
          // Compares pointers, which works because the text is read into the manager that built t.
          // The assertion ends the test at the first mismatch instead of reporting hundreds.
          ASSERT_EQ(back, t) << error << "\n" << written;
        }
      }
      for (const std::vector<Term>* list : {&formulas, &terms}) {
        for (Term t : *list) {
          for (bool labels : {true, false}) {
            const std::string written = text(tm, t, s, labels);
            Term back = nullptr;
            const std::string error = smtlib_error_of([&] { back = read_term(tm, written); });
            ASSERT_EQ(back, t) << error << "\n" << written;
          }
        }
      }
      // All formulas as one named list.
      SmtLib2TermPrinter::AnnotationMap names;
      std::vector<std::pair<std::string, Term>> expected;
      std::vector<Term> listed;
      for (std::size_t i = 0; i < formulas.size(); ++i) {
        const std::string name = "n" + std::to_string(i);
        // Looked up before names[...] below creates the entry. The generator may draw a term
        // twice: if formulas 0 and 7 are both p, p is listed once, carries n0 and n7, and gives
        // two expected pairs.
        auto it = names.find(formulas[i]);
        if (it == names.end()) listed.push_back(formulas[i]);
        names[formulas[i]].push_back({"named", name});
        expected.push_back({name, formulas[i]});
      }
      SmtLib2TermPrinter p(&tm, s, "", "", true, &names);
      std::ostringstream out;
      p.print_terms(out, listed);
      SmtLib2Parser reader(&tm, true);
      std::istringstream in(out.str());
      std::vector<std::pair<std::string, Term>> got;
      for (const SmtLib2Parser::NamedTerm& n : reader.parse_named(in))
        got.push_back({n.name, n.term});
      // A repeated term brings all its names at its first position, so the order read differs from
      // the order expected. The names are unique, so sorting both sides by name lines them up.
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got, expected) << out.str();
    }
  }
  // The corpora reach every operator but the quantifiers.
  for (int tag = zelk::SymbolTag::TRUE; tag < zelk::SymbolTag::FORALL; ++tag) {
    // Walks the tags as consecutive integers from TRUE up to FORALL, so an operator added in that
    // range fails here until the generator produces it.
    if (tags.count(tag) == 0) ADD_FAILURE() << "no operator of tag " << tag;
  }
}

TEST_F(RoundTripTest, TwoOperandCongruenceReadsAsADifference) {
  // Without simplification: the simplifier itself writes congruences with 0.
  TermManager tm;
  Term x = tm.make_constant(tm.make_symbol("x", tm.int_type));
  Term y = tm.make_constant(tm.make_symbol("y", tm.int_type));
  Term cong = tm.make_int_modular_congruence(QNumber(5), x, y);
  // Confirms that the term is still a congruence; otherwise the text checked below would be about
  // something else.
  ASSERT_EQ(tm.get_tag(cong->get_symbol()), zelk::SymbolTag::INT_MOD_CONGR);
  const std::string written = text(tm, cong, nullptr, true);
  EXPECT_EQ(written, "((_ divisible 5) (- x y))");
  // Subtraction is built as x + (-1) * y. The term read back is therefore equivalent to cong, as x
  // and y agree modulo 5 exactly when 5 divides x - y, but it is a different term.
  Term difference = tm.make_plus(x, tm.make_times(tm.make_number(-1), y));
  EXPECT_EQ(read_term(tm, written),
            tm.make_int_modular_congruence(QNumber(5), difference, tm.make_number(0)));
}

TEST_F(RoundTripTest, QuantifiedFormulasInAFreshManager) {
  SimplifyingManager a;
  TermGenerator gen(a.tm, 7, false);
  // The texts are read below by a manager without simplification, which could not fold congruences
  // and fractions back.
  gen.plain_literals = true;
  // Looks up the symbols that the generator's constructor has declared, so gen must exist before
  // this line.
  Term x = a.tm.make_constant(a.tm.signature->get_symbol("x"));
  Term y = a.tm.make_constant(a.tm.signature->get_symbol("y"));
  auto quantified = [&](int depth) {
    Term v = a.tm.make_named_variable("v", a.tm.int_type);
    Term w = a.tm.make_named_variable("w", a.tm.int_type);
    // The generator knows no variables: the body is built over the constants x and y, which are
    // then replaced by the variables to be bound. Other constants stay free.
    Term body = a.tm.substitute(gen.boolean(depth), {x, y}, {v, w});
    return a.tm.make_forall(v, a.tm.make_exists(w, body));
  };
  for (int i = 0; i < 40; ++i) {
    Term q = quantified(4);
    if (i % 2 == 1) {
      // A shared body under two binders of the same names, and a quantifier
      // inside another one's binding.
      Term inner = quantified(3);
      q = a.tm.make_and(a.tm.make_or(q, inner), a.tm.make_or(inner, a.tm.make_not(q)));
    }
    // The reference for the comparison. Terms of different managers cannot be compared by pointer,
    // so both sides are printed in this same form.
    const std::string plain = text(a.tm, q, nullptr, false);
    const std::string whole = script(a.tm, q, nullptr, true);
    std::string declarations;
    std::istringstream lines(whole);
    for (std::string line; std::getline(lines, line);) {
      // Relies on the script starting each declaration on a new line and keeping it on that line.
      // The collected lines supply the symbols for the bare term text below.
      if (line.rfind("(declare-", 0) == 0) declarations += line + "\n";
    }
    // Read without simplification: the text's own structure, whose order of
    // arguments a simplifier would redo by the fresh manager's identifiers.
    for (const std::string& written :
         {whole, declarations + "(assert " + text(a.tm, q, nullptr, true) + ")"}) {
      // A new manager for each text, so symbols from the previous read cannot stand in for a
      // declaration that is absent.
      TermManager b;
      Term back = nullptr;
      const std::string error = smtlib_error_of([&] { back = read_script(b, written); });
      ASSERT_NE(back, nullptr) << error << "\n" << written;
      EXPECT_EQ(text(b, back, nullptr, false), plain) << written;
    }
  }
}

TEST_F(RoundTripTest, V1Benchmarks) {
  for (unsigned seed : {11u, 12u}) {
    SimplifyingManager m;
    TermManager& tm = m.tm;
    TermGenerator gen(tm, seed, true);
    for (int i = 0; i < 60; ++i) {
      Term t = gen.boolean(4);
      for (bool present : {false, true}) {
        // config.printer still has its initial values, since each test gets its own fixture and
        // this one does not call settings_of; the other pass gives the printer no settings at all.
        SmtLib1TermPrinter p(&tm, present ? &config.printer : nullptr, "", "");
        std::ostringstream out;
        p.print_formula(out, t);
        Term back = nullptr;
        const std::string error = smtlib_error_of([&] { back = read_v1(tm, out.str()); });
        ASSERT_EQ(back, t) << error << "\n" << out.str();
      }
    }
  }
}

}  // namespace
