/*
 * Pins down the order in which a term visitor calls back, what the callback's return codes do and
 * which state outlives a walk. Recorder logs the calls and can stop, skip or throw at a chosen
 * symbol, so most tests compare whole call sequences. The second constructor argument turns the
 * cache of finished terms on; the second argument of visit asks for its bits to be cleared
 * afterwards. A walk without that clearing affects later walks of the same visitor, so the order
 * of visits matters where one visitor is reused.
 */
#include "solver/terms/term_visitor.hpp"

#include "solver/terms/term_manager.hpp"
#include "terms_test_util.hpp"

using zelk::Symbol;
using zelk::Term_;
using zelk::TermManager;
using zelk::TermVisitor;
using zelk::Type;

namespace {

// Records every callback as "pre x" / "post x" and answers from a table.
struct Recorder final : zelk::TermVisitorCallback {
  // The return code steers the walk: 0 ends it at once, 1 leaves out the children but still brings
  // the postorder call, and 2 goes on normally.
  int visit(const Term_* t, bool preorder) override {
    std::string n = t->get_symbol()->get_name();
    calls.push_back((preorder ? "pre " : "post ") + n);
    if (preorder && n == stop_at) {
      return 0;
    }
    if (preorder && n == skip_at) {
      return 1;
    }
    if (!preorder && n == throw_at) {
      throw std::runtime_error("stop");
    }
    return 2;
  }
  std::vector<std::string> calls;
  std::string stop_at;
  std::string skip_at;
  std::string throw_at;
};

class TermVisitorTest : public ::testing::Test {
 protected:
  // Declares f with one argument of sort S per term given. Using a name again with another number
  // of arguments would clash with its first declaration.
  const Term_* app(const std::string& f, std::vector<const Term_*> args) {
    std::vector<const Type*> sorts(args.size(), S);
    return tm.make_uninterpreted_function(tm.make_symbol(f, tm.get_function_type(sorts, S)), args);
  }
  TermManager tm;
  const Type* S = tm.get_simple_type("S", false);
  const Term_* a = tm.make_constant(tm.make_symbol("a", S));
  const Term_* b = tm.make_constant(tm.make_symbol("b", S));
};

using Calls = std::vector<std::string>;

TEST_F(TermVisitorTest, ChildrenAreWalkedFromTheLastArgumentAndSharedTermsOnce) {
  Recorder r;
  TermVisitor<Recorder> v(r, true);
  v.visit(app("f", {a, b}), true);
  EXPECT_EQ(r.calls, Calls({"pre f", "pre b", "post b", "pre a", "post a", "post f"}));

  Recorder r2;
  TermVisitor<Recorder> v2(r2, true);
  // In f(a, g(a)) the last argument goes first, so a is met below g and is not visited again as
  // the first argument of f.
  v2.visit(app("f", {a, app("g", {a})}), true);
  EXPECT_EQ(r2.calls, Calls({"pre f", "pre g", "pre a", "post a", "post g", "post f"}));
}

TEST_F(TermVisitorTest, WithoutTheCacheEveryOccurrenceIsVisited) {
  const Term_* faa = app("f", {a, a});
  Recorder r;
  TermVisitor<Recorder> v(r, false);
  v.visit(faa, false);
  EXPECT_EQ(r.calls, Calls({"pre f", "pre a", "post a", "pre a", "post a", "post f"}));
  // One entry per visit, not per term: f once and a twice.
  EXPECT_EQ(v.get_visited().size(), 3u);
}

TEST_F(TermVisitorTest, StopAndSkipCodes) {
  const Term_* t = app("f", {a, app("g", {b})});
  Recorder skip;
  skip.skip_at = "g";
  TermVisitor<Recorder>(skip, true).visit(t, true);
  // The children of g are left out, so b never appears, but g still gets its postorder call and
  // the walk goes on to a.
  EXPECT_EQ(skip.calls, Calls({"pre f", "pre g", "post g", "pre a", "post a", "post f"}));

  Recorder stop;
  stop.stop_at = "f";
  TermVisitor<Recorder>(stop, true).visit(t, true);
  EXPECT_EQ(stop.calls, Calls({"pre f"}));
}

TEST_F(TermVisitorTest, UncleanedBitsSkipFinishedRootsAndCleanWalksLeaveNoBits) {
  const Term_* t = app("f", {a, b});
  Recorder r;
  TermVisitor<Recorder> v(r, true);
  v.visit(t, false);
  size_t n = r.calls.size();
  v.visit(t, false);
  EXPECT_EQ(r.calls.size(), n);  // still done from the first walk
  // The first walk already finished a, so no call is added. The clearing must also reach the bits
  // that walk left for f and b, not just that of a.
  v.visit(a, true);
  EXPECT_EQ(r.calls.size(), n);
  for (bool bit : v.get_cache()) {
    EXPECT_FALSE(bit);
  }

  // A callback that throws: the bits of a clean walk are cleared anyway.
  std::vector<bool> shared;
  Recorder thrower;
  // The last argument is walked first, so the exception comes while f is still open and a is still
  // waiting.
  thrower.throw_at = "b";
  TermVisitor<Recorder> v2(thrower, true, &shared);
  EXPECT_THROW(v2.visit(t, true), std::runtime_error);
  // Shows that the walk really used the shared vector; otherwise the loop below would pass on an
  // empty one.
  EXPECT_FALSE(shared.empty());
  for (bool bit : shared) {
    EXPECT_FALSE(bit);
  }
  EXPECT_TRUE(v2.get_visited().empty());
}

// One visitor walks many roots in turn (the preprocessing passes walk clause
// by clause): a walk that stopped or threw leaves nothing behind for the
// next one.
TEST_F(TermVisitorTest, AWalkAfterAStoppedOrFailedOneStartsFromItsOwnRoot) {
  const Term_* t = app("f", {a, app("g", {b})});
  const Term_* next = app("k", {b});
  struct Case {
    const char* stop_at;
    const char* throw_at;
  };
  // The walks break off at g before its child, in the postorder call of b, and in its preorder
  // call. In each case a is still waiting, and the next term contains b, so both leftover work and
  // leftover bits would show.
  for (const Case& c : {Case{"g", ""}, Case{"", "b"}, Case{"b", ""}}) {
    Recorder r;
    r.stop_at = c.stop_at;
    r.throw_at = c.throw_at;
    TermVisitor<Recorder> v(r, true);
    try {
      v.visit(t, true);
    } catch (const std::runtime_error&) {
    }
    r.stop_at.clear();
    r.throw_at.clear();
    r.calls.clear();
    v.visit(next, true);
    EXPECT_EQ(r.calls, Calls({"pre k", "pre b", "post b", "post k"}))
        << "stop " << c.stop_at << " throw " << c.throw_at;
  }
}

// A callback may start another walk of the visitor that called it; both
// walks come out whole.
TEST_F(TermVisitorTest, AWalkStartedFromACallbackOfTheSameVisitorIsWhole) {
  const Term_* inner = app("g", {b});
  const Term_* outer = app("f", {a, app("h", {a})});
  struct Nester final : zelk::TermVisitorCallback {
    int visit(const Term_* t, bool preorder) override {
      calls.push_back(std::string(preorder ? "pre " : "post ") + t->get_symbol()->get_name());
      if (preorder && t == trigger) {
        trigger = nullptr;
        // Starts while h is open and its child not yet walked. The calls for g(b) must come in one
        // block between pre h and pre a, after which the outer walk resumes.
        walker->visit(nested, false);
      }
      return 2;
    }
    Calls calls;
    const Term_* trigger = nullptr;
    const Term_* nested = nullptr;
    TermVisitor<Nester>* walker = nullptr;
  } n;
  TermVisitor<Nester> v(n, false);
  n.trigger = outer->get_child(1);
  n.nested = inner;
  n.walker = &v;
  v.visit(outer, true);
  EXPECT_EQ(n.calls, Calls({"pre f", "pre h", "pre g", "pre b", "post b", "post g", "pre a",
                            "post a", "post h", "pre a", "post a", "post f"}));
}

TEST_F(TermVisitorTest, BitVectorGrowsToTwiceTheIdentifierPlusTwo) {
  // Term identifiers of this manager: true 1, false 2, a 3, b 4, then 5...
  const Term_* t = a;
  while (t->get_id() < 10) {
    t = app("h", {t});
  }
  ASSERT_EQ(t->get_id(), 10u);
  std::vector<bool> bits;
  Recorder r;
  // Skipping at the root keeps the smaller identifiers below it out of the walk, so the size comes
  // from identifier 10 alone: 2 * 10 + 2 = 22.
  r.skip_at = "h";
  TermVisitor<Recorder> v(r, true, &bits);
  v.visit(t, false);
  EXPECT_EQ(bits.size(), 22u);
}

TEST_F(TermVisitorTest, DeepTermsAreWalkedWithoutRecursion) {
  const Term_* t = a;
  const Symbol* h = tm.make_symbol("h", tm.get_function_type({S}, S));
  for (int i = 0; i < 300000; ++i) {
    t = tm.make_uninterpreted_function(h, {t});
  }
  struct Counter final : zelk::TermVisitorCallback {
    int visit(const Term_*, bool preorder) override {
      count += preorder;
      return 2;
    }
    size_t count = 0;
  } c;
  TermVisitor<Counter>(c, true).visit(t, true);
  // The 300000 applications of h and the constant at the bottom. A recursive walk would need a
  // stack frame for each level.
  EXPECT_EQ(c.count, 300001u);
}

}  // namespace
