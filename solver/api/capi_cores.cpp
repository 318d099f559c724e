// The C functions of unsat cores, and the adaptor that lets a C callback act
// as the core store's Boolean extractor.
#include "solver/api/capi_internal.hpp"
#include "solver/refutations/unsatcore.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace zelk {

// Flattens the clauses for the callback and reads its answer back; lives on
// the stack of one zelk_get_unsat_core_ext call.
class CBooleanUnsatCoreExtractor : public BooleanUnsatCoreExtractor {
 public:
  CBooleanUnsatCoreExtractor(zelk_unsat_core_extractor fn, void* user_data)
      : fn_(fn), user_data_(user_data) {}

  bool operator()(const std::vector<std::vector<int>>& clauses, const std::vector<int>& groups,
                  std::vector<int>& core) override {
    std::vector<int> flat;
    for (const std::vector<int>& c : clauses) {
      flat.insert(flat.end(), c.begin(), c.end());
      flat.push_back(0);
    }
    // The callback overwrites a copy of the groups; one spare slot keeps its
    // pointer valid when there is no clause.
    std::vector<int> buffer(groups);
    buffer.push_back(0);
    if (flat.empty()) flat.push_back(0);
    size_t count = clauses.size();
    if (fn_(flat.data(), buffer.data(), &count, user_data_) != 0) return false;
    // The callback may write no more groups than there were clauses.
    if (count > groups.size()) return false;
    core.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
  }

 private:
  zelk_unsat_core_extractor fn_;
  void* user_data_;
};

}  // namespace zelk

namespace {

zelk_term* core_array(Environment& env, size_t* out_n) {
  env.require_caller_core();
  std::vector<const Term_*> core(env.unsat_core_begin(), env.unsat_core_end());
  env.drop_own_formulas(core);
  return term_array(core, out_n);
}

// Uninstalls the caller's extractor on every way out of the request.
class ExtractorInstall {
 public:
  ExtractorInstall(Environment& env, BooleanUnsatCoreExtractor* e) : env_(env) {
    env_.set_external_core_extractor(e);
  }
  ~ExtractorInstall() {
    if (UnsatCoreStore* store = env_.get_unsat_core_store())
      store->set_external_core_extractor(nullptr);
  }
  ExtractorInstall(const ExtractorInstall&) = delete;
  ExtractorInstall& operator=(const ExtractorInstall&) = delete;

 private:
  Environment& env_;
};

}  // namespace

extern "C" {

zelk_term* zelk_get_unsat_core(zelk_env env, size_t* out_n) {
  return with_env_alone(env, static_cast<zelk_term*>(nullptr), "zelk_get_unsat_core",
                        [&](EnvRecord& record) {
                          count_out(out_n);
                          return core_array(*record.environment, out_n);
                        });
}

zelk_term* zelk_get_unsat_core_ext(zelk_env env, size_t* out_n, zelk_unsat_core_extractor extractor,
                                   void* user_data) {
  return with_env_alone(env, static_cast<zelk_term*>(nullptr), "zelk_get_unsat_core_ext",
                        [&](EnvRecord& record) {
                          count_out(out_n);
                          if (extractor == nullptr) throw capi::error("null unsat core extractor");
                          CBooleanUnsatCoreExtractor adaptor(extractor, user_data);
                          ExtractorInstall installed(*record.environment, &adaptor);
                          return core_array(*record.environment, out_n);
                        });
}

}  // extern "C"
