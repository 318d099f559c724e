// The C functions over model objects: parameters, fluents, constants,
// instances and actions (creation through the model factory, which may hand
// back an existing equal object), their queries, and the steps of the object
// and expression iterators.
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/model_factory.hpp"

using namespace ruvex::capi;
using ruvex::Node;
using ruvex::model::ActionImpl;
using ruvex::model::ConstantImpl;
using ruvex::model::ExpressionScope;
using ruvex::model::FluentImpl;
using ruvex::model::FunctionValueImpl;
using ruvex::model::InstanceImpl;
using ruvex::model::ModelFactory;
using ruvex::model::ParameterImpl;
using ruvex::model::ProblemInstanceImpl;
using ruvex::model::TypeBase;
using ruvex::model::TypeScope;

namespace {

using ParameterList = std::vector<std::shared_ptr<ParameterImpl>>;

// The factory belongs to the environment and is only borrowed here. Converting env also settles or
// checks the call's environment, so the creating functions call this after converting their
// arrays: handles from another environment are refused before anything is made.
ModelFactory& factory_of(ruvex_env env) { return *TO_CXX_PTR(env, "env").model_factory; }

// The declaration of a fluent or constant as ANML, in a malloc'ed copy.
template <typename H>
char* anml_of(H handle, const char* parameter) {
  return guarded<char*>(nullptr, [&] {
    auto object = TO_CXX_PTR(handle, parameter);
    std::ostringstream text;
    // The qualified name selects the printer of ruvex::model; the standard library has its own
    // operator<< for a shared_ptr, which writes just the stored address.
    ruvex::model::operator<<(text, object);
    return copy_to_c(text.str());
  });
}

// Gives the name's own characters, not a malloc'ed copy as anml_of does, so the caller must not
// free them. The reference taken here ends with the call, so the text must not be read once the
// object is gone.
template <typename H>
const char* name_of(H handle, const char* parameter) {
  return guarded<const char*>(nullptr,
                              [&] { return TO_CXX_PTR(handle, parameter)->name().c_str(); });
}

template <typename H>
ruvex_type type_of(H handle, const char* parameter) {
  return guarded(null_handle<ruvex_type>(), [&] {
    // This conversion has to come before make_handle, which takes the call's environment for the
    // new cell. The type gets a reference of its own, so the returned handle outlives the one it
    // was asked from and is destroyed separately.
    std::shared_ptr<TypeBase> type = TO_CXX_PTR(handle, parameter)->type();
    return make_handle<ruvex_type>(std::move(type));
  });
}

template <typename H>
ruvex_param_iter parameters_of(H handle, const char* parameter) {
  return guarded(null_handle<ruvex_param_iter>(), [&] {
    // new_iter stores the address of the list, while the reference from TO_CXX_PTR ends with this
    // statement. Passing the handle as owner makes up for that: once it is destroyed, stepping the
    // iterator is refused instead of reading a list that may be gone.
    return iter_handle<ruvex_param_iter>(new_iter(TO_CXX_PTR(handle, parameter)->parameters()),
                                         handle);
  });
}

// Hashes the object's address, not the ticket, so two handles to one object hash alike: an object
// at 0x7f0012345678 gives 0x12345678 through either. Distinct objects can collide, and 0 can be a
// real hash as well as the error value.
template <typename H>
unsigned int hash_of(H handle, const char* parameter) {
  return guarded(0u, [&] { return address_hash(object_address(handle, parameter)); });
}

// Compares objects, not tickets, in keeping with hash_of. object_address does not note an
// environment, so objects of two environments simply compare unequal. A failure also gives 0, and
// the stored message alone tells it from a plain "different".
template <typename H>
int same_object(H a, H b) {
  return guarded(0, [&] {
    // With b converted first, a call given two error handles reports b.
    const void* second = object_address(b, "b");
    const void* first = object_address(a, "a");
    return first == second ? 1 : 0;
  });
}

// The step of a name-ordered member table: a new handle to the next object.
template <typename Map, typename H, typename IterHandle>
H member_next(IterHandle it) {
  // The null handle means either the end or a failure, and only a failure stores a message. A
  // successful call does not clear an older message, so a caller who must tell the two apart
  // resets it before stepping.
  return guarded(null_handle<H>(), [&] {
    // Map must be exactly the container type the iterator was made over: iter_record casts the
    // record to IterRecord<Map> without a run-time check of the container.
    return iter_next<Map, H>(
        it, [](const typename Map::value_type& entry) { return make_handle<H>(entry.second); });
  });
}

}  // namespace

extern "C" {

// Builds the parameter directly, without the factory, so two calls with the same name and type
// give two objects that ruvex_param_equality reports as different. With no env argument, the new
// handle's environment comes from the type handle.
ruvex_param ruvex_parameter_new(const char* name, ruvex_type type) {
  return guarded(null_handle<ruvex_param>(), [&] {
    std::shared_ptr<TypeBase> parameter_type = TO_CXX_PTR(type, "type");
    const std::string parameter_name = copy_name(name, "parameter");
    return make_handle<ruvex_param>(
        std::make_shared<ParameterImpl>(parameter_name, parameter_type));
  });
}

// All arguments are converted before make_fluent runs, so a refused one never reaches the factory.
// Each successful call gives a new handle to destroy, even when the object behind it is one that
// already existed.
ruvex_fluent ruvex_fluent_new(ruvex_env env, const char* name, ruvex_type type, const char** path,
                              int path_count, ruvex_param* parameters, int parameter_count) {
  return guarded(null_handle<ruvex_fluent>(), [&] {
    const std::vector<std::string> scope_path = convert_strings(path, path_count, "path");
    // A null array is accepted with a count of 0 and refused with a positive one. An error handle
    // inside it is refused by its place, for example index 1 for the second parameter.
    const ParameterList params = convert_array(parameters, parameter_count, "parameters");
    ModelFactory& factory = factory_of(env);
    std::shared_ptr<TypeBase> value_type = TO_CXX_PTR(type, "type");
    const std::string fluent_name = copy_name(name, "fluent");
    return make_handle<ruvex_fluent>(
        factory.make_fluent(fluent_name, value_type, scope_path, params));
  });
}

ruvex_constant ruvex_constant_new(ruvex_env env, const char* name, ruvex_type type,
                                  const char** path, int path_count, ruvex_param* parameters,
                                  int parameter_count, ruvex_function_value values) {
  return guarded(null_handle<ruvex_constant>(), [&] {
    const std::vector<std::string> scope_path = convert_strings(path, path_count, "path");
    const ParameterList params = convert_array(parameters, parameter_count, "parameters");
    // The factory takes a map of tables for both kinds of constant; here it gets one entry, while
    // ruvex_constant_field_new fills it by instance name.
    ModelFactory::ValueTables tables;
    tables[std::string()] = TO_CXX_PTR(values, "values");
    // The table's expressions may come from another environment than its handle or env, so theirs
    // is checked too, before the factory can combine their nodes.
    note_table_environment(*tables[std::string()]);
    ModelFactory& factory = factory_of(env);
    std::shared_ptr<TypeBase> value_type = TO_CXX_PTR(type, "type");
    const std::string constant_name = copy_name(name, "constant");
    return make_handle<ruvex_constant>(
        factory.make_constant(constant_name, value_type, scope_path, params, tables));
  });
}

ruvex_constant ruvex_constant_field_new(ruvex_env env, const char* name, ruvex_type type,
                                        const char** path, int path_count, ruvex_param* parameters,
                                        int parameter_count, ruvex_instance* instances,
                                        ruvex_function_value* tables, int count) {
  return guarded(null_handle<ruvex_constant>(), [&] {
    const std::vector<std::string> scope_path = convert_strings(path, path_count, "path");
    const ParameterList params = convert_array(parameters, parameter_count, "parameters");
    ModelFactory::ValueTables values;
    // The loop reads two arrays side by side without convert_array, so it needs its own null
    // checks. With a count of 0 or less neither array is read and the map stays empty.
    if (instances == nullptr && count > 0) throw_null_argument("instances");
    if (tables == nullptr && count > 0) throw_null_argument("tables");
    for (int i = 0; i < count; ++i) {
      std::shared_ptr<FunctionValueImpl> table = convert_element(tables[i], i, "tables");
      note_table_environment(*table);
      std::shared_ptr<InstanceImpl> instance = convert_element(instances[i], i, "instances");
      // The key is the instance's name, so a repeated name replaces the earlier table: instances
      // a, b, a with tables t0, t1, t2 leave a with t2 and b with t1. The move leaves table empty,
      // which is why its environment is checked above.
      values[instance->name()] = std::move(table);
    }
    ModelFactory& factory = factory_of(env);
    std::shared_ptr<TypeBase> value_type = TO_CXX_PTR(type, "type");
    const std::string constant_name = copy_name(name, "constant");
    return make_handle<ruvex_constant>(
        factory.make_constant(constant_name, value_type, scope_path, params, values));
  });
}

ruvex_instance ruvex_instance_new(ruvex_env env, const char* name, ruvex_type type) {
  return guarded(null_handle<ruvex_instance>(), [&] {
    // A type that is not a user type is refused here, before the factory is asked for an instance.
    auto user_type = to_user_type(type, "type");
    ModelFactory& factory = factory_of(env);
    const std::string instance_name = copy_name(name, "instance");
    return make_handle<ruvex_instance>(factory.make_instance(instance_name, user_type));
  });
}

ruvex_action ruvex_action_new(ruvex_env env, const char* name, const char** path, int path_count,
                              ruvex_param* parameters, int parameter_count, ruvex_expr* expressions,
                              int expression_count, ruvex_simulated_effect* effects,
                              int effect_count) {
  return guarded(null_handle<ruvex_action>(), [&] {
    const std::vector<std::string> scope_path = convert_strings(path, path_count, "path");
    const ParameterList params = convert_array(parameters, parameter_count, "parameters");
    // Expressions convert to plain node pointers that the environment's store owns, unlike the
    // parameters and effects, for which shared references are held until the call returns.
    const std::vector<Node*> body = convert_array(expressions, expression_count, "expressions");
    const auto simulated = convert_array(effects, effect_count, "effects");
    ModelFactory& factory = factory_of(env);
    const std::string action_name = copy_name(name, "action");
    return make_handle<ruvex_action>(
        factory.make_action(action_name, scope_path, false, params, body, simulated));
  });
}

// The quoted letter must match the parameter's name in ruvex.h, because the refusal of an error
// handle names the argument by it. The same holds for the one-line functions below.
const char* ruvex_param_get_name(ruvex_param p) { return name_of(p, "p"); }
const char* ruvex_fluent_get_name(ruvex_fluent f) { return name_of(f, "f"); }
const char* ruvex_constant_get_name(ruvex_constant c) { return name_of(c, "c"); }
const char* ruvex_instance_get_name(ruvex_instance i) { return name_of(i, "i"); }
const char* ruvex_action_get_name(ruvex_action a) { return name_of(a, "a"); }

ruvex_type ruvex_param_get_type(ruvex_param p) { return type_of(p, "p"); }
ruvex_type ruvex_fluent_get_type(ruvex_fluent f) { return type_of(f, "f"); }
ruvex_type ruvex_constant_get_type(ruvex_constant c) { return type_of(c, "c"); }
ruvex_type ruvex_instance_get_type(ruvex_instance i) { return type_of(i, "i"); }

// Failure is -1 because 0 is a valid arity, that of a fluent without parameters.
int ruvex_fluent_get_arity(ruvex_fluent f) {
  return guarded(-1, [&] { return static_cast<int>(TO_CXX_PTR(f, "f")->arity()); });
}
int ruvex_constant_get_arity(ruvex_constant c) {
  return guarded(-1, [&] { return static_cast<int>(TO_CXX_PTR(c, "c")->arity()); });
}

ruvex_param_iter ruvex_fluent_get_parameters(ruvex_fluent f) { return parameters_of(f, "f"); }
ruvex_param_iter ruvex_constant_get_parameters(ruvex_constant c) { return parameters_of(c, "c"); }
ruvex_param_iter ruvex_action_get_parameters(ruvex_action a) { return parameters_of(a, "a"); }

ruvex_expr_iter ruvex_action_get_expressions(ruvex_action a) {
  return guarded(null_handle<ruvex_expr_iter>(), [&] {
    return iter_handle<ruvex_expr_iter>(new_iter(TO_CXX_PTR(a, "a")->get_expressions()), a);
  });
}

// A handle that holds no table is not the null handle: it has a live ticket and must be destroyed
// like others, but converting it, say as the values of ruvex_constant_new, is refused as an empty
// cell.
ruvex_function_value ruvex_constant_get_value(ruvex_constant c) {
  return guarded(null_handle<ruvex_function_value>(), [&] {
    // A constant without a top-level table gives a handle that holds none.
    return make_handle<ruvex_function_value>(TO_CXX_PTR(c, "c")->value());
  });
}

char* ruvex_fluent_get_anml(ruvex_fluent f) { return anml_of(f, "f"); }
char* ruvex_constant_get_anml(ruvex_constant c) { return anml_of(c, "c"); }

// There are three results: 1, 0, and -1 for a failure, so testing for nonzero would take an error
// as a yes.
int ruvex_action_is_temporally_uncertain(ruvex_action a) {
  return guarded(-1, [&] { return TO_CXX_PTR(a, "a")->is_temporally_uncertain(false) ? 1 : 0; });
}

unsigned int ruvex_param_get_hash(ruvex_param p) { return hash_of(p, "p"); }
unsigned int ruvex_fluent_get_hash(ruvex_fluent f) { return hash_of(f, "f"); }
unsigned int ruvex_constant_get_hash(ruvex_constant c) { return hash_of(c, "c"); }
unsigned int ruvex_instance_get_hash(ruvex_instance i) { return hash_of(i, "i"); }
unsigned int ruvex_action_get_hash(ruvex_action a) { return hash_of(a, "a"); }

int ruvex_param_equality(ruvex_param a, ruvex_param b) { return same_object(a, b); }
int ruvex_fluent_equality(ruvex_fluent a, ruvex_fluent b) { return same_object(a, b); }
int ruvex_constant_equality(ruvex_constant a, ruvex_constant b) { return same_object(a, b); }
int ruvex_instance_equality(ruvex_instance a, ruvex_instance b) { return same_object(a, b); }
int ruvex_action_equality(ruvex_action a, ruvex_action b) { return same_object(a, b); }

ruvex_param ruvex_param_iter_next(ruvex_param_iter it) {
  return guarded(null_handle<ruvex_param>(), [&] {
    // The list is walked by index: with two parameters the steps give elements 0 and 1, and the
    // third step finds 2 >= 2 and returns the null handle. Each parameter given is a new handle
    // for the caller to destroy.
    return iter_next<ParameterList, ruvex_param>(
        it, [](const std::shared_ptr<ParameterImpl>& p) { return make_handle<ruvex_param>(p); });
  });
}

ruvex_action ruvex_action_iter_next(ruvex_action_iter it) {
  return member_next<TypeScope::ActionMap, ruvex_action>(it);
}
ruvex_fluent ruvex_fluent_iter_next(ruvex_fluent_iter it) {
  return member_next<TypeScope::FluentMap, ruvex_fluent>(it);
}
ruvex_constant ruvex_constant_iter_next(ruvex_constant_iter it) {
  return member_next<TypeScope::ConstantMap, ruvex_constant>(it);
}
ruvex_instance ruvex_instance_iter_next(ruvex_instance_iter it) {
  return member_next<ProblemInstanceImpl::InstanceMap, ruvex_instance>(it);
}

ruvex_expr ruvex_expr_iter_next(ruvex_expr_iter it) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    // The handle carries the node pointer itself, with no cell or ticket, so there is no reference
    // to release and it is usable only while the environment lives.
    return iter_next<ExpressionScope::ExpressionSet, ruvex_expr>(
        it, [](Node* node) { return ruvex_expr{node}; });
  });
}

}  // extern "C"
