// Running a sequence: every call made through the headers and every answer
// judged by the oracles described in seq_check.hpp.
#include "seq_check.hpp"

namespace seqc {

namespace {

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
    int stop = 0;  // where the Pareto handler ended a callback walk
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
  // The handler of a sequence's callback walks and the points of the
  // check in progress.
  std::vector<std::string> walk_points_;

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
    if (callback_mode()) {
      walk_sink_.env = e_[0].env;
      walk_handler_ = zelk_create_pareto_model_handler(collect_point, &walk_sink_);
      if (zelk_set_pareto_model_handler(e_[0].env, walk_handler_) != 0)
        find("handler-error", zelk_last_error_message(e_[0].env));
    }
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
      if (i == 0 && !ZELK_ERROR_PARETO_MODEL_HANDLER(walk_handler_) && !ZELK_ERROR_ENV(st.env))
        zelk_unset_pareto_model_handler(st.env);
      if (!ZELK_ERROR_ENV(st.env)) zelk_destroy_env(st.env);
      st.env.impl = nullptr;
    }
    if (!ZELK_ERROR_PARETO_MODEL_HANDLER(walk_handler_)) zelk_destroy_pareto_model_handler(walk_handler_);
    walk_handler_.impl = nullptr;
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

  // The limits the README states: an engine meeting one answers unknown,
  // which is no answer to compare.
  static bool is_limit(const std::string& msg) {
    return msg.find("transcendental") != std::string::npos ||
           msg.find("irrational") != std::string::npos ||
           msg.find("too long") != std::string::npos ||
           msg.find("closes in on a value it does not reach") != std::string::npos ||
           msg.find("are not supported with proofs") != std::string::npos;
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

  // Whether the checks of environment 0 walk whole Pareto fronts through
  // the runner's handler.
  bool callback_mode() const {
    return s_.mode == "opt" && priority() == "par" && option_value(s_.options, "opt.par.mode") == "callback";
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
    const bool callback_walk = callback_mode() && op.env == 0 && !objectives(0).empty();
    walk_points_.clear();
    walk_sink_.stop_after = op.stop > 0 ? static_cast<size_t>(op.stop) : kFrontCap;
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
    // A callback walk's check keeps its last point's model only (a whole
    // walk resets the searches): a repeated one hands out the same front,
    // in any order.
    std::vector<std::string> front;
    if (callback_walk && r == ZELK_SAT && walk_points_.size() < kFrontCap &&
        (op.stop == 0 || walk_points_.size() < static_cast<size_t>(op.stop))) {
      front = walk_points_;
      std::sort(front.begin(), front.end());
      std::string all;
      for (const std::string& x : front) all += (all.empty() ? "" : "; ") + x;
      front.assign(1, "front " + all);
    }
    repeated(st, op, r, reason, callback_walk ? front : optima, walk);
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
    if (callback_walk) {
      check_callback_walk(op, optima);
    } else if (walk) {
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
    const bool again = !st.changed && before.valid && before.assumptions == op.args && before.stop == op.stop;
    st.prev = Outcome{!walk, op.args, r, reason, optima, op.stop};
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
        find("repeat-differs", (callback_mode() ? std::string("walk: first ") : "optimum of objective " + std::to_string(i + 1) + ": first ") +
                                   before.optima[i] + ", then " + optima[i]);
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
  PointSink walk_sink_{zelk_env{nullptr}, &walk_points_};
  zelk_pareto_model_handler walk_handler_{nullptr};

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
    else if (option_value(options, "opt.par.mode") == "callback")
      zelk_set_option(cfg, "opt.par.mode", "incremental");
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

  static std::vector<std::string> split_point(const std::string& point) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t bar = point.find(" | "); bar != std::string::npos; bar = point.find(" | ", at)) {
      out.push_back(point.substr(at, bar - at));
      at = bar + 3;
    }
    out.push_back(point.substr(at));
    return out;
  }

  // A check of a callback walk: each point handed to the handler once,
  // as many as it allowed, the check keeping the last one's optima (and
  // model, checked with the answer's); a whole walk is the front the
  // incremental walks find, and a stopped one hands out points of it.
  void check_callback_walk(const Op& op, const std::vector<std::string>& optima) {
    const std::vector<std::string> points = walk_points_;
    count(op.stop > 0 ? "pareto.callback-walk-stopped" : "pareto.callback-walk");
    if (points.empty()) {
      find("pareto-callback-no-point", "the check answers sat and the handler got no point");
      return;
    }
    std::vector<std::string> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    const auto dup = std::adjacent_find(sorted.begin(), sorted.end());
    if (dup != sorted.end()) find("pareto-callback-point-repeated", "the walk hands out " + *dup + " twice");
    if (op.stop > 0 && points.size() > static_cast<size_t>(op.stop))
      find("pareto-callback-past-stop", std::to_string(points.size()) + " points after the handler stopped at " +
                                            std::to_string(op.stop));
    // The check keeps the last point's model (a whole walk resets the
    // searches, so the objectives' own optima are not its): each finite
    // coordinate is the objective's value in the environment's model.
    (void)optima;
    const std::vector<Obj> objs = objectives(0);
    const std::vector<std::string> coords = split_point(points.back());
    zelk_model m = zelk_get_model(e_[0].env);
    if (ZELK_ERROR_MODEL(m)) {
      find("pareto-callback-no-model", std::string("after the walk: ") + zelk_last_error_message(e_[0].env));
    } else {
      for (size_t k = 0; k < objs.size() && k < coords.size(); ++k) {
        const std::string& c = coords[k];
        if (c.rfind("strict", 0) == 0 || c == "oo" || c == "-oo" || c.rfind("result", 0) == 0) continue;
        const zelk_term t = is_soft_id(objs[k].text) ? term(0, soft_sum(objs[k].text))
                                                     : zelk_objective_get_term(e_[0].env, objs[k].o);
        if (ZELK_ERROR_TERM(t)) continue;
        const zelk_term v = zelk_model_eval(m, t);
        const std::string got = ZELK_ERROR_TERM(v) ? "error" : value_key(repr(v));
        count("oracle.callback-last-point");
        if (got != c) {
          find("pareto-callback-last-point", "objective " + std::to_string(k + 1) + " is " + got +
                                                 " in the check's model, " + c + " at the last point handed");
          break;
        }
      }
      zelk_destroy_model(m);
    }
    if (points.size() >= kFrontCap) return;
    const bool whole = op.stop == 0 || points.size() < static_cast<size_t>(op.stop);
    if (whole) {
      compare_fronts(points, op);
      return;
    }
    // A stopped walk: its points lie on the front of a whole walk.
    OptRun run = fresh_optimum(s_.options, op.args, Walk::kIncremental);
    count("oracle.front");
    if (!run.complete) {
      note("front of a stopped callback walk not walked to its end" + (run.reason.empty() ? "" : ": " + run.reason));
      return;
    }
    std::sort(run.front.begin(), run.front.end());
    for (const std::string& p : points)
      if (!std::binary_search(run.front.begin(), run.front.end(), p)) {
        find("pareto-callback-point-off-front", p + " handed out before the stop, not on the front of " +
                                                     std::to_string(run.front.size()) + " points");
        return;
      }
  }

  // A Pareto walk that ended: the other engine, incremental and in callback
  // mode, and the sequence's engine in callback mode walk the same front
  // (for a callback walk of the sequence: both engines incrementally, and
  // the other in callback mode).
  void compare_fronts(std::vector<std::string> mine, const Op& op) {
    // A point handed out twice is a finding of its own.
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    const std::string own = option_value(s_.options, "opt.par.engine");
    const std::string other = own == "gia" ? "lex" : "gia";
    const std::string mine_engine = own.empty() ? "lex" : own;
    const std::vector<std::pair<std::string, Walk>> runs =
        callback_mode() ? std::vector<std::pair<std::string, Walk>>{{mine_engine, Walk::kIncremental},
                                                                     {other, Walk::kIncremental},
                                                                     {other, Walk::kCallback}}
                        : std::vector<std::pair<std::string, Walk>>{{other, Walk::kIncremental},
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

}  // namespace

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

std::vector<Finding> run_sequence(const Theory& t, const Seq& s, Stats* stats) {
  Runner r(t, s, stats);
  return r.run();
}

}  // namespace seqc
