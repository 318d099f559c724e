// Handles a caller keeps past their end: a destroyed handle whose record the
// library may have handed to a new handle, an expression that outlives every
// handle of the objects it names, and error handles inside argument arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ruvex.h"

namespace kept_handles {
namespace {

// Copies the text, so a later library call cannot change what is being compared. No message reads
// as an empty string.
std::string message() {
  const char* m = ruvex_get_last_error_message();
  return m != nullptr ? m : "";
}

// Takes ownership of a text the library allocated: copies it, then frees it. A null result becomes
// "<null>", which the tests compare against to recognise a refusal; freeing null does nothing.
std::string taken(char* text) {
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

// The type goes in as spelled in the C interface. For "ruvex_env" the text is
// "InvalidParameterError: The ruvex_env handle was already destroyed".
std::string destroyed(const std::string& type) {
  return "InvalidParameterError: The " + type + " handle was already destroyed";
}

// Each row makes a handle, destroys it, then makes handles of every kind the
// row lists again (so that the allocator may hand the old record out anew)
// and uses and destroys the old handle: both are refused as destroyed, and
// the new handles stay whole.
struct Reuse {
  // Also goes into the expected message, so it has to match the name the library reports.
  const char* type;
  // Makes a handle of the type in `env`; gives its kind's name function.
  std::function<void*(ruvex_env env, ruvex_type boolean, const char* name)> make;
  // Handles are passed as their bare repr pointer, so one loop can serve all types; each row wraps
  // the pointer in its own handle type again. The result is 0 on success and -1 on a refusal.
  std::function<int(void* repr)> destroy;
  // A query through the handle: the text it answers, "" on a refusal.
  std::function<std::string(void* repr)> query;
};

// A refused query gives a null name, turned into "" here because building a std::string from null
// is undefined.
std::string fluent_name(void* repr) {
  const char* name = ruvex_fluent_get_name(ruvex_fluent{repr});
  return name != nullptr ? name : "";
}

// Each row runs in a fresh environment: one handle is made, queried and destroyed, ten new ones
// are made, and then the old pointer is tried again. The new handles are checked last, after the
// stale calls had their chance to harm them.
TEST(KeptHandles, ADestroyedHandleStaysRefusedWhenItsRecordIsReused) {
  const Reuse rows[] = {
      {"ruvex_fluent",
       [](ruvex_env env, ruvex_type boolean, const char* name) {
         return ruvex_fluent_new(env, name, boolean, nullptr, 0, nullptr, 0).repr;
       },
       [](void* r) { return ruvex_fluent_destroy(ruvex_fluent{r}); }, fluent_name},
      {"ruvex_instance",
       [](ruvex_env env, ruvex_type, const char* name) {
         // The type handle is needed just for this call. The instance goes on answering its name
         // after the handle is destroyed.
         ruvex_type robot = ruvex_user_type_new(env, "robot");
         void* r = ruvex_instance_new(env, name, robot).repr;
         ruvex_type_destroy(robot);
         return r;
       },
       [](void* r) { return ruvex_instance_destroy(ruvex_instance{r}); },
       [](void* r) {
         const char* name = ruvex_instance_get_name(ruvex_instance{r});
         return std::string(name != nullptr ? name : "");
       }},
      {"ruvex_action",
       [](ruvex_env env, ruvex_type, const char* name) {
         return ruvex_action_new(env, name, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0).repr;
       },
       [](void* r) { return ruvex_action_destroy(ruvex_action{r}); },
       [](void* r) {
         const char* name = ruvex_action_get_name(ruvex_action{r});
         return std::string(name != nullptr ? name : "");
       }},
      {"ruvex_type",
       [](ruvex_env env, ruvex_type, const char* name) {
         return ruvex_user_type_new(env, name).repr;
       },
       [](void* r) { return ruvex_type_destroy(ruvex_type{r}); },
       [](void* r) {
         const char* name = ruvex_type_get_name(ruvex_type{r});
         return std::string(name != nullptr ? name : "");
       }},
      {"ruvex_param",
       [](ruvex_env, ruvex_type boolean, const char* name) {
         return ruvex_parameter_new(name, boolean).repr;
       },
       [](void* r) { return ruvex_parameter_destroy(ruvex_param{r}); },
       [](void* r) {
         const char* name = ruvex_param_get_name(ruvex_param{r});
         return std::string(name != nullptr ? name : "");
       }},
      {"ruvex_ttplan",
       [](ruvex_env env, ruvex_type, const char*) { return ruvex_ttplan_new(env).repr; },
       [](void* r) { return ruvex_ttplan_destroy(ruvex_ttplan{r}); },
       [](void* r) {
         // A plan has no name, so its size is the answer. A new plan gives "0", which is not empty
         // and so counts as an answer, while a negative size means a refusal.
         const int n = ruvex_ttplan_get_size(ruvex_ttplan{r});
         return n < 0 ? std::string() : std::to_string(n);
       }},
  };
  for (const Reuse& row : rows) {
    SCOPED_TRACE(row.type);
    ruvex_env env = ruvex_env_new();
    ruvex_type boolean = ruvex_boolean_type(env);
    void* first = row.make(env, boolean, "first");
    ASSERT_NE(first, nullptr) << message();
    // Shows that the query does answer for a live handle; otherwise the empty answer expected
    // later would prove nothing.
    EXPECT_NE(row.query(first), "");
    // Fatal on failure, because the checks below assume that the handle really is destroyed.
    ASSERT_EQ(row.destroy(first), 0);
    // New handles of the same kind, then of every row's kind: one of them
    // may stand where the destroyed record stood.
    std::vector<std::pair<const Reuse*, void*>> made;
    // Each handle is stored with the row that made it, so that it is later queried and destroyed
    // through its own type. Four of the same kind plus one for each of the six rows make ten.
    for (int i = 0; i < 4; ++i) made.emplace_back(&row, row.make(env, boolean, "second"));
    for (const Reuse& other : rows) made.emplace_back(&other, other.make(env, boolean, "third"));

    // Cleared after the new handles are made, so the message read below can come from the stale
    // query alone.
    ruvex_reset_error_message();
    EXPECT_EQ(row.query(first), "");
    EXPECT_EQ(message(), destroyed(row.type));
    // The query left the same text that the destroy call should leave. Without this reset, a
    // destroy that set no message would pass.
    ruvex_reset_error_message();
    // A second destroy must not succeed: the record may by now belong to one of the new handles,
    // which would be released under its owner.
    EXPECT_EQ(row.destroy(first), -1);
    EXPECT_EQ(message(), destroyed(row.type));
    // The new handles are untouched by the stale one's calls.
    for (auto& [kind, handle] : made) {
      ruvex_reset_error_message();
      // If the stale destroy had hit a reused record, that handle's query would come back empty or
      // its own destroy would fail.
      EXPECT_NE(kind->query(handle), "") << kind->type << ": " << message();
      EXPECT_EQ(kind->destroy(handle), 0) << kind->type << ": " << message();
    }
    ruvex_type_destroy(boolean);
    ASSERT_EQ(ruvex_env_destroy(env), 0);
  }
}

// Repeats the check for the environment, which does not fit the rows above because their makers
// need a live environment to begin with.
TEST(KeptHandles, ADestroyedEnvironmentHandleStaysRefusedWhenANewEnvironmentIsMade) {
  ruvex_env first = ruvex_env_new();
  ASSERT_EQ(ruvex_env_destroy(first), 0);
  std::vector<ruvex_env> made;
  for (int i = 0; i < 4; ++i) made.push_back(ruvex_env_new());
  ruvex_reset_error_message();
  // A refusal is -1, which cannot be confused with the 0 warnings of a new environment.
  EXPECT_EQ(ruvex_env_get_warnings_num(first), -1);
  EXPECT_EQ(message(), destroyed("ruvex_env"));
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_env_destroy(first), -1);
  EXPECT_EQ(message(), destroyed("ruvex_env"));
  // Four live environments remain, and the refused calls on the old one must have left each of
  // them usable.
  for (ruvex_env env : made) {
    EXPECT_EQ(ruvex_env_get_warnings_num(env), 0);
    EXPECT_EQ(ruvex_env_destroy(env), 0);
  }
}

// ---- Expressions that outlive the objects they name -----------------------------

constexpr const char* kFluentGone =
    "InvalidParameterError: The expression refers to a fluent that no longer exists (every "
    "handle and problem that held it was destroyed)";
constexpr const char* kInstanceGone =
    "InvalidParameterError: The expression refers to an instance that no longer exists (every "
    "handle and problem that held it was destroyed)";

// A robot type with one instance r1, a fluent at(robot) and an action go in a
// problem; `e` is built from them, then every handle but the environment's
// and the expression's is destroyed.
struct Named {
  const char* name;
  // Builds the expression from the instance and the fluent.
  std::function<ruvex_expr(ruvex_env, ruvex_instance, ruvex_fluent)> build;
  // Where both the fluent and the instance are gone, the fluent is the one reported.
  const char* refusal;
  // True when the expression itself is a fluent reference. The negation merely contains one, so it
  // is not asked for its fluent.
  bool names_a_fluent;
};

// Each row builds an expression while its objects live, puts it in a plan step, and destroys the
// handles that hold those objects. Printing the expression or the plan must then give null and the
// row's message rather than read freed objects.
TEST(KeptHandles, AnExpressionWhoseObjectsAreGoneIsRefusedByName) {
  const Named rows[] = {
      {"instance reference",
       [](ruvex_env env, ruvex_instance r1, ruvex_fluent) {
         return ruvex_expr_make_instance_reference(env, r1);
       },
       kInstanceGone, false},
      {"fluent reference",
       [](ruvex_env env, ruvex_instance r1, ruvex_fluent at) {
         ruvex_expr arg = ruvex_expr_make_instance_reference(env, r1);
         return ruvex_expr_make_fluent_reference(env, at, &arg, 1);
       },
       kFluentGone, true},
      {"inside a negation",
       [](ruvex_env env, ruvex_instance r1, ruvex_fluent at) {
         // Puts the reference one level down, so the missing fluent has to be noticed below the
         // top of the expression.
         ruvex_expr arg = ruvex_expr_make_instance_reference(env, r1);
         return ruvex_expr_make_not(env, ruvex_expr_make_fluent_reference(env, at, &arg, 1));
       },
       kFluentGone, false},
  };
  for (const Named& row : rows) {
    SCOPED_TRACE(row.name);
    ruvex_env env = ruvex_env_new();
    ruvex_type robot = ruvex_user_type_new(env, "robot");
    ruvex_type boolean = ruvex_boolean_type(env);
    ruvex_instance r1 = ruvex_instance_new(env, "r1", robot);
    ruvex_param p = ruvex_parameter_new("r", robot);
    ruvex_fluent at = ruvex_fluent_new(env, "at", boolean, nullptr, 0, &p, 1);
    ruvex_action go = ruvex_action_new(env, "go", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    // The problem holds the objects as well, so destroying their handles alone would not be enough
    // to end them.
    ruvex_problem problem =
        ruvex_problem_new(env, &go, 1, &at, 1, nullptr, 0, &r1, 1, &robot, 1, nullptr, 0);
    ASSERT_FALSE(ruvex_problem_is_error(problem)) << message();
    ruvex_expr e = row.build(env, r1, at);
    ASSERT_FALSE(ruvex_expr_is_error(e)) << message();
    // Kept for the failure text below, where it shows what the expression was before its objects
    // went.
    const std::string before = taken(ruvex_expr_get_anml(e));
    // A plan with a step that takes the expression: printed while the
    // objects live.
    ruvex_ttplan plan = ruvex_ttplan_new(env);
    // `go` is declared without parameters, yet making the step and adding it to the plan both
    // succeed with one argument. The test relies on this to get the expression into a plan.
    ruvex_ttplan_step step = ruvex_ttplan_step_new("0", go, &e, 1, "1", ruvex_expr{nullptr});
    ASSERT_FALSE(ruvex_ttplan_step_is_error(step)) << message();
    ASSERT_EQ(ruvex_ttplan_add_step(plan, step), 0) << message();
    EXPECT_NE(taken(ruvex_ttplan_get_string(plan)), "<null>") << message();

    // A braced list is evaluated from left to right, so the problem goes first, and all six calls
    // are made before the first result is checked. `go` is left out and destroyed at the end.
    for (int r : {ruvex_problem_destroy(problem), ruvex_instance_destroy(r1),
                  ruvex_fluent_destroy(at), ruvex_parameter_destroy(p), ruvex_type_destroy(robot),
                  ruvex_type_destroy(boolean)})
      ASSERT_EQ(r, 0) << message();

    ruvex_reset_error_message();
    EXPECT_EQ(taken(ruvex_expr_get_anml(e)), "<null>") << "was " << before;
    EXPECT_EQ(message(), row.refusal);
    // Asking for the fluent is a second way to reach the missing object, and must give an error
    // handle with the same message.
    if (row.names_a_fluent) {
      ruvex_reset_error_message();
      EXPECT_TRUE(ruvex_fluent_is_error(ruvex_expr_get_fluent(env, e)));
      EXPECT_EQ(message(), row.refusal);
    }
    ruvex_reset_error_message();
    // Printing the plan reaches the expression through its step, so the refusal has to pass
    // through the plan unchanged.
    EXPECT_EQ(taken(ruvex_ttplan_get_string(plan)), "<null>");
    EXPECT_EQ(message(), row.refusal);
    // The action lives on in the step: the plan is otherwise whole.
    EXPECT_EQ(ruvex_ttplan_get_size(plan), 1);
    ruvex_ttplan_step_destroy(step);
    ruvex_ttplan_destroy(plan);
    ruvex_action_destroy(go);
    ASSERT_EQ(ruvex_env_destroy(env), 0);
  }
}

// ---- Error handles inside argument arrays -----------------------------------------

TEST(KeptHandles, AnErrorHandleInsideAnArrayIsRefusedNamingItsPlace) {
  // Valid objects for the rows to share. With everything else in a call well formed, the error
  // handle in the array is the one thing to refuse.
  ruvex_env env = ruvex_env_new();
  ruvex_type robot = ruvex_user_type_new(env, "robot");
  ruvex_type boolean = ruvex_boolean_type(env);
  ruvex_instance r1 = ruvex_instance_new(env, "r1", robot);
  ruvex_param p = ruvex_parameter_new("r", robot);
  ruvex_fluent at = ruvex_fluent_new(env, "at", boolean, nullptr, 0, &p, 1);
  ruvex_action go = ruvex_action_new(env, "go", nullptr, 0, &p, 1, nullptr, 0, nullptr, 0);
  ruvex_expr r1_ref = ruvex_expr_make_instance_reference(env, r1);
  // A handle whose repr is null counts as an error handle.
  const ruvex_expr bad_expr{nullptr};
  ruvex_function_value table = ruvex_function_value_new_default_value(ruvex_expr_make_true(env));
  ruvex_potplan potplan = ruvex_potplan_new(env);

  const struct {
    const char* name;
    std::function<bool()> call;  // true when the call gave its error value
    // Name and index are those the message has to give; the index counts from zero.
    const char* parameter;
    int index;
  } rows[] = {
      {"fluent reference arguments",
       [&] {
         ruvex_expr args[] = {bad_expr};
         return ruvex_expr_is_error(ruvex_expr_make_fluent_reference(env, at, args, 1)) != 0;
       },
       "arguments", 0},
      {"table assignment arguments",
       [&] {
         // A valid handle comes first, so the expected index is 1. This would catch a check that
         // reports 0 whatever the place.
         ruvex_expr args[] = {r1_ref, bad_expr};
         // This call signals its error with 1, unlike the destroy calls above, which give -1.
         return ruvex_function_value_add_assignment(table, args, 2, ruvex_expr_make_true(env)) == 1;
       },
       "arguments", 1},
      {"table lookup arguments",
       [&] {
         ruvex_expr args[] = {bad_expr};
         return ruvex_expr_is_error(ruvex_function_value_get_assignment(table, args, 1)) != 0;
       },
       "arguments", 0},
      {"simulated effect fluents",
       [&] {
         ruvex_expr fluents[] = {bad_expr};
         return ruvex_simulated_effect_is_error(ruvex_simulated_effect_new(
                    ruvex_expr_make_end_anchor(env), fluents, 1, nullptr, nullptr)) != 0;
       },
       "fluents", 0},
      {"action simulated effects",
       [&] {
         ruvex_simulated_effect effects[] = {ruvex_simulated_effect{nullptr}};
         return ruvex_action_is_error(ruvex_action_new(env, "a", nullptr, 0, nullptr, 0, nullptr,
                                                       0, effects, 1)) != 0;
       },
       "effects", 0},
      {"action parameters",
       [&] {
         // Again a good handle before the bad one, so the search has to go past the first element.
         ruvex_param params[] = {p, ruvex_param{nullptr}};
         return ruvex_action_is_error(ruvex_action_new(env, "a", nullptr, 0, params, 2, nullptr,
                                                       0, nullptr, 0)) != 0;
       },
       "parameters", 1},
      {"time-triggered plan step parameters",
       [&] {
         // The last argument is a null expression too, but there it is accepted, as the steps made
         // in the test above show. The refusal concerns the array element.
         ruvex_expr args[] = {bad_expr};
         return ruvex_ttplan_step_is_error(
                    ruvex_ttplan_step_new("0", go, args, 1, "1", ruvex_expr{nullptr})) != 0;
       },
       "parameters", 0},
      {"partial-order plan step parameters",
       [&] {
         ruvex_expr args[] = {bad_expr};
         return ruvex_potplan_step_is_error(ruvex_potplan_add_step(potplan, "0", go, args, 1, "1",
                                                                   ruvex_expr{nullptr})) != 0;
       },
       "parameters", 0},
      {"problem fluents",
       [&] {
         // `at` is valid, so the place named must be 1 and not the start of the array.
         ruvex_fluent fluents[] = {at, ruvex_fluent{nullptr}};
         return ruvex_problem_is_error(ruvex_problem_new(env, nullptr, 0, fluents, 2, nullptr, 0,
                                                         nullptr, 0, nullptr, 0, nullptr, 0)) != 0;
       },
       "fluents", 1},
      {"problem user types",
       [&] {
         ruvex_type types[] = {ruvex_type{nullptr}};
         return ruvex_problem_is_error(ruvex_problem_new(env, nullptr, 0, nullptr, 0, nullptr, 0,
                                                         nullptr, 0, types, 1, nullptr, 0)) != 0;
       },
       "user_types", 0},
      {"field tables",
       [&] {
         // The instance passed beside the table is valid, which leaves the table as the handle to
         // be named.
         ruvex_function_value tables[] = {ruvex_function_value{nullptr}};
         return ruvex_constant_is_error(ruvex_constant_field_new(
                    env, "c", boolean, nullptr, 0, nullptr, 0, &r1, tables, 1)) != 0;
       },
       "tables", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row must produce its own message; one left by the row before could otherwise be taken
    // for it.
    ruvex_reset_error_message();
    EXPECT_TRUE(row.call());
    // For the table assignment row this ends in "for the handle 1 of the parameter 'arguments'".
    EXPECT_EQ(message(), "InvalidParameterError: An error handle was given for the handle " +
                             std::to_string(row.index) + " of the parameter '" + row.parameter +
                             "'");
  }
  // The refused calls returned error handles, so just the shared objects are destroyed here, with
  // the environment last.
  ruvex_potplan_destroy(potplan);
  ruvex_function_value_destroy(table);
  ruvex_action_destroy(go);
  ruvex_fluent_destroy(at);
  ruvex_parameter_destroy(p);
  ruvex_instance_destroy(r1);
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(robot);
  ruvex_env_destroy(env);
}

}  // namespace
}  // namespace kept_handles
