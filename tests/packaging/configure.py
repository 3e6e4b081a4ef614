#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a configure decides, tried as an integrator meets it:
- the default build type is only a default: one build tree configured again
  and again compiles the tool with the -O of the latest configure; MinSizeRel
  (-Os) applies only while neither a build type nor an -O is given, a later
  -O2 wins over it, and a build type once set stays;
- an emulator that is named but not there stops the configure, naming it;
- installing the dry-run kit from a build without it fails, saying so;
- a native build in a directory mounted noexec stays native, keeps its
  tests and says why they will fail;
- the kit's library is installed 0644 even where a toolchain file sets
  CMAKE_INSTALL_SO_NO_EXE to 0, as Buildroot's does."""

import argparse
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import run, verdict  # noqa: E402

# The settings of each configure, in order on one tree, and the last -O the
# tool's main.cpp must then be compiled with.
CONFIGURES = [
    ([], "-Os"),
    (["-DCMAKE_CXX_FLAGS=-O2"], "-O2"),
    (["-DCMAKE_CXX_FLAGS="], "-Os"),
    (["-DCMAKE_BUILD_TYPE=Release"], "-O3"),
    ([], "-O3"),
]


def noexec_build(cmake, source):
    """A configure in a tmpfs mounted noexec, in a mount namespace of its own
    (as root, or as a user with user namespaces)."""
    with tempfile.TemporaryDirectory() as build:
        script = ('mount -t tmpfs -o noexec tmpfs "$1" && shift && "$@" && '
                  'grep "^BUILD_TESTING:" "$0/CMakeCache.txt"')
        done = subprocess.run(["unshare", "--map-root-user", "--mount", "sh", "-c", script,
                               build, build, cmake, "-S", source, "-B", build],
                              capture_output=True, text=True)
    said = done.stdout + done.stderr
    if (done.returncode != 0 or "cross build" in said or "noexec" not in said
            or "BUILD_TESTING:BOOL=ON" not in said):
        return [f"a native build in a noexec directory: status {done.returncode}, said {said!r}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    options = parser.parse_args()
    problems = []
    plain = [options.cmake, "-S", options.source, "-DBUILD_TESTING=OFF",
             "-DVISTREL_BUILD_STANDIN=OFF"]
    with tempfile.TemporaryDirectory() as build:
        missing = subprocess.run(plain + ["-B", build, "-DCMAKE_CROSSCOMPILING_EMULATOR="
                                          "no-such-emulator;-L;/nowhere"],
                                 capture_output=True, text=True)
        if missing.returncode == 0 or "no-such-emulator" not in missing.stderr:
            problems.append(f"a missing emulator: configure status {missing.returncode}, "
                            f"said {missing.stderr!r}")
    with tempfile.TemporaryDirectory() as build:
        run(plain + ["-B", build])
        kit = subprocess.run([options.cmake, "--install", build, "--prefix",
                              os.path.join(build, "kit"), "--component", "standin"],
                             capture_output=True, text=True)
        if kit.returncode == 0 or "no dry-run kit" not in kit.stderr:
            problems.append(f"the kit from a build without it: status {kit.returncode}, "
                            f"said {kit.stderr!r}")
    problems += noexec_build(options.cmake, options.source)
    with tempfile.TemporaryDirectory() as build:
        toolchain = os.path.join(build, "toolchain.cmake")
        with open(toolchain, "w") as text:
            text.write("set(CMAKE_INSTALL_SO_NO_EXE 0)\n")
        tree, kit = os.path.join(build, "tree"), os.path.join(build, "kit")
        run([options.cmake, "-S", options.source, "-B", tree, "-DBUILD_TESTING=OFF",
             f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"])
        run([options.cmake, "--build", tree, "--target", "display_standin"])
        run([options.cmake, "--install", tree, "--prefix", kit, "--component", "standin"])
        modes = {os.path.relpath(os.path.join(directory, name), kit):
                 stat.S_IMODE(os.stat(os.path.join(directory, name)).st_mode)
                 for directory, _, names in os.walk(kit) for name in names if ".so" in name}
        if not modes or set(modes.values()) != {0o644}:
            problems.append(f"CMAKE_INSTALL_SO_NO_EXE=0: the kit's libraries have modes "
                            f"{ {name: oct(mode) for name, mode in modes.items()} }, not 0644")
    with tempfile.TemporaryDirectory() as build:
        for settings, wanted in CONFIGURES:
            run(plain + ["-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *settings])
            with open(os.path.join(build, "compile_commands.json")) as commands:
                entry = next(entry for entry in json.load(commands)
                             if entry["file"].endswith(os.path.join("src", "main.cpp")))
            levels = re.findall(r"(?:^|\s)(-O\w*)", entry["command"])
            if not levels or levels[-1] != wanted:
                problems.append(f"after configures up to {settings or 'none'}: main.cpp compiled "
                                f"with {levels}, expected {wanted} last")
    return verdict("configure", problems)


if __name__ == "__main__":
    sys.exit(main())
