// The SMT planner's bridge to the solver.
//
// The planner talks to an abstract solver (SmtSolver) in terms of its own
// formulas (formula.hpp); ZelkSolver, the one implementation, drives the
// system's solver through its C interface (lintova.h) only. Each ZelkSolver
// owns a configuration, an environment and a ZelkConverter, which turns a
// formula into a solver term once per node and keeps the term for the
// solver's life, so a formula asserted at every horizon of the same solver
// or read back for its model value crosses the boundary once. Model values
// come back as constant formulas of the same factory. Every failure the
// solver reports becomes an SmtSolverError carrying the solver's message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lintova.h>
#include <optilintova.h>

#include "planner/foundation/env_object.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/node_map.hpp"
#include "planner/smt/factory.hpp"

namespace ruvex {

// A failure the solver reported, with its message.
RUVEX_ERROR_CLASS(SmtSolverError);

namespace smt {

// A memoising bottom-up walk over formulas, computing one T per node with the
// walk operation of its kind. The traversal keeps its own stack, so long
// conjunctions over many steps convert without deep recursion; results are
// kept for the walker's life.
template <typename T>
class FormulaWalker : public EnvObject {
 public:
  explicit FormulaWalker(Environment& env) : EnvObject(env) {}
  virtual ~FormulaWalker() = default;

  virtual const T& operator()(Node* formula);

  virtual T walk_and(Node* n) = 0;
  virtual T walk_or(Node* n) = 0;
  virtual T walk_not(Node* n) = 0;
  virtual T walk_imply(Node* n) = 0;
  virtual T walk_iff(Node* n) = 0;
  virtual T walk_equals(Node* n) = 0;
  virtual T walk_lt(Node* n) = 0;
  virtual T walk_le(Node* n) = 0;
  virtual T walk_gt(Node* n) = 0;
  virtual T walk_ge(Node* n) = 0;
  virtual T walk_times(Node* n) = 0;
  virtual T walk_plus(Node* n) = 0;
  virtual T walk_div(Node* n) = 0;
  virtual T walk_minus(Node* n) = 0;
  virtual T walk_ite(Node* n) = 0;
  virtual T walk_true(Node* n) = 0;
  virtual T walk_false(Node* n) = 0;
  virtual T walk_rational_constant(Node* n) = 0;
  virtual T walk_integer_constant(Node* n) = 0;
  virtual T walk_variable(Node* n) = 0;
  virtual T walk_function_application(Node* n) = 0;

  virtual const T& memoized_value(Node* n) const;
  // Converts one node whose operands are converted and stores the result.
  virtual void evaluate_and_cache_formula(Node* n);
  virtual void do_memoize_value(Node* n, T value) {
    auto [slot, inserted] = memo_.try_emplace(n, value);
    if (!inserted) *slot = value;
  }
  virtual bool is_memoized(Node* n) const { return memo_.contains(n); }

 private:
  // Keyed by node identifier: every operand of every converted node is
  // looked up here, once per horizon's solver.
  NodeMap<T> memo_;
  std::vector<std::pair<Node*, bool>> stack_;  // reused by every walk
};

// Formula to solver term, in one solver environment.
class ZelkConverter : public FormulaWalker<zelk_term> {
 public:
  ZelkConverter(Environment& env, SmtFactory& factory, zelk_env solver_env)
      : FormulaWalker(env), factory_(factory), solver_(solver_env) {}

  zelk_term walk_and(Node* n) override;
  zelk_term walk_or(Node* n) override;
  zelk_term walk_not(Node* n) override;
  zelk_term walk_imply(Node* n) override;
  zelk_term walk_iff(Node* n) override;
  zelk_term walk_equals(Node* n) override;
  zelk_term walk_lt(Node* n) override;
  zelk_term walk_le(Node* n) override;
  zelk_term walk_gt(Node* n) override;
  zelk_term walk_ge(Node* n) override;
  zelk_term walk_times(Node* n) override;
  zelk_term walk_plus(Node* n) override;
  zelk_term walk_div(Node* n) override;
  zelk_term walk_minus(Node* n) override;
  zelk_term walk_ite(Node* n) override;
  zelk_term walk_true(Node* n) override;
  zelk_term walk_false(Node* n) override;
  zelk_term walk_rational_constant(Node* n) override;
  zelk_term walk_integer_constant(Node* n) override;
  zelk_term walk_variable(Node* n) override;
  zelk_term walk_function_application(Node* n) override;

  zelk_type get_zelk_type(SmtType* sort);

 private:
  // The term, or SmtSolverError with the solver's message for an error term.
  zelk_term checked(zelk_term t) const;
  // Folds the operands' terms left with the two-operand builder; `empty` for
  // none.
  zelk_term fold(Node* n, zelk_term (*build)(zelk_env, zelk_term, zelk_term), zelk_term empty);
  zelk_decl declaration(Node* symbol);

  std::unordered_map<Node*, zelk_decl> declarations_;
  SmtFactory& factory_;
  zelk_env solver_;
};

// The planner's view of a solver. solve answers 0 satisfiable, 1
// unsatisfiable, 2 unknown.
class SmtSolver : public EnvObject {
 public:
  explicit SmtSolver(Environment& env) : EnvObject(env) {}
  virtual ~SmtSolver() = default;
  virtual std::string version() = 0;
  virtual void add_assertion(Node* formula) = 0;
  virtual void push() = 0;
  virtual void pop() = 0;
  // The value of a formula in the last model, as a constant formula.
  virtual Node* get_value(Node* term) = 0;
  virtual int solve() = 0;
  virtual int solve(const std::vector<Node*>& assumptions) = 0;
};

// A solver that also takes objectives and weighted soft formulas. Objectives
// rank in the order they are added, the first above all others; solve
// answers 0 only with every objective at a proven optimum, and that
// optimum's model is the one get_value reads.
class SmtOptimizer : public SmtSolver {
 public:
  explicit SmtOptimizer(Environment& env) : SmtSolver(env) {}
  virtual void add_minimization_objective(Node* term) = 0;
  virtual void add_maximization_objective(Node* term) = 0;
  // Adds `formula` with `weight` to the group `id`; the real variable of
  // that name equals, in each model, the weight of the group's false
  // formulas, so minimising it minimises the violated weight.
  virtual void assert_soft(Node* formula, Node* weight, const std::string& id) = 0;
};

class ZelkSolver : public SmtOptimizer {
 public:
  // An optimising solver ranks its objectives lexicographically; a plain one
  // refuses objectives with the solver's own message.
  ZelkSolver(Environment& env, SmtFactory& factory, bool optimising = false);
  ZelkSolver(const ZelkSolver&) = delete;
  ZelkSolver& operator=(const ZelkSolver&) = delete;
  ~ZelkSolver() override;

  std::string version() override;
  void add_assertion(Node* formula) override;
  void push() override;
  void pop() override;
  Node* get_value(Node* term) override;
  int solve() override;
  int solve(const std::vector<Node*>& assumptions) override;
  void add_minimization_objective(Node* term) override;
  void add_maximization_objective(Node* term) override;
  void assert_soft(Node* formula, Node* weight, const std::string& id) override;
  bool optimising() const { return optimising_; }

  // The Boolean variable that stands for a formula in assumptions; the first
  // request also asserts that the variable and the formula are equivalent,
  // so assuming the variable assumes the formula.
  Node* implicant_variable(Node* formula);
  // The constant formula of a solver value.
  Node* back_convert(zelk_term value);

  ZelkConverter& converter() { return *converter_; }
  // The solver environment the formulas go to.
  zelk_env solver_environment() const { return solver_; }

 private:
  // Maps the solver's answer; a failure with a new message raises it.
  int result(zelk_result answer, const std::string& message_before);
  // An optimising check either proves every optimum or raises.
  int optimal_result(zelk_result answer);
  void add_objective(Node* term, bool minimise);
  [[noreturn]] void fail() const;
  std::string last_message() const;

  SmtFactory& factory_;
  std::unique_ptr<ZelkConverter> converter_;
  zelk_env solver_{nullptr};
  zelk_config config_{nullptr};
  std::unordered_map<Node*, Node*> implicants_;
  // Every objective made here, in order of addition; released at the end.
  std::vector<zelk_objective> objectives_;
  bool optimising_ = false;
};

// ---- template definitions ----

template <typename T>
const T& FormulaWalker<T>::operator()(Node* formula) {
  // Every assertion passes through here: the stack is kept between calls so
  // a walk allocates nothing once it has grown. Each entry carries whether
  // its operands were pushed; a node cannot reappear above its own entry
  // before it is converted (formulas are acyclic), so the flag on the entry
  // visits the nodes in the same order as a set of expanded nodes would.
  // A walk stopped by an error leaves entries behind: start afresh.
  stack_.clear();
  stack_.push_back({formula, false});
  while (!stack_.empty()) {
    auto& [top, expanded] = stack_.back();
    if (is_memoized(top)) {
      stack_.pop_back();
    } else if (top->num_children > 0 && !expanded) {
      expanded = true;
      Node* parent = top;  // the push below may move the entry
      for (Node* c : *parent) stack_.push_back({c, false});
    } else {
      Node* n = top;
      evaluate_and_cache_formula(n);
      stack_.pop_back();
    }
  }
  return memoized_value(formula);
}

template <typename T>
const T& FormulaWalker<T>::memoized_value(Node* n) const {
  const T* found = memo_.find(n);
  if (found == nullptr) throw InternalError("Unexplored formula queried to 'memoized_value'");
  return *found;
}

template <typename T>
void FormulaWalker<T>::evaluate_and_cache_formula(Node* n) {
  T value;
  switch (formula_kind(n)) {
    case AND: value = walk_and(n); break;
    case OR: value = walk_or(n); break;
    case NOT: value = walk_not(n); break;
    case IMPLY: value = walk_imply(n); break;
    case EQUALS: value = walk_equals(n); break;
    case IFF: value = walk_iff(n); break;
    case LT: value = walk_lt(n); break;
    case LE: value = walk_le(n); break;
    case GT: value = walk_gt(n); break;
    case GE: value = walk_ge(n); break;
    case TIMES: value = walk_times(n); break;
    case PLUS: value = walk_plus(n); break;
    case DIV: value = walk_div(n); break;
    case MINUS: value = walk_minus(n); break;
    case ITE: value = walk_ite(n); break;
    case SMT_TRUE: value = walk_true(n); break;
    case SMT_FALSE: value = walk_false(n); break;
    case RATIONAL_CONSTANT: value = walk_rational_constant(n); break;
    case INTEGER_CONSTANT: value = walk_integer_constant(n); break;
    case VARIABLE: value = walk_variable(n); break;
    case FUNCTION_APPLICATION: value = walk_function_application(n); break;
    default: {
      InternalError error(
          "Unknown node type encountered in SMT formula  walking (bug in walker.template). The "
          "node type is: ");
      error << formula_kind(n);
      throw error;
    }
  }
  do_memoize_value(n, value);
}

}  // namespace smt
}  // namespace ruvex
