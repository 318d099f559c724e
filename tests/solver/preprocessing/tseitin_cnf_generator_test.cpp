/*
 * Checks the exact clauses and label requests that the Tseitin converter sends to its sink, using
 * a sink that turns the calls into lines of text. The fixture's convert runs one formula, checks
 * that the marks are clear again and drains the recorded lines, so an expectation covers one
 * conversion. Label names live as long as the sink, so their numbering continues over the
 * conversions within a test and the expected v1, v2 depend on the order of calls. The tests go
 * from clauses without labels to labelled and shared subformulas, then to backtracking, full mode,
 * refused input and early termination.
 */
#include "solver/preprocessing/tseitin_cnf_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "preprocessing_fixture.hpp"

using zelk::CNFGenerator;
using zelk::Term_;
using zelk::TermManager;
using Lines = std::vector<std::string>;

namespace {

// Writes down every call it receives: "label vN" for create_label (compound
// terms are named v1, v2, ... in the order they are first labelled) and each
// clause as "(lit lit ...)" with "-" for a negated literal, NOTs resolved.
class RecordingSink {
 public:
  explicit RecordingSink(TermManager* tm) : tm_(tm) {}

  void begin_clause(bool) {
    clause_ = "(";
    first_ = true;
  }
  // Strips the NOTs one at a time and flips the sign for each, so a doubly negated a with negated
  // false is written as plain a.
  void add_literal(const Term_* t, bool negated) {
    while (t->get_symbol() == tm_->not_symbol) {
      t = t->get_child(0);
      negated = !negated;
    }
    clause_ += first_ ? "" : " ";
    clause_ += negated ? "-" : "";
    clause_ += name(t);
    first_ = false;
  }
  void end_clause() { lines.push_back(clause_ + ")"); }
  // The first request fixes a term's name. A later request logs the same name again, which is how
  // a test sees that a term was converted a second time.
  int create_label(const Term_* t) {
    auto it = labels_.find(t);
    if (it == labels_.end()) {
      // size() is read before the insertion, so the first term becomes v1.
      it = labels_.emplace(t, "v" + std::to_string(labels_.size() + 1)).first;
    }
    lines.push_back("label " + it->second);
    return static_cast<int>(labels_.size());
  }

  // The swap leaves lines empty, so the next call returns just what was recorded since this one.
  Lines take() {
    Lines out;
    out.swap(lines);
    return out;
  }

  Lines lines;

 private:
  // The label lookup comes first, so a labelled term is shown by its label. The "?" marks a
  // compound term used as a literal before it had a label, which makes the expectation fail with a
  // readable line.
  std::string name(const Term_* t) const {
    auto it = labels_.find(t);
    if (it != labels_.end()) return it->second;
    if (t->get_arity() == 0) return t->get_symbol()->get_name();
    return "?" + t->to_str();
  }

  TermManager* tm_;
  std::map<const Term_*, std::string> labels_;
  std::string clause_;
  bool first_ = true;
};

class TseitinTest : public PreprocessingFixture {
 protected:
  // Must stay declared before cnf, which is built with its address; members are initialised in
  // declaration order.
  RecordingSink sink{&tm};
  zelk::TseitinCNFGenerator<RecordingSink> cnf{&tm, &sink, false};

  Lines convert(const Term_* f) {
    cnf(f);
    EXPECT_TRUE(marks_clear());
    return sink.take();
  }
};

TEST_F(TseitinTest, ClausesGoDownWithoutLabels) {
  const auto* a = atom('a');
  const auto* b = atom('b');
  const auto* p = atom('h');
  struct Case {
    const char* text;
    const Term_* formula;
    Lines clauses;
  };
  // The cases share one generator and run in this order: h is converted by the first, so the
  // second gives no clause, and the last depends on the third having asserted a and b. Operands
  // come out last first, so (or c d) gives (d c).
  const Case cases[] = {
      {"atom", p, {"(h)"}},
      {"atom again", p, {}},
      {"(and a b)", And(a, b), {"(b)", "(a)"}},
      {"(or c d)", Or(atom('c'), atom('d')), {"(d c)"}},
      {"(not (and e f))", Not(And(atom('e'), atom('f'))), {"(-f -e)"}},
      {"(iff g i)", Iff(atom('g'), atom('i')), {"(-g i)", "(-i g)"}},
      {"(not (iff j k))", Not(Iff(atom('j'), atom('k'))), {"(j k)", "(-k -j)"}},
      // a and b went down as clauses of their own: met under a negation they
      // no longer count as clause parts.
      {"(not (and a b))",
       Not(And(a, b)),
       {"label v1", "(-v1 b)", "(-v1 a)", "(v1 -b -a)", "(-v1)"}},
  };
  for (const Case& k : cases) EXPECT_EQ(convert(k.formula), k.clauses) << k.text;
}

// A clause whose disjunctions share subterms has as many literals as the
// distinct ones, not one per path through it (2^12 paths here).
TEST_F(TseitinTest, SharedDisjunctsGoDownOnce) {
  struct Case {
    const char* text;
    bool negated;
    char first;
  };
  // The two cases use separate atoms, a to d and e to h, so the second does not meet atoms from
  // the first conversion.
  const Case cases[] = {{"or", false, 'a'}, {"not and", true, 'e'}};
  for (const Case& k : cases) {
    const auto* x = atom(static_cast<char>(k.first + 2));
    const auto* y = atom(static_cast<char>(k.first + 3));
    auto join = [&](const Term_* l, const Term_* r) { return k.negated ? And(l, r) : Or(l, r); };
    const Term_* d = join(atom(k.first), atom(static_cast<char>(k.first + 1)));
    // d is used twice in each round, so the paths double while the round adds just three joins
    // over the same x and y.
    for (int level = 0; level < 12; ++level) d = join(join(d, x), join(d, y));
    const Lines lines = convert(k.negated ? Not(d) : d);
    ASSERT_EQ(lines.size(), 1u) << k.text;
    // Four distinct atoms in one clause are separated by three spaces. The message is cut to 80
    // characters because a failing clause could be huge.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ' '), 3) << k.text << ": " << lines[0].substr(0, 80);
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '-'), k.negated ? 4 : 0) << k.text;
  }
}

TEST_F(TseitinTest, CompoundFormulasGetLabelsForBothPolarities) {
  const auto* a = atom('a');
  const auto* b = atom('b');
  // The first two clauses make v1 follow from either operand, the third makes one of them follow
  // from v1, and the last unit asserts the negated root.
  EXPECT_EQ(convert(Not(Or(a, b))),
            (Lines{"label v1", "(v1 -b)", "(v1 -a)", "(-v1 b a)", "(-v1)"}));
  // An equivalence over compound operands.
  const auto* c = atom('c');
  const auto* d = atom('d');
  // The conjunction is defined first as v2, then the equivalence as v3 with four clauses: two
  // forbid v3 when c and v2 differ, two force v3 when they agree.
  EXPECT_EQ(convert(Iff(c, And(c, d))),
            (Lines{"label v2", "(-v2 d)", "(-v2 c)", "(v2 -d -c)", "label v3", "(-v3 -c v2)",
                   "(-v3 c -v2)", "(v3 -c -v2)", "(v3 c v2)", "(v3)"}));
}

TEST_F(TseitinTest, UnsharedNestedJunctionsShareOneLabel) {
  const auto* inner = Or(atom('b'), atom('c'));
  // The inner OR has one parent, so its operands move into the definition of v1 and it gets no
  // label of its own.
  EXPECT_EQ(convert(Not(Or(atom('a'), inner))),
            (Lines{"label v1", "(v1 -c)", "(v1 -b)", "(v1 -a)", "(-v1 c b a)", "(-v1)"}));
}

TEST_F(TseitinTest, SharedNestedJunctionKeepsItsOwnLabel) {
  const auto* inner = Or(atom('b'), atom('c'));
  // A first formula gives the inner OR a parent.
  EXPECT_EQ(convert(Or(atom('d'), inner)), (Lines{"(c b d)"}));
  // The inner OR now has a second parent, so it is defined once as v1 and the outer definition
  // refers to that label instead of listing b and c.
  EXPECT_EQ(convert(Not(Or(atom('a'), inner))),
            (Lines{"label v1", "(v1 -c)", "(v1 -b)", "(-v1 c b)", "label v2", "(v2 -v1)", "(v2 -a)",
                   "(-v2 v1 a)", "(-v2)"}));
}

TEST_F(TseitinTest, ConvertedSubformulasAreReused) {
  const auto* no = Not(Or(atom('a'), atom('b')));
  convert(no);
  // The definition of v1 already went down, so just the unit for the root is left to emit. The
  // next formula likewise uses v1 without defining it again.
  EXPECT_EQ(convert(no), (Lines{"(-v1)"}));
  EXPECT_EQ(convert(Or(atom('c'), no)),
            (Lines{"label v2", "(v2 v1)", "(v2 -c)", "(-v2 -v1 c)", "(v2)"}));
}

TEST_F(TseitinTest, PopUndoesMarksRootsAndParentCounts) {
  const auto* inner = Or(atom('b'), atom('c'));
  const auto* f = Not(Or(atom('a'), inner));
  const Lines full{"label v1", "(v1 -c)", "(v1 -b)", "(v1 -a)", "(-v1 c b a)", "(-v1)"};
  cnf.push_backtrack_point();
  // The sink keeps its names through the pop, so the term is v1 both times and the same expected
  // list fits both conversions.
  EXPECT_EQ(convert(f), full);
  EXPECT_EQ(convert(atom('e')), (Lines{"(e)"}));
  cnf.pop_backtrack_point();
  // Converted again in full, and the atom clause is emitted again.
  EXPECT_EQ(convert(f), full);
  EXPECT_EQ(convert(atom('e')), (Lines{"(e)"}));

  // A parent counted inside a popped level no longer makes a subformula
  // shared.
  const auto* inner2 = Or(atom('g'), atom('h'));
  cnf.push_backtrack_point();
  // Gives inner2 a parent inside the level. If that count survived the pop, inner2 would get its
  // own label below, as in the shared case above.
  convert(Or(atom('f'), inner2));
  cnf.pop_backtrack_point();
  EXPECT_EQ(convert(Not(Or(atom('d'), inner2))),
            (Lines{"label v2", "(v2 -h)", "(v2 -g)", "(v2 -d)", "(-v2 h g d)", "(-v2)"}));
}

// With the third constructor argument true, a repeated atom is emitted again and a top-level
// conjunction is labelled, where the default mode splits it into the units (b) and (a).
TEST_F(TseitinTest, FullCnfLabelsEverythingEveryTime) {
  zelk::TseitinCNFGenerator<RecordingSink> full(&tm, &sink, true);
  full(atom('h'));
  full(atom('h'));
  EXPECT_EQ(sink.take(), (Lines{"(h)", "(h)"}));
  full(And(atom('a'), atom('b')));
  EXPECT_EQ(sink.take(), (Lines{"label v1", "(-v1 b)", "(-v1 a)", "(v1 -b -a)", "(v1)"}));
}

TEST_F(TseitinTest, RefusesConstantsAndQuantifiers) {
  // The same cnf takes all the refused formulas, so the marks must be clear after an exception
  // too, not just after a finished conversion.
  auto expect_error = [&](const Term_* f, const char* text) {
    try {
      cnf(f);
      ADD_FAILURE() << "no error for " << f->to_str();
    } catch (const CNFGenerator::error& e) {
      EXPECT_STREQ(e.what(), text);
    }
    EXPECT_TRUE(marks_clear());
  };
  expect_error(Not(Or(atom('a'), tm.true_term)),
               "The CNF conversion does not support `true' and `false'");
  const auto* v = tm.make_named_variable("v", tm.bool_type);
  const auto* q = tm.make_forall(v, Or(v, atom('b')));
  // The quantifier is tried as the root, under a top-level conjunction and inside a negated
  // disjunction, so the refusal is checked at different places in the descent.
  expect_error(q, "The CNF conversion does not support quantifiers");
  expect_error(And(atom('c'), q), "The CNF conversion does not support quantifiers");
  expect_error(Not(Or(atom('d'), q)), "The CNF conversion does not support quantifiers");
}

TEST_F(TseitinTest, TerminationStopsAfterAHandledConnective) {
  struct StopSecond : zelk::TerminationTest {
    // Mutable because operator() is const in the interface but has to count its calls.
    mutable int calls = 0;
    void operator()() const override {
      if (++calls == 2) throw terminated("stop");
    }
  } stop;
  cnf.set_termination_test(&stop);
  // A full run would name the inner conjunction v1 and the root disjunction v2, and finish with
  // the unit (-v2).
  const auto* f = Not(Or(atom('a'), And(atom('b'), Not(atom('c')))));
  EXPECT_THROW(cnf(f), zelk::TerminationTest::terminated);
  // The clauses given before the stop stay; the root's unit is not emitted.
  Lines got = sink.take();
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back(), "(-v2)");
  EXPECT_EQ(stop.calls, 2);
}

}  // namespace
