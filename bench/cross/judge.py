"""Flags: what the planners' answers on one problem say is wrong."""
from fractions import Fraction

from .meaning import plan_meaning


FLAGS = ["no-plan", "invalid-plan", "meaning-differs", "no-read-back", "ill-typed-step",
         "vague-refusal", "no-second-read", "no-print-round-trip", "no-write-round-trip", "timeout", "crash", "not-optimal"]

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


def judge(problem, answers, smt_bound, check=None, trip=None, check_written=None, limits=None,
          meanings=None):
    """The flags of one problem: a list of (flag, planner, detail). `check`
    validates a plan text against the problem, `check_written` against its
    PDDL writing; `trip` is the round-trip job's answer. The stated limits
    met are appended to `limits`; `meanings` counts the plans the
    problem's own meaning judged and those it left open."""
    flags = []
    limits = [] if limits is None else limits
    valid_plans = [a for a in answers.values() if a["status"] == "plan" and a.get("valid")]
    valid_steps = [a["steps"] for a in valid_plans]
    for planner, a in answers.items():
        status = a["status"]
        if status == "timeout" and planner == "IW" and grows(problem):
            # Stated: IW's first width may search without end where a number
            # grows without bound (every new value is novel).
            limits.append("IW past its limit where a number grows")
        elif status == "timeout" and planner.startswith("RUzidoz") and grows(problem) and (
                (not valid_plans and answers["SMT"]["status"] == "no-plan") or
                (problem.uses("self-overlap") and
                 not any(sequential(a["text"]) for a in valid_plans))):
            # Stated: RUzidoz's heuristic gives such a number 1,000 passes of
            # its relaxation before it calls a state a dead end, and with no
            # plan every state is one (no plan of its own either where the
            # plans found need actions to overlap).
            limits.append("RUzidoz past its limit where a number grows and no planner "
                          "finds a plan")
        elif status == "timeout" and planner.startswith("FTP") and not valid_plans and \
                answers["SMT"]["status"] == "no-plan":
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
                ftp_heuristic_of(planner, problem) in ("hmax", "blind") and any(
                    k.startswith("FTP") and b["status"] == "plan" and b.get("valid")
                    for k, b in answers.items()):
            # Stated: "blind" orders states by their path alone and "hmax"
            # leads weakly (and, with numbers, weighs a state by every value
            # they may take); where states branch widely (actions started
            # again while they run, a timed literal to wait for), a plan ten
            # steps deep takes them tens of seconds or more where the other
            # heuristics plan at once.
            heuristic = ftp_heuristic_of(planner, problem)
            limits.append(f"FTP under {heuristic} past its limit where another heuristic plans")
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
                        (check is None or check(shifted(a["text"], Fraction(1, 100))))]
            else:
                fits = valid_plans
            if fits:
                flags.append(("no-plan", planner,
                              f"another plan is valid: {fits[0]['text'].strip()}"))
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
            if not a.get("valid"):
                flags.append(("invalid-plan", planner, a.get("text", a.get("error", ""))))
            if not a.get("read_back"):
                flags.append(("no-read-back", planner, a.get("text", a.get("error", ""))))
            if a.get("ill_typed"):
                flags.append(("ill-typed-step", planner, "; ".join(a["ill_typed"])))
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
