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
// unsat cores; some Pareto sequences walk in callback mode ("opt.par.mode"
// callback), each check handing every point to the runner's handler, which
// ends some walks after one to three points ("stop=N" on the check). Terms are SMT-LIB texts read by zelk_from_string, so a
// sequence replays exactly from its text. The mode "softitp" (asked by
// --modes only) makes objective sequences with interpolation on and soft
// groups whose names the assertions read, with the environment's model
// ("model") asked among the certificates; such a sequence is written as an
// objective one, and an assertion that reads a group's name is decided
// with the group's definition everywhere. Some theories are drawn only when
// --theories names them, so that the other seeds keep their sequences:
// boolarg (functions and arrays over truth values), fpz (floating-point
// objectives whose optimum both zeros reach), ray (Int objectives growing
// together along rays left open, mostly walked as Pareto fronts) and the
// objectives beside other theories: optuf, optarr, optboolarg (functions,
// arrays, functions and arrays over truth values), optlira (mixed Int/Real)
// and optnra (products).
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
// - a callback walk hands each point once and no more points than the
//   handler allowed, and the check keeps the last point's model; a whole
//   walk (also right after a stopped one) is the front both engines walk
//   incrementally, and a stopped one hands out points of that front;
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
//
// The harness is one file per theory (theory_*.cc: declarations, option
// sets, term generators), the list of theories (theories.cc), the
// sequence generator and its files (sequence.cc), the runner with its
// oracles (oracles.cc), cutting down and saving findings (replay.cc), the
// table of features a run met (features.cc) and the driver (driver.cc).
#pragma once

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

namespace seqc {

using Clock = std::chrono::steady_clock;

using bench_check::Rng;

// ---- Theories: declarations, option sets and term generators. -------------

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

std::string int_text(int v);
std::string real_text(int v);
std::vector<Decl> consts(const std::string& prefix, int n, const std::string& sort);
void append(std::vector<Decl>& to, const std::vector<Decl>& from);
std::string var(Rng& r, const char* prefix, int n);
std::string lin_int(Rng& r, const char* prefix, int n);
std::string lin_real(Rng& r, const char* prefix, int n);
std::string cmp(Rng& r, const std::string& a, const std::string& b);
std::string uf_term(Rng& r, int depth);
std::string bv_term(Rng& r, int d);
std::string bv_atom(Rng& r);
std::string rm_term(Rng& r);
std::string fp_literal(Rng& r, int eb, int sb);
std::string fp_term(Rng& r, int d);
std::string fp_atom(Rng& r);
std::string nra_term(Rng& r);
std::string fin_atom(Rng& r);

// Each theory file appends its theories; theories.cc calls them in the
// order that gives the seeds their sequences.
void add_uf_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_arithmetic_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_lira_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_array_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_bv_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_array_bv_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_fp_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_nra_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_finite_sort_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_bool_argument_theories(std::vector<Theory>& ts);
void add_zero_and_ray_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);
void add_mixed_objective_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools);

std::vector<Theory> make_theories();
const Theory* theory_named(const std::vector<Theory>& ts, const std::string& name);

// A formula: a random Boolean combination of theory atoms and the Boolean
// constants b0..b2.
std::string formula(const Theory& t, Rng& r, int depth);

// ---- Sequences. ------------------------------------------------------------

enum class Kind { kAssert, kPush, kPop, kCheck, kCheckAssuming, kGc, kOldModel, kObjective, kSoft, kCerts };

struct Op {
  Kind kind;
  int env = 0;
  int group = 0;                  // interpolation group of an assertion
  std::string text;               // formula, or objective term
  std::vector<std::string> args;  // assumptions; objective: direction; soft: weight and id;
                                  // certs: the certificates asked, in order
  // A check of a Pareto walk in callback mode: the handler ends the walk
  // at this many points (0: it lets the walk go to the front's end).
  int stop = 0;
};

struct Seq {
  uint64_t seed = 0;
  std::string theory;
  std::string mode = "plain";       // plain, cores, itp, opt
  std::string secondary = "none";   // none, shared, copy
  Options options;
  std::vector<Op> ops;
};

const char* kind_name(Kind k);
std::string option_value(const Options& o, const std::string& name);
void set_option(Options& o, const std::string& name, const std::string& value);
bool proofs_possible(const Theory& t, const Options& o);
using Axes = std::vector<std::pair<std::string, std::vector<std::string>>>;
Axes engine_axes(const std::string& priority, ObjSort sort, const Options& o, bool proofs);
// The options a sequence runs with once its mode's choices are made: what
// proofs need (where a choice asks for them), and a floating-point solver
// that the objectives' engines take.
void settle_options(const Theory& t, Options& options, bool proofs, bool opt);
// The priorities an objective sequence of the theory draws from.
std::vector<std::string> opt_priorities(const Theory& t);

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

Seq generate(const std::vector<Theory>& theories, const GenChoice& choice, uint64_t seed);
std::string seq_text(const Seq& s);
bool parse_seq(const std::string& path, Seq& s);
// Splits a line's rest into top-level s-expressions / symbols.
std::vector<std::string> sexprs(const std::string& text);

// ---- Running a sequence. ---------------------------------------------------

struct Finding {
  std::string kind;
  std::string detail;
  size_t op = 0;
};

struct Stats {
  std::map<std::string, long> checks, findings, notes;
};

std::string counts_text(const Stats& stats);

// The stop request of the call in progress, read by the termination test
// and by the watchdog.
struct StopState {
  std::atomic<int64_t> deadline_ns{0};  // 0: no call in progress
  std::atomic<int> requested{0};
};
extern StopState g_stop;
extern double g_timeout, g_grace, g_hard;
extern std::atomic<int64_t> g_budget_end_ns;
extern std::string g_peer;
extern std::mutex g_current_mutex;
extern std::string g_current_text, g_out_dir;
extern std::string g_crash_path, g_crash_note, g_crash_counts;

int64_t now_ns();
int termination_test(void*);
extern "C" void on_crash(int sig);
void arm_crash_saver(const std::string& text, uint64_t seed);
std::string trimmed(std::string s, size_t n = 160);

// Runs the sequence and returns what its oracles found (`stats` may be null).
std::vector<Finding> run_sequence(const Theory& t, const Seq& s, Stats* stats);

// ---- The feature table of a run. ------------------------------------------

// The features a sequence holds, as "category=value" texts.
std::vector<std::string> sequence_features(const Seq& s);

// How often each feature and each pair of features of distinct categories
// met in the sequences of a run.
class FeatureTable {
 public:
  struct Summary {
    size_t features = 0, allowed = 0, met = 0;
  };
  void add(const Seq& s);
  // The pairs the run's theories and modes allow, and those of them met;
  // `gaps` (if given) gets the allowed pairs never met.
  Summary summary(const std::vector<Theory>& ts, const std::vector<std::string>& theories,
                  const std::vector<std::string>& modes,
                  std::vector<std::pair<std::string, std::string>>* gaps) const;
  void write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& gaps) const;

 private:
  std::map<std::string, long> single_;
  std::map<std::pair<std::string, std::string>, long> pairs_;
};

// ---- Findings: cutting down and saving. ------------------------------------

bool crashes(const Theory& t, const Seq& s);
Seq minimise(const Theory& t, const Seq& s, const std::string& kind, double seconds);
std::string c_program(const Theory& t, const Seq& s);
void save(const Theory& t, const Seq& s, const std::string& kind);
void watchdog();

}  // namespace seqc
