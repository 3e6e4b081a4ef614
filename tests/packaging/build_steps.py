# SPDX-License-Identifier: MIT
"""What the build-and-install checks share: a command that must succeed, the
files a tree holds, the Debian packages cpack made, what a binary asks of
the C library, and the verdict."""

import os
import re
import subprocess


def run(command, with_errors=False, **options):
    """Its standard output, and its standard error after it if with_errors
    (where CMake writes its warnings); a failure raises RuntimeError with
    everything it printed."""
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}:\n{done.stdout}{done.stderr}")
    return done.stdout + done.stderr if with_errors else done.stdout


def files_under(root):
    return {os.path.relpath(os.path.join(directory, name), root)
            for directory, _, names in os.walk(root) for name in names}


def debian_packages(directory):
    """The .deb files in the directory, by the package name that starts
    each (NAME_VERSION_ARCHITECTURE.deb)."""
    return {name.split("_")[0]: os.path.join(directory, name)
            for name in os.listdir(directory) if name.endswith(".deb")}


def verdict(title, problems):
    """Each problem on a FAIL line, then the title's verdict; the exit
    status."""
    for problem in problems:
        print("FAIL", problem)
    print(f"{title}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


def needed_libraries(readelf, binary):
    """The shared libraries the binary names (NEEDED)."""
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run([readelf, "-d", binary])))


def highest_glibc(readelf, binary):
    """The highest GLIBC_ symbol version the binary asks for, as text."""
    versions = re.findall(r"@GLIBC_(\d+(?:\.\d+)+)", run([readelf, "--dyn-syms", "-W", binary]))
    return max(versions, key=lambda text: tuple(int(part) for part in text.split(".")))
