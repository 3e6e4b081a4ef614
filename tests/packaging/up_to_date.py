#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A built tree stays built: a second build of it writes none of its
programs and libraries again. Run before every other test of the tree (the
fixture they all require), it builds the tree once more and fails naming
what was written. A tree that never comes up to date (clang reaching its
headers through a linked /lib in a merged-/usr root) is rebuilt by each
cpack and cmake --build, under the tests running its binaries, which then
fail with "Exec format error" or "file too short"."""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402


def written(path):
    return os.stat(path).st_mtime_ns if os.path.exists(path) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("files", nargs="+", help="every program and library the tree builds")
    options = parser.parse_args()
    before = {path: written(path) for path in options.files}
    done = subprocess.run([options.cmake, "--build", options.build], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return verdict("up to date",
                       [f"cmake --build {options.build}:\n{done.stdout}{done.stderr}"])
    again = sorted(os.path.relpath(path, options.build) for path, time in before.items()
                   if time is None or written(path) != time)
    problems = []
    if again:
        problems.append(f"building {options.build} again wrote {again}: it was not up to date "
                        f"as its tests began, and they would run binaries that a cpack or a "
                        f"build rewrites under them:\n{done.stdout}")
    return verdict("up to date", problems)


if __name__ == "__main__":
    sys.exit(main())
