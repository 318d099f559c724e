// Repeated optimisation checks over generated problems of every theory the
// solver optimises over, every engine and priority side by side:
//
//   opt_repeat_check [--seed S] [--count N] [--sorts fp,bv,uf,arr,boolarg,lira,prod|all]
//                    [--timeout SEC] [--grace SEC] [--jobs J] [--out DIR]
//                    [--features FILE] [--print] [--quiet]
//
// Problem i of seed S is generated from (S, i) alone: Float16 constants
// f0 f1 f2 (fp) or bit-vector constants b0 b1 b2 of 8, 16 or 64 bits (bv),
// a Boolean constant a, a few random assertions (some of them guarded by a),
// and one or two objectives over random terms (bit-vector ones unsigned or
// signed). The other sorts optimise Int (and Real) objectives over Int
// constants x0 x1 x2 in [-6, 6] with the terms of one theory: uninterpreted
// functions of one and two arguments (uf), arrays with stores, arrays over
// truth values and indexed by them (arr), functions over truth values
// (boolarg), mixed Int/Real with to_int and to_real (lira) and products
// (prod); each objective bounded by an assertion, so that every optimum is
// finite (attained, but for a Real one that a bound through to_int leaves
// open). Arrays and functions over
// truth values run with "allow_bool_function_args" true. Each problem runs
// under every engine of its sort ("opt.theory.fp.engine" omt, ofpbs,
// ofpbls; "opt.theory.bv.engine" omt, obvwa, obvbs; "opt.strategy" bin,
// lin, ada and "opt.box.engine" full, partial for the others) with
// priority box, and with two objectives also lexicographically
// ("opt.lex.engine" uni and ite). One environment per engine and priority
// answers the same five checks: zelk_solve twice, under the assumption a,
// zelk_solve again, under (not a).
//
// Each configuration runs in a child process (--jobs of them at a time), so
// a run that never ends or ends the process is a finding of its own. Every sat answer is checked:
// - each objective is optimal (result 3), and for Int and Real objectives
//   finite; an optimum left open (strict) has its limit out of reach and
//   values within 10^-3 of it in the fresh environment below, and its
//   model is checked against the assertions only;
// - the model (the environment's after a lexicographic check, each
//   objective's own after a box check) makes every assertion and assumption
//   true and gives the objective its optimum;
// - in a fresh plain environment (the assertions, the assumption, and for a
//   lexicographic check the earlier objectives at their optima): the
//   objective better than its optimum is unsat, and equal to it is sat
//   (floating point: IEEE order but -0 below +0, so an optimum at zero is
//   -0 when minimising and +0 when maximising wherever both are possible;
//   a NaN optimum means nothing but NaN is possible);
// - a repeated check (same assumptions) answers the optimum of the first;
// - every engine with the same priority answers the same optima, and a
//   lexicographic check's first optimum is the box optimum.
// A check whose solve returns later than the grace after its stop request
// is a finding (past-stop); so is one killed past its whole time (hang),
// and an unknown answer for any reason but the stop request or a limit
// the README states (an irrational or unreached optimum). Unknown
// answers are counted with their reason.
//
// The summary counts, per sort and configuration, the checks, the optimal
// answers, the unknown ones and each kind of finding, and prints the
// feature table's pair coverage (see FeatureTable; --features writes the
// table and every gap); with --out the first
// problems of each kind are written as SMT-LIB scripts with the configuration
// and check in a comment. The exit status is 1 when anything was found.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "check_support.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench_check::Deadline;
using bench_check::past_deadline;
using bench_check::repr;
using bench_check::Rng;

// ---- Problems ----------------------------------------------------------------------

struct Objective {
  bool maximize = false;
  bool is_signed = false;  // bit-vector objectives only
  bool real = false;       // arithmetic objectives: Real, else Int
  std::string term;
};

// The sorts of problems: floating point, bit-vectors, and Int and Real
// objectives over the other theories (uninterpreted functions, arrays,
// functions and arrays over truth values, mixed Int/Real, products).
const std::vector<std::string> kSorts = {"fp", "bv", "uf", "arr", "boolarg", "lira", "prod"};

struct Problem {
  std::string sort = "fp";
  bool fp = true;
  bool arith = false;  // Int and Real objectives
  bool bool_args = false;  // "allow_bool_function_args" on
  unsigned width = 0;  // bit-vector width; floating point: 16 (5 + 11)
  std::string decls;
  std::vector<std::string> assertions;
  std::vector<Objective> objectives;
};

constexpr unsigned kExp = 5;
constexpr unsigned kSig = 11;  // with the hidden bit

std::string fp_numeral(Rng& r) {
  static const std::vector<std::string> specials = {
      "(_ +zero 5 11)", "(_ -zero 5 11)", "(_ +oo 5 11)", "(_ -oo 5 11)", "(_ NaN 5 11)"};
  if (r.chance(8)) return r.pick(specials);
  // Magnitudes from subnormal to near the largest finite value.
  static const std::vector<std::string> mags = {"0.0010004", "0.5",    "1.0",    "1.5",
                                                "3.25",      "255.875", "1168.0", "65504.0",
                                                "0.00006",   "2.0",    "10.0",   "0.1"};
  const std::string m = r.pick(mags);
  return r.chance(35) ? "((_ to_fp 5 11) RNE (- " + m + "))" : "((_ to_fp 5 11) RNE " + m + ")";
}

std::string rounding(Rng& r) {
  // RNA is refused by the floating-point solvers.
  static const std::vector<std::string> rms = {"RNE", "RTP", "RTN", "RTZ"};
  return r.pick(rms);
}

std::string fp_term(Rng& r, int depth);

std::string fp_atom(Rng& r, int depth) {
  static const std::vector<std::string> cmp = {"fp.leq", "fp.lt", "fp.geq", "fp.gt", "fp.eq"};
  static const std::vector<std::string> tests = {"fp.isNaN",      "fp.isInfinite", "fp.isZero",
                                                 "fp.isNegative", "fp.isPositive", "fp.isNormal",
                                                 "fp.isSubnormal"};
  if (r.chance(20)) return "(" + r.pick(tests) + " " + fp_term(r, depth) + ")";
  return "(" + r.pick(cmp) + " " + fp_term(r, depth) + " " + fp_term(r, depth) + ")";
}

std::string fp_term(Rng& r, int depth) {
  if (depth <= 0 || r.chance(30)) {
    if (r.chance(25)) return fp_numeral(r);
    return "f" + std::to_string(r.below(3));
  }
  switch (r.below(9)) {
    case 0: return "(fp.neg " + fp_term(r, depth - 1) + ")";
    case 1: return "(fp.abs " + fp_term(r, depth - 1) + ")";
    case 2: return "(fp.sqrt " + rounding(r) + " " + fp_term(r, depth - 1) + ")";
    case 3: return "(fp.roundToIntegral " + rounding(r) + " " + fp_term(r, depth - 1) + ")";
    case 4: return std::string(r.chance(50) ? "(fp.min " : "(fp.max ") + fp_term(r, depth - 1) +
                   " " + fp_term(r, depth - 1) + ")";
    case 5:
      return "(ite " + fp_atom(r, 0) + " " + fp_term(r, depth - 1) + " " + fp_term(r, depth - 1) +
             ")";
    default: {
      static const std::vector<std::string> ops = {"fp.add", "fp.sub", "fp.mul", "fp.div"};
      return "(" + r.pick(ops) + " " + rounding(r) + " " + fp_term(r, depth - 1) + " " +
             fp_term(r, depth - 1) + ")";
    }
  }
}

std::string bv_numeral(Rng& r, unsigned w) {
  // Bit patterns as binary text: exact for every width.
  std::string bits(w, '0');
  switch (r.below(5)) {
    case 0: break;                                  // zero
    case 1: bits[w - 1] = '1'; break;               // one
    case 2: bits.assign(w, '1'); break;             // all ones
    case 3: bits[0] = '1'; break;                   // the sign bit alone
    default:
      for (unsigned i = 0; i < w; ++i) bits[i] = r.chance(50) ? '1' : '0';
  }
  return "#b" + bits;
}

std::string bv_term(Rng& r, unsigned w, int depth);

std::string bv_atom(Rng& r, unsigned w, int depth) {
  static const std::vector<std::string> cmp = {"bvult", "bvule", "bvslt", "bvsle",
                                               "bvugt", "bvsge", "="};
  return "(" + r.pick(cmp) + " " + bv_term(r, w, depth) + " " + bv_term(r, w, depth) + ")";
}

std::string bv_term(Rng& r, unsigned w, int depth) {
  if (depth <= 0 || r.chance(30)) {
    if (r.chance(25)) return bv_numeral(r, w);
    return "b" + std::to_string(r.below(3));
  }
  // Wide words keep to the cheap operators: a 64-bit divider is a large
  // circuit, and the problems are about the engines, not the bit-blaster.
  const bool wide = w > 16;
  switch (r.below(wide ? 6 : 10)) {
    case 0: return "(bvneg " + bv_term(r, w, depth - 1) + ")";
    case 1: return "(bvnot " + bv_term(r, w, depth - 1) + ")";
    case 2: {
      static const std::vector<std::string> bit_ops = {"bvand", "bvor", "bvxor", "bvshl",
                                                       "bvlshr", "bvashr"};
      return "(" + r.pick(bit_ops) + " " + bv_term(r, w, depth - 1) + " " +
             bv_term(r, w, depth - 1) + ")";
    }
    case 3:
      return "(ite " + bv_atom(r, w, 0) + " " + bv_term(r, w, depth - 1) + " " +
             bv_term(r, w, depth - 1) + ")";
    case 4: {
      // The two halves of two words swapped and joined.
      const unsigned h = w / 2;
      return "(concat ((_ extract " + std::to_string(h - 1) + " 0) " + bv_term(r, w, depth - 1) +
             ") ((_ extract " + std::to_string(w - 1) + " " + std::to_string(h) + ") " +
             bv_term(r, w, depth - 1) + "))";
    }
    case 5:
      return std::string(r.chance(50) ? "(bvadd " : "(bvsub ") + bv_term(r, w, depth - 1) + " " +
             bv_term(r, w, depth - 1) + ")";
    default: {
      static const std::vector<std::string> ops = {"bvmul",  "bvudiv", "bvurem",
                                                   "bvsdiv", "bvsrem", "bvsmod"};
      return "(" + r.pick(ops) + " " + bv_term(r, w, depth - 1) + " " + bv_term(r, w, depth - 1) +
             ")";
    }
  }
}

std::string guard(Rng& r, const std::string& atom) {
  // Some assertions hold only under a or under (not a), so the checks under
  // assumptions see other problems than the plain ones.
  if (r.chance(30)) return "(=> a " + atom + ")";
  if (r.chance(15)) return "(=> (not a) " + atom + ")";
  if (r.chance(15)) return "(or (not " + atom + ") a)";
  return atom;
}

// ---- Arithmetic problems over the other theories ----------------------------------
//
// Int constants x0 x1 x2 in [-6, 6] (Real r0 r1 in [-6, 6] for the mixed
// problems), a Boolean constant a, and terms of the problem's theory. Each
// objective term is bounded by an assertion of its own, so every optimum
// is finite; no Real atom is strict, but a bound through to_int may be.

std::string small_int(Rng& r, int lo, int hi) {
  const int v = r.range(lo, hi);
  return v < 0 ? "(- " + std::to_string(-v) + ")" : std::to_string(v);
}

std::string int_var(Rng& r) { return "x" + std::to_string(r.below(3)); }

// An Int term of the problem's theory.
std::string arith_int(Rng& r, const std::string& sort, int depth) {
  if (depth <= 0 || r.chance(25)) return r.chance(20) ? small_int(r, -3, 3) : int_var(r);
  auto sub = [&] { return arith_int(r, sort, depth - 1); };
  const int k = r.below(10);
  if (k < 2) return "(+ " + sub() + " " + sub() + ")";
  if (k < 3) return "(- " + sub() + " " + sub() + ")";
  if (sort == "uf") {
    if (k < 6) return "(f " + sub() + ")";
    if (k < 8) return "(g " + sub() + " " + sub() + ")";
    return "(f (f " + int_var(r) + "))";
  }
  if (sort == "arr") {
    if (k < 6) return "(select m0 " + sub() + ")";
    if (k < 8) return "(select (store m0 " + sub() + " " + sub() + ") " + sub() + ")";
    // An array over truth values and one indexed by them.
    if (k < 9) return "(ite (select p0 " + sub() + ") " + sub() + " " + sub() + ")";
    return "(select q0 (<= " + sub() + " " + sub() + "))";
  }
  if (sort == "boolarg") {
    // Functions over truth values (allow_bool_function_args).
    if (k < 6) return "(h (<= " + sub() + " " + sub() + ") " + sub() + ")";
    if (k < 8) return "(h (k a) " + sub() + ")";
    return "(ite (k (= " + sub() + " " + sub() + ")) " + sub() + " " + sub() + ")";
  }
  if (sort == "prod") {
    if (k < 6) return "(* " + int_var(r) + " " + int_var(r) + ")";
    if (k < 8) return "(* " + small_int(r, -3, 3) + " " + sub() + ")";
    return "(* " + int_var(r) + " " + int_var(r) + " " + int_var(r) + ")";
  }
  // lira: Int terms of Real ones.
  if (k < 7) return "(to_int r" + std::to_string(r.below(2)) + ")";
  return "(* " + small_int(r, -3, 3) + " " + sub() + ")";
}

// A Real term of the mixed problems.
std::string lira_real(Rng& r, int depth) {
  if (depth <= 0 || r.chance(30)) {
    if (r.chance(20)) return std::to_string(r.range(0, 5)) + "." + std::to_string(r.range(0, 9));
    return "r" + std::to_string(r.below(2));
  }
  const int k = r.below(6);
  if (k < 2) return "(+ " + lira_real(r, depth - 1) + " " + lira_real(r, depth - 1) + ")";
  if (k < 3) return "(to_real " + arith_int(r, "lira", depth - 1) + ")";
  if (k < 4) return "(* " + std::to_string(r.range(1, 3)) + ".5 " + lira_real(r, depth - 1) + ")";
  if (k < 5) return "(- " + lira_real(r, depth - 1) + " (to_real " + int_var(r) + "))";
  return "(/ " + lira_real(r, depth - 1) + " " + std::to_string(r.range(2, 4)) + ".0)";
}

std::string arith_atom(Rng& r, const std::string& sort) {
  static const std::vector<std::string> cmp = {"<=", ">=", "=", "<", ">"};
  static const std::vector<std::string> wide_cmp = {"<=", ">=", "="};
  if (sort == "lira" && r.chance(50))
    return "(" + r.pick(wide_cmp) + " " + lira_real(r, 2) + " " + lira_real(r, 1) + ")";
  if (sort == "arr" && r.chance(20)) return "(select p0 " + arith_int(r, sort, 1) + ")";
  if (sort == "boolarg" && r.chance(25)) return "(k (< " + arith_int(r, sort, 1) + " " + arith_int(r, sort, 0) + "))";
  const int d = 1 + r.below(2);
  return "(" + r.pick(cmp) + " " + arith_int(r, sort, d) + " " + arith_int(r, sort, d) + ")";
}

std::string problem_text(const Problem& p);

void make_arith_problem(Problem& p, Rng& r) {
  p.fp = false;
  p.arith = true;
  const std::string& sort = p.sort;
  p.decls = "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)(declare-fun a () Bool)";
  if (sort == "uf") p.decls += "(declare-fun f (Int) Int)(declare-fun g (Int Int) Int)";
  if (sort == "arr")
    p.decls += "(declare-fun m0 () (Array Int Int))";
  if (sort == "boolarg") p.decls += "(declare-fun h (Bool Int) Int)(declare-fun k (Bool) Bool)";
  if (sort == "lira") p.decls += "(declare-fun r0 () Real)(declare-fun r1 () Real)";
  for (const char* x : {"x0", "x1", "x2"})
    p.assertions.push_back(std::string("(and (<= (- 6) ") + x + ") (<= " + x + " 6))");
  if (sort == "lira")
    for (const char* x : {"r0", "r1"})
      p.assertions.push_back(std::string("(and (<= (- 6.0) ") + x + ") (<= " + x + " 6.0))");
  const int atoms = 1 + r.below(4);
  for (int i = 0; i < atoms; ++i) p.assertions.push_back(guard(r, arith_atom(r, sort)));
  const int count = r.chance(40) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    Objective o;
    o.maximize = r.chance(50);
    o.real = sort == "lira" && r.chance(60);
    o.term = o.real ? lira_real(r, 2) : r.chance(15) ? int_var(r) : arith_int(r, sort, 1 + r.below(2));
    // Bounded, so that the optimum is finite.
    const int lo = -r.range(5, 40), hi = r.range(5, 40);
    const std::string b = o.real ? ".0" : "";
    p.assertions.push_back("(and (<= (- " + std::to_string(-lo) + b + ") " + o.term + ") (<= " + o.term + " " +
                           std::to_string(hi) + b + "))");
    p.objectives.push_back(o);
  }
  // Arrays over truth values, as elements or as indices, need Boolean
  // arguments allowed.
  std::string all = problem_text(p);
  for (const Objective& o : p.objectives) all += o.term;
  if (all.find("(select p0 ") != std::string::npos) {
    p.decls += "(declare-fun p0 () (Array Int Bool))";
    p.bool_args = true;
  }
  if (all.find("(select q0 ") != std::string::npos) {
    p.decls += "(declare-fun q0 () (Array Bool Int))";
    p.bool_args = true;
  }
}

Problem make_problem(uint64_t seed, uint64_t index, const std::string& sort) {
  const bool fp = sort == "fp";
  Rng r(seed * 1000003ull + index);
  Problem p;
  p.sort = sort;
  p.fp = fp;
  if (sort != "fp" && sort != "bv") {
    // A stream of the sort's own: the floating-point and bit-vector
    // problems of a seed stay as they were.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : sort) h = (h ^ c) * 1099511628211ull;
    r = Rng((seed * 1000003ull + index) ^ h);
    make_arith_problem(p, r);
    return p;
  }
  const int atoms = 1 + r.below(4);
  if (fp) {
    p.width = kExp + kSig;
    p.decls =
        "(declare-fun f0 () (_ FloatingPoint 5 11))(declare-fun f1 () (_ FloatingPoint 5 11))"
        "(declare-fun f2 () (_ FloatingPoint 5 11))(declare-fun a () Bool)";
    for (int i = 0; i < atoms; ++i) p.assertions.push_back(guard(r, fp_atom(r, 1 + r.below(2))));
  } else {
    const int pick = r.below(10);
    p.width = pick < 5 ? 8 : pick < 9 ? 16 : 64;
    const std::string sort = "(_ BitVec " + std::to_string(p.width) + ")";
    p.decls = "(declare-fun b0 () " + sort + ")(declare-fun b1 () " + sort +
              ")(declare-fun b2 () " + sort + ")(declare-fun a () Bool)";
    for (int i = 0; i < atoms; ++i) {
      p.assertions.push_back(guard(r, bv_atom(r, p.width, 1 + r.below(2))));
    }
    // A bound on a constant, as wide objectives over a constant meet it.
    if (r.chance(30)) p.assertions.push_back("(bvule b0 " + bv_numeral(r, p.width) + ")");
  }
  const int count = r.chance(40) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    Objective o;
    o.maximize = r.chance(50);
    o.is_signed = !fp && r.chance(30);
    o.term = fp ? (r.chance(25) ? "f" + std::to_string(r.below(3)) : fp_term(r, 1 + r.below(2)))
                : (r.chance(25) ? "b" + std::to_string(r.below(3))
                                : bv_term(r, p.width, 1 + r.below(2)));
    p.objectives.push_back(o);
  }
  return p;
}

std::string problem_text(const Problem& p) {
  std::string s = p.decls + "\n";
  for (const std::string& a : p.assertions) s += "(assert " + a + ")\n";
  return s;
}

// ---- Configurations and checks -----------------------------------------------------

struct Config {
  std::string engine;
  std::string priority;  // box, uni, ite
  std::string name() const { return engine + "/" + priority; }
};

// The engines of a sort: the floating-point and bit-vector engines, or for
// Int and Real objectives the search strategies ("opt.strategy") and the
// box engines ("opt.box.engine").
std::vector<std::string> engines_of(const std::string& sort) {
  if (sort == "fp") return {"omt", "ofpbs", "ofpbls"};
  if (sort == "bv") return {"omt", "obvwa", "obvbs"};
  return {"bin", "lin", "ada", "full", "partial"};
}

std::vector<Config> configs_of(const Problem& p) {
  std::vector<Config> out;
  for (const std::string& e : engines_of(p.sort)) {
    out.push_back({e, "box"});
    // Arithmetic: the box engines optimise one objective at a time alike,
    // so the lexicographic engines run with the search strategies only.
    if (p.objectives.size() > 1 && (!p.arith || (e != "full" && e != "partial"))) {
      out.push_back({e, "uni"});
      out.push_back({e, "ite"});
    }
  }
  return out;
}

// The options a sort's environments need (plain ones too).
void theory_options(zelk_config cfg, const Problem& p) {
  if (p.sort == "boolarg" || p.bool_args) zelk_set_option(cfg, "allow_bool_function_args", "true");
}

// A rational as our repr writes it ("-7", "7/2", or SMT-LIB's "(- 7)",
// "(/ 7 2)"): sign, numerator and denominator digits.
struct Rational {
  bool negative = false;
  std::string num, den = "1";
};

bool parse_rational(const std::string& text, Rational& q) {
  std::string t;
  for (char c : text)
    if (c != '(' && c != ')') t += c;
  std::istringstream in(t);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  q = Rational{};
  size_t i = 0;
  if (i < w.size() && w[i] == "-") {
    q.negative = true;
    ++i;
  }
  if (i < w.size() && w[i] == "/") {
    if (w.size() != i + 3) return false;
    q.num = w[i + 1];
    q.den = w[i + 2];
  } else if (w.size() == i + 1) {
    const size_t slash = w[i].find('/');
    q.num = w[i].substr(0, slash);
    if (slash != std::string::npos) q.den = w[i].substr(slash + 1);
  } else {
    return false;
  }
  if (!q.num.empty() && q.num[0] == '-') {
    q.negative = !q.negative;
    q.num.erase(0, 1);
  }
  // Decimal forms ("3.0") of whole numbers.
  for (std::string* d : {&q.num, &q.den}) {
    const size_t dot = d->find('.');
    if (dot != std::string::npos && d->find_first_not_of('0', dot + 1) == std::string::npos) d->erase(dot);
  }
  if (q.num.empty() || q.num.find_first_not_of("0123456789") != std::string::npos ||
      q.den.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (q.num.find_first_not_of('0') == std::string::npos) q.negative = false;
  return true;
}

// The checks of one environment, in order: the assumption of each ("" for
// none).
const std::vector<std::string> kChecks = {"", "", "a", "", "(not a)"};

// The reason of an answer the stop request left undecided.
const std::string kStopped = "user-requested termination";

// The first check with the same assumption: a later one repeats it.
size_t first_same(size_t k) {
  for (size_t j = 0; j < k; ++j)
    if (kChecks[j] == kChecks[k]) return j;
  return k;
}

// A value term's text "pattern_w" (bit-vector) or "pattern_e_m" (floating
// point, m without the hidden bit) as its pattern, an unsigned decimal.
std::string pattern_of(const std::string& value) { return value.substr(0, value.find('_')); }

// Decimal text of an unsigned number of up to 64 bits, as a bit string.
std::string bits_of(const std::string& decimal, unsigned w) {
  unsigned __int128 v = 0;
  for (char c : decimal) v = v * 10 + static_cast<unsigned>(c - '0');
  std::string b(w, '0');
  for (unsigned i = 0; i < w; ++i) b[w - 1 - i] = ((v >> i) & 1) != 0 ? '1' : '0';
  return b;
}

// The optimum of a Real objective left open: "strict:" and its limit.
const std::string kStrict = "strict:";
bool is_strict(const std::string& value) { return value.rfind(kStrict, 0) == 0; }

// An arithmetic value as it compares.
std::string arith_canonical(const std::string& value) {
  Rational q;
  if (!parse_rational(value, q)) return value;
  return (q.negative ? "-" : "") + q.num + (q.den == "1" ? "" : "/" + q.den);
}

// The value as an SMT-LIB constant of the objective's sort.
std::string arith_text(const Objective& o, const std::string& value) {
  Rational q;
  if (!parse_rational(value, q)) return value;
  std::string t = o.real ? (q.den == "1" ? q.num + ".0" : "(/ " + q.num + ".0 " + q.den + ".0)") : q.num;
  return q.negative ? "(- " + t + ")" : t;
}

// The value as an SMT-LIB constant.
std::string value_text(const Problem& p, const std::string& pattern) {
  const std::string b = bits_of(pattern, p.width);
  if (!p.fp) return "#b" + b;
  return "(fp #b" + b.substr(0, 1) + " #b" + b.substr(1, kExp) + " #b" + b.substr(1 + kExp) + ")";
}

// The value as it compares: floating point in the IEEE order with one NaN
// and two zeros (-0 below +0), bit-vectors by pattern.
std::string canonical(const Problem& p, const std::string& pattern) {
  if (p.arith) return arith_canonical(pattern);
  if (!p.fp) return pattern;
  const std::string b = bits_of(pattern, p.width);
  const std::string e = b.substr(1, kExp);
  const std::string m = b.substr(1 + kExp);
  if (e == std::string(kExp, '1') && m.find('1') != std::string::npos) return "NaN";
  return pattern;
}

// -1 for -0, 1 for +0, 0 for any other value.
int zero_sign(const Problem& p, const std::string& pattern) {
  if (!p.fp) return 0;
  const std::string b = bits_of(pattern, p.width);
  if (b.find('1', 1) != std::string::npos) return 0;
  return b[0] == '1' ? -1 : 1;
}

bool is_nan_value(const Problem& p, const std::string& pattern) {
  return canonical(p, pattern) == "NaN";
}

// Objective i better than v, and equal to v, as formulas.
std::string better_text(const Problem& p, const Objective& o, const std::string& pattern) {
  if (p.arith && is_strict(pattern)) {
    // The limit itself is out of reach.
    const std::string v = arith_text(o, pattern.substr(kStrict.size()));
    return o.maximize ? "(<= " + v + " " + o.term + ")" : "(<= " + o.term + " " + v + ")";
  }
  if (p.arith) {
    const std::string v = arith_text(o, pattern);
    return o.maximize ? "(< " + v + " " + o.term + ")" : "(< " + o.term + " " + v + ")";
  }
  const std::string v = value_text(p, pattern);
  if (p.fp) {
    if (is_nan_value(p, pattern)) return "(not (fp.isNaN " + o.term + "))";
    const std::string lt = o.maximize ? "(fp.lt " + v + " " + o.term + ")" : "(fp.lt " + o.term + " " + v + ")";
    // At the zero away from the goal the other zero is better.
    if (zero_sign(p, pattern) == (o.maximize ? -1 : 1))
      return "(or " + lt + " (and (fp.isZero " + o.term + ") (not (= " + o.term + " " + v + "))))";
    return lt;
  }
  const std::string lt = o.is_signed ? "bvslt" : "bvult";
  return o.maximize ? "(" + lt + " " + v + " " + o.term + ")" : "(" + lt + " " + o.term + " " + v + ")";
}

std::string equal_text(const Problem& p, const Objective& o, const std::string& pattern) {
  if (p.arith && is_strict(pattern)) {
    // Values come within a thousandth of the limit.
    const std::string v = arith_text(o, pattern.substr(kStrict.size()));
    return o.maximize ? "(< (- " + v + " 0.001) " + o.term + ")" : "(< " + o.term + " (+ " + v + " 0.001))";
  }
  if (p.arith) return "(= " + o.term + " " + arith_text(o, pattern) + ")";
  const std::string v = value_text(p, pattern);
  if (!p.fp) return "(= " + o.term + " " + v + ")";
  if (is_nan_value(p, pattern)) return "(fp.isNaN " + o.term + ")";
  if (zero_sign(p, pattern) != 0) return "(= " + o.term + " " + v + ")";
  return "(fp.eq " + o.term + " " + v + ")";
}

// What one check of one configuration gives, as text lines from the child:
//   answer <sat|unsat|unknown> [reason]
//   optimum <i> <pattern>
//   finding <kind> <detail>
struct CheckResult {
  std::string answer;  // sat, unsat, unknown, crash, hang
  std::string reason;
  std::vector<std::string> optima;  // patterns
  std::vector<std::pair<std::string, std::string>> findings;
};

class Child {
 public:
  Child(const Problem& p, const Config& c, double timeout, double grace)
      : p_(p), c_(c), timeout_(timeout), grace_(grace) {}

  // Runs every check and writes the lines of each to `out`, check by check
  // ("check <k>" first), flushing as it goes.
  void run(FILE* out) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    theory_options(cfg, p_);
    if (!p_.arith) {
      zelk_set_option(cfg, p_.fp ? "opt.theory.fp.engine" : "opt.theory.bv.engine", c_.engine.c_str());
    } else if (c_.engine == "full" || c_.engine == "partial") {
      zelk_set_option(cfg, "opt.box.engine", c_.engine.c_str());
    } else {
      zelk_set_option(cfg, "opt.strategy", c_.engine.c_str());
    }
    if (c_.priority != "box") {
      zelk_set_option(cfg, "opt.priority", "lex");
      zelk_set_option(cfg, "opt.lex.engine", c_.priority.c_str());
    }
    env_ = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    zelk_set_termination_test(env_, past_deadline, &deadline_);
    zelk_term script = zelk_from_smtlib2(env_, problem_text(p_).c_str());
    if (ZELK_ERROR_TERM(script)) {
      std::fprintf(out, "check 0\nanswer unknown refused: %s\n", zelk_last_error_message(env_));
      return;
    }
    zelk_assert_formula(env_, script);
    for (const Objective& o : p_.objectives) {
      zelk_term t = zelk_from_string(env_, o.term.c_str());
      zelk_objective obj = o.maximize ? (o.is_signed ? zelk_make_maximize_signed(env_, t)
                                                     : zelk_make_maximize(env_, t))
                                      : (o.is_signed ? zelk_make_minimize_signed(env_, t)
                                                     : zelk_make_minimize(env_, t));
      zelk_assert_objective(env_, obj);
      objs_.push_back(obj);
      terms_.push_back(t);
    }
    for (size_t k = 0; k < kChecks.size(); ++k) {
      std::fprintf(out, "check %zu\n", k);
      one_check(out, kChecks[k]);
      std::fflush(out);
    }
    for (zelk_objective o : objs_) zelk_destroy_objective(env_, o);
    zelk_destroy_env(env_);
  }

 private:
  void one_check(FILE* out, const std::string& assumption) {
    deadline_.end = Clock::now() + millis(timeout_);
    const auto start = Clock::now();
    zelk_result r;
    zelk_term assumed{};
    if (assumption.empty()) {
      r = zelk_solve(env_);
    } else {
      assumed = zelk_from_string(env_, assumption.c_str());
      r = zelk_solve_with_assumptions(env_, &assumed, 1);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (took > timeout_ + grace_) std::fprintf(out, "finding past-stop %.1fs\n", took);
    if (r != ZELK_SAT) {
      const std::string why = r == ZELK_UNSAT ? "" : zelk_last_error_message(env_);
      std::fprintf(out, "answer %s %s\n", r == ZELK_UNSAT ? "unsat" : "unknown", why.c_str());
      if (r == ZELK_UNSAT) confirm_unsat(out, assumption);
      return;
    }
    std::fprintf(out, "answer sat\n");
    std::vector<std::string> optima;
    for (size_t i = 0; i < objs_.size(); ++i) {
      const int res = zelk_objective_result(env_, objs_[i]);
      if (res != 3) {
        std::fprintf(out, "finding not-optimal objective %zu result %d\n", i, res);
        return;
      }
      if (p_.arith && zelk_objective_value_is_unbounded(env_, objs_[i], ZELK_OPTIMUM) == 1) {
        // Every objective is bounded.
        std::fprintf(out, "finding unbounded objective %zu\n", i);
        return;
      }
      // A Real optimum left open (a bound through to_int is strict): its
      // limit, the infinitesimal taken as zero.
      const bool strict = p_.arith && zelk_objective_value_is_strict(env_, objs_[i], ZELK_OPTIMUM) == 1;
      zelk_term v = zelk_objective_value_term(env_, objs_[i], ZELK_OPTIMUM, zelk_term{},
                                              strict ? zelk_make_number(env_, "0") : zelk_term{});
      optima.push_back(p_.arith ? (strict ? kStrict : "") + arith_canonical(repr(v)) : pattern_of(repr(v)));
      std::fprintf(out, "optimum %zu %s\n", i, optima.back().c_str());
    }
    check_models(out, assumption, optima);
    confirm_optima(out, assumption, optima);
  }

  static std::chrono::milliseconds millis(double s) {
    return std::chrono::milliseconds(static_cast<long>(s * 1000));
  }

  // Every assertion and the assumption true, each objective at its optimum,
  // in the model that attains it.
  void check_models(FILE* out, const std::string& assumption,
                    const std::vector<std::string>& optima) {
    std::vector<std::string> formulas = p_.assertions;
    if (!assumption.empty()) formulas.push_back(assumption);
    const bool lex = c_.priority != "box";
    for (size_t i = 0; i < objs_.size(); ++i) {
      if (lex && i > 0) break;
      zelk_model m = lex ? zelk_get_model(env_) : zelk_objective_get_model(env_, objs_[i]);
      if (ZELK_ERROR_MODEL(m)) {
        std::fprintf(out, "finding wrong-model no model: %s\n", zelk_last_error_message(env_));
        return;
      }
      for (const std::string& f : formulas) {
        zelk_term v = zelk_model_eval(m, zelk_from_string(env_, f.c_str()));
        if (ZELK_ERROR_TERM(v) || !zelk_term_is_true(env_, v)) {
          std::fprintf(out, "finding wrong-model %s is %s\n", f.c_str(),
                       ZELK_ERROR_TERM(v) ? zelk_last_error_message(env_) : repr(v).c_str());
        }
      }
      for (size_t j = lex ? 0 : i; j < (lex ? objs_.size() : i + 1); ++j) {
        zelk_term v = zelk_model_eval(m, terms_[j]);
        const std::string got = ZELK_ERROR_TERM(v) ? "error" : p_.arith ? repr(v) : pattern_of(repr(v));
        // A strict optimum's model only comes near it.
        if (is_strict(optima[j])) continue;
        if (got == "error" || canonical(p_, got) != canonical(p_, optima[j])) {
          std::fprintf(out, "finding wrong-model objective %zu is %s, optimum %s\n", j,
                       got.c_str(), optima[j].c_str());
        }
      }
      zelk_destroy_model(m);
    }
  }

  // A fresh plain environment with the problem, the assumption and `extra`.
  zelk_result fresh(const std::string& assumption, const std::vector<std::string>& extra) {
    zelk_config cfg = zelk_create_config();
    theory_options(cfg, p_);
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    Deadline d{Clock::now() + millis(timeout_)};
    zelk_set_termination_test(env, past_deadline, &d);
    zelk_assert_formula(env, zelk_from_smtlib2(env, problem_text(p_).c_str()));
    if (!assumption.empty()) zelk_assert_formula(env, zelk_from_string(env, assumption.c_str()));
    for (const std::string& e : extra) zelk_assert_formula(env, zelk_from_string(env, e.c_str()));
    const zelk_result r = zelk_solve(env);
    zelk_destroy_env(env);
    return r;
  }

  void confirm_unsat(FILE* out, const std::string& assumption) {
    if (fresh(assumption, {}) == ZELK_SAT) std::fprintf(out, "finding wrong-unsat\n");
  }

  // Better than the optimum unsat, equal to it sat (the earlier objectives
  // of a lexicographic check pinned at theirs).
  void confirm_optima(FILE* out, const std::string& assumption,
                      const std::vector<std::string>& optima) {
    const bool lex = c_.priority != "box";
    std::vector<std::string> pinned;
    for (size_t i = 0; i < objs_.size(); ++i) {
      const Objective& o = p_.objectives[i];
      std::vector<std::string> extra = pinned;
      extra.push_back(better_text(p_, o, optima[i]));
      const zelk_result b = fresh(assumption, extra);
      if (b == ZELK_SAT) std::fprintf(out, "finding better-sat objective %zu\n", i);
      extra.back() = equal_text(p_, o, optima[i]);
      const zelk_result e = fresh(assumption, extra);
      if (e == ZELK_UNSAT) std::fprintf(out, "finding equal-unsat objective %zu\n", i);
      // An optimum left open pins nothing for the later objectives.
      if (lex && is_strict(optima[i])) break;
      if (lex) pinned.push_back(equal_text(p_, o, optima[i]));
    }
  }

  const Problem& p_;
  Config c_;
  double timeout_;
  double grace_;
  zelk_env env_{};
  Deadline deadline_{};
  std::vector<zelk_objective> objs_;
  std::vector<zelk_term> terms_;
};

// The lines a child wrote, and how it ended, as the results of its checks.
std::vector<CheckResult> parse_results(const std::string& text, bool killed, int status) {
  std::vector<CheckResult> results;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (head == "check") {
      results.emplace_back();
    } else if (results.empty()) {
      continue;
    } else if (head == "answer") {
      const size_t sp = rest.find(' ');
      results.back().answer = rest.substr(0, sp);
      results.back().reason = sp == std::string::npos ? "" : rest.substr(sp + 1);
    } else if (head == "optimum") {
      std::istringstream o(rest);
      size_t i;
      std::string v;
      o >> i >> v;
      results.back().optima.push_back(v);
    } else if (head == "finding") {
      const size_t sp = rest.find(' ');
      results.back().findings.emplace_back(rest.substr(0, sp),
                                           sp == std::string::npos ? "" : rest.substr(sp + 1));
    }
  }
  // The check that was running when the child ended.
  if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (results.empty() || !results.back().answer.empty()) results.emplace_back();
    results.back().answer = killed ? "hang" : "crash";
    results.back().findings.emplace_back(results.back().answer, "");
  }
  return results;
}

// Runs every configuration in a child process of its own, at most `jobs`
// at a time; a child past its whole time is killed.
std::vector<std::vector<CheckResult>> run_configs(const Problem& p,
                                                  const std::vector<Config>& configs,
                                                  double timeout, double grace, int jobs) {
  struct Running {
    size_t index;
    pid_t pid;
    int fd;
    Clock::time_point end;
    std::string text;
  };
  // Each check may take its timeout, the grace and four fresh checks.
  const double limit = static_cast<double>(kChecks.size()) * (6 * timeout + grace) + 10;
  std::vector<std::vector<CheckResult>> all(configs.size());
  std::vector<Running> running;
  size_t next = 0;
  while (next < configs.size() || !running.empty()) {
    while (next < configs.size() && static_cast<int>(running.size()) < jobs) {
      int fds[2];
      if (pipe(fds) != 0) return all;
      // What this process has printed must not be printed again by the child.
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        FILE* out = fdopen(fds[1], "w");
        Child(p, configs[next], timeout, grace).run(out);
        std::fclose(out);
        _exit(0);
      }
      close(fds[1]);
      running.push_back({next, pid, fds[0],
                         Clock::now() + std::chrono::milliseconds(static_cast<long>(limit * 1000)),
                         ""});
      ++next;
    }
    fd_set set;
    FD_ZERO(&set);
    int top = 0;
    for (const Running& r : running) {
      FD_SET(r.fd, &set);
      top = std::max(top, r.fd);
    }
    timeval tv{0, 200000};
    const int n = select(top + 1, &set, nullptr, nullptr, &tv);
    char buf[4096];
    for (size_t i = 0; i < running.size();) {
      Running& r = running[i];
      bool done = false;
      bool killed = false;
      if (n > 0 && FD_ISSET(r.fd, &set)) {
        const ssize_t got = read(r.fd, buf, sizeof buf);
        if (got <= 0) {
          done = true;
        } else {
          r.text.append(buf, static_cast<size_t>(got));
        }
      }
      if (!done && Clock::now() > r.end) {
        kill(r.pid, SIGKILL);
        done = killed = true;
      }
      if (!done) {
        ++i;
        continue;
      }
      close(r.fd);
      int status = 0;
      waitpid(r.pid, &status, 0);
      all[r.index] = parse_results(r.text, killed, status);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return all;
}

// The limits the README states: an engine meeting one answers unknown.
bool is_limit(const std::string& msg) {
  return msg.find("transcendental") != std::string::npos || msg.find("irrational") != std::string::npos ||
         msg.find("closes in on a value it does not reach") != std::string::npos;
}

// ---- The feature table -----------------------------------------------------------
//
// Every feature of the README's solver and optimisation sections that a
// run can hold, as "category=value" texts: the sort of the problem (its
// theory), the engine, the priority (box, or lexicographic with the uni or
// ite engine), the number of objectives, each objective's direction, and
// the constructs of its theory the problem reads (functions of one and two
// arguments and nested applications, stores, arrays over truth values and
// indexed by them, functions over truth values, Int terms of Real ones and
// Real of Int ones, products of two and three factors, floating-point
// special values and rounding modes), a bit-vector problem's width, and
// assertions guarded by the assumed constant. Each problem and configuration counts
// once. A pair is allowed where some sort, engine, priority and number of
// objectives takes both (a lexicographic priority needs two objectives,
// signed directions bit-vectors, a construct its theory); a pair allowed
// and never met is a gap.

std::vector<std::string> constructs_of(const std::string& sort) {
  if (sort == "uf") return {"unary-function", "binary-function", "nested-application"};
  if (sort == "arr") return {"store", "bool-elements", "bool-index"};
  if (sort == "boolarg") return {"bool-argument", "bool-predicate"};
  if (sort == "lira") return {"to-int", "to-real", "real-objective", "int-objective"};
  if (sort == "prod") return {"product", "product-of-three", "product-objective"};
  if (sort == "fp") return {"fp-special", "fp-rounding"};
  return {};
}

std::vector<std::string> problem_features(const Problem& p, const Config& c) {
  std::set<std::string> f;
  f.insert("sort=" + p.sort);
  f.insert("engine=" + c.engine);
  f.insert("priority=" + c.priority);
  f.insert("objectives=" + std::to_string(p.objectives.size()));
  std::string all = problem_text(p);
  for (const Objective& o : p.objectives) {
    f.insert(std::string("dir:") + (o.maximize ? "max" : "min") + (o.is_signed ? "-signed" : "") + "=yes");
    all += o.term + "\n";
  }
  auto has = [&all](const char* x) { return all.find(x) != std::string::npos; };
  auto construct = [&f](const char* x) { f.insert(std::string("construct:") + x + "=yes"); };
  if (has("(=> a ") || has("(=> (not a) ") || has(") a)")) f.insert("construct:guarded=yes");
  if (p.sort == "uf") {
    if (has("(f ")) construct("unary-function");
    if (has("(g ")) construct("binary-function");
    if (has("(f (f ") || has("(g (f") || has("(f (g")) construct("nested-application");
  } else if (p.sort == "arr") {
    if (has("(store ")) construct("store");
    if (has("(select p0 ")) construct("bool-elements");
    if (has("(select q0 ")) construct("bool-index");
  } else if (p.sort == "boolarg") {
    if (has("(h ")) construct("bool-argument");
    if (has("(k ")) construct("bool-predicate");
  } else if (p.sort == "lira") {
    if (has("(to_int ")) construct("to-int");
    if (has("(to_real ")) construct("to-real");
    for (const Objective& o : p.objectives) construct(o.real ? "real-objective" : "int-objective");
  } else if (p.sort == "prod") {
    if (all.find("(* x") != std::string::npos) construct("product");
    for (size_t at = all.find("(* x"); at != std::string::npos; at = all.find("(* x", at + 1))
      if (all.compare(at + 5, 2, " x") == 0 && all.compare(at + 8, 2, " x") == 0) construct("product-of-three");
    for (const Objective& o : p.objectives)
      if (o.term.find("(* x") != std::string::npos) construct("product-objective");
  } else if (p.sort == "fp") {
    if (has("(_ NaN") || has("oo 5 11") || has("zero 5 11")) construct("fp-special");
    if (has("RTP") || has("RTN") || has("RTZ")) construct("fp-rounding");
  } else {
    // One width a problem: a category of its own, whose values never meet.
    f.insert("width=" + std::to_string(p.width));
  }
  return {f.begin(), f.end()};
}

std::string category(const std::string& feature) { return feature.substr(0, feature.find('=')); }

class FeatureTable {
 public:
  struct Summary {
    size_t features = 0, allowed = 0, met = 0;
  };

  void add(const std::vector<std::string>& f) {
    for (const std::string& a : f) ++single_[a];
    for (size_t i = 0; i < f.size(); ++i)
      for (size_t j = i + 1; j < f.size(); ++j)
        if (category(f[i]) != category(f[j])) ++pairs_[{f[i], f[j]}];
  }

  Summary summary(const std::vector<std::string>& sorts, std::vector<std::pair<std::string, std::string>>* gaps) const {
    // The places: a sort, an engine, a priority and a number of objectives.
    struct Place {
      std::string sort, engine, priority;
      int objectives;
    };
    std::vector<Place> places;
    std::set<std::string> features;
    for (const auto& kv : single_) features.insert(kv.first);
    for (const std::string& sort : sorts)
      for (const std::string& e : engines_of(sort))
        for (const char* pr : {"box", "uni", "ite"})
          for (int n : {1, 2}) {
            if (std::string(pr) != "box" && (n == 1 || (sort != "fp" && sort != "bv" && (e == "full" || e == "partial"))))
              continue;
            places.push_back({sort, e, pr, n});
            features.insert("sort=" + sort);
            features.insert("engine=" + e);
            features.insert(std::string("priority=") + pr);
            features.insert("objectives=" + std::to_string(n));
            for (const std::string& c : constructs_of(sort)) features.insert("construct:" + c + "=yes");
            features.insert("construct:guarded=yes");
            for (const char* d : {"dir:min=yes", "dir:max=yes"}) features.insert(d);
            if (sort == "bv") features.insert({"dir:min-signed=yes", "dir:max-signed=yes", "width=8", "width=16", "width=64"});
          }
    auto allowed_at = [](const std::string& f, const Place& p) {
      const std::string cat = category(f), value = f.substr(cat.size() + 1);
      if (cat == "sort") return value == p.sort;
      if (cat == "engine") return value == p.engine;
      if (cat == "priority") return value == p.priority;
      if (cat == "objectives") return value == std::to_string(p.objectives);
      if (cat.rfind("dir:", 0) == 0) return p.sort == "bv" || cat.find("signed") == std::string::npos;
      if (cat == "width") return p.sort == "bv";
      if (cat.rfind("construct:", 0) == 0) {
        const std::string c = cat.substr(10);
        if (c == "guarded") return true;
        // Two objectives of the mixed problems may be one of each sort;
        // the objective of a product problem need not be a product.
        const std::vector<std::string> cs = constructs_of(p.sort);
        return std::find(cs.begin(), cs.end(), c) != cs.end();
      }
      return true;
    };
    const std::vector<std::string> list(features.begin(), features.end());
    Summary sum;
    sum.features = list.size();
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (category(list[i]) == category(list[j])) continue;
        bool together = false;
        for (size_t k = 0; k < places.size() && !together; ++k)
          together = allowed_at(list[i], places[k]) && allowed_at(list[j], places[k]);
        if (!together) continue;
        ++sum.allowed;
        if (pairs_.count({list[i], list[j]}) != 0) ++sum.met;
        else if (gaps != nullptr) gaps->push_back({list[i], list[j]});
      }
    return sum;
  }

  void write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& gaps) const {
    std::ofstream out(path);
    out << "# feature runs\n";
    for (const auto& kv : single_) out << kv.first << " " << kv.second << "\n";
    out << "# pair runs\n";
    for (const auto& kv : pairs_) out << kv.first.first << " " << kv.first.second << " " << kv.second << "\n";
    out << "# gaps: pairs allowed and never met\n";
    for (const auto& g : gaps) out << g.first << " " << g.second << "\n";
  }

 private:
  std::map<std::string, long> single_;
  std::map<std::pair<std::string, std::string>, long> pairs_;
};

// ---- Tallies ---------------------------------------------------------------------

struct Tally {
  std::map<std::string, int> counts;  // checks, optimal, unsat, unknown, and findings
};

class Run {
 public:
  Run(double timeout, double grace, int jobs, std::string out, bool print, bool quiet)
      : timeout_(timeout),
        grace_(grace),
        jobs_(jobs),
        out_(std::move(out)),
        print_(print),
        quiet_(quiet) {}

  void problem(uint64_t seed, uint64_t index, const std::string& sort) {
    const Problem p = make_problem(seed, index, sort);
    if (print_) {
      std::printf("; problem %llu of seed %llu\n%s", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(seed), problem_text(p).c_str());
      for (const Objective& o : p.objectives) {
        std::printf("; %s%s %s\n", o.maximize ? "maximize" : "minimize",
                    o.is_signed ? " signed" : "", o.term.c_str());
      }
    }
    const std::vector<Config> configs = configs_of(p);
    for (const Config& c : configs) features_.add(problem_features(p, c));
    const std::vector<std::vector<CheckResult>> all =
        run_configs(p, configs, timeout_, grace_, jobs_);
    for (size_t ci = 0; ci < configs.size(); ++ci) {
      Tally& t = tallies_[p.sort + " " + configs[ci].name()];
      const std::vector<CheckResult>& rs = all[ci];
      for (size_t k = 0; k < rs.size(); ++k) {
        const CheckResult& cr = rs[k];
        ++t.counts["checks"];
        if (cr.answer == "sat" && cr.optima.size() == p.objectives.size()) ++t.counts["optimal"];
        if (cr.answer == "unsat") ++t.counts["unsat"];
        if (cr.answer == "unknown") {
          ++t.counts["unknown"];
          ++reasons_[cr.reason.substr(0, 60)];
          // Only the stop request and the limits the README states may
          // leave a check undecided.
          if (cr.reason != kStopped && !is_limit(cr.reason)) note(t, "unknown-error", p, configs[ci], k, cr.reason);
        }
        for (const auto& [kind, detail] : cr.findings) note(t, kind, p, configs[ci], k, detail);
        // The same assumption answered earlier: the same answer and optima.
        const size_t j = first_same(k);
        if (j != k && j < rs.size() && decided(rs[j]) && decided(cr) &&
            !same(p, rs[j], cr, p.objectives.size())) {
          note(t, "repeat-differs", p, configs[ci], k, describe(rs[j]) + " then " + describe(cr));
        }
      }
    }
    compare_engines(p, configs, all);
  }

  int summary(const std::vector<std::string>& sorts, const std::string& features_path) const {
    std::vector<std::pair<std::string, std::string>> gaps;
    const FeatureTable::Summary fs = features_.summary(sorts, &gaps);
    std::printf("features %zu pairs allowed %zu met %zu gaps %zu\n", fs.features, fs.allowed, fs.met, gaps.size());
    for (size_t i = 0; i < gaps.size() && i < 20; ++i)
      std::printf("  gap %s %s\n", gaps[i].first.c_str(), gaps[i].second.c_str());
    if (!features_path.empty()) features_.write(features_path, gaps);
    std::printf("%-16s %7s %7s %6s %7s  findings\n", "configuration", "checks", "optimal",
                "unsat", "unknown");
    bool any = false;
    for (const auto& entry : tallies_) {
      const std::string& name = entry.first;
      const Tally& t = entry.second;
      auto get = [&t](const char* k) {
        auto it = t.counts.find(k);
        return it == t.counts.end() ? 0 : it->second;
      };
      std::string f;
      for (const auto& [k, n] : t.counts) {
        if (k == "checks" || k == "optimal" || k == "unsat" || k == "unknown") continue;
        f += " " + k + "=" + std::to_string(n);
        any = true;
      }
      std::printf("%-16s %7d %7d %6d %7d %s\n", name.c_str(), get("checks"), get("optimal"),
                  get("unsat"), get("unknown"), f.empty() ? " none" : f.c_str());
    }
    if (!reasons_.empty()) {
      std::printf("unknown answers by reason:\n");
      for (const auto& [why, n] : reasons_) std::printf("  %5d  %s\n", n, why.c_str());
    }
    return any ? 1 : 0;
  }

 private:
  static bool decided(const CheckResult& r) { return r.answer == "sat" || r.answer == "unsat"; }

  static std::string describe(const CheckResult& r) {
    std::string s = r.answer;
    for (const std::string& o : r.optima) s += " " + o;
    return s;
  }

  static bool same(const Problem& p, const CheckResult& a, const CheckResult& b, size_t n) {
    if (a.answer != b.answer) return false;
    if (a.answer != "sat") return true;
    if (a.optima.size() < n || b.optima.size() < n) return true;  // not optimal: counted apart
    for (size_t i = 0; i < n; ++i)
      if (canonical(p, a.optima[i]) != canonical(p, b.optima[i])) return false;
    return true;
  }

  // Engines of one priority agree; a lexicographic first optimum is the box
  // one.
  void compare_engines(const Problem& p, const std::vector<Config>& configs,
                       const std::vector<std::vector<CheckResult>>& all) {
    for (size_t k = 0; k < kChecks.size(); ++k) {
      for (size_t a = 0; a < configs.size(); ++a) {
        for (size_t b = a + 1; b < configs.size(); ++b) {
          if (k >= all[a].size() || k >= all[b].size()) continue;
          const CheckResult& ra = all[a][k];
          const CheckResult& rb = all[b][k];
          if (!decided(ra) || !decided(rb)) continue;
          const bool same_priority = configs[a].priority == configs[b].priority;
          const bool box_and_lex = (configs[a].priority == "box") != (configs[b].priority == "box");
          if (!same_priority && !box_and_lex) continue;
          const size_t n = same_priority ? p.objectives.size() : 1;
          if (same(p, ra, rb, n)) continue;
          Tally& t = tallies_[p.sort + " " + configs[b].name()];
          note(t, "engines-differ", p, configs[b], k,
               configs[a].name() + ": " + describe(ra) + ", " + configs[b].name() + ": " +
                   describe(rb));
        }
      }
    }
  }

  void note(Tally& t, const std::string& kind, const Problem& p, const Config& c, size_t k,
            const std::string& detail) {
    ++t.counts[kind];
    const std::string key = kind + "-" + p.sort;
    if (!quiet_ && shown_[key]++ < 3) {
      std::printf("%s %s check %zu (%s): %s\n", kind.c_str(), c.name().c_str(), k,
                  kChecks[k].empty() ? "plain" : kChecks[k].c_str(), detail.c_str());
      std::printf("%s", problem_text(p).c_str());
      for (const Objective& o : p.objectives) {
        std::printf("; %s%s %s\n", o.maximize ? "maximize" : "minimize",
                    o.is_signed ? " signed" : "", o.term.c_str());
      }
    }
    if (!out_.empty() && saved_[key]++ < 5) {
      const std::string path = out_ + "/" + key + "-" + std::to_string(saved_[key]) + ".smt2";
      std::ofstream f(path);
      f << "; " << kind << ": " << c.name() << " check " << k << " ("
        << (kChecks[k].empty() ? "plain" : kChecks[k]) << "): " << detail << "\n"
        << problem_text(p);
      for (const Objective& o : p.objectives) {
        f << "; " << (o.maximize ? "maximize" : "minimize") << (o.is_signed ? " signed " : " ")
          << o.term << "\n";
      }
    }
  }

  double timeout_;
  double grace_;
  int jobs_;
  std::string out_;
  bool print_;
  bool quiet_;
  std::map<std::string, Tally> tallies_;
  std::map<std::string, int> reasons_;
  std::map<std::string, int> shown_;
  std::map<std::string, int> saved_;
  FeatureTable features_;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  uint64_t count = 20;
  double timeout = 10;
  double grace = 5;
  int jobs = 1;
  std::string sorts = "fp,bv";
  std::string out;
  std::string features;
  bool print = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") {
      seed = std::strtoull(next().c_str(), nullptr, 10);
    } else if (a == "--count") {
      count = std::strtoull(next().c_str(), nullptr, 10);
    } else if (a == "--timeout") {
      timeout = std::atof(next().c_str());
    } else if (a == "--grace") {
      grace = std::atof(next().c_str());
    } else if (a == "--jobs") {
      jobs = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--sorts") {
      sorts = next();
    } else if (a == "--out") {
      out = next();
    } else if (a == "--print") {
      print = true;
    } else if (a == "--features") {
      features = next();
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::vector<std::string> chosen;
  for (size_t at = 0; at <= sorts.size();) {
    const size_t comma = std::min(sorts.find(',', at), sorts.size());
    chosen.push_back(sorts.substr(at, comma - at));
    at = comma + 1;
  }
  if (chosen == std::vector<std::string>{"all"}) chosen = kSorts;
  for (const std::string& c : chosen)
    if (std::find(kSorts.begin(), kSorts.end(), c) == kSorts.end()) {
      std::fprintf(stderr, "unknown sort %s\n", c.c_str());
      return 2;
    }
  Run run(timeout, grace, jobs, out, print, quiet);
  for (uint64_t i = 0; i < count; ++i) {
    for (const std::string& sort : kSorts)
      if (std::find(chosen.begin(), chosen.end(), sort) != chosen.end()) run.problem(seed, i, sort);
  }
  return run.summary(chosen, features);
}
