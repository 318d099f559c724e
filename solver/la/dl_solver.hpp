#pragma once
// The difference-logic back end of linear arithmetic.
//
// The linear-arithmetic solver tells this solver, next to its simplex, every
// bound on a difference form (x - y, or a single variable against the zero
// variable 0) and pushes, pops and checks it before the simplex: a negative
// cycle of the constraint graph is a conflict found without pivoting, and
// the graph learns lemmas from successive conflicts. Each bound becomes one
// or two edges of the graph under the constraint's index.
//
// A disequality is told as its two strict edges but never activated: it is
// not a conjunction of its sides, and the simplex decides it with its own
// disequality handling.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/la/dl_graph.hpp"
#include "solver/la/la_equation.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/terms/theory_solver.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {
class Logger;
class TerminationTest;
class TermManager;
}  // namespace zelk

namespace zelk::dl {

class Solver {
 public:
  Solver(const Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr);
  virtual ~Solver() = default;
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  bool initialize() {
    unsat_ = false;
    return true;
  }
  void set_logger(Logger* logger) {
    logger_ = logger;
    graph_.set_logger(logger);
  }
  void set_termination_test(const TerminationTest* t) { termination_test_ = t; }

  // Bounds of kind 1 lower, 2 equal, 3 upper, 4 disequality on x, or on the
  // difference form `row` (null for a single variable), against k.
  void tell_lower_bound(int c, int x, const la::Equation* row, const la::DNumber& k) {
    do_tell_bound(c, x, row, k, 1);
  }
  void tell_equal_bound(int c, int x, const la::Equation* row, const la::DNumber& k) {
    do_tell_bound(c, x, row, k, 2);
  }
  void tell_upper_bound(int c, int x, const la::Equation* row, const la::DNumber& k) {
    do_tell_bound(c, x, row, k, 3);
  }
  void tell_diseq_bound(int c, int x, const la::Equation* row, const la::DNumber& k) {
    do_tell_bound(c, x, row, k, 4);
  }
  void do_tell_bound(int c, int x, const la::Equation* row, const la::DNumber& k, int kind);
  bool has_constraint(int c) const { return constraints_.find(c) != constraints_.end(); }

  bool push_constraint(int c);
  void pop_constraint(int c);
  void retract_bound(int c);
  bool check(bool approximate);
  bool is_unsat() const { return unsat_; }
  bool get_conflict_set(std::vector<int>* out);
  proof::Proof* get_conflict_proof() const { return graph_.get_conflict_proof(); }
  bool has_lemmas() const { return graph_.has_lemmas(); }
  // Takes the graph's oldest lemma: one literal per disjunct into `out`; the
  // record carries the lemma's term as its handle, flags 11 (a permanent
  // clause, its new atoms recorded as lemma atoms and put into the
  // interpolation groups compatible with each).
  TheorySolver::LemmaDesc get_lemma(std::vector<TheoryLit>& out);
  proof::Proof* get_lemma_proof(void*) const { return nullptr; }
  void retract_lemma(void*) {}
  // The solver hands out no literals itself: the linear-arithmetic solver
  // reads the graph's implied constraints below and maps them.
  TheoryLit get_next_implied() const { return TheoryLit(); }
  void set_constraint_deducible(int, bool) {}
  void set_constraint_deduced(int, bool) {}
  // Only constraints of atoms are implied; interface equalities never are.
  void set_constraint_never_deducible(int c, bool never) { graph_.set_deducible(c, !never); }
  // Constraints that a path of active ones implies, found after each
  // successful check when propagation is on, with that path as the reason.
  void set_propagation(bool on) { graph_.set_propagation(on); }
  void set_lemmas(bool on) { graph_.set_lemmas(on); }
  bool has_implied() const { return graph_.has_implied(); }
  int next_implied() { return graph_.next_implied(); }
  bool take_redundant(int c) { return graph_.take_redundant(c); }
  bool get_implied_reason(int c, std::vector<int>* out) const {
    return graph_.implied_reason(c, out);
  }

  void print_stats(std::ostream& os) const { graph_.print_stats(os); }
  void get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
    graph_.get_stats(out);
  }
  void dump_debug_status(std::ostream& os) const;
  Graph& graph() { return graph_; }

 private:
  Logger& log(int level);

  hsh::HashSet<int> constraints_;
  hsh::HashSet<int> diseqs_;  // told disequalities: their edges stay inactive
  bool unsat_ = false;
  const TerminationTest* termination_test_ = nullptr;
  Logger* logger_ = nullptr;
  int loglevel_ = 2;
  [[maybe_unused]] const Configuration::Theory::La* config_;
  TermManager* mgr_;
  Graph graph_;
};

}  // namespace zelk::dl
