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

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/la/la_equation.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Term_;
class TermManager;
namespace proof {
class Proof;
}
}  // namespace zelk

namespace zelk::itp {
class EqItpMap;
}

namespace zelk::laz {
class LaZEqSubProof;
class LaZInternalBBProof;
class LaZTighteningProof;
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
  // Sums the list in place down to one pair, as the single-A term does,
  // and answers a copy of its equation times its coefficient (when it has
  // one); the copy is owned here, like every summary.
  Equation* build_equation(CoeffList& list);
  const Term_* build_leq_term(const Equation* e, bool as_leq);
  void add_to_linear(LinearTerm& t, const Equation& e, bool negate) const;
  static void sub_equation(Equation* e, const Equation& f);
  static void add_equation(Equation* e, const QNumber& q, const Equation& f);
  static bool opposite_summaries(const Equation& e1, const Equation& e2, const Equation& x);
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

  // Rewrites an arithmetic proof so that it uses only atoms one side owns.
  // An equality a = b between an A term and a B term refuted by a
  // disequality split becomes two refutations through a common term c: an
  // A-side one of a = c and a B-side one of b = c (the pair's second; null
  // when nothing was split). Hypotheses on an equality split earlier become
  // the sum of two fake hypotheses on its halves. Both proofs carry one
  // reference for the caller; the map and the classifier learn the split.
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* classifier,
                                                            proof::Proof* proof,
                                                            itp::EqItpMap& map);
  // One refutation of the disequality `eq` (an AB-mixed equality) made of
  // the two lemmas that prove l1 = (a <= b) and l2 = (b <= a) from the
  // case split not (a <= b) or not (b <= a) or eq: in p1 and p2 (their
  // arithmetic refutations) the negation of l1 and l2 becomes a strict side
  // of not eq. Null when the proofs have another shape or a direction no
  // longer sums to a contradiction; else one reference for the caller.
  proof::Proof* join_split_directions(const Term_* eq, TheoryLit l1, proof::Proof* p1,
                                      TheoryLit l2, proof::Proof* p2);
  std::pair<LaFakeHyp*, LaFakeHyp*> make_fake_hyp(const Term_* a_term, const Term_* b_term,
                                                  const Term_* c, LaHyp* hyp, const Equation* ea,
                                                  const Equation* eb);
  // xa and xb get the linear forms of the two terms; true when lt is
  // exactly xb - xa under its own relation.
  bool make_linear_exprs(const Term_* a_term, const Term_* b_term, const LinearTerm& lt,
                         Equation& xa, Equation& xb);
  void do_make_linear_expr(const Term_* term, Equation& out);
  // A hypothesis on the zero constraint, made once.
  LaHyp* get_zero_proof();
  void clear_split_cache();

  // Integer tightening: the two ways of reading a tightened bound.
  void handle_tightproof(laz::LaZTighteningProof* p, TermSet& b_terms);
  void handle_tightproof_floor(laz::LaZTighteningProof* p, TermSet& b_terms);
  struct TightEntry {
    int var;
    QNumber coeff;
    QNumber value;
  };
  // S congruent to R modulo `modulus` (an equality when the modulus is 0).
  struct LaZModEqPattern {
    const Term_* s;
    QNumber modulus;
    QNumber g;
    QNumber r;
    QNumber l;
  };
  std::pair<const Term_*, QNumber> build_laz_leq_pattern(Equation* e);
  LaZModEqPattern build_laz_mod_eq_pattern(Equation* e);
  bool get_laz_next_tvar_values(std::vector<TightEntry>& entries) const;
  const Term_* build_laz_tight_subterm(const std::pair<const Term_*, QNumber>& leq,
                                      const std::vector<LaZModEqPattern>& patterns,
                                      const std::vector<TightEntry>& entries);
  // Tightened variables recorded by the last walk: variable -> (bound,
  // the A summary it stands for).
  const std::map<int, std::pair<QNumber, Equation*>>& tightened() const { return tight_map_; }
  // The most combinations of tightened values one interpolant may
  // enumerate, and the count the largest request so far enumerated.
  static constexpr std::uint64_t kMaxTightPatterns = 1u << 16;
  std::uint64_t max_tight_patterns_seen() const { return max_patterns_seen_; }

  // Hands `write` the checks of one interpolant: A and not itp, B and
  // itp, A, B and itp, named la_a_imp_itp.NNN.smt2 and so on, numbered
  // from 1; A and B are the conjunctions of the proof's literals by side.
  void debug_dump_interpolation_check(
      proof::Proof* proof, const Term_* itp,
      const std::function<void(const std::string&, const Term_*, bool)>& write);

  // Frees everything one computation made.
  void clear_cache();

  // Writes a refutation to standard output as an indented tree, one node
  // per line: a debugging aid nothing in the solver calls.
  void debug_dump(proof::Proof* proof);
  void do_debug_dump(proof::Proof* proof, int indent);

 private:
  struct SplitData {
    proof::Proof* a_proof = nullptr;
    proof::Proof* b_proof = nullptr;
    Equation* a_sum = nullptr;
    Equation* b_sum = nullptr;
  };
  SplitData* split_data(proof::Proof* p);
  void split_mixed_handle_hyp(LaHyp* hyp, TheoryLit l, bool flag, itp::EqItpMap& map);
  void split_mixed_handle_fakehyp(LaFakeHyp* fh, TheoryLit l, bool flag, itp::EqItpMap& map);
  void split_mixed_handle_comb(LaComb* comb, TheoryLit l, bool flag, itp::EqItpMap& map);
  void split_mixed_handle_comb_imp(LaCombImp* imp, TheoryLit l, bool flag, itp::EqItpMap& map);
  std::pair<proof::Proof*, proof::Proof*> split_equality(LaNeq* root, TheoryLit l,
                                                         itp::EqItpMap& map);
  // The split of a mixed equality whose two directions meet different
  // common terms: each half's second direction also takes the other side's
  // bounds (see the .cpp). Checked sum by sum; refused when a check fails.
  std::pair<proof::Proof*, proof::Proof*> split_equality_across(LaNeq* root, const Term_* atom,
                                                                const Term_* a, const Term_* b,
                                                                itp::EqItpMap& map);
  // p with the negation of l replaced by `strict` (see join_split_directions);
  // null when p holds a rule the rewriting does not know.
  proof::Proof* replace_negated_bound(proof::Proof* p, TheoryLit l, LaHyp* strict);
  // The Farkas sum of an arithmetic proof built from hypotheses, fake
  // hypotheses and combinations; false for a proof with any other rule.
  bool proof_sum(proof::Proof* p, Equation& out);
  // Whether `e >= 0` is false whatever its (epsilon-free) variables hold:
  // no variable but epsilon, and a negative constant, or a zero one with a
  // negative epsilon coefficient.
  bool is_contradiction(const Equation& e) const;
  // A summary that the split changes in place, never the shared zero.
  Equation* writable(Equation* e);
  // The tightening total and the share of each side (common part of both
  // handlers); `b_first` decides where a constraint of both sides goes.
  void tight_sides(laz::LaZTighteningProof* p, bool b_first, const char* unknown,
                   Equation** total, Equation** a_sum, Equation** b_sum, bool* any_a, bool* any_b,
                   TermSet* b_terms);
  void tighten(Equation* e, const QNumber& k);
  const Term_* build_tight_term(const Equation& e);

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
  // Splitting: per node its rewritten proofs and summaries, and the
  // hypotheses on the equality being split with their coefficients.
  hsh::HashMap<proof::Proof*, SplitData> split_cache_;
  LaHyp* zero_proof_ = nullptr;
  LaHyp* split_h1_ = nullptr;
  LaHyp* split_h2_ = nullptr;
  const QNumber* split_k1_ = nullptr;
  const QNumber* split_k2_ = nullptr;
  std::vector<const Term_*> term_stack_;
  // Integer tightening of the current walk, by variable so that patterns
  // never depend on addresses.
  std::map<int, std::pair<QNumber, Equation*>> tight_map_;
  std::vector<Equation*> side_conditions_;
  std::uint64_t max_patterns_seen_ = 0;
  int dump_counter_ = 1;
};

}  // namespace zelk::la
