// The clause sink that records interpolation groups: what it records for
// new and known atoms, negations, labels and clauses the engine keeps or
// drops.
#include "solver/classifiers/classifier_sink.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;

// Stands for the engine's clause sink: makes variables through the engine
// and keeps or drops each clause as told.
struct RecordingSink {
  RecordingSink(zelk::DpllSolver* e, zelk::TermManager* m) : engine(e), tm(m) {}
  zelk::DpllSolver* engine;
  zelk::TermManager* tm;
  bool keep = true;
  std::vector<zelk::dpll::Lit> lits;
  void begin_clause(bool) { lits.clear(); }
  zelk::dpll::Lit add_literal(const Term_* t, bool negated) {
    while (t->get_symbol() == tm->not_symbol) {
      t = t->get_child(0);
      negated = !negated;
    }
    int v = -1;
    engine->make_proxy(t, v);
    lits.push_back(zelk::dpll::mk_lit(v, negated));
    return lits.back();
  }
  int create_label(const Term_* t) {
    int v = -1;
    engine->make_proxy(t, v);
    return v;
  }
  zelk::dpll::CRef end_clause() {
    if (!keep) return zelk::dpll::CRef_Undef;
    return engine->arena().alloc(false, 0, lits.data(), lits.size(), false, false);
  }
};

struct SinkFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  RecordingSink inner{engine.s.get(), &engine.tm};
  zelk::itp::AtomClassifierSink<RecordingSink> sink{&engine.tm, &groups, &inner};
  SinkFixture() {
    engine.s->set_proof_logging(true);
    groups.set_dpll(engine.s.get());
    groups.new_group_index();
    groups.new_group_index();
  }
  zelk::dpll::CRef clause(std::vector<std::pair<const Term_*, bool>> lits) {
    sink.begin_clause(true);
    for (auto [t, neg] : lits) sink.add_literal(t, neg);
    return sink.end_clause();
  }
};

TEST(AtomClassifierSink, AtomsJoinTheCurrentGroupOnceAndClausesTheirGroup) {
  SinkFixture f;
  zelk::TermManager& tm = f.engine.tm;
  const Term_* a = f.engine.atom("a");
  f.groups.set_current_group(1);
  f.groups.push_backtrack_point();
  // not(not(a)) names a, positively.
  f.sink.begin_clause(true);
  const zelk::dpll::Lit l = f.sink.add_literal(tm.make_not(tm.make_not(a)), false);
  const zelk::dpll::CRef c = f.sink.end_clause();
  const int va = zelk::dpll::var(l);
  EXPECT_FALSE(zelk::dpll::sign(l));
  EXPECT_EQ(f.engine.s->var_term(va), a);
  EXPECT_TRUE(f.groups.has_atom(va, 1));
  EXPECT_FALSE(f.groups.has_atom(va, 0));
  EXPECT_EQ(f.groups.group(1).atoms.find(va)->second, 1u);
  EXPECT_EQ(f.groups.group(1).symbols.size(), 1u);
  EXPECT_TRUE(f.groups.group(1).clauses.find(c) != f.groups.group(1).clauses.end());

  // Known to the current group: nothing changes; another group takes it too.
  f.clause({{a, true}});
  EXPECT_EQ(f.groups.group(1).atoms.find(va)->second, 1u);
  f.groups.set_current_group(0);
  f.clause({{a, false}});
  EXPECT_TRUE(f.groups.has_atom(va, 0));

  // A label joins no group; a clause the engine drops is not recorded.
  const int label = f.sink.create_label(tm.make_and(a, f.engine.atom("b")));
  EXPECT_FALSE(f.groups.has_atom(label));
  f.inner.keep = false;
  EXPECT_EQ(f.clause({{f.engine.atom("b"), false}}), zelk::dpll::CRef_Undef);
  EXPECT_EQ(f.groups.group(0).clauses.size(), 1u);

  // The level that made a takes it back from group 1, which it joined
  // there; group 0 took it after.
  f.groups.pop_backtrack_point();
  EXPECT_FALSE(f.groups.has_atom(va, 1));
  EXPECT_TRUE(f.groups.group(1).symbols.empty());

  // Without a current group the atom is refused.
  f.groups.set_current_group(-1);
  f.sink.begin_clause(true);
  EXPECT_THROW(f.sink.add_literal(f.engine.atom("c"), false), zelk::Exception);
}

}  // namespace
