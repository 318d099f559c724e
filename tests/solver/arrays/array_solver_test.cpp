// The weak-equivalence engine over a congruence-closure engine driven by the
// test: counted registration and its undoing, the weak-equivalence classes,
// the shapes of write, read-over-write, constant-array and extensionality
// lemmas, the check's priority and the delivery of lemmas with proofs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/base/configuration.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/proofs/proof.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using Lits = std::vector<TheoryLit>;

using arrays_test::FakeRootFacts;
using arrays_test::WeqFixture;

// Registration is counted: atom1 is told twice and atom2 once, and each tell must be matched by
// one retraction before the shared terms leave the tables. The write w lies below both atoms, so
// it is the term whose count the test follows.
TEST(WeqArraySolver, RegistrationIsCountedPerAtomAndUndoneByRetraction) {
  WeqFixture f;
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  const Term_* i = f.in("i");
  const Term_* w = f.write(a, i, f.num(3));
  const Term_* atom1 = f.eq(f.read(w, f.in("j")), f.in("x"));
  const Term_* atom2 = f.eq(w, b);
  EXPECT_TRUE(f.solver.tell_atom(atom1));
  // The write's own read is registered on the write, and one write lemma
  // says it reads back 3.
  const Term_* own = zelk::arr::make_read(&f.tm, w, i);
  // Reading the write at its own index stays a read term over w and does not fold to 3. The write
  // lemma needs this term as the left side of its equality.
  EXPECT_EQ(own->get_child(0), w);
  EXPECT_TRUE(f.solver.read_terms().find(own) != f.solver.read_terms().end());
  ASSERT_EQ(f.solver.pending().size(), 1u);
  EXPECT_EQ(f.solver.pending().front().lits, Lits{f.pos(f.eq(own, f.num(3)))});
  EXPECT_EQ(f.solver.pending().front().term, w);
  EXPECT_TRUE(f.solver.tell_atom(atom2));
  // atom2 reaches w again, but w is already registered, so only its count grows and no second
  // write lemma is queued.
  EXPECT_EQ(f.solver.pending().size(), 1u);
  EXPECT_TRUE(f.solver.tell_atom(atom1));
  // An atom without arrays is passed.
  EXPECT_FALSE(f.solver.tell_atom(f.eq(f.in("x"), f.in("y"))));
  f.drain();
  EXPECT_TRUE(f.solver.retract_atom(atom1));
  // Three tells less one retraction leave a count of 2, one from atom1 and one from atom2. A plain
  // set would already have lost w here.
  EXPECT_EQ(f.solver.write_terms().count(w), 2u);
  EXPECT_TRUE(f.solver.retract_atom(atom1));
  EXPECT_TRUE(f.solver.retract_atom(atom2));
  // After the last retraction the tables of terms and the per-array tables must both be empty. An
  // entry left behind would keep describing an array that no atom mentions.
  EXPECT_TRUE(f.solver.array_terms().empty());
  EXPECT_TRUE(f.solver.write_terms().empty());
  EXPECT_TRUE(f.solver.read_terms().empty());
  EXPECT_EQ(f.solver.reads_of_size(), 0u);
  EXPECT_EQ(f.solver.writes_on_size(), 0u);
}

// What the engine holds, by term id: the distinct registered arrays,
// writes, reads and constant arrays and the sizes of the per-array tables.
struct Registered {
  // One sorted id list each for arrays, writes, constant arrays and reads, in that order. Counts
  // and queued lemmas are not recorded, so two engines that differ only in those compare equal.
  std::vector<std::vector<std::uint64_t>> keys;
  std::vector<std::size_t> sizes;
  bool operator==(const Registered& o) const { return keys == o.keys && sizes == o.sizes; }
};

// Takes a snapshot that can be compared between two engines. The ids are sorted because the tables
// may iterate in different orders, and they are comparable only if both engines use the same term
// manager.
Registered registered(const zelk::arr::Solver& s) {
  Registered r;
  auto ids = [](const auto& set, auto key) {
    std::vector<std::uint64_t> out;
    for (const auto& e : set) out.push_back(key(e)->get_id());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The counted tables yield pairs with the term first, while the read table yields the terms
  // themselves, hence the two key functions.
  auto counted = [](const auto& e) { return e.first; };
  r.keys = {ids(s.array_terms(), counted), ids(s.write_terms(), counted),
            ids(s.const_arrays(), counted), ids(s.read_terms(), [](const Term_* t) { return t; })};
  r.sizes = {s.reads_of_size(), s.writes_on_size(), s.array_args_size()};
  return r;
}

// Atoms sharing one store chain told and retracted in a seeded random order
// (not last-in first-out): after every step the engine holds exactly what a
// fresh engine told the atoms still present holds, each write lemma is queued
// only when its write becomes registered, and retracting everything empties
// the tables.
TEST(WeqArraySolver, SharedChainsStayRegisteredWhileSomeAtomHoldsThem) {
  WeqFixture f;
  const zelk::Symbol* g = f.tm.make_symbol("g", f.tm.get_function_type({f.AII}, f.tm.int_type));
  // chain[0] is the constant array 0 and chain[k] puts k writes on it, so an atom over chain[6]
  // also holds the six arrays below it. Retracting that atom must not drop chain[3] while another
  // atom still uses it.
  std::vector<const Term_*> chain = {f.konst(0)};
  for (int k = 1; k <= 6; ++k) {
    chain.push_back(f.write(chain.back(), f.in("i" + std::to_string(k)), f.num(k)));
  }
  std::vector<const Term_*> atoms;
  // Each array enters atoms in three ways: under a read, as a side of an array equality and as a
  // function argument. Seven arrays give 21 atoms.
  for (const Term_* c : chain) {
    atoms.push_back(f.eq(f.read(c, f.in("j")), f.in("x")));
    atoms.push_back(f.eq(c, f.arr("b")));
    atoms.push_back(f.eq(f.tm.make_term(g, {c}), f.num(0)));
  }
  // The fixed seed makes the sequence repeatable, so the step number printed on a failure leads
  // back to the same state.
  std::mt19937 rng(7);
  std::vector<const Term_*> live;
  for (int step = 0; step < 300; ++step) {
    // An atom may be drawn while it is already live. It then stands in the list twice and needs
    // two retractions, which exercises the counts as well as the sharing.
    const bool tell = live.empty() || rng() % 2 == 0;
    if (tell) {
      const Term_* atom = atoms[rng() % atoms.size()];
      std::vector<const Term_*> before_writes;
      for (const auto& e : f.solver.write_terms()) before_writes.push_back(e.first);
      const std::size_t queued = f.solver.pending().size();
      EXPECT_TRUE(f.solver.tell_atom(atom));
      // One lemma per write that was not registered before.
      std::size_t fresh = 0;
      for (const auto& e : f.solver.write_terms()) {
        const auto at = std::find(before_writes.begin(), before_writes.end(), e.first);
        if (at == before_writes.end()) ++fresh;
      }
      EXPECT_EQ(f.solver.pending().size() - queued, fresh) << "step " << step;
      live.push_back(atom);
    } else {
      const std::size_t k = rng() % live.size();
      EXPECT_TRUE(f.solver.retract_atom(live[k]));
      // Erases this one occurrence only; other tells of the same atom stay live and must still
      // hold its terms.
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Empties the queue so that the lemmas counted in the next step come from that step alone.
    f.drain();
    // The reference engine gets its own congruence engine but shares the term manager, so equal
    // terms have equal ids in both snapshots.
    zelk::euf::Solver euf{&f.tm};
    zelk::arr::Solver fresh{&f.config.theory.arr, &f.tm, &euf};
    for (const Term_* atom : live) fresh.tell_atom(atom);
    ASSERT_EQ(registered(f.solver), registered(fresh)) << "step " << step;
  }
  while (!live.empty()) {
    f.solver.retract_atom(live.back());
    live.pop_back();
  }
  // Four empty id lists and three zero sizes, in the order in which registered() fills them.
  const Registered empty{{{}, {}, {}, {}}, {0, 0, 0}};
  EXPECT_EQ(registered(f.solver), empty);
  EXPECT_EQ(f.solver.const_base(chain[0]), nullptr);
  // A retraction of what was never told changes nothing.
  EXPECT_FALSE(f.solver.retract_atom(atoms[0]));
  EXPECT_EQ(registered(f.solver), empty);
}

// The only atom is g(w2), so k and w1 are registered just because they lie below w2. The constant
// base is found through both writes, and it goes away with the atom.
TEST(WeqArraySolver, WritesOverConstantsMapToTheirConstantAndUfArgumentsAreKept) {
  WeqFixture f;
  const Term_* k = f.konst(4);
  const Term_* w1 = f.write(k, f.in("i"), f.num(1));
  const Term_* w2 = f.write(w1, f.in("j"), f.num(2));
  const zelk::Symbol* g = f.tm.make_symbol("g", f.tm.get_function_type({f.AII}, f.tm.int_type));
  const Term_* atom = f.eq(f.tm.make_term(g, {w2}), f.num(0));
  EXPECT_TRUE(f.solver.tell_atom(atom));
  EXPECT_EQ(f.solver.const_base(k), k);
  EXPECT_EQ(f.solver.const_base(w1), k);
  EXPECT_EQ(f.solver.const_base(w2), k);
  // Only w2 is a direct argument of g; w1 and k below it are registered as arrays but not as
  // arguments.
  EXPECT_EQ(f.solver.array_args_size(), 1u);
  // A read of a constant array folds to its element whatever the index is, so the result is the
  // number 4 and not a read term.
  EXPECT_EQ(zelk::arr::make_read(&f.tm, k, f.in("z")), f.num(4));
  f.solver.retract_atom(atom);
  EXPECT_EQ(f.solver.const_base(w2), nullptr);
  EXPECT_EQ(f.solver.const_base(k), nullptr);
  EXPECT_EQ(f.solver.array_args_size(), 0u);
}

// Two asserted equalities give the links a to b, by the write at i, and b to c, by the write at j.
// So a and c must meet although no single write joins them, while d has no write and stays apart.
TEST(WeqArraySolver, WeakEquivalenceJoinsWritesWithTheirBases) {
  WeqFixture f;
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  const Term_* c = f.arr("c");
  const Term_* d = f.arr("d");
  f.assert_eq(b, f.write(a, f.in("i"), f.in("v")));
  f.assert_eq(c, f.write(b, f.in("j"), f.in("u")));
  f.tell(f.eq(d, d));
  f.euf.tell_atom(d);
  // The relation is computed in one go from the current congruence classes, so this call has to
  // come after the assertions and before the representatives are asked for.
  f.solver.compute_bowtie_relation();
  const Term_* r = f.solver.bowtie_representative(a);
  EXPECT_EQ(f.solver.bowtie_representative(b), r);
  EXPECT_EQ(f.solver.bowtie_representative(c), r);
  EXPECT_NE(f.solver.bowtie_representative(d), r);
  // One of the joined classes' own representatives.
  const std::vector<const Term_*> reps = {f.euf.get_representative(a), f.euf.get_representative(b),
                                          f.euf.get_representative(c)};
  EXPECT_NE(std::find(reps.begin(), reps.end(), r), reps.end());
}

// The lemma says that if j = i, then r and r2 are equal unless the write on the path was at the
// index read. It therefore holds the equality of the reads, the negated index equality and one
// positive equality with the write index k.
TEST(WeqArraySolver, PathLemmaNamesTheEqualitiesAndWriteIndicesOnItsPath) {
  for (const bool blocked : {false, true}) {
    WeqFixture f;
    const auto [a, i, j, k, b, r, r2] = f.path_scene();
    f.assert_eq(j, i);
    // k in i's class: the write blocks the path.
    if (blocked) f.assert_eq(k, i);
    f.drain();
    // The result is true when no lemma had to be queued, as in the blocked case, and false when
    // one was. With k, i and j in one class, the write may have changed the very element being
    // read, so nothing follows about r2.
    EXPECT_EQ(f.solver.check_propagate_read(r), blocked);
    if (blocked) {
      EXPECT_FALSE(f.solver.has_lemmas());
      continue;
    }
    ASSERT_EQ(f.solver.pending().size(), 1u);
    EXPECT_EQ(f.solver.pending().front().lits,
              (Lits{f.pos(f.eq(r2, r)), f.neg(f.eq(j, i)), f.pos(f.eq(j, k))}));
    // A path lemma carries no term, unlike a write lemma, which carries its write.
    EXPECT_EQ(f.solver.pending().front().term, nullptr);
    f.drain();
    // The same edge followed downwards from the other read.
    EXPECT_FALSE(f.solver.check_propagate_read(r2));
    EXPECT_EQ(f.solver.pending().front().lits,
              (Lits{f.pos(f.eq(r, r2)), f.neg(f.eq(j, i)), f.pos(f.eq(i, k))}));
  }
}

// A write index refuted at decision level 0 stays out of the path lemma;
// with proofs the lemma keeps it and nobody asks.
TEST(WeqArraySolver, PathLemmaLeavesOutWriteIndicesRefutedAtLevelZero) {
  // kept says whether j = k stays in the lemma, and asked whether the engine consulted the root
  // facts. A literal false at level 0 can never satisfy the clause, so leaving it out loses
  // nothing.
  struct Row {
    const char* name;
    bool refute, proofs;
    bool kept, asked;
  };
  for (const Row& row : {Row{"refuted", true, false, false, true},
                         Row{"not refuted", false, false, true, true},
                         Row{"refuted with proofs", true, true, true, false}}) {
    SCOPED_TRACE(row.name);
    WeqFixture f;
    f.config.proof_generation = row.proofs;
    FakeRootFacts facts;
    f.solver.set_root_facts(&facts);
    const auto [a, i, j, k, b, r, r2] = f.path_scene();
    f.assert_eq(j, i);
    f.drain();
    if (row.refute) facts.refuted = {f.eq(j, k)};
    ASSERT_FALSE(f.solver.check_propagate_read(r));
    ASSERT_EQ(f.solver.pending().size(), 1u);
    Lits expected{f.pos(f.eq(r2, r)), f.neg(f.eq(j, i))};
    if (row.kept) expected.push_back(f.pos(f.eq(j, k)));
    EXPECT_EQ(f.solver.pending().front().lits, expected);
    // Only the write index equality is looked up. The negated j = i, which explains the path, is
    // never asked about.
    EXPECT_EQ(facts.asked, row.asked ? std::vector<const Term_*>{f.eq(j, k)}
                                     : std::vector<const Term_*>{});
  }
}

// Finitely many writes cannot make two constant arrays over the integers equal if their defaults
// differ. From t = u the lemma concludes that the defaults 1 and 2 are equal, once starting from
// each side.
TEST(WeqArraySolver, ConstantArraysUnderEqualWritesGiveLemmasBothWays) {
  WeqFixture f;
  const Term_* t = f.write(f.konst(1), f.in("i"), f.in("x"));
  const Term_* u = f.write(f.konst(2), f.in("j"), f.in("y"));
  f.assert_eq(t, u);
  f.euf.tell_atom(f.num(1));
  f.euf.tell_atom(f.num(2));
  f.drain();
  EXPECT_TRUE(f.solver.generate_const_lemmas());
  const std::vector<Lits> lemmas = f.drain();
  ASSERT_EQ(lemmas.size(), 2u);
  const Term_* tu = f.eq(t, u);
  for (const Lits& l : lemmas) {
    // Stops before l[0] is read from an empty clause.
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], f.neg(tu));
    // The equality of the two defaults, unless it folded to false.
    if (l.size() == 2) {
      EXPECT_TRUE(l[1] == f.pos(f.eq(f.num(1), f.num(2))) ||
                  l[1] == f.pos(f.eq(f.num(2), f.num(1))));
    }
  }
}

// A pair needs no lemma if a witness is already there, but that is looked for only when the option
// is on. The second row has both and gets none; the third has the witness reads with the option
// off and still gets one.
TEST(WeqArraySolver, ExtensionalityNeedsADisequalityAndNoWitness) {
  struct Row {
    bool witness_option;
    bool witness_reads;
    std::size_t lemmas;
  };
  for (const Row row : {Row{true, false, 1}, Row{true, true, 0}, Row{false, true, 1}}) {
    WeqFixture f;
    f.config.theory.arr.enable_witness = row.witness_option;
    const auto [a, b] = f.ext_scene(row.witness_reads);
    EXPECT_EQ(f.solver.generate_ext_lemmas(), row.lemmas != 0);
    const std::vector<Lits> lemmas = f.drain();
    ASSERT_EQ(lemmas.size(), row.lemmas);
    if (row.lemmas == 0) continue;
    // The lemma speaks about the class representatives, which need not be a and b themselves.
    const Term_* r1 = f.euf.get_representative(a);
    const Term_* r2 = f.euf.get_representative(b);
    // The pair is ordered by term id, because the equality built from it gives the index its name
    // and the lemma its first literal.
    if (r2->get_id() < r1->get_id()) std::swap(r1, r2);
    const Term_* e = f.eq(r1, r2);
    const Term_* k = f.solver.ext_index({r1, r2});
    EXPECT_EQ(std::string(k->get_symbol()->get_name()), ".idx" + std::to_string(e->get_id()));
    // Either the arrays are equal or they differ at k, the index made for this pair.
    EXPECT_EQ(lemmas[0], (Lits{f.pos(e), f.neg(f.eq(f.read(r1, k), f.read(r2, k)))}));
  }
}

TEST(WeqArraySolver, WithoutAModelComputerUnrelatedArraysGetNoExtensionality) {
  WeqFixture f;
  f.tell(f.eq(f.arr("b"), f.arr("b")));
  // The disequality alone is not enough: no write links a and b, and this test sets no model
  // computer.
  f.assert_eq(f.arr("a"), f.arr("b"), false);
  EXPECT_FALSE(f.solver.generate_ext_lemmas());
}

// Three arrays as arguments of g form three pairs. With lazy lemmas and a bound of 1, generation
// stops once the bound is exceeded, at 2 lemmas; without lazy lemmas the bound has no effect and
// all 3 come.
TEST(WeqArraySolver, ArgumentDrivenExtensionalityStopsAfterTheBoundPlusOne) {
  for (const bool lazy : {false, true}) {
    WeqFixture f;
    f.config.theory.arr.lazy_lemmas = lazy;
    f.config.theory.arr.max_ext_lemmas = 1;
    const zelk::Symbol* g = f.tm.make_symbol("g", f.tm.get_function_type({f.AII}, f.tm.int_type));
    for (const char* name : {"a", "b", "c"}) {
      f.tell(f.eq(f.tm.make_term(g, {f.arr(name)}), f.num(0)));
    }
    f.solver.set_model_computer(&f.mc);
    EXPECT_TRUE(f.solver.generate_ext_lemmas());
    EXPECT_EQ(f.drain().size(), lazy ? 2u : 3u);
    // Without the option, function arguments give no lemma.
    WeqFixture off;
    off.config.theory.arr.enable_ext_arg = false;
    const zelk::Symbol* g2 =
        off.tm.make_symbol("g", off.tm.get_function_type({off.AII}, off.tm.int_type));
    for (const char* name : {"a", "b"}) {
      off.tell(off.eq(off.tm.make_term(g2, {off.arr(name)}), off.num(0)));
    }
    off.solver.set_model_computer(&off.mc);
    EXPECT_FALSE(off.solver.generate_ext_lemmas());
  }
}

// Follows one write lemma through delivery, hand-over of its proof, retraction and a second
// delivery. The order of the calls matters, since each check depends on the ready flag set before
// it.
TEST(WeqArraySolver, CheckRunsOneKindOfLemmaOnlyAfterAnAbstractModel) {
  WeqFixture f;
  f.config.proof_generation = true;
  const Term_* a = f.arr("a");
  const Term_* w = f.write(a, f.in("i"), f.in("v"));
  f.tell(f.eq(f.read(w, f.in("j")), f.in("x")));
  const std::vector<Lits> first = f.drain();
  ASSERT_EQ(first.size(), 1u);
  // The proof belongs to the caller once it is handed over, so the test releases it. The engine
  // keeps no copy, and asking again gives null.
  zelk::proof::Proof* p = f.solver.get_last_lemma_proof();
  ASSERT_NE(p, nullptr);
  auto* wp = dynamic_cast<zelk::arr::WriteProof*>(p);
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(wp->write, w);
  p->release();
  EXPECT_EQ(f.solver.get_last_lemma_proof(), nullptr);
  // The lemma was discarded: it comes back, but only from a complete check
  // after an abstract model.
  f.solver.retract_lemma(w);
  EXPECT_TRUE(f.solver.check(false));
  EXPECT_FALSE(f.solver.has_lemmas());
  f.solver.set_ready(true);
  // Being ready is not enough: a check called with true leaves the lemma out, and the following
  // check(false) brings it back.
  EXPECT_TRUE(f.solver.check(true));
  EXPECT_FALSE(f.solver.has_lemmas());
  EXPECT_TRUE(f.solver.check(false));
  ASSERT_TRUE(f.solver.has_lemmas());
  f.solver.set_only_local_lemmas(true);
  Lits out;
  EXPECT_EQ(f.solver.get_lemma(out).flags, 9u);
  // The clause is literally the same as the first time, and delivery still works with only local
  // lemmas allowed.
  EXPECT_EQ(out, first[0]);
  const zelk::TheorySolver::Stats stats = f.solver.get_stats();
  ASSERT_EQ(stats.size(), 4u);
  // The counter goes up each time the lemma is issued, so one write gives 2 here.
  EXPECT_EQ(stats[0], (std::pair<std::string, std::string>{"write lemmas added", "2"}));
  EXPECT_EQ(stats[1].first, "row lemmas added");
}

TEST(WeqArraySolver, ReservedWitnessNamesNeverMeetUserSymbols) {
  WeqFixture f;
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  const Term_* e = f.eq(a, b);
  // Users cannot declare the reserved prefix at all.
  EXPECT_THROW(f.tm.make_symbol(".idx" + std::to_string(e->get_id()), f.tm.bool_type),
               zelk::Exception);
  // An internal symbol of that name and another sort is stepped around.
  f.tm.make_unique_symbol(".idx" + std::to_string(e->get_id()), f.tm.bool_type);
  // The name built from the id of a = b is taken by a Boolean symbol. Reusing it would give an
  // index of the wrong sort, so the engine must pick another symbol and return that same one on
  // every later call for the pair.
  const Term_* k = f.solver.ext_index({a, b});
  EXPECT_EQ(zelk::TermManager::sort_of(k), f.tm.int_type);
  EXPECT_EQ(f.solver.ext_index({a, b}), k);
}

}  // namespace
