#!/usr/bin/env python3
"""Cost of one call through the _pyruvex frame, in microseconds.

Run after building:  PYTHONPATH=build/python:bindings/python python3 bench/python_call.py
"""
import timeit

import _pyruvex as m

# Results are released through their class's destroy method, as the pyruvex
# package's classes do; bare proxies would report a leak on every release.
for short in ("env", "expr"):
    cls = type(short, (), {"__swig_destroy__": getattr(m, f"delete_ruvex_{short}")})
    getattr(m, f"ruvex_{short}_swigregister")(cls)

env = m.ruvex_env_new()
a = m.ruvex_expr_make_true(env)
b = m.ruvex_expr_make_false(env)

CASES = {
    "ruvex_expr_make_and (handle result)": lambda: m.ruvex_expr_make_and(env, a, b),
    "ruvex_expr_is_error (int result)": lambda: m.ruvex_expr_is_error(a),
    "ruvex_get_version (borrowed text)": m.ruvex_get_version,
    "ruvex_expr_make_integer_constant (long argument)":
        lambda: m.ruvex_expr_make_integer_constant(env, 12345),
}

for name, call in CASES.items():
    n = 200_000
    best = min(timeit.repeat(call, number=n, repeat=5))
    print(f"{name:52s} {best / n * 1e6:8.3f} us/call")
