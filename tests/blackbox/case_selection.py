#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""VISTREL_CASE as HACKING gives it: the command ctest holds for a group,
run with a case's name, runs that case alone, a sweep row and a block of
checks included; a name no case has fails. Every group's names, as
--list gives them, are each one case's."""

import argparse
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import SKIP, verdict  # noqa: E402

# test, name (None: the first sweep row), checks it makes, None when the
# name must fail, or SKIP for a case valgrind cannot run.
ROWS = [
    ("blackbox.display", "init fails on get", 1),
    ("blackbox.display", None, 1),
    ("blackbox.display", "a helper started in init, --get", 2),
    ("blackbox.display", "result beyond the file-size limit", 2),
    ("blackbox.display", "no such case", None),
    ("blackbox.display", "init fails", None),
    ("blackbox.standin", "default state", 4),
    ("blackbox.standin", "stand-in called directly", 1),
    ("blackbox.linkage", "names no library file", 1),
    ("memcheck.command_line", "get ['--get']", 1),
    ("memcheck.display", "result beyond the file-size limit", SKIP),
    ("memcheck.display", "stdout closed", SKIP),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--ctest", required=True)
    options = parser.parse_args()
    shown = subprocess.run([options.ctest, "--test-dir", options.build, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True).stdout
    tests = {test["name"]: test for test in json.loads(shown)["tests"]}
    problems = []

    def run(name, case=None, *extra):
        test = tests[name]
        environment = dict(os.environ)
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment.update(item.split("=", 1) for item in prop["value"])
        environment.pop("VISTREL_CASE", None)
        if case is not None:
            environment["VISTREL_CASE"] = case
        return subprocess.run(test["command"] + list(extra), capture_output=True, text=True,
                              env=environment, cwd=options.build)

    names = {}
    for name in sorted(tests):
        if re.fullmatch(r"blackbox\.(?!case_selection$)\w+", name):
            listed = run(name, None, "--list")
            names[name] = listed.stdout.splitlines()
            if listed.returncode != 0 or not names[name]:
                problems.append(f"{name} --list: {listed.returncode}, {listed.stdout!r}")
    for test, case, checks in ROWS:
        if test not in tests:
            problems.append(f"no test {test} in {options.build}")
            continue
        if case is None:
            case = next((listed for listed in names.get(test, [])
                         if listed.startswith("sweep: ")), None)
            if case is None:
                problems.append(f"{test} --list names no sweep row")
                continue
        done = run(test, case)
        group = test.split(".", 1)[1]
        if checks == SKIP:
            held = (done.returncode == SKIP and done.stdout ==
                    f"SKIP {case}: not run under valgrind, whose own files take the standard "
                    f"numbers and cannot grow\n{group}: 0 of 0 checks passed\n")
        elif checks is None:
            held = (done.returncode == 1 and done.stdout ==
                    f"FAIL no case named {case!r} in {group}"
                    f"{' under memcheck' if test.startswith('memcheck.') else ''}\n")
        else:
            held = (done.returncode == 0
                    and done.stdout == f"{group}: {checks} of {checks} checks passed\n")
        if not held:
            problems.append(f"VISTREL_CASE={case!r} {test}: status {done.returncode}, "
                            f"printed {done.stdout!r}{done.stderr!r}")
    return verdict("case_selection", problems)


if __name__ == "__main__":
    sys.exit(main())
