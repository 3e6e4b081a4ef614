#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The .deb's changelog (packaging/debian/changelog) is a history of
releases, as dpkg reads it: dpkg-parsechangelog reads every entry without a
warning; each version is MAJOR.MINOR.PATCH without leading zeros, and is
above the version of the entry below it by dpkg's ordering (so no version
comes twice, nor one dpkg takes as equal, such as 03.0.1 for 3.0.1); and
no entry is dated after the one above it, nor the newest after now."""

import os
import re
import subprocess
import sys
import time

from check_version import RELEASES

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402

VERSION = re.compile(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)")
# dpkg's words, whatever the caller's language: in a locale that is not
# installed, perl would warn about that too.
C_LOCALE = dict(os.environ, LC_ALL="C")


def every_entry(changelog, field):
    """FIELD of every entry, newest first."""
    done = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "--all", "--format",
                           "rfc822", "-S", field], capture_output=True, text=True, env=C_LOCALE)
    return done.stdout.split()


def main():
    changelog = os.path.join(os.path.abspath(sys.argv[1]), "packaging", "debian", "changelog")
    problems = []
    read = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "--all"],
                          capture_output=True, text=True, env=C_LOCALE)
    if read.returncode != 0 or read.stderr:
        problems.append(f"dpkg-parsechangelog --all: {read.stderr.strip()}")
    versions = every_entry(changelog, "Version")
    dates = [int(stamp) for stamp in every_entry(changelog, "Timestamp")]
    problems += [f"{version} is not MAJOR.MINOR.PATCH without leading zeros"
                 for version in versions if not VERSION.fullmatch(version)]
    for newer, older in zip(versions, versions[1:]):
        if subprocess.run(["dpkg", "--compare-versions", newer, "gt", older]).returncode != 0:
            problems.append(f"{newer} comes after {older}, and is not above it: each release "
                            f"needs a version of its own above the last ({RELEASES})")
    if len(dates) != len(versions):
        problems.append(f"{len(versions)} versions and {len(dates)} dates")
    for (newer, newer_date), (older, older_date) in zip(zip(versions, dates),
                                                        zip(versions[1:], dates[1:])):
        if newer_date < older_date:
            problems.append(f"{newer} is dated before {older}, the entry below it")
    if dates and dates[0] > time.time():
        problems.append(f"{versions[0]} is dated {time.strftime('%F', time.gmtime(dates[0]))}, "
                        f"after now")
    return verdict("changelog", problems)


if __name__ == "__main__":
    sys.exit(main())
