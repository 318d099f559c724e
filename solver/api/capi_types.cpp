// The C functions over sorts and declarations.
#include "solver/api/capi_internal.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// The frame of every sort getter.
template <typename Get>
zelk_type capi_get_type(zelk_env env, Get&& get) {
  // The getter runs inside the frame, so a throw from a width check, a name check or a handle
  // conversion ends here and the caller gets the null handle given as the fallback.
  return with_env(env, zelk_type{nullptr},
                  [&](EnvRecord& record) { return type_handle(get(record.tm())); });
}

// The frame of every sort test: an error handle is no sort of any kind.
template <typename Test>
int capi_test_type(zelk_env env, zelk_type t, Test&& test) {
  // The handle is converted inside the frame as well. Since the fallback is 0, the return value
  // alone does not tell a failed call from a plain no.
  return with_env(env, 0, [&](EnvRecord& record) { return test(record.tm(), type_of(t)) ? 1 : 0; });
}

}  // namespace

extern "C" {

zelk_type zelk_get_bool_type(zelk_env env) {
  return capi_get_type(env, [](TermManager& tm) { return tm.bool_type; });
}
zelk_type zelk_get_rational_type(zelk_env env) {
  return capi_get_type(env, [](TermManager& tm) { return tm.real_type; });
}
zelk_type zelk_get_integer_type(zelk_env env) {
  return capi_get_type(env, [](TermManager& tm) { return tm.int_type; });
}
zelk_type zelk_get_bv_type(zelk_env env, size_t width) {
  return capi_get_type(env, [&](TermManager& tm) {
    // The width is checked before the term manager is asked, so a refused width never reaches
    // get_bv_type.
    check_bv_width(width);
    return tm.get_bv_type(width);
  });
}
zelk_type zelk_get_array_type(zelk_env env, zelk_type index_type, zelk_type element_type) {
  return capi_get_type(env, [&](TermManager& tm) {
    return tm.get_array_type(type_of(index_type), type_of(element_type));
  });
}
zelk_type zelk_get_fp_roundingmode_type(zelk_env env) {
  return capi_get_type(env, [](TermManager& tm) { return tm.get_fprounding_type(); });
}
zelk_type zelk_get_fp_type(zelk_env env, size_t exp_width, size_t mant_width) {
  return capi_get_type(env, [&](TermManager& tm) {
    check_fp_format(tm, exp_width, mant_width);
    return tm.get_fp_type(exp_width, mant_width);
  });
}
zelk_type zelk_get_simple_type(zelk_env env, const char* name) {
  return capi_get_type(env, [&](TermManager& tm) {
    const std::string text = text_of(name);
    // Written as (declare-sort |Int| 0), such a sort would read back as the
    // reader's own sort of that name.
    if (smtlib_v2_builtin_sort(text)) {
      throw error("can't declare sort `" + text + "': it names a built-in sort of SMT-LIB");
    }
    // With false the sort is made if need be; with true, as in Environment::get_simple_type, it is
    // only looked up and may be null. Unlike Environment::declare_simple_type, this path does not
    // refuse a name already declared.
    return tm.get_simple_type(text, false);
  });
}
zelk_type zelk_get_function_type(zelk_env env, zelk_type* param_types, size_t n,
                                 zelk_type result_type) {
  return capi_get_type(env, [&](TermManager& tm) {
    // A constant's sort is its result sort itself: a function sort needs a
    // parameter.
    if (n == 0) throw error("a function type needs at least one parameter type (n is 0)");
    // Tested after n, so a null array with n equal to 0 gets the message about the missing
    // parameter.
    if (param_types == nullptr) throw error("null array where types are required");
    std::vector<const Type*> params;
    params.reserve(n);
    for (size_t i = 0; i < n; ++i) params.push_back(type_of(param_types[i]));
    return tm.get_function_type(params, type_of(result_type));
  });
}

int zelk_is_bool_type(zelk_env env, zelk_type t) {
  // Sorts are compared by address, not by structure: only the object this environment's term
  // manager holds as its Boolean sort gives 1.
  return capi_test_type(env, t, [](TermManager& tm, const Type* ty) { return ty == tm.bool_type; });
}
int zelk_is_rational_type(zelk_env env, zelk_type t) {
  return capi_test_type(env, t, [](TermManager& tm, const Type* ty) { return ty == tm.real_type; });
}
int zelk_is_integer_type(zelk_env env, zelk_type t) {
  return capi_test_type(env, t, [](TermManager& tm, const Type* ty) { return ty == tm.int_type; });
}
int zelk_is_fp_roundingmode_type(zelk_env env, zelk_type t) {
  return capi_test_type(
      env, t, [](TermManager& tm, const Type* ty) { return ty == tm.get_fprounding_type(); });
}
// Both out parameters are optional, and they are written only when the answer is 1. On 0 the
// caller's variables keep their old values.
int zelk_is_array_type(zelk_env env, zelk_type t, zelk_type* out_index_type,
                       zelk_type* out_element_type) {
  return capi_test_type(env, t, [&](TermManager& tm, const Type* ty) {
    const Type* index = nullptr;
    const Type* element = nullptr;
    if (!tm.is_array_type(ty, &index, &element)) return false;
    if (out_index_type != nullptr) *out_index_type = type_handle(index);
    if (out_element_type != nullptr) *out_element_type = type_handle(element);
    return true;
  });
}
int zelk_is_bv_type(zelk_env env, zelk_type t, size_t* out_width) {
  return capi_test_type(env, t, [&](TermManager& tm, const Type* ty) {
    // The term manager writes an unsigned long, which need not be the same type as size_t, so a
    // local takes the value first. For a sort of width 32 the caller gets 32 and the answer 1; for
    // the Boolean sort the answer is 0 and out_width is untouched.
    unsigned long width = 0;
    if (!tm.is_bv_type(ty, &width)) return false;
    if (out_width != nullptr) *out_width = width;
    return true;
  });
}
int zelk_is_fp_type(zelk_env env, zelk_type t, size_t* out_exp_width, size_t* out_mant_width) {
  return capi_test_type(env, t, [&](TermManager& tm, const Type* ty) {
    unsigned long e = 0;
    unsigned long m = 0;
    if (!tm.is_fp_type(ty, &e, &m)) return false;
    if (out_exp_width != nullptr) *out_exp_width = e;
    if (out_mant_width != nullptr) *out_mant_width = m;
    return true;
  });
}

// A handle of another kind is no type, and equals nothing.
int zelk_type_equals(zelk_type t1, zelk_type t2) {
  if (t1.impl != t2.impl) return 0;
  // Two null handles are equal. Otherwise the shared pointer must not be a ticket, which is tested
  // before its kind is asked for, and must be of the sort kind: a term handle compared with itself
  // gives 0.
  return t1.impl == nullptr || (!is_ticket(t1.impl) && has_handle_kind(t1.impl, HandleKind::kType)) ? 1 : 0;
}

char* zelk_type_repr(zelk_type t) {
  // No environment is passed in, so the frame gets null in its place. A failure returns a null
  // pointer, which the caller must test before reading the text.
  return guarded(nullptr, static_cast<char*>(nullptr),
                 [&] { return copy_text(type_of(t)->to_str()); });
}

zelk_decl zelk_declare_function(zelk_env env, const char* name, zelk_type t) {
  return with_env(env, zelk_decl{nullptr}, [&](EnvRecord& record) {
    // Going through the environment rather than the term manager keeps its refusal of built-in
    // SMT-LIB function and constant names, and lets an attached tracer record the declaration.
    return decl_handle(record.environment->declare_function(text_of(name), type_of(t)));
  });
}

// Only looks the name up in the signature: no symbol is made and nothing is traced.
zelk_decl zelk_find_decl(zelk_env env, const char* name) {
  return with_env(env, zelk_decl{nullptr}, [&](EnvRecord& record) {
    // An unknown name is an answer, not a failure: no message.
    return decl_handle(record.environment->get_symbol(text_of(name)));
  });
}

}  // extern "C"
