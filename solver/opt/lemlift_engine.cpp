#include "solver/opt/lemlift_engine.hpp"

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/maxsat_interface.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/opt/maxsat_clause_sink.hpp"
#include "solver/opt/pb_manager.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

// ---- Numbering ------------------------------------------------------------------

int MaxSatNumbering::number(const DpllSolver& dpll, int var) {
  const Term_* t = dpll.var_term(var);
  int* n = nullptr;
  if (t != nullptr) {
    auto [it, fresh] = named_.try_emplace(t->get_id(), 0);
    if (fresh) named_terms_.push_back(t);
    n = &it->second;
  } else if (dpll.is_backtrack_var(var)) {
    std::vector<int> open;
    dpll.get_backtrack_points(open);
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < open.size(); ++k) {
      if (open[k] != var) continue;
      key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(var)) << 32 |
            static_cast<std::uint32_t>(dpll.backtrack_point_clause_id(static_cast<int>(k)));
    }
    n = &points_.try_emplace(key, 0).first->second;
  } else {
    n = &unnamed_.try_emplace(var, 0).first->second;
  }
  if (*n == 0) *n = next_++;
  return *n;
}

int* MaxSatNumbering::clause(const DpllSolver& dpll, const dpll::Lit* begin,
                             const dpll::Lit* end) {
  buffer_.clear();
  for (const dpll::Lit* p = begin; p != end; ++p) {
    const int n = number(dpll, dpll::var(*p));
    buffer_.push_back(dpll::sign(*p) ? -n : n);
  }
  buffer_.push_back(0);
  return buffer_.data();
}

void MaxSatNumbering::clear() {
  named_.clear();
  named_terms_.clear();
  forget_engine();
  next_ = 1;
}

// ---- Engine ---------------------------------------------------------------------

namespace {

const char* const kLongWeights =
    "external maxsat engine requires weights that can be represented with a long variable.";
// The MaxSAT engine keeps proposing an assignment the search refutes, even
// after every clause was sent again: its answers (optimum and values) do
// not fit the clauses it was given.
const char* const kNoProgress =
    "external maxsat engine made no progress: the search refutes its assignment again after "
    "every clause was sent once more";

}  // namespace

// However the engine is left (an answer, an error, a termination), the
// backtrack points it opened are gone; when it is left by an exception the
// lifted-clause count starts again.
class LemLiftEngine::Scope {
 public:
  explicit Scope(LemLiftEngine* engine)
      : engine_(engine), depth_(engine->context_->opt_num_backtrack_points()) {}
  ~Scope() {
    OptContext* c = engine_->context_;
    try {
      if (armed_) engine_->reset();
      while (c->opt_num_backtrack_points() > depth_) c->opt_pop_backtrack_point();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
    engine_->numbering_.forget_unnamed();
  }
  void disarm() { armed_ = false; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  LemLiftEngine* engine_;
  int depth_;
  bool armed_ = true;
};

LemLiftEngine::LemLiftEngine(OptContext* context, PBManager* manager)
    : Engine(context), manager_(manager) {}

LemLiftEngine::~LemLiftEngine() = default;

void LemLiftEngine::reset() {
  forwarded_ = 0;
  // Resets rebuild the SAT engine.
  numbering_.forget_engine();
}

void LemLiftEngine::set_maxsat_interface(dpll::MaxSatInterface* maxsat) {
  maxsat_ = maxsat;
  forwarded_ = 0;
  numbering_.clear();
  sent_.clear();
  paid_ = QNumber(0);
}

std::unique_ptr<DpllClauseSink> LemLiftEngine::new_clause_sink(TermManager* tm, DpllSolver* dpll,
                                                               PolarityChecker* checker) {
  if (maxsat_ == nullptr) return nullptr;
  return std::make_unique<MaxSATDpllClauseSink>(tm, dpll, checker, maxsat_, &numbering_);
}

bool LemLiftEngine::should_handle(Range position) const {
  return context_->opt_config()->maxsmt_engine == 2 &&
         manager_->is_tracked_pseudo_boolean((*position)->get_objective()->get_term());
}

int LemLiftEngine::check(Range begin, Range end) {
  (void)end;
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  if (maxsat_ == nullptr) throw Exception("external maxsat engine not set", true);
  Scope scope(this);
  context_->opt_push_backtrack_point();
  const int status = do_lemma_lifting_search(begin);
  context_->opt_pop_backtrack_point();
  scope.disarm();
  return status;
}

int LemLiftEngine::do_lemma_lifting_search(Range position) {
  OptSearch* s = *position;
  goal_ = static_cast<int>(s->get_objective()->get_goal());
  bound_ = QNumber(0);
  s->search_start();
  QNumber cost(0);
  const int status = do_check_with_external_maxsat_solver(s->get_objective()->get_term(), &cost);
  if (status == 1) {
    if (goal_ == 0) {
      bound_ += cost;
    } else {
      bound_ -= cost;
    }
    s->candidate_optimum_store(tm_->make_number(bound_));
    s->search_step_sat(false);
    if (s->search_should_continue()) s->search_step_unsat();
  } else if (status == 0) {
    s->search_step_unsat();
  }
  return status;
}

int LemLiftEngine::do_check_with_external_maxsat_solver(const Term_* term, QNumber* cost) {
  return context_->opt_check_with_search([&](std::vector<dpll::Lit>& assumptions) {
    return do_check_with_external_maxsat_solver_search(term, cost, assumptions);
  });
}

QNumber LemLiftEngine::send_soft_clauses(const Term_* term, const std::vector<dpll::Lit>& held,
                                         std::vector<SoftLiteral>* soft,
                                         std::vector<bool>* preferred, std::vector<int>* points) {
  DpllSolver& dpll = *context_->opt_dpll();
  // Each soft literal, made one that should hold with a positive weight:
  // a negative weight is paid up front and counts when its clause holds;
  // maximising counts the satisfied clauses.
  std::map<int, QNumber> want;
  QNumber unseen(0);
  for (auto it = manager_->softclauses_begin(term); it != manager_->softclauses_end(term); ++it) {
    const Term_* l = it->first;
    QNumber w(0);
    if (!tm_->is_number(it->second->get_symbol(), &w)) w = QNumber(0);
    bool negated = false;
    if (w < QNumber(0)) {
      bound_ += w;
      w = QNumber(0) - w;
      negated = !negated;
    }
    if (goal_ == 1) {
      bound_ += w;
      negated = !negated;
    }
    if (!w.is_long()) throw Exception(kLongWeights, true);
    while (l->get_symbol() == tm_->not_symbol) {
      l = l->get_child(0);
      negated = !negated;
    }
    if (l == tm_->true_term || l == tm_->false_term) {
      if ((l == tm_->true_term) == negated) unseen += w;
      continue;
    }
    int v = -1;
    dpll.make_proxy(l, v);
    dpll.set_problem_var(v, true);
    const int n = numbering_.number(dpll, v);
    auto [slot, fresh] = want.try_emplace(n, QNumber(0));
    if (fresh) soft->push_back({v, n});
    // Wanting the variable false with weight w is paying w when it is true:
    // w up front, minus w when it is false.
    if (negated) {
      slot->second -= w;
      unseen += w;
    } else {
      slot->second += w;
    }
  }
  QNumber heavy(1);
  for (const auto& [n, r] : want) heavy += r < QNumber(0) ? QNumber(0) - r : r;
  std::vector<int> open;
  dpll.get_backtrack_points(open);
  for (int b : open) {
    const int n = numbering_.number(dpll, b);
    want[n] = heavy;
    points->push_back(n);
  }
  for (dpll::Lit l : held) {
    if (dpll::sign(l)) continue;
    const int n = numbering_.number(dpll, dpll::var(l));
    want[n] = heavy;
    points->push_back(n);
  }
  // The units to send: from what the MaxSAT engine holds to what is wanted
  // now (numbers no longer soft, closed points among them, go back to no
  // preference).
  std::vector<std::pair<int, QNumber>> units;
  std::map<int, QNumber> target = want;
  for (const auto& [n, r] : sent_) target.try_emplace(n, QNumber(0));
  for (const auto& [n, t] : target) {
    QNumber d = t;
    auto held = sent_.find(n);
    if (held != sent_.end()) d -= held->second;
    if (d == QNumber(0)) continue;
    if (!d.is_long()) throw Exception(kLongWeights, true);
    units.emplace_back(n, d);
  }
  for (const auto& [n, d] : units) {
    int lits[2] = {n, 0};
    if (d < QNumber(0)) {
      lits[0] = -n;
      const QNumber m = QNumber(0) - d;
      if (!m.is_long()) throw Exception(kLongWeights, true);
      maxsat_->add_soft_clause(lits, m.to_long());
      paid_ += m;
    } else {
      maxsat_->add_soft_clause(lits, d.to_long());
    }
    sent_[n] += d;
  }
  if (!paid_.is_long()) throw Exception(kLongWeights, true);
  std::vector<SoftLiteral> kept;
  for (const SoftLiteral& s : *soft) {
    const QNumber& r = want[s.number];
    if (r == QNumber(0)) continue;  // either value costs the same
    kept.push_back(s);
    preferred->push_back(QNumber(0) < r);
  }
  *soft = std::move(kept);
  return unseen;
}

void LemLiftEngine::lift_theory_clauses() {
  DpllSolver& dpll = *context_->opt_dpll();
  const std::vector<dpll::CRef>& list = dpll.stored_theory_lemmas();
  // A pop takes lemmas out of the list: what is left is sent again rather
  // than some of it never.
  if (forwarded_ > list.size()) forwarded_ = 0;
  for (; forwarded_ < list.size(); ++forwarded_) {
    const dpll::Clause& c = dpll.arena()[list[forwarded_]];
    maxsat_->add_hard_clause(numbering_.clause(dpll, c.begin(), c.end()), 1);
  }
}

void LemLiftEngine::share_learnt_clauses() {
  DpllSolver& dpll = *context_->opt_dpll();
  for (dpll::CRef r : dpll.learnt_clause_list()) {
    const dpll::Clause& c = dpll.arena()[r];
    maxsat_->add_hard_clause(numbering_.clause(dpll, c.begin(), c.end()), 0);
  }
}

int LemLiftEngine::do_check_with_external_maxsat_solver_search(
    const Term_* term, QNumber* cost, std::vector<dpll::Lit>& assumptions) {
  DpllSolver& dpll = *context_->opt_dpll();
  Logger& log = *context_->opt_logger();
  std::vector<SoftLiteral> soft;
  std::vector<bool> value;
  std::vector<int> points;
  const QNumber unseen = send_soft_clauses(term, assumptions, &soft, &value, &points);
  const std::size_t base = assumptions.size();
  *cost = unseen;
  int idle = 0;
  for (;;) {
    assumptions.resize(base);
    for (std::size_t i = 0; i < soft.size(); ++i) {
      assumptions.push_back(dpll::mk_lit(soft[i].var, !value[i]));
    }
    double start = get_cpu_time_sec();
    const bool sat = dpll.solve(assumptions);
    log("ENV") << loglevel(2) << "SMT call took " << get_cpu_time_sec() - start << " seconds .."
               << endlog;
    if (sat) return 1;
    lift_theory_clauses();
    if (context_->opt_config()->maxdpll.share_learnt_clauses) share_learnt_clauses();
    start = get_cpu_time_sec();
    const std::int64_t answer = maxsat_->solve();
    log("ENV") << loglevel(2) << "MaxSAT call took " << get_cpu_time_sec() - start
               << " seconds .." << endlog;
    bool closed = answer < 0;
    for (std::size_t i = 0; i < points.size() && !closed; ++i) {
      closed = maxsat_->get_model_value(points[i]) < 1;
    }
    if (closed) {
      log("ENV") << loglevel(2) << "No optimum exists .." << endlog;
      return 0;
    }
    *cost = QNumber(static_cast<long>(answer));
    *cost -= paid_;
    *cost += unseen;
    log("ENV") << loglevel(2) << "Found a model with weight: " << *cost << " .." << endlog;
    std::vector<bool> next(soft.size());
    for (std::size_t i = 0; i < soft.size(); ++i) {
      next[i] = maxsat_->get_model_value(soft[i].number) >= 1;
    }
    if (next != value) {
      idle = 0;
      value = std::move(next);
      continue;
    }
    // The search refuted this very proposal and the MaxSAT engine learnt
    // nothing from it (a clause it never got, or one that a backtrack point
    // weakens): everything is sent once more, and a second such round is
    // an unknown answer, not an endless loop.
    if (++idle == 2) {
      log("ENV") << loglevel(1) << "lemma lifting: no progress, giving up .." << endlog;
      context_->opt_note_unknown(kNoProgress);
      return -1;
    }
    forwarded_ = 0;
  }
}

}  // namespace zelk::opt
