"""Flags: what the planners' answers on one problem say is wrong."""
from fractions import Fraction

from .meaning import TWICE, contradicts_itself, open_reason, plan_meaning, plan_readings
from .val import NotApplicable


FLAGS = ["no-plan", "invalid-plan", "meaning-differs", "val-differs", "no-read-back",
         "ill-typed-step", "vague-refusal", "no-second-read", "no-print-round-trip",
         "no-write-round-trip", "timeout", "crash", "not-optimal"]

# A message that says what failed but not why, or a parser that stopped
# without naming the construct.
VAGUE = ("syntax error", "Not implemented", "unresolved<", "Unable to simplify")



# Refusals the README lists as a planner's limit, whatever their class.
STATED = ("InternalError: Actions duration not specified!",
          "is not a finite domain type: heuristic value can not be computed!")


def is_vague(message):
    text = message.strip()
    if any(stated in text for stated in STATED):
        return False
    if len(text) < 12 or any(v in text for v in VAGUE):
        return True
    # An internal error names its cause only when it says what is not taken.
    return text.startswith("InternalError") and "support" not in text


def steps_of(text):
    """(start, duration) of each line "start: action(args) [duration]"."""
    steps = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        duration = rest.rsplit("[", 1)[1].rstrip("]") if "[" in rest else "0"
        steps.append((Fraction(start), Fraction(duration)))
    return steps


def sequential(text):
    """True when every step starts after all earlier ones have ended: a plan
    the classical planners, which apply each action at once, can find."""
    end = None
    for start, duration in sorted(steps_of(text)):
        if end is not None and start <= end:
            return False
        end = start + duration if end is None else max(end, start + duration)
    return True


def shifted(text, delay):
    """The plan with every start moved later by `delay`."""
    lines = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        lines.append(f"{Fraction(start) + delay}:{rest}")
    return "".join(line + "\n" for line in lines)


def renamed(text):
    """A plan text with each action named as the PDDL reader names it."""
    lines = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        lines.append(f"{start}: action_{rest.strip()}")
    return "".join(line + "\n" for line in lines)


def ftp_heuristic_of(planner, problem):
    """The heuristic of an FTP answer's key: named after the slash, or the
    one drawn for the problem."""
    parts = planner.split("/")
    return parts[1] if len(parts) > 1 else problem.ftp_heuristic


def grows(problem):
    """Whether an action raises a number that has no bound: amount, or in
    PDDL, whose functions have none, the runs of self-overlap."""
    return problem.uses("numeric-increase") or (problem.language == "pddl" and
                                                problem.uses("self-overlap"))


def count(counts, key):
    if counts is not None:
        counts[key] = counts.get(key, 0) + 1


def steps_with_actions(problem, text):
    """(action record or None, arguments, duration) of each step."""
    actions = {a["name"]: a for a in problem.actions}
    for line in text.splitlines():
        if "(" not in line:
            continue
        name = line.split(":", 1)[1].split("(", 1)[0].strip()
        name = name[len("action_"):] if name.startswith("action_") and name not in actions \
            else name
        args = [a.strip() for a in line.split("(", 1)[1].split(")", 1)[0].split(",")
                if a.strip()]
        duration = Fraction(line.rsplit("[", 1)[1].rstrip("] \n")) if "[" in line else None
        yield actions.get(name), args, duration


def uncertain_shorter(problem, text):
    """Whether an uncertain step carries another duration than its longest:
    a duration inequality, VAL's form of it, takes any within its bounds."""
    if not hasattr(problem, "actions"):
        return False
    return any(action is not None and action["duration"] is None and not action["instant"]
               and action.get("by_function") is None and duration is not None and
               duration != Fraction(action["bounds"][1])
               for action, _, duration in steps_with_actions(problem, text))


def subtype_argument(problem, text):
    """Whether a step of the plan gives a parameter an object of a proper
    subtype of its type, which this project refuses and PDDL takes."""
    if not hasattr(problem, "actions"):
        return False
    types = dict(problem.objects)
    for action, args, _ in steps_with_actions(problem, text):
        if action is None or len(args) != len(action["params"]):
            continue
        for arg, (_, ptype) in zip(args, action["params"]):
            kind = types.get(arg)
            if kind != ptype and kind in problem.subtypes_of(ptype):
                return True
    return False


def val_meaning(problem, text):
    """The problem's meaning under the reading VAL's PDDL form fixes: untimed
    parts at the start, PDDL's over all open, an uncertain step's end
    effects at its longest duration. None where it is not judged."""
    readings = plan_readings(problem, text, False)
    if readings is None:
        return None
    pddl = problem.language == "pddl"
    fitting = {v for (c, e, closed, end), v in readings.items()
               if end == "high" and (not pddl or (c, e, closed) == ("start", "start", False))}
    return fitting.pop() if len(fitting) == 1 else None


def val_flags(problem, planner, text, valid, val, counts):
    """VAL's verdict on a plan the project's validator called `valid`: the
    flags where it differs from that validator or from the problem's own
    meaning (a planner's plan or a mutant alike)."""
    if val is None:
        return []
    if uncertain_shorter(problem, text):
        count(counts, "VAL not applicable (an uncertain step shorter than its longest "
                      "duration, which a duration inequality takes)")
        return []
    if open_reason(problem, text) == TWICE:
        # The validator refuses every second effect on a fluent at one time,
        # VAL one that is mutex with another.
        count(counts, f"VAL not applicable ({TWICE})")
        return []
    if contradicts_itself(problem, text):
        count(counts, "VAL not applicable (a step giving one fluent both values at one time, "
                      "which PDDL applies delete first)")
        return []
    if subtype_argument(problem, text):
        count(counts, "VAL not applicable (an argument of a subtype, which PDDL takes for "
                      "its base type)")
        return []
    try:
        verdict, reason = val(text)
    except NotApplicable as why:
        count(counts, f"VAL not applicable ({why})")
        return []
    count(counts, "VAL runs on the writer's PDDL" if getattr(val, "written", False)
          else "VAL runs")
    flags = []
    says = lambda v: "valid" if v else "invalid"  # noqa: E731
    if verdict != valid and not (verdict and problem.uses("uncertain-duration")):
        # VAL checks an uncertain step at its longest duration alone, so it
        # may take a plan whose end effects come too late for an earlier end.
        flags.append(("val-differs", planner, f"VAL says {says(verdict)} ({reason.strip()}), "
                      f"the validator {says(valid)}: {text.strip()}"))
    meant = val_meaning(problem, text)
    if meant is not None and meant != verdict:
        flags.append(("val-differs", planner, f"VAL says {says(verdict)} ({reason.strip()}), "
                      f"the problem's meaning {says(meant)}: {text.strip()}"))
    count(counts, "VAL disagrees" if flags else "VAL agrees")
    return flags


def count_problem_meaning(problem, answers, meanings):
    """Counts the problem as judged by its own meaning where one of its plans
    was, and as not judged where it has plans and none was."""
    texts = [a["text"] for a in answers.values() if a["status"] == "plan" and "text" in a]
    if not texts:
        return
    judged = any(plan_meaning(problem, text, count=False) is not None for text in texts)
    key = "problems judged" if judged else "problems not judged"
    meanings[key] = meanings.get(key, 0) + 1


def known_plans(problem, answers, known=()):
    """The plans known to be valid, each {"text", "steps", "by"}: a planner's
    plan the validator accepts and the problem's own meaning does not refuse,
    and each plan of `known` (plans near a planner's that the meaning judged
    valid). Only such a plan is evidence that the problem has one."""
    plans = []
    for planner, a in answers.items():
        if a["status"] == "plan" and a.get("valid") and "text" in a and \
                plan_meaning(problem, a["text"], count=False) is not False:
            plans.append({"text": a["text"], "steps": a["steps"], "by": planner})
    for text in known:
        plans.append({"text": text, "by": "the problem's own meaning",
                      "steps": len([line for line in text.splitlines() if line.strip()])})
    return plans


def valid_by_meaning(problem, text, check):
    """A plan's verdict: the problem's own meaning, or the validator's where
    the meaning leaves it open."""
    meant = plan_meaning(problem, text, count=False)
    if meant is not None:
        return meant
    return check is None or check(text)


def judge(problem, answers, smt_bound, check=None, trip=None, check_written=None, limits=None,
          meanings=None, val=None, val_counts=None, known=(), undecided=None):
    """The flags of one problem: a list of (flag, planner, detail). `check`
    validates a plan text against the problem, `check_written` against its
    PDDL writing; `trip` is the round-trip job's answer. The stated limits
    met are appended to `limits`; `meanings` counts the plans the
    problem's own meaning judged and those it left open; `val` runs VAL
    on a plan text (raising NotApplicable where it cannot judge it), its
    runs and verdicts counted in `val_counts`. `known` holds plan texts the
    problem's own meaning judged valid beside the planners' plans.

    A missing plan is flagged only on evidence that a plan exists: a plan
    known to be valid (see known_plans) that the planner could have found.
    A run past its limit where no plan is known and no planner answered no
    plan is not a fault shown: it is appended to `undecided` as (planner,
    why) and not flagged. A refusal, stated or not, says nothing either
    way."""
    flags = []
    limits = [] if limits is None else limits
    undecided = [] if undecided is None else undecided
    valid_plans = known_plans(problem, answers, known)
    valid_steps = [a["steps"] for a in valid_plans]
    smt_none = answers.get("SMT", {}).get("status") == "no-plan"
    no_plan_known = "past its limit where no plan is known"
    for planner, a in answers.items():
        status = a["status"]
        if status == "timeout" and planner == "IW" and grows(problem):
            # Stated: IW's first width may search without end where a number
            # grows without bound (every new value is novel).
            limits.append("IW past its limit where a number grows")
        elif status == "timeout" and planner.startswith("RUzidoz") and grows(problem) and \
                not any(sequential(b["text"]) for b in valid_plans) and (
                    smt_none or problem.uses("self-overlap")):
            # Stated: RUzidoz's heuristic gives such a number 1,000 passes of
            # its relaxation before it calls a state a dead end, and with no
            # plan every state is one (no plan of its own either where the
            # plans found need actions to overlap). Only a plan whose steps
            # follow one another is one RUzidoz can find.
            limits.append("RUzidoz past its limit where a number grows and no planner "
                          "finds a plan")
        elif status == "timeout" and planner.startswith("RUzidoz") and grows(problem) and \
                not any(sequential(b["text"]) for b in valid_plans):
            undecided.append((planner, no_plan_known))
        elif status == "timeout" and planner.startswith("FTP") and not valid_plans and \
                smt_none:
            # Stated: FTP's search has no bound of its own where there is no
            # plan.
            limits.append("FTP past its limit where no planner finds a plan")
        elif status == "timeout" and planner.startswith("FTP") and not any(
                k.startswith("FTP") and b["status"] == "plan" for k, b in answers.items()) and (
                problem.uses("self-overlap") or
                any(k.startswith("FTP") and b["status"] == "no-plan" for k, b in answers.items())):
            # The same where FTP has no plan (another setting's search ran
            # out, or the plans need an action to overlap itself): its
            # settings' searches differ in how soon they run out.
            limits.append("FTP past its limit where it has no plan")
        elif status == "timeout" and planner.startswith("FTP") and grows(problem):
            # Stated: "hmax" and "hlandmarks" give a number that grows
            # without bound 1,000 passes at every state they find no way on
            # from (PDDL's functions have no bounds); the other heuristics
            # lead weakly or not at all, each repetition a new state.
            heuristic = planner.split("/")[1] if "/" in planner else problem.ftp_heuristic
            limits.append(f"FTP under {heuristic} past its limit where a number grows")
        elif status == "timeout" and planner.startswith("FTP") and \
                ftp_heuristic_of(planner, problem) in ("hmax", "blind", "hsize") and any(
                    k.startswith("FTP") and b["status"] == "plan" and b.get("valid")
                    for k, b in answers.items()):
            # Stated: "blind" orders states by their path alone, "hsize" by
            # the actions running (neither leads towards the goal) and "hmax"
            # leads weakly (and, with numbers, weighs a state by every value
            # they may take); where states branch widely (actions started
            # again while they run, a timed literal to wait for), a plan ten
            # steps deep takes them tens of seconds or more where the other
            # heuristics plan at once.
            heuristic = ftp_heuristic_of(planner, problem)
            limits.append(f"FTP under {heuristic} past its limit where another heuristic plans")
        elif status == "timeout" and planner.startswith("FTP") and not valid_plans:
            # FTP's search has no bound where there is no plan, and nothing
            # here says whether there is one (the SMT planner refused the
            # problem or ran out too).
            undecided.append((planner, no_plan_known))
        elif status in ("timeout", "crash"):
            flags.append((status, planner, a.get("message", "")))
        elif status == "no-plan" and planner.startswith("FTP") and \
                problem.uses("self-overlap") and valid_steps:
            # Stated: FTP never opens a ground action again while it runs.
            limits.append("FTP's no plan where an action must overlap itself")
        elif status in ("refused", "reader"):
            if is_vague(a["message"]):
                flags.append(("vague-refusal", planner, a["message"]))
        elif status == "no-plan" and valid_steps:
            # The stated limits: the classical planners apply each action at
            # once, so only a plan whose steps follow one another is theirs
            # to find; the SMT planner's horizon counts time points (a start
            # and an end per step and the plan's two ends) and it starts no
            # action at time 0, so only a plan that stays valid a little
            # later is its to find.
            if planner.split("/")[0] in ("RUzidoz", "IW"):
                fits = [a for a in valid_plans if sequential(a["text"])]
            elif planner == "SMT":
                # An uncertain duration is compiled to a step whose effects
                # come at a point of their own, before its end: three points.
                per_step = 3 if problem.uses("uncertain-duration") else 2
                fits = [a for a in valid_plans if per_step * a["steps"] + 2 < smt_bound and
                        valid_by_meaning(problem, shifted(a["text"], Fraction(1, 100)), check)]
            else:
                fits = valid_plans
            if fits:
                flags.append(("no-plan", planner,
                              f"another plan is valid ({fits[0]['by']}): "
                              f"{fits[0]['text'].strip()}"))
        elif status == "plan":
            meant = plan_meaning(problem, a.get("text", "")) if "text" in a else None
            if meanings is not None:
                key = {None: "not judged", True: "valid", False: "invalid"}[meant]
                meanings[key] = meanings.get(key, 0) + 1
            if meant is not None and meant != bool(a.get("valid")):
                flags.append(("meaning-differs", planner,
                              f"the validator says {'valid' if a.get('valid') else 'invalid'}, "
                              f"the problem's meaning {'valid' if meant else 'invalid'}: "
                              f"{a['text'].strip()}"))
            if "text" in a:
                flags += val_flags(problem, planner, a["text"], bool(a.get("valid")), val,
                                   val_counts)
            if not a.get("valid"):
                flags.append(("invalid-plan", planner, a.get("text", a.get("error", ""))))
            if not a.get("read_back"):
                flags.append(("no-read-back", planner, a.get("text", a.get("error", ""))))
            if a.get("ill_typed"):
                flags.append(("ill-typed-step", planner, "; ".join(a["ill_typed"])))
    if meanings is not None:
        count_problem_meaning(problem, answers, meanings)
    if trip is not None:
        if trip["status"] in ("timeout", "crash"):
            flags.append((trip["status"], "round-trip", trip.get("message", "")))
        for fault in trip.get("faults", []):
            kind = fault.split(":", 1)[0].split(" ")[0]
            flag = {"second-read": "no-second-read", "print": "no-print-round-trip"}.get(
                kind, "no-write-round-trip")
            flags.append((flag, "round-trip", fault))
        # A valid plan stays valid for the written problem, whose actions the
        # reader names action_<name>.
        if trip.get("written") and check_written is not None:
            for planner, a in answers.items():
                if a["status"] != "plan" or not a.get("valid"):
                    continue
                answer = check_written(renamed(a["text"]))
                # A step of an action the writing renamed or split (a member
                # action flattened, intermediate points compiled) names what
                # the written problem does not have: it is not compared.
                message = answer.get("message", "")
                if not answer.get("valid") and "which the problem does not have" not in \
                        message and " not found at line " not in message:
                    flags.append(("no-write-round-trip", planner,
                                  "the plan is refused for the written problem: "
                                  f"{a['text'].strip()} {answer.get('message', '')}"))
    # A reader refusal is one fault, whichever planner met it.
    seen = set()
    unique = []
    for flag in flags:
        reader = flag[1] in answers and answers[flag[1]]["status"] == "reader"
        key = (flag[0], flag[2]) if reader else flag
        if key not in seen:
            seen.add(key)
            unique.append(flag)
    return unique
