#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds, installs and tests vistrel as integrators with each shape of SDK
would, running INTEGRATION.md's blocks as written, with fake SDKs made here
from Debian's armhf cross compilers and a sysroot of this release's armhf
packages (from scripts/fetch-debian-root):

- oe: shaped as an OpenEmbedded SDK: an environment script whose CC and CXX
  carry the board's tune (NEON) and the sysroot, with OE's CFLAGS, CXXFLAGS
  and LDFLAGS; compilers under OE's triplet (arm-poky-linux-gnueabi-); and
  a toolchain file shaped as OE's (the system's name, the flags from the
  environment, the sysroot and root path from it). Its block runs as
  written; again with CMAKE_TOOLCHAIN_FILE exported by the environment
  script in place of the -D; again with no toolchain file at all; and the
  prefix block runs under its environment with its compilers and sysroot.
  Every binary must have NEON.
- buildroot: shaped as the SDK Buildroot's `make sdk` makes: compilers
  under Buildroot's triplet in bin/, the sysroot beside them, and a
  toolchain file in share/buildroot/ shaped as Buildroot's (its own system
  name and platform file, Buildroot's build type and flags, and
  CMAKE_INSTALL_SO_NO_EXE 0).
- prefix: compilers under a vendor's triplet (arm-sdk-linux-gnueabihf-)
  whose defaults are the board's.
- clang: Debian's clang with a target.

The gcc-based compilers refuse any C++ newer than C++11, as a GCC 4.8-era
compiler would. Every run: the staging root holds exactly the stripped tool
and its page, the tool is compiled with an -O, ctest in the tree without an
emulator fails nothing, the block's own tests pass under qemu-arm (each
ctest starts with packaging.up_to_date: a second build of the block's tree
does nothing), the
dry-run kit of the tested tree installs its library 0644, and cpack labels
the package armhf."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import (buildroot_toolchain_file, debian_packages, files_under, run,  # noqa: E402
                     verdict)

DEBIAN_TRIPLET = "arm-linux-gnueabihf"
BINUTILS = ["ar", "as", "ld", "nm", "objcopy", "objdump", "ranlib", "readelf", "strip"]
INSTALLED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}
MARK = "<!-- tried by tests/packaging/sdk_build.py: "
# Each block's placeholder for where its SDK is.
PLACEHOLDERS = {"oe": "/opt/poky", "buildroot": "/opt/buildroot-sdk", "prefix": "/opt/sdk",
                "clang": "/opt/sdk-clang"}
BUILDROOT_TRIPLET = "arm-buildroot-linux-gnueabihf"
OE_TRIPLET = "arm-poky-linux-gnueabi"
OE_MACHINE = "armv7at2hf-neon-poky-linux-gnueabi"
OE_TUNE = "-march=armv7-a -mthumb -mfpu=neon -mfloat-abi=hard"
TOOLCHAIN_OPTION = ' -DCMAKE_TOOLCHAIN_FILE="$OE_CMAKE_TOOLCHAIN_FILE"'

COMPILER = """#!/bin/sh
# The fake SDK's {name}: Debian's {real} against the sysroot alone. Like a
# GCC 4.8-era compiler it knows no C++ newer than C++11.
for argument in "$@"; do
	case $argument in
	-std=c++1[4-9a-z]* | -std=gnu++1[4-9a-z]* | -std=c++[2-9]* | -std=gnu++[2-9]*)
		echo "{name}: error: unrecognized command-line option '$argument'" >&2
		exit 1
		;;
	esac
done
echo "$*" >>"{log}"
exec {real} -nostdinc {includes} -L{sysroot}/lib/{triplet} -L{sysroot}/usr/lib/{triplet} "$@"
"""

# What an OpenEmbedded SDK's environment-setup script exports, in its
# words; {exports} adds CMAKE_TOOLCHAIN_FILE where newer SDKs export it.
OE_ENVIRONMENT = """export SDKTARGETSYSROOT={sdk}/sysroots/{machine}
export OECORE_NATIVE_SYSROOT={sdk}/sysroots/x86_64-pokysdk-linux
export OECORE_TARGET_SYSROOT="$SDKTARGETSYSROOT"
export PATH="$OECORE_NATIVE_SYSROOT/usr/bin:$OECORE_NATIVE_SYSROOT/usr/bin/{triplet}:$PATH"
export CC="{triplet}-gcc  {tune} --sysroot=$SDKTARGETSYSROOT"
export CXX="{triplet}-g++  {tune} --sysroot=$SDKTARGETSYSROOT"
export CPP="{triplet}-gcc -E  {tune} --sysroot=$SDKTARGETSYSROOT"
export AS="{triplet}-as "
export LD="{triplet}-ld  --sysroot=$SDKTARGETSYSROOT"
export STRIP={triplet}-strip
export AR={triplet}-ar
export CFLAGS=" -O2 -pipe -g -feliminate-unused-debug-types "
export CXXFLAGS=" -O2 -pipe -g -feliminate-unused-debug-types "
export LDFLAGS="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed"
export OE_CMAKE_TOOLCHAIN_FILE="$OECORE_NATIVE_SYSROOT/usr/share/cmake/OEToolchainConfig.cmake"
export OE_CMAKE_FIND_LIBRARY_CUSTOM_LIB_SUFFIX=""
{exports}"""

# A toolchain file of this test's own, shaped as an OpenEmbedded SDK's: the
# compilers are CC and CXX, as the environment names them.
OE_TOOLCHAIN_FILE = """set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_FLAGS $ENV{CFLAGS} CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS $ENV{CXXFLAGS} CACHE STRING "" FORCE)
set(CMAKE_SYSROOT $ENV{OECORE_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH $ENV{OECORE_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_CUSTOM_LIB_SUFFIX "$ENV{OE_CMAKE_FIND_LIBRARY_CUSTOM_LIB_SUFFIX}")
if($ENV{SDKTARGETSYSROOT} MATCHES "/sysroots/([a-zA-Z0-9_-]+)-.+-.+")
  set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_1})
endif()
"""


BUILDROOT_FLAGS = ("-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 "
                   "-D_TIME_BITS=64 -O2 -g0 -D_FORTIFY_SOURCE=1")


def documented_blocks(source):
    """The shell blocks INTEGRATION.md marks as tried by this test, by the
    shape of SDK each names."""
    with open(os.path.join(source, "INTEGRATION.md")) as document:
        text = document.read()
    return dict(re.findall(re.escape(MARK) + r"(\w+) -->\n```sh\n(.*?)```", text, re.S))


def fetch_sysroot(fetch, cache):
    """The SDKs' target root: this release's armhf C and C++ development
    files, fetched into cache once."""
    major = run([f"{DEBIAN_TRIPLET}-gcc", "-dumpversion"]).strip().split(".")[0]
    codename = run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"]).strip()
    run([fetch, "--with-dependencies", cache, codename, "armhf", "libc6-dev:armhf",
         "linux-libc-dev:armhf", f"libstdc++-{major}-dev:armhf", f"libgcc-{major}-dev:armhf"])


def gcc_programs(bin_dir, triplet, sysroot, log):
    """Wrappers for gcc and g++ and links for binutils, named TRIPLET-."""
    major = run([f"{DEBIAN_TRIPLET}-gcc", "-dumpversion"]).strip().split(".")[0]
    gcc_include = run([f"{DEBIAN_TRIPLET}-gcc", "-print-file-name=include"]).strip()
    c_includes = [gcc_include, f"{sysroot}/usr/include/{DEBIAN_TRIPLET}", f"{sysroot}/usr/include"]
    cxx_includes = [f"{sysroot}/usr/include/c++/{major}",
                    f"{sysroot}/usr/include/{DEBIAN_TRIPLET}/c++/{major}",
                    f"{sysroot}/usr/include/c++/{major}/backward"] + c_includes
    os.makedirs(bin_dir)
    for name, real, includes in (("gcc", "gcc", c_includes), ("g++", "g++", cxx_includes)):
        path = os.path.join(bin_dir, f"{triplet}-{name}")
        with open(path, "w") as wrapper:
            wrapper.write(COMPILER.format(
                name=f"{triplet}-{name}", real=shutil.which(f"{DEBIAN_TRIPLET}-{real}"),
                includes=" ".join(f"-isystem {directory}" for directory in includes),
                sysroot=sysroot, triplet=DEBIAN_TRIPLET, log=log))
        os.chmod(path, 0o755)
    for tool in BINUTILS:
        os.symlink(shutil.which(f"{DEBIAN_TRIPLET}-{tool}"), os.path.join(bin_dir, f"{triplet}-{tool}"))


def make_sdks(sdks, root, log):
    """The fake SDKs under sdks, by the name of each run's directory."""
    shutil.rmtree(sdks, ignore_errors=True)
    prefix = os.path.join(sdks, "prefix")
    os.makedirs(prefix)
    os.symlink(root, os.path.join(prefix, "sysroot"))
    gcc_programs(os.path.join(prefix, "bin"), "arm-sdk-linux-gnueabihf", os.path.join(prefix,
                 "sysroot"), log)
    for name, exports in (("oe", ""), ("oe-exports",
                                       'export CMAKE_TOOLCHAIN_FILE="$OE_CMAKE_TOOLCHAIN_FILE"\n')):
        sdk = os.path.join(sdks, name)
        native = os.path.join(sdk, "sysroots", "x86_64-pokysdk-linux")
        target = os.path.join(sdk, "sysroots", OE_MACHINE)
        os.makedirs(os.path.join(native, "usr", "share", "cmake"))
        os.symlink(root, target)
        gcc_programs(os.path.join(native, "usr", "bin", OE_TRIPLET), OE_TRIPLET, target, log)
        with open(os.path.join(native, "usr", "share", "cmake", "OEToolchainConfig.cmake"),
                  "w") as toolchain:
            toolchain.write(OE_TOOLCHAIN_FILE)
        with open(os.path.join(sdk, f"environment-setup-{OE_MACHINE}"), "w") as environment:
            environment.write(OE_ENVIRONMENT.format(sdk=sdk, machine=OE_MACHINE,
                                                    triplet=OE_TRIPLET, tune=OE_TUNE,
                                                    exports=exports))
    buildroot = os.path.join(sdks, "buildroot")
    os.makedirs(os.path.join(buildroot, BUILDROOT_TRIPLET))
    os.symlink(root, os.path.join(buildroot, BUILDROOT_TRIPLET, "sysroot"))
    gcc_programs(os.path.join(buildroot, "bin"), BUILDROOT_TRIPLET,
                 os.path.join(buildroot, BUILDROOT_TRIPLET, "sysroot"), log)
    buildroot_toolchain_file(buildroot, f"bin/{BUILDROOT_TRIPLET}-gcc",
                             f"bin/{BUILDROOT_TRIPLET}-g++", f"{BUILDROOT_TRIPLET}/sysroot",
                             BUILDROOT_FLAGS, BUILDROOT_FLAGS)
    clang = os.path.join(sdks, "clang")
    os.makedirs(os.path.join(clang, "bin"))
    os.symlink(root, os.path.join(clang, "sysroot"))
    # clang and, beside it, its LLVM tools, as a clang SDK ships them.
    llvm = os.path.dirname(os.path.realpath(shutil.which("clang")))
    for name in ("clang", "clang++", "llvm-ar", "llvm-ranlib", "llvm-strip", "llvm-objcopy",
                 "llvm-objdump", "llvm-readelf", "llvm-nm"):
        os.symlink(os.path.join(llvm, name), os.path.join(clang, "bin", name))


def runs(blocks, sdks):
    """(name, script, the SDK's directory, its target root, NEON expected),
    each script a documented block with its placeholder filled in."""
    oe, oe_exports = os.path.join(sdks, "oe"), os.path.join(sdks, "oe-exports")
    oe_sysroot = os.path.join(oe, "sysroots", OE_MACHINE)
    oe_prefix = os.path.join(oe, "sysroots", "x86_64-pokysdk-linux", "usr", "bin", OE_TRIPLET,
                             f"{OE_TRIPLET}-")
    environment = f". {oe}/environment-setup-{OE_MACHINE}\n"
    # The prefix block as an integrator under the OE environment fills it in:
    # their compilers' prefix and their sysroot.
    template_under_oe = environment + blocks["prefix"].replace(
        "/opt/sdk/bin/arm-sdk-linux-gnueabihf-", oe_prefix).replace("/opt/sdk/sysroot", oe_sysroot)
    return [
        ("oe, its toolchain file", blocks["oe"].replace("/opt/poky", oe), oe, True),
        ("oe, CMAKE_TOOLCHAIN_FILE exported",
         blocks["oe"].replace("/opt/poky", oe_exports).replace(TOOLCHAIN_OPTION, ""), oe_exports,
         True),
        ("oe, no toolchain file", blocks["oe"].replace("/opt/poky", oe).replace(TOOLCHAIN_OPTION,
                                                                               ""), oe, True),
        ("oe, through the template", template_under_oe, oe, True),
        ("buildroot", blocks["buildroot"].replace("/opt/buildroot-sdk",
                                                  os.path.join(sdks, "buildroot")), None, False),
        ("prefix", blocks["prefix"].replace("/opt/sdk", os.path.join(sdks, "prefix")),
         None, False),
        ("clang", blocks["clang"].replace("/opt/sdk-clang", os.path.join(sdks, "clang")),
         None, False),
    ]


def check_run(name, script, oe, neon, source, log, jobs):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.abspath(source), os.path.join(work, "vistrel"))
        open(log, "w").close()
        try:
            # The commands as written; an integrator's environment may ask
            # cmake --build and ctest for every core it may use, as this one
            # does.
            print(run(["sh", "-eu", "-c", script], cwd=work, env=dict(
                os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(jobs),
                CTEST_PARALLEL_LEVEL=str(jobs)))[-1500:])
        except RuntimeError as error:
            return [f"{name}: the documented commands: {str(error)[-4000:]}"]
        staged = os.path.join(work, "staging")
        if files_under(staged) != INSTALLED:
            problems.append(f"{name}: the staging root holds {sorted(files_under(staged))}")
        binary = os.path.join(staged, "usr", "bin", "vistrel")
        readelf = f"{DEBIAN_TRIPLET}-readelf"
        if os.path.exists(binary):
            if ".symtab" in run([readelf, "-S", "-W", binary]):
                problems.append(f"{name}: the installed tool is not stripped")
            attributes = run([readelf, "-A", binary])
            if neon and "Tag_Advanced_SIMD_arch: NEON" not in attributes:
                problems.append(f"{name}: the environment asks for NEON, the tool has none: "
                                f"{attributes}")
        with open(log) as compiles:
            tool_compiles = [line for line in compiles if re.search(r"src/main\.cpp\b", line)]
        if name != "clang" and (not tool_compiles or not all(
                re.search(r"(^| )-O[s1-3]( |$)", line) for line in tool_compiles)):
            problems.append(f"{name}: the tool is compiled without optimisation: {tool_compiles}")
        kit = os.path.join(work, "kit")
        try:
            run(["cmake", "--install", "build-tests", "--prefix", kit, "--component", "standin"],
                cwd=work)
            modes = {oct(os.stat(os.path.join(kit, path)).st_mode & 0o7777)
                     for path in files_under(kit) if path.endswith(".so")}
            if modes != {"0o644"}:
                problems.append(f"{name}: the kit's library is installed with modes {modes}")
        except RuntimeError as error:
            problems.append(f"{name}: the kit's install: {str(error)[-2000:]}")
        ctest = subprocess.run(["ctest"], cwd=os.path.join(work, "build"), capture_output=True,
                               text=True)
        if ctest.returncode != 0:
            problems.append(f"{name}: ctest without an emulator: {ctest.stdout}{ctest.stderr}")
        prelude = f". {oe}/environment-setup-{OE_MACHINE} && " if oe else ""
        packages = os.path.join(work, "packages")
        try:
            run(["sh", "-eu", "-c", f"{prelude}cpack -G DEB --config build/CPackConfig.cmake "
                 f"-B {packages}"], cwd=work)
            labels = [os.path.basename(path).rsplit("_", 1)[-1]
                      for path in debian_packages(packages).values()]
            if labels != ["armhf.deb"]:
                problems.append(f"{name}: cpack made {sorted(os.listdir(packages))}")
        except RuntimeError as error:
            problems.append(f"{name}: cpack: {str(error)[-2000:]}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--fetch", required=True, help="scripts/fetch-debian-root")
    parser.add_argument("--cache", required=True, help="where the fake SDKs are made")
    parser.add_argument("--fetch-only", action="store_true",
                        help="download the SDKs' target root into the cache and stop (the "
                        "test's setup fixture)")
    options = parser.parse_args()
    needed = [f"{DEBIAN_TRIPLET}-g++", "qemu-arm", "dpkg-deb", "lintian", "clang", "clang++"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    if shutil.which("clang"):
        llvm = os.path.dirname(os.path.realpath(shutil.which("clang")))
        if not os.path.exists(os.path.join(llvm, "llvm-strip")):
            missing.append(f"{llvm}/llvm-strip (the llvm package of clang's version)")
    if missing:
        return verdict("SDK builds", [], f"sdk_build: needs {', '.join(missing)}")
    blocks = documented_blocks(options.source)
    if sorted(blocks) != sorted(PLACEHOLDERS):
        return verdict("SDK builds", [f"INTEGRATION.md marks blocks for {sorted(blocks)}, not "
                                      f"{sorted(PLACEHOLDERS)}"])

    cache = os.path.abspath(options.cache)
    if options.fetch_only:
        fetch_sysroot(os.path.abspath(options.fetch), os.path.join(cache, "sysroot"))
        return 0
    if not os.path.isfile(os.path.join(cache, "sysroot", "fetched")):
        return verdict("SDK builds", [f"no SDK root in {cache}: --fetch-only (the setup "
                                      "fixture) fetches it"])
    # The cores this process may run on (taskset, or ctest's
    # PROCESSOR_AFFINITY with PROCESSORS), not all the machine's.
    jobs = len(os.sched_getaffinity(0))
    print(f"sdk_build: {jobs} jobs")
    sdks = os.path.join(cache, "sdks")
    log = os.path.join(sdks, "compiles.log")
    make_sdks(sdks, os.path.join(cache, "sysroot", "root"), log)
    problems = []
    for name, script, oe, neon in runs(blocks, sdks):
        found = check_run(name, script, oe, neon, options.source, log, jobs)
        print(f"{name}: {'failed' if found else 'passed'}")
        problems += found
    return verdict("SDK builds", problems)


if __name__ == "__main__":
    sys.exit(main())
