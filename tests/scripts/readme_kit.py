#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs README's dry-run kit commands as written, right after
scripts/try-on-host, in a copy of the source tree (so that the build trees
they make are the copy's) whose path holds a blank, as a home directory may,
and compares what they print with the output README shows under them; then
README's cpack command for the kit's packages, which must make the two it
names, inside the build tree. try-on-host must read back the size it set,
and nothing may be left in the checkout outside build/."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import debian_packages, verdict  # noqa: E402

MARK = "<!-- tried by tests/scripts/readme_kit.py -->"


def problems(source):
    """What keeps README's commands from doing as it says: the first thing
    found, as each step needs the one before it."""
    with open(os.path.join(source, "README.md")) as readme:
        text = readme.read()
    found = re.search(re.escape(MARK) + r"\n```sh\n(.*?)```\n\n[^`]*```\n(.*?)```", text, re.S)
    if not found:
        return ["README.md has no marked kit commands followed by their output"]
    commands, shown = found.groups()
    packaged = re.search(re.escape(MARK) + r"\n[^`]*`(cpack [^`]*)`\s+gives two, `([\w-]+)` and "
                         r"`([\w-]+)`", text)
    if not packaged:
        return ["README.md has no marked cpack command naming the two packages it gives"]
    cpack, *packages = packaged.groups()
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "a checkout", "vistrel")
        shutil.copytree(source, copy, symlinks=True,
                        ignore=lambda directory, names: [name for name in names
                                                         if name in ("build", ".git")])
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("VISTREL_") and name != "LD_PRELOAD"}
        steps = [("scripts/try-on-host", ["scripts/try-on-host"]),
                 ("README's cpack command", ["sh", "-eu", "-c", cpack]),
                 ("README's kit commands", ["sh", "-eu", "-c", commands])]
        before = set(os.listdir(copy))
        seen = {}
        for name, command in steps:
            done = subprocess.run(command, cwd=copy, env=environment, capture_output=True,
                                  text=True)
            if done.returncode != 0:
                return [f"{name}: status {done.returncode}\n{done.stdout}{done.stderr}"]
            seen[name] = done.stdout
        if not seen["scripts/try-on-host"].endswith("720 576\n(exit status 0)\n"):
            return [f"scripts/try-on-host read back no 720 576:\n{seen['scripts/try-on-host']}"]
        left = sorted(set(os.listdir(copy)) - before - {"build"})
        if left:
            return [f"README's commands left {left} in the checkout, outside build/"]
        # The directory the command names for them (cpack's -B).
        named = re.search(r"\s-B\s+(\S+)", cpack)
        where = os.path.join(copy, named.group(1)) if named else copy
        made = sorted(debian_packages(where))
        if made != sorted(packages):
            return [f"{cpack} made {made}, README says {packages}"]
        # CMake's own "-- Installing" lines come first; README shows what
        # follows them. vistrel's diagnostic is on standard error.
        stdout = [line for line in done.stdout.splitlines() if not line.startswith("-- ")]
        printed = "\n".join(stdout + done.stderr.splitlines()) + "\n"
    if sorted(printed.splitlines()) != sorted(shown.splitlines()) or \
            stdout != [line for line in shown.splitlines() if not line.startswith("vistrel:")]:
        return [f"README shows\n{shown}but the commands print\n{printed}"]
    return []


def main():
    return verdict("README's kit commands", problems(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
