// The C functions that build terms.
//
// Nearly every builder forwards its arguments unchanged to one builder of the
// term manager, where type checking, simplification and hash-consing happen.
// Those are generated from one table, a row per C function: its name, the
// term manager builder and the shape of its arguments. The shapes say how the
// C parameters are declared and converted; the frame is written once. The
// builders that add work of their own (numerals from text and GMP numbers,
// Boolean equality, applications, copies) follow the table.
#include <gmp.h>

#include <string>

#include "solver/api/capi_internal.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/qnumber_gmp.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// The frame of every builder.
template <typename Build>
zelk_term capi_build(zelk_env env, Build&& build) {
  // The handle conversions and checks of a builder sit inside `build`, not before it, so whatever
  // they throw is raised inside with_env, just like an error of the term manager itself. The null
  // handle given here is the one failure value shared by all builders. `build` gets the manager of
  // the calling environment and returns a plain term pointer, which becomes a handle only at this
  // point.
  return with_env(env, zelk_term{nullptr},
                  [&](EnvRecord& record) { return term_handle(build(record.tm())); });
}

// The overload is picked by the argument's type: a `const char*` is parsed as text here, while an
// `mpz_t` parameter, which decays to a pointer, goes to the GMP version below. text_of stands
// between the caller's pointer and the parser.
QNumber capi_number_of(const char* text) { return QNumber::from_str(text_of(text)); }

QNumber capi_number_of(mpz_srcptr value) {
  // An `mpz_t` parameter is really a pointer to the caller's number, so a C caller can pass null.
  // The test has to come before qnumber_set_mpz reads through the pointer.
  if (value == nullptr) throw error("null GMP integer where a number is required");
  QNumber q;
  qnumber_set_mpz(q, value);
  return q;
}

}  // namespace

// Argument shapes: the C parameters after the environment, and the arguments
// handed to the term manager. T is a term, S a size, D a declaration, Y a
// type, N a name.
#define ZELK_PARAMS_0 zelk_env env
#define ZELK_ARGS_0
// The parameter names are part of the contract: the ARGS and CHECK macros pick up `t`, `s1` and
// the rest by name once all three are expanded into the same function. Renaming a parameter here
// means renaming it there too.
#define ZELK_PARAMS_T zelk_env env, zelk_term t
#define ZELK_ARGS_T term_of(t)
// C++ leaves the order in which call arguments are evaluated open, so when both handles are bad
// either one may be the one reported.
#define ZELK_PARAMS_TT zelk_env env, zelk_term t1, zelk_term t2
#define ZELK_ARGS_TT term_of(t1), term_of(t2)
#define ZELK_PARAMS_TTT zelk_env env, zelk_term t1, zelk_term t2, zelk_term t3
#define ZELK_ARGS_TTT term_of(t1), term_of(t2), term_of(t3)
// Sizes are passed on as they come, with no conversion. A shape whose sizes need a limit relies on
// the check named in its table row.
#define ZELK_PARAMS_ST zelk_env env, size_t s1, zelk_term t
#define ZELK_ARGS_ST s1, term_of(t)
#define ZELK_PARAMS_SST zelk_env env, size_t s1, size_t s2, zelk_term t
#define ZELK_ARGS_SST s1, s2, term_of(t)
// The leading size must be called `s1`, because the width check reads it under that name.
#define ZELK_PARAMS_STT zelk_env env, size_t s1, zelk_term t1, zelk_term t2
#define ZELK_ARGS_STT s1, term_of(t1), term_of(t2)
// Both sizes come first, so that the format check can take them as (s1, s2) just as it does for
// the shapes SST and SS.
#define ZELK_PARAMS_SSTT zelk_env env, size_t s1, size_t s2, zelk_term t1, zelk_term t2
#define ZELK_ARGS_SSTT s1, s2, term_of(t1), term_of(t2)
#define ZELK_PARAMS_SS zelk_env env, size_t s1, size_t s2
#define ZELK_ARGS_SS s1, s2
#define ZELK_PARAMS_D zelk_env env, zelk_decl d
#define ZELK_ARGS_D decl_of(d)
#define ZELK_PARAMS_YT zelk_env env, zelk_type y, zelk_term t
#define ZELK_ARGS_YT type_of(y), term_of(t)
// The name goes through text_of, not straight to the manager, so this shape treats a caller's text
// as the hand-written builders do.
#define ZELK_PARAMS_NY zelk_env env, const char *name, zelk_type y
#define ZELK_ARGS_NY text_of(name), type_of(y)

// What a builder checks before the term manager computes anything with its
// sizes: nothing, s1 as a bit-vector width, (s1, s2) as a floating-point
// format, t widened by s1 bits, the width of the concatenation of t1 and t2.
#define ZELK_CHECK_none
// The semicolon belongs to the macro: the expansion stands directly before `return` with nothing
// between them, and `none` must leave nothing at all. A new check has to end in its own semicolon.
#define ZELK_CHECK_width check_bv_width(s1);
// `tm` is the parameter of the lambda that the defining macro writes, so that parameter has to
// keep this name.
#define ZELK_CHECK_format check_fp_format(tm, s1, s2);
// Needs a shape that declares both `t` and `s1`, such as ST. The handle is converted once here and
// once more for the builder call, so a bad handle is already refused by the check.
#define ZELK_CHECK_widened check_widened(tm, term_of(t), s1);
#define ZELK_CHECK_concat check_concat(tm, term_of(t1), term_of(t2));

// C name (after zelk_make_), term manager builder, shape, check.
// clang-format off
#define ZELK_FORWARDING_BUILDERS(X)                                             \
  X(and,                           make_and,                   TT,   none)      \
  X(or,                            make_or,                    TT,   none)      \
  X(not,                           make_not,                   T,    none)      \
  X(iff,                           make_iff,                   TT,   none)      \
  X(equal,                         make_equal,                 TT,   none)      \
  X(term_ite,                      make_term_ite,              TTT,  none)      \
  X(leq,                           make_leq,                   TT,   none)      \
  X(plus,                          make_plus,                  TT,   none)      \
  X(times,                         make_times,                 TT,   none)      \
  X(divide,                        make_divide,                TT,   none)      \
  X(floor,                         make_floor,                 T,    none)      \
  X(pi,                            make_pi,                    0,    none)      \
  X(exp,                           make_exp,                   T,    none)      \
  X(sin,                           make_sin,                   T,    none)      \
  X(log,                           make_log,                   T,    none)      \
  X(pow,                           make_pow,                   TT,   none)      \
  X(asin,                          make_asin,                  T,    none)      \
  X(constant,                      make_constant,              D,    none)      \
  X(array_read,                    make_array_read,            TT,   none)      \
  X(array_write,                   make_array_write,           TTT,  none)      \
  X(array_const,                   make_array_const,           YT,   none)      \
  X(bv_concat,                     make_bv_concat,             TT,   concat)    \
  X(bv_extract,                    make_bv_extract,            SST,  none)      \
  X(bv_or,                         make_bv_or,                 TT,   none)      \
  X(bv_xor,                        make_bv_xor,                TT,   none)      \
  X(bv_and,                        make_bv_and,                TT,   none)      \
  X(bv_not,                        make_bv_not,                T,    none)      \
  X(bv_lshl,                       make_bv_lshl,               TT,   none)      \
  X(bv_lshr,                       make_bv_lshr,               TT,   none)      \
  X(bv_ashr,                       make_bv_ashr,               TT,   none)      \
  X(bv_plus,                       make_bv_add,                TT,   none)      \
  X(bv_minus,                      make_bv_sub,                TT,   none)      \
  X(bv_neg,                        make_bv_neg,                T,    none)      \
  X(bv_times,                      make_bv_mul,                TT,   none)      \
  X(bv_udiv,                       make_bv_udiv,               TT,   none)      \
  X(bv_urem,                       make_bv_urem,               TT,   none)      \
  X(bv_sdiv,                       make_bv_sdiv,               TT,   none)      \
  X(bv_srem,                       make_bv_srem,               TT,   none)      \
  X(bv_ult,                        make_bv_ult,                TT,   none)      \
  X(bv_uleq,                       make_bv_ule,                TT,   none)      \
  X(bv_slt,                        make_bv_slt,                TT,   none)      \
  X(bv_sleq,                       make_bv_sle,                TT,   none)      \
  X(bv_comp,                       make_bv_comp,               TT,   none)      \
  X(bv_rol,                        make_bv_rotate_left,        ST,   none)      \
  X(bv_ror,                        make_bv_rotate_right,       ST,   none)      \
  X(bv_zext,                       make_bv_zero_extend,        ST,   widened)   \
  X(bv_sext,                       make_bv_sign_extend,        ST,   widened)   \
  X(int_to_bv,                     make_int_to_bv,             ST,   width)     \
  X(int_from_ubv,                  make_int_from_ubv,          T,    none)      \
  X(int_from_sbv,                  make_int_from_sbv,          T,    none)      \
  X(fp_roundingmode_nearest_even,  make_fprounding_even,       0,    none)      \
  X(fp_roundingmode_zero,          make_fprounding_zero,       0,    none)      \
  X(fp_roundingmode_plus_inf,      make_fprounding_plus_inf,   0,    none)      \
  X(fp_roundingmode_minus_inf,     make_fprounding_minus_inf,  0,    none)      \
  X(fp_equal,                      make_fp_equal,              TT,   none)      \
  X(fp_lt,                         make_fp_lt,                 TT,   none)      \
  X(fp_leq,                        make_fp_le,                 TT,   none)      \
  X(fp_neg,                        make_fp_neg,                T,    none)      \
  X(fp_plus,                       make_fp_add,                TTT,  none)      \
  X(fp_minus,                      make_fp_sub,                TTT,  none)      \
  X(fp_times,                      make_fp_mul,                TTT,  none)      \
  X(fp_div,                        make_fp_div,                TTT,  none)      \
  X(fp_sqrt,                       make_fp_sqrt,               TT,   none)      \
  X(fp_min,                        make_fp_min,                TT,   none)      \
  X(fp_max,                        make_fp_max,                TT,   none)      \
  X(fp_round_to_int,               make_fp_round_to_int,       TT,   none)      \
  X(fp_abs,                        make_fp_abs,                T,    none)      \
  X(fp_cast,                       make_fp_cast,               SSTT, format)    \
  X(fp_to_sbv,                     make_fp_to_sbv,             STT,  width)     \
  X(fp_to_ubv,                     make_fp_to_ubv,             STT,  width)     \
  X(fp_to_bv,                      make_fp_to_sbv,             STT,  width)     \
  X(fp_from_sbv,                   make_fp_from_sbv,           SSTT, format)    \
  X(fp_from_ubv,                   make_fp_from_ubv,           SSTT, format)    \
  X(fp_as_ieeebv,                  make_fp_as_ieeebv,          T,    none)      \
  X(fp_from_ieeebv,                make_fp_from_ieeebv,        SST,  format)    \
  X(fp_isnan,                      make_fp_isnan,              T,    none)      \
  X(fp_isinf,                      make_fp_isinf,              T,    none)      \
  X(fp_iszero,                     make_fp_iszero,             T,    none)      \
  X(fp_issubnormal,                make_fp_issubnormal,        T,    none)      \
  X(fp_isnormal,                   make_fp_isnormal,           T,    none)      \
  X(fp_isneg,                      make_fp_isneg,              T,    none)      \
  X(fp_ispos,                      make_fp_ispos,              T,    none)      \
  X(fp_plus_inf,                   make_fp_plus_inf,           SS,   format)    \
  X(fp_minus_inf,                  make_fp_minus_inf,          SS,   format)    \
  X(fp_nan,                        make_fp_nan,                SS,   format)    \
  X(variable,                      make_named_variable,        NY,   none)      \
  X(forall,                        make_forall,                TT,   none)      \
  X(exists,                        make_exists,                TT,   none)
// clang-format on

extern "C" {

// Each row becomes one whole C function. The row for bv_zext, with shape ST and check widened,
// gives zelk_make_bv_zext(env, s1, t), whose lambda runs check_widened(tm, term_of(t), s1) and
// then returns tm.make_bv_zero_extend(s1, term_of(t)). Pasting also makes the rows `and`, `or` and
// `not` possible: alone these are operator tokens in C++, but joined to the prefix they form
// ordinary identifiers.
#define ZELK_DEFINE_FORWARDING_BUILDER(name, builder, shape, check)                              \
  zelk_term zelk_make_##name(ZELK_PARAMS_##shape) {                                              \
    return capi_build(                                                                           \
        env, [&](TermManager& tm) { ZELK_CHECK_##check return tm.builder(ZELK_ARGS_##shape); }); \
  }
// The expansion must stay inside the extern "C" block, or the functions would get C++ linkage. Two
// rows may share a builder: fp_to_bv and fp_to_sbv both lead to make_fp_to_sbv.
ZELK_FORWARDING_BUILDERS(ZELK_DEFINE_FORWARDING_BUILDER)
#undef ZELK_DEFINE_FORWARDING_BUILDER

zelk_term zelk_make_true(zelk_env env) {
  // Nothing is built: the manager keeps this term as a member, and the caller gets a handle to
  // that same term.
  return capi_build(env, [](TermManager& tm) { return tm.true_term; });
}

zelk_term zelk_make_false(zelk_env env) {
  return capi_build(env, [](TermManager& tm) { return tm.false_term; });
}

// Unlike zelk_make_equal, which goes straight to make_equal, this one also serves Boolean
// arguments by turning them into an equivalence.
zelk_term zelk_make_eq(zelk_env env, zelk_term t1, zelk_term t2) {
  return capi_build(env, [&](TermManager& tm) {
    const Term_* a = term_of(t1);
    const Term_* b = term_of(t2);
    // Only the type of the first term decides. Two Boolean terms become an iff and two integer
    // terms an equality; with a Boolean t1 and an integer t2 the pair still goes to make_iff, so a
    // mismatch is left to the chosen builder.
    if (TermManager::sort_of(a) == tm.bool_type) return tm.make_iff(a, b);
    return tm.make_equal(a, b);
  });
}

zelk_term zelk_make_int_modular_congruence(zelk_env env, mpz_t modulus, zelk_term t1,
                                           zelk_term t2) {
  return capi_build(env, [&](TermManager& tm) {
    // The modulus takes the GMP overload of capi_number_of, so a null one is refused there.
    return tm.make_int_modular_congruence(capi_number_of(modulus), term_of(t1), term_of(t2));
  });
}

zelk_term zelk_make_number(zelk_env env, const char* value) {
  return capi_build(env, [&](TermManager& tm) { return tm.make_number(capi_number_of(value)); });
}

zelk_term zelk_make_int_number(zelk_env env, int value) {
  // A machine integer needs no parsing and has no failing input, so it skips capi_number_of.
  return capi_build(env, [&](TermManager& tm) { return tm.make_number(QNumber(value)); });
}

zelk_term zelk_make_mpq_number(zelk_env env, mpq_t value) {
  return capi_build(env, [&](TermManager& tm) {
    // Must come first, since mpq_denref in the next test already reads through the pointer.
    if (value == nullptr) throw error("null GMP rational where a number is required");
    // GMP lets a caller store a zero denominator without complaint, for example with mpq_set_si(q,
    // 1, 0), so it is caught before the two parts are joined into one number.
    if (mpz_sgn(mpq_denref(value)) == 0) throw error("zero denominator in a rational number");
    QNumber q;
    qnumber_set_mpz(q, mpq_numref(value), mpq_denref(value));
    return tm.make_number(q);
  });
}

zelk_term zelk_make_uf(zelk_env env, zelk_decl d, zelk_term* args) {
  return capi_build(env, [&](TermManager& tm) {
    // The C array carries no length, so the declaration's arity says how many handles are read:
    // with arity 2, args[0] and args[1]. The caller must supply at least that many; further ones
    // are ignored.
    const Symbol* s = decl_of(d);
    return tm.make_uninterpreted_function(s, terms_of(args, s->get_arity()));
  });
}

zelk_term zelk_make_term(zelk_env env, zelk_decl d, zelk_term* args) {
  return capi_build(env, [&](TermManager& tm) {
    const Symbol* s = decl_of(d);
    // Arguments are counted by the arity as in zelk_make_uf, but the symbol goes to the general
    // make_term instead of the builder for uninterpreted functions.
    return tm.make_term(s, terms_of(args, s->get_arity()));
  });
}

zelk_term zelk_make_bv_number(zelk_env env, const char* value, size_t width, int base) {
  return capi_build(env, [&](TermManager& tm) {
    check_bv_width(width);
    // Decimal text is read as a number, as in zelk_make_number, and only then given its width. The
    // width was checked first, so a bad width is reported before a bad base or bad digits.
    if (base == 10) return tm.make_bv_number(capi_number_of(value), width);
    // The base as the caller gave it, not as the reader's unsigned one.
    if (base != 2 && base != 16) {
      throw error("unsupported base for number: " + std::to_string(base));
    }
    // Other bases are read as the digits of an SMT-LIB literal.
    SmtLibTermParser literal_reader(&tm, false);
    // Only 2 and 16 get this far, so the cast to unsigned cannot change the base. The text holds
    // bare digits, such as "ff" with width 8 and base 16.
    return literal_reader.make_number_term(text_of(value), width, static_cast<unsigned>(base));
  });
}

zelk_term zelk_make_bv_int_number(zelk_env env, int value, size_t width) {
  return capi_build(env, [&](TermManager& tm) {
    check_bv_width(width);
    // A negative value is passed on as that negative number; no reduction to the width happens
    // here.
    return tm.make_bv_number(QNumber(value), width);
  });
}

zelk_term zelk_make_bv_mpz_number(zelk_env env, mpz_t value, size_t width) {
  return capi_build(env, [&](TermManager& tm) {
    check_bv_width(width);
    // A null number is refused by capi_number_of, after the width has been checked.
    return tm.make_bv_number(capi_number_of(value), width);
  });
}

zelk_term zelk_make_fp_rat_number(zelk_env env, const char* value, size_t exp_w, size_t mant_w,
                                  zelk_term rounding) {
  return capi_build(env, [&](TermManager& tm) {
    // The format is checked before the value is even parsed, so no number is computed for a format
    // that is refused.
    check_fp_format(tm, exp_w, mant_w);
    return tm.make_fp_rat_number(capi_number_of(value), exp_w, mant_w, term_of(rounding));
  });
}

zelk_term zelk_make_fp_bits_number(zelk_env env, const char* value, size_t exp_w, size_t mant_w) {
  return capi_build(env, [&](TermManager& tm) {
    check_fp_format(tm, exp_w, mant_w);
    // There is no rounding term here, unlike in zelk_make_fp_rat_number: the manager gets just the
    // number and the two sizes.
    return tm.make_fp_bits_number(capi_number_of(value), exp_w, mant_w);
  });
}

zelk_term zelk_make_copy_from(zelk_env env, zelk_term t, zelk_env src) {
  return capi_build(env, [&](TermManager& tm) {
    // The term belongs to the source environment, not to this one.
    const Term_* term = foreign_term_of(t);
    // The check asks the source's manager whether it holds the term's top symbol. It runs before
    // the shortcut below, so a term of some third manager is refused even when both environments
    // use the same one.
    TermManager& source = record_of(src).tm();
    if (!manager_holds(source, term->get_symbol())) {
      throw error("term not of the source environment of the copy");
    }
    // Two environments can share one term manager. The term then already belongs to the target,
    // and the caller gets the same term back with no copying.
    if (&source == &tm) return term;
    return tm.copy_term(source, term);
  });
}

}  // extern "C"
