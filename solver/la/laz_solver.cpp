// The integer solver: construction, following the simplex, the integrality
// test, conflicts, statistics, fresh variables and the shared helpers.
#include "solver/la/laz_solver.hpp"

#include <algorithm>

#include "solver/base/hash.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::laz {

// ---- Fresh variables ----------------------------------------------------

int TermMapperFreshVarProvider::new_var() {
  // An id on the stack is reused only if it is still in the set and lies below the mapper's
  // counter; from the counter on, take_var would hand out the same number itself. With stack 4, 7,
  // 9, set {4, 7} and next_var 7, the loop drops 9 as stale, drops 7 as too high and returns 4.
  while (!free_stack_.empty()) {
    const int v = free_stack_.back();
    free_stack_.pop_back();
    if (free_set_.erase(v) == 0) continue;  // stale
    if (v < mapper_->next_var()) return v;
  }
  return mapper_->take_var();
}

// Freeing an id twice leaves two stack entries but one set entry, so new_var hands it out once and
// skips the second copy as stale.
void TermMapperFreshVarProvider::free_var(int v) {
  free_stack_.push_back(v);
  free_set_.insert(v);
}

// Compacts the stack in place, keeping its order; the write position never passes the read
// position. Each id in the set also has a stack entry, so walking the stack reaches every id that
// must leave the set. Stale ids below `first` stay and are skipped later by new_var.
void TermMapperFreshVarProvider::retract_vars_upto(int first) {
  std::size_t kept = 0;
  for (int v : free_stack_) {
    if (v < first)
      free_stack_[kept++] = v;
    else
      free_set_.erase(v);
  }
  free_stack_.resize(kept);
}

void Solver::retract_vars_upto(int first) {
  // An equation that entered the system after the variables from `first`
  // on were made, but stays on the stack below the constraint whose
  // retraction gives them back (a check at a deeper level added it), holds
  // fresh variables in that range: the term mapper would hand the same
  // numbers to new rows while the substitutions still use them. It leaves,
  // with every newer equation; the next check adds those still on the
  // stack again, over fresh variables.
  bool popped = false;
  // Equations leave only from the newest end, so one that uses no variable of the range goes too
  // when an older one does.
  while (diophantine_.size() != 0 && diophantine_.has_fresh_var_from(first)) {
    const int gone = diophantine_.pop_equation();
    pinned_by_.erase(gone);
    derived_sources_.erase(gone);
    popped = true;
  }
  // The tightened forms were computed with substitutions that are now gone, so none of them may be
  // reused and tightening starts over from the bottom of the stack.
  if (popped) {
    tightened_upto_ = -1;
    tightening_cache_.clear();
    status_outdated_ = true;
  }
  // Runs after the pops, so that an id given back while they run is filtered as well.
  fresh_var_provider_->retract_vars_upto(first);
}

// ---- Equation hashing ---------------------------------------------------

std::uint64_t Equation_hash_eq::operator()(const Equation& e) const {
  // Terms are folded in their stored order and the equality below compares them position by
  // position, so equal equations must list their terms in the same order. The sum of coefficient
  // hash and variable may coincide for different terms; the equality test settles that.
  std::uint64_t h = e.get_const().hash();
  for (const la::Equation::VarCoeff& t : e)
    h = hash_fold_add(
        h, t.coeff.hash() + static_cast<std::uint64_t>(static_cast<std::int64_t>(t.var)));
  return h;
}

// The size test comes first because the loop checks only x against its end; y relies on b having
// as many terms.
bool Equation_hash_eq::operator()(const Equation& a, const Equation& b) const {
  if (a.size() != b.size() || a.get_const() != b.get_const()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
    if (x->var != y->var || x->coeff != y->coeff) return false;
  return true;
}

// Elimination is tested first, so an eliminated variable is exempt even if it is itself fresh.
// Fresh variables are accepted before the term lookup, which may find no term for them.
bool Solver::IntVarTest::operator()(int v) const {
  if (substitutions && diophantine->has_substitution(v)) return false;
  if (diophantine->is_artificial_var(v, false)) return true;
  const Term_* t = term_mapper->term(v);
  return t != nullptr && TermManager::sort_of(t) == term_manager->int_type;
}

// ---- Life -------------------------------------------------------------

Solver::Solver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
               la::Solver* simplex, la::LinearTermMapper* term_mapper,
               la::ConstraintMapper* constraint_mapper)
    : config_(config),
      term_manager_(term_manager),
      logger_(logger),
      simplex_(simplex),
      term_mapper_(term_mapper),
      constraint_mapper_(constraint_mapper),
      fresh_var_provider_(new TermMapperFreshVarProvider(term_mapper)),
      proofs_enabled_(config->theory->config->proof_generation),
      diophantine_(fresh_var_provider_, true),
      defining_system_(fresh_var_provider_, false),
      random_state_(static_cast<std::uint32_t>(config->theory->config->random_seed)) {}

// Frees what this solver owns: the second simplex with its mapper, the proofs, the equations and
// the provider. The simplex and the two mappers handed to the constructor are left to their owner.
Solver::~Solver() {
  delete internal_bb_simplex_;
  delete internal_bb_mapper_;
  proof::release(conflict_proof_);
  for (auto& entry : internal_bb_proofs_) proof::release(entry.second);
  for (auto& entry : equations_) delete entry.second;
  delete fresh_var_provider_;
}

bool Solver::optimization_set(opt::OptSearch*, int) { return false; }
bool Solver::optimization_unset() { return false; }
bool Solver::optimization_store_optimum() { return false; }
bool Solver::should_skip_variable(int) { return false; }
la::Solver* Solver::create_bb_solver() { return new la::Solver(false, 0); }
bool Solver::should_use_laz_equality_elimination() { return config_->laz_equality_elimination; }

void Solver::set_termination_test(const TerminationTest* t) {
  termination_test_ = t;
  diophantine_.set_termination_test(t);
}

// Writes the prefix and returns the logger for the caller to continue the line, which the caller
// must close with endlog.
Logger& Solver::log(int level) {
  (*logger_)("LAZ") << loglevel(level) << "LAZ - ";
  return *logger_;
}

// ---- Following the simplex ------------------------------------------------

void Solver::pop_constraint(int index) {
  status_outdated_ = true;
  // Many constraints never enter the Diophantine system, so an equation is popped only when this
  // constraint is the one added last. This relies on constraints leaving in the reverse order of
  // their entry.
  if (index == diophantine_.get_last_added_equation()) {
    diophantine_.pop_equation();
    pinned_by_.erase(index);
    derived_sources_.erase(index);
    diophantine_changed_ = true;
  }
  // Keeps the tightened position within the shrinking stack: with 5 constraints pushed, a mark of
  // 5 drops to 4 while a mark of 3 stays. The cast makes the comparison signed, so the reset value
  // -1 is left alone.
  if (tightened_upto_ >= static_cast<int>(simplex_->num_pushed())) --tightened_upto_;
  tightening_cache_.erase(index);
}

void Solver::retract_constraint(int index) {
  auto eq = equations_.find(index);
  if (eq != equations_.end()) {
    delete eq->second;
    equations_.erase(eq);
  }
  bb_branch_constraints_.erase(index);
  extended_bb_constraints_.erase(index);
  linear_terms_.erase(index);
  tightening_cache_.erase(index);
  // The term mapper hands the index out again, maybe to another constraint.
  bound_forms_.erase(index);
  // Both are emptied whole, since either may name the index as any of its members.
  pinned_pair_bounds_.clear();
  pinned_pairs_.clear();
  // A tightened constraint leaves with its index, which the term mapper
  // hands out again: the cache entries that name it go too, or a later
  // check would push whatever constraint takes the index next.
  if (tightening_sources_.erase(index) != 0) {
    tightening_cache_.clear();
    tightened_upto_ = -1;
  }
  tightening_proofs_.erase(index);
  // The index may be the lower bound, the upper bound or the constraint their combination gave; in
  // each case the entry would speak of whatever takes the number next.
  for (auto it = eliminated_pairs_.begin(); it != eliminated_pairs_.end();) {
    if (it->first.first == index || it->first.second == index || it->second == index)
      it = eliminated_pairs_.erase(it);
    else
      ++it;
  }
}

// Only neighbours are merged: a stack of 4, 7, 7, 9 gives 4, 7, 9. The order from bottom to top is
// kept.
std::vector<int> Solver::stack_indices(const la::Solver* s) {
  std::vector<int> out;
  for (auto it = s->constraint_stack_begin(), end = s->constraint_stack_end(); it != end; ++it) {
    out.push_back(it->constraint);
    auto next = it + 1;
    if (next != end && next->constraint == it->constraint) ++it;
  }
  return out;
}

// ---- The integrality test -------------------------------------------------

bool Solver::is_int_var(int var) const {
  // A variable without a term counts as not integer here, so callers that care about fresh
  // variables ask is_artificial_var separately.
  const Term_* t = term_mapper_->term(var);
  return t != nullptr && TermManager::sort_of(t) == term_manager_->int_type;
}

namespace {
// A value such as 3 plus a delta part, as strict bounds produce, is not integral although its
// rational part is.
bool laz_integral(const la::DNumber& d) {
  return d.delta().sign() == 0 && d.rational().is_integer();
}
}  // namespace

bool Solver::model_is_integral() {
  if (status_outdated_) {
    integrality_status_ = 0;
    status_outdated_ = false;
  }
  // The cheap test: if the simplex knows its whole point to be integral, no variable needs
  // scanning.
  if (simplex_->beta_integral() && simplex_->tableau().is_elimination_integral()) {
    integrality_status_ = 2;
    return true;
  }
  // While constraints are set aside, the plain scan gives no positive answer and the later steps
  // must decide.
  if (!redundant_by_var_.empty()) return false;
  return model_is_integral(true);
}

// With `plain` the simplex's own values are tested for every variable; without it, eliminated
// variables are skipped because their values will come from the substitutions. The status records
// how to read the model: 0 for none, 1 through the substitutions, 2 straight from the simplex. A
// standing status answers a non-plain call at once, so it must be reset when the stack changes.
bool Solver::model_is_integral(bool plain) {
  if (!plain && integrality_status_ != 0) return true;
  integrality_status_ = 0;
  branch_vars_.clear();
  branch_equation_vars_.clear();
  bool fresh_non_integral = false;
  const std::vector<int>& vars = constraint_mapper_->get_all_vars();
  la::DNumber value;
  for (int v : vars) {
    if (!plain && diophantine_.has_substitution(v)) continue;
    if (should_skip_variable(v) || !simplex_->get_abstract_value(v, &value) || laz_integral(value))
      continue;
    // A fractional fresh variable is only noted, not offered for branching; what it means is
    // decided after both scans.
    if (diophantine_.is_artificial_var(v, false))
      fresh_non_integral = true;
    else if (is_int_var(v))
      branch_vars_.push_back(v);
  }
  // An integer shared with another theory (an array index, say) may sit in
  // no constraint here, yet its value goes out with the model.
  for (int v : simplex_->interface_vars()) {
    // Variables of the first scan are not looked at twice. The binary search needs get_all_vars to
    // be in ascending order.
    if (std::binary_search(vars.begin(), vars.end(), v)) continue;
    if (!plain && diophantine_.has_substitution(v)) continue;
    if (!is_int_var(v) || should_skip_variable(v) || !simplex_->get_abstract_value(v, &value) ||
        laz_integral(value))
      continue;
    branch_vars_.push_back(v);
  }
  if (plain) {
    if (!branch_vars_.empty()) return false;
    integrality_status_ = 2;
    return true;
  }
  // Collected before the branch_vars_ test, so that the candidate equations are available also
  // when this method answers false.
  for (int v : constraint_mapper_->get_all_equation_vars()) {
    if (should_skip_variable(v) || !simplex_->get_abstract_value(v, &value)) continue;
    if (equation_is_good_for_bb(v) && !laz_integral(value)) {
      log(3) << "CANDIDATE EQUATION: " << v << endlog;
      branch_equation_vars_.push_back(v);
    }
  }
  if (!branch_vars_.empty()) return false;
  // With a fresh variable fractional, the substitutions cannot be relied on for integers, so the
  // simplex's own point is tried instead. This scan includes the eliminated variables skipped
  // above; a fractional one turns the answer to false and becomes a branching candidate.
  if (fresh_non_integral) {
    integrality_status_ = 2;
    for (int v : vars) {
      if (should_skip_variable(v) || !simplex_->get_abstract_value(v, &value) ||
          laz_integral(value) || !is_int_var(v) || diophantine_.is_artificial_var(v, false))
        continue;
      branch_vars_.push_back(v);
    }
    if (!branch_vars_.empty()) {
      integrality_status_ = 0;
      return false;
    }
    return true;
  }
  // Must be set before the test below, because get_abstract_model_value goes through the
  // substitutions only under this status.
  integrality_status_ = 1;
  if (reported_point_holds()) return true;
  // The simplex's point differs from the reported one where it matters. Its
  // rational variables are found again with every integer variable held at
  // its reported value; where they cannot be, the search goes on below the
  // simplex's point, which is integral except in eliminated variables.
  integrality_status_ = 0;
  // When the refit fails, only eliminated variables can still be fractional at the simplex's
  // point, as the scans above passed the others. Those found become the branching candidates.
  if (!refit_at_reported_integers()) {
    for (int v : constraint_mapper_->get_all_vars()) {
      if (!diophantine_.has_substitution(v) || !is_int_var(v) || should_skip_variable(v) ||
          !simplex_->get_abstract_value(v, &value) || laz_integral(value))
        continue;
      branch_vars_.push_back(v);
    }
    if (!branch_vars_.empty()) return false;
  }
  // Either way the simplex's point is now integral in every integer
  // variable and meets every constraint on the stack.
  integrality_status_ = 2;
  return true;
}

// Answers false and leaves `order` untouched when no variable is eliminated. For 2x - y against
// the constant 4 with x = 3 and y = 1, the sum is 5 and the order positive, so GE and GT hold
// while LE fails. A variable without a value adds nothing to the sum.
bool Solver::order_through_substitutions(const la::LinearTerm* lt, int* order) {
  bool eliminated = false;
  for (const la::Equation::VarCoeff& e : lt->equation)
    eliminated = eliminated || diophantine_.has_substitution(e.var);
  if (!eliminated) return false;
  la::DNumber x, sum;
  for (const la::Equation::VarCoeff& e : lt->equation)
    if (get_abstract_model_value(e.var, &x)) sum.add_mul(x, e.coeff);
  *order = la::cmp(sum, la::DNumber(lt->constant, 0), true);
  return true;
}

bool Solver::reported_point_holds() {
  diophantine_.build_model();
  for (int c : stack_indices(simplex_)) {
    const la::LinearTerm* lt = get_linear_term(c);
    int order = 0;
    // Without an eliminated variable the reported values are the simplex's own, so there is
    // nothing new to test.
    if (!order_through_substitutions(lt, &order)) continue;
    bool holds = true;
    switch (lt->relation) {
      case la::LinearTerm::LT: holds = order < 0; break;
      case la::LinearTerm::LE: holds = order <= 0; break;
      case la::LinearTerm::EQ: holds = order == 0; break;
      case la::LinearTerm::NE: holds = order != 0; break;
      case la::LinearTerm::GE: holds = order >= 0; break;
      case la::LinearTerm::GT: holds = order > 0; break;
      default: break;
    }
    if (!holds) {
      log(4) << "reported integer point breaks constraint " << c << ": " << *lt << endlog;
      return false;
    }
  }
  return true;
}

bool Solver::refit_at_reported_integers() {
  // The reported values, read while the substitutions still give them.
  std::vector<std::pair<int, QNumber>> fixes;
  // Raised only while the values are read; each way out of the loop lowers it again, so the
  // simplex is not checked under a status that claims a model.
  integrality_status_ = 1;
  la::DNumber x;
  for (int v : constraint_mapper_->get_all_vars()) {
    if (!is_int_var(v) || should_skip_variable(v) || !get_abstract_model_value(v, &x)) continue;
    if (x.delta().sign() != 0 || !x.rational().is_integer()) {
      integrality_status_ = 0;
      return false;
    }
    fixes.emplace_back(v, x.rational());
  }
  integrality_status_ = 0;
  std::vector<int> told;
  told.reserve(fixes.size());
  // Each value becomes a row v = q under a new constraint index, and all rows are told to the
  // simplex before the first one is pushed.
  for (const auto& [v, q] : fixes) {
    const int n = term_mapper_->take_constraint();
    la::LinearTerm& stored = linear_terms_[n];
    stored.relation = la::LinearTerm::EQ;
    stored.equation.add_var(QNumber(1), v);
    stored.constant = q;
    tell_internal(n, stored, true);
    told.push_back(n);
  }
  std::size_t pushed = 0;
  bool feasible = true;
  try {
    for (int n : told) {
      // Counted before the call, so that a push that fails or throws is popped along with the
      // others.
      ++pushed;
      if (!simplex_->push_constraint(n)) {
        feasible = false;
        break;
      }
    }
    if (feasible) feasible = simplex_->check(false);
  } catch (...) {
    // The stack must be back to its former height before the exception travels on, or the fixes
    // would remain as if the search had asserted them.
    for (std::size_t k = 0; k < pushed; ++k) simplex_->pop_constraint();
    throw;
  }
  // The fixes leave the stack; a successful check keeps its point.
  for (std::size_t k = 0; k < pushed; ++k) simplex_->pop_constraint();
  return feasible;
}

// ---- Conflicts and statistics -------------------------------------------------

void Solver::set_conflict_proof(proof::Proof* p) {
  // Takes over the caller's reference to p. The flag tells get_conflict that this proof belongs to
  // the pending conflict and must not be replaced by the generic node.
  proof::release(conflict_proof_);
  conflict_proof_ = p;
  conflict_proof_ready_ = true;
}

// Hands the conflict out once: a second call answers false and leaves `out` alone. With proofs on
// and none set beforehand, a node that lists the conflict's indices stands as its proof.
bool Solver::get_conflict(std::vector<int>* out) {
  if (conflict_.empty()) return false;
  out->swap(conflict_);
  conflict_.clear();
  if (!proofs_enabled_ || conflict_proof_ready_) return true;
  proof::release(conflict_proof_);
  LaZConflict* node = new LaZConflict();
  node->sources = *out;
  conflict_proof_ = node;
  return true;
}

// Ownership passes to the caller and the slot is emptied, so a second call returns null. Lowering
// the flag lets the next conflict build its own node; fetch the proof after get_conflict, which
// may create it.
proof::Proof* Solver::get_conflict_proof() {
  proof::Proof* p = conflict_proof_;
  conflict_proof_ = nullptr;
  conflict_proof_ready_ = false;
  return p;
}

void Solver::get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
  // clang-format off
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"num equational conflicts", num_equational_conflicts_},
      {"num equality elimination + tightening conflicts", num_tightening_conflicts_},
      {"num internal branch and bound calls", num_internal_bb_calls_},
      {"num internal branch and bound timeouts", num_internal_bb_timeouts_},
      {"num internal branch and bound conflicts", num_internal_bb_conflicts_},
      {"num internal branch and bound branches", num_internal_bb_branches_},
      {"num normal branch and bound lemmas", num_normal_bb_lemmas_},
      {"num extended branch and bound lemmas", num_extended_bb_lemmas_},
  };
  // clang-format on
  for (const auto& [name, value] : rows) out.emplace_back(name, std::to_string(value));
}

// ---- Shared helpers -----------------------------------------------------------

la::LinearTerm* Solver::get_linear_term(int index) {
  // An entry already stored, for instance by set_linear_term, wins over the mapper's term. The
  // pointer leads into the cache, so changes made through it persist, and it must not be kept past
  // retract_constraint for the index.
  auto it = linear_terms_.find(index);
  if (it != linear_terms_.end()) return &it->second;
  la::LinearTerm& slot = linear_terms_[index];
  slot = term_mapper_->linear_term(index);
  return &slot;
}

bool Solver::constr_is_int(int index) {
  const TheoryLit lit = term_mapper_->constraint_to_lit(index);
  // A constraint that stems from an atom is judged by the sorts of the atom's two sides, whatever
  // its coefficients became.
  if (!lit.is_undef()) {
    const Term_* atom = lit.atom();
    return atom->get_arity() >= 2 &&
           TermManager::sort_of(atom->get_child(0)) == term_manager_->int_type &&
           TermManager::sort_of(atom->get_child(1)) == term_manager_->int_type;
  }
  // Without an atom the numbers decide: over Int variables 2x <= 5 qualifies, while x/2 <= 3 does
  // not.
  const la::LinearTerm* lt = get_linear_term(index);
  if (!lt->constant.is_integer()) return false;
  for (const la::Equation::VarCoeff& e : lt->equation)
    if (!is_int_var(e.var) || !e.coeff.is_integer()) return false;
  return true;
}

const Term_* Solver::get_term(const QNumber& q) {
  auto it = number_terms_.find(q);
  if (it != number_terms_.end()) return it->second;
  const Term_* t = term_manager_->make_number(q);
  number_terms_[q] = t;
  return t;
}

// The row of an equation variable contains the variable itself, which is skipped; the rest becomes
// a left-nested sum, so entries 2 on x and 3 on y give 2*x + 3*y. The result is null if the row
// has no other entry.
const Term_* Solver::get_term_for_var(int var) {
  if (!constraint_mapper_->is_equation_var(var)) return term_mapper_->term(var);
  const Term_* sum = nullptr;
  for (const la::Equation::VarCoeff& e : constraint_mapper_->get_equation(var)) {
    if (e.var == var) continue;
    const Term_* p = term_manager_->make_times(get_term(e.coeff), term_mapper_->term(e.var));
    sum = sum == nullptr ? p : term_manager_->make_plus(sum, p);
  }
  return sum;
}

// A split should name no variable made by the elimination. For an equation variable this is asked
// of its row, since get_term_for_var spells the row out.
bool Solver::var_is_good_for_bb(int v) const {
  if (!constraint_mapper_->is_equation_var(v)) return !diophantine_.is_artificial_var(v, false);
  for (const la::Equation::VarCoeff& e : constraint_mapper_->get_equation(v))
    if (e.var != v && diophantine_.is_artificial_var(e.var, false)) return false;
  return true;
}

// Stricter than var_is_good_for_bb: v must have a row, and every other variable in it must also be
// Int.
bool Solver::equation_is_good_for_bb(int v) const {
  if (!constraint_mapper_->is_equation_var(v)) return false;
  for (const la::Equation::VarCoeff& e : constraint_mapper_->get_equation(v)) {
    if (e.var == v) continue;
    if (diophantine_.is_artificial_var(e.var, false) || !is_int_var(e.var)) return false;
  }
  return true;
}

const std::vector<int>* Solver::tightening_sources(int index) const {
  auto it = tightening_sources_.find(index);
  return it == tightening_sources_.end() ? nullptr : &it->second;
}

// ---- The pseudo-random generator (drand48's recurrence) ---------------------------

std::uint32_t Solver::random_index(std::uint32_t n) {
  // The mask keeps 48 bits of state; wrapping at 64 bits does no harm, as 2^48 divides 2^64. The
  // low 16 bits are dropped from the result. From state 1 the new state is 25214903928, which
  // shifted gives 384748, so n = 10 yields 8. n must not be zero.
  random_state_ = (random_state_ * 25214903917ULL + 11) & ((1ULL << 48) - 1);
  return static_cast<std::uint32_t>(random_state_ >> 16) % n;
}

bool Solver::random_coin() {
  // Advances the same state as random_index, so a toss also shifts the later indices. From state 1
  // the shifted value 384748 is even and the coin is false.
  random_state_ = (random_state_ * 25214903917ULL + 11) & ((1ULL << 48) - 1);
  return ((random_state_ >> 16) & 1) != 0;
}

}  // namespace zelk::laz
