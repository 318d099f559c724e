// Interval refutations: bound literals and their Boolean meaning, node texts,
// the proof manager's derivations (lemma cache, weakenings, resolution
// chains), the re-derivation check and the lemma scripts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solver/fp/fp_constraint_dep_manager.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/smtlib/debug_scripts.hpp"
#include "solver/terms/term_manager.hpp"

namespace fp_interval_proof_tests {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
namespace fp = zelk::fp;

// Builds an IEEE single from its raw bit pattern, with 8 exponent and 23 stored fraction bits, so
// 0x3f800000 gives 1.0. Working on raw patterns lets the tests name a neighbouring value by adding
// one to the integer.
IEEEFloat single(std::uint32_t bits) {
  return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), IEEEFloat::format(8, 23));
}

// Member order matters: domain is built from the term manager and pm from both, so tm must be
// declared first and domain before pm. Destruction then runs the other way, and the users go
// before what they point to.
struct ProofFixture {
  ProofFixture() : simp(&tm), domain(&tm), pm(&tm, &domain) {
    tm.simplifier = &simp;
    const zelk::Type* sort = tm.get_fp_type(8, 23);
    x = tm.make_constant(tm.make_symbol("x", sort));
    y = tm.make_constant(tm.make_symbol("y", sort));
  }
  const Term_* num(std::uint32_t bits) {
    return tm.make_fp_bits_number(QNumber(static_cast<long>(bits)), 8, 23);
  }
  // A search-side bound: lower set means t >= value, otherwise t <= value. The proof side knows
  // only the >= form, which is what lit builds.
  const fp::FpBoundElement* bound(const Term_* t, bool lower, std::uint32_t bits) {
    return domain.make_element(t, lower, single(bits));
  }
  // Packs "t >= value" into one word: the numeral's address with the negation flag in its lowest
  // bit. This needs term addresses to be even. With negated set the literal reads t < value.
  fp::FpBoundLit lit(const Term_* t, std::uint32_t bits, bool negated) {
    return fp::FpBoundLit(t, reinterpret_cast<std::uintptr_t>(num(bits)) | (negated ? 1u : 0u));
  }
  zelk::TermManager tm;
  zelk::StdTermSimplifier simp;
  fp::FpIntervalDomain domain;
  fp::FpIntervalProofManager pm;
  const Term_ *x, *y;
};

// Dumps the proof from depth 0. With terms left false, literals appear as term ids, which is why
// the tests below assemble their expected texts from get_id.
std::string text(const fp::FpIntervalProof* p, bool terms = false) {
  std::ostringstream out;
  p->debug_dump_rec(out, 0, terms);
  return out.str();
}

// kNaN is the pattern one past negative infinity (0xff800000). As a bound it sits below every
// number, so "x >= kNaN" excludes nothing.
const std::uint32_t kOne = 0x3f800000, kTwo = 0x40000000, kMinusZero = 0x80000000,
                    kNaN = 0xff800001, kPlusInf = 0x7f800000;

// Bounds follow an order in which -0 lies below +0, while fp.le treats the two zeros as equal. The
// translation to a Boolean formula has to make up for that difference at the zeros.
TEST(FpBoundLitTest, BooleanMeaningOfBounds) {
  ProofFixture f;
  zelk::TermManager& tm = f.tm;
  const Term_* zero = f.num(0);
  // 0 <= x holds for both zeros, so alone it expresses x >= -0. For x >= +0 the table adds a
  // disequality with -0, since term equality, unlike fp.le, tells the zeros apart.
  const Term_* le_zero = tm.make_fp_le(zero, f.x);
  struct Case {
    const char* name;
    std::uint32_t bits;
    const Term_* atom;
  };
  const Case cases[] = {
      {"NaN holds always", kNaN, tm.true_term},
      {"-0 admits both zeros", kMinusZero, le_zero},
      {"+0 excludes -0", 0, tm.make_and(le_zero, tm.make_not(tm.make_equal(f.x, f.num(kMinusZero))))},
      {"a number", kOne, tm.make_fp_le(f.num(kOne), f.x)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(f.lit(f.x, k.bits, false).to_lit(&tm), TheoryLit(k.atom)) << k.name;
    EXPECT_EQ(f.lit(f.x, k.bits, true).to_lit(&tm), ~TheoryLit(k.atom)) << k.name;
  }
  // A literal that is no bound must come back unchanged, its sign included; a negated one is used
  // so that a lost sign would show.
  TheoryLit plain(tm.make_fp_lt(f.x, f.y), true);
  EXPECT_EQ(fp::FpBoundLit::of_theory_lit(plain).to_lit(&tm), plain);
}

// The two printers differ in more than ids against terms: to_str marks negation with a leading ~
// and keeps >=, while to_term_str turns a negated bound into <.
TEST(FpBoundLitTest, Texts) {
  ProofFixture f;
  const Term_* atom = f.tm.make_fp_lt(f.x, f.y);
  const std::string one = std::to_string(f.num(kOne)->get_id());
  const std::string xid = std::to_string(f.x->get_id());
  EXPECT_EQ(fp::boundlit_Undef.to_str(), "tlit_Undef");
  EXPECT_EQ(fp::boundlit_Undef.to_term_str(), "tlit_Undef");
  EXPECT_EQ(fp::FpBoundLit::of_theory_lit(~TheoryLit(atom)).to_str(), "~" + std::to_string(atom->get_id()));
  EXPECT_EQ(f.lit(f.x, kOne, true).to_str(), "~[" + xid + " >= " + one + "]");
  EXPECT_EQ(f.lit(f.x, kOne, false).to_str(), "[" + xid + " >= " + one + "]");
  EXPECT_EQ(f.lit(f.x, kOne, true).to_term_str(), "[" + f.x->to_str() + " < " + f.num(kOne)->to_str() + "]");
}

// Since literals only have the >= form, x <= v becomes the negation of x >= v', where v' is the
// next value up in the bound order. For 1 that is 0x3f800001, for -0 it is +0, and for NaN it is
// negative infinity. Nothing lies above +inf, so x <= +inf becomes the literal that holds always,
// x >= NaN, without negation.
TEST(FpIntervalProofManagerTest, UpperBoundsTakeTheLowerBoundForm) {
  ProofFixture f;
  struct Case {
    const char* name;
    bool lower;
    std::uint32_t bits;
    fp::FpBoundLit want;
  };
  const Case cases[] = {
      {"x >= 1", true, kOne, f.lit(f.x, kOne, false)},
      {"x <= 1", false, kOne, f.lit(f.x, kOne + 1, true)},
      {"x <= -0", false, kMinusZero, f.lit(f.x, 0, true)},
      {"x <= NaN", false, kNaN, f.lit(f.x, 0xff800000, true)},
      {"x <= +inf", false, kPlusInf, f.lit(f.x, kNaN, false)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(f.pm.make_pivot_lit(f.bound(f.x, k.lower, k.bits), false), k.want) << k.name;
    // The second argument asks for the opposite literal, so both polarities of a bound must stay
    // exact complements or a resolution step on them could not cancel.
    EXPECT_EQ(f.pm.make_pivot_lit(f.bound(f.x, k.lower, k.bits), true), k.want.complement()) << k.name;
  }
}

// The lemma states that x >= 2 implies x >= 1, kept as the clause [x < 2, x >= 1]. The second
// request uses freshly made bound elements, so the match must rest on what the bounds say.
TEST(FpIntervalProofManagerTest, EqualLemmasAreBuiltOnce) {
  ProofFixture f;
  const fp::FpBoundElement* p = f.bound(f.x, true, kTwo);
  const fp::FpBoundElement* q = f.bound(f.x, true, kOne);
  fp::FpIntervalLemma* a = f.pm.new_tlemma(p, q);
  fp::FpIntervalLemma* b = f.pm.new_tlemma(f.bound(f.x, true, kTwo), f.bound(f.x, true, kOne));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refcount(), 3);  // the cache and two callers
  EXPECT_EQ(text(a), "(LEMMA-BOUNDS " + f.lit(f.x, kTwo, true).to_str() + " " +
                         f.lit(f.x, kOne, false).to_str() + ")");
  // Each new_tlemma call hands its caller one reference, to be released here; the cache keeps its
  // own.
  a->release();
  b->release();
  // A lemma led by a plain literal prints "(LEMMA " and sorts the rest.
  fp::FpTLitConstraint c(TheoryLit(f.tm.make_fp_lt(f.x, f.y)));
  // The conclusion is bottom, which adds no literal, so the clause holds only negated reasons: the
  // atom of c first, then x < 2 and y < 1. The bounds are passed with y first to show that they
  // get sorted.
  fp::FpIntervalLemma* l = f.pm.new_tlemma(f.domain.bottom(), {f.bound(f.y, true, kOne), p}, &c);
  EXPECT_EQ(text(l).rfind("(LEMMA ~", 0), 0u) << text(l);
  ASSERT_EQ(l->lits.size(), 3u);
  EXPECT_EQ(l->lits[1], f.lit(f.x, kTwo, true));
  EXPECT_EQ(l->lits[2], f.lit(f.y, kOne, true));
  l->release();
}

// Of three markings only one counts: weakening x >= 1 to itself needs no proof step, and the third
// repeats the second. The conflict's link yields [x < 1]; resolving it on x >= 1 with the
// weakening [x < 2, x >= 1] leaves [x < 2].
TEST(FpIntervalProofManagerTest, MarkingsRecordEachWeakeningOnce) {
  ProofFixture f;
  fp::FpTLitConstraint c(TheoryLit(f.tm.make_fp_lt(f.x, f.y)));
  // Gives the constraint its hypothesis node. This comes before the recording because the
  // conflict's link resolves its lemma against the proof held for c.
  f.pm.set_proof(c);
  f.pm.begin_proof();
  f.pm.add_marking_proof(0, f.bound(f.x, true, kOne), f.bound(f.x, true, kOne));
  f.pm.add_marking_proof(0, f.bound(f.x, true, kTwo), f.bound(f.x, true, kOne));
  f.pm.add_marking_proof(0, f.bound(f.x, true, kTwo), f.bound(f.x, true, kOne));
  f.pm.add_res_proof(1, f.domain.bottom(), f.domain.bottom(), &c, {f.bound(f.x, true, kOne)});
  f.pm.end_proof();
  // The conflict's link, then the one weakening left unresolved.
  auto* chain = dynamic_cast<fp::FpIntervalRes*>(f.pm.get_current());
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->steps.size(), 1u);
  EXPECT_EQ(chain->steps[0].first, f.lit(f.x, kOne, false));
}

TEST(FpIntervalProofManagerTest, ConflictAloneBecomesTheCurrentProof) {
  ProofFixture f;
  fp::FpTLitConstraint c(TheoryLit(f.tm.make_fp_lt(f.x, f.y)));
  f.pm.set_proof(c);
  f.pm.begin_proof();
  // Bottom with no bounds as reasons means that the atom is violated by itself. The lemma is then
  // just [~atom], and one resolution with the hypothesis gives the empty clause.
  f.pm.add_res_proof(0, f.domain.bottom(), f.domain.bottom(), &c, {});
  f.pm.end_proof();
  // One link: its proof (lemma resolved with the hypothesis) is current,
  // without a chain node around it.
  auto* res = dynamic_cast<fp::FpIntervalRes*>(f.pm.get_current());
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(res->steps.size(), 1u);
  EXPECT_NE(dynamic_cast<fp::FpIntervalLemma*>(res->first), nullptr);
  EXPECT_NE(dynamic_cast<fp::FpIntervalHyp*>(res->steps[0].second), nullptr);
  const std::string atom = std::to_string(c.lit.atom()->get_id());
  EXPECT_EQ(text(res), "(RES\n (LEMMA ~" + atom + ") " + atom + "\n (HYP " + atom + "))");
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(res, nullptr));
}

// A refutation of x >= 2 and x <= 1, as the search records it: x >= 2 comes
// from the first atom, the second atom is violated under it.
struct Refutation {
  // The atoms read 2 <= x and x <= 1, the first putting the numeral on the left to form a lower
  // bound.
  explicit Refutation(ProofFixture& f)
      : lower(TheoryLit(f.tm.make_fp_le(f.num(kTwo), f.x))),
        upper(TheoryLit(f.tm.make_fp_le(f.x, f.num(kOne)))) {
    f.pm.set_proof(lower);
    f.pm.set_proof(upper);
    const fp::FpBoundElement* e = f.bound(f.x, true, kTwo);
    f.pm.begin_proof();
    // Links are recorded from the conflict backwards. This one gives [x < 2] once the upper atom
    // is resolved away; the next gives [x >= 2] from the lower atom, and resolving the two on x >=
    // 2 leaves the empty clause.
    f.pm.add_res_proof(1, f.domain.bottom(), f.domain.bottom(), &upper, {e});
    f.pm.add_res_proof(0, e, e, &lower, {});
    f.pm.end_proof();
    // The tests read and even alter root but never release it.
    root = f.pm.set_unsat_proof();
  }
  fp::FpTLitConstraint lower, upper;
  fp::FpIntervalProof* root;
};

TEST(FpIntervalProofCheckTest, RecordedRefutationDerivesTheEmptyClause) {
  ProofFixture f;
  Refutation r(f);
  ASSERT_NE(r.root, nullptr);
  // The check is called without a stream here, so standard output is captured to show that a
  // correct proof prints nothing.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(r.root, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(text(r.root).find("(HYP "), std::string::npos);
  // The nested RES at the start is the conflict's own link, which serves as the first proof of the
  // outer chain.
  EXPECT_EQ(text(r.root).rfind("(RES\n (RES\n", 0), 0u);
}

TEST(FpIntervalProofCheckTest, CorruptedRefutationIsReported) {
  ProofFixture f;
  Refutation r(f);
  auto* chain = dynamic_cast<fp::FpIntervalRes*>(r.root);
  ASSERT_NE(chain, nullptr);
  // The pivot's complement instead of the pivot: the step cannot resolve.
  chain->steps[0].first = chain->steps[0].first.complement();
  // Passing a stream keeps the expected error text out of the test's output and lets its start be
  // compared.
  std::ostringstream out;
  EXPECT_FALSE(fp::FpIntervalProofManager::debug_check_unsat_proof(r.root, nullptr, out));
  EXPECT_EQ(out.str().rfind("ERROR, expected: <empty>, GOT: ", 0), 0u) << out.str();
}

// The expected clause may come in any order and with repeats. The check brings the caller's vector
// into canonical form in place, so the three literals given here are two afterwards.
TEST(FpIntervalProofCheckTest, ExpectedClauseIsComparedCanonically) {
  ProofFixture f;
  fp::FpIntervalLemma* l = f.pm.new_tlemma(f.bound(f.x, true, kTwo), f.bound(f.x, true, kOne));
  std::vector<fp::FpBoundLit> want = {f.lit(f.x, kOne, false), f.lit(f.x, kTwo, true),
                                      f.lit(f.x, kOne, false)};
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(l, &want));
  EXPECT_EQ(want.size(), 2u);
  // Without an expected clause the lemma's own clause is a mismatch.
  std::ostringstream out;
  // A null clause stands for the empty one, so a proof that still has literals left must fail.
  EXPECT_FALSE(fp::FpIntervalProofManager::debug_check_unsat_proof(l, nullptr, out));
  EXPECT_EQ(out.str(), "ERROR, expected: <empty>, GOT: " + f.lit(f.x, kTwo, true).to_str() + " " +
                           f.lit(f.x, kOne, false).to_str() + " \n");
  l->release();
}

// The canonical order puts the negated bound first, then the plain literal, then the positive
// bounds with x before y. The repeated x >= 2 collapses, turning five literals into four.
TEST(FpIntervalProofCheckTest, SortForCheckOrdersAndDeduplicates) {
  ProofFixture f;
  const Term_* atom = f.tm.make_fp_lt(f.x, f.y);
  fp::FpBoundLit plain = fp::FpBoundLit::of_theory_lit(TheoryLit(atom));
  std::vector<fp::FpBoundLit> c = {f.lit(f.y, kOne, false), f.lit(f.x, kTwo, false), plain,
                                   f.lit(f.x, kOne, true), f.lit(f.x, kTwo, false)};
  fp::FpIntervalProofManager::debug_sort_for_check(c);
  std::vector<fp::FpBoundLit> want = {f.lit(f.x, kOne, true), plain, f.lit(f.x, kTwo, false),
                                      f.lit(f.y, kOne, false)};
  EXPECT_EQ(c, want);
}

TEST(FpIntervalProofManagerTest, RedundantBoundsChainOntoTheLearntProof) {
  ProofFixture f;
  // A conflict of the atom under x <= 1 derives the learnt clause
  // [x > 1], i.e. [x >= 1+]; then x >= 1+ is dropped for the weaker x >= 1.
  fp::FpTLitConstraint c(TheoryLit(f.tm.make_fp_lt(f.x, f.y)));
  f.pm.set_proof(c);
  f.pm.begin_proof();
  // An upper bound as reason enters the lemma negated: not x <= 1 is x >= 0x3f800001. Resolving
  // the atom away leaves exactly that literal as the learnt clause.
  f.pm.add_res_proof(1, f.domain.bottom(), f.domain.bottom(), &c, {f.bound(f.x, false, kOne)});
  f.pm.end_proof();
  fp::FpIntervalProof* before = f.pm.get_current();
  std::vector<fp::FpBoundLit> learnt_clause = {f.lit(f.x, kOne + 1, false)};
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(before, &learnt_clause));
  // Dropping to a weaker bound needs a proof of its own: the lemma [x < 1+, x >= 1] is resolved on
  // x >= 1+ with the earlier proof, which becomes the premise of the new chain, and [x >= 1]
  // remains.
  fp::FpIntervalProof* after =
      f.pm.notify_redundant(f.bound(f.x, true, kOne + 1), f.bound(f.x, true, kOne));
  auto* res = dynamic_cast<fp::FpIntervalRes*>(after);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->steps[0].second, before);
  EXPECT_EQ(res->steps[0].first, f.lit(f.x, kOne + 1, false));
  std::vector<fp::FpBoundLit> weaker = {f.lit(f.x, kOne, false)};
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(after, &weaker));
  // The learnt constraint takes the derivation over.
  fp::FpBoundsConstraint* learnt = f.domain.get_constraint({f.bound(f.x, true, kOne)});
  f.pm.set_proof(*learnt);
  EXPECT_EQ(f.pm.get_proof(learnt), after);
  EXPECT_EQ(f.pm.get_current(), nullptr);
  delete learnt;
}

// ---- Lemma scripts ------------------------------------------------------------

struct ScratchDir {
  // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
  // array and not a pointer to a string literal.
  ScratchDir() {
    char pattern[] = "/tmp/iclemma_test_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  bool has(const std::string& name) const {
    struct stat st;
    // lstat looks at the entry itself, so a link counts as present even when its target is gone.
    return ::lstat((path + "/" + name).c_str(), &st) == 0;
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path;
};

TEST(FpIntervalLemmaDumpTest, EachLemmaOnceIntoTheNamedDirectoryOnly) {
  ProofFixture f;
  Refutation r(f);
  ScratchDir dir;
  // Two lemmas: the conflict's and the one that derived x >= 2.
  EXPECT_EQ(f.pm.debug_dump_lemmas(r.root, dir.path, &zelk::print_formula_script), 2u);
  EXPECT_TRUE(dir.has("iclemma_0.smt2"));
  EXPECT_TRUE(dir.has("iclemma_1.smt2"));
  EXPECT_FALSE(dir.has("iclemma_2.smt2"));
  std::string script = dir.read("iclemma_0.smt2");
  EXPECT_EQ(script.rfind(";; lemma: (LEMMA ", 0), 0u) << script;
  EXPECT_NE(script.find("(check-sat)\n"), std::string::npos);

  // Existing files are never replaced: a second dump skips both.
  std::ofstream(dir.path + "/iclemma_0.smt2", std::ios::trunc) << "kept";
  // The return value counts files written, not lemmas met, so it is zero although the proof still
  // has two lemmas.
  EXPECT_EQ(f.pm.debug_dump_lemmas(r.root, dir.path, &zelk::print_formula_script), 0u);
  EXPECT_EQ(dir.read("iclemma_0.smt2"), "kept");

  // No directory named, or a link in its place: nothing written.
  EXPECT_EQ(f.pm.debug_dump_lemmas(r.root, "", &zelk::print_formula_script), 0u);
  // A separate target directory makes a followed link visible: a script written through it would
  // turn up there.
  ScratchDir target;
  std::string link = dir.path + "/link";
  ASSERT_EQ(::symlink(target.path.c_str(), link.c_str()), 0);
  EXPECT_EQ(f.pm.debug_dump_lemmas(r.root, link, &zelk::print_formula_script), 0u);
  EXPECT_FALSE(target.has("iclemma_0.smt2"));
}

// The chain reaches one lemma both as its first proof and as a premise. It need not be a valid
// resolution, because the dump only walks the nodes.
TEST(FpIntervalLemmaDumpTest, SharedLemmaIsWrittenOnce) {
  ProofFixture f;
  fp::FpIntervalLemma* l = f.pm.new_tlemma(f.bound(f.x, true, kTwo), f.bound(f.x, true, kOne));
  // The chain takes over a reference for each place that holds the lemma. new_tlemma supplied one
  // and this adds the second; releasing the chain gives both back.
  l->keep();
  auto* twice = new fp::FpIntervalRes(l, {{f.lit(f.x, kTwo, false), l}});
  ScratchDir dir;
  EXPECT_EQ(f.pm.debug_dump_lemmas(twice, dir.path, &zelk::print_formula_script), 1u);
  EXPECT_FALSE(dir.has("iclemma_1.smt2"));
  twice->release();
  EXPECT_EQ(l->refcount(), 1);  // the cache's count survives the chain
}

// A script asserts the negation of its lemma, so an unsatisfiable answer confirms the lemma. A
// clause without literals is false, hence the formula "not false", and the header prints (LEMMA)
// with no trailing space.
TEST(FpIntervalLemmaDumpTest, EmptyLemmaIsTheNegationOfFalse) {
  ProofFixture f;
  auto* empty = new fp::FpIntervalLemma({});
  ScratchDir dir;
  EXPECT_EQ(f.pm.debug_dump_lemmas(empty, dir.path, &zelk::print_formula_script), 1u);
  std::ostringstream want;
  want << ";; lemma: (LEMMA)\n";
  zelk::print_formula_script(want, &f.tm, f.tm.make_not(f.tm.false_term));
  want << "(check-sat)\n";
  EXPECT_EQ(dir.read("iclemma_0.smt2"), want.str());
  empty->release();
}

// ---- Watch lists ----------------------------------------------------------------

TEST(FpConstraintDepManagerTest, AtomsWatchTheirLeaves) {
  ProofFixture f;
  zelk::TermManager& tm = f.tm;
  const Term_* rm = tm.make_constant(tm.make_symbol("rm", tm.get_fprounding_type()));
  const Term_* two = f.num(kTwo);
  // The rounding mode and the numeral are leaves of the sum just as y is, so each gets a watch;
  // the sum, being an inner node, gets none.
  const Term_* sum = tm.make_fp_add(rm, f.y, two);
  fp::FpIntervalConstraintDepManager deps(&tm, f.domain);
  fp::FpTLitConstraint c(TheoryLit(tm.make_fp_lt(f.x, sum), true));
  const Term_* rne = tm.make_constant(tm.fprounding_even_symbol);
  // x occurs three times in x < x * x, yet the constraint may enter the watch list of x only once.
  fp::FpTLitConstraint twice(TheoryLit(tm.make_fp_lt(f.x, tm.make_fp_mul(rne, f.x, f.x))));
  deps.register_constraint(&c);
  deps.register_constraint(&twice);
  using W = fp::FpIntervalConstraintDepManager::WatchList;
  for (const Term_* t : {rm, f.y, two}) {
    ASSERT_NE(deps.watches_of(t), nullptr);
    EXPECT_EQ(*deps.watches_of(t), (W{&c}));
  }
  EXPECT_EQ(*deps.watches_of(f.x), (W{&c, &twice}));
  EXPECT_EQ(deps.watches_of(sum), nullptr);
}

TEST(FpConstraintDepManagerTest, ApplicationsAndLearntBounds) {
  ProofFixture f;
  zelk::TermManager& tm = f.tm;
  const zelk::Type* sort = tm.get_fp_type(8, 23);
  // An uninterpreted application counts as a leaf: f(x) is watched as a whole, and its argument x
  // is not watched on its behalf.
  const Term_* fx = tm.make_uninterpreted_function(tm.make_symbol("f", tm.get_function_type({sort}, sort)), {f.x});
  fp::FpIntervalConstraintDepManager deps(&tm, f.domain);
  fp::FpTLitConstraint c(TheoryLit(tm.make_fp_isnan(fx)));
  deps.register_constraint(&c);
  ASSERT_NE(deps.watches_of(fx), nullptr);
  EXPECT_EQ(deps.watches_of(f.x), nullptr);
  fp::FpBoundsConstraint* learnt = f.domain.get_constraint({f.bound(f.x, true, kOne), f.bound(f.x, false, kTwo)});
  deps.register_constraint(learnt);
  using W = fp::FpIntervalConstraintDepManager::WatchList;
  // Learnt constraints are watched once per bound, not once per term, so x >= 1 and x <= 2 put the
  // same constraint on the list of x twice, unlike the repeated leaves of an atom.
  EXPECT_EQ(*deps.watches_of(f.x), (W{learnt, learnt}));
  EXPECT_EQ(deps.watches_of(f.y), nullptr);
  delete learnt;
}
}  // namespace fp_interval_proof_tests
