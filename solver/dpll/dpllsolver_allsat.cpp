// All-SAT enumeration: the search goes on past every model, reporting it and
// blocking it with a clause, until the clauses become contradictory.
#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"

namespace zelk {

using namespace dpll;

int DpllSolver::allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important) {
  return allsat(hook, important, std::vector<Lit>());
}

// Returns the number of models once the search ends with the clauses contradictory, and -2 when
// solve itself answers satisfiable or there are no variables at all. An empty list of important
// variables means every variable that has a term.
int DpllSolver::allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important,
                       const std::vector<Lit>& assumptions) {
  // The destructor runs on every exit, also when a hook that answers false makes the search throw,
  // so a later plain solve does not start in enumeration mode.
  struct Reset {
    DpllSolver* s;
    ~Reset() {
      s->allsat_models_ = 0;
      s->allsat_active_ = false;
      s->allsat_hook_ = nullptr;
    }
  } reset{this};
  allsat_important_ = important;
  allsat_hook_ = hook;
  allsat_active_ = true;
  allsat_models_ = 0;
  if (num_vars() == 0) {
    allsat_important_.clear();
    return -2;
  }
  if (preprocessor_ != nullptr) {
    // Every model must show the important variables, and the blocking
    // clauses over them are no occurrences the preprocessor knows: they
    // stay out of elimination from now on, and an eliminated one comes
    // back first.
    auto keep = [this](int v) {
      if (v >= num_vars()) return;
      preprocessor_->set_frozen(v, true);
      if (preprocessor_->has_been_eliminated(v)) preprocessor_->request_restore(v);
    };
    if (important.empty()) {
      for (int v = 0; v < num_vars(); ++v)
        if (var_term(v) != nullptr) keep(v);
    } else {
      for (int v : important) keep(v);
    }
  }
  bool sat = assumptions.empty() ? solve() : solve(assumptions);
  int count = allsat_models_;
  allsat_important_.clear();
  return sat ? -2 : count;
}

// Treats the current model as a conflict: builds a clause that is false under it and passes it to
// backjump_and_learn. The answer false means no further model can exist.
bool DpllSolver::allsat_backjump_and_learn() {
  ++allsat_models_;
  std::vector<Lit> block;
  auto collect = [&](int v) {
    if (v >= num_vars() || var_term(v) == nullptr || assigns_[v].is_undef()) return;
    // The sign is set for a true variable, so each literal is false in the model: x true and y
    // false give the clause ~x or y.
    block.push_back(mk_lit(v, assigns_[v] == l_True));
  };
  if (allsat_important_.empty()) {
    for (int v = 0; v < num_vars(); ++v) collect(v);
  } else {
    for (int v : allsat_important_) collect(v);
  }
  if (config_->allsat_minimize_model) {
    model_.assign(assigns_.begin(), assigns_.end());
    std::size_t before = block.size();
    const int nbt = num_backtrack_points();
    std::size_t j = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
      Lit l = block[i];
      int v = dpll::var(l);
      if (vardata_[v].level <= nbt) {
        block[j++] = l;
        continue;
      }
      lbool saved = model_[v];
      // Cleared variables stay cleared for later tests. With a and b true and the clause a or b,
      // clearing a leaves b true, so ~a is dropped; clearing b then leaves nothing true, so ~b is
      // kept.
      model_[v] = l_Undef;
      const std::vector<CRef>* occ =
          ghost_filter_ != nullptr ? ghost_filter_->get_clauses_of(neg(l)) : nullptr;
      bool needed = false;
      if (occ != nullptr) {
        for (CRef cr : *occ) {
          bool some_true = false;
          for (Lit q : (*arena_)[cr]) {
            lbool qv = model_[dpll::var(q)];
            if (!qv.is_undef() && (qv ^ dpll::sign(q)) == l_True) {
              some_true = true;
              break;
            }
          }
          if (!some_true) {
            needed = true;
            break;
          }
        }
      }
      if (needed) {
        model_[v] = saved;
        block[j++] = l;
      }
    }
    block.resize(j);
    if (logs(4))
      log(4) << "allsat minimization, orig: " << before << ", now: " << block.size() << endlog;
  }
  if (allsat_hook_ != nullptr) {
    allsat_model_lits_.clear();
    // The block holds negated literals, so the sign is flipped back: the flag is false for an atom
    // that is true in the model.
    for (Lit l : block) allsat_model_lits_.emplace_back(var_term(dpll::var(l)), !dpll::sign(l));
    if (!(*allsat_hook_)(allsat_model_lits_))
      throw interrupted("AllSat hook returned false, aborting");
  }
  // The negation of the innermost backtrack point ties the blocking clause to that point, so it
  // leaves with the matching pop.
  if (!bt_lits_.empty()) block.push_back(neg(bt_lits_.back()));
  // A model found under assumptions is blocked only while they hold.
  if (!assumptions_.empty()) {
    // The marks keep an assumption whose variable is already in the block from being added twice.
    // They are shared with conflict analysis, which expects them zero, hence the second loop.
    for (Lit l : block) seen_[dpll::var(l)] = 1;
    for (Lit a : assumptions_) {
      if (seen_[dpll::var(a)]) continue;
      seen_[dpll::var(a)] = 1;
      block.push_back(neg(a));
    }
    for (Lit l : block) seen_[dpll::var(l)] = 0;
  }
  if (block.empty()) return false;
  sort_theory_clause(block);
  CRef c = make_clause(block, true, false);
  if (!config_->allsat_allow_duplicates) {
    // backjump_and_learn releases one reference, so the clause list needs its own. With duplicates
    // allowed the clause serves only as this one conflict.
    arena_->keep(c);
    clauses_.push_back(c);
    if (proof_logging_) store_hyp_proof(c);
    attach_clause(c);
    if (config_->allsat_minimize_model && ghost_filter_ != nullptr) ghost_filter_->tell_clause(c);
  }
  return backjump_and_learn(c);
}

}  // namespace zelk
