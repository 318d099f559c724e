#pragma once
// Interpolation of a lazy bit-vector conflict through linear integer
// arithmetic.
//
// The conflict's A and B literals are encoded into integer arithmetic over
// a private term manager, each side with auxiliary variables of its own and
// compound terms that both sides use linked through fresh shared constants.
// A private solver refutes the encoding and interpolates it; the integer
// interpolant is translated back to bit-vectors and kept only when a bounded
// bit-level check confirms it. Every failure (the encoding is satisfiable,
// a limit stops a search, the check fails or runs out of budget) answers
// null, so that the next strategy runs. Both solvers come from the factory
// that the environment layer installs.
#include <cstddef>
#include <memory>

#include "solver/bv/itp_environment.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Logger;
class TermManager;
class TermSimplifier;

namespace itp {
class TheoryAtomClassifier;
}

namespace bv {
namespace lazy {

class BvLiaEncoder;
class BvProof;

class LiaInterpolator {
 public:
  LiaInterpolator(TermManager* bv_tm, ItpEnvironmentFactory environments);
  ~LiaInterpolator();
  LiaInterpolator(const LiaInterpolator&) = delete;
  LiaInterpolator& operator=(const LiaInterpolator&) = delete;

  void set_logger(Logger* l) { logger_ = l; }
  // Prepares one request; a trivial one is answered here already.
  void init(itp::TheoryAtomClassifier* classifier, BvProof* proof);
  // `use_refinement`: when the encoding alone is satisfiable, try again
  // with the bit-level definitions, under limits.
  const Term_* get_interpolant(bool use_refinement);

  void encode_into_lia(const Term_* a, const Term_* b);
  const Term_* make_bv_interpolant(const Term_* i);
  bool check_bv_interpolant(const Term_* i);
  std::size_t get_width(const Term_* t) const;

  // The integer side of the request, for the tests.
  const Term_* a_lia() const { return a_lia_; }
  const Term_* b_lia() const { return b_lia_; }
  TermManager* lia_manager() const { return lia_tm_.get(); }

 private:
  TermManager* bv_tm_;
  ItpEnvironmentFactory environments_;
  Logger* logger_ = nullptr;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
  std::unique_ptr<TermManager> lia_tm_;
  std::unique_ptr<TermSimplifier> simplifier_;
  std::unique_ptr<BvLiaEncoder> encoder_;
  const Term_* a_lia_ = nullptr;
  const Term_* b_lia_ = nullptr;
  const Term_* a_sigma_ = nullptr;
  const Term_* b_sigma_ = nullptr;
  const Term_* result_ = nullptr;
  const Term_* a_bv_ = nullptr;
  const Term_* b_bv_ = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
