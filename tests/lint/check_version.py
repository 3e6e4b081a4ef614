#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One version, one behaviour. CMake's project() sets the version; the
Debian changelog's newest entry (as dpkg-parsechangelog reads it), every
manual page's title line and the Buildroot package (as make reads it) must
state the same. In a git checkout, the sources a build takes (BUILT_SOURCES)
must also be those of the commit that set that version: any change to them
comes with a new version (HACKING.md, "Releases"), so that two builds that
say the same version are built from the same sources. A shallow clone lacks
that commit, and the test skips, saying so."""

import argparse
import glob
import os
import re
import subprocess
import sys

# What the tool, its manual page and its build are made of: what the Yocto
# recipe and the Buildroot package build from, and what a version names.
BUILT_SOURCES = ["src", "man", "cmake", "CMakeLists.txt", "LICENSE"]
SKIP = 77


def verdict(title, problems, skipped=None):
    """Each problem on a FAIL line, then the verdict; the exit status. A
    check that could not be made, with no problem found, is a skip."""
    for problem in problems:
        print("FAIL", problem)
    if skipped and not problems:
        print("SKIP", skipped)
        return SKIP
    print(f"{title}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


def git(source, *arguments):
    done = subprocess.run(["git", "-C", source, *arguments], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def stated_versions(source):
    """Where each other place states the version, and what it says."""
    stated = {}
    changelog = os.path.join(source, "packaging", "debian", "changelog")
    stated["packaging/debian/changelog"] = subprocess.run(
        ["dpkg-parsechangelog", "-l", changelog, "-S", "Version"], capture_output=True,
        text=True, check=True).stdout.strip()
    for page in sorted(glob.glob(os.path.join(source, "man", "*.[1-8]"))):
        with open(page) as text:
            title = re.search(r'^\.TH \S+ \S+ \S+ "([^"]*)"', text.read(), re.M)
        stated[os.path.relpath(page, source)] = title.group(1) if title else "no .TH line"
    package = os.path.join(source, "contrib", "buildroot", "package", "vistrel", "vistrel.mk")
    stated["contrib/buildroot/package/vistrel/vistrel.mk"] = subprocess.run(
        ["make", "-s", "-f", package, "--eval", "version: ; @echo $(VISTREL_VERSION)",
         "version"], capture_output=True, text=True, check=True).stdout.strip()
    return stated


def version_commit(source):
    """The newest commit that changed the version in project()."""
    return git(source, "log", "-1", "--format=%H", r"-G^project\(vistrel VERSION",
               "--", "CMakeLists.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("--version", required=True, help="the version CMake has")
    options = parser.parse_args()
    source = os.path.abspath(options.source)
    problems = []
    for place, said in stated_versions(source).items():
        wanted = f"vistrel {options.version}" if place.startswith("man/") else options.version
        if said != wanted:
            problems.append(f"{place} says {said!r}, CMake's project() {options.version}")

    skipped = None
    shallow = git(source, "rev-parse", "--is-shallow-repository")
    if shallow is None:
        print(f"{source} is no git checkout: only the stated versions are compared")
    elif shallow != "false":
        skipped = "a shallow clone lacks the commit that set the version (git fetch --unshallow)"
    else:
        commit = version_commit(source)
        changed = git(source, "diff", "--name-only", commit, "HEAD", "--", *BUILT_SOURCES)
        if changed:
            problems.append(f"changed since {commit[:12]} set version {options.version}, "
                            f"without a new version: {changed.split()}")
    return verdict("version", problems, skipped)


if __name__ == "__main__":
    sys.exit(main())
