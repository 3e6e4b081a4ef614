#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the C and C++ sources are clang-format clean, with a
clang-format whose major version is in the range that formats them alike
(the versions tried). Without one, the check skips and says why."""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import verdict  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--clang-format", default="")
    parser.add_argument("--versions", nargs=2, type=int, required=True, metavar=("LOW", "HIGH"),
                        help="major versions accepted, both included")
    parser.add_argument("sources", nargs="+")
    options = parser.parse_args()
    low, high = options.versions
    if not options.clang_format or options.clang_format.endswith("-NOTFOUND"):
        return verdict("format", [], f"format: needs clang-format {low} to {high}")
    said = subprocess.run([options.clang_format, "--version"], capture_output=True,
                          text=True).stdout
    found = re.search(r"version (\d+)\.", said)
    if not found or not low <= int(found.group(1)) <= high:
        return verdict("format", [], f"format: {options.clang_format} is not clang-format "
                       f"{low} to {high}: {said.strip()}")
    # clang-format names each unformatted line itself, above the verdict.
    status = subprocess.run([options.clang_format, "--dry-run", "--Werror",
                             *options.sources]).returncode
    problems = [f"clang-format --dry-run --Werror: status {status}"] if status else []
    return verdict("format", problems)


if __name__ == "__main__":
    sys.exit(main())
