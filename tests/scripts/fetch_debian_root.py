#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/fetch-debian-root: which source it takes from apt's sources, one
case per way of writing them, and that it never empties a directory it did
not make. Nothing is downloaded: the archive named for the directory cases
refuses connections. The addresses are made from the archive this machine's
apt sources name."""

import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

KEY_BLOCK = """Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZQAAABYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----"""

def cases(archive):
    """name, files under the apt directory, (URI, signed-by) expected (None: no
    source). Every address is this machine's archive or made from it: another
    path on it, or its path behind an IPv6 loopback literal."""
    parts = urllib.parse.urlsplit(archive)
    other = archive.rstrip("/") + "-other"
    ipv6_port = urllib.parse.urlunsplit((parts.scheme, "[::1]:3142", parts.path, "", ""))
    ipv6 = urllib.parse.urlunsplit((parts.scheme, "[::1]", parts.path, "", ""))
    return [
        ("one-line with options",
         {"sources.list": f"deb [arch=amd64 signed-by=/k/one.gpg] {archive} bookworm main\n"},
         (archive, "/k/one.gpg")),
        ("one-line, IPv6 literal, no options",
         {"sources.list": f"deb {ipv6_port} bookworm main\n"}, (ipv6_port, "")),
        ("one-line, IPv6 literal after options",
         {"sources.list": f"deb [ arch=amd64 Signed-By=/k/two.gpg ] {ipv6} bookworm main\n"},
         (ipv6, "/k/two.gpg")),
        ("one-line, deb-src, comments and other suites skipped", {"sources.list": (
            f"deb-src {other} bookworm main\n"
            f"# deb {other} bookworm main\n"
            f"deb {other} bookworm-updates main\n"
            f"deb {archive} bookworm main # the one\n")},
         (archive, "")),
        ("deb822, deb-src stanza first", {"sources.list.d/debian.sources": (
            f"Types: deb-src\nURIs: {other}\nSuites: bookworm\nComponents: main\n\n"
            f"Types: deb\nURIs: {archive}\nSuites: bookworm\nComponents: main\n"
            "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n")},
         (archive, "/usr/share/keyrings/debian-archive-keyring.gpg")),
        ("deb822, disabled stanza skipped", {"sources.list.d/debian.sources": (
            f"Types: deb\nURIs: {other}\nSuites: bookworm\nEnabled: No\n\n"
            f"Types: deb deb-src\nURIs: {archive}\nSuites: bookworm\n")},
         (archive, "")),
        ("deb822, lower-case names, comments and continuation lines",
         {"sources.list.d/debian.sources": (
             f"types: deb\n# a snapshot once\nuris:\n {ipv6_port}\n {other}\n"
             "suites: bookworm-updates\n bookworm\ncomponents: main\n")},
         (ipv6_port, "")),
        ("deb822, key block in the entry", {"sources.list.d/debian.sources": (
            f"Types: deb\nURIs: {archive}\nSuites: bookworm\n{KEY_BLOCK}\n")},
         (archive, KEY_BLOCK[len("Signed-By:"):])),
        ("one-line file first, in apt's order", {
            "sources.list": f"deb {archive} bookworm main\n",
            "sources.list.d/debian.sources": f"Types: deb\nURIs: {other}\nSuites: bookworm\n"},
         (archive, "")),
        ("nothing for this release", {
            "sources.list.d/other.list": f"deb {archive} bullseye main\n",
            "sources.list.d/off.sources.disabled": f"Types: deb\nURIs: {archive}\nSuites: bookworm\n"},
         None),
    ]


def machine_archive(script):
    """The archive this machine's apt takes its own release from, as the
    script finds it."""
    if os.environ.get("VISTREL_DEBIAN_ARCHIVE"):
        return os.environ["VISTREL_DEBIAN_ARCHIVE"]
    with open("/etc/os-release") as release:
        codename = re.search(r"^VERSION_CODENAME=\"?([^\"\n]*)", release.read(), re.M).group(1)
    found = subprocess.run([script, "--machine-source", "/etc/apt", codename],
                           capture_output=True, text=True).stdout.split("\n")[0]
    if not found:
        raise SystemExit("FAIL this machine's apt sources name no archive for its own release")
    return found


def main():
    script = sys.argv[1]
    archive = machine_archive(script)
    table = cases(archive)
    failures = []
    for name, files, expected in table:
        with tempfile.TemporaryDirectory() as apt:
            os.mkdir(os.path.join(apt, "sources.list.d"))
            for path, text in files.items():
                with open(os.path.join(apt, path), "w") as written:
                    written.write(text)
            done = subprocess.run([script, "--machine-source", apt, "bookworm"],
                                  capture_output=True, text=True)
            lines = done.stdout.rstrip("\n").split("\n", 1) if done.stdout else []
            found = (lines[0], lines[1] if len(lines) > 1 else "") if lines else None
            if done.returncode != 0 or found != expected:
                failures.append(f"{name}: found {found}, expected {expected} {done.stderr}")

    # The archive's path on a loopback port that refuses connections: a fetch
    # that gets that far fails.
    parts = urllib.parse.urlsplit(archive)
    refused = urllib.parse.urlunsplit((parts.scheme, "127.0.0.1:9", parts.path, "", ""))
    environment = dict(os.environ, VISTREL_DEBIAN_ARCHIVE=refused)
    with tempfile.TemporaryDirectory() as scratch:
        notes = os.path.join(scratch, "notes")
        os.mkdir(notes)
        with open(os.path.join(notes, "notes.txt"), "w") as kept:
            kept.write("mine\n")
        done = subprocess.run([script, notes, "bookworm", "amd64", "hello"], capture_output=True,
                              text=True, env=environment)
        if done.returncode == 0 or os.listdir(notes) != ["notes.txt"] or "refusing" not in done.stderr:
            failures.append(f"a directory it did not make: status {done.returncode}, "
                            f"holds {os.listdir(notes)}, said {done.stderr!r}")

        made = os.path.join(scratch, "made")
        subprocess.run([script, made, "bookworm", "amd64", "hello"], capture_output=True,
                       env=environment)
        os.makedirs(os.path.join(made, "root", "stale"))
        os.makedirs(os.path.join(made, "bin"))
        done = subprocess.run([script, made, "bookworm", "amd64", "hello"], capture_output=True,
                              text=True, env=environment)
        left = sorted(os.listdir(made))
        if ("refusing" in done.stderr or os.path.exists(os.path.join(made, "root", "stale"))
                or "bin" not in left):
            failures.append(f"its own directory, again: said {done.stderr!r}, holds {left}")

    for failure in failures:
        print("FAIL", failure)
    print(f"fetch-debian-root: {len(table) + 2 - len(failures)} of {len(table) + 2} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
