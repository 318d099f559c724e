// The bridges through which a Python callable serves as a custom heuristic or
// as a simulated effect.
//
// The C interface takes callbacks as a C function pointer with untyped user
// data. Here the user data is the Python callable, and two fixed C callbacks,
// PythonHeuristic and PythonCallBack, wrap their C arguments as proxies that
// own nothing (each over a record of its own holding the lent handle, which
// the planner honours only during the call) and call it.
//
// A callable that raises stops the work at once: the callback takes the
// Python error off the interpreter, keeps it, and throws, which ends the search
// (or the evaluation) inside the planner; the C function then fails. The
// planning method raises the kept Python error itself; any other method that
// reached a failing simulated effect raises the planner error, whose message
// names the Python error. Python is never called while an error is pending, and
// a plan found after a failure is never reported as a success.
#include <stdexcept>
#include <string>

#include "bindings/python/bridges.hpp"
#include "bindings/python/runtime.hpp"
#include "ruvex.h"

namespace {

// Thrown by a callback whose callable raised; the planner passes it on to the
// C function, which stores its text as the last error message.
class CallbackFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Python error taken off the interpreter by the last failing callback.
struct KeptError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;

  bool held() const { return type != nullptr; }
  // Takes the pending error and returns its text ("TypeName: message").
  std::string take() {
    clear();
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = "Python callback failed";
    if (type != nullptr) {
      text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
      PyObject* s = value != nullptr ? PyObject_Str(value) : nullptr;
      const char* utf8 = s != nullptr ? PyUnicode_AsUTF8(s) : nullptr;
      if (utf8 != nullptr && *utf8 != '\0') text += std::string(": ") + utf8;
      Py_XDECREF(s);
      PyErr_Clear();
    }
    return text;
  }
  // Puts the kept error back as the pending Python error.
  void restore() {
    PyErr_Restore(type, value, traceback);
    type = value = traceback = nullptr;
  }
  void clear() {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    type = value = traceback = nullptr;
  }
};

KeptError g_kept;

// A proxy over a record lent for the length of one callback: it owns
// nothing.
PyObject* lent_proxy(void* repr, int index) { return pyrt::lend_handle(repr, index); }

[[noreturn]] void fail_callback() { throw CallbackFailed(g_kept.take()); }

}  // namespace

extern "C" double PythonHeuristic(ruvex_classical_state s, ruvex_interpretation i,
                                  void* clientdata) {
  PyObject* state = lent_proxy(s.repr, pyrt::T_classical_state);
  PyObject* interpretation = lent_proxy(i.repr, pyrt::T_interpretation);
  PyObject* result = nullptr;
  if (state != nullptr && interpretation != nullptr) {
    PyObject* args = Py_BuildValue("(O,O)", state, interpretation);
    if (args != nullptr) {
      result = PyObject_Call(static_cast<PyObject*>(clientdata), args, nullptr);
      Py_DECREF(args);
    }
  }
  Py_XDECREF(state);
  Py_XDECREF(interpretation);
  double value = -1.0;
  if (result != nullptr) {
    value = PyFloat_AsDouble(result);
    Py_DECREF(result);
  }
  if (PyErr_Occurred() != nullptr) fail_callback();
  return value;
}

extern "C" void PythonCallBack(ruvex_classical_state s, ruvex_interpretation i, ruvex_vector_expr p,
                               ruvex_vector_expr v, void* clientdata) {
  void* records[4] = {s.repr, i.repr, p.repr, v.repr};
  const int types[4] = {pyrt::T_classical_state, pyrt::T_interpretation, pyrt::T_vector_expr,
                        pyrt::T_vector_expr};
  PyObject* proxies[4] = {nullptr, nullptr, nullptr, nullptr};
  bool ok = true;
  for (int k = 0; k < 4 && ok; ++k) {
    proxies[k] = lent_proxy(records[k], types[k]);
    ok = proxies[k] != nullptr;
  }
  if (ok) {
    PyObject* args = Py_BuildValue("(O,O,O,O)", proxies[0], proxies[1], proxies[2], proxies[3]);
    if (args != nullptr) {
      PyObject* result = PyObject_Call(static_cast<PyObject*>(clientdata), args, nullptr);
      Py_DECREF(args);
      Py_XDECREF(result);
    }
  }
  for (PyObject* proxy : proxies) Py_XDECREF(proxy);
  if (PyErr_Occurred() != nullptr) fail_callback();
}

ruvex_potplan py_ruvex_do_ruzidoz_planning_with_custom_heuristic(ruvex_problem problem,
                                                                 PyObject* pyfunc) {
  return ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, PythonHeuristic, pyfunc);
}

ruvex_ttplan py_ruvex_do_ftp_planning_with_custom_heuristic(ruvex_problem problem,
                                                            PyObject* pyfunc) {
  return ruvex_do_ftp_planning_with_custom_heuristic(problem, PythonHeuristic, pyfunc);
}

ruvex_simulated_effect py_ruvex_simulated_effect_new(ruvex_expr timing, ruvex_expr* fluents,
                                                     int length, PyObject* pyfunc) {
  ruvex_simulated_effect effect =
      ruvex_simulated_effect_new(timing, fluents, length, PythonCallBack, pyfunc);
  // Simulated effects give no sign of their end: the callable stays alive
  // for as long as the process.
  Py_INCREF(pyfunc);
  return effect;
}

namespace pybridge {

namespace {

// After a call that may have run callbacks: the kept Python error when one
// failed, else the planner's error; true when one was raised.
bool raise_failure() {
  if (g_kept.held()) {
    g_kept.restore();
    return true;
  }
  return pyrt::error_pending();
}

// The frame of a planning bridge: a problem and a callable in; the planner's
// plan, or the kept Python error of a failed heuristic, or the planner's error.
template <typename Plan, typename Bridge, typename Destroy>
PyObject* plan_with_callable(PyObject* args, const char* name, const char* problem_message,
                             Bridge bridge, Destroy destroy, int plan_type) {
  PyObject* problem_arg = nullptr;
  PyObject* pyfunc = nullptr;
  if (!PyArg_UnpackTuple(args, name, 2, 2, &problem_arg, &pyfunc)) return nullptr;
  pyrt::Call call;
  pyrt::Record* problem = nullptr;
  if (!pyrt::to_handle(problem_arg, pyrt::T_problem, &problem, problem_message)) return nullptr;
  call.take(problem, false);
  call.enter();
  pyrt::reset_error();
  g_kept.clear();
  Plan plan = bridge(ruvex_problem{problem->repr}, pyfunc);
  if (raise_failure()) {
    if (plan.repr != nullptr) destroy(plan);
    return nullptr;
  }
  return pyrt::from_handle(plan.repr, plan_type, call.env());
}

}  // namespace

PyObject* method_ruzidoz_with_custom_heuristic(PyObject*, PyObject* args) {
  return plan_with_callable<ruvex_potplan>(
      args, "py_ruvex_do_ruzidoz_planning_with_custom_heuristic",
      "in method 'py_ruvex_do_ruzidoz_planning_with_custom_heuristic', argument 1 of type "
      "'ruvex_problem'",
      py_ruvex_do_ruzidoz_planning_with_custom_heuristic, ruvex_potplan_destroy, pyrt::T_potplan);
}

PyObject* method_ftp_with_custom_heuristic(PyObject*, PyObject* args) {
  return plan_with_callable<ruvex_ttplan>(
      args, "py_ruvex_do_ftp_planning_with_custom_heuristic",
      "in method 'py_ruvex_do_ftp_planning_with_custom_heuristic', argument 1 of type "
      "'ruvex_problem'",
      py_ruvex_do_ftp_planning_with_custom_heuristic, ruvex_ttplan_destroy, pyrt::T_ttplan);
}

PyObject* method_simulated_effect_new(PyObject*, PyObject* args) {
  PyObject* timing_arg = nullptr;
  PyObject* fluents_arg = nullptr;
  PyObject* length_arg = nullptr;
  PyObject* pyfunc = nullptr;
  if (!PyArg_UnpackTuple(args, "py_ruvex_simulated_effect_new", 4, 4, &timing_arg, &fluents_arg,
                         &length_arg, &pyfunc))
    return nullptr;
  pyrt::Call call;
  pyrt::Record* timing = nullptr;
  if (!pyrt::to_handle(timing_arg, pyrt::T_expr, &timing,
                       "in method 'py_ruvex_simulated_effect_new', argument 1 of type "
                       "'ruvex_expr'"))
    return nullptr;
  call.take(timing, false);
  pyrt::HandleSeq fluents;
  if (!pyrt::to_handle_seq(fluents_arg, pyrt::T_expr, fluents,
                           "Invalid type for argument, ruvex_expr object expected"))
    return nullptr;
  call.take_env(fluents.env);
  int length = 0;
  if (!pyrt::to_int(length_arg, &length,
                    "in method 'py_ruvex_simulated_effect_new', argument 3 of type 'int'"))
    return nullptr;
  if (!pyrt::check_count(length, fluents.reprs.size(), "py_ruvex_simulated_effect_new", 3))
    return nullptr;
  call.enter();
  pyrt::reset_error();
  ruvex_simulated_effect effect = py_ruvex_simulated_effect_new(
      ruvex_expr{timing->repr}, reinterpret_cast<ruvex_expr*>(fluents.reprs.data()), length,
      pyfunc);
  if (pyrt::error_pending()) return nullptr;
  return pyrt::from_handle(effect.repr, pyrt::T_simulated_effect, call.env());
}

}  // namespace pybridge
