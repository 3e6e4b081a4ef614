#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/test-all ends with one line that counts the tests passed and
failed over every build it ran, however the run ends. Run with a cmake of
the test's own on PATH, whose workflows each record two tests passed, but
for armhf-musl's, which records one passed and one failed and fails: the
run stops there, with that workflow's status, and its last line counts the
five builds it got through. As an ordinary user, so that nothing is
installed: where something test-all needs is missing, it says so and the
test is skipped."""

import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]

STUB_CMAKE = """#!/bin/sh
# cmake --workflow --preset NAME
preset=$3
mkdir -p "build/$preset"
case $preset in
armhf-musl) cases='<testcase name="a" status="run"/><testcase name="b" status="fail"><failure/></testcase>'; status=8 ;;
*) cases='<testcase name="a" status="run"/><testcase name="b" status="run"/>'; status=0 ;;
esac
echo "<testsuite>$cases</testsuite>" >"build/$preset/ctest-results.xml"
exit $status
"""


def main():
    source = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        # The ordinary user writes build/ and its cache here.
        os.chmod(scratch, 0o777)
        commands = os.path.join(scratch, "bin")
        os.mkdir(commands)
        for directory in ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"):
            for name in os.listdir(directory) if os.path.isdir(directory) else []:
                link = os.path.join(commands, name)
                if name != "cmake" and not os.path.lexists(link):
                    os.symlink(os.path.join(directory, name), link)
        scripts = os.path.join(scratch, "scripts")
        os.mkdir(scripts)
        for name in ("test-all", "cache-directory"):
            shutil.copy2(os.path.join(source, "scripts", name), scripts)
        for name, text in (("bin/cmake", STUB_CMAKE), ("scripts/build-uclibc-ng", "#!/bin/sh\n")):
            with open(os.path.join(scratch, name), "w") as stub:
                stub.write(text)
            os.chmod(os.path.join(scratch, name), 0o755)
        environment = {"PATH": commands, "HOME": scratch, "LC_ALL": "C"}
        done = subprocess.run((NOBODY if os.getuid() == 0 else []) +
                              ["sh", os.path.join(scripts, "test-all")], env=environment,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, cwd=scratch)
    if done.returncode == 1 and "test-all: missing:" in done.stderr:
        print(f"SKIP test-all needs what is not installed here: {done.stderr.strip()}")
        return SKIP
    lines = done.stdout.splitlines()
    if done.returncode != 8 or not lines or lines[-1] != "9 passed, 1 failed":
        print(f"FAIL test-all: status {done.returncode}, said:\n{done.stdout}{done.stderr}")
        return 1
    print("test-all's closing line: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
