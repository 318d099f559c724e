// The optimising solver instance: a plain environment that also keeps the
// asserted objectives (searches made by its factory, kept by its stack) and
// the engines that optimise them. A check without objectives is the plain
// check; with objectives it runs the strategy "opt.priority" names over all
// of them. The engines reach the environment through OptContext.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/opt/bv_engines.hpp"
#include "solver/opt/engine.hpp"
#include "solver/opt/fp_engines.hpp"
#include "solver/opt/lemlift_engine.hpp"
#include "solver/opt/lex_engine.hpp"
#include "solver/opt/maxres_engine.hpp"
#include "solver/opt/pareto_engine.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/opt/opt_search_factory.hpp"
#include "solver/opt/pb_manager.hpp"

namespace zelk::opt {

class OptEnvironment : public Environment, public OptContext {
 public:
  OptEnvironment(const Configuration* config, bool trace_allowed);
  OptEnvironment(const Configuration* config, TermManager* term_manager, bool trace_allowed);
  ~OptEnvironment() override;

  void assert_formula(const Term_* formula) override;
  int check() override;
  // With objectives: optimises them with the assumptions holding, so that
  // their values and models after the check are those under the
  // assumptions; unsatisfiable, the failed assumptions are named as in a
  // plain check under assumptions.
  int check_with_assumptions(const std::vector<TheoryLit>& assumptions) override;
  // With objectives: the models at the optimum of the one objective (-1
  // when the optimisation stays undecided, 0 when it is unsatisfiable).
  int allsat(const AllSatModelFoundHook& hook, const std::vector<const Term_*>& important) override;
  void do_reset() override;
  void reset_after_interrupted() override;
  ModelStore* build_model_store(bool fresh) override;
  const Term_* opt_model_value(ModelStore* model, const Term_* t) override;
  void opt_release_model(ModelStore* model) override;

  OptSearch* make_minimize(const Term_* term, const std::string& id, bool is_signed);
  OptSearch* make_maximize(const Term_* term, const std::string& id, bool is_signed);
  OptSearch* make_minmax(const std::vector<const Term_*>& terms, const std::string& id,
                         bool is_signed);
  // Null for an empty list.
  OptSearch* make_maxmin(const std::vector<const Term_*>& terms, const std::string& id,
                         bool is_signed);
  void assert_optsearch(OptSearch* search);
  // Adds `formula` with `weight` to the weighted sum of the group `id`.
  void assert_soft_formula(const Term_* formula, const Term_* weight, const std::string& id);
  PBManager& pb_manager() { return *pb_; }
  void destroy_optsearch(OptSearch* search);
  void get_objectives(std::ostream& out) const;
  void load_objective_model(int index);
  void load_objective_model(OptSearch* search, bool force) override;
  OptSearch* const* optsearch_begin() const { return stack_.begin(); }
  OptSearch* const* optsearch_end() const { return stack_.end(); }
  std::size_t num_objectives() const { return stack_.searches().size(); }
  void push_obj_backtrack_point();
  void pop_obj_backtrack_point();
  void set_partial_model_handler(const OptModelFoundHook* hook);
  // Goes to the Pareto engine "opt.par.engine" names.
  void set_pareto_model_handler(const OptModelFoundHook* hook);
  // A Pareto walk keeps a backtrack point of its own open from one
  // incremental check to the next; this leaves it (the walk goes on, the
  // model stays) before anything that must see the caller's assertions
  // alone: their list, the number of backtrack points, other checks.
  void set_pareto_walks_aside();
  // Whether the incremental Pareto walk of the chosen engine has found a
  // point since it started.
  bool pareto_walk_has_points() const;
  // The backtrack points the caller opened, and what was asserted under
  // them: a Pareto walk's own point and the soft-formula manager's private
  // one (both always above the caller's, the walk's set aside first) are
  // the environment's business, not the caller's.
  std::size_t num_caller_backtrack_points();
  void get_caller_asserted_formulas(std::vector<const Term_*>& out);
  // Before a rebuild that keeps the assertion stack (a collection): the
  // Pareto walk's point and the soft-formula manager's private one leave
  // first, or the rebuilt stack would hold them as the caller's.
  void set_own_points_aside();
  // Leaves the soft-formula manager's private point when the caller changed
  // anything since the ties were made: what the caller recorded since goes
  // under it, and the model stays. Nothing else is touched, so that the
  // answer in place and its certificates last until a decision needs the
  // ties made again (or a pop takes back a level below them).
  void leave_stale_ties();
  // A collection leaves the environment as a recovery after an interrupted
  // check does: the objectives and the soft-formula groups stay, and every
  // term they hold (and the atoms a caller's MaxSAT engine knows by
  // number) is kept besides `keep` and the assertions.
  void gc(const hsh::HashSet<const Term_*>& keep);
  bool is_optimizing() const { return optimizing_; }
  // The caller's MaxSAT engine for "opt.maxsmt_engine" ext (not owned; null
  // removes it). Only on an empty assertion stack: the engine must see
  // every clause from the first; the components are rebuilt.
  void set_maxsat_interface(dpll::MaxSatInterface* maxsat);
  std::unique_ptr<DpllClauseSink> new_clause_sink() override;

  // Runs the strategy `priority` names ("opt.priority" when -1).
  int do_check_optimize(int priority = -1);
  int do_box_optimize(OptSearch** begin, OptSearch** end) { return box_->check(begin, end); }
  int do_ofpbs_optimize(OptSearch** position) { return ofpbs_->check(position); }
  int do_ofpbls_optimize(OptSearch** position) { return ofpbls_->check(position); }
  int do_obvbs_optimize(OptSearch** position) { return obvbs_->check(position); }
  int do_obvwa_optimize(OptSearch** position) { return obvwa_->check(position); }
  int do_lex_optimize(OptSearch** begin, OptSearch** end);
  // The Pareto engine "opt.par.engine" names (-1 for an unknown name).
  int do_par_optimize(OptSearch** begin, OptSearch** end);

  // ---- OptContext ---------------------------------------------------------
  Configuration* opt_config() override { return &get_config_record(); }
  DpllSolver* opt_dpll() override { return get_dpll(); }
  TermManager* opt_term_manager() override { return get_term_manager(); }
  Logger* opt_logger() override { return &get_logger(); }
  ToplevelPropagator* opt_toplevel_propagator() override { return get_toplevel_propagator(); }
  void opt_push_backtrack_point() override { push_backtrack_point(); }
  void opt_pop_backtrack_point() override { pop_backtrack_point(); }
  int opt_num_backtrack_points() const override {
    return static_cast<int>(num_backtrack_points());
  }
  int opt_check() override { return Environment::check(); }
  void opt_assert_formula(const Term_* f) override;
  void opt_add_preferred_for_branching(const Term_* label, bool value) override;
  void opt_prefer_for_branching(const Term_* atom) override;
  ModelStore* opt_installed_model() override { return get_model_store(); }
  void opt_install_model(ModelStore* model) override { install_model_store(model); }
  int opt_check_with_assumptions(const std::vector<TheoryLit>& assumptions) override {
    return Environment::check_with_assumptions(assumptions);
  }
  void opt_clear_preferred_for_branching() override { clear_preferred_for_branching(); }
  const TerminationTest* opt_termination_test() const override { return get_termination_test(); }
  std::vector<const Term_*> opt_unsat_core() override {
    return std::vector<const Term_*>(unsat_core_begin(), unsat_core_end());
  }
  ModelStore* opt_current_model() override;
  int opt_check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& search) override {
    return check_with_search(search);
  }
  int opt_lex_optimize(OptSearch** begin, OptSearch** end) override {
    return do_lex_optimize(begin, end);
  }
  void opt_note_unknown(const char* reason) override {
    if (unknown_note_.empty()) unknown_note_ = reason;
  }
  void opt_search_made(OptSearch* search) override { live_searches_.push_back(search); }
  // Objectives' definitions of internal cost constants go; a soft group's
  // definitions (its id's tie to the sum, the sum's circuits and labels)
  // go unless a caller's formula of the core reads the group's id.
  void drop_own_formulas(std::vector<const Term_*>& core) const override;
  void opt_search_gone(OptSearch* search) override;

 private:
  // Both constructors build the same engines, in listener order.
  void make_engines();
  // After a rebuild: the new top-level propagator must leave the
  // objectives alone, as the first one did.
  void protect_objectives();
  void notify(void (OptNotify::*event)());
  // The optimisation's answer; an unknown one takes the reason an engine
  // noted as the environment's.
  int answer_with_reason(int answer);
  // Ties the soft groups' ids to their sums (the manager's private point),
  // noting each tie as its group's definition; leaves stale ties first.
  void push_ties();
  // Leaves the manager's private point, keeping the model and what the
  // caller recorded above the point.
  void leave_ties();
  // The group id a tie (or a circuit's formula holding it) equates; null
  // for any other formula.
  const Term_* tied_group(const Term_* f) const;
  // Whether `f` is the definition of an objective's internal cost.
  bool is_cost_definition(const Term_* f) const;
  // Before a check: the Pareto walk of its assumption list (none for a
  // plain check) goes on, any other is put by.
  void select_pareto_walks(const std::vector<TheoryLit>* assumptions);
  // Pops back to `depth`, the model staying the environment's.
  void pop_keeping_model(std::size_t depth);
  // The plain check (under `assumptions` when given) that gives an unsat
  // answer its certificates: on the caller's formulas alone when they
  // refute, so that the answer sits at the caller's level and outlives the
  // soft-formula ties' private point; with the ties when the caller's
  // formulas read a group's id.
  int certify_unsat(const std::vector<TheoryLit>* assumptions);

  OptSearchStack stack_;
  OptSearchFactory factory_;
  bool optimizing_ = false;
  // Cleared while recovering from an interruption: the objectives survive.
  bool reset_objectives_ = true;
  // While a collection rebuilds the components.
  bool collecting_ = false;
  std::unique_ptr<BoxEngine> box_;
  std::unique_ptr<MaxResEngine> maxres_;
  std::unique_ptr<LemLiftEngine> lemlift_;
  std::unique_ptr<OFPBSEngine> ofpbs_;
  std::unique_ptr<OFPBLSEngine> ofpbls_;
  std::unique_ptr<OBVBSEngine> obvbs_;
  std::unique_ptr<OBVWAEngine> obvwa_;
  std::unique_ptr<UniLexEngine> unilex_;
  std::unique_ptr<IteLexEngine> itelex_;
  std::unique_ptr<ParetoGiaEngine> pargia_;
  std::unique_ptr<ParetoLexEngine> parlex_;
  std::unique_ptr<PBManager> pb_;
  // Every engine and manager told of the environment's events, in order.
  std::vector<OptNotify*> listeners_;
  // Every search made over this environment and not yet deleted, in the
  // order made.
  std::vector<OptSearch*> live_searches_;
  // The reason of the first engine that gave up in the running check.
  std::string unknown_note_;
  // Formulas the soft-formula manager asserted, with their group's id: not
  // the caller's, in the list of assertions or in a core.
  hsh::HashMap<const Term_*, const Term_*> soft_definitions_;
  // With "interpolation" on: the interpolation group every definition of a
  // soft group goes to (the one current at its first soft formula), so
  // that the constants of its sum belong to one side of any split.
  hsh::HashMap<const Term_*, int> soft_homes_;
  // While the manager ties the ids to their sums.
  bool tying_ = false;
  // The private point stays open while the caller only records (asserts,
  // opens and closes backtrack points, adds soft formulas): leaving it
  // would take the answer in place and its certificates with it. Set from
  // the first such call, with the stack position of the first record above
  // the point and the number of the caller's points recorded there.
  bool ties_stale_ = false;
  std::size_t pending_from_ = 0;
  std::size_t pending_markers_ = 0;
  // While the manager asserts: the formulas it asserted so far.
  bool recording_soft_ = false;
  std::vector<const Term_*> soft_made_;
};

// set_pareto_walks_aside() when `env` is an optimising environment.
void set_pareto_walks_aside(Environment* env);
// leave_stale_ties() when `env` is an optimising environment: before a
// decision that does not tie the soft groups itself.
void leave_stale_ties(Environment* env);
// num_caller_backtrack_points() and get_caller_asserted_formulas() of an
// optimising environment; the whole stack of any other.
std::size_t num_caller_backtrack_points(Environment* env);
void get_caller_asserted_formulas(Environment* env, std::vector<const Term_*>& out);
// The optimising environment's collection, or the plain one.
void gc(Environment* env, const hsh::HashSet<const Term_*>& keep);

}  // namespace zelk::opt
