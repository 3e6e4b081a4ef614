#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""HACKING.md is a map, and its pointers must be true: every file or
directory it names in backticks exists, its options table lists exactly
the options the build's own CMake files declare (option(), or a cache
STRING or PATH), and its list of versioned sources is the one
lint.check_version holds the tree to."""

import os
import re
import sys

from check_version import VERSIONED  # noqa: E402

# Files whose options the table lists; the presets' toolchain files explain
# theirs in their own headers.
OPTION_FILES = ["CMakeLists.txt", "cmake/packaging.cmake", "tests/CMakeLists.txt",
                "display_standin/CMakeLists.txt", "src/CMakeLists.txt"]
DECLARED = re.compile(r"\boption\((VISTREL_\w+)|\bset\((VISTREL_\w+)\s[^)]*\bCACHE\s+(?:STRING|PATH)\b")
# A path in backticks: it starts with a top-level entry of the tree, and
# holds no placeholder (NAME, VERSION, braces, wildcards).
PLACEHOLDER = re.compile(r"[A-Z]{3,}|[{}*\[]")


def main():
    source = os.path.abspath(sys.argv[1])
    with open(os.path.join(source, "HACKING.md")) as text:
        hacking = text.read()
    problems = []
    top = set(os.listdir(source)) - {".git", "build"}
    for named in sorted(set(re.findall(r"`([^`\s]+)`", hacking))):
        first = named.split("/")[0]
        if first in top and not PLACEHOLDER.search(named.replace("CMakeLists", "")):
            if not os.path.exists(os.path.join(source, named)):
                problems.append(f"HACKING.md names {named}, which does not exist")

    declared = set()
    for name in OPTION_FILES:
        with open(os.path.join(source, name)) as text:
            declared |= {a or b for a, b in DECLARED.findall(text.read())}
    listed = set(re.findall(r"^\| `(VISTREL_\w+)` \|", hacking, re.M))
    problems += [f"the options table leaves out {name}" for name in sorted(declared - listed)]
    problems += [f"the options table lists {name}, which no CMake file declares"
                 for name in sorted(listed - declared)]
    # The list after its marker, up to the first paragraph that is not a
    # list: the paths each item names before its colon.
    block = hacking.split("<!-- versioned sources -->", 1)[-1].strip().split("\n\n", 1)[0]
    paths = set()
    for item in re.split(r"^- ", block, flags=re.M)[1:]:
        named = re.findall(r"`([^`]+)`", item.split(":")[0] if ": " in item else item)
        paths |= {name.rstrip("/") for name in named}
    if paths != set(VERSIONED):
        problems.append(f"the versioned sources listed are {sorted(paths)}; "
                        f"cmake/build_version.cmake has {sorted(VERSIONED)}")
    for problem in problems:
        print("FAIL", problem)
    print(f"HACKING.md: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
