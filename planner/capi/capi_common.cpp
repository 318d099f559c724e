// The C interface's shared machinery: the last error message, the version,
// the logging level, handle conversion and the error-test and destroy
// families of the shared-reference handles.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/foundation/version.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/model/written_names.hpp"

namespace {

// Each thread's last failure: a caller reads the message of its own failed
// call, whatever other threads fail meanwhile. No text while none is pending.
struct LastError {
  bool pending = false;
  std::string text;
};
thread_local LastError last_error;

struct LentEntry {
  const void* ticket;
  ruvex::capi::LentKind kind;
  const void* object;
  ruvex::Environment* environment;  // of the call that lent it (may be null)
};
// The live lends of the thread's calls, innermost last: a callback runs on
// the thread of the call that lends its handles. Tickets (new_ticket) are
// never reused, so a stale ticket, or one of another thread, matches no lend.
thread_local std::vector<LentEntry> live_lends;

// The `repr` of every handle the library makes but an expression's is a
// ticket, never the address of what stands behind it: tickets come from one
// counter for all threads and are never given twice, so a handle destroyed
// before is refused whatever the allocator hands out next, also a record at
// its old address. The top bit is set: no ticket is an address a program is
// given, so none is ever taken for an expression (a node's address).
std::atomic<std::uint64_t> last_ticket{0};
void* new_ticket() {
  constexpr std::uint64_t kTicketBit = std::uint64_t{1} << 63;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(kTicketBit | ++last_ticket));
}

// The handles all threads were given and that were not destroyed since, by
// ticket: the live handles (cells and iterator records), each with its
// type's name and its record, and the environment handles, each with its
// environment (a destroyed one is refused whether its environment lives on,
// because other handles hold it, or is gone). Locked: threads make and
// destroy handles of their own environments side by side.
struct LiveHandle {
  const char* type;
  void* record;
};
struct HandleRegister {
  std::mutex mutex;
  std::unordered_map<const void*, LiveHandle> live_handles;
  std::unordered_map<const void*, ruvex::Environment*> live_environments;
};

HandleRegister& handle_register() {
  // Never destroyed: a handle may be destroyed by the host after the static
  // objects at exit.
  static HandleRegister* r = new HandleRegister;
  return *r;
}

const char* lent_type_name(ruvex::capi::LentKind kind) {
  switch (kind) {
    case ruvex::capi::LentKind::state: return "ruvex_classical_state";
    case ruvex::capi::LentKind::interpretation: return "ruvex_interpretation";
    case ruvex::capi::LentKind::vector: break;
  }
  return "ruvex_vector_expr";
}

// The type of the live handle at `record` when it is not a `type` handle: a
// handle of another type of the register, an environment handle, an
// expression, or a handle lent to a callback running now; null when it is
// none of them (a handle destroyed before, or never made).
const char* other_kind(const void* record, const char* type) {
  {
    HandleRegister& r = handle_register();
    const std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live_handles.find(record);
    if (it != r.live_handles.end() && std::strcmp(it->second.type, type) != 0)
      return it->second.type;
    if (r.live_environments.count(record) != 0 && std::strcmp(type, "ruvex_env") != 0)
      return "ruvex_env";
  }
  if (std::strcmp(type, "ruvex_expr") != 0 && ruvex::NodeManager::store_of(record) != nullptr)
    return "ruvex_expr";
  for (const LentEntry& lend : live_lends) {
    const char* lent = lent_type_name(lend.kind);
    if (lend.ticket == record && std::strcmp(lent, type) != 0) return lent;
  }
  return nullptr;
}

[[noreturn]] void throw_other_kind_error(const char* type, const char* other) {
  throw ruvex::InvalidParameterError("The ")
      << type << " handle is a handle of another kind (" << other << ")";
}

// Refuses the handle `record` given as a `type` handle, which the register
// does not know as one.
[[noreturn]] void throw_destroyed_error(const char* type, const void* record) {
  if (const char* other = other_kind(record, type)) throw_other_kind_error(type, other);
  throw ruvex::InvalidParameterError("The ") << type << " handle was already destroyed";
}

}  // namespace

namespace ruvex {

const char* ruvex_version_string() { return "Ruvex v0.0.1"; }

}  // namespace ruvex

namespace ruvex::capi {

void throw_deref_error() { throw InternalError(kDerefMessage); }

void throw_error_handle(const char* parameter) {
  throw InternalError(kDerefMessage)
      << ": an error handle was given for the parameter '" << parameter << "'";
}

void note_environment(Environment* env, const char* type) {
  if (call_environment == nullptr) {
    call_environment = env;
  } else if (call_environment != env) {
    throw InvalidParameterError("The ")
        << type << " handle belongs to another environment than the call's other handles";
  }
}

void* remember_handle(void* record, const char* type) {
  void* ticket = new_ticket();
  HandleRegister& r = handle_register();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.live_handles.emplace(ticket, LiveHandle{type, record});
  return ticket;
}

namespace {
// The register's entry of a live handle of the type, or null.
const LiveHandle* live_entry(const HandleRegister& r, const void* ticket, const char* type) {
  auto it = r.live_handles.find(ticket);
  if (it == r.live_handles.end() || std::strcmp(it->second.type, type) != 0) return nullptr;
  return &it->second;
}
}  // namespace

void* handle_record(const void* ticket, const char* type) {
  HandleRegister& r = handle_register();
  void* record = nullptr;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (const LiveHandle* entry = live_entry(r, ticket, type)) record = entry->record;
  }
  if (record == nullptr) throw_destroyed_error(type, ticket);
  return record;
}

void HandleDependence::depend_on(const void* ticket, const char* type) {
  HandleRegister& r = handle_register();
  bool live;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    live = live_entry(r, ticket, type) != nullptr;
  }
  if (!live) throw_destroyed_error(type, ticket);
  ticket_ = ticket;
  type_ = type;
}

void HandleDependence::check(const char* dependent) const {
  if (ticket_ == nullptr) return;
  HandleRegister& r = handle_register();
  bool live;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    live = live_entry(r, ticket_, type_) != nullptr;
  }
  if (!live) {
    throw InvalidParameterError("The ")
        << dependent << " handle walks a " << type_ << " that was destroyed";
  }
}

void* forget_handle(const void* ticket, const char* type) {
  HandleRegister& r = handle_register();
  void* record = nullptr;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (const LiveHandle* entry = live_entry(r, ticket, type)) {
      record = entry->record;
      r.live_handles.erase(ticket);
    }
  }
  if (record == nullptr) throw_destroyed_error(type, ticket);
  return record;
}

std::shared_ptr<Environment> call_environment_reference() {
  return call_environment != nullptr ? call_environment->shared() : nullptr;
}

std::shared_ptr<Environment> pin_call_environment() { return call_environment_reference(); }

Lent::Lent(LentKind kind, const void* object) : ticket_(new_ticket()) {
  live_lends.push_back(LentEntry{ticket_, kind, object, call_environment});
}

Lent::~Lent() {
  // Lends end in reverse order of their start; search anyway, so that an
  // unexpected order cannot leave a dead entry behind.
  for (auto it = live_lends.rbegin(); it != live_lends.rend(); ++it) {
    if (it->ticket == ticket_) {
      live_lends.erase(std::next(it).base());
      break;
    }
  }
}

void* lent_object(const void* ticket, LentKind kind, const char* parameter) {
  if (ticket == nullptr) throw_error_handle(parameter);
  for (auto it = live_lends.rbegin(); it != live_lends.rend(); ++it) {
    if (it->ticket == ticket && it->kind == kind) {
      if (it->environment != nullptr) note_environment(it->environment, lent_type_name(kind));
      return const_cast<void*>(it->object);
    }
  }
  if (const char* other = other_kind(ticket, lent_type_name(kind)))
    throw_other_kind_error(lent_type_name(kind), other);
  switch (kind) {
    case LentKind::state:
      throw InvalidParameterError("The state is no longer valid outside its callback");
    case LentKind::interpretation:
      throw InvalidParameterError("The interpretation is no longer valid outside its callback");
    case LentKind::vector: break;
  }
  throw InvalidParameterError("The expression list is no longer valid outside its callback");
}

Environment& TO_CXX_PTR(ruvex_env handle, const char* parameter) {
  if (handle.repr == nullptr) throw_error_handle(parameter);
  Environment* env = environment_of_handle(handle.repr);
  if (env == nullptr) throw_destroyed_error("ruvex_env", handle.repr);
  note_environment(env, "ruvex_env");
  return *env;
}

Node* TO_CXX_PTR(ruvex_expr handle, const char* parameter) {
  if (handle.repr == nullptr) throw_error_handle(parameter);
  // Found by the node's address: an expression whose environment is gone is
  // refused without reading it.
  const NodeManager* store = NodeManager::store_of(handle.repr);
  if (store == nullptr) {
    if (const char* other = other_kind(handle.repr, "ruvex_expr"))
      throw_other_kind_error("ruvex_expr", other);
  }
  if (store == nullptr || store->environment() == nullptr)
    throw InvalidParameterError("The ruvex_expr handle belongs to an environment that is gone");
  note_environment(store->environment(), "ruvex_expr");
  return static_cast<Node*>(handle.repr);
}

ruvex_env environment_handle(Environment& env) {
  void* ticket = new_ticket();
  HandleRegister& r = handle_register();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.live_environments.emplace(ticket, &env);
  return ruvex_env{ticket};
}

Environment* environment_of_handle(const void* ticket) {
  HandleRegister& r = handle_register();
  const std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.live_environments.find(ticket);
  return it == r.live_environments.end() ? nullptr : it->second;
}

Environment& environment_handle_destroyed(const void* ticket) {
  HandleRegister& r = handle_register();
  Environment* env = nullptr;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live_environments.find(ticket);
    if (it != r.live_environments.end()) {
      env = it->second;
      r.live_environments.erase(it);
    }
  }
  if (env == nullptr) throw_destroyed_error("ruvex_env", ticket);
  return *env;
}

std::vector<Node*> convert_array(const ruvex_expr* handles, long count, const char* parameter) {
  if (handles == nullptr && count > 0) throw_null_argument(parameter);
  std::vector<Node*> result;
  for (long i = 0; i < count; ++i) result.push_back(convert_element(handles[i], i, parameter));
  return result;
}

void throw_error_element(long index, const char* parameter) {
  throw InvalidParameterError("An error handle was given for the handle ")
      << index << " of the parameter '" << parameter << "'";
}

void throw_null_argument(const char* parameter) {
  throw InvalidParameterError("A null pointer was given for the parameter '") << parameter << "'";
}

std::string copy_string(const char* text, const char* parameter) {
  if (text == nullptr) throw_null_argument(parameter);
  return std::string(text);
}

std::string copy_name(const char* text, const char* what) {
  std::string name = copy_string(text, "name");
  const std::string fault = model::anml_name_fault(name);
  if (!fault.empty()) {
    // The article follows the word's sound: "An action", "An instance", but
    // "A user type".
    const bool vowel = std::string_view("aeio").find(what[0]) != std::string_view::npos;
    throw InvalidParameterError(vowel ? "An " : "A ")
        << what << " cannot be named " << model::quoted_name(name) << ": " << fault;
  }
  return name;
}

void require_result_place(const void* place, const char* name) {
  if (place == nullptr) {
    throw InvalidParameterError("A null pointer was given where the result '")
        << name << "' is written";
  }
}

void set_missing_file_error(const std::string& name) {
  const std::string message = "File '" + name + "' does not exist!";
  ruvex_set_last_error_message(message.c_str());
}

std::vector<std::string> convert_strings(const char* const* texts, long count,
                                         const char* parameter) {
  if (texts == nullptr && count > 0) throw_null_argument(parameter);
  std::vector<std::string> result;
  for (long i = 0; i < count; ++i) {
    if (texts[i] == nullptr) {
      throw InvalidParameterError("A null pointer was given for the text ")
          << i << " of the parameter '" << parameter << "'";
    }
    result.emplace_back(texts[i]);
  }
  return result;
}

long to_c_long(const integer& value) {
  if (value < integer(LONG_MIN) || value > integer(LONG_MAX)) {
    throw std::overflow_error("The value " + value.str() + " does not fit in a C long");
  }
  return static_cast<long>(value);
}

char* copy_to_c(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace ruvex::capi

using namespace ruvex::capi;

extern "C" {

void ruvex_set_last_error_message(const char* message) {
  if (message == nullptr) return ruvex_reset_error_message();
  // Copied first: the text may be the pending message itself.
  std::string text(message);
  last_error.text = std::move(text);
  last_error.pending = true;
}

const char* ruvex_get_last_error_message(void) {
  return last_error.pending ? last_error.text.c_str() : nullptr;
}

void ruvex_reset_error_message(void) {
  last_error.pending = false;
  last_error.text.clear();
}

const char* ruvex_get_version(void) { return ruvex::ruvex_version_string(); }

int ruvex_set_logging_level(int level) {
  ruvex::Log::stream_ = &std::cerr;
  ruvex::Log::reporting_level_ = std::clamp(level, 0, 5);
  return 0;
}

// The error test and the destroy function of every handle type of the list
// in ruvex.h, by kind; the environment's destroy function deletes the
// environment (capi_environment.cpp).
#define RUVEX_CAPI_IS_ERROR(name) \
  int ruvex_##name##_is_error(ruvex_##name h) { return h.repr == nullptr ? 1 : 0; }
#define RUVEX_CAPI_FUNCTIONS_ENVIRONMENT(name, destroy) RUVEX_CAPI_IS_ERROR(name)
#define RUVEX_CAPI_FUNCTIONS_OWNED(name, destroy)          \
  RUVEX_CAPI_IS_ERROR(name)                                \
  int destroy(ruvex_##name h) {                            \
    return guarded(-1, [&] { return destroy_handle(h); }); \
  }
#define RUVEX_CAPI_FUNCTIONS_ITERATOR(name, destroy)                                   \
  RUVEX_CAPI_IS_ERROR(name)                                                            \
  int ruvex_##name##_destroy(ruvex_##name h) {                                         \
    return guarded(-1, [&] {                                                           \
      if (h.repr == nullptr) return 0;                                                 \
      delete static_cast<IterBase*>(forget_handle(h.repr, handle_name<ruvex_##name>)); \
      return 0;                                                                        \
    });                                                                                \
  }
#define RUVEX_CAPI_FUNCTIONS_STORED(name, destroy) RUVEX_CAPI_IS_ERROR(name)
#define RUVEX_CAPI_FUNCTIONS_LENT(name, destroy)
#define RUVEX_CAPI_FUNCTIONS_RESERVED(name, destroy)
#define RUVEX_CAPI_FUNCTIONS(name, kind, destroy) RUVEX_CAPI_FUNCTIONS_##kind(name, destroy)

RUVEX_HANDLE_TYPES(RUVEX_CAPI_FUNCTIONS)

#undef RUVEX_CAPI_FUNCTIONS
#undef RUVEX_CAPI_FUNCTIONS_RESERVED
#undef RUVEX_CAPI_FUNCTIONS_LENT
#undef RUVEX_CAPI_FUNCTIONS_STORED
#undef RUVEX_CAPI_FUNCTIONS_ITERATOR
#undef RUVEX_CAPI_FUNCTIONS_OWNED
#undef RUVEX_CAPI_FUNCTIONS_ENVIRONMENT
#undef RUVEX_CAPI_IS_ERROR

}  // extern "C"
