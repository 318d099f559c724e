#pragma once
// The floating-point solver of mode 2: abstract conflict-driven search over
// intervals of IEEE values, without bit-blasting.
//
// The solver records the literals the DPLL engine assigns and, at every
// complete check, builds a fresh interval domain, trail, deduction and
// abduction managers, heuristics and search engine, loads the assigned
// literals as hypotheses (equalities first, then classifications, then
// orderings), runs the search and reads either a model of the leaves or the
// hypotheses the refutation rests on. Nothing of the search survives the
// check; the told atoms' decision dependencies and the statistics do.
//
// Rounding-mode terms that are not one of the four constants get a case-split
// lemma; the equalities that fix them are checked for consistency by a
// private congruence-closure solver, and a refutation that used an atom with
// such a term also names the literal that fixed it. A symbolic rounding term
// is counted once per told atom that holds it, so retracting one atom never
// forgets a term that another told atom still uses.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/fp/fp_acdcl_engine.hpp"
#include "solver/fp/fp_dec_dep_manager.hpp"
#include "solver/fp/fpicabduction.hpp"
#include "solver/fp/fpicp.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

namespace euf {
class Solver;
}  // namespace euf

namespace fp {

class FpIntervalProof;
class FpIntervalInterpolator;

class FpAcdclSolver : public TheorySolver, public FpBvCombListener {
 public:
  FpAcdclSolver(Configuration::Theory::Fp* config, TermManager* tm);
  ~FpAcdclSolver() override;

  const char* get_name() const override { return "fp"; }
  void set_logger(Logger* l) override;
  // Kept: the search polls it at every conflict and restart.
  void set_termination_test(const TerminationTest* t) override;
  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  void get_conflict(std::vector<TheoryLit>& out) override;
  proof::Proof* get_conflict_proof() override;
  // Interpolants of interval refutations; the interpolator is made at the
  // first request from "theory.fp.interpolation_mode" and kept, so later
  // mode changes do not reach it.
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  bool has_lemmas() override { return !pending_rounding_lemmas_.empty(); }
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void* handle) override;
  void retract_lemma(void*) override {}
  void build_model() override {}
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override {}
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  void retract_interface_term(const Term_* t) override;
  Stats get_stats() const override;
  // Interval proofs as export records, children before parents, each node
  // once through the export's cache.
  ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& m) override;
  bool optimization_set(opt::OptSearch*) override { return true; }
  bool optimization_unset() override { return true; }

  void set_fp_bv_combination(FpBvCombination*) override {}
  void fp_bv_comb_notify_tell(const Term_* t) override;
  void fp_bv_comb_get_bits(const Term_* t, std::vector<bv::BvLit>& bits) override;

  // 0 nearest-even, 1 toward zero, 2 toward +inf, 3 toward -inf; 4 for a
  // term that is not a rounding-mode constant.
  static int to_concrete_rounding(TermManager* tm, const Term_* t);

  // Read by tests.
  const hsh::HashSet<const Term_*>& symbolic_roundings() const { return symbolic_roundings_; }
  bool has_rounding_solver() const { return rounding_solver_ != nullptr; }
  const acdcl::AcdclStats& search_stats() const { return acdcl_stats_; }

 private:
  void collect_symbolic_roundings(const Term_* atom);
  void refuse_uncovered(const Term_* atom);
  bool is_rounding_eq(TheoryLit lit, const Term_** t, IEEEFloat::rounding_mode* m);
  void add_rounding_eq(TheoryLit lit);
  // For a literal is_rounding_eq accepts: both sides are constants.
  bool is_constant_rounding_eq(TheoryLit lit) const;
  void init_rounding_solver_if_needed();
  // Makes the side solver when there is none, and opens the checkpoint of
  // the check in progress unless it is open already.
  void open_rounding_checkpoint();
  bool check_rounding_eqs();
  bool proofs_on() const;
  [[noreturn]] void unimplemented() const;
  bool run_search();

  Configuration::Theory::Fp* config_;
  std::vector<TheoryLit> assigned_;
  std::uint64_t num_levels_ = 0;
  lbool status_ = l_Undef;
  std::vector<TheoryLit> conflict_lits_;
  hsh::HashMap<const Term_*, IEEEFloat> model_;
  proof::Proof* conflict_proof_ = nullptr;
  acdcl::AcdclStats acdcl_stats_;
  FpIcp::stats propagation_stats_;
  FpIntervalAbductionManager::stats generalization_stats_;
  FpDecDepManager dec_deps_;
  hsh::HashMap<const Term_*, std::vector<const Term_*>> atom_roundings_;
  // Symbolic rounding term to the number of told atoms that hold it; the
  // set holds exactly the terms with a positive count.
  hsh::HashMap<const Term_*, std::uint32_t> rounding_uses_;
  hsh::HashSet<const Term_*> symbolic_roundings_;
  std::vector<const Term_*> pending_rounding_lemmas_;
  std::vector<const Term_*> scratch_;
  hsh::HashMap<const Term_*, TheoryLit> rounding_values_;
  std::vector<TheoryLit> rounding_lits_;
  std::unique_ptr<euf::Solver> rounding_solver_;
  // Whether this check's equalities are pushed above a checkpoint that
  // check_rounding_eqs has still to close.
  bool rounding_checkpoint_open_ = false;
  std::vector<const Term_*> walk_;
  hsh::HashSet<const Term_*> walked_;
  bool logged_level_raise_ = false;
  std::unique_ptr<FpIntervalInterpolator> interpolator_;
};

}  // namespace fp
}  // namespace zelk
