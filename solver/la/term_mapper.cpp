/*
 * Translates atoms and arithmetic terms into linear form and numbers the variables and constraints
 * that arise. make_linear flattens a term with an explicit stack and gives a variable id to each
 * leaf it cannot take apart. The mapping functions add a constraint index, one per polarity of an
 * atom or per equality between two terms, drawn from one shared counter. Undoing a mapping moves
 * that counter back, so mappings must be undone newest first, or an index still in use would be
 * handed out again.
 */
#include "solver/la/term_mapper.hpp"

#include "solver/base/hash.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk::la {

LinearTermMapper::LinearTermMapper(TermManager* tm) : term_manager_(tm), logger_(new Logger()) {}

LinearTermMapper::~LinearTermMapper() {
  if (owns_logger_) delete logger_;
}

void LinearTermMapper::set_logger(Logger* logger) {
  // An owned logger is freed before it is replaced. The new one stays the caller's and must
  // outlive its use here.
  if (owns_logger_) delete logger_;
  logger_ = logger;
  owns_logger_ = false;
}

Logger& LinearTermMapper::log(int level) {
  (*logger_)("MAPPER") << loglevel(level) << "MAPPER - ";
  return *logger_;
}

LinearTerm::op LinearTermMapper::get_op(const Term_* t) const {
  const Symbol* s = t->get_symbol();
  // Equality and <= are the only atoms accepted. A strict relation arises later, when make_linear
  // negates <= into GT; an int or real head symbol gives NONE.
  if (term_manager_->is_equality(s, nullptr)) return LinearTerm::EQ;
  if (s == term_manager_->rat_leq_symbol || s == term_manager_->int_leq_symbol)
    return LinearTerm::LE;
  const Type* sort = s->get_output_type();
  if (sort == term_manager_->real_type || sort == term_manager_->int_type) return LinearTerm::NONE;
  throw error(std::string("unsupported symbol: ") + s->get_name());
}

int LinearTermMapper::variable(const Term_* t, bool lookup_only) {
  auto it = term_to_var_.find(t);
  if (it != term_to_var_.end()) return it->second;
  // 0 stands for "no variable"; a lookup changes neither the counter nor the maps.
  if (lookup_only) return 0;
  const int v = next_var_++;
  term_to_var_.insert({t, v});
  var_to_term_.insert({v, t});
  return v;
}

// Writes both directions but does not advance next_var_, so the caller must keep var clear of ids
// the counter has yet to hand out.
void LinearTermMapper::set_variable(int var, const Term_* t) {
  term_to_var_[t] = var;
  var_to_term_[var] = t;
}

const Term_* LinearTermMapper::term(int var) const {
  auto it = var_to_term_.find(var);
  return it == var_to_term_.end() ? nullptr : it->second;
}

// Brings all variables to the left and all numerals to the right by giving the right-hand side the
// factor -1. For x + 3 <= 5, the 5 is popped with factor -1 and makes the constant 5, the 3 with
// factor 1 lowers it to 2, and x is left with coefficient 1: x <= 2. A bare arithmetic term takes
// the same path, which is why its value is the sum minus the constant.
LinearTerm LinearTermMapper::make_linear(const Term_* t, bool negated) {
  TermManager* tm = term_manager_;
  LinearTerm out;
  out.term = t;
  out.negated = negated;
  out.relation = get_op(t);
  if (negated) out.relation = LinearTerm::invert_op(out.relation);

  // Pairs are expanded from the top: the right-hand side of an atom and the
  // last argument of a sum first, and new ids are given in that order.
  std::vector<std::pair<const Term_*, QNumber>> stack;
  if (TermManager::sort_of(t) == tm->bool_type) {
    stack.emplace_back(t->get_child(0), QNumber(1));
    stack.emplace_back(t->get_child(1), QNumber(-1));
  } else {
    stack.emplace_back(t, QNumber(1));
  }
  bool all_int = true;
  QNumber value;
  while (!stack.empty()) {
    const Term_* s = stack.back().first;
    QNumber c = std::move(stack.back().second);
    stack.pop_back();
    const Symbol* sym = s->get_symbol();
    const Type* sort = sym->get_output_type();
    if (sort != tm->int_type && sort != tm->real_type)
      throw error("unknown term type: " + s->to_str());
    if (tm->is_number(sym, &value)) {
      value *= c;
      out.constant -= value;
      continue;
    }
    int id = 0;
    if (sym == tm->rat_plus_symbol || sym == tm->int_plus_symbol) {
      for (std::uint64_t i = 0; i < s->get_arity(); ++i) stack.emplace_back(s->get_child(i), c);
      continue;
    }
    if (sym == tm->rat_times_symbol || sym == tm->int_times_symbol) {
      // A numeral factor is folded into the coefficient and the other factor goes back on the
      // stack, so 3 * (y + 1) under factor -1 continues as y + 1 under -3.
      if (tm->is_number(s->get_child(0)->get_symbol(), &value)) {
        value *= c;
        stack.emplace_back(s->get_child(1), value);
        continue;
      }
      if (tm->is_number(s->get_child(1)->get_symbol(), &value)) {
        value *= c;
        stack.emplace_back(s->get_child(0), value);
        continue;
      }
      // A product of two non-numerals: a leaf of its own.
      id = variable(s, true);
      // Looking up before creating records each product in nonlinear_vars_ once, however often it
      // occurs.
      if (id == 0) {
        id = variable(s, false);
        nonlinear_vars_.push_back(id);
      }
    } else {
      // A sum or product whose symbol is not one of those handled above is refused rather than
      // taken as an opaque leaf.
      SymbolTag::tag tag = tm->get_tag(sym);
      if (tag == SymbolTag::PLUS || tag == SymbolTag::TIMES)
        throw error("unsupported term: " + s->to_str());
      id = variable(s, false);
    }
    out.equation.add_var(c, id);
    if (sort != tm->int_type) all_int = false;
  }

  // With integer variables and coefficients the sum takes only integer values, so a bound can be
  // tightened to an integer and a strict one made non-strict. A coefficient such as 1/2 rules this
  // out.
  if (all_int) {
    bool int_coeffs = true;
    for (const Equation::VarCoeff& e : out.equation)
      int_coeffs = int_coeffs && e.coeff.is_integer();
    if (int_coeffs) {
      switch (out.relation) {
        case LinearTerm::LT:
          // x < 5 becomes x <= 4, while x < 5/2 needs only the floor and becomes x <= 2.
          if (out.constant.is_integer()) out.constant -= 1L;
          out.relation = LinearTerm::LE;
          out.constant = out.constant.floor();
          break;
        case LinearTerm::LE: out.constant = out.constant.floor(); break;
        case LinearTerm::GT:
          if (out.constant.is_integer()) out.constant += 1L;
          out.relation = LinearTerm::GE;
          [[fallthrough]];
        case LinearTerm::GE:
          // Rounds up: 5/2 becomes 3. An integer must be left alone, since adding 1 would cut off
          // an allowed value; this also keeps the 4 that x > 3 has just produced.
          if (!out.constant.is_integer()) out.constant = out.constant.floor() + 1L;
          break;
        // Equalities, disequalities and arithmetic terms keep their constant, as rounding would
        // change their meaning.
        default: break;
      }
    }
  }
  return out;
}

void LinearTermMapper::make_linear_or_release(const Term_* t, bool negated, LinearTerm& out) {
  // Ids from this mark upwards were created by the failed translation and are given back before
  // the exception travels on.
  const int w = next_var_;
  try {
    out = make_linear(t, negated);
  } catch (...) {
    free_vars_upto(w);
    throw;
  }
}

bool LinearTermMapper::get_linear(const Term_* t, LinearTerm& out) {
  const int w = next_var_;
  out = make_linear(t, false);
  // Success means the term used only variables already known. Otherwise the new ids are released,
  // and out still mentions them, so it must not be used after a false result.
  if (next_var_ == w) return true;
  free_vars_upto(w);
  return false;
}

int LinearTermMapper::map_term(const Term_* atom, bool negated, LinearTerm* out, bool record_lit) {
  const int index = do_map_term(atom, negated, out);
  // Without this record, linear_term cannot rebuild the constraint from its index.
  if (record_lit) map_constr_to_lit(index, TheoryLit(atom, negated));
  return index;
}

int LinearTermMapper::do_map_term(const Term_* atom, bool negated, LinearTerm* out) {
  auto it = atom_constraints_.find(atom);
  if (it != atom_constraints_.end()) {
    // Each polarity has its own index, and 0 marks one not mapped yet; the entry may exist because
    // of the other polarity alone.
    std::uint64_t index = negated ? it->second.second : it->second.first;
    if (index != 0) {
      if (out != nullptr) *out = make_linear(atom, negated);
      return static_cast<int>(index);
    }
  }
  // The index is committed only once the linear term is built: a term that
  // cannot be translated leaves both counters as they were.
  if (out != nullptr) make_linear_or_release(atom, negated, *out);
  const int index = next_constraint_++;
  auto& slots = atom_constraints_[atom];
  (negated ? slots.second : slots.first) = static_cast<std::uint64_t>(index);
  if (out != nullptr)
    log(2) << "term: " << outtlit(term_manager_, TheoryLit(atom, negated)) << " mapped to: " << *out
           << " (constr: " << index << ")" << endlog;
  else
    log(2) << "term: " << outtlit(term_manager_, TheoryLit(atom, negated))
           << " mapped to: NULL (constr: " << index << ")" << endlog;
  return index;
}

// Hashing ids rather than addresses keeps the value independent of where the terms lie in memory.
std::uint64_t LinearTermMapper::TEqKeyHash::operator()(const TEqKey& k) const {
  return hash_id_pair_shifted(k.left->get_id(), k.right->get_id());
}

// An equality gets one index and no polarity, and no literal is recorded for it. It is turned into
// an ordinary equality term first because make_linear works on terms.
int LinearTermMapper::map_teq(const TheoryEq* eq, LinearTerm* out) {
  const TEqKey key{eq->lhs, eq->rhs};
  auto it = teq_constraints_.find(key);
  if (it != teq_constraints_.end()) {
    if (out != nullptr)
      *out = make_linear(make_interface_equality(term_manager_, key.left, key.right), false);
    return it->second;
  }
  // As for atoms: the index is committed only once the linear term is built.
  if (out != nullptr) {
    make_linear_or_release(make_interface_equality(term_manager_, key.left, key.right), false,
                           *out);
  }
  const int index = next_constraint_++;
  teq_constraints_[key] = index;
  return index;
}

void LinearTermMapper::unmap_teq(const TheoryEq* eq) {
  log(2) << "unmapping theory eq: " << static_cast<const void*>(eq) << endlog;
  auto it = teq_constraints_.find(TEqKey{eq->lhs, eq->rhs});
  if (it == teq_constraints_.end()) return;  // not mapped: nothing to give back
  teq_constraints_.erase(it);
  // Gives back one index, which presumes this equality was the latest mapping. Variables created
  // for it keep their ids.
  --next_constraint_;
}

void LinearTermMapper::map_constr_to_lit(int index, TheoryLit lit) {
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= constraint_lits_.size())
    constraint_lits_.resize(std::max(i + 1, 2 * constraint_lits_.size()), tlit_Undef);
  constraint_lits_[i] = lit;
  lit_constraints_[lit] = index;
}

LinearTerm LinearTermMapper::linear_term(int index) {
  // The index must have been recorded through map_constr_to_lit; unlike constraint_to_lit, there
  // is no range check here.
  TheoryLit lit = constraint_lits_[static_cast<std::size_t>(index)];
  return make_linear(lit.atom(), lit.sign());
}

TheoryLit LinearTermMapper::constraint_to_lit(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= constraint_lits_.size()) return tlit_Undef;
  return constraint_lits_[static_cast<std::size_t>(index)];
}

int LinearTermMapper::lit_to_constraint(TheoryLit lit) const {
  auto it = lit_constraints_.find(lit);
  return it == lit_constraints_.end() ? 0 : it->second;
}

void LinearTermMapper::unmap_term(const Term_* atom) {
  log(2) << "unmapping term: " << outterm(term_manager_, atom) << endlog;
  auto it = atom_constraints_.find(atom);
  if (it == atom_constraints_.end()) return;  // not mapped: nothing to forget
  const std::uint64_t first = it->second.first;
  const std::uint64_t second = it->second.second;
  for (std::uint64_t index : {first, second}) {
    // Skips a polarity that was never mapped and an index beyond the table, which has no literal
    // recorded.
    if (index == 0 || index >= constraint_lits_.size()) continue;
    TheoryLit& slot = constraint_lits_[index];
    if (slot.is_undef()) continue;
    // The slot is the key for this removal, so it can be cleared only afterwards.
    lit_constraints_.erase(slot);
    slot = tlit_Undef;
  }
  // Numbering resumes at the positive polarity's index, or at the negative one's if that is the
  // only one mapped.
  next_constraint_ = static_cast<int>(first != 0 ? first : second);
  atom_constraints_.erase(atom);
}

void LinearTermMapper::free_vars_upto(int bound) {
  // Releases ids from the top down: with next_var_ 7 and bound 4, ids 6, 5 and 4 go and 4 is the
  // next one given.
  for (int v = next_var_ - 1; v >= bound; --v) {
    auto it = var_to_term_.find(v);
    if (it != var_to_term_.end()) {
      term_to_var_.erase(it->second);
      var_to_term_.erase(v);
    }
    // Products are appended as their ids are created, so the newest is at the back and this
    // descending walk meets them in order.
    if (!nonlinear_vars_.empty() && nonlinear_vars_.back() == v) nonlinear_vars_.pop_back();
  }
  next_var_ = bound;
}

}  // namespace zelk::la
