#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds vistrel the way Buildroot's cmake-package builds a target package,
and checks what lands in the target directory: exactly usr/bin/vistrel (ARM,
needing the C library alone) and its manual page.

- The toolchain file Buildroot generates (buildroot_toolchainfile.cmake.in),
  in a host directory holding the compilers and the sysroot: it clears
  CMake's per-build-type flags (Release keeps only -DNDEBUG), so that the
  packager's CMAKE_C_FLAGS/CMAKE_CXX_FLAGS rule, and names the sysroot.
- Buildroot's usual configure options and its default target flags, once
  with -O2 and once with -Os; with Make and with Ninja.
- A DESTDIR install into an empty target directory."""

import argparse
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import (buildroot_toolchain_file, files_under, needed_libraries, run,  # noqa: E402
                     verdict)

BUILDROOT_DEFINES = ("-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 "
                     "-D_TIME_BITS=64")
OPTIMISATIONS = ["-O2", "-Os"]
GENERATORS = ["Unix Makefiles", "Ninja"]
EXPECTED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}
# The C library: libc, libdl where glibc is older than 2.34, and the loader
# (hard-float's or soft-float's) where the ARM stack protector's guard lives.
C_LIBRARY = {"libc.so.6", "libdl.so.2", "ld-linux-armhf.so.3", "ld-linux.so.3"}


def build(options, scratch, generator, optimisation):
    name = f"{generator.split()[0].lower()}{optimisation}"
    flags = f"{BUILDROOT_DEFINES} {optimisation} -g0 -fstack-protector-strong"
    # Buildroot's host directory: the outer build's compilers in bin/, under
    # their own names, and its sysroot as the staging directory.
    host = os.path.join(scratch, f"{name}-host")
    os.makedirs(os.path.join(host, "bin"))
    compilers = [f"bin/{os.path.basename(compiler)}" for compiler in (options.cc, options.cxx)]
    for compiler, path in zip((options.cc, options.cxx), compilers):
        os.symlink(compiler, os.path.join(host, path))
    os.symlink(options.sysroot, os.path.join(host, "staging"))
    # The words after the outer build's compilers (an SDK environment's
    # tune) come first, as Buildroot's own machine flags would.
    toolchain = buildroot_toolchain_file(host, *compilers, "staging",
                                         f"{options.c_arguments} {flags}".strip(),
                                         f"{options.cxx_arguments} {flags}".strip())
    # A clang is told its target as the outer build's is.
    compiler_target = [f"-DCMAKE_{language}_COMPILER_TARGET={options.compiler_target}"
                       for language in ("C", "CXX") if options.compiler_target]
    build_dir = os.path.join(scratch, f"{name}-build")
    target = os.path.join(scratch, f"{name}-target")
    os.makedirs(target)
    run(["cmake", "-S", options.source, "-B", build_dir, "-G", generator,
         f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_COLOR_MAKEFILE=OFF", "-DBUILD_DOC=OFF",
         "-DBUILD_DOCS=OFF", "-DBUILD_EXAMPLE=OFF", "-DBUILD_EXAMPLES=OFF", "-DBUILD_TEST=OFF",
         "-DBUILD_TESTS=OFF", "-DBUILD_TESTING=OFF", "-DBUILD_SHARED_LIBS=ON",
         "-DVISTREL_BUILD_STANDIN=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
         *compiler_target])
    run(["cmake", "--build", build_dir, "--", "-j2"])
    install = ["make", "-C", build_dir, "install/fast"] if generator == "Unix Makefiles" else \
        ["ninja", "-C", build_dir, "install"]
    run(install, env=dict(os.environ, DESTDIR=target))

    problems = []
    found = files_under(target)
    if found != EXPECTED:
        problems.append(f"target holds {sorted(found)}, expected {sorted(EXPECTED)}")
        return name, problems
    binary = os.path.join(target, "usr", "bin", "vistrel")
    header = run([options.readelf, "-h", binary])
    if "ARM" not in re.search(r"Machine:\s+(.*)", header).group(1):
        problems.append(f"not an ARM binary: {header}")
    needed = needed_libraries(options.readelf, binary)
    if "libc.so.6" not in needed or not needed <= C_LIBRARY:
        problems.append(f"needs {sorted(needed)}")
    # The packager's flags rule: the project adds no optimisation or
    # hardening flag of its own to what it compiles.
    with open(os.path.join(build_dir, "compile_commands.json")) as commands:
        for entry in json.load(commands):
            words = entry["command"].split()
            ours = [word for word in words if re.match(r"-O|-fstack-|-D_FORTIFY|-fPIE|-fpie", word)]
            if ours != [optimisation, "-fstack-protector-strong"]:
                problems.append(f"{os.path.basename(entry['file'])} compiled with {ours}")
    return name, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--c-arguments", default="",
                        help="the words after the outer build's C compiler (CMAKE_C_COMPILER_ARG1)")
    parser.add_argument("--cxx-arguments", default="",
                        help="the same for its C++ compiler")
    parser.add_argument("--compiler-target", default="",
                        help="the outer build's CMAKE_CXX_COMPILER_TARGET (clang's target)")
    parser.add_argument("--sysroot", required=True)
    parser.add_argument("--readelf", required=True)
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for generator in GENERATORS:
            for optimisation in OPTIMISATIONS:
                try:
                    name, found = build(options, scratch, generator, optimisation)
                except RuntimeError as failure:
                    name, found = f"{generator} {optimisation}", [str(failure)]
                problems += [f"{name}: {problem}" for problem in found]
                print(f"{name}: {'failed' if found else 'passed'}")
    return verdict("Buildroot builds", problems)


if __name__ == "__main__":
    sys.exit(main())
