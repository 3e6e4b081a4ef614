# SPDX-License-Identifier: MIT
"""A git repository of a vistrel tree's own, for the release tests: the
tree's files (what git would add, without .git and build/) committed as the
release of the tree's version, and in the next commit its Yocto recipe
renamed for that version and pinned at it, as scripts/release leaves a
release. The history is the test's own, so that it is the same whether the
tree is a clone, a shallow clone or an unpacked tarball."""

import os
import re
import shutil
import subprocess

RECIPES = "contrib/yocto/recipes-graphics/vistrel"
# A committer, whoever runs the test.
GIT_ENV = {"GIT_AUTHOR_NAME": "release_checks", "GIT_AUTHOR_EMAIL": "release_checks@invalid",
           "GIT_COMMITTER_NAME": "release_checks",
           "GIT_COMMITTER_EMAIL": "release_checks@invalid"}


class Scratch:
    def __init__(self, source, path):
        self.path = path
        # The changelog's name and address are the release command's own.
        self.env = {name: value for name, value in os.environ.items()
                    if name not in ("DEBFULLNAME", "DEBEMAIL", "NAME", "EMAIL")}
        self.env.update(GIT_ENV)
        # What a tree holds besides its sources: .git, and the top's build/.
        shutil.copytree(source, path, symlinks=True, ignore=lambda directory, names: [
            name for name in names if name == ".git" or (name == "build" and directory == source)])
        # A tree unpacked from a git archive names the commit it came from;
        # this repository's own commits name themselves.
        with open(os.path.join(source, "packaging", "source-commit")) as named:
            template = re.sub(r"^[0-9a-f]+$", "$Format:%h$", named.read(), flags=re.M)
        self.write("packaging/source-commit", template)
        # Its files are the release of its version, as the release command
        # leaves one: the digest that names them so.
        self.version = re.search(r"^project\(vistrel VERSION ([^\s)]+)",
                                 self.read("CMakeLists.txt"), re.M).group(1)
        self.mark_release(self.version)
        self.git("init", "-q")
        self.git("checkout", "-q", "-b", "main")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "Import")
        imported = self.head()
        recipe = self.recipe()
        if recipe != f"vistrel_{self.version}.bb":
            self.git("mv", f"{RECIPES}/{recipe}", f"{RECIPES}/vistrel_{self.version}.bb")
        path = f"{RECIPES}/vistrel_{self.version}.bb"
        self.write(path, re.sub(r'^SRCREV = .*$', f'SRCREV = "{imported}"', self.read(path),
                                flags=re.M))
        self.git("commit", "-q", "-a", "-m", "Pin")
        self.pinned = self.head()

    def mark_release(self, version):
        """packaging/release-sources for the tree as it is, released as VERSION."""
        digest = self.run(["cmake", "-DPRINT=digest", "-P", "cmake/build_version.cmake"]).stdout
        self.write("packaging/release-sources", f"# SPDX-License-Identifier: MIT\n"
                                                f"{version} {digest.strip()}\n")

    def build_version(self):
        """What a build of the tree as it is would say it is."""
        return self.run(["cmake", "-P", "cmake/build_version.cmake"]).stdout.strip()

    def run(self, command, check=True, **env):
        """COMMAND with the scratch environment and ENV over it; None unsets."""
        merged = {name: value for name, value in dict(self.env, **env).items()
                  if value is not None}
        return subprocess.run(command, cwd=self.path, env=merged, check=check,
                              capture_output=True, text=True)

    def git(self, *arguments):
        return self.run(["git", *arguments]).stdout.strip()

    def head(self):
        return self.git("rev-parse", "HEAD")

    def recipe(self):
        return " ".join(sorted(os.listdir(os.path.join(self.path, RECIPES))))

    def release(self, *arguments, **env):
        """scripts/release as a maintainer runs it: its status and output."""
        done = self.run([os.path.join(self.path, "scripts", "release"), *arguments],
                        check=False, **env)
        return done.returncode, done.stdout + done.stderr

    def read(self, path):
        with open(os.path.join(self.path, path)) as text:
            return text.read()

    def write(self, path, content):
        with open(os.path.join(self.path, path), "w") as text:
            text.write(content)

    def append(self, path, line):
        self.write(path, self.read(path) + line + "\n")

    def reset(self, commit):
        self.git("checkout", "-q", "-f", "main")
        self.git("reset", "-q", "--hard", commit)
        self.git("clean", "-q", "-fdx", "--", ".")
