/*
 * Turns a bit-vector conflict into an interpolant by trying several methods in an order set by the
 * mode. Equality substitution and LiaInterpolator may return null, and then the next method is
 * tried; the bit-level method comes last and its answer is final. The methods work from the same
 * proof and the same classifier, which assigns the literals to A or B. Further functions rewrite
 * proofs that contain mixed equalities and write the problem, or the two checks of a finished
 * interpolant, as formulas.
 */
#include "solver/bv/bv_interpolator.hpp"

#include <atomic>
#include <sstream>

#include "solver/bv/bv_bit_interpolator.hpp"
#include "solver/bv/bv_lia_interpolator.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/euf/eqsubstinterpolator.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

using Status = itp::TheoryAtomClassifier::status;

// Leaves only by an exception, and callers count on that: partition would otherwise go on with a
// null side.
void throw_bad_classification(TermManager* tm, TheoryLit l, int status) {
  std::ostringstream msg;
  msg << "Bad classification for lit " << outtlit(tm, l) << ": "
      << itp::TheoryAtomClassifier::to_str(static_cast<Status>(status));
  throw Exception(msg.str(), true);
}

// ---- Equality substitution ------------------------------------------------------

void EqSubstInterpolator::partition(BvProof* proof, std::vector<TheoryLit>& a_lits,
                                    std::vector<TheoryLit>& b_lits) {
  for (TheoryLit l : proof->lits()) {
    const Status s = classifier_->classify_atom(l.atom());
    const char* side = nullptr;
    if (itp::TheoryAtomClassifier::is_B_colorable(s)) {
      b_lits.push_back(l);
      side = " B";
    } else if (itp::TheoryAtomClassifier::is_A_colorable(s)) {
      a_lits.push_back(l);
      side = " A";
    } else {
      throw_bad_classification(tm_, l, s);
    }
    if (logger_ != nullptr) (*logger_)("BV") << loglevel(4) << side << endlog;
  }
}

const Term_* EqSubstInterpolator::get_interpolant(itp::TheoryAtomClassifier* classifier,
                                                  BvProof* proof) {
  classifier_ = classifier;
  std::vector<TheoryLit> a_lits, b_lits;
  partition(proof, a_lits, b_lits);
  itp::EqSubstInterpolator inner(tm_, classifier);
  return inner.get_interpolant(a_lits, b_lits);
}

// ---- Front --------------------------------------------------------------------------

Interpolator::Mode Interpolator::mode_of_option(int value) {
  // Values 1 to 4 index the table, so 3 gives LIA_EQSUBST_BITS; a value outside that range, such
  // as 0 or 5, gives EQSUBST_LIA_BITS.
  static const Mode by_option[] = {LIA_BITS, BITS_ONLY, LIA_EQSUBST_BITS, EQSUBST_BITS};
  if (value >= 1 && value <= 4) return by_option[value - 1];
  return EQSUBST_LIA_BITS;
}

Interpolator::Interpolator(TermManager* tm, AtomMap* atom_map, Mode mode, bool proof_simplification,
                           ItpEnvironmentFactory environments, Configuration::Theory::Bv* settings)
    : tm_(tm), mode_(mode) {
  bits_ = std::make_unique<BitInterpolator>(tm, atom_map, proof_simplification, settings);
  // lia_ stays null without an environment factory even in a mode that names it, so
  // get_interpolant tests the pointer. eqsubst_ depends on the mode alone, and the mode tests
  // there match the ones here.
  if ((mode == EQSUBST_LIA_BITS || mode == LIA_EQSUBST_BITS || mode == LIA_BITS) &&
      environments != nullptr)
    lia_ = std::make_unique<LiaInterpolator>(tm, environments);
  if (mode == EQSUBST_LIA_BITS || mode == LIA_EQSUBST_BITS || mode == EQSUBST_BITS)
    eqsubst_ = std::make_unique<EqSubstInterpolator>(tm);
  // Passes the logger on to the methods, so it has to run after they are made.
  set_logger(&own_logger_);
}

Interpolator::~Interpolator() {
  eqsubst_.reset();
  lia_.reset();
  bits_.reset();
}

void Interpolator::set_logger(Logger* l) {
  logger_ = l;
  bits_->set_logger(l);
  if (lia_ != nullptr) lia_->set_logger(l);
  if (eqsubst_ != nullptr) eqsubst_->set_logger(l);
}

const Term_* Interpolator::get_interpolant(itp::TheoryAtomClassifier* classifier,
                                           BvProof* proof) {
  if (mode_ == EQSUBST_LIA_BITS || mode_ == EQSUBST_BITS) {
    if (const Term_* i = eqsubst_->get_interpolant(classifier, proof)) return i;
  }
  if (lia_ != nullptr) {
    // The conflict is handed over here, so this comes before the request for an interpolant.
    lia_->init(classifier, proof);
    if (const Term_* i = lia_->get_interpolant(false)) return i;
  }
  if (mode_ == LIA_EQSUBST_BITS) {
    if (const Term_* i = eqsubst_->get_interpolant(classifier, proof)) return i;
  }
  return bits_->get_interpolant(classifier, proof);
}

// Replaces an equality a = b listed in eq_map by a = c and b = c, with c taken from the map. The
// two together imply a = b, so the literals still conflict. A negated one is refused, because a !=
// b does not tell which of the two equalities fails. The first proof returned is newly allocated
// and no pointer to it is kept here; the second is null.
std::pair<proof::Proof*, proof::Proof*> Interpolator::split_mixed_proof(
    itp::TheoryAtomClassifier* classifier, BvProof* proof, itp::EqItpMap& eq_map) {
  std::vector<TheoryLit> lits;
  for (TheoryLit l : proof->lits()) {
    if (const itp::EqItpInfo* info = eq_map.find(l.atom())) {
      if (l.sign()) throw error("can't handle negated AB-mixed equality");
      lits.emplace_back(make_interface_equality(tm_, info->a, info->c));
      lits.emplace_back(make_interface_equality(tm_, info->b, info->c));
      continue;
    }
    const Status s = classifier->classify(l.atom(), false);
    if (!itp::TheoryAtomClassifier::is_A_colorable(s) &&
        !itp::TheoryAtomClassifier::is_B_colorable(s)) {
      throw error("splitting of AB-mixed terms not supported");
    }
    lits.push_back(l);
  }
  return {new BvProof(std::move(lits)), nullptr};
}

// Builds the conjunction of each side with the signs applied; a side without literals is true. B
// is tested first, as in partition, so a literal that fits both sides is counted in B.
std::pair<const Term_*, const Term_*> Interpolator::sides(itp::TheoryAtomClassifier* classifier,
                                                          BvProof* proof) {
  const Term_* a = tm_->true_term;
  const Term_* b = tm_->true_term;
  for (TheoryLit l : proof->lits()) {
    const Term_* f = l.sign() ? tm_->make_not(l.atom()) : l.atom();
    const Status s = classifier->classify_atom(l.atom());
    if (itp::TheoryAtomClassifier::is_B_colorable(s)) {
      b = tm_->make_and(b, f);
    } else if (itp::TheoryAtomClassifier::is_A_colorable(s)) {
      a = tm_->make_and(a, f);
    } else {
      throw_bad_classification(tm_, l, s);
    }
  }
  return {a, b};
}

// Numbered per process, so that the files of one run never collide.
void Interpolator::dump_interpolation_problem(itp::TheoryAtomClassifier* classifier,
                                              BvProof* proof, const Writer& write) {
  static std::atomic<int> count{0};
  const auto [a, b] = sides(classifier, proof);
  const int n = ++count;
  write("itp_query." + std::to_string(n) + ".smt", tm_->make_and(a, b), true);
}

void Interpolator::dump_interpolation_check(itp::TheoryAtomClassifier* classifier,
                                            BvProof* proof, const Term_* interpolant,
                                            const Writer& write) {
  static std::atomic<int> count{0};
  const auto [a, b] = sides(classifier, proof);
  const int n = ++count;
  // Both formulas are unsatisfiable if the interpolant is right: the first because A implies it,
  // the second because it contradicts B.
  write("a_implies_itp." + std::to_string(n) + ".smt",
        tm_->make_and(a, tm_->make_not(interpolant)), true);
  write("b_and_itp." + std::to_string(n) + ".smt", tm_->make_and(b, interpolant), true);
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
