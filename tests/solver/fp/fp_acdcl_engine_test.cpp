// The abstract CDCL engine over a small domain of its own: integer variables
// in [0, D], elements are one-sided bounds, constraints are disjunctions of
// bounds. Answers are checked by enumerating every assignment; models are
// read from the trail and checked against every constraint.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/fp/fp_acdcl_engine.hpp"

namespace {

// A one-sided bound: x >= value when lower is set, x <= value otherwise. Top and bottom hold
// identical fields, so they are told apart only by their address inside ToyDomain.
struct ToyElem {
  int var;  // -1 for top and bottom
  bool lower;
  int value;
};

struct ToyClause {
  std::vector<ToyElem> elems;
};

struct ToyProofs;

struct ToyDomain {
  ToyElem top_elem{-1, false, 0};
  ToyElem bottom_elem{-1, false, 0};
  // Elements are handed out as raw pointers into this pool. A deque keeps them valid as it grows
  // at the back, where a vector would move its contents.
  std::deque<ToyElem> pool;

  const ToyElem* top() { return &top_elem; }
  const ToyElem* bottom() { return &bottom_elem; }
  const ToyElem* make(int var, bool lower, int value) {
    pool.push_back(ToyElem{var, lower, value});
    return &pool.back();
  }
  // Top and bottom come back as themselves because leq() recognises them by address; a copy would
  // be taken for an ordinary bound.
  const ToyElem* copy_element(const ToyElem* e) {
    if (e == &top_elem || e == &bottom_elem) return e;
    return make(e->var, e->lower, e->value);
  }
  // True when a is at least as strong as b: x >= 3 is below x >= 2. Bounds on different variables
  // or in different directions are incomparable.
  bool leq(const ToyElem* a, const ToyElem* b) const {
    if (a == &bottom_elem || b == &top_elem) return true;
    if (a == &top_elem || b == &bottom_elem) return false;
    if (a->var != b->var || a->lower != b->lower) return false;
    return a->lower ? a->value >= b->value : a->value <= b->value;
  }
  // The list is a disjunction, so of two bounds on the same variable and direction the weaker
  // absorbs the stronger. For example, x0>=3, x1<=0, x0>=1 becomes x0>=1, x1<=0.
  void remove_redundant(std::vector<const ToyElem*>& clause, ToyProofs*) {
    std::vector<const ToyElem*> kept;
    for (const ToyElem* e : clause) {
      bool dropped = false;
      for (const ToyElem*& k : kept) {
        if (k->var != e->var || k->lower != e->lower) continue;
        if (leq(k, e)) k = e;  // keep the weaker one in the earlier place
        dropped = true;
      }
      if (!dropped) kept.push_back(e);
    }
    clause = kept;
  }
  ToyClause* get_constraint(const std::vector<const ToyElem*>& list) {
    auto* c = new ToyClause();
    // Stored by value, so the clause stays as it is when ToyTraits::negate() later edits a pooled
    // element in place.
    for (const ToyElem* e : list) c->elems.push_back(*e);
    return c;
  }
};

struct ToyTrail {
  std::vector<std::vector<std::pair<int, int>>> iv;  // per variable, a stack of (lo, hi)
  std::vector<const ToyElem*> bounds;
  // The variable whose interval the latest push emptied, or -1. pop_bound() resets it without
  // looking at the other intervals, which relies on the emptying bound being the last one pushed.
  int empty_var = -1;
  // Per variable and direction (index var * 2 + lower), the positions of the
  // elements stronger than every earlier one; per position, whether it is one.
  std::vector<std::vector<std::size_t>> records;
  std::vector<bool> is_record;

  ToyTrail(int nvars, int dmax)
      : iv(nvars, std::vector<std::pair<int, int>>{{0, dmax}}),
        records(static_cast<std::size_t>(nvars) * 2) {}
  std::size_t size() const { return bounds.size(); }
  const ToyElem* operator[](std::size_t i) const { return bounds[i]; }
  std::pair<int, int> cur(int v) const { return iv[v].back(); }
  // Compares values only; both bounds must already share variable and direction, as those found
  // through one records list do.
  static bool entails(const ToyElem& a, const ToyElem& b) {
    return a.lower ? a.value >= b.value : a.value <= b.value;
  }
  std::vector<std::size_t>& records_of(const ToyElem& e) {
    return records[static_cast<std::size_t>(e.var) * 2 + (e.lower ? 1 : 0)];
  }
  // The first position whose element entails x; size() when none does (the
  // toy's explanations never hold top or bottom).
  std::size_t first_implying(const ToyElem* x) const {
    if (x->var < 0) return size();
    const auto& r = records[static_cast<std::size_t>(x->var) * 2 + (x->lower ? 1 : 0)];
    // Records grow strictly stronger, so entailment of x switches from false to true once and a
    // binary search finds the switch. With records x>=1, x>=3, x>=5 and the query x>=2, the answer
    // is the position of x>=3. The initial interval is no trail element, so a bound that follows
    // from it alone yields size().
    auto it = std::partition_point(r.begin(), r.end(),
                                   [&](std::size_t p) { return !entails(*bounds[p], *x); });
    return it == r.end() ? size() : *it;
  }
  void push_bound(const ToyElem* e) {
    bool record = false;
    if (e->var >= 0) {
      auto& r = records_of(*e);
      // entails() also accepts an equal bound, so the value test is what makes a record strictly
      // stronger: a second x>=3 is not one.
      record = r.empty() || (entails(*e, *bounds[r.back()]) && e->value != bounds[r.back()]->value);
      // Must run before the element joins bounds, while size() is still the position it is about
      // to take.
      if (record) r.push_back(bounds.size());
    }
    is_record.push_back(record);
    bounds.push_back(e);
    if (e->var < 0) return;
    // An entry is pushed even when the bound narrows nothing, so that pop_bound() can drop exactly
    // one. From (0,3), x>=2 gives (2,3), and x<=1 then gives (2,1), which is empty.
    auto b = iv[e->var].back();
    if (e->lower) b.first = std::max(b.first, e->value);
    else b.second = std::min(b.second, e->value);
    iv[e->var].push_back(b);
    if (b.second < b.first) empty_var = e->var;
  }
  void pop_bound() {
    const ToyElem* e = bounds.back();
    // Finds the list through the element's current variable and direction, so these must not
    // change while the element is on the trail. Top and bottom are never records and do not reach
    // this lookup.
    if (is_record.back()) records_of(*e).pop_back();
    is_record.pop_back();
    bounds.pop_back();
    if (e->var >= 0) iv[e->var].pop_back();
    empty_var = -1;
  }
};

// 1 true, 0 false, 2 undefined under the trail.
int eval(const ToyTrail& t, const ToyElem& e) {
  auto b = t.cur(e.var);
  // Under the interval (1,3), x>=1 is true, x>=4 is false and x>=2 is undefined.
  if (e.lower) return b.first >= e.value ? 1 : (b.second < e.value ? 0 : 2);
  return b.second <= e.value ? 1 : (b.first > e.value ? 0 : 2);
}

struct ToyDeduction {
  ToyDomain& d;
  // Returns false on a conflict: an interval is already empty, or every disjunct is false, which
  // includes a clause with no disjuncts. If a disjunct is true it returns before touching out.
  bool deduce(ToyTrail& t, const ToyClause& c, std::vector<const ToyElem*>& out) {
    if (t.empty_var >= 0) return false;
    const ToyElem* unit = nullptr;
    int undef = 0;
    for (const ToyElem& e : c.elems) {
      int v = eval(t, e);
      if (v == 1) return true;
      if (v == 2) {
        ++undef;
        unit = &e;
      }
    }
    if (undef == 0) return false;
    out.clear();
    // Counts undefined disjuncts, not variables: x0>=1 or x0>=2, both undefined, deduces nothing.
    // The unit is copied to the pool so that the result does not point into the clause.
    if (undef == 1) out.push_back(d.make(unit->var, unit->lower, unit->value));
    return true;
  }
};

struct ToyChoice {
  std::size_t root_length = 0;
};

struct ToyAbduction {
  ToyDomain& d;
  void abduce(ToyChoice&, ToyTrail&, std::uint64_t, const ToyElem* e, const ToyClause& c, bool,
              std::vector<const ToyElem*>& out) {
    for (const ToyElem& x : c.elems) {
      // A disjunct that implies e is what the clause contributed, so it is no part of the reason.
      // For x0>=2 or x1<=0 with e = x0>=2, only x1>=1 is produced. With e = bottom no disjunct is
      // skipped, and the reason covers the whole clause.
      if (d.leq(&x, e)) continue;
      // The complement of x, which the trail entails.
      if (x.lower) out.push_back(d.make(x.var, false, x.value - 1));
      else out.push_back(d.make(x.var, true, x.value + 1));
    }
  }
};

struct ToyDecision {
  ToyDomain& d;
  ToyTrail& t;
  const ToyElem* decide() {
    for (int v = 0; v < static_cast<int>(t.iv.size()); ++v) {
      auto b = t.cur(v);
      // Fixes the first open variable to its lowest value: (1,3) with x<=1 becomes (1,1). When top
      // is returned instead, no interval has two values left, and eval() can no longer answer
      // undefined.
      if (b.first < b.second) return d.make(v, false, b.first);
    }
    return d.top();
  }
};

struct ToyDeps {
  std::vector<std::vector<const ToyClause*>> lists;
  void register_constraint(const ToyClause* c) {
    // A clause with two bounds on one variable is listed twice under it. The lists are not grown
    // here, so they must be sized beforehand.
    for (const ToyElem& e : c->elems) lists[e.var].push_back(c);
  }
};

// Stands in for a proof manager: it counts set_proof() calls and ignores everything else.
struct ToyProofs {
  int sets = 0;
  void set_proof(const ToyClause&) { ++sets; }
  void begin_proof() {}
  void add_res_proof(std::size_t, const ToyElem*, const ToyElem*, const ToyClause*,
                     const std::vector<const ToyElem*>&) {}
  void add_marking_proof(std::size_t, const ToyElem*, const ToyElem*) {}
  void end_proof() {}
  void set_unsat_proof() {}
};

struct ToyTraits {
  using Domain = ToyDomain;
  using Element = const ToyElem*;
  using Constraint = ToyClause;
  using Trail = ToyTrail;
  using Deduction = ToyDeduction;
  using Abduction = ToyAbduction;
  using Decision = ToyDecision;
  using Choice = ToyChoice;
  using ConstraintDeps = ToyDeps;
  using ProofManager = ToyProofs;
  static const std::vector<const ToyClause*>* watch_list(ToyDeps& d, const ToyElem* e) {
    // The list is per variable and ignores direction, so it also holds clauses that the bound can
    // only make true. Top and bottom have no index into it.
    return e->var < 0 ? nullptr : &d.lists[e->var];
  }
  static std::size_t first_implying(const ToyTrail& t, const ToyElem* e) {
    return t.first_implying(e);
  }
  static void negate(const ToyElem*& e) {
    // Works in place, so every holder of this pointer sees the change. The direction flips first
    // and the value then follows the new one: x>=2 becomes x<=1, and negating again restores x>=2.
    auto* m = const_cast<ToyElem*>(e);
    m->lower = !m->lower;
    m->value += m->lower ? 1 : -1;
  }
  static void print(std::ostream& os, const ToyElem* e) {
    os << "x" << e->var << (e->lower ? ">=" : "<=") << e->value;
  }
  static void print(std::ostream& os, const ToyClause* c) {
    os << "C[";
    for (const ToyElem& e : c->elems) os << " x" << e.var << (e.lower ? ">=" : "<=") << e.value;
    os << " ]";
  }
};

using Engine = zelk::acdcl::Acdcl<ToyTraits>;
using Problem = std::vector<std::vector<ToyElem>>;

bool holds(const std::vector<int>& a, const ToyElem& e) {
  return e.lower ? a[e.var] >= e.value : a[e.var] <= e.value;
}
bool satisfies(const std::vector<int>& a, const Problem& p) {
  for (const auto& c : p) {
    bool any = false;
    for (const ToyElem& e : c) any = any || holds(a, e);
    if (!any) return false;
  }
  return true;
}
bool brute_sat(const Problem& p, int nvars, int dmax) {
  std::vector<int> a(nvars, 0);
  for (;;) {
    if (satisfies(a, p)) return true;
    // Steps through the assignments like a counter with a[0] as the fastest digit: with dmax 1,
    // (1,1,0) is followed by (0,0,1). Carrying past the last variable means all were tried; with
    // no variables the single empty assignment is tested.
    int i = 0;
    while (i < nvars && a[i] == dmax) a[i++] = 0;
    if (i == nvars) return false;
    ++a[i];
  }
}

struct Run {
  zelk::acdcl::SearchResult result;
  std::vector<int> model;
  std::vector<const ToyClause*> hyps;
  zelk::acdcl::AcdclStats stats;
};

// One check over a problem, as the floating-point solver runs one.
struct Check {
  // Members are initialised in declaration order, so the domain and trail precede the parts that
  // refer to them, and the engine follows everything it is given.
  ToyDomain domain;
  ToyTrail trail;
  ToyDeduction ded{domain};
  ToyAbduction abd{domain};
  ToyDecision dec{domain, trail};
  ToyChoice choice;
  ToyDeps deps;
  ToyProofs proofs;
  zelk::acdcl::AcdclStats stats;
  Engine engine;
  std::vector<const ToyClause*> hyp_ptrs;

  Check(const Problem& p, int nvars, int dmax, bool no_analysis, zelk::Logger* log = nullptr,
        const zelk::TerminationTest* term = nullptr)
      : trail(nvars, dmax),
        engine(log, domain, ded, trail, deps, dec, abd, choice, &proofs, no_analysis, &stats, term) {
    // Has to precede loading, since ToyDeps indexes these lists by variable.
    deps.lists.resize(nvars);
    for (const auto& c : p) {
      auto* k = new ToyClause{c};
      hyp_ptrs.push_back(k);
      engine.do_add_constraint(k, Engine::InternalProof::leaf(k));
    }
  }
  std::vector<int> model() const {
    std::vector<int> m;
    // The lower end is the variable's value once decide() finds nothing to split, because both
    // ends are then equal.
    for (std::size_t v = 0; v < trail.iv.size(); ++v) m.push_back(trail.cur(static_cast<int>(v)).first);
    return m;
  }
};

Problem random_problem(std::mt19937& rng, int nvars, int dmax, int nclauses) {
  Problem p;
  for (int i = 0; i < nclauses; ++i) {
    std::vector<ToyElem> c;
    // Plain remainders of the generator's output give the same problems with every standard
    // library, which the standard distributions do not promise.
    int len = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < len; ++k) {
      int var = static_cast<int>(rng() % static_cast<unsigned>(nvars));
      bool lower = (rng() % 2) == 0;
      int value = static_cast<int>(rng() % static_cast<unsigned>(dmax + 1));
      c.push_back(ToyElem{var, lower, value});
    }
    p.push_back(c);
  }
  return p;
}

TEST(AcdclEngine, RandomProblemsAgreeWithEnumeration) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    // Sizes stay small enough to enumerate: at most 5 variables with 4 values each, or 1024
    // assignments.
    int nvars = 2 + round % 4;
    int dmax = 1 + round % 3;
    Problem p = random_problem(rng, nvars, dmax, 3 + round % 12);
    bool expected = brute_sat(p, nvars, dmax);
    for (bool no_analysis : {false, true}) {
      Check c(p, nvars, dmax, no_analysis);
      auto r = c.engine.search();
      ASSERT_EQ(r == zelk::acdcl::SearchResult::kSat, expected) << "round " << round;
      if (expected) {
        EXPECT_TRUE(satisfies(c.model(), p)) << "round " << round;
        continue;
      }
      // The hypotheses a refutation names are themselves contradictory.
      Problem core;
      for (const ToyClause* h : c.engine.collect_hypotheses()) core.push_back(h->elems);
      EXPECT_FALSE(brute_sat(core, nvars, dmax)) << "round " << round;
      if (no_analysis) {
        // Without analysis the refutation is expected to name every hypothesis. Each has its own
        // ToyClause, so equal clauses remain distinct pointers.
        EXPECT_EQ(core.size(), p.size());
      }
    }
  }
}

// Pigeon i in hole j is variable i*holes+j in [0, 1].
Problem pigeonhole(int pigeons, int holes) {
  // One clause per pigeon puts it in some hole; one per hole and pair of pigeons keeps them apart.
  // With more pigeons than holes this is unsatisfiable: 7 and 6 give 7 + 6 * 21 = 133 clauses.
  Problem p;
  for (int i = 0; i < pigeons; ++i) {
    std::vector<ToyElem> c;
    for (int j = 0; j < holes; ++j) c.push_back(ToyElem{i * holes + j, true, 1});
    p.push_back(c);
  }
  for (int j = 0; j < holes; ++j)
    for (int a = 0; a < pigeons; ++a)
      for (int b = a + 1; b < pigeons; ++b)
        p.push_back({ToyElem{a * holes + j, false, 0}, ToyElem{b * holes + j, false, 0}});
  return p;
}

TEST(AcdclEngine, RestartsFollowTheGeometricScheduleOfLearntConstraints) {
  // Each limit is one and a half times the last, rounded down: 15 gives 22, not 22.5.
  EXPECT_EQ(zelk::acdcl::next_restart_limit(10), 15u);
  EXPECT_EQ(zelk::acdcl::next_restart_limit(15), 22u);
  EXPECT_EQ(zelk::acdcl::next_restart_limit(22), 33u);
  EXPECT_EQ(zelk::acdcl::next_restart_limit(33), 49u);

  zelk::Logger log;
  std::ostringstream out;
  log.set_stream(out);
  log.set_verbosity(2);
  log.enable_section("ACDCL");
  Check c(pigeonhole(7, 6), 42, 1, false, &log);
  ASSERT_EQ(c.engine.search(), zelk::acdcl::SearchResult::kUnsat);
  // The first four restart points are 10, 25, 47 and 80, so this floor guarantees that at least
  // four are checked.
  ASSERT_GE(c.stats.learnts, 80u);
  // Restart points: after 10, 15, 22, 33, ... further learnt constraints.
  std::vector<std::uint64_t> points;
  std::uint64_t at = 0;
  for (std::uint64_t limit = 10; at + limit <= c.stats.learnts; limit = zelk::acdcl::next_restart_limit(limit)) {
    at += limit;
    points.push_back(at);
  }
  EXPECT_EQ(c.stats.restarts, points.size());
  std::string text = out.str();
  std::size_t pos = 0;
  for (std::uint64_t p : points) {
    std::string line = "ACDCL - restarting after " + std::to_string(p) + " conflicts\n";
    // Searching from the previous match also checks that the messages appear in order.
    pos = text.find(line, pos);
    ASSERT_NE(pos, std::string::npos) << line;
  }
}

struct StopAfter : zelk::TerminationTest {
  mutable int left;
  explicit StopAfter(int n) : left(n) {}
  void operator()() const override {
    // The first n calls return and the next one throws, so StopAfter(5) ends the search at the
    // sixth poll. The counter is mutable because the interface's operator is const.
    if (--left < 0) throw zelk::TerminationTest::terminated("interrupted");
  }
};

TEST(AcdclEngine, TerminationRequestStopsTheSearchAndAFreshCheckAnswers) {
  Problem p = pigeonhole(5, 4);
  StopAfter stop(5);
  {
    Check c(p, 20, 1, false, nullptr, &stop);
    EXPECT_THROW(c.engine.search(), zelk::TerminationTest::terminated);
  }
  Check again(p, 20, 1, false);
  EXPECT_EQ(again.engine.search(), zelk::acdcl::SearchResult::kUnsat);
}

TEST(AcdclEngine, InitialConflictAndEmptyProblems) {
  // x0 >= 1 and x0 <= 0: refuted while the hypotheses are loaded.
  Problem p{{ToyElem{0, true, 1}}, {ToyElem{0, false, 0}}};
  Check c(p, 1, 1, false);
  EXPECT_EQ(c.engine.search(), zelk::acdcl::SearchResult::kUnsat);
  // The contradiction is found during loading, before search() runs, so neither a conflict nor a
  // decision is counted.
  EXPECT_EQ(c.stats.conflicts, 0u);
  EXPECT_EQ(c.stats.decisions, 0u);
  EXPECT_EQ(c.engine.collect_hypotheses().size(), 2u);

  // Nothing to split: satisfiable without a decision.
  Check e(Problem{}, 0, 1, false);
  EXPECT_EQ(e.engine.search(), zelk::acdcl::SearchResult::kSat);
  EXPECT_EQ(e.stats.decisions, 0u);
}

}  // namespace
