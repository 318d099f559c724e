// The environment's check road: when formulas go down, backtrack points in
// both forms, remembered answers, assumptions, all-SAT, preferred branching,
// statistics, atoms that need a theory, and how failures leave the
// environment.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solver/dpll/dpll_clause_sink.hpp"
#include "solver/api/environment.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/cnf_generator.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::Environment;
using zelk::Term_;
using zelk::TheoryLit;

// The body must throw exactly the given text: returning normally is recorded as a failure, and the
// whole message is compared, not a part of it. An exception of an unrelated type is not caught
// here and leaves the test. The do-while makes the macro one statement, so it can stand in an
// unbraced loop or branch.
#define EXPECT_THROW_TEXT(body, type, text)                          \
  do {                                                               \
    try {                                                            \
      body;                                                          \
      ADD_FAILURE() << "no error from " #body;                       \
    } catch (const type& e_) {                                       \
      EXPECT_EQ(std::string(e_.what()), std::string(text)) << #body; \
    }                                                                \
  } while (0)

// Counts the models an enumeration reports and can end it early: the hook returns false on the
// call whose number equals stop_at. With stop_at at 1 the first model already stops the run; with
// the default of -1 the count, which starts at 1, never matches and the enumeration runs to its
// end. The counter is mutable because the hook's call operator is const.
struct Counting : zelk::AllSatModelFoundHook {
  mutable int models = 0;
  int stop_at = -1;
  bool operator()(const std::vector<TheoryLit>&) const override {
    ++models;
    return models != stop_at;
  }
};

// Stops the work that polls it once armed.
struct StopWhenArmed : zelk::TerminationTest {
  // Starts off, so a test can install the object first and choose later which call is to be
  // interrupted.
  bool armed = false;
  void operator()() const override {
    if (armed) throw terminated("stop");
  }
};

// Holds one environment with four Boolean constants, declared up front, and shortcuts to build
// literals and to look into the engine behind it. Tests go through env for the public road and use
// checks() and value() to see what the engine really did.
class EnvCheck {
 public:
  explicit EnvCheck(const std::function<void(Configuration&)>& setup = {}) {
    // The options are changed before the environment is built, so that its construction already
    // sees them.
    if (setup) setup(config);
    env = std::make_unique<Environment>(&config, false);
    tm = env->get_term_manager();
    for (const char* n : {"p", "q", "r", "s"}) {
      atoms.push_back(tm->make_constant(env->declare_function(n, tm->bool_type)));
    }
  }
  const Term_* p() const { return atoms[0]; }
  const Term_* q() const { return atoms[1]; }
  const Term_* r() const { return atoms[2]; }
  const Term_* s() const { return atoms[3]; }
  const Term_* no(const Term_* t) const { return tm->make_not(t); }
  // Number of searches the engine has made. Comparing it before and after a call tells an answer
  // that was searched for from one given without a search.
  uint64_t checks() const { return env->get_dpll()->get_stats().checks; }
  // The engine's value for a term after a check. A negative proxy means that the term has no
  // variable in the engine; it is reported as undefined instead of being used to look up the
  // model.
  zelk::lbool value(const Term_* t) const {
    int v = env->get_dpll()->proxy_for_term(t);
    return v < 0 ? zelk::l_Undef : env->get_dpll()->get_model_value(v);
  }

  // Declared before env, because the environment is given this object's address: members are
  // destroyed in reverse order, so the configuration outlives it.
  Configuration config;
  std::unique_ptr<Environment> env;
  zelk::TermManager* tm;
  std::vector<const Term_*> atoms;
};

void shallow_mode(Configuration& c) { c.shallow_incrementality = true; }

// The level is pushed, filled and popped without a check in between, so its formula should leave
// no trace in the engine or in the polarity checker.
TEST(EnvironmentCheck, PopOfALevelThatNeverWentDownTouchesNoComponent) {
  EnvCheck e;
  e.env->push_backtrack_point();
  e.env->assert_formula(e.p());
  e.env->pop_backtrack_point();
  e.env->assert_formula(e.tm->make_or(e.no(e.p()), e.q()));
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_EQ(e.env->get_dpll()->num_backtrack_points(), 0);
  // In the formula that remains, p occurs just under a negation. Had the popped assertion of p
  // been recorded as well, the answer would be both polarities.
  EXPECT_EQ((*e.env->get_polarity_checker())(e.p()), zelk::POLARITY_NEGATIVE);
}

// A store that a handle holds, let go by the environment and installed
// again (as an optimiser restores its saved model after each improvement),
// is held once by the environment however often that happens: otherwise it
// outlives its last handle, tables and all, until the environment goes.
TEST(EnvironmentCheck, AStoreInstalledAgainIsHeldOnce) {
  EnvCheck e([](Configuration& c) { c.model_generation = true; });
  e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
  ASSERT_EQ(e.env->check(), 1);
  zelk::ModelStore* handle = e.env->build_model_store(false);
  // Each round lets the store go and installs the same one again. If every installation took a
  // further reference, three rounds would push the count beyond the two expected below.
  for (int i = 0; i < 3; ++i) {
    e.env->reset_model();
    e.env->install_model_store(handle);
  }
  e.env->reset_model();
  EXPECT_EQ(handle->refcount(), 2u);  // the handle's and the environment's
  // The store must still evaluate terms after the environment has reset its model. The disjunction
  // is asserted, so it is true whichever of the two atoms the model chose.
  const Term_* v = handle->get_value(e.tm->make_or(e.p(), e.q()));
  EXPECT_EQ(v, e.tm->true_term);
  // Gives up the handle's reference. Reading the count afterwards through the same pointer relies
  // on the environment still holding its own.
  zelk::ModelStore::release(handle);
  EXPECT_EQ(handle->refcount(), 1u);
}

// In shallow mode a level is a label and not a backtrack point of the engine. The test follows one
// level through a satisfiable check, a contradiction inside it and its removal.
TEST(EnvironmentCheck, ShallowLevelsAreLabelsThatPopsSatisfy) {
  EnvCheck e(shallow_mode);
  e.env->push_backtrack_point();
  e.env->assert_formula(e.p());
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_EQ(e.value(e.p()), zelk::l_True);
  ASSERT_EQ(e.env->get_shallow_labels().size(), 1u);
  EXPECT_EQ(e.env->get_shallow_labels()[0]->to_str(), ".btlabel1");
  // The engine itself never opens a backtrack point.
  EXPECT_EQ(e.env->get_dpll()->num_backtrack_points(), 0);
  e.env->assert_formula(e.no(e.p()));
  EXPECT_EQ(e.env->check(), 0);
  // Drops both p and its negation, which were asserted inside the level. The negation asserted
  // next stands alone on the outer level, so the check gives 1 with p false.
  e.env->pop_backtrack_point();
  e.env->assert_formula(e.no(e.p()));
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_EQ(e.value(e.p()), zelk::l_False);
  EXPECT_TRUE(e.env->get_shallow_labels().empty());
}

TEST(EnvironmentCheck, ShallowLabelsStayInTheirFormulas) {
  EnvCheck e(shallow_mode);
  e.env->assert_formula(e.q());
  EXPECT_EQ(e.env->check(), 1);
  e.env->push_backtrack_point();
  // Propagation turns the level's formula into the bare label: it must not
  // go on to replace the label by true.
  e.env->assert_formula(e.no(e.q()));
  // The outer q contradicts the level's formula, but just while the level is open. The 0 has to
  // hang on the label, so that the check after the pop gives 1 again.
  EXPECT_EQ(e.env->check(), 0);
  e.env->pop_backtrack_point();
  EXPECT_EQ(e.env->check(), 1);
}

// Runs the same steps with labels and with real backtrack points; both forms must give the same
// counts and the same number of searches.
TEST(EnvironmentCheck, AllSatBlocksItsLevelUntilThePop) {
  for (bool shallow : {false, true}) {
    SCOPED_TRACE(shallow ? "shallow" : "backtrack points");
    EnvCheck e([&](Configuration& c) { c.shallow_incrementality = shallow; });
    e.env->assert_formula(e.tm->make_or(e.r(), e.s()));
    e.env->push_backtrack_point();
    Counting hook;
    // Neither p nor q is constrained by r | s, so their 2 * 2 = 4 combinations are all models.
    EXPECT_EQ(e.env->allsat(hook, {e.p(), e.q()}), 4);
    EXPECT_EQ(hook.models, 4);
    uint64_t searched = e.checks();
    // The enumeration has blocked every combination of p and q on this level, so the answer is now
    // 0. The unchanged counter shows that this comes from the remembered result and not from a new
    // search.
    EXPECT_EQ(e.env->check(), 0);
    EXPECT_EQ(e.checks(), searched);
    e.env->pop_backtrack_point();
    // The pop takes the blocking clauses and the remembered 0 with it, so this check has to search
    // once more.
    EXPECT_EQ(e.env->check(), 1);
    EXPECT_EQ(e.checks(), searched + 1);
    // The models of the outer level were never blocked.
    Counting again;
    // Of the four assignments to r and s just the one with both false breaks r | s, which leaves
    // 3.
    EXPECT_EQ(e.env->allsat(again, {e.r(), e.s()}), 3);
  }
}

TEST(EnvironmentCheck, AllSatOverEveryAtomAndItsRefusals) {
  EnvCheck e;
  // Three atoms have 8 assignments, and the one with all of them false is excluded: 7 models. A
  // converter label counted as an atom would not be wanted in this enumeration.
  e.env->assert_formula(e.tm->make_or(e.p(), e.tm->make_or(e.q(), e.r())));
  e.env->push_backtrack_point();
  Counting hook;
  // No list: every Boolean atom of the clauses, Tseitin labels left out.
  EXPECT_EQ(e.env->allsat(hook, {}), 7);
  e.env->pop_backtrack_point();
  // The pop before this one closed the single open level, so there is nothing left to take back
  // and the call must refuse.
  EXPECT_THROW_TEXT(e.env->pop_backtrack_point(), Environment::error, "no backtrack points to pop");
  EXPECT_THROW_TEXT(e.env->allsat(hook, {e.tm->make_and(e.p(), e.q())}), Environment::error,
                    "allsat important symbols might only be Boolean constants");

  EnvCheck proofs([](Configuration& c) { c.proof_generation = true; });
  EXPECT_THROW_TEXT(proofs.env->allsat(hook, {}), Environment::error,
                    "allsat is not compatible with proof generation");
  // An engine without any variable has nothing to enumerate.
  EnvCheck empty;
  Counting none;
  // The special result -2 comes without a call of the hook, while the environment still records 1
  // as its last result, since no formula was asserted.
  EXPECT_EQ(empty.env->allsat(none, {}), -2);
  EXPECT_EQ(none.models, 0);
  EXPECT_EQ(empty.env->get_last_result(), 1);
}

TEST(EnvironmentCheck, AllSatRestoresWhatPreprocessingRemoved) {
  EnvCheck e([](Configuration& c) { c.preprocessor.free_input_propagation = true; });
  // p is replaced by q; r | s, with both free, by a fresh constant.
  e.env->assert_formula(e.tm->make_iff(e.p(), e.q()));
  e.env->assert_formula(e.tm->make_or(e.r(), e.s()));
  EXPECT_EQ(e.env->check(), 1);
  Counting hook;
  // The equivalence leaves 2 choices for p and q, and the disjunction 3 for r and s: 2 * 3 = 6.
  // Had the removed atoms been enumerated without their definitions, the four would count as
  // independent and give 16.
  EXPECT_EQ(e.env->allsat(hook, {e.p(), e.q(), e.r(), e.s()}), 6);
}

TEST(EnvironmentCheck, StoppedAllSatLeavesLaterChecksSound) {
  EnvCheck e;
  e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
  Counting stop;
  // The hook refuses to go on at the first model, which the environment reports as an exception
  // and not as a shorter count.
  stop.stop_at = 1;
  EXPECT_THROW_TEXT(e.env->allsat(stop, {e.p(), e.q()}), zelk::Exception,
                    "AllSat hook returned false, aborting");
  EXPECT_EQ(e.env->get_last_result(), -1);
  // One model is blocked now; the others are still there, and the
  // assumptions of a later check are all honoured.
  std::vector<TheoryLit> neither{TheoryLit(e.p(), true), TheoryLit(e.q(), true)};
  // The second argument of TheoryLit negates the atom, so this assumes p and q both false, against
  // p | q.
  EXPECT_EQ(e.env->check_with_assumptions(neither), 0);
  // p | q has three models; with one of them blocked two remain, so the answer is still 1.
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_TRUE(e.value(e.p()) == zelk::l_True || e.value(e.q()) == zelk::l_True);
}

// A formula that preprocessing turns into false settles its level without the engine. The answer
// must be tied to the depth where it arose, so that a pop can lift it.
TEST(EnvironmentCheck, AFormulaReducedToFalseAnswersAtOnceUntilItsPop) {
  EnvCheck e;
  e.env->assert_formula(e.p());
  e.env->push_backtrack_point();
  e.env->assert_formula(e.q());
  e.env->push_backtrack_point();
  // Top-level propagation made p true: this one is false.
  e.env->assert_formula(e.tm->make_and(e.r(), e.no(e.p())));
  EXPECT_EQ(e.env->check(), 0);
  // The false formula was asserted with two levels open, hence depth 2. The levels below it stay
  // consistent.
  EXPECT_EQ(e.env->get_unsat_depth(), 2);
  // Assumptions can only narrow the problem further, so they are answered from the same knowledge;
  // the search counter below is still 0.
  EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.q())}), 0);
  EXPECT_EQ(e.checks(), 0u);
  e.env->pop_backtrack_point();
  // The contradictory level is gone and p and q remain, so the engine is asked for the first time.
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_EQ(e.checks(), 1u);
}

// A 0 found under assumptions says nothing about the formulas alone. It must not be stored as the
// environment's own contradiction, or the plain check further down would answer 0 too.
TEST(EnvironmentCheck, AnswersUnderAssumptionsAreNotRemembered) {
  EnvCheck e;
  e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
  std::vector<TheoryLit> as{TheoryLit(e.p(), true), TheoryLit(e.r()), TheoryLit(e.q(), true)};
  EXPECT_EQ(e.env->check_with_assumptions(as), 0);
  // No depth is recorded, because p | q is satisfiable once the assumptions are dropped.
  EXPECT_EQ(e.env->get_unsat_depth(), -1);
  // The failed assumptions come back as they were given.
  std::vector<TheoryLit> failed(e.env->unsat_assumptions_begin(), e.env->unsat_assumptions_end());
  // r was assumed as well but plays no part in the contradiction with p | q, so just the negated p
  // and the negated q are reported.
  ASSERT_EQ(failed.size(), 2u);
  for (TheoryLit l : failed) EXPECT_TRUE(l == as[0] || l == as[2]);
  EXPECT_EQ(e.env->check(), 1);
  // The satisfiable check in between has cleared the failed assumptions of the earlier call.
  EXPECT_TRUE(e.env->unsat_assumptions_begin() == e.env->unsat_assumptions_end());

  // A compound term is refused, and so is the constant true in the next case, although it has no
  // structure of its own.
  EXPECT_THROW_TEXT(e.env->check_with_assumptions({TheoryLit(e.tm->make_or(e.p(), e.r()))}),
                    Environment::error, "assumptions can only be literals");
  EXPECT_THROW_TEXT(e.env->check_with_assumptions({TheoryLit(e.tm->true_term)}), Environment::error,
                    "assumptions can only be literals");
}

TEST(EnvironmentCheck, AssumedAtomsThatPropagationReplacedAreRestored) {
  for (bool free_inputs : {false, true}) {
    SCOPED_TRACE(free_inputs ? "free inputs" : "propagation only");
    EnvCheck e([&](Configuration& c) { c.preprocessor.free_input_propagation = free_inputs; });
    // p is replaced by q; r occurs once, a free input.
    e.env->assert_formula(e.tm->make_iff(e.p(), e.q()));
    e.env->assert_formula(e.tm->make_or(e.r(), e.s()));
    EXPECT_EQ(e.env->check(), 1);
    // Since p was replaced by q, the assumption on p has to be tied back to q; otherwise p true
    // and q false would wrongly pass as independent.
    EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.p()), TheoryLit(e.q(), true)}), 0);
    EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.r(), true), TheoryLit(e.s(), true)}), 0);
    // Satisfiable, but r false leaves s as the one way to fulfil r | s, so the model must show s
    // true even where the disjunction had been simplified away.
    EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.p()), TheoryLit(e.r(), true)}), 1);
    EXPECT_EQ(e.value(e.s()), zelk::l_True);
  }
}

TEST(EnvironmentCheck, AssumptionsAreRecordedWithThePolarityChecker) {
  EnvCheck e;
  e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
  EXPECT_EQ(e.env->check(), 1);
  zelk::PolarityChecker& checker = *e.env->get_polarity_checker();
  // The reference taken above is read again after later checks, so the following lines see
  // polarities being added to the same checker.
  EXPECT_EQ(checker(e.p()), zelk::POLARITY_POSITIVE);
  EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.p(), true)}), 1);
  // The formula contributes the positive occurrence and the assumption the negative one.
  EXPECT_EQ(checker(e.p()), zelk::POLARITY_BOTH);
  EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.r(), true)}), 1);
  // r occurs in no formula, so its polarity comes from the assumption alone.
  EXPECT_EQ(checker(e.r()), zelk::POLARITY_NEGATIVE);
}

TEST(EnvironmentCheck, RebuildsListEachOpenLabelOnce) {
  EnvCheck e(shallow_mode);
  e.env->push_backtrack_point();
  e.env->assert_formula(e.p());
  e.env->push_backtrack_point();
  e.env->assert_formula(e.no(e.q()));
  EXPECT_EQ(e.env->check(), 1);
  // Called without an interruption, to force a rebuild while two levels are open. The gc below
  // does so a second time; after each, the labels must be listed once and in order, so the size
  // stays 2.
  e.env->reset_after_interrupted();
  EXPECT_EQ(e.env->check(), 1);
  e.env->gc(zelk::hsh::HashSet<const Term_*>());
  EXPECT_EQ(e.env->check(), 1);
  ASSERT_EQ(e.env->get_shallow_labels().size(), 2u);
  EXPECT_EQ(e.env->get_shallow_labels()[0]->to_str(), ".btlabel1");
  EXPECT_EQ(e.env->get_shallow_labels()[1]->to_str(), ".btlabel2");
  // Removes the negation of q but keeps p on the first level. Asserting q is then consistent,
  // while the negation of p gives 0, which shows that the first level survived both rebuilds.
  e.env->pop_backtrack_point();
  e.env->assert_formula(e.q());
  EXPECT_EQ(e.env->check(), 1);
  e.env->assert_formula(e.no(e.p()));
  EXPECT_EQ(e.env->check(), 0);
  e.env->pop_backtrack_point();
  EXPECT_EQ(e.env->check(), 1);
  EXPECT_TRUE(e.env->get_shallow_labels().empty());
}

// The converter throws on the quantified formula in the middle of sending a level down. The
// formulas must then count as not sent, both when they go down conjoined and when proof generation
// has them go one by one.
TEST(EnvironmentCheck, AFormulaWhoseRoadFailedIsSentAgain) {
  for (bool conjoin : {true, false}) {
    SCOPED_TRACE(conjoin ? "conjoined" : "one by one");
    EnvCheck e([&](Configuration& c) { c.proof_generation = !conjoin; });
    const Term_* v = e.tm->make_named_variable("v", e.tm->bool_type);
    const Term_* quantified = e.tm->make_forall(v, e.tm->make_or(v, e.p()));
    e.env->assert_formula(e.q());
    e.env->push_backtrack_point();
    e.env->assert_formula(e.no(e.r()));
    e.env->assert_formula(e.tm->make_and(e.s(), quantified));
    // The second check must fail exactly like the first. If the failed formula were taken as
    // delivered, it would be skipped and the check would answer without it.
    for (int i = 0; i < 2; ++i) {
      EXPECT_THROW_TEXT(e.env->check(), zelk::CNFGenerator::error,
                        "The CNF conversion does not support quantifiers");
    }
    e.env->pop_backtrack_point();
    EXPECT_EQ(e.env->check(), 1);
    // q was asserted before the failure on the outer level. The 0 shows that it is still in force;
    // had it been lost with the failed level, the negation would be satisfiable.
    e.env->assert_formula(e.no(e.q()));
    EXPECT_EQ(e.env->check(), 0);
  }
}

TEST(EnvironmentCheck, TerminationMarksTheEnvironmentForARebuild) {
  // Without top-level propagation the whole formula reaches the converter,
  // which polls the test after each definition.
  EnvCheck e([](Configuration& c) { c.preprocessor.toplevel_propagation = false; });
  StopWhenArmed stop;
  e.env->set_termination_test(&stop);
  zelk::TermManager& tm = *e.tm;
  // Needs p and q together or r and s together. The next two formulas rule out each pair, so the
  // complete set is contradictory and a missing formula would show as 1.
  e.env->assert_formula(tm.make_or(tm.make_and(e.p(), e.q()), tm.make_and(e.r(), e.s())));
  e.env->assert_formula(tm.make_or(e.no(e.p()), e.no(e.q())));
  e.env->assert_formula(tm.make_or(e.no(e.r()), e.no(e.s())));
  // The three ways into the engine, each of which has to handle the interruption alike.
  std::function<void()> runs[] = {
      [&] { e.env->check(); },
      [&] { e.env->check_with_assumptions({TheoryLit(e.p())}); },
      [&] {
        Counting hook;
        e.env->allsat(hook, {e.p()});
      },
  };
  for (auto& run : runs) {
    stop.armed = true;
    EXPECT_THROW_TEXT(run(), zelk::TerminationTest::terminated, "stop");
    EXPECT_TRUE(e.env->is_interrupted());
    // An interrupted call leaves no answer behind, not even a partial one.
    EXPECT_EQ(e.env->get_last_result(), -1);
    stop.armed = false;
    // Rebuilt and sent down again in full: the formulas contradict.
    EXPECT_EQ(e.env->check(), 0);
    EXPECT_FALSE(e.env->is_interrupted());
    // Makes the environment send everything down again, so that the next entry meets the armed
    // test during conversion instead of finding the 0 just computed.
    e.env->reset_after_interrupted();
  }
}

TEST(EnvironmentCheck, AtomsOfATheoryWithoutASolverAreRefused) {
  EnvCheck e;
  const Term_* x = e.tm->make_constant(e.env->declare_function("x", e.tm->real_type));
  // No solver decides quantified atoms.
  const Term_* v = e.tm->make_named_variable("v", e.tm->real_type);
  const Term_* atom = e.tm->make_forall(v, e.tm->make_leq(v, x));
  // The message contains the printed atom, so the order of the arguments and the name of the bound
  // variable matter here.
  const std::string refusal = "no solver for this theory yet: (forall ((v Real)) (<= v x))";
  e.env->assert_formula(e.p());
  e.env->push_backtrack_point();
  e.env->assert_formula(e.tm->make_or(e.q(), atom));
  EXPECT_THROW_TEXT(e.env->check(), zelk::TheoryManager::error, refusal);
  EXPECT_THROW_TEXT(e.env->check_with_assumptions({TheoryLit(e.q(), true)}),
                    zelk::TheoryManager::error, refusal);
  Counting hook;
  EXPECT_THROW_TEXT(e.env->allsat(hook, {e.q()}), zelk::TheoryManager::error, refusal);
  // The refusal comes before the enumeration starts, so no model reaches the hook.
  EXPECT_EQ(hook.models, 0);
  // The refused atom belongs to the popped level; p alone is left and can be checked as usual.
  e.env->pop_backtrack_point();
  EXPECT_EQ(e.env->check(), 1);
  // Assumed, too.
  EXPECT_THROW_TEXT(e.env->check_with_assumptions({TheoryLit(atom, true)}),
                    zelk::TheoryManager::error, refusal);
}

TEST(EnvironmentCheck, DisabledSolverAnswersUnknownWithoutAReason) {
  EnvCheck e([](Configuration& c) { c.debug.solver_enabled = false; });
  e.env->assert_formula(e.p());
  Counting hook;
  EXPECT_EQ(e.env->check(), -1);
  EXPECT_EQ(e.env->check_with_assumptions({TheoryLit(e.p())}), -1);
  EXPECT_EQ(e.env->allsat(hook, {}), -1);
  EXPECT_EQ(e.env->get_unknown_reason(), "");
  // p alone is satisfiable, so the three answers of -1 come from the switched-off solver, and no
  // search has been counted.
  EXPECT_EQ(e.checks(), 0u);
}

// Both formulas can be satisfied with p true and, by making q and r true, with p false. The value
// found therefore depends on the preference.
TEST(EnvironmentCheck, PreferredBranchingTriesTheGivenValueFirst) {
  for (zelk::lbool value : {zelk::l_True, zelk::l_False}) {
    EnvCheck e;
    e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
    e.env->assert_formula(e.tm->make_or(e.p(), e.r()));
    e.env->add_preferred_for_branching(e.p(), value);
    EXPECT_EQ(e.env->check(), 1);
    EXPECT_EQ(e.value(e.p()), value);
    // A constant that propagation replaced comes back with its definition.
    e.env->assert_formula(e.s());
    EXPECT_EQ(e.env->check(), 1);
    e.env->add_preferred_for_branching(e.s(), zelk::l_False);
    EXPECT_EQ(e.env->check(), 1);
    // A preference just decides which value is tried first. s is asserted, so it stays true
    // although false was preferred.
    EXPECT_EQ(e.value(e.s()), zelk::l_True);
    e.env->clear_preferred_for_branching();
    EXPECT_THROW_TEXT(e.env->add_preferred_for_branching(e.no(e.p()), value), Environment::error,
                      "only Boolean constants can be set as preferred for branching");
  }
}

TEST(EnvironmentCheck, NewAtomsTakeTheirFirstPhaseFromThePolarityChecker) {
  EnvCheck e([](Configuration& c) {
    c.dpll.branching_initial_phase = 2;
    // Keeps the equivalence of r and s as clauses; propagation would replace one of the two and
    // change the counts below.
    c.preprocessor.toplevel_propagation = false;
  });
  e.env->assert_formula(e.tm->make_or(e.no(e.p()), e.q()));
  e.env->assert_formula(e.tm->make_iff(e.r(), e.s()));
  // Sends the formulas to the engine without searching, so the phases read below are still the
  // initial ones.
  e.env->do_assert_stack();
  zelk::DpllSolver& dpll = *e.env->get_dpll();
  // Saved phase 1 is false, 0 true.
  EXPECT_EQ(dpll.get_phase(dpll.proxy_for_term(e.p())), 1);
  EXPECT_EQ(dpll.get_phase(dpll.proxy_for_term(e.q())), 0);
  // The equivalence uses r both ways; with both polarities the phase is 0, as for a positive atom.
  EXPECT_EQ(dpll.get_phase(dpll.proxy_for_term(e.r())), 0);
  const zelk::DpllClauseSink& sink = *e.env->get_clause_sink();
  EXPECT_EQ(sink.num_variables(), 4u);
  // One clause from the implication of q by p and two from the equivalence, each with two
  // literals, which gives the 6 below. No label variable is needed for them.
  EXPECT_EQ(sink.num_clauses(), 3u);
  EXPECT_EQ(sink.num_literals(), 6u);
}

TEST(EnvironmentCheck, StatisticsInTheirOrder) {
  EnvCheck e;
  std::vector<std::string> keys;
  for (const auto& [key, value] : e.env->get_stats()) {
    keys.push_back(key);
    // The equality solver's own counters include the nodes of true and
    // false.
    if (key.rfind(":euf-egraph", 0) != 0) {
      EXPECT_EQ(value, "0") << key;
    }
  }
  const std::vector<std::string> expected = {":cnf-variables",
                                             ":cnf-literals",
                                             ":cnf-clauses",
                                             ":sat-checks",
                                             ":sat-restarts",
                                             ":sat-decisions",
                                             ":sat-random-decisions",
                                             ":sat-propagations",
                                             ":sat-theory-propagations",
                                             ":sat-watched-clauses-visited",
                                             ":sat-binary-watched-clauses-visited",
                                             ":sat-conflicts",
                                             ":sat-theory-conflicts",
                                             ":theory-necessary-interface-equalities",
                                             ":theory-extra-interface-equalities",
                                             ":euf-total-calls",
                                             ":euf-complete-calls",
                                             ":euf-conflicts",
                                             ":euf-implications",
                                             ":euf-explanations",
                                             ":euf-egraph-nodes-created",
                                             ":euf-egraph-nodes-deleted",
                                             ":euf-num-asserted-equalities",
                                             ":euf-num-asserted-inequalities",
                                             ":euf-num-merges",
                                             ":euf-num-merges-undone",
                                             ":euf-num-atoms-retold",
                                             ":la-total-calls",
                                             ":la-complete-calls",
                                             ":la-conflicts",
                                             ":la-implications",
                                             ":la-explanations",
                                             ":la-num-equalities-split",
                                             ":la-num-tableau-rows",
                                             ":la-num-tableau-variables",
                                             ":bv-total-calls",
                                             ":bv-complete-calls",
                                             ":bv-conflicts",
                                             ":bv-implications",
                                             ":bv-explanations",
                                             ":fp-total-calls",
                                             ":fp-complete-calls",
                                             ":fp-conflicts",
                                             ":fp-implications",
                                             ":fp-explanations",
                                             ":arr-total-calls",
                                             ":arr-complete-calls",
                                             ":arr-conflicts",
                                             ":arr-implications",
                                             ":arr-explanations",
                                             ":arr-write-lemmas-added",
                                             ":arr-row-lemmas-added",
                                             ":arr-ext-lemmas-added",
                                             ":arr-const-lemmas-added",
                                             ":na-total-calls",
                                             ":na-complete-calls",
                                             ":na-conflicts",
                                             ":na-implications",
                                             ":na-explanations",
                                             ":na-num_nonlinear_multiplications",
                                             ":na-num_axiom_checks",
                                             ":na-num_zero_lemmas",
                                             ":na-num_sign_lemmas",
                                             ":na-num_neutral_lemmas",
                                             ":na-num_proportionality_lemmas",
                                             ":na-num_bound_lemmas",
                                             ":na-num_tangent_lemmas",
                                             ":na-num_monotonicity_lemmas",
                                             ":na-num_sat_checks",
                                             ":na-max_numerator_bits",
                                             ":na-max_denominator_bits",
                                             ":na-axiom_check_time",
                                             ":na-sat_check_time"};
  // Compares the names and their order. The first 13 entries, for conversion and search, come
  // ahead of those of the theories, which the positions 13 and 14 below rely on.
  EXPECT_EQ(keys, expected);

  e.env->assert_formula(e.tm->make_or(e.p(), e.q()));
  EXPECT_EQ(e.env->check(), 1);
  Environment::stats raw = e.env->get_raw_stats();
  EXPECT_EQ(raw.cnf_clauses, 1u);
  EXPECT_EQ(raw.sat.checks, 1u);
  // Theory entries: the solver's name as it is, the statistic's name in
  // lower case with hyphens; entries without statistics are left out.
  raw.theory = {{"la", {{"Pivot Count", "12"}}}, {"", {{"X y", "3/4"}}}, {"euf", {}}};
  Environment::StatPairs pairs = Environment::get_stats(raw);
  // The 13 fixed entries plus one for each of the two solvers that have a statistic; the euf entry
  // is empty and adds nothing.
  ASSERT_EQ(pairs.size(), 13u + 2);
  EXPECT_EQ(pairs[13], (std::pair<std::string, std::string>{":la-pivot-count", "12"}));
  // The space becomes a hyphen and the capital a small letter, while the value is passed on as
  // text, fraction included.
  EXPECT_EQ(pairs[14], (std::pair<std::string, std::string>{":theory-x-y", "3/4"}));
  std::ostringstream out;
  // The prefix is put before each line, and name and value are separated by one space.
  Environment::print_stats({{":a", "1"}, {":b", "x"}}, out, "> ");
  EXPECT_EQ(out.str(), "> :a 1\n> :b x\n");
}

}  // namespace
