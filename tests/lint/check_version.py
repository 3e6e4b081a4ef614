#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One version, one behaviour. CMake's project() sets the version, read from
CMakeLists.txt as the test runs; the Debian changelog's newest entry (as
dpkg-parsechangelog reads it, and released, not UNRELEASED) and the Buildroot
package (as make reads it) must state the same, and so must
packaging/release-sources, the digest of the release's versioned sources
that the build compares its own with (cmake/build_version.cmake): a build
of other sources names its commit, so no check of the tree's sources against
the release's is needed. At the commit that set the version (git, as
scripts/find-release finds it) that digest must be the tree's, or the
release itself would build as another. The manual pages' title lines are
made by the build, and state nothing to compare. A tree inside another
repository (a source tarball unpacked in a packaging repository) is judged
as a tarball, where no commit is known; a shallow clone lacks the history,
and the test skips that part, saying so."""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_VERSION = os.path.join(HERE, "..", "..", "cmake", "build_version.cmake")
# What the packages are built from, as the build's digest reads it: the list
# in cmake/build_version.cmake. HACKING.md's list in "Releases" says the same
# (lint.check_hacking compares them).
with open(BUILD_VERSION) as listing:
    VERSIONED = re.search(r"^set\(VISTREL_VERSIONED\s+([^)]*)\)", listing.read(),
                          re.M).group(1).split()
FIND_RELEASE = os.path.join(HERE, "..", "..", "scripts", "find-release")
RELEASES = 'HACKING.md, "Releases"'


def git(source, *arguments):
    done = subprocess.run(["git", "-C", source, *arguments], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def project_version(source):
    """The version project() states in the tree as it is."""
    with open(os.path.join(source, "CMakeLists.txt")) as lists:
        stated = re.search(r"^project\(vistrel VERSION ([^\s)]+)", lists.read(), re.M)
    return stated.group(1) if stated else None


def history(source):
    """How the tree is to be judged: "tarball" (no git, or inside another
    repository, whose history is not its own), "shallow", or "git"."""
    top = git(source, "rev-parse", "--show-toplevel")
    if top is None or os.path.realpath(top) != os.path.realpath(source):
        return "tarball"
    return "git" if git(source, "rev-parse", "--is-shallow-repository") == "false" else "shallow"


def release_commit(source, version):
    """The commit that set VERSION (scripts/find-release), or None; a git
    that fails ends the check with its reason."""
    done = subprocess.run(["sh", FIND_RELEASE, version], cwd=source, capture_output=True,
                          text=True)
    if done.returncode not in (0, 1):
        raise SystemExit(f"FAIL scripts/find-release {version}: {done.stderr.strip()}")
    return done.stdout.strip() if done.returncode == 0 else None


def digest(source):
    """The digest of the tree's versioned sources, as the build makes it."""
    return subprocess.run(["cmake", f"-DSOURCE={source}", "-DPRINT=digest", "-P", BUILD_VERSION],
                          capture_output=True, text=True, check=True).stdout.strip()


def release_marker(source):
    """packaging/release-sources: (version, digest), or None."""
    try:
        with open(os.path.join(source, "packaging", "release-sources")) as text:
            lines = [line.split() for line in text if line.strip() and not line.startswith("#")]
    except FileNotFoundError:
        return None
    return tuple(lines[0]) if lines and len(lines[0]) == 2 else None


def stated_versions(source):
    """Where each other place states the version, and what it says."""
    stated = {}
    changelog = os.path.join(source, "packaging", "debian", "changelog")
    stated["packaging/debian/changelog"] = subprocess.run(
        ["dpkg-parsechangelog", "-l", changelog, "-S", "Version"], capture_output=True,
        text=True, check=True).stdout.strip()
    package = os.path.join(source, "contrib", "buildroot", "package", "vistrel", "vistrel.mk")
    stated["contrib/buildroot/package/vistrel/vistrel.mk"] = subprocess.run(
        ["make", "-s", "-f", package, "--eval", "version: ; @echo $(VISTREL_VERSION)",
         "version"], capture_output=True, text=True, check=True).stdout.strip()
    return stated


def source_problems(source, version):
    """Whether the commit that set VERSION, when it is HEAD, holds the sources
    its digest names; and a reason the history could not be looked at."""
    kind = history(source)
    if kind == "tarball":
        print(f"{source} is not the top of a git checkout: judged as a tarball, only the "
              f"stated versions are compared")
        return [], None
    if kind == "shallow":
        return [], "a shallow clone lacks the commit that set the version (git fetch --unshallow)"
    commit = release_commit(source, version)
    if commit is None:
        return [f"no commit sets version {version} yet: commit the release ({RELEASES}, "
                f"step 3)"], None
    marker = release_marker(source)
    if (commit == git(source, "rev-parse", "HEAD") and marker is not None
            and marker[1] != digest(source)):
        return [f"packaging/release-sources at {commit[:12]}, the commit that set {version}, "
                f"names other sources than it holds: a build of it would not say {version}. "
                f"Make the release with scripts/release ({RELEASES}, step 3)"], None
    return [], None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    options = parser.parse_args()
    source = os.path.abspath(options.source)
    version = project_version(source)
    if version is None:
        return verdict("version", ["CMakeLists.txt: no project(vistrel VERSION ...)"])
    problems = []
    for place, said in stated_versions(source).items():
        wanted = version
        if said != wanted:
            problems.append(f"{place} says {said!r}, CMake's project() {version}: state "
                            f"{version} there ({RELEASES}, step 2)")
    distribution = subprocess.run(
        ["dpkg-parsechangelog", "-l", os.path.join(source, "packaging", "debian", "changelog"),
         "-S", "Distribution"], capture_output=True, text=True, check=True).stdout.strip()
    if distribution == "UNRELEASED":
        problems.append(f"packaging/debian/changelog: the entry for {version} is UNRELEASED: "
                        f"finalise it with dch -r ({RELEASES}, step 2)")
    marker = release_marker(source)
    if marker is None or marker[0] != version:
        problems.append(f"packaging/release-sources says {marker[0] if marker else 'nothing'}, "
                        f"CMake's project() {version}: scripts/release writes it ({RELEASES}, "
                        f"step 2)")
    found, skipped = source_problems(source, version)
    return verdict("version", problems + found, skipped)


if __name__ == "__main__":
    sys.exit(main())
