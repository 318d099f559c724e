/* Builds the robot problem through the C interface only, as an outside C
 * program does, and checks its ANML text byte for byte. Every handle is
 * released, so a leak checker sees nothing left. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ruvex.h"

/* Handles are made bottom up, since each constructor takes handles made before it: types and
   instances, then the constant, the fluent, the action and the goal, and finally the problem. The
   text and two structural answers are checked next, and the handles are released with the
   environment last. A failed check adds to a counter and lets the run go on, so one run can report
   several failures, and the exit status is derived from that counter. */
static int failures = 0;

/* The do-while wrapper makes the macro a single statement that needs its semicolon. The condition
   is evaluated once, before the message is read, so a message set by the checked call itself is
   the one printed. Nothing returns here: code after a failed check still runs and must cope with
   it. */
#define CHECK(cond)                                                                            \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      const char* m = ruvex_get_last_error_message();                                          \
      fprintf(stderr, "%s:%d: check failed: %s (last error: %s)\n", __FILE__, __LINE__, #cond, \
              m ? m : "none");                                                                 \
      failures++;                                                                              \
    }                                                                                          \
  } while (0)

/* The order is that of the printed text, not of the arguments: constants, fluents, types, actions,
   instances, assigned values, goals. The value of speed stands apart from its declaration, and r2
   has no such line because no speed is assigned to it. */
static const char* expected =
    "constant integer [0, 10] speed(robot r);\n"
    "\n"
    "fluent boolean ready(robot r);\n"
    "\n"
    "type robot;\n"
    "\n"
    "action go(robot r) {\n"
    "[start] ready(r);\n"
    "[end] (ready(r) := false);\n"
    "};\n"
    "\n"
    "instance robot r1;\n"
    "instance robot r2;\n"
    "\n"
    "speed(r1) := 5;\n"
    "\n"
    "[end] ready(r1);\n";

int main(void) {
  ruvex_env env = ruvex_env_new();
  CHECK(!ruvex_env_is_error(env));

  ruvex_type robot = ruvex_user_type_new(env, "robot");
  ruvex_type boolean = ruvex_boolean_type(env);
  /* Both bounds belong to the range, printed as [0, 10]; the assigned speed 5 lies inside it. */
  ruvex_type speed_type = ruvex_integer_type_lub(env, 0, 10);
  ruvex_instance r1 = ruvex_instance_new(env, "r1", robot);
  ruvex_instance r2 = ruvex_instance_new(env, "r2", robot);

  /* constant integer [0, 10] speed(robot r), with speed(r1) := 5 */
  ruvex_param speed_r = ruvex_parameter_new("r", robot);
  ruvex_expr r1_ref = ruvex_expr_make_instance_reference(env, r1);
  ruvex_expr five = ruvex_expr_make_integer_constant(env, 5);
  ruvex_function_value speeds = ruvex_function_value_new();
  /* The arguments of an assignment are passed as an array, here the single reference to r1 with
     count 1. The assignment is added before the function value is given to the constant. */
  CHECK(ruvex_function_value_add_assignment(speeds, &r1_ref, 1, five) == 0);
  ruvex_constant speed = ruvex_constant_new(env, "speed", speed_type, NULL, 0, &speed_r, 1, speeds);
  CHECK(!ruvex_constant_is_error(speed));

  /* fluent boolean ready(robot r) */
  ruvex_param ready_r = ruvex_parameter_new("r", robot);
  ruvex_fluent ready = ruvex_fluent_new(env, "ready", boolean, NULL, 0, &ready_r, 1);
  CHECK(!ruvex_fluent_is_error(ready));

  /* action go(robot r): the condition first, then the effect */
  ruvex_param go_r = ruvex_parameter_new("r", robot);
  /* Three parameters are spelt "r". This reference is to go_r, the one the action is created with,
     not to those of speed or ready. */
  ruvex_expr r = ruvex_expr_make_parameter_reference(env, go_r);
  ruvex_expr ready_of_r = ruvex_expr_make_fluent_reference(env, ready, &r, 1);
  /* An anchor names a time, and the point interval around it gives the [start] or [end] of the
     text. The end interval is used twice, for the effect and for the goal. */
  ruvex_expr at_start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
  ruvex_expr at_end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
  ruvex_expr body[2];
  body[0] = ruvex_expr_make_temporal_expression(env, at_start, ready_of_r);
  /* The same expression ready_of_r is the condition in the first entry and the target of the
     assignment here. */
  body[1] = ruvex_expr_make_temporal_expression(
      env, at_end, ruvex_expr_make_assign(env, ready_of_r, ruvex_expr_make_false(env)));
  CHECK(!ruvex_expr_is_error(body[0]) && !ruvex_expr_is_error(body[1]));
  ruvex_action go = ruvex_action_new(env, "go", NULL, 0, &go_r, 1, body, 2, NULL, 0);
  CHECK(!ruvex_action_is_error(go));

  /* the goal: ready(r1) at the end */
  ruvex_expr goal = ruvex_expr_make_temporal_expression(
      env, at_end, ruvex_expr_make_fluent_reference(env, ready, &r1_ref, 1));
  CHECK(!ruvex_expr_is_error(goal));

  ruvex_instance instances[2];
  instances[0] = r2; /* the text orders instances by name, not by array */
  instances[1] = r1;
  ruvex_problem problem =
      ruvex_problem_new(env, &go, 1, &ready, 1, &speed, 1, instances, 2, &robot, 1, &goal, 1);
  CHECK(!ruvex_problem_is_error(problem));
  /* Nothing in main resets the message before this point, so the check also covers calls whose
     handles are not tested on their own, such as r1_ref. */
  CHECK(ruvex_get_last_error_message() == NULL);

  char* text = ruvex_problem_get_anml(problem);
  CHECK(text != NULL);
  /* The null test is repeated because CHECK does not stop the run, and strcmp must not get a null
     pointer. The <end> mark makes a missing or extra final newline visible. */
  if (text != NULL && strcmp(text, expected) != 0) {
    fprintf(stderr, "ANML text differs; got:\n%s<end>\n", text);
    failures++;
  }
  free(text);

  /* The functions take a robot as parameter and are not members of the type, so the problem counts
     as flat. No action leaves its duration to an interval, so nothing is uncertain. */
  CHECK(ruvex_problem_is_flat(problem) == 1);
  CHECK(ruvex_problem_has_temporal_uncertainty(problem) == 0);

  /* From here on the problem goes first and the rest roughly in reverse order of creation, so
     users are released before what they were built from. */
  ruvex_problem_destroy(problem);
  ruvex_action_destroy(go);
  ruvex_parameter_destroy(go_r);
  ruvex_fluent_destroy(ready);
  ruvex_parameter_destroy(ready_r);
  ruvex_constant_destroy(speed);
  ruvex_function_value_destroy(speeds);
  ruvex_parameter_destroy(speed_r);
  ruvex_instance_destroy(r2);
  ruvex_instance_destroy(r1);
  ruvex_type_destroy(speed_type);
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(robot);
  /* The environment is released and checked before the message is reset, so a failure here can
     still print its reason. */
  CHECK(ruvex_env_destroy(env) == 0);
  ruvex_reset_error_message();

  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
