// MaxSMT through a caller's MaxSAT engine ("opt.maxsmt_engine" ext): the
// MaxSAT engine sees the clauses the SAT engine gets, the theory lemmas the
// searches produce (lifted into it) and one weighted unit per soft literal.
// It proposes an optimal assignment of the soft literals; the SMT search
// checks it; when the search fails, its new theory lemmas are lifted and
// the MaxSAT engine proposes again. The first proposal the search accepts
// is optimal, since the MaxSAT engine only ever knows consequences of the
// problem. Reached through the box engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/terms/literals.hpp"
#include "solver/opt/engine.hpp"

namespace zelk {

class DpllClauseSink;
class DpllSolver;
class PolarityChecker;
class TermManager;
class Term_;

namespace dpll {
class MaxSatInterface;
}

namespace opt {

class PBManager;

// The numbers under which the MaxSAT engine knows the SAT engine's
// variables. The SAT engine hands a variable number out again after a pop,
// while the MaxSAT engine keeps every clause it got: so an atom keeps one
// number for good (a clause about it stays true of it), a backtrack point
// gets a number of its own (a later point on the same variable another),
// and another variable without an atom keeps its number until the next
// event that may pop it. Numbers count from 1 in order of first use.
class MaxSatNumbering {
 public:
  int number(const DpllSolver& dpll, int var);
  // The DIMACS form of the literals, ending with 0 (valid until the next
  // call).
  int* clause(const DpllSolver& dpll, const dpll::Lit* begin, const dpll::Lit* end);
  void forget_unnamed() { unnamed_.clear(); }
  // The SAT engine is replaced: its variables and points start again.
  void forget_engine() {
    unnamed_.clear();
    points_.clear();
  }
  void clear();
  // The atoms numbered so far, in order of first use: a collection keeps
  // them, or a new term could take a collected atom's id and number.
  const std::vector<const Term_*>& named_terms() const { return named_terms_; }

 private:
  std::unordered_map<std::uint64_t, int> named_;   // by term id
  std::vector<const Term_*> named_terms_;
  std::unordered_map<std::uint64_t, int> points_;  // by variable and push
  std::unordered_map<int, int> unnamed_;          // by SAT variable
  int next_ = 1;
  std::vector<int> buffer_;
};

class LemLiftEngine : public Engine {
 public:
  LemLiftEngine(OptContext* context, PBManager* manager);
  ~LemLiftEngine() override;

  void reset() override;
  bool should_handle(Range position) const override;
  int check(Range begin, Range end) override;

  // A new engine (or none) starts from nothing: what was told the old one
  // is forgotten.
  void set_maxsat_interface(dpll::MaxSatInterface* maxsat);
  dpll::MaxSatInterface* maxsat_interface() const { return maxsat_; }
  MaxSatNumbering& numbering() { return numbering_; }
  // The clause sink between the CNF converter and the SAT engine while a
  // MaxSAT engine is set: the plain sink that also hands it every clause the
  // SAT engine receives. Null without a MaxSAT engine.
  std::unique_ptr<DpllClauseSink> new_clause_sink(TermManager* tm, DpllSolver* dpll,
                                                  PolarityChecker* checker);

  // A variable without an atom may be popped at any of these.
  void notify_check() override { numbering_.forget_unnamed(); }
  void notify_assert_formula() override { numbering_.forget_unnamed(); }
  void notify_assert_soft_formula() override { numbering_.forget_unnamed(); }
  void notify_push_backtrack_point() override { numbering_.forget_unnamed(); }
  void notify_pop_backtrack_point() override { numbering_.forget_unnamed(); }

 private:
  struct SoftLiteral {
    int var;     // the SAT engine's variable
    int number;  // the MaxSAT engine's
  };
  class Scope;

  int do_lemma_lifting_search(Range position);
  int do_check_with_external_maxsat_solver(const Term_* term, QNumber* cost);
  int do_check_with_external_maxsat_solver_search(const Term_* term, QNumber* cost,
                                                  std::vector<dpll::Lit>& assumptions);
  // Tells the MaxSAT engine the soft weights of `term`'s sum; answers the
  // weight the proposals do not count (soft literals true in no model).
  // The open backtrack points are soft units too, weighing more than all
  // soft formulas together: the MaxSAT engine keeps the clauses of every
  // point it was told of, and gives up a point's clauses (the number
  // false) only when no assignment with them is left. Their numbers go to
  // `points`. So do the positive literals among the search's own
  // assumptions `held` (the labels of core-tracked formulas): every formula
  // hangs on its label, and a MaxSAT engine free to make it false would
  // propose assignments that ignore the formulas.
  QNumber send_soft_clauses(const Term_* term, const std::vector<dpll::Lit>& held,
                            std::vector<SoftLiteral>* soft, std::vector<bool>* preferred,
                            std::vector<int>* points);
  void lift_theory_clauses();
  void share_learnt_clauses();

  PBManager* manager_;
  dpll::MaxSatInterface* maxsat_ = nullptr;
  // Theory lemmas of the SAT engine's list already lifted.
  std::uint64_t forwarded_ = 0;
  QNumber bound_;
  int goal_ = 0;
  MaxSatNumbering numbering_;
  // What the MaxSAT engine holds of the soft clauses: per number, the weight
  // of the variable being false less the weight of it being true, and the
  // total weight of the negative units, which every answer includes.
  std::map<int, QNumber> sent_;
  QNumber paid_;
};

}  // namespace opt
}  // namespace zelk
