// The runtime shared by every method of the `_pyruvex` module.
//
// Handles of the planner's C interface cross into Python inside proxy objects
// of the type "SwigPyObject": each proxy carries the address of a heap handle
// record (the `repr` pointer first, then the lifetime links of `Record`), the
// record's type descriptor and an ownership flag. The descriptors form a type table that modules of the same kind share
// through a named capsule, so their record layouts below are an interface
// between modules and must not change.
//
// Every method built from the signature table runs one frame: convert each
// argument in order (the first failure raises and nothing is called), hold the
// handle arguments' records and find the call's environment, clear the
// planner's last error, call one C function, raise `pyruvex.RuvexError` when
// the call left an error message, and convert the result. The helpers here are
// the steps of that frame; the generated wrappers only chain them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ruvex.h"

extern "C" {

struct swig_type_info;

struct swig_cast_info {
  swig_type_info* type;
  void* converter;
  swig_cast_info* next;
  swig_cast_info* prev;
};

struct swig_type_info {
  const char* name;
  const char* str;
  void* dcast;
  swig_cast_info* cast;
  void* clientdata;
  int owndata;
};

struct swig_module_info {
  swig_type_info** types;
  size_t size;
  swig_module_info* next;
  swig_type_info** type_initial;
  swig_cast_info** cast_initial;
  void* clientdata;
};

struct SwigPyClientData {
  PyObject* klass;
  PyObject* newraw;
  PyObject* newargs;
  PyObject* destroy;
  int delargs;
  int implicitconv;
  PyTypeObject* pytype;
};

struct SwigPyObject {
  PyObject_HEAD void* ptr;
  swig_type_info* ty;
  int own;
  PyObject* next;
};

}  // extern "C"

namespace pyrt {

// The handle types of the list in ruvex.h, every kind included.
#define PYRT_HANDLE_NAME(name, kind, destroy) #name,
inline constexpr std::string_view kHandleNames[] = {RUVEX_HANDLE_TYPES(PYRT_HANDLE_NAME)};
#undef PYRT_HANDLE_NAME
inline constexpr int kHandleCount = static_cast<int>(std::size(kHandleNames));

// The place of a handle type among all of them in byte order of the names,
// which is the order of their mangled names "_p_ruvex_<name>".
constexpr int handle_rank(std::string_view name) {
  int rank = 0;
  for (std::string_view other : kHandleNames) rank += other < name ? 1 : 0;
  return rank;
}

// Indices into the type table, in the byte order of the mangled names: four
// pointer types, then the handle types, then "void *".
// clang-format off
enum TypeIndex : int {
  T_char = 0,
  T_heuristic_callback = 1,
  T_simulated_effect_callback = 2,
  T_long = 3,
  T_p_char = 4,
#define PYRT_HANDLE_INDEX(name, kind, destroy) T_##name = 5 + handle_rank(#name),
  RUVEX_HANDLE_TYPES(PYRT_HANDLE_INDEX)
#undef PYRT_HANDLE_INDEX
  T_void = 5 + kHandleCount,
  T_COUNT
};
// clang-format on

// Sets up (or joins) the shared type table; called once by the initialiser.
void init_type_table();

// Lets Ctrl-C stop the planner's long work: the planner's searches, the SMT
// planner's solver and the simulator's runs poll a test that runs the
// interpreter's signal handlers. The default handler of SIGINT raises
// KeyboardInterrupt there, the work ends, and the method raises that error
// in place of the planner's. Called once by the initialiser.
void install_interrupt_test();
swig_type_info* type(int index);

// The proxy type, made ready at its first use.
PyTypeObject* proxy_type();
bool is_proxy(PyObject* o);

// --- handle records and their lifetimes --------------------------------------
//
// The heap record behind a proxy. Its first field is the handle's `repr`:
// modules that share the type table read a record as a handle record.
//
// The C interface leaves some lifetimes to its caller: an expression is valid
// only while its environment lives, an iterator only while the object it walks
// lives. A Python program releases its handles in any order, so records carry
// those lifetimes themselves. Every record made by a call holds a reference
// to the record of the call's environment (`env`), and an iterator's record
// one to the record of the object it walks (`walked`). A record counts its
// users: the proxy that owns it (until its delete method or its end) and the
// records that refer to it. When the count reaches zero the handle is
// destroyed (when its type has a destroy function) and the record freed, then
// the records it referred to are released in turn. So deleting the
// environment's proxy releases only the caller's reference, and the
// environment goes when its last user goes.
struct Record {
  void* repr;
  Record* env;
  Record* walked;
  int users;
  int index;  // the handle type, which names the destroy function
};
static_assert(offsetof(Record, repr) == 0);

// Frees a record whose count reached zero (see `release`).
void free_record(Record* record);
// Drops one user of a record (null is ignored).
inline void release(Record* record) {
  if (record != nullptr && --record->users == 0) free_record(record);
}

// The environment record of the call running now (null outside calls): the
// records of handles lent to a callback refer to it, so expressions read
// through them keep the environment alive too.
extern Record* g_call_env;

// The records of one call's handle arguments and the call's environment: the
// environment argument, else the environment of the first argument that has
// one. Every argument record is held until the call ends, so a callback that
// deletes proxies cannot free a record the call still reads. Before the C
// call, argument records without an environment take the call's (a function
// value filled with expressions needs their environment from then on), and
// the call's environment becomes the one of lent handles.
class Call {
 public:
  Call() : caller_(g_call_env) {}
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // A handle argument (an environment's when `is_env`); a call takes at most
  // kMaxHandles of them, which the generated wrappers assert.
  void take(Record* record, bool is_env) {
    ++record->users;
    held_[count_++] = record;
    choose(is_env ? record : record->env);
  }
  // An environment found among the elements of a sequence argument.
  void take_env(Record* env) { choose(env); }
  void enter();
  Record* env() const { return env_; }

  static constexpr int kMaxHandles = 6;

 private:
  void choose(Record* env) {
    if (env_ == nullptr && env != nullptr) {
      ++env->users;
      env_ = env;
    }
  }
  Record* held_[kMaxHandles] = {};
  int count_ = 0;
  Record* env_ = nullptr;
  Record* caller_;
};

// --- argument conversions; each returns false with a Python error set -----

// A handle taken by value: stores the proxy's record, whose `repr` is the
// handle. None, and a proxy whose record was released by its delete method,
// raise ValueError "invalid null reference <msg>".
bool to_handle(PyObject* o, int index, Record** record, const char* msg);
// A handle record taken by address (proxy methods): stores the record's
// address (null for None) and the matching proxy.
bool to_record(PyObject* o, int index, Record** record, SwigPyObject** proxy, const char* msg);

// A C text argument. A str holding a NUL character is refused with ValueError:
// passing it cut would silently name another file or object. None is refused
// with ValueError `none_msg`: no function of the C interface takes a null
// text.
struct Text {
  std::string buffer;
  const char* ptr = nullptr;
};
bool to_text(PyObject* o, Text& out, const char* msg, const char* none_msg);

bool to_int(PyObject* o, int* out, const char* msg);
bool to_uint(PyObject* o, unsigned int* out, const char* msg);
bool to_long(PyObject* o, long* out, const char* msg);
bool to_size(PyObject* o, size_t* out, const char* msg);
bool to_float(PyObject* o, float* out, const char* msg);
bool to_double(PyObject* o, double* out, const char* msg);
bool to_voidp(PyObject* o, void** out, const char* msg);
// One handle passed where the C function takes an array of that handle type:
// the proxy's record (null for None).
bool to_handle_array(PyObject* o, int index, Record** out, const char* msg);
// A C function pointer of one callback type (null for None).
bool to_function(PyObject* o, int index, void** out, const char* msg);

// A Python sequence of proxies of one handle type. The items are held until
// the call ends, so records copied from them stay valid. None and foreign
// items raise TypeError "Invalid type for argument, <type> object expected".
struct HandleSeq {
  std::vector<void*> reprs;
  std::vector<PyObject*> held;
  Record* env = nullptr;  // the first environment of an element
  HandleSeq() = default;
  HandleSeq(const HandleSeq&) = delete;
  HandleSeq& operator=(const HandleSeq&) = delete;
  ~HandleSeq();
};
bool to_handle_seq(PyObject* o, int index, HandleSeq& out, const char* elem_msg);

// A Python list of str, as a null-terminated array of UTF-8 texts.
struct TextList {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
};
bool to_text_list(PyObject* o, TextList& out);

// A count given next to a sequence must not exceed the sequence's length: the
// C function reads that many elements.
bool check_count(long long count, size_t length, const char* method, int arg);

// --- the call ------------------------------------------------------------

void reset_error();
// When the C function left a message, raises it as pyruvex.RuvexError.
bool error_pending();

// --- result conversions ---------------------------------------------------

// A handle result: a new heap record holding `repr` and references to the
// environment record `env` and, for an iterator, to the record of the walked
// object, as an owning proxy (an instance of the registered class, if any).
PyObject* from_handle(void* repr, int index, Record* env, Record* walked = nullptr);
// A proxy over a handle lent to a callback for the length of one call: the
// handle owns nothing, and the delete methods refuse it. The proxy's record is
// its own (released with the proxy), so a proxy kept past the call reads no
// dead memory; the planner refuses the expired handle inside. The record
// refers to the environment of the running call.
PyObject* lend_handle(void* repr, int index);
PyObject* from_borrowed_text(const char* text);
PyObject* from_owned_text(char* text);
PyObject* from_int(long long value);
PyObject* from_uint(unsigned long long value);
PyObject* from_double(double value);
// The first `count` floats of an array the C function allocated with
// malloc, as a list of Python floats; the array is released.
PyObject* from_float_array(float* values, size_t count);
PyObject* none();
// A list of new references; on a null item the others are released.
PyObject* make_list(std::initializer_list<PyObject*> items);

// --- the five proxy methods of a handle type --------------------------------

PyObject* proxy_new(int index);
// Releases the proxy's reference to its record; the handle is destroyed when
// the record has no other user.
PyObject* proxy_delete(PyObject* args, int index, const char* format, const char* msg);
PyObject* proxy_repr_get(PyObject* args, int index, const char* format, const char* msg);
PyObject* proxy_repr_set(PyObject* args, int index, const char* format, const char* msg1,
                         const char* msg2);
// Registers the class whose instances wrap the type's results from then on:
// a proxy class of the type, whose instances can hold the attribute "this"
// and whose "__swig_destroy__" is the type's own delete method `destroy`.
// Anything else (an instance, another class, a proxy class of another type)
// is refused with TypeError, the registration unchanged.
PyObject* proxy_register(PyObject* args, int index, const char* method, PyCFunction destroy);

PyObject* instance_method_new(PyObject* self, PyObject* callable);

}  // namespace pyrt
