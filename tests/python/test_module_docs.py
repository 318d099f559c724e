"""The module explains itself: every function has a docstring and a signature
that inspect reads, and the signature says how the function is called."""
import inspect

import pytest


def module_functions():
    import _pyruvex
    return sorted((name, f) for name, f in vars(_pyruvex).items() if callable(f))


def test_every_function_has_a_signature_and_a_docstring(m):
    functions = module_functions()
    assert len(functions) > 400
    for name, f in functions:
        signature = inspect.signature(f)
        # The arguments are read by position only.
        assert all(p.kind is inspect.Parameter.POSITIONAL_ONLY
                   for p in signature.parameters.values()), name
        body = f.__doc__.strip()
        assert body and not body.startswith(name + "("), name


def test_signatures_tell_the_number_of_arguments(m):
    # One argument more than the signature has, or one fewer than it
    # requires, is refused before anything is converted.
    for name, f in module_functions():
        params = list(inspect.signature(f).parameters.values())
        required = sum(p.default is inspect.Parameter.empty for p in params)
        with pytest.raises(TypeError):
            f(*[None] * (len(params) + 1))
        if required > 0:
            with pytest.raises(TypeError):
                f(*[None] * (required - 1))


@pytest.mark.parametrize("name,signature,call,returns", [
    ("ruvex_env_set_integer_option", "(env, name, value, /)",
     "ruvex_env_set_integer_option(env, name, value) of ruvex.h", "Returns int."),
    ("ruvex_problem_ground", "(p, ground_fluents_and_constants=0, prune_actions=1, /)",
     "ruvex_problem_ground(p, ground_fluents_and_constants, prune_actions) of ruvex.h",
     "Returns ruvex_problem handle."),
    ("_ruvex_expr_make_fluent_reference", "(env, fluent, arguments=None, count=0, /)",
     "ruvex_expr_make_fluent_reference(env, fluent, arguments, count) of ruvex.h",
     "Returns ruvex_expr handle."),
    ("_ruvex_type_get_rational_lower_bound", "(t, /)",
     "ruvex_type_get_rational_lower_bound(t, &numerator, &denominator) of ruvex.h",
     "Returns list [result, numerator, denominator]"),
    ("ruvex_get_state_values", "(simulator, state, count, /)",
     "ruvex_get_state_values(simulator, state, count) of ruvex.h",
     "Returns list of float, as long as count says."),
    ("ruvex_env_is_error", "(h, /)", "ruvex_env_is_error(h) of ruvex.h", "Returns int."),
    ("ruvex_get_version", "()", "ruvex_get_version() of ruvex.h", "Returns str"),
    ("py_ruvex_simulated_effect_new", "(timing, fluents, length, pyfunc, /)",
     "py_ruvex_simulated_effect_new(timing, fluents, length, pyfunc) of bridges.hpp",
     "Returns ruvex_simulated_effect handle."),
    ("SWIG_PyInstanceMethod_New", "(function, /)", "PyInstanceMethod_New(function).",
     "Returns an instance method"),
    ("delete_ruvex_problem", "(handle, /)", None, "Returns None."),
    ("new_ruvex_env", "()", None, "Returns a proxy object."),
])
def test_documentation_names_parameters_call_and_result(m, name, signature, call, returns):
    f = getattr(m, name)
    assert str(inspect.signature(f)) == signature
    if call is not None:
        assert f"Calls {call}" in f.__doc__
    assert returns in f.__doc__


def test_parameter_kinds_are_described(m):
    doc = m._ruvex_fluent_new.__doc__
    for line in ("  env: ruvex_env handle", "  name: str",
                 "  type: ruvex_type handle", "  path: list of str",
                 "  parameters: sequence of ruvex_param handles",
                 "  parameter_count: int (C int): how many elements of parameters to pass"):
        assert line in doc
    assert "float (C float)" in m.ruvex_env_set_float_option.__doc__
    assert "returning the state's heuristic value" in \
        m.py_ruvex_do_ftp_planning_with_custom_heuristic.__doc__


def test_omitted_sequence_may_be_passed_as_none(m, env):
    position = m._ruvex_fluent_new(env, "position", m.ruvex_integer_type_lub(env, 0, 4),
                                   [], 0, [], 0)
    omitted = m._ruvex_expr_make_fluent_reference(env, position)
    as_none = m._ruvex_expr_make_fluent_reference(env, position, None, 0)
    empty = m._ruvex_expr_make_fluent_reference(env, position, [], 0)
    assert m.ruvex_expr_equality(omitted, as_none) == 1
    assert m.ruvex_expr_equality(omitted, empty) == 1
    assert m.ruvex_expr_get_anml(as_none) == "position"


def test_every_c_function_is_a_module_function(m):
    # Under its own name or with a leading underscore, but for the destroy
    # functions, which are delete_ruvex_<type>, and the two functions of the
    # last error message, which the module leaves out as an error raises.
    import os
    import re
    from conftest import TOP
    with open(os.path.join(TOP, "include", "ruvex.h"), encoding="utf-8") as f:
        header = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    declared = set(re.findall(r"^[A-Za-z_][\w \*]*?\b(ruvex_\w+)\s*\(", header, re.M))
    rows = re.findall(r"X\((\w+), +(\w+), +(\S+)\)", header)
    assert len(declared) > 250 and len(rows) > 25
    names = set(dir(m))
    missing = sorted(f for f in declared if f not in names and "_" + f not in names)
    assert missing == ["ruvex_get_last_error_message", "ruvex_reset_error_message"]
    for name, kind, destroy in rows:
        if kind in ("ENVIRONMENT", "OWNED", "ITERATOR", "STORED"):
            assert f"ruvex_{name}_is_error" in names, name
        if kind in ("ENVIRONMENT", "OWNED", "ITERATOR"):
            assert f"delete_ruvex_{name}" in names and destroy not in names, name
