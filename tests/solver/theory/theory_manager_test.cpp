// The theory manager over a SAT engine, with the equality solver in its slot
// and a scripted solver standing in the arithmetic slot: per-variable slots,
// routing, conflicts in engine literals with their log line, lemma numbers,
// interface terms and their undo, interface equalities by policy and batch
// size, statistics, refusals and the finite-cardinality checker.
#include "solver/theory/theory_manager.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/cardinality_checker.hpp"
#include "solver/theory/tmanager_model_computer.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"

namespace {

using zelk::Configuration;
using zelk::DpllSolver;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::TheoryManager;
using zelk::TheorySolver;

// Stands in the arithmetic slot: owns integer terms and <= atoms, takes
// every atom it is told when `take_all`, answers scripted conflicts and
// lemmas, calls every pair of terms equal in its model, and counts
// notifications.
class ScriptedSolver : public TheorySolver {
 public:
  explicit ScriptedSolver(TermManager* tm) : TheorySolver(tm) {}
  const char* get_name() const override { return "la"; }
  // Counts each question before answering it, so a refused atom still shows in `told`. Both halves
  // of the answer follow `take_all`, which tests must set before the atom is created.
  std::pair<bool, bool> tell_atom(const Term_*) override {
    ++told;
    return {take_all, take_all};
  }
  void retract_atom(const Term_*) override {}
  // Records the literal before giving the scripted answer, so a test can tell a literal that
  // arrived and was refused from one that was not routed here.
  bool assume(TheoryLit l) override {
    assumed.push_back(l);
    return !fail_assume;
  }
  // Consistent exactly while no conflict is scripted. The conflict is copied out rather than
  // consumed, so it is reported again at the next check until the test clears it.
  bool check(bool) override { return conflict.empty(); }
  void get_conflict(std::vector<TheoryLit>& out) override {
    out.insert(out.end(), conflict.begin(), conflict.end());
  }
  bool has_lemmas() override { return !lemmas.empty(); }
  // Serves lemmas in the order they were queued and requires a non-empty queue, which `has_lemmas`
  // tells. The handle is a plain counter dressed as a pointer: the first lemma gets 1, and
  // `retract_lemma` casts it back to the number.
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override {
    out = lemmas.front();
    lemmas.erase(lemmas.begin());
    LemmaDesc d;
    d.handle = reinterpret_cast<void*>(++handles);
    return d;
  }
  void retract_lemma(void* h) override { retracted.push_back(reinterpret_cast<std::uintptr_t>(h)); }
  void build_abstract_model() override {}
  zelk::lbool equal_in_model(const Term_*, const Term_*) override { return zelk::l_True; }
  // Integer terms without arguments and `<=` atoms belong here. An application such as f(x) is
  // alien although its sort is integer, because its arity is not 0; that split is what makes x,
  // below f, a term shared with the equality solver.
  bool is_alien(const Term_* t) override {
    const TermManager& tm = *term_manager;
    if (TermManager::sort_of(t) == tm.int_type && t->get_arity() == 0) return false;
    return tm.get_tag(t->get_symbol()) != zelk::SymbolTag::LEQ;
  }
  void notify_interface_term(const Term_* t) override { notified.push_back(t); }
  void retract_interface_term(const Term_* t) override { retracted_terms.push_back(t); }
  // Null means that the test listed no value for the term.
  const Term_* get_model_value(const Term_* t) override {
    auto it = values.find(t);
    return it == values.end() ? nullptr : it->second;
  }
  void build_model() override { ++models_built; }
  int get_model_value_hint(const Term_*) override { return hint; }

  bool take_all = false;
  bool fail_assume = false;
  int told = 0;
  int models_built = 0;
  int hint = -1;
  // Incremented before use, so the first handle is 1 and no lemma carries a null handle.
  std::uintptr_t handles = 0;
  std::vector<TheoryLit> assumed;
  std::vector<TheoryLit> conflict;
  std::vector<std::vector<TheoryLit>> lemmas;
  std::vector<std::uintptr_t> retracted;
  std::vector<const Term_*> notified;
  std::vector<const Term_*> retracted_terms;
  std::map<const Term_*, const Term_*> values;
};

// A slot factory returns its solver to the manager, which leaves the test without a typed pointer.
// The factory drops it here and `make` picks it up right after building the manager; each new
// solver overwrites the last one.
ScriptedSolver* g_scripted = nullptr;

TheorySolver* make_scripted(Configuration::Theory*, TermManager* tm, DpllSolver*, TheoryManager&) {
  g_scripted = new ScriptedSolver(tm);
  return g_scripted;
}

TheorySolver* make_euf(Configuration::Theory* c, TermManager* tm, DpllSolver*, TheoryManager&) {
  return new zelk::EufSolverInterface(&c->euf, tm);
}

struct ManagerFixture : ::testing::Test {
  // The option is set before `make`, so the manager is constructed with model generation already
  // on.
  explicit ManagerFixture() {
    config.model_generation = true;
    make();
  }
  ~ManagerFixture() override { destroy(); }

  // Builds engine and manager from the current configuration. Tests that need other settings call
  // `destroy`, change `config`, then call `make` again; the terms, the logger and its text survive
  // that, while `dpll`, `manager` and `scripted` get new values.
  void make() {
    const TheoryManager::SlotFactory slots[TheoryManager::NUM_SLOTS] = {
        make_euf, make_scripted, nullptr, nullptr, nullptr, nullptr};
    dpll = new DpllSolver(&config.dpll, &tm);
    manager = new TheoryManager(&config.theory, &tm, dpll, slots);
    scripted = g_scripted;
    dpll->set_theory_manager(manager);
    logger.set_stream(log_text);
    logger.enable_all_sections(true);
    manager->set_logger(&logger);
  }
  // Order matters: the engine lets go of the manager before the manager is deleted, and the
  // manager goes before the engine it was built over. The pointers are left as they were, so a
  // second `destroy` without a `make` in between would delete twice.
  void destroy() {
    dpll->set_theory_manager(nullptr);
    delete manager;
    delete dpll;
  }

  // Two atoms of the equality solver that the scripted solver reports as
  // its conflict (the first true, the second false).
  std::vector<const Term_*> conflict_of_two_atoms() {
    // Has to precede `var_of` below, since an atom is offered to the solvers when its variable is
    // made.
    scripted->take_all = true;
    const zelk::Symbol* q = tm.make_symbol("q", tm.get_function_type({U}, tm.bool_type));
    std::vector<const Term_*> atoms;
    for (int i = 0; i < 2; ++i) {
      atoms.push_back(tm.make_term(q, {constant("d" + std::to_string(i), U)}));
      var_of(atoms.back());
    }
    scripted->conflict = {TheoryLit(atoms[0]), TheoryLit(atoms[1], true)};
    return atoms;
  }
  // One full round: check, collect the conflict, backtrack. The backtrack clears the manager's
  // conflict state, so the helper can be called repeatedly with the same script. A failed ASSERT
  // leaves just this helper, not the calling test.
  void report_conflict() {
    manager->check_approx();
    ASSERT_TRUE(manager->conflict());
    std::vector<zelk::dpll::Lit> out;
    manager->get_conflict(out);
    manager->cancel_until(0);
  }
  // A file that cannot be opened reads as the empty string.
  static std::string slurp(const std::filesystem::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A formula printer that writes only the formula's id.
  static void print_formula_id(std::ostream& out, const TermManager*, const Term_* f) {
    // The id is enough to identify a formula, because terms of equal structure are one object. The
    // "(check-sat)" line expected in a dump is added by the manager, not here.
    out << "formula " << f->get_id() << '\n';
  }

  const Term_* constant(const std::string& name, const zelk::Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  // Creating the variable is also what tells the atom to the attached manager, so tests call this
  // for its effect even where they drop the result.
  int var_of(const Term_* atom) {
    int v = -1;
    dpll->make_proxy(atom, v);
    return v;
  }

  Configuration config;
  TermManager tm;
  zelk::Logger logger;
  std::ostringstream log_text;
  DpllSolver* dpll = nullptr;
  TheoryManager* manager = nullptr;
  ScriptedSolver* scripted = nullptr;
  // Initialised from `tm`, so it must stay declared after it: members are built in declaration
  // order.
  const zelk::Type* U = tm.get_simple_type("U", false);
};

TEST_F(ManagerFixture, PerVariableSlotsGrowAndShrink) {
  const Term_* p = constant("p", tm.bool_type);
  // The same atom is told at several variables because just the variable number matters for the
  // size of the table.
  manager->tell_atom(p, 0);
  EXPECT_EQ(manager->num_var_slots(), 1u);
  manager->tell_atom(p, 5);
  EXPECT_EQ(manager->num_var_slots(), 6u);
  // Variable 5 needed six slots and got exactly six. Variable 6 is one past the end of those, and
  // the table doubles to 12 instead of growing to 7.
  manager->tell_atom(p, 6);
  EXPECT_EQ(manager->num_var_slots(), 12u);
  // Boolean constants and connectives are no theory atoms: nobody is asked.
  EXPECT_EQ(scripted->told, 0);
  EXPECT_TRUE(manager->bool_vars()[6]);
  // Retracting variable 3 cuts the table to slots 0 to 2, so the entries of the higher variables 5
  // and 6 go with it. Retraction therefore has to run from the newest variable back.
  manager->retract_atom(p, 3);
  EXPECT_EQ(manager->num_var_slots(), 3u);
}

TEST_F(ManagerFixture, ConflictsComeBackAsEngineLiteralsAndAreLogged) {
  logger.set_verbosity(1);
  scripted->take_all = true;
  const zelk::Symbol* q = tm.make_symbol("q", tm.get_function_type({U}, tm.bool_type));
  std::vector<const Term_*> atoms;
  for (int i = 0; i < 8; ++i) {
    const Term_* c = constant("c" + std::to_string(i), U);
    atoms.push_back(tm.make_term(q, {c}));
    // Variables are numbered from 0 in order of creation. Having atoms[i] at variable i is what
    // makes the literal numbers below predictable.
    ASSERT_EQ(var_of(atoms.back()), i);
  }
  // Bit s of the mask stands for slot s: 1 for slot 0 plus 2 for slot 1 gives 3.
  EXPECT_EQ(manager->atom_owner_bits(3), 3u);  // the equality solver and the scripted one
  scripted->conflict = {TheoryLit(atoms[3]), TheoryLit(atoms[7], true), TheoryLit(atoms[2])};
  manager->check_approx();
  ASSERT_TRUE(manager->conflict());
  EXPECT_EQ(manager->conflict_solver(), 1);
  std::vector<zelk::dpll::Lit> out;
  manager->get_conflict(out);
  // A literal is twice its variable, plus one when negated: variable 3 gives 6, variable 7 negated
  // gives 2 * 7 + 1 = 15, variable 2 gives 4. The solver's order is kept, and the log line shows
  // the same literals by variable, with ~ for negation.
  EXPECT_EQ(out, (std::vector<zelk::dpll::Lit>{6, 15, 4}));
  EXPECT_NE(log_text.str().find("TMANAGER - Conflict: 3 ~7 2 ..\n"), std::string::npos)
      << log_text.str();
  // Until a backtrack nothing more is assumed or checked.
  const std::size_t before = scripted->assumed.size();
  manager->do_assume(zelk::dpll::mk_lit(1), false);
  EXPECT_EQ(scripted->assumed.size(), before);
  manager->cancel_until(0);
  EXPECT_FALSE(manager->conflict());
  EXPECT_EQ(manager->solver_stats(1).conflicts, 1u);
  // The approximate check counts as a call but not as a complete one.
  EXPECT_EQ(manager->solver_stats(1).total_calls, 1u);
  EXPECT_EQ(manager->solver_stats(1).complete_calls, 0u);
  // The first owner in conflict stops the routing.
  scripted->conflict.clear();
  // Variable 4 is owned by both solvers. The equality solver in slot 0 accepts the literal, then
  // slot 1 refuses it, so the conflict is charged to slot 1 although no check was run.
  scripted->fail_assume = true;
  manager->do_assume(zelk::dpll::mk_lit(4), false);
  EXPECT_EQ(manager->conflict_solver(), 1);
}

TEST_F(ManagerFixture, LemmaDumpsGoThroughThePrinterAndNeverReplaceWhatIsInPlace) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running side by side out of each other's
  // directory. A leftover from an earlier process with the same id is removed first.
  const fs::path dir = fs::temp_directory_path() / ("tlemma_dumps_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  // Dump names are relative, so the working directory decides where they land.
  fs::current_path(dir);
  // Dumps are numbered from 1.
  std::ofstream(dir / "target") << "keep";
  // The first dump name is occupied by a link to an existing file. Opening it in the ordinary way
  // would follow the link and overwrite "keep" in the target, so this checks more than the plain
  // file at the second name does.
  fs::create_symlink(dir / "target", dir / "tlemma_1.smt2");
  std::ofstream(dir / "tlemma_2.smt2") << "old";

  // The manager exists already, so the switch has to take effect on a live manager.
  config.debug.dump_theory_lemmas = true;
  logger.set_verbosity(1);
  const std::vector<const Term_*> atoms = conflict_of_two_atoms();
  // Without a printer nothing is written, tried or numbered.
  report_conflict();
  // The three entries are the ones planted above: the target, the link and the old second dump.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  EXPECT_EQ(log_text.str().find("theory lemma dump"), std::string::npos) << log_text.str();
  manager->set_formula_printer(print_formula_id);
  // Rounds one and two meet the occupied names 1 and 2, log their failure and still use the number
  // up; round three writes number 3. Had the printerless round before taken a number, the dump
  // would be at 4.
  for (int round = 0; round < 3; ++round) report_conflict();
  EXPECT_EQ(slurp(dir / "target"), "keep");
  EXPECT_EQ(slurp(dir / "tlemma_2.smt2"), "old");
  // The conflict's conjunction, through the installed printer.
  const Term_* conj = tm.make_and(tm.make_and(tm.true_term, atoms[0]), tm.make_not(atoms[1]));
  EXPECT_EQ(slurp(dir / "tlemma_3.smt2"),
            "formula " + std::to_string(conj->get_id()) + "\n(check-sat)\n");
  EXPECT_NE(log_text.str().find("can't create theory lemma dump tlemma_1.smt2"), std::string::npos)
      << log_text.str();
  EXPECT_NE(log_text.str().find("can't create theory lemma dump tlemma_2.smt2"), std::string::npos);
  // The old working directory is restored before the temporary one is removed, since the process
  // would otherwise be left in a deleted directory.
  fs::current_path(previous);
  fs::remove_all(dir);
}

TEST_F(ManagerFixture, LemmaNumbersAreReusedLastReleasedFirst) {
  const Term_* a = constant("a", U);
  const Term_* b = constant("b", U);
  const Term_* eq = tm.make_equal(a, b);
  var_of(eq);
  std::vector<zelk::dpll::Lit> out;
  bool ghost = false, permanent = false;
  // Queues one lemma in the scripted solver and fetches it through the manager, returning the
  // manager's number for it. That number is separate from the solver's own handle.
  auto next = [&]() {
    scripted->lemmas.push_back({TheoryLit(eq), TheoryLit(eq, true)});
    EXPECT_TRUE(manager->has_lemmas());
    return manager->get_lemma(out, &ghost, &permanent);
  };
  EXPECT_EQ(next(), 1u);
  EXPECT_EQ(next(), 2u);
  // Lemma 1 also has handle 1 in the solver, which is what arrives there. From here on the two
  // part: the next lemma reuses number 1 with handle 3, and the one after gets number 3 with
  // handle 4, as number 2 is still in use.
  manager->retract_lemma(1);
  EXPECT_EQ(scripted->retracted, (std::vector<std::uintptr_t>{1}));
  EXPECT_EQ(next(), 1u);
  EXPECT_EQ(next(), 3u);
  EXPECT_FALSE(ghost);
  EXPECT_FALSE(permanent);
  // Four lemmas of two literals went through the same vector, so a size of 2 shows that each call
  // replaces its content rather than appending.
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(ManagerFixture, InterfaceTermsFromBothGroupsAndTheirUndo) {
  const Term_* x = constant("x", tm.int_type);
  const Term_* z = constant("z", tm.int_type);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  const Term_* fx = tm.make_term(f, {x});
  zelk::EufSolverInterface* euf = static_cast<zelk::EufSolverInterface*>(manager->solver(0));
  (void)euf;
  // Makes x known to the arithmetic slot. With one solver knowing it, x is not yet an interface
  // term.
  var_of(tm.make_leq(x, tm.make_number(3)));
  EXPECT_TRUE(manager->interface_terms().empty());
  const std::size_t frames = manager->tcomb_undo_size();
  // Puts x below f, where the equality solver sees it too, so x becomes shared. The equality also
  // relates z to the result of f.
  const Term_* eq = tm.make_equal(fx, z);
  const int v = var_of(eq);
  ASSERT_EQ(manager->interface_terms().size(), 1u);
  EXPECT_TRUE(manager->interface_terms().find(x) != manager->interface_terms().end());
  EXPECT_EQ(scripted->notified, (std::vector<const Term_*>{x}));
  auto pos = manager->arg_positions().find(x);
  ASSERT_TRUE(pos != manager->arg_positions().end());
  // The positions record where a term occurs: x is argument 0 of f, and z, being equated with
  // f(x), is filed under position -1, which stands for the result.
  EXPECT_TRUE(pos->second.find(TheoryManager::ArgPos(f, 0)) != pos->second.end());
  auto zpos = manager->arg_positions().find(z);
  ASSERT_TRUE(zpos != manager->arg_positions().end());
  EXPECT_TRUE(zpos->second.find(TheoryManager::ArgPos(f, -1)) != zpos->second.end());
  EXPECT_EQ(manager->extra_const_eqs().size(), 1u);
  // Retraction undoes exactly what the atom added.
  manager->retract_atom(eq, v);
  EXPECT_TRUE(manager->interface_terms().empty());
  EXPECT_EQ(scripted->retracted_terms, (std::vector<const Term_*>{x}));
  EXPECT_TRUE(manager->arg_positions().find(x) == manager->arg_positions().end());
  EXPECT_TRUE(manager->extra_const_eqs().empty());
  EXPECT_EQ(manager->tcomb_undo_size(), frames);
  auto owners = manager->term_owners().find(x);
  ASSERT_TRUE(owners != manager->term_owners().end());
  // x keeps its owner, bit 1 for slot 1, because the atom x <= 3 that introduced it was not
  // retracted.
  EXPECT_EQ(owners->second.mask, 2u);
}

// The array solver's window on the other theories: models built once per
// complete assignment, values and hints of reads from the solver owning
// the element sort, new terms made interface terms, default array values.
TEST_F(ManagerFixture, ModelComputerServesTheArraySolver) {
  zelk::TManagerModelComputer& mc = *manager->get_model_computer();
  // `compute` works once per `set_ready`: before it nothing is built, the first call after it
  // builds the models, and a repeated call returns false and builds nothing.
  EXPECT_FALSE(mc.compute());
  EXPECT_EQ(scripted->models_built, 0);
  mc.set_ready();
  EXPECT_TRUE(mc.compute());
  EXPECT_FALSE(mc.compute());
  EXPECT_EQ(scripted->models_built, 1);

  const zelk::Type* ints = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* a = constant("a", ints);
  const Term_* i = constant("i", tm.int_type);
  const Term_* read = tm.make_array_read(a, i);
  scripted->hint = 7;
  scripted->values[read] = tm.make_number(4);
  EXPECT_EQ(mc.get_hint(read), 7);
  // The scripted solver would answer 7 for any term, so -1 shows that the hint for a term that is
  // not a read does not come from it.
  EXPECT_EQ(mc.get_hint(i), -1);
  EXPECT_EQ(mc(read), tm.make_number(4));

  // A new integer term goes to the arithmetic slot once, and leaves with
  // the atom below whose frames it was added.
  const Term_* atom = tm.make_leq(i, tm.make_number(3));
  // The atom must come before k is notified: k is recorded in the undo frames on top at that
  // moment, which are this atom's. Retracting the atom then takes k out, although k does not occur
  // in it.
  const int v = var_of(atom);
  const Term_* k = constant("k", tm.int_type);
  mc.notify(k);
  mc.notify(k);
  EXPECT_EQ(scripted->notified, (std::vector<const Term_*>{k}));
  EXPECT_TRUE(manager->interface_terms().find(k) != manager->interface_terms().end());
  auto owners = manager->term_owners().find(k);
  ASSERT_TRUE(owners != manager->term_owners().end());
  EXPECT_EQ(owners->second.mask, 2u);
  manager->retract_atom(atom, v);
  EXPECT_TRUE(manager->interface_terms().find(k) == manager->interface_terms().end());
  EXPECT_TRUE(manager->term_owners().find(k) == manager->term_owners().end());
  EXPECT_EQ(std::count(scripted->retracted_terms.begin(), scripted->retracted_terms.end(), k), 1);

  // Default values, element sort by element sort.
  const zelk::Type* reals = tm.get_array_type(tm.int_type, tm.real_type);
  const zelk::Type* bv8 = tm.get_bv_type(8);
  // A declared sort has no numeral to serve as zero, so the default element is a constant named
  // after the sort. Making the same name here yields the same term, which lets the comparison
  // below be one of pointers.
  const Term_* u_zero = tm.make_constant(tm.make_symbol("@_arr_zero_" + U->to_str(), U));
  const struct {
    const zelk::Type* sort;
    const Term_* element;
  } cases[] = {
      {ints, tm.make_number(0)},
      {tm.get_array_type(tm.int_type, bv8), tm.make_bv_number(zelk::QNumber(0L), 8)},
      {tm.get_array_type(tm.int_type, reals), tm.make_array_const(reals, tm.make_number(0))},
      {tm.get_array_type(tm.int_type, U), u_zero},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mc.get_base_array_value(c.sort), tm.make_array_const(c.sort, c.element))
        << c.sort->to_str();
  }
  // Asking twice must give the same term, not a fresh constant each time.
  EXPECT_EQ(mc.get_base_array_value(tm.get_array_type(tm.int_type, U)),
            mc.get_base_array_value(tm.get_array_type(tm.int_type, U)));
}

// A read whose element sort no theory but equality handles is valued by
// the equality solver, and by nobody when that is off.
TEST_F(ManagerFixture, ModelComputerFallsBackToEqualityOrNothing) {
  // The manager is rebuilt because the equality slot is switched off for its construction.
  destroy();
  config.theory.euf.enabled = false;
  make();
  zelk::TManagerModelComputer& mc = *manager->get_model_computer();
  const Term_* a = constant("a", tm.get_array_type(tm.int_type, U));
  const Term_* read = tm.make_array_read(a, constant("i", tm.int_type));
  // A wrong route would show here: the element sort is U, so the arithmetic slot must not be
  // asked, and its hint of 5 must not come back.
  scripted->hint = 5;
  EXPECT_EQ(mc.get_hint(read), -1);
  EXPECT_EQ(mc(read), nullptr);
}

// Atoms sharing f(x): the second atom finds nothing new below it, and once
// both are gone the shared term is looked at afresh, so telling the second
// atom alone finds x again with its argument position.
TEST_F(ManagerFixture, SharedSubtermsAreFoundAgainAfterTheirAtomsLeave) {
  const Term_* x = constant("x", tm.int_type);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  const Term_* fx = tm.make_term(f, {x});
  var_of(tm.make_leq(x, tm.make_number(3)));
  const std::size_t frames = manager->tcomb_undo_size();
  const Term_* eq1 = tm.make_equal(fx, constant("z", tm.int_type));
  const Term_* eq2 = tm.make_equal(fx, constant("w", tm.int_type));
  const int v1 = var_of(eq1);
  const int v2 = var_of(eq2);
  auto holds_x = [&] {
    auto pos = manager->arg_positions().find(x);
    return manager->interface_terms().find(x) != manager->interface_terms().end() &&
           pos != manager->arg_positions().end() &&
           pos->second.find(TheoryManager::ArgPos(f, 0)) != pos->second.end();
  };
  EXPECT_TRUE(holds_x());
  EXPECT_EQ(scripted->notified, (std::vector<const Term_*>{x}));
  // x was added in the frames of eq1, the first atom to reach f(x), so retracting eq2 leaves it in
  // place. Retracting eq1 then removes it.
  manager->retract_atom(eq2, v2);
  EXPECT_TRUE(holds_x());
  manager->retract_atom(eq1, v1);
  EXPECT_TRUE(manager->interface_terms().empty());
  EXPECT_TRUE(manager->arg_positions().find(x) == manager->arg_positions().end());
  EXPECT_EQ(manager->tcomb_undo_size(), frames);
  // Told directly to the manager, at the variable number freed by eq1. If f(x) were still marked
  // as visited, the walk would stop there and x would not be found; the second notification of x
  // below confirms that it was.
  manager->tell_atom(eq2, v1);
  EXPECT_TRUE(holds_x());
  EXPECT_EQ(scripted->notified, (std::vector<const Term_*>{x, x}));
}

// Three interface terms x1, x2, x3 in one argument position of f, which the
// scripted solver calls equal and the equality solver does not.
struct InterfaceEqualities : ManagerFixture {
  // For each i, x_i <= 3 makes x_i known to the arithmetic slot and f(x_i) = z_i puts it below f,
  // which together make it an interface term.
  void setup_terms() {
    const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
    for (int i = 0; i < 3; ++i) {
      const Term_* x = constant("x" + std::to_string(i), tm.int_type);
      const Term_* z = constant("z" + std::to_string(i), tm.int_type);
      var_of(tm.make_leq(x, tm.make_number(3)));
      var_of(tm.make_equal(tm.make_term(f, {x}), z));
    }
    ASSERT_EQ(manager->interface_terms().size(), 3u);
  }
};

TEST_F(InterfaceEqualities, LazyEqualitiesByBatchAndPolicy) {
  setup_terms();
  const int vars = dpll->num_vars();
  bool added = false;
  EXPECT_EQ(manager->generate_interface_equalities(&added), -1);
  EXPECT_TRUE(added);
  // Three terms give the pairs (x0, x1), (x0, x2) and (x1, x2). The scripted solver calls each
  // pair equal and the equality solver has not merged them, so each gets an equality and a new
  // engine variable.
  EXPECT_EQ(manager->necessary_ie_count(), 3u);
  EXPECT_EQ(dpll->num_vars(), vars + 3);
  // The new atoms are exempt from detection and prefer true.
  EXPECT_EQ(manager->interface_eq_vars().size(), 3u);
  EXPECT_EQ(dpll->get_polarity(vars), zelk::l_True);
}

TEST_F(InterfaceEqualities, BatchSizeOneStopsAfterTheSecond) {
  destroy();
  config.theory.interface_eq_batch_size = 1;
  make();
  setup_terms();
  bool added = false;
  manager->generate_interface_equalities(&added);
  // The batch limit is passed rather than met: with a size of 1, two of the three possible
  // equalities are made before generation stops.
  EXPECT_EQ(manager->necessary_ie_count(), 2u);
}

TEST_F(InterfaceEqualities, PolicyThreeMakesNone) {
  destroy();
  config.theory.interface_eq_policy = 3;
  make();
  logger.set_verbosity(2);
  setup_terms();
  const int vars = dpll->num_vars();
  // Starts as true so that the check below proves the call clears it, rather than leaving it
  // untouched.
  bool added = true;
  EXPECT_EQ(manager->generate_interface_equalities(&added), -1);
  EXPECT_FALSE(added);
  EXPECT_EQ(dpll->num_vars(), vars);
  EXPECT_NE(log_text.str().find("TMANAGER - not generating interface equalities because policy is "
                                "OFF in the configuration\n"),
            std::string::npos);
}

TEST_F(ManagerFixture, StatisticsSections) {
  std::vector<TheoryManager::StatSection> s = manager->get_stats();
  // One unnamed section for the manager itself, then one for each filled slot in slot order. The
  // four empty slots get none.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].first, "");
  EXPECT_EQ(s[0].second[0],
            (std::pair<std::string, std::string>{"necessary interface equalities", "0"}));
  EXPECT_EQ(s[0].second[1],
            (std::pair<std::string, std::string>{"extra interface equalities", "0"}));
  EXPECT_EQ(s[1].first, "euf");
  EXPECT_EQ(s[2].first, "la");
  const char* keys[] = {"total calls", "complete calls", "conflicts", "implications",
                        "explanations"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s[2].second[i].first, keys[i]);
    EXPECT_EQ(s[2].second[i].second, "0");
  }
  EXPECT_EQ(manager->get_tsolver("la"), scripted);
  EXPECT_EQ(manager->get_tsolver("bv"), nullptr);
}

TEST(TheoryManagerSlots, AtomsOfEmptySlotsAreRefusedUntilRetracted) {
  Configuration config;
  TermManager tm;
  DpllSolver dpll(&config.dpll, &tm);
  // The table of every theory but floating point.
  TheoryManager::SlotFactory slots[TheoryManager::NUM_SLOTS];
  for (int s = 0; s < TheoryManager::NUM_SLOTS; ++s) slots[s] = TheoryManager::slot_factory(s);
  // With this entry null, atoms that need floating point find no solver.
  slots[TheoryManager::FP] = nullptr;
  TheoryManager manager(&config.theory, &tm, &dpll, slots);
  dpll.set_theory_manager(&manager);
  const zelk::Type* U = tm.get_simple_type("U", false);
  const Term_* a = tm.make_constant(tm.make_symbol("a", U));
  const Term_* b = tm.make_constant(tm.make_symbol("b", U));
  int v = -1;
  dpll.make_proxy(tm.make_equal(a, b), v);
  EXPECT_FALSE(manager.has_refused_atoms());
  EXPECT_NO_THROW(manager.check_refused_atoms());
  const zelk::Type* fp32 = tm.get_fp_type(8, 23);
  const Term_* i = tm.make_constant(tm.make_symbol("i", fp32));
  const zelk::Symbol* g = tm.make_symbol("g", tm.get_function_type({fp32}, U));
  // Opens a level around the refused atom, so that the pop below retracts it and with it the
  // refusal.
  dpll.push_backtrack_point();
  // The equality is between terms of sort U, which has a solver. What gets it refused is the
  // floating-point argument i below g. Making the proxy does not throw; the refusal is remembered
  // and raised by `check_refused_atoms`.
  dpll.make_proxy(tm.make_equal(tm.make_term(g, {i}), a), v);
  ASSERT_TRUE(manager.has_refused_atoms());
  try {
    manager.check_refused_atoms();
    FAIL();
  } catch (const TheoryManager::error& e) {
    EXPECT_STREQ(e.what(), "no solver for this theory yet: (= (g i) a)");
  }
  dpll.pop_backtrack_point();
  EXPECT_FALSE(manager.has_refused_atoms());
  // The manager was declared after the engine and is destroyed first, so the engine must drop its
  // pointer before the scope ends.
  dpll.set_theory_manager(nullptr);
}

// ---- Finite cardinality ---------------------------------------------------------

// Values every term it was given, and counts the questions.
class ValuingSolver : public TheorySolver {
 public:
  using TheorySolver::TheorySolver;
  const Term_* get_model_value(const Term_* t) override {
    // Counted before the lookup, so a question about an unlisted term counts as well.
    ++queries;
    auto it = values.find(t);
    return it == values.end() ? nullptr : it->second;
  }
  std::map<const Term_*, const Term_*> values;
  int queries = 0;
};

// The equality engine with a cardinality checker over a valuing solver.
struct CardinalityRig {
  // Each member is built over the one it points to, so the declaration order has to stay: terms,
  // then engine, then checker.
  TermManager tm;
  zelk::euf::Solver engine{&tm};
  zelk::CardinalityChecker checker{&engine};
  ValuingSolver values{&tm};
  CardinalityRig() { checker.add_theory_solver(&values); }
  // Tells the engine that the terms are pairwise distinct.
  void all_distinct(const std::vector<const Term_*>& ts) {
    // Visits each unordered pair once, n(n-1)/2 in total. The atom is told to the engine before it
    // is constrained to false.
    for (std::size_t i = 0; i < ts.size(); ++i) {
      for (std::size_t j = i + 1; j < ts.size(); ++j) {
        const Term_* e = zelk::make_interface_equality(&tm, ts[i], ts[j]);
        engine.tell_atom(e);
        engine.push_constraint(e, false);
      }
    }
  }
};

TEST(CardinalityChecker, ThreeDistinctOneBitClassesGetNumeralLemmasAgainAfterAPop) {
  CardinalityRig rig;
  const zelk::Type* bv1 = rig.tm.get_bv_type(1);
  std::vector<const Term_*> t;
  for (const char* name : {"t0", "t1", "t2"})
    t.push_back(rig.tm.make_constant(rig.tm.make_symbol(name, bv1)));
  const Term_* zero = rig.tm.make_bv_number(0, 1);
  const Term_* one = rig.tm.make_bv_number(1, 1);
  // t0 and t1 share the value 0 although they are held distinct, so equating the terms with their
  // values cannot succeed and the checker has to fall back to lemmas.
  rig.values.values = {{t[0], zero}, {t[1], zero}, {t[2], one}};
  auto run = [&]() {
    rig.engine.push_checkpoint();
    rig.all_distinct(t);
    // Equality reasoning alone finds no fault with three distinct one-bit terms; that the sort has
    // just two values is the checker's knowledge.
    ASSERT_TRUE(rig.engine.check());
    EXPECT_TRUE(rig.checker.check());
    // Sets of sets, so neither the order of the clauses nor that of their literals matters.
    // Polarity is dropped here, as just the atoms are collected.
    std::set<std::set<const Term_*>> clauses;
    while (rig.checker.has_lemmas()) {
      std::vector<TheoryLit> lits;
      const TheorySolver::LemmaDesc d = rig.checker.get_lemma(lits);
      EXPECT_EQ(d.flags, 3u | 8u | 32u);
      std::set<const Term_*> c;
      for (TheoryLit l : lits) c.insert(l.atom());
      clauses.insert(c);
    }
    std::set<std::set<const Term_*>> expected;
    // Each term must be one of the two numerals: t = 0 or t = 1, one clause per term, three in
    // total.
    for (const Term_* x : t)
      expected.insert({rig.tm.make_equal(x, zero), rig.tm.make_equal(x, one)});
    EXPECT_EQ(clauses, expected);
    // Instantiated once: a second check queues nothing.
    EXPECT_TRUE(!rig.checker.check() || !rig.checker.has_lemmas());
    // Takes back the disequalities pushed since the checkpoint, so the next run starts from the
    // same engine state.
    rig.engine.backtrack(1);
  };
  rig.checker.push_backtrack_point();
  run();
  // The pop forgets which terms were instantiated. Without that, the second run would queue
  // nothing and its expected clauses would not appear.
  rig.checker.pop_backtrack_point();
  rig.checker.push_backtrack_point();
  run();
  rig.checker.pop_backtrack_point();
}

TEST(CardinalityChecker, ASortWithoutNumeralsGetsThePairwiseClause) {
  CardinalityRig rig;
  const zelk::Type* rm = rig.tm.get_fprounding_type();
  std::vector<const Term_*> r;
  for (int i = 0; i < 6; ++i) {
    r.push_back(rig.tm.make_constant(rig.tm.make_symbol("r" + std::to_string(i), rm)));
    rig.values.values[r.back()] = rig.tm.make_fprounding_even();
  }
  rig.all_distinct(r);
  ASSERT_TRUE(rig.engine.check());
  EXPECT_TRUE(rig.checker.check());
  ASSERT_EQ(rig.checker.num_queued_lemmas(), 1u);
  std::vector<TheoryLit> lits;
  rig.checker.get_lemma(lits);
  // One clause saying that some two of the six terms are equal: 6 * 5 / 2 = 15 equalities.
  EXPECT_EQ(lits.size(), 15u);
}

// The manager builds the theories' model for the check only when the check
// says it reads it: it must then never ask a value without saying so.
TEST(CardinalityChecker, TheModelIsNeededExactlyWhenASortHasMoreClassesThanValues) {
  struct Row {
    const char* sort;
    int classes;
    bool needed;
  };
  // A floating-point format of 2 exponent and 2 fraction bits has 32 bit
  // patterns and 27 values: the six NaN patterns are one value.
  const Row rows[] = {{"bv1", 2, false},  {"bv1", 3, true},  {"bv2", 4, false}, {"bv2", 5, true},
                      {"rm", 4, false},   {"rm", 5, true},   {"fp", 27, false}, {"fp", 28, true},
                      {"int", 12, false}, {"bool", 3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sort) + " x" + std::to_string(row.classes));
    CardinalityRig rig;
    const zelk::Type* sort = std::string(row.sort) == "bv1"   ? rig.tm.get_bv_type(1)
                             : std::string(row.sort) == "bv2" ? rig.tm.get_bv_type(2)
                             : std::string(row.sort) == "rm"  ? rig.tm.get_fprounding_type()
                             : std::string(row.sort) == "fp"  ? rig.tm.get_fp_type(2, 2)
                             : std::string(row.sort) == "int" ? rig.tm.int_type
                                                              : rig.tm.bool_type;
    std::vector<const Term_*> t;
    for (int i = 0; i < row.classes; ++i) {
      t.push_back(rig.tm.make_constant(rig.tm.make_symbol("c" + std::to_string(i), sort)));
      rig.values.values[t.back()] = t.front();
    }
    // Boolean terms are told to the engine as atoms themselves rather than being made distinct
    // through equalities.
    if (sort == rig.tm.bool_type) {
      for (const Term_* x : t) rig.engine.tell_atom(x);
    } else {
      rig.all_distinct(t);
    }
    ASSERT_TRUE(rig.engine.check());
    // Asked before the check, and it must answer by counting classes: the query counter is still 0
    // afterwards.
    EXPECT_EQ(rig.checker.needs_model(), row.needed);
    EXPECT_EQ(rig.values.queries, 0);
    rig.checker.check();
    // Equality in both directions: values are read when the need was announced, and not read when
    // it was denied.
    EXPECT_EQ(rig.values.queries > 0, row.needed);
  }
}

// Terms only the equality solver knows (a declared function's arguments)
// have no value in any other solver: equating the others with their values
// leaves too many classes, so the fix fails and the sort gets its lemma.
TEST(CardinalityChecker, AFixThatLeavesTooManyClassesGivesTheLemma) {
  struct Row {
    const char* sort;
    int classes;
    int valued;  // the first ones, each with a mode of its own
    std::size_t literals;
  };
  // The literal counts are the pairs of classes: 6 * 5 / 2 = 15 and 28 * 27 / 2 = 378. In the
  // second row three terms get different modes, which merges none of them, so six classes remain
  // where the sort has room for four.
  const Row rows[] = {{"rm", 6, 0, 15}, {"rm", 6, 3, 15}, {"fp", 28, 0, 378}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sort) + " x" + std::to_string(row.classes));
    CardinalityRig rig;
    const bool rm = std::string(row.sort) == "rm";
    const zelk::Type* sort = rm ? rig.tm.get_fprounding_type() : rig.tm.get_fp_type(2, 2);
    const Term_* modes[] = {rig.tm.make_fprounding_even(), rig.tm.make_fprounding_zero(),
                            rig.tm.make_fprounding_plus_inf()};
    std::vector<const Term_*> t;
    for (int i = 0; i < row.classes; ++i) {
      t.push_back(rig.tm.make_constant(rig.tm.make_symbol("c" + std::to_string(i), sort)));
      if (i < row.valued) rig.values.values[t.back()] = modes[i];
    }
    rig.all_distinct(t);
    ASSERT_TRUE(rig.engine.check());
    EXPECT_TRUE(rig.checker.check());
    // The failed attempt must leave no equalities waiting for model building.
    EXPECT_FALSE(rig.checker.model_fix_pending());
    ASSERT_EQ(rig.checker.num_queued_lemmas(), 1u);
    std::vector<TheoryLit> lits;
    rig.checker.get_lemma(lits);
    EXPECT_EQ(lits.size(), row.literals);
    // The engine is as before the fix.
    for (int i = 1; i < row.classes; ++i) {
      // Had the trial equalities stayed in the engine, or been undone in part, some of these
      // classes could still be merged.
      EXPECT_NE(rig.engine.get_representative(t[0]), rig.engine.get_representative(t[i]));
    }
  }
}

TEST(CardinalityChecker, AConsistentFixIsKeptForModelBuilding) {
  CardinalityRig rig;
  const zelk::Type* bv1 = rig.tm.get_bv_type(1);
  std::vector<const Term_*> t;
  for (const char* name : {"u0", "u1", "u2"})
    t.push_back(rig.tm.make_constant(rig.tm.make_symbol(name, bv1)));
  // The terms are made known without any disequality between them, so nothing contradicts equating
  // them with their values.
  for (const Term_* x : t) rig.engine.tell_atom(x);
  rig.values.values = {{t[0], rig.tm.make_bv_number(0, 1)},
                       {t[1], rig.tm.make_bv_number(0, 1)},
                       {t[2], rig.tm.make_bv_number(1, 1)}};
  // False means that no lemma came out of it: u0 = 0, u1 = 0 and u2 = 1 fit together and reduce
  // three classes to two. These three equalities are kept as the pending fix.
  EXPECT_FALSE(rig.checker.check());
  EXPECT_TRUE(rig.checker.model_fix_pending());
  EXPECT_EQ(rig.checker.model_fix_equalities().size(), 3u);
  // Applies the kept equalities to the engine, which merges u0 and u1 through their common value
  // 0. `end_build_model` must follow: it separates them again and discards the fix.
  rig.checker.begin_build_model();
  EXPECT_EQ(rig.engine.get_representative(t[0]), rig.engine.get_representative(t[1]));
  rig.checker.end_build_model();
  EXPECT_NE(rig.engine.get_representative(t[0]), rig.engine.get_representative(t[1]));
  EXPECT_FALSE(rig.checker.model_fix_pending());
}

}  // namespace
