#pragma once
// The transcendental part of the non-linear solver: exp, sin and π.
//
// exp(x), sin(x) and π are variables of the linear solver. Every check
// compares their model values with exact enclosures of the true values at
// the model's arguments; a value outside its enclosure is refined by basic
// lemmas (signs, special values, monotonicity, the reduction of a sine's
// argument into one period) and then by tangent and secant lemmas at
// rational points near the model. Each term has its own enclosure
// precision, raised when refinement gets stuck. When a complete check finds
// no lemma, an auxiliary solver may prove that the current assignment holds
// for every value inside the enclosures (check_sat); otherwise precision
// grows, up to a cap at which the check gives up and the answer is unknown.
#include <chrono>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/na/approximators.hpp"
#include "solver/na/aux_environment.hpp"
#include "solver/na/axioms_provider.hpp"
#include "solver/na/trans_axioms.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class LaSolverInterface;
class Logger;
class TerminationTest;

namespace na {

// The refusal of every model query where exp, sin or pi take part (or log,
// asin and powers, defined through them): their values at rational points
// are irrational, and no rational model satisfies them.
inline constexpr const char* kTranscendentalModelRefusal =
    "unimplemented: model generation with transcendental functions";

class NtaSolver {
 public:
  struct TermInfo {
    bool direct_use = false;
    bool needs_increase = false;
    std::uint32_t precision = 1;
    std::int64_t refcount = 0;
    const Term_* shifted = nullptr;
  };

  // Outer refinement rounds of one complete check and the enclosure
  // precision at which refinement stops: past either the check gives up
  // (unknown) instead of refining forever.
  static constexpr unsigned kMaxCompleteRounds = 40;
  static constexpr std::uint32_t kMaxPrecision = 40;
  // Longest numerator or denominator (bits) of a model argument whose
  // enclosure is computed; past it the check gives up as well.
  static constexpr std::uint64_t kMaxArgumentBits = 2048;

  NtaSolver(Configuration::Theory::Na* options, TermManager* manager, Logger* logger,
            LaSolverInterface* la, ModelEvaluator* evaluator);
  NtaSolver(const NtaSolver&) = delete;
  NtaSolver& operator=(const NtaSolver&) = delete;

  void set_logger(Logger* l) { logger = l; }
  void set_termination_test(const TerminationTest* t) {
    termination_test = t;
    ps_approx.set_termination_test(t);
    exp_axioms.set_termination_test(t);
  }
  void set_aux_environment_factory(AuxEnvironmentFactory f) { aux_factory = f; }
  void set_axioms_filter(AxiomsFilter* f);
  bool needed() const { return options->nta_enabled && !terms.empty(); }
  void tell_atom(const Term_* atom);
  void retract_atom(const Term_* atom);
  // One refinement. False only when a complete check reached its cap
  // without lemmas or a proof of the assignment: the answer is unknown.
  bool check(bool complete, const std::vector<TheoryLit>& assumptions, LemmaSink& lemmas,
             ProofSink* proofs);
  Stats get_stats() const;

  bool update_relevant(const Term_* atom, bool add);
  QPair get_cur_bounds(const Term_* t, std::uint32_t precision);
  bool has_shift_vars(const Term_* t) const;
  // A log, pow or asin application. Preprocessing has defined it by
  // constraints over exp, sin and products, which reach the checks as
  // literals of their own; an auxiliary solver takes it as a variable, as
  // the linear abstraction does, or it would define it a second time.
  bool is_encoded(const Term_* t) const;
  const Term_* make_sin(const Term_* t);
  bool check_sat(const std::vector<TheoryLit>& assumptions);
  // Whether the assignment G holds for every value in the enclosures, with
  // witnesses for free transcendental terms when `witnesses` is set;
  // `used_witnesses` tells whether any was used.
  bool prove_assignment(const Term_* G, const Configuration& config, bool witnesses,
                        bool& used_witnesses);
  // An interval (lo, hi) around ln c, c > 0 and c ≠ 1, proven by
  // enclosures of exp at its ends.
  bool enclose_log(const QNumber& c, QPair& out);
  // An open interval inside (−π/2, π/2) around asin c, proven by
  // enclosures of sin at its ends; false for |c| ≥ 1 or when not proven.
  bool enclose_asin(const QNumber& c, QPair& out);
  // An open interval around a root of sin x = c inside (−π, π), the one of
  // asin c and ±π − asin c nearer to `near`, with sin − c of opposite signs
  // at its ends, proven by enclosures; false for |c| ≥ 1 or when not proven.
  bool enclose_sin_root(const QNumber& c, const QNumber& near, QPair& out);
  const hsh::HashMap<const Term_*, TermInfo>& get_terms() const { return terms; }
  const Symbol* get_shift_symbol() const { return shift_symbol; }
  const Term_* get_pi() const { return pi; }

 private:
  std::uint64_t get_lemmas(bool basic, const Term_* t, TermInfo& info, const QPair& bounds,
                           LemmaSink& lemmas, ProofSink* proofs);
  std::uint64_t get_basic_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                 ProofSink* proofs);
  std::uint64_t get_tangent_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                   ProofSink* proofs);
  std::uint64_t get_secant_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                  ProofSink* proofs);
  enum class SinePoint { kUsable, kSkip, kStop };
  SinePoint sine_point(const QNumber& p, int b, QPair& pib);
  void increase_precision(bool all);
  void reset_precision();
  bool is_exp(const Term_* t) const { return t->get_symbol() == exp_symbol; }
  bool is_sin(const Term_* t) const { return t->get_symbol() == sin_symbol; }
  bool is_shift(const Term_* t) const { return t->get_symbol() == shift_symbol; }
  bool value(const Term_* t, QNumber& out) { return evaluator->get_model(t, out); }
  // The entries in increasing term id: every walk over the terms that
  // reaches an output goes in this order.
  std::vector<std::pair<const Term_*, TermInfo*>> ordered_terms();
  // The points tried for a tangent or secant around the model value p0:
  // continued-fraction convergents of growing order, then p0 itself.
  std::vector<std::pair<QNumber, int>> attempts(const QNumber& p0);
  Logger* log(int level);

  Configuration::Theory::Na* options;
  TermManager* manager;
  Logger* logger;
  LaSolverInterface* la;
  ModelEvaluator* evaluator;
  const TerminationTest* termination_test = nullptr;
  AuxEnvironmentFactory aux_factory = nullptr;
  const Symbol* exp_symbol;
  const Symbol* sin_symbol;
  const Symbol* shift_symbol;
  const Term_* pi;
  hsh::HashMap<const Term_*, TermInfo> terms;
  RationalApproximator rat_approx;
  PowerSeriesApproximator ps_approx;
  ExpAxioms exp_axioms;
  SinAxioms sin_axioms;
  PiAxioms pi_axioms;
  hsh::HashMap<const Term_*, std::set<QNumber>> secant_points;
  // update_relevant's walk, reused: its stack, its visit marks by term
  // identifier and the identifiers marked.
  std::vector<std::pair<const Term_*, bool>> relevant_stack;
  std::vector<bool> relevant_seen;
  std::vector<std::size_t> relevant_seen_ids;
  // Terms the walks of told atoms met: the termination test is polled once
  // per kRelevantPollSteps of them, since atoms over a long chain of writes
  // or a long sum make every walk long.
  std::uint64_t relevant_steps = 0;
  static constexpr std::uint64_t kRelevantPollSteps = 4096;

 public:
  std::uint64_t num_axiom_checks = 0;
  std::uint64_t num_sat_checks = 0;
  // Longest numerator and denominator (bits) of an enclosure end compared
  // with a model value, over all checks.
  std::uint64_t max_numerator_bits = 0;
  std::uint64_t max_denominator_bits = 0;
  double axiom_check_time = 0;
  double sat_check_time = 0;
};

}  // namespace na
}  // namespace zelk
