/*
 * Accepts a term when its operator lets the free operands produce any result, whatever the
 * remaining operands are. Control runs from a theory's operator(), which picks a rule by tag,
 * through small combinators down to is_free, the one place where the find and restore modes
 * differ. The rules thus stay the same in both modes. Nothing is stored between calls; the
 * freeness answers come from the eliminator behind fc_. Some rules also look at operand identity,
 * sort or numeral value, because freeness alone does not decide them.
 */
#include "solver/preprocessing/unconstrained_tests.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

// Restore mode first requires the operand's symbol to be a constant, and asks the eliminator about
// the operand and term as a pair; find mode asks about the operand alone.
bool FreeCoderTestBase::is_free(const Term_* operand, const Term_* term, bool find_mode) const {
  if (find_mode) return fc_->is_free_in_this_session(operand);
  return tm_->is_constant(operand->get_symbol()) &&
         fc_->child_still_frees_parent_in_current_session(operand, term);
}

bool FreeCoderTestBase::check_operand_free(const Term_* t, bool find_mode) const {
  return is_free(t->get_child(0), t, find_mode);
}

bool FreeCoderTestBase::check_both_operands_free(const Term_* t, bool find_mode) const {
  return is_free(t->get_child(0), t, find_mode) && is_free(t->get_child(1), t, find_mode);
}

bool FreeCoderTestBase::check_one_operand_free(const Term_* t, bool find_mode) const {
  return is_free(t->get_child(0), t, find_mode) || is_free(t->get_child(1), t, find_mode);
}

// ---- Bit-vectors ----------------------------------------------------------------

bool BVFreeCoderTest::operator()(const Term_* t, bool find_mode) {
  switch (tm_->get_tag(t->get_symbol())) {
    // A free second operand can be made neutral for division (1) and shifts (0), which passes the
    // free first operand through.
    case SymbolTag::BV_CONCAT:
    case SymbolTag::BV_UDIV:
    case SymbolTag::BV_SDIV:
    case SymbolTag::BV_LSHL:
    case SymbolTag::BV_LSHR:
    case SymbolTag::BV_ASHR: return check_both_operands_free_and_not_equal(t, find_mode);
    case SymbolTag::BV_EXTRACT:
    case SymbolTag::BV_NOT:
    case SymbolTag::BV_NEG:
    case SymbolTag::BV_ROL:
    case SymbolTag::BV_ROR: return check_operand_free(t, find_mode);
    // One free operand is not enough: x AND 0 stays 0 for every x. Equal operands need no
    // exclusion, since x AND x is x.
    case SymbolTag::BV_AND:
    case SymbolTag::BV_OR: return check_both_operands_free(t, find_mode);
    case SymbolTag::BV_XOR:
    case SymbolTag::BV_COMP:
    case SymbolTag::BV_ADD:
    case SymbolTag::BV_SUB: return check_one_operand_free_and_not_equal(t, find_mode);
    case SymbolTag::BV_ULT:
    case SymbolTag::BV_SLT:
    case SymbolTag::BV_ULE:
    case SymbolTag::BV_SLE: return check_bv_lt_operands(t, find_mode);
    case SymbolTag::BV_MUL: return check_multiplication(t, find_mode);
    default: return false;
  }
}

// Concatenating a 2-bit x with itself yields just 0000, 0101, 1010 and 1111, so a repeated operand
// is refused.
bool BVFreeCoderTest::check_both_operands_free_and_not_equal(const Term_* t, bool find_mode) const {
  return t->get_child(0) != t->get_child(1) && check_both_operands_free(t, find_mode);
}

// The free operand can absorb a fixed one: for 4 bits, x + 13 = 2 is solved by x = 5. With the
// same term on both sides this fails, as x - x is 0 and x + x is even.
bool BVFreeCoderTest::check_one_operand_free_and_not_equal(const Term_* t, bool find_mode) const {
  return t->get_child(0) != t->get_child(1) && check_one_operand_free(t, find_mode);
}

// A comparison of a free operand with a numeral frees the comparison only
// when some value of the operand makes it true and some makes it false: not
// against the extreme numeral that decides it alone (x <s min, max <s x,
// x <u 0, max <u x are always false; x <=s max, min <=s x, x <=u max,
// 0 <=u x always true).
bool BVFreeCoderTest::check_bv_lt_operands(const Term_* t, bool find_mode) const {
  const Term_* a = t->get_child(0);
  const Term_* b = t->get_child(1);
  bool a_free = is_free(a, t, find_mode);
  bool b_free = is_free(b, t, find_mode);
  if (a_free && b_free) return true;
  SymbolTag::tag tag = tm_->get_tag(t->get_symbol());
  unsigned long w = 0;
  tm_->is_bv_type(TermManager::sort_of(a), &w);
  QNumber umax = BVNumber::pow2(w);
  umax -= QNumber(1);
  QNumber smin = BVNumber::pow2(w - 1);  // the pattern 10...0
  QNumber smax = smin;
  smax -= QNumber(1);
  QNumber lo = 0;
  QNumber hi = umax;
  // Bounds are unsigned bit patterns, even for signed comparisons: with w = 4, lo is 8 (1000,
  // meaning -8) and hi is 7 (0111). lo may therefore exceed hi, so use them for equality tests,
  // not as a range.
  if (tag == SymbolTag::BV_SLT || tag == SymbolTag::BV_SLE) {
    lo = smin;
    hi = smax;
  }
  bool strict = tag == SymbolTag::BV_ULT || tag == SymbolTag::BV_SLT;
  QNumber k;
  if (a_free && tm_->is_number(b->get_symbol(), &k)) return !(k == (strict ? lo : hi));
  if (b_free && tm_->is_number(a->get_symbol(), &k)) return !(k == (strict ? hi : lo));
  // A non-numeral opposite a single free operand is refused, since it might evaluate to the
  // deciding extreme.
  return false;
}

// An odd factor is invertible modulo 2^w: for w = 4, 3 * 11 = 33 = 1, so 3 * x reaches 5 with x =
// 55 mod 16 = 7. An even factor leaves the low bit 0. Two distinct free factors work by setting
// one to 1, whereas x * x reaches only squares.
bool BVFreeCoderTest::check_multiplication(const Term_* t, bool find_mode) const {
  const Term_* a = t->get_child(0);
  const Term_* b = t->get_child(1);
  bool a_free = is_free(a, t, find_mode);
  bool b_free = is_free(b, t, find_mode);
  auto odd = [this](const Term_* n) {
    QNumber v;
    return tm_->is_number(n->get_symbol(), &v) && BVNumber::test_bit(v.get_num(), 0);
  };
  if (a_free && odd(b)) return true;
  if (b_free && odd(a)) return true;
  return a_free && b_free && a != b;
}

// ---- Booleans -------------------------------------------------------------------

bool BoolFreeCoderTest::operator()(const Term_* t, bool find_mode) {
  switch (tm_->get_tag(t->get_symbol())) {
    case SymbolTag::AND:
    case SymbolTag::OR: return check_both_operands_free(t, find_mode);
    case SymbolTag::NOT: return check_operand_free(t, find_mode);
    case SymbolTag::EQ:
      return tm_->is_bv_type(TermManager::sort_of(t->get_child(0)), nullptr) &&
             check_one_operand_free(t, find_mode);
    case SymbolTag::ITE: return check_term_ite(t, find_mode);
    default: return false;
  }
}

// With both branches free, the selected one supplies the result; with the condition and one branch
// free, the condition can select that branch. A free condition alone merely chooses between two
// fixed values.
bool BoolFreeCoderTest::check_term_ite(const Term_* t, bool find_mode) const {
  int n = 0;
  for (size_t i = 0; i < 3; ++i) n += is_free(t->get_child(i), t, find_mode) ? 1 : 0;
  return n >= 2;
}

// ---- Arrays ---------------------------------------------------------------------

bool ArrayFreeCoderTest::operator()(const Term_* t, bool find_mode) {
  switch (tm_->get_tag(t->get_symbol())) {
    case SymbolTag::ARRAY_READ: return is_read_free(t, find_mode);
    case SymbolTag::ARRAY_WRITE: return is_write_free(t, find_mode);
    default: return false;
  }
}

bool ArrayFreeCoderTest::is_read_free(const Term_* t, bool find_mode) const {
  return is_free(t->get_child(0), t, find_mode);
}

// Any target array r is reached by taking r as the base and r's element at the index as the stored
// value, so the index need not be free. The stored value must be, because it overrides the base
// there.
bool ArrayFreeCoderTest::is_write_free(const Term_* t, bool find_mode) const {
  return is_free(t->get_child(0), t, find_mode) && is_free(t->get_child(2), t, find_mode);
}

}  // namespace zelk
