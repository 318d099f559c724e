// The interpreted symbols of both SMT-LIB dialects.
//
// One table lists every built-in name with the dialects that know it, the
// name its messages use, its argument count and the shape of what it builds;
// one handler class reads its row. Most names are a shape over one term
// manager operation (a left fold, a chain of a relation, a unary, binary or
// ternary application, an operation with one amount index); the rest carry a
// function of their own, because they expand into several operations or
// turn SMT-LIB literal forms into constants.
#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

namespace zelk {

using SymbolHandler = SmtLibTermParser::SymbolHandler;

// ---- The handler base: default forms and the three checks -----------------------------

const Term_* SymbolHandler::operator()(TermManager*, const std::string&, const Type*,
                                       std::vector<const Term_*>&) const {
  // This default refuses the form, so a handler that overrides just one of the two call operators
  // answers null for the other.
  return nullptr;
}

const Term_* SymbolHandler::operator()(TermManager*, const std::string&, const Type*,
                                       std::vector<QNumber>&, std::vector<const Term_*>&) const {
  return nullptr;
}

// The builders index their argument lists without testing the size, so this check has to run
// before them: fold reads a[0] and chain reads a[0] and a[1].
void SymbolHandler::check_arity(const char* name, std::size_t n,
                                const std::vector<const Term_*>& args, bool exact) const {
  if (exact ? args.size() == n : args.size() >= n) return;
  throw ParserInterface::error(std::string("ERROR: ") + name + " takes " +
                               (exact ? "exactly " : "at least ") + std::to_string(n) +
                               " arguments (" + std::to_string(args.size()) + " given)");
}

// This must come before check_idx_int, which reads idx[i] without a bounds test.
void SymbolHandler::check_idx_arity(const char* name, std::size_t n,
                                    const std::vector<QNumber>& idx) const {
  if (idx.size() == n) return;
  throw ParserInterface::error(std::string("ERROR: ") + name + " takes exactly " +
                               std::to_string(n) + " index arguments (" +
                               std::to_string(idx.size()) + " given)");
}

// The position in the message counts from zero, so a bad first index is reported as the "0-th
// index value".
int SymbolHandler::check_idx_int(const char* name, const std::vector<QNumber>& idx,
                                 std::size_t i) const {
  const QNumber& q = idx[i];
  if (q.is_int()) return q.to_int();
  throw ParserInterface::error("ERROR: " + std::to_string(i) + "-th index value of " + name +
                               " must be a native integer (" + q.to_str() + " given)");
}

namespace {

using Args = std::vector<const Term_*>;
using Idx = std::vector<QNumber>;
using TM = TermManager;
using UnOp = const Term_* (TM::*)(const Term_*);
using BinOp = const Term_* (TM::*)(const Term_*, const Term_*);
using TernOp = const Term_* (TM::*)(const Term_*, const Term_*, const Term_*);
using AmountOp = const Term_* (TM::*)(unsigned long, const Term_*);

// These are bits and not plain codes: BOTH is V1 | V2, and registration keeps a row when its mask
// shares a bit with the dialect being filled.
enum DialectMask : unsigned { V1 = 1, V2 = 2, BOTH = 3 };
// The shape decides which of the function pointers in a row are read. FOLD with an exact count of
// 2 also serves for plain binary operations, where the fold takes a single step.
enum class Shape { FOLD, CHAIN, UNARY, TERNARY, AMOUNT, PLAIN_FN, INDEXED_FN };
// NONE means that RowHandler checks no count before the call. The indexed functions then check
// their own arguments, and distinct answers null when it has fewer than two.
enum class Count { EXACT, AT_LEAST, NONE };

// Declared ahead of its definition because the two function types below take a row, while the row
// itself stores pointers of those types.
struct HandlerRow;
using PlainFn = const Term_* (*)(const HandlerRow&, const SymbolHandler&, TM*, const Type*,
                                 const Args&);
using IndexedFn = const Term_* (*)(const HandlerRow&, const SymbolHandler&, TM*, const Type*,
                                   const Idx&, const Args&);

// A row is a constant aggregate filled by position, so the order of these fields is tied to the
// builder functions above the table.
struct HandlerRow {
  const char* name;  // as registered
  // This differs from the registered name where one function serves an alias: the v1 name
  // "implies" reports its errors as "=>".
  const char* msg;   // as messages name it
  unsigned dialects;
  Shape shape;
  Count count;
  std::size_t n;    // the argument count checked
  BinOp bin;        // FOLD, CHAIN
  UnOp un;          // UNARY; FOLD and CHAIN: applied to each step (null: none)
  bool swap;        // FOLD and CHAIN: the step takes its operands the other way round
  TernOp tern;      // TERNARY
  AmountOp amount;  // AMOUNT
  PlainFn plain;
  IndexedFn indexed;
};

// Index checks beyond the native-integer one: counts and widths are bounded
// so that a huge index is refused instead of wrapping or exhausting memory.
int check_idx_between(const SymbolHandler& h, const char* name, const Idx& idx, std::size_t i,
                      long lo, long hi) {
  // The native-integer test comes first because the value has to fit an int before it can be
  // compared with the range. Callers cast the result to unsigned long, so their lower bound of 0
  // or 1 is what keeps a negative index from turning into a huge one.
  int v = h.check_idx_int(name, idx, i);
  if (v >= lo && v <= hi) return v;
  throw ParserInterface::error("ERROR: " + std::to_string(i) + "-th index value of " + name +
                               " must be between " + std::to_string(lo) + " and " +
                               std::to_string(hi) + " (" + idx[i].to_str() + " given)");
}

// This equals the largest 32-bit signed int, so as an upper limit it excludes nothing that
// check_idx_int lets through; the lower limit does the work where it is used.
constexpr long kMaxIndex = 2147483647L;
// The limit is 1048576. It is far below kMaxIndex because repeat_fn builds one concatenation per
// extra copy, so the count sets both the running time and the size of the term.
constexpr long kMaxRepeat = 1L << 20;

// Sorts are compared by address, so this holds just for the term manager's own Boolean type
// object.
bool is_bool(TM* tm, const Term_* t) { return TM::sort_of(t) == tm->bool_type; }

const Term_* minus_one(TM* tm) { return tm->make_number(-1); }

// The negation of an arithmetic term: a numeral folds to the numeral of the
// opposite value; anything else is multiplied by -1.
const Term_* negate(TM* tm, const Term_* x) {
  // The sort test keeps the folding to arithmetic: a bit-vector constant must not be rebuilt as a
  // plain number. With it, (- 5) becomes the numeral -5, while (- x) becomes -1 * x.
  QNumber q;
  if (tm->is_subtype(TM::sort_of(x), tm->real_type) && tm->is_number(x->get_symbol(), &q)) {
    q.self_neg();
    return tm->make_number(q);
  }
  return tm->make_times(minus_one(tm), x);
}

// Swapping and negating let one operation serve four relations. With make_leq, x >= y is y <= x
// (swap), x > y is not (x <= y) (negation), and x < y is not (y <= x) (both). The swap acts on the
// operands before the negation wraps the result.
const Term_* step(const HandlerRow& r, TM* tm, const Term_* x, const Term_* y) {
  const Term_* t = r.swap ? (tm->*r.bin)(y, x) : (tm->*r.bin)(x, y);
  return r.un != nullptr ? (tm->*r.un)(t) : t;
}

// A single argument comes back unchanged, which is how (and p) yields p. The row's unary operation
// is applied at each step, not once at the end: (xor a b c) is not iff(not iff(a, b), c), and
// three true arguments give false after the first step and true after the second.
const Term_* fold(const HandlerRow& r, TM* tm, const Args& a) {
  const Term_* acc = a[0];
  for (std::size_t i = 1; i < a.size(); ++i) acc = step(r, tm, acc, a[i]);
  return acc;
}

// R(a1, a2) and R(a2, a3) and ..., joined from the left.
template <class Rel>
const Term_* chain(TM* tm, const Args& a, Rel rel) {
  // The first pair is read unconditionally, so callers must have established at least two
  // arguments. With exactly two the result is the bare relation, with no conjunction around it.
  const Term_* acc = rel(a[0], a[1]);
  for (std::size_t i = 2; i < a.size(); ++i) acc = tm->make_and(acc, rel(a[i - 1], a[i]));
  return acc;
}

// ---- Boolean and core ------------------------------------------------------------------

const Term_* implies_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                        const Args& a) {
  // Implication groups to the right, so the walk starts at the last argument and goes backwards:
  // (=> a b c) becomes (not a) or ((not b) or c). The count check of at least two guarantees that
  // back() has an element.
  const Term_* acc = a.back();
  for (std::size_t i = a.size() - 1; i-- > 0;) acc = tm->make_or(tm->make_not(a[i]), acc);
  return acc;
}

const Term_* distinct_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                         const Args& a) {
  // The row states no count, so the short case is refused here with null instead of an arity
  // message.
  if (a.size() < 2) return nullptr;
  // The first argument alone chooses between make_iff and make_equal for all the pairs.
  const bool booleans = is_bool(tm, a[0]);
  const Term_* acc = nullptr;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Each pair needs its own disequality because being different is not transitive: comparing
    // just the neighbours of 1, 2, 1 would accept them, although the first and last are equal. The
    // term grows quadratically, with 3 pairs for 3 arguments and 45 for 10.
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      const Term_* eq = booleans ? tm->make_iff(a[i], a[j]) : tm->make_equal(a[i], a[j]);
      const Term_* ne = tm->make_not(eq);
      acc = acc == nullptr ? ne : tm->make_and(acc, ne);
    }
  }
  return acc;
}

const Term_* eq_iff_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  // In v2 one name covers Boolean equivalence and equality of other sorts, so the first argument's
  // sort picks the operation. The v1 table has "iff" as a separate row and maps "=" straight to
  // make_equal.
  if (is_bool(tm, a[0])) {
    return chain(tm, a, [tm](const Term_* x, const Term_* y) { return tm->make_iff(x, y); });
  }
  return chain(tm, a, [tm](const Term_* x, const Term_* y) { return tm->make_equal(x, y); });
}

// Encodes the choice as (not c or a) and (c or b): when c is true the second clause holds and the
// first reduces to a; when c is false it is the other way round. Building one clause in its own
// statement fixes the order in which the terms are created, which C++ leaves open for two calls
// nested as arguments.
const Term_* bool_ite(TM* tm, const Args& a) {
  const Term_* otherwise = tm->make_or(a[0], a[2]);
  return tm->make_and(tm->make_or(tm->make_not(a[0]), a[1]), otherwise);
}

const Term_* bool_ite_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                         const Args& a) {
  return bool_ite(tm, a);
}

const Term_* ite_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*, const Args& a) {
  // The sort of the "then" branch decides, not that of the condition, which is Boolean in either
  // case. Boolean branches become clauses and other sorts a term-level ite; v1 has the separate
  // names "if_then_else" and "ite" for these.
  if (is_bool(tm, a[1])) return bool_ite(tm, a);
  return tm->make_term_ite(a[0], a[1], a[2]);
}

const Term_* forall_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  return tm->make_forall(a[0], a[1]);
}

const Term_* exists_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  return tm->make_exists(a[0], a[1]);
}

// ---- Arithmetic ----------------------------------------------------------------------------

const Term_* minus_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*, const Args& a) {
  // Reached with one argument just in v2, since the v1 row demands at least two and leaves
  // negation to "~".
  if (a.size() == 1) return negate(tm, a[0]);
  const Term_* acc = a[0];
  for (std::size_t i = 1; i < a.size(); ++i) {
    // Subtraction is expressed as adding a product with -1, joined from the left: (- a b c) is (a
    // + -1 * b) + -1 * c.
    acc = tm->make_plus(acc, tm->make_times(minus_one(tm), a[i]));
  }
  return acc;
}

const Term_* negate_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  return negate(tm, a[0]);
}

// One step of integer division: ite(0 <= y, floor(x / y), -1 * floor(x / (-1 * y))).
const Term_* int_div_step(TM* tm, const Term_* x, const Term_* y) {
  // Dividing by -y and negating the floor when y is negative keeps the remainder non-negative. For
  // x = -7, y = 2 the result is floor(-3.5) = -4, leaving 1; for x = -7, y = -2 it is -floor(-3.5)
  // = 4, leaving 1 again; for x = 7, y = -2 it is -floor(3.5) = -3, leaving 1. Both branches are
  // built whatever y is, and y = 0 selects floor(x / y).
  const Term_* zero = tm->make_number(0);
  const Term_* m1 = minus_one(tm);
  const Term_* negated_y = tm->make_times(m1, y);
  const Term_* below = tm->make_times(m1, tm->make_floor(tm->make_divide(x, negated_y)));
  const Term_* above = tm->make_floor(tm->make_divide(x, y));
  return tm->make_term_ite(tm->make_leq(zero, y), above, below);
}

const Term_* int_div_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                        const Args& a) {
  // Division groups to the left, each quotient being the next dividend: (div 100 7 2) is 14 and
  // then 7.
  const Term_* acc = a[0];
  for (std::size_t i = 1; i < a.size(); ++i) acc = int_div_step(tm, acc, a[i]);
  return acc;
}

const Term_* int_mod_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                        const Args& a) {
  // The remainder is derived from the same quotient term that "div" builds, so x = y * (div x y) +
  // (mod x y) holds by construction. For x = 7, y = -2 that is 7 - (-2 * -3) = 1. Changing
  // int_div_step changes both operations together.
  const Term_* d = int_div_step(tm, a[0], a[1]);
  const Term_* product = tm->make_times(a[1], d);
  return tm->make_plus(a[0], tm->make_times(minus_one(tm), product));
}

const Term_* int_abs_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                        const Args& a) {
  const Term_* negated = tm->make_times(minus_one(tm), a[0]);
  return tm->make_term_ite(tm->make_leq(tm->make_number(0), a[0]), a[0], negated);
}

const Term_* to_real_fn(const HandlerRow&, const SymbolHandler&, TM*, const Type*, const Args& a) {
  // No conversion term is built: the argument comes back as it is, with the sort it had.
  return a[0];
}

const Term_* is_int_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  // A number is integral exactly when rounding it down changes nothing: 2.5 differs from its floor
  // 2, while 3 equals its own.
  return tm->make_equal(a[0], tm->make_floor(a[0]));
}

const Term_* divisible_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                          const Idx& idx, const Args& a) {
  // An indexed row carries no count, so both checks are made here. The divisor is passed on as a
  // QNumber without check_idx_int, so it is not limited to 32 bits. Divisibility is stated as
  // congruence to zero: ((_ divisible 3) 9) asks whether 9 and 0 agree modulo 3.
  h.check_arity(r.msg, 1, a, true);
  h.check_idx_arity(r.msg, 1, idx);
  return tm->make_int_modular_congruence(idx[0], a[0], tm->make_number(0));
}

// ---- Bit-vectors and arrays ---------------------------------------------------------------

unsigned long bv_width_or_zero(TM* tm, const Term_* t) {
  // Yields 0 for a term that is not a bit-vector instead of throwing. The two reduction functions
  // use the result as the width of the constant they compare with.
  unsigned long w = 0;
  if (!tm->is_bv_type(TM::sort_of(t), &w)) return 0;
  return w;
}

const Term_* bvsmod_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  const Term_* s = a[0];
  const Term_* t = a[1];
  // The width is taken from s alone; the loop only asks whether t is a bit-vector and does not
  // compare the two widths.
  unsigned long m = 0;
  for (const Term_* x : {s, t}) {
    if (!tm->is_bv_type(TM::sort_of(x), x == s ? &m : nullptr)) {
      throw TM::error("type error. term " + x->to_shallow_str() + " is not a bit-vector");
    }
  }
  const Term_* b0 = tm->make_bv_number(0, 1);
  const Term_* zero = tm->make_bv_number(0, m);
  // ps and pt hold when the sign bit is 0, that is, when the operand is non-negative.
  const Term_* ps = tm->make_equal(tm->make_bv_extract(m - 1, m - 1, s), b0);
  const Term_* pt = tm->make_equal(tm->make_bv_extract(m - 1, m - 1, t), b0);
  // The most negative value works too: at width 4, negating 1000 gives 1000 again, which the
  // unsigned remainder reads as 8, the right magnitude.
  const Term_* abs_s = tm->make_term_ite(ps, s, tm->make_bv_neg(s));
  const Term_* abs_t = tm->make_term_ite(pt, t, tm->make_bv_neg(t));
  const Term_* u = tm->make_bv_urem(abs_s, abs_t);
  const Term_* nu = tm->make_bv_neg(u);
  const Term_* u_plus_t = tm->make_bv_add(u, t);
  // The result takes the sign of t. With s = 7, t = -3 the magnitudes leave u = 1, and u + t = -2.
  // The fallback nu is what remains for two negative operands: s = -7, t = -3 gives -1.
  const Term_* inner = tm->make_term_ite(tm->make_and(ps, tm->make_not(pt)), u_plus_t, nu);
  const Term_* nu_plus_t = tm->make_bv_add(nu, t);
  // For a negative s and a non-negative t the negated remainder is moved up by t: s = -7, t = 3
  // has u = 1, nu = -1 and the result 2.
  const Term_* middle = tm->make_term_ite(tm->make_and(tm->make_not(ps), pt), nu_plus_t, inner);
  // Because ps and pt mean a clear sign bit, this condition is true when both operands are
  // non-negative, the case in which u is already the answer.
  const Term_* both_negative = tm->make_and(ps, pt);
  // The test for u = 0 has to come first: for s = -6, t = 3 the adjustment would otherwise give 0
  // + 3 = 3 instead of 0.
  return tm->make_term_ite(tm->make_or(tm->make_equal(u, zero), both_negative), u, middle);
}

const Term_* bvredor_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                        const Args& a) {
  // make_bv_comp gives a one-bit 1 when its operands are equal, so inverting the comparison with
  // zero gives 1 as soon as some bit is set: 0100 compares as 0 and yields 1.
  const Term_* zero = tm->make_bv_number(0, bv_width_or_zero(tm, a[0]));
  return tm->make_bv_not(tm->make_bv_comp(a[0], zero));
}

const Term_* bvredand_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                         const Args& a) {
  // The all-ones pattern is made by inverting zero at the operand's width, so 1111 yields 1 and
  // 1101 yields 0.
  const Term_* zero = tm->make_bv_number(0, bv_width_or_zero(tm, a[0]));
  return tm->make_bv_comp(a[0], tm->make_bv_not(zero));
}

const Term_* extract_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                        const Idx& idx, const Args& a) {
  h.check_arity(r.msg, 1, a, true);
  h.check_idx_arity(r.msg, 2, idx);
  // The high bit comes first and both ends are included: indices 3 and 1 select three bits. Each
  // index is checked alone here; neither is compared with the other or with the width of the
  // operand.
  int hi = check_idx_between(h, r.msg, idx, 0, 0, kMaxIndex);
  int lo = check_idx_between(h, r.msg, idx, 1, 0, kMaxIndex);
  return tm->make_bv_extract(static_cast<unsigned long>(hi), static_cast<unsigned long>(lo), a[0]);
}

const Term_* repeat_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                       const Idx& idx, const Args& a) {
  h.check_arity(r.msg, 1, a, true);
  h.check_idx_arity(r.msg, 1, idx);
  int n = check_idx_between(h, r.msg, idx, 0, 0, kMaxRepeat);
  // The first copy is the operand itself, so the loop starts at 1: a count of 3 makes two
  // concatenations, (x x) x, and a count of 1 returns x.
  const Term_* acc = a[0];
  for (int i = 1; i < n; ++i) acc = tm->make_bv_concat(acc, a[0]);
  return acc;
}

const Term_* array_const_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type* type,
                            const Args& a) {
  // This operation needs the sort given by the qualifier, because the element alone does not tell
  // the index sort of the array. The null outputs in the next test ask just whether it is an array
  // sort.
  if (type == nullptr) {
    throw ParserInterface::error("unqualified const identifier, please use (as const sort)");
  }
  if (!tm->is_array_type(type, nullptr, nullptr)) {
    throw ParserInterface::error("qualifier for const identifier must be an Array sort");
  }
  return tm->make_array_const(type, a[0]);
}

// ---- Floating point -------------------------------------------------------------------------

// The format (exponent width, significand width without the hidden bit) of
// the SMT-LIB index pair (eb, sb), whose sb counts the hidden bit.
void fp_format(const HandlerRow& r, const SymbolHandler& h, const Idx& idx, unsigned long* e,
               unsigned long* m) {
  // The second index must be at least 1 because the hidden bit is subtracted from it, and 0 would
  // wrap around as an unsigned value. The pair (8, 24) gives an exponent width of 8 and a stored
  // significand of 23 bits.
  h.check_idx_arity(r.msg, 2, idx);
  *e = static_cast<unsigned long>(check_idx_between(h, r.msg, idx, 0, 0, kMaxIndex));
  *m = static_cast<unsigned long>(check_idx_between(h, r.msg, idx, 1, 1, kMaxIndex)) - 1;
}

// The signedness is fixed by each table row's instantiation, and error messages still name the
// right operation because they use the row's name.
template <bool Signed>
const Term_* fp_to_bv_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                         const Idx& idx, const Args& a) {
  h.check_arity(r.msg, 2, a, true);
  h.check_idx_arity(r.msg, 1, idx);
  unsigned long w = static_cast<unsigned long>(check_idx_between(h, r.msg, idx, 0, 0, kMaxIndex));
  return Signed ? tm->make_fp_to_sbv(w, a[0], a[1]) : tm->make_fp_to_ubv(w, a[0], a[1]);
}

const Term_* fp_num_fn(const HandlerRow&, const SymbolHandler&, TM* tm, const Type*,
                       const Args& a) {
  // The loop keeps the widths because they define the format: the second argument's width is that
  // of the exponent and the third's that of the significand.
  unsigned long widths[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!tm->is_bv_type(TM::sort_of(a[i]), &widths[i])) {
      throw Exception("ERROR: fp argument " + std::to_string(i + 1) +
                          " must be a bit-vector term (" + a[i]->to_shallow_str() + " given)",
                      true);
    }
  }
  if (widths[0] != 1) throw ParserInterface::error("ERROR: fp argument 1 must have width 1");
  const unsigned long ew = widths[1];
  const unsigned long mw = widths[2];
  QNumber sign, exponent, significand;
  // Three constants are folded into one number at once; if any of them is not a constant, the
  // general form at the end is used.
  if (tm->is_number(a[0]->get_symbol(), &sign) && tm->is_number(a[1]->get_symbol(), &exponent) &&
      tm->is_number(a[2]->get_symbol(), &significand)) {
    // The fields are packed from the top, shifting to make room before each addition. With sign 1,
    // exponent 15 in 5 bits and significand 0 in 10 bits, the value goes 1, 32, 47, 48128, which
    // is 0xBC00, the half-precision pattern of -1. Addition cannot carry between fields because
    // the shift leaves zeros wide enough for the next one.
    QNumber bits = BVNumber::test_bit(sign, 0) ? QNumber(1) : QNumber(0);
    BVNumber::bit_left_shift(bits, ew, &bits);
    bits += exponent;
    BVNumber::bit_left_shift(bits, mw, &bits);
    bits += significand;
    return tm->make_fp_bits_number(bits, ew, mw);
  }
  // Joins sign, exponent and significand in that order, the sign on top, and reads the 1 + ew + mw
  // bits as an IEEE pattern.
  return tm->make_fp_from_ieeebv(ew, mw, tm->make_bv_concat(a[0], tm->make_bv_concat(a[1], a[2])));
}

const Term_* to_fp_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                      const Idx& idx, const Args& a) {
  unsigned long e = 0, m = 0;
  fp_format(r, h, idx, &e, &m);
  // The name is overloaded, so the number and sorts of the arguments choose the meaning. A lone
  // bit-vector is a bit pattern to reinterpret, with no rounding; the same sort after a rounding
  // mode is an integer to convert.
  if (a.size() == 1 && tm->is_bv_type(TM::sort_of(a[0]), nullptr)) {
    return tm->make_fp_from_ieeebv(e, m, a[0]);
  }
  if (a.size() == 2 && TM::sort_of(a[0]) == tm->get_fprounding_type()) {
    const Term_* rm = a[0];
    const Term_* x = a[1];
    const Type* xs = TM::sort_of(x);
    if (tm->is_fp_type(xs, nullptr, nullptr)) return tm->make_fp_cast(e, m, rm, x);
    if (tm->is_subtype(xs, tm->real_type)) {
      QNumber q;
      // Rounding a rational happens while the term is built, so its value must be known here.
      if (!tm->is_number(x->get_symbol(), &q)) {
        throw ParserInterface::error(
            "ERROR: fprat argument 2 must be a positive rational literal (" + x->to_shallow_str() +
            " given): a numeral of either sign, not a term over variables");
      }
      const Term_* modes[4] = {tm->make_fprounding_even(), tm->make_fprounding_zero(),
                               tm->make_fprounding_plus_inf(), tm->make_fprounding_minus_inf()};
      // Mode constants are compared by address. When the mode is one of the four, the result is a
      // single constant and no case split is needed.
      for (const Term_* mode : modes) {
        if (rm == mode) return tm->make_fp_rat_number(q, e, m, rm);
      }
      // For a mode that is not a constant, the value is rounded in all four ways and an ite chain
      // selects among them. The loop runs downwards, so the test for modes[0] ends up outermost;
      // modes[3] needs no test, being what is left when the other three fail.
      const Term_* acc = tm->make_fp_rat_number(q, e, m, modes[3]);
      for (int i = 2; i >= 0; --i) {
        const Term_* rounded = tm->make_fp_rat_number(q, e, m, modes[i]);
        acc = tm->make_term_ite(tm->make_equal(rm, modes[i]), rounded, acc);
      }
      return acc;
    }
    // Here the bits are a two's complement integer: 1111 converts to -1, whereas to_fp_unsigned
    // reads the same bits as 15.
    if (tm->is_bv_type(xs, nullptr)) return tm->make_fp_from_sbv(e, m, rm, x);
  }
  // Reached when no overload matched, including an argument count other than one or two.
  throw ParserInterface::error("wrong arguments for to_fp");
}

const Term_* to_fp_unsigned_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                               const Idx& idx, const Args& a) {
  unsigned long e = 0, m = 0;
  // The indices are checked before the argument count, so if both are wrong the message is about
  // the indices.
  fp_format(r, h, idx, &e, &m);
  h.check_arity(r.msg, 2, a, true);
  return tm->make_fp_from_ubv(e, m, a[0], a[1]);
}

const Term_* fp_special_fn(const HandlerRow& r, const SymbolHandler& h, TM* tm, const Type*,
                           const Idx& idx, const Args& a) {
  // These are constants that consist of indices alone, so any argument is an error.
  h.check_arity(r.msg, 0, a, true);
  unsigned long e = 0, m = 0;
  fp_format(r, h, idx, &e, &m);
  // One function serves five rows and tells them apart by the registered name. The copy into a
  // std::string makes the comparisons below compare characters and not pointers.
  const std::string name = r.name;
  if (name == "NaN") return tm->make_fp_nan(e, m);
  if (name == "+oo") return tm->make_fp_plus_inf(e, m);
  if (name == "-oo") return tm->make_fp_minus_inf(e, m);
  IEEEFloat zero(IEEEFloat::format(e, m), IEEEFloat::rounding_mode(0));
  // Positive zero is the common starting point and "-zero" only sets the sign bit: with 5 exponent
  // and 10 stored significand bits, the patterns are 0 and 32768. A new name routed here without
  // its own test would come out as positive zero.
  zero.self_zero(false);
  if (name == "-zero") zero.set_sign(true);
  return tm->make_fp_bits_number(zero.get_bits(), e, m);
}

// ---- The table -----------------------------------------------------------------------------

constexpr HandlerRow fold(const char* name, unsigned d, Count c, std::size_t n, BinOp op,
                          UnOp post = nullptr, const char* msg = nullptr) {
  // The values here and in the builders below are positional and must match the field order of
  // HandlerRow, with null for the pointers the shape does not read. This overload describes a fold
  // for the table; the one taking a term manager carries it out.
  return {name,  msg ? msg : name, d,       Shape::FOLD, c,      n, op, post,
          false, nullptr,          nullptr, nullptr,     nullptr};
}
// Turns a "greater" comparison into the matching "less" one: (bvugt a b) is built as
// make_bv_ult(b, a).
constexpr HandlerRow swapped(const char* name, BinOp op) {
  return {name,    name, BOTH,    Shape::FOLD, Count::EXACT, 2,      op,
          nullptr, true, nullptr, nullptr,     nullptr,      nullptr};
}
// The relation is applied to neighbouring arguments, so swap and post act within each pair and not
// on the conjunction: (< a b c) is not (b <= a) and not (c <= b).
constexpr HandlerRow chain_of(const char* name, unsigned d, BinOp op, bool swap = false,
                              UnOp post = nullptr) {
  return {name, name, d,       Shape::CHAIN, Count::AT_LEAST, 2,      op,
          post, swap, nullptr, nullptr,      nullptr,         nullptr};
}
// The operation goes into the un field, which for folds and chains holds the step's wrapper
// instead.
constexpr HandlerRow unary(const char* name, unsigned d, UnOp op) {
  return {name, name,  d,       Shape::UNARY, Count::EXACT, 1,      nullptr,
          op,   false, nullptr, nullptr,      nullptr,      nullptr};
}
constexpr HandlerRow ternary(const char* name, unsigned d, TernOp op) {
  return {name,    name,  d,  Shape::TERNARY, Count::EXACT, 3,      nullptr,
          nullptr, false, op, nullptr,        nullptr,      nullptr};
}
// The count stored here documents the row; the indexed call operator checks for one argument and
// one index itself.
constexpr HandlerRow amount(const char* name, unsigned d, AmountOp op) {
  return {name,  name,    d,  Shape::AMOUNT, Count::EXACT, 1, nullptr, nullptr,
          false, nullptr, op, nullptr,       nullptr};
}
constexpr HandlerRow plain(const char* name, unsigned d, Count c, std::size_t n, PlainFn fn,
                           const char* msg = nullptr) {
  return {name,    msg ? msg : name, d,  Shape::PLAIN_FN, c, n, nullptr, nullptr, false,
          nullptr, nullptr,          fn, nullptr};
}
// The function given here is responsible for checking both its indices and its arguments.
constexpr HandlerRow indexed(const char* name, unsigned d, IndexedFn fn) {
  return {name,    name,  d,       Shape::INDEXED_FN, Count::NONE, 0, nullptr,
          nullptr, false, nullptr, nullptr,           nullptr,     fn};
}

constexpr Count EQ = Count::EXACT;
constexpr Count GE = Count::AT_LEAST;
constexpr Count ANY = Count::NONE;

// clang-format off
const HandlerRow kHandlerRows[] = {
    // Boolean and core
    fold("and", BOTH, GE, 1, &TM::make_and),
    fold("or", BOTH, GE, 1, &TM::make_or),
    unary("not", BOTH, &TM::make_not),
    plain("=>", V2, GE, 2, implies_fn),
    plain("implies", V1, GE, 2, implies_fn, "=>"),
    fold("iff", V1, EQ, 2, &TM::make_iff),
    fold("xor", BOTH, GE, 2, &TM::make_iff, &TM::make_not),
    fold("nand", BOTH, EQ, 2, &TM::make_and, &TM::make_not),
    plain("if_then_else", V1, EQ, 3, bool_ite_fn),
    ternary("ite", V1, &TM::make_term_ite),
    plain("ite", V2, EQ, 3, ite_fn),
    chain_of("=", V1, &TM::make_equal),
    plain("=", V2, GE, 2, eq_iff_fn),
    plain("distinct", BOTH, ANY, 0, distinct_fn),
    plain("forall", BOTH, EQ, 2, forall_fn),
    plain("exists", BOTH, EQ, 2, exists_fn),
    // Arithmetic
    fold("+", BOTH, GE, 2, &TM::make_plus),
    fold("*", BOTH, GE, 2, &TM::make_times),
    fold("/", BOTH, GE, 2, &TM::make_divide),
    plain("-", V1, GE, 2, minus_fn),
    plain("-", V2, ANY, 0, minus_fn),
    plain("~", BOTH, EQ, 1, negate_fn),
    chain_of("<=", BOTH, &TM::make_leq),
    chain_of("<", BOTH, &TM::make_leq, true, &TM::make_not),
    chain_of(">=", BOTH, &TM::make_leq, true),
    chain_of(">", BOTH, &TM::make_leq, false, &TM::make_not),
    unary("to_int", BOTH, &TM::make_floor),
    plain("to_real", BOTH, EQ, 1, to_real_fn),
    plain("is_int", BOTH, EQ, 1, is_int_fn),
    plain("IsInt", V1, EQ, 1, is_int_fn, "is_int"),
    plain("abs", V2, EQ, 1, int_abs_fn),
    plain("div", V2, GE, 2, int_div_fn),
    plain("mod", V2, EQ, 2, int_mod_fn),
    indexed("divisible", BOTH, divisible_fn),
    unary("exp", BOTH, &TM::make_exp),
    unary("sin", BOTH, &TM::make_sin),
    unary("log", BOTH, &TM::make_log),
    unary("asin", BOTH, &TM::make_asin),
    fold("pow", BOTH, EQ, 2, &TM::make_pow),
    // Bit-vectors and arrays
    fold("concat", BOTH, EQ, 2, &TM::make_bv_concat),
    indexed("extract", BOTH, extract_fn),
    unary("bvnot", BOTH, &TM::make_bv_not),
    unary("bvneg", BOTH, &TM::make_bv_neg),
    fold("bvand", BOTH, GE, 1, &TM::make_bv_and),
    fold("bvor", BOTH, GE, 1, &TM::make_bv_or),
    fold("bvxor", BOTH, GE, 2, &TM::make_bv_xor),
    fold("bvadd", BOTH, GE, 2, &TM::make_bv_add),
    fold("bvmul", BOTH, GE, 2, &TM::make_bv_mul),
    fold("bvudiv", BOTH, GE, 2, &TM::make_bv_udiv),
    fold("bvurem", BOTH, GE, 2, &TM::make_bv_urem),
    fold("bvshl", BOTH, GE, 2, &TM::make_bv_lshl),
    fold("bvlshr", BOTH, GE, 2, &TM::make_bv_lshr),
    fold("bvxnor", BOTH, GE, 2, &TM::make_bv_xor, &TM::make_bv_not),
    fold("bvnand", BOTH, EQ, 2, &TM::make_bv_and, &TM::make_bv_not),
    fold("bvnor", BOTH, EQ, 2, &TM::make_bv_or, &TM::make_bv_not),
    fold("bvsub", BOTH, EQ, 2, &TM::make_bv_sub),
    fold("bvsdiv", BOTH, EQ, 2, &TM::make_bv_sdiv),
    fold("bvsrem", BOTH, EQ, 2, &TM::make_bv_srem),
    fold("bvashr", BOTH, EQ, 2, &TM::make_bv_ashr),
    fold("bvcomp", BOTH, EQ, 2, &TM::make_bv_comp),
    plain("bvsmod", BOTH, EQ, 2, bvsmod_fn),
    fold("bvult", BOTH, EQ, 2, &TM::make_bv_ult),
    fold("bvslt", BOTH, EQ, 2, &TM::make_bv_slt),
    fold("bvule", BOTH, EQ, 2, &TM::make_bv_ule),
    fold("bvsle", BOTH, EQ, 2, &TM::make_bv_sle),
    swapped("bvugt", &TM::make_bv_ult),
    swapped("bvsgt", &TM::make_bv_slt),
    swapped("bvuge", &TM::make_bv_ule),
    swapped("bvsge", &TM::make_bv_sle),
    plain("bvredor", BOTH, EQ, 1, bvredor_fn),
    plain("bvredand", BOTH, EQ, 1, bvredand_fn),
    indexed("repeat", BOTH, repeat_fn),
    amount("zero_extend", BOTH, &TM::make_bv_zero_extend),
    amount("sign_extend", BOTH, &TM::make_bv_sign_extend),
    amount("rotate_left", BOTH, &TM::make_bv_rotate_left),
    amount("rotate_right", BOTH, &TM::make_bv_rotate_right),
    amount("to_bv", V2, &TM::make_int_to_bv),
    unary("ubv_to_int", V2, &TM::make_int_from_ubv),
    unary("sbv_to_int", V2, &TM::make_int_from_sbv),
    fold("select", BOTH, EQ, 2, &TM::make_array_read),
    ternary("store", BOTH, &TM::make_array_write),
    plain("const", V2, EQ, 1, array_const_fn),
    // Floating point
    ternary("fp.add", V2, &TM::make_fp_add),
    ternary("fp.sub", V2, &TM::make_fp_sub),
    ternary("fp.mul", V2, &TM::make_fp_mul),
    ternary("fp.div", V2, &TM::make_fp_div),
    fold("fp.sqrt", V2, EQ, 2, &TM::make_fp_sqrt),
    fold("fp.roundToIntegral", V2, EQ, 2, &TM::make_fp_round_to_int),
    fold("fp.min", V2, EQ, 2, &TM::make_fp_min),
    fold("fp.max", V2, EQ, 2, &TM::make_fp_max),
    unary("fp.neg", V2, &TM::make_fp_neg),
    unary("fp.abs", V2, &TM::make_fp_abs),
    unary("fp.isNaN", V2, &TM::make_fp_isnan),
    unary("fp.isInfinite", V2, &TM::make_fp_isinf),
    unary("fp.isZero", V2, &TM::make_fp_iszero),
    unary("fp.isSubnormal", V2, &TM::make_fp_issubnormal),
    unary("fp.isNormal", V2, &TM::make_fp_isnormal),
    unary("fp.isPositive", V2, &TM::make_fp_ispos),
    unary("fp.isNegative", V2, &TM::make_fp_isneg),
    chain_of("fp.eq", V2, &TM::make_fp_equal),
    chain_of("fp.lt", V2, &TM::make_fp_lt),
    chain_of("fp.leq", V2, &TM::make_fp_le),
    chain_of("fp.gt", V2, &TM::make_fp_lt, true),
    chain_of("fp.geq", V2, &TM::make_fp_le, true),
    unary("fp.as_ieee_bv", V2, &TM::make_fp_as_ieeebv),
    indexed("fp.to_sbv", V2, fp_to_bv_fn<true>),
    indexed("fp.to_ubv", V2, fp_to_bv_fn<false>),
    plain("fp", V2, EQ, 3, fp_num_fn),
    indexed("to_fp", V2, to_fp_fn),
    indexed("to_fp_unsigned", V2, to_fp_unsigned_fn),
    indexed("NaN", V2, fp_special_fn),
    indexed("+oo", V2, fp_special_fn),
    indexed("-oo", V2, fp_special_fn),
    indexed("+zero", V2, fp_special_fn),
    indexed("-zero", V2, fp_special_fn),
};
// clang-format on

// The handler of one row: checks the argument count its row states, then
// builds the row's shape.
class RowHandler final : public SymbolHandler {
 public:
  // Keeps a reference and no copy, which requires the row to outlive the handler; the rows passed
  // at registration live in a table of static storage.
  explicit RowHandler(const HandlerRow& row) : row_(row) {}

  const Term_* operator()(TermManager* tm, const std::string&, const Type* type,
                          std::vector<const Term_*>& args) const override {
    const HandlerRow& r = row_;
    // Names that need an index, such as extract, refuse to be used without one. Null reports an
    // unaccepted form, in contrast to the exception for a wrong count.
    if (r.shape == Shape::INDEXED_FN || r.shape == Shape::AMOUNT) return nullptr;
    // This has to run before the switch, whose cases index args directly.
    if (r.count != Count::NONE) check_arity(r.msg, r.n, args, r.count == Count::EXACT);
    switch (r.shape) {
      case Shape::FOLD: return fold(r, tm, args);
      case Shape::CHAIN:
        // The lambda hands each neighbouring pair to step, so chained relations get the row's swap
        // and negation in the same way as folds.
        return chain(tm, args, [&](const Term_* x, const Term_* y) { return step(r, tm, x, y); });
      case Shape::UNARY: return (tm->*r.un)(args[0]);
      case Shape::TERNARY: return (tm->*r.tern)(args[0], args[1], args[2]);
      case Shape::PLAIN_FN: return r.plain(r, *this, tm, type, args);
      default: return nullptr;
    }
  }

  const Term_* operator()(TermManager* tm, const std::string&, const Type* type,
                          std::vector<QNumber>& indices,
                          std::vector<const Term_*>& args) const override {
    const HandlerRow& r = row_;
    // The mirror of the plain form: here just the two indexed shapes are served, so an index on a
    // name such as bvadd gives null.
    if (r.shape == Shape::INDEXED_FN) return r.indexed(r, *this, tm, type, indices, args);
    if (r.shape != Shape::AMOUNT) return nullptr;
    check_arity(r.msg, 1, args, true);
    check_idx_arity(r.msg, 1, indices);
    int n = check_idx_between(*this, r.msg, indices, 0, 0, kMaxIndex);
    // The index goes first and the operand second: ((_ zero_extend 8) x) calls
    // make_bv_zero_extend(8, x). The cast relies on the range check having excluded negative
    // values.
    return (tm->*r.amount)(static_cast<unsigned long>(n), args[0]);
  }

 private:
  const HandlerRow& row_;
};

}  // namespace

void smtlib_register_symbol_handlers(hsh::HashMap<std::string, SymbolHandler*>& table,
                                     bool smtlib1) {
  // A name may have one row per dialect with different behaviour, as "-", "=" and "ite" do, so the
  // mask also decides which meaning is registered. Rows of one dialect must keep their names
  // distinct, since the name is the table's key.
  const unsigned mask = smtlib1 ? V1 : V2;
  for (const HandlerRow& row : kHandlerRows) {
    if ((row.dialects & mask) == 0) continue;
    auto* handler = new RowHandler(row);
    // The table stores a raw pointer and takes over the handler once insert succeeds. Until then
    // it belongs to this loop, which frees it if building the key or inserting throws. Handlers
    // inserted earlier stay in the table for its owner to free.
    try {
      table.insert({row.name, handler});
    } catch (...) {
      delete handler;
      throw;
    }
  }
}

bool smtlib_v2_builtin_function(std::string_view name) {
  // These two have no row in the table, so they are tested separately.
  if (name == "true" || name == "false") return true;
  for (const HandlerRow& row : kHandlerRows) {
    // Checks the dialect as well as the name: "=>" is found, but "implies" is not, because its row
    // is for v1 only. Each call scans the whole table until a match, with no handler objects
    // needed.
    if ((row.dialects & V2) != 0 && name == row.name) return true;
  }
  return false;
}

}  // namespace zelk
