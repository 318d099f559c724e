"""The cross-planner harness: problem generator, runner, judge and feature
table, driven by bench/cross_planners.py."""
