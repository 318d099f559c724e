"""The cross-planner harness's runner and its kept problems (bench/cross):
a run whose options could not be set is a fault of the harness, never a
planner's answer, and a kept problem carries what the optimal mode is ranked
by, so that a replay checks it as the first run did."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))

from cross import optimal  # noqa: E402
from cross.generator import Problem  # noqa: E402
from cross.runner import HarnessError, Saved, run_in_child  # noqa: E402


class Module:
    """Stands for _pyruvex: every setter succeeds but the one for `failing`,
    which answers -1 or raises as `how` says; every planner answers no
    plan."""

    def __init__(self, failing, how):
        self.failing, self.how = failing, how

    def _set(self, env, name, *value):
        if name != self.failing:
            return 0
        if self.how == "raises":
            raise RuntimeError("InvalidParameterError: Undefined option " + name)
        return -1

    ruvex_env_set_boolean_option = ruvex_env_set_string_option = _set
    _ruvex_env_set_vector_string_option = _set

    def ruvex_env_new(self):
        return "env"

    def delete_ruvex_env(self, env):
        pass

    def ruvex_parse_anml(self, env, path):
        return "problem"

    def _plan(self, *args):
        return "error plan"

    ruvex_do_smt_planning = _ruvex_do_ruzidoz_planning = _ruvex_do_ftp_planning = _plan

    def ruvex_ttplan_is_error(self, plan):
        return 1

    ruvex_potplan_is_error = ruvex_ttplan_is_error


SETTINGS = [
    # (job, option that fails)
    ("SMT/optimal", "smt-optimal"),
    ("SMT", "rational-precision"),
    ("RUzidoz/hff", "ruzidoz-heuristic"),
    ("FTP/hadd", "ftp-heuristic"),
    ("FTP/hadd/ftp-deordering", "ftp-deordering"),
]


@pytest.mark.parametrize("how", ["answers -1", "raises"])
@pytest.mark.parametrize("job,option", SETTINGS, ids=[s[0] for s in SETTINGS])
def test_an_option_not_set_stops_the_harness(tmp_path, job, option, how):
    files = {"problem.anml": str(tmp_path / "problem.anml")}
    with pytest.raises(HarnessError, match=option):
        run_in_child(Module(option, how), files, job, 10, 20, str(tmp_path))
    # With every option set, the same job is a planner's answer.
    answer = run_in_child(Module(None, how), files, job, 10, 20, str(tmp_path))
    assert answer["status"] == "no-plan"


def ranked_problem(kind, payers=None, costs=None):
    """A problem as the generator records it, with act0 and act1 and a
    ranked metric."""
    made = Problem.__new__(Problem)
    made.used = {"metric"}
    made.actions = [dict(Problem.plain_action(f"act{i}", 1)) for i in range(2)]
    made.metric = {"kind": kind}
    if kind == "minimize-action-cost":
        made.metric["default"] = 2
        for action, cost in zip(made.actions, costs):
            if cost is not None:
                action["cost"] = cost
    else:
        for action, paid in zip(made.actions, payers):
            if paid is not None:
                action["paid"] = paid
    return made


KEPT = [
    # (kind, payers, costs, the optimal mode's plan, the plan near it that ranks better)
    ("maximize", (3, None), None, "3: act0() [1]\n", "3: act0() [1]\n9/2: act0() [1]\n"),
    ("minimize", (None, 2), None, "3: act0() [1]\n5: act1() [1]\n", "3: act0() [1]\n"),
    ("minimize-action-cost", None, (None, 1), "3: act0() [1]\n5: act1() [1]\n",
     "5: act1() [1]\n"),
]


@pytest.mark.parametrize("kind,payers,costs,plan,better", KEPT, ids=[k[0] for k in KEPT])
def test_a_replay_ranks_the_optimal_mode_as_the_first_run(tmp_path, kind, payers, costs, plan,
                                                          better):
    first = ranked_problem(kind, payers, costs)
    answer = {"status": "plan", "valid": True, "text": plan}

    def check(text):
        return text == better

    flagged = optimal.optimality_flags(first, answer, 12, check)
    assert [f[0] for f in flagged] == ["not-optimal"]
    # The notes as --keep writes them, read back for --replay.
    with open(tmp_path / "flags.txt", "w") as f:
        f.write("constructs metric\n")
        f.write(optimal.record_line(first))
    (tmp_path / "problem.anml").write_text("")
    kept = Saved(str(tmp_path), ["metric"])
    assert optimal.optimality_flags(kept, answer, 12, check) == flagged
