"""Plans near a planner's plan (a step left out, moved, lengthened or given
another object), each judged by the validator and by the problem's own
meaning: the two verdicts must agree on plans no planner would return."""

from fractions import Fraction

from .meaning import STEP


def step_lines(text):
    return [line for line in text.splitlines() if line.strip()]


def mutants(text, rng, objects, count=3):
    """Up to `count` plan texts, each one change away from `text`."""
    lines = step_lines(text)
    out = []
    for _ in range(count):
        if not lines:
            break
        i = rng.randrange(len(lines))
        match = STEP.match(lines[i])
        if match is None:
            continue
        start, name, args, duration = match.groups()
        start = Fraction(start.strip())
        duration = Fraction(duration.strip()) if duration is not None else None
        args = [a.strip() for a in args.split(",") if a.strip()]
        kind = rng.choice(["drop", "move", "length", "object"])
        changed = list(lines)
        if kind == "drop":
            del changed[i]
        else:
            if kind == "move":
                start = max(Fraction(0), start + rng.choice([Fraction(-1), Fraction(1, 2),
                                                             Fraction(1), Fraction(2)]))
            elif kind == "length":
                duration = (duration or Fraction(0)) + rng.choice([Fraction(1), Fraction(1, 3),
                                                                   Fraction(-1, 2)])
                duration = max(Fraction(0), duration)
            elif args:
                args[rng.randrange(len(args))] = rng.choice(objects)
            else:
                continue
            text_of = f"{start}: {name}({', '.join(args)})"
            if duration is not None:
                text_of += f" [{duration}]"
            changed[i] = text_of
        out.append("".join(line + "\n" for line in changed))
    return out
