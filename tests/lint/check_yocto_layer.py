#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What can break the Yocto layer (contrib/yocto) without BitBake to show it:
the layer.conf variables bitbake-layers wants, the releases it claims, syntax
that hardknott's first releases (3.3.0 to 3.3.2) cannot read, the README and
SECURITY.md yocto-check-layer asks for, and a recipe whose version does not
match the project's or whose pinned commit does not hold the sources this
checkout holds (check_version.BUILT_SOURCES): what the layer builds from a
clone is what that clone's CI proves. A shallow clone lacks the history to
tell, and the test skips, saying so."""

import glob
import hashlib
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
from check_version import BUILT_SOURCES, verdict  # noqa: E402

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


def git(source, *arguments):
    return subprocess.run(["git", "-C", source, *arguments], capture_output=True)


def main():
    source = os.path.abspath(sys.argv[1])
    # The project's version, as CMake has it.
    version = sys.argv[sys.argv.index("--version") + 1]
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
    for recipe in recipes:
        name = os.path.basename(recipe)
        with open(recipe) as text:
            recipe_text = text.read()
        recipe_settings = assignments(recipe_text)
        if name != f"vistrel_{version}.bb":
            problems.append(f"{name} is not the project's version {version}")
        if re.search(r"^\s*inherit\b.*\bexternalsrc\b", recipe_text, re.M):
            problems.append(f"{name} inherits externalsrc; that is a local.conf setting")
        if not recipe_settings.get("SRC_URI", "").startswith("${VISTREL_GIT_URL}"):
            problems.append(f"{name}: SRC_URI does not start with ${{VISTREL_GIT_URL}}")
        revision = recipe_settings.get("SRCREV", "")
        if not re.fullmatch(r"[0-9a-f]{40}", revision):
            problems.append(f"{name}: SRCREV {revision!r} is no fixed commit")
            continue
        # In a checkout, the pinned commit is on the branch, is this version
        # and holds this checkout's sources, with the licence the recipe's
        # checksum names.
        shallow = git(source, "rev-parse", "--is-shallow-repository")
        if shallow.returncode != 0:
            print(f"{source} is no git checkout: the pinned commit is not compared")
            continue
        if shallow.stdout.strip() != b"false":
            skipped = "a shallow clone may lack the pinned commit (git fetch --unshallow)"
            continue
        if git(source, "merge-base", "--is-ancestor", revision, "HEAD").returncode != 0:
            problems.append(f"{name}: SRCREV {revision} is not in this checkout's history")
            continue
        changed = git(source, "diff", "--name-only", revision, "HEAD", "--", *BUILT_SOURCES)
        if changed.returncode != 0 or changed.stdout.strip():
            problems.append(f"{name}: SRCREV {revision} builds other sources than this "
                            f"checkout's; point it at a commit that holds them (HACKING.md, "
                            f"\"Releases\"): {changed.stdout.decode().split()}")
        pinned_lists = git(source, "show", f"{revision}:CMakeLists.txt").stdout.decode()
        if f"project(vistrel VERSION {version}" not in pinned_lists:
            problems.append(f"{name}: SRCREV {revision} is not version {version}")
        pinned_licence = git(source, "show", f"{revision}:LICENSE").stdout
        checksum = re.search(r"md5=([0-9a-f]+)", recipe_settings.get("LIC_FILES_CHKSUM", ""))
        if not checksum or checksum.group(1) != hashlib.md5(pinned_licence).hexdigest():
            problems.append(f"{name}: LIC_FILES_CHKSUM does not match LICENSE at {revision}")
    return verdict("yocto layer", problems, skipped)


if __name__ == "__main__":
    sys.exit(main())
