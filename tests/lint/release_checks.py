#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The release steps of HACKING.md ("Releases"), run as written in a scratch
clone, give commits that pass lint.check_version and lint.check_yocto_layer:
the release commit and the pin after it, each with its layer building the
version its recipe names, and scripts/find-release finds both without tags.
Then each fault the checks exist for, made in that clone, fails them, and
what is not a fault passes:
- a versioned source changed and not committed, staged or not, or new;
- the project() line reworded in the commit of a change to src/, so that
  only a search by the version's value sees that no version was set;
- a version set in a merge, found along the first parent;
- a change to the kit, to a release preset's flags or to the .deb's
  copyright, and none for a test-only toolchain file or preset;
- a changelog entry left UNRELEASED;
- the recipe left unpinned after the release commit;
- a release tree unpacked inside another git repository, judged as a
  tarball."""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKS = {"version": os.path.join(HERE, "check_version.py"),
          "yocto": os.path.join(HERE, "check_yocto_layer.py")}
RECIPES = "contrib/yocto/recipes-graphics/vistrel"
FIND_RELEASE = os.path.join(HERE, "..", "..", "scripts", "find-release")
# A committer for the scratch clone, whoever runs the test.
GIT_ENV = {"GIT_AUTHOR_NAME": "release_checks", "GIT_AUTHOR_EMAIL": "release_checks@invalid",
           "GIT_COMMITTER_NAME": "release_checks",
           "GIT_COMMITTER_EMAIL": "release_checks@invalid"}

failures = []


def blocks(source):
    """HACKING.md's release blocks, by the steps they carry."""
    with open(os.path.join(source, "HACKING.md")) as text:
        hacking = text.read()
    return dict(re.findall(r"<!-- tried by tests/lint/release_checks\.py: (.+?) -->\n"
                           r"```sh\n(.*?)```", hacking, re.S))


class Clone:
    def __init__(self, source, scratch):
        self.path = os.path.join(scratch, "vistrel")
        self.env = dict(os.environ, **GIT_ENV)
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", source, self.path], check=True)
        # The checks' own scripts, not the clone's: those are under test.
        os.makedirs(os.path.join(self.path, "scripts"), exist_ok=True)
        subprocess.run(["cp", FIND_RELEASE, os.path.join(self.path, "scripts", "find-release")],
                       check=True)
        self.git("add", "scripts/find-release")
        self.git("commit", "-q", "--allow-empty", "-m", "find-release under test")

    def sh(self, script, version=None):
        if version is not None:
            script = re.sub(r"^version=.*$", f"version={version}", script, flags=re.M)
            script = f"version={version}\n{script}"
        subprocess.run(["sh", "-euc", script], cwd=self.path, env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def git(self, *arguments):
        return subprocess.run(["git", *arguments], cwd=self.path, env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def edit(self, path, old, new):
        full = os.path.join(self.path, path)
        with open(full) as text:
            content = text.read()
        if old not in content:
            raise SystemExit(f"{path} no longer holds {old!r}: this test needs a new fault")
        with open(full, "w") as text:
            text.write(content.replace(old, new, 1))

    def reset(self, commit):
        self.git("checkout", "-q", "main")
        self.git("reset", "-q", "--hard", commit)
        self.git("clean", "-q", "-fdx", "--", ".")


def run_check(name, tree):
    done = subprocess.run([sys.executable, CHECKS[name], tree], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def expect(what, tree, name, passes, says=None):
    status, output = run_check(name, tree)
    wanted = 0 if passes else 1
    if status != wanted or (says and says not in output):
        failures.append(f"{what}: {name} check ended {status}, expected {wanted}"
                        f"{f' saying {says!r}' if says else ''}:\n    "
                        + output.strip().replace("\n", "\n    "))


def both(what, tree, passes=True):
    expect(what, tree, "version", passes)
    expect(what, tree, "yocto", passes)


def main():
    source = os.path.abspath(sys.argv[1])
    steps = blocks(source)
    if set(steps) != {"steps 1 and 2", "step 3", "step 4"}:
        print(f"FAIL HACKING.md's release blocks are {sorted(steps)}")
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        clone = Clone(source, scratch)
        tree = clone.path
        before = re.search(r"vistrel_(.+)\.bb", " ".join(os.listdir(os.path.join(tree, RECIPES))))

        # Steps 1 to 4 as written, for a version of this test's own.
        clone.sh(steps["steps 1 and 2"], "99.0.0")
        clone.sh(steps["step 3"], "99.0.0")
        released = clone.git("rev-parse", "HEAD")
        both("the release commit", tree)
        recipe = os.listdir(os.path.join(tree, RECIPES))
        if recipe != [f"vistrel_{before.group(1)}.bb"]:
            failures.append(f"the release commit's recipe is {recipe}, the release before's")
        clone.sh(steps["step 4"], "99.0.0")
        pinned = clone.git("rev-parse", "HEAD")
        both("the pin after it", tree)
        found = [subprocess.run(["sh", FIND_RELEASE, *option, "99.0.0"], cwd=tree,
                                capture_output=True, text=True).stdout.strip()
                 for option in ([], ["--layer"])]
        if found != [released, pinned]:
            failures.append(f"find-release gives {found}, expected {[released, pinned]}")

        # Changes to the versioned sources that are not committed.
        clone.edit("src/main.cpp", "// musl runs no", "// musl, alone, runs no")
        expect("src/ changed, not staged", tree, "version", False, "not committed")
        expect("src/ changed, not staged", tree, "yocto", False, "step 1")
        clone.git("add", "src/main.cpp")
        expect("src/ changed, staged", tree, "version", False, "not committed")
        clone.reset(pinned)
        with open(os.path.join(tree, "display_standin", "extra.cpp"), "w") as extra:
            extra.write("// SPDX-License-Identifier: MIT\n")
        expect("a new file in display_standin/", tree, "version", False, "not committed")
        clone.reset(pinned)

        # The project() line changed beside a change to src/, no new version.
        clone.edit("CMakeLists.txt", 'DESCRIPTION "Reads', 'DESCRIPTION "Reads and')
        clone.edit("src/main.cpp", "// musl runs no", "// musl, alone, runs no")
        clone.git("commit", "-q", "-a", "-m", "Reword the description")
        expect("project() reworded with a change to src/", tree, "version", False,
               "changed since")
        expect("project() reworded with a change to src/", tree, "yocto", False, "step 1")
        clone.reset(pinned)

        # Released in a merge: the side branch holds the change, the merge
        # states the version.
        clone.git("checkout", "-q", "-b", "side")
        clone.edit("src/main.cpp", "// musl runs no", "// musl, alone, runs no")
        clone.git("commit", "-q", "-a", "-m", "A change on a branch")
        clone.git("checkout", "-q", "main")
        clone.git("merge", "-q", "--no-ff", "--no-commit", "side")
        clone.sh(steps["steps 1 and 2"], "99.1.0")
        clone.git("commit", "-q", "-a", "-m", "Merge side, release 99.1.0")
        both("version set in a merge", tree)
        clone.reset(pinned)
        clone.git("branch", "-q", "-D", "side")

        # What each package is built from, and what none takes.
        faults = [
            ("display_standin/standin.h", "#pragma once", "#pragma once\n", False),
            ("CMakePresets.json", "-fstack-protector-strong -fstack-clash",
             "-fstack-protector -fstack-clash", False),
            ("packaging/debian/copyright", "Copyright:", "Copyright: ", False),
            ("cmake/toolchains/armhf-musl.cmake", "# Cross build", "# A cross build", True),
            ("CMakePresets.json", "against musl (Debian 12", "against musl (Debian 12's", True),
        ]
        for path, old, new, passes in faults:
            clone.edit(path, old, new)
            clone.git("commit", "-q", "-a", "-m", f"Change {path}")
            what = f"{path} changed, committed"
            expect(what, tree, "version", passes, None if passes else "changed since")
            expect(what, tree, "yocto", passes, None if passes else "step 1")
            clone.reset(pinned)

        # A changelog entry never finalised.
        clone.sh(steps["steps 1 and 2"].replace('-r ""', '-a "and more"'), "99.2.0")
        clone.sh(steps["step 3"], "99.2.0")
        expect("an UNRELEASED changelog", tree, "version", False, "UNRELEASED")
        clone.reset(pinned)

        # The release commit followed by anything but the pin.
        clone.sh(steps["steps 1 and 2"], "99.3.0")
        clone.sh(steps["step 3"], "99.3.0")
        clone.git("commit", "-q", "--allow-empty", "-m", "Something else")
        expect("no pin after the release commit", tree, "yocto", False, "step 4")
        clone.reset(pinned)

        # The release as a tarball, unpacked in a packager's repository.
        outer = os.path.join(scratch, "packaging-repository")
        unpacked = os.path.join(outer, "vistrel-99.0.0")
        os.makedirs(unpacked)
        archive = subprocess.run(["git", "-C", tree, "archive", "HEAD"], check=True,
                                 capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", unpacked], input=archive, check=True)
        subprocess.run(["git", "init", "-q", outer], check=True)
        subprocess.run(["git", "-C", outer, "add", "."], check=True)
        subprocess.run(["git", "-C", outer, "commit", "-q", "-m", "Import"], check=True,
                       env=clone.env)
        both("a tarball in another repository", unpacked)

    for failure in failures:
        print("FAIL", failure)
    print(f"release checks: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
