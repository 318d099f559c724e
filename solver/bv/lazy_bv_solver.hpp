#pragma once
// The lazy bit-vector solver.
//
// Atoms are bit-blasted into a private SAT engine of the solver, and the
// atom map remembers which literal of that engine stands for which atom.
// Assumptions are only recorded; a complete check solves the private engine
// under them as assumption literals, and an unsatisfiable answer becomes a
// conflict made of the assumptions the engine blames. Equalities derived by
// other theories are bit-blasted as equality atoms and assumed like literals
// (by default only after a first satisfiable solve without them).
#include <memory>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/bv/itp_environment.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {
namespace bv {
namespace lazy {

// Atom to literal and variable to atom, following backtrack points: a pop
// forgets the atoms whose variables were made since the matching push.
class AtomMap {
 public:
  // Keeps the first literal of an atom told twice; a different second one
  // is reported on the logger.
  void add_atom(const Term_* atom, BvLit lit);
  void remove_atom(const Term_* atom);
  void push_backtrack_point() { marks_.push_back(highest_); }
  void pop_backtrack_point();
  BvLit theory_lit_to_satlit(TheoryLit l) const;

  bool has(const Term_* atom) const { return lits_.find(atom) != lits_.end(); }
  BvLit lit_of(const Term_* atom) const { return lits_.find(atom)->second; }
  const Term_* atom_of(int var) const {
    auto it = atoms_.find(var);
    return it == atoms_.end() ? nullptr : it->second;
  }
  size_t size() const { return lits_.size(); }
  int highest_var() const { return highest_; }
  void set_logger(Logger* l) { logger_ = l; }

 private:
  static int var_index(BvLit l) { return (l.value() < 0 ? -l.value() : l.value()) - 2; }

  hsh::HashMap<const Term_*, BvLit> lits_;
  hsh::HashMap<int, const Term_*> atoms_;
  std::vector<int> marks_;
  int highest_ = 0;
  Logger* logger_ = nullptr;
};

// The clause sink on the private engine; it offers no proxies and counts
// the clauses it passes on.
class LazyClauseSink : public ClauseSink {
 public:
  explicit LazyClauseSink(DpllSolver* engine) : dpll_(engine) {}
  BvLit new_atom() override { return BvLit::of_var(dpll_->new_var()); }
  bool get_proxy(const Term_*, BvLit*) override { return false; }
  void add_clause() override;
  int num_clauses() const { return num_clauses_; }

 private:
  DpllSolver* dpll_;
  std::vector<dpll::Lit> dpll_lits_;
  int num_clauses_ = 0;
};

class Interpolator;

// The literals of one bit-vector conflict as they were assumed.
class BvProof : public proof::Proof {
 public:
  explicit BvProof(std::vector<TheoryLit> lits) : lits_(std::move(lits)) {}
  const std::vector<TheoryLit>& lits() const { return lits_; }

 private:
  std::vector<TheoryLit> lits_;
};

class LazyBVSolverInterface : public TheorySolver, public FpBvCombListener {
 public:
  LazyBVSolverInterface(Configuration::Theory::Bv* bv, TermManager* tm);
  ~LazyBVSolverInterface() override;

  const char* get_name() const override { return "bv"; }
  void set_logger(Logger* l) override;
  // Installs `l` with `prefix` (a string that outlives the solver) as the
  // section and line start of every message, so a solver serving another
  // theory reports under that theory's name.
  void set_logger(Logger* l, const char* prefix);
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
  ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override;
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& split) override;
  void build_model() override {}
  const Term_* get_model_value(const Term_* t) override { return do_get_model_value(t, true); }
  void build_abstract_model() override {}
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  Stats get_stats() const override;
  bool optimization_set(opt::OptSearch* search) override;
  bool optimization_unset() override { return true; }

  // With a combination, a floating-point leaf goes to it (which refuses it
  // unless both sides bit-blast into the main SAT engine).
  void set_fp_bv_combination(FpBvCombination* c) override {
    clausifier_->set_fp_combination(c);
    clausifier_->set_fp_encoding(c != nullptr);
  }
  void fp_bv_comb_notify_tell(const Term_*) override;
  void fp_bv_comb_get_bits(const Term_*, std::vector<BvLit>&) override;

  void set_handle_boolean_connectives(bool on) { boolean_connectives_ = on; }
  // The solvers of the integer road of interpolation; none leaves it out.
  void set_itp_environment_factory(ItpEnvironmentFactory f) { itp_environments_ = f; }
  ItpEnvironmentFactory itp_environment_factory() const { return itp_environments_; }
  void tell_unlabeled_atom(const Term_* atom);
  bool should_handle(const Term_* atom) const;
  const Term_* do_get_model_value(const Term_* t, bool evaluate);
  const Term_* evaluate_with_current_model(const Term_* t);
  const AtomMap& atom_map() const { return atom_map_; }
  DpllSolver& engine() { return *dpll_; }
  WordClausifierInterface* clausifier() const { return clausifier_.get(); }

 private:
  void do_tell_atom(const Term_* atom);
  // The assumption literal of a theory literal, or a constant.
  BvLit sat_lit(TheoryLit l) const { return atom_map_.theory_lit_to_satlit(l); }
  static BvLit from_dpll(dpll::Lit e) {
    return (e & 1) != 0 ? BvLit(-(e / 2) - 2) : BvLit(e / 2 + 2);
  }
  // Appends the literal of l to the assumptions; false (with the conflict
  // set to [l]) when its atom is false by construction.
  bool add_assumption(TheoryLit l);
  bool proofs_on() const;
  void drop_last_equality();
  void set_pending_eq(const TheoryEq* eq);
  void drop_pending_eq();
  // The interpolation front, made on the first request.
  Interpolator& interpolator();
  static BvProof* as_bv_proof(proof::Proof* p);

  Configuration::Theory::Bv* bv_;
  std::unique_ptr<WordClausifierInterface> clausifier_;
  AtomMap atom_map_;
  std::vector<const Term_*> retold_;
  // Atoms told while their circuit was already cached: their retraction
  // leaves the clausifier's trail alone.
  hsh::HashSet<const Term_*> borrowed_;
  std::vector<TheoryLit> trail_;
  std::vector<size_t> level_marks_;
  Configuration private_config_;
  std::unique_ptr<DpllSolver> dpll_;
  std::unique_ptr<LazyClauseSink> sink_;
  std::vector<dpll::Lit> assumptions_;
  std::vector<TheoryLit> conflict_;
  // An equality from another theory that is false here, until the next
  // conflict reports it; the decision level and backtrack point it came at,
  // since cancelling them takes it back (a conflict reported after that
  // would stand on reasons no longer there).
  TheoryEq* pending_eq_ = nullptr;
  std::size_t pending_eq_level_ = 0;
  std::size_t pending_eq_point_ = 0;
  std::size_t backtrack_points_ = 0;
  proof::Proof* pending_proof_ = nullptr;
  hsh::HashMap<TheoryLit, TheoryEq*> eq_atoms_;
  std::vector<TheoryEq*> assumed_eqs_;
  bool has_interface_terms_ = false;
  bool boolean_connectives_ = false;
  const char* log_prefix_ = "BV";
  const Term_* first_interface_atom_ = nullptr;
  const Term_* last_told_atom_ = nullptr;
  std::unique_ptr<Interpolator> interpolator_;
  ItpEnvironmentFactory itp_environments_ = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
