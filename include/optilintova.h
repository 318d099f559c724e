/* The optimising side of the solver's C interface: optimising environments,
 * objectives over Int, Real, bit-vector (unsigned, or signed with the
 * _signed makers) and floating-point terms (minimise, maximise, min-max,
 * max-min), soft formulas, the choice of the multi-objective strategy, and
 * the results of each objective after a check. Solving, models and
 * backtrack points go through the ordinary functions of lintova.h, which
 * work on optimising environments too: zelk_solve_with_assumptions
 * optimises the objectives with the assumptions holding (their optima and
 * models are those under the assumptions), and an unsatisfiable answer
 * names the failed assumptions as on any environment. An incremental
 * Pareto walk under assumptions walks the front they leave to its end, one
 * point per check; each list of assumptions (in any order) has a walk of
 * its own, which checks under other lists (or none) and zelk_gc_env
 * between its checks leave where it stood. The certificates
 * (unsat core, unsat assumptions, interpolants) follow the optimisation's
 * answer, not the engines' own checks: a satisfiable or unknown answer has
 * none, an unsatisfiable one those of the assertions (and assumptions) as
 * on any environment, and the unsatisfiable answer that ends an incremental
 * Pareto walk's front has none either (refused as lintova.h says): the
 * walk's own constraints exclude the rest of the front. A walk's first
 * check, before any point, refutes the assertions themselves and has their
 * certificates.
 *
 * Every function that works on the environment needs an optimising one;
 * otherwise it stores "optimizing version of environment required" and
 * returns its error value. Functions returning int return 0 on success and
 * -1 on error unless said otherwise. An optimisation that gives up answers
 * unknown with its reason as the last error message: a Pareto front over
 * several objectives without a finite optimum ("opt.par.engine" lex), such
 * an objective under "opt.par.engine" gia, an external MaxSAT engine that
 * makes no progress (below), and a floating-point objective whose engine
 * ("opt.theory.fp.engine") needs a floating-point solver other than the
 * one chosen: under "theory.fp.mode" 0 (the lazy solver) ofpbs answers
 * unknown with "OFPBS requires eager FP engine (-theory.fp.mode=1)", under
 * "theory.fp.mode" 2 (interval search) every engine does, with that message
 * for ofpbs, "OMT-based optimization is not supported with the ACDCL FP
 * T-Solver." for omt and "OFPBLS is not supported with the ACDCL FP
 * T-Solver." for ofpbls. Interpolation needs mode 0 or 2: floating-point
 * objectives there take omt or ofpbls under mode 0. A Real objective over
 * products whose search closes in on a value no model reaches (an
 * irrational optimum, an infimum not attained) answers unknown with
 * "unknown (non-linear objective closes in on a value it does not reach)"
 * once a candidate's numerator or denominator passes 128 bits, its search
 * has taken 32 satisfiable steps, or one step has refined 64 rounds without
 * a model.
 *
 * An objective belongs to the environment that made it (environments that
 * share a term manager share no objective): given with another environment
 * it is refused ("objective of another environment"). Once its environment
 * is destroyed, a handle the caller still holds is refused by every
 * function ("objective of a destroyed environment"), except
 * zelk_objective_result and zelk_destroy_objective, which releases it with
 * any environment handle, the error handle included. A live handle of
 * another kind passed as an objective, an objective iterator, a Pareto
 * handler or an external MaxSAT engine is refused as lintova.h says
 * ("handle of another kind: an objective iterator where an objective is
 * required"); the destroy functions leave it as it is. Inside a callback the
 * calls that change the objectives, soft formulas, strategy, handlers or
 * engines, and zelk_load_objective_model, are refused as lintova.h says.
 *
 * Threads: as lintova.h says; an objective, an objective iterator and a
 * Pareto handler are used from the thread that uses their environment at
 * the time, and an external MaxSAT engine from the thread of the
 * environment it is installed in. */
#ifndef OPTILINTOVA_H
#define OPTILINTOVA_H

#include <stdint.h>

#include "lintova.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An objective: a counted reference to its search, released with
 * zelk_destroy_objective (asserting adds the environment's own). An
 * objective keeps its terms alive: zelk_gc_env collects none of them while
 * it lives, asserted or not. */
typedef struct {
  void* impl;
} zelk_objective;
/* The objectives asserted when it was made, in assertion order. It holds a
 * reference to each, so an objective it hands out stays valid while the
 * iterator lives (the caller never releases it: zelk_destroy_objective
 * keeps it, with "zelk_destroy_objective refused: the objective was handed
 * out by an objective iterator, which keeps it"), and goes with the
 * iterator; once the environment is destroyed it fails (has_next 0, next
 * -1), as a model iterator does. */
typedef struct {
  void* impl;
} zelk_objective_iterator;

#define ZELK_ERROR_OBJECTIVE(o) ((o).impl == NULL)
#define ZELK_ERROR_OBJECTIVE_ITERATOR(i) ((i).impl == NULL)

/* Value codes. */
#define ZELK_OPTIMUM 0
#define ZELK_LOWER_BOUND 1
#define ZELK_UPPER_BOUND 2
#define ZELK_ERROR_WIDTH 3

/* Priorities, as the option "opt.priority" numbers them. */
#define ZELK_BOX 0
#define ZELK_LEX 1
#define ZELK_PAR 2

zelk_env zelk_create_opt_env(zelk_config cfg);
zelk_env zelk_create_shared_opt_env(zelk_config cfg, zelk_env sibling);

zelk_objective zelk_make_minimize(zelk_env env, zelk_term t);
zelk_objective zelk_make_minimize_signed(zelk_env env, zelk_term t);
zelk_objective zelk_make_maximize(zelk_env env, zelk_term t);
zelk_objective zelk_make_maximize_signed(zelk_env env, zelk_term t);
zelk_objective zelk_make_minmax(zelk_env env, size_t count, zelk_term* terms);
zelk_objective zelk_make_minmax_signed(zelk_env env, size_t count, zelk_term* terms);
/* An empty list gives the error objective without a message. */
zelk_objective zelk_make_maxmin(zelk_env env, size_t count, zelk_term* terms);
zelk_objective zelk_make_maxmin_signed(zelk_env env, size_t count, zelk_term* terms);
/* An objective is asserted once: asserting it again while it is asserted
 * is refused ("objective already asserted"); after a pop that removed it,
 * it may be asserted again. */
int zelk_assert_objective(zelk_env env, zelk_objective o);
/* Releases the caller's reference. The error objective, and an environment
 * that is not optimising, do nothing; another environment's objective is
 * kept, with the message. */
void zelk_destroy_objective(zelk_env env, zelk_objective o);
/* Adds a soft formula with its weight (an Int or Real numeral) to the group
 * named by the identifier (null names the same group as ""). The group's
 * name is a Real constant, declared when missing, equal after a check to
 * the total weight of its violated soft formulas: minimising it solves the
 * weighted MaxSMT problem. A name already taken by a symbol that is not a
 * Real constant is refused. Like an assertion, adding a soft formula only
 * records: the last answer, its model and its certificates stay as
 * lintova.h says.
 *
 * The soft formulas are not assertions: the environment defines the
 * group's name by its sum, written with constants of its own. A decision
 * decides the assertions together with these definitions, so an answer may
 * rest on them (that the name lies between 0 and the total weight, or
 * takes only the sums of some weights), and so may its certificates:
 * - unsat core: the definitions are neither in zelk_get_asserted_formulas
 *   nor in a core, except in a core where one of the caller's formulas or
 *   of the unsat assumptions reads the name, which then holds the
 *   definitions that refute it with that formula;
 * - unsat assumptions: those that contradict the assertions together with
 *   the definitions (an assumption `(< g 0)` alone may fail);
 * - interpolants ("interpolation" on): every definition of a group, the
 *   tie of its name to the sum included, belongs to the interpolation
 *   group that was current when the group's first soft formula was added
 *   (its later soft formulas too, whatever group is current then), so the
 *   sum's own constants never reach an interpolant: it reads the group's
 *   name where A and B both do, the definitions counting with the side of
 *   that interpolation group. */
int zelk_assert_soft_formula(zelk_env env, zelk_term formula, zelk_term weight, const char* id);
/* Pareto callback mode ("opt.par.mode" callback): one check walks the whole
 * front and hands each point to the handler's callback, with an iterator
 * over the objectives and one over the point's model (both valid during
 * the call only). Every check walks from the first point, also after a
 * handler ended the walk of the check before. A zero result ends the walk,
 * and the check keeps that point's model; after the last point the check
 * answers sat with every search reset and the last point's model. Without
 * a first point (contradictory assertions) it answers unsat. The two
 * iterators stay the check's: inside the callback their destroy functions,
 * and zelk_destroy_pareto_model_handler on the handler that runs it, are
 * refused, the message kept in the environment
 * ("zelk_destroy_objective_iterator is not allowed inside a callback on the
 * iterator handed to it", the same for zelk_destroy_model_iterator;
 * "zelk_destroy_pareto_model_handler is not allowed inside a callback of the
 * handler"). */
typedef struct {
  void* impl;
} zelk_pareto_model_handler;
#define ZELK_ERROR_PARETO_MODEL_HANDLER(h) ((h).impl == NULL)
typedef int (*zelk_opt_model_callback)(zelk_objective_iterator objectives,
                                       zelk_model_iterator model, void* user_data);
zelk_pareto_model_handler zelk_create_pareto_model_handler(zelk_opt_model_callback callback,
                                                           void* user_data);
void zelk_destroy_pareto_model_handler(zelk_pareto_model_handler h);
/* The handler stays the caller's; it must outlive its installation. The
 * error handler is refused ("invalid Pareto model handler"). */
int zelk_set_pareto_model_handler(zelk_env env, zelk_pareto_model_handler h);
int zelk_unset_pareto_model_handler(zelk_env env);

/* An external MaxSAT engine for soft-formula objectives ("opt.maxsmt_engine"
 * ext). The caller's record starts with these four functions (anything the
 * caller needs may follow: each function gets the record's own address).
 * Clauses are zero-terminated arrays of DIMACS literals (variable n is n,
 * its negation -n, numbers from 1), valid during the call only. The hard
 * clauses hold for good (flag 1), or are learnt clauses of the solver's SAT
 * engine (flag 0, only with "maxdpll.share_learnt_clauses"); the engine
 * keeps every clause it is given. `solve` answers the least total weight of
 * violated soft clauses, or a negative value when the hard clauses have no
 * model; `get_model_value` then answers 1 for a true variable and 0 for a
 * false one (any value above 0 counts as true). The solver may send a
 * variable's soft units of both signs over time: they add up. An engine
 * whose optimal assignment the search refutes again after every clause was
 * sent once more (its answers do not fit its clauses) makes the check answer
 * unknown with the reason "external maxsat engine made no progress: ...". */
typedef struct zelk_ext_maxsat_callbacks zelk_ext_maxsat_callbacks;
struct zelk_ext_maxsat_callbacks {
  int (*add_soft_clause)(zelk_ext_maxsat_callbacks* self, int* literals, int64_t weight);
  int (*add_hard_clause)(zelk_ext_maxsat_callbacks* self, int* literals, int flag);
  int64_t (*solve)(zelk_ext_maxsat_callbacks* self);
  int (*get_model_value)(zelk_ext_maxsat_callbacks* self, int variable);
};
typedef struct {
  void* impl;
} zelk_ext_maxsat_engine;
#define ZELK_ERROR_EXT_MAXSAT_ENGINE(m) ((m).impl == NULL)
/* The record stays the caller's and must outlive the engine's use; a null
 * record gives the error engine. */
zelk_ext_maxsat_engine zelk_create_ext_maxsat_engine(zelk_ext_maxsat_callbacks* callbacks);
void zelk_destroy_ext_maxsat_engine(zelk_ext_maxsat_engine m);
/* Only while nothing is asserted (the engine must see every clause from the
 * first): otherwise "can't set maxsat assistent, assertion stack is not
 * empty". The engine must outlive its installation; a new engine should be
 * a fresh one, since it keeps what it was told. Inside one of the engine's
 * own functions its destroy is refused, the message kept in the environment
 * running it ("zelk_destroy_ext_maxsat_engine is not allowed inside a
 * callback of the engine"). */
int zelk_set_ext_maxsat_engine(zelk_env env, zelk_ext_maxsat_engine m);
int zelk_unset_ext_maxsat_engine(zelk_env env);

/* 0 box, 1 lexicographic, 2 Pareto; another code: "Invalid optimization
 * priority". */
int zelk_set_opt_priority(zelk_env env, int priority);

zelk_objective_iterator zelk_create_objective_iterator(zelk_env env);
int zelk_objective_iterator_has_next(zelk_objective_iterator it);
/* 0 and the next objective, or -1 when none is left (again and again). */
int zelk_objective_iterator_next(zelk_objective_iterator it, zelk_objective* out);
void zelk_destroy_objective_iterator(zelk_objective_iterator it);

/* The objective's best model becomes the environment's model. */
int zelk_load_objective_model(zelk_env env, zelk_objective o);
/* -1 no answer yet, 0 unsatisfiable, 1 partial search, 2 within the
 * interval threshold, 3 optimal. Also -1, with the message, for the error
 * objective and an objective of another environment (given with the error
 * environment handle, or one destroyed before, any objective answers). */
int zelk_objective_result(zelk_env env, zelk_objective o);
zelk_term zelk_objective_get_term(zelk_env env, zelk_objective o);
/* -1 minimise, 1 maximise, 0 on error. */
int zelk_objective_get_type(zelk_env env, zelk_objective o);
int zelk_objective_value_is_unbounded(zelk_env env, zelk_objective o, int code);
int zelk_objective_value_is_plus_inf(zelk_env env, zelk_objective o, int code);
int zelk_objective_value_is_minus_inf(zelk_env env, zelk_objective o, int code);
/* 1 when the value is approached but never attained. */
int zelk_objective_value_is_strict(zelk_env env, zelk_objective o, int code);
/* The sign of the value's infinitesimal part: -1, 0 or 1. */
int zelk_objective_value_get_epsilon(zelk_env env, zelk_objective o, int code);
/* The value as a term; `inf` and `eps` stand for infinity and the
 * infinitesimal (the error term: the search's own finite stand-ins). An
 * infinite optimum is `inf` (times -1 for minus infinity), or 10 to the
 * power "opt.theory.la.infinite_pow" (negated for minus infinity) when
 * `inf` is the error term, the same on every check. Any other optimum of
 * an Int or Real objective is read off its model: after zelk_gc_env, which
 * takes that model, it is refused ("model no longer available: its terms
 * were collected"). */
zelk_term zelk_objective_value_term(zelk_env env, zelk_objective o, int code, zelk_term inf,
                                    zelk_term eps);
zelk_model zelk_objective_get_model(zelk_env env, zelk_objective o);
/* The objective's one-line outcome, released with zelk_free; NULL, without
 * a message, for an objective refused as above. */
char* zelk_objective_get_search_stats(zelk_env env, zelk_objective o);

#ifdef __cplusplus
}
#endif

#endif
