/*
 * ruvex.h: the C interface of the Ruvex planner.
 *
 * Every object crosses this interface inside a handle record: a structure
 * with the single field `repr`, passed and returned by value. A handle whose
 * `repr` is null is an error handle. A function that fails stores a message
 * that ruvex_get_last_error_message() returns until the next failure or
 * ruvex_reset_error_message(), and returns its error value: the null handle,
 * -1 for int (1 for ruvex_function_value_add_assignment and
 * ruvex_function_value_set_default_value), null for texts. Some functions
 * return the null handle without a message to say that a result is absent
 * (the end of an iteration, no value in a table); reset the message before a
 * call and read it after to tell the two apart. A NULL pointer given where
 * a result is written (the out-parameters of the constant and bound getters)
 * is refused with a message naming it ("A null pointer was given where the
 * result 'value' is written"), and nothing is written; so is a NULL text, or
 * a NULL array with a positive count, given to a function ("A null pointer
 * was given for the parameter 'name'"). An error handle given where a live
 * one is required is refused naming the parameter ("Error-object passed to
 * deref function: an error handle was given for the parameter 'value'");
 * one inside an array naming the array and its place ("An error handle was
 * given for the handle 1 of the parameter 'arguments'").
 *
 * Names: every name a caller gives an object (user types, parameters,
 * fluents, constants, instances, actions, contains labels) is written into
 * the problem texts as it is, so a name the ANML reader would not read back as
 * that name is refused when the object is made, quoted in the message ("A
 * fluent cannot be named 'a b': ANML names are a letter or '_' followed by
 * letters, digits and '_'"; the ANML keywords such as "start" are refused
 * too). A name that only PDDL cannot carry ("domain", "either", ...) is
 * refused by the PDDL writer, and a problem read from PDDL that holds an ANML
 * keyword as a name by the ANML writer. The PDDL writer also refuses a
 * fluent its reader would take for a construct it refuses ("when", "exists",
 * "imply", "increase", "decrease", "assign", "scale_up", "scale_down") and a
 * fluent, type or instance named as that reader names an action
 * ("action_act" beside an action "act"); the ANML writer a member fluent
 * named like an instance and a member constant named like a fluent,
 * constant or instance of the problem. Both writers refuse a text nested
 * deeper than their reader reads. An action's parameter named like an
 * instance, fluent or constant the action may read, or like another of its
 * parameters, which the reader would take the name for, is written under
 * its name, "_" and the first number that clashes with nothing ("p_1"; in
 * PDDL where "_param_" and its name, as the reader names it, is another
 * object's). A text the library writes thus reads back as the same problem
 * (in PDDL under the reader's own names, see ruvex_parse_pddl) or is
 * refused.
 *
 * Ownership: handles to model objects, types, problems, function values,
 * simulated effects and iterators are released with their _destroy function;
 * expression handles live as long as their environment; `char*` results are
 * the caller's and released with free(); `const char*` results stay the
 * library's. How long each kind of handle is valid is said at the list of
 * handle types below. A handle used or destroyed again after its destroy
 * function is refused ("The ruvex_problem handle was already destroyed"), and
 * so is an expression whose environment is gone. A live handle of one type
 * given as another (the C types need a cast) is refused naming both ("The
 * ruvex_fluent handle is a handle of another kind (ruvex_problem)"), and a
 * destroy function given one leaves it alive.
 *
 * Environments: everything is made in one environment, and the handles one
 * call takes must all belong to the same one (a function value to the one of
 * its expressions); a handle of another environment is refused ("The
 * ruvex_fluent handle belongs to another environment than the call's other
 * handles"). The identity tests compare across environments (0).
 *
 * Threads: distinct environments may be used on distinct threads at the same
 * time; they share nothing a call changes. One environment, with every handle
 * made in it, is used from one thread at a time: a program that passes it
 * from one thread to another orders those calls itself (the library takes no
 * lock inside an environment, and a callback runs on the thread of the call
 * that runs it). The last error message is the calling thread's own:
 * ruvex_get_last_error_message() gives the message of the thread's last
 * failed call, whatever other threads fail meanwhile, and
 * ruvex_reset_error_message() clears that one only. The logging level is the
 * process's, set by any thread.
 */
#ifndef RUVEX_H
#define RUVEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle types. Every handle type is one row of this list, and the handle
 * records, the error tests, the destroy functions and the Python module's
 * type table all follow from it. A row is X(name, kind, destroy): the type
 * is ruvex_<name>, a record with the single field `repr`; `destroy` names the
 * release function of the environment and of an owned handle (an iterator's
 * is ruvex_<name>_destroy); the kind says what stands behind the record and
 * how long the handle is valid:
 *   ENVIRONMENT  the environment itself. The handle is valid until destroyed;
 *                the environment lives on while a handle made in it does.
 *   OWNED        a reference that keeps the object, and the environment it
 *                was made in, alive: valid until destroyed.
 *   ITERATOR     an iteration that borrows its container: valid until
 *                destroyed, and only while the handle of the walked object
 *                (problem, action, fluent, constant or plan) it was made from
 *                is: once that handle is destroyed the iterator is refused
 *                ("The ruvex_action_iter handle walks a ruvex_problem that was
 *                destroyed"), though other handles keep the object alive; it
 *                keeps the environment alive. Steps added to a plan while it
 *                is walked are walked too when they come after the
 *                iterator's position; past its end an iterator keeps
 *                returning the null handle.
 *   STORED       an expression (no destroy): valid as long as its
 *                environment, and no longer. It keeps no model object
 *                alive: once every handle and problem holding a fluent,
 *                constant, parameter, instance or action it names is
 *                destroyed, a call that reads that object (its text, its
 *                fluent, a plan holding it printed) is refused ("The
 *                expression refers to a fluent that no longer exists (every
 *                handle and problem that held it was destroyed)").
 *   LENT         lent to a callback (no error test, no destroy): valid for
 *                the length of that one call; afterwards it is refused.
 *   RESERVED     a name the Python module's type table already holds for a
 *                handle of a later part of this interface (no C type yet)
 * The first four kinds have an error test ruvex_<name>_is_error, the first
 * three a destroy function. Rows stand in the order of the Python module's
 * proxy methods. */
/* clang-format off */
#define RUVEX_HANDLE_TYPES(X)                                          \
  X(env,               ENVIRONMENT, ruvex_env_destroy)                 \
  X(expr,              STORED,      -)                                 \
  X(vector_expr,       LENT,        -)                                 \
  X(action,            OWNED,       ruvex_action_destroy)              \
  X(type,              OWNED,       ruvex_type_destroy)                \
  X(problem,           OWNED,       ruvex_problem_destroy)             \
  X(fluent,            OWNED,       ruvex_fluent_destroy)              \
  X(constant,          OWNED,       ruvex_constant_destroy)            \
  X(function_value,    OWNED,       ruvex_function_value_destroy)      \
  X(param,             OWNED,       ruvex_parameter_destroy)           \
  X(instance,          OWNED,       ruvex_instance_destroy)            \
  X(simulated_effect,  OWNED,       ruvex_simulated_effect_destroy)    \
  X(interpretation,    LENT,        -)                                 \
  X(ttplan,            OWNED,       ruvex_ttplan_destroy)              \
  X(ttplan_step,       OWNED,       ruvex_ttplan_step_destroy)         \
  X(potplan,           OWNED,       ruvex_potplan_destroy)             \
  X(classical_state,   LENT,        -)                                 \
  X(potplan_step,      OWNED,       ruvex_potplan_step_destroy)        \
  X(action_iter,       ITERATOR,    -)                                 \
  X(fluent_iter,       ITERATOR,    -)                                 \
  X(constant_iter,     ITERATOR,    -)                                 \
  X(param_iter,        ITERATOR,    -)                                 \
  X(instance_iter,     ITERATOR,    -)                                 \
  X(expr_iter,         ITERATOR,    -)                                 \
  X(ttplan_step_iter,  ITERATOR,    -)                                 \
  X(potplan_step_iter, ITERATOR,    -)                                 \
  X(simulator,         OWNED,       ruvex_simulator_destroy)           \
  X(state,             OWNED,       ruvex_state_destroy)
/* clang-format on */

#define RUVEX_HANDLE_RECORD_(name) \
  typedef struct {                 \
    void* repr;                    \
  } ruvex_##name;
#define RUVEX_HANDLE_DECLARE_ENVIRONMENT(name, destroy) \
  RUVEX_HANDLE_RECORD_(name)                            \
  int ruvex_##name##_is_error(ruvex_##name h);          \
  int destroy(ruvex_##name h);
#define RUVEX_HANDLE_DECLARE_OWNED RUVEX_HANDLE_DECLARE_ENVIRONMENT
#define RUVEX_HANDLE_DECLARE_ITERATOR(name, destroy) \
  RUVEX_HANDLE_DECLARE_ENVIRONMENT(name, ruvex_##name##_destroy)
#define RUVEX_HANDLE_DECLARE_STORED(name, destroy) \
  RUVEX_HANDLE_RECORD_(name)                       \
  int ruvex_##name##_is_error(ruvex_##name h);
#define RUVEX_HANDLE_DECLARE_LENT(name, destroy) RUVEX_HANDLE_RECORD_(name)
#define RUVEX_HANDLE_DECLARE_RESERVED(name, destroy)
#define RUVEX_HANDLE_DECLARE_(name, kind, destroy) RUVEX_HANDLE_DECLARE_##kind(name, destroy)

/* The records; error tests (1 when the handle is an error handle); destroy
 * functions (0, also for an error handle). */
RUVEX_HANDLE_TYPES(RUVEX_HANDLE_DECLARE_)

#undef RUVEX_HANDLE_DECLARE_
#undef RUVEX_HANDLE_DECLARE_RESERVED
#undef RUVEX_HANDLE_DECLARE_LENT
#undef RUVEX_HANDLE_DECLARE_STORED
#undef RUVEX_HANDLE_DECLARE_ITERATOR
#undef RUVEX_HANDLE_DECLARE_OWNED
#undef RUVEX_HANDLE_DECLARE_ENVIRONMENT
#undef RUVEX_HANDLE_RECORD_

/* Callbacks. The state, interpretation and vector handles they receive are
 * lent for the duration of one call. A simulated effect appends one value
 * expression per fluent of its fluent list to `values`, in that order: a
 * constant of the fluent's type (an instance of its user type). Any other
 * value (a number for a Boolean fluent, a fluent reference) fails the call
 * that ran the effect with a TypeCheckingError naming the fluent. A
 * callback's own calls are calls of their own: a failure among them leaves
 * its message for the callback to read, and the message the callback found
 * is back when it returns, so that no such failure is taken for one of the
 * call that ran the callback. */
typedef double (*ruvex_heuristic_callback)(ruvex_classical_state state,
                                           ruvex_interpretation interpretation, void* user_data);
typedef void (*ruvex_simulated_effect_callback)(ruvex_classical_state state,
                                                ruvex_interpretation interpretation,
                                                ruvex_vector_expr inputs, ruvex_vector_expr values,
                                                void* user_data);

/* Last error, version, logging. */
const char* ruvex_get_last_error_message(void);
void ruvex_reset_error_message(void);
const char* ruvex_get_version(void);
int ruvex_set_logging_level(int level);

/* Environment. */
ruvex_env ruvex_env_new(void);
int ruvex_env_get_warnings_num(ruvex_env env);
const char* ruvex_env_get_warning(ruvex_env env, unsigned int i);

/* Options, each set by name with the setter of its type. A value the option
 * does not take is refused with a message naming the option and the value
 * ("plan-epsilon" takes a number of at least 0). The boolean setter takes any
 * number: 0 sets false, every other number true. */
int ruvex_env_set_boolean_option(ruvex_env env, const char* name, int value);
int ruvex_env_set_integer_option(ruvex_env env, const char* name, int value);
int ruvex_env_set_float_option(ruvex_env env, const char* name, float value);
int ruvex_env_set_string_option(ruvex_env env, const char* name, const char* value);
int ruvex_env_set_vector_string_option(ruvex_env env, const char* name, const char** values,
                                       int count);

/* Expression builders. */
ruvex_expr ruvex_expr_make_or(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_and(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_not(ruvex_env env, ruvex_expr operand);
ruvex_expr ruvex_expr_make_imply(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_iff(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_equals(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_lt(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_le(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_gt(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_ge(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_times(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_plus(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_div(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_minus(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_assign(ruvex_env env, ruvex_expr target, ruvex_expr value);
ruvex_expr ruvex_expr_make_in_assign(ruvex_env env, ruvex_expr first, ruvex_expr second);
ruvex_expr ruvex_expr_make_open_interval(ruvex_env env, ruvex_expr lower, ruvex_expr upper);
ruvex_expr ruvex_expr_make_closed_interval(ruvex_env env, ruvex_expr lower, ruvex_expr upper);
ruvex_expr ruvex_expr_make_left_open_interval(ruvex_env env, ruvex_expr lower, ruvex_expr upper);
ruvex_expr ruvex_expr_make_right_open_interval(ruvex_env env, ruvex_expr lower, ruvex_expr upper);
ruvex_expr ruvex_expr_make_point_interval(ruvex_env env, ruvex_expr time_point);
ruvex_expr ruvex_expr_make_temporal_expression(ruvex_env env, ruvex_expr interval,
                                               ruvex_expr expression);
ruvex_expr ruvex_expr_make_scoping(ruvex_env env, ruvex_expr object, ruvex_expr member);
ruvex_expr ruvex_expr_make_start_anchor(ruvex_env env);
ruvex_expr ruvex_expr_make_end_anchor(ruvex_env env);
ruvex_expr ruvex_expr_make_duration_anchor(ruvex_env env);
ruvex_expr ruvex_expr_make_true(ruvex_env env);
ruvex_expr ruvex_expr_make_false(ruvex_env env);
ruvex_expr ruvex_expr_make_integer_constant(ruvex_env env, long value);
ruvex_expr ruvex_expr_make_rational_constant(ruvex_env env, long numerator, long denominator);
ruvex_expr ruvex_expr_make_rational_constant_from_float(ruvex_env env, double value);
ruvex_expr ruvex_expr_make_fluent_reference(ruvex_env env, ruvex_fluent fluent,
                                            ruvex_expr* arguments, unsigned int count);
ruvex_expr ruvex_expr_make_constant_reference(ruvex_env env, ruvex_constant constant,
                                              ruvex_expr* arguments, unsigned int count);
ruvex_expr ruvex_expr_make_parameter_reference(ruvex_env env, ruvex_param parameter);
ruvex_expr ruvex_expr_make_instance_reference(ruvex_env env, ruvex_instance instance);
ruvex_expr ruvex_expr_make_contains(ruvex_env env, ruvex_expr expression);
ruvex_expr ruvex_expr_make_contains_with_label(ruvex_env env, ruvex_expr expression,
                                               const char* label);
ruvex_expr ruvex_expr_make_contains_with_duration(ruvex_env env, ruvex_expr expression,
                                                  ruvex_expr duration);

/* Expression kind tests: 1 or 0. */
int ruvex_expr_is_or(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_and(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_not(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_imply(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_iff(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_equals(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_lt(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_le(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_gt(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_ge(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_times(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_plus(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_div(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_minus(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_assign(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_in_assign(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_open_interval(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_closed_interval(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_left_open_interval(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_right_open_interval(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_point_interval(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_temporal_expression(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_start_anchor(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_end_anchor(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_duration_anchor(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_boolean_constant(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_rational_constant(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_integer_constant(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_fluent_reference(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_constant_reference(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_parameter_reference(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_instance_reference(ruvex_env env, ruvex_expr e);
int ruvex_expr_is_contains(ruvex_env env, ruvex_expr e);

/* Expression getters. */
int ruvex_expr_get_boolean_constant(ruvex_env env, ruvex_expr e);
int ruvex_expr_get_integer_constant(ruvex_env env, ruvex_expr e, long* value);
int ruvex_expr_get_rational_constant(ruvex_env env, ruvex_expr e, long* numerator,
                                     long* denominator);
ruvex_fluent ruvex_expr_get_fluent(ruvex_env env, ruvex_expr e);
ruvex_constant ruvex_expr_get_constant(ruvex_env env, ruvex_expr e);
ruvex_param ruvex_expr_get_parameter(ruvex_env env, ruvex_expr e);
ruvex_instance ruvex_expr_get_instance(ruvex_env env, ruvex_expr e);
char* ruvex_expr_get_anml(ruvex_expr e);
unsigned int ruvex_expr_get_hash(ruvex_expr e);
int ruvex_expr_equality(ruvex_expr a, ruvex_expr b);
int ruvex_expr_get_arity(ruvex_expr e);
ruvex_expr ruvex_expr_get_child(ruvex_expr e, unsigned int index);
ruvex_expr ruvex_expr_iter_next(ruvex_expr_iter it);

/* For simulated-effect callbacks. */
int ruvex_vector_add_expr(ruvex_vector_expr vector, ruvex_expr e);
ruvex_expr ruvex_vector_get_expr(ruvex_vector_expr vector, unsigned int index);
ruvex_expr ruvex_state_get_value(ruvex_classical_state state, ruvex_interpretation interpretation,
                                 ruvex_expr fluent);

/* Types. */
ruvex_type ruvex_boolean_type(ruvex_env env);
ruvex_type ruvex_integer_type(ruvex_env env);
ruvex_type ruvex_integer_type_lb(ruvex_env env, int lower);
ruvex_type ruvex_integer_type_ub(ruvex_env env, int upper);
ruvex_type ruvex_integer_type_lub(ruvex_env env, int lower, int upper);
ruvex_type ruvex_rational_type(ruvex_env env);
ruvex_type ruvex_rational_type_lb(ruvex_env env, float lower);
ruvex_type ruvex_rational_type_ub(ruvex_env env, float upper);
ruvex_type ruvex_rational_type_lub(ruvex_env env, float lower, float upper);
ruvex_type ruvex_user_type_new(ruvex_env env, const char* name);
int ruvex_user_type_add_action(ruvex_type user_type, ruvex_action action);
int ruvex_user_type_add_fluent(ruvex_type user_type, ruvex_fluent fluent);
int ruvex_user_type_add_constant(ruvex_type user_type, ruvex_constant constant);
int ruvex_user_type_add_user_type(ruvex_type user_type, ruvex_type nested);
int ruvex_user_type_add_base_type(ruvex_type user_type, ruvex_type base);
const char* ruvex_type_get_name(ruvex_type t);
unsigned int ruvex_type_get_hash(ruvex_type t);
int ruvex_type_equality(ruvex_type a, ruvex_type b);
int ruvex_type_is_boolean(ruvex_type t);
int ruvex_type_is_integer(ruvex_type t);
int ruvex_type_is_rational(ruvex_type t);
int ruvex_type_is_user(ruvex_type t);
int ruvex_type_is_finite_domain(ruvex_type t);
int ruvex_type_has_lower_bound(ruvex_type t);
int ruvex_type_has_upper_bound(ruvex_type t);
int ruvex_type_get_integer_lower_bound(ruvex_type t, long* bound);
int ruvex_type_get_integer_upper_bound(ruvex_type t, long* bound);
int ruvex_type_get_rational_lower_bound(ruvex_type t, long* numerator, long* denominator);
int ruvex_type_get_rational_upper_bound(ruvex_type t, long* numerator, long* denominator);

/* Function values and simulated effects. */
ruvex_function_value ruvex_function_value_new(void);
ruvex_function_value ruvex_function_value_new_default_value(ruvex_expr default_value);
int ruvex_function_value_add_assignment(ruvex_function_value fv, ruvex_expr* arguments, int count,
                                        ruvex_expr value);
int ruvex_function_value_set_default_value(ruvex_function_value fv, ruvex_expr value);
ruvex_expr ruvex_function_value_get_default_value(ruvex_function_value fv);
ruvex_expr ruvex_function_value_get_assignment(ruvex_function_value fv, ruvex_expr* arguments,
                                               int count);
ruvex_expr ruvex_function_value_get_jth_param_of_ith_assignment(ruvex_function_value fv,
                                                                unsigned int i, unsigned int j);
/* The timing is an interval, normally a point interval such as [end]; a time
 * point alone (the end anchor) is taken as the point interval at it. */
ruvex_simulated_effect ruvex_simulated_effect_new(ruvex_expr timing, ruvex_expr* fluents, int count,
                                                  ruvex_simulated_effect_callback callback,
                                                  void* user_data);

/* Model objects. */
ruvex_param ruvex_parameter_new(const char* name, ruvex_type type);
ruvex_fluent ruvex_fluent_new(ruvex_env env, const char* name, ruvex_type type, const char** path,
                              int path_count, ruvex_param* parameters, int parameter_count);
ruvex_constant ruvex_constant_new(ruvex_env env, const char* name, ruvex_type type,
                                  const char** path, int path_count, ruvex_param* parameters,
                                  int parameter_count, ruvex_function_value values);
ruvex_constant ruvex_constant_field_new(ruvex_env env, const char* name, ruvex_type type,
                                        const char** path, int path_count, ruvex_param* parameters,
                                        int parameter_count, ruvex_instance* instances,
                                        ruvex_function_value* tables, int count);
ruvex_instance ruvex_instance_new(ruvex_env env, const char* name, ruvex_type type);
ruvex_action ruvex_action_new(ruvex_env env, const char* name, const char** path, int path_count,
                              ruvex_param* parameters, int parameter_count, ruvex_expr* expressions,
                              int expression_count, ruvex_simulated_effect* effects,
                              int effect_count);
const char* ruvex_param_get_name(ruvex_param p);
const char* ruvex_fluent_get_name(ruvex_fluent f);
const char* ruvex_constant_get_name(ruvex_constant c);
const char* ruvex_instance_get_name(ruvex_instance i);
const char* ruvex_action_get_name(ruvex_action a);
ruvex_type ruvex_param_get_type(ruvex_param p);
ruvex_type ruvex_fluent_get_type(ruvex_fluent f);
ruvex_type ruvex_constant_get_type(ruvex_constant c);
ruvex_type ruvex_instance_get_type(ruvex_instance i);
int ruvex_fluent_get_arity(ruvex_fluent f);
int ruvex_constant_get_arity(ruvex_constant c);
ruvex_param_iter ruvex_fluent_get_parameters(ruvex_fluent f);
ruvex_param_iter ruvex_constant_get_parameters(ruvex_constant c);
ruvex_param_iter ruvex_action_get_parameters(ruvex_action a);
ruvex_expr_iter ruvex_action_get_expressions(ruvex_action a);
ruvex_function_value ruvex_constant_get_value(ruvex_constant c);
char* ruvex_fluent_get_anml(ruvex_fluent f);
char* ruvex_constant_get_anml(ruvex_constant c);
int ruvex_action_is_temporally_uncertain(ruvex_action a);
unsigned int ruvex_param_get_hash(ruvex_param p);
unsigned int ruvex_fluent_get_hash(ruvex_fluent f);
unsigned int ruvex_constant_get_hash(ruvex_constant c);
unsigned int ruvex_instance_get_hash(ruvex_instance i);
unsigned int ruvex_action_get_hash(ruvex_action a);
int ruvex_param_equality(ruvex_param a, ruvex_param b);
int ruvex_fluent_equality(ruvex_fluent a, ruvex_fluent b);
int ruvex_constant_equality(ruvex_constant a, ruvex_constant b);
int ruvex_instance_equality(ruvex_instance a, ruvex_instance b);
int ruvex_action_equality(ruvex_action a, ruvex_action b);
ruvex_param ruvex_param_iter_next(ruvex_param_iter it);
ruvex_action ruvex_action_iter_next(ruvex_action_iter it);
ruvex_fluent ruvex_fluent_iter_next(ruvex_fluent_iter it);
ruvex_constant ruvex_constant_iter_next(ruvex_constant_iter it);
ruvex_instance ruvex_instance_iter_next(ruvex_instance_iter it);

/* Problems. */
ruvex_problem ruvex_problem_new(ruvex_env env, ruvex_action* actions, int action_count,
                                ruvex_fluent* fluents, int fluent_count, ruvex_constant* constants,
                                int constant_count, ruvex_instance* instances, int instance_count,
                                ruvex_type* user_types, int user_type_count,
                                ruvex_expr* expressions, int expression_count);
int ruvex_problem_is_flat(ruvex_problem p);
int ruvex_problem_has_temporal_uncertainty(ruvex_problem p);
ruvex_action_iter ruvex_problem_get_actions(ruvex_problem p);
ruvex_fluent_iter ruvex_problem_get_fluents(ruvex_problem p);
ruvex_constant_iter ruvex_problem_get_constants(ruvex_problem p);
ruvex_instance_iter ruvex_problem_get_instances(ruvex_problem p);
ruvex_instance_iter ruvex_problem_get_user_type_instances(ruvex_problem p, ruvex_type t);
ruvex_expr_iter ruvex_problem_get_expressions(ruvex_problem p);
char* ruvex_problem_get_anml(ruvex_problem p);

/* Transformations: each returns a new problem (the input is unchanged), or
 * the error handle. A grounding flag is on only when it equals 1. */
ruvex_problem ruvex_problem_ground(ruvex_problem p, int ground_fluents_and_constants,
                                   int prune_actions);
ruvex_problem ruvex_problem_flatten(ruvex_problem p);
ruvex_problem ruvex_problem_bound(ruvex_problem p, ruvex_problem bounding_problem);

/* Problem text: ANML files. */
ruvex_problem ruvex_parse_anml(ruvex_env env, const char* filename);
int ruvex_dump_anml(ruvex_problem problem, const char* filename);

/* Problem text: PDDL files. The domain file and the problem file are read as
 * one text: an error in the problem file names its line counted on from the
 * domain file's last line. The reader names an action "action_" + its
 * written name and a parameter "_param_" + its written name, and reads "-"
 * in a name as "_". */
ruvex_problem ruvex_parse_pddl(ruvex_env env, const char* domain_filename,
                               const char* problem_filename);
/* PDDL 2.1: the problem written as a temporal domain ("pddldomain") and a
 * problem ("pddlproblem"), after flattening and set compilation as needed.
 * ruvex_dump_pddl writes the two files only once both texts are complete: a
 * problem that cannot be written leaves existing files as they were.
 * ruvex_problem_get_pddl returns "Domain:", the domain, "Problem:" and the
 * problem in one text. */
int ruvex_dump_pddl(ruvex_problem problem, const char* domain_filename,
                    const char* problem_filename);
char* ruvex_problem_get_pddl(ruvex_problem p);

/* The problem as a symbolic transition system: an SMV model (module main) with
 * one LTL property, the negation of the run constraints. */
char* ruvex_problem_get_ltl(ruvex_problem p);

/* Plans. Times, delays and durations cross as exact rational text ("3/2",
 * "-2"); as input the text may be unreduced, and an integer with a leading "0"
 * is octal, one with "0x" hexadecimal. A step iterator is valid only while
 * the plan handle it was made from is (see ITERATOR above). */
/* Reads a time-triggered plan file against the problem's actions and
 * instances. Times and durations are read exactly, in decimal, with an
 * optional exponent ("1e+28") as ruvex_ttplan_get_string writes large values;
 * a negative number, or "inf" (a value beyond a double's range), is refused. */
ruvex_ttplan ruvex_parse_ttplan(ruvex_problem problem, const char* file_name);

ruvex_ttplan ruvex_ttplan_new(ruvex_env env);
ruvex_ttplan_step ruvex_ttplan_step_new(const char* start, ruvex_action action,
                                        ruvex_expr* parameters, unsigned int count,
                                        const char* duration, ruvex_expr post_condition);
ruvex_ttplan_step ruvex_ttplan_step_new_object_action(const char* start, ruvex_action action,
                                                      ruvex_expr* parameters, unsigned int count,
                                                      const char* duration,
                                                      ruvex_expr post_condition,
                                                      ruvex_instance instance);
int ruvex_ttplan_add_step(ruvex_ttplan plan, ruvex_ttplan_step step);
int ruvex_ttplan_get_size(ruvex_ttplan plan);
/* One line a step. With the option "rational-precision" times and durations
 * are exact ("1/3") and the text reads back as the same plan; without it
 * (the default) they are rounded to two decimals ("0.33") and written with
 * six significant digits ("1.23457e+06"), and the text reads back as the
 * rounded plan. */
char* ruvex_ttplan_get_string(ruvex_ttplan plan);
ruvex_ttplan_step_iter ruvex_ttplan_get_steps(ruvex_ttplan plan);
ruvex_ttplan_step ruvex_ttplan_step_iter_next(ruvex_ttplan_step_iter it);
char* ruvex_ttplan_step_get_start_time(ruvex_ttplan_step step);
char* ruvex_ttplan_step_get_duration(ruvex_ttplan_step step);
ruvex_action ruvex_ttplan_step_get_action(ruvex_ttplan_step step);
int ruvex_ttplan_step_get_num_parameters(ruvex_ttplan_step step);
ruvex_expr ruvex_ttplan_step_get_parameter(ruvex_ttplan_step step, unsigned int i);
ruvex_expr ruvex_ttplan_step_get_post_condition(ruvex_ttplan_step step);
ruvex_instance ruvex_ttplan_step_get_instance(ruvex_ttplan_step step);

ruvex_potplan ruvex_potplan_new(ruvex_env env);
ruvex_potplan_step ruvex_potplan_add_step(ruvex_potplan plan, const char* delay,
                                          ruvex_action action, ruvex_expr* parameters,
                                          unsigned int count, const char* duration,
                                          ruvex_expr post_condition);
ruvex_potplan_step ruvex_potplan_add_step_object_action(ruvex_potplan plan, const char* delay,
                                                        ruvex_action action, ruvex_expr* parameters,
                                                        unsigned int count, const char* duration,
                                                        ruvex_expr post_condition,
                                                        ruvex_instance instance);
int ruvex_potplan_get_size(ruvex_potplan plan);
char* ruvex_potplan_get_string(ruvex_potplan plan);
ruvex_potplan_step_iter ruvex_potplan_get_steps(ruvex_potplan plan);
ruvex_potplan_step_iter ruvex_potplan_get_predecessors(ruvex_potplan plan, ruvex_potplan_step step);
ruvex_potplan_step ruvex_potplan_step_iter_next(ruvex_potplan_step_iter it);
char* ruvex_potplan_step_get_delay_time(ruvex_potplan_step step);
char* ruvex_potplan_step_get_duration(ruvex_potplan_step step);
ruvex_action ruvex_potplan_step_get_action(ruvex_potplan_step step);
int ruvex_potplan_step_get_num_parameters(ruvex_potplan_step step);
ruvex_expr ruvex_potplan_step_get_parameter(ruvex_potplan_step step, unsigned int i);
ruvex_expr ruvex_potplan_step_get_post_condition(ruvex_potplan_step step);
ruvex_instance ruvex_potplan_step_get_instance(ruvex_potplan_step step);
/* Unguarded: -1, without a message, for an error handle (with one for a
 * destroyed handle). */
long ruvex_potplan_step_get_id(ruvex_potplan_step step);

ruvex_potplan ruvex_potplan_from_ttplan(ruvex_ttplan plan);
ruvex_ttplan ruvex_ttplan_from_potplan(ruvex_potplan plan);

/* Feature compilers: the new problem, in the input problem's environment; the
 * compiler and its plan mapping are not kept. */
ruvex_problem ruvex_problem_temporal_uncertainty_compiler(ruvex_problem p);
/* Separation: the environment's option "plan-epsilon". */
ruvex_problem ruvex_problem_intermediate_effects_compiler(ruvex_problem p);
ruvex_problem ruvex_problem_usertype_fluents_compiler(ruvex_problem p);

/* Plan validation: 1 when the time-triggered plan solves the problem, 0 when
 * it does not (the reason is logged at DEBUG level), -1 on error. Start
 * times, and the times of conditions and effects, are rounded to the nearest
 * multiple of 0.00001 (a half up); a step's duration may miss its action's
 * duration, or pass one of its bounds (<=, >=), by less than 1e-5 (the
 * double, slightly above 0.00001; strict bounds get no tolerance). A step
 * whose number of arguments differs from its action's parameters, or whose
 * argument is not of its parameter's type (an object of exactly that type, a
 * number within its bounds), makes the plan invalid; so does a step that
 * starts before time 0 (a time the plan reader refuses), and a step of an
 * action written without a duration that does not last 0 (such an action
 * takes place at one instant). A contains condition with a duration
 * ([all] contains [1] p) holds when its expression holds unbroken for that
 * long somewhere inside its window. An effect is not checked
 * against the bounds of its fluent and of the fluent's parameters, which no
 * planner's step leaves. */
int ruvex_ttplan_validate(ruvex_problem problem, ruvex_ttplan plan);

/* Planning by bounded SMT encoding: horizons of 2, 3, ... time points below
 * `bound`, which is stored as the environment's "smt-max-horizon" and stays
 * there. A time-triggered plan, or the null handle with no error message when
 * no horizon below the bound has one. */
ruvex_ttplan ruvex_do_smt_planning(ruvex_problem problem, long bound);

/* Classical planning: a partial-order plan, or the null handle with no error
 * message when no plan exists. Increase and decrease effects are refused
 * ("Increase and decrease effects are not supported!"), as by FTP; so is an
 * action timed inside its duration, or one whose uncertain duration ends in
 * an effect, which FTP plans. */
ruvex_potplan ruvex_do_ruzidoz_planning(ruvex_problem problem);
ruvex_potplan ruvex_do_ruzidoz_planning_with_custom_heuristic(ruvex_problem problem,
                                                              ruvex_heuristic_callback callback,
                                                              void* user_data);
ruvex_potplan ruvex_do_iw_planning(ruvex_problem problem);

/* Forward temporal planning: a time-triggered plan, or the null handle with no
 * error message when no plan exists. A custom heuristic is evaluated ahead of
 * those the option "ftp-heuristic" names. The learned heuristics "rlvalue"
 * and "rldistance" guide the simulator only: FTP leaves them out, and with
 * no other heuristic it orders states by their path cost alone. */
ruvex_ttplan ruvex_do_ftp_planning(ruvex_problem problem);
ruvex_ttplan ruvex_do_ftp_planning_with_custom_heuristic(ruvex_problem problem,
                                                         ruvex_heuristic_callback callback,
                                                         void* user_data);

/* The reinforcement-learning simulator over the forward temporal planner's
 * search space. Switch arguments are on exactly when they equal 1; the
 * maximal plan size (applied events that end an episode) and the step-cache
 * size are counts, where -1 sets no limit and any other negative number is
 * refused. The state vector
 * holds, for the switches on, in this order: fluent values, pending events
 * (the plan's own, then one per action), is-applicable, was-applied and
 * will-be-applicable per action, constant values, goals, temporal-network
 * times, the makespan and the heuristic value; each size getter gives its
 * section's length (0 when off). Action index i below the number of actions A
 * starts action i (or applies its running instance's next event); index A + k
 * applies the front event of the state's k-th to-do list. A step without
 * successor gives the null handle and no error message. The action queries
 * answer 1 (applicable, running) and 0 (never applicable) for an index of a
 * pending event, and refuse an index that ruvex_do_step refuses in that
 * state; ruvex_simulation_is_action_never_applicable, which has no state,
 * refuses any index above A. A state is taken only by the simulator that made
 * it: every call with a simulator refuses a state of another one ("The
 * ruvex_state handle holds a state of another simulator than the call's
 * ruvex_simulator"). */
ruvex_simulator ruvex_new_simulator(ruvex_env env, ruvex_problem problem, int max_plan_size,
                                    int use_fluents, int use_actions, int use_is_applicable,
                                    int use_was_applied, int use_will_be_applicable,
                                    int use_constants, int use_goals, int use_tn,
                                    int use_heuristic, int use_makespan, int cache_size);
ruvex_state ruvex_get_initial_state(ruvex_simulator simulator);
ruvex_state ruvex_do_step(ruvex_simulator simulator, ruvex_state state, unsigned int index,
                          int evaluate);
int ruvex_simulation_done(ruvex_simulator simulator, ruvex_state state);
int ruvex_state_goal_eval(ruvex_state state);
double ruvex_simulation_reward(ruvex_simulator simulator, ruvex_state state,
                               ruvex_state next_state);
double ruvex_get_heuristic_value(ruvex_simulator simulator, ruvex_state state);
int ruvex_simulation_is_action_applicable(ruvex_simulator simulator, ruvex_state state,
                                          unsigned int index);
int ruvex_simulation_is_action_running(ruvex_simulator simulator, ruvex_state state,
                                       unsigned int index);
int ruvex_simulation_is_action_never_applicable(ruvex_simulator simulator, unsigned int index);
int ruvex_simulator_reset(ruvex_simulator simulator);
int ruvex_simulator_get_goal_index(ruvex_simulator simulator, const char* name);
int ruvex_simulator_get_constant_index(ruvex_simulator simulator, const char* name);
/* The state vector, in an array the caller releases with free(); a count
 * above the state size is refused. */
float* ruvex_get_state_values(ruvex_simulator simulator, ruvex_state state, size_t count);
int ruvex_get_state_size(ruvex_simulator simulator);
int ruvex_get_fluent_number(ruvex_simulator simulator);
int ruvex_get_action_number(ruvex_simulator simulator);
int ruvex_get_is_applicable_number(ruvex_simulator simulator);
int ruvex_get_was_applied_number(ruvex_simulator simulator);
int ruvex_get_will_be_applicable_number(ruvex_simulator simulator);
int ruvex_get_constant_number(ruvex_simulator simulator);
int ruvex_get_goal_number(ruvex_simulator simulator);
int ruvex_get_tn_vec_size(ruvex_simulator simulator);
/* Training data from a forward search of at most `expansions` pops (0: no
 * limit) ended after `goal_expansions` states with a goal successor: the
 * memory of the states on the way to a goal, "|", and the memory of the
 * others, one line per state; the caller releases the text with free(). A
 * limit above INT64_MAX (a negative number passed as a size) is refused. */
char* ruvex_simulator_get_memory_from_a_ftp_run(ruvex_simulator simulator, size_t expansions,
                                                size_t goal_expansions);

#ifdef __cplusplus
}
#endif

#endif /* RUVEX_H */
