// The C functions over problems: assembling one from objects the caller made,
// its structural queries, the iterators over its tables, and its ANML text.
#include <memory>
#include <sstream>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/model_factory.hpp"

using namespace ruvex::capi;
using ruvex::Node;
using ruvex::model::ModelFactory;
using ruvex::model::ProblemInstanceImpl;
using ruvex::model::ProblemParts;
using ruvex::model::UserTypeImpl;

extern "C" {

ruvex_problem ruvex_problem_new(ruvex_env env, ruvex_action* actions, int action_count,
                                ruvex_fluent* fluents, int fluent_count, ruvex_constant* constants,
                                int constant_count, ruvex_instance* instances, int instance_count,
                                ruvex_type* user_types, int user_type_count,
                                ruvex_expr* expressions, int expression_count) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    // Everything is converted before anything is built, so a bad handle
    // anywhere leaves nothing behind.
    ProblemParts parts;
    // Lists are converted in a fixed order: actions, fluents, constants, instances, user types,
    // expressions. With several bad lists, the first in that order is the one reported.
    parts.actions = convert_array(actions, action_count, "actions");
    parts.fluents = convert_array(fluents, fluent_count, "fluents");
    parts.constants = convert_array(constants, constant_count, "constants");
    parts.instances = convert_array(instances, instance_count, "instances");
    // User types go through to_user_type one at a time, so the null checks are made here. A null
    // array is accepted when the count is 0.
    if (user_types == nullptr && user_type_count > 0) throw_null_argument("user_types");
    for (int i = 0; i < user_type_count; ++i) {
      // The index counts from 0: if the second of three types is an error handle, i is 1 in the
      // report.
      if (user_types[i].repr == nullptr) throw_error_element(i, "user_types");
      parts.user_types.push_back(to_user_type(user_types[i], "user_types"));
    }
    parts.expressions = convert_array(expressions, expression_count, "expressions");
    // The environment is converted last, so a bad list is reported before a bad environment.
    ModelFactory& factory = *TO_CXX_PTR(env, "env").model_factory;
    return make_handle<ruvex_problem>(factory.make_problem_instance(parts));
  });
}

// Three answers are possible: 1, 0, or -1 on failure. Compare with 1, since -1 also counts as true
// in C.
int ruvex_problem_is_flat(ruvex_problem p) {
  return guarded(-1, [&] { return TO_CXX_PTR(p, "p")->is_flat() ? 1 : 0; });
}

int ruvex_problem_has_temporal_uncertainty(ruvex_problem p) {
  return guarded(-1, [&] { return TO_CXX_PTR(p, "p")->has_temporal_uncertainty() ? 1 : 0; });
}

// The iterators borrow the problem's tables: valid while the problem's handle lives.
ruvex_action_iter ruvex_problem_get_actions(ruvex_problem p) {
  return guarded(null_handle<ruvex_action_iter>(), [&] {
    // get_actions is read through a temporary shared reference that ends with this statement, so
    // the table must belong to the problem and the handle p must keep it alive. The other table
    // iterators below work the same way.
    return iter_handle<ruvex_action_iter>(new_iter(TO_CXX_PTR(p, "p")->get_actions()), p);
  });
}

ruvex_fluent_iter ruvex_problem_get_fluents(ruvex_problem p) {
  return guarded(null_handle<ruvex_fluent_iter>(), [&] {
    return iter_handle<ruvex_fluent_iter>(new_iter(TO_CXX_PTR(p, "p")->get_fluents()), p);
  });
}

ruvex_constant_iter ruvex_problem_get_constants(ruvex_problem p) {
  return guarded(null_handle<ruvex_constant_iter>(), [&] {
    return iter_handle<ruvex_constant_iter>(new_iter(TO_CXX_PTR(p, "p")->get_constants()), p);
  });
}

ruvex_instance_iter ruvex_problem_get_instances(ruvex_problem p) {
  return guarded(null_handle<ruvex_instance_iter>(), [&] {
    return iter_handle<ruvex_instance_iter>(new_iter(TO_CXX_PTR(p, "p")->get_instances()), p);
  });
}

ruvex_instance_iter ruvex_problem_get_user_type_instances(ruvex_problem p, ruvex_type t) {
  return guarded(null_handle<ruvex_instance_iter>(), [&] {
    std::shared_ptr<ProblemInstanceImpl> problem = TO_CXX_PTR(p, "p");
    auto type = TO_CXX_PTR(t, "t");
    // Walks only what the problem lists for this type. The iterator is tied to the problem's
    // handle and not to the type's, because the list comes from the problem.
    return iter_handle<ruvex_instance_iter>(new_iter(problem->instances(type)), p);
  });
}

ruvex_expr_iter ruvex_problem_get_expressions(ruvex_problem p) {
  return guarded(null_handle<ruvex_expr_iter>(), [&] {
    return iter_handle<ruvex_expr_iter>(new_iter(TO_CXX_PTR(p, "p")->get_expressions()), p);
  });
}

char* ruvex_problem_get_anml(ruvex_problem p) {
  return guarded<char*>(nullptr, [&] {
    std::shared_ptr<ProblemInstanceImpl> problem = TO_CXX_PTR(p, "p");
    std::ostringstream text;
    // Called by its qualified name to pick the model's ANML printer. The standard library has its
    // own operator<< for shared pointers, which writes the stored address instead.
    ruvex::model::operator<<(text, problem);
    return copy_to_c(text.str());
  });
}

}  // extern "C"
