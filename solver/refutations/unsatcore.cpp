#include "solver/refutations/unsatcore.hpp"

#include <algorithm>

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

constexpr const char* kNoProofText = "no unsatisfiability proof, impossible to compute unsat core";
constexpr const char* kIncompleteProofText =
    "incomplete unsatisfiability proof, impossible to compute unsat core";
constexpr const char* kExtractorText = "failure in computing unsat core with external extractor";

}  // namespace

BooleanUnsatCoreExtractor::~BooleanUnsatCoreExtractor() = default;

UnsatCoreStore::UnsatCoreStore(DpllSolver* solver)
    : solver_(solver),
      labels_(solver->get_config().config->unsat_core_generation == 3),
      // Lemma lifting wants every clause a formula made, also those the
      // engine keeps no clause for (a unit it only enqueues, say): the
      // extractor's problem must stand on its own.
      keep_all_clauses_(solver->get_config().config->unsat_core_generation == 2) {}

const Term_* UnsatCoreStore::add_formula(const Term_* f) {
  TermManager* tm = solver_->get_term_manager();
  formulas_.push_back(f);
  if (!computed_ && f->get_symbol() == tm->false_symbol) set_trivial_unsat_core();
  if (!labels_) return f;
  const Term_* label = create_label();
  int v = -1;
  solver_->make_proxy(label, v);
  labels_list_.push_back(dpll::mk_lit(v, true));
  label_vars_.insert(v);
  return tm->make_or(tm->make_not(label), f);
}

const Term_* UnsatCoreStore::create_label() {
  // The number is a position, backtrack entries included: after a pop the
  // same positions give the same names, hence the same constants. Labels
  // start with a full stop, which no user declaration may take, so a user
  // symbol of the same name can never stand in for a label.
  TermManager* tm = solver_->get_term_manager();
  const std::string name = ".{uclbl}" + std::to_string(labels_list_.size());
  return tm->make_constant(declare_internal_symbol(tm, name, tm->bool_type));
}

bool UnsatCoreStore::get_assumptions(std::vector<dpll::Lit>& assumptions) const {
  if (!labels_) return false;
  for (dpll::Lit l : labels_list_) {
    if (l != dpll::lit_Undef) assumptions.push_back(dpll::neg(l));
  }
  return true;
}

bool UnsatCoreStore::is_label_var(int var) const {
  return label_vars_.find(var) != label_vars_.end();
}

void UnsatCoreStore::push_backtrack_point() {
  formulas_.push_back(nullptr);
  if (labels_) labels_list_.push_back(dpll::lit_Undef);
}

void UnsatCoreStore::clear_core() {
  computed_ = false;
  core_.clear();
}

void UnsatCoreStore::pop_backtrack_point() {
  if (trivial_index_ == -1) clear_core();
  while (!formulas_.empty()) {
    const bool marker = formulas_.back() == nullptr;
    const std::size_t pos = formulas_.size() - 1;
    if (!marker) {
      // The formula's clauses are the tail of the clause list.
      while (!clauses_.empty() && clauses_.back().formula == pos) {
        const RecordedClause& c = clauses_.back();
        if (c.in_engine) {
          auto it = by_id_.find(c.id);
          if (it != by_id_.end() && it->second == clauses_.size() - 1) by_id_.erase(c.id);
        }
        clauses_.pop_back();
      }
      if (static_cast<std::int32_t>(pos) == trivial_index_) {
        trivial_index_ = -1;
        clear_core();
      }
    }
    formulas_.pop_back();
    if (labels_) {
      if (labels_list_.back() != dpll::lit_Undef) label_vars_.erase(dpll::var(labels_list_.back()));
      labels_list_.pop_back();
    }
    if (marker) return;
  }
}

void UnsatCoreStore::set_trivial_unsat_core() {
  if (trivial_index_ != -1) return;
  // With no formula recorded there is nothing to blame: no trivial core.
  for (std::size_t i = formulas_.size(); i-- > 0;) {
    if (formulas_[i] == nullptr) continue;
    trivial_index_ = static_cast<std::int32_t>(i);
    core_.assign(1, formulas_[i]);
    computed_ = true;
    return;
  }
}

void UnsatCoreStore::forget_core() {
  if (trivial_index_ == -1) clear_core();
}

void UnsatCoreStore::add_clause(const std::vector<dpll::Lit>& lits, dpll::CRef made) {
  if (labels_) return;
  // A clause made outside an assertion, while the latest entry is a
  // backtrack point or nothing is recorded, belongs to no formula: it is
  // dropped rather than charged to a formula that did not make it.
  if (formulas_.empty() || formulas_.back() == nullptr || lits.empty()) return;
  if (made == dpll::CRef_Undef && !keep_all_clauses_) return;
  RecordedClause rc;
  rc.in_engine = made != dpll::CRef_Undef;
  rc.id = rc.in_engine ? solver_->arena()[made].id() : 0;
  rc.formula = static_cast<std::uint32_t>(formulas_.size() - 1);
  rc.lits = lits;
  clauses_.push_back(std::move(rc));
  if (clauses_.back().in_engine) by_id_[clauses_.back().id] = clauses_.size() - 1;
}

UnsatCoreStore::const_iterator UnsatCoreStore::begin() {
  if (!computed_) compute();
  return core_.begin();
}

UnsatCoreStore::const_iterator UnsatCoreStore::end() {
  if (!computed_) compute();
  return core_.end();
}

void UnsatCoreStore::compute() {
  // The flag is set only once a road succeeded: a failed computation leaves
  // the store as it was, so the next request tries again and fails again
  // rather than answering an empty core.
  std::vector<std::uint8_t> in_core(formulas_.size(), 0);
  if (labels_) {
    compute_from_labels(in_core);
  } else if (extractor_ != nullptr) {
    compute_external(in_core);
  } else {
    compute_from_proof(in_core);
  }
  core_.clear();
  for (std::size_t i = 0; i < formulas_.size(); ++i) {
    if (in_core[i] != 0 && formulas_[i] != nullptr) core_.push_back(formulas_[i]);
  }
  computed_ = true;
}

void UnsatCoreStore::compute_from_labels(std::vector<std::uint8_t>& in_core) {
  hsh::HashSet<dpll::Lit> conflict;
  for (dpll::Lit l : solver_->get_conflict()) conflict.insert(l);
  for (std::size_t i = 0; i < labels_list_.size(); ++i) {
    dpll::Lit l = labels_list_[i];
    if (l != dpll::lit_Undef && conflict.find(l) != conflict.end()) in_core[i] = 1;
  }
}

void UnsatCoreStore::compute_from_proof(std::vector<std::uint8_t>& in_core) {
  proof::Proof* root = solver_->get_unsat_proof();
  if (root == nullptr) throw error(kNoProofText);
  CNFUnsatCoreStore collector(root);
  for (std::int32_t id : collector.clause_ids()) {
    // Clauses of assumptions and backtrack points are no formula's.
    auto it = by_id_.find(id);
    if (it != by_id_.end()) in_core[clauses_[it->second].formula] = 1;
  }
}

bool UnsatCoreStore::dimacs_clause_less(const RecordedClause* a, const RecordedClause* b) {
  if (a->id != b->id) return a->id < b->id;
  if (a->id != 0) return false;
  if (a->lits.size() != b->lits.size()) return a->lits.size() < b->lits.size();
  return std::lexicographical_compare(a->lits.begin(), a->lits.end(), b->lits.begin(),
                                      b->lits.end());
}

void UnsatCoreStore::clause_to_dimacs(const dpll::Lit* lits, std::size_t n,
                                      const hsh::HashSet<int>& skip, std::vector<int>& out) {
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int v = dpll::var(lits[i]);
    if (skip.find(v) != skip.end()) continue;
    out.push_back(dpll::sign(lits[i]) ? -(v + 1) : v + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void UnsatCoreStore::compute_external(std::vector<std::uint8_t>& in_core) {
  hsh::HashSet<int> backtrack_vars;
  std::vector<int> points;
  solver_->get_backtrack_points(points);
  for (int v : points) backtrack_vars.insert(v);

  std::vector<const RecordedClause*> input;
  input.reserve(clauses_.size());
  for (const RecordedClause& c : clauses_) input.push_back(&c);
  // Stable: clauses the order does not tell apart keep their recording order.
  std::stable_sort(input.begin(), input.end(), dimacs_clause_less);

  std::vector<std::vector<int>> clauses;
  std::vector<int> groups;
  // Entry k is the formula position of group k; entry 0 is no formula.
  std::vector<std::uint32_t> group_formula{0};
  hsh::HashMap<std::uint32_t, int> group_of;
  clauses.reserve(input.size());
  groups.reserve(input.size());
  for (const RecordedClause* c : input) {
    clauses.emplace_back();
    clause_to_dimacs(c->lits.data(), c->lits.size(), backtrack_vars, clauses.back());
    auto [it, fresh] = group_of.insert({c->formula, static_cast<int>(group_formula.size())});
    if (fresh) group_formula.push_back(c->formula);
    groups.push_back(it->second);
  }
  // The clauses of the theories' own encodings (an eager bit-blaster's)
  // and the theory lemmas belong to no formula: group 0. Without the
  // encodings the atoms of bit-vector formulas would be free letters.
  for (const std::vector<dpll::Lit>& c : solver_->stored_encoding_clauses()) {
    clauses.emplace_back();
    clause_to_dimacs(c.data(), c.size(), backtrack_vars, clauses.back());
    groups.push_back(0);
  }
  const dpll::ClauseArena& arena = solver_->arena();
  for (dpll::CRef r : solver_->stored_theory_lemmas()) {
    const dpll::Clause& c = arena[r];
    clauses.emplace_back();
    clause_to_dimacs(c.begin(), c.size(), backtrack_vars, clauses.back());
    groups.push_back(0);
  }

  // An answer under assumptions rests on them as much as on the clauses:
  // without their unit clauses the Boolean problem could be satisfiable,
  // and no extractor would find a core. The final conflict holds their
  // negations.
  for (dpll::Lit l : solver_->get_conflict()) {
    const dpll::Lit assumed = dpll::neg(l);
    clauses.emplace_back();
    clause_to_dimacs(&assumed, 1, backtrack_vars, clauses.back());
    if (clauses.back().empty()) {
      clauses.pop_back();
      continue;
    }
    groups.push_back(0);
  }
  std::vector<int> core;
  if (!(*extractor_)(clauses, groups, core)) throw error(kExtractorText);
  // Group 0 names no formula and is simply not in the core (an extractor
  // that hands every clause's group back names it for each lemma). Any
  // other group that is not a formula's is the extractor's failure: it
  // would reach no formula, or read past the groups.
  const int num_groups = static_cast<int>(group_formula.size()) - 1;
  for (int g : core) {
    if (g < 0 || g > num_groups) throw error(kExtractorText);
  }
  for (int g : core) {
    if (g != 0) in_core[group_formula[static_cast<std::size_t>(g)]] = 1;
  }
}

// ---- The clause collector ------------------------------------------------------

CNFUnsatCoreStore::CNFUnsatCoreStore(proof::Proof* root) : root_(root) { root_->keep(); }

CNFUnsatCoreStore::~CNFUnsatCoreStore() { root_->release(); }

const std::vector<std::int32_t>& CNFUnsatCoreStore::clause_ids() {
  if (!computed_) compute();
  return ids_;
}

void CNFUnsatCoreStore::compute() {
  hsh::HashSet<const proof::Proof*> visited;
  std::vector<const proof::Proof*> stack{root_};
  while (!stack.empty()) {
    const proof::Proof* p = stack.back();
    stack.pop_back();
    if (p == nullptr) throw UnsatCoreStore::error(kIncompleteProofText);
    if (!visited.insert(p).second) continue;
    if (auto* chain = dynamic_cast<const dpll::proof::BooleanResolutionChain*>(p)) {
      stack.push_back(chain->start());
      for (const auto& step : chain->steps()) stack.push_back(step.second);
    } else if (auto* hyp = dynamic_cast<const dpll::proof::ClauseHyp*>(p)) {
      ids_.push_back(hyp->clause().id());
    }
    // Theory lemmas rest on the theory, not on the formulas' clauses.
  }
  computed_ = true;
}

}  // namespace zelk
