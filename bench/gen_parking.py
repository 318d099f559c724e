#!/usr/bin/env python3
"""Parking problems for the shared parking domain (cars re-parked at kerbs).

Usage: gen_parking.py CARS [SEED] > problem.pddl

A problem with n cars has n // 2 + 2 curbs. The initial and the goal layout
each park the cars on all curbs but one, as many curbs as needed holding a
second car behind the first; the two layouts are drawn independently from the
seed. The empty curb and a single car (which has room behind it) make every
such problem solvable; with one empty curb alone, reversing a pair of cars
would be impossible.
"""
import random
import sys


def _layout(cars, curbs, rng):
    """Curb -> cars on it (first at the curb, second behind it); one curb stays
    empty."""
    order = list(cars)
    rng.shuffle(order)
    used = list(curbs)
    rng.shuffle(used)
    used = used[:len(curbs) - 1]
    doubles = len(cars) - len(used)
    layout, k = {curb: [] for curb in curbs}, 0
    for i, curb in enumerate(used):
        take = 2 if i < doubles else 1
        layout[curb] = order[k:k + take]
        k += take
    return layout


def parking_problem(n, seed=0):
    """The PDDL problem text with n cars (n >= 1)."""
    rng = random.Random(seed * 1000 + n)
    cars = [f"car_{i:02d}" for i in range(n)]
    curbs = [f"curb_{i}" for i in range(n // 2 + 2)]
    start, goal = _layout(cars, curbs, rng), _layout(cars, curbs, rng)
    init, target = [], []
    for curb in curbs:
        parked = start[curb]
        if not parked:
            init.append(f"(curb-clear {curb})")
            continue
        init += [f"(at-curb {parked[0]})", f"(at-curb-num {parked[0]} {curb})"]
        if len(parked) == 2:
            init.append(f"(behind-car {parked[1]} {parked[0]})")
        init.append(f"(car-clear {parked[-1]})")
    for curb in curbs:
        parked = goal[curb]
        if parked:
            target.append(f"(at-curb-num {parked[0]} {curb})")
        if len(parked) == 2:
            target.append(f"(behind-car {parked[1]} {parked[0]})")
    return (f"(define (problem parking-{n})\n  (:domain parking)\n"
            f"  (:objects {' '.join(cars)} - car {' '.join(curbs)} - curb)\n"
            f"  (:init\n    " + "\n    ".join(init) + ")\n"
            f"  (:goal (and\n    " + "\n    ".join(target) + "))\n"
            f"  (:metric minimize (total-time)))\n")


if __name__ == "__main__":
    sys.stdout.write(parking_problem(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 0))
