#pragma once
// The lazy floating-point solver.
//
// Floating-point atoms are encoded as bit-vector formulas in a term manager
// of the solver's own (so the encoding never enters the caller's term DAG)
// and told to a private lazy bit-vector solver, which bit-blasts them into a
// SAT engine of its own. Assignments made by the main search are only
// recorded: a complete check replays every recorded literal as an assumption
// of the inner solver at one fresh inner level, checks, and backtracks the
// inner solver to its level 0 again, so between checks the inner solver
// holds only told atoms. An inner conflict is read back through the
// literals assumed in that check, which are always on the main trail.
// Interface equalities of floating-point and rounding-mode terms are encoded
// and assumed like literals; a conflict that used one is explained by the
// equality's own reasons.
#include <deque>
#include <memory>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/fp/fp_bv_encoder.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class StdTermSimplifier;

namespace bv::lazy {
class LazyBVSolverInterface;
}  // namespace bv::lazy

namespace fp {

// The floating-point literals of one conflict, in the order the inner
// solver blamed their encodings.
class FpBvProof : public proof::Proof {
 public:
  FpBvProof() = default;
  std::vector<TheoryLit>& clause() { return clause_; }
  const std::vector<TheoryLit>& clause() const { return clause_; }

 private:
  std::vector<TheoryLit> clause_;
};

class FpBvLazySolver : public TheorySolver, public FpBvCombListener {
 public:
  FpBvLazySolver(Configuration::Theory::Fp* options, TermManager* tm);
  ~FpBvLazySolver() override;

  const char* get_name() const override { return "fp"; }
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  void push_backtrack_point() override;
  void pop_backtrack_point() override;
  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  void get_conflict(std::vector<TheoryLit>& out) override;
  proof::Proof* get_conflict_proof() override;
  void build_model() override;
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override;
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  void retract_interface_term(const Term_*) override {}
  Stats get_stats() const override;
  ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& m) override;
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  bool optimization_set(opt::OptSearch*) override { return true; }
  bool optimization_unset() override { return true; }

  void set_fp_bv_combination(FpBvCombination* c) override;
  void fp_bv_comb_notify_tell(const Term_* t) override;
  void fp_bv_comb_get_bits(const Term_* t, std::vector<bv::BvLit>& bits) override;

  bool should_handle(const Term_* atom) const;
  bool has_atom(const Term_* t) const { return encoder_->get_cached(t) != nullptr; }
  const Term_* encoding_of(const Term_* t) const { return encoder_->get_cached(t); }
  bool has_constraint(const Term_* atom) const {
    return assumed_atoms_.find(atom) != assumed_atoms_.end();
  }
  bool has_alien_terms() const { return has_interface_terms_; }
  void cancel_until_last() { cancel_until(static_cast<int>(lit_marks_.size()) - 1); }
  // The private manager that holds the encodings.
  TermManager& private_term_manager() { return private_tm_; }
  bv::lazy::LazyBVSolverInterface& inner() { return *inner_; }
  std::uint64_t num_checks() const { return num_checks_; }

 private:
  void do_tell_atom(const Term_* atom);
  void tell_pending();
  // Tells the conjunction of the side constraints of the last encoding to
  // the inner solver as a fact; null when there were none.
  const Term_* tell_side_constraints();
  bool do_assume(TheoryLit lit);
  void refuse_shared_words(const Term_* atom);
  bool proofs_on() const;
  void set_conflict_eq(const TheoryEq* eq);
  void drop_conflict_eq();
  bool tracing() const;

  Configuration::Theory::Fp* options_;
  TermManager private_tm_;
  std::unique_ptr<StdTermSimplifier> simplifier_;
  std::unique_ptr<FpBvEncoder> encoder_;
  std::unique_ptr<bv::lazy::LazyBVSolverInterface> inner_;
  std::deque<const Term_*> pending_;
  std::vector<TheoryLit> lit_trail_;
  hsh::HashSet<const Term_*> assumed_atoms_;
  // Encoding atom to (floating-point atom, side-constraint conjunction).
  hsh::HashMap<const Term_*, std::pair<const Term_*, const Term_*>> bv_atoms_;
  std::vector<size_t> lit_marks_;
  std::vector<size_t> eq_marks_;
  std::vector<TheoryLit> inner_conflict_;
  // An equality that is false here, until the conflict reports it; the
  // decision level and backtrack point it came at, whose cancelling takes it
  // back.
  TheoryEq* conflict_eq_ = nullptr;
  std::size_t conflict_eq_level_ = 0;
  std::size_t conflict_eq_point_ = 0;
  hsh::HashMap<TheoryLit, TheoryEq*> eq_map_;
  std::vector<TheoryEq*> eq_trail_;
  bool has_interface_terms_ = false;
  const Term_* interface_marker_ = nullptr;
  const Term_* last_told_ = nullptr;
  proof::Proof* conflict_proof_ = nullptr;
  std::vector<const Term_*> side_;
  std::uint64_t num_checks_ = 0;
  // Inner literal to the trail literal it was assumed for, in the last
  // check: two atoms with one encoding read back as the one assumed.
  hsh::HashMap<TheoryLit, TheoryLit> assumed_for_;
  SharedWordFinder shared_words_;
  // Encoder trail lengths at the backtrack points.
  std::vector<size_t> encoder_marks_;
};

}  // namespace fp
}  // namespace zelk
