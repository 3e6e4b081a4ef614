#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/test-all reads apt in one language: run by an ordinary user whose
messages are German (de_DE.UTF-8, made here by localedef into a directory of
the test's own, LOCPATH, so that the machine's locales stay as they are), on
a machine where valgrind is missing (a PATH of every command but valgrind),
it must stop with the sudo apt-get install line that names valgrind, not
call the package one the release lacks."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import run_test_all, verdict  # noqa: E402

TITLE = "test-all in German, valgrind missing"


def main():
    with tempfile.TemporaryDirectory() as scratch:
        locales = os.path.join(scratch, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                               os.path.join(locales, "de_DE.UTF-8")], capture_output=True, text=True)
        german = dict(LANG="de_DE.UTF-8", LANGUAGE="de", LOCPATH=locales)
        policy = subprocess.run(["apt-cache", "policy", "valgrind"], capture_output=True,
                                text=True, env=dict(os.environ, **german)).stdout
        if "Installationskandidat" not in policy:
            return verdict(TITLE, [], "apt speaks no German here: the locale sources (package "
                           f"locales) or apt's translations are missing; localedef said "
                           f"{made.stderr!r}")
        done = run_test_all(sys.argv[1], scratch, german, missing=("valgrind",))
    advice = re.search(r"\(sudo apt-get install [^)]*\bvalgrind\b[^)]*\)", done.stderr)
    problems = []
    if done.returncode != 1 or not advice:
        problems.append(f"test-all: status {done.returncode}, said:\n{done.stdout}{done.stderr}")
    return verdict(TITLE, problems)


if __name__ == "__main__":
    sys.exit(main())
