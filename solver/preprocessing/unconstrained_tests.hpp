#pragma once
// The unconstrained-term tests of the free-input eliminator, one per theory.
//
// A test looks at the operator tag of a term and decides, from which of its
// operands are free, whether the term's value can be chosen freely. In find
// mode an operand is free when the eliminator finds it free in the current
// session; in restore mode when it is a constant that still frees the tested
// term. A term whose tag has no rule is never accepted.

#include "solver/preprocessing/freecoder.hpp"

namespace zelk {

class FreeCoderTestBase : public FreeCoder::test_fun {
 public:
  FreeCoderTestBase(TermManager* tm, FreeCoder* fc) : tm_(tm), fc_(fc) {}

 protected:
  bool is_free(const Term_* operand, const Term_* term, bool find_mode) const;
  bool check_operand_free(const Term_* t, bool find_mode) const;
  bool check_both_operands_free(const Term_* t, bool find_mode) const;
  bool check_one_operand_free(const Term_* t, bool find_mode) const;

  TermManager* tm_;
  FreeCoder* fc_;
};

class BVFreeCoderTest : public FreeCoderTestBase {
 public:
  using FreeCoderTestBase::FreeCoderTestBase;
  bool operator()(const Term_* term, bool find_mode) override;

  bool check_both_operands_free_and_not_equal(const Term_* t, bool find_mode) const;
  bool check_one_operand_free_and_not_equal(const Term_* t, bool find_mode) const;
  bool check_bv_lt_operands(const Term_* t, bool find_mode) const;
  bool check_multiplication(const Term_* t, bool find_mode) const;
};

class BoolFreeCoderTest : public FreeCoderTestBase {
 public:
  using FreeCoderTestBase::FreeCoderTestBase;
  bool operator()(const Term_* term, bool find_mode) override;

  bool check_term_ite(const Term_* t, bool find_mode) const;
};

class ArrayFreeCoderTest : public FreeCoderTestBase {
 public:
  using FreeCoderTestBase::FreeCoderTestBase;
  bool operator()(const Term_* term, bool find_mode) override;

  bool is_read_free(const Term_* t, bool find_mode) const;
  bool is_write_free(const Term_* t, bool find_mode) const;
};

}  // namespace zelk
