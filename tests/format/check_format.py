#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the C and C++ sources are clang-format clean, with the one
major version of clang-format the style was settled with (others disagree
on a few constructs). Without it, the check skips and says why."""

import argparse
import re
import subprocess
import sys

SKIP = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--clang-format", default="")
    parser.add_argument("--version", required=True, help="major version to check with")
    parser.add_argument("sources", nargs="+")
    options = parser.parse_args()
    if not options.clang_format or options.clang_format.endswith("-NOTFOUND"):
        print(f"SKIP format: needs clang-format {options.version} (clang-format-{options.version})")
        return SKIP
    said = subprocess.run([options.clang_format, "--version"], capture_output=True,
                          text=True).stdout
    found = re.search(r"version (\d+)\.", said)
    if not found or found.group(1) != options.version:
        print(f"SKIP format: {options.clang_format} is not clang-format {options.version}: "
              f"{said.strip()}")
        return SKIP
    return subprocess.run([options.clang_format, "--dry-run", "--Werror", *options.sources]).returncode


if __name__ == "__main__":
    sys.exit(main())
