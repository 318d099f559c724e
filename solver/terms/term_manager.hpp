#pragma once
// The term manager: the factory of the solver's formulas.
//
// One manager owns the sorts (TypeUniverse), the symbols (Signature) and the
// terms (TermBank) of one solver context. Every term is built through
// make_term, which type-checks the application, offers it to the installed
// construction-time simplifier and hash-conses the result, so equal terms are
// one object. Built-in operators that exist once per sort, width or format are
// symbols created on first request and cached in both directions (key to
// symbol and symbol to key), so that building finds its symbol with one lookup
// and every built-in symbol is recognised with one lookup.
//
// Names live in one name space per manager and tell the kind of a symbol by
// their first character: a backquote for built-in (interpreted) symbols, an
// apostrophe for bound variables, a dot for the solver's own internal symbols;
// numerals are named by their value's text; everything else is a user symbol.
//
// Nothing is freed one by one: gc() keeps what its caller names and what that
// reaches, purges every cache entry that mentions anything else, and deletes
// the rest. A manager and everything it owns belong to one thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/bvnumber.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_simplifier.hpp"
#include "solver/terms/type_universe.hpp"

namespace zelk {

// Width-keyed bit-vector families: member name, tag, family text, arity,
// result sort (W: BV w, B: Bool, W1: BV 1, I: Int).
#define ZELK_BV_WIDTH_FAMILIES(X)   \
  X(not, BV_NOT, "bvnot", 1, W)     \
  X(and, BV_AND, "bvand", 2, W)     \
  X(or, BV_OR, "bvor", 2, W)        \
  X(xor, BV_XOR, "bvxor", 2, W)     \
  X(ult, BV_ULT, "bvult", 2, B)     \
  X(slt, BV_SLT, "bvslt", 2, B)     \
  X(ule, BV_ULE, "bvule", 2, B)     \
  X(sle, BV_SLE, "bvsle", 2, B)     \
  X(comp, BV_COMP, "bvcomp", 2, W1) \
  X(neg, BV_NEG, "bvneg", 1, W)     \
  X(add, BV_ADD, "bvadd", 2, W)     \
  X(sub, BV_SUB, "bvsub", 2, W)     \
  X(mul, BV_MUL, "bvmul", 2, W)     \
  X(udiv, BV_UDIV, "bvudiv", 2, W)  \
  X(sdiv, BV_SDIV, "bvsdiv", 2, W)  \
  X(urem, BV_UREM, "bvurem", 2, W)  \
  X(srem, BV_SREM, "bvsrem", 2, W)  \
  X(lshl, BV_LSHL, "bvlshl", 2, W)  \
  X(lshr, BV_LSHR, "bvlshr", 2, W)  \
  X(ashr, BV_ASHR, "bvashr", 2, W)

// Amount-and-width bit-vector families: member name, tag, family text, and
// whether the result widens by the amount (extensions).
#define ZELK_BV_AMOUNT_FAMILIES(X)        \
  X(rotate_left, BV_ROL, "bvrol", false)  \
  X(rotate_right, BV_ROR, "bvror", false) \
  X(zero_extend, BV_ZEXT, "bvzext", true) \
  X(sign_extend, BV_SEXT, "bvsext", true)

// Format-keyed floating-point families: member name, tag, family text, shape.
// Shapes: CMP (FP, FP -> Bool), BIN (FP, FP -> FP), RBIN (RM, FP, FP -> FP),
// UN (FP -> FP), RUN (RM, FP -> FP), IS (FP -> Bool).
#define ZELK_FP_FORMAT_FAMILIES(X)                    \
  X(equal, FP_EQ, "fpeq", CMP)                        \
  X(lt, FP_LT, "fplt", CMP)                           \
  X(le, FP_LE, "fple", CMP)                           \
  X(neg, FP_NEG, "fpneg", UN)                         \
  X(add, FP_ADD, "fpadd", RBIN)                       \
  X(sub, FP_SUB, "fpsub", RBIN)                       \
  X(mul, FP_MUL, "fpmul", RBIN)                       \
  X(div, FP_DIV, "fpdiv", RBIN)                       \
  X(sqrt, FP_SQRT, "fpsqrt", RUN)                     \
  X(abs, FP_ABS, "fpabs", UN)                         \
  X(min, FP_MIN, "fpmin", BIN)                        \
  X(max, FP_MAX, "fpmax", BIN)                        \
  X(isnan, FP_ISNAN, "fpisnan", IS)                   \
  X(isinf, FP_ISINF, "fpisinf", IS)                   \
  X(iszero, FP_ISZERO, "fpiszero", IS)                \
  X(issubnormal, FP_ISSUBNORMAL, "fpissubnormal", IS) \
  X(isnormal, FP_ISNORMAL, "fpisnormal", IS)          \
  X(isneg, FP_ISNEG, "fpisneg", IS)                   \
  X(ispos, FP_ISPOS, "fpispos", IS)                   \
  X(round_to_int, FP_ROUND_TO_INT, "fproundtoint", RUN)

class TermManager {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // Keys of the operator caches.
  struct BVIndex1 {
    uint64_t amount;
    uint64_t width;
    bool operator==(const BVIndex1& o) const { return amount == o.amount && width == o.width; }
  };
  struct BVIndex2 {
    uint64_t a;
    uint64_t b;
    uint64_t c;
    bool operator==(const BVIndex2& o) const { return a == o.a && b == o.b && c == o.c; }
  };
  // A floating-point format: exponent width e, then significand width m
  // without the hidden bit. A bit-vector side of a conversion is (0, width).
  using FPFormat = IEEEFloat::format;
  struct FPFormatCast {
    FPFormat source;
    FPFormat target;
    bool operator==(const FPFormatCast& o) const {
      return source == o.source && target == o.target;
    }
  };
  struct ArrIndex {
    const Type* index;
    const Type* element;
    bool operator==(const ArrIndex& o) const { return index == o.index && element == o.element; }
  };
  struct NumberCache_hash_eq {
    uint64_t operator()(const QNumber* q) const { return q->hash(); }
    bool operator()(const QNumber* a, const QNumber* b) const { return *a == *b; }
  };
  // A family of built-in symbols cached in both directions.
  template <class Key>
  struct SymbolFamily {
    hsh::HashMap<const Symbol*, Key> by_symbol;
    hsh::HashMap<Key, const Symbol*> by_key;
  };
  using WidthFamily = SymbolFamily<uint64_t>;
  using Index1Family = SymbolFamily<BVIndex1>;
  using Index2Family = SymbolFamily<BVIndex2>;
  using FormatFamily = SymbolFamily<FPFormat>;
  using CastFamily = SymbolFamily<FPFormatCast>;

  TermManager();
  virtual ~TermManager();
  TermManager(const TermManager&) = delete;
  TermManager& operator=(const TermManager&) = delete;

  // ---- Term building --------------------------------------------------
  virtual const Term_* make_term(const Symbol* s, const std::vector<const Term_*>& args);
  const Term_* do_make_term(const Symbol* s, const std::vector<const Term_*>& args) {
    return term_bank->make_term(s, args.empty() ? nullptr : args.data());
  }
  const Term_* make_bin(const Symbol* s, const Term_* a, const Term_* b, const char* name);
  const Term_* make_constant(const Symbol* s);
  const Term_* make_uninterpreted_function(const Symbol* s, const std::vector<const Term_*>& args);
  void typecheck(const Symbol* s, const std::vector<const Term_*>& args);
  void typecheck(const Term_* t, const Type* expected, const char* name) const;

  // ---- Sort relations -------------------------------------------------
  bool is_subtype(const Type* a, const Type* b) const { return type_universe->is_subtype(a, b); }
  const Type* get_supertype(const Type* a, const Type* b) const;
  static const Type* sort_of(const Term_* t) { return t->get_symbol()->get_output_type(); }

  // ---- Symbols ---------------------------------------------------------
  const Symbol* add_interpreted_symbol(const char* base, const Type* type, SymbolTag::tag tag);
  const Symbol* make_symbol(const std::string& name, const Type* type);
  std::string get_unused_symbol_name(const std::string& base);
  const Symbol* make_unique_symbol(const std::string& base, const Type* type);
  const Term_* make_fresh_variable(const Type* type);
  const Term_* make_named_variable(const std::string& name, const Type* type);
  void free_symbol(const Symbol* s);
  void free_type(const Type* t);

  SymbolTag::tag get_tag(const Symbol* s) const;
  bool is_interpreted(const Symbol* s) const;
  bool is_uninterpreted_function(const Symbol* s) const;
  bool is_variable(const Symbol* s) const;
  bool is_constant(const Symbol* s) const;

  const Term_* debug_get_term(unsigned long id) const;

  // ---- Widths -----------------------------------------------------------
  // Numbers of a bit-vector or floating-point sort are computed with GMP,
  // which ends the process when a number outgrows it, so every maker of such
  // a sort, of an operator over it or of a number of it refuses a width
  // beyond these bounds before any arithmetic. A bit-vector is 1 to 2^32 - 1
  // bits wide, and so is a floating-point pattern, e + m + 1 bits: the
  // values' arithmetic never works on numbers of 2^e bits (it stops aligning
  // operands once the smaller is below the rounding bits), so the exponent
  // width has no bound of its own. The checks are static so that the C
  // interface can apply them to its arguments before it builds anything.
  static constexpr uint64_t kMaxBvWidth = 4294967295u;
  // Refuses a bit-vector width of 0 or beyond the bound.
  static void check_bv_width(uint64_t w);
  // Refuses a bit-vector of `a` + `b` bits beyond the bound (`a` and `b`
  // each of any size: the sum is never computed where it could wrap).
  static void check_bv_width_sum(uint64_t a, uint64_t b);
  // Refuses a floating-point format (exponent width, significand width
  // without the hidden bit) beyond the bounds; get_fp_type also refuses
  // widths under 2.
  static void check_fp_format(uint64_t e, uint64_t m);

  // ---- Sorts ------------------------------------------------------------
  const Type* get_fprounding_type() const { return fprounding_type; }
  // Whether a rounding-mode term other than the four constant modes was
  // ever made with this manager: only such a term may stand for the fifth
  // mode (ties away from zero).
  bool made_rounding_mode_terms() const { return signature->watched_output_made(); }
  const Type* get_simple_type(const std::string& name, bool lookup_only);
  const Type* get_type_from_width(unsigned long w);
  unsigned long get_width_from_type(const Type* w) const;
  const Type* get_bv_type(unsigned long w);
  bool is_bv_type(const Type* t, unsigned long* width) const;
  const Type* get_array_type(const Type* index, const Type* element);
  bool is_array_type(const Type* t, const Type** index, const Type** element) const;
  const Type* get_function_type(const std::vector<const Type*>& args, const Type* result);
  bool is_function_type(const Type* t, std::vector<const Type*>* args, const Type** result) const;
  const Type* get_compound_type(const std::vector<const Type*>& components);
  bool is_finite_domain_type(const Type* t, QNumber* count) const;

  // ---- Numerals ----------------------------------------------------------
  const Term_* make_number(const QNumber& q);
  // The same, for a caller that has the number's decimal text (q.to_str())
  // at hand: a reader that has just converted a numeral gives its digits, so
  // that a long numeral is not converted back to decimal to be named.
  const Term_* make_number(const QNumber& q, const std::string& text);
  const Term_* make_number(int n);
  const Term_* make_bv_number(int n, unsigned long w);
  const Term_* make_bv_number(const QNumber& value, unsigned long w);
  bool is_number(const Symbol* s, QNumber* value) const;

  // ---- Core operators ----------------------------------------------------
  const Term_* make_not(const Term_* a);
  const Term_* make_and(const Term_* a, const Term_* b);
  const Term_* make_or(const Term_* a, const Term_* b);
  const Term_* make_iff(const Term_* a, const Term_* b);
  const Term_* make_plus(const Term_* a, const Term_* b);
  const Term_* make_times(const Term_* a, const Term_* b);
  const Term_* make_leq(const Term_* a, const Term_* b);
  const Term_* make_divide(const Term_* a, const Term_* b);
  const Term_* make_floor(const Term_* a);
  const Term_* make_pow(const Term_* a, const Term_* b);
  const Term_* make_exp(const Term_* a);
  const Term_* make_sin(const Term_* a);
  const Term_* make_log(const Term_* a);
  const Term_* make_asin(const Term_* a);
  const Term_* make_pi();
  const Term_* make_equal(const Term_* a, const Term_* b);
  const Term_* make_term_ite(const Term_* c, const Term_* t, const Term_* e);
  const Term_* make_int_modular_congruence(const QNumber& m, const Term_* a, const Term_* b);
  const Term_* make_array_read(const Term_* a, const Term_* i);
  const Term_* make_array_write(const Term_* a, const Term_* i, const Term_* v);
  const Term_* make_array_const(const Type* array_type, const Term_* v);
  const Term_* make_forall(const Term_* x, const Term_* f);
  const Term_* make_exists(const Term_* x, const Term_* f);
  const Term_* make_quantifier(SymbolTag::tag tag, const Term_* x, const Term_* f);

  const Symbol* make_equality_symbol(const Type* t);
  const Symbol* make_term_ite_symbol(const Type* t);
  const Symbol* make_int_modular_congruence_symbol(const QNumber& m);
  const Symbol* make_array_read_symbol(const Type* index, const Type* element);
  const Symbol* make_array_write_symbol(const Type* index, const Type* element);
  const Symbol* make_array_const_symbol(const Type* index, const Type* element);
  const Symbol* make_forall_symbol(const Type* t);
  const Symbol* make_exists_symbol(const Type* t);
  const Symbol* make_quantifier_symbol(SymbolTag::tag tag, const Type* t);

  bool is_equality(const Symbol* s, const Type** t) const;
  bool is_term_ite(const Symbol* s, const Type** t) const;
  bool is_int_modular_congruence(const Symbol* s, QNumber* m) const;
  bool is_array_read(const Symbol* s, const Type** index, const Type** element) const;
  bool is_array_write(const Symbol* s, const Type** index, const Type** element) const;
  bool is_array_const(const Symbol* s, const Type** index, const Type** element) const;
  bool is_forall(const Symbol* s, const Type** t) const;
  bool is_exists(const Symbol* s, const Type** t) const;
  bool is_quantifier(const Symbol* s, const Type** t) const;
  bool is_quantifier(SymbolTag::tag tag, const Symbol* s, const Type** t) const;

  // ---- Bit-vector families -----------------------------------------------
#define ZELK_DECLARE_BV_WIDTH(name, tag, text, arity, result) \
  const Symbol* make_bv_##name##_symbol(unsigned long w);     \
  bool is_bv_##name(const Symbol* s, unsigned long* w) const;
  ZELK_BV_WIDTH_FAMILIES(ZELK_DECLARE_BV_WIDTH)
#undef ZELK_DECLARE_BV_WIDTH
  const Term_* make_bv_not(const Term_* t);
  const Term_* make_bv_neg(const Term_* t);
  const Term_* make_bv_and(const Term_* a, const Term_* b);
  const Term_* make_bv_or(const Term_* a, const Term_* b);
  const Term_* make_bv_xor(const Term_* a, const Term_* b);
  const Term_* make_bv_ult(const Term_* a, const Term_* b);
  const Term_* make_bv_slt(const Term_* a, const Term_* b);
  const Term_* make_bv_ule(const Term_* a, const Term_* b);
  const Term_* make_bv_sle(const Term_* a, const Term_* b);
  const Term_* make_bv_comp(const Term_* a, const Term_* b);
  const Term_* make_bv_add(const Term_* a, const Term_* b);
  const Term_* make_bv_sub(const Term_* a, const Term_* b);
  const Term_* make_bv_mul(const Term_* a, const Term_* b);
  const Term_* make_bv_udiv(const Term_* a, const Term_* b);
  const Term_* make_bv_sdiv(const Term_* a, const Term_* b);
  const Term_* make_bv_urem(const Term_* a, const Term_* b);
  const Term_* make_bv_srem(const Term_* a, const Term_* b);
  const Term_* make_bv_lshl(const Term_* a, const Term_* b);
  const Term_* make_bv_lshr(const Term_* a, const Term_* b);
  const Term_* make_bv_ashr(const Term_* a, const Term_* b);

#define ZELK_DECLARE_BV_AMOUNT(name, tag, text, widens)                    \
  const Symbol* make_bv_##name##_symbol(unsigned long n, unsigned long w); \
  const Term_* make_bv_##name(unsigned long n, const Term_* t);            \
  bool is_bv_##name(const Symbol* s, unsigned long* n, unsigned long* w) const;
  ZELK_BV_AMOUNT_FAMILIES(ZELK_DECLARE_BV_AMOUNT)
#undef ZELK_DECLARE_BV_AMOUNT

  const Symbol* make_bv_concat_symbol(unsigned long w1, unsigned long w2);
  const Term_* make_bv_concat(const Term_* a, const Term_* b);
  bool is_bv_concat(const Symbol* s, unsigned long* w1, unsigned long* w2) const;
  const Symbol* make_bv_extract_symbol(unsigned long h, unsigned long l, unsigned long w);
  const Term_* make_bv_extract(unsigned long h, unsigned long l, const Term_* t);
  bool is_bv_extract(const Symbol* s, unsigned long* h, unsigned long* l, unsigned long* w) const;

  const Symbol* make_int_from_ubv_symbol(unsigned long w);
  const Symbol* make_int_from_sbv_symbol(unsigned long w);
  const Symbol* make_int_to_bv_symbol(unsigned long w);
  const Term_* make_int_from_ubv(const Term_* t);
  const Term_* make_int_from_sbv(const Term_* t);
  const Term_* make_int_to_bv(unsigned long w, const Term_* t);
  bool is_int_from_ubv(const Symbol* s, unsigned long* w) const;
  bool is_int_from_sbv(const Symbol* s, unsigned long* w) const;
  bool is_int_to_bv(const Symbol* s, unsigned long* w) const;

  // ---- Floating-point families -------------------------------------------
  const Type* get_fp_type(unsigned long e, unsigned long m);
  bool is_fp_type(const Type* t, unsigned long* e, unsigned long* m) const;

  const Symbol* get_fprounding_even() const { return fprounding_even_symbol; }
  const Symbol* get_fprounding_zero() const { return fprounding_zero_symbol; }
  const Symbol* get_fprounding_plus_inf() const { return fprounding_plus_inf_symbol; }
  const Symbol* get_fprounding_minus_inf() const { return fprounding_minus_inf_symbol; }
  const Symbol* make_fprounding_even_symbol() const { return fprounding_even_symbol; }
  const Symbol* make_fprounding_zero_symbol() const { return fprounding_zero_symbol; }
  const Symbol* make_fprounding_plus_inf_symbol() const { return fprounding_plus_inf_symbol; }
  const Symbol* make_fprounding_minus_inf_symbol() const { return fprounding_minus_inf_symbol; }
  const Term_* make_fprounding_even() { return make_constant(fprounding_even_symbol); }
  const Term_* make_fprounding_zero() { return make_constant(fprounding_zero_symbol); }
  const Term_* make_fprounding_plus_inf() { return make_constant(fprounding_plus_inf_symbol); }
  const Term_* make_fprounding_minus_inf() { return make_constant(fprounding_minus_inf_symbol); }
  bool is_fprounding_even(const Symbol* s) const { return s == fprounding_even_symbol; }
  bool is_fprounding_zero(const Symbol* s) const { return s == fprounding_zero_symbol; }
  bool is_fprounding_plus_inf(const Symbol* s) const { return s == fprounding_plus_inf_symbol; }
  bool is_fprounding_minus_inf(const Symbol* s) const { return s == fprounding_minus_inf_symbol; }
  // The two-bit code of a rounding-mode constant (0 nearest-even, 1 toward
  // zero, 2 toward positive, 3 toward negative), or -1 for any other symbol.
  int fprounding_code(const Symbol* s) const {
    if (is_fprounding_even(s)) return 0;
    if (is_fprounding_zero(s)) return 1;
    if (is_fprounding_plus_inf(s)) return 2;
    if (is_fprounding_minus_inf(s)) return 3;
    return -1;
  }

#define ZELK_DECLARE_FP_FORMAT(name, tag, text, shape)                     \
  const Symbol* make_fp_##name##_symbol(unsigned long e, unsigned long m); \
  bool is_fp_##name(const Symbol* s, unsigned long* e, unsigned long* m) const;
  ZELK_FP_FORMAT_FAMILIES(ZELK_DECLARE_FP_FORMAT)
#undef ZELK_DECLARE_FP_FORMAT
  const Term_* make_fp_equal(const Term_* a, const Term_* b);
  const Term_* make_fp_lt(const Term_* a, const Term_* b);
  const Term_* make_fp_le(const Term_* a, const Term_* b);
  const Term_* make_fp_min(const Term_* a, const Term_* b);
  const Term_* make_fp_max(const Term_* a, const Term_* b);
  const Term_* make_fp_add(const Term_* rm, const Term_* a, const Term_* b);
  const Term_* make_fp_sub(const Term_* rm, const Term_* a, const Term_* b);
  const Term_* make_fp_mul(const Term_* rm, const Term_* a, const Term_* b);
  const Term_* make_fp_div(const Term_* rm, const Term_* a, const Term_* b);
  const Term_* make_fp_sqrt(const Term_* rm, const Term_* t);
  const Term_* make_fp_round_to_int(const Term_* rm, const Term_* t);
  const Term_* make_fp_neg(const Term_* t);
  const Term_* make_fp_abs(const Term_* t);
  const Term_* make_fp_isnan(const Term_* t);
  const Term_* make_fp_isinf(const Term_* t);
  const Term_* make_fp_iszero(const Term_* t);
  const Term_* make_fp_issubnormal(const Term_* t);
  const Term_* make_fp_isnormal(const Term_* t);
  const Term_* make_fp_isneg(const Term_* t);
  const Term_* make_fp_ispos(const Term_* t);

  const Symbol* make_fp_cast_symbol(unsigned long e1, unsigned long m1, unsigned long e2,
                                    unsigned long m2);
  const Symbol* make_fp_from_sbv_symbol(unsigned long w, unsigned long e, unsigned long m);
  const Symbol* make_fp_from_ubv_symbol(unsigned long w, unsigned long e, unsigned long m);
  const Symbol* make_fp_to_sbv_symbol(unsigned long e, unsigned long m, unsigned long w);
  const Symbol* make_fp_to_ubv_symbol(unsigned long e, unsigned long m, unsigned long w);
  const Symbol* make_fp_as_ieeebv_symbol(unsigned long e, unsigned long m);
  const Symbol* make_fp_from_ieeebv_symbol(unsigned long e, unsigned long m);
  const Term_* make_fp_cast(unsigned long e, unsigned long m, const Term_* rm, const Term_* t);
  const Term_* make_fp_from_sbv(unsigned long e, unsigned long m, const Term_* rm, const Term_* t);
  const Term_* make_fp_from_ubv(unsigned long e, unsigned long m, const Term_* rm, const Term_* t);
  const Term_* make_fp_to_sbv(unsigned long w, const Term_* rm, const Term_* t);
  const Term_* make_fp_to_ubv(unsigned long w, const Term_* rm, const Term_* t);
  const Term_* make_fp_as_ieeebv(const Term_* t);
  const Term_* make_fp_from_ieeebv(unsigned long e, unsigned long m, const Term_* t);
  bool is_fp_cast(const Symbol* s, unsigned long* e1, unsigned long* m1, unsigned long* e2,
                  unsigned long* m2) const;
  bool is_fp_from_sbv(const Symbol* s, unsigned long* w, unsigned long* e, unsigned long* m) const;
  bool is_fp_from_ubv(const Symbol* s, unsigned long* w, unsigned long* e, unsigned long* m) const;
  bool is_fp_to_sbv(const Symbol* s, unsigned long* e, unsigned long* m, unsigned long* w) const;
  bool is_fp_to_ubv(const Symbol* s, unsigned long* e, unsigned long* m, unsigned long* w) const;
  bool is_fp_as_ieeebv(const Symbol* s, unsigned long* e, unsigned long* m) const;
  bool is_fp_from_ieeebv(const Symbol* s, unsigned long* e, unsigned long* m) const;

  const Term_* make_fp_bits_number(const QNumber& bits, unsigned long e, unsigned long m);
  const Term_* make_fp_rat_number(const QNumber& value, unsigned long e, unsigned long m,
                                  const Term_* rounding_mode);
  const Term_* make_fp_plus_inf(unsigned long e, unsigned long m);
  const Term_* make_fp_minus_inf(unsigned long e, unsigned long m);
  const Term_* make_fp_nan(unsigned long e, unsigned long m);

  // ---- Services -----------------------------------------------------------
  const Term_* substitute(const Term_* t, hsh::HashMap<const Term_*, const Term_*>& map,
                          std::vector<bool>& bits, bool check_types);
  const Term_* substitute(const Term_* t, const std::vector<const Term_*>& from,
                          const std::vector<const Term_*>& to,
                          hsh::HashMap<const Term_*, const Term_*>& map, std::vector<bool>& bits);
  const Term_* substitute(const Term_* t, const std::vector<const Term_*>& from,
                          const std::vector<const Term_*>& to);
  const Term_* copy_term_with_subst(const TermManager& source, const Term_* t,
                                    const hsh::HashMap<const Term_*, const Term_*>& subst);
  const Term_* copy_term(const TermManager& source, const Term_* t);
  void copy_terms(const TermManager& source, const std::vector<const Term_*>& terms,
                  std::vector<const Term_*>& out, bool use_shared_cache);
  void copy_symbols(const TermManager& source, const std::vector<const Symbol*>& symbols,
                    std::vector<const Symbol*>& out);
  void copy_types(const TermManager& source, const std::vector<const Type*>& types,
                  std::vector<const Type*>& out);
  const Term_* existentially_quantify(const Term_* f, const std::vector<const Term_*>& xs);

  hsh::HashMap<const Term_*, hsh::HashSet<const Symbol*>> get_free_variable_set_map(const Term_* t);
  hsh::HashMap<const Term_*, std::vector<const Symbol*>> get_free_variable_map(const Term_* t);

  void gc(const std::vector<const Term_*>& terms, const std::vector<const Symbol*>& symbols,
          const std::vector<const Type*>& types);

  std::string to_shallow_str_literal(const Term_* t) const;

  // ---- Stores and standard vocabulary (read by the rest of the solver) ---
  TypeUniverse* type_universe;
  Signature* signature;
  TermBank* term_bank;

  const Type* bool_type;
  const Type* real_type;
  const Type* int_type;
  const Type* array_base_type;
  const Type* bv_base_type;
  const Type* fprounding_type;
  const Type* fp_base_type;

  const Symbol* true_symbol;
  const Symbol* false_symbol;
  const Symbol* and_symbol;
  const Symbol* or_symbol;
  const Symbol* not_symbol;
  const Symbol* iff_symbol;
  const Symbol* rat_equal_symbol;
  const Symbol* rat_leq_symbol;
  const Symbol* rat_plus_symbol;
  const Symbol* rat_times_symbol;
  const Symbol* rat_divide_symbol;
  const Symbol* int_equal_symbol;
  const Symbol* int_leq_symbol;
  const Symbol* int_plus_symbol;
  const Symbol* int_times_symbol;
  const Symbol* floor_symbol;
  const Symbol* pi_symbol;
  const Symbol* exp_symbol;
  const Symbol* sin_symbol;
  const Symbol* log_symbol;
  const Symbol* pow_symbol;
  const Symbol* asin_symbol;
  const Symbol* fprounding_even_symbol;
  const Symbol* fprounding_zero_symbol;
  const Symbol* fprounding_plus_inf_symbol;
  const Symbol* fprounding_minus_inf_symbol;

  const Term_* true_term;
  const Term_* false_term;

  // ---- Switches (set and restored by the manager's users) ---------------
  bool typecheck_enabled;
  bool simplification_enabled;
  bool bool_arguments_forbidden;
  TermSimplifier* simplifier;

  // Scratch marks by term identifier lent to term walks; every walk that
  // borrows them leaves them clear.
  std::vector<bool> visit_bits;

  // What the array simplifiers have learnt about write terms: the array a
  // write chain stands on (its first term that is no write), facts whose
  // bits they define and, once built, the one written form of a write that
  // is an array value (null until then), and the number of writes in the
  // chain (0 until counted). A chain of many writes is then walked once, not
  // once for every write built on it, and a value built again (as model
  // evaluation does) is not sorted again. gc() empties the table, since it
  // frees terms and hands their identifiers out again.
  struct WriteChainFacts {
    const Term_* base;
    uint32_t bits;
    const Term_* form;
    uint32_t length = 0;
  };
  hsh::HashMap<const Term_*, WriteChainFacts> write_chain_facts;

 private:
  friend class TermCopyCallback;

  // The numeral of `q`, named `*text` (q.to_str() when null).
  const Term_* number_term(const QNumber& q, const std::string* text);

  enum BVWidthIndex {
#define ZELK_BV_WIDTH_INDEX(name, tag, text, arity, result) BVW_##name,
    ZELK_BV_WIDTH_FAMILIES(ZELK_BV_WIDTH_INDEX)
#undef ZELK_BV_WIDTH_INDEX
        BVW_COUNT
  };
  enum BVAmountIndex {
#define ZELK_BV_AMOUNT_INDEX(name, tag, text, widens) BVA_##name,
    ZELK_BV_AMOUNT_FAMILIES(ZELK_BV_AMOUNT_INDEX)
#undef ZELK_BV_AMOUNT_INDEX
        BVA_COUNT
  };
  enum FPFormatIndex {
#define ZELK_FP_FORMAT_INDEX(name, tag, text, shape) FPF_##name,
    ZELK_FP_FORMAT_FAMILIES(ZELK_FP_FORMAT_INDEX)
#undef ZELK_FP_FORMAT_INDEX
        FPF_COUNT
  };
  enum FPCastIndex {
    FPC_cast,
    FPC_to_sbv,
    FPC_to_ubv,
    FPC_from_ubv,
    FPC_from_sbv,
    FPC_as_ieeebv,
    FPC_from_ieeebv,
    FPC_COUNT
  };
  enum IntConvIndex { IC_to_bv, IC_from_sbv, IC_from_ubv, IC_COUNT };

  void make_standard_signature();
  const Symbol* make_std_symbol(const char* base, const std::vector<const Type*>& args,
                                const Type* result, SymbolTag::tag tag);
  const Term_* build(const Symbol* s, const char* name);  // arg_buffer already filled
  const Term_* build1(const Symbol* s, const Term_* a, const char* name);
  const Term_* build3(const Symbol* s, const Term_* a, const Term_* b, const Term_* c,
                      const char* name);
  const Type* function_sort(std::initializer_list<const Type*> parts);
  const char* compose_indexed(const char* text, std::initializer_list<uint64_t> indices);
  std::string sort_text(const Type* t) const;
  std::string sort_part_text(const Type* t) const;
  const Symbol* type_keyed_symbol(hsh::HashSet<const Symbol*>& family,
                                  hsh::HashMap<const Type*, const Symbol*>& by_type,
                                  const char* prefix, const Type* key, const Type* sort,
                                  SymbolTag::tag tag);
  const Symbol* array_symbol(hsh::HashMap<ArrIndex, const Symbol*>& cache, const char* prefix,
                             const Type* index, const Type* element, SymbolTag::tag tag);
  bool array_op(SymbolTag::tag tag, const Symbol* s, const Type** index, const Type** element,
                bool from_result) const;

  unsigned long bv_width_of(const Term_* t, const char* noun) const;
  const Symbol* bv_width_symbol(BVWidthIndex f, unsigned long w);
  const Symbol* int_conv_symbol(IntConvIndex f, unsigned long w);
  const Term_* bv_binary(BVWidthIndex f, const Term_* a, const Term_* b, const char* name);
  const Symbol* bv_amount_symbol(BVAmountIndex f, unsigned long n, unsigned long w);
  const Term_* bv_lookup_number(uint64_t value, unsigned long w);

  unsigned long fp_format_of(const Term_* t, unsigned long* m) const;
  const Term_* fp_bits_term(const QNumber& bits, unsigned long e, unsigned long m);
  const Term_* fp_special(unsigned long e, unsigned long m, int which);
  const Symbol* fp_format_symbol(FPFormatIndex f, unsigned long e, unsigned long m);
  const Symbol* fp_cast_symbol(FPCastIndex f, FPFormat src, FPFormat dst);
  template <class Key>
  static bool decode(const SymbolFamily<Key>& family, const Symbol* s, Key* key) {
    auto it = family.by_symbol.find(s);
    if (it == family.by_symbol.end()) {
      return false;
    }
    *key = it->second;
    return true;
  }

  // Caches, keyed both ways where the operator is a family.
  hsh::HashMap<uint64_t, const Type*> width_types;
  hsh::HashMap<const Type*, uint64_t> type_widths;
  hsh::HashMap<FPFormat, const Type*> format_types;
  hsh::HashMap<const Type*, FPFormat> type_formats;
  hsh::HashMap<std::string, const Type*> simple_types;
  hsh::HashMap<const Symbol*, SymbolTag::tag> symbol_tags;

  hsh::HashSet<const Symbol*> equality_symbols;
  hsh::HashMap<const Type*, const Symbol*> equality_symbol_by_type;
  hsh::HashSet<const Symbol*> ite_symbols;
  hsh::HashMap<const Type*, const Symbol*> ite_symbol_by_type;
  hsh::HashMap<const Symbol*, QNumber> number_values;
  hsh::HashMap<const QNumber*, const Term_*, NumberCache_hash_eq, NumberCache_hash_eq> number_terms;
  hsh::HashMap<QNumber, const Symbol*> congruence_symbol_by_modulus;
  hsh::HashMap<const Symbol*, QNumber> congruence_moduli;

  Index2Family bv_concat_family;
  Index2Family bv_extract_family;
  WidthFamily bv_width_families[BVW_COUNT];
  Index1Family bv_amount_families[BVA_COUNT];
  // Bit-vector numerals whose value fits a machine word, by (value, width):
  // the same term the name lookup gives, found without formatting a name.
  hsh::HashMap<BVIndex1, const Term_*> bv_number_terms;

  hsh::HashMap<ArrIndex, const Symbol*> array_read_symbols;
  hsh::HashMap<ArrIndex, const Symbol*> array_write_symbols;
  hsh::HashMap<ArrIndex, const Symbol*> array_const_symbols;

  FormatFamily fp_format_families[FPF_COUNT];
  CastFamily fp_cast_families[FPC_COUNT];
  WidthFamily int_conv_families[IC_COUNT];

  hsh::HashSet<const Symbol*> forall_symbols;
  hsh::HashSet<const Symbol*> exists_symbols;
  hsh::HashMap<const Type*, const Symbol*> forall_symbol_by_type;
  hsh::HashMap<const Type*, const Symbol*> exists_symbol_by_type;

  std::vector<const Type*> type_buffer;
  std::vector<const Term_*> arg_buffer;
  const char* operation_name;
  std::string name_buffer;
  // For each base that was taken: every suffix below the value was taken
  // too, as long as the signature has removed nothing since. Without it a
  // run of unique names from one base costs quadratically many probes.
  std::map<std::string, unsigned long> suffix_hints;
  uint64_t suffix_hints_removals = 0;
  uint32_t fresh_variable_counter;
};

// Hashes of the operator-cache keys, as 64-bit values with wrap-around.
template <>
struct Hasher<TermManager::BVIndex1> {
  uint64_t operator()(const TermManager::BVIndex1& k) const { return (k.amount << 32) + k.width; }
};
template <>
struct Hasher<TermManager::BVIndex2> {
  uint64_t operator()(const TermManager::BVIndex2& k) const {
    return (k.a << 40) + (k.b << 20) + k.c;
  }
};
template <>
struct Hasher<IEEEFloat::format> {
  uint64_t operator()(const IEEEFloat::format& f) const { return (f.e << 32) | f.m; }
};
template <>
struct Hasher<TermManager::FPFormatCast> {
  uint64_t operator()(const TermManager::FPFormatCast& k) const {
    return Hasher<IEEEFloat::format>()(k.source) + Hasher<IEEEFloat::format>()(k.target);
  }
};
template <>
struct Hasher<TermManager::ArrIndex> {
  uint64_t operator()(const TermManager::ArrIndex& k) const {
    return reinterpret_cast<uint64_t>(k.index) ^ reinterpret_cast<uint64_t>(k.element);
  }
};

}  // namespace zelk
