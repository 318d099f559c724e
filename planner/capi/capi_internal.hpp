// What every function of the planner's C interface shares.
//
// Handle records carry one pointer, and the kind of each handle type in the
// list of ruvex.h says what it points to. For the environment and for
// expressions it is the object itself; for an owned handle (types, model
// objects, problems, plans and steps) it is a heap cell holding one shared
// reference, so a handle keeps its object alive until the handle is
// destroyed; for an iterator it is a small record (an IterBase) that borrows
// the walked container. The error tests and destroy functions of every handle
// type are generated from the list (capi_common.cpp); the table below names
// the object behind each owned handle.
//
// Every handle but an expression's keeps the environment it was made in alive
// (its cell or record holds a reference), so the environment's own handle may
// be destroyed first. Which environment a new handle belongs to is the call's:
// converting a handle argument makes its environment the call's environment,
// and a later argument of another environment is refused (objects of two
// environments must never meet: an expression of one would outlive the other's
// nodes). An expression's environment is the one whose node store holds it.
//
// The library knows the handles it gave out: converting or destroying one
// that was destroyed before (or never made) is refused, instead of reading
// memory that may be free or hold another object. A handle's `repr` is a
// ticket that the register maps to its record (never the record's address),
// and tickets are never given twice, so a stale handle stays refused even
// when a new record takes the old one's memory. That register is the one
// table all threads share, and it is locked; everything else a call touches
// is its environment's or its thread's.
//
// Every guarded function runs its body inside `guarded`: any exception leaving
// the body (a planner error, a standard library error, or anything else) is
// turned into the calling thread's last error message and the function's
// error value. Handles are converted with TO_CXX_PTR, which fails with one message
// for an error handle or an empty cell.
//
// Internal to the library: not installed, not part of ruvex.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "ruvex.h"

extern "C" void ruvex_set_last_error_message(const char* message);

namespace ruvex {
class Environment;
struct Node;
class integer;
class TimeTriggeredPlan;
struct TimeTriggeredStep;
class POTPlan;
struct POTStep;
namespace model {
class TypeBase;
class ProblemInstanceImpl;
class FluentImpl;
class ConstantImpl;
class FunctionValueImpl;
class ParameterImpl;
class InstanceImpl;
class ActionImpl;
class SimulatedEffectImpl;
class UserTypeImpl;
}  // namespace model
namespace tp::ftp {
class RLSimulator;
class SearchState;
}  // namespace tp::ftp
}  // namespace ruvex

namespace ruvex::capi {

// The text stored for an error handle or an empty cell; for an error handle
// it goes on to name the parameter it was given for.
inline constexpr const char* kDerefMessage = "Error-object passed to deref function";
// The text stored when something that is not a standard exception escapes.
inline constexpr const char* kUnknownErrorMessage =
    "InternalError: An unknown exception was raised";

[[noreturn]] void throw_deref_error();
// Refuses the error handle given for the single-handle parameter `parameter`
// (its name in ruvex.h): the caller learns which argument it was.
[[noreturn]] void throw_error_handle(const char* parameter);

// Refuses a null pointer given for the text or array `parameter` (its name in
// ruvex.h).
[[noreturn]] void throw_null_argument(const char* parameter);

// The environment of the current call (null until a handle argument names
// one). Each thread has its own: threads working in distinct environments
// make their calls side by side. On one thread calls nest only through
// callbacks: the outermost guarded frame of a call starts with none and gives
// the caller's back on exit, while frames nested inside one function share
// the call's (its arguments may be converted in either).
inline thread_local Environment* call_environment = nullptr;
inline thread_local bool in_call = false;

class CallFrame {
 public:
  CallFrame() : outermost_(!in_call), caller_(call_environment) {
    if (outermost_) {
      call_environment = nullptr;
      in_call = true;
    }
  }
  ~CallFrame() {
    if (outermost_) {
      call_environment = caller_;
      in_call = false;
    }
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  bool outermost_;
  Environment* caller_;
};

// Held around a call of the caller's callback: the functions the callback
// calls are calls of their own, with environments of their own. Their
// failures are the callback's to read: the last error message is put back as
// the callback found it, so that a failure the callback met (and handled) is
// never taken for a failure of the call that ran the callback.
class CallbackScope {
 public:
  CallbackScope() : in_call_(in_call), caller_(call_environment) {
    if (const char* message = ruvex_get_last_error_message()) {
      had_message_ = true;
      message_ = message;
    }
    in_call = false;
    call_environment = nullptr;
  }
  ~CallbackScope() {
    in_call = in_call_;
    call_environment = caller_;
    if (had_message_) {
      ruvex_set_last_error_message(message_.c_str());
    } else {
      ruvex_reset_error_message();
    }
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  bool in_call_;
  Environment* caller_;
  bool had_message_ = false;
  std::string message_;
};

// Makes `env` the call's environment, or refuses a handle of type `type`
// (a name such as "ruvex_fluent") that belongs to another environment than
// the call's earlier arguments.
void note_environment(Environment* env, const char* type);

// A new reference to the call's environment (empty when there is none or it
// is not shared): what a handle made by the call holds.
std::shared_ptr<Environment> call_environment_reference();

// Holds the call's environment to the end of the call. Calls that run the
// caller's callbacks take one: a callback may destroy every handle, the
// environment's included, while the call still works in the environment.
[[nodiscard]] std::shared_ptr<Environment> pin_call_environment();

// Runs `body`; on any exception stores its text as the last error message and
// returns `error_value` instead.
template <typename R, typename Body>
R guarded(R error_value, Body&& body) noexcept {
  const CallFrame frame;
  try {
    return body();
  } catch (const std::exception& e) {
    ruvex_set_last_error_message(e.what());
  } catch (...) {
    ruvex_set_last_error_message(kUnknownErrorMessage);
  }
  return error_value;
}

// The handle record with a null pointer: the error value of every handle type.
template <typename H>
constexpr H null_handle() {
  return H{nullptr};
}

// The name of each handle type, as messages give it ("ruvex_fluent").
template <typename H>
struct HandleName;
#define RUVEX_CAPI_HANDLE_NAME(name, kind, destroy)      \
  template <>                                            \
  struct HandleName<ruvex_##name> {                      \
    static constexpr const char* value = "ruvex_" #name; \
  };
RUVEX_HANDLE_TYPES(RUVEX_CAPI_HANDLE_NAME)
#undef RUVEX_CAPI_HANDLE_NAME
template <typename H>
inline constexpr const char* handle_name = HandleName<H>::value;

// The handles (cells and iterator records) the library gave out and that
// were not destroyed since, each with its type's name. `remember_handle`
// gives the ticket of a new record (the handle's `repr`); `handle_record`
// and `forget_handle` give the record of a live ticket of the type, and
// refuse a ticket that is not one (a handle destroyed before, or never made)
// or is one of another type.
void* remember_handle(void* record, const char* type);
void* handle_record(const void* ticket, const char* type);
void* forget_handle(const void* ticket, const char* type);

// What a handle made from another one depends on: that handle, as the
// register knew it then. An iterator borrows the container of the object
// behind the handle it was made from; once that handle is destroyed the
// container may be gone, so the iterator is refused from then on, whether or
// not other references keep the object alive.
class HandleDependence {
 public:
  // Depends on the live handle `ticket` of the type (a destroyed one is
  // refused).
  void depend_on(const void* ticket, const char* type);
  // Refuses the `dependent` handle (a name such as "ruvex_action_iter") when
  // the handle it depends on was destroyed since.
  void check(const char* dependent) const;

 private:
  const void* ticket_ = nullptr;
  const char* type_ = nullptr;
};

// Which object an owned handle holds.
template <typename H>
struct HandleObject;

// clang-format off
#define RUVEX_CAPI_HANDLE_OBJECT(name, object) \
  template <>                                  \
  struct HandleObject<ruvex_##name> {          \
    using type = object;                       \
  };
RUVEX_CAPI_HANDLE_OBJECT(action,           model::ActionImpl)
RUVEX_CAPI_HANDLE_OBJECT(type,             model::TypeBase)
RUVEX_CAPI_HANDLE_OBJECT(problem,          model::ProblemInstanceImpl)
RUVEX_CAPI_HANDLE_OBJECT(fluent,           model::FluentImpl)
RUVEX_CAPI_HANDLE_OBJECT(constant,         model::ConstantImpl)
RUVEX_CAPI_HANDLE_OBJECT(function_value,   model::FunctionValueImpl)
RUVEX_CAPI_HANDLE_OBJECT(param,            model::ParameterImpl)
RUVEX_CAPI_HANDLE_OBJECT(instance,         model::InstanceImpl)
RUVEX_CAPI_HANDLE_OBJECT(simulated_effect, model::SimulatedEffectImpl)
RUVEX_CAPI_HANDLE_OBJECT(ttplan,           TimeTriggeredPlan)
RUVEX_CAPI_HANDLE_OBJECT(ttplan_step,      TimeTriggeredStep)
RUVEX_CAPI_HANDLE_OBJECT(potplan,          POTPlan)
RUVEX_CAPI_HANDLE_OBJECT(potplan_step,     POTStep)
RUVEX_CAPI_HANDLE_OBJECT(simulator,        tp::ftp::RLSimulator)
RUVEX_CAPI_HANDLE_OBJECT(state,            tp::ftp::SearchState)
#undef RUVEX_CAPI_HANDLE_OBJECT
// clang-format on

// Every owned handle of the list names its object above.
#define RUVEX_CAPI_CHECK_OWNED(name) static_assert(sizeof(HandleObject<ruvex_##name>) > 0);
#define RUVEX_CAPI_CHECK_ENVIRONMENT(name)
#define RUVEX_CAPI_CHECK_ITERATOR(name)
#define RUVEX_CAPI_CHECK_STORED(name)
#define RUVEX_CAPI_CHECK_LENT(name)
#define RUVEX_CAPI_CHECK_RESERVED(name)
#define RUVEX_CAPI_CHECK(name, kind, destroy) RUVEX_CAPI_CHECK_##kind(name)
RUVEX_HANDLE_TYPES(RUVEX_CAPI_CHECK)
#undef RUVEX_CAPI_CHECK
#undef RUVEX_CAPI_CHECK_RESERVED
#undef RUVEX_CAPI_CHECK_LENT
#undef RUVEX_CAPI_CHECK_STORED
#undef RUVEX_CAPI_CHECK_ITERATOR
#undef RUVEX_CAPI_CHECK_ENVIRONMENT
#undef RUVEX_CAPI_CHECK_OWNED

template <typename H>
using object_of = typename HandleObject<H>::type;

// The heap cell behind a shared-reference handle: the reference to the object
// and one to its environment, released in that order.
template <typename T>
struct HandleCell {
  std::shared_ptr<Environment> environment;
  std::shared_ptr<T> object;
};

// A state's cell also names the simulator that made the state: a state's
// value slots, to-do lists and path mean something only to that simulator's
// tables, so the simulator calls refuse a state that another one made. The
// reference is weak (a state does not keep its simulator alive) and compared
// by owner, so a later simulator at the same address is never taken for it.
template <>
struct HandleCell<tp::ftp::SearchState> {
  std::shared_ptr<Environment> environment;
  std::shared_ptr<tp::ftp::SearchState> object;
  std::weak_ptr<const tp::ftp::RLSimulator> simulator = {};
};

// The cell of a handle: null for an error handle; a handle that is not live
// is refused.
template <typename H>
HandleCell<object_of<H>>* cell_of(H handle) {
  if (handle.repr == nullptr) return nullptr;
  return static_cast<HandleCell<object_of<H>>*>(handle_record(handle.repr, handle_name<H>));
}

// An environment handle that was destroyed is refused; an expression whose
// environment is gone is refused too.
Environment& TO_CXX_PTR(ruvex_env handle, const char* parameter);
Node* TO_CXX_PTR(ruvex_expr handle, const char* parameter);

// A new handle for the environment: ruvex_env_new's, or one for an
// environment its owner made directly (tools, tests), valid until destroyed,
// which leaves the environment to its owner.
ruvex_env environment_handle(Environment& env);
// The environment of a live environment handle's ticket, or null.
Environment* environment_of_handle(const void* ticket);
// An environment handle destroyed (a second destroy is refused): its
// environment.
Environment& environment_handle_destroyed(const void* ticket);

// A new shared reference to the handle's object, held for the length of the
// calling function; `parameter` names the argument in an error handle's
// refusal.
template <typename H>
std::shared_ptr<object_of<H>> TO_CXX_PTR(H handle, const char* parameter) {
  auto* cell = cell_of(handle);
  if (cell == nullptr) throw_error_handle(parameter);
  if (!cell->object) throw_deref_error();
  if (cell->environment) note_environment(cell->environment.get(), handle_name<H>);
  return cell->object;
}

// The object's address without taking a reference (hash and identity).
template <typename H>
const void* object_address(H handle, const char* parameter) {
  auto* cell = cell_of(handle);
  if (cell == nullptr) throw_error_handle(parameter);
  if (!cell->object) throw_deref_error();
  return cell->object.get();
}

// A new handle holding a new shared reference (a new cell per call) and one to
// the call's environment.
template <typename H, typename T>
H make_handle(std::shared_ptr<T> object) {
  auto cell = std::make_unique<HandleCell<object_of<H>>>(
      HandleCell<object_of<H>>{call_environment_reference(), std::move(object)});
  void* ticket = remember_handle(cell.get(), handle_name<H>);
  cell.release();
  return H{ticket};
}

// Releases a shared-reference handle's cell; an error handle is ignored.
template <typename H>
int destroy_handle(H handle) {
  if (handle.repr == nullptr) return 0;
  delete static_cast<HandleCell<object_of<H>>*>(forget_handle(handle.repr, handle_name<H>));
  return 0;
}

// Refuses the error handle found at `index` of the array given for
// `parameter`: the caller learns which argument it was.
[[noreturn]] void throw_error_element(long index, const char* parameter);

// The handle at `index` of the array given for `parameter`, converted.
template <typename H>
auto convert_element(H handle, long index, const char* parameter) {
  if (handle.repr == nullptr) throw_error_element(index, parameter);
  return TO_CXX_PTR(handle, parameter);
}

// Converts `count` handles of the array given for `parameter`, in order (a
// count of 0 or less reads nothing). A missing array with a positive count is
// refused, naming the parameter, instead of being read; so is an error
// handle in it, naming its place.
template <typename H>
std::vector<std::shared_ptr<object_of<H>>> convert_array(const H* handles, long count,
                                                         const char* parameter) {
  if (handles == nullptr && count > 0) throw_null_argument(parameter);
  std::vector<std::shared_ptr<object_of<H>>> result;
  for (long i = 0; i < count; ++i) result.push_back(convert_element(handles[i], i, parameter));
  return result;
}
std::vector<Node*> convert_array(const ruvex_expr* handles, long count, const char* parameter);
// The texts of an array; a missing array with a positive count, or a missing
// text in it, is refused naming the parameter.
std::vector<std::string> convert_strings(const char* const* texts, long count,
                                         const char* parameter);

// The value as a C long; a value beyond 64 bits raises an overflow error
// instead of being truncated.
long to_c_long(const integer& value);

// A copy of the C string given for `parameter`; a null pointer is refused
// naming the parameter.
std::string copy_string(const char* text, const char* parameter);

// A copy of the name a new object is given (the parameter `name`); `what`
// names the kind of object ("fluent"). A name the ANML reader would not read
// back as that name is refused with an InvalidParameterError that quotes it:
// every name a caller gives is written into the problem texts as it is.
std::string copy_name(const char* text, const char* what);

// Refuses a null pointer given where the result `name` is written.
void require_result_place(const void* place, const char* name);

// A malloc'ed copy of `text` for a `char*` result the caller frees.
char* copy_to_c(const std::string& text);

// Sets the last error message every reader of the interface gives for a file
// it cannot open; the caller then returns its null handle.
void set_missing_file_error(const std::string& name);

// Makes the environment of a value table's expressions the call's (or
// refuses a table of another environment). A table belongs to no environment
// but takes its expressions from one; every entry added is checked against
// those already there, so one entry stands for all.
void note_table_environment(const model::FunctionValueImpl& table);

// The user type behind a type handle. A handle to a type of another kind is
// refused instead of being used as a user type.
std::shared_ptr<model::UserTypeImpl> to_user_type(ruvex_type handle, const char* parameter);

// What every iterator handle points to: its destroy function deletes it
// through this base, whatever it walks. It holds a reference to the
// environment of the walked object (the call's, when the record is made) and
// depends on the handle of the walked object (the problem, action, fluent,
// constant or plan) it was made from.
struct IterBase {
  virtual ~IterBase() = default;
  std::shared_ptr<Environment> environment = call_environment_reference();
  HandleDependence walked;
};

// A new iterator record, as iter_handle takes it.
inline void* iter_repr(IterBase* record) { return record; }

// The iterator handle of a new record over the object of the owned handle
// `owner`, remembered as a live handle.
template <typename H, typename Owner>
H iter_handle(void* repr, Owner owner) {
  std::unique_ptr<IterBase> record(static_cast<IterBase*>(repr));
  record->walked.depend_on(owner.repr, handle_name<Owner>);
  void* ticket = remember_handle(record.get(), handle_name<H>);
  record.release();
  return H{ticket};
}

// The record behind an iterator handle, checked to be live and to walk an
// object whose handle is live (an error handle fails with the conversion
// error).
template <typename Record, typename H>
Record* iter_record(H handle) {
  if (handle.repr == nullptr) throw_error_handle("it");
  auto* record =
      static_cast<Record*>(static_cast<IterBase*>(handle_record(handle.repr, handle_name<H>)));
  record->walked.check(handle_name<H>);
  if (record->environment) note_environment(record->environment.get(), handle_name<H>);
  return record;
}

// Iterator records: a position in a container and the container, which is
// borrowed (the walked object's handle must stay alive; see IterBase). The position never refers to
// storage that growing the container may move or free: a contiguous container
// (a plan's step list, an expression set, a parameter list) is walked by the
// index of the next element, a node-based one (the name tables) by the last
// element given, whose node stays put. So elements added while an iterator is
// in use are walked when they come after its position, and an iterator past
// its end keeps returning the end until something is added behind it.
template <typename Container>
struct IterRecord : IterBase {
  using Position = typename Container::const_iterator;
  static constexpr bool kContiguous = std::random_access_iterator<Position>;

  explicit IterRecord(const Container* c) : container(c) {}

  // The next element, or null at the end; the position moves past it.
  const typename Container::value_type* advance() {
    if constexpr (kContiguous) {
      if (next >= container->size()) return nullptr;
      return &*(container->begin() + static_cast<std::ptrdiff_t>(next++));
    } else {
      Position following = started ? std::next(last) : container->begin();
      if (following == container->end()) return nullptr;
      last = following;
      started = true;
      return &*last;
    }
  }

  const Container* container;
  std::size_t next = 0;  // contiguous containers
  Position last{};       // node-based ones, once `started`
  bool started = false;
};

template <typename Container>
void* new_iter(const Container& container) {
  return iter_repr(new IterRecord<Container>(&container));
}

// Steps an iterator: the current element (through `wrap`) and advance, or
// the null handle without a message at the end.
template <typename Container, typename H, typename IterHandle, typename Wrap>
H iter_next(IterHandle it, Wrap&& wrap) {
  auto* record = iter_record<IterRecord<Container>>(it);
  const auto* current = record->advance();
  if (current == nullptr) return null_handle<H>();
  return wrap(*current);
}

// Records lent to a callback (the search state, the interpretation and the
// value lists) for the length of one call. The handle carries a ticket, never
// the address of the lent object: while the callback runs the ticket leads to
// the object, afterwards it matches nothing, so a handle kept past its call is
// refused with a clear error instead of reading a dead record. Callbacks nest
// (a heuristic may start another search), so the live lends form a stack,
// searched from the top; it rarely holds more than four entries.
enum class LentKind { state, interpretation, vector };

class Lent {
 public:
  // Lends `object` in the environment of the call running now.
  Lent(LentKind kind, const void* object);
  ~Lent();
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  void* ticket() const { return ticket_; }

 private:
  void* ticket_;
};

// The object lent under `ticket` with the given kind; an error handle fails
// with the conversion error, a ticket whose call has ended (or of another
// kind) with an InvalidParameterError naming the kind. The environment of the
// call that lent it becomes the call's.
void* lent_object(const void* ticket, LentKind kind, const char* parameter);

// The low 32 bits of an address (the hash of identity-compared objects).
inline unsigned int address_hash(const void* address) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace ruvex::capi
