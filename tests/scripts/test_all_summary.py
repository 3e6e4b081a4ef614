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
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import run_test_all, verdict  # noqa: E402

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
    with tempfile.TemporaryDirectory() as scratch:
        done = run_test_all(sys.argv[1], scratch, {"LC_ALL": "C"}, stubs={
            "bin/cmake": STUB_CMAKE, "scripts/build-uclibc-ng": "#!/bin/sh\n"})
    if done.returncode == 1 and "test-all: missing:" in done.stderr:
        return verdict("test-all's closing line", [],
                       f"test-all needs what is not installed here: {done.stderr.strip()}")
    lines = done.stdout.splitlines()
    problems = []
    if done.returncode != 8 or not lines or lines[-1] != "9 passed, 1 failed":
        problems.append(f"test-all: status {done.returncode}, said:\n{done.stdout}{done.stderr}")
    return verdict("test-all's closing line", problems)


if __name__ == "__main__":
    sys.exit(main())
