#include "solver/theory/cardinality_checker.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"

namespace zelk {

// The justification of one cardinality clause: its equalities, one of
// which the sort's size makes true.
class CardinalityClauseProof : public proof::Proof {
 public:
  explicit CardinalityClauseProof(std::vector<const Term_*> a) : atoms(std::move(a)) {}
  std::vector<const Term_*> atoms;
};

namespace {

// Clears the engine's keep-told flag and detaches its equality hook for a
// while; both come back on every way out.
class CardinalityEngineQuiet {
 public:
  CardinalityEngineQuiet(euf::Solver* e, bool detach)
      : e_(e), keep_told_(e->keep_told), propagator_(e->get_eq_propagator()), detach_(detach) {
    e_->keep_told = false;
    if (detach_) e_->set_eq_propagator(nullptr);
  }
  ~CardinalityEngineQuiet() {
    e_->keep_told = keep_told_;
    if (detach_) e_->set_eq_propagator(propagator_);
  }
  CardinalityEngineQuiet(const CardinalityEngineQuiet&) = delete;
  CardinalityEngineQuiet& operator=(const CardinalityEngineQuiet&) = delete;

 private:
  euf::Solver* e_;
  bool keep_told_;
  euf::EqPropagator* propagator_;
  bool detach_;
};

}  // namespace

CardinalityChecker::CardinalityChecker(euf::Solver* engine)
    : euf_solver_(engine), term_manager_(engine->get_manager()), logger_(new Logger()) {}

CardinalityChecker::~CardinalityChecker() {
  if (owns_logger_) delete logger_;
}

void CardinalityChecker::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  logger_ = l;
  owns_logger_ = false;
}

Logger& CardinalityChecker::log(int level) { return (*logger_)("CARDINALITY") << loglevel(level); }

bool CardinalityChecker::is_known(const Term_* t) const {
  return euf_solver_->find_node(t) != nullptr;
}

const Term_* CardinalityChecker::get_value(const Term_* t) {
  for (TheorySolver* s : theory_solvers_) {
    try {
      if (const Term_* v = s->get_model_value(t)) return v;
    } catch (const TheorySolver::error&) {
      // A solver that states no model values (the non-linear one over
      // transcendental functions) has none to fix the model with.
    }
  }
  return t;
}

void CardinalityChecker::create_numbers(const Type* sort, std::uint64_t n,
                                        std::vector<const Term_*>& out) {
  out.reserve(out.size() + n);
  unsigned long width = 0;
  if (!term_manager_->is_bv_type(sort, &width)) return;
  for (std::uint64_t i = 0; i < n; ++i) {
    out.push_back(term_manager_->make_bv_number(QNumber(static_cast<unsigned long>(i)), width));
  }
}

bool CardinalityChecker::finite_size(const Type* sort, QNumber* size) const {
  if (sort == term_manager_->bool_type) return false;
  if (term_manager_->is_finite_domain_type(sort, size)) return true;
  unsigned long e = 0;
  unsigned long m = 0;
  if (!term_manager_->is_fp_type(sort, &e, &m)) return false;
  // A floating-point format has finitely many values too, and a declared
  // function must not get more distinct arguments or results of it than
  // that. Equality tells every bit pattern apart except the NaN patterns
  // (all-ones exponent, non-zero fraction, either sign), which are one value.
  if (size != nullptr) {
    const QNumber nan_patterns = BVNumber::pow2(m + 1) - 2L;
    *size = BVNumber::pow2(e + m + 1) - nan_patterns + 1L;
  }
  return true;
}

bool CardinalityChecker::exceeds(const Type* sort, std::uint64_t count) const {
  QNumber size;
  finite_size(sort, &size);
  return QNumber(static_cast<unsigned long>(count)) > size;
}

bool CardinalityChecker::violated(const Type* sort, std::uint64_t count) {
  log(2) << "MAXCARD[" << sort->to_str() << "] = " << count << endlog;
  const bool v = exceeds(sort, count);
  if (v) log(2) << "   Spells trouble" << endlog;
  return v;
}

void CardinalityChecker::count_classes(const std::vector<const Term_*>& reps,
                                       Occurrences& occ) const {
  for (const Term_* r : reps) {
    const Type* sort = TermManager::sort_of(r);
    if (!finite_size(sort, nullptr)) continue;
    auto it = occ.index.find(sort);
    if (it == occ.index.end()) {
      occ.index[sort] = occ.sorts.size();
      occ.sorts.push_back(sort);
      occ.counts.push_back(1);
    } else {
      ++occ.counts[it->second];
    }
  }
}

bool CardinalityChecker::needs_model() const {
  std::vector<const Term_*> reps;
  euf_solver_->get_all_representatives(reps);
  Occurrences occ;
  count_classes(reps, occ);
  for (std::size_t k = 0; k < occ.sorts.size(); ++k) {
    if (exceeds(occ.sorts[k], occ.counts[k])) return true;
  }
  return false;
}

std::uint64_t CardinalityChecker::classes_of(const Type* sort) const {
  std::vector<const Term_*> reps;
  euf_solver_->get_all_representatives(reps);
  std::uint64_t n = 0;
  for (const Term_* r : reps) n += TermManager::sort_of(r) == sort ? 1 : 0;
  return n;
}

bool CardinalityChecker::check() {
  std::vector<const Term_*> reps;
  euf_solver_->get_all_representatives(reps);
  log(2) << "Number of representants = " << reps.size() << endlog;
  Occurrences occ;
  count_classes(reps, occ);
  if (do_check_fix_euf_model(reps, occ)) return false;
  return do_check_generate_lemmas(reps, occ);
}

bool CardinalityChecker::do_check_fix_euf_model(const std::vector<const Term_*>& reps,
                                                const Occurrences& occ) {
  model_fix_pending_ = false;
  CardinalityEngineQuiet quiet(euf_solver_, true);
  std::vector<const Term_*> fix;
  bool opened = false;
  for (std::size_t k = 0; k < occ.sorts.size(); ++k) {
    const Type* sort = occ.sorts[k];
    if (!violated(sort, occ.counts[k])) continue;
    if (!opened) {
      euf_solver_->push_checkpoint();
      opened = true;
    }
    for (const Term_* t : reps) {
      if (TermManager::sort_of(t) != sort) continue;
      const Term_* v = get_value(t);
      if (v == t && !term_manager_->is_bv_type(sort, nullptr)) {
        // A class of rounding modes or floating-point values that no solver
        // gives a value (a term only the equality solver knows, such as a
        // rounding-mode result of a declared function) would take its value
        // from the model builder, after the other solvers valued the terms
        // over it on their own: an array read at it was valued as if it were
        // another class's index, a model no evaluation confirms. Only the
        // lemmas settle such a class.
        euf_solver_->backtrack(1);
        return false;
      }
      if (v == t) continue;
      const Term_* e = make_interface_equality(term_manager_, t, v);
      fix.push_back(e);
      if (!is_known(e)) euf_solver_->tell_atom(e);
      euf_solver_->push_constraint(e, true);
    }
    // The fix holds only when the sort fits afterwards.
    if (!euf_solver_->check() || exceeds(sort, classes_of(sort))) {
      euf_solver_->backtrack(1);
      return false;
    }
  }
  if (opened) euf_solver_->backtrack(1);
  model_fix_equalities_ = std::move(fix);
  model_fix_pending_ = true;
  return true;
}

bool CardinalityChecker::do_check_generate_lemmas(const std::vector<const Term_*>& reps,
                                                  const Occurrences& occ) {
  bool result = false;
  TermManager& tm = *term_manager_;
  std::vector<const Term_*> values;
  for (std::size_t k = 0; k < occ.sorts.size(); ++k) {
    const Type* sort = occ.sorts[k];
    if (violated(sort, occ.counts[k])) {
      QNumber size;
      finite_size(sort, &size);
      values.clear();
      if (size < QNumber(static_cast<unsigned long>(small_domain_limit_))) {
        create_numbers(sort, static_cast<std::uint64_t>(size.to_long()), values);
      }
      if (!values.empty()) {
        log(2) << "Special case" << endlog;
        for (const Term_* t : reps) {
          if (TermManager::sort_of(t) != sort) continue;
          if (tm.is_number(t->get_symbol(), nullptr)) continue;
          if (instantiated_.find(t) != instantiated_.end()) continue;
          instantiated_.insert(t);
          instantiated_trail_.push_back(t);
          log(2) << "forcing instantiation of " << t->to_shallow_str() << endlog;
          std::vector<TheoryLit> clause;
          bool trivial = false;
          for (const Term_* c : values) {
            const Term_* e = tm.make_equal(t, c);
            if (e == tm.true_term) {
              trivial = true;
              break;
            }
            if (e == tm.false_term) continue;
            clause.push_back(TheoryLit(e));
          }
          if (trivial) continue;
          lemmas_.push_back(std::move(clause));
          result = true;
        }
      } else {
        // Sorts whose values have no numerals here (rounding modes, small
        // floating-point formats) and large sorts: two of the classes are
        // equal.
        std::vector<const Term_*> group;
        for (const Term_* t : reps) {
          if (TermManager::sort_of(t) == sort) group.push_back(t);
        }
        log(2) << "   Clause [ ";
        std::vector<TheoryLit> clause;
        bool trivial = false;
        for (std::size_t i = 0; i < group.size() && !trivial; ++i) {
          for (std::size_t j = i + 1; j < group.size(); ++j) {
            const Term_* e = tm.make_equal(group[i], group[j]);
            if (e == tm.true_term) {
              trivial = true;
              break;
            }
            if (e == tm.false_term) continue;
            log(2) << e->get_id() << " ";
            clause.push_back(TheoryLit(e));
          }
        }
        if (!trivial && !clause.empty()) {
          log(2) << "] " << clause.size() << endlog;
          lemmas_.push_back(std::move(clause));
          result = true;
        } else {
          log(2) << endlog;
        }
      }
    }
    log(2) << "Added " << lemmas_.size() << " clauses" << endlog;
  }
  return result;
}

TheorySolver::LemmaDesc CardinalityChecker::get_lemma(std::vector<TheoryLit>& out) {
  out = std::move(lemmas_.front());
  lemmas_.pop_front();
  last_lemma_atoms_.clear();
  for (TheoryLit l : out) last_lemma_atoms_.push_back(l.atom());
  TheorySolver::LemmaDesc d;
  d.handle = nullptr;
  // The clause's equalities are what the search decided for the classes of
  // the sort; with models they must reach the model as any problem atom,
  // or the model would rebuild those classes apart and give a class that
  // holds a rounding-mode constant another value.
  // With interpolation the new equalities join the groups whose symbols
  // they use, as other theories' lemma atoms do: a pivot on one left in no
  // group would be taken for an equality that mixes the sides.
  d.flags = 3 | 8 | 32;
  d.dep_term = nullptr;
  return d;
}

proof::Proof* CardinalityChecker::get_lemma_proof(void*) {
  return new CardinalityClauseProof(last_lemma_atoms_);
}

void CardinalityChecker::retract_lemma(void*) {}

int CardinalityChecker::side_of(itp::TheoryAtomClassifier* c, proof::Proof* p) const {
  auto* clause = dynamic_cast<CardinalityClauseProof*>(p);
  if (clause == nullptr || c == nullptr) return -1;
  bool a = true;
  bool b = true;
  for (const Term_* e : clause->atoms) {
    const auto s = c->classify_atom(e);
    a = a && itp::TheoryAtomClassifier::is_A_colorable(s);
    b = b && itp::TheoryAtomClassifier::is_B_colorable(s);
  }
  return b ? 1 : a ? 0 : -1;
}

// The clause holds by the sort's size alone. Its negation on one side is
// that side's contradiction: false when it is A's, true when it is B's.
const Term_* CardinalityChecker::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
  const int side = side_of(c, p);
  if (side == 1) return term_manager_->true_term;
  if (side == 0) return term_manager_->false_term;
  throw error("interpolation not supported for cardinality constraints");
}

std::pair<proof::Proof*, proof::Proof*> CardinalityChecker::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p) {
  if (side_of(c, p) < 0) throw error("interpolation not supported for cardinality constraints");
  p->keep();
  return {p, nullptr};
}

void CardinalityChecker::begin_build_model() {
  if (!model_fix_pending_) return;
  euf_solver_->push_checkpoint();
  CardinalityEngineQuiet quiet(euf_solver_, true);
  for (const Term_* e : model_fix_equalities_) {
    if (!is_known(e)) euf_solver_->tell_atom(e);
    euf_solver_->push_constraint(e, true);
  }
  model_fix_equalities_.clear();
}

void CardinalityChecker::end_build_model() {
  CardinalityEngineQuiet quiet(euf_solver_, false);
  if (model_fix_pending_) euf_solver_->backtrack(1);
  model_fix_pending_ = false;
  model_fix_equalities_.clear();
}

void CardinalityChecker::push_backtrack_point() {
  instantiated_marks_.push_back(instantiated_trail_.size());
}

void CardinalityChecker::pop_backtrack_point() {
  if (instantiated_marks_.empty()) return;
  const std::size_t mark = instantiated_marks_.back();
  instantiated_marks_.pop_back();
  while (instantiated_trail_.size() > mark) {
    instantiated_.erase(instantiated_trail_.back());
    instantiated_trail_.pop_back();
  }
}

}  // namespace zelk
