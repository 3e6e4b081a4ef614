#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the packages twice from the same version, in two directories of
different depth, at two different times, under two umasks (022 and 027), as
root and as an ordinary user, and checks that the armhf .deb and the
portable tarball come out byte for byte the same, every tarball entry owned
by 0/0. One build is from a
`git archive` tree, as a release tarball is, which has no .git, with Ninja,
as root (run by an ordinary user: root of a user namespace of its own);
the other from a clone with a later commit that changes no versioned
source, with Make, as a user with no name whose number
needs a pax record in a tar header (3000000000, above ustar's 2097151; run
by an ordinary user: that user), with its own copy of the toolchain when
root runs it. The owners are read as an unpacking root would have them,
pax records included. Without .git
here, both are copies of this tree."""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import run, verdict  # noqa: E402

# preset, cpack generator
BUILDS = [("armhf", "DEB"), ("armhf-glibc2.31", "TGZ")]
# vistrel and vistrel-standin from the first, the tarball from the second
PACKAGES = 3


def source_tree(source, destination, how):
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    if not os.path.isdir(os.path.join(source, ".git")):
        shutil.copytree(source, destination, ignore=shutil.ignore_patterns("build"))
    elif how == "archive":
        os.makedirs(destination)
        archive = subprocess.run(["git", "-C", source, "archive", "HEAD"], check=True,
                                 capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", destination], input=archive, check=True)
    else:
        run(["git", "clone", "--quiet", "--no-hardlinks", source, destination])
        # A later commit that changes no versioned source, a day on: the
        # same version, so the same packages.
        later = dict(os.environ, GIT_AUTHOR_NAME="reproducible", GIT_COMMITTER_NAME="reproducible",
                     GIT_AUTHOR_EMAIL="reproducible@invalid",
                     GIT_COMMITTER_EMAIL="reproducible@invalid",
                     GIT_COMMITTER_DATE=f"@{int(time.time()) + 86400} +0000")
        run(["git", "-C", destination, "commit", "--quiet", "--allow-empty", "-m", "Later"],
            env=later)


# How each build is run: as root, and as an ordinary user.
AS_ROOT = [] if os.getuid() == 0 else ["unshare", "--map-root-user"]
NOBODY = 3000000000
AS_USER = (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
           if os.getuid() == 0 else [])


def build_packages(tree, output, toolchain_cache, build_tool, as_who):
    os.makedirs(output, exist_ok=True)
    for preset, generator in BUILDS:
        run(as_who + ["cmake", "--preset", preset, "-G", build_tool, "-DBUILD_TESTING=OFF",
                      f"-DVISTREL_DEBIAN_11_DIR={toolchain_cache}"], cwd=tree)
        run(as_who + ["cmake", "--build", "--preset", preset], cwd=tree)
        run(as_who + ["cpack", "-G", generator, "--config",
                      os.path.join(tree, "build", preset, "CPackConfig.cmake"), "-B", output])
    return sorted(name for name in os.listdir(output) if name.endswith((".deb", ".tar.gz")))


def give_to_nobody(directory):
    """Everything under the directory, and the directory, owned by NOBODY."""
    for where, directories, files in os.walk(directory):
        for name in directories + files:
            os.lchown(os.path.join(where, name), NOBODY, NOBODY)
    os.chown(directory, NOBODY, NOBODY)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--toolchain-cache", required=True,
                        help="an unpacked Debian 11 toolchain, so that neither build fetches it")
    options = parser.parse_args()
    # Each build must find the date on its own, as a fresh checkout does.
    os.environ.pop("SOURCE_DATE_EPOCH", None)

    with tempfile.TemporaryDirectory() as scratch:
        first = os.path.join(scratch, "a", "vistrel")
        second = os.path.join(scratch, "b", "somewhere", "deeper", "vistrel-1.0.0")
        source_tree(options.source, first, "archive")
        os.umask(0o022)
        packages = build_packages(first, os.path.join(scratch, "out-a"), options.toolchain_cache,
                                  "Ninja", AS_ROOT)
        time.sleep(1.5)
        os.umask(0o027)
        source_tree(options.source, second, "clone")
        toolchain = options.toolchain_cache
        output = os.path.join(scratch, "out-b")
        os.makedirs(output)
        if os.getuid() == 0:
            # The user's own copy of the toolchain, which its configure
            # writes in; cp -a keeps the root's device nodes as nodes.
            toolchain = os.path.join(scratch, "b", "debian-11-toolchain")
            run(["cp", "-a", options.toolchain_cache, toolchain])
            os.chmod(scratch, 0o711)
            for directory in (os.path.join(scratch, "b"), output):
                give_to_nobody(directory)
        again = build_packages(second, output, toolchain, "Unix Makefiles", AS_USER)

        problems = []
        if packages != again or len(packages) != PACKAGES:
            problems.append(f"packages {packages} and {again}")
        for name in packages:
            if not filecmp.cmp(os.path.join(scratch, "out-a", name),
                               os.path.join(output, name), shallow=False):
                problems.append(f"{name} differs between the two builds")
            if name.endswith(".tar.gz"):
                with tarfile.open(os.path.join(output, name)) as tarball:
                    owners = {(entry.uid, entry.gid) for entry in tarball.getmembers()}
                if owners != {(0, 0)}:
                    problems.append(f"{name}'s entries are owned by {sorted(owners)}, not 0/0")
    print(f"packages: {', '.join(packages)}")
    return verdict("reproducible", problems)


if __name__ == "__main__":
    sys.exit(main())
