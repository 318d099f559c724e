#pragma once
// The eager bit-vector solver.
//
// Every bit-vector atom is bit-blasted into the main SAT engine the moment
// the theory manager tells it: the atom's own SAT variable is the output of
// its circuit, and every bit of every subterm is a variable of the same
// engine, so all bit-level reasoning is the engine's propagation. What is
// left here is theory combination (an equality another theory derives gets a
// frozen, never-decided label whose clauses say it holds exactly when the
// two words are equal, and the label is handed back as an implied literal),
// unit lemmas for atoms whose circuit is a constant, and models read from
// the SAT model's bits.
#include <deque>
#include <memory>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/bv/eager_eq_labels.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {
namespace bv {
namespace eager {

// The clause sink on the main SAT engine: bit literal v + 2 is SAT variable
// v; a clause holding true is dropped and false literals are left out.
class EagerClauseSink : public ClauseSink {
 public:
  explicit EagerClauseSink(DpllSolver* engine) : dpll_(engine) {}

  BvLit new_atom() override { return BvLit::of_var(dpll_->new_var()); }
  bool get_proxy(const Term_* atom, BvLit* out) override;
  void add_clause() override;

  // The value of a bit's variable: the stored model's when asked, or when the
  // SAT-level preprocessor runs (the trail then says nothing of eliminated
  // variables); the current assignment otherwise.
  lbool value(int var, bool from_model) const;
  void enable_proxy(bool on) { proxy_enabled_ = on; }

 private:
  DpllSolver* dpll_;
  std::vector<dpll::Lit> dpll_lits_;
  bool proxy_enabled_ = true;
};

// Values of terms from the bits of the SAT engine. An encoded term reads its
// bits as a binary number; a term without bits is rebuilt over the values of
// its encoded subterms with the construction-time simplifier on, which folds
// every operator (so the arithmetic, division by zero included, is the
// simplifier's).
class EagerBVModelEvaluator {
 public:
  EagerBVModelEvaluator(TermManager* tm, WordClausifierInterface* clausifier,
                        EagerClauseSink* sink)
      : tm_(tm), clausifier_(clausifier), sink_(sink) {}

  const Term_* operator()(const Term_* t, bool recurse, bool from_model, bool allow_fp);
  const Term_* evaluate_with_current_model(const Term_* t, bool from_model);

 private:
  bool bit_value(BvLit b, bool from_model) const;

  TermManager* tm_;
  WordClausifierInterface* clausifier_;
  EagerClauseSink* sink_;
};

class EagerBVSolverInterface : public TheorySolver, public FpBvCombListener {
 public:
  EagerBVSolverInterface(Configuration::Theory::Bv* config, TermManager* tm, DpllSolver* dpll);

  const char* get_name() const override { return "bv"; }
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override { labels_.new_decision_level(); }
  void cancel_until(int level) override { labels_.cancel_until(level); }
  void push_backtrack_point() override { clausifier_->push_backtrack_point(); }
  void pop_backtrack_point() override { clausifier_->pop_backtrack_point(); }
  bool assume(TheoryLit) override { return true; }
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  void get_conflict(std::vector<TheoryLit>& out) override;
  TheoryLit get_next_implied() override;
  bool get_explanation(TheoryLit lit, bool at_conflict, std::vector<TheoryLit>& out) override;
  bool has_lemmas() override { return !lemma_queue_.empty(); }
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void*) override;
  void retract_lemma(void*) override {}
  void build_model() override { dpll_->build_model(); }
  const Term_* get_model_value(const Term_* t) override { return model_value(t, true, true); }
  int get_model_value_hint(const Term_* t) override;
  void build_abstract_model() override;
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  bool optimization_set(opt::OptSearch* search) override;
  bool optimization_unset() override { return true; }

  void set_fp_bv_combination(FpBvCombination* c) override;
  void fp_bv_comb_notify_tell(const Term_* t) override;
  void fp_bv_comb_get_bits(const Term_* t, std::vector<BvLit>& bits) override;

  bool should_handle(const Term_* atom) const;
  WordClausifierInterface* clausifier() const { return clausifier_.get(); }

 private:
  const Term_* model_value(const Term_* t, bool recurse, bool from_model);

  Configuration::Theory::Bv* config_;
  DpllSolver* dpll_;
  std::unique_ptr<WordClausifierInterface> clausifier_;
  EagerClauseSink sink_;
  EqLabelQueue labels_;
  std::deque<TheoryLit> lemma_queue_;
  bool has_interface_terms_ = false;
  const Term_* first_interface_atom_ = nullptr;
  const Term_* last_told_atom_ = nullptr;
  FpBvCombination* fp_bv_combination_ = nullptr;
};

}  // namespace eager
}  // namespace bv
}  // namespace zelk
