// Random searches through the EUF theory solver, driven as the theory manager
// drives it: atoms told as they get variables, decision levels, assumed
// literals, approximate and complete checks, implied literals assumed back,
// explanations asked during conflict analysis (latest first, at the
// conflict's level), backjumps. A peer theory derives equalities of integer
// terms from pairs of <= atoms. Every answer is checked against fresh
// engines: conflicts are sets of assigned literals that are inconsistent,
// implied literals follow from the assignment, explanations use literals
// assigned before the implication and imply it, the peer's copies of derived
// equalities explain themselves, lemmas are valid, and proofs chain.

#include <map>
#include <memory>
#include <random>
#include <set>

#include "euf_test_util.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"

namespace {

using zelk::EufSolverInterface;
using zelk::Term_;
using zelk::TheoryEq;
using zelk::TheoryLit;
using zelk::euf::EqProof;
using Lits = std::vector<TheoryLit>;
using Terms = std::vector<const Term_*>;

// `bool_args` allows applications over Boolean arguments and adds some to the vocabulary;
// `dyn_ack` is handed to the solver's configuration unchanged.
struct RunConfig {
  bool proofs;
  bool bool_args;
  int dyn_ack;
};

// The peer theory: x = y follows from x <= y and y <= x.
class RandomPeer : public zelk::TheorySolver {
 public:
  // An equality that carries its own reasons, so it can be explained without asking the peer. It
  // leaves the proof argument untouched.
  class PeerEq : public TheoryEq {
   public:
    PeerEq(const Term_* a, const Term_* b, Lits reasons) : TheoryEq(a, b), reasons_(reasons) {}
    bool explain(Lits& out, zelk::dpll::proof::TheoryProof**) override {
      out.insert(out.end(), reasons_.begin(), reasons_.end());
      return true;
    }
    TheoryEq* new_copy() const override { return new PeerEq(lhs, rhs, reasons_); }

   private:
    Lits reasons_;
  };

  using TheorySolver::TheorySolver;
  ~RandomPeer() override { clear(); }
  bool assume(TheoryEq* eq) override {
    // Stores a copy, because the equality passed in may live on the caller's stack, as the one in
    // peer_propagate() does. The copies belong to `received` until clear() destroys them.
    received.push_back(eq->new_copy());
    return true;
  }
  void clear() {
    for (TheoryEq* e : received) e->destroy();
    received.clear();
  }

  std::vector<TheoryEq*> received;
};

// Plays the part of the search. The trail lists the assigned literals in order, `assigned_` maps
// an atom to its trail position, and `level_start_` holds the trail size at which each level was
// opened; push() and backjump() have to keep the three in agreement.
class SolverRun : public euf_test::Vocabulary {
 public:
  SolverRun(unsigned seed, RunConfig rc) : rng_(seed), rc_(rc) {
    // Set before build_vocabulary(), which makes applications over Boolean arguments when they are
    // allowed.
    tm.bool_arguments_forbidden = !rc.bool_args;
    config_.proof_generation = rc.proofs;
    config_.theory.euf.dyn_ack = rc.dyn_ack;
    build_vocabulary();
    // Created after the configuration is filled in, so the solver sees the chosen proof and
    // `dyn_ack` settings from the start.
    solver_ = std::make_unique<EufSolverInterface>(&config_.theory.euf, &tm);
    propagator_.subscribe(solver_.get());
    propagator_.subscribe(&peer_);
    solver_->set_eq_propagator(&propagator_);
  }

  void run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      const std::size_t r = pick(100);
      // At level 0 a level is opened whatever was drawn. The other branches rely on it:
      // pick(level()) needs at least one level, and conflict() reads the start of the last one. At
      // 12 levels a draw below 20 makes a decision instead.
      if (level() == 0 || (r < 20 && level() < 12)) {
        solver_->new_decision_level();
        level_start_.push_back(trail_.size());
      } else if (r < 75) {
        decide();
      } else if (r < 85) {
        // The target lies between 0 and level() - 1, so at least one level is undone.
        backjump(pick(level()));
      } else if (r < 92) {
        check(false);
      } else {
        retract_some_lemmas();
      }
    }
  }

 private:
  // `implied` marks literals that came from the solver, which can be asked to explain them;
  // decisions cannot be explained.
  struct Assigned {
    TheoryLit lit;
    bool implied;
  };
  // Once both literals are assigned as given, the peer derives lhs = rhs.
  struct Rule {
    TheoryLit first;
    TheoryLit second;
    const Term_* lhs;
    const Term_* rhs;
  };

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  std::size_t level() const { return level_start_.size(); }

  void build_vocabulary() {
    Terms u;
    for (const char* n : {"u0", "u1", "u2", "u3"}) u.push_back(c(n));
    u.push_back(f(u[0]));
    u.push_back(f(u[1]));
    u.push_back(f(f(u[0])));
    u.push_back(g(u[0], u[1]));
    u.push_back(g(u[1], u[0]));
    u.push_back(g(u[2], u[3]));
    const Term_* q0 = b("q0");
    const Term_* q1 = b("q1");
    atoms_ = {q0, q1};
    if (rc_.bool_args) {
      // Applications over Boolean arguments: explanations may pass through
      // the classes of true and false.
      const zelk::Symbol* fb = tm.make_symbol("fb", tm.get_function_type({tm.bool_type}, U));
      const Term_* pu0 = p(u[0]);
      const Term_* e01 = eq(u[0], u[1]);
      for (const Term_* arg : {q0, q1, pu0, e01}) u.push_back(tm.make_term(fb, {arg}));
      atoms_.push_back(pu0);
      atoms_.push_back(e01);
    }
    for (int k = 0; k < 18; ++k) {
      // Pairs of the same term are dropped, so up to 18 equalities are added.
      const Term_* x = u[pick(u.size())];
      const Term_* y = u[pick(u.size())];
      if (x != y) atoms_.push_back(eq(x, y));
    }
    for (int k = 0; k < 5; ++k) atoms_.push_back(p(u[pick(u.size())]));

    Terms x;
    for (const char* n : {"x0", "x1", "x2"}) x.push_back(i(n));
    const Terms ints = {x[0], x[1], x[2], num(0), num(1), k(x[0]), k(x[1])};
    // The numbers index `ints`: {0, 4} gives x0 = 1, {2, 3} gives x2 = 0, and {5, 2} gives k(x0) =
    // x2.
    for (const auto& [m, n] : std::vector<std::pair<int, int>>{
             {0, 1}, {1, 2}, {0, 4}, {2, 3}, {5, 2}, {5, 6}, {1, 3}, {6, 4}}) {
      atoms_.push_back(eq(ints[m], ints[n]));
    }
    // The peer's rules and their <= atoms, which the solver is told but
    // never assumes.
    for (const auto& [m, n] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}) {
      const Term_* le = leq(x[m], x[n]);
      const Term_* ge = leq(x[n], x[m]);
      // Both literals are positive, so x[m] <= x[n] and x[n] <= x[m] must both be true before the
      // rule applies. One of them assigned false blocks it.
      rules_.push_back(Rule{TheoryLit(le), TheoryLit(ge), x[m], x[n]});
      atoms_.push_back(le);
      atoms_.push_back(ge);
    }
  }

  // ---- The oracle -------------------------------------------------------------
  // Whether the literals (with the peer's rules, and optionally a = b
  // denied) are inconsistent, in a fresh engine. A false <= atom also
  // separates its sides there, which holds in arithmetic.
  bool inconsistent(const Lits& lits, const Term_* a = nullptr, const Term_* b2 = nullptr) {
    // One engine, returned to its empty state after each question: a new
    // engine would first fault in its node pools.
    zelk::euf::Solver& e = oracle_;
    e.push_checkpoint();
    // Undoes the checkpoint on leaving the function, after the return value has been computed, so
    // the next question starts from an empty engine again.
    struct Back {
      zelk::euf::Solver& e;
      ~Back() { e.backtrack(1); }
    } back{e};
    // Literals are compared with their sign, so a rule is used when both its atoms occur here
    // positively.
    std::set<std::uintptr_t> have;
    for (TheoryLit l : lits) have.insert(l.word());
    for (TheoryLit l : lits) e.tell_atom(l.atom());
    for (const Rule& r : rules_) {
      if (have.count(r.first.word()) != 0 && have.count(r.second.word()) != 0) {
        e.tell_atom(r.lhs);
        e.tell_atom(r.rhs);
      }
    }
    if (a != nullptr) {
      e.tell_atom(a);
      e.tell_atom(b2);
    }
    for (TheoryLit l : lits) e.push_constraint(l.atom(), !l.sign());
    for (const Rule& r : rules_) {
      if (have.count(r.first.word()) != 0 && have.count(r.second.word()) != 0) {
        e.push_constraint(r.lhs, r.rhs, true);
      }
    }
    // Denying a = b turns the question round: an inconsistent answer then means that the literals
    // entail the equality.
    if (a != nullptr) e.push_constraint(a, b2, false);
    return !e.check();
  }

  Lits trail_literals(std::size_t upto) const {
    Lits out;
    for (std::size_t k = 0; k < upto; ++k) out.push_back(trail_[k].lit);
    return out;
  }

  // The trail position of a literal, or npos when it is not assigned so.
  std::size_t position(TheoryLit l) const {
    auto it = assigned_.find(l.atom());
    // An atom assigned with the opposite sign also gives npos. As that is the largest value, a
    // test such as position(l) < k fails for unassigned literals too.
    if (it == assigned_.end() || trail_[it->second].lit != l) return std::string::npos;
    return it->second;
  }

  std::string text(const Lits& lits) const {
    std::string out;
    for (TheoryLit l : lits) {
      if (l.sign()) out += "~";
      out += l.atom()->to_str();
      out += " ";
    }
    return out;
  }

  // Proofs may use as hypotheses the assigned literals that were passed to the solver, split by
  // sign, and the peer's equalities. `hypothesis` adds the atom of an implied literal when its
  // implication is checked.
  void check_proof(const EqProof* p, const Term_* hypothesis, const char* what,
                   bool exact_counts = true) {
    if (!rc_.proofs) return;
    euf_test::ProofChecker checker(tm, solver_->get_solver());
    checker.exact_counts = exact_counts;
    checker.allowed = received_atoms_;
    for (const Assigned& a : trail_) {
      // Skips assigned atoms the solver did not ask for; it was not given them, so its proof has
      // no ground to use them.
      if (!sent_.count(a.lit.atom())) continue;
      (a.lit.sign() ? checker.allowed_false : checker.allowed).insert(a.lit.atom());
    }
    if (hypothesis != nullptr) checker.allowed.insert(hypothesis);
    EXPECT_EQ(checker.check(p), "") << what;
  }

  // ---- The search -------------------------------------------------------------
  void tell(const Term_* atom) {
    // An atom is told once for the whole run. Backjumps do not clear the set, so the solver has to
    // remember its atoms across them.
    if (told_.count(atom) != 0) return;
    told_.insert(atom);
    // The second part of the result decides whether push() will pass assignments of this atom on
    // to the solver.
    if (solver_->tell_atom(atom).second) wanted_.insert(atom);
  }

  void push(TheoryLit lit, bool implied) {
    // The position is recorded before the trail grows, which makes it the index of the new
    // element.
    assigned_[lit.atom()] = trail_.size();
    trail_.push_back(Assigned{lit, implied});
    if (wanted_.count(lit.atom()) != 0) {
      sent_.insert(lit.atom());
      solver_->assume(lit);
    }
  }

  void decide() {
    std::vector<const Term_*> free;
    for (const Term_* a : atoms_) {
      if (assigned_.count(a) == 0) free.push_back(a);
    }
    if (free.empty()) return;
    const Term_* atom = free[pick(free.size())];
    // Must come before push(), which looks at `wanted_` to decide whether the solver gets the
    // literal.
    tell(atom);
    push(TheoryLit(atom, chance(40)), false);
    // Runs before the check, so an equality that the new literal completes already takes part in
    // it.
    peer_propagate();
    check(chance(80));
  }

  void peer_propagate() {
    for (std::size_t k = 0; k < rules_.size(); ++k) {
      const Rule& r = rules_[k];
      if (peer_sent_.count(k) != 0) continue;
      if (position(r.first) == std::string::npos || position(r.second) == std::string::npos) {
        continue;
      }
      // The trail size tells backjump() when the rule's literals may be gone. Sent at size 5, the
      // rule is forgotten when 4 literals are kept and can be sent again later; it stays sent when
      // 5 are kept.
      peer_sent_[k] = trail_.size();
      RandomPeer::PeerEq eq(r.lhs, r.rhs, {r.first, r.second});
      const Term_* atom = zelk::make_interface_equality(&tm, r.lhs, r.rhs);
      // The same equality as an atom, so that check_proof() accepts it as a hypothesis.
      received_atoms_.insert(atom);
      propagator_.propagate(&peer_, &eq);
    }
  }

  void check(bool approx) {
    // Implied literals are assumed back and can lead to further ones, so the check is repeated
    // until a round brings nothing new, at most 10 times.
    for (int rounds = 0; rounds < 10; ++rounds) {
      if (!solver_->check(approx)) {
        // conflict() jumps back itself, so nothing is left to do for the state that was checked.
        conflict();
        return;
      }
      check_peer_copies();
      take_lemmas();
      if (!drain_implied()) break;
    }
    // A model is built just after complete checks that met no conflict, and then in about a third
    // of the cases.
    if (!approx && chance(30)) check_model();
  }

  // Assigns the implied literals; true when any was new.
  bool drain_implied() {
    bool any = false;
    for (TheoryLit lit = solver_->get_next_implied(); !lit.is_undef();
         lit = solver_->get_next_implied()) {
      // Tested against the trail as it stands, including literals implied earlier in this loop:
      // the assignment plus the opposite literal must be inconsistent.
      Lits with = trail_literals(trail_.size());
      with.push_back(~lit);
      EXPECT_TRUE(inconsistent(with)) << "implied but not entailed: " << text({lit});
      // Atoms outside the vocabulary are checked for entailment but not assigned, as the search
      // does not decide on them.
      if (std::find(atoms_.begin(), atoms_.end(), lit.atom()) == atoms_.end()) continue;
      auto it = assigned_.find(lit.atom());
      if (it != assigned_.end()) {
        EXPECT_EQ(trail_[it->second].lit, lit) << "implied against the assignment";
        continue;
      }
      // The literal is not on the trail yet. This request is expected to be refused and to leave
      // the list as it was given.
      if (chance(20)) {
        Lits out = {lit};
        EXPECT_FALSE(solver_->get_explanation(lit, false, out));
        EXPECT_EQ(out, Lits{lit});
      }
      push(lit, true);
      any = true;
    }
    return any;
  }

  void conflict() {
    Lits lits;
    solver_->get_conflict(lits);
    ASSERT_FALSE(lits.empty());
    // The sign matters here: position() finds a literal only if it is assigned exactly as stated.
    for (TheoryLit l : lits) {
      EXPECT_NE(position(l), std::string::npos) << "conflict literal not assigned: " << text({l});
    }
    EXPECT_TRUE(inconsistent(lits)) << "conflict " << text(lits);
    if (rc_.proofs) {
      zelk::proof::Proof* p = solver_->get_conflict_proof();
      ASSERT_NE(p, nullptr);
      p->release();
      check_proof(dynamic_cast<const EqProof*>(p), nullptr, "conflict proof");
    }
    // Conflict analysis: implications of this level, the latest first.
    for (std::size_t k = trail_.size(); k-- > level_start_.back();) {
      // Visits this level from the end: with 9 literals on the trail and the level starting at 6,
      // it visits 8, 7 and 6. Decisions are passed over.
      if (trail_[k].implied && chance(70)) explain(k);
    }
    // Goes at least one level down, so the level that held the conflict is undone.
    backjump(pick(level()));
  }

  void explain(std::size_t k) {
    const TheoryLit lit = trail_[k].lit;
    Lits out;
    ASSERT_TRUE(solver_->get_explanation(lit, true, out));
    for (TheoryLit l : out) {
      EXPECT_LT(position(l), k) << "reason not assigned before " << text({lit}) << ": "
                                << text({l});
    }
    Lits with = out;
    // The reasons together with the opposite literal must be contradictory on their own, without
    // the rest of the trail.
    with.push_back(~lit);
    EXPECT_TRUE(inconsistent(with)) << "explanation " << text(out) << "of " << text({lit});
    if (rc_.proofs) {
      zelk::proof::Proof* p = solver_->get_implied_proof(lit);
      p->release();
      check_proof(dynamic_cast<const EqProof*>(p), lit.atom(), "implication proof");
    }
  }

  void backjump(std::size_t target) {
    solver_->cancel_until(static_cast<int>(target));
    if (target >= level()) return;
    // The literals of the first undone level start here. With level starts 0, 3, 7 and target 1,
    // the trail keeps 3 literals and one level remains.
    const std::size_t keep = level_start_[target];
    // Needs the trail at its old length, so it comes before the resize.
    for (std::size_t k = keep; k < trail_.size(); ++k) assigned_.erase(trail_[k].lit.atom());
    trail_.resize(keep);
    level_start_.resize(target);
    std::erase_if(peer_sent_, [&](const auto& e) { return e.second > keep; });
    // The copies may rest on literals that have just been removed, so they are dropped without
    // being examined.
    peer_.clear();
  }

  // The peer's copies of derived equalities explain themselves while their
  // sides stay in one class.
  void check_peer_copies() {
    for (TheoryEq* e : peer_.received) {
      if (!chance(30)) continue;
      Lits out;
      zelk::dpll::proof::TheoryProof* proof = nullptr;
      const bool ok = e->explain(out, rc_.proofs ? &proof : nullptr);
      EXPECT_TRUE(ok) << e->to_str();
      if (!ok) continue;
      for (TheoryLit l : out) {
        EXPECT_NE(position(l), std::string::npos)
            << "reason of " << e->to_str() << " not assigned: " << text({l});
      }
      bool implied;
      // Boolean sides are compared by assigning them opposite truth values in both ways, since the
      // equality holds exactly when neither way is consistent.
      if (zelk::TermManager::sort_of(e->lhs) == tm.bool_type) {
        // Equal truth values: neither may hold without the other.
        Lits one = out;
        one.push_back(TheoryLit(e->lhs));
        one.push_back(TheoryLit(e->rhs, true));
        Lits other = out;
        other.push_back(TheoryLit(e->lhs, true));
        other.push_back(TheoryLit(e->rhs));
        implied = inconsistent(one) && inconsistent(other);
      } else {
        implied = inconsistent(out, e->lhs, e->rhs);
      }
      EXPECT_TRUE(implied) << e->to_str() << " from " << text(out);
      if (proof != nullptr) {
        EXPECT_EQ(proof->solver(), solver_.get());
        // Steps may be shared with the solver's last conflict or
        // explanation.
        check_proof(dynamic_cast<const EqProof*>(proof->inner()), nullptr, "equality proof", false);
        proof->release();
      }
    }
    // Drops the copies that were passed over as well, so the next round sees new ones only.
    peer_.clear();
  }

  void take_lemmas() {
    while (solver_->has_lemmas()) {
      Lits lemma;
      const auto d = solver_->get_lemma(lemma);
      ASSERT_FALSE(lemma.empty());
      Lits negated;
      // A clause is valid when denying all its literals is inconsistent: for the lemma p or q, the
      // set ~p, ~q is tested.
      for (TheoryLit l : lemma) negated.push_back(~l);
      EXPECT_TRUE(inconsistent(negated)) << "lemma " << text(lemma);
      if (rc_.proofs) {
        zelk::proof::Proof* p = solver_->get_lemma_proof(d.handle);
        EXPECT_NE(dynamic_cast<zelk::euf::EqDynAck*>(p), nullptr);
        p->release();
      }
      // The handle is kept so that retract_some_lemmas() can give the lemma back later, possibly
      // after several backjumps.
      lemmas_.push_back(d.handle);
    }
  }

  void retract_some_lemmas() {
    for (std::size_t k = 0; k < lemmas_.size();) {
      if (chance(50)) {
        solver_->retract_lemma(lemmas_[k]);
        // Fills the gap with the last handle and leaves k where it is, so the moved handle gets
        // its own draw. The order of the handles does not matter.
        lemmas_[k] = lemmas_.back();
        lemmas_.pop_back();
      } else {
        ++k;
      }
    }
  }

  // Every class gets a member as value, a preferred one when it has one.
  void check_model() {
    zelk::hsh::HashSet<const Term_*> preferred;
    std::vector<const Term_*> reps;
    // Gives the starting points for the loops below, which walk through the members of each class.
    solver_->get_solver().get_all_representatives(reps);
    std::vector<const Term_*> all;
    for (const Term_* r : reps) {
      for (auto it = solver_->congruence_class_begin(r); it != solver_->congruence_class_end(r);
           ++it) {
        all.push_back(*it);
        // Marks about a tenth of the terms as preferred, so there can be classes with none, one or
        // several of them.
        if (chance(10)) preferred.insert(*it);
      }
    }
    solver_->build_model(preferred);
    for (const Term_* t : all) {
      const Term_* v = solver_->get_model_value(t);
      ASSERT_NE(v, nullptr) << t->to_str();
      EXPECT_EQ(solver_->equal_in_model(t, v), zelk::l_True) << t->to_str();
      const auto* members = solver_->get_model_congruence_class(t);
      ASSERT_NE(members, nullptr);
      bool has_preferred = false;
      for (const Term_* m : *members) has_preferred |= preferred.find(m) != preferred.end();
      // The test goes both ways: the value is a preferred term exactly when its class has one.
      EXPECT_EQ(preferred.find(v) != preferred.end(), has_preferred) << t->to_str();
      EXPECT_NE(std::find(members->begin(), members->end(), t), members->end());
    }
  }

  std::mt19937 rng_;
  RunConfig rc_;
  // The solver holds a pointer into this configuration and is registered with the propagator.
  // Members are destroyed in reverse order, so declaring both before `solver_` keeps them alive
  // until it is gone.
  zelk::Configuration config_;
  zelk::TheoryEqPropagator propagator_;
  RandomPeer peer_{&tm};
  std::unique_ptr<EufSolverInterface> solver_;
  // Separate from the solver's own engine, so questions put to it do not disturb the state under
  // test.
  zelk::euf::Solver oracle_{&tm};
  Terms atoms_;
  std::vector<Rule> rules_;
  // The next three sets are nested: an atom is sent if it is wanted, and wanted if it was told.
  // None of them shrinks on a backjump, so whether an atom is assigned now has to be read from the
  // trail.
  std::set<const Term_*> told_;
  std::set<const Term_*> wanted_;
  std::set<const Term_*> sent_;
  std::set<const Term_*> received_atoms_;
  std::vector<Assigned> trail_;
  std::map<const Term_*, std::size_t> assigned_;
  std::vector<std::size_t> level_start_;
  std::map<std::size_t, std::size_t> peer_sent_;  // rule -> trail size when sent
  std::vector<void*> lemmas_;
};

class SolverAgainstOracle : public ::testing::TestWithParam<RunConfig> {};

TEST_P(SolverAgainstOracle, RandomSearches) {
  // Stops at the first seed that fails, and the trace names it, so the same search can be run
  // again alone.
  for (unsigned seed = 1; seed <= 100 && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SolverRun run(seed, GetParam());
    run.run(500);
  }
}

// The chosen runs cover proofs and Boolean arguments in all four combinations, with different
// `dyn_ack` values spread over them.
INSTANTIATE_TEST_SUITE_P(Configs, SolverAgainstOracle,
                         ::testing::Values(RunConfig{false, false, 0}, RunConfig{true, false, 2},
                                           RunConfig{false, true, 1}, RunConfig{true, true, 2}),
                         [](const ::testing::TestParamInfo<RunConfig>& info) {
                           // Gives names such as "ProofsDynAck2" and "NoProofsBoolArgsDynAck1",
                           // which have to differ between the configurations.
                           return std::string(info.param.proofs ? "Proofs" : "NoProofs") +
                                  (info.param.bool_args ? "BoolArgs" : "") + "DynAck" +
                                  std::to_string(info.param.dyn_ack);
                         });

}  // namespace
