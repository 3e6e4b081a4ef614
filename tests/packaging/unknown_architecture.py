#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packaging never stops a build: a configure for a processor Debian has no
name for, with dpkg-architecture out of reach (as in Yocto, which finds
programs only in its own sysroots), warns once, leaves the Debian package
out, and still makes the tarball, named for the processor. This machine's
compiler stands in for the target's."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise SystemExit(f"FAIL {' '.join(command)}:\n{done.stdout}{done.stderr}")
    return done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as build:
        output = run([options.cmake, "-S", options.source, "-B", build, "-DBUILD_TESTING=OFF",
                      "-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_SYSTEM_PROCESSOR=riscv64",
                      "-DCMAKE_FIND_ROOT_PATH=/nonexistent",
                      "-DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=ONLY",
                      f"-DCMAKE_MAKE_PROGRAM={shutil.which('make')}",
                      f"-DCMAKE_C_COMPILER={shutil.which('gcc')}",
                      f"-DCMAKE_CXX_COMPILER={shutil.which('g++')}"])
        warnings = output.count("CMake Warning")
        if warnings != 1 or "No Debian package" not in output:
            problems.append(f"configure gave {warnings} warnings:\n{output}")
        run([options.cmake, "--build", build, "--target", "vistrel"])
        run([options.cpack, "-G", "TGZ"], cwd=build)
        made = sorted(name for name in os.listdir(build) if name.endswith((".tar.gz", ".deb")))
        if made != [f"vistrel-{options.version}-linux-riscv64.tar.gz"]:
            problems.append(f"cpack -G TGZ made {made}")
        with open(os.path.join(build, "CPackConfig.cmake")) as config:
            if 'set(CPACK_GENERATOR "TGZ")' not in config.read():
                problems.append("the default generators still hold DEB")
    for problem in problems:
        print("FAIL", problem)
    print(f"unknown architecture: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
