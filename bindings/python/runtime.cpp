#include "bindings/python/runtime.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

#include "planner/foundation/interrupt.hpp"
#include "ruvex.h"

namespace pyrt {
namespace {

// --- the type table -------------------------------------------------------

// Every descriptor at its index: the fixed pointer types and one per handle
// type of the list in ruvex.h.
constexpr std::array<swig_type_info, T_COUNT> type_table() {
  std::array<swig_type_info, T_COUNT> t{};
  t[T_char] = {"_p_char", "char *", nullptr, nullptr, nullptr, 0};
  t[T_heuristic_callback] = {"_p_f_ruvex_classical_state_ruvex_interpretation_p_void__double",
                             "double (*)(ruvex_classical_state,ruvex_interpretation,void *)",
                             nullptr,
                             nullptr,
                             nullptr,
                             0};
  t[T_simulated_effect_callback] = {
      "_p_f_ruvex_classical_state_ruvex_interpretation_ruvex_vector_expr_ruvex_vector_"
      "expr_p_void__void",
      "void (*)(ruvex_classical_state,ruvex_interpretation,ruvex_vector_expr,ruvex_"
      "vector_expr,void *)",
      nullptr,
      nullptr,
      nullptr,
      0};
  t[T_long] = {"_p_long", "long *", nullptr, nullptr, nullptr, 0};
  t[T_p_char] = {"_p_p_char", "char **", nullptr, nullptr, nullptr, 0};
#define PYRT_HANDLE_TYPE(name, kind, destroy) \
  t[T_##name] = {"_p_ruvex_" #name, "ruvex_" #name " *", nullptr, nullptr, nullptr, 0};
  RUVEX_HANDLE_TYPES(PYRT_HANDLE_TYPE)
#undef PYRT_HANDLE_TYPE
  t[T_void] = {"_p_void", "void *", nullptr, nullptr, nullptr, 0};
  return t;
}

// The shared table is searched by name: the mangled names must stand in byte
// order, each index filled.
static_assert([] {
  const auto t = type_table();
  for (int i = 1; i < T_COUNT; ++i)
    if (t[i].name == nullptr || !(std::string_view(t[i - 1].name) < std::string_view(t[i].name)))
      return false;
  return true;
}());

std::array<swig_type_info, T_COUNT> g_types = type_table();

// Each descriptor's cast list holds the descriptor itself and an end entry.
swig_cast_info g_casts[T_COUNT][2];
swig_type_info* g_type_initial[T_COUNT];
swig_cast_info* g_cast_initial[T_COUNT];
swig_type_info* g_type_slots[T_COUNT + 1];

swig_module_info g_module = {g_type_slots, T_COUNT, nullptr, nullptr, nullptr, nullptr};

swig_module_info* g_published = nullptr;
PyObject* g_this_name = nullptr;

constexpr const char* kCapsuleName = "swig_runtime_data4.type_pointer_capsule";

PyObject* this_name() {
  if (g_this_name == nullptr) g_this_name = PyUnicode_InternFromString("this");
  return g_this_name;
}

// Bisection over a module record's descriptors, which stand in byte order of
// their names; a descriptor without a name ends the search.
swig_type_info* find_in_module(swig_module_info* m, const char* name) {
  size_t lo = 0, hi = m->size;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    swig_type_info* t = m->types[mid];
    if (t == nullptr || t->name == nullptr) return nullptr;
    int c = std::strcmp(name, t->name);
    if (c == 0) return t;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

swig_type_info* find_in_ring(const char* name) {
  for (swig_module_info* m = g_module.next; m != &g_module; m = m->next) {
    if (swig_type_info* t = find_in_module(m, name)) return t;
  }
  return nullptr;
}

void push_front(swig_type_info* t, swig_cast_info* c) {
  c->prev = nullptr;
  c->next = t->cast;
  if (t->cast) t->cast->prev = c;
  t->cast = c;
}

void unlink(swig_type_info* t, swig_cast_info* c) {
  if (c->prev)
    c->prev->next = c->next;
  else
    t->cast = c->next;
  if (c->next) c->next->prev = c->prev;
}

void release_client_data(SwigPyClientData* data);

void capsule_destructor(PyObject* capsule) {
  auto* m = static_cast<swig_module_info*>(PyCapsule_GetPointer(capsule, kCapsuleName));
  if (m != nullptr) {
    for (size_t i = 0; i < m->size; ++i) {
      swig_type_info* t = m->types[i];
      if (t != nullptr && t->owndata && t->clientdata != nullptr)
        release_client_data(static_cast<SwigPyClientData*>(t->clientdata));
    }
  } else {
    PyErr_Clear();
  }
  Py_CLEAR(g_this_name);
}

// --- class data -----------------------------------------------------------

void release_client_data(SwigPyClientData* data) {
  Py_CLEAR(data->newraw);
  Py_CLEAR(data->newargs);
  Py_CLEAR(data->destroy);
}

SwigPyClientData* client_data(swig_type_info* t) {
  return static_cast<SwigPyClientData*>(t->clientdata);
}

// --- records allocated by the module -----------------------------------------
//
// Delete methods release a heap record, so they must only ever see records
// whose owning reference this module gave to a proxy and that no delete has
// taken back yet; anything else (a record lent to a callback, a record whose
// proxy was deleted before) is refused with an error instead of releasing a
// reference the caller does not hold.
std::unordered_set<Record*>& live_records() {
  static std::unordered_set<Record*> records;
  return records;
}

// Records of proxies over handles lent to a callback. The handle inside is a
// ticket that the planner refuses once the call is over, so a proxy kept past
// the call stays safe to use; its record is the proxy's own and is released
// with it, never by a delete method.
std::unordered_set<Record*>& lent_records() {
  static std::unordered_set<Record*> records;
  return records;
}

// The destroy function of each handle type that has one, by type index.
using DestroyFn = int (*)(void* repr);
template <typename Handle, int (*Destroy)(Handle)>
int destroy_as(void* repr) {
  return Destroy(Handle{repr});
}
constexpr std::array<DestroyFn, T_COUNT> destroy_table() {
  std::array<DestroyFn, T_COUNT> t{};
#define PYRT_DESTROY_ENVIRONMENT(name, destroy) t[T_##name] = &destroy_as<ruvex_##name, destroy>;
#define PYRT_DESTROY_OWNED PYRT_DESTROY_ENVIRONMENT
#define PYRT_DESTROY_ITERATOR(name, destroy) \
  t[T_##name] = &destroy_as<ruvex_##name, ruvex_##name##_destroy>;
#define PYRT_DESTROY_STORED(name, destroy)
#define PYRT_DESTROY_LENT(name, destroy)
#define PYRT_DESTROY_RESERVED(name, destroy)
#define PYRT_DESTROY(name, kind, destroy) PYRT_DESTROY_##kind(name, destroy)
  RUVEX_HANDLE_TYPES(PYRT_DESTROY)
#undef PYRT_DESTROY
#undef PYRT_DESTROY_RESERVED
#undef PYRT_DESTROY_LENT
#undef PYRT_DESTROY_STORED
#undef PYRT_DESTROY_ITERATOR
#undef PYRT_DESTROY_OWNED
#undef PYRT_DESTROY_ENVIRONMENT
  return t;
}
constexpr std::array<DestroyFn, T_COUNT> kDestroy = destroy_table();

// A record with one user, referring to `env` and `walked` (each may be null).
Record* make_record(void* repr, int index, Record* env, Record* walked) {
  auto* record = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (record == nullptr) return nullptr;
  *record = Record{repr, env, walked, 1, index};
  if (env != nullptr) ++env->users;
  if (walked != nullptr) ++walked->users;
  return record;
}

Record* new_record(void* repr, int index, Record* env, Record* walked) {
  Record* record = make_record(repr, index, env, walked);
  if (record != nullptr) live_records().insert(record);
  return record;
}

// --- the proxy object -------------------------------------------------------

PyObject* make_proxy(void* ptr, swig_type_info* ty, int own);

const char* readable_name(const swig_type_info* ty) {
  if (ty == nullptr) return "unknown";
  if (ty->str != nullptr) {
    const char* last = ty->str;
    for (const char* s = ty->str; *s; ++s)
      if (*s == '|') last = s + 1;
    return last;
  }
  return ty->name != nullptr ? ty->name : "unknown";
}

// An expression (and the other handle kinds without a destroy function)
// lives as long as its environment: nothing is lost when its proxy goes
// without a delete, so that is no leak to report. Its record is released as
// the type's delete method would release it (which also lets the environment
// go once its other users are gone). Only records this module gave to an
// owning proxy are taken: a proxy made owning by hand may carry any address.
bool release_needs_no_destroy(SwigPyObject* p) {
  auto* record = static_cast<Record*>(p->ptr);
  auto& live = live_records();
  auto it = live.find(record);
  if (it == live.end() || kDestroy[static_cast<size_t>(record->index)] != nullptr) return false;
  live.erase(it);
  p->ptr = nullptr;
  release(record);
  return true;
}

void proxy_dealloc(PyObject* self) {
  auto* p = reinterpret_cast<SwigPyObject*>(self);
  if (p->own) {
    SwigPyClientData* data = p->ty ? client_data(p->ty) : nullptr;
    if (data != nullptr && data->destroy != nullptr) {
      PyObject *type, *value, *traceback;
      PyErr_Fetch(&type, &value, &traceback);
      PyObject* result = nullptr;
      if (data->delargs) {
        PyObject* tmp = make_proxy(p->ptr, p->ty, 0);
        if (tmp != nullptr) {
          result = PyObject_CallOneArg(data->destroy, tmp);
          Py_DECREF(tmp);
        }
      } else {
        PyCFunction fn = PyCFunction_GET_FUNCTION(data->destroy);
        PyObject* fn_self = PyCFunction_GET_SELF(data->destroy);
        result = fn(fn_self, self);
      }
      if (result == nullptr)
        PyErr_WriteUnraisable(data->destroy);
      else
        Py_DECREF(result);
      PyErr_Restore(type, value, traceback);
    } else if (!release_needs_no_destroy(p)) {
      std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                  readable_name(p->ty));
      std::fflush(stdout);
    }
  }
  if (!p->own) {
    auto* record = static_cast<Record*>(p->ptr);
    if (lent_records().erase(record) != 0) release(record);
  }
  Py_CLEAR(p->next);
  PyObject_Free(self);
}

PyObject* proxy_repr(PyObject* self) {
  auto* p = reinterpret_cast<SwigPyObject*>(self);
  PyObject* text = PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", readable_name(p->ty),
                                        static_cast<void*>(self));
  if (text != nullptr && p->next != nullptr) {
    PyObject* tail = PyObject_Repr(p->next);
    if (tail == nullptr) {
      Py_DECREF(text);
      return nullptr;
    }
    PyObject* joined = PyUnicode_Concat(text, tail);
    Py_DECREF(text);
    Py_DECREF(tail);
    return joined;
  }
  return text;
}

PyObject* proxy_int(PyObject* self) {
  return PyLong_FromVoidPtr(reinterpret_cast<SwigPyObject*>(self)->ptr);
}

PyObject* proxy_richcompare(PyObject* a, PyObject* b, int op) {
  if (!is_proxy(a) || !is_proxy(b) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  bool equal = reinterpret_cast<SwigPyObject*>(a)->ptr == reinterpret_cast<SwigPyObject*>(b)->ptr;
  return PyBool_FromLong((op == Py_EQ) == equal);
}

PyObject* proxy_disown(PyObject* self, PyObject*) {
  reinterpret_cast<SwigPyObject*>(self)->own = 0;
  Py_RETURN_NONE;
}

PyObject* proxy_acquire(PyObject* self, PyObject*) {
  reinterpret_cast<SwigPyObject*>(self)->own = 1;
  Py_RETURN_NONE;
}

PyObject* proxy_own(PyObject* self, PyObject* args) {
  PyObject* flag = nullptr;
  if (!PyArg_UnpackTuple(args, "own", 0, 1, &flag)) return nullptr;
  auto* p = reinterpret_cast<SwigPyObject*>(self);
  PyObject* previous = PyBool_FromLong(p->own);
  if (flag != nullptr) {
    int truth = PyObject_IsTrue(flag);
    if (truth < 0) {
      Py_DECREF(previous);
      return nullptr;
    }
    p->own = truth ? 1 : 0;
  }
  return previous;
}

PyObject* proxy_append(PyObject* self, PyObject* obj) {
  if (!is_proxy(obj)) {
    PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
    return nullptr;
  }
  auto* p = reinterpret_cast<SwigPyObject*>(self);
  Py_INCREF(obj);
  Py_XSETREF(p->next, obj);
  Py_RETURN_NONE;
}

PyObject* proxy_next(PyObject* self, PyObject*) {
  auto* p = reinterpret_cast<SwigPyObject*>(self);
  if (p->next == nullptr) Py_RETURN_NONE;
  Py_INCREF(p->next);
  return p->next;
}

PyObject* proxy_repr_method(PyObject* self, PyObject*) { return proxy_repr(self); }

PyMethodDef g_proxy_methods[] = {
    {"disown", proxy_disown, METH_NOARGS, nullptr},
    {"acquire", proxy_acquire, METH_NOARGS, nullptr},
    {"own", proxy_own, METH_VARARGS, nullptr},
    {"append", proxy_append, METH_O, nullptr},
    {"next", proxy_next, METH_NOARGS, nullptr},
    {"__repr__", proxy_repr_method, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods g_proxy_number = {};
PyTypeObject g_proxy_type;  // filled in and made ready at first use
bool g_proxy_ready = false;

PyObject* make_proxy(void* ptr, swig_type_info* ty, int own) {
  PyTypeObject* type = proxy_type();
  if (type == nullptr) return nullptr;
  SwigPyObject* p = PyObject_New(SwigPyObject, type);
  if (p == nullptr) return nullptr;
  p->ptr = ptr;
  p->ty = ty;
  p->own = own;
  p->next = nullptr;
  return reinterpret_cast<PyObject*>(p);
}

// Wraps a C address as a result (an instance of the registered class when
// there is one, else the bare proxy).
PyObject* wrap(void* ptr, swig_type_info* ty, int own) {
  if (ptr == nullptr) Py_RETURN_NONE;
  SwigPyClientData* data = client_data(ty);
  if (data != nullptr && data->pytype != nullptr) {
    SwigPyObject* p = PyObject_New(SwigPyObject, data->pytype);
    if (p == nullptr) return nullptr;
    p->ptr = ptr;
    p->ty = ty;
    p->own = own;
    p->next = nullptr;
    return reinterpret_cast<PyObject*>(p);
  }
  PyObject* proxy = make_proxy(ptr, ty, own);
  if (proxy == nullptr || data == nullptr) return proxy;
  PyObject* instance = nullptr;
  if (data->newraw != nullptr) {
    instance = PyObject_Call(data->newraw, data->newargs, nullptr);
  } else {
    auto* cls = reinterpret_cast<PyTypeObject*>(data->newargs);
    PyObject* empty = PyTuple_New(0);
    if (empty != nullptr && cls->tp_new != nullptr) {
      instance = cls->tp_new(cls, empty, nullptr);
    } else if (empty != nullptr) {
      PyErr_SetString(PyExc_TypeError, "registered class cannot be instantiated");
    }
    Py_XDECREF(empty);
  }
  if (instance == nullptr || PyObject_SetAttr(instance, this_name(), proxy) < 0) {
    Py_XDECREF(instance);
    Py_DECREF(proxy);
    return nullptr;
  }
  Py_DECREF(proxy);
  return instance;
}

// Follows the attribute "this" until a proxy object is reached.
SwigPyObject* find_proxy(PyObject* o) {
  Py_INCREF(o);
  while (!is_proxy(o)) {
    PyObject* next = PyObject_GetAttr(o, this_name());
    Py_DECREF(o);
    if (next == nullptr) {
      PyErr_Clear();
      return nullptr;
    }
    o = next;
  }
  // The proxy stays alive through its owner while the call runs.
  Py_DECREF(o);
  return reinterpret_cast<SwigPyObject*>(o);
}

bool matches(const swig_type_info* have, const swig_type_info* want) {
  if (have == want) return true;
  for (const swig_cast_info* c = want->cast; c != nullptr; c = c->next) {
    if (c->type == have) return true;
    if (c->type != nullptr && have != nullptr && c->type->name != nullptr &&
        have->name != nullptr && std::strcmp(c->type->name, have->name) == 0)
      return true;
  }
  return false;
}

// The proxy of the expected type in the chain of appended proxies, or null.
SwigPyObject* match_proxy(PyObject* o, int index) {
  SwigPyObject* p = find_proxy(o);
  swig_type_info* want = type(index);
  while (p != nullptr && !matches(p->ty, want)) {
    PyObject* next = p->next;
    p = (next != nullptr && is_proxy(next)) ? reinterpret_cast<SwigPyObject*>(next) : nullptr;
  }
  return p;
}

bool fail(PyObject* exception, const char* msg) {
  PyErr_SetString(exception, msg);
  return false;
}

bool null_reference(const char* msg) {
  PyErr_Format(PyExc_ValueError, "invalid null reference %s", msg);
  return false;
}

}  // namespace

// --- type table set-up --------------------------------------------------------

swig_type_info* type(int index) { return g_module.types[index]; }

namespace {

// Every call of the module holds the interpreter lock, so the planner's work
// polls this on a thread that may run Python (a thread without the lock is
// never asked to stop). A pending error stops the work for good: it was
// raised by a signal handler during this call.
bool python_stop_asked() {
  if (PyGILState_Check() == 0) return false;
  if (PyErr_Occurred() != nullptr) return true;
  return PyErr_CheckSignals() != 0;
}

}  // namespace

void install_interrupt_test() { ruvex::set_interrupt_test(python_stop_asked); }

void init_type_table() {
  bool first = g_module.next == nullptr;
  if (first) {
    for (int i = 0; i < T_COUNT; ++i) {
      g_casts[i][0] = {&g_types[i], nullptr, nullptr, nullptr};
      g_casts[i][1] = {nullptr, nullptr, nullptr, nullptr};
      g_type_initial[i] = &g_types[i];
      g_cast_initial[i] = g_casts[i];
      g_type_slots[i] = &g_types[i];
    }
    g_type_slots[T_COUNT] = nullptr;
    g_module.type_initial = g_type_initial;
    g_module.cast_initial = g_cast_initial;
    g_module.next = &g_module;
  }

  swig_module_info* published = g_published;
  if (published == nullptr) {
    published = static_cast<swig_module_info*>(PyCapsule_Import(kCapsuleName, 0));
    if (published == nullptr)
      PyErr_Clear();
    else
      g_published = published;
  }

  if (published == nullptr) {
    PyObject* holder = PyImport_AddModule("swig_runtime_data4");  // borrowed
    if (holder == nullptr) {
      PyErr_Clear();
    } else {
      PyObject* capsule = PyCapsule_New(&g_module, kCapsuleName, capsule_destructor);
      if (capsule != nullptr && PyModule_AddObject(holder, "type_pointer_capsule", capsule) < 0) {
        Py_DECREF(capsule);
        PyErr_Clear();
      } else if (capsule == nullptr) {
        PyErr_Clear();
      }
    }
  } else {
    swig_module_info* m = published;
    do {
      if (m == &g_module) return;  // set up already
      m = m->next;
    } while (m != published);
    g_module.next = published->next;
    published->next = &g_module;
  }

  if (!first) return;
  for (int i = 0; i < T_COUNT; ++i) {
    swig_type_info* own = g_type_initial[i];
    swig_type_info* chosen = own;
    if (g_module.next != &g_module) {
      if (swig_type_info* found = find_in_ring(own->name)) {
        if (own->clientdata != nullptr) found->clientdata = own->clientdata;
        chosen = found;
      }
    }
    for (swig_cast_info* c = g_cast_initial[i]; c->type != nullptr; ++c) {
      swig_type_info* found = g_module.next != &g_module ? find_in_ring(c->type->name) : nullptr;
      if (found != nullptr && chosen == own) {
        c->type = found;
        push_front(chosen, c);
      } else if (found != nullptr) {
        swig_cast_info* existing = nullptr;
        for (swig_cast_info* e = chosen->cast; e != nullptr; e = e->next)
          if (e->type != nullptr && std::strcmp(e->type->name, c->type->name) == 0) existing = e;
        if (existing == nullptr) {
          c->type = found;
          push_front(chosen, c);
        } else if (existing != chosen->cast) {
          unlink(chosen, existing);
          push_front(chosen, existing);
        }
      } else {
        push_front(chosen, c);
      }
    }
    g_type_slots[i] = chosen;
  }
  g_type_slots[T_COUNT] = nullptr;
}

PyTypeObject* proxy_type() {
  if (!g_proxy_ready) {
    // A static type object lives for the whole process; PyType_Ready gives it
    // its metatype.
    Py_SET_REFCNT(&g_proxy_type, 1);
    g_proxy_number.nb_int = proxy_int;
    g_proxy_type.tp_name = "SwigPyObject";
    g_proxy_type.tp_basicsize = sizeof(SwigPyObject);
    g_proxy_type.tp_dealloc = proxy_dealloc;
    g_proxy_type.tp_repr = proxy_repr;
    g_proxy_type.tp_str = proxy_repr;
    g_proxy_type.tp_as_number = &g_proxy_number;
    g_proxy_type.tp_hash = PyObject_HashNotImplemented;
    g_proxy_type.tp_getattro = PyObject_GenericGetAttr;
    g_proxy_type.tp_flags = Py_TPFLAGS_DEFAULT;
    g_proxy_type.tp_richcompare = proxy_richcompare;
    g_proxy_type.tp_methods = g_proxy_methods;
    if (PyType_Ready(&g_proxy_type) < 0) return nullptr;
    g_proxy_ready = true;
  }
  return &g_proxy_type;
}

bool is_proxy(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  return (g_proxy_ready && t == &g_proxy_type) || std::strcmp(t->tp_name, "SwigPyObject") == 0;
}

// --- argument conversions -----------------------------------------------------

bool to_handle(PyObject* o, int index, Record** record, const char* msg) {
  if (o == Py_None) return null_reference(msg);
  SwigPyObject* p = match_proxy(o, index);
  if (p == nullptr) return fail(PyExc_TypeError, msg);
  // A proxy whose record was released by its delete method carries no address.
  if (p->ptr == nullptr) return null_reference(msg);
  *record = static_cast<Record*>(p->ptr);
  return true;
}

bool to_record(PyObject* o, int index, Record** record, SwigPyObject** proxy, const char* msg) {
  *proxy = nullptr;
  if (o == Py_None) {
    *record = nullptr;
    return true;
  }
  SwigPyObject* p = match_proxy(o, index);
  if (p == nullptr) return fail(PyExc_TypeError, msg);
  *record = static_cast<Record*>(p->ptr);
  *proxy = p;
  return true;
}

bool to_text(PyObject* o, Text& out, const char* msg, const char* none_msg) {
  if (o == Py_None) return fail(PyExc_ValueError, none_msg);
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
    if (utf8 == nullptr) return false;
    if (std::memchr(utf8, '\0', static_cast<size_t>(size)) != nullptr) {
      PyErr_Format(PyExc_ValueError, "embedded null character %s", msg);
      return false;
    }
    out.buffer.assign(utf8, static_cast<size_t>(size));
    out.ptr = out.buffer.c_str();
    return true;
  }
  SwigPyObject* p = match_proxy(o, T_char);
  if (p == nullptr) return fail(PyExc_TypeError, msg);
  out.ptr = static_cast<const char*>(p->ptr);
  return true;
}

namespace {

bool to_ll(PyObject* o, long long lo, long long hi, long long* out, const char* msg) {
  if (!PyLong_Check(o)) return fail(PyExc_TypeError, msg);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow != 0 || v < lo || v > hi) return fail(PyExc_OverflowError, msg);
  if (v == -1 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool to_ull(PyObject* o, unsigned long long hi, unsigned long long* out, const char* msg) {
  if (!PyLong_Check(o)) return fail(PyExc_TypeError, msg);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow < 0 || (overflow == 0 && v < 0)) return fail(PyExc_OverflowError, msg);
  if (overflow == 0 && v == -1 && PyErr_Occurred()) return false;
  unsigned long long u;
  if (overflow > 0) {
    u = PyLong_AsUnsignedLongLong(o);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return fail(PyExc_OverflowError, msg);
    }
  } else {
    u = static_cast<unsigned long long>(v);
  }
  if (u > hi) return fail(PyExc_OverflowError, msg);
  *out = u;
  return true;
}

bool to_real(PyObject* o, double* out, const char* msg) {
  if (PyFloat_Check(o)) {
    *out = PyFloat_AsDouble(o);
    return true;
  }
  if (PyLong_Check(o)) {
    double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return fail(PyExc_TypeError, msg);
    }
    *out = v;
    return true;
  }
  return fail(PyExc_TypeError, msg);
}

}  // namespace

bool to_int(PyObject* o, int* out, const char* msg) {
  long long v;
  if (!to_ll(o, INT_MIN, INT_MAX, &v, msg)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool to_uint(PyObject* o, unsigned int* out, const char* msg) {
  unsigned long long v;
  if (!to_ull(o, UINT_MAX, &v, msg)) return false;
  *out = static_cast<unsigned int>(v);
  return true;
}

bool to_long(PyObject* o, long* out, const char* msg) {
  long long v;
  if (!to_ll(o, LONG_MIN, LONG_MAX, &v, msg)) return false;
  *out = static_cast<long>(v);
  return true;
}

bool to_size(PyObject* o, size_t* out, const char* msg) {
  unsigned long long v;
  if (!to_ull(o, SIZE_MAX, &v, msg)) return false;
  *out = static_cast<size_t>(v);
  return true;
}

bool to_float(PyObject* o, float* out, const char* msg) {
  double v;
  if (!to_real(o, &v, msg)) return false;
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX))
    return fail(PyExc_OverflowError, msg);
  *out = static_cast<float>(v);
  return true;
}

bool to_double(PyObject* o, double* out, const char* msg) { return to_real(o, out, msg); }

bool to_voidp(PyObject* o, void** out, const char* msg) {
  if (o == Py_None) {
    *out = nullptr;
    return true;
  }
  SwigPyObject* p = find_proxy(o);
  if (p == nullptr) return fail(PyExc_TypeError, msg);
  p->own = 0;
  *out = p->ptr;
  return true;
}

bool to_handle_array(PyObject* o, int index, Record** out, const char* msg) {
  if (o == Py_None) {
    *out = nullptr;
    return true;
  }
  SwigPyObject* p = match_proxy(o, index);
  if (p == nullptr || p->ptr == nullptr) return fail(PyExc_TypeError, msg);
  *out = static_cast<Record*>(p->ptr);
  return true;
}

bool to_function(PyObject* o, int index, void** out, const char* msg) {
  if (o == Py_None) {
    *out = nullptr;
    return true;
  }
  SwigPyObject* p = match_proxy(o, index);
  if (p == nullptr) return fail(PyExc_TypeError, msg);
  *out = p->ptr;
  return true;
}

HandleSeq::~HandleSeq() {
  for (PyObject* o : held) Py_DECREF(o);
}

bool to_handle_seq(PyObject* o, int index, HandleSeq& out, const char* elem_msg) {
  if (!PySequence_Check(o)) return fail(PyExc_TypeError, "Sequence object required");
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) return false;
  if (n > INT_MAX) return fail(PyExc_OverflowError, "sequence too long");
  out.reprs.reserve(static_cast<size_t>(n));
  out.held.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(o, i);
    if (item == nullptr) return false;
    out.held.push_back(item);
    SwigPyObject* p = item == Py_None ? nullptr : match_proxy(item, index);
    if (p == nullptr || p->ptr == nullptr) return fail(PyExc_TypeError, elem_msg);
    auto* record = static_cast<Record*>(p->ptr);
    out.reprs.push_back(record->repr);
    if (out.env == nullptr) out.env = record->env;
  }
  return true;
}

bool to_text_list(PyObject* o, TextList& out) {
  if (!PyList_Check(o)) return fail(PyExc_TypeError, "not a list");
  Py_ssize_t n = PyList_Size(o);
  if (n > INT_MAX) return fail(PyExc_OverflowError, "list too long");
  out.texts.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(o, i);
    if (item == nullptr || !PyUnicode_Check(item))
      return fail(PyExc_TypeError, "list must contain strings");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(item, &size);
    if (utf8 == nullptr) return false;
    if (std::memchr(utf8, '\0', static_cast<size_t>(size)) != nullptr)
      return fail(PyExc_ValueError, "embedded null character in list of strings");
    out.texts.emplace_back(utf8, static_cast<size_t>(size));
  }
  out.ptrs.reserve(out.texts.size() + 1);
  for (const std::string& t : out.texts) out.ptrs.push_back(t.c_str());
  out.ptrs.push_back(nullptr);
  return true;
}

bool check_count(long long count, size_t length, const char* method, int arg) {
  if (count < 0 || static_cast<unsigned long long>(count) > length) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d: count %lld does not fit a sequence of %zu elements",
                 method, arg, count, length);
    return false;
  }
  return true;
}

// --- the call -------------------------------------------------------------------

void reset_error() { ruvex_reset_error_message(); }

bool error_pending() {
  const char* message = ruvex_get_last_error_message();
  if (message == nullptr) return false;
  // A Python error raised while the call ran (KeyboardInterrupt from the
  // interrupt test) is why the call stopped: it is raised, not the planner's
  // message about the stop.
  if (PyErr_Occurred() != nullptr) return true;
  PyObject* package = PyImport_ImportModule("pyruvex");
  if (package == nullptr) return true;
  PyObject* dict = PyModule_GetDict(package);  // borrowed
  PyObject* error = dict != nullptr ? PyDict_GetItemString(dict, "RuvexError") : nullptr;
  if (error == nullptr) {
    PyErr_SetString(PyExc_SystemError, "pyruvex has no RuvexError");
  } else {
    // A message may quote input bytes that are not UTF-8 (a reader's error
    // names what it read): such bytes arrive escaped, never as an empty text.
    PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)),
                                          "backslashreplace");
    if (text != nullptr) {
      PyErr_SetObject(error, text);
      Py_DECREF(text);
    }
  }
  Py_DECREF(package);
  return true;
}

// --- record lifetimes --------------------------------------------------------------

Record* g_call_env = nullptr;

void free_record(Record* record) {
  // The handle goes before the records it refers to: an object is destroyed
  // while its environment still lives.
  while (record != nullptr) {
    DestroyFn destroy = kDestroy[static_cast<size_t>(record->index)];
    if (destroy != nullptr && record->repr != nullptr) destroy(record->repr);
    Record* env = record->env;
    Record* walked = record->walked;
    std::free(record);
    release(walked);
    record = env != nullptr && --env->users == 0 ? env : nullptr;
  }
}

Call::~Call() {
  g_call_env = caller_;
  for (int i = 0; i < count_; ++i) release(held_[i]);
  release(env_);
}

void Call::enter() {
  if (env_ != nullptr) {
    for (int i = 0; i < count_; ++i) {
      Record* record = held_[i];
      if (record->env == nullptr && record->index != T_env) {
        record->env = env_;
        ++env_->users;
      }
    }
  }
  g_call_env = env_;
}

// --- results ----------------------------------------------------------------------

PyObject* from_handle(void* repr, int index, Record* env, Record* walked) {
  Record* record = new_record(repr, index, env, walked);
  if (record == nullptr) return PyErr_NoMemory();
  return wrap(record, type(index), 1);
}

PyObject* lend_handle(void* repr, int index) {
  Record* record = make_record(repr, index, g_call_env, nullptr);
  if (record == nullptr) return PyErr_NoMemory();
  lent_records().insert(record);
  PyObject* proxy = wrap(record, type(index), 0);
  if (proxy == nullptr) {
    lent_records().erase(record);
    release(record);
  }
  return proxy;
}

PyObject* from_borrowed_text(const char* text) {
  if (text == nullptr) Py_RETURN_NONE;
  size_t size = std::strlen(text);
  if (size > static_cast<size_t>(INT_MAX)) return wrap(const_cast<char*>(text), type(T_char), 0);
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size), "surrogateescape");
}

PyObject* from_owned_text(char* text) {
  if (text == nullptr) Py_RETURN_NONE;
  PyObject* result = Py_BuildValue("s", text);
  std::free(text);
  return result;
}

PyObject* from_int(long long value) { return PyLong_FromLongLong(value); }
PyObject* from_uint(unsigned long long value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* from_double(double value) { return PyFloat_FromDouble(value); }

PyObject* from_float_array(float* values, size_t count) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  for (size_t i = 0; list != nullptr && i < count; ++i) {
    PyObject* item = PyFloat_FromDouble(values[i]);
    if (item == nullptr)
      Py_CLEAR(list);
    else
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  std::free(values);
  return list;
}
PyObject* none() { Py_RETURN_NONE; }

PyObject* make_list(std::initializer_list<PyObject*> items) {
  bool ok = true;
  for (PyObject* item : items) ok = ok && item != nullptr;
  PyObject* list = ok ? PyList_New(static_cast<Py_ssize_t>(items.size())) : nullptr;
  Py_ssize_t i = 0;
  for (PyObject* item : items) {
    if (list != nullptr)
      PyList_SET_ITEM(list, i++, item);
    else
      Py_XDECREF(item);
  }
  return list;
}

// --- proxy methods ----------------------------------------------------------------

PyObject* proxy_new(int index) {
  reset_error();
  Record* record = new_record(nullptr, index, nullptr, nullptr);
  if (record == nullptr) return PyErr_NoMemory();
  // Always a bare proxy: the registered class wraps only results.
  SwigPyClientData* data = client_data(type(index));
  if (data != nullptr && data->pytype != nullptr) {
    SwigPyObject* p = PyObject_New(SwigPyObject, data->pytype);
    if (p == nullptr) return nullptr;
    p->ptr = record;
    p->ty = type(index);
    p->own = 1;
    p->next = nullptr;
    return reinterpret_cast<PyObject*>(p);
  }
  return make_proxy(record, type(index), 1);
}

PyObject* proxy_delete(PyObject* args, int index, const char* format, const char* msg) {
  PyObject* obj;
  if (!PyArg_ParseTuple(args, format, &obj)) return nullptr;
  Record* record;
  SwigPyObject* proxy;
  if (!to_record(obj, index, &record, &proxy, msg)) return nullptr;
  if (record == nullptr) {
    if (proxy == nullptr) Py_RETURN_NONE;
    PyErr_Format(PyExc_ValueError, "handle already deleted %s", msg);
    return nullptr;
  }
  auto& live = live_records();
  auto it = live.find(record);
  if (it == live.end()) {
    PyErr_Format(PyExc_ValueError, "handle not owned by the module %s", msg);
    return nullptr;
  }
  proxy->own = 0;
  live.erase(it);
  // Later use of this proxy must fail as a null handle, not read a record
  // that may be freed below.
  proxy->ptr = nullptr;
  reset_error();
  release(record);
  if (error_pending()) return nullptr;
  Py_RETURN_NONE;
}

PyObject* proxy_repr_get(PyObject* args, int index, const char* format, const char* msg) {
  PyObject* obj;
  if (!PyArg_ParseTuple(args, format, &obj)) return nullptr;
  Record* record;
  SwigPyObject* proxy;
  if (!to_record(obj, index, &record, &proxy, msg)) return nullptr;
  if (record == nullptr || record->repr == nullptr) Py_RETURN_NONE;
  return wrap(record->repr, type(T_void), 0);
}

PyObject* proxy_repr_set(PyObject* args, int index, const char* format, const char* msg1,
                         const char* msg2) {
  PyObject *obj, *value;
  if (!PyArg_ParseTuple(args, format, &obj, &value)) return nullptr;
  Record* record;
  SwigPyObject* proxy;
  if (!to_record(obj, index, &record, &proxy, msg1)) return nullptr;
  void* ptr;
  if (!to_voidp(value, &ptr, msg2)) return nullptr;
  if (record != nullptr) record->repr = ptr;
  Py_RETURN_NONE;
}

namespace {

// Whether results can be made as instances of `cls`: a class whose instances
// the module can make without their initialiser and give the attribute
// "this" (through their dictionary, or a slot or property of that name).
bool can_wrap_results(PyObject* cls) {
  if (!PyType_Check(cls)) return false;
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  if (type->tp_new == nullptr) return false;
  if (type->tp_dictoffset != 0) return true;
#ifdef Py_TPFLAGS_MANAGED_DICT
  if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return true;
#endif
  PyObject* name = this_name();
  if (name == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* descriptor = _PyType_Lookup(type, name);  // borrowed
  return descriptor != nullptr && Py_TYPE(descriptor)->tp_descr_set != nullptr;
}

// Whether the class's "__swig_destroy__" is the module's method `destroy`.
bool destroys_with(PyObject* cls, PyCFunction destroy) {
  PyObject* found = PyObject_GetAttrString(cls, "__swig_destroy__");
  if (found == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool same = PyCFunction_Check(found) && PyCFunction_GET_FUNCTION(found) == destroy;
  Py_DECREF(found);
  return same;
}

}  // namespace

PyObject* proxy_register(PyObject* args, int index, const char* method, PyCFunction destroy) {
  PyObject* cls;
  if (!PyArg_ParseTuple(args, "O:swigregister", &cls)) return nullptr;
  // Anything else would be kept, and every later result of the handle type
  // would fail to be made: refused here, where the mistake is.
  if (!can_wrap_results(cls)) {
    const bool is_class = PyType_Check(cls);
    const std::string text =
        std::string("in method '") + method +
        "', argument 1: a class whose instances can hold the attribute 'this' was expected, "
        "got " +
        (is_class ? "the class '" : "an instance of '") +
        (is_class ? reinterpret_cast<PyTypeObject*>(cls)->tp_name : Py_TYPE(cls)->tp_name) + "'";
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return nullptr;
  }
  // Results of the type become instances of the class, and the class's
  // destroy method releases them: any other class than the type's own proxy
  // would change what every later call returns and leave its handles to a
  // destroy method that refuses them, or to none.
  if (!destroys_with(cls, destroy)) {
    // The method's name is the type's name and the suffix "_swigregister".
    const std::string_view name(method, std::strlen(method) - std::strlen("_swigregister"));
    const std::string text =
        std::string("in method '") + method + "', argument 1: a proxy class of " +
        std::string(name) + ", whose __swig_destroy__ is delete_" + std::string(name) +
        ", was expected, got the class '" + reinterpret_cast<PyTypeObject*>(cls)->tp_name + "'";
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return nullptr;
  }
  swig_type_info* t = type(index);
  auto* data = static_cast<SwigPyClientData*>(std::calloc(1, sizeof(SwigPyClientData)));
  if (data == nullptr) return PyErr_NoMemory();
  Py_INCREF(cls);
  data->klass = cls;
  // Instances are made by the class's own allocation (no allocation callable).
  Py_INCREF(cls);
  data->newargs = cls;
  data->destroy = PyObject_GetAttrString(cls, "__swig_destroy__");
  if (data->destroy == nullptr) PyErr_Clear();
  data->delargs = 1;
  if (data->destroy != nullptr && PyCFunction_Check(data->destroy) &&
      (PyCFunction_GET_FLAGS(data->destroy) & METH_O))
    data->delargs = 0;
  // The previous class data stays reachable by proxies that were made with it,
  // so it is left in place rather than freed.
  t->clientdata = data;
  for (swig_cast_info* c = t->cast; c != nullptr; c = c->next)
    if (c->type != nullptr && c->converter == nullptr && c->type->clientdata == nullptr)
      c->type->clientdata = data;
  t->owndata = 1;
  Py_RETURN_NONE;
}

PyObject* instance_method_new(PyObject*, PyObject* callable) {
  return PyInstanceMethod_New(callable);
}

}  // namespace pyrt
