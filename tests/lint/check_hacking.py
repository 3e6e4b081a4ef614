#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""HACKING.md is a map, and its pointers must be true: every file or
directory it names in backticks exists, its options table lists exactly
the options the build's own CMake files declare (option(), or a cache
STRING or PATH), its list of versioned sources is the one
lint.check_version holds the tree to, every case its behaviour map quotes
is a case of the test it names ("…" standing for any words), and every
function, variable or `Suite.` method it names is one the code defines,
as Universal Ctags finds them."""

import ast
import json
import os
import re
import subprocess
import sys

from check_version import VERSIONED  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

# Files whose options the table lists; the presets' toolchain files explain
# theirs in their own headers.
OPTION_FILES = ["CMakeLists.txt", "cmake/packaging.cmake", "tests/CMakeLists.txt",
                "display_standin/CMakeLists.txt", "src/CMakeLists.txt"]
DECLARED = re.compile(r"\boption\((VISTREL_\w+)|\bset\((VISTREL_\w+)\s[^)]*\bCACHE\s+(?:STRING|PATH)\b")
# A path in backticks: it starts with a top-level entry of the tree, and
# holds no placeholder (NAME, VERSION, braces, wildcards).
PLACEHOLDER = re.compile(r"[A-Z]{3,}|[{}*\[]")
# A name of the code's: lower case with an underscore, the display API's,
# or a method of the suite.
IDENTIFIER = re.compile(r"[a-z][a-z0-9]*(?:_[a-z0-9]+)+|HI_UNF_\w+|Suite\.\w+")
# A test's name, as the map's third column names it before its cases.
TEST = re.compile(r"(?:blackbox|memcheck|packaging|unit|scripts|lint|fuzz|board)\.[\w.]+")


def defined_names(source):
    """Every name the tree's code defines (Suite's methods as Suite.NAME),
    with the files that define it."""
    listed = subprocess.run(
        ["ctags", "--output-format=json", "--fields=+K+s", "--kinds-Python=+l", "-R",
         "--languages=C,C++,Python,CMake", "-f", "-", "src", "display_standin", "tests",
         "cmake"], cwd=source, capture_output=True, text=True, check=True).stdout
    names = {}
    for line in listed.splitlines():
        tag = json.loads(line)
        names.setdefault(tag["name"], set()).add(tag["path"])
        if tag.get("scope") == "Suite":
            names.setdefault(f"Suite.{tag['name']}", set()).add(tag["path"])
    return names


def standin_runs(source):
    """The names of the rows of check_standin's runs table."""
    with open(os.path.join(source, "tests", "packaging", "check_install.py")) as text:
        tree = ast.parse(text.read())
    return [row.elts[0].value for node in ast.walk(tree)
            if isinstance(node, ast.Assign) and [getattr(target, "id", None)
                                                 for target in node.targets] == ["runs"]
            for row in node.value.elts if isinstance(row.elts[0], ast.Constant)]


def case_names(source, test):
    """The names of a test's cases, or None for a test the map does not
    quote from."""
    if test == "packaging.check_install.standin":
        return standin_runs(source)
    group = re.fullmatch(r"(?:blackbox|memcheck)\.(\w+)", test)
    if not group:
        return None
    listed = subprocess.run([sys.executable, os.path.join(source, "tests", "blackbox", "suite.py"),
                             "--list", group.group(1)], capture_output=True, text=True)
    return listed.stdout.splitlines() if listed.returncode == 0 else []


def map_rows(hacking):
    """The cells of every row of the behaviour map."""
    table = hacking.split("## Where each behaviour lives", 1)[1].split("\n## ", 1)[0]
    return [row.split(" | ") for row in re.findall(r"^\|(.*)\|$", table, re.M)]


def made_by(cell):
    """(name, file or None) for each name of the code's a "Made by" cell
    gives: a file in parentheses after names is theirs, names in
    parentheses after a file are its, and a name with neither is looked
    for in src/ and display_standin/."""
    tokens = []
    depth = 0
    for piece in re.findall(r"`[^`]+`|[()]", cell):
        if piece in "()":
            depth += 1 if piece == "(" else -1
            continue
        text = piece.strip("`")
        if "/" in text or re.search(r"\.(cpp|h|in|txt|cmake)$", text):
            tokens.append(("file", text, depth))
        elif re.fullmatch(r"[A-Za-z_]\w*", text) and not text.isupper():
            tokens.append(("name", text, depth))
    found = []
    pending = []
    owner = None
    for kind, text, level in tokens:
        if kind == "file" and level == 1:
            found += [(name, text) for name in pending]
            pending = []
        elif kind == "file":
            found += [(name, None) for name in pending]
            pending = []
            owner = text
        elif level == 1 and owner:
            found.append((text, owner))
        else:
            pending.append(text)
            owner = None
    return found + [(name, None) for name in pending]


def quoted_cases(hacking):
    """(test, quoted name) for every case the behaviour map quotes: in the
    third column, each quoted name belongs to the test named last before it
    in its cell."""
    for cells in map_rows(hacking):
        if len(cells) < 3:
            continue
        test = None
        for test_named, quoted in re.findall(r"`([^`]+)`|\"([^\"]+)\"", cells[2]):
            if test_named and TEST.fullmatch(test_named):
                test = test_named
            elif quoted:
                yield test, quoted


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

    names = {}
    for test, quoted in quoted_cases(hacking):
        if test not in names:
            names[test] = case_names(source, test)
        if names[test] is None:
            problems.append(f"HACKING.md quotes {quoted!r} from {test}, whose cases it cannot list")
            continue
        pattern = ".*".join(re.escape(part) for part in quoted.split("…"))
        if not any(re.fullmatch(pattern, name) for name in names[test]):
            problems.append(f"HACKING.md quotes {quoted!r}, which no case of {test} is named")
    defined = defined_names(source)
    for named in sorted(set(re.findall(r"`([^`]+)`", hacking))):
        if IDENTIFIER.fullmatch(named) and named not in defined:
            problems.append(f"HACKING.md names {named}, which the code does not define")
    # The map's code names, in the file it gives them, else in the product.
    for cells in map_rows(hacking)[2:]:
        for name, given in made_by(cells[1]):
            places = defined.get(name, set())
            where = [path for path in places if path.startswith(("src/", "display_standin/"))]
            if given:
                where = [path for path in where if path == given or path.endswith("/" + given)]
            if not where:
                problems.append(f"HACKING.md's map gives {name} "
                                f"{'in ' + given if given else 'from the code'}, which "
                                f"{'that file does' if given else 'src/ and display_standin/ do'}"
                                f" not define")
    return verdict("HACKING.md", sorted(set(problems), key=problems.index))


if __name__ == "__main__":
    sys.exit(main())
