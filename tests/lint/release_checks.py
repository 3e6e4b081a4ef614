#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/release, the one release command of HACKING.md ("Releases"), run
as HACKING writes it (for a version of its own, in a language that is not
installed) in a repository of the tree's own (scratch_release), makes the
release commit and the pin after it, which pass lint.check_changelog,
lint.check_version and lint.check_yocto_layer, with the changelog's name
and address HACKING's; scripts/find-release finds both without tags, also
when the release was made on a branch merged with --no-ff. The command
refuses a version that is not N.N.N, has leading zeros, is not above the
newest release or skips past the next ones (but with --jump), an empty
item, a tree with changes, a missing git identity and DEBFULLNAME or
DEBEMAIL alone, touching nothing; a failure after it began (a commit
refused by a hook, a check that fails, Ctrl-C inside dch, a second one
during the rollback) leaves HEAD and the tree as they were. Killed between
its two commits, it refuses any other release, and run again finishes
that one. Then each fault the checks exist for, made in that
repository, fails them, and what is not a fault passes:
- a versioned source changed and not committed, staged or not, or new;
- the project() line reworded in the commit of a change to src/, so that
  only a search by the version's value sees that no version was set;
- a version set in a merge, found along the first parent;
- a change to the kit, to a release preset's flags or to the .deb's
  copyright, and none for a test-only toolchain file or preset;
- a changelog entry left UNRELEASED;
- the recipe left unpinned after the release commit;
- a changelog whose history is wrong: a version twice, a lower one, one
  again after a higher, one dpkg takes as equal, a date to come, a
  malformed trailer line;
- a release tree unpacked inside another git repository, judged as a
  tarball."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from scratch_release import RECIPES, Scratch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKS = {name: os.path.join(HERE, f"check_{name}.py")
          for name in ("changelog", "version", "yocto_layer")}
CHANGELOG = "packaging/debian/changelog"
HACKING = os.path.join(HERE, "..", "..", "HACKING.md")

failures = []
# The major number of the releases made here: above the tree's own.
N = 0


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


def every_check(what, tree, passes=True):
    for name in CHECKS:
        expect(what, tree, name, passes)


def found(scratch, version):
    return [scratch.run(["sh", "scripts/find-release", *option, version],
                        check=False).stdout.strip() for option in ([], ["--layer"])]


def released(what, scratch, version, before):
    """The two commits of a release just made from BEFORE, each passing
    every check, found by find-release; (release, pin)."""
    pin = scratch.head()
    release = scratch.git("rev-parse", "HEAD~1")
    subjects = scratch.git("log", "--format=%s", f"{before}..HEAD").splitlines()
    wanted = [f"Yocto recipe builds the {version} release commit", f"Release {version}"]
    if subjects != wanted or scratch.git("rev-parse", "HEAD~2") != before:
        failures.append(f"{what}: the commits made are {subjects}, expected {wanted}")
    every_check(f"{what}, its pin", scratch.path)
    if found(scratch, version) != [release, pin]:
        failures.append(f"{what}: find-release gives {found(scratch, version)}, expected "
                        f"{[release, pin]}")
    scratch.git("checkout", "-q", release)
    every_check(f"{what}, its release commit", scratch.path)
    scratch.git("checkout", "-q", "-")
    return release, pin


def hacking():
    """HACKING.md's release command, and the name and address it says the
    changelog entry is signed with."""
    with open(HACKING) as text:
        document = text.read()
    command = re.search(r"<!-- tried by tests/lint/release_checks\.py -->\n```sh\n(.*?)```",
                        document, re.S)
    signed = re.search(r'"(The vistrel developers <[^>]+>)"', document)
    return (command.group(1) if command else None), (signed.group(1) if signed else None)


def command_releases(scratch):
    """The command's release, refusals and failures."""
    base = scratch.pinned
    recipe_before = scratch.recipe()
    command, maintainer = hacking()
    if command is None or maintainer is None:
        failures.append("HACKING.md has no marked release command, or no name and address")
        return
    # As written, for a version of this test's own, by a maintainer whose
    # language is not installed (perl warns of it on every dpkg tool).
    command = re.sub(r"^scripts/release \S+", f"scripts/release {N}.0.0", command)
    done = scratch.run(["sh", "-euc", command], check=False, LANG="xx_XX.UTF-8", LC_ALL="")
    status, output = done.returncode, done.stdout + done.stderr
    if status != 0:
        failures.append(f"scripts/release {N}.0.0 ended {status}: {output}")
        return
    release, pin = released(f"scripts/release {N}.0.0", scratch, f"{N}.0.0", base)
    if f"git tag v{N}.0.0 {pin}" not in output or f"git push origin main v{N}.0.0" not in output:
        failures.append(f"scripts/release printed no tag and push commands: {output}")
    trailer = scratch.run(["dpkg-parsechangelog", "-l", CHANGELOG, "-S", "Maintainer"])
    if trailer.stdout.strip() != maintainer:
        failures.append(f"the entry is signed {trailer.stdout.strip()!r}, not {maintainer!r}")
    changes = scratch.run(["dpkg-parsechangelog", "-l", CHANGELOG, "-S", "Changes"]).stdout
    if not all(f"* {item}" in changes
               for item in ("What a script sees differently.", "--get: a line may begin with a dash.")):
        failures.append(f"the entry holds {changes!r}")
    body = scratch.git("log", "-1", "--format=%b", release)
    if body != "* What a script sees differently.\n* --get: a line may begin with a dash.":
        failures.append(f"the release commit's body is {body!r}, not the entry's items")
    at_release = scratch.run(["git", "ls-tree", "--name-only", f"{release}:{RECIPES}"]).stdout
    if at_release.split() != recipe_before.split():
        failures.append(f"the release commit's recipe is {at_release}, not {recipe_before}")

    # Refused before anything is touched; then failures on the way, undone.
    def changes():
        scratch.append("src/main.cpp", "// Not committed.")

    def hook(name, script):
        def install():
            path = os.path.join(scratch.path, ".git", "hooks", name)
            scratch.write(path, f"#!/bin/sh\n{script}\n")
            os.chmod(path, 0o755)
        return install

    def failing_check():
        # A layer without its SECURITY.md fails the layer check.
        scratch.git("rm", "-q", "contrib/yocto/SECURITY.md")
        scratch.git("commit", "-q", "-m", "No SECURITY.md")

    # Programs of the same name ahead on PATH: an interrupt inside dch,
    # after it has begun its temporary file; one more as the rollback's git
    # reset starts (sent to the command and to itself).
    real_git = shutil.which("git")
    fakes = {"dch": '#!/bin/sh\ntouch packaging/debian/changelog.dch\nkill -INT $PPID\nsleep 1\n',
             "git": f'#!/bin/sh\n[ "$1" = reset ] && kill -INT $PPID $$\nexec {real_git} "$@"\n'}
    ahead = {}
    for name, script in fakes.items():
        directory = os.path.join(scratch.path, "..", f"fake-{name}")
        os.makedirs(directory, exist_ok=True)
        scratch.write(os.path.join(directory, name), script)
        os.chmod(os.path.join(directory, name), 0o755)
        ahead[name] = {"PATH": directory + os.pathsep + os.environ["PATH"]}
    # Commands with no identity unless one is configured, and none is.
    no_identity = {"GIT_AUTHOR_NAME": None, "GIT_AUTHOR_EMAIL": None,
                   "GIT_COMMITTER_NAME": None, "GIT_COMMITTER_EMAIL": None, "EMAIL": None,
                   "HOME": scratch.path, "XDG_CONFIG_HOME": scratch.path,
                   "GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_COUNT": "1",
                   "GIT_CONFIG_KEY_0": "user.useConfigOnly", "GIT_CONFIG_VALUE_0": "true"}

    attempts = [
        ([f"{N}.0.0", "Again."], None, 1, f"is not above {N}.0.0"),
        ([f"{N - 1}.0.0", "Lower."], None, 1, f"is not above {N}.0.0"),
        ([f"0{N}.1.0", "Leading zero."], None, 1, "without leading zeros"),
        ([f"{N}.01.0", "Leading zero."], None, 1, "without leading zeros"),
        ([f"{N}.1", "Two parts."], None, 1, "MAJOR.MINOR.PATCH"),
        ([f"v{N}.1.0", "A prefix."], None, 1, "MAJOR.MINOR.PATCH"),
        ([f"{N}.1.0"], None, 2, "usage"),
        ([f"{N}.1.0", "The tree has changes."], changes, 1, "commit or undo them"),
        ([f"{N}.1.0", "The release commit refused."], hook("pre-commit", "exit 1"), 1, "back at"),
        ([f"{N}.1.0", "The pin refused."],
         hook("commit-msg", 'if grep -q "^Yocto" "$1"; then exit 1; fi'), 1, "back at"),
        ([f"{N}.1.0", "A check fails."], failing_check, 1, "back at"),
        ([f"{N}.1.0", ""], None, 1, "LINE 1 is empty"),
        ([f"{N}.1.0", "One.", " \t"], None, 1, "LINE 2 is empty"),
        ([f"{N}.1.0", "No identity."], None, 1, "no name and address", no_identity),
        ([f"{N}.1.0", "A name alone."], None, 1, "set both or neither",
         {"DEBFULLNAME": "Some One"}),
        ([f"{N}.1.0", "An address alone."], None, 1, "set both or neither",
         {"DEBEMAIL": "some@one.invalid"}),
        ([f"{N}.2.0", "Skips a minor."], None, 1, "--jump if meant"),
        ([f"{N * 10}.0.1", "Skips far."], None, 1, "--jump if meant"),
        ([f"{N}.0.2", "Skips a patch."], None, 1, "--jump if meant"),
        ([f"{N}.1.0", "Interrupted in dch."], None, 1, "back at", ahead["dch"]),
        ([f"{N}.1.0", "Interrupted again."], hook("pre-commit", "exit 1"), 1, "back at",
         ahead["git"]),
    ]
    for arguments, setup, wanted, says, *env in attempts:
        if setup:
            setup()
        start, tree = scratch.head(), scratch.git("status", "--porcelain")
        status, output = scratch.release(*arguments, **(env[0] if env else {}))
        if (status != wanted or says not in output or scratch.head() != start
                or scratch.git("status", "--porcelain") != tree):
            failures.append(f"scripts/release {arguments}: status {status} (expected {wanted}), "
                            f"HEAD {scratch.head()[:12]} (was {start[:12]}), tree "
                            f"{scratch.git('status', '--porcelain')!r} (was {tree!r}): {output}")
        for name in ("pre-commit", "commit-msg"):
            if os.path.exists(os.path.join(scratch.path, ".git", "hooks", name)):
                os.remove(os.path.join(scratch.path, ".git", "hooks", name))
        scratch.reset(pin)

    # Meant, a jump is released.
    status, output = scratch.release("--jump", f"{N}.2.0", "Skips a minor, as meant.")
    if status != 0 or scratch.read("CMakeLists.txt").count(f"VERSION {N}.2.0") != 1:
        failures.append(f"scripts/release --jump {N}.2.0 ended {status}: {output}")
    scratch.reset(pin)

    # Killed between its two commits, then run again: the release is whole.
    kill = hook("post-commit", 'if git log -1 --format=%s | grep -q "^Release"; then '
                'kill -9 "$(cut -d " " -f 4 /proc/$PPID/stat)"; fi')
    kill()
    arguments = [f"{N}.1.0", "Killed after the release commit.", "--get: and its pin after."]
    scratch.release(*arguments)
    os.remove(os.path.join(scratch.path, ".git", "hooks", "post-commit"))
    half = scratch.head()
    status, output = scratch.release(f"{N + 1}.0.0", "The next one, too soon.")
    if status != 1 or "no pin" not in output or scratch.head() != half:
        failures.append(f"after a release killed before its pin, the next version ended "
                        f"{status}: {output}")
    status, output = scratch.release(f"{N}.1.0", "Other items.")
    if status != 1 or "other items" not in output or scratch.head() != half:
        failures.append(f"after a release killed before its pin, other items ended "
                        f"{status}: {output}")
    status, output = scratch.release(*arguments)
    if status != 0 or scratch.git("rev-parse", "HEAD~1") != half:
        failures.append(f"scripts/release run again after it was killed ended {status}: {output}")
    else:
        released(f"scripts/release {N}.1.0, killed and run again", scratch, f"{N}.1.0", pin)
    scratch.reset(pin)

    # A release made on a branch and merged with --no-ff.
    scratch.git("checkout", "-q", "-b", "side", base)
    status, output = scratch.release(f"{N}.0.0", "A release on a branch.")
    if status != 0:
        failures.append(f"scripts/release {N}.0.0 on a branch ended {status}: {output}")
    else:
        side_release, side_pin = scratch.git("rev-parse", "HEAD~1"), scratch.head()
        scratch.git("checkout", "-q", "main")
        scratch.reset(base)
        scratch.git("merge", "-q", "--no-ff", "-m", f"Merge the {N}.0.0 release", "side")
        every_check("a release merged with --no-ff", scratch.path)
        if found(scratch, f"{N}.0.0") != [side_release, side_pin]:
            failures.append(f"after a --no-ff merge, find-release gives "
                            f"{found(scratch, f'{N}.0.0')}, expected {[side_release, side_pin]}")
    scratch.reset(base)
    scratch.git("branch", "-q", "-D", "side")


def source_faults(scratch):
    """What the version and layer checks are for, made after a release, and
    what a build of the tree between releases says it is."""
    pinned = scratch.pinned
    tree = scratch.path
    version = scratch.version

    def names(what, wanted):
        built = scratch.build_version()
        if built != wanted:
            failures.append(f"{what}: a build says {built!r}, expected {wanted!r}")

    names("the release", version)
    # A change to the versioned sources, not committed or committed: every
    # check passes, and the build names the commit, never the release.
    scratch.append("src/main.cpp", "// Not committed.")
    every_check("src/ changed, not committed", tree)
    names("src/ changed, not committed", f"{version}+g{scratch.git('rev-parse', '--short=12', 'HEAD')}")
    scratch.git("commit", "-q", "-a", "-m", "A change")
    every_check("src/ changed, committed", tree)
    names("src/ changed, committed", f"{version}+g{scratch.git('rev-parse', '--short=12', 'HEAD')}")
    # In a git archive of that commit, without git's history or a .git.
    archive = subprocess.run(["git", "-C", tree, "archive", "HEAD"], check=True,
                             capture_output=True).stdout
    unpacked = os.path.join(tree, "..", "archived")
    os.makedirs(unpacked)
    subprocess.run(["tar", "-x", "-C", unpacked], input=archive, check=True)
    built = subprocess.run(["cmake", "-P", "cmake/build_version.cmake"], cwd=unpacked,
                           capture_output=True, text=True, check=True).stdout.strip()
    short = scratch.git("rev-parse", "--short", "HEAD")
    if not built.startswith(f"{version}+g") or not scratch.git(
            "rev-parse", "HEAD").startswith(built.split("+g", 1)[-1]) or len(built) < len(
            f"{version}+g{short}"):
        failures.append(f"a git archive of a change says {built!r}, not its commit {short}")
    shutil.rmtree(unpacked)
    scratch.reset(pinned)
    names("back at the release", version)
    scratch.write("display_standin/extra.cpp", "// SPDX-License-Identifier: MIT\n")
    names("a new file in display_standin/", f"{version}+g{scratch.git('rev-parse', '--short=12', 'HEAD')}")
    scratch.reset(pinned)

    # The release commit's digest not that of the sources it holds.
    set_version(scratch, f"{N}.7.0", final=True)
    scratch.git("commit", "-q", "-a", "-m", f"Release {N}.7.0")
    scratch.append("src/main.cpp", "// After the digest.")
    scratch.git("commit", "-q", "-a", "--amend", "-m", f"Release {N}.7.0")
    expect("a release commit whose digest names other sources", tree, "version", False,
           "names other sources")
    scratch.reset(pinned)

    # Released in a merge: the side branch holds the change, the merge
    # states the version.
    scratch.git("checkout", "-q", "-b", "side")
    scratch.append("src/main.cpp", "// A change on a branch.")
    scratch.git("commit", "-q", "-a", "-m", "A change on a branch")
    scratch.git("checkout", "-q", "main")
    scratch.git("merge", "-q", "--no-ff", "--no-commit", "side")
    status, output = scratch.release(f"{N}.1.0", "Within a merge.")
    if status == 0 or "changes" not in output:
        failures.append(f"scripts/release in a merge not committed: {status}: {output}")
    set_version(scratch, f"{N}.1.0", final=True)
    scratch.git("commit", "-q", "-a", "-m", f"Merge side, release {N}.1.0")
    for name in ("version", "yocto_layer"):
        expect("version set in a merge", tree, name, True)
    scratch.reset(pinned)
    scratch.git("branch", "-q", "-D", "side")

    # What each package is built from, and what none takes.
    def preset(name, key):
        def change():
            presets = json.loads(scratch.read("CMakePresets.json"))
            for entry in presets["configurePresets"]:
                if entry["name"] == name:
                    entry[key] = f"{entry.get(key, '')} changed"
            scratch.write("CMakePresets.json", json.dumps(presets, indent=2) + "\n")
        return change

    faults = [
        ("display_standin/standin.h", lambda: scratch.append("display_standin/standin.h", "//"),
         False),
        ("the release preset's flags", preset("release", "description"), False),
        ("packaging/debian/copyright",
         lambda: scratch.append("packaging/debian/copyright", ""), False),
        ("cmake/toolchains/armhf-musl.cmake",
         lambda: scratch.append("cmake/toolchains/armhf-musl.cmake", "#"), True),
        # The whole of CMakePresets.json is read: any preset names a build.
        ("a test-only preset", preset("armhf-musl", "description"), False),
    ]
    for what, change, same in faults:
        change()
        scratch.git("commit", "-q", "-a", "-m", f"Change {what}")
        what = f"{what} changed, committed"
        every_check(what, tree)
        names(what, version if same else
              f"{version}+g{scratch.git('rev-parse', '--short=12', 'HEAD')}")
        scratch.reset(pinned)

    # A changelog entry never finalised.
    set_version(scratch, f"{N}.2.0", final=False)
    scratch.git("commit", "-q", "-a", "-m", f"Release {N}.2.0")
    expect("an UNRELEASED changelog", tree, "version", False, "UNRELEASED")
    scratch.reset(pinned)

    # The release commit followed by anything but the pin.
    scratch.release(f"{N}.3.0", "Its pin dropped.")
    scratch.git("reset", "-q", "--hard", "HEAD~1")
    scratch.git("commit", "-q", "--allow-empty", "-m", "Something else")
    expect("no pin after the release commit", tree, "yocto_layer", False, "step 4")
    scratch.reset(pinned)


def set_version(scratch, version, final):
    """A version stated by hand, as the release command states it."""
    scratch.write("CMakeLists.txt", re.sub(r"^project\(vistrel VERSION [^\s)]+",
                                           f"project(vistrel VERSION {version}",
                                           scratch.read("CMakeLists.txt"), flags=re.M))
    mk = "contrib/buildroot/package/vistrel/vistrel.mk"
    scratch.write(mk, re.sub(r"^VISTREL_VERSION = .*", f"VISTREL_VERSION = {version}",
                             scratch.read(mk), flags=re.M))
    dch(scratch, "-v", version, "By hand.")
    if final:
        dch(scratch, "-r", "")
        scratch.mark_release(version)


def dch(scratch, *arguments):
    scratch.run(["dch", "-c", CHANGELOG, *arguments], check=True)


def changelog_faults(scratch):
    """Histories dch writes when asked, each of which check_changelog
    refuses."""
    def trailer(old, new):
        def change():
            text = scratch.read(CHANGELOG)
            scratch.write(CHANGELOG, re.sub(old, new, text, count=1, flags=re.M))
        return change

    newest = scratch.version
    faults = [
        ("the same version twice", [["-b", "-v", newest, "Again."]]),
        ("a lower version (dch -b)", [["-b", "-v", "0.0.1", "Lower."]]),
        ("a version again after a higher one",
         [["-v", f"{N}.0.1", "Higher."], ["-r", ""], ["-b", "-v", newest, "Again."]]),
        ("a version dpkg takes as equal", [["-b", "-v", "0" + newest, "Equal."]]),
        ("a date to come", trailer(r"^( -- .*>  )\w+, .*$", r"\1Sat, 01 Jan 2039 00:00:00 +0000")),
        ("a malformed trailer line", trailer(r"^( -- .*>) ", r"\1")),
    ]
    for what, change in faults:
        if callable(change):
            change()
        else:
            for arguments in change:
                dch(scratch, *arguments)
            dch(scratch, "-r", "")
        expect(what, scratch.path, "changelog", False)
        scratch.reset(scratch.pinned)


def tarball_in_a_repository(scratch, outside):
    """The release as a tarball, unpacked in a packager's repository."""
    unpacked = os.path.join(outside, f"vistrel-{N}.0.0")
    os.makedirs(unpacked)
    archive = subprocess.run(["git", "-C", scratch.path, "archive", "HEAD"], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", unpacked], input=archive, check=True)
    for arguments in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "Import"]):
        subprocess.run(["git", "-C", outside, *arguments], check=True, env=scratch.env)
    for name in ("version", "yocto_layer"):
        expect("a tarball in another repository", unpacked, name, True)


def main():
    global N
    source = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as place:
        scratch = Scratch(source, os.path.join(place, "vistrel"))
        N = int(scratch.version.split(".")[0]) + 1
        every_check("the tree as its own release", scratch.path)
        command_releases(scratch)
        source_faults(scratch)
        changelog_faults(scratch)
        tarball_in_a_repository(scratch, os.path.join(place, "packaging-repository"))
    return verdict("release checks", failures)


if __name__ == "__main__":
    sys.exit(main())
