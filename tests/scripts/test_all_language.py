#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/test-all reads apt in one language: run by an ordinary user whose
messages are German (de_DE.UTF-8, made here by localedef into a directory of
the test's own, LOCPATH, so that the machine's locales stay as they are), on
a machine where valgrind is missing (a PATH of every command but valgrind),
it must stop with the sudo apt-get install line that names valgrind, not
call the package one the release lacks."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def main():
    source = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o755)
        locales = os.path.join(scratch, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                               os.path.join(locales, "de_DE.UTF-8")], capture_output=True, text=True)
        german = dict(LANG="de_DE.UTF-8", LANGUAGE="de", LOCPATH=locales)
        policy = subprocess.run(["apt-cache", "policy", "valgrind"], capture_output=True,
                                text=True, env=dict(os.environ, **german)).stdout
        if "Installationskandidat" not in policy:
            print("SKIP apt speaks no German here: the locale sources (package locales) or "
                  f"apt's translations are missing; localedef said {made.stderr!r}")
            return SKIP
        commands = os.path.join(scratch, "bin")
        os.mkdir(commands)
        for directory in ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"):
            for name in os.listdir(directory) if os.path.isdir(directory) else []:
                link = os.path.join(commands, name)
                if name != "valgrind" and not os.path.lexists(link):
                    os.symlink(os.path.join(directory, name), link)
        scripts = os.path.join(scratch, "scripts")
        os.mkdir(scripts)
        for name in ("test-all", "cache-directory"):
            shutil.copy2(os.path.join(source, "scripts", name), scripts)
        environment = dict(german, PATH=commands, HOME=scratch)
        command = ["sh", os.path.join(scripts, "test-all")]
        done = subprocess.run((NOBODY if os.getuid() == 0 else []) + command, env=environment,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, cwd=scratch)
    advice = re.search(r"\(sudo apt-get install [^)]*\bvalgrind\b[^)]*\)", done.stderr)
    if done.returncode != 1 or not advice:
        print(f"FAIL test-all: status {done.returncode}, said:\n{done.stdout}{done.stderr}")
        return 1
    print("test-all in German, valgrind missing: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
