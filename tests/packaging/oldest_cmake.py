#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Proves the oldest CMake that CMakeLists.txt declares: Debian 11's CMake,
fetched from Debian's archive beside the build (never installed), configures,
builds, installs and packages (TGZ and DEB) the tool, once for this machine
and once with the armhf toolchain file, and its version is the declared
minimum.

Debian 11's cmake comes with every library it needs, its C library and
loader among them, and borrows nothing from this machine: its programs are
pointed at that root's loader and libraries (patchelf, from the same root),
so that the cmake, cpack and ctest that CMake starts itself run the same
way, on any release of this machine."""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import debian_packages, files_under, run, verdict  # noqa: E402

PACKAGES = ["cmake", "patchelf"]
TOOLS = ["cmake", "cpack", "ctest"]
INSTALLED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}
# Both builds have the dry-run kit: the toolchain file names qemu-arm.
DEBIAN_PACKAGES = {"vistrel", "vistrel-standin"}
TARGETS = [
    # name, toolchain file (from the source), Debian architecture or None for this machine's
    ("host", None, None),
    ("armhf", "cmake/toolchains/arm-linux-gnueabihf.cmake", "armhf"),
]


def inside(root, path):
    """path as the root sees it, following its links within the root."""
    for _ in range(40):
        here = os.path.join(root, path.lstrip("/"))
        if not os.path.islink(here):
            return here
        target = os.readlink(here)
        path = target if target.startswith("/") else os.path.join(os.path.dirname(path), target)
    raise RuntimeError(f"{path}: too many links")


def one_target(source, tools, environment, scratch, name, toolchain, architecture, problems):
    build = os.path.join(scratch, f"build-{name}")
    configure = [tools["cmake"], "-S", source, "-B", build, "-DBUILD_TESTING=OFF",
                 "-DVISTREL_WERROR=ON", "-DCMAKE_BUILD_TYPE=MinSizeRel"]
    if toolchain:
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, toolchain))
    configure_output = run(configure, with_errors=True, env=environment)
    warnings = [line for line in configure_output.splitlines() if "CMake Warning" in line]
    if warnings:
        problems.append(f"{name}: configure warns: {warnings}")
    run([tools["cmake"], "--build", build, "--parallel", "2"], env=environment)

    staged = os.path.join(scratch, f"staged-{name}")
    run([tools["cmake"], "--install", build, "--prefix", "/usr"],
        env=dict(environment, DESTDIR=staged))
    if files_under(staged) != INSTALLED:
        problems.append(f"{name}: installed {sorted(files_under(staged))}")

    run([tools["cpack"], "-G", "TGZ;DEB"], cwd=build, env=environment)
    made = sorted(entry for entry in os.listdir(build) if entry.endswith((".deb", ".tar.gz")))
    debs = debian_packages(build)
    if len(made) != len(debs) + 1 or set(debs) != DEBIAN_PACKAGES:
        problems.append(f"{name}: cpack made {made}, expected a tarball and "
                        f"{sorted(DEBIAN_PACKAGES)}")
        return
    for deb in debs.values():
        fields = run(["dpkg-deb", "-f", deb, "Architecture"]).strip()
        if architecture and fields != architecture:
            problems.append(f"{name}: {deb} says {fields}, not {architecture}")
    # Debian's compression of the manual page, made at build time.
    contents = run(["dpkg-deb", "-c", debs["vistrel"]])
    if "usr/share/man/man1/vistrel.1.gz" not in contents:
        problems.append(f"{name}: the package holds no compressed manual page:\n{contents}")
    print(f"{name}: {', '.join(made)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--fetch", required=True, help="scripts/fetch-debian-root")
    parser.add_argument("--cache", required=True, help="where Debian 11's CMake is unpacked")
    parser.add_argument("--minimum", required=True,
                        help="the CMake version cmake_minimum_required declares")
    parser.add_argument("--fetch-only", action="store_true",
                        help="download Debian 11's CMake into the cache and stop (the test's "
                        "setup fixture)")
    options = parser.parse_args()

    architecture = run(["dpkg", "--print-architecture"]).strip()
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    if options.fetch_only:
        run([options.fetch, "--with-dependencies", options.cache, "bullseye", architecture,
             *PACKAGES])
        return 0
    root = os.path.abspath(os.path.join(options.cache, "root"))
    if not os.path.isfile(os.path.join(options.cache, "fetched")):
        return verdict("oldest CMake", [f"no Debian 11 CMake in {options.cache}: --fetch-only "
                                        "(the setup fixture) fetches it"])
    tools = {name: os.path.join(root, "usr", "bin", name) for name in TOOLS}
    libraries = ":".join(os.path.join(root, directory, multiarch)
                         for directory in ("lib", "usr/lib"))
    # The loader as patchelf, which is never patched itself, names it.
    patchelf_program = os.path.join(root, "usr", "bin", "patchelf")
    interpreter = run(["readelf", "--program-headers", patchelf_program])
    loader = inside(root, re.search(r"interpreter: (\S+)\]", interpreter).group(1))
    # DT_RPATH rather than RUNPATH: it also serves the libraries' own needs.
    patchelf = [loader, "--library-path", libraries, patchelf_program]
    for tool in tools.values():
        run(patchelf + ["--set-interpreter", loader, "--force-rpath", "--set-rpath", libraries,
                        tool])
    environment = dict(os.environ)
    unresolved = [line.strip() for line in run([loader, "--list", tools["cmake"]]).splitlines()
                  if "not found" in line or (root not in line and "=>" in line)]
    if unresolved:
        return verdict("oldest CMake", [f"Debian 11's cmake takes libraries from outside its "
                                        f"root: {unresolved}"])
    version = re.search(r"cmake version (\d+\.\d+)", run([tools["cmake"], "--version"],
                                                         env=environment)).group(1)
    minimum = options.minimum
    problems = []
    if minimum != version:
        problems.append(f"CMakeLists.txt declares {minimum}, but the CMake tried is {version}")
    with tempfile.TemporaryDirectory() as scratch:
        for name, toolchain, architecture in TARGETS:
            try:
                one_target(options.source, tools, environment, scratch, name, toolchain,
                           architecture, problems)
            except RuntimeError as error:
                problems.append(f"{name}: {error}")
    return verdict(f"oldest CMake {version}", problems)


if __name__ == "__main__":
    sys.exit(main())
