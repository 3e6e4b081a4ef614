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
        print(f"FAIL cmake --build {options.build}:\n{done.stdout}{done.stderr}")
        return 1
    again = sorted(os.path.relpath(path, options.build) for path, time in before.items()
                   if time is None or written(path) != time)
    if again:
        print(f"FAIL building {options.build} again wrote {again}: it was not up to date as "
              f"its tests began, and they would run binaries that a cpack or a build rewrites "
              f"under them:\n{done.stdout}")
    print(f"up to date: {'failed' if again else 'passed'}")
    return 1 if again else 0


if __name__ == "__main__":
    sys.exit(main())
