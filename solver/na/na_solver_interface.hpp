#pragma once
// The theory solver for non-linear real and integer arithmetic, with exp,
// sin and π, by incremental linearisation.
//
// The linear solver sees every product of two non-constant terms (a
// monomial), every division by a non-constant and every transcendental
// application as one more variable. This solver keeps the bookkeeping that
// ties monomials to their factors and to the atoms that use them; on a
// complete Boolean assignment it compares the linear model with the true
// meaning of the products. Where an atom is violated under the true values
// it refines the abstraction with lemmas, level by level (initial axioms,
// bounds from the trail, monotonicity, tangent planes), or confirms a model
// in an auxiliary solver where every monomial is fixed by one of its factors.
// The transcendental functions are handed to the NtaSolver. Lemmas leave
// through has_lemmas/get_lemma, last generated first; every inconsistency
// this solver finds leaves as a lemma, never as a conflict.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/counted_multiset.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/na/approximators.hpp"
#include "solver/na/aux_environment.hpp"
#include "solver/na/linear_model_evaluator.hpp"
#include "solver/na/mult_axioms.hpp"
#include "solver/na/na_interpolator.hpp"
#include "solver/na/nta_solver.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class LaSolverInterface;

class NaSolverInterface : public TheorySolver {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };
  // The model's numbers grew past kMaxModelBits: refinement chases a point
  // it does not reach.
  class numbers_too_long : public error {
   public:
    numbers_too_long() : error("unknown (non-linear model numbers too long)") {}
  };

  struct TermInfo {
    bool linear_occurrence = false;
    // Met as an argument of an uninterpreted function or an array
    // operation: its value takes part in congruence, whatever the atoms.
    bool shared = false;
    CountedMultiset<const Term_*> atoms;
  };

  struct BoundInfo {
    const Term_* coeff;
    na::RelOp op;
    const Term_* rhs;
    TheoryLit reason;
  };
  struct BoundInfoLess {
    bool operator()(const BoundInfo& a, const BoundInfo& b) const;
  };
  using BoundSet = std::set<BoundInfo, BoundInfoLess>;

  struct TangentFrontier {
    QNumber x_lo, x_hi, y_lo, y_hi;
  };

  // Monomial count above which a check whose first level found lemmas does
  // not try the auxiliary solver.
  static constexpr std::size_t kSatCheckMonomialLimit = 899;
  // Longest numerator or denominator (bits) of a model value the complete
  // check refines from; past it the check answers unknown.
  static constexpr unsigned long kMaxModelBits = 2048;

  NaSolverInterface(Configuration::Theory::Na* options, TermManager* tm, LaSolverInterface* la);
  ~NaSolverInterface() override;

  const char* get_name() const override { return "na"; }
  bool is_euf_extension() const override { return false; }
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  void push_backtrack_point() override { sat_check_allowed = true; }
  void pop_backtrack_point() override { sat_check_allowed = true; }
  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  bool has_lemmas() override { return abstract_model_ready && !lemmas.empty(); }
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void* handle) override;
  void retract_lemma(void*) override {}
  void build_model() override {}
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override { abstract_model_ready = true; }
  lbool equal_in_model(const Term_*, const Term_*) override { return l_Undef; }
  bool is_alien(const Term_* t) override;
  Stats get_stats() const override;
  ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;

  void set_axioms_filter(na::AxiomsFilter* f);
  void set_axioms_listener(na::AxiomsListener* l) { axioms_listener = l; }
  // Installed by the environment layer, which owns solver environments.
  void set_aux_environment_factory(na::AuxEnvironmentFactory f);

  // ---- Monomial bookkeeping ---------------------------------------------
  bool update_relevant(const Term_* atom, bool adding);
  const Term_* norm(const Term_* t);
  // norm(t), and a product of variables in the shape the chain rule gives
  // the products of normalised formulas. The normaliser shapes the products
  // it meets under a sum or an atom, not one standing alone, and the
  // product of a bound and the other factors of a monomial must be that
  // very monomial, or the bound lemma is never built.
  const Term_* norm_monomial(const Term_* t);
  const Term_* make_prod(const std::vector<const Term_*>& factors, const Term_* skip);
  const Term_* make_sum(const std::vector<const Term_*>& terms, std::size_t skip);
  const Term_* make_proxy(const Term_* t, const char* tag);
  std::vector<const Term_*> get_elements(const Term_* t, bool factors) const;
  const Term_* get_coeff(const Term_* m, const Term_* x);
  bool is_poly_relevant(const Term_* p) const;

  // ---- Check --------------------------------------------------------------
  bool is_conflict(const Term_* m);
  // Records the number sizes of the conflicting monomials' factor values
  // (from the cache `is_conflict` filled); true past the cap.
  bool note_number_sizes(const std::vector<const Term_*>& conflicts);
  bool get_value(const Term_* t, QNumber& out, bool from_factors);
  lbool cmp_values(const Term_* a, const Term_* b, na::RelOp op);
  bool check_sat();
  // Whether every assumed constraint, with products at their true values,
  // holds from some point on along a ray from the current model: `rate`
  // gives the rate at which a leaf moves (0 for one that stays), or false
  // for a term that is no leaf of the linear solver. A ray of the linear
  // abstraction that passes this test is one of the problem itself.
  bool holds_along(const std::function<bool(const Term_*, QNumber*)>& rate);

  // ---- Lemmas ---------------------------------------------------------------
  bool add_lemmas(int level, const std::vector<const Term_*>& conflicts);
  void extract_bounds(TheoryLit lit);
  std::uint64_t add_tangent_mul_lemmas(const Term_* t);
  bool adjust_frontier(const Term_* t, QNumber& a, QNumber& b);
  bool adjust_inner(const Term_* t, QNumber& a, QNumber& b);
  bool adjust_corridor(const Term_* t, QNumber& a, QNumber& b, bool along_y);
  void cover_tangent_frontier(const Term_* t, const std::vector<std::pair<QNumber, QNumber>>& points);
  void update_tangent_frontier(const Term_* t, const QNumber& a, const QNumber& b);

  // ---- Read access for tests and statistics -------------------------------
  const hsh::HashMap<const Term_*, TermInfo>& get_monomials() const { return monomials; }
  const hsh::HashMap<const Term_*, CountedMultiset<const Term_*>>& get_var2monomial() const {
    return var2monomial;
  }
  const CountedMultiset<const Term_*>& get_divisions() const { return divisions; }
  const std::vector<std::vector<TheoryLit>>& pending_lemmas() const { return lemmas; }
  const hsh::HashMap<const Term_*, TangentFrontier>& get_frontiers() const {
    return tangent_frontiers;
  }
  const std::set<QNumber>& points_x(const Term_* t) { return tangent_points_x[t]; }
  const std::set<QNumber>& points_y(const Term_* t) { return tangent_points_y[t]; }
  na::MultAxioms& get_mult_axioms() { return mult_axioms; }
  na::NtaSolver& get_nta() { return nta; }
  na::ModelEvaluator& get_evaluator();

 protected:
  virtual void init_satenv();
  // Called right before the auxiliary solver checks the linearised problem;
  // `linearise` maps a term to its form there (products as their proxies).
  virtual void add_goal_to_satenv(const std::function<const Term_*(const Term_*)>& linearise) {
    (void)linearise;
  }
  // Whether a check that finds the linear model consistent should still run
  // the satisfiability test: an optimising solver wants the optimum of the
  // auxiliary solver's restriction around that model, which may lie beyond
  // the model's own value (a limit no model reaches, or a better vertex).
  virtual bool wants_restriction_optimum() const { return false; }
  // The auxiliary solver of the next satisfiability test.
  virtual std::unique_ptr<na::AuxEnvironment> create_environment(const Configuration& config,
                                                                 TermManager* tm) const;
  na::AuxEnvironment* satenv() const { return sat_env.get(); }
  // Whether the auxiliary solver confirmed a model in the last check.
  virtual bool satenv_answered_sat() const { return sat_model_available; }
  LaSolverInterface* la() const { return la_solver; }

 private:
  // Values for lemma producers: the linear solver's model, or the auxiliary
  // solver's after it confirmed a model.
  class NaModelEvaluator : public na::LinearModelEvaluator {
   public:
    using LinearModelEvaluator::LinearModelEvaluator;
    void reset() override {
      LinearModelEvaluator::reset();
      sat_env_model = nullptr;
    }
    bool get_model(const Term_* t, QNumber& out) override {
      if (sat_env_model == nullptr) return LinearModelEvaluator::get_model(t, out);
      const Term_* v = nullptr;
      try {
        v = sat_env_model->get_model_value(owner->sat_env_term(t));
      } catch (const Exception&) {
        return LinearModelEvaluator::get_model(t, out);
      }
      return v != nullptr && term_manager->is_number(v->get_symbol(), &out);
    }
    na::AuxEnvironment* sat_env_model = nullptr;
    NaSolverInterface* owner = nullptr;
  };
  // `t` as the auxiliary solver of the last satisfiability check knows it:
  // the log, pow and asin applications it took as constants replaced by
  // them.
  const Term_* sat_env_term(const Term_* t);
  // The entries of a table in increasing term id, the order of every walk
  // whose result reaches an output.
  template <class Map>
  static std::vector<const Term_*> ordered_keys(const Map& m);
  bool is_product(const Term_* t) const;
  bool is_monomial(const Term_* t) const;
  void update_var2monomial(const Term_* m, bool adding);
  const Term_* remove_constant_factors(const Term_* t);
  bool move_inner_point(QNumber& a, QNumber& b, const QNumber& cx, const QNumber& cy);
  bool cut_test(const QNumber& a, const QNumber& b, const QNumber& tv, const QNumber& p,
                const QNumber& q) const;
  Logger* logf(int level);
  void drop_lemmas();

  Configuration::Theory::Na* options;
  LaSolverInterface* la_solver;
  bool abstract_model_ready = false;
  hsh::HashMap<const Term_*, TermInfo> monomials;
  hsh::HashMap<const Term_*, CountedMultiset<const Term_*>> var2monomial;
  CountedMultiset<const Term_*> divisions;
  std::vector<TheoryLit> assumed_lits;
  std::vector<TheoryEq*> assumed_eqs;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> level_marks;
  hsh::HashMap<const Term_*, bool> polarity;
  hsh::HashMap<const Term_*, TangentFrontier> tangent_frontiers;
  hsh::HashMap<const Term_*, std::set<QNumber>> tangent_points_x;
  hsh::HashMap<const Term_*, std::set<QNumber>> tangent_points_y;
  hsh::HashMap<const Term_*, BoundSet> extracted_bounds;
  std::unique_ptr<NaModelEvaluator> evaluator;
  na::MultAxioms mult_axioms;
  na::RationalApproximator rat_approx;
  std::vector<std::vector<TheoryLit>> lemmas;
  std::unique_ptr<std::vector<proof::Proof*>> lemma_proofs;
  std::unique_ptr<na::AuxEnvironment> sat_env;
  // Made by the first interpolation query.
  std::unique_ptr<na::Interpolator> interpolator;
  na::AuxEnvironmentFactory aux_factory = nullptr;
  bool sat_model_available = false;
  bool sat_check_allowed = true;
  // The constants that stand for log, pow and asin applications in the
  // auxiliary solver (sat_env_term's substitution, which also keeps what
  // it computed), and the visit marks of that substitution.
  hsh::HashMap<const Term_*, const Term_*> sat_env_names;
  std::vector<bool> sat_env_marks;
  hsh::HashMap<const Term_*, QNumber> value_cache;
  std::vector<const Term_*> value_stack;
  // update_relevant's walk, reused: its stack, its visit marks by term
  // identifier and the identifiers marked.
  std::vector<std::pair<const Term_*, bool>> relevant_stack;
  std::vector<bool> relevant_seen;
  std::vector<std::size_t> relevant_seen_ids;
  // Terms the walks of told atoms met: the termination test is polled once
  // per kRelevantPollSteps of them, since atoms over a long chain of writes
  // or a long sum make every walk long.
  std::uint64_t relevant_steps = 0;
  static constexpr std::uint64_t kRelevantPollSteps = 4096;
  TermNormalizer normalizer;
  na::NtaSolver nta;
  na::AxiomsFilter* axioms_filter = nullptr;
  na::AxiomsListener* axioms_listener = nullptr;

 public:
  std::uint64_t num_axiom_checks = 0;
  std::uint64_t num_sat_checks = 0;
  // Longest numerator and denominator (bits) of a factor value of a
  // monomial the linear model got wrong, over all checks.
  std::uint64_t max_numerator_bits = 0;
  std::uint64_t max_denominator_bits = 0;
  double axiom_check_time = 0;
  double sat_check_time = 0;
};

}  // namespace zelk
