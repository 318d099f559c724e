#pragma once
// Refutations of the floating-point search over intervals.
//
// With proofs on, the search records why each learnt constraint and the
// final conflict hold, as a DAG of reference-counted nodes over bound
// literals: hypotheses (the assigned theory literals), theory lemmas (clauses
// that interval reasoning alone justifies) and resolution chains combining
// them. A bound literal states "term >= value" in the bound order of
// IEEEFloat::Packed; an upper bound "term <= v" is written as the negation
// of "term >= v'", v' the value just above v, so every bound literal has one
// form and two equal bounds give equal literals (numerals are shared terms).
//
// The proof manager turns each conflict analysis of the search into one
// resolution chain: a link per resolved trail entry plus the weakening steps
// of the markings, closed by end_proof. Equal lemmas are built once per
// check through a content-keyed cache. The three debugging operations at the
// end re-derive a proof's clauses by resolution, put a clause in the order
// the check compares in, and write each lemma as a script an outside solver
// can refute.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Logger;
class TermManager;

namespace euf {
class Solver;
class EqProof;
}  // namespace euf

namespace fp {

// A plain theory literal (null term, `data` the literal's word) or a bound
// literal (the bounded term, `data` a floating-point numeral with the
// negation in bit 0).
struct FpBoundLit {
  const Term_* term = nullptr;
  std::uintptr_t data = 0;

  FpBoundLit() = default;
  FpBoundLit(const Term_* t, std::uintptr_t d) : term(t), data(d) {}
  static FpBoundLit of_theory_lit(TheoryLit l) { return FpBoundLit(nullptr, l.word()); }

  bool negated() const { return (data & 1) != 0; }
  // The numeral (bound literal) or the atom (plain literal).
  const Term_* data_term() const { return reinterpret_cast<const Term_*>(data & ~std::uintptr_t{1}); }
  FpBoundLit complement() const { return FpBoundLit(term, data ^ 1); }
  bool is_undef() const { return term == nullptr && data == 0; }

  // The literal as a Boolean term: a bound at NaN is the constant true (every
  // value lies at or above NaN), at -0 "+0 <= t", at +0 the same without -0.
  TheoryLit to_lit(TermManager* tm) const;
  // "[" term id " >= " numeral id "]" (after "~" when negated), "tlit_Undef",
  // or the atom's id after "~" when negated.
  std::string to_str() const;
  // The same with the terms' texts, "<" for a negated bound.
  std::string to_term_str() const;

  friend bool operator==(const FpBoundLit& a, const FpBoundLit& b) {
    return a.term == b.term && a.data == b.data;
  }
  friend bool operator!=(const FpBoundLit& a, const FpBoundLit& b) { return !(a == b); }
};

inline const FpBoundLit boundlit_Undef{};

class FpIntervalProof : public proof::Proof {
 public:
  // Writes the node's text at `indent` spaces, literals by id or, with
  // `terms`, by their terms' texts.
  virtual void debug_dump_rec(std::ostream& out, int indent, bool terms) const;
  // The text on standard output, then a line break.
  void debug_dump(bool terms) const;
};

// An assigned theory literal; its clause is [lit].
class FpIntervalHyp : public FpIntervalProof {
 public:
  explicit FpIntervalHyp(TheoryLit l) : lit(l) {}
  void debug_dump_rec(std::ostream& out, int indent, bool terms) const override;
  TheoryLit lit;
};

// A clause that interval reasoning alone justifies.
class FpIntervalLemma : public FpIntervalProof {
 public:
  explicit FpIntervalLemma(std::vector<FpBoundLit> l) : lits(std::move(l)) {}
  void debug_dump_rec(std::ostream& out, int indent, bool terms) const override;
  std::vector<FpBoundLit> lits;
};

// Start from the clause of `first` and resolve with each step's proof on its
// pivot: the clause so far holds the pivot's complement, the step's clause
// the pivot. Owns one count of every node it points to.
class FpIntervalRes : public FpIntervalProof {
 public:
  using Step = std::pair<FpBoundLit, FpIntervalProof*>;
  FpIntervalRes(FpIntervalProof* f, std::vector<Step> s) : first(f), steps(std::move(s)) {}
  ~FpIntervalRes() override;
  void debug_dump_rec(std::ostream& out, int indent, bool terms) const override;
  FpIntervalProof* first;
  std::vector<Step> steps;
};

// The case split on a rounding-mode term: it equals one of the four modes.
class FpRoundingLemma : public FpIntervalProof {
 public:
  explicit FpRoundingLemma(const Term_* v) : var(v) {}
  const Term_* var;
};

// A conflict among rounding-mode equalities, kept as the side solver's own
// proof (neither is owned).
class FpRoundingEqProof : public FpIntervalProof {
 public:
  // Owns one count of `p`.
  FpRoundingEqProof(euf::Solver* s, euf::EqProof* p) : solver(s), eq_proof(p) {}
  ~FpRoundingEqProof() override;
  euf::Solver* solver;
  euf::EqProof* eq_proof;
};

// An interval refutation together with the equalities that fixed symbolic
// rounding modes during the check; owns one count of `proof`.
class FpIntervalSymbolicRounding : public FpIntervalProof {
 public:
  FpIntervalSymbolicRounding(FpIntervalProof* p, std::vector<const Term_*> a)
      : proof(p), atoms(std::move(a)) {}
  ~FpIntervalSymbolicRounding() override;
  FpIntervalProof* proof;
  std::vector<const Term_*> atoms;
};

// Writes a formula as a whole SMT-LIB v2 script (the printers sit above the
// floating-point engines, so the caller hands one in).
using FpScriptPrinter = void (*)(std::ostream& out, const TermManager* tm, const Term_* formula);

class FpIntervalProofManager {
 public:
  using Link = std::pair<FpBoundLit, FpIntervalProof*>;

  // Order of literals inside a lemma: negated first, then plain theory
  // literals, then bound literals by term id and by the id of the value.
  struct Lemma_lt {
    bool operator()(const FpBoundLit& a, const FpBoundLit& b) const;
  };
  struct Lemma_hash {
    std::uint64_t operator()(const FpIntervalLemma* l) const;
  };
  struct Lemma_eq {
    bool operator()(const FpIntervalLemma* a, const FpIntervalLemma* b) const;
  };

  FpIntervalProofManager(TermManager* tm, FpIntervalDomain* d);
  FpIntervalProofManager(const FpIntervalProofManager&) = delete;
  FpIntervalProofManager& operator=(const FpIntervalProofManager&) = delete;
  ~FpIntervalProofManager();

  // L(e), the literal stating element e in lower-bound form; negated on request.
  FpBoundLit make_pivot_lit(const FpBoundElement* const& e, bool negated);
  // A new chain of one step; takes over one count of `first` and of `proof`.
  FpIntervalRes* new_res(FpIntervalProof* first, FpBoundLit pivot, FpIntervalProof* proof);
  // [~L(p), L(q)] for p entailing q; the caller gets one count.
  FpIntervalLemma* new_tlemma(const FpBoundElement* const& p, const FpBoundElement* const& q);
  // c's literal and the premises imply concl (nothing when concl is bottom):
  // [~lit(c), ~L(premise)..., L(concl)], all after the first sorted.
  FpIntervalLemma* new_tlemma(const FpBoundElement* const& concl,
                              const std::vector<const FpBoundElement*>& premises,
                              const FpTLitConstraint* c);

  // Gives a constraint the search adds its proof: a hypothesis for an
  // asserted literal, the last completed derivation for a learnt one.
  void set_proof(const FpConstraint& c);
  FpIntervalProof* get_proof(const FpConstraint* c) const;

  // One conflict analysis: begin, the conflict's and each resolved trail
  // position's add_res_proof, the markings' weakenings, end.
  void begin_proof();
  void add_res_proof(std::size_t pos, const FpBoundElement* const& resolved,
                     const FpBoundElement* const& deduced, const FpConstraint* reason,
                     const std::vector<const FpBoundElement*>& premises);
  void add_marking_proof(std::size_t pos, const FpBoundElement* const& p,
                         const FpBoundElement* const& q);
  void end_proof();
  // p, entailing q, was dropped from the learnt constraint being built.
  FpIntervalProof* notify_redundant(const FpBoundElement* const& p, const FpBoundElement* const& q);
  FpIntervalProof* set_unsat_proof();
  FpIntervalProof* get_unsat_proof() const { return unsat_proof_; }
  FpIntervalProof* get_current() const { return current_; }

  void debug_dump_proof(FpIntervalProof* p, std::ostream& out, int indent);
  // "BEGIN PROOF", the proof, "END PROOF" on standard output.
  void debug_dump_proof(FpIntervalProof* p);

  // ---- Checking ------------------------------------------------------------
  // Sorts by Lemma_lt and drops repeated literals.
  static void debug_sort_for_check(std::vector<FpBoundLit>& clause);
  // Re-derives every clause of `root` by resolution and compares the root's
  // with `expected` (made canonical in place; null: the empty clause). A
  // mismatch or a failed step writes "ERROR, expected: ... , GOT: ..." to
  // `out` and answers false.
  static bool debug_check_unsat_proof(const FpIntervalProof* root, std::vector<FpBoundLit>* expected,
                                      std::ostream& out);
  static bool debug_check_unsat_proof(const FpIntervalProof* root, std::vector<FpBoundLit>* expected);
  // Writes each lemma of `root` as "iclemma_<k>.smt2", a script that is
  // unsatisfiable exactly when the lemma is valid, into `directory`, which
  // must exist and is not followed when it is a link; each file is created
  // new (never replacing a file, never through a link). An empty directory
  // writes nothing. A file that cannot be made is logged and skipped.
  // Answers the number of scripts written.
  std::size_t debug_dump_lemmas(const FpIntervalProof* root, const std::string& directory,
                                FpScriptPrinter printer, Logger* logger = nullptr);

 private:
  FpIntervalLemma* cached(FpIntervalLemma* fresh);
  const Term_* numeral_of(const IEEEFloat& v);

  TermManager* manager_;
  FpIntervalDomain* domain_;
  std::vector<Link> chain_;
  hsh::HashMap<std::size_t, std::vector<Link>> markings_;
  hsh::HashSet<const FpIntervalProof*> marking_lemmas_;
  hsh::HashMap<const FpConstraint*, FpIntervalProof*> proofs_;
  FpIntervalProof* current_ = nullptr;
  FpIntervalProof* unsat_proof_ = nullptr;
  hsh::HashSet<FpIntervalLemma*, Lemma_hash, Lemma_eq> lemma_cache_;
};

}  // namespace fp
}  // namespace zelk
