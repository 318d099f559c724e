// Unsat cores of the environment: the store's clause feed and the requests.
#include "solver/api/classifier_sink.hpp"
#include "solver/api/environment.hpp"
#include "solver/refutations/unsatcore.hpp"
#include "solver/smtlib/apitracer.hpp"

namespace zelk {

dpll::CRef Environment::ClassifierSink::end_clause() {
  const dpll::CRef made = classifier_ != nullptr ? groups_.end_clause() : sink_->end_clause();
  if (store_ != nullptr) store_->add_clause(lits_, made);
  return made;
}

void Environment::require_caller_core() const {
  // The cores MaxRes reads of its own checks are the engine's: a caller who
  // left "unsat_core_generation" off gets none.
  if (config_.cores_for_maxres_only) throw error("unsat core generation not enabled");
}

void Environment::require_core() {
  if (unsat_core_store_ == nullptr) throw error("unsat core generation not enabled");
  check_certificates_kept(kCoreCertificate);
  // A core of a satisfiable answer, or of one a pop took back, would name
  // formulas that prove nothing.
  if (!core_answer_)
    throw error("no unsat core available: the assertions are not known unsatisfiable");
}

Environment::unsat_core_iterator Environment::unsat_core_begin() {
  if (api_tracer_ != nullptr) api_tracer_->trace_get_unsat_core();
  require_core();
  return unsat_core_store_->begin();
}

Environment::unsat_core_iterator Environment::unsat_core_end() {
  require_core();
  return unsat_core_store_->end();
}

void Environment::drop_own_formulas(std::vector<const Term_*>& core) const { (void)core; }

void Environment::forget_core() {
  if (unsat_core_store_ != nullptr) unsat_core_store_->forget_core();
}

void Environment::set_external_core_extractor(BooleanUnsatCoreExtractor* extractor) {
  require_caller_core();
  if (unsat_core_store_ == nullptr) throw error("unsat core generation not enabled");
  unsat_core_store_->set_external_core_extractor(extractor);
}

}  // namespace zelk
