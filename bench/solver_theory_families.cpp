// Decides SMT-LIB v2 family instances (from gen_theory_families.py) for the
// theory benchmark script, one file per run:
//   [ZELK_OPTIONS="name=value ..."] bench_solver_theory_families TIMEOUT_SECONDS FILE
// prints "<answer> <seconds> <check> <pivots> <bb calls> <bb timeouts> <dl conflicts>
// <dl lemmas>" where answer is sat, unsat or unknown
// and check is "ok" or "wrong" for a sat answer: the model is checked
// outside the solver by evaluating every assertion over the model's values
// of its subterms, with the values of applications required to form a
// function (equal arguments, equal results) and arithmetic evaluated in
// exact rationals. Unsat answers are confirmed by the script against the
// peers. Then the simplex's pivots, the integer layer's internal
// branch-and-bound calls and timeouts, and the difference-logic conflicts and
// lemmas.
//
// The reader only collects declarations and assertions; this driver asserts
// them through the environment and decides through the C interface.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/environment.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::Term_;
using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point end;
};

int past_deadline(void* data) { return Clock::now() >= static_cast<Deadline*>(data)->end ? 1 : 0; }

// Evaluates assertions over the model's values of their subterms.
class OutsideCheck {
 public:
  OutsideCheck(zelk::Environment* env, zelk::TermManager* tm) : env_(env), tm_(tm) {}

  // The Boolean value of `t`, or an error text in `why_`.
  bool holds(const Term_* t) { return value(t) == tm_->true_term; }
  const std::string& why() const { return why_; }

 private:
  const Term_* value(const Term_* t) {
    auto found = cache_.find(t);
    if (found != cache_.end()) return found->second;
    const Term_* v = compute(t);
    cache_[t] = v;
    return v;
  }

  const Term_* boolean(bool b) const { return b ? tm_->true_term : tm_->false_term; }
  bool number(const Term_* t, zelk::QNumber* q) const {
    return t != nullptr && tm_->is_number(t->get_symbol(), q);
  }

  const Term_* compute(const Term_* t) {
    const zelk::Symbol* s = t->get_symbol();
    const std::size_t n = t->get_arity();
    if (t == tm_->true_term || t == tm_->false_term) return t;
    if (s == tm_->and_symbol) {
      bool r = true;
      for (std::size_t i = 0; i < n; ++i) r = r && value(t->get_child(i)) == tm_->true_term;
      return boolean(r);
    }
    if (s == tm_->or_symbol) {
      bool r = false;
      for (std::size_t i = 0; i < n; ++i) r = r || value(t->get_child(i)) == tm_->true_term;
      return boolean(r);
    }
    if (s == tm_->not_symbol) return boolean(value(t->get_child(0)) != tm_->true_term);
    if (s == tm_->iff_symbol) return boolean(value(t->get_child(0)) == value(t->get_child(1)));
    const zelk::SymbolTag::tag tag = tm_->get_tag(s);
    if (tag == zelk::SymbolTag::EQ) {
      const Term_* a = value(t->get_child(0));
      const Term_* b = value(t->get_child(1));
      zelk::QNumber qa, qb;
      // Floating-point numerals are hash-consed by bit pattern: -0 and +0
      // differ, and one NaN equals itself.
      if (tm_->is_fp_type(zelk::TermManager::sort_of(a), nullptr, nullptr)) return boolean(a == b);
      if (number(a, &qa) && number(b, &qb)) return boolean(qa == qb);
      return boolean(a == b);
    }
    // Arithmetic in exact rationals over the model's values of the leaves.
    if (tag == zelk::SymbolTag::LEQ || tag == zelk::SymbolTag::PLUS ||
        tag == zelk::SymbolTag::TIMES || tag == zelk::SymbolTag::DIVIDE ||
        tm_->is_number(s, nullptr)) {
      zelk::QNumber q;
      if (tm_->is_number(s, &q)) return t;
      std::vector<zelk::QNumber> args(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (!number(value(t->get_child(i)), &args[i])) {
          why_ = "no numeric value: " + t->get_child(i)->to_str();
          return tm_->false_term;
        }
      }
      if (tag == zelk::SymbolTag::LEQ) return boolean(!(args[1] < args[0]));
      q = args[0];
      for (std::size_t i = 1; i < n; ++i) {
        if (tag == zelk::SymbolTag::PLUS) q += args[i];
        if (tag == zelk::SymbolTag::TIMES) q *= args[i];
        if (tag == zelk::SymbolTag::DIVIDE) q /= args[i];
      }
      return tm_->make_number(q);
    }
    // Floating-point and bit-vector operators: folded over the values of
    // their arguments by the IEEE and word constant folding of the term
    // manager, never by the solver's circuits.
    if ((tag >= zelk::SymbolTag::FP_EQ && tag <= zelk::SymbolTag::FP_FROM_IEEEBV) ||
        (tag >= zelk::SymbolTag::BV_CONCAT && tag <= zelk::SymbolTag::BV_SEXT)) {
      std::vector<const Term_*> args;
      for (std::size_t i = 0; i < n; ++i) args.push_back(value(t->get_child(i)));
      const bool was = tm_->simplification_enabled;
      tm_->simplification_enabled = true;
      const Term_* folded = tm_->make_term(s, args);
      tm_->simplification_enabled = was;
      if (folded != tm_->true_term && folded != tm_->false_term && !number(folded, nullptr) &&
          !tm_->is_fprounding_even(folded->get_symbol()) &&
          !tm_->is_fprounding_zero(folded->get_symbol()) &&
          !tm_->is_fprounding_plus_inf(folded->get_symbol()) &&
          !tm_->is_fprounding_minus_inf(folded->get_symbol()))
        why_ = "not folded: " + t->to_str();
      return folded;
    }
    if (tag == zelk::SymbolTag::ITE) {
      return value(value(t->get_child(0)) == tm_->true_term ? t->get_child(1) : t->get_child(2));
    }
    // A constant or an application of an uninterpreted function: the
    // model's value, consistent with the other applications of the symbol.
    const Term_* v = env_->get_model_value(t);
    zelk::QNumber q;
    if (zelk::TermManager::sort_of(t) == tm_->int_type && number(v, &q) && !q.is_integer()) {
      why_ = "not an integer: " + t->to_str();
    }
    if (n > 0) {
      std::vector<const Term_*> args;
      for (std::size_t i = 0; i < n; ++i) args.push_back(value(t->get_child(i)));
      auto& table = tables_[s];
      auto [it, fresh] = table.emplace(args, v);
      if (!fresh && it->second != v) why_ = "not a function: " + t->to_str();
    }
    return v;
  }

  zelk::Environment* env_;
  zelk::TermManager* tm_;
  std::map<const Term_*, const Term_*> cache_;
  std::map<const zelk::Symbol*, std::map<std::vector<const Term_*>, const Term_*>> tables_;
  std::string why_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TIMEOUT_SECONDS FILE\n", argv[0]);
    return 2;
  }
  const double timeout = std::atof(argv[1]);
  const Clock::time_point start = Clock::now();
  Deadline deadline{start + std::chrono::microseconds(static_cast<long>(timeout * 1e6))};

  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  // Extra settings for experiments: ZELK_OPTIONS="name=value name=value".
  if (const char* extra = std::getenv("ZELK_OPTIONS")) {
    std::istringstream items(extra);
    std::string item;
    while (items >> item) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos ||
          zelk_set_option(cfg, item.substr(0, eq).c_str(), item.substr(eq + 1).c_str()) != 0) {
        std::fprintf(stderr, "bad option: %s\n", item.c_str());
        return 2;
      }
    }
  }
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_set_termination_test(env, past_deadline, &deadline);
  zelk::Environment* environment = zelk::capi::env_record(env)->environment;
  zelk::TermManager* tm = environment->get_term_manager();

  std::vector<const Term_*> assertions;
  try {
    std::ifstream in(argv[2]);
    zelk::SmtLib2Parser reader(tm, false);
    assertions = reader.parse_list(in);
    for (const Term_* a : assertions) environment->assert_formula(a);
  } catch (const zelk::Exception& e) {
    std::printf("error 0 %s\n", e.what());
    zelk_destroy_env(env);
    return 1;
  }
  const zelk_result r = zelk_solve(env);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const char* answer = r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown";
  std::string check = "-";
  if (r == ZELK_SAT) {
    check = "ok";
    try {
      OutsideCheck model(environment, tm);
      for (const Term_* a : assertions) {
        if (!model.holds(a) || !model.why().empty()) {
          check = "wrong";
          std::fprintf(stderr, "%s: %s\n", a->to_str().c_str(), model.why().c_str());
          break;
        }
      }
    } catch (const zelk::Exception& e) {
      check = "wrong";
      std::fprintf(stderr, "model query failed: %s\n", e.what());
    }
  } else if (r == ZELK_UNKNOWN) {
    std::fprintf(stderr, "%s\n", zelk_last_error_message(env));
  }
  // The simplex's pivots, for the arithmetic families' pivot rate.
  zelk::TheoryManager* manager = environment->get_theory_manager();
  zelk::TheorySolver* la = manager != nullptr ? manager->solver(zelk::TheoryManager::LA) : nullptr;
  const int pivots =
      la != nullptr ? static_cast<zelk::LaSolverInterface*>(la)->simplex().num_pivots() : 0;
  // The integer layer's internal searches (calls, timeouts) and the
  // difference-logic graph's conflicts and lemmas.
  const char* const kCounters[] = {"num internal branch and bound calls",
                                   "num internal branch and bound timeouts", "dl conflicts",
                                   "dl short tlemmas", "dl long tlemmas"};
  long counters[5] = {0, 0, 0, 0, 0};
  if (la != nullptr) {
    for (const auto& [name, value] : la->get_stats()) {
      for (int i = 0; i < 5; ++i) {
        if (name == kCounters[i]) counters[i] = std::atol(value.c_str());
      }
    }
  }
  // The non-linear refinement: complete checks, lemmas (products and
  // transcendental terms), calls of the satisfiability environments, and the
  // longest numerator and denominator (bits) the refinement worked from.
  long na[5] = {0, 0, 0, 0, 0};
  if (zelk::TheorySolver* ns = manager != nullptr ? manager->solver(zelk::TheoryManager::NA)
                                                  : nullptr) {
    auto ends = [](const std::string& s, const char* tail) {
      const std::size_t n = std::strlen(tail);
      return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    for (const auto& [name, value] : ns->get_stats()) {
      const long v = std::atol(value.c_str());
      if (name == "num_axiom_checks") na[0] = v;
      if (ends(name, "_lemmas")) na[1] += v;
      if (ends(name, "num_sat_checks")) na[2] += v;
      if (name == "max_numerator_bits") na[3] = v;
      if (name == "max_denominator_bits") na[4] = v;
    }
  }
  // ZELK_STATS=1: the search statistics on the error stream, for profiling.
  if (const char* stats = std::getenv("ZELK_STATS"); stats != nullptr && *stats == '1') {
    char* text = zelk_get_search_stats(env);
    if (text != nullptr) std::fputs(text, stderr);
    zelk_free(text);
  }
  std::printf("%s %.4f %s %d %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", answer, seconds,
              check.c_str(), pivots, counters[0], counters[1], counters[2],
              counters[3] + counters[4], na[0], na[1], na[2], na[3], na[4]);
  zelk_destroy_env(env);
  return 0;
}
