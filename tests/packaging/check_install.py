#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what a build tree installs and packages: exactly the tool and its
manual page, a manual page that renders without warnings, and a Debian
package for the build's architecture that depends on libc6 alone, at the
highest libc symbol version the binary asks for."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

INSTALLED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}
# The Debian package compresses the manual page and adds its licence and
# changelog, as Debian policy asks.
PACKAGED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1.gz",
            "usr/share/doc/vistrel/copyright", "usr/share/doc/vistrel/changelog.gz"}
# The portable release unpacks anywhere, with its README and licence.
TARBALL = {"bin/vistrel", "share/man/man1/vistrel.1", "share/doc/vistrel/README.md",
           "share/doc/vistrel/LICENSE"}


# What each check runs besides cmake and cpack, and the Debian package that
# brings it: a machine without one skips that check, saying so.
TOOLS = {
    "install": {},
    "manual": {"groff": "groff-base", "man": "man-db"},
    "package": {"dpkg-deb": "dpkg", "lintian": "lintian"},
    "tarball": {"tar": "tar"},
}
SKIP = 77


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options)


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def make_package(build, generator, suffix, scratch):
    """The one package cpack makes with this generator, or None."""
    run(["cpack", "-G", generator, "--config", os.path.join(build, "CPackConfig.cmake"),
         "-B", scratch])
    made = [name for name in os.listdir(scratch) if name.endswith(suffix)]
    if len(made) != 1:
        print(f"FAIL expected one {suffix} package, found {made}")
        return None
    return made[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--architecture", required=True)
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--hardened", action="store_true",
                        help="the build used the release presets' hardening flags")
    parser.add_argument("check", choices=["install", "manual", "package", "tarball"])
    options = parser.parse_args()
    tools = dict(TOOLS[options.check])
    if options.check == "package" and options.hardened:
        tools["hardening-check"] = "devscripts"
    missing = [f"{tool} ({package})" for tool, package in tools.items() if not shutil.which(tool)]
    if missing:
        print(f"SKIP {options.check}: needs {', '.join(missing)}")
        return SKIP
    problems = []

    with tempfile.TemporaryDirectory() as scratch:
        if options.check == "install":
            destdir = os.path.join(scratch, "root")
            run(["cmake", "--install", options.build, "--prefix", "/usr"],
                env=dict(os.environ, DESTDIR=destdir))
            found = files_under(destdir)
            if found != INSTALLED:
                problems.append(f"installed {sorted(found)}, expected {sorted(INSTALLED)}")

        if options.check == "manual":
            page = os.path.join(os.path.dirname(__file__), "..", "..", "man", "vistrel.1")
            groff = subprocess.run(["groff", "-man", "-ww", "-z", "-t", page],
                                   capture_output=True, text=True)
            if groff.returncode != 0 or groff.stderr:
                problems.append(f"groff warns: {groff.stderr}")
            man = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                                 capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
            if man.returncode != 0 or man.stderr:
                problems.append(f"man warns: {man.stderr}")
            for section in ("SYNOPSIS", "OUTPUT", "EXIT STATUS", "NOTES", "DISPLAY STAND-IN",
                            "EXAMPLES"):
                if section not in man.stdout:
                    problems.append(f"no {section} section")
            for status in range(0, 12):
                if status != 1 and not re.search(rf"^ {{7}}{status}\s", man.stdout, re.M):
                    problems.append(f"exit status {status} undocumented")

        if options.check == "package":
            package = make_package(options.build, "DEB", ".deb", scratch)
            if package is None:
                return 1
            deb = os.path.join(scratch, package)
            fields = {name: run(["dpkg-deb", "-f", deb, name]).stdout.strip()
                      for name in ("Package", "Architecture", "Depends")}
            if fields["Package"] != "vistrel" or fields["Architecture"] != options.architecture:
                problems.append(f"control fields {fields}")
            contents = set(re.findall(r"\./(\S+)$", run(["dpkg-deb", "-c", deb]).stdout, re.M))
            files = {path for path in contents if not path.endswith("/")}
            if files != PACKAGED:
                problems.append(f"package holds {sorted(files)}")

            # Errors and warnings both fail; lintian's own notes (such as a
            # foreign architecture it cannot disassemble) do not.
            lintian = subprocess.run(["lintian", "--no-tag-display-limit", deb],
                                     capture_output=True, text=True)
            tags = [line for line in lintian.stdout.splitlines() if line.startswith(("E:", "W:"))]
            if tags or lintian.returncode != 0:
                problems.append(f"lintian: {tags or lintian.stderr}")

            extracted = os.path.join(scratch, "root")
            run(["dpkg-deb", "-x", deb, extracted])
            binary = os.path.join(extracted, "usr", "bin", "vistrel")
            symbols = run([options.readelf, "--dyn-syms", "-W", binary]).stdout
            wanted = max(re.findall(r"@GLIBC_([\d.]+)", symbols), key=version_key)
            depends = re.fullmatch(r"libc6 \(>= ([\d.]+)\)", fields["Depends"])
            if not depends or version_key(depends.group(1)) != version_key(wanted):
                problems.append(f"Depends {fields['Depends']!r}, binary needs GLIBC_{wanted}")
            if ".symtab" in run([options.readelf, "-S", "-W", binary]).stdout:
                problems.append("packaged binary is not stripped")
            # Immediate binding is left out on purpose (README, Packaging), and
            # control-flow protection exists on x86 alone.
            if options.hardened:
                hardening = subprocess.run(["hardening-check", "--nobindnow", "--nocfprotection",
                                            binary], capture_output=True, text=True)
                if hardening.returncode != 0:
                    problems.append(f"hardening-check: {hardening.stdout}")
            copyright_file = os.path.join(extracted, "usr", "share", "doc", "vistrel", "copyright")
            licence_file = os.path.join(os.path.dirname(__file__), "..", "..", "LICENSE")
            with open(copyright_file) as dep5, open(licence_file) as licence:
                copyright_words = dep5.read().split()
                licence_words = licence.read().split()
            body = licence_words[licence_words.index("Permission"):]
            if " ".join(body) not in " ".join(word for word in copyright_words if word != "."):
                problems.append("the copyright file does not carry the licence")

        if options.check == "tarball":
            tarball = make_package(options.build, "TGZ", ".tar.gz", scratch)
            if tarball is None:
                return 1
            top = tarball[:-len(".tar.gz")]
            listing = run(["tar", "-tzvf", os.path.join(scratch, tarball)]).stdout
            files = {line.split()[-1] for line in listing.splitlines() if line.startswith("-")}
            expected = {f"{top}/{path}" for path in TARBALL}
            if files != expected:
                problems.append(f"tarball holds {sorted(files)}, expected {sorted(expected)}")
            if not top.endswith(f"-linux-{options.architecture}"):
                problems.append(f"tarball {top} is not named for {options.architecture}")

    for problem in problems:
        print("FAIL", problem)
    print(f"{options.check}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
