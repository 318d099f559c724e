"""The reinforcement-learning simulator from Python: a greedy agent on a small
temporal problem of ours, training text from a shared instance, argument
conversion and errors."""
import os

import pytest

import pyruvex
from shared_data import shared_folder


# The oven heats up at the start of `heat` and must stay hot from one unit
# after its start to its end; `bake` needs a hot oven and finishes the job.
OVEN = """
type tray;
instance tray t1, t2;
fluent boolean hot;
fluent boolean done;
fluent integer [0, 4] level;
fluent tray holder;
action heat() {
  duration := 3;
  [start] hot := true;
  [start + 1, end] hot;
  [end] level := 3;
};
action bake() {
  duration := 2;
  [start] hot;
  [end] done := true;
};
[start] { hot := false; done := false; level := 0; holder := t2; };
[end] done == true;
[end] level == 3;
"""


@pytest.fixture
def oven(read_anml):
    return read_anml(OVEN, "oven.anml")


def test_greedy_agent_reaches_the_goal_with_vectors_of_the_state_size(m, env, oven):
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", ["hadd"], 1)
    # Defaults: every section but the heuristic and the makespan, no cache.
    sim = m.ruvex_new_simulator(env, oven, 200)
    size = m.ruvex_get_state_size(sim)
    assert size > 0
    assert m.ruvex_get_action_number(sim) == m.ruvex_get_is_applicable_number(sim) + 1
    state = m.ruvex_get_initial_state(sim)
    assert len(m.ruvex_get_state_values(sim, state, size)) == size
    indices = m.ruvex_get_action_number(sim)
    while m.ruvex_simulation_done(sim, state) == 0:
        best, best_value = None, None
        lists = indices + 4  # more than the lists a state of this problem has
        for i in range(lists):
            try:
                nxt = m.ruvex_do_step(sim, state, i, 1)
            except pyruvex.RuvexError as e:
                assert "is out of range" in str(e)
                break
            if m.ruvex_state_is_error(nxt):
                continue
            value = m.ruvex_get_heuristic_value(sim, nxt)
            assert isinstance(value, float)
            if best is None or value < best_value:
                best, best_value = nxt, value
        assert best is not None
        reward = m.ruvex_simulation_reward(sim, state, best)
        assert reward in (1.0, 0.0) or 0.0 < reward <= 0.00001
        state = best
        assert len(m.ruvex_get_state_values(sim, state, size)) == size
    assert m.ruvex_state_goal_eval(state) == 1
    m.delete_ruvex_simulator(sim)


def test_switches_sizes_and_refusals(m, env, oven):
    # Only the heuristic and the makespan: two values, the makespan first.
    sim = m.ruvex_new_simulator(env, oven, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 4)
    assert m.ruvex_get_state_size(sim) == 2
    state = m.ruvex_get_initial_state(sim)
    assert m.ruvex_get_state_values(sim, state, 0) == []
    assert m.ruvex_get_state_values(sim, state, 2) == [0.0, 0.0]
    with pytest.raises(pyruvex.RuvexError, match="The count 3 exceeds the state size 2"):
        m.ruvex_get_state_values(sim, state, 3)
    with pytest.raises(pyruvex.RuvexError, match="Found an unknown fluent: nope"):
        m.ruvex_simulator_get_goal_index(sim, "nope")
    with pytest.raises(OverflowError, match="in method 'ruvex_do_step', argument 3 of type 'unsigned int'"):
        m.ruvex_do_step(sim, state, -1, 0)
    with pytest.raises(TypeError, match="argument 3 of type 'size_t'"):
        m.ruvex_get_state_values(sim, state, "2")
    assert m.ruvex_simulator_reset(sim) == 0
    # Goal indices sit within the goals section.
    goals = m.ruvex_new_simulator(env, oven, 10)
    assert 0 <= m.ruvex_simulator_get_goal_index(goals, "level") < m.ruvex_get_goal_number(goals)


def test_a_bad_model_raises_and_the_simulator_stays_usable(m, env, oven, tmp_path):
    sim = m.ruvex_new_simulator(env, oven, 10)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", ["rlvalue"], 1)
    bad = tmp_path / "model.json"
    bad.write_text("{not json")
    m.ruvex_env_set_string_option(env, "rlftp-model", str(bad))
    with pytest.raises(pyruvex.RuvexError, match="ModelFileError: .*model.json: malformed JSON"):
        m.ruvex_get_initial_state(sim)
    m.ruvex_env_set_string_option(env, "rlftp-model", "")
    assert m.ruvex_state_is_error(m.ruvex_get_initial_state(sim)) == 0


@pytest.mark.shared_data
def test_training_text_from_a_shared_instance(m, env):
    folder = shared_folder("pddl", "crew-planning-temporal")
    problem = m.ruvex_parse_pddl(env, os.path.join(folder, "domain.pddl"),
                                 os.path.join(folder, "instance-1.pddl"))
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", ["hadd"], 1)
    sim = m.ruvex_new_simulator(env, problem, 1200, 1, 1, 1, 1, 0)
    size = m.ruvex_get_state_size(sim)
    text = m.ruvex_simulator_get_memory_from_a_ftp_run(sim, 0, 1)
    goal, other = text.split("|")
    lines = [line for line in goal.split("\n") if line]
    assert lines
    for line in lines:
        parts = line.split(";")
        state = parts[0]
        assert state.startswith("[") and state.endswith("]")
        assert len(state[1:-1].split(",")) == size
        for transition in parts[1:]:
            if not transition:
                continue
            value, vector = transition.split(":")
            assert float(value) in (0.0, 1.0)
            assert len(vector[1:-1].split(",")) == size
    assert m.ruvex_simulator_get_memory_from_a_ftp_run(sim, 0, 0) == "|"


def test_sizes_that_are_no_counts_are_refused(m, env, oven):
    # -1 is the one negative size with a meaning: no limit.
    assert m.ruvex_simulator_is_error(m.ruvex_new_simulator(env, oven, -1)) == 0
    with pytest.raises(pyruvex.RuvexError) as raised:
        m.ruvex_new_simulator(env, oven, -5)
    assert str(raised.value) == ("InvalidParameterError: Invalid maximal plan size -5, expected "
                                 "a count from 0, or -1 for no limit")
    sim = m.ruvex_new_simulator(env, oven, 10)
    with pytest.raises(pyruvex.RuvexError) as raised:
        m.ruvex_simulator_get_memory_from_a_ftp_run(sim, 2**64 - 1, 2**64 - 1)
    assert str(raised.value) == (
        "InvalidParameterError: Invalid expansion limit 18446744073709551615, expected a count "
        "up to 9223372036854775807 (0 for no limit)")
