// The extension module `_pyruvex`: its method table and its initialiser.
#include "bindings/python/bridges.hpp"
#include "bindings/python/runtime.hpp"

#include <cstdlib>
#include <vector>

#include "ruvex.h"

#include "pyruvex_wrappers.inc"

namespace {

// The bridge macro ends with its own comma, so the null entry that ends the table follows it
// directly.
PyMethodDef g_methods[] = {
    {"SWIG_PyInstanceMethod_New", pyrt::instance_method_new, METH_O,
     PYRUVEX_DOC_SWIG_PyInstanceMethod_New},
    PYRUVEX_METHOD_ENTRIES PYRUVEX_BRIDGE_ENTRIES{nullptr, nullptr, 0, nullptr},
};

// Size -1: the module keeps its state in globals, not per interpreter.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "_pyruvex", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__pyruvex() {
  PyObject* module = PyModule_Create2(&g_module_def, 1013);
  if (module == nullptr) return nullptr;
  // Fills the descriptor slots that argument conversions and results read, so it must precede any
  // method call.
  pyrt::init_type_table();
  pyrt::install_interrupt_test();
  return module;
}
