#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the core's stage folders: no unit includes a unit of a later stage, and no two units
depend on each other, directly or through others. A unit is a header with its source file.
Prints what it finds; exit status 1 when anything is wrong."""
import os
import re
import sys

STAGES = ["base", "image", "mesh", "formats", "output"]


def main():
    core = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src", "core")
    stage_of = {}
    for stage in STAGES:
        for name in os.listdir(os.path.join(core, stage)):
            stage_of[name] = stage
    extra = sorted(set(os.listdir(core)) - set(STAGES) - {"CMakeLists.txt"})
    problems = ["not in a stage folder: " + e for e in extra]
    unit = lambda name: name.rsplit(".", 1)[0]
    deps = {}
    for name, stage in stage_of.items():
        with open(os.path.join(core, stage, name), encoding="utf-8") as f:
            for inc in re.findall(r'#include "([^"]+)"', f.read()):
                if inc not in stage_of:
                    problems.append(f"{stage}/{name} includes {inc}, which is no unit of the core")
                    continue
                if STAGES.index(stage_of[inc]) > STAGES.index(stage):
                    problems.append(f"{stage}/{name} includes {stage_of[inc]}/{inc}, a later stage")
                if unit(inc) != unit(name):
                    deps.setdefault(unit(name), set()).add(unit(inc))

    def reachable(start):
        seen, todo = set(), [start]
        while todo:
            for d in deps.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        return seen

    for a in sorted(deps):
        for b in sorted(deps[a]):
            if a in reachable(b):
                problems.append(f"{a} and {b} depend on each other")
    for p in problems:
        print(p)
    print(f"{len(stage_of)} files in {len(STAGES)} stages, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
