#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The exit statuses by meaning. STATUSES is the one table of number and
meaning; every copy is held to it: src/vistrel.h's enumerators (through
the compiler), README's table, vistrel(1)'s EXIT STATUS as man renders it,
and the statuses HACKING's behaviour map starts its rows with. Each copy
gives exactly the table's numbers, and its words for each number say
that number's meaning."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

# number, enumerator, what every copy's words for it say (a regular
# expression over its plain text, any case).
STATUSES = [
    (0, "STATUS_OK", r"success|prints|already so|arrives whole"),
    (2, "STATUS_USAGE", r"usage|command line .*not accepted"),
    (3, "STATUS_MISSING_SYMBOL", r"missing"),
    (4, "STATUS_INIT_FAILED", r"(?<!de)init failed"),
    (5, "STATUS_GET_FAILED", r"first (virtual-screen )?read failed"),
    (6, "STATUS_SET_FAILED", r"refused"),
    (7, "STATUS_VERIFY_FAILED", r"read-back (after it )?failed"),
    (8, "STATUS_DEINIT_FAILED", r"deinit failed"),
    (9, "STATUS_FB_OPEN_FAILED", r"/dev/fb0 (could not|cannot) be opened"),
    (10, "STATUS_FB_IOCTL_FAILED", r"framebuffer (information )?request failed"),
    (11, "STATUS_WRITE_FAILED", r"result (could not be|not) written|standard output closed at start"),
]


def readme_statuses(source):
    with open(os.path.join(source, "README.md")) as text:
        table = text.read().split("## Exit status", 1)[-1].split("\n## ", 1)[0]
    return [(int(number), words) for number, words in
            re.findall(r"^\| (\d+) \| ([^|]*) \|", table, re.M)]


def manual_statuses(source):
    rendered = subprocess.run(["man", "-E", "UTF-8", "-l", os.path.join(source, "man", "vistrel.1")],
                              capture_output=True, text=True, check=True,
                              env=dict(os.environ, MANWIDTH="1000")).stdout
    section = rendered.split("\nEXIT STATUS\n", 1)[-1].split("\nNOTES\n", 1)[0]
    return [(int(number), words) for number, words in
            re.findall(r"^ {7}(\d+)\s+(.+)$", section, re.M)]


def hacking_statuses(source):
    with open(os.path.join(source, "HACKING.md")) as text:
        table = text.read().split("## Where each behaviour lives", 1)[1].split("\n## ", 1)[0]
    return [(int(number), words) for number, words in
            re.findall(r"^\| (\d+), ([^|]*) \|", table, re.M)]


def enumerators(source):
    """What the compiler says of each enumerator: nothing when all hold."""
    program = '#include "vistrel.h"\n' + "".join(
        f'static_assert({name} == {number}, "{name} is not {number}");\n'
        for number, name, _ in STATUSES)
    done = subprocess.run([os.environ.get("CXX", "c++"), "-std=c++11", "-fsyntax-only",
                           "-I", os.path.join(source, "src"), "-x", "c++", "-"],
                          input=program, capture_output=True, text=True)
    return [] if done.returncode == 0 else [f"src/vistrel.h: {done.stderr.strip()}"]


def main():
    source = os.path.abspath(sys.argv[1])
    meanings = {number: meaning for number, _, meaning in STATUSES}
    problems = enumerators(source)
    for copy, entries in (("README.md", readme_statuses(source)),
                          ("vistrel(1)", manual_statuses(source)),
                          ("HACKING.md", hacking_statuses(source))):
        numbers = {number for number, _ in entries}
        if numbers != set(meanings):
            problems.append(f"{copy} gives statuses {sorted(numbers)}, not {sorted(meanings)}")
        for number, words in entries:
            plain = re.sub(r"[`*]", "", words)
            if number in meanings and not re.search(meanings[number], plain, re.I):
                problems.append(f"{copy}'s status {number} says {plain.strip()!r}, which is not "
                                f"/{meanings[number]}/")
    return verdict("exit statuses", problems)


if __name__ == "__main__":
    sys.exit(main())
