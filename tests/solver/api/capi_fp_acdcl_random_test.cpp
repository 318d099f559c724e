// Floating point decided by interval search (mode 2) end to end through the
// C interface: seeded random problems over Float16 and Float32, built from
// the operators the interval propagation narrows, answer as the
// bit-blasting mode does under every generalisation setting, every model
// makes every assertion true, and every interval refutation behind an unsat
// answer re-derives the empty clause.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/dpll/dpllproof.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/proofs/theory_combination_chain.hpp"

namespace capi_fp_acdcl_random_tests {

using Options = std::vector<std::pair<const char*, const char*>>;

zelk_term constant_of(zelk_env env, const std::string& name, zelk_type t) {
  return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), t));
}

// Random conjunctions over three variables and one rounding-mode variable
// of one format; the draws depend only on the seed.
class IntervalProblemGenerator {
 public:
  // The handle is only stored, so the environment must outlive the generator and every term it
  // returns. Here `ew` counts exponent bits and `mw` the stored fraction bits without the hidden
  // one, so Float32 is 8 and 23, where SMT-LIB writes 8 and 24.
  IntervalProblemGenerator(zelk_env env, unsigned seed, size_t ew, size_t mw)
      : env_(env), rng_(seed) {
    zelk_type f = zelk_get_fp_type(env, ew, mw);
    for (int i = 0; i < 3; ++i) xs_.push_back(constant_of(env, "x" + std::to_string(i), f));
    // Four fixed modes and one free variable: one draw in five leaves the rounding mode for the
    // solver to choose.
    rms_ = {zelk_make_fp_roundingmode_nearest_even(env), zelk_make_fp_roundingmode_zero(env),
            zelk_make_fp_roundingmode_plus_inf(env), zelk_make_fp_roundingmode_minus_inf(env),
            constant_of(env, "r", zelk_get_fp_roundingmode_type(env))};
    // Sign, exponent and fraction together: 5 + 10 + 1 = 16 bits. The shifts below work in 64
    // bits, so the format may not be wider than that.
    const size_t w = ew + mw + 1;
    const uint64_t one_exp = (uint64_t{1} << (ew - 1)) - 1;  // the bias
    const uint64_t sign = uint64_t{1} << (w - 1);
    const uint64_t inf = ((uint64_t{1} << ew) - 1) << mw;
    // Raw encodings in the layout sign, exponent, fraction. For Float16 the bias is 15, so 3 = 1.5
    // * 2 has exponent field 16 and the top fraction bit set: (16 << 10) | 512 = 16896. NaN is not
    // in the list; it can still arise from a variable or from an operation such as inf - inf.
    const uint64_t patterns[] = {0,
                                 sign,
                                 one_exp << mw,                       // 1
                                 (one_exp + 1) << mw,                 // 2
                                 sign | ((one_exp + 1) << mw),        // -2
                                 ((one_exp + 1) << mw) | (uint64_t{1} << (mw - 1)),  // 3
                                 (one_exp - 1) << mw,                 // 0.5
                                 1,                                   // least subnormal
                                 inf,
                                 sign | inf};
    for (uint64_t p : patterns) {
      zelk_term c = zelk_make_fp_bits_number(env, std::to_string(p).c_str(), ew, mw);
      consts_.push_back(c);
    }
  }

  // Gives two to four assertions, each negated with chance one in four. Calls continue one random
  // stream, so the problem of a later round can only be reproduced by drawing the earlier ones
  // first.
  std::vector<zelk_term> problem() {
    std::vector<zelk_term> out;
    const unsigned n = 2 + static_cast<unsigned>(rng_() % 3);
    for (unsigned i = 0; i < n; ++i) {
      zelk_term a = atom();
      const bool negate = rng_() % 4 == 0;
      out.push_back(negate ? zelk_make_not(env_, a) : a);
    }
    return out;
  }

 private:
  zelk_term rm() { return rms_[rng_() % rms_.size()]; }
  zelk_term leaf() {
    if (rng_() % 4 == 0) return consts_[rng_() % consts_.size()];
    return xs_[rng_() % xs_.size()];
  }
  // Two draws in seven stop early at a leaf; otherwise the depth falls by one, so a term of depth
  // 2 has at most four leaves.
  zelk_term term(int depth) {
    if (depth == 0) return leaf();
    const unsigned k = static_cast<unsigned>(rng_() % 7);
    if (k < 2) return leaf();
    // Draws are separate statements because the order in which function arguments are evaluated is
    // unspecified: nested calls could give other problems under another compiler. The mode is
    // drawn for negation too, which ignores it; skipping that draw would shift all later ones.
    const zelk_term r = rm();
    const zelk_term a = term(depth - 1);
    if (k == 6) return zelk_make_fp_neg(env_, a);
    const zelk_term b = term(depth - 1);
    switch (k) {
      case 2: return zelk_make_fp_plus(env_, r, a, b);
      case 3: return zelk_make_fp_times(env_, r, a, b);
      case 4: return zelk_make_fp_div(env_, r, a, b);
      default: return zelk_make_fp_minus(env_, r, a, b);
    }
  }
  zelk_term atom() {
    const unsigned k = static_cast<unsigned>(rng_() % 9);
    const zelk_term a = term(2);
    switch (k) {
      case 0: return zelk_make_fp_isnan(env_, a);
      case 1: return zelk_make_fp_isinf(env_, a);
      case 2: return zelk_make_fp_iszero(env_, a);
      case 3: return zelk_make_fp_issubnormal(env_, a);
      case 4: return zelk_make_fp_isnormal(env_, a);
      default: break;
    }
    // Reached only by the comparisons; the right side is shallower to keep the problems small.
    const zelk_term b = term(1);
    switch (k) {
      case 5: return zelk_make_fp_lt(env_, a, b);
      case 6: return zelk_make_fp_leq(env_, a, b);
      // IEEE equality, under which NaN differs from itself and the two zeros are equal. The
      // default case is identity of values, where both are the other way round.
      case 7: return zelk_make_fp_equal(env_, a, b);
      default: return zelk_make_equal(env_, a, b);
    }
  }

  zelk_env env_;
  std::mt19937 rng_;
  std::vector<zelk_term> xs_, rms_, consts_;
};

// The new environment can assert terms built in `base`, so one generated problem serves several
// option sets without being rebuilt. The caller destroys the result.
zelk_env shared_env(zelk_env base, const Options& options) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  for (auto [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << name;
  zelk_env e = zelk_create_shared_env(cfg, base);
  zelk_destroy_config(cfg);
  return e;
}

zelk_result solve(zelk_env e, const std::vector<zelk_term>& fs) {
  for (zelk_term f : fs) EXPECT_EQ(zelk_assert_formula(e, f), 0) << zelk_last_error_message(e);
  return zelk_solve(e);
}

// Re-derives, by resolution, every interval refutation that the last
// unsat answer of `e` rests on; a failed one adds its report to `failures`.
// Answers the number of refutations checked.
int rederive_interval_refutations(zelk_env e, std::string& failures) {
  // Without a solver or a proof the stack stays empty and the answer is 0, so a caller has to
  // check the count as well as `failures`.
  zelk::DpllSolver* dpll = zelk::capi::env_record(e)->environment->get_dpll();
  zelk::proof::Proof* root = dpll != nullptr ? dpll->get_unsat_proof() : nullptr;
  std::vector<zelk::proof::Proof*> stack;
  if (root != nullptr) stack.push_back(root);
  std::set<zelk::proof::Proof*> seen;
  int checked = 0;
  while (!stack.empty()) {
    zelk::proof::Proof* p = stack.back();
    stack.pop_back();
    // Children are pushed unchecked, so null is filtered here. Subproofs can be shared between
    // parents, and `seen` keeps each from being expanded again.
    if (p == nullptr || !seen.insert(p).second) continue;
    namespace dp = zelk::dpll::proof;
    if (auto* chain = dynamic_cast<dp::BooleanResolutionChain*>(p)) {
      stack.push_back(chain->start());
      for (const auto& step : chain->steps()) stack.push_back(step.second);
    } else if (auto* lemma = dynamic_cast<dp::TheoryLemma*>(p)) {
      stack.push_back(lemma->theory_proof());
    } else if (auto* tp = dynamic_cast<dp::TheoryProof*>(p)) {
      stack.push_back(tp->inner());
    } else if (auto* combined = dynamic_cast<zelk::proof::TheoryCombinationChain*>(p)) {
      stack.push_back(combined->first());
      for (const auto& link : combined->chain()) stack.push_back(link.second);
    } else if (auto* ip = dynamic_cast<zelk::fp::FpIntervalProof*>(p)) {
      const zelk::fp::FpIntervalProof* refutation = ip;
      // Unwrapped before the filter below, so that a lemma inside a symbolic-rounding wrapper is
      // skipped as well.
      if (auto* sr = dynamic_cast<zelk::fp::FpIntervalSymbolicRounding*>(ip)) refutation = sr->proof;
      // Rounding-mode case splits and equality conflicts are no interval
      // refutations.
      if (dynamic_cast<const zelk::fp::FpRoundingLemma*>(refutation) != nullptr ||
          dynamic_cast<const zelk::fp::FpRoundingEqProof*>(refutation) != nullptr)
        continue;
      std::ostringstream report;
      if (!zelk::fp::FpIntervalProofManager::debug_check_unsat_proof(refutation, nullptr, report))
        failures += report.str();
      ++checked;
    }
  }
  return checked;
}

// The search polls at decisions, propagated bounds, explained conflict
// steps and generalisation attempts: the budget bounds all of that work.
struct PollBudget {
  int left = 40000;
};

// Polls 1 to 40000 answer 0 and the next one answers 1. Counting polls instead of time keeps the
// outcome independent of the machine's speed.
int budget_spent(void* data) { return --static_cast<PollBudget*>(data)->left < 0 ? 1 : 0; }

TEST(CapiFpAcdclTest, RandomProblemsAnswerAsBitBlasting) {
  struct Format {
    size_t e, m;
  };
  // Without conflict analysis (level 0) the search only negates its
  // decisions, which over these formats can take exponentially long.
  const char* levels[] = {"1", "2", "3"};
  for (const Format fmt : {Format{5, 10}, Format{8, 23}}) {
    // Holds the shared terms and is never solved itself; it outlives the environments made from it
    // in this iteration.
    capi_test::OptionsEnv base(Options{{"theory.fp.mode", "1"}});
    IntervalProblemGenerator gen(base.env, 7u + static_cast<unsigned>(fmt.e), fmt.e, fmt.m);
    int sat = 0;
    int unsat = 0;
    int stopped = 0;
    int rederived = 0;
    for (int round = 0; round < 5; ++round) {
      const std::vector<zelk_term> fs = gen.problem();
      zelk_env reference = shared_env(base.env, {{"theory.fp.mode", "1"}});
      const zelk_result expected = solve(reference, fs);
      zelk_destroy_env(reference);
      // Must precede the tally, which would count an unknown as unsat.
      ASSERT_NE(expected, ZELK_UNKNOWN);
      (expected == ZELK_SAT ? sat : unsat)++;
      // Six runs cover each level with each fairness setting: i = 4 gives level "2" with "false".
      for (int i = 0; i < 6; ++i) {
        const char* level = levels[i % 3];
        const char* fair = i < 3 ? "true" : "false";
        zelk_env e = shared_env(base.env, {{"theory.fp.mode", "2"},
                                           {"theory.fp.acdcl_conflict_generalization", level},
                                           {"theory.fp.acdcl_generalization_fair", fair},
                                           {"proof_generation", "true"}});
        // A search that outgrows its budget of polls is stopped; every
        // answer it does give must agree.
        PollBudget budget;
        // The environment keeps a pointer to this run's budget, so it is destroyed on both paths
        // before the budget leaves scope.
        zelk_set_termination_test(e, budget_spent, &budget);
        const zelk_result r = solve(e, fs);
        // Only a stop by the budget is excused. An unknown for another reason falls through and
        // fails the comparison with `expected`.
        if (r == ZELK_UNKNOWN &&
            std::string(zelk_last_error_message(e)) == "user-requested termination") {
          ++stopped;
          zelk_destroy_env(e);
          continue;
        }
        EXPECT_EQ(r, expected) << "format " << fmt.e << " round " << round << " level " << level
                               << " fair " << fair << " " << zelk_last_error_message(e);
        if (r == ZELK_SAT) capi_test::expect_model_satisfies(e, fs);
        if (r == ZELK_UNSAT) {
          std::string failures;
          // The proof belongs to the environment's solver, so it is walked before the environment
          // is destroyed.
          rederived += rederive_interval_refutations(e, failures);
          EXPECT_EQ(failures, "") << "format " << fmt.e << " round " << round << " level "
                                  << level << " fair " << fair;
        }
        zelk_destroy_env(e);
      }
    }
    // Guards against a vacuous pass: each format has to produce both answers.
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
    // Integer division: at most 7 of the 30 runs may be stopped.
    EXPECT_LE(stopped, 5 * 6 / 4) << "format " << fmt.e;
    // Summed over the format, since a single unsat proof may hold only the lemmas that the walk
    // skips.
    EXPECT_GT(rederived, 0) << "format " << fmt.e;
  }
}

}  // namespace capi_fp_acdcl_random_tests
