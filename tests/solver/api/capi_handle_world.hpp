#pragma once
// The worlds the handle table (capi_handle_table_test.cpp) calls functions
// in, and how a row's call is made: a world holds a handle of every kind
// over one environment; a hint names the argument a row passes, resolved in
// the world of the call or, for the argument a state replaces, in the world
// that state takes it from; a row runs its function with those arguments and
// reads what it gave.

#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace capi_handle_table {

// ---- What a world holds -------------------------------------------------------

// The kinds of arguments a state substitutes.
enum class Kind {
  kEnv,
  kConfig,
  kTerm,
  kDecl,
  kType,
  kModel,
  kModelIterator,
  kProofManager,
  kProof,
  kDpllCallback,
  kObjective,
  kObjectiveIterator,
  kHandler,
  kMaxSatEngine,
  kText,      // a C string, or an array of them
  kTerms,     // an array of terms read by the call
  kTypes,     // an array of types read by the call
  kInts,      // an array of numbers read by the call
  kOut,       // where the call writes a result
  kFile,      // a FILE
  kRecord,    // a caller's record of functions
  kCallback,  // a caller's function
  kNumber,    // a GMP number read by the call
  kValue,     // a number passed by value: never substituted
};

inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kEnv: return "environment";
    case Kind::kConfig: return "configuration";
    case Kind::kTerm: return "term";
    case Kind::kDecl: return "declaration";
    case Kind::kType: return "type";
    case Kind::kModel: return "model";
    case Kind::kModelIterator: return "model iterator";
    case Kind::kProofManager: return "proof manager";
    case Kind::kProof: return "proof";
    case Kind::kDpllCallback: return "SAT engine callback";
    case Kind::kObjective: return "objective";
    case Kind::kObjectiveIterator: return "objective iterator";
    case Kind::kHandler: return "Pareto handler";
    case Kind::kMaxSatEngine: return "MaxSAT engine";
    case Kind::kText: return "text";
    case Kind::kTerms: return "array of terms";
    case Kind::kTypes: return "array of types";
    case Kind::kInts: return "array of numbers";
    case Kind::kOut: return "out pointer";
    case Kind::kFile: return "FILE";
    case Kind::kRecord: return "record";
    case Kind::kCallback: return "callback";
    case Kind::kNumber: return "GMP number";
    case Kind::kValue: return "value";
  }
  return "?";
}

// A caller's SAT engine that answers nothing and keeps its callback handle.
struct IdleSat {
  zelk_external_dpll_engine rec;  // first: the record's address is the engine's
  zelk_dpll_callback cb{nullptr};
  int vars = 0;
  IdleSat() {
    rec.new_var = [](zelk_external_dpll_engine* s, int, int) { return ++of(s).vars; };
    rec.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
    rec.set_frozen = [](zelk_external_dpll_engine*, int, int) { return 0; };
    rec.add_clause = [](zelk_external_dpll_engine*, int*, int, int) { return 0; };
    rec.solve = [](zelk_external_dpll_engine*, int*, int**) { return -1; };
    rec.model_value = [](zelk_external_dpll_engine*, int) { return 2; };
    rec.enqueue_assignment = [](zelk_external_dpll_engine*, int) { return 0; };
    rec.remove_clauses_containing = [](zelk_external_dpll_engine*, int) { return 0; };
    rec.reset = [](zelk_external_dpll_engine*) { return 0; };
    rec.set_callback = [](zelk_external_dpll_engine* s, zelk_dpll_callback cb) {
      of(s).cb = cb;
      return 0;
    };
  }
  IdleSat(const IdleSat&) = delete;
  IdleSat& operator=(const IdleSat&) = delete;
  static IdleSat& of(zelk_external_dpll_engine* s) { return *reinterpret_cast<IdleSat*>(s); }
};

// A MaxSAT engine that knows nothing.
inline zelk_ext_maxsat_callbacks idle_maxsat = {
    [](zelk_ext_maxsat_callbacks*, int*, std::int64_t) { return 0; },
    [](zelk_ext_maxsat_callbacks*, int*, int) { return 0; },
    [](zelk_ext_maxsat_callbacks*) -> std::int64_t { return 0; },
    [](zelk_ext_maxsat_callbacks*, int) { return 0; },
};

inline int allsat_go_on(zelk_term*, int, void*) { return 1; }
inline int diversify_stop(zelk_model_iterator, void*) { return 0; }
inline int never_stop(void*) { return 0; }
inline zelk_visit_status visit_all(zelk_env, zelk_term, int, void*) { return ZELK_VISIT_CONTINUE; }
inline int extract_all(int*, int*, size_t*, void*) { return 0; }
inline int pareto_stop(zelk_objective_iterator, zelk_model_iterator, void*) { return 0; }

inline zelk_config model_config() {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  return cfg;
}

// Terms, declarations, types and every other kind of handle over one
// optimising environment (or, inside a callback, the callback's own
// environment, whose terms it makes; what no environment owns comes from a
// support world then). Objects that a call consumes (destroy functions) are
// made fresh for each call; objects it returns are released after it.
class World {
 public:
  // A world of its own: an optimising environment with model generation,
  // x in [2, 5], p or q asserted, min x asserted and decided.
  World() : own_env_(true) {
    zelk_config cfg = model_config();
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    make_terms("");
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 2), x)), 0);
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 5))), 0);
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_or(env, p, q)), 0);
    objective = zelk_make_minimize(env, x);
    EXPECT_EQ(zelk_assert_objective(env, objective), 0);
    EXPECT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
  }
  // Over a callback's environment: terms only, the rest from `support`.
  World(zelk_env borrowed, World* support) : env(borrowed), support_(support), own_env_(false) {
    make_terms("w_");
    objective = zelk_make_minimize(env, x);  // the error objective on a plain environment
  }
  ~World() {
    release_fresh();
    for (FILE* f : files_) std::fclose(f);
    if (!ZELK_ERROR_OBJECTIVE(objective)) zelk_destroy_objective(env_alive_ ? env : zelk_env{nullptr}, objective);
    if (model_it_) zelk_destroy_model_iterator(*model_it_);
    if (model_) zelk_destroy_model(*model_);
    if (objective_it_) zelk_destroy_objective_iterator(*objective_it_);
    if (handler_) zelk_destroy_pareto_model_handler(*handler_);
    if (maxsat_engine_) zelk_destroy_ext_maxsat_engine(*maxsat_engine_);
    if (proof_manager_) zelk_destroy_proof_manager(*proof_manager_);
    if (own_env_ && env_alive_) zelk_destroy_env(env);
    if (proof_env_) zelk_destroy_env(*proof_env_);
    if (sat_env_) zelk_destroy_env(*sat_env_);
    if (config_) zelk_destroy_config(*config_);
    mpq_clear(q_in);
    mpz_clear(z_in);
    clear_outs();
    mpq_clear(q_out);
    mpz_clear(z_out);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- What a state does to the world ----
  // Makes every lazy object exist, so that a state can act on all of them.
  void materialise() {
    (void)model();
    (void)model_iterator();
    (void)objective_iterator();
    (void)proof_manager();
    (void)dpll_callback();
  }
  void destroy_environment() {
    zelk_destroy_env(env);
    env_alive_ = false;
    if (sat_env_) {
      zelk_destroy_env(*sat_env_);
      sat_env_.reset();
    }
    if (proof_env_) {
      zelk_destroy_env(*proof_env_);
      proof_env_.reset();
    }
  }
  // A collection that keeps every term the world made.
  void collect() {
    std::vector<zelk_term> keep = {p,  q,   pq,   x,   y,   le,  r,     fx,   bv,  bv2,
                                   fp, fp2, rm,   arr, var, vbody, num, cong, ext, zext};
    EXPECT_EQ(zelk_gc_env(env, keep.data(), keep.size()), 0) << zelk_last_error_message(env);
  }
  // The caller's reference to the objective released; the handle comes back
  // through an objective iterator, which the environment's reference keeps
  // valid.
  void release_objective() {
    zelk_destroy_objective(env, objective);
    zelk_objective_iterator it = objective_iterator();
    objective = zelk_objective{nullptr};
    zelk_objective o{};
    EXPECT_EQ(zelk_objective_iterator_next(it, &o), 0);
    released_objective_ = o;
  }
  zelk_objective standing_objective() const {
    return released_objective_ ? *released_objective_ : objective;
  }
  // A live handle of `kind`, as its bare pointer.
  void* live_handle(Kind kind) {
    switch (kind) {
      case Kind::kEnv: return env.impl;
      case Kind::kConfig: return config().impl;
      case Kind::kTerm: return p.impl;
      case Kind::kDecl: return dp.impl;
      case Kind::kType: return tint.impl;
      case Kind::kModel: return model().impl;
      case Kind::kModelIterator: return model_iterator().impl;
      case Kind::kProofManager: return proof_manager().impl;
      case Kind::kProof: return proof().impl;
      case Kind::kDpllCallback: return dpll_callback().impl;
      case Kind::kObjective: return standing_objective().impl;
      case Kind::kObjectiveIterator: return objective_iterator().impl;
      case Kind::kHandler: return handler().impl;
      case Kind::kMaxSatEngine: return maxsat_engine().impl;
      default: return nullptr;
    }
  }

  // ---- Handles ----
  zelk_env env{};
  zelk_term p{}, q{}, pq{}, x{}, y{}, le{}, r{}, fx{}, bv{}, bv2{}, fp{}, fp2{}, rm{}, arr{}, var{},
      vbody{}, num{}, cong{}, ext{}, zext{};
  zelk_decl dp{}, df{};
  zelk_type tbool{}, tint{}, treal{}, tbv{}, tfp{}, tarr{}, tfun{};
  zelk_objective objective{};
  mpq_t q_in;
  mpz_t z_in;

  zelk_config config() {
    if (support_ != nullptr) return support_->config();
    if (!config_) config_ = model_config();
    return *config_;
  }
  zelk_model model() {
    if (support_ != nullptr) return support_->model();
    if (!model_) model_ = zelk_get_model(env);
    return *model_;
  }
  zelk_model_iterator model_iterator() {
    if (support_ != nullptr) return support_->model_iterator();
    if (!model_it_) model_it_ = zelk_model_create_iterator(model());
    return *model_it_;
  }
  zelk_objective_iterator objective_iterator() {
    if (support_ != nullptr) return support_->objective_iterator();
    if (!objective_it_) objective_it_ = zelk_create_objective_iterator(env);
    return *objective_it_;
  }
  // A refutation of a, not a or b, not b found by the search.
  zelk_proof_manager proof_manager() {
    if (support_ != nullptr) return support_->proof_manager();
    if (proof_manager_) return *proof_manager_;
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    zelk_env e = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    proof_env_ = e;
    zelk_term a = zelk_make_constant(e, zelk_declare_function(e, "a", zelk_get_bool_type(e)));
    zelk_term b = zelk_make_constant(e, zelk_declare_function(e, "b", zelk_get_bool_type(e)));
    zelk_assert_formula(e, zelk_make_or(e, a, b));
    zelk_assert_formula(e, zelk_make_or(e, a, zelk_make_not(e, b)));
    zelk_assert_formula(e, zelk_make_or(e, zelk_make_not(e, a), b));
    zelk_assert_formula(e, zelk_make_or(e, zelk_make_not(e, a), zelk_make_not(e, b)));
    EXPECT_EQ(zelk_solve(e), ZELK_UNSAT);
    proof_manager_ = zelk_get_proof_manager(e);
    EXPECT_FALSE(ZELK_ERROR_PROOF_MANAGER(*proof_manager_)) << zelk_last_error_message(e);
    return *proof_manager_;
  }
  zelk_proof proof() { return zelk_get_proof(proof_manager()); }
  // The callback handle a caller's SAT engine gets, in an environment of its own.
  zelk_dpll_callback dpll_callback() {
    if (support_ != nullptr) return support_->dpll_callback();
    if (!sat_env_) {
      zelk_config cfg = zelk_create_config();
      sat_env_ = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      EXPECT_EQ(zelk_set_external_dpll_engine(*sat_env_, &sat_.rec), 0);
    }
    return sat_.cb;
  }
  zelk_pareto_model_handler handler() {
    if (support_ != nullptr) return support_->handler();
    if (!handler_) handler_ = zelk_create_pareto_model_handler(pareto_stop, nullptr);
    return *handler_;
  }
  zelk_ext_maxsat_engine maxsat_engine() {
    if (support_ != nullptr) return support_->maxsat_engine();
    if (!maxsat_engine_) maxsat_engine_ = zelk_create_ext_maxsat_engine(&idle_maxsat);
    return *maxsat_engine_;
  }
  zelk_external_dpll_engine* sat_record() { return &record_sat_.rec; }

  // ---- Objects a call consumes, made for it ----
  zelk_config fresh_config() {
    zelk_config c = zelk_create_config();
    fresh_.push_back({[c] { zelk_destroy_config(c); }, Kind::kConfig});
    return c;
  }
  zelk_env fresh_env() {
    zelk_config c = zelk_create_config();
    zelk_env e = zelk_create_env(c);
    zelk_destroy_config(c);
    fresh_.push_back({[e] { zelk_destroy_env(e); }, Kind::kEnv});
    return e;
  }
  zelk_model fresh_model() {
    if (support_ != nullptr) return support_->fresh_model();
    zelk_model m = zelk_get_model(env);
    fresh_.push_back({[m] { zelk_destroy_model(m); }, Kind::kModel});
    return m;
  }
  zelk_model_iterator fresh_model_iterator() {
    if (support_ != nullptr) return support_->fresh_model_iterator();
    zelk_model_iterator i = zelk_model_create_iterator(model());
    fresh_.push_back({[i] { zelk_destroy_model_iterator(i); }, Kind::kModelIterator});
    return i;
  }
  zelk_objective fresh_objective() {
    zelk_objective o = zelk_make_maximize(env, y);
    zelk_env e = env;
    fresh_.push_back({[this, e, o] { zelk_destroy_objective(env_alive_ ? e : zelk_env{nullptr}, o); },
                      Kind::kObjective});
    return o;
  }
  zelk_objective_iterator fresh_objective_iterator() {
    if (support_ != nullptr) return support_->fresh_objective_iterator();
    zelk_objective_iterator i = zelk_create_objective_iterator(env);
    fresh_.push_back({[i] { zelk_destroy_objective_iterator(i); }, Kind::kObjectiveIterator});
    return i;
  }
  zelk_proof_manager fresh_proof_manager() {
    if (support_ != nullptr) return support_->fresh_proof_manager();
    (void)proof_manager();
    zelk_proof_manager m = zelk_get_proof_manager(*proof_env_);
    fresh_.push_back({[m] { zelk_destroy_proof_manager(m); }, Kind::kProofManager});
    return m;
  }
  zelk_pareto_model_handler fresh_handler() {
    zelk_pareto_model_handler h = zelk_create_pareto_model_handler(pareto_stop, nullptr);
    fresh_.push_back({[h] { zelk_destroy_pareto_model_handler(h); }, Kind::kHandler});
    return h;
  }
  zelk_ext_maxsat_engine fresh_maxsat_engine() {
    zelk_ext_maxsat_engine m = zelk_create_ext_maxsat_engine(&idle_maxsat);
    fresh_.push_back({[m] { zelk_destroy_ext_maxsat_engine(m); }, Kind::kMaxSatEngine});
    return m;
  }
  // The environment a destroy call gets: a fresh one, or inside a callback
  // the callback's own (whose destruction must be refused).
  zelk_env env_to_destroy() { return support_ != nullptr ? env : fresh_env(); }
  // The call consumed what it was given of `kind`: nothing to release.
  void consumed(Kind kind) {
    // The object made last, for the call that released it.
    for (auto it = fresh_.rbegin(); it != fresh_.rend(); ++it) {
      if (it->kind == kind) {
        fresh_.erase(std::next(it).base());
        return;
      }
    }
    // Made by the support world for a callback's world.
    if (support_ != nullptr) support_->consumed(kind);
  }
  void release_fresh() {
    for (auto& f : fresh_) f.release();
    fresh_.clear();
  }

  // ---- Files ----
  FILE* input(const char* text) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fputs(text, f);
    std::rewind(f);
    files_.push_back(f);
    return f;
  }
  FILE* output() {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    files_.push_back(f);
    return f;
  }

  // ---- Where calls write ----
  size_t out_size = 0, out_size2 = 0;
  zelk_type out_type{}, out_type2{};
  zelk_term out_term{}, out_term2{};
  zelk_objective out_objective{};
  char** out_texts = nullptr;
  zelk_term* out_terms = nullptr;
  int* out_ints = nullptr;
  int out_int = 0;
  mpq_t q_out;
  mpz_t z_out;
  // Releases what the list readers handed over.
  void clear_outs() {
    if (out_texts != nullptr) {
      for (size_t i = 0; i < texts_per_item * out_size; ++i) zelk_free(out_texts[i]);
      zelk_free(out_texts);
    }
    zelk_free(out_terms);
    out_texts = nullptr;
    out_terms = nullptr;
    out_size = 0;
    texts_per_item = 1;
  }
  // Texts per entry of a list reader's result: a name, or a keyword and value.
  size_t texts_per_item = 1;
  // Arrays the calls read, kept for the call's length.
  std::deque<std::vector<zelk_term>> term_arrays;
  std::deque<std::vector<zelk_type>> type_arrays;
  std::deque<std::vector<int>> int_arrays;
  std::deque<std::vector<char*>> text_arrays;

 private:
  void make_terms(const std::string& prefix) {
    mpq_init(q_in);
    mpq_set_si(q_in, 3, 4);
    mpz_init_set_si(z_in, 3);
    mpq_init(q_out);
    mpz_init(z_out);
    tbool = zelk_get_bool_type(env);
    tint = zelk_get_integer_type(env);
    treal = zelk_get_rational_type(env);
    tbv = zelk_get_bv_type(env, 8);
    tfp = zelk_get_fp_type(env, 8, 23);
    tarr = zelk_get_array_type(env, tint, tint);
    zelk_type params[] = {tint};
    tfun = zelk_get_function_type(env, params, 1, tint);
    auto constant = [&](const char* name, zelk_type t) {
      return zelk_make_constant(env, zelk_declare_function(env, (prefix + name).c_str(), t));
    };
    dp = zelk_declare_function(env, (prefix + "p").c_str(), tbool);
    df = zelk_declare_function(env, (prefix + "f").c_str(), tfun);
    p = zelk_make_constant(env, dp);
    q = constant("q", tbool);
    pq = zelk_make_and(env, p, q);
    x = constant("x", tint);
    y = constant("y", tint);
    r = constant("r", treal);
    zelk_term args[] = {x};
    fx = zelk_make_uf(env, df, args);
    bv = constant("bv", tbv);
    bv2 = constant("bv2", tbv);
    // Not "fp": the reader's own constructor, which no declaration may take.
    fp = constant("fp1", tfp);
    fp2 = constant("fp2", tfp);
    rm = zelk_make_fp_roundingmode_nearest_even(env);
    arr = constant("arr", tarr);
    num = zelk_make_int_number(env, 3);
    le = zelk_make_leq(env, x, y);
    var = zelk_make_variable(env, (prefix + "v").c_str(), tint);
    vbody = zelk_make_leq(env, var, num);
    cong = zelk_make_int_modular_congruence(env, z_in, x, y);
    ext = zelk_make_bv_extract(env, 3, 0, bv);
    zext = zelk_make_bv_zext(env, 2, bv);
  }

  struct Fresh {
    std::function<void()> release;
    Kind kind;
  };
  World* support_ = nullptr;
  bool own_env_;
  bool env_alive_ = true;
  std::vector<Fresh> fresh_;
  std::vector<FILE*> files_;
  std::optional<zelk_config> config_;
  std::optional<zelk_model> model_;
  std::optional<zelk_model_iterator> model_it_;
  std::optional<zelk_objective_iterator> objective_it_;
  std::optional<zelk_pareto_model_handler> handler_;
  std::optional<zelk_ext_maxsat_engine> maxsat_engine_;
  std::optional<zelk_proof_manager> proof_manager_;
  std::optional<zelk_objective> released_objective_;
  std::optional<zelk_env> proof_env_;
  std::optional<zelk_env> sat_env_;
  IdleSat sat_;
  IdleSat record_sat_;
};

// ---- Arguments --------------------------------------------------------------------

// A hint names the argument a row passes; it is resolved in the world the
// call is made in. Each hint knows its kind.
template <Kind K>
struct Hint {
  static constexpr Kind kind = K;
};

struct E : Hint<Kind::kEnv> {
  zelk_env get(World& w) const { return w.env; }
};
struct EnvToDestroy : Hint<Kind::kEnv> {
  zelk_env get(World& w) const { return w.env_to_destroy(); }
};
struct Cfg : Hint<Kind::kConfig> {
  zelk_config get(World& w) const { return w.config(); }
};
struct FreshCfg : Hint<Kind::kConfig> {
  zelk_config get(World& w) const { return w.fresh_config(); }
};
// A term of the world, by member.
struct T : Hint<Kind::kTerm> {
  zelk_term World::*member;
  zelk_term get(World& w) const { return w.*member; }
};
struct D : Hint<Kind::kDecl> {
  zelk_decl World::*member;
  zelk_decl get(World& w) const { return w.*member; }
};
struct Y : Hint<Kind::kType> {
  zelk_type World::*member;
  zelk_type get(World& w) const { return w.*member; }
};
struct M : Hint<Kind::kModel> {
  zelk_model get(World& w) const { return w.model(); }
};
struct FreshM : Hint<Kind::kModel> {
  zelk_model get(World& w) const { return w.fresh_model(); }
};
struct MI : Hint<Kind::kModelIterator> {
  zelk_model_iterator get(World& w) const { return w.model_iterator(); }
};
struct FreshMI : Hint<Kind::kModelIterator> {
  zelk_model_iterator get(World& w) const { return w.fresh_model_iterator(); }
};
struct PM : Hint<Kind::kProofManager> {
  zelk_proof_manager get(World& w) const { return w.proof_manager(); }
};
struct FreshPM : Hint<Kind::kProofManager> {
  zelk_proof_manager get(World& w) const { return w.fresh_proof_manager(); }
};
struct PR : Hint<Kind::kProof> {
  zelk_proof get(World& w) const { return w.proof(); }
};
struct DC : Hint<Kind::kDpllCallback> {
  zelk_dpll_callback get(World& w) const { return w.dpll_callback(); }
};
struct O : Hint<Kind::kObjective> {
  zelk_objective get(World& w) const { return w.standing_objective(); }
};
struct FreshO : Hint<Kind::kObjective> {
  zelk_objective get(World& w) const { return w.fresh_objective(); }
};
struct OI : Hint<Kind::kObjectiveIterator> {
  zelk_objective_iterator get(World& w) const { return w.objective_iterator(); }
};
struct FreshOI : Hint<Kind::kObjectiveIterator> {
  zelk_objective_iterator get(World& w) const { return w.fresh_objective_iterator(); }
};
struct H : Hint<Kind::kHandler> {
  zelk_pareto_model_handler get(World& w) const { return w.handler(); }
};
struct FreshH : Hint<Kind::kHandler> {
  zelk_pareto_model_handler get(World& w) const { return w.fresh_handler(); }
};
struct X : Hint<Kind::kMaxSatEngine> {
  zelk_ext_maxsat_engine get(World& w) const { return w.maxsat_engine(); }
};
struct FreshX : Hint<Kind::kMaxSatEngine> {
  zelk_ext_maxsat_engine get(World& w) const { return w.fresh_maxsat_engine(); }
};
struct Text : Hint<Kind::kText> {
  const char* text;
  const char* get(World&) const { return text; }
};
struct Texts : Hint<Kind::kText> {
  std::vector<const char*> texts;
  char** get(World& w) const {
    std::vector<char*> a;
    for (const char* t : texts) a.push_back(const_cast<char*>(t));
    w.text_arrays.push_back(a);
    return w.text_arrays.back().data();
  }
};
struct Terms : Hint<Kind::kTerms> {
  std::vector<zelk_term World::*> members;
  zelk_term* get(World& w) const {
    std::vector<zelk_term> a;
    for (auto m : members) a.push_back(w.*m);
    w.term_arrays.push_back(a);
    return w.term_arrays.back().data();
  }
  zelk_term* get_error(World& w) const {
    w.term_arrays.emplace_back(members.size(), zelk_term{nullptr});
    return w.term_arrays.back().data();
  }
  // Declarations in place of the terms.
  zelk_term* get_wrong(World& w) const {
    w.term_arrays.emplace_back(members.size(), zelk_term{w.dp.impl});
    return w.term_arrays.back().data();
  }
};
struct Types : Hint<Kind::kTypes> {
  std::vector<zelk_type World::*> members;
  zelk_type* get(World& w) const {
    std::vector<zelk_type> a;
    for (auto m : members) a.push_back(w.*m);
    w.type_arrays.push_back(a);
    return w.type_arrays.back().data();
  }
  zelk_type* get_error(World& w) const {
    w.type_arrays.emplace_back(members.size(), zelk_type{nullptr});
    return w.type_arrays.back().data();
  }
  // Terms in place of the types.
  zelk_type* get_wrong(World& w) const {
    w.type_arrays.emplace_back(members.size(), zelk_type{w.p.impl});
    return w.type_arrays.back().data();
  }
};
struct Ints : Hint<Kind::kInts> {
  std::vector<int> values;
  const int* get(World& w) const {
    w.int_arrays.push_back(values);
    return w.int_arrays.back().data();
  }
};
struct In : Hint<Kind::kFile> {
  const char* text;
  FILE* get(World& w) const { return w.input(text); }
};
struct OutFile : Hint<Kind::kFile> {
  FILE* get(World& w) const { return w.output(); }
};
struct Q : Hint<Kind::kNumber> {
  mpq_ptr get(World& w) const { return w.q_in; }
};
struct Z : Hint<Kind::kNumber> {
  mpz_ptr get(World& w) const { return w.z_in; }
};
struct SatRecord : Hint<Kind::kRecord> {
  zelk_external_dpll_engine* get(World& w) const { return w.sat_record(); }
};
struct MaxSatRecord : Hint<Kind::kRecord> {
  zelk_ext_maxsat_callbacks* get(World&) const { return &idle_maxsat; }
};
// A caller's function, one of each type.
struct Cb : Hint<Kind::kCallback> {};
// Where the call writes, one of each type.
struct Out : Hint<Kind::kOut> {};
// The second out of a function with two of one type.
struct Out2 : Hint<Kind::kOut> {};
// The annotation texts of the annotated-list readers, two per entry.
struct OutAnnots : Hint<Kind::kOut> {
  char*** get(World& w) const {
    w.texts_per_item = 2;
    return &w.out_texts;
  }
};
// User data: never substituted.
struct UserData : Hint<Kind::kValue> {
  void* get(World&) const { return nullptr; }
};
// A number passed by value.
template <typename V>
struct Val : Hint<Kind::kValue> {
  V value;
  V get(World&) const { return value; }
};

// The callbacks and outs by the C type the function takes.
template <typename C>
C callback_of();
template <>
inline zelk_termination_callback callback_of() { return never_stop; }
template <>
inline zelk_all_sat_model_callback callback_of() { return allsat_go_on; }
template <>
inline zelk_diversify_model_callback callback_of() { return diversify_stop; }
template <>
inline zelk_visit_term_callback callback_of() { return visit_all; }
template <>
inline zelk_unsat_core_extractor callback_of() { return extract_all; }
template <>
inline zelk_opt_model_callback callback_of() { return pareto_stop; }

template <typename C>
C out_of(World& w, bool second);
template <>
inline size_t* out_of(World& w, bool second) { return second ? &w.out_size2 : &w.out_size; }
template <>
inline zelk_type* out_of(World& w, bool second) { return second ? &w.out_type2 : &w.out_type; }
template <>
inline zelk_term* out_of(World& w, bool second) { return second ? &w.out_term2 : &w.out_term; }
template <>
inline zelk_objective* out_of(World& w, bool) { return &w.out_objective; }
template <>
inline char*** out_of(World& w, bool) { return &w.out_texts; }
template <>
inline zelk_term** out_of(World& w, bool) { return &w.out_terms; }
template <>
inline int** out_of(World& w, bool) { return &w.out_ints; }
template <>
inline int* out_of(World& w, bool) { return &w.out_int; }
template <>
inline mpq_ptr out_of(World& w, bool) { return w.q_out; }
template <>
inline mpz_ptr out_of(World& w, bool) { return w.z_out; }

// ---- States ------------------------------------------------------------------------

enum class State {
  kBaseline,      // the call as the row writes it, in a fresh world
  kError,         // the error handle (every kind, one position at a time)
  kNull,          // NULL where a pointer is taken
  kForeign,       // a handle of another environment
  kDestroyed,     // a handle whose environment was destroyed
  kCollected,     // a handle through zelk_gc_env, its terms kept
  kReleased,      // a handle its caller released, the object held elsewhere
  kInsideCallback,
  kWrongKind,     // a live handle of another kind, cast to fit
};

inline const char* state_name(State s) {
  switch (s) {
    case State::kBaseline: return "as written";
    case State::kError: return "error handle";
    case State::kNull: return "NULL";
    case State::kForeign: return "another environment's";
    case State::kDestroyed: return "environment destroyed";
    case State::kCollected: return "after zelk_gc_env";
    case State::kReleased: return "released by its caller";
    case State::kInsideCallback: return "inside a callback";
    case State::kWrongKind: return "of another kind";
  }
  return "?";
}

// The kind of the live handle given where `k` is required, cast to fit:
// one whose kind word lies at the other offset, or the kind its functions
// are most easily mistaken for.
inline Kind wrong_kind_for(Kind k) {
  switch (k) {
    case Kind::kEnv: return Kind::kConfig;
    case Kind::kConfig: return Kind::kEnv;
    case Kind::kTerm: return Kind::kDecl;
    case Kind::kDecl: return Kind::kTerm;
    case Kind::kType: return Kind::kObjective;
    case Kind::kModel: return Kind::kModelIterator;
    case Kind::kModelIterator: return Kind::kModel;
    case Kind::kProofManager: return Kind::kProof;
    case Kind::kProof: return Kind::kProofManager;
    case Kind::kDpllCallback: return Kind::kType;
    case Kind::kObjective: return Kind::kObjectiveIterator;
    case Kind::kObjectiveIterator: return Kind::kObjective;
    case Kind::kHandler: return Kind::kMaxSatEngine;
    case Kind::kMaxSatEngine: return Kind::kHandler;
    case Kind::kTerms: return Kind::kDecl;
    case Kind::kTypes: return Kind::kTerm;
    default: return k;
  }
}

// Which argument a state replaces, and from where.
struct Probe {
  State state = State::kBaseline;
  int position = -1;        // the argument replaced (-1: none)
  World* source = nullptr;  // the world a replacing handle comes from
  // What the state does once the arguments are made (destroys or collects
  // the source's environment).
  std::function<void()> before_call;
  // Whether the call's environment still exists after it.
  bool keeps_env = true;
};

// A failure left in the call's environment before it, which the call's own
// refusal replaces.
inline constexpr const char* kMarkerText = "marker";
inline constexpr const char* kMarkerMessage = "invalid argument to Number::from_str: marker";

// The arguments of one call, each resolved as the probe says.
struct Call {
  World& home;
  const Probe& probe;

  template <typename C, typename HintT>
  C arg(const HintT& hint, int position) {
    const bool replaced = probe.position == position;
    if (replaced && probe.state == State::kError) {
      // An array holds the error handles; anything else is one.
      if constexpr (requires { hint.get_error(home); }) {
        return hint.get_error(home);
      } else {
        return C{};
      }
    }
    if (replaced && probe.state == State::kNull) return C{};
    if (replaced && probe.state == State::kWrongKind) {
      if constexpr (requires { hint.get_wrong(home); }) {
        return hint.get_wrong(home);
      } else if constexpr (requires { C{home.live_handle(HintT::kind)}; }) {
        return C{home.live_handle(wrong_kind_for(HintT::kind))};
      }
    }
    World& w = replaced && probe.source != nullptr ? *probe.source : home;
    if constexpr (std::is_same_v<HintT, Cb>) {
      return callback_of<C>();
    } else if constexpr (std::is_same_v<HintT, Out> || std::is_same_v<HintT, Out2>) {
      return out_of<C>(w, std::is_same_v<HintT, Out2>);
    } else {
      return static_cast<C>(hint.get(w));
    }
  }

};

// What a call gave.
struct Seen {
  bool error = false;    // the error value of its result
  std::string answer;    // its result, printed (texts, numbers, terms)
  std::string message;   // the environment's message after it ("" without one)
  bool message_set = false;  // the call left a message (changed it)
};

inline std::string printed(zelk_term t) { return ZELK_ERROR_TERM(t) ? "<error term>" : term_text(t); }

// The result of each type: whether it is the error value, its print, and
// its release.
struct ResultOf {
  template <typename R>
  static void take(R r, Seen& seen, zelk_env env, int error_int) {
    if constexpr (std::is_same_v<R, zelk_term>) {
      seen.error = ZELK_ERROR_TERM(r);
      seen.answer = seen.error ? "<error>" : printed(r);
    } else if constexpr (std::is_same_v<R, zelk_type>) {
      seen.error = ZELK_ERROR_TYPE(r);
      if (!seen.error) {
        char* s = zelk_type_repr(r);
        seen.answer = s != nullptr ? s : "<null>";
        zelk_free(s);
      }
    } else if constexpr (std::is_same_v<R, zelk_decl>) {
      seen.error = ZELK_ERROR_DECL(r);
      if (!seen.error) {
        char* s = zelk_decl_repr(r);
        seen.answer = s != nullptr ? s : "<null>";
        zelk_free(s);
      }
    } else if constexpr (std::is_same_v<R, char*>) {
      seen.error = r == nullptr;
      if (r != nullptr) seen.answer = r;
      zelk_free(r);
    } else if constexpr (std::is_same_v<R, const char*>) {
      seen.error = r == nullptr;
      if (r != nullptr) seen.answer = r;
    } else if constexpr (std::is_same_v<R, zelk_term*>) {
      seen.error = r == nullptr;
      zelk_free(r);
    } else if constexpr (std::is_same_v<R, int> || std::is_same_v<R, zelk_result>) {
      seen.error = static_cast<int>(r) == error_int;
      seen.answer = std::to_string(static_cast<int>(r));
    } else if constexpr (std::is_same_v<R, size_t>) {
      seen.error = r == 0;
      seen.answer = std::to_string(r);
    } else if constexpr (std::is_same_v<R, zelk_config>) {
      seen.error = ZELK_ERROR_CONFIG(r);
      zelk_destroy_config(r);
    } else if constexpr (std::is_same_v<R, zelk_env>) {
      seen.error = ZELK_ERROR_ENV(r);
      zelk_destroy_env(r);
    } else if constexpr (std::is_same_v<R, zelk_model>) {
      seen.error = ZELK_ERROR_MODEL(r);
      zelk_destroy_model(r);
    } else if constexpr (std::is_same_v<R, zelk_model_iterator>) {
      seen.error = ZELK_ERROR_MODEL_ITERATOR(r);
      zelk_destroy_model_iterator(r);
    } else if constexpr (std::is_same_v<R, zelk_proof_manager>) {
      seen.error = ZELK_ERROR_PROOF_MANAGER(r);
      zelk_destroy_proof_manager(r);
    } else if constexpr (std::is_same_v<R, zelk_proof>) {
      seen.error = ZELK_ERROR_PROOF(r);
      if (!seen.error) seen.answer = std::to_string(zelk_proof_id(r));
    } else if constexpr (std::is_same_v<R, zelk_objective>) {
      seen.error = ZELK_ERROR_OBJECTIVE(r);
      zelk_destroy_objective(env, r);
    } else if constexpr (std::is_same_v<R, zelk_objective_iterator>) {
      seen.error = ZELK_ERROR_OBJECTIVE_ITERATOR(r);
      zelk_destroy_objective_iterator(r);
    } else if constexpr (std::is_same_v<R, zelk_pareto_model_handler>) {
      seen.error = ZELK_ERROR_PARETO_MODEL_HANDLER(r);
      zelk_destroy_pareto_model_handler(r);
    } else if constexpr (std::is_same_v<R, zelk_ext_maxsat_engine>) {
      seen.error = ZELK_ERROR_EXT_MAXSAT_ENGINE(r);
      zelk_destroy_ext_maxsat_engine(r);
    } else {
      static_assert(std::is_same_v<R, void>, "a result type without a reading");
    }
  }
};

// ---- Rows --------------------------------------------------------------------------

// What a state must give, against what the call gave as written.
enum class Promise {
  kRefused,    // the error value, and the message (when the call has an environment to keep one)
  kSilent,     // the error value, no message (the function has none to keep)
  kAnswers,    // what it gave as written, the message untouched
  kWorks,      // no error value and no message, whatever the answer
  kGives,      // this answer, no message
  kNotNested,  // inside a callback: no refusal as a nested call, and where the call answers
               // at the top level, an answer or a refusal with its reason
  kDangling,   // the handle no longer exists: the header forbids the call
};

struct Expect {
  Promise promise;
  std::string message;  // kRefused: the message; kGives: the answer
};

struct Row {
  std::string name;
  std::vector<Kind> kinds;  // of each parameter
  std::function<Seen(World&, const Probe&)> run;
  // The outcome a state gives at a position (-1: the whole call), where the
  // default worked out from the kinds is not what the headers say.
  std::map<std::pair<State, int>, Expect> exceptions;
  bool returns = true;           // the function has a result
  int consumes_at = -1;          // the argument a destroy function releases
  Kind consumes = Kind::kValue;  // and its kind
  bool refused_inside = false;   // refused inside a callback on its environment
  bool changing = false;         // its answer changes from one call to the next
  bool quiet = false;            // its error value is also an answer, given without a message
  int env_position = -1;         // the environment that keeps the message

  // A state whose outcome the headers state apart.
  Row&& except(State state, int position, Promise promise, std::string message = "") && {
    exceptions[{state, position}] = Expect{promise, std::move(message)};
    return std::move(*this);
  }
  Row&& alone() && {
    refused_inside = true;
    return std::move(*this);
  }
  Row&& varying() && {
    changing = true;
    return std::move(*this);
  }
  Row&& error_value_answers() && {
    quiet = true;
    return std::move(*this);
  }
};

// The hints of objects made for the call, which a destroy function consumes.
template <typename HintT>
constexpr bool is_fresh =
    std::is_same_v<HintT, FreshCfg> || std::is_same_v<HintT, EnvToDestroy> ||
    std::is_same_v<HintT, FreshM> || std::is_same_v<HintT, FreshMI> ||
    std::is_same_v<HintT, FreshPM> || std::is_same_v<HintT, FreshO> ||
    std::is_same_v<HintT, FreshOI> || std::is_same_v<HintT, FreshH> || std::is_same_v<HintT, FreshX>;

// The environment of a call: the first zelk_env argument.
template <typename... P>
constexpr int env_position_of() {
  constexpr bool is_env[] = {std::is_same_v<P, zelk_env>..., false};
  for (int i = 0; i < static_cast<int>(sizeof...(P)); ++i) {
    if (is_env[i]) return i;
  }
  return -1;
}

template <typename R, typename... P, typename... Hints, size_t... I>
Row make_row_impl(const char* name, R (*fn)(P...), int error_int, std::index_sequence<I...>,
                  Hints... hints) {
  constexpr int kEnvAt = env_position_of<P...>();
  Row row;
  row.name = name;
  row.kinds = {Hints::kind...};
  row.env_position = kEnvAt;
  row.returns = !std::is_void_v<R>;
  // The destroy functions release the object made for them; any other call
  // leaves it to the world that made it.
  constexpr bool kFresh[] = {is_fresh<Hints>..., false};
  const bool destroys = row.name.rfind("zelk_destroy_", 0) == 0;
  for (size_t k = 0; k < sizeof...(Hints); ++k) {
    if (kFresh[k] && destroys) {
      row.consumes_at = static_cast<int>(k);
      row.consumes = row.kinds[k];
    }
  }
  // A destroy call's environment is gone after it, unless the call was
  // refused from inside a callback.
  constexpr bool kDestroysEnv = (std::is_same_v<Hints, EnvToDestroy> || ...);
  row.run = [fn, error_int, hints...](World& home, const Probe& probe) {
    (void)error_int;  // read for results that are numbers only
    Call call{home, probe};
    std::tuple<P...> args{call.template arg<P>(hints, static_cast<int>(I))...};
    // The environment that keeps the call's message, when there is one
    // alive: a marker message first, which a refusal replaces.
    zelk_env env{nullptr};
    if constexpr (kEnvAt >= 0) {
      if (!(probe.position == kEnvAt &&
            (probe.state == State::kError || probe.state == State::kWrongKind))) {
        env = std::get<static_cast<size_t>(kEnvAt)>(args);
      }
    }
    if (!ZELK_ERROR_ENV(env)) zelk_make_number(env, kMarkerText);
    if (probe.before_call) probe.before_call();
    Seen seen;
    if constexpr (std::is_void_v<R>) {
      std::apply(fn, args);
    } else {
      R r = std::apply(fn, args);
      ResultOf::take(r, seen, env, error_int);
    }
    const bool env_left = !kDestroysEnv || probe.state == State::kInsideCallback;
    if (!ZELK_ERROR_ENV(env) && probe.keeps_env && env_left) {
      seen.message = zelk_last_error_message(env);
      seen.message_set = seen.message != kMarkerMessage;
      if (!seen.message_set) seen.message.clear();
    }
    home.clear_outs();
    return seen;
  };
  return row;
}

template <typename R, typename... P, typename... Hints>
Row make_row(const char* name, R (*fn)(P...), int error_int, Hints... hints) {
  static_assert(sizeof...(P) == sizeof...(Hints), "one hint per parameter");
  return make_row_impl(name, fn, error_int, std::index_sequence_for<P...>{}, hints...);
}

// ---- Hints by name -------------------------------------------------------------

inline T t(zelk_term World::*m) {
  T h;
  h.member = m;
  return h;
}
inline D d(zelk_decl World::*m) {
  D h;
  h.member = m;
  return h;
}
inline Y y(zelk_type World::*m) {
  Y h;
  h.member = m;
  return h;
}
inline Text txt(const char* text) {
  Text h;
  h.text = text;
  return h;
}
inline Texts txts(std::vector<const char*> texts) {
  Texts h;
  h.texts = std::move(texts);
  return h;
}
inline Terms terms(std::vector<zelk_term World::*> members) {
  Terms h;
  h.members = std::move(members);
  return h;
}
inline Types types(std::vector<zelk_type World::*> members) {
  Types h;
  h.members = std::move(members);
  return h;
}
inline Ints ints(std::vector<int> values) {
  Ints h;
  h.values = std::move(values);
  return h;
}
inline In in(const char* text) {
  In h;
  h.text = text;
  return h;
}
inline Val<size_t> n(size_t v) {
  Val<size_t> h;
  h.value = v;
  return h;
}
inline Val<int> i(int v) {
  Val<int> h;
  h.value = v;
  return h;
}

}  // namespace capi_handle_table
