#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The licence check where Debian packagers have the project: a release
tree (the project's files without .git, with debian/, quilt's .pc/ and a
build log beside them, as dpkg-buildpackage leaves it) and a clone with
debian/ committed in the same repository (git-buildpackage, dgit). It passes
on both, and still fails on a project file without its SPDX line, committed
in the clone."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import check_licence  # noqa: E402
from testing import verdict  # noqa: E402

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


def git(tree, *arguments):
    subprocess.run(["git", "-C", tree, "-c", "user.name=Packager",
                    "-c", "user.email=packager@example.org", *arguments],
                   check=True, capture_output=True)


def main():
    source = sys.argv[1]
    files = check_licence.tracked_files(source) or check_licence.released_files(source)
    problems = []
    # name, packager's files, committed with the project
    for name, added_files, committed in (("release tree", PACKAGER_FILES, False),
                                         ("clone with debian/ committed",
                                          {path: text for path, text in PACKAGER_FILES.items()
                                           if path.startswith("debian/")}, True)):
        with tempfile.TemporaryDirectory() as scratch:
            tree = os.path.join(scratch, "vistrel-1.0.0")
            for path in files:
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                shutil.copy2(os.path.join(source, path), os.path.join(tree, path))
            for path, text in added_files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w") as added:
                    added.write(text)
            if committed:
                git(tree, "init", "-q")
                git(tree, "add", "-A")
                git(tree, "commit", "-q", "-m", "Import, with packaging")
            done = check(tree)
            if done.returncode != 0:
                problems.append(f"{name}: fails:\n{done.stdout}")
            with open(os.path.join(tree, "src", "unlicensed.cpp"), "w") as added:
                added.write("int unlicensed;\n")
            if committed:
                git(tree, "add", "src/unlicensed.cpp")
                git(tree, "commit", "-q", "-m", "A file without its licence line")
            done = check(tree)
            if done.returncode == 0 or "src/unlicensed.cpp" not in done.stdout:
                problems.append(f"{name}: passes a project file without its SPDX line:\n"
                                f"{done.stdout}")
    return verdict("licence on packaging trees", problems)


if __name__ == "__main__":
    sys.exit(main())
