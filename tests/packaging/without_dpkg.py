#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packaging never stops a build, and labels it by what the compiler makes,
with dpkg-architecture out of reach (as in Yocto, which finds programs only
in its own sysroots):
- a processor Debian has no name for warns once, leaves the Debian package
  out and still makes the tarball, named for the processor (this machine's
  compiler stands in for the target's);
- 32-bit ARM is armel or armhf by the compiler's calling convention."""

import argparse
import os
import re
import shutil
import sys
import tempfile

# No bytecode cache written into the source tree.
sys.dont_write_bytecode = True
from build_steps import run  # noqa: E402

# name, processor, C compiler, C++ compiler, flags, Debian architecture (None: no package)
ROWS = [
    ("riscv64", "riscv64", "gcc", "g++", "", None),
    ("soft-float ARM", "armv7l", "arm-linux-gnueabi-gcc", "arm-linux-gnueabi-g++",
     "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16", "armel"),
    ("hard-float ARM", "armv7l", "arm-linux-gnueabihf-gcc", "arm-linux-gnueabihf-g++", "",
     "armhf"),
]


def configure(options, build, processor, cc, cxx, flags):
    return run([options.cmake, "-S", options.source, "-B", build, "-DBUILD_TESTING=OFF",
                "-DCMAKE_SYSTEM_NAME=Linux", f"-DCMAKE_SYSTEM_PROCESSOR={processor}",
                "-DCMAKE_FIND_ROOT_PATH=/nonexistent", "-DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=ONLY",
                f"-DCMAKE_MAKE_PROGRAM={shutil.which('make')}",
                f"-DCMAKE_C_COMPILER={shutil.which(cc)}", f"-DCMAKE_CXX_COMPILER={shutil.which(cxx)}",
                f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}"], with_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    problems = []
    for name, processor, cc, cxx, flags, architecture in ROWS:
        with tempfile.TemporaryDirectory() as build:
            output = configure(options, build, processor, cc, cxx, flags)
            with open(os.path.join(build, "CPackConfig.cmake")) as config:
                settings = dict(re.findall(r'^set\((CPACK_\w+) "(.*)"\)$', config.read(), re.M))
            if architecture:
                labelled = settings.get("CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
                if labelled != architecture or "CMake Warning" in output:
                    problems.append(f"{name}: labelled {labelled!r}, not {architecture}:\n{output}")
                continue
            warnings = output.count("CMake Warning")
            if warnings != 1 or "No Debian package" not in output:
                problems.append(f"{name}: configure gave {warnings} warnings:\n{output}")
            if settings.get("CPACK_GENERATOR") != "TGZ":
                problems.append(f"{name}: generators {settings.get('CPACK_GENERATOR')}")
            run([options.cmake, "--build", build, "--target", "vistrel"])
            run([options.cpack, "-G", "TGZ"], cwd=build)
            made = sorted(entry for entry in os.listdir(build)
                          if entry.endswith((".tar.gz", ".deb")))
            if made != [f"vistrel-{options.version}-linux-{processor}.tar.gz"]:
                problems.append(f"{name}: cpack -G TGZ made {made}")
    for problem in problems:
        print("FAIL", problem)
    print(f"packaging without dpkg: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
