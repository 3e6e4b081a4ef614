#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/fetch-debian-root: the archive it takes is the one apt reports as
Debian's own for this machine's release, with the key its source names, and
it never empties or writes over a directory it did not make.

Each case gives apt sources of its own through APT_CONFIG, read by
apt-get update into a private list directory:
- a cdrom: line, then a vendor's repository that calls its suite "stable",
  then this machine's Debian archive: the root comes from Debian's, at a
  relative path, after a failed run there, and its loader runs under
  qemu-arm;
- a local mirror of this release, re-signed with a key of its own that only
  its Signed-By names: the root comes from it, also under a user ID with no
  name in the password database and with CDPATH exported;
- an archive that refuses connections: the failure names it and shows apt's
  reason.
Every network address is this machine's archive or made from it."""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

FIXTURE = "vistrel-fixture"


def machine_release():
    """This machine's codename and the archive its apt takes it from."""
    with open("/etc/os-release") as release:
        codename = re.search(r"^VERSION_CODENAME=\"?([^\"\n]*)", release.read(), re.M).group(1)
    targets = subprocess.run(["apt-get", "indextargets", "--format",
                              "$(TARGET_OF) $(CODENAME) $(ORIGIN) $(REPO_URI)"],
                             capture_output=True, text=True, check=True).stdout
    for line in targets.splitlines():
        kind, release, origin, uri = line.split(" ", 3)
        if kind == "deb" and release == codename and origin == "Debian":
            return codename, uri
    raise SystemExit(f"FAIL this machine's apt reports no Debian archive for {codename}")


def apt_config(place, sources):
    """An apt configuration whose only sources are these lines, read into a
    list directory of its own."""
    os.makedirs(os.path.join(place, "lists", "partial"))
    os.makedirs(os.path.join(place, "parts"))
    with open(os.path.join(place, "sources.list"), "w") as listing:
        listing.write(sources)
    config = os.path.join(place, "apt.conf")
    with open(config, "w") as settings:
        settings.write(f'Dir::Etc::sourcelist "{place}/sources.list";\n'
                       f'Dir::Etc::sourceparts "{place}/parts";\n'
                       f'Dir::State::Lists "{place}/lists";\n'
                       f'Dir::Cache "{place}/cache";\n'
                       'Acquire::Languages "none";\n')
    # A cdrom: line is an error to apt-get update (apt-cdrom adds discs),
    # as on a machine that still lists its installation disc; the other
    # sources are read all the same.
    subprocess.run(["apt-get", "update", "-qq"], capture_output=True,
                   env=dict(os.environ, APT_CONFIG=config))
    return config


def local_archive(place, codename, origin, suite, sign):
    """A file: archive holding one package for any architecture, FIXTURE
    (apt keeps no list of an empty index), whose Release says
    Origin and Label ORIGIN; signed with a new key (returned) if sign."""
    package = os.path.join(place, "package")
    os.makedirs(os.path.join(package, "DEBIAN"))
    os.makedirs(os.path.join(package, "usr", "share", FIXTURE))
    with open(os.path.join(package, "DEBIAN", "control"), "w") as control:
        control.write(f"Package: {FIXTURE}\nVersion: 1\nArchitecture: all\n"
                      "Maintainer: The vistrel developers <tests@example.invalid>\n"
                      "Description: what fetch-debian-root's test unpacks\n")
    open(os.path.join(package, "usr", "share", FIXTURE, "marker"), "w").close()
    archive = os.path.join(place, "archive")
    os.makedirs(os.path.join(archive, "pool"))
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", package,
                    os.path.join(archive, "pool", f"{FIXTURE}_1_all.deb")],
                   check=True, capture_output=True)
    dists = os.path.join(archive, "dists", suite)
    indices = {}
    for architecture in ("armhf", "amd64"):
        scanned = subprocess.run(["dpkg-scanpackages", "--arch", architecture, "pool"],
                                 cwd=archive, check=True, capture_output=True).stdout
        name = f"main/binary-{architecture}/Packages"
        os.makedirs(os.path.join(dists, os.path.dirname(name)))
        with open(os.path.join(dists, name), "wb") as index:
            index.write(scanned)
        indices[name] = scanned
        indices[name + ".gz"] = gzip.compress(scanned, mtime=0)
        with open(os.path.join(dists, name + ".gz"), "wb") as index:
            index.write(indices[name + ".gz"])
    release = (f"Origin: {origin}\nLabel: {origin}\nSuite: {suite}\nCodename: {codename}\n"
               f"Date: {time.strftime('%a, %d %b %Y %H:%M:%S UTC', time.gmtime())}\n"
               "Architectures: amd64 armhf\nComponents: main\nSHA256:\n" +
               "".join(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}\n"
                       for name, data in indices.items()))
    with open(os.path.join(dists, "Release"), "w") as written:
        written.write(release)
    if not sign:
        return archive, None
    home = os.path.join(place, "gnupg")
    os.mkdir(home, 0o700)
    gpg = ["gpg", "--homedir", home, "--batch", "--pinentry-mode", "loopback", "--passphrase", ""]
    subprocess.run(gpg + ["--quick-gen-key", "vistrel fixture mirror", "ed25519", "sign", "never"],
                   check=True, capture_output=True)
    subprocess.run(gpg + ["--clearsign", "--output", os.path.join(dists, "InRelease"),
                          os.path.join(dists, "Release")], check=True, capture_output=True)
    key = os.path.join(place, "mirror-key.gpg")
    with open(key, "wb") as exported:
        exported.write(subprocess.run(gpg + ["--export"], check=True,
                                      capture_output=True).stdout)
    return archive, key


def main():
    script = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("qemu-arm", "gpg", "dpkg-scanpackages", "setpriv")
               if not shutil.which(tool)]
    if missing:
        return verdict("fetch-debian-root", [], f"needs {', '.join(missing)} (qemu-user, gpg, "
                       "dpkg-dev, util-linux)")
    codename, archive = machine_release()
    # The archive's path on a loopback port that refuses connections.
    parts = urllib.parse.urlsplit(archive)
    refused = urllib.parse.urlunsplit((parts.scheme, "127.0.0.1:9", parts.path, "", ""))
    failures = []
    cases = 0

    def fetch(directory, cwd, packages=("libc6",), suite="bookworm", user=None, **environment):
        env = {name: value for name, value in os.environ.items()
               if name not in ("VISTREL_DEBIAN_ARCHIVE", "APT_CONFIG")}
        env.update(environment)
        command = [script, directory, suite, "armhf", *packages]
        if user:
            # A copy it can read wherever the checkout is (under /root, say).
            copy = os.path.join(os.path.dirname(os.path.dirname(directory)), "fetch-debian-root")
            shutil.copy(script, copy)
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", copy,
                       *command[1:]]
        return subprocess.run(command, cwd=cwd, capture_output=True, text=True, env=env)

    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o755)
        relative = os.path.join("rel", "dir")
        made = os.path.join(scratch, relative)

        cases += 1
        done = fetch(relative, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        left = sorted(os.listdir(made)) if os.path.isdir(made) else None
        # apt's own reason, in its words: "Connection refused" before apt 3,
        # "Unable to connect" from it on.
        if (done.returncode == 0 or left is None or "root" in left
                or "127.0.0.1:9" not in done.stderr
                or not re.search(r"refused|[Uu]nable to connect", done.stderr)):
            failures.append(f"an archive that refuses: status {done.returncode}, left {left}, "
                            f"said {done.stderr!r}")

        cases += 1
        vendor, _ = local_archive(os.path.join(scratch, "vendor"), "stable", "Vendor", "stable",
                                  sign=False)
        config = apt_config(os.path.join(scratch, "apt-debian"),
                            "deb cdrom:[Debian GNU/Linux 12.0.0 _Bookworm_ - Official amd64 DVD "
                            f"Binary-1 20230610-10:23]/ {codename} main\n"
                            f"deb [trusted=yes] file:{vendor} stable main\n"
                            f"deb {archive} {codename} main\n")
        # An apt/ directory beside the root, which the script does not keep
        # and takes away.
        os.makedirs(os.path.join(made, "apt", "lists"))
        done = fetch(relative, scratch, APT_CONFIG=config)
        root = os.path.join(made, "root")
        loader = subprocess.run(["qemu-arm", "-L", root,
                                 os.path.join(root, "lib", "ld-linux-armhf.so.3"), "--version"],
                                capture_output=True, text=True)
        if (done.returncode != 0 or "GLIBC" not in loader.stdout
                or os.path.exists(os.path.join(made, "apt"))):
            failures.append(f"Debian's archive behind a cdrom and a vendor's stable, after a "
                            f"failed fetch: status {done.returncode} {done.stderr!r}, the root's "
                            f"loader said {loader.stdout!r} {loader.stderr!r}, holds "
                            f"{sorted(os.listdir(made))}")

        # Asked for the same again, it goes nowhere near the archive.
        cases += 1
        done = fetch(relative, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        if done.returncode != 0 or not os.path.exists(os.path.join(root, "lib")):
            failures.append(f"the same request again: status {done.returncode} {done.stderr!r}")

        cases += 1
        mirror, key = local_archive(os.path.join(scratch, "mirror"), codename, "Debian", codename,
                                    sign=True)
        config = apt_config(os.path.join(scratch, "apt-mirror"),
                            f"deb [signed-by={key}] file:{mirror} {codename} main\n")
        for user, where in ((None, "signed"), (12345, "nameless")):
            target = os.path.join(scratch, where)
            os.mkdir(target)
            if user:
                os.chown(target, user, user)
            done = fetch(os.path.join(target, "dir"), "/", packages=(FIXTURE,), suite=codename,
                         user=user, APT_CONFIG=config, CDPATH="/:.", HOME=target)
            marker = os.path.join(target, "dir", "root", "usr", "share", FIXTURE, "marker")
            if done.returncode != 0 or not os.path.exists(marker):
                failures.append(f"a mirror signed with its own key, {where}: status "
                                f"{done.returncode} {done.stderr!r}")

        cases += 1
        notes = os.path.join(scratch, "notes")
        os.mkdir(notes)
        with open(os.path.join(notes, "notes.txt"), "w") as kept:
            kept.write("mine\n")
        done = fetch(notes, scratch, VISTREL_DEBIAN_ARCHIVE=refused)
        if done.returncode == 0 or os.listdir(notes) != ["notes.txt"] or "refusing" not in done.stderr:
            failures.append(f"a directory it did not make: status {done.returncode}, "
                            f"holds {os.listdir(notes)}, said {done.stderr!r}")

        # In a directory of its own it empties only what it makes.
        cases += 1
        os.makedirs(os.path.join(root, "stale"))
        os.makedirs(os.path.join(made, "bin"))
        done = fetch(made, scratch, packages=("libc6:armhf",), VISTREL_DEBIAN_ARCHIVE=refused)
        left = sorted(os.listdir(made))
        if "refusing" in done.stderr or "root" in left or "bin" not in left:
            failures.append(f"its own directory, again: said {done.stderr!r}, holds {left}")

    return verdict("fetch-debian-root", failures, count=(cases - len(failures), cases, ""))


if __name__ == "__main__":
    sys.exit(main())
