/*
 * Turns an operator application into a simplified term in two stages: the simplifier filed under
 * the operator's tag builds a term, then the embedded normaliser tries one cached rewrite on it.
 * Construction loads both stages, the tag table with per-operator objects and the normaliser with
 * the generated rules in position order. The table owns its entries, and a slot can be filled only
 * once. A simplifier changes hands only when its registration succeeds; until then the registering
 * code must free it.
 */
#include "solver/simplification/std_term_simplifier.hpp"

#include "solver/base/exception.hpp"
#include "solver/simplification/generated_rules.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

// A tag with no simplifier gets the same do_make_term call, so a subclass that does not override
// this behaves like an empty slot.
const Term_* StdTermSimplifier::simpl_fun::operator()(TermManager* tm, const Symbol* s,
                                                      const std::vector<const Term_*>& args) {
  return tm->do_make_term(s, args);
}

StdTermSimplifier::StdTermSimplifier(TermManager* tm) : tm_(tm), normalizer_(tm) {
  // The destructor does not run for an object whose constructor throws, so the entries filled so
  // far are deleted here. Slots not yet filled are null and harmless to delete, and normalizer_,
  // already constructed, is destroyed by the language together with its rules.
  try {
    termsimpl::register_standard_simplifications(tm, this);
  } catch (...) {
    for (simpl_fun* f : table_) delete f;
    throw;
  }
}

StdTermSimplifier::~StdTermSimplifier() {
  for (simpl_fun* f : table_) delete f;
}

const Term_* StdTermSimplifier::operator()(const Symbol* s, const std::vector<const Term_*>& args) {
  // With no arguments the result is null, before the table or the normaliser is consulted, so a
  // caller must be ready for it.
  if (args.empty()) return nullptr;
  simpl_fun* f = table_[tm_->get_tag(s)];
  const Term_* r = f != nullptr ? (*f)(tm_, s, args) : tm_->do_make_term(s, args);
  // The normaliser picks its rules by the root of r, which may differ from s after simplification.
  // A term folded to a constant has no arguments, so no rule is tried on it.
  return normalizer_.norm_single(r);
}

void StdTermSimplifier::register_simplification(SymbolTag::tag t, simpl_fun* f) {
  // The test comes before the slot is written, so after a throw the table still holds the earlier
  // simplifier and f has no second owner.
  if (table_[t] != nullptr) {
    throw Exception("simplification for " + SymbolTag::to_str(t) + " already registered", true);
  }
  table_[t] = f;
}

void StdTermSimplifier::register_normalization(TermNormalizer::norm_fun* r) {
  normalizer_.register_rule(r);
}

void StdTermSimplifier::set_logger(Logger* l) { normalizer_.set_logger(l); }

namespace termsimpl {

namespace {

// Registers a new simplifier, deleting it when the registration raises.
void register_owned(StdTermSimplifier* s, SymbolTag::tag t, simpl_fun* f) {
  // A refused registration leaves f with the caller, which is this function, so it deletes f
  // before passing the exception on.
  try {
    s->register_simplification(t, f);
  } catch (...) {
    delete f;
    throw;
  }
}

}  // namespace

// The order of the simplifiers does not matter, since each has its own slot, but naming a tag
// twice throws and makes the construction of the whole simplifier fail.
void register_standard_simplifications(TermManager* tm, StdTermSimplifier* s) {
  // clang-format off
  register_owned(s, SymbolTag::AND, new AndSimpl());
  register_owned(s, SymbolTag::OR, new OrSimpl());
  register_owned(s, SymbolTag::NOT, new NotSimpl());
  register_owned(s, SymbolTag::IFF, new IffSimpl());
  register_owned(s, SymbolTag::ITE, new TermIteSimpl());
  register_owned(s, SymbolTag::EQ, new EqLeqSimpl(tm));
  register_owned(s, SymbolTag::PLUS, new PlusSimpl());
  register_owned(s, SymbolTag::TIMES, new TimesSimpl());
  register_owned(s, SymbolTag::DIVIDE, new DivideSimpl());
  register_owned(s, SymbolTag::FLOOR, new FloorSimpl());
  // A second instance, not the one filed under EQ: the destructor deletes slot by slot, so a
  // shared object would be freed twice.
  register_owned(s, SymbolTag::LEQ, new EqLeqSimpl(tm));
  register_owned(s, SymbolTag::INT_MOD_CONGR, new IntModCongrSimpl());
  register_owned(s, SymbolTag::ARRAY_WRITE, new ArrayWriteSimpl(tm));
  // UNKNOWN is the tag of uninterpreted symbols, so this slot serves all of them.
  register_owned(s, SymbolTag::UNKNOWN, new UfArgArithSimpl(tm));
  register_owned(s, SymbolTag::ARRAY_READ, new ArrayReadSimpl(tm));

  register_owned(s, SymbolTag::BV_CONCAT, new BVConcatSimpl());
  register_owned(s, SymbolTag::BV_EXTRACT, new BVSelectSimpl());
  register_owned(s, SymbolTag::BV_NOT, new BVNotSimpl());
  register_owned(s, SymbolTag::BV_AND, new BVAndSimpl());
  register_owned(s, SymbolTag::BV_OR, new BVOrSimpl());
  register_owned(s, SymbolTag::BV_XOR, new BVXorSimpl());
  register_owned(s, SymbolTag::BV_ULT, new BVUltSimpl());
  register_owned(s, SymbolTag::BV_SLT, new BVSltSimpl());
  register_owned(s, SymbolTag::BV_ULE, new BVUleSimpl());
  register_owned(s, SymbolTag::BV_SLE, new BVSleSimpl());
  register_owned(s, SymbolTag::BV_COMP, new BVCompSimpl());
  register_owned(s, SymbolTag::BV_NEG, new BVNegSimpl());
  register_owned(s, SymbolTag::BV_ADD, new BVAddSimpl());
  register_owned(s, SymbolTag::BV_SUB, new BVSubSimpl());
  register_owned(s, SymbolTag::BV_MUL, new BVMulSimpl());
  register_owned(s, SymbolTag::BV_UDIV, new BVUdivSimpl());
  register_owned(s, SymbolTag::BV_SDIV, new BVSdivSimpl());
  register_owned(s, SymbolTag::BV_UREM, new BVUremSimpl());
  register_owned(s, SymbolTag::BV_SREM, new BVSremSimpl());
  register_owned(s, SymbolTag::BV_LSHL, new BVLslSimpl());
  register_owned(s, SymbolTag::BV_LSHR, new BVLsrSimpl());
  register_owned(s, SymbolTag::BV_ASHR, new BVAsrSimpl());
  register_owned(s, SymbolTag::BV_ROL, new BVRolSimpl());
  register_owned(s, SymbolTag::BV_ROR, new BVRorSimpl());
  register_owned(s, SymbolTag::BV_ZEXT, new BVZextSimpl());
  register_owned(s, SymbolTag::BV_SEXT, new BVSextSimpl());

  register_owned(s, SymbolTag::FP_ADD, new FpAddSimpl());
  register_owned(s, SymbolTag::FP_SUB, new FpSubSimpl());
  register_owned(s, SymbolTag::FP_MUL, new FpMulSimpl());
  register_owned(s, SymbolTag::FP_DIV, new FpDivSimpl());
  register_owned(s, SymbolTag::FP_SQRT, new FpSqrtSimpl());
  register_owned(s, SymbolTag::FP_NEG, new FpNegSimpl());
  register_owned(s, SymbolTag::FP_CAST, new FpCastSimpl());
  register_owned(s, SymbolTag::FP_ROUND_TO_INT, new FpRoundToIntSimpl());
  register_owned(s, SymbolTag::FP_ABS, new FpAbsSimpl());
  register_owned(s, SymbolTag::FP_MIN, new FpMinSimpl());
  register_owned(s, SymbolTag::FP_MAX, new FpMaxSimpl());
  register_owned(s, SymbolTag::FP_EQ, new FpEqSimpl());
  register_owned(s, SymbolTag::FP_LT, new FpLtSimpl());
  register_owned(s, SymbolTag::FP_LE, new FpLeSimpl());
  register_owned(s, SymbolTag::FP_TO_SBV, new FpToSBvSimpl());
  register_owned(s, SymbolTag::FP_TO_UBV, new FpToUBvSimpl());
  register_owned(s, SymbolTag::FP_FROM_SBV, new FpFromSBvSimpl());
  register_owned(s, SymbolTag::FP_FROM_UBV, new FpFromUBvSimpl());
  register_owned(s, SymbolTag::FP_AS_IEEEBV, new FpAsIEEEBvSimpl());
  register_owned(s, SymbolTag::FP_FROM_IEEEBV, new FpFromIEEEBvSimpl());
  register_owned(s, SymbolTag::FP_ISNAN, new FpIsNaNSimpl());
  register_owned(s, SymbolTag::FP_ISINF, new FpIsInfSimpl());
  register_owned(s, SymbolTag::FP_ISZERO, new FpIsZeroSimpl());
  register_owned(s, SymbolTag::FP_ISSUBNORMAL, new FpIsSubnormalSimpl());
  register_owned(s, SymbolTag::FP_ISNORMAL, new FpIsNormalSimpl());
  register_owned(s, SymbolTag::FP_ISNEG, new FpIsNegSimpl());
  register_owned(s, SymbolTag::FP_ISPOS, new FpIsPosSimpl());

  register_owned(s, SymbolTag::INT_TO_BV, new IntToBvSimpl());
  register_owned(s, SymbolTag::INT_FROM_SBV, new IntFromSBvSimpl());
  register_owned(s, SymbolTag::INT_FROM_UBV, new IntFromUBvSimpl());
  register_owned(s, SymbolTag::POW, new PowSimpl());
  // clang-format on

  for (std::size_t pos = 1; pos <= standard_rewrite_rule_count; ++pos) {
    // Positions count from 1. Their order sets priority: among the candidates for a term the
    // normaliser takes the first rule that rewrites it.
    s->register_normalization(make_standard_rewrite_rule(pos));
  }
}

}  // namespace termsimpl

}  // namespace zelk
