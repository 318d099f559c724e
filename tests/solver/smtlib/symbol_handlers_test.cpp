// Every built-in name of both dialects, driven from one table: argument and
// index counts, index values, messages and the term built, compared with the
// term made by the term manager's own operations.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "smtlib_test_util.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

using zelk::QNumber;
using zelk::SmtLibTermParser;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

// The values serve as bits in HandlerCase::dialects, where BOTH is V1 | V2, and V1 and V2 minus 1
// serve as indices into the array of seen names.
enum : unsigned { V1 = 1, V2 = 2, BOTH = 3 };

// Both parsers and the expected terms share one term manager. This is what lets the test compare
// terms by pointer: a term built by a parser and one built by hand are the same object only within
// one manager.
class SymbolHandlerTest : public ::testing::Test {
 protected:
  SymbolHandlerTest() : v1(&tm, true), v2(&tm, false) {
    const Type* bv8 = tm.get_bv_type(8);
    // The second width counts stored fraction bits only. The script syntax counts the hidden bit
    // as well, so the index pair 8 24 in the to_fp rows matches 8, 23 here.
    const Type* f32 = tm.get_fp_type(8, 23);
    for (const char* n : {"p", "q", "r"}) declare(n, B);
    for (const char* n : {"x", "y", "z"}) declare(n, I);
    for (const char* n : {"u", "v"}) declare(n, R);
    for (const char* n : {"a", "b"}) declare(n, bv8);
    for (const char* n : {"f", "g"}) declare(n, f32);
    // s1, e8 and m23 are the sign, exponent and fraction of a single-precision value held in
    // constants: 1 + 8 + 23 = 32 bits, the width of w32. They drive the rows where fp gets no
    // literals.
    declare("s1", tm.get_bv_type(1));
    declare("e8", bv8);
    declare("m23", tm.get_bv_type(23));
    declare("w32", tm.get_bv_type(32));
    // A rounding mode that is a constant, not a fixed mode such as RNE, so to_fp on a numeral
    // cannot settle the rounding while it builds the term.
    declare("mode", tm.get_fprounding_type());
    declare("arr", tm.get_array_type(I, I));
    // A variable and not a constant, because the forall and exists rows bind it.
    terms["w"] = tm.make_named_variable("w", I);
    terms["RNE"] = tm.make_fprounding_even();
    terms["true"] = tm.true_term;
  }

  // Registers the constant under the same name the tables use. A second call with one name would
  // replace the map entry, so names have to be unique across all sorts.
  void declare(const std::string& name, const Type* sort) {
    terms[name] = tm.make_constant(tm.make_symbol(name, sort));
  }

  // An argument by name; a numeral text is the numeral, "#bDIGITS" the
  // bit-vector literal of that many bits.
  const Term_* T(const std::string& name) {
    // The prefix is tested first, then numerals, then declared names, so a declared name must not
    // begin with #, - or a digit.
    if (name[0] == '#') {
      // The width comes from the digit count, so leading zeros matter: "#b01111111" has value 127
      // and width 8, while "#b01" has value 1 and width 2. The value passes through an unsigned
      // long, which bounds the usable length.
      return tm.make_bv_number(
          QNumber::from_str(std::to_string(std::stoul(name.substr(2), nullptr, 2))),
          name.size() - 2);
    }
    // The cast is needed because isdigit is undefined for negative char values. The sign is
    // accepted here so that "-3" is a numeral and not a lookup.
    if (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-') {
      return tm.make_number(QNumber::from_str(name));
    }
    // An undeclared name throws std::out_of_range, so a typing error in a row stops the test and
    // does not pass a null argument on.
    return terms.at(name);
  }

  // Has to stay the first data member: B, I, R and both parsers are initialized from it in
  // declaration order, and they are destroyed before it.
  TermManager tm;
  const Type* B = tm.bool_type;
  const Type* I = tm.int_type;
  const Type* R = tm.real_type;
  SmtLibTermParser v1;
  SmtLibTermParser v2;
  // Argument names of the rows mapped to their terms; the manager owns the terms, the map only
  // points at them.
  std::map<std::string, const Term_*> terms;
};

// One row of the table: a call to make_term and its outcome. A filled `expect` means the call must
// succeed and give that term; an empty one means it must throw with the text in `error`. Rows are
// aggregates, so the field order here is the order of the braces below.
struct HandlerCase {
  unsigned dialects;
  std::string name;
  std::vector<long> indices;
  std::vector<std::string> args;
  // Builds the expected term when the row runs, not when the table is made. The second parameter
  // looks up arguments by name, which keeps the rows independent of the fixture.
  std::function<const Term_*(TermManager&, std::function<const Term_*(const std::string&)>)> expect;
  std::string error;  // the message when `expect` is empty
  // The sort that qualifies the name, as in (as const sort). It is a function because sorts belong
  // to the fixture's manager, and it defaults to null so that the other rows can leave it out.
  const Type* (*sort)(TermManager&) = nullptr;
};

// Minus one. Negation and subtraction are expected as a product with this number, so x - y is x +
// (-1) * y.
const Term_* M1(TermManager& tm) { return tm.make_number(-1); }

// Each row runs once for each dialect in its mask. The arguments are looked up, make_term is
// called on the parser of that dialect, and the term or message is compared. The names met on the
// way are then checked against is_builtin of both parsers.
TEST_F(SymbolHandlerTest, EveryNameOfBothDialects) {
  using F = std::function<const Term_*(const std::string&)>;
  // Integer division whose remainder is never negative for a nonzero divisor, written with floor
  // over real division. It is shared by the div and mod rows.
  auto int_div = [](TermManager& tm, const Term_* x, const Term_* y) {
    // For y >= 0 this is floor(x / y), otherwise -floor(x / -y). So -7 div 2 is floor(-3.5) = -4,
    // and 7 div -2 is -floor(3.5) = -3; both leave remainder 1. A zero divisor takes the first
    // branch.
    return tm.make_term_ite(
        tm.make_leq(tm.make_number(0), y), tm.make_floor(tm.make_divide(x, y)),
        tm.make_times(M1(tm), tm.make_floor(tm.make_divide(x, tm.make_times(M1(tm), y)))));
  };
  // A choice between Boolean terms is expected as connectives, while other sorts use
  // make_term_ite.
  auto bool_ite = [](TermManager& tm, const Term_* c, const Term_* t, const Term_* e) {
    // With c true the second clause holds and the first reduces to t; with c false the first holds
    // and the second reduces to e.
    return tm.make_and(tm.make_or(tm.make_not(c), t), tm.make_or(c, e));
  };
  // The expected terms are compared by pointer, so each row spells out operand order and nesting:
  // `and` groups to the left, `=>` to the right. Lambdas with [&] refer to int_div and bool_ite
  // above, which therefore have to outlive the table.
  const std::vector<HandlerCase> cases = {
      // Boolean and core
      {BOTH, "and", {}, {"p", "q", "r"}, [](TermManager& tm, F t) { return tm.make_and(tm.make_and(t("p"), t("q")), t("r")); }, ""},
      {BOTH, "and", {}, {"p"}, [](TermManager&, F t) { return t("p"); }, ""},
      {BOTH, "or", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_or(t("p"), t("q")); }, ""},
      {BOTH, "not", {}, {"p"}, [](TermManager& tm, F t) { return tm.make_not(t("p")); }, ""},
      {BOTH, "not", {}, {"p", "q"}, nullptr, "ERROR: not takes exactly 1 arguments (2 given)"},
      {V2, "=>", {}, {"p", "q", "r"}, [](TermManager& tm, F t) { return tm.make_or(tm.make_not(t("p")), tm.make_or(tm.make_not(t("q")), t("r"))); }, ""},
      {V2, "=>", {}, {"p"}, nullptr, "ERROR: => takes at least 2 arguments (1 given)"},
      {V1, "implies", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_or(tm.make_not(t("p")), t("q")); }, ""},
      {V1, "implies", {}, {"p"}, nullptr, "ERROR: => takes at least 2 arguments (1 given)"},
      {V1, "iff", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_iff(t("p"), t("q")); }, ""},
      {V1, "iff", {}, {"p"}, nullptr, "ERROR: iff takes exactly 2 arguments (1 given)"},
      {BOTH, "xor", {}, {"p", "q", "r"}, [](TermManager& tm, F t) { return tm.make_not(tm.make_iff(tm.make_not(tm.make_iff(t("p"), t("q"))), t("r"))); }, ""},
      {BOTH, "nand", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_not(tm.make_and(t("p"), t("q"))); }, ""},
      {V1, "if_then_else", {}, {"p", "q", "r"}, [&](TermManager& tm, F t) { return bool_ite(tm, t("p"), t("q"), t("r")); }, ""},
      {V1, "ite", {}, {"p", "x", "y"}, [](TermManager& tm, F t) { return tm.make_term_ite(t("p"), t("x"), t("y")); }, ""},
      {V2, "ite", {}, {"p", "x", "y"}, [](TermManager& tm, F t) { return tm.make_term_ite(t("p"), t("x"), t("y")); }, ""},
      {V2, "ite", {}, {"p", "q", "r"}, [&](TermManager& tm, F t) { return bool_ite(tm, t("p"), t("q"), t("r")); }, ""},
      {BOTH, "ite", {}, {"p", "x"}, nullptr, "ERROR: ite takes exactly 3 arguments (2 given)"},
      {BOTH, "=", {}, {"x", "y", "z"}, [](TermManager& tm, F t) { return tm.make_and(tm.make_equal(t("x"), t("y")), tm.make_equal(t("y"), t("z"))); }, ""},
      {V2, "=", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_iff(t("p"), t("q")); }, ""},
      {V1, "=", {}, {"p", "q"}, nullptr, "Equality arguments can't be Boolean"},
      {BOTH, "distinct", {}, {"x", "y", "z"}, [](TermManager& tm, F t) {
         // Three arguments give three pairs, (x,y), (x,z) and (y,z), each as a negated equality.
         // Comparing neighbours only would let x equal z.
         return tm.make_and(tm.make_and(tm.make_not(tm.make_equal(t("x"), t("y"))), tm.make_not(tm.make_equal(t("x"), t("z")))),
                            tm.make_not(tm.make_equal(t("y"), t("z")))); }, ""},
      {BOTH, "distinct", {}, {"p", "q"}, [](TermManager& tm, F t) { return tm.make_not(tm.make_iff(t("p"), t("q"))); }, ""},
      {BOTH, "distinct", {}, {"x"}, nullptr, "unknown symbol: distinct"},
      {BOTH, "forall", {}, {"w", "p"}, [](TermManager& tm, F t) { return tm.make_forall(t("w"), t("p")); }, ""},
      {BOTH, "exists", {}, {"w", "p"}, [](TermManager& tm, F t) { return tm.make_exists(t("w"), t("p")); }, ""},
      {BOTH, "exists", {}, {"w"}, nullptr, "ERROR: exists takes exactly 2 arguments (1 given)"},
      // Arithmetic
      {BOTH, "+", {}, {"x", "y", "z"}, [](TermManager& tm, F t) { return tm.make_plus(tm.make_plus(t("x"), t("y")), t("z")); }, ""},
      {BOTH, "+", {}, {"x"}, nullptr, "ERROR: + takes at least 2 arguments (1 given)"},
      {BOTH, "*", {}, {"x", "y"}, [](TermManager& tm, F t) { return tm.make_times(t("x"), t("y")); }, ""},
      {BOTH, "/", {}, {"u", "v"}, [](TermManager& tm, F t) { return tm.make_divide(t("u"), t("v")); }, ""},
      {BOTH, "/", {}, {"u"}, nullptr, "ERROR: / takes at least 2 arguments (1 given)"},
      {BOTH, "-", {}, {"x", "y", "z"}, [](TermManager& tm, F t) {
         // Subtraction groups to the left: x - y - z is (x + -1*y) + -1*z. For 10, 3 and 2 that
         // gives 5, where grouping to the right would give 9.
         return tm.make_plus(tm.make_plus(t("x"), tm.make_times(M1(tm), t("y"))), tm.make_times(M1(tm), t("z"))); }, ""},
      {V1, "-", {}, {"x"}, nullptr, "ERROR: - takes at least 2 arguments (1 given)"},
      {V2, "-", {}, {"x"}, [](TermManager& tm, F t) { return tm.make_times(M1(tm), t("x")); }, ""},
      {V2, "-", {}, {"5"}, [](TermManager& tm, F) { return tm.make_number(-5); }, ""},
      {V2, "-", {}, {"a"}, nullptr, "type error. term a has type <BitVec, 8, >, but Real was expected. (make_times)"},
      {BOTH, "~", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_times(M1(tm), t("u")); }, ""},
      {BOTH, "~", {}, {"u", "v"}, nullptr, "ERROR: ~ takes exactly 1 arguments (2 given)"},
      {BOTH, "<=", {}, {"x", "y"}, [](TermManager& tm, F t) { return tm.make_leq(t("x"), t("y")); }, ""},
      {BOTH, "<", {}, {"x", "y", "z"}, [](TermManager& tm, F t) {
         // A strict comparison is the negation of the reversed <=, so x < y becomes not (y <= x).
         // A chain compares neighbours only; x < z then follows by transitivity.
         return tm.make_and(tm.make_not(tm.make_leq(t("y"), t("x"))), tm.make_not(tm.make_leq(t("z"), t("y")))); }, ""},
      {BOTH, ">=", {}, {"x", "y"}, [](TermManager& tm, F t) { return tm.make_leq(t("y"), t("x")); }, ""},
      {BOTH, ">", {}, {"x", "y"}, [](TermManager& tm, F t) { return tm.make_not(tm.make_leq(t("x"), t("y"))); }, ""},
      {BOTH, ">", {}, {"x"}, nullptr, "ERROR: > takes at least 2 arguments (1 given)"},
      {BOTH, "to_int", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_floor(t("u")); }, ""},
      {BOTH, "to_real", {}, {"x"}, [](TermManager&, F t) { return t("x"); }, ""},
      {BOTH, "is_int", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_equal(t("u"), tm.make_floor(t("u"))); }, ""},
      {V1, "IsInt", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_equal(t("u"), tm.make_floor(t("u"))); }, ""},
      {V1, "IsInt", {}, {"u", "v"}, nullptr, "ERROR: is_int takes exactly 1 arguments (2 given)"},
      {V2, "abs", {}, {"x"}, [](TermManager& tm, F t) {
         // Zero falls in the first branch, so the product with -1 is chosen for negative x only.
         return tm.make_term_ite(tm.make_leq(tm.make_number(0), t("x")), t("x"), tm.make_times(M1(tm), t("x"))); }, ""},
      {V2, "div", {}, {"x", "y", "z"}, [&](TermManager& tm, F t) { return int_div(tm, int_div(tm, t("x"), t("y")), t("z")); }, ""},
      // x - y * (div x y), except where y is 0: there the remainder is the
      // reader's own function of x, as SMT-LIB leaves it unspecified.
      {V2, "mod", {}, {"x", "y"}, [&](TermManager& tm, F t) {
         // For x = -7 and y = 2 the quotient is -4, so the result is -7 - (2 * -4) = 1. For x = 7
         // and y = -2 it is -3, and 7 - (-2 * -3) is 1 as well.
         const Term_* by_nonzero = tm.make_plus(t("x"), tm.make_times(M1(tm), tm.make_times(t("y"), int_div(tm, t("x"), t("y")))));
         // Name and type have to match what the reader registers; a symbol that differed in either
         // would make another term, and the pointer comparison would fail.
         const Symbol* f = tm.signature->add_symbol(".uf.mod_by_zero", tm.get_function_type({tm.int_type}, tm.int_type));
         // The function takes x alone, so two remainders by zero with equal dividends are equal
         // even though their value is left open.
         const Term_* free_value = tm.make_uninterpreted_function(f, {t("x")});
         const Term_* y_zero = tm.make_equal(t("y"), tm.make_number(0));
         // The zero test is the condition, so the quotient inside by_nonzero does not affect the
         // result when y is 0.
         return tm.make_term_ite(y_zero, free_value, by_nonzero); }, ""},
      {V2, "mod", {}, {"x"}, nullptr, "ERROR: mod takes exactly 2 arguments (1 given)"},
      {BOTH, "divisible", {3}, {"x"}, [](TermManager& tm, F t) { return tm.make_int_modular_congruence(QNumber(3), t("x"), tm.make_number(0)); }, ""},
      {BOTH, "divisible", {}, {"x"}, nullptr, "unknown symbol: divisible"},
      {BOTH, "divisible", {3, 4}, {"x"}, nullptr, "ERROR: divisible takes exactly 1 index arguments (2 given)"},
      {BOTH, "exp", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_exp(t("u")); }, ""},
      {BOTH, "sin", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_sin(t("u")); }, ""},
      {BOTH, "log", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_log(t("u")); }, ""},
      {BOTH, "asin", {}, {"u"}, [](TermManager& tm, F t) { return tm.make_asin(t("u")); }, ""},
      {BOTH, "pow", {}, {"u", "v"}, [](TermManager& tm, F t) { return tm.make_pow(t("u"), t("v")); }, ""},
      // Bit-vectors and arrays
      {BOTH, "concat", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_concat(t("a"), t("b")); }, ""},
      {BOTH, "extract", {7, 4}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_extract(7, 4, t("a")); }, ""},
      {BOTH, "extract", {7, 0}, {"a", "b"}, nullptr, "ERROR: extract takes exactly 1 arguments (2 given)"},
      {BOTH, "extract", {7}, {"a"}, nullptr, "ERROR: extract takes exactly 2 index arguments (1 given)"},
      {BOTH, "extract", {3000000000L, 0}, {"a"}, nullptr, "ERROR: 0-th index value of extract must be a native integer (3000000000 given)"},
      {BOTH, "extract", {}, {"a"}, nullptr, "unknown symbol: extract"},
      {BOTH, "bvnot", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_not(t("a")); }, ""},
      {BOTH, "bvneg", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_neg(t("a")); }, ""},
      {BOTH, "bvand", {}, {"a", "b", "a"}, [](TermManager& tm, F t) { return tm.make_bv_and(tm.make_bv_and(t("a"), t("b")), t("a")); }, ""},
      {BOTH, "bvor", {}, {"a"}, [](TermManager&, F t) { return t("a"); }, ""},
      {BOTH, "bvxor", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_xor(t("a"), t("b")); }, ""},
      {BOTH, "bvadd", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_add(t("a"), t("b")); }, ""},
      {BOTH, "bvadd", {}, {"a"}, nullptr, "ERROR: bvadd takes at least 2 arguments (1 given)"},
      {BOTH, "bvmul", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_mul(t("a"), t("b")); }, ""},
      {BOTH, "bvudiv", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_udiv(t("a"), t("b")); }, ""},
      {BOTH, "bvurem", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_urem(t("a"), t("b")); }, ""},
      {BOTH, "bvshl", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_lshl(t("a"), t("b")); }, ""},
      {BOTH, "bvlshr", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_lshr(t("a"), t("b")); }, ""},
      {BOTH, "bvxnor", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_not(tm.make_bv_xor(t("a"), t("b"))); }, ""},
      {BOTH, "bvnand", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_not(tm.make_bv_and(t("a"), t("b"))); }, ""},
      {BOTH, "bvnor", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_not(tm.make_bv_or(t("a"), t("b"))); }, ""},
      {BOTH, "bvnor", {}, {"a", "b", "a"}, nullptr, "ERROR: bvnor takes exactly 2 arguments (3 given)"},
      {BOTH, "bvsub", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_sub(t("a"), t("b")); }, ""},
      {BOTH, "bvsdiv", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_sdiv(t("a"), t("b")); }, ""},
      {BOTH, "bvsrem", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_srem(t("a"), t("b")); }, ""},
      {BOTH, "bvashr", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_ashr(t("a"), t("b")); }, ""},
      {BOTH, "bvcomp", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_comp(t("a"), t("b")); }, ""},
      {BOTH, "bvsmod", {}, {"a", "b"}, [](TermManager& tm, F t) {
         // Signed remainder that takes the sign of the divisor, spelled out for the 8-bit
         // operands: take the unsigned remainder of the absolute values, then correct it by the
         // signs.
         const Term_* s = t("a");
         const Term_* u0 = t("b");
         // Value 0 with width 1, to match the single bit that the extracts below return.
         const Term_* b0 = tm.make_bv_number(0, 1);
         // Bit 7 is the sign bit of an 8-bit value, so ps holds when the dividend is not negative;
         // pt says the same of the divisor.
         const Term_* ps = tm.make_equal(tm.make_bv_extract(7, 7, s), b0);
         const Term_* pt = tm.make_equal(tm.make_bv_extract(7, 7, u0), b0);
         // Negative operands are negated first, so -7 and 3 give 7 urem 3 = 1.
         const Term_* u = tm.make_bv_urem(tm.make_term_ite(ps, s, tm.make_bv_neg(s)), tm.make_term_ite(pt, u0, tm.make_bv_neg(u0)));
         const Term_* nu = tm.make_bv_neg(u);
         // With u = 1, -7 and 3 give -1 + 3 = 2, 7 and -3 give 1 - 3 = -2, and -7 and -3 give -1.
         // The zero test has to come first: for -6 and 3, u is 0, and the second case would
         // otherwise return 3, which is outside the range of remainders.
         return tm.make_term_ite(
             tm.make_or(tm.make_equal(u, tm.make_bv_number(0, 8)), tm.make_and(ps, pt)), u,
             tm.make_term_ite(tm.make_and(tm.make_not(ps), pt), tm.make_bv_add(nu, u0),
                              tm.make_term_ite(tm.make_and(ps, tm.make_not(pt)), tm.make_bv_add(u, u0), nu))); }, ""},
      {BOTH, "bvsmod", {}, {"x", "a"}, nullptr, "type error. term x is not a bit-vector"},
      {BOTH, "bvsmod", {}, {"a", "x"}, nullptr, "type error. term x is not a bit-vector"},
      {BOTH, "bvult", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_ult(t("a"), t("b")); }, ""},
      {BOTH, "bvslt", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_slt(t("a"), t("b")); }, ""},
      {BOTH, "bvule", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_ule(t("a"), t("b")); }, ""},
      {BOTH, "bvsle", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_sle(t("a"), t("b")); }, ""},
      {BOTH, "bvugt", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_ult(t("b"), t("a")); }, ""},
      {BOTH, "bvsgt", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_slt(t("b"), t("a")); }, ""},
      {BOTH, "bvuge", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_ule(t("b"), t("a")); }, ""},
      {BOTH, "bvsge", {}, {"a", "b"}, [](TermManager& tm, F t) { return tm.make_bv_sle(t("b"), t("a")); }, ""},
      {BOTH, "bvsge", {}, {"a"}, nullptr, "ERROR: bvsge takes exactly 2 arguments (1 given)"},
      {BOTH, "bvredor", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_not(tm.make_bv_comp(t("a"), tm.make_bv_number(0, 8))); }, ""},
      {BOTH, "bvredand", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_comp(t("a"), tm.make_bv_not(tm.make_bv_number(0, 8))); }, ""},
      {BOTH, "repeat", {3}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_concat(tm.make_bv_concat(t("a"), t("a")), t("a")); }, ""},
      {BOTH, "repeat", {1}, {"a"}, [](TermManager&, F t) { return t("a"); }, ""},
      {BOTH, "repeat", {0}, {"a"}, [](TermManager&, F t) { return t("a"); }, ""},
      {BOTH, "repeat", {1048577}, {"a"}, nullptr, "ERROR: 0-th index value of repeat must be between 0 and 1048576 (1048577 given)"},
      {BOTH, "zero_extend", {4}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_zero_extend(4, t("a")); }, ""},
      {BOTH, "sign_extend", {4}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_sign_extend(4, t("a")); }, ""},
      {BOTH, "rotate_left", {3}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_rotate_left(3, t("a")); }, ""},
      {BOTH, "rotate_right", {3}, {"a"}, [](TermManager& tm, F t) { return tm.make_bv_rotate_right(3, t("a")); }, ""},
      {BOTH, "rotate_right", {3}, {}, nullptr, "ERROR: rotate_right takes exactly 1 arguments (0 given)"},
      {BOTH, "zero_extend", {-1}, {"a"}, nullptr, "ERROR: 0-th index value of zero_extend must be between 0 and 2147483647 (-1 given)"},
      {V2, "to_bv", {8}, {"x"}, [](TermManager& tm, F t) { return tm.make_int_to_bv(8, t("x")); }, ""},
      {V2, "ubv_to_int", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_int_from_ubv(t("a")); }, ""},
      {V2, "sbv_to_int", {}, {"a"}, [](TermManager& tm, F t) { return tm.make_int_from_sbv(t("a")); }, ""},
      {BOTH, "select", {}, {"arr", "x"}, [](TermManager& tm, F t) { return tm.make_array_read(t("arr"), t("x")); }, ""},
      {BOTH, "store", {}, {"arr", "x", "y"}, [](TermManager& tm, F t) { return tm.make_array_write(t("arr"), t("x"), t("y")); }, ""},
      {V2, "const", {}, {"x"}, [](TermManager& tm, F t) { return tm.make_array_const(tm.get_array_type(tm.int_type, tm.int_type), t("x")); }, "",
       [](TermManager& tm) { return tm.get_array_type(tm.int_type, tm.int_type); }},
      {V2, "const", {}, {"x"}, nullptr, "unqualified const identifier, please use (as const sort)"},
      {V2, "const", {}, {"x"}, nullptr, "qualifier for const identifier must be an Array sort", [](TermManager& tm) { return tm.int_type; }},
      // Floating point
      {V2, "fp.add", {}, {"RNE", "f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_add(t("RNE"), t("f"), t("g")); }, ""},
      {V2, "fp.sub", {}, {"RNE", "f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_sub(t("RNE"), t("f"), t("g")); }, ""},
      {V2, "fp.mul", {}, {"RNE", "f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_mul(t("RNE"), t("f"), t("g")); }, ""},
      {V2, "fp.div", {}, {"RNE", "f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_div(t("RNE"), t("f"), t("g")); }, ""},
      {V2, "fp.div", {}, {"f", "g"}, nullptr, "ERROR: fp.div takes exactly 3 arguments (2 given)"},
      {V2, "fp.sqrt", {}, {"RNE", "f"}, [](TermManager& tm, F t) { return tm.make_fp_sqrt(t("RNE"), t("f")); }, ""},
      {V2, "fp.roundToIntegral", {}, {"RNE", "f"}, [](TermManager& tm, F t) { return tm.make_fp_round_to_int(t("RNE"), t("f")); }, ""},
      {V2, "fp.min", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_min(t("f"), t("g")); }, ""},
      {V2, "fp.max", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_max(t("f"), t("g")); }, ""},
      {V2, "fp.neg", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_neg(t("f")); }, ""},
      {V2, "fp.abs", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_abs(t("f")); }, ""},
      {V2, "fp.isNaN", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_isnan(t("f")); }, ""},
      {V2, "fp.isInfinite", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_isinf(t("f")); }, ""},
      {V2, "fp.isZero", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_iszero(t("f")); }, ""},
      {V2, "fp.isSubnormal", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_issubnormal(t("f")); }, ""},
      {V2, "fp.isNormal", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_isnormal(t("f")); }, ""},
      {V2, "fp.isPositive", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_ispos(t("f")); }, ""},
      {V2, "fp.isNegative", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_isneg(t("f")); }, ""},
      {V2, "fp.eq", {}, {"f", "g", "f"}, [](TermManager& tm, F t) { return tm.make_and(tm.make_fp_equal(t("f"), t("g")), tm.make_fp_equal(t("g"), t("f"))); }, ""},
      {V2, "fp.lt", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_lt(t("f"), t("g")); }, ""},
      {V2, "fp.leq", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_le(t("f"), t("g")); }, ""},
      {V2, "fp.gt", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_lt(t("g"), t("f")); }, ""},
      {V2, "fp.geq", {}, {"f", "g"}, [](TermManager& tm, F t) { return tm.make_fp_le(t("g"), t("f")); }, ""},
      {V2, "fp.as_ieee_bv", {}, {"f"}, [](TermManager& tm, F t) { return tm.make_fp_as_ieeebv(t("f")); }, ""},
      {V2, "fp.to_sbv", {8}, {"RNE", "f"}, [](TermManager& tm, F t) { return tm.make_fp_to_sbv(8, t("RNE"), t("f")); }, ""},
      {V2, "fp.to_ubv", {8}, {"RNE", "f"}, [](TermManager& tm, F t) { return tm.make_fp_to_ubv(8, t("RNE"), t("f")); }, ""},
      {V2, "fp.to_ubv", {}, {"RNE", "f"}, nullptr, "unknown symbol: fp.to_ubv"},
      {V2, "fp", {}, {"#b0", "#b01111111", "#b00000000000000000000000"}, [](TermManager& tm, F) {
         // Three literals fold into one number. Sign 0, exponent 01111111 and 23 zero bits, read
         // as one 32-bit string, are 0x3f800000.
         return tm.make_fp_bits_number(QNumber(0x3f800000L), 8, 23); }, ""},
      {V2, "fp", {}, {"s1", "e8", "m23"}, [](TermManager& tm, F t) {
         // Without literals nothing can be folded, so the parts are joined with the sign in the
         // highest bit and the 32 bits are reinterpreted as a float.
         return tm.make_fp_from_ieeebv(8, 23, tm.make_bv_concat(t("s1"), tm.make_bv_concat(t("e8"), t("m23")))); }, ""},
      {V2, "fp", {}, {"#b01", "e8", "m23"}, nullptr, "ERROR: fp argument 1 must have width 1"},
      {V2, "fp", {}, {"true", "e8", "m23"}, nullptr, "ERROR: fp argument 1 must be a bit-vector term (`true` given)"},
      {V2, "fp", {}, {"s1", "e8"}, nullptr, "ERROR: fp takes exactly 3 arguments (2 given)"},
      {V2, "to_fp", {8, 24}, {"RNE", "0.5"}, [](TermManager& tm, F t) { return tm.make_fp_rat_number(QNumber(1, 2), 8, 23, t("RNE")); }, ""},
      {V2, "to_fp", {8, 24}, {"mode", "-3"}, [](TermManager& tm, F t) {
         // The mode is unknown when the term is built, so the numeral is rounded once under each
         // of these modes and the term selects among the results.
         const Term_* modes[4] = {tm.make_fprounding_even(), tm.make_fprounding_zero(), tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
         // The last mode is the innermost else branch and so needs no equality test of its own.
         const Term_* acc = tm.make_fp_rat_number(QNumber(-3), 8, 23, modes[3]);
         // Counting down wraps from the inside out, so the finished term tests modes[0] first,
         // then modes[1], then modes[2]. Counting up would nest the same tests in the opposite
         // order and give a different term.
         for (int i = 2; i >= 0; --i) acc = tm.make_term_ite(tm.make_equal(t("mode"), modes[i]), tm.make_fp_rat_number(QNumber(-3), 8, 23, modes[i]), acc);
         return acc; }, ""},
      {V2, "to_fp", {8, 24}, {"RNE", "x"}, nullptr, "ERROR: fprat argument 2 must be a positive rational literal (x given): a numeral of either sign, not a term over variables"},
      {V2, "to_fp", {8, 24}, {"x"}, nullptr, "wrong arguments for to_fp"},
      {V2, "to_fp", {8, 24}, {"x", "f"}, nullptr, "wrong arguments for to_fp"},
      {V2, "to_fp", {8, 24}, {"w32"}, [](TermManager& tm, F t) { return tm.make_fp_from_ieeebv(8, 23, t("w32")); }, ""},
      {V2, "to_fp", {11, 53}, {"RNE", "f"}, [](TermManager& tm, F t) { return tm.make_fp_cast(11, 52, t("RNE"), t("f")); }, ""},
      {V2, "to_fp", {11, 53}, {"RNE", "a"}, [](TermManager& tm, F t) { return tm.make_fp_from_sbv(11, 52, t("RNE"), t("a")); }, ""},
      {V2, "to_fp", {8}, {"RNE", "a"}, nullptr, "ERROR: to_fp takes exactly 2 index arguments (1 given)"},
      {V2, "to_fp", {8, 0}, {"RNE", "a"}, nullptr, "ERROR: 1-th index value of to_fp must be between 1 and 2147483647 (0 given)"},
      {V2, "to_fp_unsigned", {8, 24}, {"RNE", "a"}, [](TermManager& tm, F t) { return tm.make_fp_from_ubv(8, 23, t("RNE"), t("a")); }, ""},
      {V2, "to_fp_unsigned", {8}, {"RNE"}, nullptr, "ERROR: to_fp_unsigned takes exactly 2 index arguments (1 given)"},
      {V2, "to_fp_unsigned", {8, 24}, {"RNE"}, nullptr, "ERROR: to_fp_unsigned takes exactly 2 arguments (1 given)"},
      {V2, "NaN", {8, 24}, {}, [](TermManager& tm, F) { return tm.make_fp_nan(8, 23); }, ""},
      {V2, "NaN", {8, 24}, {"f"}, nullptr, "ERROR: NaN takes exactly 0 arguments (1 given)"},
      {V2, "NaN", {8}, {}, nullptr, "ERROR: NaN takes exactly 2 index arguments (1 given)"},
      {V2, "+oo", {8, 24}, {}, [](TermManager& tm, F) { return tm.make_fp_plus_inf(8, 23); }, ""},
      {V2, "-oo", {8, 24}, {}, [](TermManager& tm, F) { return tm.make_fp_minus_inf(8, 23); }, ""},
      {V2, "+zero", {8, 24}, {}, [](TermManager& tm, F) { return tm.make_fp_bits_number(QNumber(0), 8, 23); }, ""},
      {V2, "-zero", {8, 24}, {}, [](TermManager& tm, F) { return tm.make_fp_bits_number(QNumber(2147483648L), 8, 23); }, ""},
      {V2, "-zero", {}, {"f"}, nullptr, "unknown symbol: -zero"},
      // A plain name with indices, an indexed name without
      {BOTH, "and", {2}, {"p", "q"}, nullptr, "unknown indexed symbol: and"},
  };

  // Names met per dialect, at index d - 1: seen[0] for V1 and seen[1] for V2. Being sets, they
  // count a name once however many rows it has.
  std::set<std::string> seen[2];
  for (const HandlerCase& c : cases) {
    for (unsigned d : {V1, V2}) {
      // A row marked BOTH passes this test twice and so runs against each parser.
      if ((c.dialects & d) == 0) continue;
      SmtLibTermParser& tp = d == V1 ? v1 : v2;
      // Attaches dialect, name and argument count to failures raised in this round; the table has
      // a single assertion site, so the line number alone would not identify the row.
      SCOPED_TRACE((d == V1 ? "v1 " : "v2 ") + c.name + " " + std::to_string(c.args.size()));
      // Recorded before the call, so a row that expects an error also counts as covering its name.
      seen[d - 1].insert(c.name);
      std::vector<QNumber> idx;
      // Indices are held as long and passed on as numbers, so a row can hand over 3000000000,
      // which exceeds a 32-bit int, and check how it is refused.
      for (long i : c.indices) idx.push_back(QNumber(i));
      std::vector<const Term_*> args;
      // Arguments are built outside smtlib_error_of, so a failure in preparing them cannot be
      // taken for the error a row expects.
      for (const std::string& a : c.args) args.push_back(T(a));
      // Null means the name carries no sort qualifier; one of the const rows depends on that to
      // get its message.
      const Type* sort = c.sort ? c.sort(tm) : nullptr;
      if (c.expect) {
        const Term_* got = nullptr;
        // "<no error>" is the text smtlib_error_of returns when the body finishes. Comparing
        // against it puts the actual message in the report if make_term throws.
        EXPECT_EQ(smtlib_error_of([&] { got = tp.make_term(c.name, sort, idx, args); }),
                  "<no error>");
        // to_real of an Int term gives the reader's stand-in for it (see
        // make_term), which stands for the term itself.
        EXPECT_EQ(tp.resolve_real_conversion(got),
                  c.expect(tm, [this](const std::string& n) { return T(n); }));
      } else {
        // The whole message has to match. A call that succeeds by mistake yields "<no error>" and
        // fails here too.
        EXPECT_EQ(smtlib_error_of([&] { tp.make_term(c.name, sort, idx, args); }), c.error);
      }
    }
  }
  // Every registered name has a case, and the dialects know exactly these.
  EXPECT_EQ(seen[0].size(), 71u);
  // These totals count distinct names, so a further row for a known name leaves them alone, while
  // a row with a new name means raising the total of each dialect it runs in.
  EXPECT_EQ(seen[1].size(), 108u);
  for (unsigned d : {V1, V2}) {
    for (const std::string& n : seen[d - 1]) EXPECT_TRUE((d == V1 ? v1 : v2).is_builtin(n)) << n;
    // The index 2 - d picks the other dialect: V1 looks at seen[1] and V2 at seen[0].
    for (const std::string& n : seen[2 - d]) {
      // Names shared by both dialects are skipped. What remains belongs to the other one only,
      // such as `implies` for V1 or `abs` for V2, and this parser has to deny it.
      if (seen[d - 1].count(n) == 0) {
        EXPECT_FALSE((d == V1 ? v1 : v2).is_builtin(n)) << n;
      }
    }
  }
  // A name without a row in the table, so the loops above do not reach it; is_builtin has to deny
  // it as well.
  EXPECT_FALSE(v2.is_builtin("pi"));
  EXPECT_FALSE(v1.is_builtin("fp.add"));
}

}  // namespace
