// Refutations exported through the C interface and checked by a resolution
// checker of the test's own: every "res-chain" record is replayed from its
// premises, the root must derive the empty clause, each term has one leaf,
// and every theory lemma (and every stored theory lemma) is refuted on its
// own by a fresh environment. Seeded random propositional and equality
// problems, and theory refutations with their own records: the interval
// floating-point solver's are replayed by resolution down to the empty
// clause, each of their lemmas refuted alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_array_problems.hpp"

namespace capi_proof_test {
namespace {

// A literal as the checker sees it: the atom's handle and its sign.
using Literal = std::pair<void*, bool>;
using Clause = std::set<Literal>;

struct ProofEnv {
  explicit ProofEnv(bool proofs, bool store_lemmas = false,
                    const std::vector<std::pair<const char*, const char*>>& options = {}) {
    zelk_config cfg = zelk_create_config();
    if (proofs) zelk_set_option(cfg, "proof_generation", "true");
    // Every contradiction is then found by the search, which proves it.
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    if (store_lemmas) zelk_set_option(cfg, "dpll.store_tlemmas", "true");
    for (const auto& [name, value] : options) zelk_set_option(cfg, name, value);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    U = zelk_get_simple_type(env, "U");
  }
  ~ProofEnv() { zelk_destroy_env(env); }
  ProofEnv(const ProofEnv&) = delete;
  ProofEnv& operator=(const ProofEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_term disjunction(const std::vector<zelk_term>& lits) {
    zelk_term c = zelk_make_false(env);
    for (zelk_term l : lits) c = zelk_make_or(env, c, l);
    return c;
  }

  zelk_env env{};
  zelk_type U{};
};

// Whether the conjunction of `formulas` is unsatisfiable, decided by a new
// environment over the same terms.
bool refuted_alone(zelk_env sibling, const std::vector<zelk_term>& formulas) {
  zelk_config cfg = zelk_create_config();
  zelk_env fresh = zelk_create_shared_env(cfg, sibling);
  zelk_destroy_config(cfg);
  for (zelk_term f : formulas) EXPECT_EQ(zelk_assert_formula(fresh, f), 0);
  zelk_result r = zelk_solve(fresh);
  // Lemmas are valid over the four rounding modes the solver decides (the
  // case split on a mode variable among them is one): an answer that
  // declines unsat only for the standard's fifth mode counts as unsat.
  const std::string reason =
      "unsat only over the rounding modes RNE, RTZ, RTP and RTN: a rounding-mode term may also "
      "be RNA (roundNearestTiesToAway), which the solver has no form for";
  if (r == ZELK_UNKNOWN && zelk_last_error_message(fresh) == reason) r = ZELK_UNSAT;
  zelk_destroy_env(fresh);
  return r == ZELK_UNSAT;
}

// What the replays met, summed over problems.
struct Totals {
  int chains = 0;
  int lemmas = 0;
  int justified = 0;
  int bv_conflicts = 0;
};

// Replays an exported refutation.
class ResolutionChecker {
 public:
  explicit ResolutionChecker(zelk_env env) : env_(env) {}

  void check(zelk_proof root) {
    ASSERT_FALSE(ZELK_ERROR_PROOF(root));
    // Post-order over the records with an explicit stack.
    std::vector<zelk_proof> stack{root};
    while (!stack.empty()) {
      zelk_proof p = stack.back();
      if (clauses_.count(zelk_proof_id(p)) != 0) {
        stack.pop_back();
        continue;
      }
      bool pending = false;
      // A lemma's justification is checked apart, as equality reasoning.
      const bool lemma = std::string(zelk_proof_get_name(p)) == "theory-lemma";
      for (size_t i = 0; i < zelk_proof_get_arity(p) && !lemma; ++i) {
        zelk_proof c = zelk_proof_get_child(p, i);
        ASSERT_FALSE(ZELK_ERROR_PROOF(c));
        ASSERT_LT(zelk_proof_id(c), zelk_proof_id(p));
        if (!zelk_proof_is_term(c) && clauses_.count(zelk_proof_id(c)) == 0) {
          stack.push_back(c);
          pending = true;
        }
      }
      if (pending) continue;
      stack.pop_back();
      Clause derived;
      ASSERT_NO_FATAL_FAILURE(derive(p, derived));
      clauses_[zelk_proof_id(p)] = derived;
    }
    EXPECT_TRUE(clauses_[zelk_proof_id(root)].empty()) << "the root derives no empty clause";
  }

  int chains = 0;
  int lemmas = 0;
  int justified = 0;
  int bv_conflicts = 0;
  // The rule names a lemma's justification may start with, and how often
  // each rule met was the justification's own.
  std::vector<std::string> own_rules{"euf-"};
  std::map<std::string, int> rules_met;

 private:
  Literal literal(zelk_proof leaf) {
    zelk_term t = zelk_proof_get_term(leaf);
    EXPECT_FALSE(ZELK_ERROR_TERM(t));
    // One leaf per term: a term met again must come with the same record.
    auto [it, fresh] = leaf_ids_.emplace(t.impl, zelk_proof_id(leaf));
    EXPECT_TRUE(fresh || it->second == zelk_proof_id(leaf)) << "two leaves for one term";
    if (zelk_term_is_not(env_, t) == 1) return {zelk_term_get_arg(t, 0).impl, false};
    return {t.impl, true};
  }

  void derive(zelk_proof p, Clause& out) {
    const std::string rule = zelk_proof_get_name(p);
    const size_t n = zelk_proof_get_arity(p);
    if (rule == "clause-hyp" || rule == "theory-lemma") {
      size_t i = 0;
      for (; i < n && zelk_proof_is_term(zelk_proof_get_child(p, i)) == 1; ++i) {
        out.insert(literal(zelk_proof_get_child(p, i)));
      }
      if (rule == "clause-hyp") {
        EXPECT_EQ(i, n);
        return;
      }
      ++lemmas;
      // An extensionality lemma names a fresh index: it keeps the problem
      // satisfiable or not, but is no valid clause on its own.
      const bool fresh_index = i < n && std::string(zelk_proof_get_name(zelk_proof_get_child(p, i))) == "arr-ext";
      if (!fresh_index) check_lemma(out);
      ASSERT_LE(n, i + 1) << "a lemma holds one justification at most";
      if (i < n) {
        ++justified;
        check_justification(zelk_proof_get_child(p, i), out);
      }
      return;
    }
    ASSERT_EQ(rule, "res-chain");
    ++chains;
    ASSERT_EQ(n % 2, 1u);
    out = clauses_.at(zelk_proof_id(zelk_proof_get_child(p, 0)));
    for (size_t i = 1; i < n; i += 2) {
      zelk_proof pivot = zelk_proof_get_child(p, i);
      ASSERT_EQ(zelk_proof_is_term(pivot), 1);
      const Literal pos = literal(pivot);
      ASSERT_TRUE(pos.second) << "a pivot leaf is a positive atom";
      const Literal neg{pos.first, false};
      const Clause& premise = clauses_.at(zelk_proof_id(zelk_proof_get_child(p, i + 1)));
      // The premise holds the pivot in one sign, the clause so far in the
      // other.
      Literal in_out = neg;
      Literal in_premise = pos;
      if (!(out.count(neg) != 0 && premise.count(pos) != 0)) std::swap(in_out, in_premise);
      ASSERT_TRUE(out.count(in_out) != 0 && premise.count(in_premise) != 0)
          << "step " << i / 2 << " of chain " << zelk_proof_id(p) << " resolves on nothing";
      out.erase(in_out);
      for (const Literal& l : premise) {
        if (l != in_premise) out.insert(l);
      }
    }
  }

  // A theory lemma is valid on its own: its negation is unsatisfiable.
  void check_lemma(const Clause& clause) {
    std::vector<zelk_term> negation;
    for (const auto& [atom, positive] : clause) {
      zelk_term a{atom};
      negation.push_back(positive ? zelk_make_not(env_, a) : a);
    }
    EXPECT_TRUE(refuted_alone(env_, negation)) << "a theory lemma that is not valid";
  }

  // The equality justification of a lemma rests on the lemma's own atoms;
  // a bit-vector conflict lists exactly the negations of the lemma's
  // literals, as they were assumed.
  void check_justification(zelk_proof why, const Clause& clause) {
    const std::string rule = zelk_proof_get_name(why);
    ++rules_met[rule];
    if (rule == "bv-conflict") {
      ++bv_conflicts;
      Clause assumed;
      for (size_t i = 0; i < zelk_proof_get_arity(why); ++i) {
        zelk_proof leaf = zelk_proof_get_child(why, i);
        ASSERT_EQ(zelk_proof_is_term(leaf), 1);
        const Literal l = literal(leaf);
        assumed.insert({l.first, !l.second});
      }
      EXPECT_EQ(assumed, clause) << "a conflict that is not its lemma's negation";
      return;
    }
    // Records that list a clause: its literals are valid as a disjunction
    // (array and non-linear lemmas) or contradict as a conjunction (a
    // floating-point conflict).
    const bool lists_clause = rule == "arr-row" || rule.rfind("na-", 0) == 0;
    if (lists_clause || rule == "fp-conflict") {
      std::vector<zelk_term> together;
      for (size_t i = 0; i < zelk_proof_get_arity(why); ++i) {
        zelk_proof leaf = zelk_proof_get_child(why, i);
        ASSERT_EQ(zelk_proof_is_term(leaf), 1) << rule;
        const zelk_term t = zelk_proof_get_term(leaf);
        together.push_back(lists_clause ? zelk_make_not(env_, t) : t);
      }
      EXPECT_TRUE(refuted_alone(env_, together)) << "the clause of a " << rule << " record";
    }
    if (rule.rfind("fp-", 0) == 0 && rule != "fp-conflict") {
      ASSERT_NO_FATAL_FAILURE(check_interval_justification(why, clause));
    }
    if (rule == "arr-ext") {
      // The arrays and the witness index, or the lemma's two equalities
      // when the engine keeps no witness index of its own.
      const size_t n = zelk_proof_get_arity(why);
      EXPECT_TRUE(n == 2 || n == 3) << n;
      for (size_t i = 0; i < n; ++i) {
        zelk_proof leaf = zelk_proof_get_child(why, i);
        ASSERT_EQ(zelk_proof_is_term(leaf), 1);
        EXPECT_FALSE(ZELK_ERROR_TERM(zelk_proof_get_term(leaf)));
        if (n == 2) {
          EXPECT_EQ(zelk_term_is_equal(env_, zelk_proof_get_term(leaf)), 1);
        }
      }
      ++rules_met[rule + " of " + std::to_string(n)];
    }
    EXPECT_TRUE(std::any_of(own_rules.begin(), own_rules.end(),
                            [&](const std::string& r) { return rule.rfind(r, 0) == 0; }))
        << rule;
    std::vector<zelk_proof> stack{why};
    std::set<size_t> seen;
    while (!stack.empty()) {
      zelk_proof r = stack.back();
      stack.pop_back();
      if (!seen.insert(zelk_proof_id(r)).second || zelk_proof_is_term(r) == 1) continue;
      const std::string name = zelk_proof_get_name(r);
      if (name == "euf-hyp") {
        ASSERT_EQ(zelk_proof_get_arity(r), 1u);
        void* atom = zelk_proof_get_term(zelk_proof_get_child(r, 0)).impl;
        EXPECT_TRUE(clause.count({atom, true}) + clause.count({atom, false}) == 1)
            << "a hypothesis that is no literal of its lemma";
      }
      if (name == "fp-hyp") {
        // Assumed: the lemma holds its complement.
        ASSERT_EQ(zelk_proof_get_arity(r), 1u);
        const Literal l = interval_literal(zelk_proof_get_child(r, 0));
        EXPECT_EQ(clause.count({l.first, !l.second}), 1u)
            << "an interval hypothesis that was not assumed by its lemma";
      }
      for (size_t i = 0; i < zelk_proof_get_arity(r); ++i)
        stack.push_back(zelk_proof_get_child(r, i));
    }
  }

  // A leaf of an interval record: negations are stripped whatever their
  // number, and the constant false is the negated constant true (a bound
  // at NaN holds always, its complement never).
  Literal interval_literal(zelk_proof leaf) {
    EXPECT_EQ(zelk_proof_is_term(leaf), 1);
    zelk_term t = zelk_proof_get_term(leaf);
    bool positive = true;
    while (zelk_term_is_not(env_, t) == 1) {
      t = zelk_term_get_arg(t, 0);
      positive = !positive;
    }
    if (zelk_term_is_false(env_, t) == 1) return {zelk_make_true(env_).impl, !positive};
    return {t.impl, positive};
  }

  // The interval solver's justification of a lemma: a rounding-mode case
  // split names the term its four equalities share; a refutation, possibly
  // wrapped with the rounding-mode equalities it relied on, derives the
  // empty clause from hypotheses the lemma assumed and from lemmas that
  // hold alone (given those equalities).
  void check_interval_justification(zelk_proof why, const Clause& clause) {
    const std::string rule = zelk_proof_get_name(why);
    if (rule == "fp-rounding-lemma") {
      ASSERT_EQ(zelk_proof_get_arity(why), 1u);
      const zelk_term r = zelk_proof_get_term(zelk_proof_get_child(why, 0));
      EXPECT_EQ(clause.size(), 4u);
      for (const auto& [atom, positive] : clause) {
        const zelk_term eq{atom};
        EXPECT_TRUE(positive && zelk_term_is_equal(env_, eq) == 1 &&
                    (zelk_term_get_arg(eq, 0).impl == r.impl ||
                     zelk_term_get_arg(eq, 1).impl == r.impl))
            << "a case split that is not over its rounding term";
      }
      return;
    }
    if (rule == "fp-rounding-eqproof") {
      EXPECT_EQ(zelk_proof_get_arity(why), 0u);
      return;
    }
    std::vector<zelk_term> context;
    zelk_proof refutation = why;
    if (rule == "fp-rounding-proof") {
      ASSERT_GE(zelk_proof_get_arity(why), 2u);
      refutation = zelk_proof_get_child(why, 0);
      for (size_t i = 1; i < zelk_proof_get_arity(why); ++i) {
        const Literal eq = interval_literal(zelk_proof_get_child(why, i));
        EXPECT_EQ(clause.count({eq.first, !eq.second}), 1u)
            << "a rounding equality that was not assumed by its lemma";
        context.push_back(zelk_term{eq.first});
      }
    }
    Clause derived;
    ASSERT_NO_FATAL_FAILURE(derive_interval(refutation, context, derived));
    EXPECT_TRUE(derived.empty()) << "an interval refutation that derives no empty clause";
  }

  // Clauses of the interval records below `root`, each derived once, in
  // post-order.
  void derive_interval(zelk_proof root, const std::vector<zelk_term>& context, Clause& out) {
    std::vector<zelk_proof> stack{root};
    while (!stack.empty()) {
      zelk_proof p = stack.back();
      const size_t id = zelk_proof_id(p);
      if (interval_clauses_.count(id) != 0) {
        stack.pop_back();
        continue;
      }
      ASSERT_EQ(zelk_proof_is_term(p), 0);
      const std::string rule = zelk_proof_get_name(p);
      const size_t n = zelk_proof_get_arity(p);
      Clause c;
      if (rule == "fp-hyp") {
        ASSERT_EQ(n, 1u);
        c.insert(interval_literal(zelk_proof_get_child(p, 0)));
      } else if (rule == "fp-icp-lemma") {
        for (size_t i = 0; i < n; ++i) c.insert(interval_literal(zelk_proof_get_child(p, i)));
        check_interval_lemma(c, context);
      } else {
        ASSERT_EQ(rule, "fp-acdcl-res") << "a record no interval refutation holds";
        ASSERT_EQ(n % 2, 1u);
        bool pending = false;
        for (size_t i = 0; i < n; i += 2) {
          zelk_proof premise = zelk_proof_get_child(p, i);
          ASSERT_LT(zelk_proof_id(premise), id);
          if (interval_clauses_.count(zelk_proof_id(premise)) == 0) {
            stack.push_back(premise);
            pending = true;
          }
        }
        if (pending) continue;
        c = interval_clauses_.at(zelk_proof_id(zelk_proof_get_child(p, 0)));
        for (size_t i = 1; i < n; i += 2) {
          // The clause so far holds the pivot's complement, the premise the
          // pivot.
          const Literal pivot = interval_literal(zelk_proof_get_child(p, i));
          const Literal complement{pivot.first, !pivot.second};
          const Clause& premise = interval_clauses_.at(zelk_proof_id(zelk_proof_get_child(p, i + 1)));
          ASSERT_TRUE(c.count(complement) != 0 && premise.count(pivot) != 0)
              << "step " << i / 2 << " of interval chain " << id << " resolves on nothing";
          c.erase(complement);
          for (const Literal& l : premise) {
            if (l != pivot) c.insert(l);
          }
        }
      }
      ++rules_met[rule];
      stack.pop_back();
      interval_clauses_[id] = std::move(c);
    }
    out = interval_clauses_.at(zelk_proof_id(root));
  }

  // Interval reasoning alone (under the rounding modes the refutation fixed)
  // makes the lemma valid; the same clause is solved once.
  void check_interval_lemma(const Clause& lemma, const std::vector<zelk_term>& context) {
    std::vector<zelk_term> negation = context;
    for (const auto& [atom, positive] : lemma) {
      zelk_term a{atom};
      negation.push_back(positive ? zelk_make_not(env_, a) : a);
    }
    std::vector<void*> key;
    for (zelk_term t : negation) key.push_back(t.impl);
    if (!lemmas_solved_.insert(key).second) return;
    EXPECT_TRUE(refuted_alone(env_, negation)) << "an interval lemma that is not valid";
  }

  zelk_env env_;
  std::map<size_t, Clause> clauses_;
  std::map<void*, size_t> leaf_ids_;
  std::map<size_t, Clause> interval_clauses_;
  std::set<std::vector<void*>> lemmas_solved_;
};

// Random 3-SAT over `vars` constants, dense enough to be mostly
// unsatisfiable.
std::vector<zelk_term> random_cnf(ProofEnv& e, std::mt19937& rng, int vars, int clauses) {
  std::vector<zelk_term> atoms;
  for (int i = 0; i < vars; ++i) {
    atoms.push_back(e.constant("b" + std::to_string(i), zelk_get_bool_type(e.env)));
  }
  std::vector<zelk_term> out;
  for (int c = 0; c < clauses; ++c) {
    std::vector<zelk_term> lits;
    for (int k = 0; k < 3; ++k) {
      zelk_term a = atoms[rng() % atoms.size()];
      lits.push_back(rng() % 2 == 0 ? a : zelk_make_not(e.env, a));
    }
    out.push_back(e.disjunction(lits));
  }
  return out;
}

// Random clauses of equalities, disequalities and a predicate over a few
// constants of U and their images under f.
std::vector<zelk_term> random_uf(ProofEnv& e, std::mt19937& rng, int clauses) {
  zelk_type sig_f[] = {e.U};
  zelk_decl f = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, sig_f, 1, e.U));
  zelk_decl p = zelk_declare_function(
      e.env, "p", zelk_get_function_type(e.env, sig_f, 1, zelk_get_bool_type(e.env)));
  std::vector<zelk_term> terms;
  for (int i = 0; i < 4; ++i) {
    zelk_term c = e.constant("c" + std::to_string(i), e.U);
    zelk_term fc = zelk_make_uf(e.env, f, &c);
    terms.push_back(c);
    terms.push_back(fc);
    terms.push_back(zelk_make_uf(e.env, f, &fc));
  }
  auto atom = [&]() {
    zelk_term a = terms[rng() % terms.size()];
    if (rng() % 5 == 0) return zelk_make_uf(e.env, p, &a);
    // Two distinct terms, so that no atom is decided as it is built.
    zelk_term b = terms[rng() % (terms.size() - 1)];
    if (b.impl == a.impl) b = terms.back();
    return zelk_make_equal(e.env, a, b);
  };
  std::vector<zelk_term> out;
  for (int c = 0; c < clauses; ++c) {
    std::vector<zelk_term> lits;
    const int width = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < width; ++k) {
      zelk_term a = atom();
      lits.push_back(rng() % 3 == 0 ? zelk_make_not(e.env, a) : a);
    }
    out.push_back(e.disjunction(lits));
  }
  return out;
}

// Asserts `formulas` and, when unsatisfiable, checks the exported
// refutation. Answers whether the problem was unsatisfiable.
bool check_refutation(ProofEnv& e, const std::vector<zelk_term>& formulas, Totals* totals,
                      const std::vector<std::string>& own_rules = {"euf-"},
                      std::map<std::string, int>* rules_met = nullptr) {
  for (zelk_term f : formulas) EXPECT_EQ(zelk_assert_formula(e.env, f), 0);
  const zelk_result r = zelk_solve(e.env);
  EXPECT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
  zelk_proof_manager m = zelk_get_proof_manager(e.env);
  if (r != ZELK_UNSAT) {
    EXPECT_TRUE(ZELK_ERROR_PROOF_MANAGER(m));
    return false;
  }
  if (!ZELK_ERROR_PROOF_MANAGER(m)) {
    ResolutionChecker checker(e.env);
    checker.own_rules = own_rules;
    checker.check(zelk_get_proof(m));
    if (rules_met != nullptr)
      for (const auto& [rule, n] : checker.rules_met) (*rules_met)[rule] += n;
    // The same root again, nothing new.
    EXPECT_EQ(zelk_get_proof(m).impl, zelk_get_proof(m).impl);
    totals->chains += checker.chains;
    totals->lemmas += checker.lemmas;
    totals->justified += checker.justified;
    totals->bv_conflicts += checker.bv_conflicts;
    zelk_destroy_proof_manager(m);
  } else {
    ADD_FAILURE() << "no proof for an unsatisfiable answer: " << zelk_last_error_message(e.env);
  }
  return true;
}

TEST(CapiProofExport, SeededPropositionalRefutationsReplay) {
  Totals totals;
  int unsat = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    ProofEnv e(true);
    const std::vector<zelk_term> cnf = random_cnf(e, rng, 12 + static_cast<int>(seed % 8), 80);
    unsat += check_refutation(e, cnf, &totals) ? 1 : 0;
  }
  EXPECT_GE(unsat, 12);
  EXPECT_GT(totals.chains, 0);
}

TEST(CapiProofExport, SeededEqualityRefutationsReplayWithTheirLemmas) {
  Totals totals;
  int unsat = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 7919);
    ProofEnv e(true);
    const std::vector<zelk_term> problem = random_uf(e, rng, 14 + static_cast<int>(seed % 10));
    unsat += check_refutation(e, problem, &totals) ? 1 : 0;
  }
  EXPECT_GE(unsat, 8);
  EXPECT_GT(totals.lemmas, 0);
  EXPECT_GT(totals.justified, 0);
}

// Random clauses of comparisons between sums, products by constants and
// constants over a few 4-bit variables.
std::vector<zelk_term> random_bv(ProofEnv& e, std::mt19937& rng, int clauses) {
  zelk_type bv4 = zelk_get_bv_type(e.env, 4);
  std::vector<zelk_term> terms;
  for (int i = 0; i < 3; ++i) terms.push_back(e.constant("v" + std::to_string(i), bv4));
  for (int i = 0; i < 3; ++i) {
    zelk_term a = terms[static_cast<size_t>(i)];
    zelk_term b = terms[static_cast<size_t>((i + 1) % 3)];
    terms.push_back(zelk_make_bv_plus(e.env, a, b));
    zelk_term k = zelk_make_bv_int_number(e.env, 3 + 2 * i, 4);
    terms.push_back(zelk_make_bv_times(e.env, a, k));
  }
  auto atom = [&]() {
    const size_t i = rng() % terms.size();
    const size_t j = rng() % terms.size();
    zelk_term a = terms[i];
    zelk_term b = j == i ? zelk_make_bv_int_number(e.env, static_cast<int>(rng() % 16), 4) : terms[j];
    const unsigned kind = rng() % 3;
    if (kind == 0) return zelk_make_equal(e.env, a, b);
    if (kind == 1) return zelk_make_bv_uleq(e.env, a, b);
    return zelk_make_bv_ult(e.env, a, b);
  };
  std::vector<zelk_term> out;
  for (int c = 0; c < clauses; ++c) {
    std::vector<zelk_term> lits;
    const int width = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < width; ++k) {
      zelk_term a = atom();
      lits.push_back(rng() % 3 == 0 ? zelk_make_not(e.env, a) : a);
    }
    out.push_back(e.disjunction(lits));
  }
  return out;
}

TEST(CapiProofExport, SeededLazyBitVectorRefutationsReplayWithTheirConflicts) {
  Totals totals;
  int unsat = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 6151);
    ProofEnv e(true, false, {{"theory.bv.eager", "false"}});
    const std::vector<zelk_term> problem = random_bv(e, rng, 10 + static_cast<int>(seed % 8));
    unsat += check_refutation(e, problem, &totals) ? 1 : 0;
  }
  EXPECT_GE(unsat, 8);
  EXPECT_GT(totals.bv_conflicts, 0);
}

// Without a proof the manager is the error handle: silently with proof
// generation off, otherwise with the reason, also when preprocessing (here
// top-level propagation: a, not a or b, not b) decided before the search.
TEST(CapiProofExport, NoProofWithoutRefutationOrProofGeneration) {
  struct Case {
    const char* what;
    bool proofs;
    bool unsat;
    bool units;        // assert a, not a or b, not b instead
    const char* why;   // null: the message before stays
  };
  const Case cases[] = {
      {"proof generation off", false, true, false, nullptr},
      {"satisfiable answer", true, false, false,
       "no proof: the last decision did not find the assertions unsatisfiable"},
      {"no decision", true, false, true,
       "no proof: the last decision did not find the assertions unsatisfiable"},
      {"refuted by preprocessing", true, true, true,
       "no proof: preprocessing found the assertions unsatisfiable before the search, which "
       "alone makes proofs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Top-level propagation on for the units: it decides them.
    ProofEnv e(c.proofs, false,
               c.units ? std::vector<std::pair<const char*, const char*>>{
                             {"preprocessor.toplevel_propagation", "true"}}
                       : std::vector<std::pair<const char*, const char*>>{});
    zelk_term a = e.constant("a", zelk_get_bool_type(e.env));
    zelk_term b = e.constant("b", zelk_get_bool_type(e.env));
    if (c.units) {
      zelk_assert_formula(e.env, a);
      zelk_assert_formula(e.env, zelk_make_or(e.env, zelk_make_not(e.env, a), b));
      zelk_assert_formula(e.env, zelk_make_not(e.env, b));
      if (c.unsat) {
        ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
      }
    } else {
      zelk_assert_formula(e.env, zelk_make_or(e.env, a, b));
      zelk_assert_formula(e.env, zelk_make_or(e.env, a, zelk_make_not(e.env, b)));
      zelk_assert_formula(e.env, zelk_make_or(e.env, zelk_make_not(e.env, a), b));
      if (c.unsat) {
        zelk_assert_formula(e.env,
                            zelk_make_or(e.env, zelk_make_not(e.env, a), zelk_make_not(e.env, b)));
      }
      ASSERT_EQ(zelk_solve(e.env), c.unsat ? ZELK_UNSAT : ZELK_SAT);
    }
    // A failure to leave behind, which only a reason may replace.
    zelk_pop_backtrack_point(e.env);
    const std::string before = zelk_last_error_message(e.env);
    EXPECT_TRUE(ZELK_ERROR_PROOF_MANAGER(zelk_get_proof_manager(e.env)));
    EXPECT_EQ(zelk_last_error_message(e.env), c.why != nullptr ? c.why : before);
  }
}

TEST(CapiProofExport, ReadersAnswerErrorValuesOnErrorHandles) {
  const zelk_proof none{nullptr};
  EXPECT_EQ(zelk_proof_id(none), 0u);
  EXPECT_EQ(zelk_proof_is_term(none), 0);
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_proof_get_term(none)));
  EXPECT_EQ(zelk_proof_get_name(none), nullptr);
  EXPECT_EQ(zelk_proof_get_arity(none), 0u);
  EXPECT_TRUE(ZELK_ERROR_PROOF(zelk_proof_get_child(none, 0)));
  EXPECT_TRUE(ZELK_ERROR_PROOF(zelk_get_proof(zelk_proof_manager{nullptr})));
  zelk_destroy_proof_manager(zelk_proof_manager{nullptr});
}

TEST(CapiProofExport, ExportOutlivesLaterDecisionsAndTheEnvironment) {
  auto* e = new ProofEnv(true);
  zelk_term x = e->constant("x", e->U);
  zelk_term y = e->constant("y", e->U);
  ASSERT_EQ(zelk_push_backtrack_point(e->env), 0);
  zelk_assert_formula(e->env, zelk_make_equal(e->env, x, y));
  zelk_assert_formula(e->env, zelk_make_not(e->env, zelk_make_equal(e->env, y, x)));
  ASSERT_EQ(zelk_solve(e->env), ZELK_UNSAT);
  zelk_proof_manager m = zelk_get_proof_manager(e->env);
  ASSERT_FALSE(ZELK_ERROR_PROOF_MANAGER(m));
  const zelk_proof root = zelk_get_proof(m);
  const size_t id = zelk_proof_id(root);
  ASSERT_EQ(zelk_pop_backtrack_point(e->env), 0);
  ASSERT_EQ(zelk_solve(e->env), ZELK_SAT);
  EXPECT_EQ(zelk_get_proof(m).impl, root.impl);
  EXPECT_EQ(zelk_proof_id(zelk_get_proof(m)), id);
  EXPECT_STREQ(zelk_proof_get_name(root), "res-chain");
  EXPECT_TRUE(ZELK_ERROR_PROOF(zelk_proof_get_child(root, zelk_proof_get_arity(root))));
  delete e;
  zelk_destroy_proof_manager(m);
}

TEST(CapiTheoryLemmas, StoredLemmasAreValidAndKeptOnlyOnRequest) {
  for (bool store : {false, true}) {
    SCOPED_TRACE(store);
    int lemmas = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
      std::mt19937 rng(seed * 104729);
      ProofEnv e(false, store);
      for (zelk_term f : random_uf(e, rng, 18)) zelk_assert_formula(e.env, f);
      ASSERT_NE(zelk_solve(e.env), ZELK_UNKNOWN);
      size_t n = 99;
      zelk_term* got = zelk_get_theory_lemmas(e.env, &n);
      ASSERT_NE(got, nullptr);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(refuted_alone(e.env, {zelk_make_not(e.env, got[i])}));
      }
      lemmas += static_cast<int>(n);
      zelk_free(got);
    }
    if (store) {
      EXPECT_GT(lemmas, 0);
    } else {
      EXPECT_EQ(lemmas, 0);
    }
  }
}

// Formulas read from SMT-LIB text over the declarations `decls`.
std::vector<zelk_term> read_formulas(ProofEnv& e, const std::string& decls,
                                     const std::vector<std::string>& texts) {
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(e.env, decls.c_str())));
  std::vector<zelk_term> out;
  for (const std::string& t : texts) {
    out.push_back(zelk_from_string(e.env, t.c_str()));
    EXPECT_FALSE(ZELK_ERROR_TERM(out.back())) << t << ": " << zelk_last_error_message(e.env);
  }
  return out;
}

// The names of the constants and functions a proof's leaves are built from.
std::set<std::string> leaf_symbols(zelk_env env, zelk_proof root) {
  std::set<std::string> names;
  std::set<size_t> seen_records;
  std::set<void*> seen_terms;
  std::vector<zelk_proof> records{root};
  while (!records.empty()) {
    zelk_proof p = records.back();
    records.pop_back();
    if (!seen_records.insert(zelk_proof_id(p)).second) continue;
    for (size_t i = 0; i < zelk_proof_get_arity(p); ++i) records.push_back(zelk_proof_get_child(p, i));
    if (zelk_proof_is_term(p) != 1) continue;
    std::vector<zelk_term> terms{zelk_proof_get_term(p)};
    while (!terms.empty()) {
      zelk_term t = terms.back();
      terms.pop_back();
      if (!seen_terms.insert(t.impl).second) continue;
      if (zelk_term_is_constant(env, t) == 1 || zelk_term_is_uf(env, t) == 1) {
        char* name = zelk_decl_get_name(zelk_term_get_decl(t));
        names.insert(name != nullptr ? name : "");
        zelk_free(name);
      }
      for (size_t i = 0; i < zelk_term_arity(t); ++i) terms.push_back(zelk_term_get_arg(t, i));
    }
  }
  return names;
}

// Top-level propagation replaces a variable whose bits an extraction fixes;
// with proofs kept it may not name the other bits by constants of its own,
// which would reach the leaves of the refutation: every leaf is built from
// the caller's declarations.
TEST(CapiProofExport, PropagatedExtractionsLeaveOnlyDeclaredSymbolsInTheLeaves) {
  struct Case {
    const char* what;
    std::vector<std::string> formulas;
  };
  const Case cases[] = {
      {"high bits open",
       {"(= ((_ extract 3 0) x) #x5)", "(bvult (bvadd x y) #x03)", "(bvult y #x02)"}},
      {"low bits open", {"(= ((_ extract 7 4) x) #x5)", "(bvult x #x30)"}},
      {"both open", {"(= ((_ extract 5 2) x) #xf)", "(bvult (bvor x y) #x3c)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProofEnv e(true, false,
               {{"theory.bv.eager", "false"}, {"preprocessor.toplevel_propagation", "true"}});
    const std::vector<zelk_term> formulas = read_formulas(
        e, "(declare-fun x () (_ BitVec 8)) (declare-fun y () (_ BitVec 8))", c.formulas);
    Totals totals;
    ASSERT_TRUE(check_refutation(e, formulas, &totals));
    zelk_proof_manager m = zelk_get_proof_manager(e.env);
    ASSERT_FALSE(ZELK_ERROR_PROOF_MANAGER(m));
    for (const std::string& name : leaf_symbols(e.env, zelk_get_proof(m))) {
      EXPECT_TRUE(name == "x" || name == "y") << name;
    }
    zelk_destroy_proof_manager(m);
  }
}

// Refutations with array lemmas replay, each lemma valid alone, and their
// justifications are the array rules in every engine.
TEST(CapiTheoryProofExport, SeededArrayRefutationsCarryArrayRecords) {
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("theory.arr.mode ") + mode);
    Totals totals;
    std::map<std::string, int> rules;
    int unsat = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed * 31337);
      ProofEnv e(true, false, {{"theory.arr.mode", mode}});
      const auto problem = read_formulas(e, capi_array_problems::kArrayDecls, capi_array_problems::random_array_clauses(rng, 8 + seed % 6));
      unsat += check_refutation(e, problem, &totals, {"euf-", "arr-", "nelson-oppen"}, &rules)
                   ? 1
                   : 0;
    }
    EXPECT_GE(unsat, 5);
    EXPECT_GT(rules["arr-write"], 0);
    EXPECT_GT(rules["arr-row"], 0);
    // Lemmas on demand keep no witness index: their extensionality records
    // hold the lemma's two equalities.
    const bool on_demand = std::string(mode) == "1";
    EXPECT_GT(rules[on_demand ? "arr-ext of 2" : "arr-ext of 3"], 0);
    EXPECT_EQ(rules[on_demand ? "arr-ext of 3" : "arr-ext of 2"], 0);
  }
}

// Constant arrays of different values joined through a free array by
// writes and equalities: the clause that makes them one value carries its
// literals as an "arr-row" record, valid alone, in every engine, over
// integer indices and over bit-vector indices (with lazy bit-vectors).
TEST(CapiTheoryProofExport, JoinedConstantArraysRefutationsCarryTheirClauses) {
  struct Case {
    const char* decls;
    std::vector<std::string> formulas;
  };
  const std::vector<Case> cases = {
      {"(declare-fun v4 () Int)(declare-fun v5 () Int)(declare-fun m0 () (Array Int Int))",
       {"(= ((as const (Array Int Int)) 14) (store m0 4 v5))",
        "(= (store m0 v4 v4) ((as const (Array Int Int)) 0))"}},
      {"(declare-fun v4 () (_ BitVec 4))(declare-fun v5 () (_ BitVec 4))"
       "(declare-fun m0 () (Array (_ BitVec 4) (_ BitVec 4)))",
       {"(= ((as const (Array (_ BitVec 4) (_ BitVec 4))) #xe) (store m0 #b0100 v5))",
        "(= (store m0 v4 v4) ((as const (Array (_ BitVec 4) (_ BitVec 4))) #x0))"}},
  };
  for (const char* mode : {"0", "1", "2"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("theory.arr.mode ") + mode + ": " + c.decls);
      ProofEnv e(true, false, {{"theory.arr.mode", mode}, {"theory.bv.eager", "false"}});
      Totals totals;
      std::map<std::string, int> rules;
      EXPECT_TRUE(check_refutation(e, read_formulas(e, c.decls, c.formulas), &totals,
                                   {"euf-", "arr-", "bv-", "nelson-oppen"}, &rules));
      EXPECT_GT(rules["arr-row"], 0);
    }
  }
}

// Products of reals pinned into contradictions: the non-linear lemmas
// export as the non-linear rules.
TEST(CapiTheoryProofExport, SeededNonLinearRefutationsCarryNonLinearRecords) {
  const char* decls =
      "(declare-fun x () Real) (declare-fun y () Real) (declare-fun z () Real)";
  Totals totals;
  std::map<std::string, int> rules;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::string p = std::to_string(1 + rng() % 5), q = std::to_string(1 + rng() % 5);
    std::vector<std::string> texts;
    if (seed % 2 == 0) {
      texts = {"(= z (* x y))", "(> x " + p + ".0)", "(> y " + q + ".0)", "(< z " + p + ".0)"};
    } else {
      texts = {"(= z (* x x))", "(< z (- " + q + ".0))"};
    }
    ProofEnv e(true);
    EXPECT_TRUE(check_refutation(e, read_formulas(e, decls, texts), &totals,
                                 {"euf-", "la-", "na-", "nelson-oppen"}, &rules));
  }
  int own = 0;
  for (const auto& [rule, n] : rules) own += rule.rfind("na-", 0) == 0 ? n : 0;
  EXPECT_GT(own, 0);
}

// The lazy floating-point engine: each conflict exports as one
// "fp-conflict" record over its literals.
TEST(CapiTheoryProofExport, SeededLazyFloatingPointRefutationsCarryConflictRecords) {
  const char* decls =
      "(declare-fun x () (_ FloatingPoint 5 11)) (declare-fun y () (_ FloatingPoint 5 11))";
  Totals totals;
  std::map<std::string, int> rules;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::string lo = std::to_string(3 + rng() % 5), hi = std::to_string(rng() % 2);
    const std::vector<std::string> texts = {
        "(fp.leq x ((_ to_fp 5 11) RNE " + hi + ".0))",
        "(fp.lt y x)",
        "(fp.geq (fp.add RNE y ((_ to_fp 5 11) RNE 1.0)) ((_ to_fp 5 11) RNE " + lo + ".0))"};
    ProofEnv e(true, false, {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}});
    EXPECT_TRUE(check_refutation(e, read_formulas(e, decls, texts), &totals,
                                 {"euf-", "fp-conflict", "nelson-oppen"}, &rules));
  }
  EXPECT_GT(rules["fp-conflict"], 0);
}

// Seeded unsatisfiable problems for the interval engine over one format:
// sums, products, quotients and square roots boxed out of a range, bounds
// and classifications behind disjunctions, a sum that only rounding upward
// could save, and a rounding-mode variable fixed to two modes. Rounding is
// a constant or the variable r; every answer must be unsat in every mode.
std::vector<std::string> interval_problem(std::mt19937& rng, int family, bool single) {
  const std::string to_fp = single ? "(_ to_fp 8 24)" : "(_ to_fp 5 11)";
  auto num = [&](unsigned v) { return "(" + to_fp + " RNE " + std::to_string(v) + ".0)"; };
  const char* modes[] = {"RNE", "RTZ", "RTP", "RTN", "r"};
  const std::string rm = modes[rng() % 5];
  const unsigned a = 2 + static_cast<unsigned>(rng() % 6);
  const unsigned b = 2 + static_cast<unsigned>(rng() % 6);
  switch (family) {
    case 0:
      return {"(fp.leq " + num(1) + " x)", "(fp.leq x " + num(a) + ")", "(fp.leq " + num(1) + " y)",
              "(fp.leq y " + num(b) + ")",
              "(fp.gt (fp.add " + rm + " x y) " + num(a + b + 1) + ")"};
    case 1:
      return {"(fp.geq x " + num(a) + ")", "(fp.geq y " + num(b) + ")",
              "(fp.lt (fp.mul " + rm + " x y) " + num(a * b) + ")"};
    case 2:
      return {"(fp.leq " + num(1) + " x)", "(fp.leq x " + num(a) + ")",
              "(fp.geq y " + num(a + b) + ")",
              "(fp.gt (fp.div " + rm + " x y) " + num(1) + ")"};
    case 3:
      return {"(fp.geq x " + num(a * a) + ")", "(fp.lt (fp.sqrt " + rm + " x) " + num(a) + ")"};
    case 4:
      return {"(or (fp.geq x " + num(a) + ") (fp.isNaN x))", "(not (fp.isNaN x))",
              "(or (fp.lt x " + num(1) + ") (fp.lt (fp.mul " + rm + " x x) " + num(a) + ")" +
                  " (fp.isInfinite x))",
              "(or (fp.leq x " + num(a * b) + ") (fp.isSubnormal y))", "(fp.isZero y)"};
    case 5: {
      // Below half a unit in the last place of 1: only rounding upward
      // lifts 1 + y above 1.
      const std::string tiny = single ? "0.00000001" : "0.0001";
      return {"(fp.eq x " + num(1) + ")", "(fp.lt (" + to_fp + " RNE 0.0) y)",
              "(fp.leq y (" + to_fp + " RNE " + tiny + "))",
              "(fp.gt (fp.add r x y) x)", "(not (= r RTP))"};
    }
    default:
      return {"(= r RNE)", "(or (= r RTZ) (fp.isNaN z))", "(fp.leq (fp.add r x y) z)",
              "(not (fp.isNaN z))"};
  }
}

// The interval engine (mode 2): every refutation holds the engine's own
// records, which replay down to the empty clause from hypotheses the
// lemma assumed and lemmas valid alone.
TEST(CapiTheoryProofExport, SeededIntervalFloatingPointRefutationsCarryIntervalRecords) {
  Totals totals;
  std::map<std::string, int> rules;
  for (unsigned seed = 1; seed <= 28; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 2654435761u);
    const int family = static_cast<int>(seed % 7);
    const bool single = (seed / 7) % 2 == 1;
    const std::string sort = single ? "(_ FloatingPoint 8 24)" : "(_ FloatingPoint 5 11)";
    const std::string decls = "(declare-fun x () " + sort + ") (declare-fun y () " + sort +
                              ") (declare-fun z () " + sort + ") (declare-fun r () RoundingMode)";
    ProofEnv e(true, false, {{"theory.fp.mode", "2"}});
    const std::vector<std::string> texts = interval_problem(rng, family, single);
    EXPECT_TRUE(check_refutation(e, read_formulas(e, decls, texts), &totals,
                                 {"euf-", "fp-", "nelson-oppen"}, &rules))
        << "family " << family;
  }
  for (const char* rule : {"fp-acdcl-res", "fp-hyp", "fp-icp-lemma", "fp-rounding-proof",
                           "fp-rounding-lemma", "fp-rounding-eqproof"}) {
    EXPECT_GT(rules[rule], 0) << rule;
  }
  EXPECT_EQ(rules["fp-conflict"], 0);
}

// A product that the search drives to NaN (an infinite factor times a
// zero) while its equal x cannot be NaN (Float16), next to an ordering over
// zeros of both signs. That conflict belongs to the equation; a refutation
// that pins it on another literal holds lemmas that are not valid, such as
// "w <= y has no solution with y = -0". Every lemma must stay valid alone.
TEST(CapiTheoryProofExport, IntervalRefutationThroughANaNProductHasValidLemmas) {
  const char* decls =
      "(declare-fun x () Float16) (declare-fun y () Float16) (declare-fun z () Float16)"
      " (declare-fun w () Float16)";
  const std::string zero = "(fp #b0 #b00000 #b0000000000)";
  const std::vector<std::string> texts = {
      "(not (fp.leq " + zero + " x))", "(fp.leq z " + zero + ")", "(= x (fp.mul RTP y z))",
      "(fp.leq x z)", "(fp.leq (fp.sub RTP w w) " + zero + ")", "(not (fp.lt " + zero + " y))",
      "(fp.leq w y)"};
  Totals totals;
  std::map<std::string, int> rules;
  ProofEnv e(true, false, {{"theory.fp.mode", "2"}, {"theory.fp.bv_combination_enabled", "false"}});
  EXPECT_TRUE(check_refutation(e, read_formulas(e, decls, texts), &totals,
                               {"euf-", "fp-", "nelson-oppen"}, &rules));
  EXPECT_GT(totals.lemmas, 0);
}

}  // namespace
}  // namespace capi_proof_test
