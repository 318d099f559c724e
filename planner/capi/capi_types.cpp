// The C functions over value types: creation through the model factory (which
// interns them), filling user types, and the queries on any type.
#include <cmath>
#include <memory>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/model_factory.hpp"

using namespace ruvex::capi;
using ruvex::Environment;
using ruvex::model::IntegerTypeBase;
using ruvex::model::ModelFactory;
using ruvex::model::RationalTypeBase;
using ruvex::model::TypeBase;
using ruvex::model::UserTypeImpl;

namespace ruvex::capi {

// Resolves a handle that must be a user type. The shared pointer it returns keeps the type alive
// while the caller works on it. Another kind of type makes the cast null and throws, so the five
// add functions below call this inside guarded, where the throw becomes their -1.
std::shared_ptr<UserTypeImpl> to_user_type(ruvex_type handle, const char* parameter) {
  std::shared_ptr<TypeBase> type = TO_CXX_PTR(handle, parameter);
  std::shared_ptr<UserTypeImpl> user_type = std::dynamic_pointer_cast<UserTypeImpl>(type);
  if (!user_type) {
    throw InvalidParameterError("A user type was expected, got ") << type->reference_name();
  }
  return user_type;
}

}  // namespace ruvex::capi

namespace {

// The frame of the ten creators.
template <typename Make>
ruvex_type create(ruvex_env env, Make&& make) {
  // The maker runs inside the guard, so a throw from exact_bound, copy_name or the factory ends as
  // the null handle. It is called before create returns, which is why the creators' lambdas may
  // capture their parameters by reference.
  return guarded(null_handle<ruvex_type>(), [&] {
    ModelFactory& factory = *TO_CXX_PTR(env, "env").model_factory;
    return make_handle<ruvex_type>(make(factory));
  });
}

// A float bound, widened exactly; an infinity or NaN has no exact value.
ruvex::rational exact_bound(float value) {
  if (!std::isfinite(value)) {
    throw ruvex::InvalidParameterError("A finite bound was expected, got ") << value;
  }
  // Widening float to double loses nothing, but the float itself may already differ from the
  // decimal the caller wrote: 0.5f becomes 1/2, while 0.1f becomes 13421773/134217728.
  return ruvex::rational(static_cast<double>(value));
}

// Turns a yes or no question about a type into a C int: 1, 0, or -1 when the call fails. As -1
// counts as true in C, callers must compare with 1 instead of testing the result bare.
template <typename Query>
int query(ruvex_type t, Query&& ask) {
  return guarded(-1, [&] { return ask(*TO_CXX_PTR(t, "t")) ? 1 : 0; });
}

// Writes the integer bound of `t` (after the kind check, which sets its
// message without an exception).
int integer_bound(ruvex_type t, long* out, bool lower) {
  return guarded(-1, [&] {
    // The result pointer is checked before the handle, so when both are bad the error is about the
    // pointer.
    require_result_place(out, "bound");
    std::shared_ptr<TypeBase> type = TO_CXX_PTR(t, "t");
    if (type->kind() != TypeBase::INTEGER_TYPE) {
      ruvex_set_last_error_message("The given type is not an integer!");
      return -1;
    }
    // The kind check above is what makes this static_cast valid; keep the two together.
    const auto& integer_type = static_cast<const IntegerTypeBase&>(*type);
    // The conversion goes to a local first. If it throws, *out still holds what the caller put
    // there.
    const long bound = to_c_long(lower ? integer_type.lower_bound() : integer_type.upper_bound());
    *out = bound;
    return 0;
  });
}

// Same order of checks as integer_bound, with the bound handed out as a numerator and a
// denominator, so 1/2 arrives as 1 and 2.
int rational_bound(ruvex_type t, long* numerator, long* denominator, bool lower) {
  return guarded(-1, [&] {
    require_result_place(numerator, "numerator");
    require_result_place(denominator, "denominator");
    std::shared_ptr<TypeBase> type = TO_CXX_PTR(t, "t");
    if (type->kind() != TypeBase::RATIONAL_TYPE) {
      ruvex_set_last_error_message("The given type is not an rational!");
      return -1;
    }
    const auto& rational_type = static_cast<const RationalTypeBase&>(*type);
    const ruvex::rational& bound =
        lower ? rational_type.lower_bound() : rational_type.upper_bound();
    // Both halves are converted before either is stored, so a failure in the denominator cannot
    // leave the caller with a new numerator beside an old denominator.
    const long num = to_c_long(bound.numerator());
    const long den = to_c_long(bound.denominator());
    *numerator = num;
    *denominator = den;
    return 0;
  });
}

}  // namespace

extern "C" {

ruvex_type ruvex_boolean_type(ruvex_env env) {
  return create(env, [](ModelFactory& f) { return f.make_boolean_type(); });
}
ruvex_type ruvex_integer_type(ruvex_env env) {
  return create(env, [](ModelFactory& f) { return f.make_integer_type(); });
}
ruvex_type ruvex_integer_type_lb(ruvex_env env, int lower) {
  return create(env,
                [&](ModelFactory& f) { return f.make_integer_type(ruvex::integer(lower), true); });
}
ruvex_type ruvex_integer_type_ub(ruvex_env env, int upper) {
  return create(env,
                [&](ModelFactory& f) { return f.make_integer_type(ruvex::integer(upper), false); });
}
ruvex_type ruvex_integer_type_lub(ruvex_env env, int lower, int upper) {
  return create(env, [&](ModelFactory& f) {
    return f.make_integer_type(ruvex::integer(lower), ruvex::integer(upper));
  });
}
ruvex_type ruvex_rational_type(ruvex_env env) {
  return create(env, [](ModelFactory& f) { return f.make_rational_type(); });
}
ruvex_type ruvex_rational_type_lb(ruvex_env env, float lower) {
  return create(env,
                [&](ModelFactory& f) { return f.make_rational_type(exact_bound(lower), true); });
}
ruvex_type ruvex_rational_type_ub(ruvex_env env, float upper) {
  return create(env,
                [&](ModelFactory& f) { return f.make_rational_type(exact_bound(upper), false); });
}
ruvex_type ruvex_rational_type_lub(ruvex_env env, float lower, float upper) {
  return create(env, [&](ModelFactory& f) {
    return f.make_rational_type(exact_bound(lower), exact_bound(upper));
  });
}
ruvex_type ruvex_user_type_new(ruvex_env env, const char* name) {
  return create(env,
                [&](ModelFactory& f) { return f.make_user_type(copy_name(name, "user type")); });
}

int ruvex_user_type_add_action(ruvex_type user_type, ruvex_action action) {
  return guarded(-1, [&] {
    std::shared_ptr<UserTypeImpl> scope = to_user_type(user_type, "user_type");
    scope->add_action(TO_CXX_PTR(action, "action"));
    return 0;
  });
}

int ruvex_user_type_add_fluent(ruvex_type user_type, ruvex_fluent fluent) {
  return guarded(-1, [&] {
    std::shared_ptr<UserTypeImpl> scope = to_user_type(user_type, "user_type");
    scope->add_fluent(TO_CXX_PTR(fluent, "fluent"));
    return 0;
  });
}

int ruvex_user_type_add_constant(ruvex_type user_type, ruvex_constant constant) {
  return guarded(-1, [&] {
    std::shared_ptr<UserTypeImpl> scope = to_user_type(user_type, "user_type");
    scope->add_constant(TO_CXX_PTR(constant, "constant"));
    return 0;
  });
}

int ruvex_user_type_add_user_type(ruvex_type user_type, ruvex_type nested) {
  return guarded(-1, [&] {
    // Both handles must be user types. The nested one is resolved first, so its error is the one
    // reported when both are wrong, and nothing is added.
    std::shared_ptr<UserTypeImpl> inner = to_user_type(nested, "nested");
    std::shared_ptr<UserTypeImpl> scope = to_user_type(user_type, "user_type");
    scope->add_user_type(inner);
    return 0;
  });
}

int ruvex_user_type_add_base_type(ruvex_type user_type, ruvex_type base) {
  return guarded(-1, [&] {
    std::shared_ptr<UserTypeImpl> scope = to_user_type(user_type, "user_type");
    // Unlike the nested type above, the base is passed on as a plain type; this function does not
    // itself insist on a user type.
    scope->add_base_type(TO_CXX_PTR(base, "base"));
    return 0;
  });
}

// The result points at characters the caller does not own: it must not be freed, nor used once the
// type is gone.
const char* ruvex_type_get_name(ruvex_type t) {
  return guarded<const char*>(nullptr,
                              [&] { return TO_CXX_PTR(t, "t")->reference_name().c_str(); });
}

unsigned int ruvex_type_get_hash(ruvex_type t) {
  // Hashes the address, in step with ruvex_type_equality: handles to the same object give the same
  // hash. A failure gives 0.
  return guarded(0u, [&] { return address_hash(object_address(t, "t")); });
}

// Compares object identity, not structure, which is enough for types of one factory because it
// interns them. 0 also means a failed call, so a bad handle looks like an unequal type unless the
// error message is read.
int ruvex_type_equality(ruvex_type a, ruvex_type b) {
  return guarded(0, [&] {
    const void* second = object_address(b, "b");
    const void* first = object_address(a, "a");
    return first == second ? 1 : 0;
  });
}

int ruvex_type_is_boolean(ruvex_type t) {
  return query(t, [](const TypeBase& type) { return type.kind() == TypeBase::BOOLEAN_TYPE; });
}
int ruvex_type_is_integer(ruvex_type t) {
  return query(t, [](const TypeBase& type) { return type.kind() == TypeBase::INTEGER_TYPE; });
}
int ruvex_type_is_rational(ruvex_type t) {
  return query(t, [](const TypeBase& type) { return type.kind() == TypeBase::RATIONAL_TYPE; });
}
int ruvex_type_is_user(ruvex_type t) {
  return query(t, [](const TypeBase& type) { return type.kind() == TypeBase::USER_DEFINED_TYPE; });
}
int ruvex_type_is_finite_domain(ruvex_type t) {
  return query(t, [](const TypeBase& type) { return type.is_finite_domain(); });
}

// A type that is neither integer nor rational answers 0 here, where the bound getters treat the
// wrong kind as an error and return -1. Ask this before reading a lower bound.
int ruvex_type_has_lower_bound(ruvex_type t) {
  return query(t, [](const TypeBase& type) {
    if (type.kind() == TypeBase::INTEGER_TYPE) {
      return static_cast<const IntegerTypeBase&>(type).has_lower_bound();
    }
    if (type.kind() == TypeBase::RATIONAL_TYPE) {
      return static_cast<const RationalTypeBase&>(type).has_lower_bound();
    }
    return false;
  });
}

int ruvex_type_has_upper_bound(ruvex_type t) {
  return query(t, [](const TypeBase& type) {
    if (type.kind() == TypeBase::INTEGER_TYPE) {
      return static_cast<const IntegerTypeBase&>(type).has_upper_bound();
    }
    if (type.kind() == TypeBase::RATIONAL_TYPE) {
      return static_cast<const RationalTypeBase&>(type).has_upper_bound();
    }
    return false;
  });
}

int ruvex_type_get_integer_lower_bound(ruvex_type t, long* bound) {
  return integer_bound(t, bound, true);
}
int ruvex_type_get_integer_upper_bound(ruvex_type t, long* bound) {
  return integer_bound(t, bound, false);
}
int ruvex_type_get_rational_lower_bound(ruvex_type t, long* numerator, long* denominator) {
  return rational_bound(t, numerator, denominator, true);
}
int ruvex_type_get_rational_upper_bound(ruvex_type t, long* numerator, long* denominator) {
  return rational_bound(t, numerator, denominator, false);
}

}  // extern "C"
