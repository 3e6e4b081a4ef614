# SPDX-License-Identifier: MIT
"""What the build-and-install checks share: a command that must succeed, and
the files a tree holds."""

import os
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
