#pragma once
// Values for the free inputs of applications that free-input elimination
// replaced.
//
// The eliminator replaces an application whose operands are unconstrained by
// a fresh proxy constant. When the model store undoes that rewrite, the
// proxy has a value but the operands have none; the calculator of the
// application's operator picks operand values that make the application
// take the proxy's value, and records each choice as a model constraint. A
// calculator never searches: it handles the shapes the eliminator makes
// (enough operands free) and reports anything else as an error.
//
// One calculator per operator tag, stateless; the model store owns one of
// each, made from the table below.
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/terms/signature.hpp"

namespace zelk {

class FreeCoder;
class ModelStore;
class TermManager;
class Term_;

namespace adhoccalculator {

class AdHocCalculator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  AdHocCalculator(TermManager* tm, ModelStore* store, FreeCoder* free_coder)
      : term_manager(tm), store(store), free_coder(free_coder) {}
  virtual ~AdHocCalculator() = default;
  AdHocCalculator(const AdHocCalculator&) = delete;
  AdHocCalculator& operator=(const AdHocCalculator&) = delete;

  // Makes `application` take `value` by valuing its free operands.
  virtual void operator()(const Term_* application, const Term_* value) = 0;

  // True when the operand is a free input; otherwise replaces it by its
  // value in the model (giving its free constants values first).
  bool is_free(const Term_*& term);
  // Binds `term` to `value` in the model.
  void calculated_value(const Term_* term, const Term_* value);
  // The free-input eliminator is gone (the store was detached): no operand
  // is known as a free input any more.
  void forget_free_coder() { free_coder = nullptr; }

 protected:
  TermManager* term_manager;
  ModelStore* store;
  FreeCoder* free_coder;
};

// clang-format off
#define ZELK_ADHOC_CALCULATORS(X)                                  \
  X(AND, AndAdHocCalculator) X(OR, OrAdHocCalculator)              \
  X(NOT, NotAdHocCalculator) X(IFF, IffAdHocCalculator)            \
  X(ITE, IteAdHocCalculator) X(EQ, EqAdHocCalculator)              \
  X(BV_CONCAT, BVConcatAdHocCalculator)                            \
  X(BV_EXTRACT, BVSelectAdHocCalculator)                           \
  X(BV_NOT, BVNotAdHocCalculator) X(BV_AND, BVAndAdHocCalculator)  \
  X(BV_OR, BVOrAdHocCalculator) X(BV_XOR, BVXorAdHocCalculator)    \
  X(BV_ULT, BVUltAdHocCalculator) X(BV_SLT, BVSltAdHocCalculator)  \
  X(BV_ULE, BVUleAdHocCalculator) X(BV_SLE, BVSleAdHocCalculator)  \
  X(BV_COMP, BVCompAdHocCalculator) X(BV_NEG, BVNegAdHocCalculator) \
  X(BV_ADD, BVAddAdHocCalculator) X(BV_SUB, BVSubAdHocCalculator)  \
  X(BV_MUL, BVMulAdHocCalculator) X(BV_UDIV, BVUdivAdHocCalculator) \
  X(BV_SDIV, BVSdivAdHocCalculator) X(BV_UREM, BVUremAdHocCalculator) \
  X(BV_SREM, BVSremAdHocCalculator) X(BV_LSHL, BVLslAdHocCalculator) \
  X(BV_LSHR, BVLsrAdHocCalculator) X(BV_ASHR, BVAsrAdHocCalculator) \
  X(BV_ROL, BVRolAdHocCalculator) X(BV_ROR, BVRorAdHocCalculator)  \
  X(BV_ZEXT, BVZextAdHocCalculator) X(BV_SEXT, BVSextAdHocCalculator)
// clang-format on

#define ZELK_DECLARE_ADHOC(tag, Name)                                       \
  class Name : public AdHocCalculator {                                     \
   public:                                                                  \
    using AdHocCalculator::AdHocCalculator;                                 \
    void operator()(const Term_* application, const Term_* value) override; \
  };
ZELK_ADHOC_CALCULATORS(ZELK_DECLARE_ADHOC)
#undef ZELK_DECLARE_ADHOC

// The registry the model store reads, in registration order.
struct CalculatorEntry {
  SymbolTag::tag tag;
  AdHocCalculator* (*make)(TermManager* tm, ModelStore* store, FreeCoder* free_coder);
};
const std::vector<CalculatorEntry>& calculator_table();

}  // namespace adhoccalculator
}  // namespace zelk
