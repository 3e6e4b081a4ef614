#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the licence where integrators look for it: LICENSE itself, an SPDX
line at the top of every source, build and script file, and the Yocto
recipe's checksum of LICENSE."""

import glob
import hashlib
import os
import re
import subprocess
import sys

SPDX = "SPDX-License-Identifier: MIT"
# Files that are data or whose format has no comments.
EXEMPT = [r"LICENSE$", r"README\.md$", r"CMakePresets\.json$", r"packaging/debian/",
          r"tests/fuzz/corpus/"]


def is_build_tree(directory):
    """A CMake build directory, whatever it is called (build/, Debian's
    obj-<triplet>/, a packager's own)."""
    return os.path.exists(os.path.join(directory, "CMakeCache.txt"))


def project_files(root):
    listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    if listed.returncode == 0 and listed.stdout.strip():
        return listed.stdout.split()
    # A release tree has no .git (or sits untracked in someone else's
    # repository): every file but build output and bytecode.
    found = []
    for directory, subdirectories, names in os.walk(root):
        subdirectories[:] = [name for name in subdirectories
                             if name not in (".git", "__pycache__")
                             and not is_build_tree(os.path.join(directory, name))]
        found += [os.path.relpath(os.path.join(directory, name), root) for name in names]
    return found


def main():
    root = os.path.abspath(sys.argv[1])
    problems = []
    with open(os.path.join(root, "LICENSE"), "rb") as licence:
        text = licence.read()
    if not text.startswith(b"MIT License") or b"Copyright (c) 2026 The vistrel developers" not in text:
        problems.append("LICENSE is not the MIT licence of the vistrel developers")

    for path in project_files(root):
        if any(re.match(pattern, path) for pattern in EXEMPT):
            continue
        with open(os.path.join(root, path), errors="replace") as source:
            head = [source.readline() for _ in range(3)]
        if not any(SPDX in line for line in head):
            problems.append(f"{path}: no '{SPDX}' line at the top")

    for recipe in glob.glob(os.path.join(root, "contrib", "yocto", "*.bb")):
        with open(recipe) as text_file:
            found = re.search(r'LIC_FILES_CHKSUM = "file://LICENSE;md5=([0-9a-f]+)"',
                              text_file.read())
        wanted = hashlib.md5(text).hexdigest()
        if not found or found.group(1) != wanted:
            problems.append(f"{os.path.basename(recipe)}: LIC_FILES_CHKSUM is not md5={wanted}")

    for problem in problems:
        print("FAIL", problem)
    print(f"licence: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
