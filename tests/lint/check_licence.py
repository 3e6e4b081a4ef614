#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the licence where integrators look for it: LICENSE itself, an SPDX
line at the top of every source, build and script file of the project's own
(below Buildroot's banner in a package's .mk), as licensecheck reads it, the
Yocto recipe's checksum of LICENSE and the Buildroot package's hash of it.
Without licensecheck (its own package, which devscripts recommends) the
top lines are not read and the check skips, saying so."""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

SPDX = "SPDX-License-Identifier: MIT"
# Files that are data or whose format has no comments.
EXEMPT = [r"LICENSE$", r"README\.md$", r"CMakePresets\.json$", r"packaging/debian/",
          r"tests/fuzz/corpus/"]


# What the project ships, by top-level name. Only these are checked: debian/,
# quilt's .pc/, a build log or anything else a packager puts beside them is
# not ours. In a checkout, every tracked file must fall under one of them or
# under a packager's entry (git-buildpackage and dgit commit debian/ into the
# same repository), so that the list cannot fall behind.
PROJECT_ENTRIES = {".ci", ".clang-format", ".gitattributes", ".gitignore", "CMakeLists.txt", "CMakePresets.json",
                   "HACKING.md", "INTEGRATION.md", "LICENSE", "README.md", "benchmark", "cmake", "contrib",
                   "display_standin", "man", "packaging", "scripts", "src", "tests"}
PACKAGER_ENTRIES = {"debian", ".pc"}

# Buildroot's utils/check-package wants a package's .mk to open with this.
BUILDROOT_BANNER = re.compile(r"\A#{80}\n#\n# [\w.+-]+\n#\n#{80}\n\n")


def is_build_tree(directory):
    """A CMake build directory, whatever it is called (build/, Debian's
    obj-<triplet>/, a packager's own)."""
    return os.path.exists(os.path.join(directory, "CMakeCache.txt"))


def tracked_files(root):
    """The checkout's files when root is the top of its own git repository,
    else None (a release tree, or one vendored untracked into another
    repository)."""
    top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True)
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(root):
        return None
    listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    return listed.stdout.split() if listed.returncode == 0 and listed.stdout.strip() else None


def released_files(root):
    found = []
    for entry in sorted(PROJECT_ENTRIES):
        path = os.path.join(root, entry)
        if os.path.isfile(path):
            found.append(entry)
            continue
        for directory, subdirectories, names in os.walk(path):
            subdirectories[:] = [name for name in subdirectories
                                 if name != "__pycache__"
                                 and not is_build_tree(os.path.join(directory, name))]
            found += [os.path.relpath(os.path.join(directory, name), root) for name in names]
    return found


def unlicensed(root, paths):
    """The paths, under root, in whose first three lines (after Buildroot's
    banner in a .mk) licensecheck finds no MIT licence."""
    by_lines = {}
    for path in paths:
        lines = 3
        if path.endswith(".mk"):
            with open(os.path.join(root, path), errors="replace") as source:
                banner = BUILDROOT_BANNER.match(source.read(4096))
            lines += banner.group(0).count("\n") if banner else 0
        by_lines.setdefault(lines, []).append(path)
    licensed = set()
    for lines, group in by_lines.items():
        # Every file named, whatever its name, and nothing from its tail.
        listed = subprocess.run(["licensecheck", "--machine", f"--lines={lines}", "--tail=0",
                                 "--shortname-scheme=spdx", "--check=.", "--ignore=^$", "--",
                                 *group], cwd=root, capture_output=True, text=True, check=True)
        licensed |= {line.rsplit("\t", 1)[0] for line in listed.stdout.splitlines()
                     if line.endswith("\tMIT")}
    return [path for path in paths if path not in licensed]


def main():
    root = os.path.abspath(sys.argv[1])
    problems = []
    with open(os.path.join(root, "LICENSE"), "rb") as licence:
        text = licence.read()
    if not text.startswith(b"MIT License") or b"Copyright (c) 2026 The vistrel developers" not in text:
        problems.append("LICENSE is not the MIT licence of the vistrel developers")

    files = tracked_files(root)
    if files is None:
        files = released_files(root)
    else:
        strays = sorted({path.split("/")[0] for path in files}
                        - PROJECT_ENTRIES - PACKAGER_ENTRIES)
        if strays:
            problems.append(f"tracked but not among the shipped entries: {strays}")
        files = [path for path in files if path.split("/")[0] in PROJECT_ENTRIES]
    files = [path for path in files if not any(re.match(pattern, path) for pattern in EXEMPT)]
    skipped = None
    if shutil.which("licensecheck"):
        problems += [f"{path}: no '{SPDX}' line at the top" for path in unlicensed(root, files)]
    else:
        skipped = "licence: needs licensecheck to read the files' top lines"

    recipes = glob.glob(os.path.join(root, "contrib", "yocto", "recipes-*", "*", "*.bb"))
    if not recipes:
        problems.append("no Yocto recipe under contrib/yocto/recipes-*/")
    for recipe in recipes:
        with open(recipe) as text_file:
            found = re.search(r'LIC_FILES_CHKSUM = "file://LICENSE;md5=([0-9a-f]+)"',
                              text_file.read())
        wanted = hashlib.md5(text).hexdigest()
        if not found or found.group(1) != wanted:
            problems.append(f"{os.path.basename(recipe)}: LIC_FILES_CHKSUM is not md5={wanted}")

    hashes = os.path.join(root, "contrib", "buildroot", "package", "vistrel", "vistrel.hash")
    wanted = hashlib.sha256(text).hexdigest()
    with open(hashes) as hash_file:
        listed = re.findall(r"^sha256\s+([0-9a-f]{64})\s+LICENSE$", hash_file.read(), re.M)
    if listed != [wanted]:
        problems.append(f"vistrel.hash: LICENSE is not sha256 {wanted} alone ({listed})")

    return verdict("licence", problems, skipped)


if __name__ == "__main__":
    sys.exit(main())
