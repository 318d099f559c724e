// The linear-arithmetic theory solver: lemmas (unit lemmas and equality
// splits), the EUF fragment, models, interface terms, the check of non-linear
// terms against the model, and statistics.

#include <algorithm>
#include <functional>
#include <ostream>

#include "solver/base/logger.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/la_solver_interface.hpp"

#include "solver/la/la_simplification_off.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/la/la_solver_mutation.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

namespace {

// A variable is integer when its term has the integer sort.
struct LaIfaceIntVarTest {
  const TermManager* tm;
  const la::LinearTermMapper* mapper;
  bool operator()(int v) const {
    const Term_* t = mapper->term(v);
    return t != nullptr && TermManager::sort_of(t) == tm->int_type;
  }
};

}  // namespace

// ---- Lemmas -----------------------------------------------------------------------

bool LaSolverInterface::has_lemmas() {
  if (dl_ && dl_->has_lemmas()) return true;
  if (last_check_sat_ && (!eqs_to_split_.empty() || !trivial_lits_.empty())) return true;
  if (!laz_) return false;
  if (!bb_clause_.empty()) return true;
  bool extended = false;
  return laz_->get_branch_and_bound_clause(&bb_clause_, &extended);
}

TheorySolver::LemmaDesc LaSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  set_last_proof(nullptr);
  if (dl_ && dl_->has_lemmas()) return dl_->get_lemma(out);
  out.clear();
  if (!bb_clause_.empty()) {
    for (const Term_* t : bb_clause_) {
      const bool negated = t->get_symbol() == term_manager->not_symbol;
      out.push_back(negated ? TheoryLit(t->get_child(0), true) : TheoryLit(t));
    }
    if (proofs()) {
      auto* node = new laz::LaZBBLemma();
      node->lit1 = out[0];
      node->lit2 = out[1];
      node->lit3 = out.size() > 2 ? out[2] : tlit_Undef;
      last_proof_ = node;
    }
    const LemmaDesc desc{const_cast<Term_*>(bb_clause_.front()), 11,
                         out.size() == 3 ? out[0].atom() : nullptr};
    bb_clause_.clear();
    return desc;
  }
  if (!trivial_lits_.empty()) {
    const TheoryLit lit = trivial_lits_.back();
    trivial_lits_.pop_back();
    out.push_back(lit);
    if (proofs()) last_proof_ = new la::LaUnitLemma(lit);
    return LemmaDesc{const_cast<Term_*>(lit.atom()), 0, nullptr};
  }
  const Term_* e = eqs_to_split_.take_last();
  ++num_equalities_split_;
  const Term_* a = e->get_child(0);
  const Term_* b = e->get_child(1);
  const Term_* l1;
  const Term_* l2;
  {
    la::LaSimplificationOff off(term_manager);
    l1 = term_manager->make_leq(a, b);
    l2 = term_manager->make_leq(b, a);
  }
  for (const Term_* l : {l1, l2}) {
    if (term_mapper_.is_mapped(l)) continue;
    split_atoms_.insert(TheoryLit(l));
    split_info_[l] = reinterpret_cast<SplitInfo>(e);
  }
  out.push_back(TheoryLit(e));
  out.push_back(TheoryLit(l1, true));
  out.push_back(TheoryLit(l2, true));
  if (proofs()) last_proof_ = new la::LaEqSplitLemma(e, l1, l2);
  return LemmaDesc{const_cast<Term_*>(e), 15, e};
}

ExternalProof* LaSolverInterface::get_external_proof(ProofManager* pm, proof::Proof* p) {
  if (!proof_exporter_) {
    proof_exporter_ =
        std::make_unique<la::ProofExporter>(term_manager, &term_mapper_, &teq_of_constraint_);
  }
  return proof_exporter_->get_external_proof(pm, p);
}

la::Interpolator& LaSolverInterface::interpolator() {
  if (!interpolator_) {
    itp_mapper_ =
        std::make_unique<la::LaItpMapper>(term_manager, &term_mapper_, teq_of_constraint_);
    const int m = config_->interpolation_mode;
    const auto mode = m == 1   ? la::Interpolator::MULTIPLE_A
                      : m == 2 ? la::Interpolator::SINGLE_NEGATED_B
                               : la::Interpolator::SINGLE_A;
    interpolator_ =
        std::make_unique<la::Interpolator>(term_manager, simplex_.get(), itp_mapper_.get(), mode,
                                           config_->interpolation_laz_use_floor);
  }
  return *interpolator_;
}

const Term_* LaSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                       proof::Proof* p) {
  return interpolator().get_interpolant(c, p);
}

std::pair<proof::Proof*, proof::Proof*> LaSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& map) {
  return interpolator().split_mixed_proof(c, p, map);
}

proof::Proof* LaSolverInterface::join_split_directions(const Term_* eq, TheoryLit l1,
                                                       proof::Proof* p1, TheoryLit l2,
                                                       proof::Proof* p2) {
  return interpolator().join_split_directions(eq, l1, p1, l2, p2);
}

proof::Proof* LaSolverInterface::get_lemma_proof(void*) {
  proof::Proof* p = last_proof_;
  last_proof_ = nullptr;
  return p;
}

void LaSolverInterface::retract_lemma(void* handle) {
  const Term_* t = static_cast<const Term_*>(handle);
  if (term_manager->is_equality(t->get_symbol(), nullptr)) eqs_to_split_.push_back(t);
}

void LaSolverInterface::check_split_eqs() {
  bool appended = false;
  for (auto& entry : split_info_) {
    // An inequality made by a split holds an address: both bits clear.
    if ((entry.second & (kSplitManaged | kSplitDelayed)) != (kSplitManaged | kSplitDelayed)) {
      continue;
    }
    // An atom that occurs only positively needs no split, unless its
    // negation went to the simplex as a disequality when it was told (a
    // mixed equality of an interpolation query, undecided then): an
    // assumption atom is decided freely in a check that does not assume it,
    // and a disequality held and met by the rational model alone leaves an
    // integer between two integers.
    if (reports_positive_only(entry.first) && !disequality_broken(entry.first)) continue;
    eqs_to_split_.push_back(entry.first);
    entry.second &= ~kSplitDelayed;
    appended = true;
  }
  if (appended || !has_int_constraints_ || !config_->laz_enabled || undecided_eqs_.empty()) return;
  // Undecided equalities become split-managed, to be split later. A mixed
  // one may be kept unsplit on request: its split would put atoms over both
  // sides of an interpolation query into the proof.
  itp::AtomClassifier* k = config_->interpolation_laz_split_mixed_eq ? nullptr : get_classifier();
  // Even when mixed ones are split, one is split only where the integer
  // model needs it: its split atoms mix the sides as well, and no
  // interpolant can be built over them. While its negation is not held, or
  // is held and the model gives its two sides different values, nothing
  // needs the split and the equality stays undecided; every later
  // satisfiable check looks at it again, so no answer rests on a model
  // that breaks a disequality.
  itp::AtomClassifier* mixed = k == nullptr ? get_classifier() : nullptr;
  std::size_t kept = 0;
  for (const Term_* atom : undecided_eqs_) {
    if ((k != nullptr && k->term_is_mixed(atom)) ||
        (mixed != nullptr && mixed->term_is_mixed(atom) && !disequality_broken(atom))) {
      undecided_eqs_[kept++] = atom;
    } else {
      split_info_[atom] = kSplitManaged | kSplitDelayed;
    }
  }
  undecided_eqs_.resize(kept);
}

void LaSolverInterface::split_eqs_after_check() {
  // Undecided equalities (left unsplit as mixed ones of an interpolation
  // query) are looked at after every satisfiable check, interface terms or
  // not: a negation held as a disequality is otherwise met by the rational
  // model alone, which moves an integer by an infinitesimal (x = 7/2).
  if (interface_terms_.empty() && undecided_eqs_.empty()) return;
  const std::size_t undecided = undecided_eqs_.size();
  check_split_eqs();
  // Those it made split-managed are queued by the next call; made now, so
  // that a check ending here does not leave their disequalities unsplit.
  if (undecided_eqs_.size() < undecided) check_split_eqs();
}

bool LaSolverInterface::disequality_broken(const Term_* atom) {
  const int c = term_mapper_.lit_to_constraint(TheoryLit(atom, true));
  const std::vector<int>& held = simplex_->pending_diseqs();
  if (c == 0 || std::find(held.begin(), held.end(), c) == held.end()) return false;
  // Held: broken unless the model is read and keeps the sides apart.
  if (!laz_ || laz_->integrality_status() == 0) return true;
  la::LinearTerm lt;
  if (!term_mapper_.get_linear(atom, lt)) return true;
  la::DNumber sum;
  for (const auto& entry : lt.equation) {
    la::DNumber value;
    if (!laz_->get_abstract_model_value(entry.var, &value)) return true;
    sum.add_mul(value, entry.coeff);
  }
  return la::cmp(sum, la::DNumber(lt.constant, 0)) == 0;
}

void LaSolverInterface::push_euf_fragment() {
  while (!fragment_queue_.empty()) {
    const int c = fragment_queue_.front();
    fragment_queue_.pop_front();
    if (c == -1) {
      new_decision_level();
    } else {
      push_to_back_end(c);
    }
  }
  fragment_levels_ = 0;
  for (const auto& told : told_atoms_) {
    auto it = split_info_.find(told.first);
    if (it == split_info_.end()) continue;
    if ((it->second & (kSplitManaged | kSplitDelayed)) != (kSplitManaged | kSplitDelayed)) continue;
    if (reports_positive_only(told.first)) continue;
    eqs_to_split_.push_back(told.first);
    it->second &= ~kSplitDelayed;
  }
}

// ---- Models ----------------------------------------------------------------------

void LaSolverInterface::build_model() {
  if (euf_fragment_) return;
  if (laz_) {
    laz_->build_model(model_equations_);
  } else {
    simplex_->build_model(model_equations_);
  }
}

bool LaSolverInterface::model_value(int var, QNumber* out) {
  return laz_ ? laz_->get_model_value(var, out) : simplex_->get_value(var, out);
}

void LaSolverInterface::build_abstract_model() {
  clear_model_equations();
  if (euf_fragment_) return;
  // A product of two non-numerals is a variable of its own here: a move of
  // a factor would leave the product's value behind, and the model the
  // non-linear solver checked would not be the one handed out. With such
  // products, the values stay where the checks left them (theory
  // combination then meets more equal values).
  const bool mutate = !has_nonlinear_constraints();
  if (laz_) {
    laz_->build_abstract_model(interface_terms_, mutate);
    return;
  }
  if (simplex_->interface_vars().empty()) return;
  if (mutate) simplex_->do_model_mutation(LaIfaceIntVarTest{term_manager, &term_mapper_});
  simplex_->adjust_model_for_disequalities();
}

bool LaSolverInterface::model_available() {
  if (euf_fragment_ || !laz_ || laz_->integrality_status() != 0) return true;
  // Only a lemma excuses the missing integer model; without one, building
  // it reports the fault.
  return !has_lemmas();
}

const Term_* LaSolverInterface::get_model_value(const Term_* t) {
  if (euf_fragment_ || !is_arith_term(t)) return nullptr;
  const int v = term_mapper_.variable(t, true);
  if (v == 0) return do_eval_model(t);
  QNumber q;
  if (!model_value(v, &q)) q = QNumber(0);
  return term_manager->make_number(q);
}

const Term_* LaSolverInterface::do_eval_model(const Term_* t) {
  la::LinearTerm lt;
  if (!term_mapper_.get_linear(t, lt)) return nullptr;
  QNumber value = lt.constant.neg();
  for (const auto& entry : lt.equation) {
    QNumber q;
    if (!model_value(entry.var, &q)) continue;
    q *= entry.coeff;
    value += q;
  }
  return term_manager->make_number(value);
}

lbool LaSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  if (euf_fragment_) return l_Undef;
  const int va = term_mapper_.variable(a, true);
  const int vb = term_mapper_.variable(b, true);
  if (va != 0 && vb != 0) {
    const bool equal = laz_ ? laz_->equal_in_model(va, vb) : simplex_->are_equal(va, vb);
    return equal ? l_True : l_False;
  }
  if (!is_arith_term(a)) return l_Undef;
  const Term_* e = term_manager->make_equal(a, b);
  if (e == term_manager->true_term) return l_True;
  if (e == term_manager->false_term) return l_False;
  la::LinearTerm lt;
  if (!term_mapper_.get_linear(e, lt)) return l_True;
  la::DNumber sum;
  for (const auto& entry : lt.equation) {
    la::DNumber value;
    const bool known = laz_ ? laz_->get_abstract_model_value(entry.var, &value)
                            : simplex_->get_abstract_value(entry.var, &value);
    if (!known) return l_True;
    sum.add_mul(value, entry.coeff);
  }
  if (cmp(sum, la::DNumber(lt.constant, 0)) == 0) return l_True;
  la::Equation diff = lt.equation;
  diff.add_const(lt.constant.neg());
  model_equations_.push_back(std::move(diff));
  return l_False;
}

void LaSolverInterface::notify_interface_term(const Term_* t) {
  if (!is_arith_term(t)) return;
  ensure_mapped(t);
  const SymbolTag::tag tag = term_manager->get_tag(t->get_symbol());
  const bool numeral = is_numeral(t);
  if (tag != SymbolTag::PLUS && tag != SymbolTag::TIMES && !numeral) {
    simplex_->interface_vars().insert(term_mapper_.variable(t, false));
  }
  interface_terms_.insert(t);
  if (euf_fragment_ && !numeral) {
    euf_fragment_ = false;
    push_euf_fragment();
  }
}

void LaSolverInterface::retract_interface_term(const Term_* t) { interface_terms_.erase(t); }

bool LaSolverInterface::is_interesting_interface_equality(const Term_* a, const Term_* b) {
  if (!is_arith_term(a)) return false;
  auto unary_uf = [&](const Term_* t) {
    return term_manager->is_uninterpreted_function(t->get_symbol()) && t->get_arity() == 1;
  };
  return (is_numeral(a) && unary_uf(b)) || (is_numeral(b) && unary_uf(a));
}

bool LaSolverInterface::has_nonlinear_constraints() const {
  return !term_mapper_.nonlinear_vars().empty();
}

bool LaSolverInterface::check_nonlinear_model() {
  build_model();
  TermManager& tm = *term_manager;
  // The leaves: every subterm with a variable of its own, except the
  // non-linear terms themselves.
  hsh::HashSet<const Term_*> leaves;
  std::vector<const Term_*> stack;
  std::vector<const Term_*> marked;
  for (const int v : term_mapper_.nonlinear_vars()) {
    const Term_* root = term_mapper_.term(v);
    stack.push_back(root);
    while (!stack.empty()) {
      const Term_* s = stack.back();
      stack.pop_back();
      const std::size_t id = s->get_id();
      if (id >= tm.visit_bits.size()) tm.visit_bits.resize(id + 1, false);
      if (tm.visit_bits[id]) continue;
      tm.visit_bits[id] = true;
      marked.push_back(s);
      if (term_mapper_.variable(s, true) != 0) leaves.insert(s);
      for (std::size_t i = 0; i < s->get_arity(); ++i) stack.push_back(s->get_child(i));
    }
    leaves.erase(root);
    for (const Term_* s : marked) tm.visit_bits[s->get_id()] = false;
    marked.clear();
  }
  hsh::HashMap<const Term_*, const Term_*> values;
  for (const Term_* s : leaves) values[s] = get_model_value(s);
  for (const int v : term_mapper_.nonlinear_vars()) {
    const Term_* t = term_mapper_.term(v);
    const Term_* expected = get_model_value(t);
    hsh::HashMap<const Term_*, const Term_*> map = values;
    const Term_* got = tm.substitute(t, map, tm.visit_bits, false);
    if (got != expected) {
      if (logging(2)) {
        log(2) << "eval_nonlinear: evaluation of " << outshallowterm(&tm, t) << " gives "
               << outshallowterm(&tm, got) << ", but expected is " << outshallowterm(&tm, expected)
               << endlog;
      }
      return false;
    }
  }
  return true;
}

// ---- Statistics ------------------------------------------------------------------

TheorySolver::Stats LaSolverInterface::get_stats() const {
  Stats out;
  out.emplace_back("num equalities split", std::to_string(num_equalities_split_));
  // The largest enumeration of tightened remainders an integer interpolant
  // asked for (past the limit: the limit plus one).
  if (interpolator_)
    out.emplace_back("interpolation integer patterns",
                     std::to_string(interpolator_->max_tight_patterns_seen()));
  simplex_->get_stats(out);
  if (laz_) laz_->get_stats(out);
  if (dl_) dl_->get_stats(out);
  return out;
}

void LaSolverInterface::print_extra_stats(std::ostream& out) const {
  simplex_->print_stats(out);
  if (dl_) dl_->print_stats(out);
}

}  // namespace zelk

namespace zelk {

bool LaSolverInterface::optimization_set(opt::OptSearch* search) {
  if (search == nullptr) {
    opt_search_ = nullptr;
    return false;
  }
  opt_search_ = dynamic_cast<opt::LaOptSearch*>(search);
  if (opt_search_ == nullptr) return false;
  // The cost term is the objective's name inside the solver: a constant
  // the definition ties to the objective's expression, always mapped.
  opt_var_ = term_mapper_.variable(opt_search_->get_objective()->get_cost(), true);
  if (opt_var_ < 1) {
    opt_search_ = nullptr;
    return false;
  }
  if (simplex_->optimization_set(search, opt_var_)) {
    if (!has_int_constraints_) return true;
    create_laz_solver_if_needed();
    // With integer atoms but no integer solver (it is switched off) the
    // simplex alone serves the objective over the relaxation.
    if (!laz_ || laz_->optimization_set(search, opt_var_)) return true;
  }
  simplex_->optimization_unset();
  if (laz_) laz_->optimization_unset();
  return false;
}

bool LaSolverInterface::unbounded_ray_rate(const Term_* leaf, QNumber* rate) {
  if (opt_search_ == nullptr || !simplex_->optimum().is_inf() ||
      simplex_->unbounded_ray().empty()) {
    return false;
  }
  const int v = term_mapper_.variable(leaf, true);
  if (v == 0) return false;
  *rate = QNumber();
  // The ray holds a column: a few variables, read in place.
  for (const auto& [var, r] : simplex_->unbounded_ray()) {
    if (var == v) *rate = r;
  }
  return true;
}

bool LaSolverInterface::optimization_unset() {
  opt_search_ = nullptr;
  opt_var_ = -1;
  simplex_->optimization_unset();
  if (laz_) laz_->optimization_unset();
  return true;
}

bool LaSolverInterface::optimization_store_optimum() {
  if (opt_search_ == nullptr) return false;
  simplex_->optimization_store_optimum();
  if (!laz_) return true;
  build_abstract_model();
  la::DNumber value;
  laz_->get_abstract_model_value(opt_var_, &value);
  opt_search_->candidate_optimum_store(value, opt::LaOptSearch::la_model);
  return true;
}

}  // namespace zelk
