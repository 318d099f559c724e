#pragma once
// The eager floating-point solver.
//
// Every floating-point atom is translated by the encoder into a Boolean term
// over bit-vectors of a private term manager, which is bit-blasted at once
// into the main SAT engine; the atom's own SAT variable is tied to the
// circuit's output by two clauses, and the encoding's side constraints
// become unit clauses. From then on the SAT engine alone decides the
// floating-point constraints. What is left here is theory combination (an
// equality another theory derives between floating-point or rounding-mode
// terms gets a frozen, never-decided label tied to the equality of the two
// encodings), sharing the bits of terms that cross to the bit-vector side,
// and models read back from the SAT model's bits. No proofs, no lemmas.
#include <memory>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/bv/eager_bv_solver.hpp"
#include "solver/bv/eager_eq_labels.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/fp/fp_bv_encoder.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {
namespace fp {

class FpBvEagerSolver : public TheorySolver, public FpBvCombListener {
 public:
  FpBvEagerSolver(Configuration::Theory::Fp* config, TermManager* tm, DpllSolver* dpll);
  ~FpBvEagerSolver() override;

  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override { labels_.new_decision_level(); }
  void cancel_until(int level) override { labels_.cancel_until(level); }
  void push_backtrack_point() override;
  void pop_backtrack_point() override;
  bool assume(TheoryLit) override { return true; }
  bool assume(TheoryEq* eq) override;
  bool check(bool) override { return labels_.check(); }
  void get_conflict(std::vector<TheoryLit>& out) override { labels_.conflict(out); }
  TheoryLit get_next_implied() override { return labels_.next_implied(); }
  bool get_explanation(TheoryLit lit, bool at_conflict, std::vector<TheoryLit>& out) override {
    return labels_.explanation(lit, at_conflict, config_->bv.delay_propagated_eqs, out);
  }
  bool has_lemmas() override { return false; }
  void retract_lemma(void*) override {}
  void build_model() override { dpll_->build_model(); }
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override {}
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  bool optimization_unset() override { return true; }

  void set_fp_bv_combination(FpBvCombination* c) override { fp_bv_combination_ = c; }
  void fp_bv_comb_notify_tell(const Term_* t) override;
  void fp_bv_comb_get_bits(const Term_* t, std::vector<bv::BvLit>& bits) override;

  bool should_handle(const Term_* atom) const;

 private:
  void do_tell_atom(const Term_* atom, bv::BvLit lit);
  const Term_* ensure_encoded(const Term_* term);
  void tell_new_bv_terms();
  void do_tell_fpbv_term(const Term_* term, const Term_* copy);
  bool do_tell_teq(const Term_* eq_atom, bv::BvLit label_bit);
  const Term_* do_get_model_value(const Term_* t, bool recurse, bool from_model);
  void add_side_constraints();
  void add_equivalence(bv::BvLit a, bv::BvLit b);

  Configuration::Theory::Fp* config_;
  DpllSolver* dpll_;
  bv::eager::EagerClauseSink sink_;
  TermManager private_tm_;
  StdTermSimplifier simplifier_;
  FpBvEncoder encoder_;
  std::unique_ptr<bv::WordClausifierInterface> clausifier_;
  bv::eager::EqLabelQueue labels_;
  hsh::HashSet<const Term_*> circuit_owners_;
  hsh::HashSet<const Term_*> encoding_owners_;
  std::vector<const Term_*> side_;
  // The encoder's trail length at each open backtrack point.
  std::vector<size_t> encoder_marks_;
  std::vector<const Term_*> new_bv_terms_;
  std::vector<bv::BvLit> shared_bits_;
  bool has_interface_terms_ = false;
  const Term_* first_interface_atom_ = nullptr;
  const Term_* last_told_atom_ = nullptr;
  FpBvCombination* fp_bv_combination_ = nullptr;
  SharedWordFinder shared_words_;
};

}  // namespace fp
}  // namespace zelk
