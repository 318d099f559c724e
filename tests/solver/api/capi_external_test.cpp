// The external SAT engine: a small DPLL engine written here behind the C
// record drives the engine's external-engine hook through the C callbacks
// and must answer as the engine's own search does; then the hook's and the
// callbacks' cases one by one, with a scripted theory behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/api/capi_external.hpp"
#include "solver/api/capi_internal.hpp"
#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllcallbackevent.hpp"
#include "solver/dpll/externaldpllenginehook.hpp"
#include "../dpll/scripted_theory.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"

namespace zelk {
namespace {

using dpll::Lit;
using dpll::mk_lit;
using dpll::neg;

// ------------------------------------------------------- a small engine

// Chronological DPLL with naive unit propagation, reporting every step
// through the callbacks and taking the hook's answers into account.
class MiniDpll {
 public:
  // rec must stay the first member: the callbacks receive only a pointer to it, and of() casts
  // that pointer back to the enclosing Record to reach self.
  struct Record {
    zelk_external_dpll_engine rec;
    MiniDpll* self;
  };

  // The record holds plain C function pointers, so each lambda captures nothing and finds its
  // engine through of(s). Return values follow the C interface: 0 is success for the calls that
  // only report a status.
  MiniDpll() {
    record_.self = this;
    zelk_external_dpll_engine& r = record_.rec;
    r.new_var = [](zelk_external_dpll_engine* s, int, int) { return of(s).do_new_var(); };
    // Accepted without effect, since do_solve may decide on any unassigned variable.
    r.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
    // The call is noted before the result is chosen, so a call made to fail by fail_set_frozen
    // still appears in frozen_calls.
    r.set_frozen = [](zelk_external_dpll_engine* s, int v, int f) {
      of(s).frozen_calls.emplace_back(v, f);
      return of(s).fail_set_frozen ? 1 : 0;
    };
    // The literals end at the first 0; the two integers after them are ignored. The clause is
    // stored before refuse_clauses is looked at, so a refused clause is in clauses too.
    r.add_clause = [](zelk_external_dpll_engine* s, int* lits, int, int) {
      std::vector<int> c;
      for (int* p = lits; *p != 0; ++p) c.push_back(*p);
      of(s).clauses.push_back(c);
      return of(s).refuse_clauses ? 1 : 0;
    };
    r.solve = [](zelk_external_dpll_engine* s, int* a, int** answer) {
      return of(s).do_solve(a, answer);
    };
    // Translates the stored 1, -1 or other value into the interface's 1 for true, 0 for false and
    // 2 for unknown. Variables count from 1, so v indexes model directly.
    r.model_value = [](zelk_external_dpll_engine* s, int v) {
      int m = of(s).model[static_cast<std::size_t>(v)];
      return m == 1 ? 1 : m == -1 ? 0 : 2;
    };
    // Only queues the literal. The hook calls this from inside a callback, while the search is in
    // the middle of a step; propagate() assigns it on its next pass.
    r.enqueue_assignment = [](zelk_external_dpll_engine* s, int lit) {
      of(s).implied.push_back(lit);
      return 0;
    };
    // Drops the clauses that mention variable v in either sign, as a popped backtrack point needs
    // for its own literal.
    r.remove_clauses_containing = [](zelk_external_dpll_engine* s, int v) {
      auto& cs = of(s).clauses;
      cs.erase(std::remove_if(cs.begin(), cs.end(),
                              [v](const std::vector<int>& c) {
                                for (int l : c)
                                  if (l == v || l == -v) return true;
                                return false;
                              }),
               cs.end());
      return 0;
    };
    r.reset = [](zelk_external_dpll_engine* s) {
      of(s).clauses.clear();
      return 0;
    };
    r.set_callback = [](zelk_external_dpll_engine* s, zelk_dpll_callback cb) {
      of(s).cb = cb;
      return 0;
    };
  }

  zelk_external_dpll_engine* record() { return &record_.rec; }

  int nvars = 0;
  std::vector<std::vector<int>> clauses;
  // Slot 0 is a filler, because 0 ends literal lists and cannot be a variable. do_new_var keeps
  // model and vals_ at nvars + 1 entries.
  std::vector<int> model{0};
  std::vector<int> last_assumptions;
  std::vector<std::pair<int, int>> frozen_calls;
  // Literals handed down by the hook and not yet assigned. They follow from the current trail, so
  // backtrack_to empties the queue.
  std::vector<int> implied;
  zelk_dpll_callback cb{nullptr};
  bool fail_set_frozen = false;
  bool refuse_clauses = false;
  int callbacks = 0;
  // Lets a test tell whether this engine was asked at all, or the environment answered without it.
  int solves = 0;

 private:
  static MiniDpll& of(zelk_external_dpll_engine* s) { return *reinterpret_cast<Record*>(s)->self; }

  // Numbers variables from 1: the first call returns 1 and leaves vals_ with two entries, the
  // filler and the new variable, unassigned.
  int do_new_var() {
    ++nvars;
    vals_.push_back(0);
    model.push_back(0);
    return nvars;
  }
  // The value of a literal: 1 true, -1 false, 0 unassigned. With variable 3 false, vals_[3] is -1,
  // so val(3) is -1 and val(-3) is 1.
  int val(int lit) const {
    int v = vals_[static_cast<std::size_t>(lit < 0 ? -lit : lit)];
    return lit < 0 ? -v : v;
  }
  // The literal must be unassigned: nothing here checks it, and a second assignment would put it
  // on the trail twice. Callers test val(lit) == 0 first or have just opened a level on an
  // unassigned variable.
  void assign(int lit) {
    vals_[static_cast<std::size_t>(lit < 0 ? -lit : lit)] = lit < 0 ? -1 : 1;
    trail_.push_back(lit);
    ++callbacks;
    EXPECT_EQ(zelk_dpll_callback_notify_assignment(cb, lit), 0);
  }
  // Must come before the decision is assigned. The stored start then excludes the decision, so
  // undoing the level undoes it too, and the hook's mirror places the literal on the new level and
  // not on the one below.
  void new_level(int decision, bool assumption) {
    levels_.push_back({static_cast<int>(trail_.size()), decision, assumption, false});
    ++callbacks;
    EXPECT_EQ(zelk_dpll_callback_notify_new_level(cb), 0);
  }
  // Keeps the first `level` levels and undoes the rest. With starts 2 and 5, backtrack_to(1)
  // shortens the trail to 5 literals and keeps level 1; backtrack_to(0) shortens it to 2, the
  // literals of level 0. When there is nothing to undo it returns without notifying the hook.
  void backtrack_to(std::size_t level) {
    if (levels_.size() <= level) return;
    std::size_t stop = static_cast<std::size_t>(levels_[level].start);
    while (trail_.size() > stop) {
      int l = trail_.back();
      vals_[static_cast<std::size_t>(l < 0 ? -l : l)] = 0;
      trail_.pop_back();
    }
    levels_.resize(level);
    implied.clear();
    ++callbacks;
    EXPECT_EQ(zelk_dpll_callback_notify_backtrack(cb, static_cast<int>(level)), 0);
  }
  // false on a conflict
  bool propagate() {
    // Repeats until a full pass over the queue and the clauses assigns nothing. One pass is not
    // enough, because a clause late in the list can make an earlier one unit.
    for (bool changed = true; changed;) {
      changed = false;
      std::vector<int> imp;
      // The queue is moved out before it is walked: assign() calls back into the hook, and a
      // literal queued meanwhile would otherwise grow the vector under iteration. It lands in
      // implied and is taken on the next pass, which the assignment has already requested.
      imp.swap(implied);
      for (int l : imp) {
        // The theory wants a literal that is already false, which is a conflict like a falsified
        // clause. A literal that is already true is skipped.
        if (val(l) == -1) return false;
        if (val(l) == 0) {
          assign(l);
          changed = true;
        }
      }
      for (const auto& c : clauses) {
        // Looks for a true literal, else counts the unassigned ones and keeps the last. For (1 -2
        // 3) with 1 false and 2 true, the count is 1 and 3 is assigned. A repeated literal counts
        // twice, so (3 3) is not unit here; deciding -3 falsifies it, and the flip then sets 3.
        int unassigned = 0, last = 0;
        bool sat = false;
        for (int l : c) {
          if (val(l) == 1) {
            sat = true;
            break;
          }
          if (val(l) == 0) {
            ++unassigned;
            last = l;
          }
        }
        if (sat) continue;
        // No literal is true or open: the clause is falsified. An empty clause ends here too, at
        // whatever level the search is.
        if (unassigned == 0) return false;
        if (unassigned == 1) {
          assign(last);
          changed = true;
        }
      }
    }
    return true;
  }
  // Flips the deepest decision that has not been flipped yet. After decisions -1 and -2, a
  // conflict replaces the second level by one deciding 2; the next conflict drops that level and
  // replaces the first by one deciding 1. Assumption levels lie below the decisions and are not
  // flipped, so running out of levels means the clauses and assumptions have no model. Returns
  // false then.
  bool resolve_conflict() {
    while (!levels_.empty()) {
      // A copy, not a reference: backtrack_to shrinks levels_ and would leave a reference to the
      // removed element dangling.
      Level top = levels_.back();
      backtrack_to(levels_.size() - 1);
      if (top.assumption || top.flipped) continue;
      new_level(-top.decision, false);
      // Marks both values of this variable as tried. Without the mark the next conflict would flip
      // it back and the search would not end.
      levels_.back().flipped = true;
      assign(-top.decision);
      return true;
    }
    return false;
  }
  // Returns 1 with model filled, or 0 when no model exists under the assumptions. Each round
  // propagates to a fixed point, lets the theory check, opens the next assumption, decides a
  // variable, and offers the full assignment to the hook. Anything that adds a literal or a clause
  // goes back to the top, so the theory sees only assignments that unit propagation has completed.
  int do_solve(int* a, int** answer) {
    // The answer is an empty list whatever the result. It is static because the caller reads it
    // after this function has returned.
    static int empty_answer[1] = {0};
    ++solves;
    *answer = empty_answer;
    last_assumptions.clear();
    for (int* p = a; *p != 0; ++p) last_assumptions.push_back(*p);
    // The previous search may have ended with levels open. They are undone here, with a
    // notification, so that the hook's mirror starts from level 0 as well. Literals on level 0
    // belong to no recorded level and stay.
    backtrack_to(0);
    for (;;) {
      if (!propagate()) {
        if (!resolve_conflict()) return 0;
        continue;
      }
      // The status decides what follows: 0 is a theory conflict, -1 asks for another propagation,
      // and other values let the search go on. The clause list in out is not read, since flipping
      // the last decision needs no conflict clause.
      int status = 2, *out = nullptr;
      EXPECT_EQ(zelk_dpll_callback_no_conflict_after_bcp(cb, &status, &out), 0);
      ++callbacks;
      if (status == 0) {
        if (!resolve_conflict()) return 0;
        continue;
      }
      // The hook has queued literals through enqueue_assignment; propagate() must take them before
      // anything is decided.
      if (status == -1) continue;
      // Assumption k gets level k + 1, so the number of open levels is the index of the next one.
      // An assumption that is already true still opens a level of its own, empty, to keep that
      // count right.
      if (levels_.size() < last_assumptions.size()) {
        int l = last_assumptions[levels_.size()];
        // The clauses and the earlier assumptions already force the opposite value, so no model
        // can satisfy all of the assumptions.
        if (val(l) == -1) return 0;
        new_level(l, true);
        if (val(l) == 0) assign(l);
        continue;
      }
      // The lowest unassigned variable is tried false first; 0 means that all of them have a
      // value.
      int pick = 0;
      for (int v = 1; v <= nvars && pick == 0; ++v)
        if (vals_[static_cast<std::size_t>(v)] == 0) pick = -v;
      if (pick != 0) {
        new_level(pick, false);
        assign(pick);
        continue;
      }
      // A full assignment is still only a candidate. Status 1 accepts it, 0 is a conflict, and
      // with another status the loop runs again, to pick up lemmas, new variables or literals the
      // hook has added.
      EXPECT_EQ(zelk_dpll_callback_model_found(cb, &status, &out), 0);
      ++callbacks;
      if (status == 1) {
        // Copied because the next solve or backtrack clears vals_, while the caller may ask for
        // model values long after this call.
        model = vals_;
        return 1;
      }
      if (status == 0 && !resolve_conflict()) return 0;
    }
  }

  // One open level: start is the trail length before its first literal, assumption marks a level
  // that must not be flipped, and flipped one whose other value has been tried.
  struct Level {
    int start;
    int decision;
    bool assumption;
    bool flipped;
  };
  Record record_;
  std::vector<int> vals_{0};
  std::vector<int> trail_;
  std::vector<Level> levels_;
};

// A hook over the small engine, connected through the C adaptor as the
// environment connects it.
struct HookRig {
  // The order of the members matters: the hook keeps pointers to the configuration and the
  // adaptor, and the adaptor to the engine's record. Declared last, the hook is destroyed first,
  // while all of them still exist.
  Configuration config;
  MiniDpll mini;
  CExternalDpllInterface adaptor;
  std::unique_ptr<ExternalDpllEngineHook> hook;
  HookRig() {
    // The adaptor gets its record before the hook gets the adaptor, so that calls the hook makes
    // through it reach the small engine.
    adaptor.set_record(mini.record());
    hook = std::make_unique<ExternalDpllEngineHook>(&config.dpll, nullptr);
    hook->set_dpll_engine_interface(&adaptor);
  }
  // Takes the clause by value, because add_clause_inplace works on the vector it is given and
  // callers go on using theirs.
  dpll::CRef add(std::vector<Lit> c) { return hook->add_clause_inplace(c); }
};

// An undefined value does not count as satisfying. For a negative literal the xor turns the
// variable's false into true.
bool model_satisfies(const DpllSolver& s, const std::vector<Lit>& c) {
  for (Lit l : c) {
    lbool v = s.get_model_value(dpll::var(l));
    if (!v.is_undef() && (v ^ dpll::sign(l)) == l_True) return true;
  }
  return false;
}

// Runs one random script on the hook over the small engine and on the engine's own search, and
// compares the answers. Satisfiable answers are also checked against the clauses of the open
// levels, since both sides could agree on a wrong one.
TEST(CapiExternalTest, SmallEngineAnswersAsTheEngineOnPushPopScripts) {
  std::mt19937 rng(31);
  int sat = 0, unsat = 0;
  for (int round = 0; round < 150; ++round) {
    HookRig rig;
    Configuration config;
    DpllSolver own(&config.dpll, nullptr);
    const int vars = 3 + static_cast<int>(rng() % 6);
    for (int v = 0; v < vars; ++v) {
      // Both sides must number the variables alike, because the same literals are given to both.
      ASSERT_EQ(rig.hook->new_var(), own.new_var());
    }
    std::vector<std::vector<std::vector<Lit>>> levels(1);
    for (int step = 0; step < 30; ++step) {
      // Draws 0 to 4 add a clause, 5 pushes, 6 pops, and the rest solve. A 5 with three points
      // already open pops instead, and a 6 with none open solves.
      int op = static_cast<int>(rng() % 10);
      if (op < 5) {
        std::vector<Lit> c;
        int len = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < len; ++k) {
          // Drawn in a statement of its own: the order in which function arguments are evaluated
          // is unspecified, and two draws inside one call could give other scripts under another
          // compiler.
          const bool sign = (rng() & 1) != 0;
          c.push_back(mk_lit(static_cast<int>(rng() % vars), sign));
        }
        levels.back().push_back(c);
        rig.add(c);
        std::vector<Lit> copy = c;
        own.add_clause_inplace(copy);
      } else if (op < 6 && levels.size() < 4) {
        levels.emplace_back();
        int a = rig.hook->push_backtrack_point();
        int b = own.push_backtrack_point();
        // The number returned is the variable that stands for the point. If the two sides differed
        // here, later variables would differ as well.
        ASSERT_EQ(a, b);
      } else if (op < 7 && levels.size() > 1) {
        levels.pop_back();
        rig.hook->pop_backtrack_point();
        own.pop_backtrack_point();
        // The hook keeps the variables of a popped point; the engine deletes
        // them and makes them anew, under the same numbers.
        while (own.num_vars() < rig.hook->num_vars()) own.new_var();
      } else {
        std::vector<Lit> assumptions;
        if (rng() % 2 == 0) {
          const bool sign = (rng() & 1) != 0;
          assumptions.push_back(mk_lit(static_cast<int>(rng() % vars), sign));
        }
        bool expected = own.solve(assumptions);
        bool got = rig.hook->solve(assumptions);
        ASSERT_EQ(got, expected) << "round " << round << " step " << step;
        if (!got) {
          ++unsat;
          continue;
        }
        ++sat;
        rig.hook->build_model();
        for (const auto& lv : levels)
          for (const auto& c : lv) ASSERT_TRUE(model_satisfies(*rig.hook, c));
        for (Lit a : assumptions) ASSERT_TRUE(model_satisfies(*rig.hook, {a}));
      }
    }
  }
  // Lower bounds on both answers, so that a change to the generator cannot quietly leave one of
  // them untested.
  EXPECT_GT(sat, 100);
  EXPECT_GT(unsat, 50);
}

// Variables count from 0 in the hook and from 1 in the engine. The points are variables 3 and 7,
// passed as 4 and 8, and the assumption "not variable 2" is passed as -3, after the points.
TEST(CapiExternalTest, SolvePassesPointsThenAssumptions) {
  HookRig rig;
  for (int v = 0; v < 3; ++v) rig.hook->new_var();
  EXPECT_EQ(rig.hook->push_backtrack_point(), 3);
  for (int v = 0; v < 3; ++v) rig.hook->new_var();
  EXPECT_EQ(rig.hook->push_backtrack_point(), 7);
  // Variable 2 is not frozen before: frozen during the call only.
  rig.hook->set_frozen(2, false);
  // Creating variables and points has made freezing calls of its own; only those of the solve are
  // to be compared.
  rig.mini.frozen_calls.clear();
  ASSERT_TRUE(rig.hook->solve(std::vector<Lit>{mk_lit(2, true)}));
  EXPECT_EQ(rig.mini.last_assumptions, (std::vector<int>{4, 8, -3}));
  EXPECT_EQ(rig.mini.frozen_calls, (std::vector<std::pair<int, int>>{{3, 1}, {3, 0}}));
  // No point, no assumption: the list holding only 0.
  HookRig bare;
  bare.hook->new_var();
  ASSERT_TRUE(bare.hook->solve());
  EXPECT_TRUE(bare.mini.last_assumptions.empty());
}

// A nonzero return from a C callback must surface as an Exception that names the callback.
TEST(CapiExternalTest, EngineFailuresBecomeSolverErrors) {
  HookRig rig;
  rig.mini.fail_set_frozen = true;
  try {
    rig.hook->new_var();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.get_msg(), "error reported by the external SAT solver on set_frozen");
  }
  HookRig refusing;
  refusing.hook->new_var();
  refusing.mini.refuse_clauses = true;
  try {
    refusing.add({mk_lit(0)});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.get_msg(), "error reported by the external SAT solver on add_clause");
  }
  // An engine that answers unknown.
  MiniDpll broken;
  // Uses the adaptor without a hook: turning -1 into an exception is the adaptor's own work.
  broken.record()->solve = [](zelk_external_dpll_engine*, int*, int**) { return -1; };
  CExternalDpllInterface adaptor;
  adaptor.set_record(broken.record());
  std::vector<int> a, answer;
  try {
    adaptor.solve(a, answer);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.get_msg(), "external SAT solver returned unknown");
  }
  // Proof generation cannot be combined with the hook.
  Configuration config;
  config.proof_generation = true;
  try {
    ExternalDpllEngineHook hook(&config.dpll, nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.get_msg(), "proof generation is not compatible with external SAT solvers");
  }
}

// ------------------------------------------------------ scripted theory

// Lemmas are permanent ghost clauses; the engine's backtracks are recorded.
class ScriptedTheory : public dpll_test::ScriptedTheoryBase {
 public:
  std::vector<std::vector<Lit>> lemmas;
  std::vector<int> cancels;
  // The level boolean_model_found asks to return to; -1 asks for none and leaves the model final.
  int model_level = -1;

  void new_decision_level() override {}
  void cancel_until(int level) override { cancels.push_back(level); }
  bool has_lemmas() override { return !lemmas.empty(); }
  // Hands out the lemmas first in, first out. Call it only after has_lemmas() has answered true,
  // since front() of an empty vector is undefined.
  unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
    out = lemmas.front();
    lemmas.erase(lemmas.begin());
    *ghost = true;
    *permanent = true;
    return 1;
  }
  void retract_lemma(unsigned) override {}
  int boolean_model_found() override { return model_level; }
};

struct TheoryRig : HookRig {
  ScriptedTheory theory;
  dpll::DpllCallbackEvents& events() { return *hook->callback_events(); }
  explicit TheoryRig(int vars) {
    // The variables exist before the theory is attached, and bools gets one entry for each of
    // them.
    for (int v = 0; v < vars; ++v) hook->new_var();
    theory.bools.assign(static_cast<std::size_t>(vars), false);
    hook->set_theory_manager(&theory);
  }
  // Level by level, as the engine reports them: each entry is a level's
  // literals, the first opened by a new level (level 0 has none).
  void trail(const std::vector<std::vector<int>>& levels) {
    // {{}, {3}, {-5, 2}} leaves level 0 empty, puts 3 on level 1, and -5 then 2 on level 2. The
    // integers are the engine's, so 3 is the hook's variable 2.
    for (std::size_t k = 0; k < levels.size(); ++k) {
      if (k > 0) events().inform_hook_of_new_level();
      for (int l : levels[k]) events().inform_hook_of_assignment(l);
    }
  }
};

TEST(CapiExternalTest, TheoryConflictThroughTheCallback) {
  TheoryRig rig(6);
  rig.trail({{}, {3}, {-5, 2}});
  rig.theory.in_conflict = true;
  rig.theory.conflict_set = {mk_lit(2), mk_lit(4, true)};  // 3 and -5 true together
  // 7 is none of the statuses the test expects, so the check below shows that the callback wrote
  // one.
  int status = 7, *out = nullptr;
  ASSERT_EQ(zelk_dpll_callback_no_conflict_after_bcp(rig.mini.cb, &status, &out), 0);
  EXPECT_EQ(status, 0);
  std::vector<int> list;
  // The result is a list of clauses, each ended by 0, with one more 0 after the last. Two zeros in
  // a row therefore mark the end.
  for (int* p = out;; ++p) {
    list.push_back(*p);
    if (list.size() >= 2 && list[list.size() - 1] == 0 && list[list.size() - 2] == 0) break;
  }
  // The negated conflict, latest first, its 0, and the closing 0.
  EXPECT_EQ(list, (std::vector<int>{5, -3, 0, 0}));
  EXPECT_FALSE(rig.hook->in_callback());
  // A null status pointer: -1 and no check.
  int checks = rig.theory.checks;
  // The unchanged count of checks below shows that the null pointers are refused before the theory
  // is reached.
  EXPECT_EQ(zelk_dpll_callback_model_found(rig.mini.cb, nullptr, &out), -1);
  EXPECT_EQ(zelk_dpll_callback_no_conflict_after_bcp(rig.mini.cb, &status, nullptr), -1);
  EXPECT_EQ(rig.theory.checks, checks);
  // Nothing to give: the single 0, and status 1.
  rig.theory.in_conflict = false;
  ASSERT_EQ(zelk_dpll_callback_model_found(rig.mini.cb, &status, &out), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out[0], 0);
}

// Inside a callback the theory may not be cancelled under its own feet, so backtracks are held
// back until unset_incallback and end in one cancel to the lowest level asked for, here 3.
// Integers 1 to 4 on levels 0 to 3 survive, 5 to 7 are undone, and 9 is assigned again on level 3.
TEST(CapiExternalTest, DeferredBacktracksEndInOneCancel) {
  TheoryRig rig(12);
  rig.trail({{1}, {2}, {3}, {4}, {5}, {6}, {7}});
  ASSERT_EQ(rig.hook->decision_level(), 6);
  rig.hook->set_incallback();
  rig.theory.cancels.clear();
  rig.events().inform_hook_of_backtrack(5);
  rig.events().inform_hook_of_assignment(-8);  // dropped with the next request
  rig.events().inform_hook_of_backtrack(3);
  rig.events().inform_hook_of_assignment(9);  // replayed after the cancel
  rig.events().inform_hook_of_backtrack(4);   // above the pending level: no effect
  // While the request is pending the mirror still shows the old level, and integer 9, variable 8,
  // has no value yet.
  EXPECT_EQ(rig.hook->decision_level(), 6);
  EXPECT_TRUE(rig.hook->value(8).is_undef());
  rig.hook->unset_incallback();
  EXPECT_EQ(rig.theory.cancels, std::vector<int>{3});
  EXPECT_EQ(rig.hook->decision_level(), 3);
  EXPECT_EQ(rig.hook->value_lit(mk_lit(8)), l_True);
  EXPECT_EQ(rig.hook->level(8), 3);
  EXPECT_TRUE(rig.hook->value(7).is_undef());
  EXPECT_TRUE(rig.hook->value(4).is_undef());
  // Outside a callback a backtrack is at once.
  rig.events().inform_hook_of_backtrack(1);
  EXPECT_EQ(rig.hook->decision_level(), 1);
}

// With four variables only 1 to 4 and their negations are literals, and 0 only ends lists. The
// mirror is at level 0, so backtracking to level 1 is refused as well. The accepted 2 shows that
// refusals leave the handle usable.
TEST(CapiExternalTest, CallbacksRefuseIntegersOutsideTheMirror) {
  TheoryRig rig(4);
  int* out = nullptr;
  EXPECT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, 0), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, 5), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, -5), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_backtrack(rig.mini.cb, 1), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_backtrack(rig.mini.cb, -1), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, 2), 0);
  // A literal never passed down has no reason.
  EXPECT_EQ(zelk_dpll_callback_ask_theory_reason(rig.mini.cb, 2, &out), -1);
  EXPECT_EQ(zelk_dpll_callback_ask_theory_reason(rig.mini.cb, 9, &out), -1);
  EXPECT_EQ(zelk_dpll_callback_notify_new_level(zelk_dpll_callback{nullptr}), -1);
}

TEST(CapiExternalTest, ImpliedLiteralsAndTheirReasons) {
  TheoryRig rig(6);
  rig.trail({{}, {2}});
  // The theory implies ~4 (integer -5) from 2 (variable 1).
  rig.theory.implied = {mk_lit(4, true)};
  rig.theory.explanations[mk_lit(4, true)] = {mk_lit(1)};
  int status = 0, *out = nullptr;
  ASSERT_EQ(zelk_dpll_callback_no_conflict_after_bcp(rig.mini.cb, &status, &out), 0);
  // -1 tells the engine to propagate again: a literal has been passed down through
  // enqueue_assignment.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(rig.mini.implied, std::vector<int>{-5});
  // The engine assigns it and asks for its reason.
  ASSERT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, -5), 0);
  ASSERT_EQ(zelk_dpll_callback_ask_theory_reason(rig.mini.cb, -5, &out), 0);
  std::vector<int> list;
  for (int* p = out; *p != 0; ++p) list.push_back(*p);
  // The reason is a clause: the implied literal first, then the explanation negated. Variable 1 is
  // integer 2, so it appears as -2.
  EXPECT_EQ(list, (std::vector<int>{-5, -2}));
  EXPECT_EQ(out[list.size() + 1], 0);
  // Once undone, the literal has no reason any more.
  ASSERT_EQ(zelk_dpll_callback_notify_backtrack(rig.mini.cb, 0), 0);
  ASSERT_EQ(zelk_dpll_callback_notify_assignment(rig.mini.cb, -5), 0);
  EXPECT_EQ(zelk_dpll_callback_ask_theory_reason(rig.mini.cb, -5, &out), -1);
}

TEST(CapiExternalTest, ModelFoundAnswers) {
  // Lemmas make the model not final; a backjump level or a new variable
  // too, with no backtrack by the hook.
  TheoryRig rig(3);
  rig.trail({{1, -2, 3}});
  std::vector<int> out;
  rig.theory.lemmas = {{mk_lit(0, true), mk_lit(1)}};
  std::size_t before = rig.mini.clauses.size();
  // 1 means the model is not final and the engine must search on; 2, further down, accepts it.
  EXPECT_EQ(rig.events().model_found(out), 1);
  ASSERT_EQ(rig.mini.clauses.size(), before + 1);
  EXPECT_EQ(rig.mini.clauses.back(), (std::vector<int>{2, -1}));
  rig.theory.model_level = 0;
  EXPECT_EQ(rig.events().model_found(out), 1);
  EXPECT_EQ(rig.hook->decision_level(), 0);
  EXPECT_FALSE(rig.hook->value(0).is_undef());
  rig.theory.model_level = -1;
  EXPECT_EQ(rig.events().model_found(out), 2);
  EXPECT_TRUE(out.empty());
  // The engine's model is written by hand to test the translation alone. After the filler come
  // true, false and a value that model_value reports as unknown.
  rig.mini.model = {0, 1, -1, 2};
  rig.hook->build_model();
  EXPECT_EQ(rig.hook->get_model_value(0), l_True);
  EXPECT_EQ(rig.hook->get_model_value(1), l_False);
  EXPECT_TRUE(rig.hook->get_model_value(2).is_undef());
}

TEST(CapiExternalTest, ClausesInsideACallbackResetTheEngineFirst) {
  // A conflicting clause added in a callback is preceded by prepare_for_clause_change;
  // outside one it is not.
  struct Counting : CExternalDpllInterface {
    int resets = 0;
    void prepare_for_clause_change() override { ++resets; }
  };
  Configuration config;
  MiniDpll mini;
  Counting adaptor;
  adaptor.set_record(mini.record());
  ExternalDpllEngineHook hook(&config.dpll, nullptr);
  hook.set_dpll_engine_interface(&adaptor);
  for (int v = 0; v < 3; ++v) hook.new_var();
  hook.callback_events()->inform_hook_of_new_level();
  hook.callback_events()->inform_hook_of_assignment(1);
  hook.callback_events()->inform_hook_of_assignment(2);
  // Integers 1 and 2 are both true, so this clause is falsified as it goes in.
  std::vector<Lit> c{mk_lit(0, true), mk_lit(1, true)};
  hook.add_clause_inplace(c);
  EXPECT_EQ(adaptor.resets, 0);
  hook.set_incallback();
  // Written out again, because add_clause_inplace may have changed the vector on the first call.
  c = {mk_lit(0, true), mk_lit(1, true)};
  hook.add_clause_inplace(c);
  EXPECT_EQ(adaptor.resets, 1);
  // A unit whose second literal fell at the current level: no reset.
  c = {mk_lit(2), mk_lit(1, true)};
  hook.add_clause_inplace(c);
  EXPECT_EQ(adaptor.resets, 1);
  hook.unset_incallback();
  // The backtrack point's literal goes in once.
  int b = hook.push_backtrack_point();
  c = {mk_lit(2), mk_lit(b, true)};
  hook.add_clause_inplace(c);
  // The hook adds the negated point to clauses made above it, and here the clause already holds
  // it. It must not appear twice: 3 for variable 2, then the point once.
  EXPECT_EQ(mini.clauses.back(), (std::vector<int>{3, -(b + 1)}));
}

// ---------------------------------------------------------- the C entry

TEST(CapiExternalTest, InstallingTheEngine) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  MiniDpll mini;
  EXPECT_EQ(zelk_set_external_dpll_engine(env, nullptr), -1);
  EXPECT_STREQ(zelk_last_error_message(env),
               "null record where an external SAT engine is required");
  EXPECT_EQ(zelk_set_external_dpll_engine(env, mini.record()), 0);
  zelk_push_backtrack_point(env);
  EXPECT_EQ(zelk_set_external_dpll_engine(env, mini.record()), -1);
  EXPECT_STREQ(zelk_last_error_message(env),
               "can't set external solver, assertion stack is not empty");
  zelk_pop_backtrack_point(env);
  zelk_term p = zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
  zelk_assert_formula(env, p);
  // The stack is empty again after the pop, but an asserted formula is enough to refuse the
  // installation.
  EXPECT_EQ(zelk_set_external_dpll_engine(env, mini.record()), -1);
  // A reset of the assertions resets the installed engine too.
  mini.clauses.push_back({1});
  zelk_reset_env(env);
  EXPECT_TRUE(mini.clauses.empty());
  zelk_destroy_env(env);
}

// ------------------------------------------- behind the environment

// Formulas over five Boolean constants, evaluated by the test.
using EnvFormula = capi_test::BoolFormula;

// Five constants give 32 assignments, few enough to evaluate all of them at each check.
constexpr int kEnvVars = 5;

EnvFormula random_env_formula(std::mt19937& rng, int depth) {
  return capi_test::random_bool_formula(rng, kEnvVars, depth,
                                        [](std::mt19937& r) { return static_cast<int>(r() % 10); });
}

// An environment made through lintova.h with the small engine installed.
struct EnvRig {
  MiniDpll mini;
  zelk_env env{};
  std::vector<zelk_term> consts;
  explicit EnvRig(const std::function<void(Configuration&)>& setup) {
    zelk_config cfg = zelk_create_config();
    // The settings are changed before the environment is made from the configuration, which is
    // destroyed right after.
    setup(*capi::config_record(cfg)->config);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    consts = capi_test::bool_constants(env, kEnvVars);
  }
  // The destructor's body runs before the members are destroyed, so mini is still there while the
  // environment that uses it goes away.
  ~EnvRig() { zelk_destroy_env(env); }
  Environment& environment() { return *capi::env_record(env)->environment; }
  zelk_term build(const EnvFormula& f) { return capi_test::build_bool_formula(env, consts, f); }
  // The engine's values of the constants; the small engine assigns every
  // variable.
  void model(unsigned& known, unsigned& value) {
    // Bit i of known is set when constant i has a value, and bit i of value holds that value.
    capi_test::engine_bool_values(env, consts, true, known, value);
  }
};

TEST(CapiExternalEnvTest, ScriptsThroughTheInterfaceAgreeWithBruteForce) {
  // Each configuration runs the same 60 seeded scripts, since the answers do not influence what is
  // drawn. The configurations differ in how much is simplified before the installed engine sees
  // the clauses.
  const std::vector<std::pair<const char*, std::function<void(Configuration&)>>> roads = {
      {"default", [](Configuration&) {}},
      {"no preprocessing",
       [](Configuration& c) {
         c.preprocessor.toplevel_propagation = false;
         c.preprocessor.simplification = 0;
       }},
      {"shallow labels", [](Configuration& c) { c.shallow_incrementality = true; }},
  };
  int sat = 0, unsat = 0, cores = 0;
  for (const auto& road : roads) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(std::string(road.first) + ", seed " + std::to_string(seed));
      EnvRig rig(road.second);
      ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), 0);
      std::mt19937 rng(seed);
      std::vector<std::vector<EnvFormula>> levels(1);
      int blocked = -1;  // depth of a remembered unsatisfiable answer
      // Models of the open levels' formulas where the literals (constant,
      // negated) hold.
      auto models = [&](const std::vector<std::pair<int, bool>>& as) {
        std::vector<unsigned> out;
        for (unsigned m = 0; m < (1u << kEnvVars); ++m) {
          bool ok = true;
          for (const auto& level : levels)
            for (const EnvFormula& f : level) ok = ok && f.eval(m);
          for (const auto& a : as) ok = ok && (((m >> a.first) & 1) != 0) != a.second;
          if (ok) out.push_back(m);
        }
        return out;
      };
      for (int step = 0; step < 40; ++step) {
        // Draws 0 to 3 assert, 4 and 5 push, 6 and 7 pop, 8 and 9 solve, and 10 and 11 solve under
        // one to three assumptions. Assumptions may repeat or contradict each other.
        int op = static_cast<int>(rng() % 12);
        if (op < 4) {
          EnvFormula f = random_env_formula(rng, 1 + static_cast<int>(rng() % 3));
          ASSERT_EQ(zelk_assert_formula(rig.env, rig.build(f)), 0);
          levels.back().push_back(f);
        } else if (op < 6) {
          ASSERT_EQ(zelk_push_backtrack_point(rig.env), 0);
          levels.emplace_back();
        } else if (op < 8) {
          if (levels.size() == 1) continue;
          ASSERT_EQ(zelk_pop_backtrack_point(rig.env), 0);
          levels.pop_back();
          // After an unsatisfiable answer at depth 2, a pop to depth 1 removes the level it was
          // found on, and the answer is forgotten. A pop from depth 3 to depth 2 keeps it.
          if (blocked > static_cast<int>(levels.size()) - 1) blocked = -1;
        } else {
          std::vector<std::pair<int, bool>> as;
          std::vector<zelk_term> terms;
          if (op >= 10) {
            int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) {
              as.emplace_back(static_cast<int>(rng() % kEnvVars), rng() % 2 == 0);
              zelk_term c = rig.consts[as.back().first];
              terms.push_back(as.back().second ? zelk_make_not(rig.env, c) : c);
            }
          }
          int solves_before = rig.mini.solves;
          zelk_result r = as.empty()
                              ? zelk_solve(rig.env)
                              : zelk_solve_with_assumptions(rig.env, terms.data(), terms.size());
          bool expect_sat = blocked == -1 && !models(as).empty();
          ASSERT_EQ(r, expect_sat ? ZELK_SAT : ZELK_UNSAT)
              << "step " << step << ": " << zelk_last_error_message(rig.env);
          if (r == ZELK_SAT) {
            ++sat;
            // The answer came from the installed engine, and its model
            // extends to a model of the formulas and the assumptions.
            EXPECT_EQ(rig.mini.solves, solves_before + 1);
            unsigned known, value;
            rig.model(known, value);
            bool extends = false;
            // Constants without a value may take either one. With known 00101 and value 00001,
            // some model must have constant 0 true and constant 2 false.
            for (unsigned m : models(as)) extends = extends || (m & known) == value;
            EXPECT_TRUE(extends) << "step " << step;
            continue;
          }
          ++unsat;
          // Only an answer without assumptions blocks the level; one under assumptions says
          // nothing about the formulas alone.
          if (as.empty() && blocked == -1) blocked = static_cast<int>(levels.size()) - 1;
          if (as.empty() || blocked != -1) continue;
          // The failed assumptions, as given, are enough for the
          // contradiction.
          size_t n = 0;
          zelk_term* failed = zelk_get_unsat_assumptions(rig.env, &n);
          ASSERT_NE(failed, nullptr);
          std::vector<std::pair<int, bool>> core;
          for (size_t i = 0; i < n; ++i) {
            bool given = false;
            for (std::size_t k = 0; k < as.size(); ++k) {
              // Compared by handle: the caller must get back the very terms it passed. A term
              // passed twice is added twice, which does not change what models() finds.
              if (failed[i].impl != terms[k].impl) continue;
              given = true;
              core.push_back(as[k]);
            }
            EXPECT_TRUE(given) << "step " << step;
          }
          // The reported assumptions must already contradict the open formulas. They need not be a
          // smallest such set.
          EXPECT_TRUE(models(core).empty()) << "step " << step;
          ++cores;
          // The array belongs to the caller, and zelk_free releases it.
          zelk_free(failed);
        }
      }
    }
  }
  EXPECT_GT(sat, 300);
  EXPECT_GT(unsat, 300);
  EXPECT_GT(cores, 50);
}

// Each block has its own environment, because an engine failure or a refused installation would
// affect the checks that follow.
TEST(CapiExternalEnvTest, EngineFailuresEndTheCallThatReachedThem) {
  // set_frozen refused: the check that sends the first variable fails.
  {
    EnvRig rig([](Configuration&) {});
    ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), 0);
    // Set only after the installation, so that the failure comes from the solve and not from
    // installing.
    rig.mini.fail_set_frozen = true;
    ASSERT_EQ(zelk_assert_formula(rig.env, zelk_make_or(rig.env, rig.consts[0], rig.consts[1])), 0);
    EXPECT_EQ(zelk_solve(rig.env), ZELK_UNKNOWN);
    EXPECT_STREQ(zelk_last_error_message(rig.env),
                 "error reported by the external SAT solver on set_frozen");
  }
  // solve answering -1.
  {
    EnvRig rig([](Configuration&) {});
    rig.mini.record()->solve = [](zelk_external_dpll_engine*, int*, int**) { return -1; };
    ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), 0);
    ASSERT_EQ(zelk_assert_formula(rig.env, rig.consts[0]), 0);
    EXPECT_EQ(zelk_solve(rig.env), ZELK_UNKNOWN);
    EXPECT_STREQ(zelk_last_error_message(rig.env), "external SAT solver returned unknown");
  }
  // With proofs asked for, the engine is refused and the environment goes
  // on with its own search.
  {
    EnvRig rig([](Configuration& c) { c.proof_generation = true; });
    EXPECT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), -1);
    EXPECT_STREQ(zelk_last_error_message(rig.env),
                 "proof generation is not compatible with external SAT solvers");
    EXPECT_EQ(rig.environment().get_external_solver(), nullptr);
    ASSERT_EQ(zelk_assert_formula(rig.env, rig.consts[0]), 0);
    EXPECT_EQ(zelk_solve(rig.env), ZELK_SAT);
    EXPECT_EQ(rig.mini.solves, 0);
  }
  // An engine refusing its callback handle at a later reset: the reset
  // fails, the environment stays usable on its own engine.
  {
    EnvRig rig([](Configuration&) {});
    ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), 0);
    // Replaced after the installation: the engine is used through the caller's record, so the next
    // call to set_callback, made by the reset, sees the new function.
    rig.mini.record()->set_callback = [](zelk_external_dpll_engine*, zelk_dpll_callback) {
      return 1;
    };
    EXPECT_EQ(zelk_reset_env(rig.env), -1);
    EXPECT_STREQ(zelk_last_error_message(rig.env),
                 "error reported by the external SAT solver on set_callback");
    ASSERT_EQ(zelk_assert_formula(rig.env, zelk_make_not(rig.env, rig.consts[2])), 0);
    EXPECT_EQ(zelk_solve(rig.env), ZELK_SAT);
    // The small engine was dropped when the reset failed, so the environment's own search gave the
    // answer above.
    EXPECT_EQ(rig.mini.solves, 0);
  }
}

TEST(CapiExternalEnvTest, ARefusedInstallationKeepsTheEngineBefore) {
  EnvRig rig([](Configuration&) {});
  MiniDpll second;
  ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, rig.mini.record()), 0);
  ASSERT_EQ(zelk_assert_formula(rig.env, rig.consts[0]), 0);
  // Refused because a formula is already asserted. The solve counts below show that the first
  // engine stays installed and the second is not used.
  EXPECT_EQ(zelk_set_external_dpll_engine(rig.env, second.record()), -1);
  EXPECT_EQ(zelk_solve(rig.env), ZELK_SAT);
  EXPECT_EQ(rig.mini.solves, 1);
  EXPECT_EQ(second.solves, 0);
  // Installed after a reset, the second engine searches.
  ASSERT_EQ(zelk_reset_env(rig.env), 0);
  ASSERT_EQ(zelk_set_external_dpll_engine(rig.env, second.record()), 0);
  ASSERT_EQ(zelk_assert_formula(rig.env, rig.consts[1]), 0);
  EXPECT_EQ(zelk_solve(rig.env), ZELK_SAT);
  EXPECT_EQ(second.solves, 1);
}

}  // namespace
}  // namespace zelk
