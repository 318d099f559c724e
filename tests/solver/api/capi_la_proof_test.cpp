// Arithmetic refutations exported through the C interface and replayed by a
// checker of the test's own, with exact rationals: every "la-comb" tree must
// sum its cited bounds, scaled by the exported numerals, to a false constant
// comparison; tightened constraints are rebuilt from their sources and their
// divisor; Diophantine refutations must leave an equation without integer
// solutions; case splits must cover the integers; and every hypothesis of a
// lemma's justification must be the negation of one of the lemma's literals.
// Seeded real and integer problems.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"

namespace capi_la_proof_test {
namespace {

// sum(coeffs) + constant, over the handles of the leaf terms.
struct Linear {
  std::map<void*, mpq_class> coeffs;
  mpq_class constant;

  void add(const Linear& o, const mpq_class& k) {
    for (const auto& [v, c] : o.coeffs) coeffs[v] += k * c;
    constant += k * o.constant;
    prune();
  }
  void prune() {
    for (auto it = coeffs.begin(); it != coeffs.end();) {
      it = it->second == 0 ? coeffs.erase(it) : std::next(it);
    }
  }
};

// sum(coeffs) <= rhs, or < rhs when strict.
struct Ineq {
  Linear lhs;  // the constant part stays 0
  mpq_class rhs;
  bool strict = false;
  bool valid = true;  // false: the record states nothing the checker accepts
};

enum Rel { LE, LT, GE, GT, EQ, NE };

// An arithmetic literal read from its leaf: sum REL constant, where sum is
// the left side minus the right side, as the solver orients it.
struct ArithLit {
  Linear sum;  // constant moved to `bound`
  Rel rel = LE;
  mpq_class bound;
  void* atom = nullptr;
};

class LaChecker {
 public:
  LaChecker(zelk_env env, std::set<void*> int_leaves) : env_(env), ints_(std::move(int_leaves)) {}

  // Rule names met, over every justification checked.
  std::map<std::string, int> rules;

  // Checks the justification `why` of a theory lemma with `clause` (atom
  // handle, positive) literals; null clause: a part of a combination chain,
  // whose hypotheses are not checked against a clause.
  bool check(zelk_proof why, const std::set<std::pair<void*, bool>>* clause) {
    clause_ = clause;
    collect(why);
    memo_.clear();
    error_.clear();
    const bool closed = refutes(why, {});
    last_error = error_;
    return closed;
  }

  // Why the last check failed.
  std::string last_error;

 private:
  void collect(zelk_proof r) {
    const std::string name = zelk_proof_get_name(r);
    ++rules[name];
    for (std::size_t i = 0; i < zelk_proof_get_arity(r); ++i) {
      zelk_proof c = zelk_proof_get_child(r, i);
      if (zelk_proof_is_term(c) != 1) collect(c);
    }
  }

  void* atom_of(zelk_term t) {
    return zelk_term_is_not(env_, t) == 1 ? zelk_term_get_arg(t, 0).impl : t.impl;
  }

  mpq_class number(zelk_proof leaf) {
    mpq_t q;
    mpq_init(q);
    EXPECT_EQ(zelk_term_to_number(env_, zelk_proof_get_term(leaf), q), 0);
    mpq_class out(q);
    mpq_clear(q);
    return out;
  }

  Linear linear(zelk_term t) {
    Linear out;
    if (zelk_term_is_number(env_, t) == 1) {
      mpq_t q;
      mpq_init(q);
      zelk_term_to_number(env_, t, q);
      out.constant = mpq_class(q);
      mpq_clear(q);
    } else if (zelk_term_is_plus(env_, t) == 1) {
      for (std::size_t i = 0; i < zelk_term_arity(t); ++i)
        out.add(linear(zelk_term_get_arg(t, i)), 1);
    } else if (zelk_term_is_times(env_, t) == 1) {
      Linear a = linear(zelk_term_get_arg(t, 0));
      Linear b = linear(zelk_term_get_arg(t, 1));
      if (!a.coeffs.empty()) std::swap(a, b);
      EXPECT_TRUE(a.coeffs.empty()) << "a product of two unknowns";
      out.add(b, a.constant);
    } else {
      out.coeffs[t.impl] = 1;
    }
    return out;
  }

  bool all_int(const Linear& l) const {
    for (const auto& [v, c] : l.coeffs)
      if (ints_.count(v) == 0) return false;
    return true;
  }

  ArithLit read(zelk_proof leaf) {
    zelk_term t = zelk_proof_get_term(leaf);
    ArithLit out;
    bool negated = false;
    if (zelk_term_is_not(env_, t) == 1) {
      negated = true;
      t = zelk_term_get_arg(t, 0);
    }
    out.atom = t.impl;
    Linear d = linear(zelk_term_get_arg(t, 0));
    d.add(linear(zelk_term_get_arg(t, 1)), -1);
    out.bound = -d.constant;
    d.constant = 0;
    out.sum = d;
    if (zelk_term_is_leq(env_, t) == 1) {
      out.rel = negated ? GT : LE;
    } else {
      EXPECT_EQ(zelk_term_is_equal(env_, t), 1) << "an atom that is no comparison";
      out.rel = negated ? NE : EQ;
    }
    return out;
  }

  // The literal as "sum <= rhs" (or <), scaled to integer coefficients and
  // its bound rounded when every unknown is an integer, as the solver reads
  // it; nothing is divided out, which is the tightening's business.
  Ineq canonical(const Linear& sum, Rel rel, const mpq_class& bound) {
    Ineq q;
    const bool flip = rel == GE || rel == GT;
    q.lhs.add(sum, flip ? -1 : 1);
    q.rhs = flip ? mpq_class(-bound) : bound;
    q.strict = rel == LT || rel == GT;
    if (!all_int(q.lhs) || q.lhs.coeffs.empty()) return q;
    mpz_class l = 1;
    for (const auto& [v, c] : q.lhs.coeffs) l = lcm(l, mpz_class(c.get_den()));
    for (auto& [v, c] : q.lhs.coeffs) c *= l;
    q.rhs *= l;
    mpz_class f;
    mpz_fdiv_q(f.get_mpz_t(), q.rhs.get_num_mpz_t(), q.rhs.get_den_mpz_t());
    if (q.strict && mpq_class(f) == q.rhs) f -= 1;
    q.rhs = f;
    q.strict = false;
    return q;
  }

  // The hypothesis of a literal leaf may only negate a literal of the lemma,
  // or be a branch of an enclosing case split.
  bool allowed(zelk_proof leaf, const std::set<void*>& branches) {
    zelk_term t = zelk_proof_get_term(leaf);
    if (branches.count(t.impl) != 0 || clause_ == nullptr) return true;
    const bool negated = zelk_term_is_not(env_, t) == 1;
    return clause_->count({atom_of(t), negated}) != 0;
  }

  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  // The solver's integer form of a literal over integers: its sum times the
  // lcm of the coefficients' denominators, minus the rounded bound, made
  // integral; relation kept (strict ones rounded to the integer side).
  Linear int_form(const ArithLit& a, Rel* rel) {
    mpz_class l = 1;
    for (const auto& [v, c] : a.sum.coeffs) l = lcm(l, mpz_class(c.get_den()));
    Linear e;
    e.add(a.sum, mpq_class(l));
    mpq_class c = a.bound * l;
    *rel = a.rel;
    mpz_class f;
    mpz_fdiv_q(f.get_mpz_t(), c.get_num_mpz_t(), c.get_den_mpz_t());
    const bool integral = mpq_class(f) == c;
    if (a.rel == LT || (a.rel == LE && !integral)) {
      c = integral ? mpq_class(f - 1) : mpq_class(f);
      *rel = LE;
    } else if (a.rel == GT || (a.rel == GE && !integral)) {
      c = mpq_class(f + 1);
      *rel = GE;
    }
    if (a.rel == GE && integral) c = f;
    e.constant = -c;
    if (e.constant.get_den() != 1) {
      const mpq_class den(e.constant.get_den());
      Linear s;
      s.add(e, den);
      e = s;
    }
    return e;
  }

  // What a record derives, as an inequality; `branches` are the literals a
  // case split above assumes.
  Ineq derive(zelk_proof r, const std::set<void*>& branches) {
    auto it = memo_.find(zelk_proof_id(r));
    if (it != memo_.end()) return it->second;
    Ineq out;
    out.valid = false;
    const std::string name = zelk_proof_get_name(r);
    const std::size_t n = zelk_proof_get_arity(r);
    auto child = [&](std::size_t i) { return zelk_proof_get_child(r, i); };
    if (name == "la-hyp" && n == 1) {
      const ArithLit a = read(child(0));
      if (!allowed(child(0), branches)) {
        fail("a hypothesis outside its lemma");
      } else if (a.rel == LE || a.rel == GT) {
        out = canonical(a.sum, a.rel, a.bound);
      } else {
        fail("a bound hypothesis on an equality");
      }
    } else if (name == "la-hyp-eq" && n == 2) {
      const mpq_class d = number(child(0));
      const ArithLit a = read(child(1));
      if (!allowed(child(1), branches)) {
        fail("a hypothesis outside its lemma");
      } else if ((d == 1 || d == -1) && (a.rel == EQ || a.rel == NE)) {
        // Side +1: left minus right side >= 0; -1: <= 0; strict for the
        // sides of a disequality.
        const int s = d.get_num().get_si();
        const bool strict = a.rel == NE;
        out = canonical(a.sum, s > 0 ? (strict ? GT : GE) : (strict ? LT : LE), a.bound);
      } else {
        fail("a bad side or atom in an equality hypothesis");
      }
    } else if (name == "la-comb" && n == 4) {
      const mpq_class c1 = number(child(0));
      const mpq_class c2 = number(child(2));
      const Ineq p1 = derive(child(1), branches);
      const Ineq p2 = derive(child(3), branches);
      if (c1 < 0 || c2 < 0) {
        fail("a negative factor");
      } else if (p1.valid && p2.valid) {
        out.lhs.add(p1.lhs, c1);
        out.lhs.add(p2.lhs, c2);
        out.rhs = c1 * p1.rhs + c2 * p2.rhs;
        out.strict = (c1 > 0 && p1.strict) || (c2 > 0 && p2.strict);
        out.valid = true;
      }
    } else if (name == "la-tight" && n >= 2 && n % 2 == 0) {
      out = tightened(r, branches);
    } else {
      fail("a rule that derives no inequality: " + name);
    }
    memo_[zelk_proof_id(r)] = out;
    return out;
  }

  // The constraint the integer solver derived: the last source plus the
  // equalities times their multipliers, divided by the divisor, its bound
  // rounded to the integer side.
  Ineq tightened(zelk_proof r, const std::set<void*>& branches) {
    Ineq out;
    out.valid = false;
    const std::size_t n = zelk_proof_get_arity(r);
    mpq_class g = number(zelk_proof_get_child(r, 0));
    if (g == 0) g = 1;
    const zelk_proof last_leaf = zelk_proof_get_child(r, n - 1);
    const ArithLit last = read(last_leaf);
    if (!allowed(last_leaf, branches) || last.rel == EQ || last.rel == NE) {
      fail("a tightened source that is no bound of the lemma");
      return out;
    }
    Rel rel;
    Linear s = int_form(last, &rel);
    for (std::size_t i = 1; i + 1 < n; i += 2) {
      const mpq_class m = number(zelk_proof_get_child(r, i));
      const zelk_proof leaf = zelk_proof_get_child(r, i + 1);
      const ArithLit eq = read(leaf);
      if (eq.rel != EQ || !allowed(leaf, branches)) {
        fail("a tightening equality that is not one of the lemma");
        return out;
      }
      Rel ignored;
      s.add(int_form(eq, &ignored), m);
    }
    if (!all_int(s)) {
      fail("tightening over a real unknown");
      return out;
    }
    Linear t;
    t.add(s, 1 / g);
    for (const auto& [v, c] : t.coeffs) {
      if (c.get_den() != 1) {
        fail("a divisor that does not divide the coefficients");
        return out;
      }
    }
    const mpq_class k = -t.constant;
    t.constant = 0;
    mpz_class f;
    mpz_fdiv_q(f.get_mpz_t(), k.get_num_mpz_t(), k.get_den_mpz_t());
    const bool ge = rel == GE || rel == GT;
    mpq_class bound(f);
    if (ge && bound != k) bound += 1;
    // Exactly the bound the record states: only the divisor may have made
    // room for rounding.
    out.lhs.add(t, ge ? -1 : 1);
    out.rhs = ge ? mpq_class(-bound) : bound;
    out.valid = true;
    return out;
  }

  bool contradiction(const Ineq& q) {
    if (!q.valid) return false;
    if (!q.lhs.coeffs.empty()) return fail("variables left in the sum");
    if (q.rhs < 0 || (q.rhs == 0 && q.strict)) return true;
    return fail("the sum is a true constant comparison");
  }

  // Whether record `r` refutes its hypotheses.
  bool refutes(zelk_proof r, const std::set<void*>& branches) {
    const std::string name = zelk_proof_get_name(r);
    const std::size_t n = zelk_proof_get_arity(r);
    auto child = [&](std::size_t i) { return zelk_proof_get_child(r, i); };
    if (name == "la-neq" && n == 3) {
      const ArithLit d = read(child(0));
      if (d.rel != NE || !allowed(child(0), branches)) return fail("a bad disequality");
      return refutes(child(1), branches) && refutes(child(2), branches);
    }
    if (name == "la-branch-and-bound" && n == 4) {
      std::set<void*> b1 = branches;
      std::set<void*> b2 = branches;
      b1.insert(zelk_proof_get_term(child(0)).impl);
      b2.insert(zelk_proof_get_term(child(2)).impl);
      const ArithLit l1 = read(child(0));
      const ArithLit l2 = read(child(2));
      if (l1.rel == EQ || l1.rel == NE || l2.rel == EQ || l2.rel == NE)
        return fail("a branch that is no bound");
      const Ineq q1 = canonical(l1.sum, l1.rel, l1.bound);
      const Ineq q2 = canonical(l2.sum, l2.rel, l2.bound);
      // Nothing lies between the branches: q1's sum is minus q2's and the
      // two bounds leave no integer out.
      Linear sum = q1.lhs;
      sum.add(q2.lhs, 1);
      if (!sum.coeffs.empty() || !all_int(q1.lhs) || q1.rhs + q2.rhs < -1)
        return fail("branches that leave a gap");
      // Each branch is refuted with its own literal; a memo entry of one
      // branch would not hold in the other.
      memo_.clear();
      const bool first = refutes(child(1), b1);
      memo_.clear();
      return first && refutes(child(3), b2);
    }
    if (name == "la-dioph" && n % 2 == 0) {
      Linear s;
      for (std::size_t i = 0; i < n; i += 2) {
        const ArithLit eq = read(child(i + 1));
        if (eq.rel != EQ || !allowed(child(i + 1), branches))
          return fail("a Diophantine source that is not an equality of the lemma");
        Rel ignored;
        s.add(int_form(eq, &ignored), number(child(i)));
      }
      if (!all_int(s)) return fail("a Diophantine refutation over a real unknown");
      mpz_class l = s.constant.get_den();
      for (const auto& [v, c] : s.coeffs) l = lcm(l, mpz_class(c.get_den()));
      mpz_class g = 0;
      for (const auto& [v, c] : s.coeffs) g = gcd(g, mpz_class(c * l));
      const mpz_class k = mpz_class(s.constant * l);
      if (g == 0 ? k != 0 : k % g != 0) return true;
      return fail("an equation with integer solutions");
    }
    return contradiction(derive(r, branches));
  }

  zelk_env env_;
  std::set<void*> ints_;
  const std::set<std::pair<void*, bool>>* clause_ = nullptr;
  std::map<std::size_t, Ineq> memo_;
  std::string error_;
};

using Options = std::vector<std::pair<const char*, const char*>>;

struct LaEnv {
  LaEnv(bool integers, const Options& options) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    for (const auto& [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    sort = integers ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
  }
  ~LaEnv() { zelk_destroy_env(env); }
  LaEnv(const LaEnv&) = delete;
  LaEnv& operator=(const LaEnv&) = delete;

  zelk_term constant(const std::string& name) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_term num(int n) { return zelk_make_int_number(env, n); }
  zelk_term sum(const std::vector<zelk_term>& xs, const std::vector<int>& cs) {
    zelk_term s = num(0);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (cs[i] != 0) s = zelk_make_plus(env, s, zelk_make_times(env, num(cs[i]), xs[i]));
    }
    return s;
  }

  zelk_env env{};
  zelk_type sort{};
};

struct Family {
  const char* what;
  bool integers;
  int vars;
  int clauses;
  int coeff_range;
  // -box <= x <= box for every unknown when not 0.
  int box;
  unsigned seeds;
  Options options;
};

// Random clauses of one or two comparisons (<=, <, =, !=) between small
// integer combinations of the family's unknowns and constants.
std::vector<zelk_term> random_problem(LaEnv& e, std::mt19937& rng, const Family& f,
                                      std::vector<zelk_term>* leaves) {
  for (int i = 0; i < f.vars; ++i) leaves->push_back(e.constant("x" + std::to_string(i)));
  auto atom = [&]() {
    std::vector<int> cs;
    for (int i = 0; i < f.vars; ++i)
      cs.push_back(static_cast<int>(rng() % (2 * f.coeff_range + 1)) - f.coeff_range);
    zelk_term s = e.sum(*leaves, cs);
    const int k = static_cast<int>(rng() % 13) - 6;
    switch (rng() % 6) {
      case 0: return zelk_make_equal(e.env, s, e.num(k));
      case 1: return zelk_make_not(e.env, zelk_make_equal(e.env, s, e.num(k)));
      case 2: return zelk_make_not(e.env, zelk_make_leq(e.env, e.num(k), s));  // s < k
      default: return zelk_make_leq(e.env, s, e.num(k));
    }
  };
  std::vector<zelk_term> out;
  for (zelk_term x : *leaves) {
    if (f.box == 0) break;
    out.push_back(zelk_make_leq(e.env, x, e.num(f.box)));
    out.push_back(zelk_make_leq(e.env, e.num(-f.box), x));
  }
  for (int c = 0; c < f.clauses; ++c) {
    zelk_term a = atom();
    if (rng() % 3 == 0) a = zelk_make_or(e.env, a, atom());
    out.push_back(a);
  }
  return out;
}

// Walks the exported refutation and checks every arithmetic justification;
// answers how many it checked.
// A problem whose assertions are false as built has no search to prove it:
// answers -1 then.
// Answers how many justifications the checker accepted. `foreign_clause`:
// each lemma is checked against an empty clause instead of its own, which
// no justification with a hypothesis may pass, and refusals are expected.
int check_export(LaEnv& e, const std::set<void*>& ints, std::map<std::string, int>* rules,
                 bool foreign_clause = false) {
  zelk_proof_manager m = zelk_get_proof_manager(e.env);
  if (ZELK_ERROR_PROOF_MANAGER(m)) return -1;
  LaChecker checker(e.env, ints);
  int checked = 0;
  std::set<std::size_t> seen;
  std::vector<zelk_proof> stack{zelk_get_proof(m)};
  while (!stack.empty()) {
    zelk_proof p = stack.back();
    stack.pop_back();
    if (zelk_proof_is_term(p) == 1 || !seen.insert(zelk_proof_id(p)).second) continue;
    const std::string name = zelk_proof_get_name(p);
    if (name == "theory-lemma") {
      std::set<std::pair<void*, bool>> clause;
      std::size_t i = 0;
      for (; i < zelk_proof_get_arity(p) && zelk_proof_is_term(zelk_proof_get_child(p, i)) == 1;
           ++i) {
        zelk_term t = zelk_proof_get_term(zelk_proof_get_child(p, i));
        const bool negated = zelk_term_is_not(e.env, t) == 1;
        clause.insert({negated ? zelk_term_get_arg(t, 0).impl : t.impl, !negated});
      }
      if (i == zelk_proof_get_arity(p)) continue;
      zelk_proof why = zelk_proof_get_child(p, i);
      const std::string rule = zelk_proof_get_name(why);
      // A combination chain: its arithmetic parts refute what they cite,
      // the equalities received from other solvers included.
      if (rule == "nelson-oppen") {
        ++(*rules)[rule];
        for (std::size_t k = 0; k < zelk_proof_get_arity(why); ++k) {
          zelk_proof part = zelk_proof_get_child(why, k);
          if (zelk_proof_is_term(part) == 1) continue;
          if (std::string(zelk_proof_get_name(part)).rfind("la-", 0) != 0) continue;
          EXPECT_TRUE(checker.check(part, nullptr))
              << "a chain part that refutes nothing: " << checker.last_error;
          ++checked;
        }
        continue;
      }
      // Equalities between numerals and unknowns may be the equality
      // solver's to refute.
      if (rule.rfind("la-", 0) != 0) continue;
      // Lemma clauses of the integer and equality-splitting kinds are valid
      // by themselves and carry no refutation.
      if (rule == "la-spliteq" || rule == "la-unit" || rule == "la-branch-and-bound-lemma") {
        ++(*rules)[rule];
        continue;
      }
      SCOPED_TRACE(zelk_proof_id(why));
      const std::set<std::pair<void*, bool>> none;
      const bool ok = checker.check(why, foreign_clause ? &none : &clause);
      if (!foreign_clause) {
        EXPECT_TRUE(ok) << "a justification that refutes nothing: " << checker.last_error;
      }
      checked += ok ? 1 : 0;
      continue;
    }
    for (std::size_t i = 0; i < zelk_proof_get_arity(p); ++i)
      stack.push_back(zelk_proof_get_child(p, i));
  }
  for (const auto& [rule, count] : checker.rules) (*rules)[rule] += count;
  zelk_destroy_proof_manager(m);
  return checked;
}

TEST(CapiLaProofExport, SeededArithmeticRefutationsReplayWithExactRationals) {
  const Family families[] = {
      {"real", false, 3, 9, 3, 0, 40, {}},
      {"integer", true, 3, 7, 4, 0, 60, {}},
      {"integer, few unknowns", true, 2, 6, 6, 0, 40, {}},
      {"integer, boxed", true, 3, 8, 5, 6, 60, {}},
  };
  std::map<std::string, int> all_rules;
  for (const Family& f : families) {
    SCOPED_TRACE(f.what);
    std::map<std::string, int> rules;
    int unsat = 0;
    int checked = 0;
    int unproved = 0;
    for (unsigned seed = 1; seed <= f.seeds; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed * 2654435761u);
      LaEnv e(f.integers, f.options);
      std::vector<zelk_term> leaves;
      for (zelk_term c : random_problem(e, rng, f, &leaves))
        ASSERT_EQ(zelk_assert_formula(e.env, c), 0);
      const zelk_result r = zelk_solve(e.env);
      ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
      if (r != ZELK_UNSAT) continue;
      ++unsat;
      std::set<void*> ints;
      if (f.integers)
        for (zelk_term t : leaves) ints.insert(t.impl);
      const int n = check_export(e, ints, &rules);
      if (n < 0) {
        ++unproved;
      } else {
        checked += n;
      }
    }
    EXPECT_GE(unsat, static_cast<int>(f.seeds) / 4);
    // Assertions false as built are refuted before any search.
    EXPECT_LT(unproved, unsat / 2);
    EXPECT_GT(checked, 0);
    for (const auto& [rule, count] : rules) all_rules[rule] += count;
  }
  // Each integer road is met and replayed somewhere in the set.
  for (const char* rule : {"la-comb", "la-hyp-eq", "la-tight", "la-dioph", "la-branch-and-bound"})
    EXPECT_GT(all_rules[rule], 0) << rule;
}

// Small problems that each need one kind of reasoning.
TEST(CapiLaProofExport, EachRoadOfTheArithmeticSolversExportsACheckedRecord) {
  struct Case {
    const char* what;
    bool integers;
    Options options;
    // Builds the assertions over three unknowns.
    std::function<std::vector<zelk_term>(LaEnv&, zelk_term, zelk_term, zelk_term)> build;
    const char* rule;
  };
  auto le = [](LaEnv& e, zelk_term a, zelk_term b) { return zelk_make_leq(e.env, a, b); };
  auto lt = [](LaEnv& e, zelk_term a, zelk_term b) {
    return zelk_make_not(e.env, zelk_make_leq(e.env, b, a));
  };
  const Case cases[] = {
      {"a chain of real bounds", false, {},
       [&](LaEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         return std::vector<zelk_term>{lt(e, x, y), lt(e, y, z), le(e, z, x)};
       },
       "la-comb"},
      {"a real disequality between two bounds", false, {{"theory.la.split_rat_eq", "false"}},
       [&](LaEnv& e, zelk_term x, zelk_term y, zelk_term) {
         zelk_term s = e.sum({x, y}, {1, 1});
         return std::vector<zelk_term>{le(e, s, e.num(2)), le(e, e.num(2), s),
                                       zelk_make_not(e.env, zelk_make_equal(e.env, s, e.num(2)))};
       },
       "la-neq"},
      {"two equalities whose difference is even on one side and odd on the other", true, {},
       [&](LaEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         return std::vector<zelk_term>{zelk_make_equal(e.env, e.sum({x, y}, {1, 2}), e.num(1)),
                                       zelk_make_equal(e.env, e.sum({x, z}, {1, -2}), e.num(0))};
       },
       "la-dioph"},
      {"a multiple of three strictly between two others", true, {},
       [&](LaEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         return std::vector<zelk_term>{zelk_make_equal(e.env, e.sum({x, y, z}, {1, -3, 3}), e.num(0)),
                                       le(e, e.num(1), x), le(e, x, e.num(2))};
       },
       "la-tight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaEnv e(c.integers, c.options);
    zelk_term x = e.constant("x");
    zelk_term y = e.constant("y");
    zelk_term z = e.constant("z");
    for (zelk_term f : c.build(e, x, y, z)) ASSERT_EQ(zelk_assert_formula(e.env, f), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    std::set<void*> ints;
    if (c.integers) ints = {x.impl, y.impl, z.impl};
    std::map<std::string, int> rules;
    EXPECT_GT(check_export(e, ints, &rules), 0);
    EXPECT_GT(rules[c.rule], 0);
    // The checker refuses hypotheses that the lemma does not hold.
    EXPECT_EQ(check_export(e, ints, &rules, true), 0);
  }
}

// Equalities that cross between the equality solver and arithmetic: the
// arithmetic part of each combination chain is exported and replays.
TEST(CapiLaProofExport, CombinationChainsCarryTheirArithmeticParts) {
  struct Case {
    const char* what;
    std::function<std::vector<zelk_term>(LaEnv&, zelk_term, zelk_term, zelk_term, zelk_decl)> build;
  };
  const Case cases[] = {
      {"images of equal arguments out of order",
       [](LaEnv& e, zelk_term a, zelk_term b, zelk_term, zelk_decl f) {
         zelk_term fa = zelk_make_uf(e.env, f, &a);
         zelk_term fb = zelk_make_uf(e.env, f, &b);
         return std::vector<zelk_term>{zelk_make_equal(e.env, a, b),
                                       zelk_make_not(e.env, zelk_make_leq(e.env, fb, fa))};
       }},
      {"an image named by a constant",
       [](LaEnv& e, zelk_term a, zelk_term b, zelk_term c, zelk_decl f) {
         zelk_term fa = zelk_make_uf(e.env, f, &a);
         zelk_term fb = zelk_make_uf(e.env, f, &b);
         zelk_term fc = zelk_make_uf(e.env, f, &c);
         return std::vector<zelk_term>{
             zelk_make_equal(e.env, fa, c), zelk_make_equal(e.env, a, b),
             zelk_make_not(e.env, zelk_make_leq(e.env, fc, zelk_make_uf(e.env, f, &fb)))};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaEnv e(false, {});
    zelk_type sig[] = {e.sort};
    zelk_decl f = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, sig, 1, e.sort));
    for (zelk_term t : c.build(e, e.constant("a"), e.constant("b"), e.constant("c"), f))
      ASSERT_EQ(zelk_assert_formula(e.env, t), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    std::map<std::string, int> rules;
    EXPECT_GT(check_export(e, {}, &rules), 0);
    EXPECT_GT(rules["nelson-oppen"], 0);
    EXPECT_GT(rules["la-comb"], 0);
  }
}

}  // namespace
}  // namespace capi_la_proof_test
