// The EUF interpolator on hand-made conflicts: chains of one side, and the
// split of a violated equality that mixes the sides.
#include "solver/euf/euf_interpolator.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "solver/euf/euf_proof.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::itp::TheoryAtomClassifier;
namespace euf = zelk::euf;

struct ChainFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  zelk::TermManager& tm = engine.tm;
  const zelk::Type* u = nullptr;
  ChainFixture() {
    groups.set_dpll(engine.s.get());
    u = tm.get_simple_type("U", false);
  }
  const Term_* k(const char* name) { return tm.make_constant(tm.make_symbol(name, u)); }
  // One atom per pair, whichever way round it is asked for.
  const Term_* eq(const Term_* a, const Term_* b) {
    return a->get_id() < b->get_id() ? tm.make_equal(a, b) : tm.make_equal(b, a);
  }
  // The truth value of a Boolean combination under `atoms` (1 true, 0
  // false); -1 when it reads an atom the map lacks.
  int truth(const Term_* t, const std::map<const Term_*, bool>& atoms) {
    if (t == tm.true_term) return 1;
    if (t == tm.false_term) return 0;
    const zelk::Symbol* s = t->get_symbol();
    if (s == tm.not_symbol) {
      const int v = truth(t->get_child(0), atoms);
      return v < 0 ? v : 1 - v;
    }
    if (s == tm.and_symbol || s == tm.or_symbol) {
      const int l = truth(t->get_child(0), atoms), r = truth(t->get_child(1), atoms);
      if (l < 0 || r < 0) return -1;
      return s == tm.and_symbol ? (l & r) : (l | r);
    }
    auto it = atoms.find(t);
    return it == atoms.end() ? -1 : (it->second ? 1 : 0);
  }
  // A chain of hypotheses through `terms`, as the engine proves it.
  euf::EqProof* chain(const std::vector<const Term_*>& terms) {
    auto* t = new euf::EqTrans(terms.front(), terms.back());
    for (std::size_t i = 0; i + 1 < terms.size(); ++i)
      t->add_step(new euf::EqHyp(terms[i], terms[i + 1], eq(terms[i], terms[i + 1])));
    return t;
  }
};

TEST(EufInterpolator, AMixedDisequalityIsSplitAtTheFirstCommonTerm) {
  ChainFixture f;
  const Term_ *x = f.k("x"), *w = f.k("u"), *c = f.k("c"), *y = f.k("y");
  TheoryAtomClassifier tc(&f.groups);
  tc.add_A_atom(f.eq(x, w));
  tc.add_A_atom(f.eq(w, c));
  tc.add_B_atom(f.eq(c, y));
  zelk::itp::EqItpMap map(&f.tm);
  euf::Interpolator itp(&f.tm);
  // x != y, refuted by x = u = c = y, and the same chain written from y.
  for (bool from_y : {false, true}) {
    SCOPED_TRACE(from_y);
    std::vector<const Term_*> terms{x, w, c, y};
    if (from_y) terms = {y, c, w, x};
    auto* conflict = new euf::EqNeq(f.eq(x, y), f.chain(terms), nullptr);
    auto [a_part, b_part] = itp.split_mixed_proof(&tc, conflict, map);
    ASSERT_NE(a_part, nullptr);
    ASSERT_NE(b_part, nullptr);
    const zelk::itp::EqItpInfo* info = map.find(f.eq(x, y));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->a, x);
    EXPECT_EQ(info->b, y);
    EXPECT_EQ(info->c, c);
    const Term_* eq_a = zelk::make_interface_equality(&f.tm, x, c);
    const Term_* eq_b = zelk::make_interface_equality(&f.tm, y, c);
    EXPECT_EQ(static_cast<euf::EqNeq*>(a_part)->get_atom(), eq_a);
    EXPECT_EQ(static_cast<euf::EqNeq*>(b_part)->get_atom(), eq_b);
    EXPECT_EQ(tc.classify_atom(eq_a), TheoryAtomClassifier::A_LOCAL);
    EXPECT_EQ(tc.classify_atom(eq_b), TheoryAtomClassifier::B_LOCAL);
    // The A half rests on A edges only, the B half on B edges only.
    EXPECT_EQ(f.truth(itp.get_interpolant(&tc, a_part), {}), 0);
    EXPECT_EQ(f.truth(itp.get_interpolant(&tc, b_part), {}), 1);
    a_part->release();
    b_part->release();
    conflict->release();
  }
}

TEST(EufInterpolator, AConflictThatMixesNothingComesBackAsItWas) {
  ChainFixture f;
  const Term_ *a = f.k("a"), *b = f.k("b"), *c = f.k("c");
  TheoryAtomClassifier tc(&f.groups);
  tc.add_A_atom(f.eq(a, b));
  tc.add_B_atom(f.eq(b, c));
  tc.add_B_atom(f.eq(a, c));
  zelk::itp::EqItpMap map(&f.tm);
  euf::Interpolator itp(&f.tm);
  auto* conflict = new euf::EqNeq(f.eq(a, c), f.chain({a, b, c}), nullptr);
  auto [first, second] = itp.split_mixed_proof(&tc, conflict, map);
  EXPECT_EQ(first, conflict);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(conflict->refcount(), 2);
  EXPECT_TRUE(map.empty());
  // B holds a != c and b = c, A holds a = b: the interpolant is a = b.
  const Term_* i = itp.get_interpolant(&tc, conflict);
  const Term_* ab = zelk::make_interface_equality(&f.tm, a, b);
  EXPECT_EQ(f.truth(i, {{ab, true}}), 1) << i->to_str();
  EXPECT_EQ(f.truth(i, {{ab, false}}), 0) << i->to_str();
  first->release();
  conflict->release();
}

TEST(EufInterpolator, DumpsShowEdgesPathsGraphsAndProofSteps) {
  ChainFixture f;
  const zelk::Type* fun = f.tm.get_function_type({f.u, f.u}, f.u);
  const zelk::Symbol* g = f.tm.make_symbol("g", fun);
  const Term_ *x = f.k("x"), *w = f.k("w"), *c = f.k("c"), *y = f.k("y");
  const Term_* gxc = f.tm.make_term(g, {x, c});
  const Term_* gwc = f.tm.make_term(g, {w, c});
  euf::Interpolator itp(&f.tm);

  euf::Interpolator::Graph graph;
  EXPECT_EQ(itp.path_to_str(nullptr), "[ ]");
  graph.path = graph.new_path();
  *graph.path = {{gxc, gwc}, {gwc, y}};
  euf::Interpolator::Path* arg = graph.new_path();
  *arg = {{x, w}};
  graph.parents[euf::Interpolator::key_of({gxc, gwc})] = {arg, nullptr};
  graph.colors[euf::Interpolator::key_of({x, w})] = false;
  graph.colors[euf::Interpolator::key_of({gwc, y})] = true;
  EXPECT_EQ(itp.edge_to_str({x, w}), "(x -- w)");
  EXPECT_EQ(itp.path_to_str(graph.path), "[ ((g x c) -- (g w c)) ((g w c) -- y) ]");
  // Entries come smaller term identifier first.
  EXPECT_EQ(itp.graph_to_str(graph),
            "BEGIN GRAPH\n"
            "[ ((g x c) -- (g w c)) ((g w c) -- y) ]\n"
            "PARENTS\n"
            "((g x c) -- (g w c)) := {\n"
            "    [ (x -- w) ]\n"
            "    [ ]\n"
            "  }\n"
            "EDGE COLORS\n"
            "(x -- w) A\n"
            "(y -- (g w c)) B\n"
            "END GRAPH\n");

  // g(x, c) = g(w, c) by congruence (the second arguments are the same
  // term), then g(w, c) = y: so g(x, c) != y is violated.
  auto* congr = new euf::EqCongr(gxc, gwc);
  congr->add_arg(new euf::EqHyp(x, w, f.eq(x, w)));
  congr->add_arg(nullptr);
  auto* trans = new euf::EqTrans(gxc, y);
  trans->add_step(congr);
  trans->add_step(new euf::EqHyp(gwc, y, f.eq(gwc, y)));
  auto* conflict = new euf::EqNeq(f.eq(gxc, y), trans, nullptr);
  const std::string l = f.tm.to_shallow_str_literal(conflict->get_left());
  const std::string r = f.tm.to_shallow_str_literal(conflict->get_right());
  testing::internal::CaptureStdout();
  itp.dump_proof(conflict);
  itp.dump_proof(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(EQNEQ: <" + l + " : " + r + ">\n"
            " (EQTRANS: <(g x c) : y>\n"
            "  (EQCONGR: <(g x c) : (g w c)>\n"
            "   (EQHYP: (= x w))\n"
            "   (REFL))\n"
            "  (EQHYP: (= (g w c) y))))\n"
            "(REFL)\n");
  conflict->release();
}

// The check dump splits a conflict's literals by the side of their atom
// (an atom of both sides on B, one of neither left out), the violated
// disequality negated and a numeral conflict adding nothing of its own,
// and names each pair of checks by one process-wide number.
TEST(EufInterpolator, CheckDumpSplitsTheConflictBySideAndNumbersItsPairs) {
  ChainFixture f;
  const Term_ *a = f.k("a"), *b = f.k("b"), *c = f.k("c"), *d = f.k("d"), *e = f.k("e");
  const Term_* x = f.tm.make_constant(f.tm.make_symbol("x", f.tm.int_type));
  const Term_* one = f.tm.make_number(1);
  const Term_* two = f.tm.make_number(2);
  const Term_* x1 = f.tm.make_equal(x, one);
  const Term_* x2 = f.tm.make_equal(x, two);
  TheoryAtomClassifier tc(&f.groups);
  tc.add_A_atom(f.eq(a, b));
  tc.add_B_atom(f.eq(b, c));
  tc.add_A_atom(f.eq(c, d));
  tc.add_B_atom(f.eq(c, d));  // both sides: B
  tc.add_B_atom(f.eq(a, c));
  tc.add_A_atom(f.eq(a, d));
  tc.add_A_atom(x1);
  tc.add_B_atom(x2);
  tc.add_A_atom(f.eq(b, e));  // a = e is of no side
  // The dump reads only the literals; any formula stands for the interpolant.
  const Term_* itp = f.tm.make_constant(f.tm.make_symbol("i", f.tm.bool_type));
  const Term_* t = f.tm.true_term;
  auto conj = [&](std::vector<const Term_*> parts) {
    const Term_* out = t;
    for (const Term_* p : parts) out = f.tm.make_and(out, p);
    return out;
  };
  struct Row {
    const char* what;
    euf::EqProof* conflict;
    const Term_* a;
    const Term_* b;
  };
  // The hypotheses come in order of first appearance, the negated atom last.
  const Term_* not_ac = f.tm.make_not(f.eq(a, c));
  const Term_* not_ad = f.tm.make_not(f.eq(a, d));
  const std::vector<Row> rows = {
      {"B disequality", new euf::EqNeq(f.eq(a, c), f.chain({a, b, c}), nullptr), conj({f.eq(a, b)}),
       conj({f.eq(b, c), not_ac})},
      {"A disequality, a common hypothesis", new euf::EqNeq(f.eq(a, d), f.chain({a, b, c, d}), nullptr),
       conj({f.eq(a, b), not_ad}), conj({f.eq(b, c), f.eq(c, d)})},
      {"numerals", new euf::EqNumericNeq(one, two, f.chain({one, x, two})), conj({x1}), conj({x2})},
      {"an atom of no side", new euf::EqNeq(f.eq(a, c), f.chain({a, e, b, c}), nullptr),
       conj({f.eq(b, e)}), conj({f.eq(b, c), not_ac})},
  };
  euf::Interpolator interpolator(&f.tm);
  interpolator.set_classifier(&tc);
  int previous = -1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    struct Written {
      std::string name;
      const Term_* formula;
      bool check;
    };
    std::vector<Written> written;
    interpolator.debug_dump_interpolation_check(
        r.conflict, itp, [&](const std::string& name, const Term_* formula, bool check) {
          written.push_back({name, formula, check});
        });
    ASSERT_EQ(written.size(), 2u);
    int n = -1, m = -2;
    ASSERT_EQ(std::sscanf(written[0].name.c_str(), "euf_a_imp_itp.%d.smt", &n), 1);
    ASSERT_EQ(std::sscanf(written[1].name.c_str(), "euf_b_and_itp.%d.smt", &m), 1);
    char expected[32];
    std::snprintf(expected, sizeof expected, "euf_a_imp_itp.%03d.smt", n);
    EXPECT_EQ(written[0].name, expected);
    EXPECT_EQ(m, n);
    if (previous >= 0) {
      EXPECT_EQ(n, previous + 1);
    }
    previous = n;
    EXPECT_TRUE(written[0].check && written[1].check);
    EXPECT_EQ(written[0].formula, f.tm.make_and(r.a, f.tm.make_not(itp))) << written[0].formula->to_str();
    EXPECT_EQ(written[1].formula, f.tm.make_and(r.b, itp)) << written[1].formula->to_str();
    r.conflict->release();
  }
}

}  // namespace
