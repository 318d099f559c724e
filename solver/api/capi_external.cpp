// The external SAT engine at the C boundary: the adaptor over the caller's
// record, its installation, and the six callback functions.
#include "solver/api/capi_external.hpp"

#include "solver/api/capi_internal.hpp"
#include "solver/dpll/dpllcallbackevent.hpp"

namespace zelk {

namespace {

// A list handed to the caller ends with 0; one that already does is left
// as it is.
void close_list(std::vector<int>& list) {
  // Works on the vector in place: {3, -4} becomes {3, -4, 0}, and an empty list becomes {0}, so
  // data() points at a readable terminator.
  if (list.empty() || list.back() != 0) list.push_back(0);
}

// Shared end of the operations that have no result to report failure through: a nonzero answer
// from the caller's function becomes an exception naming the operation.
[[noreturn]] void engine_failed(const char* operation) {
  throw Exception(std::string("error reported by the external SAT solver on ") + operation, false);
}

}  // namespace

// The handle is registered for the address of target_, so this object must stay where it is for as
// long as the handle is registered.
CExternalDpllInterface::CExternalDpllInterface()
    : handle_{capi::remember_handle(HandleKind::kDpllCallback, &target_)} {}

// The engine may still hold a copy of the handle; once it is forgotten, callback_target should
// find no target for it instead of a destroyed one.
CExternalDpllInterface::~CExternalDpllInterface() {
  capi::forget_handle(handle_.impl, HandleKind::kDpllCallback);
}

// Everything is checked before record_ changes, so a refused record leaves the earlier one in
// place, and the other methods can call the functions without testing them. Only the pointer is
// kept: the caller's record must outlive its use here.
void CExternalDpllInterface::set_record(zelk_external_dpll_engine* r) {
  if (r == nullptr) throw capi::error("null record where an external SAT engine is required");
  if (r->new_var == nullptr || r->set_decision_var == nullptr || r->set_frozen == nullptr ||
      r->add_clause == nullptr || r->solve == nullptr || r->model_value == nullptr ||
      r->enqueue_assignment == nullptr || r->remove_clauses_containing == nullptr ||
      r->reset == nullptr || r->set_callback == nullptr)
    throw capi::error("external SAT engine record with a null function");
  record_ = r;
}

// A nonzero answer from the engine becomes false here, not an exception as in the setters. The
// caller's vector may come back with a closing 0 added.
bool CExternalDpllInterface::add_clause(std::vector<int>& clause, bool ghost, bool in_callback) {
  close_list(clause);
  return record_->add_clause(record_, clause.data(), ghost ? 1 : 0, in_callback ? 1 : 0) == 0;
}

// The engine's 1 gives true with an empty answer, and -1 throws. On 0 the result is false and the
// engine's list is copied up to its closing 0, so {5, -7, 0} yields {5, -7}. The list is neither
// kept nor freed here.
bool CExternalDpllInterface::solve(std::vector<int>& assumptions, std::vector<int>& answer) {
  close_list(assumptions);
  int* list = nullptr;
  int r = record_->solve(record_, assumptions.data(), &list);
  answer.clear();
  if (r == -1) throw Exception("external SAT solver returned unknown", false);
  if (r == 0 && list != nullptr)
    for (int* p = list; *p != 0; ++p) answer.push_back(*p);
  return r == 1;
}

int CExternalDpllInterface::model_value(int var) {
  int r = record_->model_value(record_, var);
  // Translates the engine's coding to the solver's: 1 stays 1 for true, 0 becomes -1 for false,
  // and other answers become 0 for no value.
  return r == 1 ? 1 : r == 0 ? -1 : 0;
}

int CExternalDpllInterface::new_var(bool flag1, bool flag2) {
  return record_->new_var(record_, flag1 ? 1 : 0, flag2 ? 1 : 0);
}

void CExternalDpllInterface::set_decision_var(int var, bool flag) {
  if (record_->set_decision_var(record_, var, flag ? 1 : 0) != 0) engine_failed("set_decision_var");
}

void CExternalDpllInterface::set_frozen(int var, bool frozen) {
  if (record_->set_frozen(record_, var, frozen ? 1 : 0) != 0) engine_failed("set_frozen");
}

void CExternalDpllInterface::enqueue_assignment(int lit) {
  if (record_->enqueue_assignment(record_, lit) != 0) engine_failed("enqueue_assignment");
}

void CExternalDpllInterface::remove_clauses_containing(int var) {
  if (record_->remove_clauses_containing(record_, var) != 0)
    engine_failed("remove_clauses_containing");
}

void CExternalDpllInterface::reset_interface() {
  if (record_->reset(record_) != 0) engine_failed("reset");
}

void CExternalDpllInterface::set_callback_sink(dpll::DpllCallbackEvents* sink) {
  // Set before the engine receives the handle, so a callback made during registration already
  // finds the sink.
  target_.sink = sink;
  if (record_->set_callback(record_, handle_) != 0) engine_failed("set_callback");
}

}  // namespace zelk

namespace {

using zelk::CExternalDpllInterface;

// Null both for a handle that does not resolve and for one whose sink is not set; the callback
// functions turn either into the answer -1.
CExternalDpllInterface::CallbackTarget* callback_target(zelk_dpll_callback cb) {
  auto* t = zelk::capi::object_or_null<CExternalDpllInterface::CallbackTarget>(
      cb.impl, zelk::HandleKind::kDpllCallback);
  if (t == nullptr || t->sink == nullptr) return nullptr;
  return t;
}

// The callbacks have no environment to keep a message in: every error is
// the answer -1.
template <typename Body>
int dpll_callback_guard(Body&& body) noexcept {
  // The callers are the engine's C frames, which an exception must not unwind through; noexcept
  // would end the program if one got past this catch.
  try {
    return body();
  } catch (...) {
    return -1;
  }
}

// The list-answering callbacks: the sink appends a clause when it has one;
// one more 0 closes the list.
template <typename Event>
int dpll_callback_list(zelk_dpll_callback cb, int* status, int** out, Event&& event) {
  // Checked before the sink runs, so an event is not raised when there is nowhere to put its
  // answer.
  if (status == nullptr || out == nullptr) return -1;
  CExternalDpllInterface::CallbackTarget* t = callback_target(cb);
  if (t == nullptr) return -1;
  return dpll_callback_guard([&] {
    // One buffer serves the list callbacks of a handle: the pointer given out holds only until the
    // next such call, and the engine must copy what it wants to keep.
    t->buffer.clear();
    int answer = event(*t->sink, t->buffer);
    // Must come before data() is taken, as growing the vector can move its storage. With no clause
    // the engine reads just the 0.
    t->buffer.push_back(0);
    *out = t->buffer.data();
    // 2 accepted or consistent, 0 conflict, 1 search on.
    *status = answer == 2 ? 1 : answer == 0 ? 0 : -1;
    // The return value says only that the callback ran: a status of -1 together with a return of 0
    // means that the search goes on.
    return 0;
  });
}

}  // namespace

extern "C" {

int zelk_set_external_dpll_engine(zelk_env env, zelk_external_dpll_engine* engine) {
  return zelk::capi::with_env_alone(
      env, -1, "zelk_set_external_dpll_engine", [&](zelk::capi::EnvRecord& record) {
        zelk_external_dpll_engine* before = record.external_engine.record();
        // Stands outside the try block because a refusal here has not yet changed the record, so
        // there is nothing to restore.
        record.external_engine.set_record(engine);
        try {
          record.environment->set_external_solver(&record.external_engine);
        } catch (...) {
          // A refusal changes nothing: an engine installed before keeps its
          // record (the adaptor is one object for every installation).
          record.external_engine.restore_record(before);
          throw;
        }
        return 0;
      });
}

int zelk_dpll_callback_notify_assignment(zelk_dpll_callback cb, int literal) {
  CExternalDpllInterface::CallbackTarget* t = callback_target(cb);
  if (t == nullptr) return -1;
  return dpll_callback_guard([&] {
    t->sink->inform_hook_of_assignment(literal);
    return 0;
  });
}

int zelk_dpll_callback_notify_new_level(zelk_dpll_callback cb) {
  CExternalDpllInterface::CallbackTarget* t = callback_target(cb);
  if (t == nullptr) return -1;
  return dpll_callback_guard([&] {
    t->sink->inform_hook_of_new_level();
    return 0;
  });
}

int zelk_dpll_callback_notify_backtrack(zelk_dpll_callback cb, int level) {
  CExternalDpllInterface::CallbackTarget* t = callback_target(cb);
  if (t == nullptr) return -1;
  return dpll_callback_guard([&] {
    t->sink->inform_hook_of_backtrack(level);
    return 0;
  });
}

int zelk_dpll_callback_ask_theory_reason(zelk_dpll_callback cb, int literal, int** out) {
  if (out == nullptr) return -1;
  CExternalDpllInterface::CallbackTarget* t = callback_target(cb);
  if (t == nullptr) return -1;
  return dpll_callback_guard([&] {
    // Uses the same buffer as dpll_callback_list, so asking for a reason overwrites a clause
    // handed out earlier by zelk_dpll_callback_model_found.
    t->buffer.clear();
    t->sink->ask_hook_for_theory_reason(literal, t->buffer);
    t->buffer.push_back(0);
    *out = t->buffer.data();
    return 0;
  });
}

int zelk_dpll_callback_model_found(zelk_dpll_callback cb, int* status, int** out) {
  return dpll_callback_list(cb, status, out,
                            [](zelk::dpll::DpllCallbackEvents& sink, std::vector<int>& buf) {
                              return sink.model_found(buf);
                            });
}

// Differs from zelk_dpll_callback_model_found only in the event raised; the status coding and the
// closing 0 come from the shared helper.
int zelk_dpll_callback_no_conflict_after_bcp(zelk_dpll_callback cb, int* status, int** out) {
  return dpll_callback_list(cb, status, out,
                            [](zelk::dpll::DpllCallbackEvents& sink, std::vector<int>& buf) {
                              return sink.no_conflict_ater_bcp(buf);
                            });
}

}  // extern "C"
