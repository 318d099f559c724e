// The C functions that take terms and declarations apart: readers, the
// operator tests and numeral values.
//
// The operator tests are generated from one table, a row per C function: its
// name and the test on the term's symbol `s` in the term manager `tm`. The
// tests that also write indices follow the table.
#include <gmp.h>

#include "solver/api/capi_internal.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/qnumber_gmp.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// The frame of every operator test: an error handle applies no operator.
template <typename Test>
int capi_term_test(zelk_env env, zelk_term t, Test&& test) {
  // The 0 handed to with_env as the error value is also the answer "no", so the return value alone
  // does not tell a caller a failed call from a term that lacks the operator. The two functions
  // below that can answer 0 or fill in a number use -1 for failure instead.
  return with_env(env, 0, [&](EnvRecord& record) {
    // Only the top symbol is examined, never the arguments: for the term not(and(a, b)) the test
    // named not gives 1 and the test named and gives 0. The bool of the test is turned into
    // exactly 1 or 0 for C callers.
    return test(record.tm(), term_of(t)->get_symbol()) ? 1 : 0;
  });
}

// The frame of the readers without an environment: refusals keep no message.
template <typename R, typename Read>
R capi_read(R error_value, Read&& read) {
  // The null first argument stands where an environment record would go. With no message kept, the
  // error value is all a caller sees, and it can look like a real answer: an arity of 0 comes back
  // both for a refused handle and for a term without arguments.
  return guarded(nullptr, error_value, read);
}

// An index test that writes one amount.
template <typename Test>
int capi_amount_test(zelk_env env, zelk_term t, size_t* out_amount, Test&& test) {
  // The test runs inside the frame of capi_term_test, so environment and handle errors are dealt
  // with there and the lambda only decides between a match and no match.
  return capi_term_test(env, t, [&](TermManager& tm, const Symbol* s) {
    // The term manager writes through an unsigned long pointer while the C interface hands over a
    // size_t pointer. The two types differ in width on some platforms (64-bit Windows, for one),
    // so the value goes through a local and is converted on assignment.
    unsigned long amount = 0;
    // On a mismatch the function leaves before the write, so the caller's variable keeps its old
    // content. It may be read only after a return of 1.
    if (!test(tm, s, &amount)) return false;
    // A null out_amount is allowed and means that the caller wants the yes or no alone.
    if (out_amount != nullptr) *out_amount = amount;
    return true;
  });
}

}  // namespace

// C name (after zelk_term_is_), test on the symbol `s` in `tm`.
// clang-format off
#define ZELK_OPERATOR_TESTS(X)                                                             \
  X(true,                          s == tm.true_symbol)                                    \
  X(false,                         s == tm.false_symbol)                                   \
  X(boolean_constant,              tm.is_constant(s) && s->get_output_type() == tm.bool_type) \
  X(atom,                          s->get_output_type() == tm.bool_type &&                 \
                                   s != tm.and_symbol && s != tm.or_symbol &&              \
                                   s != tm.not_symbol && s != tm.iff_symbol &&             \
                                   s != tm.true_symbol && s != tm.false_symbol)            \
  X(number,                        tm.is_number(s, nullptr))                               \
  X(and,                           s == tm.and_symbol)                                     \
  X(or,                            s == tm.or_symbol)                                      \
  X(not,                           s == tm.not_symbol)                                     \
  X(iff,                           s == tm.iff_symbol)                                     \
  X(term_ite,                      tm.is_term_ite(s, nullptr))                             \
  X(constant,                      tm.is_constant(s))                                      \
  X(uf,                            tm.is_uninterpreted_function(s))                        \
  X(variable,                      tm.is_variable(s))                                      \
  X(equal,                         tm.is_equality(s, nullptr))                             \
  X(leq,                           s == tm.int_leq_symbol || s == tm.rat_leq_symbol)       \
  X(plus,                          s == tm.int_plus_symbol || s == tm.rat_plus_symbol)     \
  X(times,                         s == tm.int_times_symbol || s == tm.rat_times_symbol)   \
  X(divide,                        s == tm.rat_divide_symbol)                              \
  X(floor,                         s == tm.floor_symbol)                                   \
  X(pi,                            s == tm.pi_symbol)                                      \
  X(exp,                           s == tm.exp_symbol)                                     \
  X(sin,                           s == tm.sin_symbol)                                     \
  X(log,                           s == tm.log_symbol)                                     \
  X(pow,                           s == tm.pow_symbol)                                     \
  X(asin,                          s == tm.asin_symbol)                                    \
  X(quantifier,                    tm.is_quantifier(s, nullptr))                           \
  X(forall,                        tm.is_forall(s, nullptr))                               \
  X(exists,                        tm.is_exists(s, nullptr))                               \
  X(array_read,                    tm.is_array_read(s, nullptr, nullptr))                  \
  X(array_write,                   tm.is_array_write(s, nullptr, nullptr))                 \
  X(array_const,                   tm.is_array_const(s, nullptr, nullptr))                 \
  X(bv_concat,                     tm.is_bv_concat(s, nullptr, nullptr))                   \
  X(bv_or,                         tm.is_bv_or(s, nullptr))                                \
  X(bv_xor,                        tm.is_bv_xor(s, nullptr))                               \
  X(bv_and,                        tm.is_bv_and(s, nullptr))                               \
  X(bv_not,                        tm.is_bv_not(s, nullptr))                               \
  X(bv_plus,                       tm.is_bv_add(s, nullptr))                               \
  X(bv_minus,                      tm.is_bv_sub(s, nullptr))                               \
  X(bv_times,                      tm.is_bv_mul(s, nullptr))                               \
  X(bv_neg,                        tm.is_bv_neg(s, nullptr))                               \
  X(bv_udiv,                       tm.is_bv_udiv(s, nullptr))                              \
  X(bv_urem,                       tm.is_bv_urem(s, nullptr))                              \
  X(bv_sdiv,                       tm.is_bv_sdiv(s, nullptr))                              \
  X(bv_srem,                       tm.is_bv_srem(s, nullptr))                              \
  X(bv_ult,                        tm.is_bv_ult(s, nullptr))                               \
  X(bv_uleq,                       tm.is_bv_ule(s, nullptr))                               \
  X(bv_slt,                        tm.is_bv_slt(s, nullptr))                               \
  X(bv_sleq,                       tm.is_bv_sle(s, nullptr))                               \
  X(bv_lshl,                       tm.is_bv_lshl(s, nullptr))                              \
  X(bv_lshr,                       tm.is_bv_lshr(s, nullptr))                              \
  X(bv_ashr,                       tm.is_bv_ashr(s, nullptr))                              \
  X(bv_comp,                       tm.is_bv_comp(s, nullptr))                              \
  X(fp_roundingmode_nearest_even,  tm.is_fprounding_even(s))                               \
  X(fp_roundingmode_zero,          tm.is_fprounding_zero(s))                               \
  X(fp_roundingmode_plus_inf,      tm.is_fprounding_plus_inf(s))                           \
  X(fp_roundingmode_minus_inf,     tm.is_fprounding_minus_inf(s))                          \
  X(fp_equal,                      tm.is_fp_equal(s, nullptr, nullptr))                    \
  X(fp_lt,                         tm.is_fp_lt(s, nullptr, nullptr))                       \
  X(fp_leq,                        tm.is_fp_le(s, nullptr, nullptr))                       \
  X(fp_neg,                        tm.is_fp_neg(s, nullptr, nullptr))                      \
  X(fp_plus,                       tm.is_fp_add(s, nullptr, nullptr))                      \
  X(fp_minus,                      tm.is_fp_sub(s, nullptr, nullptr))                      \
  X(fp_times,                      tm.is_fp_mul(s, nullptr, nullptr))                      \
  X(fp_div,                        tm.is_fp_div(s, nullptr, nullptr))                      \
  X(fp_sqrt,                       tm.is_fp_sqrt(s, nullptr, nullptr))                     \
  X(fp_abs,                        tm.is_fp_abs(s, nullptr, nullptr))                      \
  X(fp_min,                        tm.is_fp_min(s, nullptr, nullptr))                      \
  X(fp_max,                        tm.is_fp_max(s, nullptr, nullptr))                      \
  X(fp_round_to_int,               tm.is_fp_round_to_int(s, nullptr, nullptr))             \
  X(fp_cast,                       tm.is_fp_cast(s, nullptr, nullptr, nullptr, nullptr))   \
  X(fp_to_sbv,                     tm.is_fp_to_sbv(s, nullptr, nullptr, nullptr))          \
  X(fp_to_ubv,                     tm.is_fp_to_ubv(s, nullptr, nullptr, nullptr))          \
  X(fp_to_bv,                      tm.is_fp_to_sbv(s, nullptr, nullptr, nullptr))          \
  X(fp_from_sbv,                   tm.is_fp_from_sbv(s, nullptr, nullptr, nullptr))        \
  X(fp_from_ubv,                   tm.is_fp_from_ubv(s, nullptr, nullptr, nullptr))        \
  X(fp_as_ieeebv,                  tm.is_fp_as_ieeebv(s, nullptr, nullptr))                \
  X(fp_from_ieeebv,                tm.is_fp_from_ieeebv(s, nullptr, nullptr))              \
  X(fp_isnan,                      tm.is_fp_isnan(s, nullptr, nullptr))                    \
  X(fp_isinf,                      tm.is_fp_isinf(s, nullptr, nullptr))                    \
  X(fp_iszero,                     tm.is_fp_iszero(s, nullptr, nullptr))                   \
  X(fp_issubnormal,                tm.is_fp_issubnormal(s, nullptr, nullptr))              \
  X(fp_isnormal,                   tm.is_fp_isnormal(s, nullptr, nullptr))                 \
  X(fp_isneg,                      tm.is_fp_isneg(s, nullptr, nullptr))                    \
  X(fp_ispos,                      tm.is_fp_ispos(s, nullptr, nullptr))                    \
  X(int_to_bv,                     tm.is_int_to_bv(s, nullptr))                            \
  X(int_from_ubv,                  tm.is_int_from_ubv(s, nullptr))                         \
  X(int_from_sbv,                  tm.is_int_from_sbv(s, nullptr))
// clang-format on

extern "C" {

// Turns one table row into one C function. The name is pasted by spelling, which is why rows may
// be called true, and, or, not. The test is substituted as an expression that sees only s and tm,
// since the lambda captures nothing. Commas in a test must stay inside parentheses, as in
// tm.is_number(s, nullptr); a bare one would be read as a third macro argument.
#define ZELK_DEFINE_OPERATOR_TEST(name, test)                                    \
  int zelk_term_is_##name(zelk_env env, zelk_term t) {                           \
    return capi_term_test(env, t, [](TermManager& tm, const Symbol* s) -> bool { \
      (void)tm;                                                                  \
      return test;                                                               \
    });                                                                          \
  }
// The row leq, for example, becomes zelk_term_is_leq, which gives 1 for the integer and for the
// rational symbol alike. Rows are independent and may overlap: a Boolean constant passes constant,
// boolean_constant and atom, so callers that dispatch on these tests must choose their order with
// care.
ZELK_OPERATOR_TESTS(ZELK_DEFINE_OPERATOR_TEST)
#undef ZELK_DEFINE_OPERATOR_TEST

int zelk_term_is_bv_extract(zelk_env env, zelk_term t, size_t* out_msb, size_t* out_lsb) {
  // Has its own body because it yields two indices, where capi_amount_test carries one.
  return capi_term_test(env, t, [&](TermManager& tm, const Symbol* s) {
    unsigned long high = 0;
    unsigned long low = 0;
    // Both bounds are filled by the same call that decides the match, so either both are valid or
    // neither is passed on. The final null declines a further result that this function has no
    // parameter for.
    if (!tm.is_bv_extract(s, &high, &low, nullptr)) return false;
    // Each output is optional by itself. For an extraction of bits 7 down to 4, out_msb receives 7
    // and out_lsb 4, both bounds included, so the result is 7 - 4 + 1 = 4 bits wide.
    if (out_msb != nullptr) *out_msb = high;
    if (out_lsb != nullptr) *out_lsb = low;
    return true;
  });
}

// Takes two names because the C name and the term manager's name differ: the first is pasted after
// zelk_term_is_, the second after tm.is_. The amount is the first result asked of the term
// manager, and the one after it is declined with null.
#define ZELK_DEFINE_AMOUNT_TEST(name, family)                                             \
  int zelk_term_is_##name(zelk_env env, zelk_term t, size_t* out_amount) {                \
    return capi_amount_test(env, t, out_amount,                                           \
                            [](TermManager& tm, const Symbol* s, unsigned long* amount) { \
                              return tm.is_##family(s, amount, nullptr);                  \
                            });                                                           \
  }
// Expands to zelk_term_is_bv_zext, which asks tm.is_bv_zero_extend and writes the amount it
// reports.
ZELK_DEFINE_AMOUNT_TEST(bv_zext, bv_zero_extend)
ZELK_DEFINE_AMOUNT_TEST(bv_sext, bv_sign_extend)
ZELK_DEFINE_AMOUNT_TEST(bv_rol, bv_rotate_left)
ZELK_DEFINE_AMOUNT_TEST(bv_ror, bv_rotate_right)
#undef ZELK_DEFINE_AMOUNT_TEST

int zelk_term_is_int_modular_congruence(zelk_env env, zelk_term t, mpz_t out_modulus) {
  // Three outcomes: 1 with the modulus written, 0 for a term that is no modular congruence, and -1
  // for a failure. A caller that treats the result as a plain truth value would take -1 for a yes.
  return with_env(env, -1, [&](EnvRecord& record) {
    QNumber modulus;
    if (!record.tm().is_int_modular_congruence(term_of(t)->get_symbol(), &modulus)) return 0;
    // Checked only once there is a modulus to write, so a null pointer is an error for a
    // congruence, while any other term still answers 0.
    if (out_modulus == nullptr) throw error("null GMP integer where the modulus is written");
    mpz_t den;
    // The conversion writes a numerator and a denominator, and GMP needs both targets initialised
    // beforehand. This one is local scratch; out_modulus must have been initialised by the caller.
    mpz_init(den);
    // A modulus of 5 puts 5 in out_modulus and 1 in den, which is then dropped.
    qnumber_get_mpz(modulus, out_modulus, den);
    mpz_clear(den);
    return 1;
  });
}

// Returns 0 on success and -1 otherwise, the reverse of the operator tests, where 0 means no.
int zelk_term_to_number(zelk_env env, zelk_term t, mpq_t out) {
  return with_env(env, -1, [&](EnvRecord& record) {
    // A non-numeral is an answer, not a failure: no message.
    QNumber value;
    // The same call serves the table's number row with a null second argument; here it also
    // delivers the value.
    if (!record.tm().is_number(term_of(t)->get_symbol(), &value)) return -1;
    if (out == nullptr) throw error("null GMP rational where the value is written");
    // The two halves of the caller's rational, which must already be initialised, are written in
    // place. No canonicalising step follows, so the fraction has the form in which the QNumber
    // conversion delivers it.
    qnumber_get_mpz(value, mpq_numref(out), mpq_denref(out));
    return 0;
  });
}

size_t zelk_term_id(zelk_term t) {
  return capi_read(size_t{0}, [&] { return static_cast<size_t>(term_of(t)->get_id()); });
}

size_t zelk_term_arity(zelk_term t) {
  return capi_read(size_t{0}, [&] { return static_cast<size_t>(term_of(t)->get_arity()); });
}

// Valid indices run from 0 to the arity less one. For an arity of 2, index 2 gives the null
// handle, and for a term without arguments every index does.
zelk_term zelk_term_get_arg(zelk_term t, size_t index) {
  return capi_read(zelk_term{nullptr}, [&] {
    // The handle is resolved inside the callable, so that a refusal there ends as the error value
    // given to capi_read.
    const Term_* term = term_of(t);
    if (index >= term->get_arity()) return zelk_term{nullptr};
    return term_handle(term->get_child(index));
  });
}

// The type is the output type of the top symbol, so this agrees with zelk_decl_get_return_type
// applied to the result of zelk_term_get_decl.
zelk_type zelk_term_get_type(zelk_term t) {
  return capi_read(zelk_type{nullptr},
                   [&] { return type_handle(term_of(t)->get_symbol()->get_output_type()); });
}

zelk_decl zelk_term_get_decl(zelk_term t) {
  return capi_read(zelk_decl{nullptr}, [&] { return decl_handle(term_of(t)->get_symbol()); });
}

// The text goes out through copy_text as a separate string, unlike the name from
// zelk_proof_get_name, which is the pointer the record itself returns.
char* zelk_term_repr(zelk_term t) {
  return capi_read(static_cast<char*>(nullptr), [&] { return copy_text(term_of(t)->to_str()); });
}

size_t zelk_decl_id(zelk_decl d) {
  return capi_read(size_t{0}, [&] { return static_cast<size_t>(decl_of(d)->get_id()); });
}

// Takes an environment, unlike the other declaration readers here, because the tag is looked up in
// the term manager and not on the symbol. The error value is -1.
int zelk_decl_get_tag(zelk_env env, zelk_decl d) {
  return with_env(env, -1, [&](EnvRecord& record) {
    return static_cast<int>(record.tm().get_tag(decl_of(d)));
  });
}

zelk_type zelk_decl_get_return_type(zelk_decl d) {
  return capi_read(zelk_type{nullptr}, [&] { return type_handle(decl_of(d)->get_output_type()); });
}

size_t zelk_decl_get_arity(zelk_decl d) {
  return capi_read(size_t{0}, [&] { return static_cast<size_t>(decl_of(d)->get_arity()); });
}

zelk_type zelk_decl_get_arg_type(zelk_decl d, size_t index) {
  return capi_read(zelk_type{nullptr}, [&] {
    const Symbol* s = decl_of(d);
    // The bound is the symbol's arity, tested before the shift below, so the largest component
    // asked for equals the arity.
    if (index >= s->get_arity()) return zelk_type{nullptr};
    // Arguments start at component 1 of the function type, hence the shift: for a binary symbol,
    // index 0 reads component 1 and index 1 reads component 2.
    return type_handle(s->get_type()->get_component(index + 1));
  });
}

char* zelk_decl_get_name(zelk_decl d) {
  return capi_read(static_cast<char*>(nullptr), [&] { return copy_text(decl_of(d)->get_name()); });
}

char* zelk_decl_repr(zelk_decl d) {
  return capi_read(static_cast<char*>(nullptr), [&] {
    const Symbol* s = decl_of(d);
    // The name is made a std::string first so that + joins text. A symbol f whose type prints as T
    // gives "f:T".
    return copy_text(std::string(s->get_name()) + ":" + s->get_type()->to_str());
  });
}

}  // extern "C"
