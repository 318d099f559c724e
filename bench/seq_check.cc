// Drives random sequences of the solver's stateful calls through
// lintova.h and optilintova.h and checks every answer with oracles that need
// no peer:
//
//   seq_check [--seed S] [--count N] [--theories uf,lia,...] [--modes plain,...]
//             [--secondary none,shared,copy] [--default-options] [--skip-ops K,...]
//             [--skip-options NAME=VALUE,...]
//             [--timeout SEC] [--peer CMD]
//             [--grace SEC] [--out DIR] [--min-seconds SEC] [--quiet] [--print]
//   seq_check --replay FILE.seq [--timeout SEC] [--c-trace FILE.c] [--minimise]
//   seq_check --list
//
// A sequence is generated from its seed alone: a theory, one of the option
// sets the theory offers, a mode (plain checks, unsat cores, interpolants or
// objectives), a second environment (none, one sharing the first one's
// terms, or one of its own that gets its terms by zelk_make_copy_from) and
// some tens of operations on the two: assert (with an interpolation group),
// push, pop, check, check under assumptions (literals: Boolean constants,
// atoms and their negations), zelk_gc_env, a new query of
// a model kept from an earlier check, objectives and soft formulas, and
// requests of the certificates of the last answer ("certs": unsat core,
// with the caller's extractor or without, unsat assumptions, interpolant,
// in the order given). A check is often repeated with nothing changed.
// Objective sequences choose a priority (box, lex, par) with its engine,
// the engine of the objectives' sort, soft-formula engines and sometimes
// unsat cores. Terms are SMT-LIB texts read by zelk_from_string, so a
// sequence replays exactly from its text. The mode "softitp" (asked by
// --modes only) makes objective sequences with interpolation on and soft
// groups whose names the assertions read, with the environment's model
// ("model") asked among the certificates; such a sequence is written as an
// objective one, and an assertion that reads a group's name is decided
// with the group's definition everywhere. Some theories are drawn only when
// --theories names them, so that the other seeds keep their sequences:
// boolarg (functions and arrays over truth values), fpz (floating-point
// objectives whose optimum both zeros reach) and ray (Int objectives growing
// together along rays left open, mostly walked as Pareto fronts).
//
// After each check:
// - the answer is compared with the answer of a fresh environment (same
//   theory options) given the active assertions and assumptions;
// - a check repeated with nothing changed in between gives the same answer
//   and the same optima (an unknown is no answer: only sat against unsat
//   disagrees);
// - sat: every active assertion and assumption evaluates to true under
//   zelk_model_eval and zelk_get_model_value; the model iterator's values
//   are those zelk_model_eval gives, and the environment's iterator walks
//   the same pairs; a model kept from an earlier check still satisfies its
//   assertions later ("old-model"); the assertions with every iterator
//   pair asserted as an equality are sat in a fresh environment;
// - objectives: each optimum's model holds; in a fresh environment a value
//   better than the optimum is unsat and the optimum itself sat (lex: with
//   the earlier objectives at their optima; par: no point dominates the
//   one found, and a point's one infinite coordinate goes past any bound
//   with the others at their values; floating-point values compared with
//   -0 below +0); the same problem in a fresh environment with another
//   engine of the sequence's choices (or its own) ends at the same optima,
//   and an incremental Pareto walk at the same front as the other engine
//   and the callback mode;
// - with --peer (z3 or cvc5 with their options, never needed), the peer's
//   answer on the same assertions and assumptions as one SMT-LIB script,
//   where the options give the script the same meaning;
// - every call that decides is armed with a termination test that asks to
//   stop at the timeout; a call that returns more than the grace after that
//   is a finding ("past-stop"), and one that never returns is saved by a
//   watchdog before the process ends.
//
// The model asked after a satisfiable answer, with nothing but assertions,
// pushes, soft formulas and objectives since, is still the answer's and
// satisfies what it decided (the groups' definitions included); after a
// collection it says that its terms were collected.
//
// Each certificate is checked against the last answer of its environment,
// whatever came after it (assertions, push and pop, zelk_gc_env): after an
// unsatisfiable answer the core's formulas are active assertions of that
// answer and unsat in a fresh environment together with its unsat
// assumptions; the unsat assumptions are assumptions of that answer and
// unsat with its assertions; an interpolant of group 0 against group 1 has
// A and not I unsat, I and B unsat and only symbols common to A and B, the
// unsat assumptions counted in B. A core may also hold a soft group's
// definitions of its name when one of the core's assertions reads it. After a satisfiable or unknown answer, or
// before any, the core and the interpolant are refused with the messages
// the header gives and the unsat assumptions are the empty array; after a
// collection or a pop below the answer's level a refusal with the header's
// message is right too. A certificate that fails against the last answer
// but is one handed out for an earlier answer is a "stale-certificate".
//
// Every finding is counted by kind; the first sequence of each kind and
// theory is cut down (operations removed while the same kind still shows)
// and saved as a replayable .seq file and a C program that makes the same
// calls (DIR/<kind>-<theory>-seed<S>.seq/.c). A sequence that kills the
// process is saved as DIR/crash-seed<S>.seq (--replay --minimise cuts it
// down in child processes; bench/seq_check.py does so and runs on). The
// summary prints the counts of each kind of check, of each kind of finding
// and the reasons of unknown answers and refusals; the exit status is 1 when
// anything was found.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "check_support.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench_check::Rng;

std::string int_text(int v) { return v < 0 ? "(- " + std::to_string(-v) + ")" : std::to_string(v); }
std::string real_text(int v) {
  return v < 0 ? "(- " + std::to_string(-v) + ".0)" : std::to_string(v) + ".0";
}

// ---- Theories: declarations, option sets and term generators. -------------

struct Decl {
  std::string name;
  std::vector<std::string> args;
  std::string result;
};

using Options = std::vector<std::pair<std::string, std::string>>;

enum class ObjSort { kNone, kInt, kReal, kBv, kFp };

struct Theory {
  std::string name;
  std::vector<Decl> decls;
  std::vector<Options> option_sets;  // the first is the defaults
  std::function<std::string(Rng&)> atom;
  ObjSort objectives = ObjSort::kNone;
  std::function<std::string(Rng&)> objective_term;
  std::vector<std::string> bounds;  // level-0 assertions that keep objectives finite
  Options itp_options;             // what proofs (interpolants, cores from proofs) need on top
  std::vector<std::string> priorities;  // objective priorities drawn from (empty: by the sort)
  // Drawn only when named (--theories): the seeds of the default list keep
  // the sequences they made before the theory came.
  bool named_only = false;
};

std::vector<Decl> consts(const std::string& prefix, int n, const std::string& sort) {
  std::vector<Decl> out;
  for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), {}, sort});
  return out;
}

void append(std::vector<Decl>& to, const std::vector<Decl>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::string var(Rng& r, const char* prefix, int n) {
  return std::string(prefix) + std::to_string(r.below(n));
}

std::string lin_int(Rng& r, const char* prefix, int n) {
  const int k = r.range(1, 3);
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    int c = r.range(-4, 4);
    if (c == 0) c = 1;
    std::string t = var(r, prefix, n);
    if (k > 1) s += ' ';
    s += c == 1 ? t : "(* " + int_text(c) + " " + t + ")";
  }
  if (k > 1) s += ")";
  return s;
}

std::string lin_real(Rng& r, const char* prefix, int n) {
  const int k = r.range(1, 3);
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    int c = r.range(-4, 4);
    if (c == 0) c = 1;
    std::string t = var(r, prefix, n);
    std::string cs = r.chance(20) ? "(/ " + std::to_string(c < 0 ? -c : c) + " 3)" : real_text(c < 0 ? -c : c);
    if (c < 0) cs = "(- " + cs + ")";
    if (k > 1) s += ' ';
    s += c == 1 ? t : "(* " + cs + " " + t + ")";
  }
  if (k > 1) s += ")";
  return s;
}

// A generator makes one draw per statement: the order in which a compiler
// evaluates the operands of one expression (or the arguments of one call) is
// unspecified, and a seed would mean another sequence with another compiler.
// Where an expression has several draws they are made last operand first,
// the order in which the seeds' sequences were first made.

std::string cmp(Rng& r, const std::string& a, const std::string& b) {
  static const char* ops[] = {"<=", "<", ">=", ">", "="};
  return "(" + std::string(ops[r.below(5)]) + " " + a + " " + b + ")";
}

std::string uf_term(Rng& r, int depth) {
  if (depth <= 0 || r.chance(40)) return var(r, "u", 4);
  if (r.chance(60)) return "(f " + uf_term(r, depth - 1) + ")";
  const std::string b = uf_term(r, depth - 1);
  const std::string a = uf_term(r, depth - 1);
  return "(g " + a + " " + b + ")";
}

// Arrays: int terms, array terms, nested array terms; `fun` adds
// G : Int -> (Array Int Int) and F : (Array Int Int) -> Int, `nested` the
// arrays of arrays m0, m1.
struct ArrGen {
  bool fun, nested;
  std::string idx(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 4) return var(r, "i", 4);
    if (k < 6) return std::to_string(r.range(0, 3));
    if (fun && k == 9) return "(F " + arr(r, d - 1) + ")";
    const std::string i = idx(r, d - 1);
    return "(select " + arr(r, d - 1) + " " + i + ")";
  }
  std::string arr(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 4) return var(r, "a", 3);
    if (fun && k == 4) return "(G " + idx(r, d - 1) + ")";
    if (nested && k == 5) {
      const std::string i = idx(r, d - 1);
      return "(select " + mat(r, d - 1) + " " + i + ")";
    }
    const std::string v = idx(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + arr(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string mat(Rng& r, int d) {
    if (d <= 0 || r.chance(60)) return var(r, "m", 2);
    const std::string v = arr(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + mat(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    int k = r.below(10);
    std::string a, b;
    if (k < 3) {
      b = arr(r, 2);
      a = arr(r, 2);
      return "(= " + a + " " + b + ")";
    }
    if (nested && k == 3) {
      b = mat(r, 2);
      a = mat(r, 2);
      return "(= " + a + " " + b + ")";
    }
    if (k < 8) {
      b = idx(r, 2);
      a = idx(r, 2);
      return (k < 6 ? "(= " : "(<= ") + a + " " + b + ")";
    }
    const std::string c = idx(r, 1);
    b = idx(r, 1);
    a = idx(r, 1);
    return "(distinct " + a + " " + b + " " + c + ")";
  }
};

std::string bv_term(Rng& r, int d);

// Arrays from bytes to bytes.
struct ArrBvGen {
  std::string idx(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 5) return var(r, "v", 4);
    if (k < 7) return bv_term(r, 1);
    const std::string i = idx(r, d - 1);
    return "(select " + arr(r, d - 1) + " " + i + ")";
  }
  std::string arr(Rng& r, int d) {
    if (d <= 0 || r.chance(45)) return var(r, "a", 3);
    const std::string v = idx(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + arr(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    int k = r.below(10);
    std::string a, b;
    if (k < 3) {
      b = arr(r, 2);
      a = arr(r, 2);
      return "(= " + a + " " + b + ")";
    }
    b = idx(r, 2);
    a = idx(r, 2);
    return (k < 6 ? "(= " : "(bvule ") + a + " " + b + ")";
  }
};

std::string bv_const(Rng& r) {
  static const char* hex = "0123456789abcdef";
  std::string s = "#x";
  s += hex[r.below(16)];
  s += hex[r.below(16)];
  return s;
}

std::string bv_term(Rng& r, int d) {
  if (d <= 0 || r.chance(35)) return r.chance(75) ? var(r, "v", 4) : bv_const(r);
  static const char* bin[] = {"bvadd", "bvsub", "bvmul", "bvand", "bvor", "bvxor", "bvshl",
                              "bvlshr", "bvashr", "bvudiv", "bvurem", "bvsdiv", "bvsrem"};
  int k = r.below(16);
  if (k == 13) return "(bvnot " + bv_term(r, d - 1) + ")";
  if (k == 14) return "(bvneg " + bv_term(r, d - 1) + ")";
  const std::string b = bv_term(r, d - 1);
  const std::string a = bv_term(r, d - 1);
  if (k < 13) return "(" + std::string(bin[k]) + " " + a + " " + b + ")";
  return "(concat ((_ extract 3 0) " + a + ") ((_ extract 7 4) " + b + "))";
}

std::string bv_atom(Rng& r) {
  static const char* ops[] = {"=", "bvult", "bvule", "bvslt", "bvsle"};
  const std::string b = bv_term(r, 2);
  const std::string a = bv_term(r, 2);
  return "(" + std::string(ops[r.below(5)]) + " " + a + " " + b + ")";
}

std::string rm_term(Rng& r) {
  static const std::vector<std::string> rms = {"rm0", "rm0", "RNE", "RTZ", "RTP", "RTN"};
  return r.pick(rms);
}

// A literal (fp sign exponent significand) of random bits: `eb` exponent
// bits and `sb` stored significand bits.
std::string fp_literal(Rng& r, int eb, int sb) {
  static const char* bits[] = {"0", "1"};
  std::string s = "(fp #b" + std::string(bits[r.below(2)]) + " #b";
  for (int i = 0; i < eb; ++i) s += bits[r.below(2)];
  s += " #b";
  for (int i = 0; i < sb; ++i) s += bits[r.below(2)];
  return s + ")";
}

std::string fp_const(Rng& r) { return fp_literal(r, 3, 4); }

std::string fp_term(Rng& r, int d) {
  if (d <= 0 || r.chance(35)) {
    int k = r.below(10);
    if (k < 7) return var(r, "f", 3);
    if (k < 9) return fp_const(r);
    const std::string q = real_text(r.range(-9, 9));
    return "((_ to_fp 3 5) " + rm_term(r) + " " + q + ")";
  }
  static const char* rbin[] = {"fp.add", "fp.sub", "fp.mul", "fp.div"};
  int k = r.below(10);
  if (k == 8) return "(fp.abs " + fp_term(r, d - 1) + ")";
  if (k == 9) return "(fp.neg " + fp_term(r, d - 1) + ")";
  const std::string b = fp_term(r, d - 1);
  if (k == 4 || k == 5) {
    const std::string op = k == 4 ? "(fp.sqrt " : "(fp.roundToIntegral ";
    return op + rm_term(r) + " " + b + ")";
  }
  const std::string a = fp_term(r, d - 1);
  if (k < 4) return "(" + std::string(rbin[k]) + " " + rm_term(r) + " " + a + " " + b + ")";
  return (k == 6 ? "(fp.min " : "(fp.max ") + a + " " + b + ")";
}

std::string fp_atom(Rng& r) {
  static const char* cls[] = {"fp.isNormal", "fp.isSubnormal", "fp.isZero", "fp.isInfinite",
                              "fp.isNaN", "fp.isNegative", "fp.isPositive"};
  static const char* rel[] = {"fp.eq", "fp.lt", "fp.leq", "fp.gt", "="};
  int k = r.below(10);
  if (k >= 9) return "(= rm0 " + rm_term(r) + ")";
  const std::string b = fp_term(r, 2);
  if (k < 3) return "(" + std::string(cls[r.below(7)]) + " " + b + ")";
  const std::string a = fp_term(r, 2);
  return "(" + std::string(rel[r.below(5)]) + " " + a + " " + b + ")";
}

// Objectives that end at zero or along open rays.
//
// "fpz": floating-point objectives whose optimum is often a zero that both
// signs reach (sums and products of zeros, bounds at -0 and +0), so that
// every engine and repeated check must end at the same zero: -0 when
// minimising and +0 when maximising.
std::string zero_literal(Rng& r) { return r.chance(50) ? "(_ +zero 3 5)" : "(_ -zero 3 5)"; }

std::string zero_term(Rng& r) {
  const int k = r.below(10);
  if (k < 3) return var(r, "f", 3);
  if (k < 4) return zero_literal(r);
  if (k < 8) {
    static const char* ops[] = {"fp.add", "fp.sub", "fp.mul", "fp.mul"};
    const std::string b = r.chance(30) ? zero_literal(r) : var(r, "f", 3);
    const std::string a = var(r, "f", 3);
    return "(" + std::string(ops[r.below(4)]) + " " + rm_term(r) + " " + a + " " + b + ")";
  }
  const std::string b = var(r, "f", 3);
  const std::string a = var(r, "f", 3);
  return k < 9 ? "(fp.max " + a + " " + b + ")" : "(fp.neg " + a + ")";
}

std::string zero_atom(Rng& r) {
  const int k = r.below(10);
  if (k < 2) return fp_atom(r);
  if (k < 5) return "(fp.isZero " + zero_term(r) + ")";
  if (k < 6) return std::string(r.chance(50) ? "(fp.isNegative " : "(fp.isPositive ") + zero_term(r) + ")";
  const std::string z = zero_literal(r);
  const std::string a = zero_term(r);
  if (k < 8) return r.chance(50) ? "(fp.leq " + a + " " + z + ")" : "(fp.leq " + z + " " + a + ")";
  if (k < 9) return "(fp.eq " + a + " " + zero_term(r) + ")";
  return "(= " + a + " " + z + ")";
}

// "ray": Int objectives that grow together along rays the constraints leave
// open (x and x + 1, sums with non-negative coefficients over constants
// bounded on one side only), walked as Pareto fronts more often than not
// (boxed otherwise: the unified lexicographic engine goes on past an
// unbounded optimum until the stop request).
std::string ray_term(Rng& r) {
  const int k = r.below(10);
  // Mostly x0 and its shifts, either way up: two objectives then often
  // share the ray x0 grows along, whichever their directions.
  if (k < 7) {
    const std::string shifted = "(+ x0 " + int_text(r.range(-3, 3)) + ")";
    const std::string t = k < 2 ? "x0" : shifted;
    return r.chance(50) ? t : "(- " + t + ")";
  }
  const std::string y = var(r, "x", 4);
  const std::string x = var(r, "x", 4);
  if (k < 8) return "(+ " + x + " " + y + ")";
  return "(+ (* " + std::to_string(r.range(1, 3)) + " " + x + ") (* " + std::to_string(r.range(0, 2)) + " " + y +
         "))";
}

std::string ray_atom(Rng& r) {
  const int k = r.below(10);
  const std::string x = var(r, "x", 4);
  const std::string y = var(r, "x", 4);
  // Differences and lower bounds leave the rays open; a cap on x1 to x3
  // now and then closes one of theirs and makes a front.
  if (k < 4) return "(<= (+ " + x + " " + int_text(r.range(-4, 4)) + ") " + y + ")";
  if (k < 7) return "(<= " + int_text(r.range(-6, 6)) + " " + ray_term(r) + ")";
  if (k < 8) return "(<= (+ x" + std::to_string(r.range(1, 3)) + " " + y + ") " + int_text(r.range(0, 12)) + ")";
  if (k < 9) return "(= (mod " + x + " 2) " + std::to_string(r.below(2)) + ")";
  return "(not (= " + x + " " + y + "))";
}

void add_zero_and_ray_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "fpz";
    t.decls = bools;
    append(t.decls, consts("f", 3, "(_ FloatingPoint 3 5)"));
    t.decls.push_back({"rm0", {}, "RoundingMode"});
    const std::pair<std::string, std::string> lazy[] = {{"theory.fp.mode", "0"},
                                                         {"theory.fp.bv_combination_enabled", "false"}};
    t.option_sets = {{}, {lazy[0], lazy[1]}};
    for (const char* z : {"1", "2", "3", "4"}) t.option_sets.push_back({{"theory.fp.minmax_zero_mode", z}});
    t.atom = zero_atom;
    t.objectives = ObjSort::kFp;
    t.objective_term = zero_term;
    t.bounds = {"(fp.leq (_ -zero 3 5) f0)", "(fp.leq f1 (_ +zero 3 5))",
                "(fp.leq (fp.abs f2) ((_ to_fp 3 5) RNE 2.0))"};
    t.itp_options = {lazy[0], lazy[1]};
    t.named_only = true;
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "ray";
    t.decls = bools;
    append(t.decls, consts("x", 4, "Int"));
    t.option_sets = {{}, {{"theory.la.dl_enabled", "true"}}};
    t.atom = ray_atom;
    t.objectives = ObjSort::kInt;
    t.objective_term = ray_term;
    for (int i = 0; i < 4; ++i) t.bounds.push_back("(<= 0 x" + std::to_string(i) + ")");
    t.priorities = {"par", "par", "par", "box"};
    t.named_only = true;
    ts.push_back(t);
  }
}

// Finite sorts under declared functions and arrays: RoundingMode (five
// values) and a floating-point format of 2 exponent and 2 significand bits
// (27 values, one NaN), where the applications may outnumber the values
// and a distinct over them can hold only if the sort is read as larger.
const char* const kSmallFloat = "(_ FloatingPoint 2 3)";

std::string fin_rm(Rng& r) {
  static const std::vector<std::string> named = {"RNE", "RTZ", "RTP", "RTN"};
  const int k = r.below(10);
  if (k < 6) return var(r, "r", 6);
  if (k < 9) return r.pick(named);
  return "(q " + (r.chance(50) ? var(r, "x", 3) : std::to_string(r.range(0, 3))) + ")";
}

std::string fin_float(Rng& r, int d) {
  if (d <= 0 || r.chance(50)) {
    if (r.chance(75)) return var(r, "f", 6);
    return fp_literal(r, 2, 2);
  }
  const int k = r.below(6);
  if (k == 0) return "(fp.neg " + fin_float(r, d - 1) + ")";
  if (k == 1) return "(fp.abs " + fin_float(r, d - 1) + ")";
  if (k == 2) return "(c " + fin_float(r, d - 1) + ")";
  const std::string a = fin_float(r, d - 1);
  if (k == 3) return "(fp.roundToIntegral " + fin_rm(r) + " " + a + ")";
  const std::string b = fin_float(r, d - 1);
  return std::string(k == 4 ? "(fp.add " : "(fp.mul ") + fin_rm(r) + " " + a + " " + b + ")";
}

// A distinct over n terms that `arg` draws.
std::string fin_distinct(Rng& r, int n, const std::function<std::string(Rng&)>& arg) {
  std::string s = "(distinct";
  for (int i = 0; i < n; ++i) {
    s += ' ';
    s += arg(r);
  }
  return s + ")";
}

// How many applications a distinct over the float format takes: mostly a
// few, sometimes more than the format's 27 values.
int fin_float_count(Rng& r) { return r.chance(8) ? r.range(28, 30) : r.range(2, 6); }

std::string fin_atom(Rng& r) {
  const int k = r.below(20);
  auto rm_app = [](const char* fn) {
    return [fn](Rng& g) { return "(" + std::string(fn) + " " + fin_rm(g) + ")"; };
  };
  auto float_app = [](const char* fn) {
    return [fn](Rng& g) { return "(" + std::string(fn) + " " + fin_float(g, 1) + ")"; };
  };
  switch (k) {
    case 0:
    case 1: {
      const std::string b = fin_rm(r);
      return "(= " + fin_rm(r) + " " + b + ")";
    }
    case 2:
    case 3:
    case 4: return fin_distinct(r, r.range(2, 7), rm_app("g"));
    case 5: return fin_distinct(r, r.range(2, 7), rm_app("k"));
    case 6:
      return fin_distinct(r, r.range(2, 7), [](Rng& g) {
        return "(q " + (g.chance(40) ? var(g, "x", 3) : std::to_string(g.range(0, 6))) + ")";
      });
    case 7: {
      const std::string x = r.chance(50) ? var(r, "x", 3) : int_text(r.range(-2, 4));
      const std::string op = r.chance(50) ? "(= (g " : "(<= (g ";
      return op + fin_rm(r) + ") " + x + ")";
    }
    case 8: {
      const std::string n = int_text(r.range(-2, 4));
      return "(= (select A " + fin_rm(r) + ") " + n + ")";
    }
    case 9: {
      if (r.chance(50)) return fin_distinct(r, r.range(2, 7), [](Rng& g) { return "(select A " + fin_rm(g) + ")"; });
      const std::string c = fin_rm(r);
      const std::string b = fin_rm(r);
      const std::string n = int_text(r.range(0, 3));
      return "(= (select (store A " + fin_rm(r) + " " + n + ") " + b + ") (select A " + c + "))";
    }
    case 10: return fin_distinct(r, r.range(2, 6), fin_rm);
    case 11:
    case 12: {
      static const char* rel[] = {"fp.lt", "fp.leq", "=", "fp.eq"};
      static const char* cls[] = {"fp.isNaN", "fp.isZero", "fp.isInfinite", "fp.isNegative"};
      const std::string b = fin_float(r, 1);
      if (r.chance(30)) return "(" + std::string(cls[r.below(4)]) + " " + b + ")";
      const std::string a = fin_float(r, 1);
      return "(" + std::string(rel[r.below(4)]) + " " + a + " " + b + ")";
    }
    case 13:
    case 14: return fin_distinct(r, fin_float_count(r), float_app("h"));
    case 15: {
      const std::string x = var(r, "x", 3);
      return "(= (h " + fin_float(r, 1) + ") " + x + ")";
    }
    case 16:
      return fin_distinct(r, fin_float_count(r), [](Rng& g) { return "(select B " + fin_float(g, 1) + ")"; });
    case 17: {
      const std::string n = int_text(r.range(-2, 4));
      return "(= (select B " + fin_float(r, 1) + ") " + n + ")";
    }
    case 18: return fin_distinct(r, fin_float_count(r), [](Rng& g) { return fin_float(g, 1); });
    default: {
      const std::string f = fin_float(r, 1);
      return "(= (select A " + fin_rm(r) + ") (h " + f + "))";
    }
  }
}

std::string nra_term(Rng& r) {
  const int k = r.range(1, 3);
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    std::string t;
    if (r.chance(50)) {
      const std::string b = var(r, "r", 3);
      t = "(* " + var(r, "r", 3) + " " + b + ")";
    } else {
      t = var(r, "r", 3);
    }
    if (r.chance(40)) t = "(* " + real_text(r.range(-3, 3) == 0 ? 2 : r.range(-3, 3)) + " " + t + ")";
    if (k > 1) s += ' ';
    s += t;
  }
  if (k > 1) s += ")";
  return s;
}

// Functions and arrays over truth values ("allow_bool_function_args"):
// f : Bool -> Int, g : Bool -> Bool, h : Bool Bool -> Int, arrays A from
// truth values to Int, B from truth values to truth values, c0 c1 from Int
// to truth values, M indexed by such arrays and N holding them. A truth
// argument is a Boolean constant, a negation, an application, a read, a
// comparison or an equality of arrays; arrays of truth values are written,
// made constant and compared.
struct BoolArgGen {
  std::string boolean(Rng& r, int d) {
    const int k = d <= 0 ? r.below(3) : r.below(11);
    switch (k) {
      case 0:
      case 1: return var(r, "b", 3);
      case 2: return "(not " + var(r, "b", 3) + ")";
      case 3: return "(g " + boolean(r, d - 1) + ")";
      case 4: return "(select " + bools(r, d - 1) + " " + boolean(r, d - 1) + ")";
      case 5: {
        const std::string i = integer(r, d - 1);
        return "(select " + truths(r, d - 1) + " " + i + ")";
      }
      case 6: {
        const std::string b = truths(r, d - 1);
        return "(= " + truths(r, d - 1) + " " + b + ")";
      }
      case 7: {
        const std::string b = integer(r, d - 1);
        return "(< " + integer(r, d - 1) + " " + b + ")";
      }
      case 8: {
        const std::string i = integer(r, d - 1);
        return "(select (select N " + boolean(r, d - 1) + ") " + i + ")";
      }
      default: return var(r, "b", 3);
    }
  }
  std::string integer(Rng& r, int d) {
    const int k = d <= 0 ? r.below(2) : r.below(8);
    switch (k) {
      case 0: return var(r, "x", 3);
      case 1: return int_text(r.range(-2, 3));
      case 2:
      case 3: return "(f " + boolean(r, d - 1) + ")";
      case 4: {
        const std::string b = boolean(r, d - 1);
        return "(h " + boolean(r, d - 1) + " " + b + ")";
      }
      case 5: return "(select A " + boolean(r, d - 1) + ")";
      default: return "(select M " + truths(r, d - 1) + ")";
    }
  }
  // (Array Int Bool)
  std::string truths(Rng& r, int d) {
    const int k = d <= 0 ? r.below(2) : r.below(7);
    switch (k) {
      case 0:
      case 1:
      case 2: return var(r, "c", 2);
      case 3: return "((as const (Array Int Bool)) " + boolean(r, d - 1) + ")";
      case 4: return "(select N " + boolean(r, d - 1) + ")";
      default: {
        const std::string v = boolean(r, d - 1);
        const std::string i = integer(r, d - 1);
        return "(store " + truths(r, d - 1) + " " + i + " " + v + ")";
      }
    }
  }
  // (Array Bool Bool)
  std::string bools(Rng& r, int d) {
    if (d <= 0 || r.chance(55)) return "B";
    const std::string v = boolean(r, d - 1);
    const std::string i = boolean(r, d - 1);
    return "(store " + bools(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    const int k = r.below(10);
    if (k < 4) {
      const std::string b = integer(r, 2);
      return (k < 3 ? "(= " : "(<= ") + integer(r, 2) + " " + b + ")";
    }
    if (k < 5) return "(g " + boolean(r, 2) + ")";
    if (k < 6) return "(select " + bools(r, 2) + " " + boolean(r, 2) + ")";
    if (k < 7) {
      const std::string i = integer(r, 1);
      return "(select " + truths(r, 2) + " " + i + ")";
    }
    if (k < 8) {
      const std::string b = truths(r, 2);
      return "(= " + truths(r, 2) + " " + b + ")";
    }
    if (k < 9) {
      const std::string b = bools(r, 2);
      return "(= " + bools(r, 2) + " " + b + ")";
    }
    const std::string c = integer(r, 1);
    const std::string b = integer(r, 1);
    return "(distinct " + integer(r, 1) + " " + b + " " + c + ")";
  }
};

void add_bool_argument_theories(std::vector<Theory>& ts) {
  Theory t;
  t.name = "boolarg";
  t.decls = consts("b", 3, "Bool");
  append(t.decls, consts("x", 3, "Int"));
  t.decls.push_back({"f", {"Bool"}, "Int"});
  t.decls.push_back({"g", {"Bool"}, "Bool"});
  t.decls.push_back({"h", {"Bool", "Bool"}, "Int"});
  t.decls.push_back({"A", {}, "(Array Bool Int)"});
  t.decls.push_back({"B", {}, "(Array Bool Bool)"});
  append(t.decls, consts("c", 2, "(Array Int Bool)"));
  t.decls.push_back({"M", {}, "(Array (Array Int Bool) Int)"});
  t.decls.push_back({"N", {}, "(Array Bool (Array Int Bool))"});
  const std::pair<std::string, std::string> allow{"allow_bool_function_args", "true"};
  t.option_sets = {{allow},
                   {allow, {"theory.arr.mode", "1"}},
                   {allow, {"theory.arr.mode", "2"}},
                   {allow, {"preprocessor.toplevel_propagation", "false"}}};
  BoolArgGen g;
  t.atom = [g](Rng& r) mutable { return g.atom(r); };
  t.named_only = true;
  ts.push_back(t);
}

std::vector<Theory> make_theories() {
  std::vector<Theory> ts;
  const std::vector<Decl> bools = consts("b", 3, "Bool");
  {
    Theory t;
    t.name = "uf";
    t.decls = bools;
    append(t.decls, consts("u", 4, "U"));
    t.decls.push_back({"f", {"U"}, "U"});
    t.decls.push_back({"g", {"U", "U"}, "U"});
    t.decls.push_back({"p", {"U"}, "Bool"});
    t.option_sets = {{}, {{"theory.euf.dyn_ack", "1"}}, {{"theory.euf.dyn_ack", "2"}}};
    t.atom = [](Rng& r) {
      int k = r.below(10);
      if (k < 9 && k >= 6) return "(p " + uf_term(r, 2) + ")";
      const int depth = k < 6 ? 2 : 1;
      const std::string c = k < 6 ? "" : uf_term(r, depth);
      const std::string b = uf_term(r, depth);
      const std::string a = uf_term(r, depth);
      if (k < 6) return "(= " + a + " " + b + ")";
      return "(distinct " + a + " " + b + " " + c + ")";
    };
    ts.push_back(t);
  }
  auto arith = [&](const std::string& name, bool integer, bool dl) {
    Theory t;
    t.name = name;
    t.decls = bools;
    const char* p = integer ? "x" : "r";
    append(t.decls, consts(p, 5, integer ? "Int" : "Real"));
    t.option_sets = {{}};
    if (dl) {
      t.option_sets.push_back({{"theory.la.dl_enabled", "true"}});
      t.option_sets.push_back({{"theory.la.dl_enabled", "true"}, {"theory.la.deduction_enabled", "true"}});
    } else {
      t.option_sets.push_back({{"theory.la.interpolation_mode", "1"}});
      t.option_sets.push_back({{"theory.la.interpolation_mode", "2"}});
      // The graph takes the difference constraints among the others.
      t.option_sets.push_back({{"theory.la.dl_enabled", "true"}});
      if (integer) {
        t.option_sets.push_back({{"theory.la.interpolation_laz_use_floor", "false"}});
      }
    }
    t.atom = [integer, dl, p](Rng& r) -> std::string {
      auto num = [&](int v) { return integer ? int_text(v) : real_text(v); };
      if (dl) {
        int k = r.below(10);
        std::string a = var(r, p, 5), b = var(r, p, 5);
        if (a == b) b = std::string(p) + std::to_string((a[1] - '0' + 1) % 5);
        if (k < 7) return cmp(r, "(- " + a + " " + b + ")", num(r.range(-6, 6)));
        return cmp(r, a, num(r.range(-6, 6)));
      }
      // Two constants compared alone: the search splits their equalities
      // into bounds of its own, and a later step may name one of those.
      if (r.chance(10)) {
        const std::string b = var(r, p, 5);
        const std::string a = var(r, p, 5);
        return r.chance(30) ? "(not (= " + a + " " + b + "))" : cmp(r, a, b);
      }
      if (integer && r.chance(10)) {
        int m = r.range(2, 4);
        const std::string rest = std::to_string(r.below(m));
        return "(= (mod " + lin_int(r, p, 5) + " " + std::to_string(m) + ") " + rest + ")";
      }
      std::string lhs = integer ? lin_int(r, p, 5) : lin_real(r, p, 5);
      return cmp(r, lhs, r.chance(25) ? (integer ? lin_int(r, p, 5) : lin_real(r, p, 5))
                                      : num(r.range(-10, 10)));
    };
    t.objectives = integer ? ObjSort::kInt : ObjSort::kReal;
    t.objective_term = [integer, p](Rng& r) { return integer ? lin_int(r, p, 5) : lin_real(r, p, 5); };
    for (int i = 0; i < 5; ++i) {
      std::string v = std::string(p) + std::to_string(i);
      t.bounds.push_back("(<= " + (integer ? int_text(-20) : real_text(-20)) + " " + v + ")");
      t.bounds.push_back("(<= " + v + " " + (integer ? int_text(20) : real_text(20)) + ")");
    }
    return t;
  };
  ts.push_back(arith("lia", true, false));
  ts.push_back(arith("lra", false, false));
  ts.push_back(arith("idl", true, true));
  ts.push_back(arith("rdl", false, true));
  {
    Theory t;
    t.name = "lira";
    t.decls = bools;
    append(t.decls, consts("x", 3, "Int"));
    append(t.decls, consts("r", 3, "Real"));
    t.option_sets = {{}, {{"theory.la.interpolation_mode", "2"}}};
    t.atom = [](Rng& r) -> std::string {
      int k = r.below(10);
      if (k < 5) {
        const int c = r.range(-8, 8);
        const std::string lhs = k < 3 ? lin_int(r, "x", 3) : lin_real(r, "r", 3);
        return cmp(r, lhs, k < 3 ? int_text(c) : real_text(c));
      }
      if (k < 6) {
        const std::string x = var(r, "x", 3);
        return "(= (to_int " + var(r, "r", 3) + ") " + x + ")";
      }
      const std::string c = real_text(r.range(-8, 8));
      const std::string real_part = lin_real(r, "r", 3);
      return cmp(r, "(+ (to_real " + lin_int(r, "x", 3) + ") " + real_part + ")", c);
    };
    ts.push_back(t);
  }
  auto arrays = [&](const std::string& name, bool fun, bool nested) {
    Theory t;
    t.name = name;
    t.decls = bools;
    append(t.decls, consts("i", 4, "Int"));
    append(t.decls, consts("a", 3, "(Array Int Int)"));
    if (fun) {
      t.decls.push_back({"G", {"Int"}, "(Array Int Int)"});
      t.decls.push_back({"F", {"(Array Int Int)"}, "Int"});
    }
    if (nested) append(t.decls, consts("m", 2, "(Array Int (Array Int Int))"));
    t.option_sets = {{}, {{"theory.arr.mode", "1"}}, {{"theory.arr.mode", "2"}}};
    ArrGen g{fun, nested};
    t.atom = [g](Rng& r) mutable { return g.atom(r); };
    return t;
  };
  ts.push_back(arrays("arr", false, false));
  ts.push_back(arrays("arrfun", true, false));
  ts.push_back(arrays("arrarr", false, true));
  {
    Theory t;
    t.name = "bv";
    t.decls = bools;
    append(t.decls, consts("v", 4, "(_ BitVec 8)"));
    t.option_sets = {{},
                     {{"theory.bv.eager", "false"}},
                     {{"theory.bv.bit_blast_mode", "1"}},
                     {{"theory.bv.bit_blast_mode", "2"}},
                     {{"theory.bv.div_by_zero_mode", "1"}},
                     {{"theory.bv.eager", "false"}, {"theory.bv.div_by_zero_mode", "1"}},
                     {{"theory.bv.eager", "false"}, {"theory.bv.interpolation_mode", "2"}},
                     {{"opt.theory.bv.engine", "obvwa"}},
                     {{"opt.theory.bv.engine", "omt"}}};
    t.atom = bv_atom;
    t.objectives = ObjSort::kBv;
    t.objective_term = [](Rng& r) { return bv_term(r, 1); };
    t.itp_options = {{"theory.bv.eager", "false"}};
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "arrbv";
    t.decls = bools;
    append(t.decls, consts("v", 4, "(_ BitVec 8)"));
    append(t.decls, consts("a", 3, "(Array (_ BitVec 8) (_ BitVec 8))"));
    t.option_sets = {{},
                     {{"theory.arr.mode", "1"}},
                     {{"theory.arr.mode", "2"}},
                     {{"theory.bv.eager", "false"}},
                     {{"theory.bv.eager", "false"}, {"theory.arr.mode", "1"}}};
    ArrBvGen g;
    t.atom = [g](Rng& r) mutable { return g.atom(r); };
    t.itp_options = {{"theory.bv.eager", "false"}};
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "fp";
    t.decls = bools;
    append(t.decls, consts("f", 3, "(_ FloatingPoint 3 5)"));
    t.decls.push_back({"rm0", {}, "RoundingMode"});
    t.option_sets = {{}};
    // The lazy solver works with the combination off only.
    const std::pair<std::string, std::string> lazy[] = {{"theory.fp.mode", "0"},
                                                         {"theory.fp.bv_combination_enabled", "false"}};
    t.option_sets.push_back({lazy[0], lazy[1]});
    t.option_sets.push_back({{"theory.fp.mode", "2"}});
    for (const char* z : {"1", "2", "3", "4"}) t.option_sets.push_back({{"theory.fp.minmax_zero_mode", z}});
    t.option_sets.push_back({lazy[0], lazy[1], {"theory.fp.minmax_zero_mode", "4"}});
    t.option_sets.push_back({{"theory.fp.mode", "2"}, {"theory.fp.acdcl_conflict_generalization", "3"}});
    t.option_sets.push_back({lazy[0], lazy[1], {"theory.fp.interpolation_mode", "3"}});
    t.atom = fp_atom;
    t.objectives = ObjSort::kFp;
    t.objective_term = [](Rng& r) { return fp_term(r, 1); };
    t.itp_options = {lazy[0], lazy[1]};
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "nra";
    t.decls = bools;
    append(t.decls, consts("r", 3, "Real"));
    t.option_sets = {{}, {{"theory.na.tangent_lemmas_enabled", "false"}}};
    t.atom = [](Rng& r) {
      const std::string c = real_text(r.range(-6, 6));
      return cmp(r, nra_term(r), c);
    };
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "fin";
    t.decls = bools;
    append(t.decls, consts("r", 6, "RoundingMode"));
    append(t.decls, consts("f", 6, kSmallFloat));
    append(t.decls, consts("x", 3, "Int"));
    t.decls.push_back({"g", {"RoundingMode"}, "Int"});
    t.decls.push_back({"k", {"RoundingMode"}, "U"});
    t.decls.push_back({"q", {"Int"}, "RoundingMode"});
    t.decls.push_back({"h", {kSmallFloat}, "Int"});
    t.decls.push_back({"c", {kSmallFloat}, kSmallFloat});
    t.decls.push_back({"A", {}, "(Array RoundingMode Int)"});
    t.decls.push_back({"B", {}, std::string("(Array ") + kSmallFloat + " Int)"});
    const std::pair<std::string, std::string> lazy[] = {{"theory.fp.mode", "0"},
                                                         {"theory.fp.bv_combination_enabled", "false"}};
    t.option_sets = {{},
                     {lazy[0], lazy[1]},
                     {{"theory.fp.mode", "2"}},
                     {{"theory.arr.mode", "1"}},
                     {{"theory.arr.mode", "2"}}};
    t.atom = fin_atom;
    t.itp_options = {lazy[0], lazy[1]};
    ts.push_back(t);
  }
  add_bool_argument_theories(ts);
  add_zero_and_ray_theories(ts, bools);
  return ts;
}

// A formula: a random Boolean combination of theory atoms and the Boolean
// constants b0..b2.
std::string formula(const Theory& t, Rng& r, int depth) {
  if (depth <= 0 || r.chance(45)) {
    if (r.chance(15)) return var(r, "b", 3);
    return t.atom(r);
  }
  int k = r.below(10);
  if (k < 3) return "(not " + formula(t, r, depth - 1) + ")";
  const std::string b = formula(t, r, depth - 1);
  const std::string a = formula(t, r, depth - 1);
  const char* op = k < 6 ? "(or " : k < 8 ? "(and " : k < 9 ? "(=> " : "(= ";
  return op + a + " " + b + ")";
}

// ---- Sequences. ------------------------------------------------------------

enum class Kind { kAssert, kPush, kPop, kCheck, kCheckAssuming, kGc, kOldModel, kObjective, kSoft, kCerts };

struct Op {
  Kind kind;
  int env = 0;
  int group = 0;                  // interpolation group of an assertion
  std::string text;               // formula, or objective term
  std::vector<std::string> args;  // assumptions; objective: direction; soft: weight and id;
                                  // certs: the certificates asked, in order
};

struct Seq {
  uint64_t seed = 0;
  std::string theory;
  std::string mode = "plain";       // plain, cores, itp, opt
  std::string secondary = "none";   // none, shared, copy
  Options options;
  std::vector<Op> ops;
};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kAssert: return "assert";
    case Kind::kPush: return "push";
    case Kind::kPop: return "pop";
    case Kind::kCheck: return "check";
    case Kind::kCheckAssuming: return "check-assuming";
    case Kind::kGc: return "gc";
    case Kind::kOldModel: return "old-model";
    case Kind::kObjective: return "objective";
    case Kind::kSoft: return "soft";
    case Kind::kCerts: return "certs";
  }
  return "?";
}

std::string option_value(const Options& o, const std::string& name) {
  for (const auto& kv : o)
    if (kv.first == name) return kv.second;
  return "";
}

void set_option(Options& o, const std::string& name, const std::string& value) {
  for (auto& kv : o)
    if (kv.first == name) {
      kv.second = value;
      return;
    }
  o.push_back({name, value});
}

// Whether the options let the theory's solvers make proofs (the eager
// bit-vector and floating-point solvers refuse to).
bool proofs_possible(const Theory& t, const Options& o) {
  for (const auto& kv : t.itp_options)
    if (option_value(o, kv.first) != kv.second) return false;
  return true;
}

// The engines an objective sequence may run with, each axis by the option
// that chooses it (the default first): the priority's own engine, the
// engine of the objectives' sort and, with soft formulas, the MaxSMT engine
// (maximum resolution only where proofs are possible) and the encoding of
// the soft sums. The floating-point engines take the solvers they support
// (the eager one alone for ofpbs, none of them the interval solver), the
// unified lexicographic engine reaches strict optima of Real objectives
// only at a stop request, and the external MaxSAT engine needs an engine of
// the caller's: these are left out.
using Axes = std::vector<std::pair<std::string, std::vector<std::string>>>;

Axes engine_axes(const std::string& priority, ObjSort sort, const Options& o, bool proofs) {
  Axes axes;
  if (priority == "lex")
    axes.push_back({"opt.lex.engine", sort == ObjSort::kReal ? std::vector<std::string>{"ite"}
                                                             : std::vector<std::string>{"ite", "uni"}});
  if (priority == "par") axes.push_back({"opt.par.engine", {"lex", "gia"}});
  if (sort == ObjSort::kBv) {
    axes.push_back({"opt.theory.bv.engine", {"obvbs", "obvwa", "omt"}});
  } else if (sort == ObjSort::kFp) {
    const std::string mode = option_value(o, "theory.fp.mode");
    if (mode.empty() || mode == "1") axes.push_back({"opt.theory.fp.engine", {"ofpbs", "ofpbls", "omt"}});
    else if (mode == "0") axes.push_back({"opt.theory.fp.engine", {"ofpbls", "omt"}});
  } else {
    axes.push_back({"opt.strategy", {"bin", "lin", "ada"}});
  }
  if (!option_value(o, "opt.maxsmt_engine").empty()) {
    axes.push_back({"opt.maxsmt_engine", proofs ? std::vector<std::string>{"omt", "maxres"}
                                                : std::vector<std::string>{"omt"}});
    axes.push_back({"opt.asoft.encoding", {"car", "seq", "la"}});
  }
  return axes;
}

struct GenChoice {
  std::vector<std::string> theories, modes, secondaries, skip_ops;
  std::vector<std::string> skip_options;  // "name=value": option sets holding one are left out
  bool default_options = false;
};

// Whether `text` reads as an atom or a negated one in an environment of the sequence's theory
// and options (defined with the runner, which declares the theory).
class AtomReader {
 public:
  AtomReader(const Theory& t, const Seq& s) : t_(t), s_(s) {}
  ~AtomReader();
  AtomReader(const AtomReader&) = delete;
  AtomReader& operator=(const AtomReader&) = delete;
  bool is_atom(const std::string& text);

 private:
  const Theory& t_;
  const Seq& s_;
  zelk_env env_{nullptr};
  bool made_ = false;
};

// Whether a theory takes part in the soft-certificate sequences: objectives
// over Int or Real, and proofs from every option set.
bool soft_itp_theory(const Theory& t) {
  return (t.objectives == ObjSort::kInt || t.objectives == ObjSort::kReal) && t.itp_options.empty();
}

// Soft-certificate sequences ("--modes softitp"; written as objective
// sequences with "interpolation" on, so that they replay as those): an
// optimising environment with interpolation groups, soft groups over every
// encoding and MaxSMT engine, objectives over the groups and the theory's
// terms, assertions that read the groups' names (of groups made at the
// first level, which no pop takes away), and the model and every
// certificate asked after each call that only records, after pops and
// after collections.
Seq soft_itp_sequence(const Theory& t, Seq s, Rng& r) {
  s.mode = "opt";
  s.secondary = "none";
  static const std::vector<std::string> priorities = {"box", "box", "lex", "lex", "par"};
  const std::string priority = r.pick(priorities);
  set_option(s.options, "opt.priority", priority);
  set_option(s.options, "interpolation", "true");
  static const std::vector<std::string> core_modes = {"0", "1", "2", "3"};
  const std::string cores = r.pick(core_modes);
  if (cores != "0") set_option(s.options, "unsat_core_generation", cores);
  set_option(s.options, "opt.maxsmt_engine", "omt");
  for (const auto& axis : engine_axes(priority, t.objectives, s.options, true))
    set_option(s.options, axis.first, r.pick(axis.second));
  const bool integer = t.objectives == ObjSort::kInt;
  const char* p = integer ? "x" : "r";
  AtomReader reader(t, s);
  for (const std::string& b : t.bounds) s.ops.push_back({Kind::kAssert, 0, 0, b, {}});
  // Groups made at the first level: assertions may read their names.
  std::vector<std::string> base;
  auto soft = [&](int level) {
    Op op{Kind::kSoft, 0, r.below(2), formula(t, r, 1), {}};
    op.args.push_back(std::to_string(r.range(1, 4)));
    op.args.push_back("s" + std::to_string(r.below(2)));
    if (level == 0 && std::find(base.begin(), base.end(), op.args[1]) == base.end()) base.push_back(op.args[1]);
    s.ops.push_back(op);
  };
  const int first = r.range(1, 3);
  for (int i = 0; i < first; ++i) soft(0);
  auto objective = [&]() {
    Op op{Kind::kObjective, 0, 0, "", {}};
    if (!base.empty() && r.chance(60)) {
      op.text = r.pick(base);
      op.args.push_back(r.chance(80) ? "minimize" : "maximize");
    } else {
      op.text = t.objective_term(r);
      op.args.push_back(r.chance(50) ? "minimize" : "maximize");
    }
    s.ops.push_back(op);
  };
  const int objectives = priority == "par" ? 2 : r.range(0, 2);
  for (int i = 0; i < objectives; ++i) objective();
  // An atom over a group's name.
  auto reading = [&]() -> std::string {
    const std::string g = r.pick(base);
    const int k = r.below(10);
    if (k < 5) return cmp(r, g, real_text(r.range(-2, 8)));
    if (k < 7 && base.size() == 2) return cmp(r, "(+ s0 s1)", real_text(r.range(0, 10)));
    const std::string v = var(r, p, 5);
    return integer ? "(< " + v + " (to_int " + g + "))" : cmp(r, v, g);
  };
  auto certs = [&](bool model) {
    Op c{Kind::kCerts, 0, 0, "", {}};
    if (cores != "0") c.args.push_back(cores == "2" || r.chance(25) ? "core-ext" : "core");
    c.args.push_back("ua");
    c.args.push_back("itp");
    if (model) c.args.push_back("model");
    for (size_t i = c.args.size(); i > 1; --i)
      std::swap(c.args[i - 1], c.args[static_cast<size_t>(r.below(static_cast<int>(i)))]);
    s.ops.push_back(c);
  };
  int level = 0;
  const int n = r.range(10, 30);
  for (int i = 0; i < n; ++i) {
    const int k = r.below(100);
    Op op{Kind::kAssert, 0, r.below(2), "", {}};
    if (k < 30) {
      op.text = !base.empty() && r.chance(35) ? reading() : formula(t, r, 2);
    } else if (k < 38) {
      soft(level);
      certs(true);
      continue;
    } else if (k < 46) {
      op.kind = Kind::kPush;
      ++level;
    } else if (k < 53) {
      if (level == 0) continue;
      op.kind = Kind::kPop;
      --level;
    } else if (k < 70) {
      op.kind = Kind::kCheck;
    } else if (k < 85) {
      op.kind = Kind::kCheckAssuming;
      const int m = r.range(1, 2);
      for (int j = 0; j < m; ++j) {
        // A bound on a group's name, a Boolean constant or a theory atom;
        // one the reader folds into something else (an equality into two
        // bounds, a constant) is no literal: a Boolean constant stands in.
        std::string a;
        if (!base.empty() && r.chance(30)) {
          static const char* bounds[] = {"<=", "<", ">=", ">"};
          a = "(" + std::string(bounds[r.below(4)]) + " " + r.pick(base) + " " + real_text(r.range(0, 6)) + ")";
        } else {
          a = r.chance(40) ? var(r, "b", 3) : t.atom(r);
          if (!reader.is_atom(a)) a = var(r, "b", 3);
        }
        op.args.push_back(r.chance(30) ? "(not " + a + ")" : a);
      }
    } else if (k < 91) {
      op.kind = Kind::kGc;
    } else {
      objective();
      certs(true);
      continue;
    }
    s.ops.push_back(op);
    // The model and the certificates after the step, often.
    if (r.chance(70)) certs(true);
  }
  s.ops.push_back({Kind::kCheck, 0, 0, "", {}});
  certs(true);
  return s;
}

Seq generate(const std::vector<Theory>& theories, const GenChoice& choice, uint64_t seed) {
  Rng r(seed);
  Seq s;
  s.seed = seed;
  const std::string tname = r.pick(choice.theories);
  const Theory* t = nullptr;
  for (const Theory& c : theories)
    if (c.name == tname) t = &c;
  s.theory = tname;
  std::vector<Options> sets;
  for (const Options& o : t->option_sets) {
    bool skip = false;
    for (const auto& kv : o)
      skip = skip || std::find(choice.skip_options.begin(), choice.skip_options.end(),
                               kv.first + "=" + kv.second) != choice.skip_options.end();
    if (!skip) sets.push_back(o);
  }
  s.options = choice.default_options ? t->option_sets[0] : r.pick(sets);
  std::vector<std::string> modes;
  for (const std::string& m : choice.modes)
    if ((m != "opt" || t->objectives != ObjSort::kNone) && (m != "softitp" || soft_itp_theory(*t)))
      modes.push_back(m);
  s.mode = modes.empty() ? "plain" : r.pick(modes);
  if (s.mode == "softitp") return soft_itp_sequence(*t, std::move(s), r);
  s.secondary = r.pick(choice.secondaries);
  bool proofs = false;
  if (s.mode == "cores") {
    static const std::vector<std::string> core_modes = {"1", "1", "2", "3"};
    s.options.push_back({"unsat_core_generation", r.pick(core_modes)});
    proofs = s.options.back().second == "1";
  } else if (s.mode == "itp") {
    s.options.push_back({"interpolation", "true"});
    proofs = true;
  }
  // Objective sequences: a priority, soft formulas in some (with their
  // engine and encoding), unsat cores in some, whose certificates follow
  // the optimisation's answers as any other; cores from proofs and maximum
  // resolution need solvers that make proofs.
  bool soft = false;
  std::string priority;
  if (s.mode == "opt") {
    // Pareto fronts of Int and Real objectives; the strict optima of Real
    // ones make walks that end only at a stop request, so they come less
    // often.
    static const std::vector<std::string> int_priorities = {"box", "box", "lex", "lex", "par"};
    static const std::vector<std::string> real_priorities = {"box", "box", "box", "lex", "lex", "lex", "par"};
    static const std::vector<std::string> priorities = {"box", "box", "lex"};
    priority = r.pick(!t->priorities.empty()              ? t->priorities
                      : t->objectives == ObjSort::kInt  ? int_priorities
                      : t->objectives == ObjSort::kReal ? real_priorities
                                                        : priorities);
    set_option(s.options, "opt.priority", priority);
    if (r.chance(40)) {
      static const std::vector<std::string> core_modes = {"1", "2", "3"};
      set_option(s.options, "unsat_core_generation", r.pick(core_modes));
      proofs = option_value(s.options, "unsat_core_generation") == "1";
    }
    soft = r.chance(40);
    if (soft) {
      static const std::vector<std::string> engines = {"omt", "maxres"};
      static const std::vector<std::string> encodings = {"car", "seq", "la"};
      set_option(s.options, "opt.maxsmt_engine", r.pick(engines));
      set_option(s.options, "opt.asoft.encoding", r.pick(encodings));
      proofs = proofs || option_value(s.options, "opt.maxsmt_engine") == "maxres";
    }
  }
  if (proofs) {
    for (const auto& o : t->itp_options) {
      bool set = false;
      for (auto& have : s.options)
        if (have.first == o.first) {
          // Proofs over the eager solvers are refused by design: keep
          // the option set's other choices and the deciding solver it needs.
          if (o.first != "theory.fp.mode" || have.second == "1") have.second = o.second;
          set = true;
        }
      if (!set) s.options.push_back(o);
    }
  }
  if (s.mode == "opt") {
    // No floating-point engine optimises over the interval solver.
    if (t->objectives == ObjSort::kFp && option_value(s.options, "theory.fp.mode") == "2") {
      for (const auto& o : proofs ? t->itp_options : Options{{"theory.fp.mode", "1"}})
        set_option(s.options, o.first, o.second);
    }
    for (const auto& axis : engine_axes(priority, t->objectives, s.options, proofs_possible(*t, s.options)))
      set_option(s.options, axis.first, r.pick(axis.second));
  }
  const std::string core_mode = option_value(s.options, "unsat_core_generation");
  const bool par = option_value(s.options, "opt.priority") == "par";
  // Most objective sequences bound every constant; the others meet
  // unbounded objectives too.
  if (s.mode == "opt" && r.chance(85))
    for (const std::string& b : t->bounds) s.ops.push_back({Kind::kAssert, 0, 0, b, {}});
  int level[2] = {0, 0};
  const int nenv = s.secondary == "none" ? 1 : 2;
  AtomReader reader(*t, s);
  Rng again(~seed);
  // The certificate requests and repeated checks come from a stream of
  // their own.
  Rng extra(seed ^ 0xC3A5C85C97CB3127ull);
  auto skipped = [&](Kind k) {
    return std::find(choice.skip_ops.begin(), choice.skip_ops.end(), kind_name(k)) != choice.skip_ops.end();
  };
  auto certs = [&](int env) {
    if (skipped(Kind::kCerts)) return;
    Op c{Kind::kCerts, env, 0, "", {}};
    c.args.push_back(core_mode == "2" || extra.chance(25) ? "core-ext" : "core");
    c.args.push_back("ua");
    if (s.mode == "itp") c.args.push_back("itp");
    for (size_t i = c.args.size(); i > 1; --i)
      std::swap(c.args[i - 1], c.args[static_cast<size_t>(extra.below(static_cast<int>(i)))]);
    s.ops.push_back(c);
  };
  auto objective = [&](Op& op, const std::vector<std::string>& soft_ids) {
    op.kind = Kind::kObjective;
    op.env = 0;
    if (!soft_ids.empty() && r.chance(40)) {
      op.text = r.pick(soft_ids);
      op.args.push_back("minimize");
      return;
    }
    op.text = t->objective_term(r);
    static const std::vector<std::string> dirs = {"minimize", "maximize", "minimize-signed",
                                                  "maximize-signed"};
    op.args.push_back(t->objectives == ObjSort::kBv ? r.pick(dirs) : dirs[static_cast<size_t>(r.below(2))]);
  };
  std::vector<std::string> soft_ids;
  // A group's id names a constant only while the group has a soft formula:
  // the pop that takes its last one away releases the name, and an
  // objective over it would be read against an unknown symbol. So the ids
  // an objective may use are those of the soft formulas on the open levels.
  std::vector<std::vector<std::string>> soft_levels(1);
  auto track_soft_ids = [&](const Op& op) {
    if (op.kind == Kind::kPush) soft_levels.emplace_back();
    if (op.kind == Kind::kSoft) soft_levels.back().push_back(op.args[1]);
    if (op.kind == Kind::kPop) soft_levels.pop_back();
    soft_ids.clear();
    for (const auto& lvl : soft_levels)
      for (const std::string& id : lvl)
        if (std::find(soft_ids.begin(), soft_ids.end(), id) == soft_ids.end())
          soft_ids.push_back(id);
  };
  if (s.mode == "opt" && !skipped(Kind::kObjective)) {
    const int m = par ? 2 : r.range(1, 3);
    for (int j = 0; j < m; ++j) {
      Op op{Kind::kObjective, 0, 0, "", {}};
      objective(op, soft_ids);
      s.ops.push_back(op);
    }
  }
  const int n = r.range(8, 36);
  for (int i = 0; i < n; ++i) {
    Op op{Kind::kAssert, nenv == 2 && r.chance(30) ? 1 : 0, 0, "", {}};
    const int k = r.below(100);
    if (k < 38) {
      op.kind = Kind::kAssert;
      op.group = s.mode == "itp" ? r.below(2) : 0;
      op.text = formula(*t, r, 2);
    } else if (k < 48) {
      op.kind = Kind::kPush;
      ++level[op.env];
    } else if (k < 56) {
      if (level[op.env] == 0) continue;
      op.kind = Kind::kPop;
      --level[op.env];
    } else if (k < 74) {
      op.kind = Kind::kCheck;
    } else if (k < 86) {
      op.kind = Kind::kCheckAssuming;
      const int m = r.range(1, 3);
      for (int j = 0; j < m; ++j) {
        // Assumptions are literals: a Boolean constant, an atom or the
        // negation of one. A theory atom the reader folds into something
        // else (a constant, a conjunction of disequalities, ...) is drawn
        // again from a stream of its own, so that every other draw of the
        // seed stays as it was; after a few such draws a Boolean constant
        // stands in.
        std::string a = r.chance(40) ? var(r, "b", 3) : t->atom(r);
        for (int tries = 1; !reader.is_atom(a); ++tries) a = tries < 8 ? t->atom(again) : var(again, "b", 3);
        op.args.push_back(r.chance(40) ? "(not " + a + ")" : a);
      }
    } else if (k < 90) {
      op.kind = Kind::kGc;
    } else if (k < 95) {
      op.kind = Kind::kOldModel;
    } else {
      if (s.mode != "opt") continue;
      if (soft && r.chance(50)) {
        // A soft formula of one of two groups, weight 1 to 4.
        op.kind = Kind::kSoft;
        op.env = 0;
        op.text = formula(*t, r, 1);
        op.args.push_back(std::to_string(r.range(1, 4)));
        op.args.push_back("s" + std::to_string(r.below(2)));
      } else {
        objective(op, soft_ids);
      }
    }
    if (skipped(op.kind)) {
      if (op.kind == Kind::kPush) --level[op.env];
      if (op.kind == Kind::kPop) ++level[op.env];
      continue;
    }
    s.ops.push_back(op);
    if (op.env == 0) track_soft_ids(op);
    const bool decides = op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming;
    if (!decides) {
      if (op.kind != Kind::kOldModel && op.kind != Kind::kObjective && extra.chance(25)) certs(op.env);
      continue;
    }
    if (extra.chance(85)) certs(op.env);
    // The same check again with nothing changed: the same answer and optima
    // (a Pareto walk moves on to its next point instead, so its checks come
    // in runs).
    int repeats = 0;
    if (par && op.env == 0) {
      while (repeats < 12 && extra.chance(75)) ++repeats;
    } else if (extra.chance(s.mode == "opt" ? 50 : 20)) {
      repeats = 1;
    }
    for (int j = 0; j < repeats; ++j) {
      s.ops.push_back(op);
      if (extra.chance(60)) certs(op.env);
    }
  }
  s.ops.push_back({Kind::kCheck, 0, 0, "", {}});
  certs(0);
  return s;
}

// ---- Sequence files. -------------------------------------------------------

std::string seq_text(const Seq& s) {
  std::ostringstream o;
  o << "# seq_check sequence (replay: seq_check --replay FILE)\n";
  o << "seed " << s.seed << "\ntheory " << s.theory << "\nmode " << s.mode << "\nsecondary "
    << s.secondary << "\n";
  for (const auto& kv : s.options) o << "option " << kv.first << " " << kv.second << "\n";
  for (const Op& op : s.ops) {
    o << kind_name(op.kind) << " " << op.env;
    if (op.kind == Kind::kAssert) o << " " << op.group << " " << op.text;
    if (op.kind == Kind::kCheckAssuming)
      for (const std::string& a : op.args) o << " " << a;
    if (op.kind == Kind::kObjective) o << " " << op.args[0] << " " << op.text;
    if (op.kind == Kind::kSoft) o << " " << op.args[0] << " " << op.args[1] << " " << op.text;
    // The interpolation group of a soft formula, where one is chosen.
    if (op.kind == Kind::kSoft && op.group != 0) o << " " << op.group;
    if (op.kind == Kind::kCerts)
      for (const std::string& a : op.args) o << " " << a;
    o << "\n";
  }
  return o.str();
}

// Splits a line's rest into top-level s-expressions / symbols.
std::vector<std::string> sexprs(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t j = i;
    if (text[i] == '(') {
      int depth = 0;
      for (; j < text.size(); ++j) {
        if (text[j] == '(') ++depth;
        if (text[j] == ')' && --depth == 0) {
          ++j;
          break;
        }
      }
    } else {
      while (j < text.size() && text[j] != ' ') ++j;
    }
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool parse_seq(const std::string& path, Seq& s) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (word == "seed") {
      s.seed = std::strtoull(rest.c_str(), nullptr, 10);
    } else if (word == "theory") {
      s.theory = rest;
    } else if (word == "mode") {
      s.mode = rest;
    } else if (word == "secondary") {
      s.secondary = rest;
    } else if (word == "option") {
      const size_t sp = rest.find(' ');
      s.options.push_back({rest.substr(0, sp), sp == std::string::npos ? "" : rest.substr(sp + 1)});
    } else {
      static const std::map<std::string, Kind> kinds = {
          {"assert", Kind::kAssert},        {"push", Kind::kPush},
          {"pop", Kind::kPop},              {"check", Kind::kCheck},
          {"check-assuming", Kind::kCheckAssuming}, {"gc", Kind::kGc},
          {"old-model", Kind::kOldModel},   {"objective", Kind::kObjective},
          {"soft", Kind::kSoft},            {"certs", Kind::kCerts}};
      auto it = kinds.find(word);
      if (it == kinds.end()) return false;
      Op op{it->second, 0, 0, "", {}};
      std::vector<std::string> parts = sexprs(rest);
      if (parts.empty()) return false;
      op.env = std::atoi(parts[0].c_str());
      if (op.kind == Kind::kAssert) {
        if (parts.size() != 3) return false;
        op.group = std::atoi(parts[1].c_str());
        op.text = parts[2];
      } else if (op.kind == Kind::kCheckAssuming || op.kind == Kind::kCerts) {
        op.args.assign(parts.begin() + 1, parts.end());
      } else if (op.kind == Kind::kSoft) {
        if (parts.size() != 4 && parts.size() != 5) return false;
        op.args = {parts[1], parts[2]};
        op.text = parts[3];
        if (parts.size() == 5) op.group = std::atoi(parts[4].c_str());
      } else if (op.kind == Kind::kObjective) {
        if (parts.size() != 3) return false;
        op.args.push_back(parts[1]);
        op.text = parts[2];
      }
      s.ops.push_back(op);
    }
  }
  return !s.theory.empty();
}

// ---- Running a sequence. ---------------------------------------------------

struct Finding {
  std::string kind;
  std::string detail;
  size_t op = 0;
};

struct Stats {
  std::map<std::string, long> checks, findings, notes;
};

// The counts as the summary prints them.
std::string counts_text(const Stats& stats) {
  std::string out;
  for (const auto& kv : stats.checks) out += "check " + kv.first + " " + std::to_string(kv.second) + "\n";
  long total = 0;
  for (const auto& kv : stats.findings) {
    out += "finding-count " + kv.first + " " + std::to_string(kv.second) + "\n";
    total += kv.second;
  }
  out += "findings " + std::to_string(total) + "\n";
  for (const auto& kv : stats.notes) out += "note " + std::to_string(kv.second) + " " + kv.first + "\n";
  return out;
}

// The stop request of the call in progress, read by the termination test
// and by the watchdog.
struct StopState {
  std::atomic<int64_t> deadline_ns{0};  // 0: no call in progress
  std::atomic<int> requested{0};
};
StopState g_stop;
double g_timeout = 5.0, g_grace = 5.0, g_hard = 60.0;
// The end of the minimiser's time budget (0: none). The calls of a trial
// are stopped there too: a cut-down sequence may make every check run to
// its timeout, and a trial of many such checks would hold the minimiser
// minutes past its budget.
std::atomic<int64_t> g_budget_end_ns{0};
// A peer solver's command (the script's path is appended), or empty.
std::string g_peer;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int termination_test(void*) {
  const int64_t d = g_stop.deadline_ns.load();
  if (d != 0 && now_ns() >= d) {
    g_stop.requested = 1;
    return 1;
  }
  return 0;
}

// The watchdog saves the sequence being run when a call never returns.
std::mutex g_current_mutex;
std::string g_current_text, g_out_dir = "seq_check_failures";

// A crash of the process saves the sequence being run and prints the
// counts of the sequences run before it, in the summary's form (only
// write(2) and data prepared beforehand: the handler runs in a broken
// process).
std::string g_crash_path, g_crash_note, g_crash_counts;

extern "C" void on_crash(int sig) {
  int fd = open(g_crash_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t w = write(fd, g_current_text.data(), g_current_text.size());
    (void)w;
    close(fd);
  }
  ssize_t w = write(1, g_crash_counts.data(), g_crash_counts.size());
  w = write(1, g_crash_note.data(), g_crash_note.size());
  (void)w;
  signal(sig, SIG_DFL);
  raise(sig);
}

void arm_crash_saver(const std::string& text, uint64_t seed) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  g_current_text = text;
  g_crash_path = g_out_dir + "/crash-seed" + std::to_string(seed) + ".seq";
  g_crash_note = "finding crash seed " + std::to_string(seed) + ": the process died; saved " + g_crash_path + "\n";
}

std::string trimmed(std::string s, size_t n = 160) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  if (s.size() > n) s = s.substr(0, n) + "...";
  return s;
}

class Runner {
 public:
  Runner(const Theory& t, const Seq& s, Stats* stats) : t_(t), s_(s), stats_(stats) {}
  ~Runner() { teardown(); }

  std::vector<Finding> run() {
    setup();
    for (size_t i = 0; i < s_.ops.size() && ok_; ++i) {
      cur_ = i;
      step(s_.ops[i]);
    }
    return findings_;
  }

 private:
  struct Asrt {
    std::string text;
    int group;
  };
  struct Soft {
    std::string text, weight, id;
    int group = 0;  // the interpolation group current when it was added
  };
  struct Obj {
    zelk_objective o;
    std::string dir, text;
  };
  // The last answer of an environment: the certificates asked after it
  // belong to it, whatever was asserted, pushed, popped or collected since.
  struct Answer {
    int index = -1;  // -1 before the first decision
    zelk_result r = ZELK_UNKNOWN;
    bool assumed = false;
    std::vector<std::string> assumptions;
    std::vector<Asrt> active;
    size_t level = 0;         // levels open when it was given
    bool popped = false;      // a pop since
    bool below = false;       // a pop below its level since
    bool collected = false;   // a collection since
    bool front_end = false;   // the unsat answer that ends a Pareto walk
    bool ua_known = false;    // its unsat assumptions were asked and held
    std::vector<std::string> ua;
    // The definitions of the soft groups it decided with: (= id sum) and
    // the interpolation group they lie in.
    std::vector<std::pair<std::string, int>> meanings;
    std::string since;        // the calls made since, for the findings
  };
  // A certificate handed out, with the answer it was asked after.
  struct Given {
    int answer;
    std::string what;
    std::vector<size_t> ids;
  };
  // A check's outcome, for the same check repeated with nothing changed.
  struct Outcome {
    bool valid = false;
    std::vector<std::string> assumptions;
    zelk_result r = ZELK_UNKNOWN;
    std::string reason;
    std::vector<std::string> optima;
  };
  struct EnvState {
    zelk_env env{nullptr};
    std::vector<std::vector<Asrt>> levels{{}};
    std::vector<std::vector<Soft>> softs{{}};
    std::vector<std::vector<Obj>> objs{{}};
    zelk_model old_model{nullptr};
    std::vector<std::string> old_texts;
    Answer last;
    int answers = 0;
    std::vector<Given> given;
    Outcome prev;
    bool changed = true;
    // The Pareto walks since the problem last changed, one per list of
    // assumptions (the ids of its terms, sorted, each once; none for the
    // plain checks'): the points handed out so far, and whether they are
    // all of them. Checks under other lists, and collections, come between
    // a walk's checks and leave it where it stood.
    struct WalkSoFar {
      std::vector<std::string> points;
      bool whole = true;
    };
    std::map<std::vector<size_t>, WalkSoFar> walks;
  };

  const Theory& t_;
  const Seq& s_;
  Stats* stats_;
  EnvState e_[2];
  int nenv_ = 1;
  bool copy_ = false;
  bool ok_ = true;
  size_t cur_ = 0;
  std::vector<Finding> findings_;

  void count(const std::string& k, long n = 1) {
    if (stats_ != nullptr) stats_->checks[k] += n;
  }
  void note(const std::string& k) {
    if (stats_ != nullptr) stats_->notes[trimmed(k, 100)] += 1;
  }
  void find(const std::string& kind, const std::string& detail) {
    findings_.push_back({kind, trimmed(detail, 400), cur_});
  }

  zelk_config config(bool full) const { return config_of(s_.options, full); }

  static zelk_config config_of(const Options& options, bool full) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& kv : options) {
      const bool general = kv.first == "interpolation" || kv.first == "unsat_core_generation" ||
                           kv.first.rfind("opt.", 0) == 0;
      if (full || !general) zelk_set_option(cfg, kv.first.c_str(), kv.second.c_str());
    }
    return cfg;
  }

  static zelk_type sort_of(zelk_env env, const std::string& text) {
    if (text == "Bool") return zelk_get_bool_type(env);
    if (text == "Int") return zelk_get_integer_type(env);
    if (text == "Real") return zelk_get_rational_type(env);
    if (text == "RoundingMode") return zelk_get_fp_roundingmode_type(env);
    if (text[0] != '(') return zelk_get_simple_type(env, text.c_str());
    std::vector<std::string> p = sexprs(text.substr(1, text.size() - 2));
    if (p[0] == "Array") return zelk_get_array_type(env, sort_of(env, p[1]), sort_of(env, p[2]));
    if (p[1] == "BitVec") return zelk_get_bv_type(env, std::strtoul(p[2].c_str(), nullptr, 10));
    // SMT-LIB counts the hidden bit in the significand, the interface not.
    return zelk_get_fp_type(env, std::strtoul(p[2].c_str(), nullptr, 10),
                            std::strtoul(p[3].c_str(), nullptr, 10) - 1);
  }

  void declare(zelk_env env) const { declare(env, t_); }

 public:
  static void declare(zelk_env env, const Theory& t) {
    for (const Decl& d : t.decls) {
      zelk_type ty = sort_of(env, d.result);
      if (!d.args.empty()) {
        std::vector<zelk_type> args;
        for (const std::string& a : d.args) args.push_back(sort_of(env, a));
        ty = zelk_get_function_type(env, args.data(), args.size(), ty);
      }
      zelk_declare_function(env, d.name.c_str(), ty);
    }
  }

 private:

  void setup() {
    zelk_config cfg = config(true);
    const bool opt = s_.mode == "opt";
    e_[0].env = opt ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
    if (ZELK_ERROR_ENV(e_[0].env)) {
      find("env-error", "environment refused");
      ok_ = false;
      zelk_destroy_config(cfg);
      return;
    }
    declare(e_[0].env);
    if (s_.secondary == "shared") {
      e_[1].env = zelk_create_shared_env(cfg, e_[0].env);
      nenv_ = 2;
      count("env.shared");
    } else if (s_.secondary == "copy") {
      e_[1].env = zelk_create_env(cfg);
      copy_ = true;
      nenv_ = 2;
      count("env.copy");
    }
    zelk_destroy_config(cfg);
    for (int i = 0; i < nenv_; ++i) {
      zelk_set_termination_test(e_[i].env, termination_test, nullptr);
      if (itp_groups()) {
        zelk_create_itp_group(e_[i].env);
        zelk_create_itp_group(e_[i].env);
        // An optimising environment asserts its objectives' definitions
        // in the group current then.
        if (s_.mode == "opt") zelk_set_itp_group(e_[i].env, 0);
      }
    }
  }

  void drop_old_model(EnvState& st) {
    if (!ZELK_ERROR_MODEL(st.old_model)) zelk_destroy_model(st.old_model);
    st.old_model.impl = nullptr;
    st.old_texts.clear();
  }

  void teardown() {
    for (int i = nenv_ - 1; i >= 0; --i) {
      EnvState& st = e_[i];
      drop_old_model(st);
      for (auto& lvl : st.objs)
        for (auto& o : lvl) zelk_destroy_objective(st.env, o.o);
      st.objs.assign(1, {});
      if (!ZELK_ERROR_ENV(st.env)) zelk_destroy_env(st.env);
      st.env.impl = nullptr;
    }
  }

  // The term of `text` in environment `e`: read there, or (for the
  // environment of its own terms) read in the first one and copied.
  zelk_term term(int e, const std::string& text) {
    if (e == 0 || !copy_) {
      zelk_term x = zelk_from_string(e_[e].env, text.c_str());
      if (ZELK_ERROR_TERM(x)) find("read-error", text + ": " + zelk_last_error_message(e_[e].env));
      return x;
    }
    zelk_term x = zelk_from_string(e_[0].env, text.c_str());
    if (ZELK_ERROR_TERM(x)) {
      find("read-error", text + ": " + zelk_last_error_message(e_[0].env));
      return x;
    }
    zelk_term y = zelk_make_copy_from(e_[1].env, x, e_[0].env);
    count("copy");
    if (ZELK_ERROR_TERM(y)) find("copy-error", text + ": " + zelk_last_error_message(e_[1].env));
    return y;
  }

  // Arms the termination test around one deciding call; a call that
  // returns more than the grace after its stop request is a finding.
  template <class F>
  auto guarded(const char* what, F f) -> decltype(f()) {
    g_stop.requested = 0;
    const int64_t budget = g_budget_end_ns.load();
    const int64_t deadline =
        std::min(now_ns() + static_cast<int64_t>(g_timeout * 1e9), budget != 0 ? budget : INT64_MAX);
    g_stop.deadline_ns = deadline;
    auto r = f();
    const int64_t end = now_ns();
    g_stop.deadline_ns = 0;
    if (end > deadline + static_cast<int64_t>(g_grace * 1e9))
      find("past-stop", std::string(what) + " returned " +
                            std::to_string((end - deadline) / 1000000) + " ms after its stop request");
    return r;
  }

  std::vector<Asrt> active(int e) const {
    std::vector<Asrt> out;
    for (const auto& lvl : e_[e].levels) out.insert(out.end(), lvl.begin(), lvl.end());
    return out;
  }

  // A fresh environment of its own, given the texts: its answer. A text
  // that reads a soft group's name comes with the group's definition (the
  // current one, or those of `meanings`).
  zelk_result fresh_answer(const std::vector<std::string>& given, std::string* why,
                           const std::vector<std::pair<std::string, int>>* meanings = nullptr) {
    zelk_config cfg = config(false);
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    declare(env);
    zelk_set_termination_test(env, termination_test, nullptr);
    std::vector<std::string> texts = given;
    for (const std::string& meaning : meanings_read(given, meanings != nullptr ? *meanings : soft_meanings(0))) {
      zelk_declare_function(env, meaning_id(meaning).c_str(), zelk_get_rational_type(env));
      texts.push_back(meaning);
    }
    for (const std::string& x : texts) {
      zelk_term f = zelk_from_string(env, x.c_str());
      if (ZELK_ERROR_TERM(f) || zelk_assert_formula(env, f) != 0) {
        find("read-error", "fresh: " + x + ": " + zelk_last_error_message(env));
        zelk_destroy_env(env);
        return ZELK_UNKNOWN;
      }
    }
    zelk_result r = guarded("fresh check", [&] { return zelk_solve(env); });
    if (r == ZELK_UNKNOWN && why != nullptr) *why = zelk_last_error_message(env);
    zelk_destroy_env(env);
    return r;
  }

  // A fresh environment sharing the terms of environment `e`: its answer
  // on the terms.
  zelk_result shared_answer(int e, const std::vector<zelk_term>& terms) {
    zelk_config cfg = config(false);
    zelk_env env = zelk_create_shared_env(cfg, copy_ && e == 1 ? e_[1].env : e_[0].env);
    zelk_destroy_config(cfg);
    if (ZELK_ERROR_ENV(env)) {
      find("env-error", "shared oracle environment refused");
      return ZELK_UNKNOWN;
    }
    zelk_set_termination_test(env, termination_test, nullptr);
    for (zelk_term f : terms)
      if (zelk_assert_formula(env, f) != 0) {
        find("assert-error", std::string("oracle: ") + zelk_last_error_message(env));
        zelk_destroy_env(env);
        return ZELK_UNKNOWN;
      }
    zelk_result r = guarded("oracle check", [&] { return zelk_solve(env); });
    zelk_destroy_env(env);
    return r;
  }

  bool itp_groups() const {
    return s_.mode == "itp" || option_value(s_.options, "interpolation") == "true";
  }

  // Whether `text` names `id` as a symbol.
  static bool text_names(const std::string& text, const std::string& id) {
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) {
      const size_t end = at + id.size();
      if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) return true;
    }
    return false;
  }

  // The id a definition "(= id sum)" defines.
  static std::string meaning_id(const std::string& meaning) {
    return meaning.substr(3, meaning.find(' ', 3) - 3);
  }

  // The definition of each soft group of environment `e` (the optimising
  // one) with the interpolation group of its first soft formula, where an
  // interpolating environment puts all of it.
  std::vector<std::pair<std::string, int>> soft_meanings(int e) const {
    std::vector<std::pair<std::string, int>> out;
    if (s_.mode != "opt" || e != 0) return out;
    std::vector<std::string> ids;
    for (const Soft& sf : softs(0)) {
      if (std::find(ids.begin(), ids.end(), sf.id) != ids.end()) continue;
      ids.push_back(sf.id);
      out.push_back({"(= " + sf.id + " " + soft_sum(sf.id) + ")", sf.group});
    }
    return out;
  }

  // The definitions of the groups that one of the texts reads.
  static std::vector<std::string> meanings_read(const std::vector<std::string>& texts,
                                                const std::vector<std::pair<std::string, int>>& meanings) {
    std::vector<std::string> out;
    for (const auto& [meaning, home] : meanings) {
      const std::string id = meaning_id(meaning);
      bool read = false;
      for (const std::string& x : texts) read = read || text_names(x, id);
      if (read) out.push_back(meaning);
    }
    return out;
  }

  static bool is_limit(const std::string& msg) {
    return msg.find("transcendental") != std::string::npos ||
           msg.find("irrational") != std::string::npos ||
           msg.find("too long") != std::string::npos;
  }

  // What the answer's certificates are checked after, for the findings.
  static void note_since(EnvState& st, const char* what) {
    if (st.last.index < 0) return;
    if (!st.last.since.empty() && st.last.since.size() < 60) st.last.since += ", ";
    if (st.last.since.size() < 60) st.last.since += what;
  }

  void step(const Op& op) {
    if (op.env >= nenv_) return;
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    switch (op.kind) {
      case Kind::kAssert: {
        if (itp_groups() && zelk_set_itp_group(env, op.group) != 0)
          find("itp-group-error", zelk_last_error_message(env));
        zelk_term f = term(op.env, op.text);
        if (ZELK_ERROR_TERM(f)) return;
        if (zelk_assert_formula(env, f) != 0) {
          find("assert-error", zelk_last_error_message(env));
          return;
        }
        st.levels.back().push_back({op.text, op.group});
        changed(st, "assert");
        count("assert");
        break;
      }
      case Kind::kPush:
        if (zelk_push_backtrack_point(env) != 0) find("push-error", zelk_last_error_message(env));
        st.levels.emplace_back();
        st.softs.emplace_back();
        st.objs.emplace_back();
        changed(st, "push");
        count("push");
        break;
      case Kind::kPop:
        if (st.levels.size() < 2) return;
        if (zelk_pop_backtrack_point(env) != 0) find("pop-error", zelk_last_error_message(env));
        st.levels.pop_back();
        st.softs.pop_back();
        for (auto& o : st.objs.back()) zelk_destroy_objective(env, o.o);
        st.objs.pop_back();
        st.last.popped = true;
        if (st.levels.size() < st.last.level) st.last.below = true;
        changed(st, "pop");
        count("pop");
        break;
      case Kind::kCheck:
      case Kind::kCheckAssuming:
        check(op);
        break;
      case Kind::kGc: {
        // Every model kept is taken by a collection.
        for (int i = 0; i < nenv_; ++i) drop_old_model(e_[i]);
        std::vector<zelk_term> keep;
        size_t n = 0;
        if (op.env == 0 && nenv_ == 2 && !copy_) {
          // The shared environment's assertions live in the same manager.
          zelk_term* other = zelk_get_asserted_formulas(e_[1].env, &n);
          if (other != nullptr) keep.assign(other, other + n);
          zelk_free(other);
        }
        if (zelk_gc_env(env, keep.data(), keep.size()) != 0)
          find("gc-error", zelk_last_error_message(env));
        // A collection takes the declarations no term uses any more;
        // declaring a name again with its sort brings it back.
        if (op.env == 0 || !copy_) declare(e_[0].env);
        // The certificates of every environment it rebuilt may be gone
        // (refused with the collection's message), and the terms handed
        // out before are no longer comparable.
        for (int i = 0; i < nenv_; ++i) {
          e_[i].last.collected = true;
          e_[i].given.clear();
          note_since(e_[i], "gc");
        }
        count("gc");
        break;
      }
      case Kind::kOldModel: {
        if (ZELK_ERROR_MODEL(st.old_model)) return;
        count("old-model");
        for (const std::string& x : st.old_texts) {
          zelk_term f = term(op.env, x);
          if (ZELK_ERROR_TERM(f)) return;
          zelk_term v = zelk_model_eval(st.old_model, f);
          if (ZELK_ERROR_TERM(v)) {
            std::string msg = zelk_last_error_message(env);
            if (!is_limit(msg)) find("old-model-error", x + ": " + msg);
            return;
          }
          if (!zelk_term_is_true(env, v)) {
            find("old-model-changed", x);
            return;
          }
        }
        break;
      }
      case Kind::kObjective: {
        zelk_term f = term(0, op.text);
        if (ZELK_ERROR_TERM(f)) return;
        const std::string& d = op.args[0];
        zelk_objective o = make_objective(env, d, f);
        if (ZELK_ERROR_OBJECTIVE(o)) {
          find("objective-error", zelk_last_error_message(env));
          return;
        }
        if (zelk_assert_objective(env, o) != 0) {
          find("objective-error", zelk_last_error_message(env));
          zelk_destroy_objective(env, o);
          return;
        }
        st.objs.back().push_back({o, d, op.text});
        changed(st, "objective");
        count("objective");
        break;
      }
      case Kind::kSoft: {
        if (itp_groups() && zelk_set_itp_group(env, op.group) != 0)
          find("itp-group-error", zelk_last_error_message(env));
        zelk_term f = term(0, op.text);
        if (ZELK_ERROR_TERM(f)) return;
        if (zelk_assert_soft_formula(env, f, zelk_make_number(env, op.args[0].c_str()), op.args[1].c_str()) != 0) {
          find("soft-error", zelk_last_error_message(env));
          return;
        }
        st.softs.back().push_back({op.text, op.args[0], op.args[1], op.group});
        changed(st, "soft");
        count("soft");
        break;
      }
      case Kind::kCerts:
        for (const std::string& what : op.args) {
          if (what == "core" || what == "core-ext") ask_core(op, what == "core-ext");
          else if (what == "ua") ask_unsat_assumptions(op);
          else if (what == "itp") ask_interpolant(op);
          else if (what == "model") ask_model(op);
        }
        break;
    }
  }

  void changed(EnvState& st, const char* what) {
    st.changed = true;
    st.walks.clear();
    note_since(st, what);
  }

  static zelk_objective make_objective(zelk_env env, const std::string& d, zelk_term f) {
    return d == "minimize"          ? zelk_make_minimize(env, f)
           : d == "maximize"        ? zelk_make_maximize(env, f)
           : d == "minimize-signed" ? zelk_make_minimize_signed(env, f)
                                    : zelk_make_maximize_signed(env, f);
  }

  std::vector<Obj> objectives(int e) const {
    std::vector<Obj> out;
    for (const auto& lvl : e_[e].objs) out.insert(out.end(), lvl.begin(), lvl.end());
    return out;
  }

  std::vector<Soft> softs(int e) const {
    std::vector<Soft> out;
    for (const auto& lvl : e_[e].softs) out.insert(out.end(), lvl.begin(), lvl.end());
    return out;
  }

  std::string priority() const {
    const std::string p = option_value(s_.options, "opt.priority");
    return p.empty() ? "box" : p;
  }

  // Whether the checks of environment 0 walk a Pareto front, one point
  // each (those under each list of assumptions a front of their own).
  bool pareto_walk(const Op& op) const {
    return s_.mode == "opt" && op.env == 0 &&
           (op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming) && priority() == "par" &&
           option_value(s_.options, "opt.par.mode") != "callback" && !objectives(0).empty();
  }

  static bool stopped(const std::string& reason) {
    return reason.find("user-requested termination") != std::string::npos || is_limit(reason);
  }

  void check(const Op& op) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    std::vector<zelk_term> assumptions;
    for (const std::string& a : op.args) {
      zelk_term x = term(op.env, a);
      if (ZELK_ERROR_TERM(x)) return;
      assumptions.push_back(x);
    }
    const bool with_assumptions = op.kind == Kind::kCheckAssuming;
    zelk_result r = guarded("check", [&] {
      return with_assumptions ? zelk_solve_with_assumptions(env, assumptions.data(), assumptions.size())
                              : zelk_solve(env);
    });
    count("check");
    count(r == ZELK_SAT ? "check.sat" : r == ZELK_UNSAT ? "check.unsat" : "check.unknown");
    const std::vector<Asrt> act = active(op.env);
    const std::string reason = r == ZELK_UNKNOWN ? zelk_last_error_message(env) : "";
    Answer& answer = st.last;
    answer = Answer{};
    answer.index = st.answers++;
    answer.r = r;
    answer.assumed = with_assumptions;
    answer.assumptions = op.args;
    answer.active = act;
    answer.meanings = soft_meanings(op.env);
    answer.level = st.levels.size();
    const bool opt = s_.mode == "opt" && op.env == 0 && !objectives(0).empty();
    const bool walk = pareto_walk(op);
    std::vector<size_t> walk_key;
    for (zelk_term a : assumptions) walk_key.push_back(zelk_term_id(a));
    std::sort(walk_key.begin(), walk_key.end());
    walk_key.erase(std::unique(walk_key.begin(), walk_key.end()), walk_key.end());
    std::vector<std::string> optima;
    if (opt && r == ZELK_SAT) optima = optimum_keys(env, objectives(0));
    repeated(st, op, r, reason, optima, walk);
    if (r == ZELK_UNKNOWN) {
      // The header's refusal of a check under assumptions whose terms need
      // definitions while no interpolation group is current: a failed
      // decision like any other, so it certifies nothing after it.
      if (with_assumptions && reason == "Interpolation enabled, but no interpolation group set") {
        count("check.refused-no-itp-group");
        return;
      }
      note("unknown: " + reason + (opt && stopped(reason) ? " (" + engines_text() + ")" : ""));
      if (reason.find("Invalid model") != std::string::npos) find("unknown-invalid-model", reason);
      // A walk's step that ends unknown ends the walk as an unsat one does:
      // the next check starts the front over, its points handed out again.
      if (walk) {
        count("pareto.walk-unknown");
        st.walks.erase(walk_key);
      }
      // Every assumption drawn is a literal (see generate), so the check
      // may not refuse one.
      if (with_assumptions && reason.find("can only be literals") != std::string::npos)
        find("assumption-refused", reason);
      return;
    }
    std::vector<std::string> texts;
    for (const Asrt& a : act) texts.push_back(a.text);
    std::vector<std::string> all = texts;
    all.insert(all.end(), op.args.begin(), op.args.end());
    std::string why;
    zelk_result fr = fresh_answer(all, &why);
    count("oracle.fresh-answer");
    if (!g_peer.empty()) peer_check(r, all);
    if (fr == ZELK_UNKNOWN) {
      note("fresh unknown: " + why);
    } else if (walk && r == ZELK_UNSAT && fr == ZELK_SAT && st.walks.count(walk_key) != 0) {
      // The walk has handed out every point of the front; the next check
      // under its assumptions starts over.
      answer.front_end = true;
      count(with_assumptions ? "pareto.front-end-assuming" : "pareto.front-end");
      const EnvState::WalkSoFar done = st.walks[walk_key];
      if (done.whole) compare_fronts(done.points, op);
      st.walks.erase(walk_key);
    } else if (fr != r) {
      find("disagreement", std::string("sequence ") + (r == ZELK_SAT ? "sat" : "unsat") +
                               ", fresh environment " + (fr == ZELK_SAT ? "sat" : "unsat"));
    }
    if (r != ZELK_SAT) return;
    check_model(op, texts);
    if (!opt) return;
    // Under assumptions the objectives are optimised with them holding.
    check_objectives(all, with_assumptions);
    if (walk) {
      std::string point;
      for (const std::string& k : optima) point += (point.empty() ? "" : " | ") + k;
      std::vector<std::string>& points = st.walks[walk_key].points;
      if (std::find(points.begin(), points.end(), point) != points.end())
        find("pareto-point-repeated", "the walk hands out " + point + " again");
      points.push_back(point);
      count(with_assumptions ? "pareto.point-assuming" : "pareto.point");
    } else if (priority() != "par") {
      compare_engines(op, optima);
    }
  }

  // A check repeated with nothing changed since the last one (the same
  // assumptions, nothing asserted, pushed, popped or optimised anew) gives
  // the same answer and optima. A Pareto walk's plain checks move on.
  void repeated(EnvState& st, const Op& op, zelk_result r, const std::string& reason,
                const std::vector<std::string>& optima, bool walk) {
    const Outcome before = st.prev;
    const bool again = !st.changed && before.valid && before.assumptions == op.args;
    st.prev = Outcome{!walk, op.args, r, reason, optima};
    st.changed = false;
    if (!again) return;
    count("repeat");
    auto name = [](zelk_result x) { return x == ZELK_SAT ? "sat" : x == ZELK_UNSAT ? "unsat" : "unknown"; };
    if (r != before.r) {
      if (stopped(reason) || stopped(before.reason)) return;
      // An unknown is no answer (an incomplete theory may give up on one
      // check and decide the next): only sat against unsat disagrees.
      if (r == ZELK_UNKNOWN || before.r == ZELK_UNKNOWN) {
        count("repeat.unknown");
        return;
      }
      find("repeat-differs", std::string("first ") + name(before.r) + (before.reason.empty() ? "" : " (" + before.reason + ")") +
                                 ", then " + name(r) + (reason.empty() ? "" : " (" + reason + ")"));
      return;
    }
    if (r != ZELK_SAT) return;
    for (size_t i = 0; i < optima.size() && i < before.optima.size(); ++i)
      if (optima[i] != before.optima[i]) {
        find("repeat-differs", "optimum of objective " + std::to_string(i + 1) + ": first " + before.optima[i] +
                                   ", then " + optima[i]);
        return;
      }
  }

  // Whether a peer reads the texts as this solver does: options that
  // choose another meaning than SMT-LIB's (division by zero, fp.min and
  // fp.max of zeros) keep the peer out of the texts that use them.
  bool peer_reads_alike(const std::vector<std::string>& texts) const {
    for (const auto& kv : s_.options)
      if (kv.first == "theory.bv.div_by_zero_mode" || kv.first == "theory.na.div_by_zero_mode" ||
          kv.first == "theory.fp.to_bv_overflow_mode" ||
          (kv.first == "theory.fp.minmax_zero_mode" && kv.second != "4"))
        return false;
    for (const std::string& x : texts)
      if (x.find("bvudiv") != std::string::npos || x.find("bvurem") != std::string::npos ||
          x.find("bvsdiv") != std::string::npos || x.find("bvsrem") != std::string::npos ||
          x.find("fp.min") != std::string::npos || x.find("fp.max") != std::string::npos)
        return false;
    return true;
  }

  // The peer's answer on the texts as one SMT-LIB script.
  void peer_check(zelk_result r, const std::vector<std::string>& texts) {
    if (!peer_reads_alike(texts)) return;
    std::ostringstream script;
    script << "(set-logic ALL)\n";
    std::set<std::string> sorts;
    for (const Decl& d : t_.decls) {
      for (const std::string& x : d.args) sorts.insert(x);
      sorts.insert(d.result);
    }
    if (sorts.count("U")) script << "(declare-sort U 0)\n";
    for (const Decl& d : t_.decls) {
      script << "(declare-fun " << d.name << " (";
      for (size_t i = 0; i < d.args.size(); ++i) script << (i ? " " : "") << d.args[i];
      script << ") " << d.result << ")\n";
    }
    for (const std::string& x : texts) script << "(assert " << x << ")\n";
    script << "(check-sat)\n";
    const std::string path = g_out_dir + "/peer-" + std::to_string(getpid()) + ".smt2";
    std::ofstream(path) << script.str();
    FILE* p = popen((g_peer + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return;
    char buf[64] = {0};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    std::remove(path.c_str());
    const std::string answer = got ? std::string(buf, std::strcspn(buf, "\r\n")) : "";
    count("oracle.peer");
    if (answer != "sat" && answer != "unsat") {
      note("peer: " + answer);
      return;
    }
    if ((answer == "sat") != (r == ZELK_SAT))
      find("peer-disagreement", std::string("sequence ") + (r == ZELK_SAT ? "sat" : "unsat") + ", peer " + answer);
  }

  void check_model(const Op& op, const std::vector<std::string>& texts) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    zelk_model m = zelk_get_model(env);
    if (ZELK_ERROR_MODEL(m)) {
      std::string msg = zelk_last_error_message(env);
      if (is_limit(msg)) note("model: " + msg);
      else find("model-error", msg);
      return;
    }
    count("model");
    std::vector<std::string> must = texts;
    must.insert(must.end(), op.args.begin(), op.args.end());
    std::vector<zelk_term> terms;
    bool limited = false;
    for (const std::string& x : must) {
      zelk_term f = term(op.env, x);
      if (ZELK_ERROR_TERM(f)) break;
      terms.push_back(f);
      zelk_term v = zelk_model_eval(m, f);
      count("model.eval");
      if (ZELK_ERROR_TERM(v)) {
        std::string msg = zelk_last_error_message(env);
        if (is_limit(msg)) {
          limited = true;
          note("eval: " + msg);
        } else {
          find(msg.find("Invalid model") != std::string::npos ? "invalid-model" : "eval-error",
               x + ": " + msg);
        }
        continue;
      }
      if (!zelk_term_is_true(env, v)) {
        find("invalid-model", "zelk_model_eval gives false: " + x);
        continue;
      }
      zelk_term w = zelk_get_model_value(env, f);
      if (ZELK_ERROR_TERM(w)) {
        std::string msg = zelk_last_error_message(env);
        if (!is_limit(msg)) find("model-value-error", x + ": " + msg);
      } else if (!zelk_term_is_true(env, w)) {
        find("invalid-model", "zelk_get_model_value gives false: " + x);
      }
    }
    if (limited || terms.size() != must.size()) {
      zelk_destroy_model(m);
      return;
    }
    // The iterator's pairs: each value is the one evaluation gives, and all
    // of them together with the assertions are satisfiable.
    zelk_model_iterator it = zelk_model_create_iterator(m);
    if (ZELK_ERROR_MODEL_ITERATOR(it)) {
      find("iterator-error", zelk_last_error_message(env));
      zelk_destroy_model(m);
      return;
    }
    std::vector<zelk_term> with_values = terms;
    std::vector<std::pair<size_t, size_t>> pairs;
    while (zelk_model_iterator_has_next(it)) {
      zelk_term k, v;
      if (zelk_model_iterator_next(it, &k, &v) != 0) {
        find("iterator-error", zelk_last_error_message(env));
        break;
      }
      pairs.push_back({zelk_term_id(k), zelk_term_id(v)});
      count("model.pair");
      zelk_term e = zelk_model_eval(m, k);
      if (ZELK_ERROR_TERM(e)) {
        find("eval-error", std::string("iterator term: ") + zelk_last_error_message(env));
      } else if (zelk_term_id(e) != zelk_term_id(v) && !zelk_is_array_type(env, zelk_term_get_type(v), nullptr, nullptr)) {
        char* a = zelk_term_repr(k);
        char* b = zelk_term_repr(v);
        char* c = zelk_term_repr(e);
        find("iterator-mismatch", std::string(a) + ": iterator " + b + ", evaluation " + c);
        zelk_free(a);
        zelk_free(b);
        zelk_free(c);
      }
      zelk_term eq = zelk_make_eq(env, k, v);
      if (ZELK_ERROR_TERM(eq)) find("model-value-term-error", zelk_last_error_message(env));
      else with_values.push_back(eq);
    }
    zelk_destroy_model_iterator(it);
    // The environment's iterator walks the same model.
    zelk_model_iterator eit = zelk_create_model_iterator(env);
    if (ZELK_ERROR_MODEL_ITERATOR(eit)) {
      find("iterator-error", std::string("environment iterator: ") + zelk_last_error_message(env));
    } else {
      std::vector<std::pair<size_t, size_t>> env_pairs;
      zelk_term k, v;
      while (zelk_model_iterator_has_next(eit) && zelk_model_iterator_next(eit, &k, &v) == 0)
        env_pairs.push_back({zelk_term_id(k), zelk_term_id(v)});
      zelk_destroy_model_iterator(eit);
      if (env_pairs != pairs)
        find("iterator-env-mismatch", "the environment's iterator and the model's differ");
    }
    if (shared_answer(op.env, with_values) == ZELK_UNSAT)
      find("model-values-refuted", "the assertions with the model's values are unsat");
    count("oracle.model-values");
    // Kept for later queries: a model answers from its own tables.
    drop_old_model(st);
    st.old_model = m;
    st.old_texts = must;
  }

  static std::string repr(zelk_term t) {
    char* s = zelk_term_repr(t);
    std::string out = s != nullptr ? s : "?";
    zelk_free(s);
    return out;
  }

  // A value as the objective order sees it: every NaN is NaN; any other
  // text stands for itself. The two floating-point zeros are two values
  // (-0 ranks below +0), so an optimum at zero is compared sign included.
  static std::string value_key(const std::string& text) {
    if (text.rfind("(_ NaN", 0) == 0) return "NaN";
    // A value printed as its bit pattern, BITS_EXPONENT_SIGNIFICAND.
    unsigned long long bits = 0, ew = 0, mw = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%llu_%llu_%llu%c", &bits, &ew, &mw, &rest) == 3 && ew + mw < 63) {
      const unsigned long long m = bits & ((1ull << mw) - 1), e = (bits >> mw) & ((1ull << ew) - 1);
      if (e == (1ull << ew) - 1 && m != 0) return "NaN";
      return text;
    }
    if (text.rfind("(fp #b", 0) != 0) return text;
    const std::vector<std::string> p = sexprs(text.substr(1, text.size() - 2));
    if (p.size() != 4 || p[2].size() < 3 || p[3].size() < 3) return text;
    const std::string e = p[2].substr(2), m = p[3].substr(2);
    if (e.find('0') == std::string::npos && m.find('1') != std::string::npos) return "NaN";
    return text;
  }

  // The sign of a floating-point zero's text: -1 for -0, 1 for +0, 0 for
  // any other text.
  static int zero_sign(const std::string& text) {
    if (text.rfind("(_ +zero", 0) == 0) return 1;
    if (text.rfind("(_ -zero", 0) == 0) return -1;
    unsigned long long bits = 0, ew = 0, mw = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%llu_%llu_%llu%c", &bits, &ew, &mw, &rest) == 3 && ew + mw < 63) {
      if ((bits & ((1ull << (ew + mw)) - 1)) != 0) return 0;
      return (bits >> (ew + mw)) != 0 ? -1 : 1;
    }
    if (text.rfind("(fp #b", 0) != 0) return 0;
    const std::vector<std::string> p = sexprs(text.substr(1, text.size() - 2));
    if (p.size() != 4 || p[1].size() < 3 || p[2].size() < 3 || p[3].size() < 3) return 0;
    if (p[2].find('1') != std::string::npos || p[3].find('1') != std::string::npos) return 0;
    return p[1] == "#b1" ? -1 : 1;
  }

  // Each objective's outcome as a text that compares values, not terms:
  // the result, an infinity, or the value (a strict one with the sign of
  // its infinitesimal).
  static std::string optimum_key(zelk_env env, zelk_objective o) {
    const int res = zelk_objective_result(env, o);
    if (res != 3) return "result " + std::to_string(res);
    if (zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) == 1)
      return zelk_objective_value_is_plus_inf(env, o, ZELK_OPTIMUM) == 1 ? "oo" : "-oo";
    const bool strict = zelk_objective_value_is_strict(env, o, ZELK_OPTIMUM) == 1;
    zelk_term none{nullptr};
    // A strict value is written with a constant of the harness's own for
    // the infinitesimal, not with the search's finite stand-in.
    zelk_term eps = none;
    if (strict)
      eps = zelk_make_constant(env, zelk_declare_function(env, "seq_check_eps", zelk_get_rational_type(env)));
    zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, none, eps);
    if (ZELK_ERROR_TERM(v)) return std::string("error: ") + zelk_last_error_message(env);
    std::string text = repr(v);
    if (strict && text.size() > 2 && text.front() == '(') {
      // The finite part and the infinitesimal print in the order their
      // terms were made, which a repeated check need not keep.
      std::vector<std::string> p = sexprs(text.substr(1, text.size() - 2));
      if (p.size() == 3 && p[0].find('+') != std::string::npos) {
        std::sort(p.begin() + 1, p.end());
        text = "(" + p[0] + " " + p[1] + " " + p[2] + ")";
      }
    }
    return (strict ? "strict " : "") + value_key(text);
  }

  static std::vector<std::string> optimum_keys(zelk_env env, const std::vector<Obj>& objs) {
    std::vector<std::string> out;
    for (const Obj& o : objs) out.push_back(optimum_key(env, o.o));
    return out;
  }

  static bool is_soft_id(const std::string& text) {
    return text.size() >= 2 && text[0] == 's' && text.find_first_not_of("0123456789", 1) == std::string::npos;
  }

  // What a soft-formula group's constant equals: the weight of its
  // violated active soft formulas.
  std::string soft_sum(const std::string& id) const {
    std::vector<std::string> parts;
    for (const Soft& sf : softs(0))
      if (sf.id == id) parts.push_back("(ite " + sf.text + " 0.0 " + sf.weight + ".0)");
    if (parts.empty()) return "0.0";
    if (parts.size() == 1) return parts[0];
    std::string s = "(+";
    for (const std::string& p : parts) s += " " + p;
    return s + ")";
  }

  // Findings after a check under assumptions are kinds of their own: the
  // objectives' models and optima are checked against the assertions and
  // the assumptions together. Each optimum v is confirmed in a fresh
  // environment: better than v is unsat and v itself sat (lex: with the
  // earlier objectives at their optima; par: no point dominates the one
  // found).
  void check_objectives(const std::vector<std::string>& texts, bool with_assumptions) {
    zelk_env env = e_[0].env;
    auto find = [&](const std::string& kind, const std::string& detail) {
      this->find(with_assumptions ? kind + "-under-assumptions" : kind, detail);
    };
    std::vector<zelk_term> base;
    for (const std::string& x : texts) base.push_back(term(0, x));
    // Assertions that read a soft group's name decide with its definition.
    for (const std::string& x : meanings_read(texts, soft_meanings(0))) base.push_back(term(0, x));
    const std::vector<Obj> objs = objectives(0);
    // The optimum and the oracle's term of each objective whose optimum is
    // finite and attained (else null).
    std::vector<zelk_term> values(objs.size(), zelk_term{nullptr}), terms(objs.size(), zelk_term{nullptr});
    // The objectives whose optimum is infinite.
    std::vector<bool> infinite(objs.size(), false);
    for (size_t k = 0; k < objs.size(); ++k) {
      zelk_objective o = objs[k].o;
      const int res = zelk_objective_result(env, o);
      count("objective.result" + std::to_string(res));
      if (res != 3) continue;
      infinite[k] = zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) == 1;
      if (infinite[k] || zelk_objective_value_is_strict(env, o, ZELK_OPTIMUM)) {
        count("objective.unbounded-or-strict");
        continue;
      }
      zelk_term none{nullptr};
      zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, none, none);
      zelk_term t = zelk_objective_get_term(env, o);
      if (ZELK_ERROR_TERM(v) || ZELK_ERROR_TERM(t)) {
        find("objective-value-error", zelk_last_error_message(env));
        continue;
      }
      zelk_model om = zelk_objective_get_model(env, o);
      if (ZELK_ERROR_MODEL(om)) {
        find("objective-model-error", zelk_last_error_message(env));
        continue;
      }
      for (size_t i = 0; i < base.size(); ++i) {
        zelk_term x = zelk_model_eval(om, base[i]);
        if (ZELK_ERROR_TERM(x) || !zelk_term_is_true(env, x)) {
          find("objective-model-invalid", texts[i]);
          break;
        }
      }
      zelk_term tv = zelk_model_eval(om, t);
      if (ZELK_ERROR_TERM(tv) || zelk_term_id(tv) != zelk_term_id(v)) {
        find("objective-model-value",
             "optimum " + repr(v) + ", model " + (ZELK_ERROR_TERM(tv) ? std::string("error") : repr(tv)));
      }
      zelk_destroy_model(om);
      values[k] = v;
      terms[k] = is_soft_id(objs[k].text) ? term(0, soft_sum(objs[k].text)) : t;
      if (ZELK_ERROR_TERM(terms[k])) values[k].impl = nullptr;
    }
    // Better than, as good as and equal to the optimum, by the objective's
    // sort and direction.
    auto relation = [&](size_t k, int how) -> zelk_term {  // 1 better, 0 at least as good, -1 equal
      const zelk_term v = values[k], t = terms[k];
      const bool max = objs[k].dir.rfind("maximize", 0) == 0;
      const zelk_term lo = max ? v : t, hi = max ? t : v;  // better: lo < hi
      const ObjSort sort = is_soft_id(objs[k].text) ? ObjSort::kReal : t_.objectives;
      if (sort == ObjSort::kBv) {
        const bool sgn = objs[k].dir.find("signed") != std::string::npos;
        if (how == -1) return zelk_make_equal(env, t, v);
        if (how == 1) return sgn ? zelk_make_bv_slt(env, lo, hi) : zelk_make_bv_ult(env, lo, hi);
        return sgn ? zelk_make_bv_sleq(env, lo, hi) : zelk_make_bv_uleq(env, lo, hi);
      }
      if (sort == ObjSort::kFp) {
        // Nothing is ordered beyond NaN: only a value that is no NaN is
        // better than it.
        if (value_key(repr(v)) == "NaN") {
          if (how == -1) return zelk_make_fp_isnan(env, t);
          if (how == 1) return zelk_make_not(env, zelk_make_fp_isnan(env, t));
          return zelk_make_true(env);
        }
        const int zero = zero_sign(repr(v));
        if (zero != 0) {
          // -0 ranks below +0: at zero the value is the zero itself, and
          // the other zero is better when it lies toward the goal.
          const zelk_term same = zelk_make_equal(env, t, v);
          if (how == -1) return same;
          zelk_term better = zelk_make_fp_lt(env, lo, hi);
          if (zero == (max ? -1 : 1))
            better = zelk_make_or(env, better, zelk_make_and(env, zelk_make_fp_iszero(env, t),
                                                             zelk_make_not(env, same)));
          return how == 1 ? better : zelk_make_or(env, better, same);
        }
        if (how == -1) return zelk_make_fp_equal(env, t, v);
        return how == 1 ? zelk_make_fp_lt(env, lo, hi) : zelk_make_fp_leq(env, lo, hi);
      }
      if (how == -1) return zelk_make_equal(env, t, v);
      return how == 1 ? zelk_make_not(env, zelk_make_leq(env, hi, lo)) : zelk_make_leq(env, lo, hi);
    };
    auto named = [&](size_t k) {
      return "objective " + std::to_string(k + 1) + " (" + objs[k].dir + " " + objs[k].text + ") at " +
             repr(values[k]);
    };
    auto sat_with = [&](std::vector<zelk_term> q, const std::vector<zelk_term>& more) {
      q.insert(q.end(), more.begin(), more.end());
      return shared_answer(0, q);
    };
    const std::string p = priority();
    if (p == "par") {
      check_infinite_coordinate(base, objs, values, infinite);
      std::vector<zelk_term> equal, weak;
      zelk_term some_better = zelk_make_false(env);
      for (size_t k = 0; k < objs.size(); ++k) {
        if (values[k].impl == nullptr) return;
        equal.push_back(relation(k, -1));
        weak.push_back(relation(k, 0));
        some_better = zelk_make_or(env, some_better, relation(k, 1));
      }
      weak.push_back(some_better);
      count("oracle.pareto-point");
      if (sat_with(base, equal) == ZELK_UNSAT) find("pareto-point-not-attained", "no model has every objective at its value");
      if (sat_with(base, weak) == ZELK_SAT) find("pareto-point-dominated", "a model at least as good in every objective and better in one is sat");
      return;
    }
    std::vector<zelk_term> pins;
    for (size_t k = 0; k < objs.size(); ++k) {
      if (values[k].impl == nullptr) {
        // Past an objective without a finite attained optimum the later
        // lexicographic ones are not confirmed.
        if (p == "lex") break;
        continue;
      }
      count("oracle.optimum");
      std::vector<zelk_term> q = base;
      if (p == "lex") q.insert(q.end(), pins.begin(), pins.end());
      if (sat_with(q, {relation(k, 1)}) == ZELK_SAT) find("objective-not-optimal", named(k) + ": a better value is sat");
      if (p == "lex") {
        pins.push_back(relation(k, -1));
      } else if (sat_with(base, {relation(k, -1)}) == ZELK_UNSAT) {
        find("objective-not-attained", named(k) + ": the value itself is unsat");
      }
    }
    if (p == "lex" && !pins.empty() && sat_with(base, pins) == ZELK_UNSAT)
      find("objective-not-attained", "no model has the lexicographic objectives at their optima");
  }

  // A Pareto point with one coordinate infinite and the others attained:
  // with the others at their values that objective still goes past any
  // bound (here 10^15, beyond every model value a search reaches). A point
  // whose infinite coordinate was only infinite before another objective
  // was pinned fails this.
  void check_infinite_coordinate(const std::vector<zelk_term>& base, const std::vector<Obj>& objs,
                                 const std::vector<zelk_term>& values, const std::vector<bool>& infinite) {
    zelk_env env = e_[0].env;
    size_t open = objs.size();
    for (size_t k = 0; k < objs.size(); ++k) {
      if (infinite[k]) {
        if (open != objs.size()) return;
        open = k;
      } else if (values[k].impl == nullptr) {
        return;
      }
    }
    if (open == objs.size() || is_soft_id(objs[open].text)) return;
    const zelk_term t = zelk_objective_get_term(env, objs[open].o);
    if (ZELK_ERROR_TERM(t)) return;
    std::vector<zelk_term> q = base;
    for (size_t k = 0; k < objs.size(); ++k) {
      if (k == open) continue;
      const zelk_term tk = is_soft_id(objs[k].text) ? term(0, soft_sum(objs[k].text))
                                                    : zelk_objective_get_term(env, objs[k].o);
      if (ZELK_ERROR_TERM(tk)) return;
      q.push_back(zelk_make_equal(env, tk, values[k]));
    }
    const bool max = objs[open].dir.rfind("maximize", 0) == 0;
    const std::string far = t_.objectives == ObjSort::kReal ? "1000000000000000.0" : "1000000000000000";
    const zelk_term bound = term(0, max ? far : "(- " + far + ")");
    if (ZELK_ERROR_TERM(bound)) return;
    q.push_back(zelk_make_not(env, max ? zelk_make_leq(env, t, bound) : zelk_make_leq(env, bound, t)));
    count("oracle.pareto-infinite-coordinate");
    if (shared_answer(0, q) == ZELK_UNSAT)
      find("pareto-point-not-unbounded", "objective " + std::to_string(open + 1) + " (" + objs[open].dir + " " +
                                             objs[open].text + ") is infinite at the point, but bounded with the "
                                             "others at their values");
  }

  // A problem of environment 0 in a fresh optimising environment sharing
  // its terms: the answer of one check and its optima, or the points of a
  // whole Pareto walk (incremental, or in callback mode through a handler).
  struct OptRun {
    zelk_result r = ZELK_UNKNOWN;
    std::string reason;
    std::vector<std::string> optima;
    std::vector<std::string> front;
    bool complete = false;
  };
  // kCallbackAfterStop: a callback walk the handler stops at its first
  // point, then the next check's whole walk (every check walks the whole
  // front, not the rest of a stopped one).
  enum class Walk { kNone, kIncremental, kCallback, kCallbackAfterStop };
  static constexpr size_t kFrontCap = 60;

  struct PointSink {
    zelk_env env;
    std::vector<std::string>* points;
    size_t stop_after = kFrontCap;
  };

  static int collect_point(zelk_objective_iterator objectives, zelk_model_iterator, void* data) {
    PointSink* sink = static_cast<PointSink*>(data);
    std::string point;
    zelk_objective o;
    while (zelk_objective_iterator_has_next(objectives) && zelk_objective_iterator_next(objectives, &o) == 0)
      point += (point.empty() ? "" : " | ") + optimum_key(sink->env, o);
    sink->points->push_back(point);
    return sink->points->size() < sink->stop_after ? 1 : 0;
  }

  OptRun fresh_optimum(const Options& options, const std::vector<std::string>& assumptions, Walk walk) {
    OptRun run;
    zelk_config cfg = config_of(options, true);
    if (walk == Walk::kCallback || walk == Walk::kCallbackAfterStop)
      zelk_set_option(cfg, "opt.par.mode", "callback");
    // Interpolation changes no optimum: the oracle needs no groups.
    if (option_value(options, "interpolation") == "true") zelk_set_option(cfg, "interpolation", "false");
    zelk_env env = zelk_create_shared_opt_env(cfg, e_[0].env);
    zelk_destroy_config(cfg);
    if (ZELK_ERROR_ENV(env)) {
      find("env-error", "optimising oracle environment refused");
      return run;
    }
    zelk_set_termination_test(env, termination_test, nullptr);
    bool ok = true;
    for (const Asrt& a : active(0)) {
      zelk_term f = term(0, a.text);
      ok = ok && !ZELK_ERROR_TERM(f) && zelk_assert_formula(env, f) == 0;
    }
    for (const Soft& sf : softs(0)) {
      zelk_term f = term(0, sf.text);
      ok = ok && !ZELK_ERROR_TERM(f) &&
           zelk_assert_soft_formula(env, f, zelk_make_number(env, sf.weight.c_str()), sf.id.c_str()) == 0;
    }
    std::vector<Obj> made;
    for (const Obj& ob : objectives(0)) {
      zelk_term f = term(0, ob.text);
      zelk_objective o = ZELK_ERROR_TERM(f) ? zelk_objective{nullptr} : make_objective(env, ob.dir, f);
      if (ZELK_ERROR_OBJECTIVE(o) || zelk_assert_objective(env, o) != 0) ok = false;
      if (!ZELK_ERROR_OBJECTIVE(o)) made.push_back({o, ob.dir, ob.text});
    }
    std::vector<zelk_term> as;
    for (const std::string& a : assumptions) as.push_back(term(0, a));
    // Every walk is under the assumptions, as the sequence's was.
    auto solve = [&] { return as.empty() ? zelk_solve(env) : zelk_solve_with_assumptions(env, as.data(), as.size()); };
    if (!ok) {
      find("assert-error", std::string("optimising oracle: ") + zelk_last_error_message(env));
    } else if (walk == Walk::kNone) {
      run.r = guarded("oracle optimisation", solve);
      if (run.r == ZELK_UNKNOWN) run.reason = zelk_last_error_message(env);
      if (run.r == ZELK_SAT) run.optima = optimum_keys(env, made);
    } else if (walk == Walk::kIncremental) {
      while (run.front.size() < kFrontCap) {
        run.r = guarded("oracle Pareto step", solve);
        if (run.r != ZELK_SAT) break;
        std::string point;
        for (const std::string& k : optimum_keys(env, made)) point += (point.empty() ? "" : " | ") + k;
        run.front.push_back(point);
      }
      if (run.r == ZELK_UNKNOWN) run.reason = zelk_last_error_message(env);
      run.complete = run.r == ZELK_UNSAT;
    } else {
      PointSink sink{env, &run.front};
      zelk_pareto_model_handler h = zelk_create_pareto_model_handler(collect_point, &sink);
      zelk_set_pareto_model_handler(env, h);
      if (walk == Walk::kCallbackAfterStop) {
        sink.stop_after = 1;
        const zelk_result first = guarded("oracle Pareto walk stopped", solve);
        if (first == ZELK_SAT) {
          // The check keeps the point the handler stopped at.
          zelk_model m = zelk_get_model(env);
          if (ZELK_ERROR_MODEL(m)) find("pareto-stopped-walk-no-model", zelk_last_error_message(env));
          else zelk_destroy_model(m);
        }
        count("oracle.pareto-stopped-walk");
        run.front.clear();
        sink.stop_after = kFrontCap;
      }
      run.r = guarded("oracle Pareto walk", solve);
      if (run.r == ZELK_UNKNOWN) run.reason = zelk_last_error_message(env);
      run.complete = run.r == ZELK_SAT && run.front.size() < kFrontCap;
      if (run.complete) {
        // A walk to the end of the front answers sat with its last point's
        // model.
        zelk_model m = zelk_get_model(env);
        if (ZELK_ERROR_MODEL(m)) find("pareto-walk-no-model", zelk_last_error_message(env));
        else zelk_destroy_model(m);
      }
      zelk_unset_pareto_model_handler(env);
      zelk_destroy_pareto_model_handler(h);
    }
    for (const Obj& o : made) zelk_destroy_objective(env, o.o);
    zelk_destroy_env(env);
    return run;
  }

  // The priority and engines of an objective sequence, for the notes.
  std::string engines_text() const {
    std::string out = priority();
    for (const auto& axis : engine_axes(priority(), t_.objectives, s_.options, proofs_possible(t_, s_.options)))
      out += " " + option_value(s_.options, axis.first);
    return out;
  }

  // The sequence's options with one engine changed, for each other engine
  // of its axes, after its own options in a fresh environment.
  std::vector<std::pair<std::string, Options>> engine_variants() const {
    std::vector<std::pair<std::string, Options>> out = {{"its own options in a fresh environment", s_.options}};
    for (const auto& axis : engine_axes(priority(), t_.objectives, s_.options, proofs_possible(t_, s_.options))) {
      std::string own = option_value(s_.options, axis.first);
      if (own.empty()) own = axis.second[0];
      for (const std::string& v : axis.second) {
        if (v == own) continue;
        Options o = s_.options;
        set_option(o, axis.first, v);
        out.push_back({"\"" + axis.first + "\" " + v, o});
      }
    }
    return out;
  }

  // The same problem with another engine ends at the same optima. One
  // engine per check, chosen by the problem's text, so that a cut-down
  // sequence still compares the same engines on it.
  void compare_engines(const Op& op, const std::vector<std::string>& optima) {
    const auto variants = engine_variants();
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&h](const std::string& x) {
      for (unsigned char c : x) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xff) * 1099511628211ull;
    };
    for (const Asrt& a : active(0)) mix(a.text);
    for (const Obj& o : objectives(0)) mix(o.dir + o.text);
    for (const Soft& sf : softs(0)) mix(sf.text + sf.weight + sf.id);
    for (const std::string& a : op.args) mix(a);
    const auto& v = variants[static_cast<size_t>(h % variants.size())];
    const OptRun run = fresh_optimum(v.second, op.args, Walk::kNone);
    count("oracle.engines");
    if (run.r == ZELK_UNKNOWN && stopped(run.reason)) {
      note("other engine stopped: " + v.first);
      return;
    }
    if (run.r != ZELK_SAT) {
      find("engines-differ", "sat with the sequence's options, " +
                                 std::string(run.r == ZELK_UNSAT ? "unsat" : "unknown (" + run.reason + ")") +
                                 " with " + v.first);
      return;
    }
    const std::vector<Obj> objs = objectives(0);
    for (size_t k = 0; k < optima.size() && k < run.optima.size(); ++k)
      if (optima[k] != run.optima[k]) {
        find("engines-differ", "objective " + std::to_string(k + 1) + " (" + objs[k].dir + " " + objs[k].text +
                                   "): " + optima[k] + " with the sequence's options, " + run.optima[k] +
                                   " with " + v.first);
        return;
      }
  }

  // A Pareto walk that ended: the other engine, incremental and in callback
  // mode, and the sequence's engine in callback mode walk the same front.
  void compare_fronts(std::vector<std::string> mine, const Op& op) {
    // A point handed out twice is a finding of its own.
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    const std::string own = option_value(s_.options, "opt.par.engine");
    const std::string other = own == "gia" ? "lex" : "gia";
    const std::string mine_engine = own.empty() ? "lex" : own;
    const std::pair<std::string, Walk> runs[] = {{other, Walk::kIncremental},
                                                 {mine_engine, Walk::kCallback},
                                                 {other, Walk::kCallback},
                                                 {mine_engine, Walk::kCallbackAfterStop}};
    for (const auto& [engine, walk] : runs) {
      Options o = s_.options;
      set_option(o, "opt.par.engine", engine);
      OptRun run = fresh_optimum(o, op.args, walk);
      const std::string name = "\"opt.par.engine\" " + engine +
                               (walk == Walk::kCallback            ? " in callback mode"
                                : walk == Walk::kCallbackAfterStop ? " in callback mode after a stopped walk"
                                                                   : "");
      count("oracle.front");
      if (!run.complete) {
        note("other front not walked to its end: " + name + (run.reason.empty() ? "" : ": " + run.reason));
        continue;
      }
      std::sort(run.front.begin(), run.front.end());
      if (run.front != mine) {
        std::string only;
        for (const std::string& p : mine)
          if (!std::binary_search(run.front.begin(), run.front.end(), p)) only = "walk only: " + p;
        for (const std::string& p : run.front)
          if (only.empty() && !std::binary_search(mine.begin(), mine.end(), p)) only = name + " only: " + p;
        find("fronts-differ", std::to_string(mine.size()) + " points walked, " + std::to_string(run.front.size()) +
                                  " with " + name + "; " + only);
      }
    }
  }

  // ---- Certificates of the last answer. -----------------------------------

  static std::string answer_name(const Answer& a) {
    if (a.index < 0) return "before any answer";
    std::string s = std::string("after the ") +
                    (a.r == ZELK_SAT ? "sat" : a.r == ZELK_UNSAT ? "unsat" : "unknown") + " answer";
    if (a.assumed) s += " under assumptions";
    if (a.front_end) s += " that ends a Pareto walk";
    if (!a.since.empty()) s += " (then " + a.since + ")";
    return s;
  }

  // An unsatisfiable answer whose certificates exist (the end of a Pareto
  // walk certifies nothing of the assertions).
  static bool has_unsat(const Answer& a) { return a.index >= 0 && a.r == ZELK_UNSAT && !a.front_end; }

  static std::string list_text(zelk_term* list, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) s += ' ';
      s += repr(list[i]);
    }
    return s + "]";
  }

  static std::vector<size_t> id_set(zelk_term* list, size_t n) {
    std::vector<size_t> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(zelk_term_id(list[i]));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Records a certificate handed out after the last answer and reports
  // what failed against that answer, or, when the same certificate was
  // handed out after an earlier answer, that it is that answer's. The
  // interpolants true and false belong to many answers and are never
  // taken for an earlier one's.
  void handed_out(EnvState& st, const std::string& what, const std::vector<size_t>& ids,
                  const std::vector<std::pair<std::string, std::string>>& failures) {
    const bool comparable = !ids.empty() || what != "interpolant";
    bool stale = false;
    if (!failures.empty() && comparable)
      for (const Given& g : st.given)
        stale = stale || (g.what == what && g.answer < st.last.index && g.ids == ids);
    if (stale)
      find("stale-certificate", "the " + what + " handed out after an earlier answer, " + answer_name(st.last) + ": " +
                                    failures[0].second);
    else
      for (const auto& f : failures) find(f.first, f.second);
    if (comparable) st.given.push_back({st.last.index, what, ids});
  }

  static int whole_core(int*, int*, size_t*, void*) { return 0; }

  // Which of the texts reads as the term in environment `e` (their number
  // when none does).
  size_t text_of(int e, const std::vector<std::string>& texts, zelk_term t) {
    for (size_t j = 0; j < texts.size(); ++j) {
      zelk_term x = term(e, texts[j]);
      if (!ZELK_ERROR_TERM(x) && zelk_term_id(x) == zelk_term_id(t)) return j;
    }
    return texts.size();
  }

  // MaxRes turns core generation on for its own checks only: the caller
  // gets cores when it asked for them.
  bool cores_enabled() const {
    const std::string c = option_value(s_.options, "unsat_core_generation");
    return !c.empty() && c != "0";
  }

  static bool has(const std::string& msg, const char* part) { return msg.find(part) != std::string::npos; }

  // Whether the text of `t` names the soft group `id` as a constant.
  static bool names_constant(zelk_term t, const std::string& id) { return text_names(repr(t), id); }

  // A core may hold a soft group's definitions (of its id, and of the
  // internal constants of its sum) exactly when one of the caller's
  // formulas of the core, or an assumption of the answer, reads an id.
  bool soft_definition_read(int e, zelk_term* core, const std::vector<size_t>& caller, zelk_term t,
                            const std::vector<std::string>& assumed) const {
    bool read = false;
    for (const Soft& sf : softs(e)) {
      for (size_t i : caller) read = read || names_constant(core[i], sf.id);
      for (const std::string& x : assumed) read = read || text_names(x, sf.id);
    }
    if (!read) return false;
    const std::string text = repr(t);
    if (text[0] == '.' || text.find("`.") != std::string::npos || text.find(" .") != std::string::npos ||
        text.find("(.") != std::string::npos)
      return true;
    for (const Soft& sf : softs(e))
      if (names_constant(t, sf.id)) return true;
    return false;
  }

  // The formulas of the last unsatisfiable answer (with its unsat
  // assumptions where it was under assumptions) are unsat in a fresh
  // environment; after any other answer the core is refused.
  void ask_core(const Op& op, bool ext) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    const Answer& a = st.last;
    size_t n = 0;
    zelk_term* core = ext ? zelk_get_unsat_core_ext(env, &n, whole_core, nullptr) : zelk_get_unsat_core(env, &n);
    const std::string sfx = a.assumed ? "-after-assumptions" : "";
    if (core == nullptr) {
      const std::string msg = zelk_last_error_message(env);
      count("core.refused");
      if (has(msg, "unsat core generation not enabled")) {
        if (cores_enabled()) find("core-refused", msg);
      } else if (a.collected && has(msg, "certificates are gone")) {
      } else if (has(msg, "not known unsatisfiable")) {
        if (!has_unsat(a) || a.below) return;
        if (a.popped || a.collected) note("core refused after a pop or collection above its answer's level");
        else find("core-refused" + sfx, msg + ", " + answer_name(a));
      } else if (is_limit(msg) || has(msg, "proof")) {
        note("core refused: " + msg);
      } else {
        find("core-error" + sfx, msg + ", " + answer_name(a));
      }
      return;
    }
    count(ext ? "core-ext" : "core");
    const std::vector<size_t> ids = id_set(core, n);
    std::vector<std::pair<std::string, std::string>> failures;
    if (!cores_enabled() || !has_unsat(a)) {
      failures.push_back({"core-not-refused", "core " + list_text(core, n) + " " + answer_name(a)});
    } else {
      std::vector<std::string> texts, q;
      for (const Asrt& x : a.active) texts.push_back(x.text);
      std::vector<size_t> caller;
      std::vector<zelk_term> defined;
      for (size_t i = 0; i < n; ++i)
        if (text_of(op.env, texts, core[i]) < texts.size()) caller.push_back(i);
      for (size_t i = 0; i < n && failures.empty(); ++i) {
        const size_t j = text_of(op.env, texts, core[i]);
        if (j < texts.size()) {
          q.push_back(texts[j]);
        } else if (soft_definition_read(op.env, core, caller, core[i],
                                        a.assumed ? a.assumptions : std::vector<std::string>{})) {
          // It defines a group's id that a caller's formula of the core
          // reads: the fresh check needs it, as the environment's term.
          count("core.soft-definition");
          defined.push_back(core[i]);
        } else {
          failures.push_back({"core-foreign" + sfx, "not an assertion of the answer: " + repr(core[i]) + ", " + answer_name(a)});
        }
      }
      if (failures.empty()) {
        if (a.assumed) q.insert(q.end(), a.ua_known ? a.ua.begin() : a.assumptions.begin(),
                                a.ua_known ? a.ua.end() : a.assumptions.end());
        count("oracle.core");
        // The definitions speak of the environment's own constants: their
        // check shares its terms.
        std::vector<zelk_term> shared = defined;
        for (const std::string& x : q) shared.push_back(term(op.env, x));
        if ((defined.empty() ? fresh_answer(q, nullptr, &a.meanings) : shared_answer(op.env, shared)) == ZELK_SAT)
          failures.push_back({"core-sat" + sfx, "the core " + list_text(core, n) +
                                                    (a.assumed ? " with the unsat assumptions" : "") + " is sat, " +
                                                    answer_name(a)});
      }
    }
    zelk_free(core);
    handed_out(st, "core", ids, failures);
  }

  // After an unsatisfiable answer under assumptions: assumptions of that
  // answer, unsat with its assertions; after any other answer (and before
  // any) the empty array.
  void ask_unsat_assumptions(const Op& op) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    Answer& a = st.last;
    size_t n = 0;
    zelk_term* ua = zelk_get_unsat_assumptions(env, &n);
    if (ua == nullptr) {
      const std::string msg = zelk_last_error_message(env);
      count("unsat-assumptions.refused");
      if (!(a.collected && has(msg, "certificates are gone")))
        find("unsat-assumptions-error", msg + ", " + answer_name(a));
      return;
    }
    count("unsat-assumptions");
    const std::vector<size_t> ids = id_set(ua, n);
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::string> texts;
    const bool expected = has_unsat(a) && a.assumed;
    if (n == 0) count("unsat-assumptions.empty");
    if (n > 0 && !expected) {
      failures.push_back({"unsat-assumptions-not-empty", list_text(ua, n) + " " + answer_name(a)});
    } else if (expected && (n > 0 || (!a.popped && !a.collected))) {
      for (size_t i = 0; i < n && failures.empty(); ++i) {
        const size_t j = text_of(op.env, a.assumptions, ua[i]);
        if (j == a.assumptions.size())
          failures.push_back({"unsat-assumptions-foreign", "not assumed: " + repr(ua[i]) + ", " + answer_name(a)});
        else
          texts.push_back(a.assumptions[j]);
      }
      if (failures.empty()) {
        std::vector<std::string> q;
        for (const Asrt& x : a.active) q.push_back(x.text);
        q.insert(q.end(), texts.begin(), texts.end());
        count("oracle.unsat-assumptions");
        if (fresh_answer(q, nullptr, &a.meanings) == ZELK_SAT)
          failures.push_back({"unsat-assumptions-sat", "the answer's assertions with " + list_text(ua, n) + " are sat, " +
                                                           answer_name(a)});
        else {
          a.ua = texts;
          a.ua_known = true;
        }
      }
    }
    zelk_free(ua);
    handed_out(st, "unsat assumptions", ids, failures);
  }

  // The environment's model after a satisfiable answer, asked after calls
  // that only record (assertions, pushes, soft formulas, objectives): it is
  // still the answer's and satisfies what the answer decided; after a
  // collection it says that its terms were collected.
  void ask_model(const Op& op) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    const Answer& a = st.last;
    if (a.index < 0 || a.r != ZELK_SAT || a.popped) return;
    zelk_model m = zelk_get_model(env);
    if (a.collected) {
      if (nenv_ != 1) {
        if (!ZELK_ERROR_MODEL(m)) zelk_destroy_model(m);
        return;
      }
      count("model.after-gc");
      const std::string msg = ZELK_ERROR_MODEL(m) ? zelk_last_error_message(env) : "";
      if (!ZELK_ERROR_MODEL(m)) {
        zelk_destroy_model(m);
        find("model-not-collected", answer_name(a));
      } else if (msg != "model no longer available: its terms were collected") {
        find("model-gone-message", msg + ", " + answer_name(a));
      }
      return;
    }
    count("model.kept");
    if (ZELK_ERROR_MODEL(m)) {
      const std::string msg = zelk_last_error_message(env);
      if (!is_limit(msg)) find("model-lost", msg + ", " + answer_name(a) + ", since: " + a.since);
      return;
    }
    std::vector<std::string> texts;
    for (const Asrt& x : a.active) texts.push_back(x.text);
    if (a.assumed) texts.insert(texts.end(), a.assumptions.begin(), a.assumptions.end());
    for (const auto& [meaning, home] : a.meanings) texts.push_back(meaning);
    for (const std::string& x : texts) {
      zelk_term f = term(op.env, x);
      if (ZELK_ERROR_TERM(f)) break;
      zelk_term v = zelk_model_eval(m, f);
      if (ZELK_ERROR_TERM(v)) {
        const std::string msg = zelk_last_error_message(env);
        if (!is_limit(msg)) find("model-lost", x + ": " + msg + ", " + answer_name(a) + ", since: " + a.since);
        break;
      }
      if (zelk_term_is_true(env, v) != 1) {
        find("model-changed", x + " is not true in the model kept, " + answer_name(a) + ", since: " + a.since);
        break;
      }
    }
    zelk_destroy_model(m);
  }

  // After an unsatisfiable answer: A (group 0 of its assertions) implies
  // the interpolant, which contradicts B (the others, with the answer's
  // unsat assumptions) and uses only symbols common to both; after any
  // other answer it is refused.
  void ask_interpolant(const Op& op) {
    EnvState& st = e_[op.env];
    zelk_env env = st.env;
    const Answer& a = st.last;
    const int a_group = 0;
    zelk_term itp = guarded("interpolant", [&] { return zelk_get_interpolant(env, &a_group, 1); });
    const std::string sfx = a.assumed ? "-after-assumptions" : "";
    if (ZELK_ERROR_TERM(itp)) {
      const std::string msg = zelk_last_error_message(env);
      count("interpolant.refused");
      if (a.collected && has(msg, "certificates are gone")) return;
      if (has(msg, "status is not UNSAT")) {
        if (!has_unsat(a) || a.below) return;
        if (a.popped || a.collected) note("interpolant refused after a pop or collection above its answer's level");
        else find("itp-refused" + sfx, msg + ", " + answer_name(a));
      } else if (has_unsat(a) && a.assumed && has(msg, "failed assumption needs definitions")) {
        count("interpolant.refused-assumption-definitions");
      } else if (has(msg, "without a justification")) {
        find("itp-error", msg);
      } else {
        note(std::string("interpolant refused") + (has_unsat(a) && a.assumed ? " after assumptions: " : ": ") + msg);
      }
      return;
    }
    count("interpolant");
    // true and false are the interpolants of many answers: never stale.
    const bool constant = zelk_term_is_true(env, itp) == 1 || zelk_term_is_false(env, itp) == 1;
    const std::vector<size_t> ids = constant ? std::vector<size_t>{} : std::vector<size_t>{zelk_term_id(itp)};
    std::vector<std::pair<std::string, std::string>> failures;
    if (!has_unsat(a)) {
      failures.push_back({"itp-not-refused", repr(itp) + " " + answer_name(a)});
    } else {
      std::vector<zelk_term> qa, qb;
      std::set<std::string> sa, sb, si;
      std::set<size_t> seen_a, seen_b, seen_i;
      for (const Asrt& x : a.active) {
        zelk_term f = term(op.env, x.text);
        if (ZELK_ERROR_TERM(f)) return;
        (x.group == 0 ? qa : qb).push_back(f);
        if (x.group == 0) symbols(env, f, sa, seen_a);
        else symbols(env, f, sb, seen_b);
      }
      for (const std::string& x : a.assumed ? (a.ua_known ? a.ua : a.assumptions) : std::vector<std::string>{}) {
        zelk_term f = term(op.env, x);
        if (ZELK_ERROR_TERM(f)) return;
        qb.push_back(f);
        symbols(env, f, sb, seen_b);
      }
      // A soft group's definitions lie in the interpolation group of its
      // first soft formula.
      std::vector<std::string> kept;
      for (const auto& [meaning, home] : soft_meanings(op.env)) kept.push_back(meaning_id(meaning));
      for (const auto& [meaning, home] : a.meanings) {
        // A group a pop took away since was no part of an answer that
        // outlived the pop.
        if (std::find(kept.begin(), kept.end(), meaning_id(meaning)) == kept.end()) continue;
        zelk_term f = term(op.env, meaning);
        if (ZELK_ERROR_TERM(f)) return;
        count("interpolant.soft-definition");
        (home == 0 ? qa : qb).push_back(f);
        if (home == 0) symbols(env, f, sa, seen_a);
        else symbols(env, f, sb, seen_b);
      }
      symbols(env, itp, si, seen_i);
      for (const std::string& name : si)
        if (!sa.count(name) || !sb.count(name)) {
          failures.push_back({"itp-symbols" + sfx, "the interpolant uses " + name + ", not common to A and B, " + answer_name(a)});
          break;
        }
      std::vector<zelk_term> defs;
      int fresh = 0;
      std::map<size_t, zelk_term> memo;
      zelk_term p = plain(env, itp, defs, fresh, memo);
      qa.insert(qa.end(), defs.begin(), defs.end());
      qb.insert(qb.end(), defs.begin(), defs.end());
      qa.push_back(zelk_make_not(env, p));
      qb.push_back(p);
      count("oracle.itp-implied");
      if (shared_answer(op.env, qa) == ZELK_SAT)
        failures.push_back({"itp-not-implied" + sfx, "A and not I is sat, I = " + repr(itp) + ", " + answer_name(a)});
      count("oracle.itp-b");
      if (shared_answer(op.env, qb) == ZELK_SAT)
        failures.push_back({"itp-not-refuting" + sfx, "I and B is sat, I = " + repr(itp) + ", " + answer_name(a)});
    }
    handed_out(st, "interpolant", ids, failures);
  }

  // The uninterpreted symbols of a term, by declaration name.
  static void symbols(zelk_env env, zelk_term t, std::set<std::string>& out, std::set<size_t>& seen) {
    if (!seen.insert(zelk_term_id(t)).second) return;
    if (zelk_term_is_constant(env, t) || zelk_term_is_uf(env, t)) {
      char* name = zelk_decl_get_name(zelk_term_get_decl(t));
      if (name != nullptr) out.insert(name);
      zelk_free(name);
    }
    for (size_t i = 0; i < zelk_term_arity(t); ++i) symbols(env, zelk_term_get_arg(t, i), out, seen);
  }

  // `t` with each congruence t1 = t2 (mod m) written over fresh integers
  // (t1 - t2 = m*q + r, 0 <= r < m, r = 0), whose definitions go to
  // `defs`: the plain solver decides congruences through such remainders.
  zelk_term plain(zelk_env env, zelk_term t, std::vector<zelk_term>& defs, int& fresh,
                  std::map<size_t, zelk_term>& memo) {
    auto known = memo.find(zelk_term_id(t));
    if (known != memo.end()) return known->second;
    mpz_t m;
    mpz_init(m);
    zelk_term out = t;
    if (zelk_term_is_int_modular_congruence(env, t, m)) {
      zelk_type it = zelk_get_integer_type(env);
      std::string qn = "seq_check_q" + std::to_string(fresh++), rn = "seq_check_r" + std::to_string(fresh++);
      zelk_term q = zelk_make_constant(env, zelk_declare_function(env, qn.c_str(), it));
      zelk_term r = zelk_make_constant(env, zelk_declare_function(env, rn.c_str(), it));
      mpq_t mq;
      mpq_init(mq);
      mpq_set_z(mq, m);
      zelk_term mod = zelk_make_mpq_number(env, mq);
      mpz_sub_ui(m, m, 1);
      mpq_set_z(mq, m);
      zelk_term top = zelk_make_mpq_number(env, mq);
      mpq_clear(mq);
      zelk_term diff = zelk_make_plus(env, zelk_term_get_arg(t, 0),
                                      zelk_make_times(env, zelk_make_int_number(env, -1), zelk_term_get_arg(t, 1)));
      defs.push_back(zelk_make_equal(env, diff, zelk_make_plus(env, zelk_make_times(env, mod, q), r)));
      defs.push_back(zelk_make_leq(env, zelk_make_int_number(env, 0), r));
      defs.push_back(zelk_make_leq(env, r, top));
      out = zelk_make_equal(env, r, zelk_make_int_number(env, 0));
    } else if (zelk_term_is_and(env, t) || zelk_term_is_or(env, t) || zelk_term_is_not(env, t)) {
      zelk_term a = plain(env, zelk_term_get_arg(t, 0), defs, fresh, memo);
      if (zelk_term_is_not(env, t)) out = zelk_make_not(env, a);
      else {
        zelk_term b = plain(env, zelk_term_get_arg(t, 1), defs, fresh, memo);
        out = zelk_term_is_and(env, t) ? zelk_make_and(env, a, b) : zelk_make_or(env, a, b);
      }
    }
    mpz_clear(m);
    memo[zelk_term_id(t)] = out;
    return out;
  }
};

AtomReader::~AtomReader() {
  if (env_.impl != nullptr && !ZELK_ERROR_ENV(env_)) zelk_destroy_env(env_);
}

// Read with the options the sequence runs with, made on the first question:
// what the reader folds may depend on them.
bool AtomReader::is_atom(const std::string& text) {
  if (!made_) {
    made_ = true;
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& kv : s_.options) zelk_set_option(cfg, kv.first.c_str(), kv.second.c_str());
    env_ = s_.mode == "opt" ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    if (!ZELK_ERROR_ENV(env_)) Runner::declare(env_, t_);
  }
  // A refused environment or text: the runner reports it.
  if (ZELK_ERROR_ENV(env_)) return true;
  zelk_term x = zelk_from_string(env_, text.c_str());
  if (ZELK_ERROR_TERM(x)) return true;
  // A negated atom (a distinct of two) is a literal, and so is its negation.
  if (zelk_term_is_not(env_, x) == 1) x = zelk_term_get_arg(x, 0);
  return zelk_term_is_atom(env_, x) == 1;
}

// ---- Findings: cut down and saved. -----------------------------------------

const Theory* theory_named(const std::vector<Theory>& ts, const std::string& name) {
  for (const Theory& t : ts)
    if (t.name == name) return &t;
  return nullptr;
}

// Whether the sequence kills the process that runs it: run in a child.
bool crashes(const Theory& t, const Seq& s) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(0);
    {
      Runner r(t, s, nullptr);
      r.run();
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status);
}

bool shows(const Theory& t, const Seq& s, const std::string& kind) {
  if (kind == "crash") return crashes(t, s);
  // A cut-down sequence may kill the process where the whole one did not:
  // then it is the one saved.
  arm_crash_saver(seq_text(s), s.seed);
  Runner r(t, s, nullptr);
  const std::vector<Finding> fs = r.run();
  // A trial that ran into the budget had its calls cut short: what it
  // found is not the sequence's.
  const int64_t budget = g_budget_end_ns.load();
  if (budget != 0 && now_ns() >= budget) return false;
  for (const Finding& f : fs)
    if (f.kind == kind) return true;
  return false;
}

// Removes operations (chunks first, then one at a time) while the finding
// of the same kind still shows, within a time budget (--min-seconds): the
// calls of a trial are stopped at its end, and a trial that ran into it
// removes nothing.
Seq minimise(const Theory& t, const Seq& s, const std::string& kind, double seconds) {
  const auto stop = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  struct Budget {
    explicit Budget(Clock::time_point end) {
      g_budget_end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
    }
    ~Budget() { g_budget_end_ns = 0; }
  } budget(stop);
  Seq best = s;
  size_t chunk = std::max<size_t>(1, best.ops.size() / 2);
  while (chunk >= 1 && Clock::now() < stop) {
    bool removed = false;
    for (size_t i = 0; i < best.ops.size() && Clock::now() < stop;) {
      Seq trial = best;
      const size_t end = std::min(trial.ops.size(), i + chunk);
      trial.ops.erase(trial.ops.begin() + static_cast<std::ptrdiff_t>(i),
                      trial.ops.begin() + static_cast<std::ptrdiff_t>(end));
      if (!trial.ops.empty() && shows(t, trial, kind)) {
        best = trial;
        removed = true;
      } else {
        i += chunk;
      }
    }
    if (!removed) {
      if (chunk == 1) break;
      chunk /= 2;
    }
  }
  return best;
}

std::string c_string(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// The sequence as a C program over lintova.h that makes the same calls and
// prints each answer (the oracles stay in seq_check --replay).
std::string c_program(const Theory& t, const Seq& s) {
  std::ostringstream o;
  o << "/* seq_check sequence seed " << s.seed << ", theory " << s.theory << ", mode " << s.mode
    << ", secondary " << s.secondary << ". */\n"
    << "#include <stdio.h>\n#include \"lintova.h\"\n#include \"optilintova.h\"\n\n"
    << "static zelk_env e[2];\n"
    << "static zelk_term T(int i, const char* s) {\n"
    << "  zelk_term t = zelk_from_string(e[" << (s.secondary == "copy" ? "0" : "i") << "], s);\n"
    << (s.secondary == "copy" ? "  if (i == 1) t = zelk_make_copy_from(e[1], t, e[0]);\n" : "")
    << "  if (ZELK_ERROR_TERM(t)) printf(\"term error: %s\\n\", zelk_last_error_message(e[i]));\n"
    << "  return t;\n}\n"
    << "static void answer(int i, zelk_result r) {\n"
    << "  printf(\"%s\\n\", r == ZELK_SAT ? \"sat\" : r == ZELK_UNSAT ? \"unsat\" : \"unknown\");\n"
    << "  if (r == ZELK_UNKNOWN) printf(\"  %s\\n\", zelk_last_error_message(e[i]));\n}\n"
    << "static void print_list(const char* what, zelk_term* list, size_t n, zelk_env env) {\n"
    << "  size_t i;\n"
    << "  if (list == NULL) {\n    printf(\"  no %s: %s\\n\", what, zelk_last_error_message(env));\n    return;\n  }\n"
    << "  printf(\"  %s:\", what);\n"
    << "  for (i = 0; i < n; ++i) {\n    char* s = zelk_term_repr(list[i]);\n"
    << "    printf(\" %s\", s);\n    zelk_free(s);\n  }\n  printf(\"\\n\");\n  zelk_free(list);\n}\n"
    << "/* Each objective's result and optimum, the infinitesimal written EPS. */\n"
    << "static void print_optima(zelk_env env) {\n"
    << "  zelk_objective_iterator it = zelk_create_objective_iterator(env);\n  zelk_objective o;\n"
    << "  zelk_term eps = zelk_make_constant(env, zelk_declare_function(env, \"EPS\", zelk_get_rational_type(env)));\n"
    << "  zelk_term none;\n  none.impl = NULL;\n"
    << "  while (zelk_objective_iterator_has_next(it) && zelk_objective_iterator_next(it, &o) == 0) {\n"
    << "    zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, none, eps);\n"
    << "    char* s = ZELK_ERROR_TERM(v) ? NULL : zelk_term_repr(v);\n"
    << "    printf(\"  objective: result %d, optimum %s%s\\n\", zelk_objective_result(env, o), s ? s : \"none\",\n"
    << "           zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) == 1 ? \" (unbounded)\" : \"\");\n"
    << "    zelk_free(s);\n  }\n  zelk_destroy_objective_iterator(it);\n}\n"
    << "static int whole_core(int* clauses, int* groups, size_t* count, void* data) {\n"
    << "  (void)clauses; (void)groups; (void)count; (void)data;\n  return 0;\n}\n"
    << "static zelk_type S(zelk_env env, int k) {\n  switch (k) {\n";
  std::vector<std::string> sorts;
  auto sort_id = [&](const std::string& x) {
    auto it = std::find(sorts.begin(), sorts.end(), x);
    if (it != sorts.end()) return static_cast<int>(it - sorts.begin());
    sorts.push_back(x);
    return static_cast<int>(sorts.size() - 1);
  };
  for (const Decl& d : t.decls) {
    for (const std::string& a : d.args) sort_id(a);
    sort_id(d.result);
  }
  std::function<std::string(const std::string&)> sort_c = [&](const std::string& x) -> std::string {
    if (x == "Bool") return "zelk_get_bool_type(env)";
    if (x == "Int") return "zelk_get_integer_type(env)";
    if (x == "Real") return "zelk_get_rational_type(env)";
    if (x == "RoundingMode") return "zelk_get_fp_roundingmode_type(env)";
    if (x[0] != '(') return "zelk_get_simple_type(env, " + c_string(x) + ")";
    std::vector<std::string> p = sexprs(x.substr(1, x.size() - 2));
    if (p[0] == "Array") return "zelk_get_array_type(env, " + sort_c(p[1]) + ", " + sort_c(p[2]) + ")";
    if (p[1] == "BitVec") return "zelk_get_bv_type(env, " + p[2] + ")";
    return "zelk_get_fp_type(env, " + p[2] + ", " + std::to_string(std::atoi(p[3].c_str()) - 1) + ")";
  };
  for (size_t i = 0; i < sorts.size(); ++i) o << "    case " << i << ": return " << sort_c(sorts[i]) << ";\n";
  o << "  }\n  return zelk_get_bool_type(env);\n}\n\n"
    << "static void declare(zelk_env env) {\n  zelk_type args[4];\n  (void)args;\n";
  for (const Decl& d : t.decls) {
    if (d.args.empty()) {
      o << "  zelk_declare_function(env, " << c_string(d.name) << ", S(env, " << sort_id(d.result) << "));\n";
    } else {
      for (size_t i = 0; i < d.args.size(); ++i) o << "  args[" << i << "] = S(env, " << sort_id(d.args[i]) << ");\n";
      o << "  zelk_declare_function(env, " << c_string(d.name) << ", zelk_get_function_type(env, args, "
        << d.args.size() << ", S(env, " << sort_id(d.result) << ")));\n";
    }
  }
  o << "}\n\nint main(void) {\n"
    << "  zelk_config cfg = zelk_create_config();\n  zelk_model m;\n  zelk_term a[8];\n"
    << "  size_t n;\n  int g0 = 0;\n  zelk_term* list;\n  zelk_term itp;\n"
    << "  (void)n; (void)g0; (void)list; (void)itp; (void)m; (void)a;\n"
    << "  zelk_set_option(cfg, \"model_generation\", \"true\");\n";
  for (const auto& kv : s.options)
    o << "  zelk_set_option(cfg, " << c_string(kv.first) << ", " << c_string(kv.second) << ");\n";
  o << "  e[0] = " << (s.mode == "opt" ? "zelk_create_opt_env(cfg)" : "zelk_create_env(cfg)") << ";\n";
  if (s.secondary == "shared") o << "  e[1] = zelk_create_shared_env(cfg, e[0]);\n";
  if (s.secondary == "copy") o << "  e[1] = zelk_create_env(cfg);\n";
  o << "  zelk_destroy_config(cfg);\n  declare(e[0]);\n";
  const bool itp = s.mode == "itp" || option_value(s.options, "interpolation") == "true";
  if (itp) {
    o << "  zelk_create_itp_group(e[0]);\n  zelk_create_itp_group(e[0]);\n";
    if (s.mode == "opt") o << "  zelk_set_itp_group(e[0], 0);\n";
    if (s.secondary != "none") o << "  zelk_create_itp_group(e[1]);\n  zelk_create_itp_group(e[1]);\n";
  }
  int objn = 0;
  for (const Op& op : s.ops) {
    const std::string E = "e[" + std::to_string(op.env) + "]";
    switch (op.kind) {
      case Kind::kAssert:
        if (itp) o << "  zelk_set_itp_group(" << E << ", " << op.group << ");\n";
        o << "  zelk_assert_formula(" << E << ", T(" << op.env << ", " << c_string(op.text) << "));\n";
        break;
      case Kind::kPush: o << "  zelk_push_backtrack_point(" << E << ");\n"; break;
      case Kind::kPop: o << "  zelk_pop_backtrack_point(" << E << ");\n"; break;
      case Kind::kCheck:
        o << "  answer(" << op.env << ", zelk_solve(" << E << "));\n";
        break;
      case Kind::kCheckAssuming:
        for (size_t i = 0; i < op.args.size(); ++i)
          o << "  a[" << i << "] = T(" << op.env << ", " << c_string(op.args[i]) << ");\n";
        o << "  answer(" << op.env << ", zelk_solve_with_assumptions(" << E << ", a, " << op.args.size() << "));\n";
        break;
      case Kind::kCerts:
        for (const std::string& what : op.args) {
          if (what == "core")
            o << "  list = zelk_get_unsat_core(" << E << ", &n);\n  print_list(\"unsat core\", list, n, " << E
              << ");\n";
          if (what == "core-ext")
            o << "  list = zelk_get_unsat_core_ext(" << E << ", &n, whole_core, NULL);\n"
              << "  print_list(\"unsat core (extractor)\", list, n, " << E << ");\n";
          if (what == "ua")
            o << "  list = zelk_get_unsat_assumptions(" << E << ", &n);\n  print_list(\"unsat assumptions\", list, n, "
              << E << ");\n";
          if (what == "model")
            o << "  m = zelk_get_model(" << E << ");\n"
              << "  if (ZELK_ERROR_MODEL(m)) printf(\"  no model: %s\\n\", zelk_last_error_message(" << E
              << "));\n  else zelk_destroy_model(m);\n";
          if (what == "itp")
            o << "  itp = zelk_get_interpolant(" << E << ", &g0, 1);\n"
              << "  if (ZELK_ERROR_TERM(itp)) printf(\"  no interpolant: %s\\n\", zelk_last_error_message(" << E
              << "));\n  else { char* s = zelk_term_repr(itp); printf(\"  interpolant: %s\\n\", s); zelk_free(s); }\n";
        }
        break;
      case Kind::kSoft:
        if (itp) o << "  zelk_set_itp_group(e[0], " << op.group << ");\n";
        o << "  zelk_assert_soft_formula(e[0], T(0, " << c_string(op.text) << "), zelk_make_number(e[0], "
          << c_string(op.args[0]) << "), " << c_string(op.args[1]) << ");\n";
        break;
      case Kind::kGc:
        o << "  zelk_gc_env(" << E << ", NULL, 0);\n";
        if (op.env == 0 || s.secondary != "copy") o << "  declare(e[0]);\n";
        break;
      case Kind::kOldModel: break;
      case Kind::kObjective: {
        const std::string& d = op.args[0];
        std::string fn = d == "minimize" ? "zelk_make_minimize" : d == "maximize" ? "zelk_make_maximize"
                         : d == "minimize-signed" ? "zelk_make_minimize_signed" : "zelk_make_maximize_signed";
        o << "  { zelk_objective o" << objn << " = " << fn << "(e[0], T(0, " << c_string(op.text)
          << "));\n    zelk_assert_objective(e[0], o" << objn << "); }\n";
        ++objn;
        break;
      }
    }
    if (op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming) {
      o << "  m = zelk_get_model(" << E << ");\n"
        << "  if (!ZELK_ERROR_MODEL(m)) {\n"
        << "    zelk_model_iterator it = zelk_model_create_iterator(m);\n"
        << "    zelk_term k, v;\n"
        << "    while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &k, &v) == 0) {\n"
        << "      char* ks = zelk_term_repr(k);\n      char* vs = zelk_term_repr(v);\n"
        << "      printf(\"  %s = %s\\n\", ks, vs);\n      zelk_free(ks);\n      zelk_free(vs);\n    }\n"
        << "    zelk_destroy_model_iterator(it);\n    zelk_destroy_model(m);\n  }\n";
      if (s.mode == "opt" && op.env == 0) o << "  print_optima(e[0]);\n";
    }
  }
  if (s.secondary != "none") o << "  zelk_destroy_env(e[1]);\n";
  o << "  zelk_destroy_env(e[0]);\n  return 0;\n}\n";
  return o.str();
}

void save(const Theory& t, const Seq& s, const std::string& kind) {
  std::string cmd = "mkdir -p '" + g_out_dir + "'";
  if (std::system(cmd.c_str()) != 0) return;
  const std::string base = g_out_dir + "/" + kind + "-" + s.theory + "-seed" + std::to_string(s.seed);
  std::ofstream(base + ".seq") << seq_text(s);
  std::ofstream(base + ".c") << c_program(t, s);
  std::printf("saved %s.seq and %s.c\n", base.c_str(), base.c_str());
}

void watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t d = g_stop.deadline_ns.load();
    if (d != 0 && now_ns() > d + static_cast<int64_t>(g_hard * 1e9)) {
      std::lock_guard<std::mutex> lock(g_current_mutex);
      std::string cmd = "mkdir -p '" + g_out_dir + "'";
      const std::string path = g_crash_path.substr(0, g_crash_path.rfind("/crash-")) + "/hung-" +
                               g_crash_path.substr(g_crash_path.rfind("/crash-") + 7);
      if (std::system(cmd.c_str()) == 0) std::ofstream(path) << g_current_text;
      // The main thread is inside the call: the counts stay as they were.
      std::printf("%s", g_crash_counts.c_str());
      std::printf("finding past-stop %s: a call did not return %.0f s after its stop request; saved %s\n",
                  g_crash_note.substr(14, g_crash_note.find(':') - 14).c_str(), g_hard, path.c_str());
      std::fflush(stdout);
      _exit(4);
    }
  }
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string x;
  while (std::getline(ss, x, ','))
    if (!x.empty()) out.push_back(x);
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: seq_check [--seed S] [--count N] [--theories T,...] [--modes M,...]\n"
               "                 [--secondary none,shared,copy] [--default-options] [--skip-ops gc,...]\n"
               "                 [--skip-options NAME=VALUE,...]\n"
               "                 [--timeout SEC] [--peer 'z3 -T:10']\n"
               "                 [--grace SEC] [--hard SEC] [--out DIR] [--min-seconds SEC] [--quiet] [--print]\n"
               "       seq_check --replay FILE.seq [--c-trace FILE.c] [--minimise [--min-seconds SEC]]\n"
               "       seq_check --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Theory> theories = make_theories();
  GenChoice choice;
  for (const Theory& t : theories)
    if (!t.named_only) choice.theories.push_back(t.name);
  choice.modes = {"plain", "cores", "itp", "opt"};
  choice.secondaries = {"none", "none", "shared", "copy"};
  uint64_t seed = 1;
  long count = 100;
  double min_seconds = 60;
  bool quiet = false, minimise_replay = false, print_only = false;
  std::string replay, c_trace;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--count") count = std::atol(value().c_str());
    else if (a == "--theories") choice.theories = split(value());
    else if (a == "--modes") choice.modes = split(value());
    else if (a == "--secondary") choice.secondaries = split(value());
    else if (a == "--default-options") choice.default_options = true;
    else if (a == "--skip-ops") choice.skip_ops = split(value());
    else if (a == "--skip-options") choice.skip_options = split(value());
    else if (a == "--timeout") g_timeout = std::atof(value().c_str());
    else if (a == "--grace") g_grace = std::atof(value().c_str());
    else if (a == "--hard") g_hard = std::atof(value().c_str());
    else if (a == "--out") g_out_dir = value();
    else if (a == "--min-seconds") min_seconds = std::atof(value().c_str());
    else if (a == "--quiet") quiet = true;
    else if (a == "--print") print_only = true;
    else if (a == "--replay") replay = value();
    else if (a == "--c-trace") c_trace = value();
    else if (a == "--peer") g_peer = value();
    else if (a == "--minimise") minimise_replay = true;
    else if (a == "--list") {
      for (const Theory& t : theories) {
        std::printf("%s:", t.name.c_str());
        for (const Options& o : t.option_sets) {
          std::printf(" [");
          for (size_t k = 0; k < o.size(); ++k) std::printf("%s%s=%s", k ? " " : "", o[k].first.c_str(), o[k].second.c_str());
          std::printf("]");
        }
        std::printf("\n");
      }
      return 0;
    } else return usage();
  }
  if (choice.theories.empty() || choice.modes.empty() || choice.secondaries.empty()) return usage();
  for (const std::string& n : choice.theories)
    if (theory_named(theories, n) == nullptr) {
      std::fprintf(stderr, "seq_check: unknown theory %s\n", n.c_str());
      return 2;
    }
  std::thread(watchdog).detach();
  if (std::system(("mkdir -p '" + g_out_dir + "'").c_str()) != 0) {
    std::fprintf(stderr, "seq_check: cannot make %s\n", g_out_dir.c_str());
    return 2;
  }
  signal(SIGSEGV, on_crash);
  signal(SIGABRT, on_crash);
  signal(SIGBUS, on_crash);
  signal(SIGFPE, on_crash);

  if (!replay.empty()) {
    Seq s;
    const Theory* t = nullptr;
    if (!parse_seq(replay, s) || (t = theory_named(theories, s.theory)) == nullptr) {
      std::fprintf(stderr, "seq_check: cannot read %s\n", replay.c_str());
      return 2;
    }
    if (!c_trace.empty()) std::ofstream(c_trace) << c_program(*t, s);
    if (minimise_replay) {
      // Cut down to the first kind of finding it shows (a crash first).
      std::string kind;
      if (crashes(*t, s)) {
        kind = "crash";
      } else {
        Runner r(*t, s, nullptr);
        std::vector<Finding> fs = r.run();
        if (!fs.empty()) kind = fs[0].kind;
      }
      if (kind.empty()) {
        std::printf("no finding\n");
        return 0;
      }
      Seq small = minimise(*t, s, kind, min_seconds);
      const std::string base = replay.substr(0, replay.rfind(".seq")) + ".min";
      std::ofstream(base + ".seq") << seq_text(small);
      std::ofstream(base + ".c") << c_program(*t, small);
      std::printf("finding %s: %zu of %zu operations left; saved %s.seq and %s.c\n", kind.c_str(),
                  small.ops.size(), s.ops.size(), base.c_str(), base.c_str());
      return 1;
    }
    arm_crash_saver(seq_text(s), s.seed);
    Stats stats;
    Runner r(*t, s, &stats);
    std::vector<Finding> fs = r.run();
    for (const Finding& f : fs)
      std::printf("finding %s at op %zu (%s): %s\n", f.kind.c_str(), f.op + 1, kind_name(s.ops[f.op].kind),
                  f.detail.c_str());
    for (const auto& kv : stats.checks) std::printf("check %s %ld\n", kv.first.c_str(), kv.second);
    for (const auto& kv : stats.notes) std::printf("note %ld %s\n", kv.second, kv.first.c_str());
    return fs.empty() ? 0 : 1;
  }

  Stats stats;
  std::set<std::string> saved;
  long sequences = 0;
  std::map<std::string, long> per_theory;
  for (long k = 0; k < count; ++k) {
    const uint64_t sd = seed + static_cast<uint64_t>(k);
    Seq s = generate(theories, choice, sd);
    if (print_only) {
      std::printf("%s", seq_text(s).c_str());
      continue;
    }
    const Theory& t = *theory_named(theories, s.theory);
    std::fflush(stdout);
    arm_crash_saver(seq_text(s), sd);
    std::vector<Finding> fs;
    {
      Runner r(t, s, &stats);
      fs = r.run();
    }
    ++sequences;
    ++per_theory[s.theory];
    std::set<std::string> kinds;
    for (const Finding& f : fs) {
      if (!kinds.insert(f.kind).second) continue;
      ++stats.findings[f.kind];
      std::printf("finding %s seed %llu theory %s mode %s secondary %s at op %zu: %s\n", f.kind.c_str(),
                  static_cast<unsigned long long>(sd), s.theory.c_str(), s.mode.c_str(), s.secondary.c_str(),
                  f.op + 1, f.detail.c_str());
      const std::string key = f.kind + "/" + s.theory;
      if (saved.insert(key).second) {
        Seq small = f.kind == "past-stop" ? s : minimise(t, s, f.kind, min_seconds);
        save(t, small, f.kind);
      }
    }
    std::fflush(stdout);
    g_crash_counts = counts_text(stats);
    if (!quiet && (k + 1) % 100 == 0) std::fprintf(stderr, "seq_check: %ld sequences\n", k + 1);
  }
  if (print_only) return 0;
  std::printf("summary sequences %ld (seeds %llu..%llu)\n", sequences, static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + static_cast<uint64_t>(count) - 1));
  for (const auto& kv : per_theory) std::printf("theory %s %ld\n", kv.first.c_str(), kv.second);
  std::printf("%s", counts_text(stats).c_str());
  return stats.findings.empty() ? 0 : 1;
}
