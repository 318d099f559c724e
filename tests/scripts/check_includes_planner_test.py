#!/usr/bin/env python3
"""The planner's declared stack catches an include that points up it.

Builds small trees beside each other in a temporary root and runs the
include check on them: the foundation headers of capi may be included from
every floor, while an include of the C functions from below them, or of a
higher folder, fails; a source placed apart from its header keeps its own
floor.
"""
import tempfile

from include_tree import run_check, write


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            write(root, path, "".join(f'#include "{target}"\n' for target in includes))
        done = run_check(root, "planner")
        return done.returncode, done.stdout


def expect(files, code, lines=()):
    got_code, out = run(files)
    assert got_code == code, (files, out)
    for line in lines:
        assert line in out, (line, out)


def main():
    # Every floor may include the foundation; the environment's source builds
    # the model factory, the C functions include anything.
    expect({
        "planner/capi/environment.hpp": ["planner/capi/configuration.hpp"],
        "planner/capi/environment.cpp": ["planner/capi/environment.hpp",
                                         "planner/model/model_factory.hpp"],
        "planner/capi/capi_problems.cpp": ["planner/temporal/ftp_planner.hpp"],
        "planner/expressions/node.hpp": ["planner/capi/environment.hpp",
                                         "planner/expressions/errors.hpp"],
        "planner/temporal/ftp_planner.hpp": ["planner/classical/hadd.hpp"],
    }, 0)
    # The C functions, a higher folder, and the model from the foundation's
    # header (its source alone sits on the model floor).
    expect({
        "planner/expressions/node.hpp": ["planner/capi/capi_internal.hpp"],
        "planner/classical/hadd.hpp": ["planner/temporal/ftp_planner.hpp"],
        "planner/capi/environment.hpp": ["planner/model/model_factory.hpp"],
        # Plans sit below the transformations that map them: nothing in the
        # folder holds a chain or runs the compilers' steps.
        "planner/plans/planner.hpp": ["planner/transformations/transformation_chain.hpp"],
        "planner/plans/validator.cpp": ["planner/compilers/chain_steps.hpp"],
    }, 1, [
        "planner/expressions/node.hpp:1: includes planner/capi/capi_internal.hpp: "
        "'capi' sits above 'expressions'",
        "planner/classical/hadd.hpp:1: includes planner/temporal/ftp_planner.hpp: "
        "'temporal' sits above 'classical'",
        "planner/capi/environment.hpp:1: includes planner/model/model_factory.hpp: "
        "'model' sits above 'foundation'",
        "planner/plans/planner.hpp:1: includes planner/transformations/transformation_chain.hpp: "
        "'transformations' sits above 'plans'",
        "planner/plans/validator.cpp:1: includes planner/compilers/chain_steps.hpp: "
        "'compilers' sits above 'plans'",
        "5 include(s) point up the declared stack",
    ])
    print("the planner's stack check holds")


if __name__ == "__main__":
    main()
