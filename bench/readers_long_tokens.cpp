// Reading time of one long token (a name, a quoted name, a string, a
// comment, a numeral) in every text reader of both libraries, at 1 MB and
// 4 MB. The readers are linear in the length of a token when the 4 MB case
// costs about four times the 1 MB one; bench/long_tokens.py runs this and
// checks the ratio. Each case reads through the public entry point a caller
// uses, from a string or from a file as that entry point takes it.
//
// ttplan/start reads a one-step plan starting at a long whole number and
// validates it against a small oven problem; ttplan/decimal-start the same
// with a long decimal start time. Release build, load about 20 on 8 cores:
// anml/numeral 1 MB 43 s -> 0.11 s, ttplan/start 1 MB over 200 s -> 0.08 s
// (4 MB 0.6 s), once long digit runs went through GMP and whole numbers
// skipped the backend's reduction; anml/decimal 1 MB 136 s -> 0.07 s (4 MB
// 0.4 s), ttplan/decimal-start 1 MB over 600 s -> 0.06 s (4 MB 0.5 s), once
// long decimals were built in lowest terms by taking out only factors 2 and
// 5, and a fraction met a whole number through the integers. From 4 to 8 MB
// both cost about 2.3 times more: the 1 to 4 MB ratio of these cases is
// raised by caches, not by the length's square.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lintova.h"
#include "ruvex.h"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// The text of a case around a token of `n` characters.
using Maker = std::function<std::string(std::size_t n)>;
// Reads the text; false when the reader refused it.
using Reader = std::function<bool(const std::string& text)>;

// The pieces one after the other (GCC's overlap warning misfires on chains
// of string additions).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

std::string name(std::size_t n) { return cat({"n", std::string(n - 1, 'a')}); }
std::string digits(std::size_t n) { return cat({"1", std::string(n - 1, '7')}); }

// A file in the temporary folder holding `text`, removed with the object.
class TextFile {
 public:
  explicit TextFile(const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ruvex-bench-XXXXXX";
    const int fd = mkstemp(path_.data());
    FILE* f = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ~TextFile() { std::remove(path_.c_str()); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A solver reader on a fresh environment.
Reader solver(const std::function<zelk_term(zelk_env, const std::string&)>& read) {
  return [read](const std::string& text) {
    zelk_config cfg = zelk_create_config();
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    const bool ok = !ZELK_ERROR_TERM(read(env, text));
    zelk_destroy_env(env);
    return ok;
  };
}

// A solver reader of a FILE, on the text written to a file.
template <zelk_term (*read)(zelk_env, FILE*)>
zelk_term from_file(zelk_env env, const std::string& text) {
  const TextFile file(text);
  FILE* f = std::fopen(file.path(), "rb");
  const zelk_term t = read(env, f);
  std::fclose(f);
  return t;
}

// The term text reader after a script that declares the names it uses.
Reader term_text(const std::string& declarations) {
  return solver([declarations](zelk_env env, const std::string& text) {
    if (ZELK_ERROR_TERM(zelk_from_smtlib2(env, declarations.c_str()))) return zelk_term{nullptr};
    return zelk_from_string(env, text.c_str());
  });
}

bool anml(const std::string& text) {
  const TextFile file(text);
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, file.path());
  const bool ok = !ruvex_problem_is_error(problem);
  if (ok) ruvex_problem_destroy(problem);
  ruvex_env_destroy(env);
  return ok;
}

const char* kOven =
    "fluent boolean hot;\nfluent boolean baked;\n"
    "action bake() {\n  duration := 10;\n  [start] hot := true;\n"
    "  [end] { baked := true; hot := false; };\n};\n"
    "[start] { hot := false; baked := false; };\n[end] baked;\n";

// Reads the plan against the oven and validates it.
bool oven_plan(const std::string& plan_text) {
  const TextFile domain(kOven);
  const TextFile plan_file(plan_text);
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, domain.path());
  bool ok = false;
  if (!ruvex_problem_is_error(problem)) {
    ruvex_ttplan plan = ruvex_parse_ttplan(problem, plan_file.path());
    ok = !ruvex_ttplan_is_error(plan) && ruvex_ttplan_validate(problem, plan) == 1;
    if (!ruvex_ttplan_is_error(plan)) ruvex_ttplan_destroy(plan);
    ruvex_problem_destroy(problem);
  }
  ruvex_env_destroy(env);
  return ok;
}

const char* kPddlDomain =
    "(define (domain d) (:requirements :typing) (:predicates (p))\n"
    " (:action a :parameters () :precondition (p) :effect (not (p))))\n";

bool pddl(const std::string& problem_text) {
  const TextFile domain(kPddlDomain);
  const TextFile problem_file(problem_text);
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_pddl(env, domain.path(), problem_file.path());
  const bool ok = !ruvex_problem_is_error(problem);
  if (ok) ruvex_problem_destroy(problem);
  ruvex_env_destroy(env);
  return ok;
}

struct Case {
  const char* name;
  Maker make;
  Reader read;
};

const std::vector<Case>& cases() {
  const Reader smtlib2_text =
      solver([](zelk_env env, const std::string& t) { return zelk_from_smtlib2(env, t.c_str()); });
  const Reader smtlib1_text =
      solver([](zelk_env env, const std::string& t) { return zelk_from_smtlib1(env, t.c_str()); });
  // A declaration and a use of one name.
  auto declared = [](std::size_t n) {
    const std::string s = name(n);
    return cat({"(declare-fun ", s, " () Bool)(assert ", s, ")"});
  };
  // A v1 benchmark declaring and using one predicate name.
  auto predicate = [](std::size_t n) {
    const std::string s = name(n);
    return cat({"(benchmark b :extrapreds ((", s, ")) :formula ", s, ")"});
  };
  static const std::vector<Case> table = {
      {"smtlib2/symbol",
       declared,
       smtlib2_text},
      {"smtlib2/quoted-symbol",
       [](std::size_t n) {
         const std::string s = cat({"|", name(n), "|"});
         return cat({"(declare-fun ", s, " () Bool)(assert ", s, ")"});
       },
       smtlib2_text},
      {"smtlib2/string",
       [](std::size_t n) { return cat({"(set-info :source \"", name(n), "\")(assert true)"}); },
       smtlib2_text},
      {"smtlib2/comment", [](std::size_t n) { return cat({";", name(n), "\n(assert true)"}); },
       smtlib2_text},
      {"smtlib2/numeral",
       [](std::size_t n) { return cat({"(declare-fun x () Int)(assert (< x ", digits(n), "))"}); },
       smtlib2_text},
      {"smtlib2-file/symbol",
       declared,
       solver(from_file<zelk_from_smtlib2_file>)},
      {"smtlib2-file/comment", [](std::size_t n) { return cat({";", name(n), "\n(assert true)"}); },
       solver(from_file<zelk_from_smtlib2_file>)},
      {"term-text/numeral", [](std::size_t n) { return cat({"(< x ", digits(n), ")"}); },
       term_text("(declare-fun x () Int)")},
      {"term-text/comment", [](std::size_t n) { return cat({"x ;", name(n)}); },
       term_text("(declare-fun x () Bool)")},
      {"term-text/quoted-symbol", [](std::size_t n) { return cat({"(= x |", name(n), "|)"}); },
       term_text("(declare-fun x () Bool)")},
      {"smtlib1/identifier",
       predicate,
       smtlib1_text},
      {"smtlib1/comment",
       [](std::size_t n) { return cat({";", name(n), "\n(benchmark b :formula true)"}); },
       smtlib1_text},
      {"smtlib1/numeral",
       [](std::size_t n) {
         return cat({"(benchmark b :extrafuns ((x Int)) :formula (< x ", digits(n), "))"});
       },
       smtlib1_text},
      {"smtlib1-file/identifier",
       predicate,
       solver(from_file<zelk_from_smtlib1_file>)},
      {"anml/name",
       [](std::size_t n) { return cat({"fluent boolean ", name(n), ";\ngoal ", name(1), ";\n"}); },
       anml},
      {"anml/comment", [](std::size_t n) { return cat({"//", name(n), "\nfluent boolean p;\n"}); },
       anml},
      {"anml/numeral",
       [](std::size_t n) {
         return cat({"fluent integer k;\n[start] k := ", digits(n), ";\n"});
       },
       anml},
      {"anml/decimal",
       [](std::size_t n) {
         return cat({"fluent rational r;\n[start] r := 1.", digits(n - 2), ";\n"});
       },
       anml},
      {"ttplan/start", [](std::size_t n) { return cat({digits(n), ": bake() [10]\n"}); },
       oven_plan},
      {"ttplan/decimal-start",
       [](std::size_t n) { return cat({"1.", digits(n - 2), ": bake() [10]\n"}); },
       oven_plan},
      {"pddl/comment",
       [](std::size_t n) {
         return cat({";", name(n), "\n(define (problem q) (:domain d) (:init) (:goal (p)))\n"});
       },
       pddl},
      {"pddl/name",
       [](std::size_t n) {
         return cat({"(define (problem q) (:domain d) (:objects ", name(n), ") (:init) (:goal (p)))\n"});
       },
       pddl},
  };
  return table;
}

void BM_LongToken(benchmark::State& state, const Case& c) {
  const std::string text = c.make(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  for (auto _ : state) benchmark::DoNotOptimize(c.read(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

const int kRegistered = [] {
  for (const Case& c : cases()) {
    benchmark::RegisterBenchmark((std::string("BM_LongToken/") + c.name).c_str(), BM_LongToken, c)
        ->Arg(1)
        ->Arg(4)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
