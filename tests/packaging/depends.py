#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The .deb's libc6 dependency describes the binary it ships, even when the
source changed after the last build: in a copy of the source, a built tree,
then main.cpp calls a function of the C library's newest GLIBC_ version
(arc4random, GLIBC_2.36, on Debian 12), then cpack -G DEB with no explicit
rebuild, with Make and with Ninja. Depends must name the highest GLIBC_
version of the binary inside the package, and that must be the new one."""

import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import debian_packages, highest_glibc, run, verdict  # noqa: E402

GENERATORS = ["Unix Makefiles", "Ninja"]
MAIN = "int main(int argc, char **argv)\n{\n"


def newest_function(readelf, libc):
    """A function of the C library's newest GLIBC_ version, and that version."""
    newest = highest_glibc(readelf, libc)
    symbols = run([readelf, "--dyn-syms", "-W", libc])
    names = sorted(re.findall(r"\bFUNC\s+GLOBAL\s+DEFAULT\s+\d+\s+([a-z]\w*)@@GLIBC_" +
                              re.escape(newest) + r"\b", symbols))
    return (names[0] if names else None), newest


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--readelf", default="readelf")
    options = parser.parse_args()
    libc = run(["cc", "-print-file-name=libc.so.6"]).strip()
    function, newest = newest_function(options.readelf, libc)
    if function is None:
        return verdict("depends", [], f"{libc} names no function of its newest version, "
                       f"GLIBC_{newest}")
    # Declared under a name of its own, whatever its real type and whatever
    # the headers declare: the call never runs, the link is what counts.
    declaration = f'extern "C" int newer_function() __asm__("{function}");\n'
    newer_call = (MAIN, f"{MAIN}\tif (argc > 9)\n\t\treturn newer_function();\n")
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for generator in GENERATORS:
            name = generator.split()[0].lower()
            source = os.path.join(scratch, f"{name}-source")
            shutil.copytree(options.source, source,
                            ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
            build = os.path.join(scratch, f"{name}-build")
            run([options.cmake, "-S", source, "-B", build, "-G", generator,
                 "-DBUILD_TESTING=OFF", "-DVISTREL_BUILD_STANDIN=OFF"])
            run([options.cmake, "--build", build])
            before = highest_glibc(options.readelf, os.path.join(build, "src", "vistrel"))
            if before == newest:
                return verdict("depends", [], f"the tool already needs GLIBC_{newest}, the "
                               f"newest {libc} has")

            main_source = os.path.join(source, "src", "main.cpp")
            with open(main_source) as text:
                code = text.read()
            with open(main_source, "w") as text:
                text.write(declaration + code.replace(*newer_call))
            packages = os.path.join(scratch, f"{name}-packages")
            run([options.cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                 "-B", packages])
            deb = debian_packages(packages)["vistrel"]
            depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
            root = os.path.join(scratch, f"{name}-root")
            run(["dpkg-deb", "-x", deb, root])
            shipped = highest_glibc(options.readelf, os.path.join(root, "usr", "bin", "vistrel"))
            found = re.fullmatch(r"libc6 \(>= ([\d.]+)\)", depends)
            if shipped == before:
                problems.append(f"{generator}: the packaged binary still needs GLIBC_{before}: "
                                "the changed source was not built")
            if not found or found.group(1) != shipped:
                problems.append(f"{generator}: Depends {depends!r}, the packaged binary needs "
                                f"GLIBC_{shipped}")
    return verdict("depends", problems)


if __name__ == "__main__":
    sys.exit(main())
