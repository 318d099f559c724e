"""Ctrl-C from Python stops the planner's long work.

A child process starts a long call on a problem that has no plan but a vast
state space; the parent sends it SIGINT. The call must end with
KeyboardInterrupt at once (the target is well under a second; the bound here
is generous for a shared machine), and the same environment must then plan a
small problem whose plan validates. IW is also stopped on a problem whose plan
(swap, then clear) its first width never reaches, while a number that grows
without bound keeps giving that width new states, and FTP under "hlandmarks"
on a problem with windows and an uncertain duration that has no plan.
"""
import os
import queue
import signal
import subprocess
import sys
import threading
import time

import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OVEN = os.path.join(TOP, "examples", "oven.anml")

# z needs every x false, and once z holds no x can be made true again, while
# the goal asks for z and every x: no plan, 2**N states to go through, and a
# relaxation that finds the goal reachable, so no heuristic cuts the search.
# Every action holds one lock while it runs, so none overlaps another (which
# would let z and the x come true at one instant) and the SMT planner goes on
# to ever longer horizons.
N = 22
LOCK = "[start] free; [start] free := false; [end] free := true;"


def endless_problem():
    xs = [f"x{i}" for i in range(N)]
    lines = ["fluent boolean z;", "fluent boolean free;"] + [f"fluent boolean {x};" for x in xs]
    for x in xs:
        lines.append(f"action set_{x}() {{ duration := 1; {LOCK} [start] not z; "
                     f"[end] {x} := true; }};")
        lines.append(f"action clear_{x}() {{ duration := 1; {LOCK} [end] {x} := false; }};")
    lines.append(f"action make_z() {{ duration := 1; {LOCK} [start] {{ "
                 + " ".join(f"not {x};" for x in xs) + " }; [end] z := true; };")
    lines.append("[start] { free := true; z := false; "
                 + " ".join(f"{x} := false;" for x in xs) + " };")
    lines.append("[end] { z; " + " ".join(f"{x};" for x in xs) + " };")
    return "\n".join(lines) + "\n"


# swap sets q and clears p, clear clears q: the goal "neither" comes back to
# values each seen alone before, so IW's first width prunes it, and each swap
# adds one to f0, a value never seen: that width never runs out.
GROWING = """type obj;
instance obj o1, o2, o3, o4, o5;
fluent boolean p;
fluent boolean q;
fluent boolean r(obj x);
fluent float f0;
action swap(obj x) { duration := 1; [start] r(x); [end] p := false; [end] q := true;
                     [end] f0 := f0 + 1.0; };
action clear() { duration := 1; [start] q; [end] q := false; };
[start] { p := true; q := false; r(o1) := true; r(o2) := true; r(o3) := true;
          r(o4) := true; r(o5) := true; f0 := 0.0; };
[end] { not p; not q; };
"""

# Windows (a timed literal, a condition at a time, contains conditions) and an
# uncertain duration, and no plan: the relaxation heuristics see the goal out
# of reach at once, but the landmark count never calls a state a dead end, so
# "hlandmarks" goes through every state, which takes tens of seconds.
WINDOWS = """type obj;
type sub < obj;
type leaf < sub;
type box;
instance obj obj0, obj1;
instance sub sub0;
instance leaf leaf0, leaf1;
instance box box0, box1;
fluent boolean f0;
fluent boolean f1;
fluent boolean g(obj p);
fluent boolean h(sub p);
fluent boolean ready(box p);
constant float dur_act0(obj p);
dur_act0(obj0) := 4/3;
dur_act0(obj1) := 4/3;
action act0(obj x) { duration := dur_act0(x); [start] f0 := true; (all) contains h(sub0);
                     [end - 1/6] not h(sub0); };
action act1() { duration :in [1, 3]; [start] not g(obj1); [end] h(sub0) := true;
                [start] g(obj1) := true; [start] forall (box y) { not ready(y); };
                (start, end] g(obj1); [end - 1/2] g(obj0) := true; };
action act2(leaf x) { duration := 2/3; [end] not h(sub0); [start] h(sub0) := true;
                      [end] f1 := true; [start, end] contains not f1; [start + 1, end] f0; };
[2] f0;
[start] { f0 := false; f1 := false; g(obj0) := false; g(obj1) := false; h(sub0) := false;
          ready(box0) := true; ready(box1) := false; };
[3] f1 := true;
[end] { g(obj1); f1; };
"""


def ftp_under(heuristic):
    def call(m, env, p):
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
        return m._ruvex_do_ftp_planning(p)
    return call


# The long calls, each given the module, the environment and the problem.
CALLS = {
    "ruzidoz": lambda m, env, p: m._ruvex_do_ruzidoz_planning(p),
    "ruzidoz_custom_heuristic": lambda m, env, p:
        m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(p, lambda s, i: 1.0),
    "iw": lambda m, env, p: m.ruvex_do_iw_planning(p),
    "iw_growing_number": lambda m, env, p: m.ruvex_do_iw_planning(p),
    "ftp": lambda m, env, p: m._ruvex_do_ftp_planning(p),
    "ftp_landmarks_windows": ftp_under("hlandmarks"),
    "ftp_custom_heuristic": lambda m, env, p:
        m.py_ruvex_do_ftp_planning_with_custom_heuristic(p, lambda s, i: 1.0),
    "smt": lambda m, env, p: m.ruvex_do_smt_planning(p, 100000),
    "simulator_ftp_run": lambda m, env, p: m.ruvex_simulator_get_memory_from_a_ftp_run(
        m.ruvex_new_simulator(env, p, 1000), 10**12, 10**12),
}


def child(call, problem_file):
    import _pyruvex as m
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, problem_file)
    print("started", flush=True)
    try:
        CALLS[call](m, env, problem)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    # The environment goes on: a small problem plans and its plan validates.
    oven = m.ruvex_parse_anml(env, OVEN)
    plan = m._ruvex_do_ftp_planning(oven)
    print("usable" if m.ruvex_ttplan_validate(oven, plan) == 1 else "unusable", flush=True)


class Lines:
    """The lines of a stream as they come, read on a thread of their own. The
    lines about handles Python let go without their delete function (those
    of the interrupted call) are passed over."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            if not line.startswith("swig/python detected a memory leak"):
                self.queue.put(line.strip())
        self.queue.put("")

    def next(self, seconds):
        """The next line, or None when it does not come within the time."""
        try:
            return self.queue.get(timeout=seconds)
        except queue.Empty:
            return None


@pytest.mark.parametrize("call", sorted(CALLS))
def test_ctrl_c_stops_the_call_and_the_environment_goes_on(call, tmp_path):
    problem_file = tmp_path / "endless.anml"
    problem_file.write_text({"iw_growing_number": GROWING,
                             "ftp_landmarks_windows": WINDOWS}.get(call) or endless_problem())
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), call, str(problem_file)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    lines = Lines(proc.stdout)
    try:
        assert lines.next(60) == "started"
        # Well into the work.
        time.sleep(1.0)
        assert proc.poll() is None, proc.stderr.read()
        proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        line = lines.next(5)
        assert line == "interrupted", f"{call}: got {line!r} after {time.monotonic() - sent:.1f} s"
        assert lines.next(60) == "usable"
        assert proc.wait(timeout=60) == 0, proc.stderr.read()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        lines.thread.join()
        proc.stdout.close()
        proc.stderr.close()


@pytest.mark.parametrize("planner", ["ruzidoz", "ftp", "smt"])
def test_the_growing_number_is_planned_by_the_other_planners(planner, tmp_path):
    import _pyruvex as m
    env = m.ruvex_env_new()
    path = tmp_path / "growing.anml"
    path.write_text(GROWING)
    problem = m.ruvex_parse_anml(env, str(path))
    plan = CALLS[planner](m, env, problem)
    if planner == "ruzidoz":
        pot, plan = plan, m.ruvex_ttplan_from_potplan(plan)
        m.delete_ruvex_potplan(pot)
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)
    m.delete_ruvex_env(env)


if __name__ == "__main__":
    child(sys.argv[1], sys.argv[2])
