/*
 * lintova.h: the C interface of the Zelk SMT solver.
 *
 * Every object crosses this interface inside a handle record: a structure
 * with the single field `impl`, passed and returned by value. The handle whose
 * `impl` is null is the error value of its type; the ZELK_ERROR_* macros test
 * for it.
 *
 * Errors. A function that fails returns the error value of its result: the
 * error handle, -1 for a status (0 is success), NULL for a text or an array.
 * When the function takes an environment, the failure's message is kept in
 * that environment and zelk_last_error_message() returns it until the next
 * failure on the same environment; a success never clears it. The calls on
 * a model or a model iterator (zelk_model_eval, zelk_model_create_iterator,
 * zelk_model_iterator_next) keep theirs in the environment the model comes
 * from, while that environment exists. Other functions without an
 * environment (the configuration functions among them) keep no message.
 * Passing an error handle where a live one is required, NULL where a text,
 * an array, a FILE, a GMP number or the place of a result is required
 * (where no function says NULL is allowed), or a term, declaration or type
 * of another environment (one that does not share the term manager) is
 * refused in the same way. So is a live handle of another kind, made to fit
 * with a cast (a configuration passed as an environment, a declaration as
 * a term, a model as a model iterator, ...): "handle of another kind: a
 * declaration where a term is required", kept where the call has an
 * environment that keeps messages; an environment handle of another kind
 * has none (the call gives its error value, and zelk_last_error_message
 * answers "handle of another kind where an environment is required"); a
 * destroy function given a handle of another kind destroys nothing.
 * Nothing a call does ends the calling process.
 *
 * Callbacks. A callback of the caller (the termination test, the all-SAT,
 * diversification, visit and Pareto callbacks, a core extractor, an
 * external SAT or MaxSAT engine) runs inside a call on its environment and
 * may call the interface again: it may build terms (checked and simplified
 * as at the top level) and read them, the model handed to it and whatever
 * the environment holds. The calls that decide, change the assertions,
 * backtrack points, branching preferences, interpolation groups, objectives
 * or installed engines, or compute a core, an interpolant or a
 * simplification (zelk_solve, zelk_solve_with_assumptions, zelk_all_sat,
 * zelk_solve_diversify, zelk_assert_formula, zelk_push_backtrack_point,
 * zelk_pop_backtrack_point, zelk_reset_env, zelk_gc_env, zelk_simplify,
 * zelk_get_unsat_core, zelk_get_unsat_core_ext, zelk_get_interpolant, ...)
 * are refused there on the same environment ("zelk_solve is not allowed
 * inside a callback of another call on the same environment"), and
 * zelk_destroy_env leaves the environment in place with a message of the
 * same kind: the running call is in the middle of that very work.
 *
 * Memory. Texts and arrays returned by the interface belong to the caller,
 * who releases them with zelk_free(); an array of no elements is still a
 * valid non-null block. Terms, declarations and types belong to the term
 * manager of their environment and are never freed by the caller; they stay
 * valid until the environment is destroyed or zelk_gc_env() collects them.
 * They are the object's own address, read on every call without a lookup:
 * once gone they must not be passed again, which stays the caller's duty
 * (nothing can tell them from live ones). Every other handle that no longer
 * exists (released with its destroy function, or gone with what it belongs
 * to: an environment's handle and its SAT engine's callback handle with the
 * environment, a proof record with its proof manager, an objective handed
 * out by an objective iterator with that iterator, an iterator handed to a
 * callback when the callback returns) is refused from then on, whatever was
 * made since, also where a new object took its memory: the function gives
 * its error value with "destroyed handle where a model is required" (the
 * kind it requires), kept as the refusal of a handle of another kind is
 * (zelk_last_error_message of such an environment handle answers
 * "destroyed handle where an environment is required"), and a destroy
 * function given it destroys nothing. Handles that outlive their
 * environment say so below (models, iterators, proof managers,
 * objectives).
 *
 * Environments. zelk_create_env() makes an environment with a term manager of
 * its own; zelk_create_shared_env() one that shares the term manager of
 * another, so that their terms, declarations and types are common. An
 * environment that shares a term manager is destroyed before the environment
 * that owns it: while one does, zelk_destroy_env refuses the owner and
 * leaves it in place, also from inside a callback of a sharing environment,
 * with a message naming their number ("zelk_destroy_env refused: 1
 * environment shares this environment's term manager; destroy it first");
 * the owner stays usable and is destroyed once the last of them is gone. A
 * configuration may be destroyed as soon as the environments that use it
 * are created.
 *
 * Options set by name with zelk_set_option() win over the same option given
 * in configuration text, whether the text is read before or after.
 *
 * Threads. Distinct environments may be used at the same time from
 * different threads, each with its terms, models, iterators, proof managers
 * and objectives, and each keeps its own last error message. One
 * environment, together with every environment that shares its term
 * manager, is used from one thread at a time (no call on any of them while
 * another is running; the caller orders them, e.g. with a mutex); it may
 * move from thread to thread. A configuration likewise is used from one
 * thread at a time, environment creation from it included. Nothing inside
 * one environment locks; the one thing all threads share is the table of
 * live handles (those of every kind but terms, declarations and types)
 * that calls look their handles up in, locked in parts and briefly, so that
 * threads in distinct environments seldom wait for each other.
 */
#ifndef LINTOVA_H
#define LINTOVA_H

#include <stddef.h>
#include <stdio.h>

#include <gmp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle records -------------------------------------------------- */

typedef struct {
  void* impl;
} zelk_config;
typedef struct {
  void* impl;
} zelk_env;
typedef struct {
  void* impl;
} zelk_term;
typedef struct {
  void* impl;
} zelk_decl;
typedef struct {
  void* impl;
} zelk_type;

#define ZELK_ERROR_CONFIG(c) ((c).impl == NULL)
#define ZELK_ERROR_ENV(e) ((e).impl == NULL)
#define ZELK_ERROR_TERM(t) ((t).impl == NULL)
#define ZELK_ERROR_DECL(d) ((d).impl == NULL)
#define ZELK_ERROR_TYPE(t) ((t).impl == NULL)

/* ---- Version, memory, errors ----------------------------------------- */

/* The solver's name and version, newly allocated. */
char* zelk_get_version(void);
/* Releases a text or an array returned by the interface. */
void zelk_free(void* ptr);
/* The message of the last failure on `env` ("" when none); owned by the
 * environment, valid until its next failure or its destruction. For the
 * error handle, a text saying so. */
const char* zelk_last_error_message(zelk_env env);

/* ---- Configurations --------------------------------------------------- */

zelk_config zelk_create_config(void);
/* The built-in defaults, with `logic` as the active configuration section. */
zelk_config zelk_create_default_config(const char* logic);
/* A configuration holding the entries of configuration text. Entries
 * before the first "[section]" line (or under "[default]") are checked and
 * applied when an environment is created from it, which fails on a bad one;
 * the entries of named sections are kept but never checked or applied (only
 * zelk_create_default_config names an active section). */
zelk_config zelk_parse_config(const char* data);
/* The same, reading from an open stream, which stays open. */
zelk_config zelk_parse_config_file(FILE* f);
void zelk_destroy_config(zelk_config cfg);
/* 0, or -1 for an unknown option or a value that does not fit it (its type,
 * range or keywords, all checked at once); a refused value is not kept. */
int zelk_set_option(zelk_config cfg, const char* name, const char* value);

/* ---- Environments ----------------------------------------------------- */

zelk_env zelk_create_env(zelk_config cfg);
zelk_env zelk_create_shared_env(zelk_config cfg, zelk_env sibling);
void zelk_destroy_env(zelk_env env);

/* Polled by long-running work; a nonzero answer stops it with the message
 * "user-requested termination". A NULL callback never stops anything. The
 * model queries poll it too (the first one builds the model's values, which
 * takes long over deep terms), also through model handles and iterators of
 * this environment: a stopped query leaves the model as it was, and asked
 * again it answers. */
typedef int (*zelk_termination_callback)(void* user_data);
int zelk_set_termination_test(zelk_env env, zelk_termination_callback callback, void* user_data);

/* ---- Types and declarations ------------------------------------------- */

/* Sizes. A bit-vector width is 1 to 2^32 - 1. A floating-point format has
 * an exponent width and a significand width (without the hidden bit) of at
 * least 2 each, at most 2^32 - 1 bits in all. Every function that
 * takes a width refuses others before building anything, also widths that
 * an extension or concatenation would reach. */

zelk_type zelk_get_bool_type(zelk_env env);
zelk_type zelk_get_rational_type(zelk_env env);
zelk_type zelk_get_integer_type(zelk_env env);
zelk_type zelk_get_bv_type(zelk_env env, size_t width);
zelk_type zelk_get_array_type(zelk_env env, zelk_type index_type, zelk_type element_type);
zelk_type zelk_get_fp_roundingmode_type(zelk_env env);
zelk_type zelk_get_fp_type(zelk_env env, size_t exp_width, size_t mant_width);
/* The uninterpreted sort of that name, created on first use. A name the
 * SMT-LIB v2 reader takes for one of its own sorts ("Bool", "Int", "Real",
 * "RoundingMode", "Float16", "Float32", "Float64", "Float128") is refused,
 * naming it: scripts written over it would read back with the built-in
 * sort. */
zelk_type zelk_get_simple_type(zelk_env env, const char* name);
/* The sort of functions from the `n` parameter sorts to `result`; n = 0 is
 * refused. */
zelk_type zelk_get_function_type(zelk_env env, zelk_type* param_types, size_t n,
                                 zelk_type result_type);

/* Kind tests: 1 or 0. The out parameters may be NULL. */
int zelk_is_bool_type(zelk_env env, zelk_type t);
int zelk_is_rational_type(zelk_env env, zelk_type t);
int zelk_is_integer_type(zelk_env env, zelk_type t);
int zelk_is_array_type(zelk_env env, zelk_type t, zelk_type* out_index_type,
                       zelk_type* out_element_type);
int zelk_is_bv_type(zelk_env env, zelk_type t, size_t* out_width);
int zelk_is_fp_roundingmode_type(zelk_env env, zelk_type t);
int zelk_is_fp_type(zelk_env env, zelk_type t, size_t* out_exp_width, size_t* out_mant_width);
int zelk_type_equals(zelk_type t1, zelk_type t2);
char* zelk_type_repr(zelk_type t);

/* A function or constant symbol; declaring a name again with the same sort
 * returns the same declaration. A name the SMT-LIB v2 reader takes for one
 * of its own functions or constants ("and", "not", "+", "=", "true", ...,
 * and the constants every script starts with: "pi", the rounding modes "RNE",
 * "RTP", "RTN", "RTZ" and their long names such as "roundTowardZero") is
 * refused, naming it: scripts written over it would not read back. */
zelk_decl zelk_declare_function(zelk_env env, const char* name, zelk_type t);
/* The declaration of that name, or the error declaration (no message). */
zelk_decl zelk_find_decl(zelk_env env, const char* name);

/* ---- Term construction ------------------------------------------------ */

zelk_term zelk_make_true(zelk_env env);
zelk_term zelk_make_false(zelk_env env);
zelk_term zelk_make_and(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_or(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_not(zelk_env env, zelk_term t);
zelk_term zelk_make_iff(zelk_env env, zelk_term t1, zelk_term t2);
/* Refuses Boolean operands ("Equality arguments can't be Boolean"). */
zelk_term zelk_make_equal(zelk_env env, zelk_term t1, zelk_term t2);
/* The equivalence for Boolean operands, the equality otherwise. */
zelk_term zelk_make_eq(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_term_ite(zelk_env env, zelk_term cond, zelk_term tt, zelk_term te);
zelk_term zelk_make_leq(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_plus(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_times(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_divide(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_floor(zelk_env env, zelk_term t);
zelk_term zelk_make_int_modular_congruence(zelk_env env, mpz_t modulus, zelk_term t1, zelk_term t2);
zelk_term zelk_make_pi(zelk_env env);
zelk_term zelk_make_exp(zelk_env env, zelk_term t);
zelk_term zelk_make_sin(zelk_env env, zelk_term t);
zelk_term zelk_make_log(zelk_env env, zelk_term t);
zelk_term zelk_make_pow(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_asin(zelk_env env, zelk_term t);

/* Numerals: an integer, a decimal (digits with one point: "2.5", ".5",
 * "5."), either with an exponent ("e" or "E", an optional sign, digits:
 * "1.5e-2"; what follows those digits is ignored, "1e5x" reads as 100000),
 * or a fraction n/d of two integers, d not 0. The number, and each integer
 * of a fraction, may start with a minus sign ("-1/-2" reads as 1/2, "1/-2"
 * as -1/2); "+" is read only in an exponent. White space (blanks, tabs,
 * line ends) is skipped before a sign and between digits (" 1", "1\n" and
 * "1 2" read as 1, 1 and 12), never right after a minus sign ("- 1" is
 * refused). Integral values are integers. The empty text and a lone minus
 * sign read as 0; any other text is refused ("invalid argument to
 * Number::from_str: " and the text). The decimal bit-vector numerals and
 * the floating-point numerals below read their texts the same way. */
zelk_term zelk_make_number(zelk_env env, const char* value);
zelk_term zelk_make_int_number(zelk_env env, int value);
zelk_term zelk_make_mpq_number(zelk_env env, mpq_t value);

zelk_term zelk_make_constant(zelk_env env, zelk_decl d);
/* Read exactly as many entries of `args` as the declaration's arity. */
zelk_term zelk_make_uf(zelk_env env, zelk_decl d, zelk_term* args);
zelk_term zelk_make_term(zelk_env env, zelk_decl d, zelk_term* args);

zelk_term zelk_make_array_read(zelk_env env, zelk_term arr, zelk_term idx);
zelk_term zelk_make_array_write(zelk_env env, zelk_term arr, zelk_term idx, zelk_term elem);
zelk_term zelk_make_array_const(zelk_env env, zelk_type arrtp, zelk_term elem);

/* Bit-vector numerals; `base` is 10 (read as zelk_make_number reads), 16 or
 * 2 (digits only, most significant first; the empty text reads as 0). */
zelk_term zelk_make_bv_number(zelk_env env, const char* value, size_t width, int base);
zelk_term zelk_make_bv_int_number(zelk_env env, int value, size_t width);
zelk_term zelk_make_bv_mpz_number(zelk_env env, mpz_t value, size_t width);
zelk_term zelk_make_bv_concat(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_extract(zelk_env env, size_t msb, size_t lsb, zelk_term t);
zelk_term zelk_make_bv_or(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_xor(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_and(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_not(zelk_env env, zelk_term t);
zelk_term zelk_make_bv_lshl(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_lshr(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_ashr(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_plus(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_minus(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_neg(zelk_env env, zelk_term t);
zelk_term zelk_make_bv_times(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_udiv(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_urem(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_sdiv(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_srem(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_ult(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_uleq(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_slt(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_sleq(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_comp(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_bv_rol(zelk_env env, size_t amount, zelk_term t);
zelk_term zelk_make_bv_ror(zelk_env env, size_t amount, zelk_term t);
zelk_term zelk_make_bv_zext(zelk_env env, size_t amount, zelk_term t);
zelk_term zelk_make_bv_sext(zelk_env env, size_t amount, zelk_term t);
zelk_term zelk_make_int_to_bv(zelk_env env, size_t width, zelk_term t);
zelk_term zelk_make_int_from_ubv(zelk_env env, zelk_term t);
zelk_term zelk_make_int_from_sbv(zelk_env env, zelk_term t);

zelk_term zelk_make_fp_roundingmode_nearest_even(zelk_env env);
zelk_term zelk_make_fp_roundingmode_zero(zelk_env env);
zelk_term zelk_make_fp_roundingmode_plus_inf(zelk_env env);
zelk_term zelk_make_fp_roundingmode_minus_inf(zelk_env env);
zelk_term zelk_make_fp_equal(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_lt(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_leq(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_neg(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_plus(zelk_env env, zelk_term rounding, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_minus(zelk_env env, zelk_term rounding, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_times(zelk_env env, zelk_term rounding, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_div(zelk_env env, zelk_term rounding, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_sqrt(zelk_env env, zelk_term rounding, zelk_term t);
zelk_term zelk_make_fp_min(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_max(zelk_env env, zelk_term t1, zelk_term t2);
zelk_term zelk_make_fp_round_to_int(zelk_env env, zelk_term rounding, zelk_term t);
zelk_term zelk_make_fp_abs(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_cast(zelk_env env, size_t exp_w, size_t mant_w, zelk_term rounding,
                            zelk_term t);
zelk_term zelk_make_fp_to_sbv(zelk_env env, size_t width, zelk_term rounding, zelk_term t);
zelk_term zelk_make_fp_to_ubv(zelk_env env, size_t width, zelk_term rounding, zelk_term t);
/* The same term as zelk_make_fp_to_sbv. */
zelk_term zelk_make_fp_to_bv(zelk_env env, size_t width, zelk_term rounding, zelk_term t);
zelk_term zelk_make_fp_from_sbv(zelk_env env, size_t exp_w, size_t mant_w, zelk_term rounding,
                                zelk_term t);
zelk_term zelk_make_fp_from_ubv(zelk_env env, size_t exp_w, size_t mant_w, zelk_term rounding,
                                zelk_term t);
zelk_term zelk_make_fp_as_ieeebv(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_from_ieeebv(zelk_env env, size_t exp_w, size_t mant_w, zelk_term t);
zelk_term zelk_make_fp_isnan(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_isinf(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_iszero(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_issubnormal(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_isnormal(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_isneg(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_ispos(zelk_env env, zelk_term t);
zelk_term zelk_make_fp_plus_inf(zelk_env env, size_t exp_w, size_t mant_w);
zelk_term zelk_make_fp_minus_inf(zelk_env env, size_t exp_w, size_t mant_w);
zelk_term zelk_make_fp_nan(zelk_env env, size_t exp_w, size_t mant_w);
/* The constant of the format nearest to the rational under the rounding. */
zelk_term zelk_make_fp_rat_number(zelk_env env, const char* value, size_t exp_w, size_t mant_w,
                                  zelk_term rounding);
/* The constant whose IEEE bit pattern is the integer `value`. */
zelk_term zelk_make_fp_bits_number(zelk_env env, const char* value, size_t exp_w, size_t mant_w);

/* A new bound variable (two calls with one name give two variables). The
 * SMT-LIB writers give a bound variable another name where its own would
 * not read back as it (no name, a reader's function or predefined constant
 * such as "pi" or "RNE", or the name of a free symbol, which the binder would
 * capture); a name that is no plain symbol or is a word of the reader ("a b",
 * "_", "let") is written between bars. */
zelk_term zelk_make_variable(zelk_env env, const char* name, zelk_type t);
zelk_term zelk_make_forall(zelk_env env, zelk_term var, zelk_term body);
zelk_term zelk_make_exists(zelk_env env, zelk_term var, zelk_term body);
/* The term `t` of environment `src` built in `env`. A symbol of `t` whose
 * name `env` declares with another sort is refused, naming the symbol and
 * both sorts. */
zelk_term zelk_make_copy_from(zelk_env env, zelk_term t, zelk_env src);

/* ---- Term and declaration queries ------------------------------------- */

size_t zelk_term_id(zelk_term t);
size_t zelk_term_arity(zelk_term t);
/* The argument at `index`, or the error term (no message) beyond the arity. */
zelk_term zelk_term_get_arg(zelk_term t, size_t index);
zelk_type zelk_term_get_type(zelk_term t);
zelk_decl zelk_term_get_decl(zelk_term t);
/* The newly allocated printable text of a term. */
char* zelk_term_repr(zelk_term t);
/* 0 with the numeral's value written to `out`, or -1 for a non-numeral. */
int zelk_term_to_number(zelk_env env, zelk_term t, mpq_t out);

size_t zelk_decl_id(zelk_decl d);
/* The operator tag of a built-in symbol (the tags below), 0 for others;
 * -1 for the error declaration. */
int zelk_decl_get_tag(zelk_env env, zelk_decl d);
zelk_type zelk_decl_get_return_type(zelk_decl d);
size_t zelk_decl_get_arity(zelk_decl d);
zelk_type zelk_decl_get_arg_type(zelk_decl d, size_t index);
char* zelk_decl_get_name(zelk_decl d);
/* The name, ":" and the printed sort, newly allocated. */
char* zelk_decl_repr(zelk_decl d);

/* Operator tests: 1 when the term applies the operator, else 0 (also for
 * the error term). Index outs may be NULL and are written only for the
 * answer 1. */
int zelk_term_is_true(zelk_env env, zelk_term t);
int zelk_term_is_false(zelk_env env, zelk_term t);
int zelk_term_is_boolean_constant(zelk_env env, zelk_term t);
int zelk_term_is_atom(zelk_env env, zelk_term t);
int zelk_term_is_number(zelk_env env, zelk_term t);
int zelk_term_is_and(zelk_env env, zelk_term t);
int zelk_term_is_or(zelk_env env, zelk_term t);
int zelk_term_is_not(zelk_env env, zelk_term t);
int zelk_term_is_iff(zelk_env env, zelk_term t);
int zelk_term_is_term_ite(zelk_env env, zelk_term t);
int zelk_term_is_constant(zelk_env env, zelk_term t);
int zelk_term_is_uf(zelk_env env, zelk_term t);
int zelk_term_is_variable(zelk_env env, zelk_term t);
int zelk_term_is_equal(zelk_env env, zelk_term t);
int zelk_term_is_leq(zelk_env env, zelk_term t);
int zelk_term_is_plus(zelk_env env, zelk_term t);
int zelk_term_is_times(zelk_env env, zelk_term t);
int zelk_term_is_divide(zelk_env env, zelk_term t);
int zelk_term_is_floor(zelk_env env, zelk_term t);
int zelk_term_is_pi(zelk_env env, zelk_term t);
int zelk_term_is_exp(zelk_env env, zelk_term t);
int zelk_term_is_sin(zelk_env env, zelk_term t);
int zelk_term_is_log(zelk_env env, zelk_term t);
int zelk_term_is_pow(zelk_env env, zelk_term t);
int zelk_term_is_asin(zelk_env env, zelk_term t);
int zelk_term_is_quantifier(zelk_env env, zelk_term t);
int zelk_term_is_forall(zelk_env env, zelk_term t);
int zelk_term_is_exists(zelk_env env, zelk_term t);
/* Writes the modulus into the initialised `out_modulus`; -1 on failure. */
int zelk_term_is_int_modular_congruence(zelk_env env, zelk_term t, mpz_t out_modulus);
int zelk_term_is_array_read(zelk_env env, zelk_term t);
int zelk_term_is_array_write(zelk_env env, zelk_term t);
int zelk_term_is_array_const(zelk_env env, zelk_term t);
int zelk_term_is_bv_concat(zelk_env env, zelk_term t);
int zelk_term_is_bv_extract(zelk_env env, zelk_term t, size_t* out_msb, size_t* out_lsb);
int zelk_term_is_bv_or(zelk_env env, zelk_term t);
int zelk_term_is_bv_xor(zelk_env env, zelk_term t);
int zelk_term_is_bv_and(zelk_env env, zelk_term t);
int zelk_term_is_bv_not(zelk_env env, zelk_term t);
int zelk_term_is_bv_plus(zelk_env env, zelk_term t);
int zelk_term_is_bv_minus(zelk_env env, zelk_term t);
int zelk_term_is_bv_times(zelk_env env, zelk_term t);
int zelk_term_is_bv_neg(zelk_env env, zelk_term t);
int zelk_term_is_bv_udiv(zelk_env env, zelk_term t);
int zelk_term_is_bv_urem(zelk_env env, zelk_term t);
int zelk_term_is_bv_sdiv(zelk_env env, zelk_term t);
int zelk_term_is_bv_srem(zelk_env env, zelk_term t);
int zelk_term_is_bv_ult(zelk_env env, zelk_term t);
int zelk_term_is_bv_uleq(zelk_env env, zelk_term t);
int zelk_term_is_bv_slt(zelk_env env, zelk_term t);
int zelk_term_is_bv_sleq(zelk_env env, zelk_term t);
int zelk_term_is_bv_lshl(zelk_env env, zelk_term t);
int zelk_term_is_bv_lshr(zelk_env env, zelk_term t);
int zelk_term_is_bv_ashr(zelk_env env, zelk_term t);
int zelk_term_is_bv_comp(zelk_env env, zelk_term t);
int zelk_term_is_bv_zext(zelk_env env, zelk_term t, size_t* out_amount);
int zelk_term_is_bv_sext(zelk_env env, zelk_term t, size_t* out_amount);
int zelk_term_is_bv_rol(zelk_env env, zelk_term t, size_t* out_amount);
int zelk_term_is_bv_ror(zelk_env env, zelk_term t, size_t* out_amount);
int zelk_term_is_fp_roundingmode_nearest_even(zelk_env env, zelk_term t);
int zelk_term_is_fp_roundingmode_zero(zelk_env env, zelk_term t);
int zelk_term_is_fp_roundingmode_plus_inf(zelk_env env, zelk_term t);
int zelk_term_is_fp_roundingmode_minus_inf(zelk_env env, zelk_term t);
int zelk_term_is_fp_equal(zelk_env env, zelk_term t);
int zelk_term_is_fp_lt(zelk_env env, zelk_term t);
int zelk_term_is_fp_leq(zelk_env env, zelk_term t);
int zelk_term_is_fp_neg(zelk_env env, zelk_term t);
int zelk_term_is_fp_plus(zelk_env env, zelk_term t);
int zelk_term_is_fp_minus(zelk_env env, zelk_term t);
int zelk_term_is_fp_times(zelk_env env, zelk_term t);
int zelk_term_is_fp_div(zelk_env env, zelk_term t);
int zelk_term_is_fp_sqrt(zelk_env env, zelk_term t);
int zelk_term_is_fp_abs(zelk_env env, zelk_term t);
int zelk_term_is_fp_min(zelk_env env, zelk_term t);
int zelk_term_is_fp_max(zelk_env env, zelk_term t);
int zelk_term_is_fp_round_to_int(zelk_env env, zelk_term t);
int zelk_term_is_fp_cast(zelk_env env, zelk_term t);
int zelk_term_is_fp_to_sbv(zelk_env env, zelk_term t);
int zelk_term_is_fp_to_ubv(zelk_env env, zelk_term t);
/* The same answer as zelk_term_is_fp_to_sbv. */
int zelk_term_is_fp_to_bv(zelk_env env, zelk_term t);
int zelk_term_is_fp_from_sbv(zelk_env env, zelk_term t);
int zelk_term_is_fp_from_ubv(zelk_env env, zelk_term t);
int zelk_term_is_fp_as_ieeebv(zelk_env env, zelk_term t);
int zelk_term_is_fp_from_ieeebv(zelk_env env, zelk_term t);
int zelk_term_is_fp_isnan(zelk_env env, zelk_term t);
int zelk_term_is_fp_isinf(zelk_env env, zelk_term t);
int zelk_term_is_fp_iszero(zelk_env env, zelk_term t);
int zelk_term_is_fp_issubnormal(zelk_env env, zelk_term t);
int zelk_term_is_fp_isnormal(zelk_env env, zelk_term t);
int zelk_term_is_fp_isneg(zelk_env env, zelk_term t);
int zelk_term_is_fp_ispos(zelk_env env, zelk_term t);
int zelk_term_is_int_to_bv(zelk_env env, zelk_term t);
int zelk_term_is_int_from_ubv(zelk_env env, zelk_term t);
int zelk_term_is_int_from_sbv(zelk_env env, zelk_term t);

/* The operator tags that zelk_decl_get_tag() returns. */
typedef enum {
  ZELK_TAG_UNKNOWN = 0,
  ZELK_TAG_TRUE,
  ZELK_TAG_FALSE,
  ZELK_TAG_AND,
  ZELK_TAG_OR,
  ZELK_TAG_NOT,
  ZELK_TAG_IFF,
  ZELK_TAG_PLUS,
  ZELK_TAG_TIMES,
  ZELK_TAG_DIVIDE,
  ZELK_TAG_FLOOR,
  ZELK_TAG_LEQ,
  ZELK_TAG_EQ,
  ZELK_TAG_ITE,
  ZELK_TAG_INT_MOD_CONGR,
  ZELK_TAG_BV_CONCAT,
  ZELK_TAG_BV_EXTRACT,
  ZELK_TAG_BV_NOT,
  ZELK_TAG_BV_AND,
  ZELK_TAG_BV_OR,
  ZELK_TAG_BV_XOR,
  ZELK_TAG_BV_ULT,
  ZELK_TAG_BV_SLT,
  ZELK_TAG_BV_ULE,
  ZELK_TAG_BV_SLE,
  ZELK_TAG_BV_COMP,
  ZELK_TAG_BV_NEG,
  ZELK_TAG_BV_ADD,
  ZELK_TAG_BV_SUB,
  ZELK_TAG_BV_MUL,
  ZELK_TAG_BV_UDIV,
  ZELK_TAG_BV_SDIV,
  ZELK_TAG_BV_UREM,
  ZELK_TAG_BV_SREM,
  ZELK_TAG_BV_LSHL,
  ZELK_TAG_BV_LSHR,
  ZELK_TAG_BV_ASHR,
  ZELK_TAG_BV_ROL,
  ZELK_TAG_BV_ROR,
  ZELK_TAG_BV_ZEXT,
  ZELK_TAG_BV_SEXT,
  ZELK_TAG_ARRAY_READ,
  ZELK_TAG_ARRAY_WRITE,
  ZELK_TAG_ARRAY_CONST,
  ZELK_TAG_FP_EQ,
  ZELK_TAG_FP_LT,
  ZELK_TAG_FP_LE,
  ZELK_TAG_FP_NEG,
  ZELK_TAG_FP_ADD,
  ZELK_TAG_FP_SUB,
  ZELK_TAG_FP_MUL,
  ZELK_TAG_FP_DIV,
  ZELK_TAG_FP_SQRT,
  ZELK_TAG_FP_ABS,
  ZELK_TAG_FP_MIN,
  ZELK_TAG_FP_MAX,
  ZELK_TAG_FP_CAST,
  ZELK_TAG_FP_ROUND_TO_INT,
  ZELK_TAG_FP_FROM_SBV,
  ZELK_TAG_FP_FROM_UBV,
  ZELK_TAG_FP_TO_SBV,
  ZELK_TAG_FP_TO_UBV,
  ZELK_TAG_FP_AS_IEEEBV,
  ZELK_TAG_FP_ISNAN,
  ZELK_TAG_FP_ISINF,
  ZELK_TAG_FP_ISZERO,
  ZELK_TAG_FP_ISSUBNORMAL,
  ZELK_TAG_FP_ISNORMAL,
  ZELK_TAG_FP_ISNEG,
  ZELK_TAG_FP_ISPOS,
  ZELK_TAG_FP_FROM_IEEEBV,
  ZELK_TAG_INT_FROM_UBV,
  ZELK_TAG_INT_FROM_SBV,
  ZELK_TAG_INT_TO_BV,
  ZELK_TAG_PI,
  ZELK_TAG_EXP,
  ZELK_TAG_SIN,
  ZELK_TAG_LOG,
  ZELK_TAG_POW,
  ZELK_TAG_ASIN,
  ZELK_TAG_FORALL,
  ZELK_TAG_EXISTS
} zelk_symbol_tag;

/* ---- Reading SMT-LIB --------------------------------------------------- */

/* Readers take a text or an open FILE, read from its current position and
 * left open. Declarations the input makes go to the environment's term
 * manager and stay there, also when a later part of the input fails; the
 * environment's assertions are never touched. A failure gives the error term
 * (-1 for the list readers) with the reader's message; a NULL text or FILE,
 * or a FILE whose read fails, is such a failure and never an empty input. */

/* One or more terms in SMT-LIB v2 syntax (declared symbols, no commands):
 * their conjunction. Anything else is refused; a ')' that closes more than
 * the text opened is refused as soon as it is read, so nothing after it is
 * ever looked at. A text of blanks and comments alone holds no term ("a
 * term text holds one or more terms: this one holds none"). */
zelk_term zelk_from_string(zelk_env env, const char* data);
/* An SMT-LIB v2 script: the conjunction of its assertions (true without
 * any), read as one query. check-sat adds nothing, however often it comes;
 * check-sat-assuming adds its assumptions to the conjunction; a
 * reset-assertions before the first check command drops the assertions
 * before it, one after it drops nothing. A script whose check commands ask
 * different queries (under other assumptions, or a check after a
 * reset-assertions that followed an earlier check) is refused; so are push,
 * pop, the optimisation commands and unknown commands, and text with no
 * command at all but more than blanks and comments (which alone read as the
 * empty script). The other commands that ask a solver for something are
 * ignored. An assertion or assumption that is no formula is refused. */
zelk_term zelk_from_smtlib2(zelk_env env, const char* data);
zelk_term zelk_from_smtlib2_file(zelk_env env, FILE* f);
/* An SMT-LIB v1 benchmark: its formula conjoined with its assumptions. */
zelk_term zelk_from_smtlib1(zelk_env env, const char* data);
zelk_term zelk_from_smtlib1_file(zelk_env env, FILE* f);
/* The terms of an SMT-LIB v2 script named with :named, in the order met:
 * name i (the symbol the name spells: |a b| gives "a b") and term i. 0, or
 * -1 with nothing written. Each name and both arrays are released with
 * zelk_free. */
int zelk_named_list_from_smtlib2(zelk_env env, const char* data, size_t* out_n, char*** out_names,
                                 zelk_term** out_terms);
int zelk_named_list_from_smtlib2_file(zelk_env env, FILE* f, size_t* out_n, char*** out_names,
                                      zelk_term** out_terms);
/* Every annotation of an SMT-LIB v2 script, one entry per annotation, terms
 * in the order the term manager made them: term i carries the annotation
 * with keyword out_annots[2i] (without its colon) and value out_annots[2i+1].
 * 0, or -1 with nothing written. Each text and both arrays are released with
 * zelk_free. */
int zelk_annotated_list_from_smtlib2(zelk_env env, const char* data, size_t* out_n,
                                     zelk_term** out_terms, char*** out_annots);
int zelk_annotated_list_from_smtlib2_file(zelk_env env, FILE* f, size_t* out_n,
                                          zelk_term** out_terms, char*** out_annots);

/* ---- Assertions and backtrack points ---------------------------------- */

/* Asserting and opening or closing backtrack points only record: nothing is
 * preprocessed until the assertions are decided. A term of another sort than
 * Bool is refused ("type error. term x has type Int, but Bool was expected.
 * (assert)"). */
int zelk_assert_formula(zelk_env env, zelk_term f);
int zelk_push_backtrack_point(zelk_env env);
/* -1 with "no backtrack points to pop" when none is open. */
int zelk_pop_backtrack_point(zelk_env env);
size_t zelk_num_backtrack_points(zelk_env env);
/* Forgets every assertion and backtrack point; interpolation groups stay,
 * none of them current. */
int zelk_reset_env(zelk_env env);
/* The asserted formulas, oldest first; the count goes to `out_n`. */
zelk_term* zelk_get_asserted_formulas(zelk_env env, size_t* out_n);

/* ---- Decisions -------------------------------------------------------- */

/* The answer of a decision; ZELK_UNKNOWN is also the error answer, with the
 * reason as the last error message, and so is the unknown answer of an
 * optimisation that gives up (optilintova.h). */
typedef enum { ZELK_UNSAT = 0, ZELK_SAT = 1, ZELK_UNKNOWN = -1 } zelk_result;

/* Decides the assertions. An unsatisfiable answer holds until a pop below
 * the level where it was found. A stop asked by the termination test gives
 * ZELK_UNKNOWN with "user-requested termination"; the test is polled
 * throughout, in preprocessing and in the theories' passes over long terms
 * too. */
zelk_result zelk_solve(zelk_env env);
/* The same under assumption literals: an atom, or the negation of an atom,
 * assumed true. An unsatisfiable answer depends on them and is not kept. A
 * list with anything else is refused with "assumptions can only be
 * literals" before anything is decided: the last answer, its model and its
 * certificates stay. With "interpolation" on, the definitions an assumed
 * atom's terms need (if-then-else, div, mod, to_int, ...; with
 * "allow_bool_function_args", an application to a Boolean argument) go to
 * the current interpolation group; with none set the decision fails with
 * "Interpolation enabled, but no interpolation group set". */
zelk_result zelk_solve_with_assumptions(zelk_env env, zelk_term* assumptions, size_t n);
/* After an unsatisfiable answer of zelk_solve_with_assumptions: assumptions
 * (as given) that together with the assertions it decided are
 * unsatisfiable (in an optimising environment with soft formulas, the
 * assertions with the definitions of the groups' names: optilintova.h,
 * zelk_assert_soft_formula). Otherwise the empty array: before such an answer, after any later decision (one that fails or
 * is stopped included), and once a pop takes back a level the answer
 * decided. */
zelk_term* zelk_get_unsat_assumptions(zelk_env env, size_t* out_n);
/* The search branches on the Boolean constant `atom` first, trying true
 * first for value 1, false for 0, its saved phase for any other value. */
int zelk_add_preferred_for_branching(zelk_env env, zelk_term atom, int value);
int zelk_clear_preferred_for_branching(zelk_env env);
/* The search statistics, one "name value" line each, newly allocated. */
char* zelk_get_search_stats(zelk_env env);

/* ---- Unsat cores ------------------------------------------------------- */

/* After an unsatisfiable answer of an environment made with
 * "unsat_core_generation" 1, 2 or 3: formulas the answer decided, as
 * asserted, that are unsatisfiable together with its unsat assumptions
 * (zelk_get_unsat_assumptions; none after zelk_solve). Only the caller's
 * formulas: never the definitions an optimising environment asserts for
 * its objectives' cost constants, nor those of a soft-formula group unless
 * a caller's formula of the core or an unsat assumption reads the group's
 * name (optilintova.h,
 * zelk_assert_soft_formula). The core is computed
 * on the first request and belongs to that answer; a later decision that
 * finds the assertions unsatisfiable again without a new search (they are
 * known so at their level) keeps it, a new refutation gets its own.
 * Refused with "no unsat core available: the assertions are not known
 * unsatisfiable" when no unsatisfiable answer is in place: before the
 * first, after a satisfiable or unknown answer or a decision that failed
 * or was stopped (one refused for its assumptions decides nothing and
 * keeps it), once a pop takes back a level the answer decided, and
 * while the clauses of zelk_all_sat block the level (they are no formula);
 * without the option, with "unsat core generation not enabled". With
 * "unsat_core_generation" 2 the core comes from a caller's extractor
 * (zelk_get_unsat_core_ext): asked here without one, and with
 * "proof_generation" off, it is refused with "no unsatisfiability proof,
 * impossible to compute unsat core". */
zelk_term* zelk_get_unsat_core(zelk_env env, size_t* out_n);

/* A caller's Boolean unsat-core extractor. `clauses` holds every clause, each
 * a list of literals ended by 0: SAT variable v is v+1, its negation -(v+1).
 * `groups` holds the group of each clause, in clause order: k >= 1 for the
 * clauses of the k-th formula, 0 for a clause of no formula (a theory lemma,
 * a clause of a theory's encoding such as bit-blasting, and after an answer
 * under assumptions each unsat assumption as a unit clause). `*count` is the
 * number of clauses. The extractor writes the groups of an unsat core to the
 * front of `groups` (a group may be named more than once; group 0 is in no
 * core), sets `*count` to how many it wrote and returns 0; any other return
 * is its failure. Returning 0 with `groups` and `*count` unchanged names
 * every formula that made a clause. */
typedef int (*zelk_unsat_core_extractor)(int* clauses, int* groups, size_t* count, void* user_data);
/* zelk_get_unsat_core, computing a core not yet computed with `extractor`.
 * A failing extractor, a count above the number of clauses or a group
 * above the formulas' (or below 0) fail with "failure in computing unsat
 * core with external extractor". */
zelk_term* zelk_get_unsat_core_ext(zelk_env env, size_t* out_n, zelk_unsat_core_extractor extractor,
                                   void* user_data);

/* ---- Interpolants -------------------------------------------------------- */

/* In an environment made with "interpolation": a new interpolation group, its
 * number (0, 1, ...), or -1 with a message. */
int zelk_create_itp_group(zelk_env env);
/* Makes `group` the group of the formulas asserted next; 0, or -1 with a
 * message ("Invalid interpolation group" for a number never created). */
int zelk_set_itp_group(zelk_env env, int group);
/* After an unsatisfiable answer: an interpolant of the formulas it decided
 * of the `n` groups in `groups_of_a` (A) against all the others (B), where
 * the answer's unsat assumptions (zelk_get_unsat_assumptions) count with B:
 * A implies it, it contradicts B with those assumptions, and it uses only
 * symbols common to A and to B with them. Numbers that name no group are
 * ignored (A of none of the groups gives true). In an optimising
 * environment the definitions of a soft-formula group's name belong to one
 * interpolation group (optilintova.h, zelk_assert_soft_formula), so an
 * interpolant may read the name, never the constants of its sum. The
 * error term with a message on failure; refused with "the environment status is not UNSAT"
 * where zelk_get_unsat_core finds no unsatisfiable answer in place, and
 * with "no interpolant: a failed assumption needs definitions of its terms
 * (if-then-else, div, mod, ...), which belong to no interpolation group;
 * assert it in a group instead" when the answer fails on such an
 * assumption.
 *
 * Theories: equality and uninterpreted functions, linear and non-linear
 * arithmetic over Int and Real, arrays, bit-vectors on the lazy solver
 * ("theory.bv.eager" false) and floating point on the lazy or the interval
 * solver ("theory.fp.mode" 0 or 2). With "interpolation" on, the eager
 * bit-vector and floating-point solvers (the defaults) refuse their atoms
 * when the assertions are decided, the decision failing with their message
 * ("eager bv solver does not support interpolation: set \"theory.bv.eager\"
 * to false", "eager fp solver does not support proof generation"); a
 * refutation that a theory cannot split between A and B is refused by name
 * when the interpolant is asked for ("AB-mixed term in get_interpolant",
 * ...; "interpolation not supported for cardinality constraints" for a
 * clause stating that a finite sort has no more distinct elements than
 * values, whose equalities mix A and B).
 *
 * Division by zero: an interpolant over div, mod or / by a term that may be
 * zero holds under the solver's reading of a division by zero, not
 * necessarily under SMT-LIB's: with "theory.na.div_by_zero_mode" 1 (the
 * default) (/ a 0) is one function of a and (div a 0) is its floor, which
 * SMT-LIB leaves unrelated; with 0 both are 0. */
zelk_term zelk_get_interpolant(zelk_env env, const int* groups_of_a, size_t n);

/* ---- Models ------------------------------------------------------------ */

/* A model: a counted reference to the model of a satisfiable decision; it
 * outlives the environment's next decision, pop and reset, and then answers
 * from its own tables. Once the environment is destroyed or zelk_gc_env
 * collects, every query on it fails. It is released with zelk_destroy_model,
 * also after the environment is gone. Model iterators keep their model in
 * the same way. */
typedef struct {
  void* impl;
} zelk_model;
/* The (term, value) pairs of a model: each uninterpreted constant of the
 * assertions, and each uninterpreted application once per distinct tuple of
 * argument values, ordered by symbol and then by term; the solver's own
 * constants and functions (an objective's cost, the counters of soft
 * formulas, the values left unspecified below) are not listed.
 *
 * What the model calls give where arithmetic leaves the value open or
 * irrational:
 * - exp, sin, pi, log, asin and pow other than a root (an exponent 1/k)
 *   have irrational values at rational points: where one of them occurs in
 *   the assertions (also when preprocessing removed it before the search,
 *   as x = exp(y) solved for x), zelk_get_model, zelk_get_model_value and
 *   zelk_create_model_iterator fail with "unimplemented: model generation
 *   with transcendental functions"; evaluating such a term in any model
 *   fails the same way.
 * - a root (pow x 1/k) of a number has its exact value; where that value is
 *   irrational (x = 2 for k = 2), the value queries that need it fail with
 *   "unimplemented: model generation with irrational roots", and so does
 *   every query of a model whose assertions need it; an even root of a
 *   negative number is unspecified and has the value the search chose.
 * - a division or remainder by zero, integer or real, left unspecified
 *   ("theory.na.div_by_zero_mode" 1), is a function of its dividend: the
 *   model fixes its value at every dividend to the one the search chose,
 *   and evaluation uses it, so (div -8 0) evaluates alike wherever it
 *   occurs; the solver's own functions for these values are not listed. */
typedef struct {
  void* impl;
} zelk_model_iterator;

#define ZELK_ERROR_MODEL(m) ((m).impl == NULL)
#define ZELK_ERROR_MODEL_ITERATOR(i) ((i).impl == NULL)

/* The value of `t` in the model of the last decision, which must have been
 * satisfiable with "model_generation" (or, for the Boolean atoms of the
 * assertions only, "bool_model_generation") on; otherwise the error term
 * with "model generation not enabled" (and, for another term under
 * "bool_model_generation" alone, why). After zelk_gc_env took the model,
 * this, zelk_create_model_iterator and zelk_get_model say so: "model no
 * longer available: its terms were collected", or, where the collection
 * freed nothing, "model no longer available: zelk_gc_env rebuilt the
 * components that made it (decide again to get a new one)". A decision
 * refused for its assumptions ("assumptions can only be literals") keeps
 * the model. */
zelk_term zelk_get_model_value(zelk_env env, zelk_term t);
/* An iterator over the current model; it keeps that model, as a model
 * handle does. */
zelk_model_iterator zelk_create_model_iterator(zelk_env env);
/* The current model as a handle of its own; "no model available" when there
 * is none. */
zelk_model zelk_get_model(zelk_env env);
void zelk_destroy_model(zelk_model m);
/* The value of `t` in the model, worked out from the values of its parts;
 * the error term on a failure, with the reason in the environment the model
 * comes from. */
zelk_term zelk_model_eval(zelk_model m, zelk_term t);
/* An iterator valid while the model handle is. */
zelk_model_iterator zelk_model_create_iterator(zelk_model m);
/* 1 while a pair is left; 0 at the end, and once the iterator fails. */
int zelk_model_iterator_has_next(zelk_model_iterator i);
/* The next pair into `t` and `v`; -1 at the end (or on a failure, NULL for
 * `t` or `v` among them, with its message). */
int zelk_model_iterator_next(zelk_model_iterator i, zelk_term* t, zelk_term* v);
void zelk_destroy_model_iterator(zelk_model_iterator i);

/* ---- Proofs and theory lemmas ------------------------------------------ */

/* The refutation of the last unsatisfiable decision, exported as a DAG of
 * records owned by a proof manager. A record is either the leaf of a term or
 * a rule application: a rule name and child records, each child made before
 * its parent (a lower identifier). The rules of the propositional layer are
 * "clause-hyp" (the leaves of an input clause's literals), "res-chain" (the
 * start record, then per resolution step the leaf of the pivot's atom and
 * the record resolved with) and "theory-lemma" (the leaves of the clause's
 * literals, then the record of its justification when its theory exports
 * one: "euf-hyp", "euf-trans", "euf-congr", "euf-neq", "euf-numneq" for
 * equality, "nelson-oppen" for a combination of theories). A term appears as
 * one leaf however often it is used; a negative literal is the leaf of the
 * negated atom. Literals of variables that stand for no term (backtrack
 * points) are left out. */
typedef struct {
  void* impl;
} zelk_proof_manager;
typedef struct {
  void* impl;
} zelk_proof;

#define ZELK_ERROR_PROOF_MANAGER(m) ((m).impl == NULL)
#define ZELK_ERROR_PROOF(p) ((p).impl == NULL)

/* A manager over the refutation of the last decision, which must have been
 * unsatisfiable with "proof_generation" on; the error handle when there is
 * none: without a message when "proof_generation" is off, otherwise with
 * the reason ("no proof: the last decision did not find the assertions
 * unsatisfiable"). Only the search makes proofs: assertions that
 * preprocessing reduces to false before it (top-level propagation makes
 * false of x, not x or y, not y) are unsatisfiable without one ("no proof:
 * preprocessing found the assertions unsatisfiable before the search, which
 * alone makes proofs"). The export is made here, so later decisions,
 * pops and resets of the environment leave it unchanged; its leaves hold
 * terms of the environment, valid while those terms are. */
zelk_proof_manager zelk_get_proof_manager(zelk_env env);
/* Frees the manager and every record it made; the error handle is ignored.
 * May be called after the environment is destroyed. */
void zelk_destroy_proof_manager(zelk_proof_manager m);
/* The root record: the proof of the empty clause. */
zelk_proof zelk_get_proof(zelk_proof_manager m);
/* Readers of a record (0, the error term, NULL or the error record on the
 * error handle, and on a record whose manager was destroyed). Identifiers
 * start at 1. */
size_t zelk_proof_id(zelk_proof p);
int zelk_proof_is_term(zelk_proof p);
zelk_term zelk_proof_get_term(zelk_proof p);
/* The rule name, owned by the solver; NULL for a leaf. */
const char* zelk_proof_get_name(zelk_proof p);
size_t zelk_proof_get_arity(zelk_proof p);
/* Child `i`, from 0; the error record when `i` is not below the arity. */
zelk_proof zelk_proof_get_child(zelk_proof p, size_t i);

/* The theory lemmas the search has made, oldest first, each as the
 * disjunction of its literals (false when none has a term); kept only with
 * "dpll.store_tlemmas" on. */
zelk_term* zelk_get_theory_lemmas(zelk_env env, size_t* out_n);

/* ---- Enumeration ------------------------------------------------------ */

/* Receives one model as `n` terms: each important atom true in it, or its
 * negation; nonzero asks for the next model, 0 stops the enumeration. */
typedef int (*zelk_all_sat_model_callback)(zelk_term* model, int n, void* user_data);
/* Hands every model of the assertions over the `n` important Boolean
 * constants (every Boolean atom when n is 0) to the callback, and blocks it.
 * Answers the number of models; -2 when the enumeration ends satisfiable
 * without handing anything over (there is no Boolean variable at all); -1
 * on failure, also when the callback stopped ("AllSat hook returned false,
 * aborting") and when the optimisation of an optimising environment stays
 * undecided (with its reason). The assertions stay unsatisfiable until a pop
 * below the current level; that unsatisfiability rests on the clauses that
 * block the models, and has no unsat core. */
int zelk_all_sat(zelk_env env, zelk_term* important, size_t n, zelk_all_sat_model_callback callback,
                 void* user_data);

/* Receives one model of a diversification, to be read with
 * zelk_model_iterator_has_next and zelk_model_iterator_next during the call
 * only (never destroyed by the callee: zelk_destroy_model_iterator refuses
 * it there, "zelk_destroy_model_iterator is not allowed inside a callback on
 * the iterator handed to it"); nonzero asks for the next model, 0 stops. */
typedef int (*zelk_diversify_model_callback)(zelk_model_iterator it, void* user_data);
/* Checks again and again: each model found goes to the callback, then a
 * formula that forbids the values it gives the n terms (Boolean, or of a
 * numeric sort) is asserted, until the callback answers 0 or no model is
 * left. Answers the number of models handed to the callback, the last one
 * included; -1 on failure (with proof generation on, without model
 * generation, a term whose value is no number). The forbidding formulas
 * stay asserted, one per model; push a backtrack point first to drop them
 * afterwards. */
int zelk_solve_diversify(zelk_env env, zelk_term* terms, size_t n,
                         zelk_diversify_model_callback callback, void* user_data);

/* ---- Quantification, substitution, collection, visits ----------------- */

/* The formula normalised and, when `to_protect` is not null (even with n = 0),
 * also put through top-level propagation in which the n listed terms are
 * never substituted. Nothing is recorded in the environment. */
zelk_term zelk_simplify(zelk_env env, zelk_term formula, zelk_term* to_protect, size_t n);
/* The formula with the n uninterpreted constants bound existentially; any
 * other term in the list is refused. */
zelk_term zelk_existentially_quantify(zelk_env env, zelk_term t, zelk_term* to_quantify, size_t n);
/* Replaces every to_subst[i] in `t` by values[i] at once; a term listed twice
 * takes its last value. */
zelk_term zelk_apply_substitution(zelk_env env, zelk_term t, size_t n, zelk_term* to_subst,
                                  zelk_term* values);
/* Frees every term not reachable from the assertions and `tokeep`. Other
 * terms obtained before must not be used afterwards. An environment over a
 * shared term manager frees nothing. In the environment that owns a shared
 * term manager, what the sharing environments hold (assertions, backtrack
 * points, objectives and soft formulas) is kept too, and their components
 * are rebuilt with the owner's; refused while a call runs on one of them.
 * Every environment it rebuilds loses the certificates of its last answer:
 * its unsat core, unsat assumptions, proof, interpolants and stored theory
 * lemmas are then refused with "the last answer's certificates are gone:
 * zelk_gc_env collected them ..." until the next decision. Models of the
 * collected environments answer that their terms were collected. */
int zelk_gc_env(zelk_env env, zelk_term* tokeep, size_t n);

typedef enum {
  ZELK_VISIT_CONTINUE = 0, /* visit the arguments */
  ZELK_VISIT_SKIP = 1,     /* do not visit the arguments */
  ZELK_VISIT_STOP = 2      /* end the visit (so does any other value) */
} zelk_visit_status;

/* Called before (preorder 1) and after (preorder 0) the arguments of each
 * distinct subterm; arguments are visited from the last to the first. */
typedef zelk_visit_status (*zelk_visit_term_callback)(zelk_env e, zelk_term t, int preorder,
                                                      void* user_data);
int zelk_visit_term(zelk_env e, zelk_term t, zelk_visit_term_callback func, void* user_data);

/* ---- Writing SMT-LIB --------------------------------------------------- */

/* Writers use the environment's printer options ("printer.bv_number_format",
 * "printer.fp_number_format", "printer.defines_prefix"). A text result is
 * released with zelk_free; NULL on a failure, with its message. A FILE
 * stays open and gets everything written before the call returns; a NULL
 * FILE or a write the FILE refuses is a failure ("null stream where an
 * output file is required", "error while writing the output"). */

/* The term alone in SMT-LIB v2 syntax, shared subterms bound by let. */
char* zelk_to_smtlib2_term(zelk_env env, zelk_term t);
/* A whole SMT-LIB v2 script asserting the formula: the logic line when
 * `logic` is not NULL or empty (an SMT-LIB symbol, plain or between bars;
 * other text is refused: "logic name is not an SMT-LIB symbol: " and the
 * text), declarations, then definitions as let bindings
 * (use_defines 0) or define-fun commands (any other value). Quantified
 * formulas need define-fun. */
char* zelk_to_smtlib2_ext(zelk_env env, zelk_term f, const char* logic, int use_defines);
/* zelk_to_smtlib2_ext with no logic and let bindings. */
char* zelk_to_smtlib2(zelk_env env, zelk_term f);
/* The same into a FILE: 0, or -1 with the message. */
int zelk_to_smtlib2_ext_file(zelk_env env, zelk_term f, const char* logic, int use_defines,
                             FILE* out);
int zelk_to_smtlib2_file(zelk_env env, zelk_term f, FILE* out);
/* An SMT-LIB v1 benchmark of the formula. */
char* zelk_to_smtlib1(zelk_env env, zelk_term f);
/* The same into a FILE: 0, or 1 (not -1) with the message. */
int zelk_to_smtlib1_file(zelk_env env, zelk_term f, FILE* out);
/* A script defining terms[i] under a label named names[i] (:named); a term
 * given twice carries both names, in order. Names that are no plain symbol
 * are written between bars (a bar inside as \|), and a name ending with a
 * backslash is refused, as is a name of a symbol of `env`, of one of the
 * constants every script starts with ("pi", "RNE", "roundTowardZero", ...),
 * or one that begins like the writer's names for its definitions (".def_").
 * zelk_named_list_from_smtlib2 reads it back, every name as given. */
char* zelk_named_list_to_smtlib2(zelk_env env, size_t n, char** names, zelk_term* terms);
int zelk_named_list_to_smtlib2_file(zelk_env env, size_t n, char** names, zelk_term* terms,
                                    FILE* out);
/* The same with any annotations: terms[i] carries the attribute with keyword
 * annots[2i] (without its colon) and value annots[2i+1], both as written.
 * zelk_annotated_list_from_smtlib2 reads every pair back, so a keyword it
 * could not read is refused by name: one of the keywords kept for objectives
 * (id, signed, weight, dweight: "annotation keyword :weight is reserved for
 * objectives and would not read back as an attribute"), and an empty one or
 * one with a character no SMT-LIB keyword has ("annotation keyword `a b' is
 * no SMT-LIB keyword and would not read back"). */
char* zelk_annotated_list_to_smtlib2(zelk_env env, size_t n, zelk_term* terms, char** annots);
int zelk_annotated_list_to_smtlib2_file(zelk_env env, size_t n, zelk_term* terms, char** annots,
                                        FILE* out);

/* ---- External SAT engine ----------------------------------------------- */

/* A caller can put a SAT engine of its own in place of the solver's search.
 * Variables are the numbers 1, 2, ... in creation order; a literal is v or
 * -v; every list of literals ends with 0.
 *
 * The engine is a record of ten functions. Each receives the record's own
 * address first (state may follow the ten pointers) and returns an int: 0
 * for success and any other value for a failure, except where noted. */
typedef struct {
  void* impl;
} zelk_dpll_callback;

typedef struct zelk_external_dpll_engine zelk_external_dpll_engine;
struct zelk_external_dpll_engine {
  /* The engine's number of the new variable; both flags are 0 or 1. */
  int (*new_var)(zelk_external_dpll_engine* self, int flag1, int flag2);
  int (*set_decision_var)(zelk_external_dpll_engine* self, int var, int flag);
  int (*set_frozen)(zelk_external_dpll_engine* self, int var, int flag);
  /* Nonzero: the clause is refused. */
  int (*add_clause)(zelk_external_dpll_engine* self, int* literals, int ghost, int in_callback);
  /* 1 satisfiable; 0 unsatisfiable, with *answer set to a 0-terminated
   * literal list; -1 error. */
  int (*solve)(zelk_external_dpll_engine* self, int* assumptions, int** answer);
  /* 1 true, 0 false, anything else unassigned, in the last model. */
  int (*model_value)(zelk_external_dpll_engine* self, int var);
  /* Assign the literal as implied by the theories; its reason is asked for
   * with zelk_dpll_callback_ask_theory_reason when needed. */
  int (*enqueue_assignment)(zelk_external_dpll_engine* self, int literal);
  int (*remove_clauses_containing)(zelk_external_dpll_engine* self, int var);
  int (*reset)(zelk_external_dpll_engine* self);
  /* The handle to call back with from now on; valid while the environment
   * lives (refused, -1, after). */
  int (*set_callback)(zelk_external_dpll_engine* self, zelk_dpll_callback callback);
};

/* Installs the engine (owned by the caller, valid for the environment's
 * life); refused while formulas are asserted. 0, or -1. */
int zelk_set_external_dpll_engine(zelk_env env, zelk_external_dpll_engine* engine);

/* The engine reports its trail while it searches. 0, or -1 on an error
 * (an invalid literal or level among them, or a call made while a reset of
 * the environment rebuilds its components, from the engine's reset
 * function for one). */
int zelk_dpll_callback_notify_assignment(zelk_dpll_callback cb, int literal);
int zelk_dpll_callback_notify_new_level(zelk_dpll_callback cb);
int zelk_dpll_callback_notify_backtrack(zelk_dpll_callback cb, int level);
/* The reason clause of a literal that the theories implied (passed down
 * with enqueue_assignment): the clause, its 0, and one more 0. */
int zelk_dpll_callback_ask_theory_reason(zelk_dpll_callback cb, int literal, int** out);
/* On a complete assignment: *status 1 accepted; 0 theory conflict, its
 * clause in *out; -1 new clauses or implied literals were sent, search on.
 * *out always ends with an empty clause (a lone 0); it stays valid until
 * the next list-answering call on the handle. */
int zelk_dpll_callback_model_found(zelk_dpll_callback cb, int* status, int** out);
/* After a conflict-free propagation, with the same answers: 1 consistent. */
int zelk_dpll_callback_no_conflict_after_bcp(zelk_dpll_callback cb, int* status, int** out);

#ifdef __cplusplus
}
#endif

#endif /* LINTOVA_H */
