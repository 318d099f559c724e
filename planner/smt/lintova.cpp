/*
 * Carries formulas into the solver and its answers back out. Formulas given to the solver class
 * pass through its converter, whose walk operations read their operands' terms from the memo, so
 * operands must be converted before their parent. The resulting terms are asserted, assumed,
 * turned into objectives or evaluated in the current model, and a model value returns as a
 * constant node of the same factory. Both forms of solve save the last error message, run the
 * check, look for an interrupt and then map the answer to a code or an exception.
 */
#include "planner/smt/lintova.hpp"

#include "planner/foundation/interrupt.hpp"
#include "planner/foundation/log.hpp"

namespace ruvex::smt {

namespace {

// The solver's termination test: a stop the planner's caller asks for ends a
// long check as well as a search.
int stop_asked(void*) { return interrupt_requested() ? 1 : 0; }

// A text the solver allocated, released when it goes.
struct SolverText {
  // The destructor frees this pointer, so one text must belong to one instance. A null text reads
  // as an empty string, since std::string cannot be built from null.
  char* text;
  ~SolverText() { zelk_free(text); }
  std::string str() const { return text == nullptr ? std::string() : std::string(text); }
};

// Tested before a trace line is written, so the infix text of a formula is built only when it is
// wanted.
bool tracing() { return static_cast<int>(LogLevel::TRACE) <= Log::reporting_level_; }

}  // namespace

// ---- conversion ----

zelk_term ZelkConverter::checked(zelk_term t) const {
  // The throw leaves the walk before evaluate_and_cache_formula stores anything for the node, so a
  // refused term stays out of the memo.
  if (ZELK_ERROR_TERM(t)) throw SmtSolverError(zelk_last_error_message(solver_));
  return t;
}

// Nests to the left: operands p, q, r become build(build(p, q), r). A single operand yields its
// own term without a call to build. Each result is checked before it serves as the next left
// operand.
zelk_term ZelkConverter::fold(Node* n, zelk_term (*build)(zelk_env, zelk_term, zelk_term),
                              zelk_term empty) {
  if (n->num_children == 0) return checked(empty);
  zelk_term result = memoized_value(n->children[0]);
  for (std::uint64_t i = 1; i < n->num_children; ++i)
    result = checked(build(solver_, result, memoized_value(n->children[i])));
  return result;
}

// A node without operands takes the neutral element of its operation: true for AND, false for OR,
// 1 for TIMES and 0 for PLUS. An empty conjunction therefore holds and an empty sum is zero.
zelk_term ZelkConverter::walk_and(Node* n) { return fold(n, zelk_make_and, zelk_make_true(solver_)); }
zelk_term ZelkConverter::walk_or(Node* n) { return fold(n, zelk_make_or, zelk_make_false(solver_)); }
zelk_term ZelkConverter::walk_times(Node* n) {
  return fold(n, zelk_make_times, zelk_make_number(solver_, "1"));
}
zelk_term ZelkConverter::walk_plus(Node* n) {
  return fold(n, zelk_make_plus, zelk_make_number(solver_, "0"));
}

zelk_term ZelkConverter::walk_not(Node* n) {
  return checked(zelk_make_not(solver_, memoized_value(n->children[0])));
}

// Rewrites a -> b as (not a) or b.
zelk_term ZelkConverter::walk_imply(Node* n) {
  zelk_term premise = checked(zelk_make_not(solver_, memoized_value(n->children[0])));
  return checked(zelk_make_or(solver_, premise, memoized_value(n->children[1])));
}

zelk_term ZelkConverter::walk_iff(Node* n) {
  return checked(
      zelk_make_iff(solver_, memoized_value(n->children[0]), memoized_value(n->children[1])));
}

zelk_term ZelkConverter::walk_equals(Node* n) {
  // An equality of Boolean operands is an iff. Asking for the equality first
  // and falling back on a refusal costs the solver an error (and a stored
  // message) per Boolean fluent and step; zelk_make_eq picks the iff itself.
  return checked(
      zelk_make_eq(solver_, memoized_value(n->children[0]), memoized_value(n->children[1])));
}

zelk_term ZelkConverter::walk_le(Node* n) {
  return checked(
      zelk_make_leq(solver_, memoized_value(n->children[0]), memoized_value(n->children[1])));
}

// Asks a >= b as b <= a, hence the swapped operands.
zelk_term ZelkConverter::walk_ge(Node* n) {
  return checked(
      zelk_make_leq(solver_, memoized_value(n->children[1]), memoized_value(n->children[0])));
}

// A strict comparison is the negation of the opposite weak one: 2 < 3 becomes not (3 <= 2).
// Passing this LT node to walk_ge works because that method reads only the operands, not the
// node's kind.
zelk_term ZelkConverter::walk_lt(Node* n) { return checked(zelk_make_not(solver_, walk_ge(n))); }

zelk_term ZelkConverter::walk_gt(Node* n) { return checked(zelk_make_not(solver_, walk_le(n))); }

zelk_term ZelkConverter::walk_div(Node* n) {
  // Only division by a rational constant is linear.
  Node* divisor = n->children[1];
  // The divisor's kind decides, not its value: an integer constant is refused too, so a divisor
  // has to come from make_rational_constant.
  if (!SmtFactory::is_rational_constant(divisor))
    throw SmtSolverError("Non-Linear division found!");
  // The inverse is an exact rational, so x / 4 is sent as x times one quarter with no rounding.
  const rational inverse = rational(1) / factory_.get_rational_constant(divisor);
  zelk_term k = checked(zelk_make_number(solver_, inverse.str().c_str()));
  return checked(zelk_make_times(solver_, memoized_value(n->children[0]), k));
}

// Built as a + (b * -1): 7 - 5 becomes 7 + (-5).
zelk_term ZelkConverter::walk_minus(Node* n) {
  zelk_term m = checked(zelk_make_number(solver_, "-1"));
  zelk_term negated = checked(zelk_make_times(solver_, memoized_value(n->children[1]), m));
  return checked(zelk_make_plus(solver_, memoized_value(n->children[0]), negated));
}

zelk_term ZelkConverter::walk_ite(Node* n) {
  zelk_term c0 = memoized_value(n->children[0]);
  zelk_term c1 = memoized_value(n->children[1]);
  zelk_term c2 = memoized_value(n->children[2]);
  // The solver has no term-level ite over Boolean branches: those become
  // (c0 -> c1) and (!c0 -> c2) as clauses. The branch sort is asked first,
  // since a refused ite costs the solver an error per node.
  if (zelk_is_bool_type(solver_, zelk_term_get_type(c1)) != 1)
    return checked(zelk_make_term_ite(solver_, c0, c1, c2));
  // With c0 true, this clause already holds and d reduces to c1; with c0 false, d holds and this
  // clause reduces to c2.
  zelk_term a = checked(zelk_make_or(solver_, c0, c2));
  zelk_term b = checked(zelk_make_not(solver_, c0));
  zelk_term d = checked(zelk_make_or(solver_, b, c1));
  return checked(zelk_make_and(solver_, d, a));
}

zelk_term ZelkConverter::walk_true(Node*) { return checked(zelk_make_true(solver_)); }
zelk_term ZelkConverter::walk_false(Node*) { return checked(zelk_make_false(solver_)); }

// Numbers cross the boundary as text, so no machine number type limits their size or precision.
zelk_term ZelkConverter::walk_rational_constant(Node* n) {
  return checked(zelk_make_number(solver_, factory_.get_rational_constant(n).str().c_str()));
}

zelk_term ZelkConverter::walk_integer_constant(Node* n) {
  return checked(zelk_make_number(solver_, factory_.get_integer_constant(n).str().c_str()));
}

// The kind gives the result sort and the arguments, converted recursively, make it a function
// sort. Kind 0 with two arguments of kind 2 becomes a function from two integers to a Boolean;
// without arguments, the basic sort is returned as it is.
zelk_type ZelkConverter::get_zelk_type(SmtType* sort) {
  zelk_type result;
  switch (sort->kind()) {
    case 0: result = zelk_get_bool_type(solver_); break;
    case 1: result = zelk_get_rational_type(solver_); break;
    case 2: result = zelk_get_integer_type(solver_); break;
    default: throw SmtSolverError("Unknown type found in conversion to Lintova");
  }
  if (sort->arguments().empty()) return result;
  std::vector<zelk_type> arguments;
  for (SmtType* a : sort->arguments()) arguments.push_back(get_zelk_type(a));
  result = zelk_get_function_type(solver_, arguments.data(), arguments.size(), result);
  if (ZELK_ERROR_TYPE(result)) throw SmtSolverError(zelk_last_error_message(solver_));
  return result;
}

// Serves variables and applied functions alike, and declares a symbol on its first use. The
// factory keeps one node per name, so caching by node also means one cached declaration per name.
// A refused declaration throws before it is cached.
zelk_decl ZelkConverter::declaration(Node* symbol) {
  auto it = declarations_.find(symbol);
  if (it != declarations_.end()) return it->second;
  const std::string& name = factory_.get_variable_name(symbol);
  zelk_type sort = get_zelk_type(factory_.get_variable_type(symbol));
  zelk_decl d = zelk_declare_function(solver_, name.c_str(), sort);
  if (ZELK_ERROR_DECL(d)) throw SmtSolverError(zelk_last_error_message(solver_));
  declarations_.emplace(symbol, d);
  return d;
}

zelk_term ZelkConverter::walk_variable(Node* n) {
  return checked(zelk_make_constant(solver_, declaration(n)));
}

zelk_term ZelkConverter::walk_function_application(Node* n) {
  // The applied function sits in the payload and is not an operand, so the walk has not visited
  // it; it is declared here if needed.
  zelk_decl f = declaration(factory_.get_applied_function(n));
  std::vector<zelk_term> arguments;
  arguments.reserve(n->num_children);
  for (Node* c : *n) arguments.push_back(memoized_value(c));
  // No argument count is passed, so the number of operands must match the function's declared
  // sort.
  return checked(zelk_make_uf(solver_, f, arguments.data()));
}

// ---- the solver ----

std::shared_ptr<SmtSolver> SmtFactory::make_smt_solver(bool optimize) {
  // The solver keeps a reference to this factory, so the factory must outlive every solver made
  // here.
  return std::make_shared<ZelkSolver>(environment(), *this, optimize);
}

ZelkSolver::ZelkSolver(Environment& env, SmtFactory& factory, bool optimising)
    : SmtOptimizer(env), factory_(factory), optimising_(optimising) {
  // Options are set on the configuration before the environment is created from it.
  config_ = zelk_create_config();
  zelk_set_option(config_, "model_generation", "true");
  if (optimising) {
    zelk_set_option(config_, "opt.priority", "lex");
    zelk_set_option(config_, "opt.theory.la.delta_pow", "2");
    solver_ = zelk_create_opt_env(config_);
  } else {
    solver_ = zelk_create_env(config_);
  }
  if (ZELK_ERROR_ENV(solver_)) {
    // A constructor that throws does not run its own destructor, so the configuration is released
    // by hand.
    zelk_destroy_config(config_);
    throw SmtSolverError("The solver environment could not be created");
  }
  zelk_set_termination_test(solver_, stop_asked, nullptr);
  // Comes last because the converter copies the environment handle; built earlier, it would hold
  // the null one.
  converter_ = std::make_unique<ZelkConverter>(env, factory, solver_);
}

ZelkSolver::~ZelkSolver() {
  // Objectives are destroyed through the environment and the converter holds its terms, so both go
  // before the environment does.
  for (zelk_objective o : objectives_) zelk_destroy_objective(solver_, o);
  converter_.reset();
  zelk_destroy_env(solver_);
  zelk_destroy_config(config_);
}

// Returns a copy, so a message saved before a check can still be compared after it.
std::string ZelkSolver::last_message() const { return zelk_last_error_message(solver_); }

void ZelkSolver::fail() const { throw SmtSolverError(last_message()); }

// The temporary lives until the end of the full expression, so the text is copied before it is
// freed.
std::string ZelkSolver::version() { return SolverText{zelk_get_version()}.str(); }

void ZelkSolver::add_assertion(Node* formula) {
  if (tracing()) {
    Log line(LogLevel::TRACE);
    line.stream() << "Lintova Asserting: " << print_formula(formula);
  }
  zelk_term t = (*converter_)(formula);
  if (zelk_assert_formula(solver_, t) != 0) fail();
}

void ZelkSolver::push() {
  if (zelk_push_backtrack_point(solver_) != 0) fail();
}

void ZelkSolver::pop() {
  if (zelk_pop_backtrack_point(solver_) != 0) fail();
}

Node* ZelkSolver::get_value(Node* term) {
  // The term need not have been asserted: whatever is not yet converted is converted here.
  zelk_term t = (*converter_)(term);
  zelk_term value = zelk_get_model_value(solver_, t);
  if (ZELK_ERROR_TERM(value)) fail();
  return back_convert(value);
}

Node* ZelkSolver::back_convert(zelk_term value) {
  if (zelk_term_is_true(solver_, value)) return factory_.make_boolean_constant(true);
  if (zelk_term_is_false(solver_, value)) return factory_.make_boolean_constant(false);
  // Integer values also come back as rational constants, so the value 3 is a different node from
  // make_integer_constant(3). Code that compares values by pointer must build its constants the
  // same way.
  if (zelk_term_is_number(solver_, value)) {
    SolverText text{zelk_term_repr(value)};
    return factory_.make_rational_constant(rational(text.str()));
  }
  throw SmtSolverError("Unknown constant type");
}

int ZelkSolver::result(zelk_result answer, const std::string& message_before) {
  switch (answer) {
    case ZELK_SAT: return 0;
    case ZELK_UNSAT: return 1;
    default: {
      // An unknown answer that comes with a new message is a failure of the
      // solver, not an open question: it must not pass for "no model".
      std::string message = last_message();
      // The comparison with the earlier message keeps an error left over from a previous call from
      // turning a plain unknown answer into a failure.
      if (!message.empty() && message != message_before) throw SmtSolverError(message);
      return 2;
    }
  }
}

// Satisfiable is necessary but not enough: every objective must also pass both tests in the loop.
// With no objectives the loop is empty and a satisfiable answer gives 0 at once. Earlier messages
// need no comparison here, since an unknown answer raises whatever the message is.
int ZelkSolver::optimal_result(zelk_result answer) {
  if (answer == ZELK_UNSAT) return 1;
  // Without a proven optimum there is no optimal plan to give: the last model
  // the search met is not one, and an open question is not "no plan".
  if (answer != ZELK_SAT) {
    const std::string message = last_message();
    throw SmtSolverError(message.empty() ? "The optimising check ended without an answer"
                                         : message);
  }
  for (zelk_objective o : objectives_) {
    if (zelk_objective_result(solver_, o) != 3) {
      SolverText stats{zelk_objective_get_search_stats(solver_, o)};
      throw SmtSolverError("The optimum was not proven: ") << stats.str();
    }
    if (zelk_objective_value_is_unbounded(solver_, o, ZELK_OPTIMUM) == 1)
      throw SmtSolverError("An objective is unbounded, so no model is optimal");
  }
  return 0;
}

int ZelkSolver::solve() {
  const std::string before = last_message();
  const zelk_result answer = zelk_solve(solver_);
  // A check the termination test stopped is no answer about the formula.
  check_interrupt();
  return optimising_ ? optimal_result(answer) : result(answer, before);
}

int ZelkSolver::solve(const std::vector<Node*>& assumptions) {
  std::vector<zelk_term> terms;
  terms.reserve(assumptions.size());
  // A variable is assumed directly and any other formula through its implicant variable: for x and
  // (p and q), the terms are x and a fresh variable equivalent to (p and q). This may add
  // assertions, so it must finish before the check starts.
  for (Node* a : assumptions)
    terms.push_back((*converter_)(SmtFactory::is_variable(a) ? a : implicant_variable(a)));
  // Read after the conversions, so only a message that appears during the check counts as new.
  const std::string before = last_message();
  const zelk_result answer = zelk_solve_with_assumptions(solver_, terms.data(), terms.size());
  check_interrupt();
  return optimising_ ? optimal_result(answer) : result(answer, before);
}

void ZelkSolver::add_objective(Node* term, bool minimise) {
  if (tracing()) {
    Log line(LogLevel::TRACE);
    line.stream() << (minimise ? "OptiLintova asserting minimization objective: "
                               : "OptiLintova asserting maximization objective: ")
                  << print_formula(term);
  }
  zelk_term t = (*converter_)(term);
  zelk_objective o = minimise ? zelk_make_minimize(solver_, t) : zelk_make_maximize(solver_, t);
  // Kept whatever it is: an error handle is released like the others.
  objectives_.push_back(o);
  if (zelk_assert_objective(solver_, o) != 0) fail();
}

void ZelkSolver::add_minimization_objective(Node* term) { add_objective(term, true); }
void ZelkSolver::add_maximization_objective(Node* term) { add_objective(term, false); }

void ZelkSolver::assert_soft(Node* formula, Node* weight, const std::string& id) {
  if (tracing()) {
    Log line(LogLevel::TRACE);
    line.stream() << "OptiLintova asserting soft formula: " << print_formula(formula);
  }
  // The weight is a formula too. Both conversions precede the solver call, so if either throws,
  // nothing is added to the group.
  zelk_term w = (*converter_)(weight);
  zelk_term f = (*converter_)(formula);
  if (zelk_assert_soft_formula(solver_, f, w, id.c_str()) != 0) fail();
}

Node* ZelkSolver::implicant_variable(Node* formula) {
  auto it = implicants_.find(formula);
  if (it != implicants_.end()) return it->second;
  // The null prefix selects the factory's default name. The counter belongs to the factory, so two
  // solvers sharing it get different variables for the same formula.
  Node* v = factory_.make_fresh_variable(factory_.boolean_type(), nullptr);
  implicants_.emplace(formula, v);
  add_assertion(factory_.make_iff(v, formula));
  return v;
}

}  // namespace ruvex::smt
