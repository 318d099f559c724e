#pragma once
// Craig interpolants of the arithmetic solver's refutations.
//
// The walk gives every node of a refutation the part of its Farkas sum
// that comes from A constraints, kept as a list of summaries: pairs
// (coefficient, E), each standing for c*E >= 0 and implied by A alone. Two
// summaries are merged only when they share a variable that no B
// constraint seen so far mentions, so at the root the list speaks about
// shared variables only and becomes the interpolant. A negative
// coefficient on the epsilon variable marks a summary strict.
//
// Modes: 0 sums the A part into one inequality, 1 keeps it a conjunction of
// the summaries that stayed apart, 2 computes the B part with the sides
// exchanged and negates it.

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/la/la_equation.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/proofs/tclassifier.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Term_;
class TermManager;
namespace proof {
class Proof;
}
}  // namespace zelk

namespace zelk::laz {
class LaZEqSubProof;
class LaZInternalBBProof;
}  // namespace zelk::laz

namespace zelk::la {

class ItpLinearTermMapper;
class LaComb;
class LaCombImp;
class LaFakeHyp;
class LaHyp;
class LaNeq;
class Solver;

class Interpolator {
 public:
  enum Mode : int { SINGLE_A = 0, MULTIPLE_A = 1, SINGLE_NEGATED_B = 2 };

  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  using Pair = std::pair<QNumber*, Equation*>;
  using CoeffList = std::vector<Pair>;
  using TermSet = hsh::HashSet<const Term_*>;

  Interpolator(TermManager* tm, Solver* solver, ItpLinearTermMapper* mapper, Mode mode,
               bool use_floor);
  ~Interpolator();
  Interpolator(const Interpolator&) = delete;
  Interpolator& operator=(const Interpolator&) = delete;

  // The interpolant of `proof` under `classifier`; the only entry point.
  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, proof::Proof* proof);

  // Summary lists.
  Equation* get_as_rhs(int constraint, int direction);
  Equation* get_comb(const QNumber* c1, const Equation* e1, const QNumber* c2, const Equation* e2);
  void combine_eq_coeff_lists(const CoeffList& l1, const CoeffList& l2, CoeffList* out,
                              const TermSet& b_terms);
  const Term_* build_term_from_eq_list(const CoeffList& list);
  const Term_* build_leq_term(const Equation* e, bool as_leq);
  void add_to_linear(LinearTerm& t, const Equation& e, bool negate) const;
  static void sub_equation(Equation* e, const Equation& f);
  static void add_equation(Equation* e, const QNumber& q, const Equation& f);
  bool linear_equal(const LinearTerm& t1, const LinearTerm& t2) const;
  std::string coefflist_to_str(const CoeffList& list) const;

  bool is_zero_constr(int c) const { return c == zero_constraint_; }
  Equation* get_zero() { return &zero_; }
  int epsilon_var() const { return epsilon_var_; }
  Mode mode() const { return mode_; }
  bool use_floor() const { return use_floor_; }
  Solver* solver() const { return solver_; }

  // Equational integer conflicts: the A part of the combination, as a
  // congruence over the shared terms (under the classifier of the last
  // request).
  const Term_* get_interpolant_from_laz_eqproof(const laz::LaZEqSubProof* p);
  const Term_* build_laz_mod_eq_term(const Equation* e);
  void set_classifier(itp::TheoryAtomClassifier* c) { classifier_ = c; }

  // A tree of integer case splits: the interpolants of its leaves joined
  // by and where both branch atoms are B, by or where both are A.
  const Term_* do_get_laz_bb_interpolant(laz::LaZInternalBBProof* root);
  // Records the atom of a branch constraint, read while a tree is walked.
  void map_laz_bb_tlit(int c, const LinearTerm& lt);

  TheoryLit to_lit(int c);
  LinearTerm linear_term(int c);

  // Frees everything one computation made.
  void clear_cache();

 private:
  const Term_* do_get_interpolant(proof::Proof* proof);
  itp::TheoryAtomClassifier::status classify(const Term_* atom);
  CoeffList* find_in_cache(proof::Proof* p);
  CoeffList* store_in_cache(proof::Proof* p);
  void handle_hyp(LaHyp* n, TermSet& b_terms);
  void handle_fakehyp(LaFakeHyp* n, TermSet& b_terms);
  // A hypothesis: B contributes nothing and its variables become shared; A
  // contributes `summary`, or the constraint's own when that is null.
  void handle_leaf(proof::Proof* n, int constraint, int side, Equation* summary, TermSet& b_terms,
                   const char* unknown, const char* mixed);
  void handle_comb(LaComb* n, TermSet& b_terms);
  void handle_comb_imp(LaCombImp* n, TermSet& b_terms);
  void handle_neq(LaNeq* n);
  // The terms of the arithmetic variables of a B literal become shared.
  void collect_vars(TheoryLit lit, TermSet& b_terms);
  // `list` with every coefficient multiplied by `c`.
  CoeffList scaled(const CoeffList& list, const QNumber* c);
  QNumber* own(const QNumber& q);

  TermManager* tm_;
  Solver* solver_;
  ItpLinearTermMapper* mapper_;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
  Mode mode_;
  bool use_floor_;
  hsh::HashMap<proof::Proof*, CoeffList*> cache_;
  int epsilon_var_;
  int zero_constraint_;
  Equation zero_;
  std::vector<proof::Proof*> stack_;
  std::vector<Equation*> owned_;
  // Coefficients made while scaling or adding lists; a deque keeps their
  // addresses stable while lists point at them.
  std::deque<QNumber> owned_coeffs_;
  // Branch constraints of the internal branch and bound, consulted only
  // while a tree is interpolated.
  bool bb_flag_ = false;
  hsh::HashMap<int, TheoryLit> bb_lits_;
};

}  // namespace zelk::la
