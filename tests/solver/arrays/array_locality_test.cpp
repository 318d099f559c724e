// Lemmas kept inside one interpolation group: the choice of EUF-equal
// stand-ins by the weak-equivalence engine, and the locality the
// lemmas-on-demand engine tracks while it builds a refinement clause.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/arrays/array_solver_lod.hpp"
#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/classifiers/classifier.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using Lits = std::vector<TheoryLit>;

// Interpolation groups over a term manager: each group holds the symbols
// of the atoms put into it.
struct GroupSet {
  zelk::Configuration dpll_config;
  zelk::DpllSolver dpll;
  zelk::itp::AtomClassifier classifier;
  GroupSet(zelk::TermManager* tm, int groups) : dpll(&dpll_config.dpll, tm) {
    classifier.set_dpll(&dpll);
    for (int g = 0; g < groups; ++g) classifier.new_group_index();
  }
  void put(const Term_* atom, int group) {
    int v = -1;
    dpll.make_proxy(atom, v);
    classifier.add_atom(v, group);
  }
};

bool holds(const Lits& l, TheoryLit x) { return std::find(l.begin(), l.end(), x) != l.end(); }

// Integers p, q (group 0), s, t (group 1) and u (group 2); q = s and u = p
// in the EUF classes.
struct WeqLocal : arrays_test::WeqFixture {
  const Term_* p = in("p");
  const Term_* q = in("q");
  const Term_* s = in("s");
  const Term_* t = in("t");
  const Term_* u = in("u");
  GroupSet groups{&tm, 3};
  WeqLocal() {
    groups.put(eq(p, q), 0);
    groups.put(eq(s, t), 1);
    groups.put(eq(u, in("u2")), 2);
    assert_eq(q, s);
    assert_eq(u, p);
    solver.set_classifier(&groups.classifier);
    solver.set_only_local_lemmas(true);
  }
};

TEST(ArrayLocality, StandInsForOneSideShareAGroupWithTheOther) {
  WeqLocal f;
  struct Row {
    const char* name;
    const Term_* t1;
    const Term_* t2;
    bool local;
    bool found;
    const Term_* o2;
  };
  const Row rows[] = {
      {"same group", f.p, f.q, true, true, f.q},
      {"a member of the second class", f.p, f.s, true, true, f.q},
      {"no member fits", f.s, f.u, true, false, f.u},
      {"unrestricted", f.s, f.u, false, true, f.u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    f.solver.set_only_local_lemmas(r.local);
    const Term_* o2 = nullptr;
    EXPECT_EQ(f.solver.are_local_compatible(r.t1, r.t2, &o2), r.found);
    EXPECT_EQ(o2, r.o2);
    // Without an out term only the pair itself counts.
    EXPECT_EQ(f.solver.are_local_compatible(r.t1, r.t2, nullptr),
              !r.local || (r.found && r.t2 == r.o2));
  }
}

TEST(ArrayLocality, PairsOfStandInsTryTheFirstClassToo) {
  WeqLocal f;
  struct Row {
    const char* name;
    const Term_* t1;
    const Term_* t2;
    bool found;
    const Term_* o1;
    const Term_* o2;
  };
  const Row rows[] = {
      {"as given", f.p, f.q, true, f.p, f.q},
      {"second replaced", f.p, f.s, true, f.p, f.q},
      {"first replaced", f.s, f.p, true, f.q, f.p},
      {"both replaced", f.s, f.u, true, f.q, f.p},
      {"none", f.t, f.u, false, f.t, f.u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Term_* o1 = nullptr;
    const Term_* o2 = nullptr;
    EXPECT_EQ(f.solver.are_local_compatible(r.t1, r.t2, &o1, &o2), r.found);
    EXPECT_EQ(o1, r.o1);
    EXPECT_EQ(o2, r.o2);
  }
}

// The read-over-write path of r = read(a, i) and r2 = read(write(a, k, v), j)
// with j EUF-equal to i; where the groups put the atoms of the two reads
// decides whether, and how, the lemma is made.
TEST(ArrayLocality, PathLemmasStayInOneGroupOrAreNotMade) {
  struct Row {
    const char* name;
    bool split;        // the two reads' atoms in different groups
    bool stand_in;     // a read on a at j, EUF-equal to r, in r2's group
    bool expect_lemma;
  };
  const Row rows[] = {
      {"one group", false, false, true},
      {"split, no stand-in", true, false, false},
      {"split, with a stand-in", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    arrays_test::WeqFixture f;
    const auto p = f.path_scene();
    GroupSet groups{&f.tm, 2};
    groups.put(f.eq(p.r, f.in("x")), 0);
    groups.put(f.eq(p.r2, f.in("y")), row.split ? 1 : 0);
    f.assert_eq(p.j, p.i);
    const Term_* r3 = f.read(p.a, p.j);
    if (row.stand_in) {
      groups.put(f.eq(r3, f.in("y")), 1);
      f.assert_eq(p.r, r3);
    }
    f.drain();
    f.solver.set_classifier(&groups.classifier);
    f.solver.set_only_local_lemmas(true);
    EXPECT_EQ(f.solver.generate_row_lemmas(), row.expect_lemma);
    const auto lemmas = f.drain();
    EXPECT_EQ(!lemmas.empty(), row.expect_lemma);
    for (const Lits& l : lemmas) {
      // The congruence reasons that link a stand-in back are whatever the
      // EUF classes hold; without stand-ins every atom shares one group.
      if (row.stand_in) continue;
      bool in_one = false;
      for (int g = 0; g < 2 && !in_one; ++g) {
        in_one = std::all_of(l.begin(), l.end(), [&](TheoryLit x) {
          const auto gs = groups.classifier.get_compatible_groups(x.atom(), false);
          return std::find(gs.begin(), gs.end(), g) != gs.end();
        });
      }
      EXPECT_TRUE(in_one);
    }
    if (row.stand_in) {
      // r2 meets the stand-in, which the EUF explanation links back to r.
      ASSERT_FALSE(lemmas.empty());
      EXPECT_TRUE(std::any_of(lemmas.begin(), lemmas.end(), [&](const Lits& l) {
        return l.front() == TheoryLit(f.eq(p.r2, r3)) || l.front() == TheoryLit(f.eq(r3, p.r2));
      }));
    }
  }
}

// Frugal instances and constant-array lemmas under the restriction: an
// instance is made only at an index that shares a group with the write.
TEST(ArrayLocality, OneStepLemmasNeedAGroupSharedByTheirTerms) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one group");
    arrays_test::WeqFixture f;
    const Term_* a = f.arr("a");
    const Term_* i = f.in("i");
    const Term_* j = f.in("j");
    const Term_* w = f.write(a, i, f.in("v"));
    const Term_* rd = f.read(a, j);
    GroupSet groups{&f.tm, 2};
    const Term_* named = f.eq(w, f.arr("b0"));
    groups.put(named, 0);
    groups.put(f.eq(rd, f.in("y")), split ? 1 : 0);
    f.tell(named);
    f.tell(f.eq(rd, f.in("y")));
    f.drain();
    f.solver.set_classifier(&groups.classifier);
    f.solver.set_only_local_lemmas(true);
    EXPECT_EQ(f.solver.generate_row_lemmas_frugal(), !split);

    const Term_* k = f.konst(0);
    const Term_* b = f.arr("b");
    const Term_* rb = f.read(b, i);
    groups.put(f.eq(b, k), 0);
    groups.put(f.eq(rb, f.in("z")), split ? 1 : 0);
    f.assert_eq(b, k);
    f.tell(f.eq(rb, f.in("z")));
    f.drain();
    // A read on an array equal to a constant array shares every group of
    // the equality: the lemma is local wherever the read is.
    EXPECT_TRUE(f.solver.generate_const_lemmas());
  }
}

// The lemmas-on-demand engine: a over indices i and j in group 0, index k
// and array c in group 1; i and j of value 1, k of value 2.
struct LodLocal : arrays_test::ArrayVocabulary {
  zelk::Configuration config;
  zelk::EufSolverInterface euf{&config.theory.euf, &tm};
  arrays_test::FakeComputer mc{tm};
  zelk::arr::ArraySolverLOD solver{&config.theory.arr, &tm, &euf};
  GroupSet groups{&tm, 2};
  const Term_* a = arr("a");
  const Term_* a2 = arr("a2");
  const Term_* c = arr("c");
  const Term_* c2 = arr("c2");
  const Term_* i = in("i");
  const Term_* j = in("j");
  const Term_* k = in("k");
  const Term_* ri = read(a, i);
  const Term_* rj = read(a, j);
  const Term_* rk = read(c, k);
  LodLocal() {
    groups.put(eq(ri, rj), 0);
    groups.put(eq(a, a2), 0);
    groups.put(eq(rk, in("z")), 1);
    groups.put(eq(c, c2), 1);
    mc.values = {{i, num(1)}, {j, num(1)}, {k, num(2)}};
    solver.set_model_computer(&mc);
    solver.set_classifier(&groups.classifier);
    solver.set_only_local_lemmas(true);
    solver.build_internal_model();
  }
};

TEST(ArrayLocality, RefinementClausesTrackTheirGroups) {
  using Step = void (*)(LodLocal&);
  struct Row {
    const char* name;
    bool only_local;
    const Term_* LodLocal::*x;
    const Term_* LodLocal::*y;
    Step step;
    int status;
    std::vector<int> groups;
  };
  const Row rows[] = {
      {"unrestricted", false, &LodLocal::ri, &LodLocal::rj, nullptr, 0, {}},
      {"both reads in group 0", true, &LodLocal::ri, &LodLocal::rj, nullptr, 1, {0}},
      {"reads of two groups", true, &LodLocal::ri, &LodLocal::rk, nullptr, 0, {}},
      {"index equality in the group", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_index_equality(f.j, f.i); }, 1, {0}},
      {"index equality through a value", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_index_equality(f.k, f.i); }, 2, {0}},
      {"write index of the other group", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_index_disequality(f.k, f.i, nullptr); }, 2, {0}},
      {"write index between two reads", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_index_disequality(f.k, f.i, f.j); }, 2, {0}},
      {"write index in the group", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_index_disequality(f.j, f.i, nullptr); }, 1, {0}},
      {"array equality in the group", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_array_equalities({f.eq(f.a, f.a2)}); }, 1, {0}},
      {"array equality of the other group", true, &LodLocal::ri, &LodLocal::rj,
       [](LodLocal& f) { f.solver.conflict_add_array_equalities({f.eq(f.c, f.c2)}); }, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LodLocal f;
    f.solver.set_only_local_lemmas(r.only_local);
    f.solver.conflict_init_status(f.*(r.x), f.*(r.y));
    if (r.step != nullptr) r.step(f);
    EXPECT_EQ(f.solver.local_status(), r.status);
    if (r.status != 0) {
      std::vector<int> got;
      for (int g : f.solver.local_groups()) got.push_back(g);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, r.groups);
    }
  }
}

// A value stands in for a term of the other side only together with the
// denial that the term has that value: the clause stays valid.
TEST(ArrayLocality, ValueStandInsComeWithTheirDenials) {
  struct Row {
    const char* name;
    void (*step)(LodLocal&);
    // Literals (atom, negated) the clause must hold, given as functions of
    // the fixture.
    std::vector<std::pair<const Term_* (*)(LodLocal&), bool>> lits;
  };
  const Row rows[] = {
      {"index equality",
       [](LodLocal& f) { f.solver.conflict_add_index_equality(f.k, f.i); },
       {{[](LodLocal& f) { return f.eq(f.k, f.num(2)); }, true},
        {[](LodLocal& f) { return f.eq(f.num(2), f.i); }, true}}},
      {"single read",
       [](LodLocal& f) { f.solver.conflict_add_index_disequality(f.k, f.i, nullptr); },
       {{[](LodLocal& f) { return f.eq(f.k, f.num(1)); }, false},
        {[](LodLocal& f) { return f.eq(f.i, f.num(1)); }, true}}},
      {"two reads",
       [](LodLocal& f) { f.solver.conflict_add_index_disequality(f.k, f.i, f.j); },
       {{[](LodLocal& f) { return f.eq(f.k, f.num(1)); }, false},
        {[](LodLocal& f) { return f.eq(f.j, f.num(1)); }, true}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LodLocal f;
    f.solver.conflict_init_status(f.ri, f.rj);
    r.step(f);
    ASSERT_EQ(f.solver.local_status(), 2);
    const Lits& clause = f.solver.conflict_lits();
    EXPECT_EQ(clause.size(), r.lits.size());
    for (const auto& [atom, negated] : r.lits) EXPECT_TRUE(holds(clause, TheoryLit(atom(f), negated)));
  }
}

}  // namespace
