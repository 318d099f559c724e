// The objective-search factory (cost constants, definitions, sorts) and the
// stack of asserted searches with its backtrack marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/opt_search_factory.hpp"

namespace {

using opttest::OptFixture;
using zelk::Term_;
using zelk::opt::LaOptSearch;
using zelk::opt::OptSearch;

// Checks how objective searches are built, kept and looked up again. The factory tests go through
// the environment's make functions and inspect the cost constant, the definition or the refusal
// message. The stack test uses Recorded searches, whose destructors write to the global deleted
// list, to show which references a pop or reset drops. The last tests run check first, then load
// the model of an objective by its index.
std::string name_of(const Term_* t) { return t->get_symbol()->get_name(); }

TEST(OptSearchFactory, AnonymousCostConstantsAreNumberedPerProcess) {
  // The numbering is process-wide: the check runs in a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code, 0 for success. Two environments are used to
  // show that they share one counter. The objectives are sums because a plain declared constant
  // would be its own cost term and use up no number.
  EXPECT_EXIT(
      {
        OptFixture f;
        OptFixture g;
        const Term_* x = f.var("x", true);
        const Term_* y = g.var("y", true);
        OptSearch* a = f.env->make_minimize(f.tm->make_plus(x, f.num(1)), "", false);
        OptSearch* b = g.env->make_maximize(g.tm->make_plus(y, g.num(1)), "", false);
        const bool ok = name_of(a->get_objective()->get_cost()) == ".cost0" &&
                        name_of(b->get_objective()->get_cost()) == ".cost1";
        OptSearch::release(a);
        OptSearch::release(b);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OptSearchFactory, CostTermsDefinitionsAndRefusals) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  opttest::LaSearchPtr own(static_cast<LaOptSearch*>(f.env->make_minimize(x, "", false)));
  // A declared constant is its own cost term; the definition ties the
  // fresh cost constant to it.
  EXPECT_EQ(own->get_objective()->get_cost(), x);
  EXPECT_NE(own->get_objective()->get_definition(), f.tm->true_term);
  opttest::LaSearchPtr expr(
      static_cast<LaOptSearch*>(f.env->make_minimize(f.tm->make_plus(x, f.num(1)), "", false)));
  EXPECT_NE(expr->get_objective()->get_cost(), x);
  opttest::LaSearchPtr named(static_cast<LaOptSearch*>(f.env->make_maximize(
      f.tm->make_plus(x, f.num(2)), "obj1", false)));
  EXPECT_EQ(name_of(named->get_objective()->get_cost()), "obj1");
  const Term_* p = f.tm->make_constant(f.env->declare_function("p", f.tm->bool_type));
  struct Refusal {
    std::vector<const Term_*> terms;
    int kind;  // 0 minimise the first term, 1 min-max, 2 max-min
    std::string message;
  };
  const Term_* bv = f.tm->make_constant(f.env->declare_function("v", f.tm->get_bv_type(8)));
  // Each row breaks one rule: a Boolean objective, an empty list, and an integer mixed with a
  // bit-vector in both directions. The empty row has kind 1, so terms[0] is not read for it.
  const Refusal refusals[] = {
      {{p}, 0, "unsupported objective type"},
      {{}, 1, "minmax objective: empty list of terms"},
      {{x, bv}, 1, "minmax terms must have the same type: use conversion operators"},
      {{x, bv}, 2, "maxmin terms must have the same type: use conversion operators"},
  };
  for (const Refusal& r : refusals) {
    try {
      OptSearch* s = r.kind == 0   ? f.env->make_minimize(r.terms[0], "", false)
                     : r.kind == 1 ? f.env->make_minmax(r.terms, "", false)
                                   : f.env->make_maxmin(r.terms, "", false);
      // Reached only if the objective was wrongly accepted; the search is released before the
      // failure is recorded.
      OptSearch::release(s);
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const zelk::Exception& e) {
      EXPECT_EQ(e.get_msg(), r.message);
    }
  }
}

// Records the order in which searches are deleted.
std::vector<std::string> deleted;

class Recorded : public LaOptSearch {
 public:
  Recorded(zelk::opt::OptContext* c, const Term_* t, std::string name)
      : LaOptSearch(c, new zelk::opt::LaObjective(zelk::opt::Objective::minimize, t, t,
                                                  c->opt_term_manager()->true_term)),
        name_(std::move(name)) {}
  // Runs when the last reference is dropped, so the list shows the moment of release and not just
  // removal from the stack.
  ~Recorded() override { deleted.push_back(name_); }

 private:
  std::string name_;
};

TEST(OptSearchStack, PopReleasesWhatWasAssertedSinceThePush) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  deleted.clear();
  zelk::opt::OptSearchStack stack;
  auto* a = new Recorded(f.ctx, x, "a");
  auto* b = new Recorded(f.ctx, x, "b");
  auto* c = new Recorded(f.ctx, x, "c");
  stack.assert_optsearch(a);
  // The mark is set after a, so the pop below must take b and c and leave a.
  stack.push_backtrack_point();
  stack.assert_optsearch(b);
  stack.assert_optsearch(c);
  for (OptSearch* s : {static_cast<OptSearch*>(a), static_cast<OptSearch*>(b),
                       static_cast<OptSearch*>(c)}) {
    // From here on the stack's own references keep the searches alive, and the next pop can delete
    // them.
    OptSearch::release(s);  // the creator's reference
  }
  stack.pop_backtrack_point();
  // Deletion follows the order of assertion, b before c.
  EXPECT_EQ(deleted, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(stack.searches().size(), 1u);
  EXPECT_EQ(a->refcount(), 1);
  // No mark is left, and a pop in that state must leave a in place.
  stack.pop_backtrack_point();
  EXPECT_EQ(stack.searches().size(), 1u);
  // Drops what was asserted outside any mark too, so a is deleted here and its pointer must not be
  // used afterwards.
  stack.reset();
  EXPECT_EQ(deleted, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(OptEnvironment, LoadObjectiveModelByIndexCountsFromTheEnd) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  f.env->assert_formula(f.tm->make_leq(f.num(0), x));
  f.env->assert_formula(f.tm->make_leq(x, f.num(7)));
  f.env->get_config_record().box_shuffle = false;
  OptSearch* lo = f.env->make_minimize(x, "", false);
  OptSearch* hi = f.env->make_maximize(x, "", false);
  f.env->assert_optsearch(lo);
  f.env->assert_optsearch(hi);
  ASSERT_EQ(f.env->check(), 1);
  opttest::expect_model_satisfies_assertions(*f.env);
  // Index -1 means the last asserted objective, the maximum, so x is 7; index 0 is the first, the
  // minimum, so x is 0.
  f.env->load_objective_model(-1);
  // Compares term pointers, which works because the term manager returns the same term for the
  // same number.
  EXPECT_EQ(f.env->get_model_value(x), f.num(7));
  f.env->load_objective_model(0);
  EXPECT_EQ(f.env->get_model_value(x), f.num(0));
  std::ostringstream listing;
  f.env->get_objectives(listing);
  // One line per objective, in the order of assertion, each with its cost term and optimum.
  EXPECT_EQ(listing.str(), "(objectives\n (x 0)\n (x 7)\n)\n");
  f.env->destroy_optsearch(lo);
  f.env->destroy_optsearch(hi);
}

TEST(OptEnvironment, LoadObjectiveModelByIndexNeedsAnObjective) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  f.env->assert_formula(f.tm->make_leq(x, f.num(7)));
  // The check succeeds and there is a model, so the refusals below are due to the lack of
  // objectives alone.
  ASSERT_EQ(f.env->check(), 1);
  opttest::expect_model_satisfies_assertions(*f.env);
  // Without objectives each index must be refused with the same message, including 0 and -1, which
  // are valid as soon as one objective exists.
  for (int index : {0, -1, 3}) {
    try {
      f.env->load_objective_model(index);
      ADD_FAILURE() << index;
    } catch (const zelk::Exception& e) {
      EXPECT_STREQ(e.what(), "load-objective-model: there is no objective.") << index;
    }
  }
}

}  // namespace
