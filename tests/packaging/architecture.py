#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packages are labelled by what the compiler makes, and packaging never
stops a build nor labels it wrongly:
- 32-bit ARM is armel or armhf by the compiler's calling convention, with
  dpkg-architecture at hand or not, and whatever the compiler's triplet (a
  vendor SDK's arm-sdk-linux, OpenEmbedded's arm-poky-linux-gnueabi for a
  hard-float tune), which the wrappers here answer -dumpmachine with;
- the compiler's target in CC itself (clang --target=...) is the one that
  counts, and big-endian ARM, which Debian has no architecture for, gets
  the tarball alone;
- a processor other than amd64, arm64 and i386 (riscv64 here, which Debian
  names), with dpkg-architecture out of reach to name it (as in Yocto,
  which finds programs only in its own sysroots), warns once
  and leaves the Debian package out; `cpack -G DEB` asked for one anyway
  fails, naming the setting, and writes none, while the tarball, named for
  the processor, is still made (this machine's compiler stands in for the
  target's)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import run, verdict  # noqa: E402

# name, processor, compiler (prefix of a real one, or (triplet it claims, real prefix, its
# flags)), flags, dpkg-architecture at hand, Debian architecture (None: no package)
SOFT_FLOAT = "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16"
ROWS = [
    ("riscv64 without dpkg", "riscv64", "", "", False, None),
    ("soft-float ARM without dpkg", "armv7l", "arm-linux-gnueabi-", SOFT_FLOAT, False, "armel"),
    ("hard-float ARM without dpkg", "armv7l", "arm-linux-gnueabihf-", "", False, "armhf"),
    ("hard-float ARM, a vendor's triplet", "arm",
     ("arm-sdk-linux", "arm-linux-gnueabihf-", ""), "", True, "armhf"),
    ("hard-float ARM, OpenEmbedded's triplet", "arm",
     ("arm-poky-linux-gnueabi", "arm-linux-gnueabihf-", "-mfloat-abi=hard"), "", True, "armhf"),
    ("soft-float ARM, a vendor's triplet", "arm",
     ("arm-sdk-linux", "arm-linux-gnueabi-", ""), SOFT_FLOAT, True, "armel"),
]

# The compiler as a packager invokes it, its target in CC itself. No C
# library for that target here: configure only compiles its checks, and
# nothing can be built or packaged, so these rows read the label cpack is
# given from its configuration.
# name, CC, Debian architecture (None: no package)
INVOKED_ROWS = [
    ("clang told aarch64 in CC", "clang --target=aarch64-linux-gnu", "arm64"),
    ("clang told big-endian ARM in CC", "clang --target=armeb-linux-gnueabihf", None),
]

WRAPPER = """#!/bin/sh
[ "$*" = -dumpmachine ] && exec echo {triplet}
exec {real} {flags} "$@"
"""


def compilers(scratch, compiler):
    """The C and C++ compilers of a row, wrapped under a triplet of their
    own if it asks for one."""
    if isinstance(compiler, str):
        return [shutil.which(compiler + tool) for tool in ("gcc", "g++")]
    triplet, real_prefix, flags = compiler
    paths = []
    for tool in ("gcc", "g++"):
        path = os.path.join(scratch, f"{triplet}-{tool}")
        with open(path, "w") as wrapper:
            wrapper.write(WRAPPER.format(triplet=triplet, real=shutil.which(real_prefix + tool),
                                         flags=flags))
        os.chmod(path, 0o755)
        paths.append(path)
    return paths


def configure(options, build, processor, cc, cxx, flags, dpkg):
    # Out of reach with dpkg-architecture: every program CMake would look
    # for, so the compiler's own readelf is named for cpack.
    readelf = cc[:-len("gcc")] + "readelf"
    hide_dpkg = [] if dpkg else ["-DCMAKE_FIND_ROOT_PATH=/nonexistent",
                                 "-DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=ONLY",
                                 f"-DCMAKE_READELF={shutil.which(readelf) or readelf}"]
    return run([options.cmake, "-S", options.source, "-B", build, "-DBUILD_TESTING=OFF",
                "-DCMAKE_SYSTEM_NAME=Linux", f"-DCMAKE_SYSTEM_PROCESSOR={processor}",
                f"-DCMAKE_MAKE_PROGRAM={shutil.which('make')}",
                f"-DCMAKE_C_COMPILER={cc}", f"-DCMAKE_CXX_COMPILER={cxx}",
                f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}"] + hide_dpkg,
               with_errors=True)


def packages(build):
    return sorted(entry for entry in os.listdir(build) if entry.endswith((".tar.gz", ".deb")))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    if not shutil.which("dpkg-architecture") or not shutil.which("clang"):
        return verdict("packaging architecture", [],
                       "needs dpkg-architecture (dpkg-dev) and clang")
    problems = []
    for name, processor, compiler, flags, dpkg, architecture in ROWS:
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "build")
            cc, cxx = compilers(scratch, compiler)
            output = configure(options, build, processor, cc, cxx, flags, dpkg)
            if architecture:
                if "CMake Warning" in output:
                    problems.append(f"{name}: configure warns:\n{output}")
                run([options.cmake, "--build", build, "--target", "vistrel"])
                run([options.cpack, "-G", "DEB"], cwd=build)
                made = packages(build)
                wanted = f"vistrel_{options.version}_{architecture}.deb"
                labelled = (run(["dpkg-deb", "-f", os.path.join(build, made[0]), "Architecture"])
                            .strip() if len(made) == 1 else None)
                if made != [wanted] or labelled != architecture:
                    problems.append(f"{name}: cpack -G DEB made {made}, labelled {labelled!r}, "
                                    f"not {wanted}")
                continue
            warnings = output.count("CMake Warning")
            if warnings != 1 or "No Debian package" not in output:
                problems.append(f"{name}: configure gave {warnings} warnings:\n{output}")
            run([options.cmake, "--build", build, "--target", "vistrel"])
            asked = subprocess.run([options.cpack, "-G", "DEB"], cwd=build, capture_output=True,
                                   text=True)
            if asked.returncode == 0 or "VISTREL_DEB_ARCHITECTURE" not in asked.stdout + asked.stderr \
                    or packages(build):
                problems.append(f"{name}: cpack -G DEB gave status {asked.returncode} and "
                                f"{packages(build)}:\n{asked.stdout}{asked.stderr}")
            # Left to choose, cpack makes the tarball alone.
            run([options.cpack], cwd=build)
            made = packages(build)
            if made != [f"vistrel-{options.version}-linux-{processor}.tar.gz"]:
                problems.append(f"{name}: cpack made {made}")
    for name, cc, architecture in INVOKED_ROWS:
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "build")
            environment = dict(os.environ, CC=cc, CXX=cc.replace("clang", "clang++", 1))
            output = run([options.cmake, "-S", options.source, "-B", build, "-DBUILD_TESTING=OFF",
                          "-DVISTREL_BUILD_STANDIN=OFF",
                          "-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY"],
                         with_errors=True, env=environment)
            with open(os.path.join(build, "CPackConfig.cmake")) as config:
                settings = dict(re.findall(r'^set\((CPACK_\w+) "(.*)"\)$', config.read(), re.M))
            labelled = settings.get("CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
            generators = settings.get("CPACK_GENERATOR")
            if architecture and (labelled != architecture or "CMake Warning" in output):
                problems.append(f"{name}: labelled {labelled!r}, not {architecture}:\n{output}")
            if not architecture and (generators != "TGZ" or output.count("CMake Warning") != 1):
                problems.append(f"{name}: generators {generators}, labelled {labelled!r}:\n"
                                f"{output}")
    failed = {problem.split(":", 1)[0] for problem in problems}
    rows = len(ROWS) + len(INVOKED_ROWS)
    return verdict("packaging architecture", problems, count=(rows - len(failed), rows, "rows"))


if __name__ == "__main__":
    sys.exit(main())
