"""Planning from Python, and the bridges that let Python callables serve as
caller's functions of the planner."""
import sys

import pytest


def test_simulated_effect_bridge_accepts_expressions_and_keeps_the_callable(m, env):
    position = m._ruvex_fluent_new(env, "position", m.ruvex_integer_type_lub(env, 0, 4),
                                   [], 0, [], 0)
    ref = m._ruvex_expr_make_fluent_reference(env, position, [], 0)
    end = m.ruvex_expr_make_end_anchor(env)

    def effect(state, interpretation, inputs, values):
        pass

    before = sys.getrefcount(effect)
    handle = m.py_ruvex_simulated_effect_new(end, (ref,), 1, effect)
    assert m.ruvex_simulated_effect_is_error(handle) == 0
    # The effect may be called for as long as the process lives.
    assert sys.getrefcount(effect) == before + 1

    with pytest.raises(TypeError, match="Invalid type for argument, ruvex_expr object expected"):
        m.py_ruvex_simulated_effect_new(end, [ref, position], 2, effect)
    with pytest.raises(TypeError, match="argument 1 of type 'ruvex_expr'"):
        m.py_ruvex_simulated_effect_new(position, [ref], 1, effect)
    with pytest.raises(ValueError):
        m.py_ruvex_simulated_effect_new(end, [ref], 2, effect)


def test_bundled_classical_problem_reads(m, env):
    import os
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    problem = m.ruvex_parse_anml(env, os.path.join(top, "examples", "depots.anml"))
    assert m.ruvex_problem_is_error(problem) == 0
    text = m.ruvex_problem_get_anml(problem)
    assert "[end] (crate_at(c1) == south);" in text
    assert m.ruvex_problem_is_flat(problem) == 1
