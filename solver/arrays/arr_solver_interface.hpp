#pragma once
// The array theory solver as the theory manager sees it.
//
// One theory solver among the others, an extension of the equality solver.
// It owns exactly one array engine, chosen once by "theory.arr.mode": the
// weak-equivalence engine (modes 0 and 2), which reads the equality solver's
// congruence classes and instantiates array axioms at complete checks, or
// the lemmas-on-demand engine (mode 1), which checks a candidate model of
// the other theories and refines it with lemmas. The facade decides what the
// engines do not: which atoms it claims (equalities between arrays), which
// terms are foreign to the array theory, how lemma proofs are exported, and
// when an engine may make lemmas while interpolating; everything else is
// forwarded.
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

namespace arr {
class ArraySolverLOD;
class Interpolator;
class ModelComputer;
class RootFacts;
class Solver;
}  // namespace arr

class ArrSolverInterface : public TheorySolver {
 public:
  // `euf` is the equality solver (an EufSolverInterface).
  ArrSolverInterface(Configuration::Theory::Arr* config, TermManager* tm, TheorySolver* euf);
  ~ArrSolverInterface() override;

  void set_model_computer(arr::ModelComputer* mc);
  // Level-0 refutations of index equalities, asked before a lemma is made.
  void set_root_facts(arr::RootFacts* facts);
  // True for an equality between arrays.
  bool should_own(const Term_* atom) const;

  const char* get_name() const override;
  bool is_euf_extension() const override;
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  void set_polarity_checker(const PolarityChecker* c) override;
  void set_classifier(itp::AtomClassifier* c) override;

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

  bool has_lemmas() override;
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void* handle) override;
  void retract_lemma(void* handle) override;

  void build_model() override;
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override;
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  Stats get_stats() const override;

  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& m) override;
  ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;

  arr::Solver* weq_engine() const { return weq_solver_; }
  arr::ArraySolverLOD* lod_engine() const { return lod_solver_; }

 private:
  bool interpolating() const { return config_->theory->config->interpolation; }

  Configuration::Theory::Arr* config_;
  int mode_;
  arr::Solver* weq_solver_ = nullptr;
  arr::ArraySolverLOD* lod_solver_ = nullptr;
  // Made by the first interpolation query.
  arr::Interpolator* interpolator_ = nullptr;
  bool abstract_model_built_ = false;
};

}  // namespace zelk
