#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The default build type is only a default: one build tree configured again
and again, as an integrator tries one setting after another, compiles the
tool with the -O of the latest configure. MinSizeRel (-Os) applies only
while neither a build type nor an -O is given; a later -O2 wins over it, and
a build type once set stays."""

import argparse
import json
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True
from build_steps import run, verdict  # noqa: E402

# The settings of each configure, in order on one tree, and the last -O the
# tool's main.cpp must then be compiled with.
CONFIGURES = [
    ([], "-Os"),
    (["-DCMAKE_CXX_FLAGS=-O2"], "-O2"),
    (["-DCMAKE_CXX_FLAGS="], "-Os"),
    (["-DCMAKE_BUILD_TYPE=Release"], "-O3"),
    ([], "-O3"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as build:
        for settings, wanted in CONFIGURES:
            run([options.cmake, "-S", options.source, "-B", build, "-DBUILD_TESTING=OFF",
                 "-DVISTREL_BUILD_STANDIN=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *settings])
            with open(os.path.join(build, "compile_commands.json")) as commands:
                entry = next(entry for entry in json.load(commands)
                             if entry["file"].endswith(os.path.join("src", "main.cpp")))
            levels = re.findall(r"(?:^|\s)(-O\w*)", entry["command"])
            if not levels or levels[-1] != wanted:
                problems.append(f"after configures up to {settings or 'none'}: main.cpp compiled "
                                f"with {levels}, expected {wanted} last")
    return verdict("build_type", problems)


if __name__ == "__main__":
    sys.exit(main())
