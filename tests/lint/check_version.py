#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One version, one behaviour. CMake's project() sets the version, read from
CMakeLists.txt as the test runs; the Debian changelog's newest entry (as
dpkg-parsechangelog reads it, and released, not UNRELEASED), every manual
page's title line and the Buildroot package (as make reads it) must state
the same. In a git checkout that is its repository's top, the versioned
sources (VERSIONED, what the packages are built from) must also be, in the
tree as it is, those of the commit that set that version
(scripts/find-release): any change to them, committed or not, comes with a
new version (HACKING.md, "Releases"), so that two builds that say the same
version are built from the same sources. A tree inside another repository
(a source tarball unpacked in a packaging repository) is judged as a
tarball. A shallow clone lacks the history, and the test skips, saying so."""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

# What the packages are built from: the tool, its pages, the dry-run kit,
# what the packages carry besides (README and the licence in the tarball,
# the .deb's copyright and changelog), the CMake files every build takes and
# the toolchain files of the portable tarball's build. HACKING.md's list in
# "Releases" says the same (lint.check_hacking compares them). Test-only
# toolchain files, tests and documents no package carries are left out.
VERSIONED = ["src", "man", "display_standin", "CMakeLists.txt", "LICENSE", "README.md",
             "packaging/debian", "cmake/cpack_per_generator.cmake",
             "cmake/deb_member_modes.cmake", "cmake/finish_staging.cmake",
             "cmake/packaging.cmake", "cmake/release-branch-protection.cmake",
             "cmake/tarball_owner.cmake", "cmake/toolchains/armhf-glibc2.31.cmake",
             "cmake/toolchains/debian-target-root.cmake"]
# And a release's build flags: the presets in CMakePresets.json that every
# release build inherits (hardening) and that build the portable tarball.
VERSIONED_PRESETS = ["release", "armhf-glibc2.31"]
PRESETS = "CMakePresets.json"
SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
FIND_RELEASE = os.path.join(HERE, "..", "..", "scripts", "find-release")
RELEASES = 'HACKING.md, "Releases"'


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


def presets(text):
    """The versioned presets, as JSON reads them."""
    if text is None:
        return None
    return {preset["name"]: preset for preset in json.loads(text).get("configurePresets", [])
            if preset["name"] in VERSIONED_PRESETS}


def changed_sources(source, commit):
    """The versioned sources that differ from COMMIT's: (committed since, and
    not committed, staged or not, with new files not yet added)."""
    committed = git(source, "diff", "--name-only", commit, "HEAD", "--", *VERSIONED).split()
    uncommitted = git(source, "diff", "--name-only", "HEAD", "--", *VERSIONED).split()
    uncommitted += git(source, "ls-files", "--others", "--exclude-standard", "--",
                       *VERSIONED).split()
    with open(os.path.join(source, PRESETS)) as text:
        tree = presets(text.read())
    at_commit = presets(git(source, "show", f"{commit}:{PRESETS}"))
    at_head = presets(git(source, "show", f"HEAD:{PRESETS}"))
    if at_commit != at_head:
        committed.append(f"{PRESETS} ({', '.join(VERSIONED_PRESETS)} presets)")
    if tree != at_head:
        uncommitted.append(f"{PRESETS} ({', '.join(VERSIONED_PRESETS)} presets)")
    return committed, sorted(set(uncommitted))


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


def source_problems(source, version):
    """What keeps VERSION from naming the tree's versioned sources, each with
    the next step; and a reason the history could not be looked at."""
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
    committed, uncommitted = changed_sources(source, commit)
    problems = []
    if uncommitted:
        problems.append(f"not committed, staged or not: {uncommitted}; a build of this tree "
                        f"would say {version} with other sources. Commit them with a new "
                        f"version ({RELEASES}, step 1), or undo them")
    if committed:
        problems.append(f"changed since {commit[:12]} set version {version}: {committed}. "
                        f"Set a new version ({RELEASES}, step 1), then pin the Yocto recipe "
                        f"at the commit that sets it (step 4)")
    return problems, None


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
        wanted = f"vistrel {version}" if place.startswith("man/") else version
        if said != wanted:
            problems.append(f"{place} says {said!r}, CMake's project() {version}: state "
                            f"{version} there ({RELEASES}, step 2)")
    distribution = subprocess.run(
        ["dpkg-parsechangelog", "-l", os.path.join(source, "packaging", "debian", "changelog"),
         "-S", "Distribution"], capture_output=True, text=True, check=True).stdout.strip()
    if distribution == "UNRELEASED":
        problems.append(f"packaging/debian/changelog: the entry for {version} is UNRELEASED: "
                        f"finalise it with dch -r ({RELEASES}, step 2)")
    found, skipped = source_problems(source, version)
    return verdict("version", problems + found, skipped)


if __name__ == "__main__":
    sys.exit(main())
