// The bridges through which a Python callable serves as a caller's function of
// the planner: a simulated effect, or a custom heuristic of the classical or
// the forward temporal planner. The bridge functions pass fixed C callbacks to the C interface
// with the callable as user data; the module methods of the same names wrap
// them in the module's call frame.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ruvex.h"

extern "C" double PythonHeuristic(ruvex_classical_state s, ruvex_interpretation i,
                                  void* clientdata);
extern "C" void PythonCallBack(ruvex_classical_state s, ruvex_interpretation i, ruvex_vector_expr p,
                               ruvex_vector_expr v, void* clientdata);

ruvex_potplan py_ruvex_do_ruzidoz_planning_with_custom_heuristic(ruvex_problem problem,
                                                                 PyObject* pyfunc);
ruvex_ttplan py_ruvex_do_ftp_planning_with_custom_heuristic(ruvex_problem problem,
                                                            PyObject* pyfunc);
ruvex_simulated_effect py_ruvex_simulated_effect_new(ruvex_expr timing, ruvex_expr* fluents,
                                                     int length, PyObject* pyfunc);

namespace pybridge {

PyObject* method_ruzidoz_with_custom_heuristic(PyObject* self, PyObject* args);
PyObject* method_ftp_with_custom_heuristic(PyObject* self, PyObject* args);
PyObject* method_simulated_effect_new(PyObject* self, PyObject* args);

}  // namespace pybridge

// The method entries; their documentation comes from the signature table.
#define PYRUVEX_BRIDGE_ENTRIES                                                                  \
  {"py_ruvex_do_ruzidoz_planning_with_custom_heuristic",                                        \
   pybridge::method_ruzidoz_with_custom_heuristic, METH_VARARGS,                                \
   PYRUVEX_DOC_py_ruvex_do_ruzidoz_planning_with_custom_heuristic},                             \
      {"py_ruvex_do_ftp_planning_with_custom_heuristic",                                        \
       pybridge::method_ftp_with_custom_heuristic, METH_VARARGS,                                \
       PYRUVEX_DOC_py_ruvex_do_ftp_planning_with_custom_heuristic},                             \
      {"py_ruvex_simulated_effect_new", pybridge::method_simulated_effect_new, METH_VARARGS,    \
       PYRUVEX_DOC_py_ruvex_simulated_effect_new},
