#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds, installs and tests vistrel as an integrator with a vendor SDK
would, running INTEGRATION.md's commands as written: the toolchain-file
template filled in, a default configure, a stripped install into a staging
root, and the tests under qemu-arm with the SDK's sysroot.

The SDK is a fake one made here: Debian's armhf cross compiler under another
triplet's name (arm-sdk-linux-gnueabihf-), compiling against a sysroot of its
own (this machine's Debian release for armhf, from scripts/fetch-debian-root)
and refusing any C++ newer than C++11, as a GCC 4.8-era compiler would."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from build_steps import files_under, run, verdict  # noqa: E402

SKIP = 77
DEBIAN_TRIPLET = "arm-linux-gnueabihf"
SDK_TRIPLET = "arm-sdk-linux-gnueabihf"
# INTEGRATION.md's placeholder for where the SDK is.
PLACEHOLDER = "/opt/sdk"
BINUTILS = ["ar", "as", "ld", "nm", "objcopy", "objdump", "ranlib", "readelf", "strip"]
INSTALLED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}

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


def documented_blocks(source):
    """The shell blocks INTEGRATION.md marks as tried by this test, in order."""
    with open(os.path.join(source, "INTEGRATION.md")) as document:
        text = document.read()
    return re.findall(r"<!-- tried by tests/packaging/sdk_build.py -->\n```sh\n(.*?)```", text,
                      re.S)


def fetch_sysroot(fetch, cache):
    """The SDK's target root: this release's armhf C and C++ development
    files, fetched into cache once."""
    major = run([f"{DEBIAN_TRIPLET}-gcc", "-dumpversion"]).strip().split(".")[0]
    codename = run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"]).strip()
    run([fetch, "--with-dependencies", cache, codename, "armhf", "libc6-dev:armhf",
         "linux-libc-dev:armhf", f"libstdc++-{major}-dev:armhf", f"libgcc-{major}-dev:armhf"])


def make_sdk(sdk, cache, log):
    """bin/ with the SDK's programs, sysroot/ with its target root (already
    in cache)."""
    major = run([f"{DEBIAN_TRIPLET}-gcc", "-dumpversion"]).strip().split(".")[0]
    os.makedirs(sdk)
    sysroot = os.path.join(sdk, "sysroot")
    os.symlink(os.path.join(cache, "root"), sysroot)
    gcc_include = run([f"{DEBIAN_TRIPLET}-gcc", "-print-file-name=include"]).strip()
    c_includes = [gcc_include, f"{sysroot}/usr/include/{DEBIAN_TRIPLET}", f"{sysroot}/usr/include"]
    cxx_includes = [f"{sysroot}/usr/include/c++/{major}",
                    f"{sysroot}/usr/include/{DEBIAN_TRIPLET}/c++/{major}",
                    f"{sysroot}/usr/include/c++/{major}/backward"] + c_includes
    bin_dir = os.path.join(sdk, "bin")
    os.mkdir(bin_dir)
    for name, real, includes in (("gcc", "gcc", c_includes), ("g++", "g++", cxx_includes)):
        path = os.path.join(bin_dir, f"{SDK_TRIPLET}-{name}")
        with open(path, "w") as wrapper:
            wrapper.write(COMPILER.format(
                name=f"{SDK_TRIPLET}-{name}", real=shutil.which(f"{DEBIAN_TRIPLET}-{real}"),
                includes=" ".join(f"-isystem {directory}" for directory in includes),
                sysroot=sysroot, triplet=DEBIAN_TRIPLET, log=log))
        os.chmod(path, 0o755)
    for tool in BINUTILS:
        os.symlink(shutil.which(f"{DEBIAN_TRIPLET}-{tool}"),
                   os.path.join(bin_dir, f"{SDK_TRIPLET}-{tool}"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--fetch", required=True, help="scripts/fetch-debian-root")
    parser.add_argument("--cache", required=True, help="where the fake SDK is made")
    parser.add_argument("--fetch-only", action="store_true",
                        help="download the SDK's target root into the cache and stop (the "
                        "test's setup fixture)")
    options = parser.parse_args()
    needed = [f"{DEBIAN_TRIPLET}-g++", "qemu-arm", "dpkg-deb", "lintian"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    if missing:
        print(f"SKIP sdk_build: needs {', '.join(missing)}")
        return SKIP
    blocks = documented_blocks(options.source)
    if len(blocks) != 2:
        print(f"FAIL INTEGRATION.md marks {len(blocks)} blocks for this test, not 2 "
              "(build and install; tests)")
        return 1

    cache = os.path.abspath(options.cache)
    if options.fetch_only:
        fetch_sysroot(os.path.abspath(options.fetch), os.path.join(cache, "sysroot"))
        return 0
    if not os.path.isfile(os.path.join(cache, "sysroot", "fetched")):
        print(f"FAIL no SDK root in {cache}: --fetch-only (the setup fixture) fetches it")
        return 1
    sdk = os.path.join(cache, "sdk")
    shutil.rmtree(sdk, ignore_errors=True)
    log = os.path.join(sdk, "compiles.log")
    make_sdk(sdk, os.path.join(cache, "sysroot"), log)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.abspath(options.source), os.path.join(work, "vistrel"))
        build, tests = (block.replace(PLACEHOLDER, sdk) for block in blocks)
        try:
            run(["sh", "-eu", "-c", build], cwd=work)
        except RuntimeError as error:
            print(f"FAIL the documented build: {error}")
            return 1
        staged = os.path.join(work, "staging")
        if files_under(staged) != INSTALLED:
            problems.append(f"the staging root holds {sorted(files_under(staged))}")
        binary = os.path.join(staged, "usr", "bin", "vistrel")
        if os.path.exists(binary) and ".symtab" in run([f"{DEBIAN_TRIPLET}-readelf", "-S",
                                                        binary]):
            problems.append("the installed tool is not stripped")
        with open(log) as compiles:
            tool_compiles = [line for line in compiles if re.search(r"src/main\.cpp\b", line)]
        if not tool_compiles or not all(re.search(r"(^| )-O[s1-3]( |$)", line)
                                        for line in tool_compiles):
            problems.append(f"the tool is compiled without optimisation: {tool_compiles}")
        # With no emulator, the build has no tests, and ctest fails nothing.
        ctest = subprocess.run(["ctest"], cwd=os.path.join(work, "build"), capture_output=True,
                               text=True)
        if ctest.returncode != 0:
            problems.append(f"ctest without an emulator: {ctest.stdout}{ctest.stderr}")
        try:
            print(run(["sh", "-eu", "-c", tests], cwd=work)[-2000:])
        except RuntimeError as error:
            problems.append(f"the documented tests: {str(error)[-4000:]}")
    return verdict("SDK build", problems)


if __name__ == "__main__":
    sys.exit(main())
