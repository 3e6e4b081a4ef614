#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/fetch-debian-root: which source it takes from apt's sources, one
case per way of writing them, and that it never empties a directory it did
not make. Nothing is downloaded: the archive named for the directory cases
refuses connections."""

import os
import subprocess
import sys
import tempfile

KEY_BLOCK = """Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZQAAABYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----"""

# name, files under the apt directory, (URI, signed-by) expected; None: no source
CASES = [
    ("one-line with options", {"sources.list": "deb [arch=amd64 signed-by=/k/one.gpg] "
                                               "http://mirror/debian bookworm main\n"},
     ("http://mirror/debian", "/k/one.gpg")),
    ("one-line, IPv6 literal, no options", {"sources.list": "deb http://[::1]:3142/debian bookworm main\n"},
     ("http://[::1]:3142/debian", "")),
    ("one-line, IPv6 literal after options", {"sources.list": "deb [ arch=amd64 Signed-By=/k/two.gpg ] "
                                                              "http://[fd00::1]/debian bookworm main\n"},
     ("http://[fd00::1]/debian", "/k/two.gpg")),
    ("one-line, deb-src, comments and other suites skipped", {"sources.list": (
        "deb-src http://sources/debian bookworm main\n"
        "# deb http://old/debian bookworm main\n"
        "deb http://updates/debian bookworm-updates main\n"
        "deb http://mirror/debian bookworm main # the one\n")},
     ("http://mirror/debian", "")),
    ("deb822, deb-src stanza first", {"sources.list.d/debian.sources": (
        "Types: deb-src\nURIs: http://sources/debian\nSuites: bookworm\nComponents: main\n\n"
        "Types: deb\nURIs: http://mirror/debian\nSuites: bookworm\nComponents: main\n"
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n")},
     ("http://mirror/debian", "/usr/share/keyrings/debian-archive-keyring.gpg")),
    ("deb822, disabled stanza skipped", {"sources.list.d/debian.sources": (
        "Types: deb\nURIs: http://disabled/debian\nSuites: bookworm\nEnabled: No\n\n"
        "Types: deb deb-src\nURIs: http://mirror/debian\nSuites: bookworm\n")},
     ("http://mirror/debian", "")),
    ("deb822, lower-case names, comments and continuation lines", {"sources.list.d/debian.sources": (
        "types: deb\n# a snapshot once\nuris:\n http://[::1]:3142/debian\n http://second/debian\n"
        "suites: bookworm-updates\n bookworm\ncomponents: main\n")},
     ("http://[::1]:3142/debian", "")),
    ("deb822, key block in the entry", {"sources.list.d/debian.sources": (
        "Types: deb\nURIs: http://mirror/debian\nSuites: bookworm\n" + KEY_BLOCK + "\n")},
     ("http://mirror/debian", KEY_BLOCK[len("Signed-By:"):])),
    ("one-line file first, in apt's order", {
        "sources.list": "deb http://first/debian bookworm main\n",
        "sources.list.d/debian.sources": "Types: deb\nURIs: http://second/debian\nSuites: bookworm\n"},
     ("http://first/debian", "")),
    ("nothing for this release", {
        "sources.list.d/other.list": "deb http://mirror/debian bullseye main\n",
        "sources.list.d/off.sources.disabled": "Types: deb\nURIs: http://x/debian\nSuites: bookworm\n"},
     None),
]


def main():
    script = sys.argv[1]
    failures = []
    for name, files, expected in CASES:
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

    # The archive refuses connections: a fetch that gets that far fails.
    environment = dict(os.environ, VISTREL_DEBIAN_ARCHIVE="http://127.0.0.1:9/debian")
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
    print(f"fetch-debian-root: {len(CASES) + 2 - len(failures)} of {len(CASES) + 2} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
