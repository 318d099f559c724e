#include "solver/na/na_solver_interface.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/simplification/normalizer.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {


bool NaSolverInterface::BoundInfoLess::operator()(const BoundInfo& a, const BoundInfo& b) const {
  auto id = [](const Term_* t) { return t == nullptr ? 0 : t->get_id(); };
  if (id(a.coeff) != id(b.coeff)) return id(a.coeff) < id(b.coeff);
  if (a.op != b.op) return a.op < b.op;
  return id(a.rhs) < id(b.rhs);
}

NaSolverInterface::NaSolverInterface(Configuration::Theory::Na* opts, TermManager* tm,
                                     LaSolverInterface* la)
    : TheorySolver(tm),
      options(opts),
      la_solver(la),
      evaluator(std::make_unique<NaModelEvaluator>(tm, la)),
      mult_axioms(tm, evaluator.get()),
      normalizer(tm),
      nta(opts, tm, logger, la, evaluator.get()) {
  if (opts->theory->config->proof_generation) {
    lemma_proofs = std::make_unique<std::vector<proof::Proof*>>();
  }
  // The solver's own normaliser holds the arithmetic rules alone.
  Configuration arith_only;
  arith_only.preprocessor.simplification = 16;
  register_preprocessing_normalizations(&arith_only, &normalizer, nullptr);
}

NaSolverInterface::~NaSolverInterface() {
  drop_lemmas();
  for (TheoryEq* e : assumed_eqs) e->destroy();
}

void NaSolverInterface::drop_lemmas() {
  lemmas.clear();
  if (lemma_proofs != nullptr) {
    for (proof::Proof* p : *lemma_proofs) p->release();
    lemma_proofs->clear();
  }
}

na::ModelEvaluator& NaSolverInterface::get_evaluator() { return *evaluator; }

Logger* NaSolverInterface::logf(int level) {
  if (logger == nullptr || logger->get_verbosity() < level) return nullptr;
  return &log(level, "NA");
}

void NaSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  nta.set_logger(l);
}

void NaSolverInterface::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  nta.set_termination_test(t);
}

void NaSolverInterface::set_axioms_filter(na::AxiomsFilter* f) {
  axioms_filter = f;
  mult_axioms.set_axioms_filter(f);
  nta.set_axioms_filter(f);
}

void NaSolverInterface::set_aux_environment_factory(na::AuxEnvironmentFactory f) {
  aux_factory = f;
  nta.set_aux_environment_factory(f);
}

// ---- Trail ---------------------------------------------------------------------

void NaSolverInterface::new_decision_level() {
  abstract_model_ready = false;
  level_marks.emplace_back(assumed_lits.size(), assumed_eqs.size());
}

void NaSolverInterface::cancel_until(int level) {
  while (level_marks.size() > static_cast<std::size_t>(std::max(level, 0))) {
    const auto [l, e] = level_marks.back();
    assumed_lits.resize(l);
    while (assumed_eqs.size() > e) {
      assumed_eqs.back()->destroy();
      assumed_eqs.pop_back();
    }
    level_marks.pop_back();
  }
}

bool NaSolverInterface::assume(TheoryLit lit) {
  assumed_lits.push_back(lit);
  return true;
}

bool NaSolverInterface::assume(TheoryEq* eq) {
  const Type* sort = TermManager::sort_of(eq->lhs);
  if (sort != term_manager->real_type && sort != term_manager->int_type) return true;
  assumed_eqs.push_back(eq->new_copy());
  return true;
}

// ---- Lemmas out -------------------------------------------------------------------

TheorySolver::LemmaDesc NaSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  out.swap(lemmas.back());
  if (axioms_listener != nullptr) (*axioms_listener)(out);
  lemmas.pop_back();
  LemmaDesc d;
  d.flags = options->permanent_lemmas ? 3u : 19u;
  // While interpolating, the lemma's new atoms (signs and bounds of
  // factors, tangent planes) join the groups whose symbols cover them, so
  // the resolution steps on them are coloured.
  if (options->theory->config->interpolation) d.flags |= 8u;
  return d;
}

proof::Proof* NaSolverInterface::get_lemma_proof(void*) {
  if (lemma_proofs == nullptr || lemma_proofs->empty()) return nullptr;
  proof::Proof* p = lemma_proofs->back();
  lemma_proofs->pop_back();
  return p;
}

// ---- Models and statistics ----------------------------------------------------

const Term_* NaSolverInterface::get_model_value(const Term_* t) {
  // The values of exp, sin and pi at rational points are irrational: the
  // linear abstraction's rational values only approximate them, and a model
  // built from them would not satisfy its own terms.
  if (nta.needed()) {
    throw TheorySolver::error(na::kTranscendentalModelRefusal);
  }
  if (sat_model_available && sat_env != nullptr) return sat_env->get_model_value(sat_env_term(t));
  return nullptr;
}

bool NaSolverInterface::is_alien(const Term_* t) {
  const SymbolTag::tag tag = term_manager->get_tag(t->get_symbol());
  return !(tag == SymbolTag::DIVIDE || tag == SymbolTag::EXP || tag == SymbolTag::SIN ||
           tag == SymbolTag::LOG || tag == SymbolTag::POW || tag == SymbolTag::ASIN);
}

TheorySolver::Stats NaSolverInterface::get_stats() const {
  auto text = [](auto v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  Stats out = {{"num_nonlinear_multiplications", text(monomials.size())},
               {"num_axiom_checks", text(num_axiom_checks)}};
  for (const auto& kv : mult_axioms.get_stats()) out.push_back(kv);
  out.emplace_back("num_sat_checks", text(num_sat_checks));
  // Over the products' factor values and the transcendental enclosures.
  out.emplace_back("max_numerator_bits",
                   text(std::max(max_numerator_bits, nta.max_numerator_bits)));
  out.emplace_back("max_denominator_bits",
                   text(std::max(max_denominator_bits, nta.max_denominator_bits)));
  out.emplace_back("axiom_check_time", text(axiom_check_time));
  out.emplace_back("sat_check_time", text(sat_check_time));
  if (nta.needed()) {
    for (const auto& kv : nta.get_stats()) out.push_back(kv);
  }
  return out;
}

ExternalProof* NaSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
  auto* np = dynamic_cast<na::NaProof*>(p);
  if (np == nullptr) return nullptr;
  std::vector<ExternalProof*> children;
  for (TheoryLit l : np->clause) {
    const Term_* t = l.sign() ? term_manager->make_not(l.atom()) : l.atom();
    children.push_back(m->get_term_proof(t));
  }
  return m->new_ExternalProof(np->get_external_name(), children.size(), children.data());
}

const Term_* NaSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                      proof::Proof* p) {
  auto* np = dynamic_cast<na::NaProof*>(p);
  if (np == nullptr) return TheorySolver::get_theory_interpolant(c, p);
  if (interpolator == nullptr) interpolator = std::make_unique<na::Interpolator>(term_manager);
  return interpolator->get_interpolant(c, np);
}

// ---- Monomial bookkeeping -----------------------------------------------------

template <class Map>
std::vector<const Term_*> NaSolverInterface::ordered_keys(const Map& m) {
  std::vector<const Term_*> keys;
  keys.reserve(m.size());
  for (const auto& e : m) keys.push_back(e.first);
  std::sort(keys.begin(), keys.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  return keys;
}

bool NaSolverInterface::is_product(const Term_* t) const {
  const Symbol* s = t->get_symbol();
  return (s == term_manager->rat_times_symbol || s == term_manager->int_times_symbol) &&
         t->get_arity() == 2;
}

bool NaSolverInterface::is_monomial(const Term_* t) const {
  return is_product(t) && !term_manager->is_number(t->get_child(0)->get_symbol(), nullptr) &&
         !term_manager->is_number(t->get_child(1)->get_symbol(), nullptr);
}

std::pair<bool, bool> NaSolverInterface::tell_atom(const Term_* atom) {
  if (update_relevant(atom, true)) {
    if (Logger* l = logf(4)) {
      *l << "tell_atom: nonlinear multiplications found: [" << atom->get_id() << "] "
         << outterm(term_manager, atom) << endlog;
    }
  }
  nta.tell_atom(atom);
  return {false, true};
}

void NaSolverInterface::retract_atom(const Term_* atom) {
  nta.retract_atom(atom);
  update_relevant(atom, false);
}

bool NaSolverInterface::update_relevant(const Term_* atom, bool adding) {
  bool found = false;
  // Every distinct subterm once, after its arguments. The walk runs for
  // every atom told or retracted, so its stack and marks are members, and
  // the marks (by term identifier) are cleared through the list of those set,
  // at the start, so a walk left by an exception leaves none behind.
  for (const std::size_t id : relevant_seen_ids) relevant_seen[id] = false;
  relevant_seen_ids.clear();
  std::vector<std::pair<const Term_*, bool>>& stack = relevant_stack;
  stack.assign(1, {atom, false});
  const TermManager& tm = *term_manager;
  while (!stack.empty()) {
    auto [t, expanded] = stack.back();
    stack.pop_back();
    if (!expanded) {
      const std::size_t id = t->get_id();
      if (id >= relevant_seen.size()) {
        relevant_seen.resize(std::max(id + 1, 2 * relevant_seen.size()), false);
      }
      if (relevant_seen[id]) continue;
      // Only while an atom is told: a stop there is undone with the atom
      // (see TheoryManager::tell_atom), a retraction must run to its end.
      if (adding && ++relevant_steps % kRelevantPollSteps == 0 && termination_test != nullptr) {
        (*termination_test)();
      }
      relevant_seen[id] = true;
      relevant_seen_ids.push_back(id);
      stack.push_back({t, true});
      for (std::size_t i = t->get_arity(); i-- > 0;) stack.push_back({t->get_child(i), false});
      continue;
    }
    if (is_product(t)) {
      if (is_monomial(t)) {
        found = true;
        if (adding) {
          monomials[t].atoms.insert(atom);
          la_solver->ensure_mapped(t->get_child(0));
          la_solver->ensure_mapped(t->get_child(1));
        } else {
          auto it = monomials.find(t);
          if (it != monomials.end()) {
            const_cast<TermInfo&>(it->second).atoms.erase(atom);
            if (it->second.atoms.empty()) monomials.erase(t);
          }
        }
        update_var2monomial(t, adding);
        // The arguments of a monomial are not in a linear context.
        continue;
      }
      update_var2monomial(t, adding);
    } else if (t->get_symbol() == tm.rat_divide_symbol) {
      if (adding) {
        divisions.insert(t);
      } else {
        divisions.erase(t);
      }
    }
    for (std::size_t i = 0; i < t->get_arity(); ++i) {
      auto it = monomials.find(t->get_child(i));
      if (it != monomials.end()) const_cast<TermInfo&>(it->second).linear_occurrence = true;
    }
    // An argument of an uninterpreted function (the one a division by zero
    // stands for, say) or of an array operation is compared by value with
    // other terms outside arithmetic: so are the monomials its value is a
    // linear combination of.
    const SymbolTag::tag tag = tm.get_tag(t->get_symbol());
    if (t->get_arity() > 0 && (tag == SymbolTag::UNKNOWN || tag == SymbolTag::ARRAY_READ ||
                               tag == SymbolTag::ARRAY_WRITE)) {
      std::vector<const Term_*> linear;
      for (std::size_t k = 0; k < t->get_arity(); ++k) linear.push_back(t->get_child(k));
      while (!linear.empty()) {
        const Term_* u = linear.back();
        linear.pop_back();
        auto it = monomials.find(u);
        if (it != monomials.end()) {
          const_cast<TermInfo&>(it->second).shared = true;
        } else if (is_product(u) || u->get_symbol() == tm.rat_plus_symbol ||
                   u->get_symbol() == tm.int_plus_symbol) {
          for (std::size_t k = 0; k < u->get_arity(); ++k) linear.push_back(u->get_child(k));
        }
      }
    }
  }
  return found;
}

void NaSolverInterface::update_var2monomial(const Term_* m, bool adding) {
  const Term_* form = remove_constant_factors(m);
  std::vector<const Term_*> stack{form};
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    if (is_product(t)) {
      stack.push_back(t->get_child(1));
      stack.push_back(t->get_child(0));
      continue;
    }
    if (term_manager->is_number(t->get_symbol(), nullptr)) continue;
    if (adding) {
      var2monomial[t].insert(form);
    } else {
      auto it = var2monomial.find(t);
      if (it == var2monomial.end()) continue;
      auto& set = const_cast<CountedMultiset<const Term_*>&>(it->second);
      set.erase(form);
      if (set.empty()) var2monomial.erase(t);
    }
  }
}

const Term_* NaSolverInterface::remove_constant_factors(const Term_* t) {
  // The first factor starts the product, so that a product without
  // numerals is its own form whether or not a simplifier folds 1·x.
  const Term_* r = nullptr;
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* s = stack.back();
    stack.pop_back();
    if (is_product(s)) {
      stack.push_back(s->get_child(1));
      stack.push_back(s->get_child(0));
      continue;
    }
    if (term_manager->is_number(s->get_symbol(), nullptr)) continue;
    r = r == nullptr ? s : term_manager->make_times(r, s);
  }
  return r != nullptr ? r : term_manager->make_number(1);
}

const Term_* NaSolverInterface::norm(const Term_* t) { return normalizer(t); }

const Term_* NaSolverInterface::norm_monomial(const Term_* t) {
  const Term_* r = normalizer(t);
  if (!is_product(r) || (term_manager->is_number(r->get_child(0)->get_symbol(), nullptr) &&
                         !is_product(r->get_child(1)))) {
    return r;
  }
  const Term_* c = norm::canonical_product(term_manager, r);
  // A product that keeps a number factor other than 1 stays as the
  // normaliser left it: taken as a monomial as well, every bound on a
  // multiple of a product (the atoms of earlier tangent lemmas among them)
  // gives a bound lemma over ever longer numbers ahead of the tangent
  // planes, and a model converging on a boundary point creeps instead of
  // settling.
  if (is_product(c) && term_manager->is_number(c->get_child(0)->get_symbol(), nullptr)) return r;
  return c;
}

const Term_* NaSolverInterface::make_prod(const std::vector<const Term_*>& factors,
                                          const Term_* skip) {
  const Term_* r = term_manager->make_number(1);
  bool skipped = false;
  for (const Term_* f : factors) {
    if (!skipped && f == skip) {
      skipped = true;
      continue;
    }
    r = term_manager->make_times(r, f);
  }
  return norm(r);
}

const Term_* NaSolverInterface::make_sum(const std::vector<const Term_*>& terms,
                                         std::size_t skip) {
  const Term_* r = term_manager->make_number(0);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i != skip) r = term_manager->make_plus(r, terms[i]);
  }
  return r;
}

const Term_* NaSolverInterface::make_proxy(const Term_* t, const char* tag) {
  const std::string name = std::string(".") + tag + std::to_string(t->get_id());
  return term_manager->make_constant(
      declare_internal_symbol(term_manager, name, t->get_symbol()->get_output_type()));
}

std::vector<const Term_*> NaSolverInterface::get_elements(const Term_* t, bool factors) const {
  const TermManager& tm = *term_manager;
  std::vector<const Term_*> out;
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* s = stack.back();
    stack.pop_back();
    const Symbol* sym = s->get_symbol();
    const bool follow = factors ? is_product(s)
                                : (sym == tm.rat_plus_symbol || sym == tm.int_plus_symbol);
    if (follow) {
      for (std::size_t i = s->get_arity(); i-- > 0;) stack.push_back(s->get_child(i));
      continue;
    }
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  return out;
}

const Term_* NaSolverInterface::get_coeff(const Term_* m, const Term_* x) {
  return make_prod(get_elements(m, true), x);
}

bool NaSolverInterface::is_poly_relevant(const Term_* p) const {
  for (const Term_* s : get_elements(p, false)) {
    if (!is_product(s)) continue;
    const Term_* c = s;
    if (term_manager->is_number(s->get_child(0)->get_symbol(), nullptr)) {
      c = s->get_child(1);
    } else if (term_manager->is_number(s->get_child(1)->get_symbol(), nullptr)) {
      c = s->get_child(0);
    }
    if (is_product(c) && monomials.find(c) == monomials.end()) return false;
  }
  return true;
}

}  // namespace zelk
