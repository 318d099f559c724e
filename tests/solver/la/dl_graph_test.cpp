#include "solver/la/dl_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace {

using zelk::QNumber;
using zelk::dl::Edge;
using zelk::dl::Graph;
using zelk::la::DNumber;

// A graph over integer constants x1..xn of a term manager; every edge is
// the constraint of a mapped atom dst <= src + w (or not(src + w <= dst)
// for a strict weight w - delta), so lemmas can name its literal.
class DlGraphTest : public ::testing::Test {
 protected:
  DlGraphTest() : mapper(&tm), graph(&config.theory.la, &mapper, &tm) {}

  void make_vars(int n) {
    for (int i = 1; i <= n; ++i) {
      std::ostringstream name;
      name << "x" << i;
      const zelk::Term_* t = tm.make_constant(tm.make_symbol(name.str(), tm.int_type));
      vars.push_back(t);
      EXPECT_EQ(mapper.variable(t, false), i);
    }
  }
  const zelk::Term_* term_of(int v) { return v == 0 ? tm.make_number(0) : vars[v - 1]; }
  // Tells dst - src <= w (minus delta when strict) as a new constraint.
  int tell(int src, int dst, long w, bool strict = false) {
    const zelk::Term_* c = tm.make_number(QNumber(w));
    int index;
    if (strict)
      index = mapper.map_term(tm.make_leq(tm.make_plus(term_of(src), c), term_of(dst)), true,
                              nullptr, true);
    else
      index = mapper.map_term(tm.make_leq(term_of(dst), tm.make_plus(term_of(src), c)), false,
                              nullptr, true);
    graph.tell_edge(index, Edge{src, dst, DNumber(QNumber(w), strict ? -1 : 0), index});
    return index;
  }
  std::string text(const zelk::Term_* t) {
    std::ostringstream os;
    os << zelk::outterm(&tm, t);
    return os.str();
  }

  zelk::TermManager tm;
  zelk::Configuration config;
  zelk::la::LinearTermMapper mapper;
  Graph graph;
  std::vector<const zelk::Term_*> vars;
};

TEST_F(DlGraphTest, CycleIsReportedInOrderFromTheNewEdge) {
  make_vars(3);
  const int zx = tell(3, 1, 1);   // z -> x
  const int yz = tell(2, 3, 1);   // y -> z
  const int xy = tell(1, 2, -3);  // x -> y closes a cycle of weight -1
  graph.push_edge(zx);
  graph.push_edge(yz);
  ASSERT_TRUE(graph.check(false));
  graph.push_edge(xy);
  EXPECT_FALSE(graph.check(false));
  EXPECT_EQ(graph.cur_conflict(), (std::vector<int>{2 * xy, 2 * yz, 2 * zx}));
  std::vector<int> set{99};
  graph.get_conflict_set(&set);
  EXPECT_EQ(set, (std::vector<int>{xy, yz, zx}));
  // The values are those before x -> y; the failing edge still waits.
  EXPECT_EQ(graph.value(2).to_str(), DNumber().to_str());
  EXPECT_FALSE(graph.check(false));
  graph.pop_edge(xy);
  EXPECT_TRUE(graph.check(false));
}

TEST_F(DlGraphTest, ChecksActivationAndForgetting) {
  make_vars(3);
  EXPECT_TRUE(graph.check(false));  // nothing waits

  // An edge that already holds changes nothing; only a strict decrease does.
  const int a = tell(1, 2, 0);
  graph.push_edge(a);
  EXPECT_TRUE(graph.check(false));
  EXPECT_EQ(graph.value(2).to_str(), DNumber().to_str());
  const int b = tell(1, 2, -2);
  graph.push_edge(b);
  EXPECT_TRUE(graph.check(false));
  EXPECT_EQ(graph.value(2).rational(), QNumber(-2));

  // A self-loop of negative weight is a cycle on its own.
  const int loop = tell(3, 3, -1);
  graph.push_edge(loop);
  EXPECT_FALSE(graph.check(false));
  EXPECT_EQ(graph.cur_conflict(), (std::vector<int>{2 * loop}));
  graph.pop_edge(loop);

  // Deactivating a constraint that still waits only takes it off the queue;
  // an admitted one goes back to its source's told list.
  const int c = tell(2, 3, 5);
  graph.push_edge(c);
  graph.pop_edge(c);
  EXPECT_TRUE(graph.check(false));
  std::ostringstream dump;
  graph.dump_debug_status(dump);
  std::ostringstream expected;
  expected << "nodes_[2] - pushed: { }, notified: { x2 -[5]-> x3 [id: " << c << "], }";
  EXPECT_NE(dump.str().find(expected.str()), std::string::npos) << dump.str();
  graph.pop_edge(b);
  graph.pop_edge(a);
  graph.retract_edge(c);
  EXPECT_FALSE(graph.has_edge(2 * c));
  EXPECT_TRUE(graph.var_is_known(3));  // nodes and values stay

  // A constraint of two edges: 2c + 1 is handled before 2c on deactivation.
  const zelk::Term_* eq = tm.make_equal(vars[0], vars[1]);
  const int e = mapper.map_term(eq, false, nullptr, true);
  graph.tell_bi_edge(e, Edge{2, 1, DNumber(0, 0), e}, Edge{1, 2, DNumber(0, 0), e});
  graph.push_edge(e);
  EXPECT_TRUE(graph.check(false));
  graph.pop_edge(e);
  std::ostringstream d2;
  graph.dump_debug_status(d2);
  EXPECT_NE(d2.str().find("nodes_[1] - pushed: { }"), std::string::npos);
  EXPECT_NE(d2.str().find("nodes_[2] - pushed: { }"), std::string::npos);

  // Printed forms.
  EXPECT_EQ((Edge{3, 7, DNumber(-5, -1), 12}).to_str(), "x3 -[-5 - eps]-> x7 [id: 12]");
  EXPECT_EQ((Edge{3, 7, DNumber(QNumber(1, 2), 2), 1}).to_str(), "x3 -[1/2 + eps]-> x7 [id: 1]");
  std::ostringstream l1, l2;
  graph.dump_edge_list({}, l1, false);
  graph.dump_edge_list({4, 6}, l2, false);
  EXPECT_EQ(l1.str(), "{ }");
  EXPECT_EQ(l2.str(), "{ 4, 6 }");

  // The first conflict never searches: six statistics, no averages.
  std::vector<std::pair<std::string, std::string>> stats;
  graph.get_stats(stats);
  ASSERT_EQ(stats.size(), 6u);
  EXPECT_EQ(stats[0], (std::pair<std::string, std::string>{"dl conflicts", "1"}));
  std::ostringstream printed;
  graph.print_stats(printed);
  EXPECT_EQ(printed.str(),
            "DL - Conflicts: 1\nDL - TLemma Searches: 0\nDL - Short TLemmas: 0\n"
            "DL - Long TLemmas: 0\nDL - Dup Short TLemmas: 0\nDL - Dup Long TLemmas: 0\n");
}

// The worked example: previous conflict d -> b -> r -> s -> d, current
// d -> a -> r -> s -> d.
TEST_F(DlGraphTest, LemmasFromTwoConflicts) {
  zelk::Logger logger;
  std::ostringstream out;
  logger.set_stream(out);
  logger.set_verbosity(2);
  logger.enable_section("DL");
  graph.set_logger(&logger);
  make_vars(5);
  const int d = 1, a = 2, r = 3, b = 4, s = 5;
  const int e1 = tell(d, a, 1), e2 = tell(a, r, 1), e3 = tell(d, b, 0), e4 = tell(b, r, 3),
            e5 = tell(r, s, -2), e6 = tell(s, d, -3);
  for (int c : {e3, e4, e5, e6}) graph.push_edge(c);
  ASSERT_FALSE(graph.check(false));
  EXPECT_EQ(graph.num_searches(), 0u);
  for (int c : {e6, e5, e4, e3}) graph.pop_edge(c);
  for (int c : {e5, e6, e1, e2}) graph.push_edge(c);
  ASSERT_FALSE(graph.check(false));
  EXPECT_EQ(graph.num_searches(), 1u);
  EXPECT_EQ(graph.num_short_lemmas(), 2u);
  EXPECT_EQ(graph.num_long_lemmas(), 1u);
  // Each search result is traced, and the dump shows the graph.
  const std::string trace = out.str();
  const std::size_t at = trace.find("DL(graph) - found short interpolant: x1 -[");
  ASSERT_NE(at, std::string::npos) << trace;
  EXPECT_EQ(trace.find("]-> x3\n", at), trace.find('\n', at) - 6) << trace;
  EXPECT_NE(trace.find("DL(graph) - found long interpolant: x"), std::string::npos) << trace;
  std::ostringstream dump;
  graph.dump_debug_status(dump);
  EXPECT_NE(dump.str().find("DL - Saved Beta:\n"), std::string::npos);
  EXPECT_NE(dump.str().find("DL - Current Beta:\n"), std::string::npos);
  EXPECT_NE(dump.str().find("DL - Graph:\nnodes_["), std::string::npos) << dump.str();
  // Below the trace's level the searches that follow write nothing.
  logger.set_verbosity(1);

  auto lit_text = [&](int c) {
    std::ostringstream os;
    os << zelk::outterm(&tm, tm.make_not(mapper.constraint_to_lit(c).atom()));
    return os.str();
  };
  // Short: e1 and e2 imply x3 <= x1 + 3, then e3 and e4 imply the same.
  const std::vector<std::vector<int>> paths = {{e1, e2}, {e3, e4}, {e5, e6}};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(graph.has_lemmas());
    Graph::Lemma l = graph.get_next_lemma();
    ASSERT_EQ(l.disjuncts.size(), 3u);
    EXPECT_EQ(text(l.disjuncts[0]), lit_text(paths[k][0]));
    EXPECT_EQ(text(l.disjuncts[1]), lit_text(paths[k][1]));
    const zelk::Term_* t =
        k < 2 ? tm.make_leq(vars[r - 1], tm.make_plus(vars[d - 1], tm.make_number(3)))
              : tm.make_leq(vars[d - 1], tm.make_plus(vars[r - 1], tm.make_number(-5)));
    EXPECT_EQ(l.disjuncts[2], t) << text(l.disjuncts[2]);
    EXPECT_EQ(l.term, tm.make_or(tm.make_or(l.disjuncts[0], l.disjuncts[1]), t));
  }
  EXPECT_FALSE(graph.has_lemmas());
  std::vector<std::pair<std::string, std::string>> stats;
  graph.get_stats(stats);
  ASSERT_EQ(stats.size(), 9u);
  EXPECT_EQ(stats[6].second, "0.50");
  EXPECT_EQ(stats[7].second, "2.00");
  EXPECT_EQ(stats[8].second, "1.00");

  // With the filter, the same lemmas again count as duplicates.
  config.theory.la.dl_filter_tlemmas = true;
  for (int c : {e2, e1, e6, e5}) graph.pop_edge(c);
  for (int c : {e3, e4, e5, e6}) graph.push_edge(c);
  ASSERT_FALSE(graph.check(false));  // lemmas learnt and recorded
  for (int c : {e6, e5, e4, e3}) graph.pop_edge(c);
  for (int c : {e5, e6, e1, e2}) graph.push_edge(c);
  ASSERT_FALSE(graph.check(false));
  EXPECT_GT(graph.num_dup_short_lemmas() + graph.num_dup_long_lemmas(), 0u);

  // With both switches off, no search is counted.
  config.theory.la.dl_tlemma_flags = 0;
  const std::size_t searches = graph.num_searches();
  for (int c : {e2, e1, e6, e5}) graph.pop_edge(c);
  for (int c : {e3, e4, e5, e6}) graph.push_edge(c);
  ASSERT_FALSE(graph.check(false));
  EXPECT_EQ(graph.num_searches(), searches);
  EXPECT_EQ(out.str(), trace);
  graph.set_logger(nullptr);
}

TEST_F(DlGraphTest, EdgeTermsAndEmptyPaths) {
  make_vars(2);
  EXPECT_EQ(graph.do_make_edge_term(1, 2, DNumber(4, 0)),
            tm.make_leq(vars[1], tm.make_plus(vars[0], tm.make_number(4))));
  EXPECT_EQ(graph.do_make_edge_term(0, 2, DNumber(4, -1)),
            tm.make_not(tm.make_leq(tm.make_plus(tm.make_number(0), tm.make_number(4)), vars[1])));
  EXPECT_EQ(graph.do_make_not_and_constraints({}), nullptr);
  // A common run of one edge gives no long lemma.
  graph.do_learn_long_interpolant_lemmas(1, 2, DNumber(1, 0), {2});
  EXPECT_FALSE(graph.has_lemmas());
}

// Random activation sequences against an exact negative-cycle test
// (Floyd-Warshall over pairs (rational part, delta part)).
struct Weight {
  long r, k;
};
bool dl_less(Weight a, Weight b) { return a.r < b.r || (a.r == b.r && a.k < b.k); }

// Shortest paths (rational part, delta part) over the given edges; pairs
// with no path hold r = kNoPath.
constexpr long kNoPath = 1L << 40;
std::vector<std::vector<Weight>> dl_shortest(
    int n, const std::vector<std::pair<std::pair<int, int>, Weight>>& edges) {
  std::vector<std::vector<Weight>> d(n + 1, std::vector<Weight>(n + 1, Weight{kNoPath, 0}));
  for (int v = 0; v <= n; ++v) d[v][v] = Weight{0, 0};
  for (const auto& [uv, w] : edges)
    if (dl_less(w, d[uv.first][uv.second])) d[uv.first][uv.second] = w;
  for (int k = 0; k <= n; ++k)
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        if (d[i][k].r >= kNoPath || d[k][j].r >= kNoPath) continue;
        Weight s{d[i][k].r + d[k][j].r, d[i][k].k + d[k][j].k};
        if (dl_less(s, d[i][j])) d[i][j] = s;
      }
  return d;
}

bool exact_negative_cycle(int n, const std::vector<std::pair<std::pair<int, int>, Weight>>& edges) {
  const auto d = dl_shortest(n, edges);
  for (int v = 0; v <= n; ++v)
    if (dl_less(d[v][v], Weight{0, 0})) return true;
  return false;
}

TEST_F(DlGraphTest, RandomSequencesAgreeWithAnExactCheck) {
  const int n = 6;
  make_vars(n);
  std::mt19937 rng(350);
  std::uniform_int_distribution<int> var(0, n), weight(-4, 6), coin(0, 3);
  struct Told {
    int c, src, dst;
    Weight w;
  };
  std::vector<Told> told;
  for (int i = 0; i < 60; ++i) {
    int src = var(rng), dst = var(rng);
    while (dst == src) dst = var(rng);
    const long w = weight(rng);
    const bool strict = coin(rng) == 0;
    told.push_back({tell(src, dst, w, strict), src, dst, Weight{w, strict ? -1 : 0}});
  }
  int sat = 0, unsat = 0;
  std::vector<std::size_t> active;
  for (int step = 0; step < 4000; ++step) {
    if (!active.empty() && (coin(rng) == 0 || active.size() > 14)) {
      const std::size_t k = 1 + static_cast<std::size_t>(coin(rng)) % active.size();
      for (std::size_t i = 0; i < k; ++i) {
        graph.pop_edge(told[active.back()].c);
        active.pop_back();
      }
    }
    const std::size_t pick = static_cast<std::size_t>(rng() % told.size());
    if (std::find(active.begin(), active.end(), pick) != active.end()) continue;
    graph.push_edge(told[pick].c);
    active.push_back(pick);
    std::vector<std::pair<std::pair<int, int>, Weight>> edges;
    for (std::size_t a : active) edges.push_back({{told[a].src, told[a].dst}, told[a].w});
    const bool ok = graph.check(false);
    ASSERT_EQ(ok, !exact_negative_cycle(n, edges)) << "step " << step;
    if (ok) {
      ++sat;
      for (std::size_t a : active) {
        const Told& t = told[a];
        DNumber bound = graph.value(t.src) + DNumber(QNumber(t.w.r), QNumber(t.w.k));
        EXPECT_LE(zelk::la::cmp(graph.value(t.dst), bound), 0);
      }
    } else {
      ++unsat;
      // The cycle: active edges, chained, of negative weight.
      const std::vector<int>& cyc = graph.cur_conflict();
      Weight sum{0, 0};
      for (std::size_t i = 0; i < cyc.size(); ++i) {
        const Edge e = graph.get_edge(cyc[i]);
        const Edge next = graph.get_edge(cyc[(i + 1) % cyc.size()]);
        EXPECT_EQ(e.dst, next.src);
        bool is_active = false;
        for (std::size_t a : active) is_active = is_active || told[a].c == cyc[i] / 2;
        EXPECT_TRUE(is_active);
        sum.r += e.weight.rational().to_long();
        sum.k += e.weight.delta().to_long();
      }
      EXPECT_TRUE(dl_less(sum, Weight{0, 0}));
      EXPECT_EQ(cyc.front() / 2, told[pick].c);
      graph.pop_edge(told[pick].c);
      active.pop_back();
    }
  }
  EXPECT_GT(sat, 500);
  EXPECT_GT(unsat, 200);
  EXPECT_GT(graph.num_searches(), 0u);
  while (graph.has_lemmas()) {
    Graph::Lemma l = graph.get_next_lemma();
    EXPECT_GE(l.disjuncts.size(), 2u);
  }
}

TEST_F(DlGraphTest, PropagationOnAChain) {
  make_vars(4);
  graph.set_propagation(true);
  const int e12 = tell(1, 2, 2);
  const int e23 = tell(2, 3, -1);
  const int e34 = tell(3, 4, 3, true);  // x4 - x3 < 3
  // Inactive candidates dst - src <= w (strict: < w).
  struct Case {
    int src, dst;
    long w;
    bool strict, deducible, implied;
  };
  const Case cases[] = {
      {1, 4, 4, false, true, true},    // the path weighs 4 - eps
      {1, 4, 4, true, true, true},     // 4 - eps is no more than 4 - eps
      {1, 4, 3, false, true, false},   // 3 < 4 - eps
      {1, 3, 1, false, true, true},    // the path x1 x2 x3
      {1, 3, 2, false, false, false},  // implied, but not deducible
      {2, 4, 2, true, true, true},     // x2 x3 x4: 2 - eps
      {4, 1, 100, false, true, false}, // no path backwards
  };
  std::vector<int> index;
  for (const Case& c : cases) {
    index.push_back(tell(c.src, c.dst, c.w, c.strict));
    graph.set_deducible(index.back(), c.deducible);
  }
  for (int c : {e12, e23, e34}) {
    graph.set_deducible(c, true);
    graph.push_edge(c);
  }
  ASSERT_TRUE(graph.check(false));
  std::vector<int> found;
  while (graph.has_implied()) found.push_back(graph.next_implied());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const bool got = std::find(found.begin(), found.end(), index[i]) != found.end();
    EXPECT_EQ(got, cases[i].implied) << "case " << i;
  }
  // The reason of x4 - x1 <= 4 is the whole chain; of x3 - x1 <= 1 its two
  // edges.
  std::vector<int> why;
  ASSERT_TRUE(graph.implied_reason(index[0], &why));
  std::sort(why.begin(), why.end());
  std::vector<int> chain{e12, e23, e34};
  std::sort(chain.begin(), chain.end());
  EXPECT_EQ(why, chain);
  ASSERT_TRUE(graph.implied_reason(index[3], &why));
  std::sort(why.begin(), why.end());
  EXPECT_EQ(why, (std::vector<int>{std::min(e12, e23), std::max(e12, e23)}));
  // Implied with no infinitesimal on the way: redundant. A strict edge on
  // the path or a strict candidate keeps a constraint needed.
  EXPECT_FALSE(graph.take_redundant(index[0]));
  EXPECT_FALSE(graph.take_redundant(index[5]));
  EXPECT_FALSE(graph.take_redundant(e12));
  // Deactivating an edge voids the queue and the marks; without
  // propagation nothing is queued.
  graph.pop_edge(e34);
  EXPECT_FALSE(graph.take_redundant(index[3]));
  EXPECT_FALSE(graph.has_implied());
  EXPECT_FALSE(graph.implied_reason(index[0], &why));
  graph.set_propagation(false);
  graph.push_edge(e34);
  ASSERT_TRUE(graph.check(false));
  EXPECT_FALSE(graph.has_implied());
}

TEST_F(DlGraphTest, RandomPropagationIsSoundAndFindsWhatANewEdgeImplies) {
  const int n = 6;
  make_vars(n);
  graph.set_propagation(true);
  std::mt19937 rng(4811);
  std::uniform_int_distribution<int> var(0, n), weight(-4, 6), coin(0, 3);
  struct Told {
    int c, src, dst;
    Weight w;
    bool deducible;
  };
  std::vector<Told> told;
  for (int i = 0; i < 50; ++i) {
    int src = var(rng), dst = var(rng);
    while (dst == src) dst = var(rng);
    const long w = weight(rng);
    const bool strict = coin(rng) == 0;
    // One constraint per atom: a repeated atom is not told again.
    bool repeated = false;
    for (const Told& t : told)
      repeated = repeated || (t.src == src && t.dst == dst && t.w.r == w && (t.w.k != 0) == strict);
    if (repeated) continue;
    const int c = tell(src, dst, w, strict);
    const bool deducible = i % 7 != 3;
    graph.set_deducible(c, deducible);
    told.push_back({c, src, dst, Weight{w, strict ? -1 : 0}, deducible});
  }
  auto of = [&](int c) -> const Told& {
    for (const Told& t : told)
      if (t.c == c) return t;
    ADD_FAILURE() << "unknown constraint " << c;
    return told.front();
  };
  std::vector<std::size_t> active;
  std::vector<int> queued;    // found since the queue was last voided
  std::vector<int> reported;  // ever handed out
  auto active_edges = [&]() {
    std::vector<std::pair<std::pair<int, int>, Weight>> edges;
    for (std::size_t a : active) edges.push_back({{told[a].src, told[a].dst}, told[a].w});
    return edges;
  };
  auto is_active = [&](int c) {
    for (std::size_t a : active)
      if (told[a].c == c) return true;
    return false;
  };
  int implied = 0, checked = 0;
  for (int step = 0; step < 6000; ++step) {
    if (!active.empty() && (coin(rng) == 0 || active.size() > 12)) {
      const std::size_t k = 1 + static_cast<std::size_t>(coin(rng)) % active.size();
      for (std::size_t i = 0; i < k; ++i) {
        graph.pop_edge(told[active.back()].c);
        active.pop_back();
      }
      queued.clear();
    }
    const std::size_t pick = static_cast<std::size_t>(rng() % told.size());
    if (is_active(told[pick].c)) continue;
    const auto before = dl_shortest(n, active_edges());
    graph.push_edge(told[pick].c);
    active.push_back(pick);
    if (!graph.check(false)) {
      graph.pop_edge(told[pick].c);
      active.pop_back();
      continue;
    }
    const auto after = dl_shortest(n, active_edges());
    while (graph.has_implied()) {
      const int c = graph.next_implied();
      reported.push_back(c);
      queued.push_back(c);
      ++implied;
      const Told& t = of(c);
      EXPECT_TRUE(t.deducible);
      EXPECT_FALSE(is_active(c));
      // The reason: active constraints holding a path no heavier than t.
      std::vector<int> why;
      ASSERT_TRUE(graph.implied_reason(c, &why));
      std::vector<std::pair<std::pair<int, int>, Weight>> path;
      for (int r : why) {
        EXPECT_TRUE(is_active(r)) << r;
        const Told& e = of(r);
        path.push_back({{e.src, e.dst}, e.w});
      }
      const Weight p = dl_shortest(n, path)[t.src][t.dst];
      EXPECT_TRUE(p.r < kNoPath && !dl_less(t.w, p)) << "step " << step;
    }
    // Completeness: every constraint the new edge makes implied is queued,
    // unless the new edge was itself handed out as implied or holds with
    // slack under the values (then nothing is searched from it).
    if (std::find(reported.begin(), reported.end(), told[pick].c) != reported.end()) continue;
    const Told& fresh = told[pick];
    const DNumber reach =
        graph.value(fresh.src) + DNumber(QNumber(fresh.w.r), QNumber(fresh.w.k));
    if (zelk::la::cmp(graph.value(fresh.dst), reach) != 0) continue;
    ++checked;
    for (const Told& t : told) {
      if (!t.deducible || is_active(t.c)) continue;
      const bool now = !dl_less(t.w, after[t.src][t.dst]) && after[t.src][t.dst].r < kNoPath;
      const bool earlier = !dl_less(t.w, before[t.src][t.dst]) && before[t.src][t.dst].r < kNoPath;
      if (now && !earlier) {
        EXPECT_NE(std::find(queued.begin(), queued.end(), t.c), queued.end())
            << "step " << step << " constraint " << t.c;
      }
    }
  }
  EXPECT_GT(implied, 300);
  EXPECT_GT(checked, 200);
}

}  // namespace
