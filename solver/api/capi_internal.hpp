#pragma once
// What every function of the solver's C interface shares.
//
// A handle record holds one pointer. A term, declaration or type handle
// points to the term, symbol or sort itself: these are made by the million
// and read on every call, so they stay bare pointers, and a declaration or
// sort starts with its kind word (solver/base/handle_tag.hpp), which the
// conversions below check. Every other handle (configurations,
// environments, models and their iterators, proof managers and proof
// records, the SAT engine's callback handle, objectives and their
// iterators, Pareto handlers, MaxSAT engines) holds a ticket that the
// handle register maps to its record and its kind, never the record's
// address: a configuration handle's record is a ConfigRecord (the
// configuration and its option setter), an environment handle's an
// EnvRecord (the environment, its last error message, its termination test
// and the visit marks lent to substitutions and visits). Tickets are never
// given twice, so a handle destroyed before (or dead with what it belongs
// to) is refused whatever record the allocator hands out next at its old
// address, and a live handle of one kind passed as another is refused,
// naming both kinds, before anything of it is read. The register is the one
// table all threads share: it is split in parts, each locked for one lookup
// only, and each thread remembers its last lookups until a handle is
// destroyed, so a call mostly takes no lock at all and threads in distinct
// environments seldom meet on one. Everything else a call touches is its
// environment's.
//
// Every C function runs its body inside one guard: any exception leaving it
// (a solver error, an allocation failure, anything else) becomes the error
// value of the function's result and, when the function has an environment,
// that environment's last error message. Handles and C strings are converted
// with the functions below, which refuse an error handle or a null string
// with a solver error, so the refusal takes the same road. Nothing ever ends
// the calling process.
//
// A caller's callback (a termination test, an enumeration's or a Pareto
// walk's callback, an external engine, a core extractor, a visit) runs
// inside a call on its environment, and may call the interface again. Every
// call counts itself on the environment's record while it runs, so a call
// finding another one running was made from such a callback: terms are then
// built and checked as at the top level (the outer call may have switched
// type checking or simplification off for its own work), and the calls
// that decide, change what is asserted or installed, or run the
// environment's engines are refused, since the outer call is in the middle
// of that very work.
//
// Internal to the library: not installed, not part of lintova.h.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_external.hpp"
#include "solver/api/environment.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/handle_tag.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/base/xmalloc.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

// The caller's termination callback as the environment's termination test.
class CTerminationTest : public TerminationTest {
 public:
  void operator()() const override {
    if (callback != nullptr && callback(user_data) != 0) {
      throw terminated("user-requested termination");
    }
  }

  zelk_termination_callback callback = nullptr;
  void* user_data = nullptr;
};

// The option setter behind a configuration handle.
class CConfigurationSetter : public ConfigurationSetter {
 public:
  ~CConfigurationSetter() override = default;
};

namespace capi {

// Refusals made at the C boundary itself.
class error : public Exception {
 public:
  explicit error(const std::string& msg) : Exception(msg, false) {}
};

struct EnvRecord {
  Environment* environment = nullptr;  // owned
  std::string last_error;
  CTerminationTest termination_test;
  // The caller's SAT engine once installed (empty until then).
  CExternalDpllInterface external_engine;
  // Visit marks lent to one substitution or visit at a time; a nested call
  // (from a visit callback) finds them lent and takes storage of its own.
  std::vector<bool> visit_marks;
  bool visit_marks_free = true;
  // Calls on this environment in progress (see above).
  int calls_running = 0;
  // Environments over one term manager know each other: the owner lists
  // the environments made to share it (in the order made), each of them
  // names the owner. A collection in the owner must keep what they hold.
  EnvRecord* manager_owner = nullptr;
  std::vector<EnvRecord*> sharers;

  TermManager& tm() const { return *environment->get_term_manager(); }
};

struct ConfigRecord {
  std::unique_ptr<Configuration> config;
  CConfigurationSetter setter;
};

// Texts of the refusals.
inline constexpr const char* kErrorEnvText = "invalid environment handle (the error value)";
inline constexpr const char* kNullTextText = "null string where a text is required";
inline constexpr const char* kNullOutText = "null pointer where a result is written";
// What zelk_last_error_message gives for a live handle of another kind.
inline constexpr const char* kWrongKindEnvText =
    "handle of another kind where an environment is required";
// What it gives for an environment handle destroyed before.
inline constexpr const char* kDestroyedEnvText =
    "destroyed handle where an environment is required";

// ---- The handle register ----------------------------------------------------

// Every ticket has its top bit set: no ticket is an address a program is
// given, so none is ever taken for a term, declaration or type, and none of
// those for a ticket.
inline constexpr std::uintptr_t kTicketBit = std::uintptr_t{1} << 63;
inline bool is_ticket(const void* impl) {
  return (reinterpret_cast<std::uintptr_t>(impl) & kTicketBit) != 0;
}

// A new ticket for `record`, a handle of `kind`. A `lender` (not null) is
// the record that handed the handle out and keeps what it stands for: the
// handle is not the caller's to destroy, and goes when the lender forgets
// it.
void* remember_handle(HandleKind kind, void* record, const void* lender = nullptr);
// What the register holds of a live ticket.
struct LiveHandle {
  HandleKind kind;
  void* record;
  const void* lender;
};

// The last lookups of each thread, by ticket: a call looks its environment
// up again and again, and a lookup remembered here costs no lock. One holds
// while no ticket was forgotten since it was made (the count below, raised
// after each forgetting); a forgotten ticket is never given again, so what
// is remembered can only ever be stale, never wrong, and a stale one is
// looked up afresh.
struct RememberedLookup {
  std::uintptr_t ticket = 0;
  std::uint64_t forgotten = 0;
  LiveHandle handle{};
};
inline constexpr std::size_t kRememberedLookups = 8;
inline thread_local std::array<RememberedLookup, kRememberedLookups> remembered_lookups;
extern std::atomic<std::uint64_t> forgotten_handles;
// Looks the ticket up under its part's lock and remembers it in `slot`;
// false for a ticket that is not live.
bool look_up_handle(std::uintptr_t ticket, std::uint64_t forgotten, RememberedLookup& slot);

// The record of the live ticket `impl` of `kind` (and its lender, when
// `lender` is not null); null for anything else: the error handle, a ticket
// destroyed before or of another kind, a term, declaration or type.
inline void* live_record(const void* impl, HandleKind kind, const void** lender = nullptr) {
  if (!is_ticket(impl)) return nullptr;
  const auto ticket = reinterpret_cast<std::uintptr_t>(impl);
  // Read before the lookup: a forgetting after it raises the count, so what
  // is remembered never outlives one.
  const std::uint64_t forgotten = forgotten_handles.load(std::memory_order_acquire);
  RememberedLookup& slot = remembered_lookups[ticket % kRememberedLookups];
  if ((slot.ticket != ticket || slot.forgotten != forgotten) &&
      !look_up_handle(ticket, forgotten, slot)) {
    return nullptr;
  }
  if (slot.handle.kind != kind) return nullptr;
  if (lender != nullptr) *lender = slot.handle.lender;
  return slot.handle.record;
}
// The same, and the ticket is forgotten: from now on it is refused.
void* forget_handle(const void* impl, HandleKind kind);
// The kind of a live ticket; nothing for anything else.
std::optional<HandleKind> live_kind(const void* impl);

// A handle lent for the length of a scope: remembered at its start,
// forgotten at its end, so that a copy the caller kept is refused after.
class LentTicket {
 public:
  LentTicket(HandleKind kind, void* record) : kind_(kind), ticket_(remember_handle(kind, record)) {}
  ~LentTicket() { forget_handle(ticket_, kind_); }
  LentTicket(const LentTicket&) = delete;
  LentTicket& operator=(const LentTicket&) = delete;
  void* ticket() const { return ticket_; }

 private:
  HandleKind kind_;
  void* ticket_;
};

// The refusal of `impl` (not null), which is no live handle of the kind
// where a handle of `required` is asked for ("an environment", "a term",
// ...): "handle of another kind: a declaration where a term is required",
// or "destroyed handle where a model is required" for a ticket that is no
// longer (or never was) live.
[[noreturn]] void refuse_kind(const void* impl, const char* required);

// The record behind a handle of `kind`: null for the error handle; anything
// else that is no live handle of the kind raises.
template <typename T>
T* object_of(void* impl, HandleKind kind, const char* required) {
  if (impl == nullptr) return nullptr;
  void* record = live_record(impl, kind);
  if (record == nullptr) refuse_kind(impl, required);
  return static_cast<T*>(record);
}
// The same without raising: null for the error handle and for anything that
// is no live handle of the kind (for the functions that have no environment
// to keep a message in).
template <typename T>
T* object_or_null(void* impl, HandleKind kind) {
  return impl == nullptr ? nullptr : static_cast<T*>(live_record(impl, kind));
}
// The symbol or sort behind a declaration or type handle (`kind`), checked
// by its kind word; null for the error handle.
template <typename T>
T* bare_object_of(void* impl, HandleKind kind, const char* required) {
  if (impl != nullptr && (is_ticket(impl) || !has_handle_kind(impl, kind))) {
    refuse_kind(impl, required);
  }
  return static_cast<T*>(impl);
}

// The record of an environment handle; null for the error handle and for
// anything that is no live environment handle, which have no record to keep
// a message in.
inline EnvRecord* env_record(zelk_env env) { return object_or_null<EnvRecord>(env.impl, HandleKind::kEnv); }
// The record of a configuration handle, the same way.
inline ConfigRecord* config_record(zelk_config cfg) {
  return object_or_null<ConfigRecord>(cfg.impl, HandleKind::kConfig);
}

// Stores a failure's message in `message` (when not null); never raises.
void store_error(std::string* message, const char* text) noexcept;
// The same into the record's last error (when there is a record).
void store_error(EnvRecord* record, const char* text) noexcept;

// Runs `body`; on any exception stores its message in `message` (when not
// null) and returns `error_value` instead.
template <typename R, typename Body>
R guarded_into(std::string* message, R error_value, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    store_error(message, "out of memory");
  } catch (const std::exception& e) {
    // zelk::Exception's text is its message.
    store_error(message, e.what());
  } catch (...) {
    store_error(message, "unknown error");
  }
  return error_value;
}

// guarded_into the record's last error (when there is a record).
template <typename R, typename Body>
R guarded(EnvRecord* record, R error_value, Body&& body) noexcept {
  return guarded_into(record != nullptr ? &record->last_error : nullptr, error_value,
                      std::forward<Body>(body));
}

// The term manager whose terms, declarations and types the running call
// accepts (null: any). Terms carry no owner word, so a handle is tested by
// looking its top symbol or its sort up in this manager: a term of another
// manager has a symbol object of that manager, and every maker refuses such
// arguments, so no manager ever holds a term over another's symbols.
// Environments over one shared term manager pass the test for each other's
// handles. Per thread, because every call runs in its caller's thread.
inline thread_local const TermManager* accepting_manager = nullptr;

// Makes `tm` the accepting manager for one call; a call made from inside a
// callback (a visit, an enumeration) restores the outer call's manager.
class AcceptingManagerScope {
 public:
  explicit AcceptingManagerScope(const TermManager* tm) : saved_(accepting_manager) {
    accepting_manager = tm;
  }
  ~AcceptingManagerScope() { accepting_manager = saved_; }
  AcceptingManagerScope(const AcceptingManagerScope&) = delete;
  AcceptingManagerScope& operator=(const AcceptingManagerScope&) = delete;

 private:
  const TermManager* saved_;
};

// Calls of the interface in progress in this thread, on any environment.
inline thread_local int calls_in_thread = 0;

// Counts one call on the record (and in the thread) for its length. A call
// made while another one runs builds the caller's terms as a call from the
// top level does, with type checking and simplification on, whatever the
// running call has switched off on a term manager; both come back as they
// were.
class CallScope {
 public:
  explicit CallScope(EnvRecord& record)
      : record_(record),
        tm_(record.tm()),
        nested_(calls_in_thread > 0),
        typecheck_(tm_.typecheck_enabled),
        simplification_(tm_.simplification_enabled) {
    ++record_.calls_running;
    ++calls_in_thread;
    if (nested_) {
      tm_.typecheck_enabled = true;
      tm_.simplification_enabled = true;
    }
  }
  ~CallScope() {
    if (nested_) {
      tm_.typecheck_enabled = typecheck_;
      tm_.simplification_enabled = simplification_;
    }
    --calls_in_thread;
    --record_.calls_running;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  EnvRecord& record_;
  TermManager& tm_;
  bool nested_;
  bool typecheck_;
  bool simplification_;
};

// The frame of every function with an environment first: an error handle
// gives `error_value` at once (there is no record to keep a message in);
// otherwise `body(record)` runs guarded, accepting only handles of the
// environment's term manager.
template <typename R, typename Body>
R with_env(zelk_env env, R error_value, Body&& body) noexcept {
  EnvRecord* record = env_record(env);
  if (record == nullptr) return error_value;
  CallScope call(*record);
  return guarded(record, error_value, [&]() -> R {
    AcceptingManagerScope scope(&record->tm());
    return body(*record);
  });
}

// Refuses `function` when it was called from inside a callback of another
// call on the same environment.
void refuse_inside_callback(const EnvRecord& record, const char* function);

// with_env for a call that decides, changes what is asserted or installed,
// or runs the environment's engines: refused inside a callback.
template <typename R, typename Body>
R with_env_alone(zelk_env env, R error_value, const char* function, Body&& body) noexcept {
  return with_env(env, error_value, [&](EnvRecord& record) -> R {
    refuse_inside_callback(record, function);
    return body(record);
  });
}

// with_env_alone for a decision (a check, an enumeration, a
// diversification): one that fails or is stopped leaves no certificate of
// the answer before it, since the components it reached may be half-changed.
// A call refused for its input before anything was decided changes nothing.
template <typename R, typename Body>
R deciding(zelk_env env, R error_value, const char* function, Body&& body) noexcept {
  return with_env_alone(env, error_value, function, [&](EnvRecord& record) -> R {
    try {
      return body(record);
    } catch (const Environment::refusal&) {
      throw;
    } catch (...) {
      record.environment->settle_answer_without_certificates(-1);
      throw;
    }
  });
}

// ---- Handle conversion ----------------------------------------------------

inline EnvRecord& record_of(zelk_env env) {
  if (env.impl == nullptr) throw error(kErrorEnvText);
  return *object_of<EnvRecord>(env.impl, HandleKind::kEnv, "an environment");
}
// Whether the manager made the symbol, the term (by its top symbol) or the
// sort.
bool manager_holds(const TermManager& tm, const Symbol* s);
bool manager_holds(const TermManager& tm, const Type* t);

// A term of any manager: only for the functions that take a term of another
// environment on purpose (copies).
inline const Term_* foreign_term_of(zelk_term t) {
  if (t.impl == nullptr) throw error("invalid term handle (the error value)");
  if (is_ticket(t.impl) || !has_no_handle_kind(t.impl)) refuse_kind(t.impl, "a term");
  return static_cast<const Term_*>(t.impl);
}
inline const Term_* term_of(zelk_term t) {
  const Term_* term = foreign_term_of(t);
  if (accepting_manager != nullptr && !manager_holds(*accepting_manager, term->get_symbol())) {
    throw error("term of another environment (one that does not share this term manager)");
  }
  return term;
}
inline const Symbol* decl_of(zelk_decl d) {
  if (d.impl == nullptr) throw error("invalid declaration handle (the error value)");
  const auto* s = bare_object_of<const Symbol>(d.impl, HandleKind::kDecl, "a declaration");
  if (accepting_manager != nullptr && !manager_holds(*accepting_manager, s)) {
    throw error("declaration of another environment (one that does not share this term manager)");
  }
  return s;
}
inline const Type* type_of(zelk_type t) {
  if (t.impl == nullptr) throw error("invalid type handle (the error value)");
  const auto* type = bare_object_of<const Type>(t.impl, HandleKind::kType, "a type");
  if (accepting_manager != nullptr && !manager_holds(*accepting_manager, type)) {
    throw error("type of another environment (one that does not share this term manager)");
  }
  return type;
}
inline const char* text_of(const char* text) {
  if (text == nullptr) throw error(kNullTextText);
  return text;
}
// Where the count of an array result goes: a null one is refused, since the
// array cannot be read without its count.
inline size_t* count_out(size_t* out_n) {
  if (out_n == nullptr) throw error(kNullOutText);
  return out_n;
}
// The first `n` terms of a caller's array; a null array is refused unless n
// is 0.
std::vector<const Term_*> terms_of(const zelk_term* terms, size_t n);

// A new iterator handle over every pair of `store`, its first pair computed.
// One `lent` to a callback for the length of its call is refused by
// zelk_destroy_model_iterator; the lending call releases it with
// release_lent_model_iterator.
zelk_model_iterator make_model_iterator(ModelStore* store, bool lent = false);
// A new model handle, with a reference to the store of its own.
zelk_model model_handle(ModelStore* store);
void release_lent_model_iterator(zelk_model_iterator it);

// Releases a model iterator lent to a callback when the call ends, on every
// way out.
class LentModelIterator {
 public:
  explicit LentModelIterator(ModelStore* store) : handle_(make_model_iterator(store, true)) {}
  ~LentModelIterator() { release_lent_model_iterator(handle_); }
  LentModelIterator(const LentModelIterator&) = delete;
  LentModelIterator& operator=(const LentModelIterator&) = delete;
  zelk_model_iterator handle() const { return handle_; }

 private:
  zelk_model_iterator handle_;
};

inline zelk_term term_handle(const Term_* t) { return zelk_term{const_cast<Term_*>(t)}; }
inline zelk_decl decl_handle(const Symbol* s) { return zelk_decl{const_cast<Symbol*>(s)}; }
inline zelk_type type_handle(const Type* t) { return zelk_type{const_cast<Type*>(t)}; }

// ---- Widths ----------------------------------------------------------------

// Widths arrive as size_t and are refused, with the term manager's bounds
// and texts, before the builder looks at its other arguments.

// Refuses a bit-vector width of 0 or beyond the bound.
void check_bv_width(std::uint64_t width);
// Refuses a format beyond the bounds or with a width under 2.
void check_fp_format(TermManager& tm, std::uint64_t exp_width, std::uint64_t mant_width);
// Refuses widening the bit-vector `t` by `extra` bits past the bound.
void check_widened(TermManager& tm, const Term_* t, std::uint64_t extra);
// Refuses a concatenation whose width passes the bound.
void check_concat(TermManager& tm, const Term_* a, const Term_* b);

// ---- Memory handed to the caller -------------------------------------------

// A block of `n` elements from the C allocator (at least one byte), released
// by the caller with zelk_free; exhaustion raises "malloc() failed".
template <typename T>
T* zelk_malloc(size_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(T)) {
    throw Exception("malloc() failed", false);
  }
  try {
    return xmalloc<T>(n);
  } catch (const std::bad_alloc&) {
    throw Exception("malloc() failed", false);
  }
}

// A copy of `text` with its terminating zero.
char* copy_text(const std::string& text);
// A copy of the terms as an array of handles; the count goes to `out_n`.
zelk_term* term_array(const std::vector<const Term_*>& terms, size_t* out_n);

}  // namespace capi
}  // namespace zelk
