/*
 * Translates bounds on differences into graph edges and passes activation, checks, conflicts and
 * lemmas between the caller and the graph. A constraint has to be told before it is pushed or
 * popped, since both calls skip indices missing from constraints_. Disequalities are also kept in
 * diseqs_, which push and pop consult so that their edges are never activated. A check records its
 * outcome in unsat_, and popping a known constraint clears it.
 */
#include "solver/la/dl_solver.hpp"

#include <ostream>

#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::dl {

Solver::Solver(const Configuration::Theory::La* config, la::LinearTermMapper* mapper,
               TermManager* mgr)
    : config_(config), mgr_(mgr), graph_(config, mapper, mgr) {}

Logger& Solver::log(int level) {
  (*logger_)("DL") << loglevel(level) << "DL - ";
  return *logger_;
}

// An edge src -> dst of weight w means dst - src <= w. So p - n <= 5 becomes n -> p with 5, p - n
// >= 2 becomes p -> n with -2, and an equality needs both directions.
void Solver::do_tell_bound(int c, int x, const la::Equation* row, const la::DNumber& k, int kind) {
  // The constraint reads p - n (kind) k. A row of one entry (kept apart for
  // proofs) has the zero variable on its missing side.
  int p = x, n = 0;
  if (row != nullptr) {
    p = n = -1;
    // Only the sign of a coefficient is read, so the row must be a plain difference of at most two
    // variables.
    for (const la::Equation::VarCoeff& e : *row) (e.coeff.sign() < 0 ? n : p) = e.var;
    if (p < 0) p = 0;
    if (n < 0) n = 0;
  }
  Edge first, second;
  bool two = false;
  const la::DNumber delta(0, 1);
  switch (kind) {
    case 3: first = Edge{n, p, k, c}; break;
    case 1: first = Edge{p, n, -k, c}; break;
    case 2:
      first = Edge{n, p, k, c};
      second = Edge{p, n, -k, c};
      two = true;
      break;
    // With k = 4 the two edges say p - n >= 4 + delta and p - n <= 4 - delta, the strict sides of
    // p - n != 4.
    default:
      first = Edge{p, n, -k - delta, c};
      second = Edge{n, p, k - delta, c};
      two = true;
      diseqs_.insert(c);
      break;
  }
  if (two)
    graph_.tell_bi_edge(c, first, second);
  else
    graph_.tell_edge(c, first);
  if (logger_ != nullptr) {
    log(loglevel_) << "tell constraint: " << c << " -- " << first.to_str();
    if (two) (*logger_) << ", " << second.to_str();
    (*logger_) << endlog;
  }
  constraints_.insert(c);
}

bool Solver::push_constraint(int c) {
  if (!has_constraint(c) || diseqs_.find(c) != diseqs_.end()) return true;
  graph_.push_edge(c);
  if (logger_ != nullptr) log(loglevel_ + 2) << "push constraint: " << c << endlog;
  return true;
}

void Solver::pop_constraint(int c) {
  if (!has_constraint(c)) return;
  // This mirrors the test in push_constraint, so the graph is not asked to pop an edge that was
  // never pushed.
  if (diseqs_.find(c) == diseqs_.end()) graph_.pop_edge(c);
  if (logger_ != nullptr) log(loglevel_ + 2) << "pop constraint: " << c << endlog;
  unsat_ = false;
}

void Solver::retract_bound(int c) {
  // If the graph declines to retract, both sets keep the constraint and stay in step with it.
  if (!has_constraint(c) || !graph_.retract_edge(c)) return;
  constraints_.erase(c);
  diseqs_.erase(c);
  if (logger_ != nullptr) log(loglevel_) << "retract constraint: " << c << endlog;
}

bool Solver::check(bool approximate) {
  const bool ok = graph_.check(approximate);
  unsat_ = !ok;
  if (logger_ != nullptr) log(loglevel_ + 1) << "check: " << (ok ? "sat" : "unsat") << endlog;
  return ok;
}

bool Solver::get_conflict_set(std::vector<int>* out) {
  graph_.get_conflict_set(out);
  if (logger_ != nullptr) {
    log(loglevel_) << "conflict set: { ";
    for (int c : *out) (*logger_) << c << " ";
    (*logger_) << "}" << endlog;
  }
  return true;
}

TheorySolver::LemmaDesc Solver::get_lemma(std::vector<TheoryLit>& out) {
  Graph::Lemma lemma = graph_.get_next_lemma();
  out.clear();
  for (const Term_* d : lemma.disjuncts) {
    // A negated disjunct becomes its inner atom with the sign set, so not a gives (a, true).
    if (d->get_symbol() == mgr_->not_symbol)
      out.push_back(TheoryLit(d->get_child(0), true));
    else
      out.push_back(TheoryLit(d));
  }
  TheorySolver::LemmaDesc desc;
  desc.handle = const_cast<Term_*>(lemma.term);
  desc.flags = 11;
  return desc;
}

void Solver::dump_debug_status(std::ostream& os) const {
  os << "DL - last status: " << (unsat_ ? "unsat" : "sat") << "\n";
  graph_.dump_debug_status(os);
}

}  // namespace zelk::dl
