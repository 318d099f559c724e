// The rule engine: rule selection by tag and equality group, first rule wins,
// the rewrite cache, global rules, session handlers, logging, deep formulas
// and runs interrupted by an error.

#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "simplification_test_util.hpp"
#include "solver/simplification/term_normalizer.hpp"

namespace zelk_test {
namespace {

using zelk::TermNormalizer;
using Fn = std::function<const Term_*(TermManager*, const Term_*)>;

// A rule made of a function: null means "does not fire".
class FnRule : public TermNormalizer::norm_fun {
 public:
  // The default signature and group suit tests that care only about the tag; the group matters
  // where equalities are told apart by sort.
  FnRule(SymbolTag::tag applicant, Fn f, std::string sig = "fn",
         TermNormalizer::norm_group g = TermNormalizer::GROUP_OTHER)
      : applicant_(applicant), f_(std::move(f)), sig_(std::move(sig)), group_(g) {}
  SymbolTag::tag get_applicant() const override { return applicant_; }
  // Null from the function becomes a false return with *out left unwritten. The counter rises
  // before the function runs, so attempts that do not fire, or that throw, are counted too.
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override {
    ++calls;
    const Term_* r = f_(tm, t);
    if (r == nullptr) return false;
    *out = r;
    return true;
  }
  std::string get_signature() const override {
    ++signature_calls;
    return sig_;
  }
  TermNormalizer::norm_group get_group() const override { return group_; }

  // Mutable because the operator and get_signature() are const, yet the tests need to see how
  // often they were called.
  mutable int calls = 0;
  mutable int signature_calls = 0;

 private:
  SymbolTag::tag applicant_;
  Fn f_;
  std::string sig_;
  TermNormalizer::norm_group group_;
};

class GlobalFnRule : public TermNormalizer::global_norm_fun {
 public:
  GlobalFnRule(SymbolTag::tag applicant, Fn f) : applicant_(applicant), f_(std::move(f)) {}
  SymbolTag::tag get_applicant() const override { return applicant_; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override {
    ++calls;
    const Term_* r = f_(tm, t);
    if (r == nullptr) return false;
    *out = r;
    return true;
  }
  std::string get_signature() const override { return "global"; }
  mutable int calls = 0;

 private:
  SymbolTag::tag applicant_;
  Fn f_;
};

class Session : public TermNormalizer::session_fun {
 public:
  // Handlers of one test share a single event list, which is how the order between them becomes
  // visible.
  Session(std::string name, std::vector<std::string>* events) : name_(name), events_(events) {}
  void begin() override { events_->push_back("begin " + name_); }
  void end() override { events_->push_back("end " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* events_;
};

// A bare term manager (no construction-time simplification) and a normaliser.
class NormalizerTest : public ::testing::Test {
 protected:
  const Term_* var(const std::string& name, const Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  // The rule is handed to norm and not deleted here; the returned pointer lets the test read the
  // counters afterwards.
  FnRule* add(SymbolTag::tag applicant, Fn f,
              TermNormalizer::norm_group g = TermNormalizer::GROUP_OTHER) {
    auto* r = new FnRule(applicant, std::move(f), "fn", g);
    norm.register_rule(r);
    return r;
  }

  TermManager tm;
  // Declared after tm, whose address it takes, and therefore destroyed before it.
  TermNormalizer norm{&tm};
};

TEST_F(NormalizerTest, ConstantsAreUnchanged) {
  const Term_* p = var("p", tm.bool_type);
  // This rule would turn whatever it is offered into true. The constant comes back unchanged from
  // all three entry points, so constants are not offered to rules registered under UNKNOWN.
  add(SymbolTag::UNKNOWN, [](TermManager* m, const Term_*) { return m->true_term; });
  EXPECT_EQ(norm.normalize(p), p);
  EXPECT_EQ(norm.norm_single(p), p);
  EXPECT_EQ(norm(p), p);
}

TEST_F(NormalizerTest, EqualitiesAreSelectedByGroup) {
  const Term_* x = var("x", tm.int_type);
  const Term_* y = var("y", tm.int_type);
  FnRule* other = add(SymbolTag::EQ, [](TermManager* m, const Term_*) { return m->false_term; });
  FnRule* arith = add(
      SymbolTag::EQ, [](TermManager* m, const Term_*) { return m->true_term; },
      TermNormalizer::GROUP_ARITH);
  // The sort of the sides picks the group: an Int equality goes to the arithmetic rule although
  // the other one was registered first.
  EXPECT_EQ(norm.normalize(tm.make_equal(x, y)), tm.true_term);
  EXPECT_EQ(other->calls, 0);
  EXPECT_EQ(arith->calls, 1);
  // Sort U falls to GROUP_OTHER. The manager has no simplifier, so u = u stays an equality until
  // the rule turns it into false.
  const Term_* u = var("u", tm.get_simple_type("U", false));
  EXPECT_EQ(norm.normalize(tm.make_equal(u, u)), tm.false_term);
  EXPECT_EQ(norm.get_rules(SymbolTag::EQ).size(), 2u);
}

TEST_F(NormalizerTest, FirstRegisteredRuleThatChangesTheTermWins) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* np = tm.make_not(p);
  // Returns its own input. That counts as no change, so the engine tries the next rule, which
  // gives true; the third rule is never the one that decides.
  FnRule* same = add(SymbolTag::NOT, [](TermManager*, const Term_* t) { return t; });
  add(SymbolTag::NOT, [](TermManager* m, const Term_*) { return m->true_term; });
  add(SymbolTag::NOT, [](TermManager* m, const Term_*) { return m->false_term; });
  EXPECT_EQ(norm.normalize(np), tm.true_term);
  EXPECT_EQ(same->calls, 1);
}

TEST_F(NormalizerTest, SingleStepsAndTheCache) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* q = var("q", tm.bool_type);
  const Term_* pq = tm.make_and(p, q);
  // Fires on and(p, q), giving q, but declines and(q, p), so one rule covers both the changed and
  // the unchanged case.
  FnRule* r = add(SymbolTag::AND, [q](TermManager*, const Term_* t) {
    return t->get_child(0) == q ? nullptr : t->get_child(1);
  });
  const Term_* qp = tm.make_and(q, p);
  EXPECT_EQ(norm.norm_single(qp), qp);
  EXPECT_EQ(norm.cache_size(), 0u);  // nothing changed: no entry
  EXPECT_EQ(norm.norm_single(pq), q);
  EXPECT_EQ(norm.cache_size(), 1u);
  int calls = r->calls;
  EXPECT_EQ(norm.norm_single(pq), q);
  // The second call is answered from the cache, so the rule's counter does not move.
  EXPECT_EQ(r->calls, calls);
}

TEST_F(NormalizerTest, WholeFormulasAreNormalisedOnce) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* q = var("q", tm.bool_type);
  // not(not(x)) -> x, bottom-up to a fixpoint.
  FnRule* r = add(SymbolTag::NOT, [&](TermManager* m, const Term_* t) {
    const Term_* a = t->get_child(0);
    return a->get_symbol() == m->not_symbol ? a->get_child(0) : nullptr;
  });
  std::vector<std::string> events;
  norm.register_session_handler(new Session("A", &events));
  norm.register_session_handler(new Session("B", &events));
  const Term_* f = tm.make_and(tm.make_not(tm.make_not(p)), tm.make_not(tm.make_not(q)));
  const Term_* want = tm.make_and(p, q);
  EXPECT_EQ(norm(f), want);
  // Handlers end in the reverse of the order in which they began, so B is nested inside A.
  EXPECT_EQ(events, (std::vector<std::string>{"begin A", "begin B", "end B", "end A"}));
  int calls = r->calls;
  events.clear();
  // The repeated run makes no rule call at all, yet the session handlers are still called around
  // it.
  EXPECT_EQ(norm(f), want);
  EXPECT_EQ(r->calls, calls);
  EXPECT_EQ(events, (std::vector<std::string>{"begin A", "begin B", "end B", "end A"}));
}

TEST_F(NormalizerTest, GlobalRulesMatchTheRootTag) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* q = var("q", tm.bool_type);
  // An application of a declared function carries no operator tag of its own, so f(x) is what the
  // rule registered under UNKNOWN matches.
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.bool_type));
  auto* on_and =
      new GlobalFnRule(SymbolTag::AND, [](TermManager* m, const Term_*) { return m->false_term; });
  auto* on_untagged = new GlobalFnRule(SymbolTag::UNKNOWN, [](TermManager*, const Term_* t) {
    return t;  // fires with the root itself
  });
  norm.register_global_rule(on_and);
  norm.register_global_rule(on_untagged);
  const Term_* disj = tm.make_or(p, q);
  // The root is a disjunction, and neither rule is registered for that tag, so neither is even
  // tried.
  EXPECT_EQ(norm(disj), disj);
  EXPECT_EQ(on_and->calls, 0);
  EXPECT_EQ(on_untagged->calls, 0);
  EXPECT_EQ(norm(tm.make_and(p, q)), tm.false_term);
  EXPECT_EQ(on_and->calls, 1);
  const Term_* fx = tm.make_uninterpreted_function(f, {var("x", tm.int_type)});
  // The rule fires but returns the root itself; the run must end with that term and call the rule
  // once, not loop on it.
  EXPECT_EQ(norm(fx), fx);
  EXPECT_EQ(on_untagged->calls, 1);
}

TEST_F(NormalizerTest, LogsEachRewriteAndBuildsSignaturesOnlyForWrittenLines) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* np = tm.make_not(p);
  auto* r = new FnRule(
      SymbolTag::NOT, [](TermManager*, const Term_* t) { return t->get_child(0); },
      "rewrite(not(t), ) >> t");
  norm.register_rule(r);
  zelk::Logger logger;
  std::ostringstream out;
  logger.set_stream(out);
  norm.set_logger(&logger);
  EXPECT_EQ(norm.normalize(np), p);
  // The rewrite took place, but no line was written at this verbosity, so the signature was not
  // asked for.
  EXPECT_EQ(r->signature_calls, 0);
  EXPECT_EQ(out.str(), "");
  logger.set_verbosity(3);
  logger.enable_section("NORM");
  // The same term is normalised a second time and must still log its rewrite; the earlier result
  // may not swallow the line.
  EXPECT_EQ(norm.normalize(np), p);
  EXPECT_EQ(r->signature_calls, 1);
  EXPECT_EQ(out.str(),
            "TermNormalizer - normalizing with rewrite(not(t), ) >> t\n(not p) ===> p\n");
}

TEST_F(NormalizerTest, DeepChainsNeedNoRecursion) {
  const Term_* p = var("p", tm.bool_type);
  add(SymbolTag::NOT, [&](TermManager* m, const Term_* t) {
    const Term_* a = t->get_child(0);
    return a->get_symbol() == m->not_symbol ? a->get_child(0) : nullptr;
  });
  const Term_* t = p;
  // Each pair of negations cancels, so one million of them leave p, where an odd count would leave
  // not p. A walk with one call frame per level would risk exhausting the stack at this depth.
  const int depth = 1000000;
  for (int k = 0; k < depth; ++k) t = tm.make_not(t);
  EXPECT_EQ(norm(t), p);  // an even number of negations
}

TEST_F(NormalizerTest, ARunThatRaisedLeavesNothingBehind) {
  const Term_* p = var("p", tm.bool_type);
  const Term_* q = var("q", tm.bool_type);
  const Term_* bad = var("bad", tm.bool_type);
  const Term_* nbad = tm.make_not(bad);
  std::set<const Term_*> seen;
  // Captured by reference, so clearing it later disarms the rule that is already registered.
  bool armed = true;
  add(SymbolTag::NOT, [&](TermManager*, const Term_* t) -> const Term_* {
    // Recorded before the throw, so seen holds each negation offered to the rule, including the
    // one that fails.
    seen.insert(t);
    if (armed && t == nbad) throw std::runtime_error("rule failed");
    return nullptr;
  });
  // The error strikes while other subterms still wait on the work stack.
  const Term_* f1 = tm.make_and(tm.make_not(p), tm.make_and(nbad, tm.make_not(q)));
  EXPECT_THROW(norm(f1), std::runtime_error);
  armed = false;
  seen.clear();
  const Term_* r = var("r", tm.bool_type);
  const Term_* nr = tm.make_not(r);
  // Runs on the same normaliser that failed. Were not p or not q still waiting from the first run,
  // the rule would be offered them now and seen would hold more than nr.
  EXPECT_EQ(norm(nr), nr);
  EXPECT_EQ(seen, (std::set<const Term_*>{nr}));
}

}  // namespace
}  // namespace zelk_test
