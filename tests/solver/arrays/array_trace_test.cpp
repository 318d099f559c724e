// The array engines' trace: with the "ARR" section on at a high enough
// level the registration, search, witness and lemma-delivery lines appear,
// and with the level too low nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/arrays/array_solver_lod.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/euf/euf_solver_interface.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using Lits = std::vector<TheoryLit>;

// Captures the "ARR" section of a logger as one string. The constructor body runs once both
// members exist, so the logger can be pointed at `out`; tests read that stream later, so the
// object must stay in place while an engine traces through it.
struct TraceLog {
  zelk::Logger logger;
  std::ostringstream out;
  explicit TraceLog(int verbosity) {
    logger.set_stream(out);
    logger.set_verbosity(verbosity);
    logger.enable_section("ARR");
  }
  // Searches the whole text so far, so a match says nothing about the order or number of lines.
  bool has(const std::string& text) const { return out.str().find(text) != std::string::npos; }
};

// The weak-equivalence engine with its trace captured.
struct WeqTrace : arrays_test::WeqFixture {
  TraceLog log;
  explicit WeqTrace(int verbosity) : log(verbosity) { solver.set_logger(&log.logger); }
};

// Takes one engine through registration, read propagation, model building and retraction, then
// looks for the lines of all these steps in the one shared log.
TEST(ArrayTrace, WeakEquivalenceEngineTracesRegistrationSearchAndRemoval) {
  WeqTrace f(5);
  const auto [a, i, j, k, b, r, r2] = f.path_scene();
  const Term_* c = f.konst(0);
  const Term_* cw = f.write(c, i, f.num(1));
  const Term_* ceq = f.eq(cw, a);
  // Telling registers the equality without asserting it, whereas assert_eq below also pushes its
  // equality to the congruence engine. So i and j join one class, which puts r and r2 at the same
  // index, while cw = a stays undecided.
  f.tell(ceq);
  f.assert_eq(j, i);
  Lits out;
  while (f.solver.has_lemmas()) f.solver.get_lemma(out);
  EXPECT_FALSE(f.solver.check_propagate_read(r));
  f.solver.retract_atom(ceq);
  // g takes an array and returns an integer, so `a` occurs in g(a) as a function argument. Telling
  // and retracting this atom produces the two "function argument array output" lines.
  const zelk::Symbol* g = f.tm.make_symbol("g", f.tm.get_function_type({f.AII}, f.tm.int_type));
  const Term_* ga = f.eq(f.tm.make_term(g, {a}), f.num(0));
  f.solver.tell_atom(ga);
  f.solver.retract_atom(ga);
  f.solver.build_abstract_model();
  f.solver.build_model();
  // The atom is built again from r and the name "x". This works because building the same term
  // twice gives the same pointer, so it is the atom that path_scene told.
  f.solver.retract_atom(f.eq(r, f.in("x")));
  for (const char* line :
       {"ARR - tell_term: take array output: ", "ARR - tell_term: take array write:",
        "ARR - tell_term: take array read:", "ARR - tell_term: added const array",
        "ARR - tell_term: added constwrite", "ARR - tell_atom: ", ": taken",
        "ARR - LEMMA: [ ", "ARR - propagating read: ", "ARR -   propagating the read",
        "ARR -     looking at: ", "ARR -       found: ", "ARR -        propagating",
        "ARR -   checking class of: ", "ARR -       found read: ", " on index: ",
        "ARR - conflict on index: ", "ARR - remove_term: remove array write:",
        "ARR - remove_term: remove array output: ", "ARR - remove_atom: ",
        "ARR - build_abstract_model()", "ARR - build_model()",
        "ARR - tell_term: take function argument array output: ",
        "ARR - remove_term: remove function argument array output: ",
        "ARR - remove_term: remove array read:"}) {
    EXPECT_TRUE(f.log.has(line)) << line;
  }
}

TEST(ArrayTrace, WitnessSearchTracesItsComparisonsAndItsVerdict) {
  WeqTrace f(5);
  f.config.theory.arr.enable_witness = true;
  f.ext_scene(true);
  // The reads at i on the two classes are already known different, which shows that a and b
  // differ. No extensionality lemma is needed, hence false.
  EXPECT_FALSE(f.solver.generate_ext_lemmas());
  for (const char* line :
       {"ARR - find_witness: for a=", "ARR - find_witness: for b=",
        "ARR - unmergeable_indicies: Compare representatives:", " == ",
        "ARR - unmergeable_indicies: Check merging terms:", " <=merge=> ",
        "ARR - unmergeable indicies: cannot merge. \n",
        "ARR - find_witness: Unmergeable indices prevented an instantiation.\n"}) {
    EXPECT_TRUE(f.log.has(line)) << line << "\n" << f.log.out.str();
  }
}

// Arrays a (equal to a2) and b, known different, with reads on both classes
// at indices told in an interleaved order; the reads at `p` on a's class and
// at `q` on b's are known different. The silent engine pairs reads by index
// class, the traced one compares every pair: both must reach one verdict.
struct WitnessRow {
  const char* what;
  std::vector<const char*> a_indices;
  std::vector<const char*> b_indices;
  // Index names of the two reads known different; both are null when the row has no such pair.
  const char* p;
  const char* q;
  // Whether the indices p and q are also asserted equal, which turns reads at two names into reads
  // at one index.
  bool p_is_q;
  // Lemmas expected from the extensionality step: 0 when a witness already separates the arrays, 1
  // when none is found.
  std::size_t lemmas;
};

// Builds the row's scene in the given engine and returns how many lemmas generate_ext_lemmas
// queues. It takes the base fixture, so the silent and the traced engine run through identical
// steps.
std::size_t ext_lemmas_over(arrays_test::WeqFixture& f, const WitnessRow& row) {
  f.config.theory.arr.enable_witness = true;
  const Term_* a = f.arr("a");
  const Term_* a2 = f.arr("a2");
  const Term_* b = f.arr("b");
  f.assert_eq(a, a2);
  f.tell(f.eq(b, b));
  f.euf.tell_atom(b);
  f.assert_eq(a, b, false);
  // Reads on a's class sit on the member that does not stand for the class.
  const Term_* on_a = f.euf.get_representative(a) == a ? a2 : a;
  // Numbers the element constants e0, e1 and so on, so that the told atoms do not tie two reads to
  // one shared element.
  int fresh = 0;
  auto told_read = [&](const Term_* x, const char* index) {
    const Term_* r = f.read(x, f.in(index));
    const Term_* e = f.in(("e" + std::to_string(fresh++)).c_str());
    f.tell(f.eq(r, e));
    return r;
  };
  // Runs to the longer list and skips the side that has run out. For {m, m, g0} and {m, h0} the
  // order is a:m, b:m, a:m, b:h0, a:g0.
  for (std::size_t n = 0; n < std::max(row.a_indices.size(), row.b_indices.size()); ++n) {
    if (n < row.a_indices.size()) told_read(on_a, row.a_indices[n]);
    if (n < row.b_indices.size()) told_read(b, row.b_indices[n]);
  }
  if (row.p != nullptr) {
    const Term_* x = told_read(on_a, row.p);
    const Term_* y = told_read(b, row.q);
    // Without this equality, differing reads at p and q prove nothing about the arrays, and the
    // row expects a lemma.
    if (row.p_is_q) f.assert_eq(f.in(row.p), f.in(row.q));
    f.assert_eq(x, y, false);
  }
  f.solver.set_model_computer(&f.mc);
  // Empties the queue of lemmas left by registration, so the final count covers the extensionality
  // step alone.
  f.drain();
  f.solver.generate_ext_lemmas();
  return f.drain().size();
}

TEST(ArrayTrace, WitnessVerdictIsTheSameWithAndWithoutTheTrace) {
  const std::vector<const char*> shared = {"f0", "f1", "f2", "f3", "f4"};
  const std::vector<WitnessRow> rows = {
      {"different reads at one index", shared, shared, "i", "i", false, 0},
      {"different reads at two unrelated indices", shared, shared, "p", "q", false, 1},
      {"different reads at indices known equal", shared, shared, "p", "q", true, 0},
      {"only mergeable reads at shared indices", shared, shared, nullptr, nullptr, false, 1},
      {"index classes on one side only, witness last",
       {"g0", "g1", "g2", "g3"}, {"h0", "h1", "h2", "h3"}, "z", "z", false, 0},
      {"index classes on one side only, no witness",
       {"g0", "g1", "g2", "g3"}, {"h0", "h1", "h2", "h3"}, "y", "z", false, 1},
      {"witness among reads on one index class",
       {"m", "m", "g0"}, {"m", "h0"}, "m", "m", false, 0},
  };
  for (const WitnessRow& row : rows) {
    // A new engine for each run keeps the terms and facts of one row out of the next.
    arrays_test::WeqFixture silent;
    EXPECT_EQ(ext_lemmas_over(silent, row), row.lemmas) << row.what;
    WeqTrace traced(5);
    EXPECT_EQ(ext_lemmas_over(traced, row), row.lemmas) << row.what;
    EXPECT_TRUE(traced.log.has("ARR - find_witness: for a=")) << row.what;
  }
}

TEST(ArrayTrace, BelowItsLevelNothingIsWritten) {
  WeqTrace f(3);
  const Term_* a = f.arr("a");
  const Term_* r = f.read(f.write(a, f.in("k"), f.num(1)), f.in("i"));
  f.tell(f.eq(r, f.in("x")));
  Lits out;
  while (f.solver.has_lemmas()) f.solver.get_lemma(out);
  f.solver.check_propagate_read(r);
  EXPECT_EQ(f.log.out.str(), "");
}

TEST(ArrayTrace, LemmasOnDemandEngineNamesEachLemmaKindAndEachHandledItem) {
  arrays_test::ArrayVocabulary v;
  zelk::Configuration config;
  zelk::EufSolverInterface euf{&config.theory.euf, &v.tm};
  arrays_test::FakeComputer mc{v.tm};
  zelk::arr::ArraySolverLOD solver{&config.theory.arr, &v.tm, &euf};
  // Level 4 is enough for the lemma and "Handling" lines but below the level of the registration
  // lines checked at the end.
  TraceLog log(4);
  solver.set_logger(&log.logger);
  solver.set_model_computer(&mc);
  const Term_* a = v.arr("a");
  const Term_* b = v.arr("b");
  const Term_* j1 = v.in("j1");
  const Term_* j2 = v.in("j2");
  const Term_* k = v.in("k");
  const Term_* w = v.write(a, k, v.in("e"));
  const Term_* r1 = v.read(a, j1);
  const Term_* r2 = v.read(w, j2);
  solver.tell_atom(v.eq(r1, v.num(5)));
  solver.tell_atom(v.eq(r2, v.num(6)));
  solver.tell_atom(v.eq(a, b));
  Lits clause;
  while (solver.num_pending_writes() + solver.num_pending_ext() > 0) solver.get_lemma(clause);
  // Both reads are at index 1 and the write is at 2, so read(w, 1) should equal read(a, 1). The
  // table gives 6 and 5 instead, and check must queue a refinement lemma. Terms not listed, such
  // as a and b, get a null value from the table.
  mc.values = {{j1, v.num(1)}, {j2, v.num(1)}, {k, v.num(2)}, {r1, v.num(5)}, {r2, v.num(6)}};
  EXPECT_TRUE(solver.check(false));
  ASSERT_TRUE(solver.has_lemmas());
  solver.get_lemma(clause);
  for (const char* line : {"ARR - Generate Write Lemma: ", " ==> ", "ARR - Generate Ext Lemm: [ (not ",
                           "ARR - Handling [r:", " t: INIT ]", "ARR - Generate Refinement Lemma: [ ",
                           "] .."}) {
    EXPECT_TRUE(log.has(line)) << line;
  }
  // The per-read search details are one level further down.
  EXPECT_FALSE(log.has("ARR - tell_term"));
}

}  // namespace
