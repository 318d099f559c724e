"""The module's frame: names, argument conversions, errors and proxies."""
import ctypes
import os
import subprocess
import sys

import pytest

import pyruvex


def test_import_publishes_the_shared_type_table(m):
    holder = sys.modules["swig_runtime_data4"]
    capsule = holder.type_pointer_capsule
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    assert get_name(capsule) == b"swig_runtime_data4.type_pointer_capsule"


def test_dictionary_holds_only_methods(m):
    standard = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}
    extra = [k for k, v in vars(m).items() if k not in standard and not callable(v)]
    assert extra == []
    assert "_ruvex_problem_get_actions" in vars(m)
    assert "ruvex_problem_get_actions" not in vars(m)
    assert "ruvex_get_last_error_message" not in vars(m)
    assert "ruvex_env_destroy" not in vars(m)
    for name in ("new_ruvex_env", "delete_ruvex_env", "ruvex_env_repr_get",
                 "ruvex_env_repr_set", "ruvex_env_swigregister", "SWIG_PyInstanceMethod_New"):
        assert name in vars(m)


def test_instance_method_new_binds_as_method(m):
    class C:
        pass
    C.f = m.SWIG_PyInstanceMethod_New(lambda self, x: (self, x))
    c = C()
    assert c.f(3) == (c, 3)
    with pytest.raises(TypeError):
        m.SWIG_PyInstanceMethod_New()
    with pytest.raises(TypeError):
        m.SWIG_PyInstanceMethod_New(1, 2)


def test_version_and_keywords(m):
    assert m.ruvex_get_version() == "Ruvex v0.0.1"
    with pytest.raises(TypeError):
        m.ruvex_env_is_error(h=None)
    with pytest.raises(TypeError):
        m.ruvex_env_new(1)


@pytest.mark.parametrize("call,exc,text", [
    (lambda m, e: m.ruvex_env_is_error(None), ValueError,
     "invalid null reference in method 'ruvex_env_is_error', argument 1 of type 'ruvex_env'"),
    (lambda m, e: m.ruvex_expr_make_and(e, m.ruvex_boolean_type(e), m.ruvex_expr_make_true(e)),
     TypeError, "in method 'ruvex_expr_make_and', argument 2 of type 'ruvex_expr'"),
    (lambda m, e: m.ruvex_expr_make_and(e, m.ruvex_expr_make_true(e), None), ValueError,
     "invalid null reference in method 'ruvex_expr_make_and', argument 3 of type 'ruvex_expr'"),
    (lambda m, e: m.ruvex_integer_type_lb(e, 2**31), OverflowError,
     "in method 'ruvex_integer_type_lb', argument 2 of type 'int'"),
    (lambda m, e: m.ruvex_integer_type_lb(e, 1.5), TypeError,
     "in method 'ruvex_integer_type_lb', argument 2 of type 'int'"),
    (lambda m, e: m.ruvex_env_get_warning(e, -1), OverflowError,
     "in method 'ruvex_env_get_warning', argument 2 of type 'unsigned int'"),
    (lambda m, e: m.ruvex_expr_make_integer_constant(e, 2**63), OverflowError,
     "in method 'ruvex_expr_make_integer_constant', argument 2 of type 'long'"),
    (lambda m, e: m.ruvex_rational_type_lub(e, 1e39, 2.0), OverflowError,
     "in method 'ruvex_rational_type_lub', argument 2 of type 'float'"),
    (lambda m, e: m.ruvex_expr_make_rational_constant_from_float(e, 10**400), TypeError,
     "in method 'ruvex_expr_make_rational_constant_from_float', argument 2 of type 'double'"),
    (lambda m, e: m.ruvex_user_type_new(e, b"robot"), TypeError,
     "in method 'ruvex_user_type_new', argument 2 of type 'char const *'"),
])
def test_argument_conversion_errors(m, env, call, exc, text):
    with pytest.raises(exc) as info:
        call(m, env)
    assert str(info.value) == text


def test_numbers_that_convert(m, env):
    assert m.ruvex_env_is_error(env) == 0
    t = m.ruvex_integer_type_lb(env, True)
    assert m._ruvex_type_get_integer_lower_bound(t) == [0, 1]
    # Infinities pass the float conversion; the planner itself refuses them.
    with pytest.raises(pyruvex.RuvexError):
        m.ruvex_rational_type_lub(env, float("-inf"), float("inf"))
    c = m.ruvex_expr_make_rational_constant_from_float(env, 3)
    assert m._ruvex_expr_get_rational_constant(env, c) == [0, 3, 1]


def test_embedded_nul_in_text_is_refused(m, env):
    with pytest.raises(ValueError):
        m.ruvex_user_type_new(env, "rob\0ot")


def test_planner_error_raises_ruvex_error_and_stays_pending(m, env):
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_env_set_boolean_option(env, "no-such-option", 1)
    first = str(info.value)
    assert first
    # A failed conversion does not clear the pending message; the next call does.
    with pytest.raises(TypeError):
        m.ruvex_env_set_boolean_option(env, "no-such-option", "x")
    with pytest.raises(pyruvex.RuvexError) as again:
        m.ruvex_env_set_boolean_option(env, "no-such-option", 1)
    assert str(again.value) == first


def test_out_parameters(m, env):
    t = m.ruvex_integer_type_lub(env, 1, 5)
    assert m._ruvex_type_get_integer_upper_bound(t) == [0, 5]
    with pytest.raises(pyruvex.RuvexError):
        m._ruvex_type_get_integer_upper_bound(m.ruvex_boolean_type(env))


def test_proxy_lifecycle(m, capfd):
    p = m.new_ruvex_env()
    assert p.own() is True
    assert m.ruvex_env_repr_get(p) is None
    assert repr(p).startswith("<Swig Object of type 'ruvex_env *' at 0x")
    assert int(p) > 0
    q = m.new_ruvex_env()
    assert p != q and p == p
    with pytest.raises(TypeError):
        hash(p)
    assert q.own(0) is True and q.own() is False
    with pytest.raises(TypeError) as info:
        p.append(5)
    assert str(info.value) == "Attempt to append a non SwigPyObject"
    with pytest.raises(TypeError) as info:
        m.ruvex_env_repr_set(p, 5)
    assert str(info.value) == "in method 'ruvex_env_repr_set', argument 2 of type 'void *'"
    assert m.delete_ruvex_env(None) is None
    del p
    out = capfd.readouterr().out
    assert "swig/python detected a memory leak of type 'ruvex_env *', no destructor found.\n" in out
    m.delete_ruvex_env(q)


# Expressions and the other handles without a destroy function live as long
# as their environment: letting their proxies go reports nothing, while a
# dropped handle that owns something is still reported. Each dropped
# expression also lets go of the environment, which goes with the last one.
DROPPED = """
import _pyruvex as m
env = m.ruvex_env_new()
for n in range(3):
    m.ruvex_expr_make_integer_constant(env, n)
kept = m.ruvex_expr_make_plus(env, m.ruvex_expr_make_integer_constant(env, 1),
                              m.ruvex_expr_make_integer_constant(env, 2))
m.new_ruvex_vector_expr()
m.ruvex_boolean_type(env)
m.delete_ruvex_env(env)
print(m.ruvex_expr_get_anml(kept))
"""


def test_dropped_proxies_report_only_handles_that_own_something(tmp_path):
    script = tmp_path / "dropped.py"
    script.write_text(DROPPED)
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert run.returncode == 0, run.stderr
    assert (run.stdout, run.stderr) == (
        "swig/python detected a memory leak of type 'ruvex_type *', no destructor found.\n"
        "(1 + 2)\n", "")


def test_registered_class_wraps_results_and_destroys_once(m):
    created = []

    class Env:
        __swig_destroy__ = m.delete_ruvex_env

        def __init__(self):
            created.append(self)

    m.ruvex_env_swigregister(Env)
    try:
        e = m.ruvex_env_new()
        assert isinstance(e, Env) and created == []
        assert m.ruvex_env_is_error(e) == 0
        del e  # destroys the environment through delete_ruvex_env
    finally:
        # Only a proxy class of the environment can take Env's place.
        class Plain:
            __swig_destroy__ = m.delete_ruvex_env
        m.ruvex_env_swigregister(Plain)


class Slotted:
    __slots__ = ("this",)


class NoThis:
    __slots__ = ()


@pytest.mark.parametrize("registered,what", [
    ([], "an instance of 'list'"),
    (None, "an instance of 'NoneType'"),
    (Slotted(), "an instance of 'Slotted'"),
    (int, "the class 'int'"),
    (NoThis, "the class 'NoThis'"),
])
def test_registration_refuses_what_cannot_wrap_results(m, registered, what):
    """A registration the module cannot make results with is refused, and the
    class registered before stays in use."""
    class Iter:
        __swig_destroy__ = m.delete_ruvex_action_iter

    m.ruvex_action_iter_swigregister(Iter)
    with pytest.raises(TypeError) as info:
        m.ruvex_action_iter_swigregister(registered)
    assert str(info.value) == (
        "in method 'ruvex_action_iter_swigregister', argument 1: a class whose instances can "
        f"hold the attribute 'this' was expected, got {what}")
    env = m.ruvex_env_new()
    try:
        problem = m._ruvex_problem_new(env, [], 0, [], 0, [], 0, [], 0, [], 0, [], 0)
        it = m._ruvex_problem_get_actions(problem)
        assert isinstance(it, Iter)
        assert m.ruvex_action_is_error(m.ruvex_action_iter_next(it)) == 1

        class SlottedIter:
            __slots__ = ("this",)
            __swig_destroy__ = m.delete_ruvex_action_iter

        m.ruvex_action_iter_swigregister(SlottedIter)
        assert isinstance(m._ruvex_problem_get_actions(problem), SlottedIter)
    finally:
        m.ruvex_action_iter_swigregister(Iter)
        m.delete_ruvex_env(env)


def other_proxy_classes(m):
    """Classes whose instances could hold "this" but that are not the
    module's proxy class for action iterators."""
    class NoDestroy:
        pass

    class OtherType:
        __swig_destroy__ = m.delete_ruvex_env

    class Wrapped:
        __swig_destroy__ = staticmethod(lambda handle: m.delete_ruvex_action_iter(handle))

    class NotCallable:
        __swig_destroy__ = "delete_ruvex_action_iter"

    return [NoDestroy, OtherType, Wrapped, NotCallable]


@pytest.mark.parametrize("index", range(4))
def test_registration_refuses_any_class_but_the_types_own_proxy(m, index):
    """Any other class would change what later calls return and leave their
    handles to a destroy method that refuses them (or to none): it is
    refused, and the class registered before stays in use. Every hook has
    the check; a subclass of the proxy class is one too."""
    class Iter:
        __swig_destroy__ = m.delete_ruvex_action_iter

    class SubIter(Iter):
        pass

    m.ruvex_action_iter_swigregister(Iter)
    other = other_proxy_classes(m)[index]
    env = m.ruvex_env_new()
    try:
        with pytest.raises(TypeError) as info:
            m.ruvex_action_iter_swigregister(other)
        assert str(info.value) == (
            "in method 'ruvex_action_iter_swigregister', argument 1: a proxy class of "
            "ruvex_action_iter, whose __swig_destroy__ is delete_ruvex_action_iter, was "
            f"expected, got the class '{other.__name__}'")
        problem = m._ruvex_problem_new(env, [], 0, [], 0, [], 0, [], 0, [], 0, [], 0)
        assert type(m._ruvex_problem_get_actions(problem)) is Iter
        m.ruvex_action_iter_swigregister(SubIter)
        assert type(m._ruvex_problem_get_actions(problem)) is SubIter
    finally:
        m.ruvex_action_iter_swigregister(Iter)
        m.delete_ruvex_env(env)
    # The hook of every other type refuses the action iterator's class.
    for name in dir(m):
        if name.endswith("_swigregister") and name != "ruvex_action_iter_swigregister":
            with pytest.raises(TypeError):
                getattr(m, name)(Iter)


def test_deleted_proxy_cannot_be_used_or_deleted_again(m):
    e = m.ruvex_env_new()
    m.delete_ruvex_env(e)
    with pytest.raises(ValueError):
        m.ruvex_env_is_error(e)
    with pytest.raises(ValueError):
        m.delete_ruvex_env(e)


def test_expression_results_delete_only_the_record(m, env):
    t = m.ruvex_expr_make_true(env)
    again = m.ruvex_expr_make_true(env)
    m.delete_ruvex_expr(t)
    assert m.ruvex_expr_get_boolean_constant(env, again) == 1


@pytest.mark.parametrize("seq,text", [
    (None, "Sequence object required"),
    (5, "Sequence object required"),
    ("x", "Invalid type for argument, ruvex_expr object expected"),
    ([None], "Invalid type for argument, ruvex_expr object expected"),
    ("type", "Invalid type for argument, ruvex_expr object expected"),
])
def test_handle_sequence_errors(m, env, seq, text):
    fv = m.ruvex_function_value_new()
    value = m.ruvex_expr_make_true(env)
    if seq == "type":
        seq = [m.ruvex_boolean_type(env)]
    with pytest.raises(TypeError) as info:
        m._ruvex_function_value_add_assignment(fv, seq, 0, value)
    assert str(info.value) == text


def test_counts_larger_than_sequences_are_refused(m, env):
    fv = m.ruvex_function_value_new()
    one = m.ruvex_expr_make_integer_constant(env, 1)
    with pytest.raises(ValueError):
        m._ruvex_function_value_add_assignment(fv, [one], 2, one)
    with pytest.raises(ValueError):
        m.ruvex_expr_make_constant_reference(env, _speed(m, env), [], 1)


def _speed(m, env):
    fv = m.ruvex_function_value_new_default_value(m.ruvex_expr_make_integer_constant(env, 0))
    return m._ruvex_constant_new(env, "speed", m.ruvex_integer_type(env), [], 0, [], 0, fv)


@pytest.mark.parametrize("value,text", [
    (("a",), "not a list"),
    (["a", 1], "list must contain strings"),
])
def test_text_list_errors(m, env, value, text):
    with pytest.raises(TypeError) as info:
        m._ruvex_env_set_vector_string_option(env, "x", value, len(value))
    assert str(info.value) == text
