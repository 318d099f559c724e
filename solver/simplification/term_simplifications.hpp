#pragma once
// The per-operator simplifiers of the standard construction-time simplifier.
//
// One class per operator family, registered by tag in
// termsimpl::register_standard_simplifications. Most hold no data. The
// arithmetic ones share one linear normal form (a sum of coefficient-atom
// monomials sorted by term identifier plus a constant), so that equal
// arithmetic atoms and equal function arguments become one term; the few that
// compute it keep reusable buffers, so a call allocates nothing once they
// have grown.
//
// Conventions shared by all of them: arguments of commutative operators are
// ordered by term identifier (smaller first); "built" means hash-consed
// directly (the result is not offered to the simplifiers again); a division
// or remainder by the numeral 0 is never folded.

#include <cstdint>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Type;

namespace termsimpl {

using simpl_fun = StdTermSimplifier::simpl_fun;

// Whether t denotes a concrete value (numerals, truth values, rounding-mode
// constants, write chains of values over a constant array, division by
// zero of values); `allow` admits model constants (names starting with "@")
// of sorts without numerals.
bool is_value(TermManager* tm, const Term_* t, bool allow);

// The order of indices in the one written form of array values: by the
// index's symbol, then by its term; the greatest is written innermost.
inline bool write_index_before(const Term_* x, const Term_* y) {
  const std::uint64_t sx = x->get_symbol()->get_id();
  const std::uint64_t sy = y->get_symbol()->get_id();
  return sx != sy ? sx < sy : x->get_id() < y->get_id();
}
// The array the write chain `a` stands on: its first term that is no write
// (`a` itself when it is none).
const Term_* write_chain_base(TermManager* tm, const Term_* a);

// How many values a sort has when it has finitely many: truth values,
// bit-vectors, rounding modes and floating point (its NaNs one value); 0 for
// the sorts of infinitely many values and for declared sorts, which may have
// any number. Counts past 2^62 are given as 2^62, more than any write chain
// or lemma can name. Arrays over such an index sort can have every index
// written, so that their constant array is read nowhere.
std::uint64_t finite_sort_size(const TermManager* tm, const Type* sort);
// The values of such a sort in ascending order, one term each, when it has
// at most `limit`: false for larger sorts and for floating point (whose
// values have no one term each here).
bool finite_sort_values(TermManager* tm, const Type* sort, std::uint64_t limit,
                        std::vector<const Term_*>& out);

// The linear normal form a - b = sum of c_i * v_i + constant.
struct LinearForm {
  std::vector<std::pair<const Term_*, QNumber>> monomials;  // by ascending identifier
  QNumber constant;
  bool all_int = true;
  std::vector<std::pair<const Term_*, QNumber>> work;  // scratch stack
};

#define ZELK_PLAIN_SIMPLIFIER(Name)                                          \
  class Name : public simpl_fun {                                            \
   public:                                                                   \
    const Term_* operator()(TermManager* tm, const Symbol* s,                \
                            const std::vector<const Term_*>& args) override; \
  };

// Boolean connectives, if-then-else and equalities of non-arithmetic sorts.
ZELK_PLAIN_SIMPLIFIER(AndSimpl)
ZELK_PLAIN_SIMPLIFIER(OrSimpl)
ZELK_PLAIN_SIMPLIFIER(NotSimpl)
ZELK_PLAIN_SIMPLIFIER(IffSimpl)
ZELK_PLAIN_SIMPLIFIER(TermIteSimpl)
ZELK_PLAIN_SIMPLIFIER(GenericEqSimpl)

// Arithmetic.
ZELK_PLAIN_SIMPLIFIER(PlusSimpl)
ZELK_PLAIN_SIMPLIFIER(TimesSimpl)
ZELK_PLAIN_SIMPLIFIER(DivideSimpl)
ZELK_PLAIN_SIMPLIFIER(FloorSimpl)
ZELK_PLAIN_SIMPLIFIER(PowSimpl)
ZELK_PLAIN_SIMPLIFIER(IntModCongrSimpl)

// Bit-vector constant folding (applications of numerals only).
// clang-format off
#define ZELK_BV_FOLD_SIMPLIFIERS(X) \
  X(BVConcatSimpl) X(BVSelectSimpl) X(BVNotSimpl) X(BVAndSimpl) \
  X(BVOrSimpl) X(BVXorSimpl) X(BVUltSimpl) X(BVSltSimpl) \
  X(BVUleSimpl) X(BVSleSimpl) X(BVCompSimpl) X(BVNegSimpl) \
  X(BVAddSimpl) X(BVSubSimpl) X(BVMulSimpl) X(BVUdivSimpl) \
  X(BVSdivSimpl) X(BVUremSimpl) X(BVSremSimpl) X(BVLslSimpl) \
  X(BVLsrSimpl) X(BVAsrSimpl) X(BVRolSimpl) X(BVRorSimpl) \
  X(BVZextSimpl) X(BVSextSimpl) X(IntToBvSimpl) X(IntFromSBvSimpl) \
  X(IntFromUBvSimpl)
// clang-format on
ZELK_BV_FOLD_SIMPLIFIERS(ZELK_PLAIN_SIMPLIFIER)

// Floating-point constant folding.
// clang-format off
#define ZELK_FP_FOLD_SIMPLIFIERS(X) \
  X(FpAddSimpl) X(FpSubSimpl) X(FpMulSimpl) X(FpDivSimpl) \
  X(FpSqrtSimpl) X(FpNegSimpl) X(FpCastSimpl) X(FpRoundToIntSimpl) \
  X(FpAbsSimpl) X(FpMinSimpl) X(FpMaxSimpl) X(FpEqSimpl) \
  X(FpLtSimpl) X(FpLeSimpl) X(FpToSBvSimpl) X(FpToUBvSimpl) \
  X(FpFromSBvSimpl) X(FpFromUBvSimpl) X(FpAsIEEEBvSimpl) X(FpFromIEEEBvSimpl) \
  X(FpIsNaNSimpl) X(FpIsInfSimpl) X(FpIsZeroSimpl) X(FpIsSubnormalSimpl) \
  X(FpIsNormalSimpl) X(FpIsNegSimpl) X(FpIsPosSimpl)
// clang-format on
ZELK_FP_FOLD_SIMPLIFIERS(ZELK_PLAIN_SIMPLIFIER)

#undef ZELK_PLAIN_SIMPLIFIER

// Equalities and inequalities: arithmetic ones in the linear normal form,
// all others through the embedded GenericEqSimpl.
class EqLeqSimpl : public simpl_fun {
 public:
  explicit EqLeqSimpl(TermManager* tm);
  const Term_* operator()(TermManager* tm, const Symbol* s,
                          const std::vector<const Term_*>& args) override;

 private:
  const Type* real_type_;
  const Type* int_type_;
  GenericEqSimpl generic_;
  LinearForm form_;
};

// Applications of uninterpreted functions (and of symbols without a tag):
// every arithmetic argument is rewritten into the linear normal form,
// without scaling, so that equal arguments become one term.
class UfArgArithSimpl : public simpl_fun {
 public:
  explicit UfArgArithSimpl(TermManager* tm);
  const Term_* operator()(TermManager* tm, const Symbol* s,
                          const std::vector<const Term_*>& args) override;

 private:
  const Type* real_type_;
  const Type* int_type_;
  LinearForm form_;
  std::vector<const Term_*> args_;
};

// Array reads and writes over known values; the embedded UfArgArithSimpl
// normalises the arithmetic arguments and builds the term.
class ArrayReadSimpl : public simpl_fun {
 public:
  explicit ArrayReadSimpl(TermManager* tm) : uf_(tm) {}
  const Term_* operator()(TermManager* tm, const Symbol* s,
                          const std::vector<const Term_*>& args) override;

 private:
  UfArgArithSimpl uf_;
  std::vector<const Term_*> args_;
};

class ArrayWriteSimpl : public simpl_fun {
 public:
  explicit ArrayWriteSimpl(TermManager* tm) : uf_(tm) {}
  const Term_* operator()(TermManager* tm, const Symbol* s,
                          const std::vector<const Term_*>& args) override;

 private:
  const Term_* canonical_value(TermManager* tm, const Symbol* s, const Term_* r);
  const Term_* find_form(TermManager* tm, const Symbol* s, const Term_* r);
  const Term_* rewrite_value(TermManager* tm, const Symbol* s, const Term_* r);
  const Term_* finite_form(TermManager* tm, const Symbol* s, const Term_* r);
  bool in_form(TermManager* tm, const Symbol* s, const Term_* r);
  static void note_form(TermManager* tm, const Term_* w, const Term_* base);
  UfArgArithSimpl uf_;
  std::vector<const Term_*> args_;
  std::vector<const Term_*> above_;
};

// ---- Shared between the simplifiers -----------------------------------------------------

// Writes a - b (a alone when b is null) into `f` as the linear normal form;
// with `integral`, scales it by a positive factor so that the coefficients
// are integers with greatest common divisor 1.
void poly_norm(TermManager* tm, const Term_* a, const Term_* b, bool integral, LinearForm& f);
// The canonical sum of the monomials of `f` (null when there is none):
// c1*v1 + (c2*v2 + (...)), nested to the right, a coefficient 1 omitted.
const Term_* poly_to_term(TermManager* tm, const LinearForm& f);
// -1 when the array values a and b differ, 1 when they are equal, 0 when
// undecided.
int eval_array_values(TermManager* tm, const Term_* a, const Term_* b);

}  // namespace termsimpl
}  // namespace zelk
