// Certificates belong to the answer they are asked after. Each row is a
// sequence of calls on one environment; after every step the unsat core,
// the unsat assumptions and the interpolants of every A/B partition are
// asked for and checked against the last answer in fresh environments over
// the same terms:
//   - the unsat assumptions are assumptions of that check, unsatisfiable
//     together with the assertions it decided;
//   - the core names formulas it decided, as asserted, unsatisfiable
//     together with the unsat assumptions;
//   - A implies the interpolant, the interpolant contradicts B together
//     with the unsat assumptions, and it speaks only of symbols that A and
//     B with the unsat assumptions share.
// Where no unsatisfiable answer is in place (none yet, a satisfiable or
// unknown one, one a pop took back, one that rests on an enumeration's
// blocking clauses, or a decision that failed; one refused for its
// assumptions decides nothing), the core and the
// interpolants are refused with the header's message and the unsat
// assumptions are the empty array; after zelk_gc_env the certificates the
// collection took are refused with its message. A satisfiable answer has no
// proof either, whatever the checks behind it refuted. The plain rows run
// under every core road, with shallow backtrack points, and under every
// interpolation system; the optimising rows over the floating-point,
// bit-vector and arithmetic engines under every core road.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core_test_extractor.hpp"
#include "lintova.h"
#include "optilintova.h"
#include "solver/api/capi_internal.hpp"
#include "tests/solver/api/itp_test_util.hpp"

// Named, not anonymous: the unity build puts several test files in one unit.
namespace certificates_test {

using itp_test_util::itp_decide;
using itp_test_util::itp_symbols;

struct Step {
  enum Kind {
    ASSERT,  // the formula, in interpolation group `group`
    PUSH,
    POP,
    CHECK,     // zelk_solve
    ASSUME,    // zelk_solve_with_assumptions over the literals
    REFUSED,   // zelk_solve_with_assumptions over a non-literal: refused
    ALLSAT,    // zelk_all_sat over every atom
    GC,        // zelk_gc_env keeping the row's terms
    MINIMIZE,  // asserts an objective over the term
    MAXIMIZE,
    PARETO,     // Pareto priority: each zelk_solve walks to the next point
    FRONT_END,  // zelk_solve past the front's last point: unsat by the walk
    SOFT        // the formula as a soft formula of weight 2 in the group `id`
  } kind;
  std::vector<std::string> terms;
  int group = 0;
  const char* id = nullptr;
};

Step asserted(const char* f, int group = 0) { return {Step::ASSERT, {f}, group}; }
Step assumed(std::vector<std::string> lits) { return {Step::ASSUME, std::move(lits)}; }
Step refused(const char* non_literal) { return {Step::REFUSED, {non_literal}}; }
Step minimized(const char* t) { return {Step::MINIMIZE, {t}}; }
Step maximized(const char* t) { return {Step::MAXIMIZE, {t}}; }
Step soft(const char* f, const char* id) { return {Step::SOFT, {f}, 0, id}; }
const Step kPush{Step::PUSH, {}};
const Step kPop{Step::POP, {}};
const Step kCheck{Step::CHECK, {}};
const Step kAllSat{Step::ALLSAT, {}};
const Step kGc{Step::GC, {}};
const Step kPareto{Step::PARETO, {}};
const Step kFrontEnd{Step::FRONT_END, {}};

struct Sequence {
  const char* name;
  const char* declarations;
  std::vector<Step> steps;
  // Some assumption defines terms of its own: interpolants of answers that
  // fail on assumptions may be refused for it.
  bool assumed_definitions = false;
};

// How the environment makes its certificates.
struct Setting {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  bool cores;            // "unsat_core_generation" set
  bool extractor;        // cores through zelk_get_unsat_core_ext and the test's extractor
  bool interpolants;     // "interpolation" set
  bool shallow = false;  // backtrack points as labels (no option names it)
  // How the test's extractor answers: a minimal core, or every formula
  // that made a clause.
  CoreExtractorState::Answer extractor_answer = CoreExtractorState::MINIMAL;
};

// Cases print as their names: printed byte by byte, their padding would be
// read uninitialised (valgrind reports every such read).
void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }
void PrintTo(const Setting& s, std::ostream* out) { *out << s.name; }

const char* const kBools =
    "(declare-fun p () Bool) (declare-fun q () Bool) (declare-fun r () Bool)"
    "(declare-fun s () Bool) (declare-fun x () Real) (declare-fun y () Real)";

const std::vector<Sequence>& plain_sequences() {
  static const std::vector<Sequence> table = {
      // A core asked for after an answer under assumptions must not stand
      // for the next refutation, which needs other formulas.
      {"a_later_refutation_gets_its_own_core",
       kBools,
       {asserted("(not p)"), assumed({"p"}), asserted("q", 1), asserted("(not q)"), kCheck}},
      // The failed assumptions count with B: A = {p or r} implies p or r;
      // A = {q} gives true.
      {"assumptions_count_with_b",
       kBools,
       {asserted("(or p r)"), asserted("q", 1), assumed({"(not p)", "(not r)"}), kCheck,
        assumed({"(not p)", "(not r)", "(not q)"})}},
      // An assumed atom of no formula, and one on arithmetic: x < y < 0 < 2 < x.
      {"assumptions_on_new_and_arithmetic_atoms",
       kBools,
       {asserted("(< x y)"), asserted("(or s (< y 0.0))", 1), assumed({"(not s)", "(> x 2.0)"}),
        assumed({"s", "(> x 2.0)"})}},
      // Equalities assumed between terms of both sides.
      {"assumptions_on_equalities",
       "(declare-sort U 0) (declare-fun a () U) (declare-fun b () U) (declare-fun c () U)"
       "(declare-fun f (U) U) (declare-fun p () Bool)",
       {asserted("(= (f a) c)"), asserted("(or p (not (= (f b) c)))", 1),
        assumed({"(= a b)", "(not p)"}), assumed({"(not (= (f a) (f b)))", "(= a b)"})}},
      // An assumed atom whose encoding defines terms of its own: the
      // interpolants of an answer resting on it are refused by name; the
      // next answer, on atoms without definitions, has them.
      {"assumed_atoms_with_definitions",
       kBools,
       {asserted("(< x 0.0)"), asserted("(< y 0.0)", 1), assumed({"(= (ite p x y) 1.0)"}),
        assumed({"(> (+ x y) 1.0)"})},
       true},
      // Assertions contradictory as they go down rest on no assumption: the
      // failed ones of an earlier answer must not stand beside them (with
      // p still assumed, r and (not r or not p) alone would refute).
      {"a_known_contradiction_rests_on_no_earlier_assumption",
       kBools,
       {kPush, asserted("(not p)"), assumed({"p"}), kPop, asserted("r"),
        asserted("(or (not r) (not p))", 1), asserted("p"), kCheck}},
      // A pop of a level that went down takes the answer back; one of a
      // level pushed after it does not.
      {"pops_take_answers_back",
       kBools,
       {asserted("q", 1), kPush, asserted("(not q)"), kCheck, kPush, asserted("r"), kPop, kPop,
        kCheck, kPush, asserted("(not p)"), assumed({"p"}), kPop, kCheck}},
      // Assumptions contradictory among themselves, on a level popped
      // before their failed ones are asked for.
      {"contradictory_assumptions_popped",
       kBools,
       {kPush, assumed({"(not q)", "q"}), kPop, kPush, asserted("p"), kPop}},
      // Collection takes what the answer in place had; the next decision
      // gives new certificates.
      {"collection_takes_the_certificates",
       kBools,
       {asserted("(not p)"), assumed({"p", "q"}), kGc, kCheck, asserted("p", 1), kCheck, kGc,
        asserted("q"), kCheck, kGc, kCheck}},
      // A decision refused for its assumptions decides nothing: the answer
      // before it keeps its certificates.
      {"a_refused_decision_keeps_the_answers_certificates",
       kBools,
       {asserted("(or p q)"), asserted("(not p)", 1), assumed({"(not q)"}), refused("(and p q)"),
        kCheck, asserted("(not q)"), kCheck, refused("(or p r)"), kCheck}},
      // The clauses that block enumerated models are no formula: the
      // answer they hold has no core. Enumeration is refused where proofs
      // are on, which then counts as a failed decision.
      {"enumerated_models_hold_no_core",
       kBools,
       {asserted("(or p q)"), assumed({"(not p)", "(not q)"}), kPush, asserted("(or r s)", 1),
        kAllSat, kCheck, kPop, kCheck}},
  };
  return table;
}

const char* const kOptDeclarations =
    "(declare-fun q () (_ FloatingPoint 8 24)) (declare-fun q0 () (_ FloatingPoint 8 24))"
    "(declare-fun q1 () (_ FloatingPoint 8 24)) (declare-fun p1 () Bool)"
    "(declare-fun b () (_ BitVec 8)) (declare-fun x () Int) (declare-fun rm () RoundingMode)";

const std::vector<Sequence>& optimising_sequences() {
  static const std::vector<Sequence> table = {
      // The engines' own checks under attribute literals must leave no
      // failed assumption behind a satisfiable optimum.
      {"floating_point_optimum",
       kOptDeclarations,
       {asserted("(fp.leq q ((_ to_fp 8 24) RNE 3.0))"), maximized("q"), kCheck}},
      {"bit_vector_optimum",
       kOptDeclarations,
       {asserted("(bvule b #x30)"), maximized("b"), kCheck}},
      // An unsatisfiable answer under assumptions, then a satisfiable one.
      {"floating_point_objective_under_contradictory_assumptions",
       kOptDeclarations,
       {asserted("(not (fp.eq (fp.mul RNE q0 ((_ to_fp 8 24) RNE 2.25)) q0))"), minimized("q1"),
        assumed({"p1", "(not p1)"}), asserted("(fp.lt q1 q0)"), kCheck}},
      // With an objective asserted, unsatisfiable assertions have a core,
      // also when an enumeration finds it has no model to enumerate.
      {"unsatisfiable_with_an_objective",
       kOptDeclarations,
       {asserted("(< x 0)"), asserted("(> x 3)"), minimized("x"), kAllSat, kCheck,
        assumed({"p1"})}},
      // The end of an incremental Pareto walk refutes only the walk's own
      // constraints.
      {"pareto_walk",
       kOptDeclarations,
       {asserted("(<= 0 x)"), minimized("x"), kPareto, kCheck, kFrontEnd, kCheck}},
      // Unsatisfiable only over the four rounding modes the solver decides:
      // the answer is unknown, and certifies nothing.
      {"unknown_for_the_fifth_rounding_mode",
       kOptDeclarations,
       {minimized("x"), kCheck,
        assumed({"(not (= rm RNE))", "(not (= rm RTZ))", "(not (= rm RTP))", "(not (= rm RTN))"}),
        assumed({"(not (= rm RNE))", "(= rm RNE)"})}},
      // An objective's cost constant has a definition of the
      // environment's own, which an extractor naming every formula that
      // made a clause would otherwise put among the caller's.
      {"bit_vector_objective_over_contradictory_assertions",
       kOptDeclarations,
       {maximized("b"), asserted("(= b (bvand (bvnot b) #xae))"), kCheck, assumed({"p1"})}},
      // A soft group's id is tied to its sum under a backtrack point of the
      // environment's own, which the next assertion or push leaves: the
      // answer found beside it must stay, as it does in a plain
      // environment, and its core holds none of the group's definitions
      // (no caller's formula reads the id). A linear objective's
      // definition comes normalised and stays out as well.
      {"soft_group_beside_contradictory_assertions",
       kOptDeclarations,
       {soft("(or p1 (> x 5))", "g"), asserted("(< x 0)"), asserted("(> x 0)"), kCheck,
        asserted("p1"), asserted("(< x 9)"), kPush, asserted("(not p1)"), kPop, kCheck}},
      {"soft_group_beside_contradictory_assumptions",
       kOptDeclarations,
       {soft("(or p1 (> x 5))", "g"), soft("(< x 2)", "g"), asserted("(not p1)"), assumed({"p1"}),
        kPush, asserted("(< x 3)"), kPop, asserted("(> x 0)"), kCheck}},
      {"soft_group_and_linear_objective_over_contradictory_assertions",
       kOptDeclarations,
       {soft("(or p1 (> x 5))", "g"), minimized("(* 2 x)"), asserted("(< x 0)"),
        asserted("(> x 0)"), kCheck, asserted("p1"), kPush, assumed({"p1"}), kPush,
        asserted("(< x 1)"), kCheck}},
      {"objective_across_pops_collection_and_refusal",
       kOptDeclarations,
       {asserted("(bvule b #x30)"), maximized("b"), kPush, asserted("(bvuge b #x40)"), kCheck, kPop,
        kCheck, kPush, asserted("(not p1)"), assumed({"p1"}), kGc, kCheck,
        refused("(and p1 (bvule b #x01))"), kPop, kCheck}},
  };
  return table;
}

// A formula as asserted, with its interpolation group.
struct Asserted {
  zelk_term f;
  int group;
};

bool listed(const std::vector<zelk_term>& terms, zelk_term t) {
  for (zelk_term u : terms) {
    if (u.impl == t.impl) return true;
  }
  return false;
}

std::string texts(const std::vector<zelk_term>& terms) {
  std::string s;
  for (zelk_term t : terms) {
    char* text = zelk_term_repr(t);
    s += std::string(s.empty() ? "" : " ") + (text != nullptr ? text : "<null>");
    zelk_free(text);
  }
  return s;
}

int next_model(zelk_term*, int, void*) { return 1; }

constexpr const char* kNoCore =
    "no unsat core available: the assertions are not known unsatisfiable";
constexpr const char* kNotUnsat = "the environment status is not UNSAT";
constexpr const char* kFifthMode =
    "unsat only over the rounding modes RNE, RTZ, RTP and RTN: a rounding-mode term may also be "
    "RNA (roundNearestTiesToAway), which the solver has no form for";
constexpr const char* kDefinedAssumption =
    "no interpolant: a failed assumption needs definitions of its terms (if-then-else, div, mod, "
    "...), which belong to no interpolation group; assert it in a group instead";
constexpr const char* kCollected =
    "the last answer's certificates are gone: zelk_gc_env collected them with the components "
    "that held them (decide again to get new ones)";

class SequenceRunner {
 public:
  SequenceRunner(const Sequence& seq, const Setting& setting, bool optimising)
      : seq_(seq), setting_(setting) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (auto [name, value] : setting.options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0);
    zelk::capi::config_record(cfg)->config->shallow_incrementality =
        setting.shallow;
    extractor_.answer = setting.extractor_answer;
    env_ = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env_, seq.declarations)))
        << zelk_last_error_message(env_);
    // A Pareto walk in callback mode hands every point over; elsewhere the
    // handler is never called.
    if (optimising) {
      EXPECT_EQ(zelk_set_pareto_model_handler(env_, pareto_handler_), 0);
    }
    if (setting.interpolants) {
      for (int g = 0; g < 2; ++g) EXPECT_EQ(zelk_create_itp_group(env_), g);
    }
    // Read before anything is collected: a collection frees the
    // declarations no term in use keeps.
    for (const Step& s : seq.steps) {
      for (const std::string& t : s.terms) read(t);
    }
  }
  ~SequenceRunner() {
    zelk_destroy_env(env_);
    zelk_destroy_pareto_model_handler(pareto_handler_);
  }
  SequenceRunner(const SequenceRunner&) = delete;
  SequenceRunner& operator=(const SequenceRunner&) = delete;

  void run() {
    for (std::size_t i = 0; i < seq_.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      step(seq_.steps[i]);
      if (::testing::Test::HasFatalFailure()) return;
      expect_certificates();
    }
    if (seq_.assumed_definitions && setting_.interpolants) {
      EXPECT_GT(definition_refusals_, 0) << "the refusal for definitions never came";
    }
  }

 private:
  zelk_term read(const std::string& text) {
    auto it = terms_.find(text);
    if (it != terms_.end()) return it->second;
    zelk_term t = zelk_from_string(env_, text.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << zelk_last_error_message(env_);
    terms_.emplace(text, t);
    return t;
  }

  // The last answer as the test knows it.
  struct Answer {
    int result = ZELK_UNKNOWN;
    bool held = false;  // no pop, failure or collection has taken it since
    std::size_t depth = 0;
    std::vector<Asserted> open;
    std::vector<zelk_term> assumptions;
  };

  void decided(int result, std::vector<zelk_term> assumptions) {
    answer_ = Answer{result, true, levels_.size() - 1, open(), std::move(assumptions)};
    collected_core_ = collected_assumptions_ = false;
    // Unknown for the standard's fifth rounding mode: nothing to compare.
    if (result == ZELK_UNKNOWN && std::string(zelk_last_error_message(env_)) == kFifthMode) return;
    ASSERT_NE(result, ZELK_UNKNOWN) << zelk_last_error_message(env_);
    if (enumerated()) {
      // The blocking clauses hold it; the formulas alone are satisfiable.
      EXPECT_EQ(result, ZELK_UNSAT);
      return;
    }
    EXPECT_EQ(result, fresh_answer(answer_.assumptions)) << "the answer itself";
  }

  void step(const Step& s) {
    switch (s.kind) {
      case Step::ASSERT: {
        zelk_term f = read(s.terms[0]);
        if (setting_.interpolants) {
          ASSERT_EQ(zelk_set_itp_group(env_, s.group), 0);
        }
        ASSERT_EQ(zelk_assert_formula(env_, f), 0) << zelk_last_error_message(env_);
        levels_.back().push_back({f, s.group});
        return;
      }
      case Step::PUSH:
        ASSERT_EQ(zelk_push_backtrack_point(env_), 0);
        levels_.emplace_back();
        return;
      case Step::POP:
        ASSERT_EQ(zelk_pop_backtrack_point(env_), 0);
        // Levels up to the answer's went down with it.
        if (levels_.size() - 1 <= answer_.depth) answer_.held = false;
        levels_.pop_back();
        return;
      case Step::CHECK: decided(zelk_solve(env_), {}); return;
      case Step::ASSUME: {
        std::vector<zelk_term> lits;
        for (const std::string& t : s.terms) lits.push_back(read(t));
        decided(zelk_solve_with_assumptions(env_, lits.data(), lits.size()), lits);
        return;
      }
      case Step::REFUSED: {
        zelk_term bad = read(s.terms[0]);
        ASSERT_EQ(zelk_solve_with_assumptions(env_, &bad, 1), ZELK_UNKNOWN);
        EXPECT_STREQ(zelk_last_error_message(env_), "assumptions can only be literals");
        // Refused before anything was decided: the answer in place keeps
        // its certificates.
        return;
      }
      case Step::ALLSAT: {
        const int n = zelk_all_sat(env_, nullptr, 0, next_model, nullptr);
        if (n == -1) {
          EXPECT_STREQ(zelk_last_error_message(env_),
                       "allsat is not compatible with proof generation");
          answer_.held = false;
          return;
        }
        ASSERT_GE(n, 0) << zelk_last_error_message(env_);
        if (n == 0) {
          // No model at all: the assertions themselves are unsatisfiable.
          decided(ZELK_UNSAT, {});
          return;
        }
        // Unsatisfiable now through the blocking clauses alone.
        answer_ = Answer{ZELK_UNSAT, false, levels_.size() - 1, open(), {}};
        collected_core_ = collected_assumptions_ = false;
        enumerated_depth_ = levels_.size() - 1;
        return;
      }
      case Step::GC: {
        // What the answer in place had to give goes with the components.
        collected_core_ = answer_.held && answer_.result == ZELK_UNSAT && !enumerated();
        collected_assumptions_ = answer_.held && failed_seen_ > 0;
        std::vector<zelk_term> keep;
        for (const auto& [text, t] : terms_) keep.push_back(t);
        ASSERT_EQ(zelk_gc_env(env_, keep.data(), keep.size()), 0) << zelk_last_error_message(env_);
        answer_.held = false;
        return;
      }
      case Step::PARETO:
        ASSERT_EQ(zelk_set_opt_priority(env_, ZELK_PAR), 0) << zelk_last_error_message(env_);
        return;
      case Step::FRONT_END:
        ASSERT_EQ(zelk_solve(env_), ZELK_UNSAT) << zelk_last_error_message(env_);
        answer_ = Answer{ZELK_UNSAT, false, levels_.size() - 1, open(), {}};
        collected_core_ = collected_assumptions_ = false;
        return;
      case Step::SOFT:
        ASSERT_EQ(zelk_assert_soft_formula(env_, read(s.terms[0]), zelk_make_number(env_, "2"), s.id),
                  0)
            << zelk_last_error_message(env_);
        return;
      case Step::MINIMIZE:
      case Step::MAXIMIZE: {
        zelk_term t = read(s.terms[0]);
        zelk_objective o =
            s.kind == Step::MINIMIZE ? zelk_make_minimize(env_, t) : zelk_make_maximize(env_, t);
        ASSERT_FALSE(ZELK_ERROR_OBJECTIVE(o)) << zelk_last_error_message(env_);
        ASSERT_EQ(zelk_assert_objective(env_, o), 0) << zelk_last_error_message(env_);
        zelk_destroy_objective(env_, o);
        return;
      }
    }
  }

  std::vector<Asserted> open() const {
    std::vector<Asserted> out;
    for (const auto& l : levels_) out.insert(out.end(), l.begin(), l.end());
    return out;
  }

  // Whether enumerated models block the level of the answer.
  bool enumerated() const {
    if (enumerated_depth_ < 0) return false;
    if (levels_.size() - 1 < static_cast<std::size_t>(enumerated_depth_)) return false;
    return answer_.depth >= static_cast<std::size_t>(enumerated_depth_);
  }

  // The formulas of the last answer (or `only`) under `assumptions`, in a
  // fresh environment over the same terms.
  int fresh_answer(const std::vector<zelk_term>& assumptions,
                   const std::vector<zelk_term>* only = nullptr) {
    zelk_config cfg = zelk_create_config();
    zelk_env fresh = zelk_create_shared_env(cfg, env_);
    zelk_destroy_config(cfg);
    if (only != nullptr) {
      for (zelk_term f : *only) zelk_assert_formula(fresh, f);
    } else {
      for (const Asserted& a : answer_.open) zelk_assert_formula(fresh, a.f);
    }
    std::vector<zelk_term> lits(assumptions);
    const int r = zelk_solve_with_assumptions(fresh, lits.data(), lits.size());
    zelk_destroy_env(fresh);
    return r;
  }

  void expect_certificates() {
    if (enumerated_depth_ >= 0 && levels_.size() - 1 < static_cast<std::size_t>(enumerated_depth_))
      enumerated_depth_ = -1;
    const bool unsat = answer_.held && answer_.result == ZELK_UNSAT;
    std::vector<zelk_term> failed;
    expect_unsat_assumptions(unsat, failed);
    if (setting_.cores) expect_core(unsat && !enumerated(), failed);
    if (setting_.interpolants) expect_interpolants(unsat, failed);
    expect_no_proof_of_a_model();
  }

  // A satisfiable answer refutes nothing: no proof, whatever refutations
  // the checks behind it (an optimisation's) made.
  void expect_no_proof_of_a_model() {
    if (answer_.result != ZELK_SAT || collected_core_ || collected_assumptions_) return;
    zelk_proof_manager m = zelk_get_proof_manager(env_);
    EXPECT_TRUE(ZELK_ERROR_PROOF_MANAGER(m)) << "a proof of a satisfiable answer";
    zelk_destroy_proof_manager(m);
  }

  void expect_unsat_assumptions(bool unsat, std::vector<zelk_term>& failed) {
    size_t n = 0;
    zelk_term* got = zelk_get_unsat_assumptions(env_, &n);
    if (collected_assumptions_) {
      EXPECT_EQ(got, nullptr);
      EXPECT_STREQ(zelk_last_error_message(env_), kCollected);
      zelk_free(got);
      return;
    }
    ASSERT_NE(got, nullptr) << zelk_last_error_message(env_);
    failed.assign(got, got + n);
    zelk_free(got);
    failed_seen_ = failed.size();
    const std::string text = texts(failed);
    if (!unsat || answer_.assumptions.empty()) {
      EXPECT_TRUE(failed.empty()) << "unsat assumptions of no such answer: " << text;
      failed.clear();
      return;
    }
    for (zelk_term t : failed)
      EXPECT_TRUE(listed(answer_.assumptions, t)) << "not assumed: " << text;
    EXPECT_EQ(fresh_answer(failed), ZELK_UNSAT) << "satisfiable with the assertions: " << text;
  }

  void expect_core(bool available, const std::vector<zelk_term>& failed) {
    size_t n = 0;
    zelk_term* got = setting_.extractor
                         ? zelk_get_unsat_core_ext(env_, &n, core_test_extractor, &extractor_)
                         : zelk_get_unsat_core(env_, &n);
    if (collected_core_ || !available) {
      EXPECT_EQ(got, nullptr) << "a core of no unsatisfiable answer";
      EXPECT_STREQ(zelk_last_error_message(env_), collected_core_ ? kCollected : kNoCore);
      zelk_free(got);
      return;
    }
    ASSERT_NE(got, nullptr) << zelk_last_error_message(env_);
    std::vector<zelk_term> core(got, got + n);
    zelk_free(got);
    const std::string text = texts(core);
    std::vector<zelk_term> decided;
    for (const Asserted& a : answer_.open) decided.push_back(a.f);
    for (zelk_term f : core) EXPECT_TRUE(listed(decided, f)) << "not asserted: " << text;
    EXPECT_EQ(fresh_answer(failed, &core), ZELK_UNSAT)
        << "core " << text << " satisfiable with the unsat assumptions " << texts(failed);
  }

  void expect_interpolants(bool unsat, const std::vector<zelk_term>& failed) {
    for (unsigned mask = 0; mask < 4; ++mask) {
      SCOPED_TRACE("A groups mask " + std::to_string(mask));
      std::vector<int> a_groups;
      for (int g = 0; g < 2; ++g) {
        if ((mask >> g) & 1u) a_groups.push_back(g);
      }
      zelk_term itp = zelk_get_interpolant(env_, a_groups.data(), a_groups.size());
      if (ZELK_ERROR_TERM(itp) && seq_.assumed_definitions && unsat && !failed.empty() &&
          std::string(zelk_last_error_message(env_)) == kDefinedAssumption) {
        ++definition_refusals_;
        continue;
      }
      if (collected_core_ || !unsat) {
        EXPECT_TRUE(ZELK_ERROR_TERM(itp)) << "an interpolant of no unsatisfiable answer";
        EXPECT_STREQ(zelk_last_error_message(env_), collected_core_ ? kCollected : kNotUnsat);
        continue;
      }
      ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env_);
      std::vector<zelk_term> a{zelk_make_not(env_, itp)}, b{itp};
      std::set<void*> a_syms, b_syms, i_syms;
      for (const Asserted& x : answer_.open) {
        const bool in_a = ((mask >> x.group) & 1u) != 0;
        (in_a ? a : b).push_back(x.f);
        itp_symbols(env_, x.f, in_a ? a_syms : b_syms);
      }
      for (zelk_term l : failed) {
        b.push_back(l);
        itp_symbols(env_, l, b_syms);
      }
      itp_symbols(env_, itp, i_syms);
      const std::string text = texts({itp});
      EXPECT_EQ(fresh_answer({}, &a), ZELK_UNSAT) << "A does not imply " << text;
      EXPECT_EQ(fresh_answer({}, &b), ZELK_UNSAT)
          << text << " is consistent with B and the unsat assumptions";
      for (void* s : i_syms)
        EXPECT_TRUE(a_syms.count(s) != 0 && b_syms.count(s) != 0)
            << "a symbol not shared in " << text;
    }
  }

  const Sequence& seq_;
  const Setting& setting_;
  zelk_env env_{};
  std::vector<std::vector<Asserted>> levels_{1};
  Answer answer_;
  bool collected_core_ = false;
  bool collected_assumptions_ = false;
  std::size_t failed_seen_ = 0;
  int enumerated_depth_ = -1;
  int definition_refusals_ = 0;
  CoreExtractorState extractor_;
  std::map<std::string, zelk_term> terms_;
  zelk_pareto_model_handler pareto_handler_ = zelk_create_pareto_model_handler(
      [](zelk_objective_iterator, zelk_model_iterator, void*) { return 1; }, nullptr);
};

const std::vector<Setting>& core_settings() {
  static const std::vector<Setting> table = {
      {"proof", {{"unsat_core_generation", "1"}}, true, false, false},
      {"extractor", {{"unsat_core_generation", "2"}}, true, true, false},
      {"labels", {{"unsat_core_generation", "3"}}, true, false, false},
      {"proof_shallow", {{"unsat_core_generation", "1"}}, true, false, false, true},
      {"extractor_shallow", {{"unsat_core_generation", "2"}}, true, true, false, true},
      {"labels_shallow", {{"unsat_core_generation", "3"}}, true, false, false, true},
  };
  return table;
}

const std::vector<Setting>& interpolation_settings() {
  static const std::vector<Setting> table = {
      {"mcmillan",
       {{"interpolation", "true"}, {"dpll.interpolation_mode", "0"}},
       false,
       false,
       true},
      {"symmetric",
       {{"interpolation", "true"}, {"dpll.interpolation_mode", "1"}},
       false,
       false,
       true},
      {"inverse_mcmillan",
       {{"interpolation", "true"}, {"dpll.interpolation_mode", "2"}},
       false,
       false,
       true},
      {"mcmillan_shallow", {{"interpolation", "true"}}, false, false, true, true},
  };
  return table;
}

using Case = std::tuple<Setting, Sequence>;

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

std::vector<Setting> plain_settings() {
  std::vector<Setting> settings = core_settings();
  const std::vector<Setting>& itp = interpolation_settings();
  settings.insert(settings.end(), itp.begin(), itp.end());
  return settings;
}

// The eager bit-vector and floating-point solvers make no proofs: the proof
// road takes the lazy ones (floating point without the bit-vector
// combination, optimised by the engine that needs no eager solver); the
// other roads run the default solvers and engines.
std::vector<Setting> optimising_settings() {
  return {
      {"proof",
       {{"unsat_core_generation", "1"},
        {"theory.fp.mode", "0"},
        {"theory.fp.bv_combination_enabled", "false"},
        {"theory.bv.eager", "false"},
        {"opt.theory.fp.engine", "omt"}},
       true,
       false,
       false},
      {"extractor", {{"unsat_core_generation", "2"}}, true, true, false},
      {"extractor_every_formula",
       {{"unsat_core_generation", "2"}},
       true,
       true,
       false,
       false,
       CoreExtractorState::UNCHANGED},
      {"labels", {{"unsat_core_generation", "3"}}, true, false, false},
      {"no_cores", {}, false, false, false},
  };
}

// Contradictory assertions beside an objective: every priority and every
// engine answers unsat with the assertions' certificates, the first step
// of an incremental Pareto walk included (it has no front to end yet).
const std::vector<Sequence>& contradiction_sequences() {
  static const std::vector<Sequence> table = {
      {"contradictory_assertions",
       kOptDeclarations,
       {maximized("x"), asserted("(<= x (- 2))"), asserted("(>= x 2)"), kCheck,
        assumed({"p1"}), kCheck}},
      {"contradictory_after_a_pop",
       kOptDeclarations,
       {maximized("x"), asserted("(<= x 3)"), kCheck, kPush, asserted("(>= x 4)"), kCheck, kPop,
        kCheck}},
  };
  return table;
}

// Every priority and engine under every core road, made once: the names
// live as long as the table.
const std::vector<Setting>& priority_settings() {
  using Options = std::vector<std::pair<const char*, const char*>>;
  static const std::vector<std::pair<const char*, Options>> engines = {
      {"box", {{"opt.priority", "box"}}},
      {"lex_uni", {{"opt.priority", "lex"}, {"opt.lex.engine", "uni"}}},
      {"lex_ite", {{"opt.priority", "lex"}, {"opt.lex.engine", "ite"}}},
      {"par_gia", {{"opt.priority", "par"}, {"opt.par.engine", "gia"}}},
      {"par_lex", {{"opt.priority", "par"}, {"opt.par.engine", "lex"}}},
      {"par_gia_callback",
       {{"opt.priority", "par"}, {"opt.par.engine", "gia"}, {"opt.par.mode", "callback"}}},
      {"par_lex_callback",
       {{"opt.priority", "par"}, {"opt.par.engine", "lex"}, {"opt.par.mode", "callback"}}},
  };
  static const char* const kRoads[] = {"1", "2", "3"};
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& [name, options] : engines)
      for (const char* road : kRoads) n.push_back(std::string(name) + "_road" + road);
    return n;
  }();
  static const std::vector<Setting> table = [] {
    std::vector<Setting> out;
    std::size_t k = 0;
    for (const auto& [name, options] : engines) {
      for (const char* road : kRoads) {
        Setting s{names[k++].c_str(), options, true, std::string(road) == "2", false};
        s.options.push_back({"unsat_core_generation", road});
        out.push_back(s);
      }
    }
    return out;
  }();
  return table;
}

// The interpolation systems over the interval floating-point solver, named
// as in their table.
std::vector<Setting> interval_fp_interpolation_settings() {
  std::vector<Setting> out = interpolation_settings();
  for (Setting& s : out) {
    s.options.push_back({"theory.fp.mode", "2"});
    s.options.push_back({"theory.fp.bv_combination_enabled", "false"});
  }
  return out;
}

// The abstract-CDCL floating-point solver: rounding-mode constants are
// different by themselves, so a literal equating two of them is refuted
// with no other premise, and that refutation needs its partial interpolant
// like any other.
const char* const kRoundingDeclarations =
    "(declare-fun f1 () (_ FloatingPoint 2 3)) (declare-fun f2 () (_ FloatingPoint 2 3))"
    "(declare-fun r1 () RoundingMode) (declare-fun r3 () RoundingMode)"
    "(declare-fun b0 () Bool) (declare-fun b1 () Bool)";

const std::vector<Sequence>& rounding_mode_sequences() {
  static const std::vector<Sequence> table = {
      {"constants_assumed_beside_fp_and_variables",
       kRoundingDeclarations,
       {assumed({"(fp.lt (fp.mul RNE f1 f1) (fp #b1 #b10 #b00))", "(= r1 r3)", "(= RTZ RTP)"})}},
      {"constants_alone_in_a", kRoundingDeclarations, {asserted("(= RNE RTZ)", 0), kCheck}},
      {"constants_alone_in_b", kRoundingDeclarations, {asserted("(= RTN RTZ)", 1), kCheck}},
      {"constants_in_a_beside_fp_in_b",
       kRoundingDeclarations,
       {asserted("(or b0 (= RTZ RTP))", 0), asserted("(fp.lt f1 f2)", 1), asserted("(not b0)", 1),
        kCheck}},
      {"constants_in_b_beside_fp_in_a",
       kRoundingDeclarations,
       {asserted("(fp.lt f1 f2)", 0), asserted("(not b0)", 0), asserted("(or b0 (= RTZ RTP))", 1),
        kCheck}},
      {"constants_assumed_beside_both_groups",
       kRoundingDeclarations,
       {asserted("(or b1 (fp.lt f1 f2))", 0), asserted("(or (not b1) (fp.isNaN f2))", 1),
        assumed({"b0", "(= RNE RTN)"}), assumed({"(= RTP RTN)", "b1"})}},
  };
  return table;
}

// The lazy bit-vector and floating-point solvers, whose refutations resolve
// on atoms that entered the engine outside any assertion (an earlier
// check's assumption, an equality theory combination made): the groups
// have covered them since, so they mix nothing and are coloured with
// their side.
std::vector<Setting> lazy_theory_interpolation_settings() {
  std::vector<Setting> out = interpolation_settings();
  for (Setting& s : out) {
    s.options.push_back({"theory.bv.eager", "false"});
    s.options.push_back({"theory.fp.mode", "0"});
    s.options.push_back({"theory.fp.bv_combination_enabled", "false"});
  }
  return out;
}

const std::vector<Sequence>& lazy_theory_sequences() {
  static const std::vector<Sequence> table = {
      // The first check's assumed atom, over v2 alone, stays in the engine
      // and a bit-vector lemma of the second refutation resolves on it.
      {"an_earlier_assumptions_atom_in_a_later_refutation",
       "(declare-fun v0 () (_ BitVec 8)) (declare-fun v1 () (_ BitVec 8))"
       "(declare-fun v2 () (_ BitVec 8)) (declare-fun v3 () (_ BitVec 8))",
       {asserted("(bvsle (bvurem #x7a (bvsub v0 #xbd)) (bvsrem v0 (bvlshr v0 v2)))", 0),
        asserted("(= (concat ((_ extract 3 0) v0) ((_ extract 7 4) v0)) "
                 "(bvsub (bvlshr v3 v2) (bvudiv v3 v2)))",
                 1),
        assumed({"(bvsle (bvor v2 (bvashr v2 v2)) v2)"}),
        asserted("(not (bvult (bvsdiv (bvsdiv v3 v3) v3) v0))", 0),
        asserted("(not (= (bvslt (bvlshr v3 (bvsub v2 v1)) (bvadd v2 (concat ((_ extract 3 0) v3) "
                 "((_ extract 7 4) #x0d)))) (bvslt (concat ((_ extract 3 0) v2) ((_ extract 7 4) "
                 "v0)) (bvudiv (bvxor #xdd #x16) v2))))",
                 0),
        asserted("(not (bvslt (bvmul (concat ((_ extract 3 0) v0) ((_ extract 7 4) v3)) "
                 "(bvshl v0 v1)) v0))",
                 1),
        assumed({"(not (bvult v1 (bvsub (bvmul v1 v2) v1)))"})}},
      // The equality r0 = r2 was made while only A spoke of r0; B speaks
      // of it by the time it is resolved on.
      {"a_combination_equality_covered_later",
       "(declare-fun r0 () RoundingMode) (declare-fun r1 () RoundingMode)"
       "(declare-fun r2 () RoundingMode) (declare-fun r3 () RoundingMode)"
       "(declare-fun r4 () RoundingMode) (declare-fun r5 () RoundingMode)"
       "(declare-fun f0 () (_ FloatingPoint 2 3)) (declare-fun f4 () (_ FloatingPoint 2 3))"
       "(declare-fun f5 () (_ FloatingPoint 2 3)) (declare-fun x2 () Int)"
       "(declare-fun g (RoundingMode) Int) (declare-fun q (Int) RoundingMode)"
       "(declare-fun h ((_ FloatingPoint 2 3)) Int)"
       "(declare-fun b0 () Bool) (declare-fun b1 () Bool)",
       {asserted("(distinct (g r0) (g RTN))", 0),
        asserted("(distinct (h f0) (h (fp.neg (fp #b0 #b10 #b00))) (h (fp.add RNE f5 f0)) (h f4))",
                 0),
        asserted("(distinct (g r2) (g (q 0)))", 1), kCheck,
        asserted("(=> (not (distinct RTN r4 r5 r1 r3)) "
                 "(distinct (g r5) (g r2) (g (q x2)) (g RNE) (g r0) (g RTP)))",
                 1),
        assumed({"b0"}), asserted("b0", 1), asserted("(not b0)", 1), assumed({"b1"}), kCheck}},
  };
  return table;
}

// A declared function with more distinct results than its floating-point
// argument sort has values (27): the finite-sort check adds a clause
// stating that two arguments are equal, whose equalities lie on the side
// of the arguments.
const char* small_sort_declarations() {
  static const std::string text = [] {
    std::string t = "(declare-fun h ((_ FloatingPoint 2 3)) Int) (declare-fun p () Bool)";
    for (int i = 1; i <= 28; ++i)
      t += "(declare-fun x" + std::to_string(i) + " () (_ FloatingPoint 2 3))";
    return t;
  }();
  return text.c_str();
}

const char* too_many_results() {
  static const std::string text = [] {
    std::string t = "(distinct";
    for (int i = 1; i <= 28; ++i) t += " (h x" + std::to_string(i) + ")";
    return t + ")";
  }();
  return text.c_str();
}

const std::vector<Sequence>& small_sort_sequences() {
  static const std::vector<Sequence> table = {
      {"cardinality_clause_in_a",
       small_sort_declarations(),
       {asserted(too_many_results(), 0), asserted("p", 1), kCheck}},
      {"cardinality_clause_in_b",
       small_sort_declarations(),
       {asserted("p", 0), asserted(too_many_results(), 1), kCheck}},
  };
  return table;
}

class PlainCertificates : public ::testing::TestWithParam<Case> {};
class OptimisingCertificates : public ::testing::TestWithParam<Case> {};

TEST_P(PlainCertificates, EveryCertificateBelongsToTheLastAnswerOrIsRefused) {
  SequenceRunner(std::get<1>(GetParam()), std::get<0>(GetParam()), false).run();
}

TEST_P(OptimisingCertificates, EveryCertificateBelongsToTheOptimisationsAnswerOrIsRefused) {
  SequenceRunner(std::get<1>(GetParam()), std::get<0>(GetParam()), true).run();
}

zelk_env interpolating_env(const char* declarations) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "interpolation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, declarations)));
  for (int g = 0; g < 2; ++g) EXPECT_EQ(zelk_create_itp_group(env), g);
  return env;
}

// The definitions an assumption's terms need (to_int here) go to the
// current interpolation group: with none set the check is refused by the
// assertions' own message, not by the number of an internal atom; once a
// group is set the same check is decided.
TEST(InterpolationGroups, AnAssumptionsDefinitionsNeedACurrentGroup) {
  zelk_env env = interpolating_env(
      "(declare-fun x2 () Int) (declare-fun r1 () Real) (declare-fun b0 () Bool)");
  zelk_term defined = zelk_from_string(env, "(= (to_int r1) x2)");
  zelk_term plain[] = {zelk_from_string(env, "(not b0)"), zelk_from_string(env, "b0")};
  EXPECT_EQ(zelk_solve_with_assumptions(env, plain, 2), ZELK_UNSAT);
  EXPECT_EQ(zelk_solve_with_assumptions(env, &defined, 1), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(env), "Interpolation enabled, but no interpolation group set");
  size_t n = 1;
  zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(n, 0u) << "failed assumptions of a decision that failed";
  zelk_free(failed);

  ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
  ASSERT_EQ(zelk_solve_with_assumptions(env, &defined, 1), ZELK_SAT)
      << zelk_last_error_message(env);
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
  EXPECT_EQ(zelk_term_is_true(env, zelk_model_eval(m, defined)), 1);
  zelk_destroy_model(m);

  zelk_term both[] = {defined, zelk_from_string(env, "(< r1 (to_real (- x2 1)))")};
  ASSERT_EQ(zelk_solve_with_assumptions(env, both, 2), ZELK_UNSAT) << zelk_last_error_message(env);
  failed = zelk_get_unsat_assumptions(env, &n);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(itp_decide(env, std::vector<zelk_term>(failed, failed + n)), ZELK_UNSAT);
  zelk_free(failed);
  zelk_destroy_env(env);
}

// A finite-sort clause whose equalities mix the sides (arguments of A
// against arguments of B, told apart only through shared names of their
// results) would need an interpolant over shared terms alone that counts
// the sort's values: it is refused by name.
TEST(InterpolationGroups, ACardinalityClauseMixingTheSidesIsRefusedByName) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  zelk_set_option(cfg, "theory.fp.mode", "2");
  zelk_set_option(cfg, "theory.fp.bv_combination_enabled", "false");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, small_sort_declarations())));
  ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(
      env, "(declare-sort U 0) (declare-fun k ((_ FloatingPoint 2 3)) U)")));
  for (int g = 0; g < 2; ++g) ASSERT_EQ(zelk_create_itp_group(env), g);
  // A: k(x_i) = c_i for i = 1..14. B: c_1..c_14 and k(x_15)..k(x_28) distinct.
  std::string decls, a = "(and", b = "(distinct";
  for (int i = 1; i <= 14; ++i) {
    const std::string c = "c" + std::to_string(i);
    decls += "(declare-fun " + c + " () U)";
    a += " (= (k x" + std::to_string(i) + ") " + c + ")";
    b += " " + c + " (k x" + std::to_string(i + 14) + ")";
  }
  ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, decls.c_str())));
  for (int g = 0; g < 2; ++g) {
    ASSERT_EQ(zelk_set_itp_group(env, g), 0);
    const std::string f = (g == 0 ? a : b) + ")";
    ASSERT_EQ(zelk_assert_formula(env, zelk_from_string(env, f.c_str())), 0)
        << zelk_last_error_message(env);
  }
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT) << zelk_last_error_message(env);
  const int group_a = 0;
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_interpolant(env, &group_a, 1)));
  EXPECT_STREQ(zelk_last_error_message(env),
               "interpolation not supported for cardinality constraints");
  zelk_destroy_env(env);
}

// A decision that fails after a collection is the last answer: it has no
// certificates, refused as after any failed decision, not as gone with the
// collection (those belonged to the answer before it).
TEST(InterpolationGroups, ADecisionThatFailsAfterACollectionIsTheLastAnswer) {
  zelk_env env = interpolating_env("(declare-fun x2 () Int) (declare-fun r1 () Real) (declare-fun b0 () Bool)");
  zelk_term defined = zelk_from_string(env, "(= (to_int r1) x2)");
  zelk_term plain[] = {zelk_from_string(env, "(not b0)"), zelk_from_string(env, "b0")};
  ASSERT_EQ(zelk_solve_with_assumptions(env, plain, 2), ZELK_UNSAT);
  zelk_term keep[] = {defined, plain[0], plain[1]};
  ASSERT_EQ(zelk_gc_env(env, keep, 3), 0) << zelk_last_error_message(env);
  ASSERT_EQ(zelk_solve_with_assumptions(env, &defined, 1), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(env), "Interpolation enabled, but no interpolation group set");
  size_t n = 1;
  zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
  ASSERT_NE(failed, nullptr) << zelk_last_error_message(env);
  EXPECT_EQ(n, 0u);
  zelk_free(failed);
  const int a = 0;
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_interpolant(env, &a, 1)));
  EXPECT_STREQ(zelk_last_error_message(env), kNotUnsat);
  zelk_destroy_env(env);
}

// A check sends every formula down in the group it was asserted in; the
// group the caller set after the last one stays the next assertion's. A
// formula recorded in the group before would give A = {(and p q)} the
// interpolant false.
TEST(InterpolationGroups, AFormulaAssertedAfterACheckKeepsTheGroupSetBeforeIt) {
  zelk_env env = interpolating_env("(declare-fun p () Bool) (declare-fun q () Bool)");
  zelk_term a = zelk_from_string(env, "(and p q)");
  zelk_term b = zelk_from_string(env, "(not p)");
  ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
  ASSERT_EQ(zelk_assert_formula(env, a), 0);
  ASSERT_EQ(zelk_set_itp_group(env, 1), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT);
  ASSERT_EQ(zelk_assert_formula(env, b), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
  const struct {
    int group;
    zelk_term a, b;
  } sides[] = {{0, a, b}, {1, b, a}};
  for (const auto& side : sides) {
    SCOPED_TRACE("A = group " + std::to_string(side.group));
    zelk_term itp = zelk_get_interpolant(env, &side.group, 1);
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
    EXPECT_EQ(itp_decide(env, {side.a, zelk_make_not(env, itp)}), ZELK_UNSAT)
        << "A does not imply " << texts({itp});
    EXPECT_EQ(itp_decide(env, {side.b, itp}), ZELK_UNSAT)
        << texts({itp}) << " is consistent with B";
  }
  zelk_destroy_env(env);
}

// Under every soft-sum encoding, with an extractor that names every formula
// that made a clause: the list of assertions is the caller's, and so is the
// core, except for the group's definitions when a caller's formula of the
// core reads the group's id (then they are what refutes it). Each core is
// checked in a fresh environment sharing the terms.
TEST(SoftGroups, CoresAndTheAssertionListHoldTheCallersFormulas) {
  struct Row {
    const char* name;
    std::vector<const char*> hard;
    bool reads_id;
  };
  const Row rows[] = {
      {"id_read_by_no_formula", {"(< x 0)", "(> x 0)"}, false},
      {"id_read_by_a_formula", {"(< g 0.0)"}, true},
  };
  for (const char* encoding : {"car", "seq", "la"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(encoding) + " " + row.name);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "unsat_core_generation", "2");
      ASSERT_EQ(zelk_set_option(cfg, "opt.asoft.encoding", encoding), 0);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(
          env, "(declare-fun p () Bool) (declare-fun x () Int) (declare-fun g () Real)")));
      for (const char* f : {"(or p (> x 5))", "p", "(< x 3)"}) {
        ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, f), zelk_make_number(env, "2"),
                                           "g"),
                  0)
            << zelk_last_error_message(env);
      }
      std::vector<zelk_term> hard;
      for (const char* f : row.hard) {
        hard.push_back(zelk_from_string(env, f));
        ASSERT_EQ(zelk_assert_formula(env, hard.back()), 0) << zelk_last_error_message(env);
      }
      for (int round = 0; round < 2; ++round) {
        size_t n = 0;
        zelk_term* listed_now = zelk_get_asserted_formulas(env, &n);
        ASSERT_NE(listed_now, nullptr);
        std::vector<zelk_term> list(listed_now, listed_now + n);
        zelk_free(listed_now);
        EXPECT_EQ(list.size(), hard.size()) << "listed: " << texts(list);
        for (zelk_term f : list) EXPECT_TRUE(listed(hard, f)) << "not the caller's: " << texts(list);
        if (round == 1) break;
        ASSERT_EQ(zelk_solve(env), ZELK_UNSAT) << zelk_last_error_message(env);
      }
      CoreExtractorState every;
      every.answer = CoreExtractorState::UNCHANGED;
      size_t n = 0;
      zelk_term* got = zelk_get_unsat_core_ext(env, &n, core_test_extractor, &every);
      ASSERT_NE(got, nullptr) << zelk_last_error_message(env);
      std::vector<zelk_term> core(got, got + n);
      zelk_free(got);
      std::size_t own = 0;
      for (zelk_term f : core) own += listed(hard, f) ? 0 : 1;
      if (row.reads_id) {
        EXPECT_GT(own, 0u) << "the id's definition left out of " << texts(core);
      } else {
        EXPECT_EQ(own, 0u) << "a formula of the environment's own in " << texts(core);
      }
      EXPECT_EQ(itp_decide(env, core), ZELK_UNSAT) << "core " << texts(core) << " is satisfiable";
      zelk_destroy_env(env);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllRoads, PlainCertificates,
                         ::testing::Combine(::testing::ValuesIn(plain_settings()),
                                            ::testing::ValuesIn(plain_sequences())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(RoundingModeConstants, PlainCertificates,
                         ::testing::Combine(::testing::ValuesIn(interval_fp_interpolation_settings()),
                                            ::testing::ValuesIn(rounding_mode_sequences())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(SmallSorts, PlainCertificates,
                         ::testing::Combine(::testing::ValuesIn(interval_fp_interpolation_settings()),
                                            ::testing::ValuesIn(small_sort_sequences())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(LazyTheories, PlainCertificates,
                         ::testing::Combine(::testing::ValuesIn(lazy_theory_interpolation_settings()),
                                            ::testing::ValuesIn(lazy_theory_sequences())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(AllRoads, OptimisingCertificates,
                         ::testing::Combine(::testing::ValuesIn(optimising_settings()),
                                            ::testing::ValuesIn(optimising_sequences())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(EveryPriority, OptimisingCertificates,
                         ::testing::Combine(::testing::ValuesIn(priority_settings()),
                                            ::testing::ValuesIn(contradiction_sequences())),
                         case_name);

}  // namespace certificates_test
