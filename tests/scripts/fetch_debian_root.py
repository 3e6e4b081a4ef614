#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/fetch-debian-root: the archive it takes is apt's own answer, not a
reading of the sources of its own, and it never empties or writes over a
directory it did not make. The sources are replaced through APT_CONFIG by a
disabled stanza followed by one that names the suite by its alias; the root
it makes from them, at a relative path, must hold a loader that runs under
qemu-arm. Every address is this machine's archive or made from it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse


def machine_archive():
    """The archive this machine's apt takes its own release from."""
    if os.environ.get("VISTREL_DEBIAN_ARCHIVE"):
        return os.environ["VISTREL_DEBIAN_ARCHIVE"]
    with open("/etc/os-release") as release:
        codename = re.search(r"^VERSION_CODENAME=\"?([^\"\n]*)", release.read(), re.M).group(1)
    targets = subprocess.run(["apt-get", "indextargets", "--no-release-info", "--format",
                              "$(TARGET_OF) $(RELEASE) $(REPO_URI)"],
                             capture_output=True, text=True, check=True).stdout
    for line in targets.splitlines():
        kind, release, uri = line.split(" ", 2)
        if kind == "deb" and release == codename:
            return uri
    raise SystemExit(f"FAIL this machine's apt reports no archive for {codename}")


def sources_replaced(scratch, archive):
    """An apt configuration whose only sources are a disabled stanza, which
    names a path on the archive that does not exist, and the archive under
    the suite's alias."""
    parts = os.path.join(scratch, "sources.list.d")
    os.mkdir(parts)
    with open(os.path.join(parts, "fixture.sources"), "w") as sources:
        sources.write(f"Types: deb\nURIs: {archive.rstrip('/')}-disabled\nSuites: bookworm\n"
                      "Components: main\nEnabled: false\n\n"
                      f"Types: deb\nURIs: {archive}\nSuites: stable\nComponents: main\n")
    listing = os.path.join(scratch, "sources.list")
    open(listing, "w").close()
    config = os.path.join(scratch, "apt.conf")
    with open(config, "w") as settings:
        settings.write(f'Dir::Etc::sourcelist "{listing}";\nDir::Etc::sourceparts "{parts}";\n')
    return config


def main():
    script = os.path.abspath(sys.argv[1])
    if not shutil.which("qemu-arm"):
        print("SKIP qemu-arm is missing (install qemu-user)")
        return 77
    archive = machine_archive()
    # The archive's path on a loopback port that refuses connections.
    parts = urllib.parse.urlsplit(archive)
    refused = urllib.parse.urlunsplit((parts.scheme, "127.0.0.1:9", parts.path, "", ""))
    failures = []

    def fetch(directory, cwd, **environment):
        env = {name: value for name, value in os.environ.items()
               if name not in ("VISTREL_DEBIAN_ARCHIVE", "APT_CONFIG")}
        env.update(environment)
        return subprocess.run([script, directory, "bookworm", "armhf", "libc6"], cwd=cwd,
                              capture_output=True, text=True, env=env)

    with tempfile.TemporaryDirectory() as scratch:
        relative = os.path.join("rel", "dir")
        made = os.path.join(scratch, relative)
        done = fetch(relative, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        left = sorted(os.listdir(made)) if os.path.isdir(made) else None
        if done.returncode == 0 or left is None or "root" in left:
            failures.append(f"a failed fetch: status {done.returncode}, left {left}")

        done = fetch(relative, scratch, APT_CONFIG=sources_replaced(scratch, archive))
        root = os.path.join(made, "root")
        loader = subprocess.run(["qemu-arm", "-L", root,
                                 os.path.join(root, "lib", "ld-linux-armhf.so.3"), "--version"],
                                capture_output=True, text=True)
        if done.returncode != 0 or "GLIBC" not in loader.stdout:
            failures.append(f"apt's archive, after a failed fetch: status {done.returncode} "
                            f"{done.stderr!r}, the root's loader said {loader.stdout!r} "
                            f"{loader.stderr!r}")

        # Asked for the same again, it goes nowhere near the archive.
        done = fetch(relative, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        if done.returncode != 0 or not os.path.exists(os.path.join(root, "lib")):
            failures.append(f"the same request again: status {done.returncode} {done.stderr!r}")

        notes = os.path.join(scratch, "notes")
        os.mkdir(notes)
        with open(os.path.join(notes, "notes.txt"), "w") as kept:
            kept.write("mine\n")
        done = fetch(notes, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        if done.returncode == 0 or os.listdir(notes) != ["notes.txt"] or "refusing" not in done.stderr:
            failures.append(f"a directory it did not make: status {done.returncode}, "
                            f"holds {os.listdir(notes)}, said {done.stderr!r}")

        # In a directory of its own it empties only what it makes.
        os.makedirs(os.path.join(root, "stale"))
        os.makedirs(os.path.join(made, "bin"))
        done = subprocess.run([script, made, "bookworm", "armhf", "libc6:armhf"],
                              capture_output=True, text=True,
                              env=dict(os.environ, VISTREL_DEBIAN_ARCHIVE=refused))
        left = sorted(os.listdir(made))
        if "refusing" in done.stderr or "root" in left or "bin" not in left:
            failures.append(f"its own directory, again: said {done.stderr!r}, holds {left}")

    for failure in failures:
        print("FAIL", failure)
    print(f"fetch-debian-root: {5 - len(failures)} of 5 passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
