#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The lint cases that judge a whole tree judge one without its history
correctly, or skip saying why, and none ends in a traceback. The trees come
from a release made with scripts/release in a repository of the tree's own
(scratch_release): `git archive` of its release commit, of its pin and of a
later commit that changes no versioned source, each unpacked outside any
repository, and a shallow clone of that later commit. In each, every check
named on the command line (a script of tests/lint taking the tree) passes,
or ends 77 with a SKIP line; a tarball whose recipe names neither the
release nor the one before it fails the layer check."""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from scratch_release import RECIPES, Scratch  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import SKIP, verdict  # noqa: E402

# Checks at once: each is a process, some of them start their own.
AT_ONCE = 4


def unpack(scratch, commit, where):
    os.makedirs(where)
    archive = subprocess.run(["git", "-C", scratch.path, "archive", commit], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", where], input=archive, check=True)
    return where


def judge(check, tree):
    done = subprocess.run([sys.executable, check, tree], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("checks", nargs="+")
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as place:
        scratch = Scratch(os.path.abspath(options.source), os.path.join(place, "repository"))
        status, output = scratch.release("--jump", "99.0.0", "A release of the test's own.")
        if status != 0:
            print(f"FAIL scripts/release 99.0.0: {output}")
            return 1
        scratch.append("tests/CMakeLists.txt", "# A change to the tests alone.")
        scratch.git("commit", "-q", "-a", "-m", "A test changed")
        trees = {
            "the release commit's tarball": unpack(scratch, "HEAD~2", os.path.join(place, "r")),
            "the pin's tarball": unpack(scratch, "HEAD~1", os.path.join(place, "p")),
            "a later commit's tarball": unpack(scratch, "HEAD", os.path.join(place, "l")),
        }
        shallow = os.path.join(place, "shallow")
        subprocess.run(["git", "clone", "-q", "--depth", "1", f"file://{scratch.path}", shallow],
                       check=True, capture_output=True)
        trees["a shallow clone"] = shallow
        runs = [(what, check, tree) for what, tree in trees.items() for check in options.checks]
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            results = pool.map(lambda each: judge(each[1], each[2]), runs)
            for (what, check, tree), (status, output) in zip(runs, results):
                name = os.path.basename(check)
                skipped = status == SKIP and "SKIP " in output
                if (status != 0 and not skipped) or "Traceback" in output:
                    problems.append(f"{name} in {what} ended {status}:\n    "
                                    + output.strip().replace("\n", "\n    "))
                print(f"{name} in {what}: {'skipped' if skipped else status}")

        # Neither the release nor the one before: judged wrong without history.
        wrong = trees["the pin's tarball"]
        os.rename(os.path.join(wrong, RECIPES, "vistrel_99.0.0.bb"),
                  os.path.join(wrong, RECIPES, "vistrel_1.2.3.bb"))
        layer = next(check for check in options.checks if check.endswith("yocto_layer.py"))
        status, output = judge(layer, wrong)
        if status != 1 or "neither" not in output:
            problems.append(f"a tarball pinned at another release: the layer check ended "
                            f"{status}: {output}")
    return verdict("without history", problems)


if __name__ == "__main__":
    sys.exit(main())
