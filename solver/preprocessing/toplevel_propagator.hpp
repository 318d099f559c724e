#pragma once
// Top-level propagation: facts of an asserted formula become substitutions.
//
// A top-level conjunct such as x = t (or any fact a registered check
// recognises) becomes x := t; x is replaced by t throughout the formula, the
// defining conjunct collapses under the construction-time simplifier, and the
// result is searched again, iteration after iteration, until it stops
// changing or the iteration limit is reached. Each iteration collects the
// candidates among the conjuncts, breaks the cycles among them and composes
// them in dependency order into one map, which one simultaneous pass applies.
//
// Every substitution is remembered: later formulas are rewritten with all of
// them first, each is recorded on the rewrite stack (popping it forgets the
// substitution), and a variable that occurred in an earlier formula keeps an
// explicit defining equation. Protected terms are never substituted.
//
// All walks are iterative and share one memo per substitution map; the occurs
// test prunes subterms whose interval of leaf identifiers excludes the
// variable. An arithmetic value composed from earlier ones is kept in linear
// normal form, so a chain x1 = x2 + 1, x2 = x3 + 1, ... composes into values
// of constant size, not into nested sums as deep as the chain.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/simplification/rewrite_stack.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Logger;
class TermManager;
class TerminationTest;
namespace termsimpl {
struct LinearForm;
}

class ToplevelPropagator {
 public:
  using TermMap = hsh::HashMap<const Term_*, const Term_*>;
  using TermSet = hsh::HashSet<const Term_*>;

  // One kind of fact that yields a substitution var := value.
  class subst_check_fun {
   public:
    virtual ~subst_check_fun() = default;
    virtual bool operator()(ToplevelPropagator* tp, TermManager* mgr, const Term_* fact,
                            const Term_** var, const Term_** value) {
      (void)tp;
      (void)mgr;
      (void)fact;
      (void)var;
      (void)value;
      return false;
    }
    // The form the propagator calls; *keep asks that the defining equation
    // stay in the formula.
    virtual bool operator()(ToplevelPropagator* tp, TermManager* mgr, const Term_* fact,
                            const Term_** var, const Term_** value, bool* keep) {
      *keep = false;
      return (*this)(tp, mgr, fact, var, value);
    }
    virtual bool is_expensive() const { return false; }
    virtual std::string get_signature() = 0;
  };

  // One candidate substitution of an iteration.
  struct TermPair {
    const Term_* var;
    const Term_* value;
    bool keep;
  };

  ToplevelPropagator(TermManager* mgr, RewriteStack* stack, bool keep_partial_defs,
                     bool standard_checks, bool division_partial);
  virtual ~ToplevelPropagator();
  ToplevelPropagator(const ToplevelPropagator&) = delete;
  ToplevelPropagator& operator=(const ToplevelPropagator&) = delete;

  // The propagation call; a limit of 0 or less means no iteration limit.
  const Term_* operator()(const Term_* formula, int limit);

  void register_substitution(SymbolTag::tag tag, subst_check_fun* check);
  bool is_substitution(const Term_* fact, const Term_** var, const Term_** value, bool* keep);

  void set_protected(const Term_* t) { protected_terms_.insert(t); }
  // An equality with `name` on one side defines `name` (an objective's cost
  // constant): it stays a constraint and eliminates nothing. Taken as a
  // substitution it would rewrite the objective's variables in terms of the
  // cost, and over products the cost would enter the products.
  void keep_definition(const Term_* name) { defined_terms_.insert(name); }
  bool is_protected(const Term_* t) const {
    return protected_terms_.find(t) != protected_terms_.end();
  }
  void notify_introduced_var(const Term_* var) { cur_vars_.insert(var); }
  // Whether a substitution may name parts of a variable by constants of its
  // own (the bits an extraction leaves open). Off while proofs are kept:
  // a refutation's leaves are atoms of the formulas as propagated, and such
  // a constant is no symbol the caller declared or can read.
  void set_names_allowed(bool allowed) { names_allowed_ = allowed; }
  bool names_allowed() const { return names_allowed_; }

  bool occurs(const Term_* var, const Term_* term, bool exhaustive);
  const Term_* perform_substitutions(const Term_* term, const TermMap& m);
  const Term_* perform_substitutions_fixpoint(const Term_* term, const TermMap& m);
  // The current iteration's map applied once: what a check calls subst(t).
  const Term_* subst(const Term_* term) { return perform_substitutions(term, iter_substs_); }
  void find_consts(const Term_* term, TermSet& out);
  bool has_partial_functions(const Term_* term);

  // The fully resolved value of an eliminated variable, or null. Answers are
  // kept while the recorded substitutions do not change.
  const Term_* get_substitution(const Term_* var);
  // `term` with every eliminated constant it reads replaced by its fully
  // resolved value: the form in which a term made past propagation (an
  // objective's cut) speaks of the same values as the formulas sent.
  const Term_* apply_eliminations(const Term_* term);
  bool is_substituted(const Term_* var) const { return substs_.find(var) != substs_.end(); }
  const Term_* get_subst_value(const Term_* var) const { return substs_.find(var)->second; }
  void undo_subst(const Term_* var);
  bool as_constant(const Term_* t) const;
  // Whether `fact` is the definition of a term given to keep_definition.
  bool defines_kept_term(const Term_* fact);

  // The constants of a term that reached the engines by another road (an
  // assumed atom is given its variable directly): a later substitution of
  // one of them keeps its defining equation, as for a constant of an earlier
  // formula. Without it the engines would still hold the term over the
  // constant while the formulas no longer constrain that constant at all.
  void note_seen(const Term_* term);

  void push_backtrack_point() { seen_trail_.push_back(nullptr); }
  void pop_backtrack_point();

  void set_logger(Logger* logger);
  void set_termination_test(const TerminationTest* test) { stop_test_ = test; }
  // Polls the termination test; a substitution check that walks a long
  // term calls it now and then.
  void poll() const;
  Logger& log(int level);

  // The candidate search and ordering of one iteration.
  void find_candidate_substitutions(const Term_* formula, std::vector<TermPair>& candidates,
                                    hsh::HashMap<const Term_*, TermSet>& deps);
  void compute_subst_dependencies(const Term_* var, const Term_* value,
                                  const TermSet& candidate_vars,
                                  hsh::HashMap<const Term_*, TermSet>& deps);
  void prepare_substitution_map(std::vector<TermPair>& candidates,
                                hsh::HashMap<const Term_*, TermSet>& deps, TermMap& iteration_map);

  TermManager* get_manager() const { return mgr_; }
  bool is_seen(const Term_* var) const { return seen_vars_.find(var) != seen_vars_.end(); }
  const TermMap& get_substs() const { return substs_; }

 private:
  // Marks the constants as sent to the engines, to be forgotten on pop.
  void mark_seen(const TermSet& consts);
  struct OccursCallback;
  struct SeenVarsCallback;
  void walk_seen_vars(const Term_* root, SeenVarsCallback& cb);
  struct PartialFunCallback;
  friend struct OccursCallback;

  void record_iteration_subst(const Term_* var, const Term_* value);
  const Term_* definition(const Term_* var, const Term_* value);
  const Term_* linear_value(const Term_* value);

  TermManager* mgr_;
  RewriteStack* rewrite_stack_;
  bool keep_partial_defs_;
  bool division_partial_;
  bool names_allowed_ = true;
  Logger* prop_logger_;
  bool owns_logger_ = true;
  const TerminationTest* stop_test_ = nullptr;
  TermMap iter_substs_;
  std::vector<const Term_*> iter_order_;  // iter_substs_'s keys in entry order
  TermMap substs_;
  TermMap resolved_;  // get_substitution's answers while substs_ is unchanged
  // perform_substitutions' images by term identifier (null: none yet), with
  // the identifiers set, so that clearing costs what was set: a hash lookup
  // per visit of every operand was most of the cost of a pass.
  struct PassCache {
    std::vector<const Term_*> image;
    std::vector<size_t> set_ids;
    const Term_* find(const Term_* t) const {
      const size_t id = t->get_id();
      return id < image.size() ? image[id] : nullptr;
    }
    void set(const Term_* t, const Term_* img) {
      const size_t id = t->get_id();
      if (id >= image.size()) image.resize(std::max(id + 1, 2 * image.size()), nullptr);
      if (image[id] == nullptr) set_ids.push_back(id);
      image[id] = img;
    }
    void clear() {
      for (const size_t id : set_ids) image[id] = nullptr;
      set_ids.clear();
    }
  };
  PassCache pass_cache_;
  // walk_seen_vars' stack, its marks by term identifier and the identifiers
  // marked (cleared after each walk).
  std::vector<const Term_*> walk_stack_;
  std::vector<unsigned char> walk_marks_;
  std::vector<size_t> walk_marked_;
  std::vector<std::pair<const Term_*, const Term_*>> kept_defs_;
  TermSet protected_terms_;
  TermSet defined_terms_;
  std::vector<const Term_*> work_stack_scratch_;
  TermSet seen_vars_;
  std::vector<const Term_*> seen_trail_;
  TermSet cur_vars_;
  std::vector<std::vector<subst_check_fun*>> checks_;
  bool allow_expensive_ = true;
  hsh::HashMap<const Term_*, std::pair<size_t, size_t>> id_ranges_;
  bool collecting_ = false;
  TermSet visited_;
  TermSet candidate_vars_;
  std::vector<const Term_*> work_stack_;
  hsh::HashMap<const Term_*, int> topo_order_;
  std::unique_ptr<termsimpl::LinearForm> linear_;
};

// The record of one substitution; undoing it forgets the substitution.
class ToplevelpropRewriteStep : public RewriteStep {
 public:
  ToplevelpropRewriteStep(ToplevelPropagator* tp, const Term_* var) : tp_(tp), var_(var) {}
  void undo() override { tp_->undo_subst(var_); }
  const Term_* src() const override { return var_; }
  const Term_* dst() const override { return tp_->get_subst_value(var_); }
  RewriteStep* new_copy() const override { return new ToplevelpropRewriteStep(tp_, var_); }
  void destroy() override { delete this; }
  bool is_adhoc() const override { return false; }

 private:
  ToplevelPropagator* tp_;
  const Term_* var_;
};

namespace tpsubst {
// Registers the standard checks, in their fixed order.
void register_standard_substitutions(ToplevelPropagator* tp);
}  // namespace tpsubst

}  // namespace zelk
