#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What can break the Yocto layer (contrib/yocto) without BitBake to show it:
the layer.conf variables bitbake-layers wants, the releases it claims, syntax
that hardknott's first releases (3.3.0 to 3.3.2) cannot read, the README and
SECURITY.md yocto-check-layer asks for, and a recipe that does not build the
release it is named for: its SRCREV must be the commit that set that version
(scripts/find-release), and its version the project's. A layer at any commit
thus builds the sources of the release its recipe names; a build of the
tree between releases names its own commit (cmake/build_version.cmake). The one exception is the release commit
itself, which cannot name itself: there the recipe still names the release
before it, until the next commit renames and pins it in one step. A tree
that is not its repository's top is judged as a tarball: its recipe must
name the project's version or, as at a release commit, the changelog's
release before it. A shallow clone lacks the history to tell: the test
then skips, saying so."""

import glob
import hashlib
import os
import re
import subprocess
import sys

from check_version import RELEASES, history, project_version, release_commit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

LAYER_VARIABLES = ["BBPATH", "BBFILES", "BBFILE_COLLECTIONS", "BBFILE_PATTERN_vistrel",
                   "BBFILE_PRIORITY_vistrel", "LAYERVERSION_vistrel", "LAYERDEPENDS_vistrel",
                   "LAYERSERIES_COMPAT_vistrel"]
# Where INTEGRATION.md says which releases the layer is for.
PROMISE = re.compile(r"for (\w+) through\s+the\s+master\s+series\s+\((\w+)\)")
# Override syntax with ":" reached hardknott's BitBake 1.50 only in Yocto
# 3.3.3.
NEW_OVERRIDE = re.compile(r"^\s*[\w\-\[\]]+:(append|prepend|remove|pn-|class-|task-)", re.M)


def assignments(text):
    """Variable names and values, continuation lines joined."""
    text = text.replace("\\\n", "")
    return {name: value for name, value in
            re.findall(r'^\s*([\w\-]+)\s*(?:\?\?=|\?=|:=|\.=|\+=|=)\s*"(.*)"\s*$', text, re.M)}


def previous_release(source):
    """The version of the changelog's second entry: what the recipe names at
    a release commit."""
    return subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(
        source, "packaging", "debian", "changelog"), "--offset", "1", "--count", "1", "-S",
        "Version"], capture_output=True, text=True).stdout.strip()


def git(source, *arguments):
    return subprocess.run(["git", "-C", source, *arguments], capture_output=True)


def pin_problems(source, name, named, revision, version):
    """What keeps the recipe NAME, for version NAMED and pinned at REVISION,
    from building that release, or this checkout's; each with the next
    step."""
    released = release_commit(source, named)
    if released is None:
        return [f"{name}: no commit on this branch sets version {named}; name the recipe for "
                f"a release, pinned at its commit ({RELEASES}, step 4)"]
    if revision != released:
        return [f"{name}: SRCREV {revision[:12]} is not {released[:12]}, the commit that set "
                f"version {named} (scripts/find-release {named}): pin that ({RELEASES}, "
                f"step 4)"]
    # The release it names is what it builds, whatever has come since: a
    # build of a later tree names its own commit.
    if named == version:
        return []
    # The release commit itself may still build the release before it.
    head = git(source, "rev-parse", "HEAD").stdout.decode().strip()
    if release_commit(source, version) == head:
        return []
    return [f"{name} builds version {named}, while project() says {version}: rename it "
            f"vistrel_{version}.bb and pin its SRCREV at the commit that set {version} "
            f"(scripts/find-release {version}), in one commit ({RELEASES}, step 4)"]


def main():
    source = os.path.abspath(sys.argv[1])
    version = project_version(source)
    layer = os.path.join(source, "contrib", "yocto")
    problems = []
    skipped = None
    with open(os.path.join(layer, "conf", "layer.conf")) as conf:
        settings = assignments(conf.read())
    problems += [f"layer.conf sets no {name}" for name in LAYER_VARIABLES if name not in settings]
    # The releases the layer says it is for run from the oldest to the newest
    # that INTEGRATION.md promises, each once.
    releases = settings.get("LAYERSERIES_COMPAT_vistrel", "").split()
    with open(os.path.join(source, "INTEGRATION.md")) as document:
        promise = PROMISE.search(document.read())
    if (not promise or not releases or len(set(releases)) != len(releases)
            or (releases[0], releases[-1]) != promise.groups()):
        problems.append(f"LAYERSERIES_COMPAT_vistrel is {releases}, INTEGRATION.md promises "
                        f"{promise.groups() if promise else 'nothing'}")
    if "core" not in settings.get("LAYERDEPENDS_vistrel", "").split():
        problems.append("the layer does not depend on core")

    # What yocto-check-layer's test_readme and test_security look for: a
    # README naming a maintainer with an address and saying where patches go,
    # and a SECURITY file with something in it.
    with open(os.path.join(layer, "README.md")) as readme:
        instructions = readme.read()
    if ("maintainer" not in instructions.lower() or "patch" not in instructions.lower()
            or not re.search(r"[^@\s]+@[^@\s]+", instructions)):
        problems.append("README.md names no maintainer with an address, or no place for patches")
    security = os.path.join(layer, "SECURITY.md")
    if not os.path.exists(security) or os.path.getsize(security) == 0:
        problems.append("no SECURITY.md saying how to report a vulnerability")

    recipes = glob.glob(os.path.join(layer, "recipes-*", "vistrel", "vistrel_*.bb"))
    if len(recipes) != 1:
        problems.append(f"expected one recipe under recipes-*/vistrel/, found {recipes}")
    metadata = [path for path in glob.glob(os.path.join(layer, "**", "*.*"), recursive=True)
                if path.endswith((".bb", ".bbappend", ".bbclass", ".conf", ".inc"))]
    for path in metadata:
        with open(path) as text:
            if NEW_OVERRIDE.search(text.read()):
                problems.append(f"{os.path.relpath(path, layer)}: ':' overrides, which "
                                f"hardknott before 3.3.3 cannot parse")
    kind = history(source)
    if kind == "tarball":
        print(f"{source} is not the top of a git checkout: the pinned commit is not compared")
    elif kind == "shallow":
        skipped = "a shallow clone may lack the pinned commit (git fetch --unshallow)"
    for recipe in recipes:
        name = os.path.basename(recipe)
        with open(recipe) as text:
            recipe_text = text.read()
        recipe_settings = assignments(recipe_text)
        named = re.fullmatch(r"vistrel_(.+)\.bb", name).group(1)
        if re.search(r"^\s*inherit\b.*\bexternalsrc\b", recipe_text, re.M):
            problems.append(f"{name} inherits externalsrc; that is a local.conf setting")
        if not recipe_settings.get("SRC_URI", "").startswith("${VISTREL_GIT_URL}"):
            problems.append(f"{name}: SRC_URI does not start with ${{VISTREL_GIT_URL}}")
        revision = recipe_settings.get("SRCREV", "")
        if not re.fullmatch(r"[0-9a-f]{40}", revision):
            problems.append(f"{name}: SRCREV {revision!r} is no fixed commit")
            continue
        if kind == "tarball" and named == previous_release(source):
            print(f"{name} names the release before {version}: right at the release commit "
                  f"alone, which a tree without its history cannot tell")
        elif kind == "tarball" and named != version:
            problems.append(f"{name} is neither the project's version {version} nor the "
                            f"release before it")
        if kind != "git":
            continue
        problems += pin_problems(source, name, named, revision, version)
        pinned_licence = git(source, "show", f"{revision}:LICENSE").stdout
        checksum = re.search(r"md5=([0-9a-f]+)", recipe_settings.get("LIC_FILES_CHKSUM", ""))
        if not checksum or checksum.group(1) != hashlib.md5(pinned_licence).hexdigest():
            problems.append(f"{name}: LIC_FILES_CHKSUM does not match LICENSE at {revision}")
    return verdict("yocto layer", problems, skipped)


if __name__ == "__main__":
    sys.exit(main())
