#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The licence check on a release tree as a Debian packager has it: the
project's files without .git, with debian/ (dpkg-buildpackage), quilt's .pc/
and a build log beside them. It passes there, and still fails on a project
file without its SPDX line."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# No bytecode cache written into the source tree.
sys.dont_write_bytecode = True
import check_licence  # noqa: E402

PACKAGER_FILES = {
    "debian/rules": "#!/usr/bin/make -f\n%:\n\tdh $@ --buildsystem=cmake\n",
    "debian/source/format": "3.0 (quilt)\n",
    ".pc/.quilt_patches": "debian/patches\n",
    ".pc/applied-patches": "",
    "build.log": "dh_auto_build\n",
}


def check(tree):
    return subprocess.run([sys.executable, os.path.join(HERE, "check_licence.py"), tree],
                          capture_output=True, text=True)


def main():
    source = sys.argv[1]
    files = check_licence.tracked_files(source) or check_licence.released_files(source)
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "vistrel-1.0.0")
        for path in files:
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            shutil.copy2(os.path.join(source, path), os.path.join(tree, path))
        for path, text in PACKAGER_FILES.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w") as added:
                added.write(text)
        done = check(tree)
        if done.returncode != 0:
            problems.append(f"fails on the release tree:\n{done.stdout}")
        with open(os.path.join(tree, "src", "unlicensed.cpp"), "w") as added:
            added.write("int unlicensed;\n")
        done = check(tree)
        if done.returncode == 0 or "src/unlicensed.cpp" not in done.stdout:
            problems.append(f"passes a project file without its SPDX line:\n{done.stdout}")
    for problem in problems:
        print("FAIL", problem)
    print(f"licence on a release tree: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
