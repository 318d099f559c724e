// The free-input eliminator: one session, the per-operator tests, restoring
// constraints across sessions, backtracking, and on random formulas that the
// result is equisatisfiable with its input.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "preprocessing_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/simplification/rewrite_stack.hpp"

namespace {

using zelk::FreeCoder;
using zelk::RewriteStack;
using zelk_test::PreprocTest;
using zelk_test::Term_;

// Drives one eliminator through open, apply and close, and lets the tests look at it from three
// sides: the returned formula, the steps it pushed on the rewrite stack and the text it logged.
// Terms are compared by pointer, so a test that expects no change expects the very same term back.
class FreeCoderTest : public PreprocTest {
 protected:
  FreeCoderTest() {
    log.set_stream(log_text);
    log.set_verbosity(2);
    log.enable_all_sections(true);
    fc.set_logger(&log);
  }
  // One session over one formula; the restored constraints go to *restored.
  const Term_* session(const Term_* f, const Term_** restored = nullptr) {
    fc.open_session();
    const Term_* r = fc(f);
    const Term_* c = nullptr;
    // Closing fills c with the conjunction of constraints brought back during this session, which
    // is the true term when there are none.
    fc.close_session(c);
    if (restored != nullptr) *restored = c;
    return r;
  }
  const Term_* proxy_of(const Term_* t) {
    // The symbol name is built from the id of the original term, so a nested term is looked up by
    // its form before its children were replaced. The result is null if no such symbol was ever
    // made.
    std::string name = ".free_" + std::to_string(t->get_id()) + "_";
    const zelk::Symbol* s = tm.signature->get_symbol(name.c_str());
    return s == nullptr ? nullptr : tm.make_constant(s);
  }
  std::vector<const FreeCoder::FreeCodeRewriteStep*> steps() {
    std::vector<const FreeCoder::FreeCodeRewriteStep*> out;
    for (auto it = stack.begin(); it != stack.end(); ++it) {
      // The unchecked cast holds because fc is the one user of this stack; sharing the stack with
      // another rewriter would break it.
      out.push_back(static_cast<const FreeCoder::FreeCodeRewriteStep*>(*it));
    }
    return out;
  }

  // Declaration order matters: members are destroyed in reverse, so fc goes before the stack and
  // the logger it points to, and the logger before its stream.
  std::ostringstream log_text;
  zelk::Logger log;
  RewriteStack stack;
  FreeCoder fc{&tm, &stack};
};

TEST_F(FreeCoderTest, NothingToReplace) {
  const Term_* f = tm.make_bv_ult(bvn(1, 3), bvn(2, 3));
  const Term_* g = Not(leq(num(1), num(2)));
  EXPECT_EQ(session(f), f);
  EXPECT_EQ(session(g), g);
  EXPECT_NE(log_text.str().find("FREECODER - We can replace 0 / "), std::string::npos);
}

// Replacement runs bottom up. The sum becomes p because x can give it any value, then p = 7 has
// the free input p and becomes the Boolean r.
TEST_F(FreeCoderTest, NestedReplacementsUpToTheFormula) {
  const Term_* x = bv("x", 8);
  const Term_* y = bv("y", 8);
  const Term_* sum = tm.make_bv_add(x, y);
  const Term_* f = raw(tm.make_equality_symbol(tm.get_bv_type(8)), {sum, bvn(7, 8)});
  const Term_* r = session(f);
  const Term_* p = proxy_of(sum);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(r, proxy_of(f));
  EXPECT_EQ(zelk::TermManager::sort_of(r), tm.bool_type);
  // The stored definition is written over the child's proxy, p = 7, and not over the original x +
  // y = 7.
  EXPECT_EQ(fc.get_proxied_term(r), eq(p, bvn(7, 8)));
  EXPECT_EQ(fc.get_proxied_term(p), sum);
  auto s = steps();
  ASSERT_EQ(s.size(), 2u);
  // The inner step comes first on the stack, with the proxy as source and the replaced term as
  // destination.
  EXPECT_EQ(s[0]->src(), p);
  EXPECT_EQ(s[0]->dst(), sum);
  EXPECT_TRUE(s[0]->is_adhoc() && s[0]->is_active());
  EXPECT_EQ(s[1]->src(), r);
  EXPECT_TRUE(fc.child_still_frees_parent_in_current_session(x, p));
  EXPECT_TRUE(fc.child_still_frees_parent_in_current_session(p, r));
  EXPECT_NE(log_text.str().find(" is a free child responsible for this .."), std::string::npos);
  // Asserted again in a later session: the same proxy (and symbol).
  EXPECT_EQ(session(f), r);
}

TEST_F(FreeCoderTest, SharedInputsAreNotFree) {
  const Term_* x = bv("x", 4);
  const Term_* q = pvar("q");
  // x under two parents.
  const Term_* f = And(Iff(tm.make_bv_ult(x, bvn(3, 4)), q), Iff(tm.make_bv_ult(bvn(9, 4), x), q));
  EXPECT_EQ(session(f), f);
  // A constant asserted alone, then under a negation: it has appeared.
  const Term_* p = pvar("p");
  // A bare constant comes back unchanged but is recorded as seen, so the later session must leave
  // its negation alone.
  EXPECT_EQ(session(p), p);
  EXPECT_EQ(session(Not(p)), Not(p));
  // The whole formula is replaced when its top operator qualifies.
  const Term_* u = pvar("u");
  const Term_* r = session(Not(u));
  EXPECT_EQ(r, proxy_of(Not(u)));
}

// Whether the operator term (its operands free unless listed as shared) is
// replaced: the term stands in a formula whose other parts constrain every
// shared operand.
struct TestCase {
  const char* name;
  bool replaced;
};

TEST_F(FreeCoderTest, OperatorTests) {
  const Term_* q = pvar("q");
  int n = 0;
  // All checks share one fc, and an input seen in an earlier session is no longer free. The
  // running counter gives each check new names.
  auto label = [&](char prefix) {
    std::string s(1, prefix);
    s += std::to_string(n++);
    return s;
  };
  auto fresh = [&](unsigned long w) { return bv(label('v'), w); };
  auto fresh_bool = [&]() { return pvar(label('b')); };
  auto check = [&](const char* name, const Term_* op, std::vector<const Term_*> shared,
                   bool expected) {
    // A Boolean term is tied to q, a word compared with a shared constant.
    const Term_* f =
        zelk::TermManager::sort_of(op) == tm.bool_type ? Iff(op, q) : eq(op, bv(label('k'), 3));
    // The extra conjunct gives the operand a second parent, which stops it from counting as free.
    // Word operands must be 3 bits wide to match the constant.
    for (const Term_* s : shared) {
      f = And(f, zelk::TermManager::sort_of(s) == tm.bool_type ? Iff(s, q) : eq(s, bvn(1, 3)));
    }
    f = And(f, q);
    fc.open_session();
    const Term_* r = fc(f);
    const Term_* c = nullptr;
    fc.close_session(c);
    const Term_* p = proxy_of(op);
    // The symbol alone is not enough; fc must also hold a definition for it. The null test comes
    // first so that no null proxy is passed on.
    EXPECT_EQ(p != nullptr && fc.get_proxied_term(p) != nullptr, expected) << name;
    (void)r;
  };
  const Term_* y = fresh(3);
  // One free operand is enough, as addition can be inverted modulo 8: with y = 1 and a wanted sum
  // of 5, x is 4.
  check("x + y, y constrained", tm.make_bv_add(fresh(3), y), {y}, true);
  const Term_* x = fresh(3);
  // Doubling reaches just 0, 2, 4 and 6, so a proxy would allow values the sum cannot take.
  check("x + x", raw(tm.make_bv_add_symbol(3), {x, x}), {}, false);
  // An odd factor can be inverted: for a product of 5 take x = 7, since 21 modulo 8 is 5. The
  // factor 4 below yields only 0 or 4.
  check("x * 3", tm.make_bv_mul(fresh(3), bvn(3, 3)), {}, true);
  check("x * 4", tm.make_bv_mul(fresh(3), bvn(4, 3)), {}, false);
  check("x * y", tm.make_bv_mul(fresh(3), fresh(3)), {}, true);
  check("x <u 5", tm.make_bv_ult(fresh(3), bvn(5, 3)), {}, true);
  check("x <u y", tm.make_bv_ult(fresh(3), fresh(3)), {}, true);
  const Term_* y2 = fresh(3);
  // If y is 0 the comparison is false for every x, so x alone cannot decide it.
  check("x <u y, y constrained", tm.make_bv_ult(fresh(3), y2), {y2}, false);
  // In 3 bits the pattern 4 is -4, the smallest signed value, so nothing lies below it. The bound
  // 3 is the largest, which makes the next case constant too.
  check("x <s min", tm.make_bv_slt(fresh(3), bvn(4, 3)), {}, false);
  check("max <s x", tm.make_bv_slt(bvn(3, 3), fresh(3)), {}, false);
  check("x <s 3", tm.make_bv_slt(fresh(3), bvn(3, 3)), {}, true);
  check("x <=s max", raw(tm.make_bv_sle_symbol(3), {fresh(3), bvn(3, 3)}), {}, false);
  const Term_* c1 = fresh_bool();
  const Term_* x1 = fresh(3);
  // With c false the result is y, which is free. Once c is constrained as well, c may be true and
  // force the constrained x.
  check("ite(c, x, y), x constrained", ite(c1, x1, fresh(3)), {x1}, true);
  const Term_* c2 = fresh_bool();
  const Term_* x2 = fresh(3);
  check("ite(c, x, y), c and x constrained", ite(c2, x2, fresh(3)), {c2, x2}, false);
  const Term_* k = fresh(3);
  check("x = k", eq(fresh(3), k), {k}, true);
  const Term_* i = ivar("i");
  check("i = 3 over integers", eq(i, num(3)), {}, false);
  check("not b", Not(fresh_bool()), {}, true);
  check("b iff c", Iff(fresh_bool(), fresh_bool()), {}, false);
  const zelk::Type* arr = tm.get_array_type(tm.get_bv_type(3), tm.get_bv_type(3));
  const Term_* idx = fresh(3);
  // A free array can hold any wanted value at whatever index i turns out to be.
  check("read(a, i), i constrained", tm.make_array_read(var("arr", arr), idx), {idx}, true);
  const zelk::Symbol* f =
      tm.make_symbol("f", tm.get_function_type({tm.get_bv_type(3)}, tm.get_bv_type(3)));
  // A free argument does not help, because f may map every argument to the same value.
  check("f(x)", tm.make_uninterpreted_function(f, {fresh(3)}), {}, false);
}

TEST_F(FreeCoderTest, ReappearingInputRestoresConstraints) {
  const Term_* x = bv("x", 8);
  const Term_* mul = tm.make_bv_mul(x, bvn(3, 8));
  const Term_* f = raw(tm.make_equality_symbol(tm.get_bv_type(8)), {mul, bvn(7, 8)});
  const Term_* b = session(f);
  const Term_* p = proxy_of(mul);
  ASSERT_EQ(b, proxy_of(f));
  EXPECT_EQ(fc.get_proxied_term(b), eq(p, bvn(7, 8)));
  const Term_* restored = nullptr;
  const Term_* g = eq(x, bvn(5, 8));
  EXPECT_EQ(session(g, &restored), g);
  // Both links of the chain return, inner first, since b depends on p and p on x. With x = 5 the
  // product is 15, so p = 7 and hence b are false, which clashes with the b asserted earlier;
  // without these constraints that conflict would be lost.
  EXPECT_EQ(restored, And(eq(mul, p), Iff(eq(p, bvn(7, 8)), b)));
  // Restored steps stay on the stack and are only marked inactive.
  for (auto* s : steps()) EXPECT_FALSE(s->is_active());
  EXPECT_NE(log_text.str().find("FREECODER - restoring the constraint for "), std::string::npos);
  // A session without a reappearing input restores nothing.
  EXPECT_EQ(session(pvar("w"), &restored), pvar("w"));
  EXPECT_EQ(restored, tm.true_term);
}

TEST_F(FreeCoderTest, PopMakesInputsFreshAgain) {
  const Term_* x = bv("x", 8);
  const Term_* mul = tm.make_bv_mul(x, bvn(3, 8));
  stack.push_backtrack_point();
  fc.push_backtrack_point();
  session(raw(tm.make_equality_symbol(tm.get_bv_type(8)), {mul, bvn(7, 8)}));
  stack.pop_backtrack_point();
  // Clearing the log here makes the searches below see only what fc writes during its own pop.
  log_text.str("");
  fc.pop_backtrack_point();
  std::string text = log_text.str();
  size_t popping = text.find("poping bt point");
  size_t fresh = text.find("x will be considered a fresh var again ..");
  size_t proxy = text.find("is no longer replacable ..");
  EXPECT_NE(popping, std::string::npos);
  EXPECT_NE(fresh, std::string::npos);
  EXPECT_NE(proxy, std::string::npos);
  EXPECT_LT(popping, proxy);
  EXPECT_EQ(stack.size(), 0u);
  const Term_* g = eq(x, bvn(5, 8));
  const Term_* r = session(g);
  // The pop made x fresh, so x = 5 is replaced as a whole, where an x still marked as seen would
  // leave it unchanged.
  EXPECT_EQ(r, proxy_of(g));
  EXPECT_EQ(zelk::TermManager::sort_of(r), tm.bool_type);
}

class FreeCoderRandom : public PreprocTest {};

TEST_F(FreeCoderRandom, ResultIsEquisatisfiable) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(17);
  for (int round = 0; round < 120; ++round) {
    const Term_* f = random_formula(rng, 3);
    // A new stack and eliminator in each round keep constants seen in earlier formulas from
    // counting as used.
    RewriteStack stack;
    FreeCoder fc(&tm, &stack);
    fc.open_session();
    const Term_* g = fc(f);
    const Term_* c = nullptr;
    fc.close_session(c);
    // Tries the assignments to the constants of h itself, proxies included. The two formulas may
    // have different constants, so only satisfiability is compared, not their models.
    auto satisfiable = [&](const Term_* h) {
      std::vector<const Term_*> vars = constants_of(h);
      bool sat = false;
      for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
        if (!sat) sat = holds(h, vars, vals);
      });
      return sat;
    };
    ASSERT_EQ(satisfiable(f), satisfiable(g)) << f->to_str() << "\n" << g->to_str();
  }
}

}  // namespace
