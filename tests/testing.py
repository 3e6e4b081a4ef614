# SPDX-License-Identifier: MIT
"""What the test scripts share: a command that must succeed, the files a
tree holds, the Debian packages cpack made, what a binary asks of the C
library, the verdict with its exit status, scripts/test-all run on a PATH
of the test's making, and Buildroot's toolchain file. A script finds it one
directory up from its own; ctest runs every script with
PYTHONDONTWRITEBYTECODE, so no cache is written into the source tree."""

import os
import re
import shutil
import subprocess

# ctest's status for a skip (SKIP_RETURN_CODE), which says why on a SKIP line.
SKIP = 77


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


def verdict(title, problems, skipped=None, count=None):
    """Each problem on a FAIL line, then the title's verdict; the exit
    status. A check that could not be made, with no problem found, is a
    skip, saying why. Given count, (passed, checked, what), the verdict
    says how many of the checked passed ("3 of 4 rows passed")."""
    for problem in problems:
        print("FAIL", problem)
    if skipped and not problems:
        print("SKIP", skipped)
        return SKIP
    if count:
        passed, checked, what = count
        print(f"{title}: {passed} of {' '.join(filter(None, (str(checked), what)))} passed")
    else:
        print(f"{title}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


def needed_libraries(readelf, binary):
    """The shared libraries the binary names (NEEDED)."""
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run([readelf, "-d", binary])))


def highest_glibc(readelf, binary):
    """The highest GLIBC_ symbol version the binary asks for, as text."""
    versions = re.findall(r"@GLIBC_(\d+(?:\.\d+)+)", run([readelf, "--dyn-syms", "-W", binary]))
    return max(versions, key=lambda text: tuple(int(part) for part in text.split(".")))


# An ordinary user, for scripts/test-all run by root: as root it would
# install what it finds missing.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def run_test_all(source, scratch, environment, missing=(), stubs=None):
    """scripts/test-all, copied with scripts/cache-directory into SCRATCH,
    run there by an ordinary user, SCRATCH its home, on a PATH of this
    machine's commands but MISSING, where STUBS (path under SCRATCH: text)
    come first; ENVIRONMENT holds the rest. The finished process."""
    # The ordinary user writes build/ and its cache here.
    os.chmod(scratch, 0o777)
    commands = os.path.join(scratch, "bin")
    scripts = os.path.join(scratch, "scripts")
    os.makedirs(commands)
    os.makedirs(scripts)
    for name in ("test-all", "cache-directory"):
        shutil.copy2(os.path.join(source, "scripts", name), scripts)
    for path, text in (stubs or {}).items():
        with open(os.path.join(scratch, path), "w") as stub:
            stub.write(text)
        os.chmod(os.path.join(scratch, path), 0o755)
    for directory in ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"):
        for name in os.listdir(directory) if os.path.isdir(directory) else []:
            link = os.path.join(commands, name)
            if name not in missing and not os.path.lexists(link):
                os.symlink(os.path.join(directory, name), link)
    return subprocess.run((NOBODY if os.getuid() == 0 else []) +
                          ["sh", os.path.join(scripts, "test-all")],
                          env=dict(environment, PATH=commands, HOME=scratch), capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, cwd=scratch)


BUILDROOT_TOOLCHAIN_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packaging",
                                        "buildroot_toolchainfile.cmake.in")


def buildroot_toolchain_file(host, cc, cxx, staging, cflags, cxxflags, processor="arm"):
    """HOST's share/buildroot as Buildroot makes it: its toolchain file,
    for the compilers CC and CXX and the sysroot STAGING (each a path under
    HOST) and the flags, and the platform file its system name asks for,
    which stands for Linux as Buildroot's does. The toolchain file."""
    settings = {"CMAKE_SYSTEM_PROCESSOR": processor, "CMAKE_BUILD_TYPE": "Release",
                "TARGET_CFLAGS": cflags, "TARGET_CXXFLAGS": cxxflags, "TARGET_LDFLAGS": "",
                "STAGING_SUBDIR": staging, "TARGET_CC": cc, "TARGET_CXX": cxx}
    with open(BUILDROOT_TOOLCHAIN_FILE) as template:
        text = re.sub(r"@@(\w+)@@", lambda placeholder: settings[placeholder.group(1)],
                      template.read())
    share = os.path.join(host, "share", "buildroot")
    os.makedirs(os.path.join(share, "Platform"))
    with open(os.path.join(share, "Platform", "Buildroot.cmake"), "w") as platform:
        platform.write("set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM ${CMAKE_SYSTEM_NAME})\n"
                       "include(Platform/Linux)\n")
    toolchain = os.path.join(share, "toolchainfile.cmake")
    with open(toolchain, "w") as written:
        written.write(text)
    return toolchain
