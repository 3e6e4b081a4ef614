#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what a build tree installs and packages: exactly the tool and its
manual page, a finishing step that touches nothing else, a manual page that
renders without warnings, and a Debian package for the build's architecture
that depends on libc6 alone, at the highest libc symbol version the binary
asks for."""

import argparse
import email.utils
import errno
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import SKIP, debian_packages, files_under, highest_glibc, run, verdict  # noqa: E402

INSTALLED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1"}
# The Debian package compresses the manual page and adds its licence and
# changelog, as Debian policy asks.
PACKAGED = {"usr/bin/vistrel", "usr/share/man/man1/vistrel.1.gz",
            "usr/share/doc/vistrel/copyright", "usr/share/doc/vistrel/changelog.gz"}
# The dry-run kit, beside it; TRIPLET is the multiarch directory.
STANDIN_PACKAGED = {"usr/bin/vistrel-dryrun", "usr/lib/TRIPLET/vistrel/libdisplay-standin.so",
                    "usr/lib/TRIPLET/vistrel/libdisplay-standin-framebuffer.so",
                    "usr/lib/TRIPLET/vistrel/libdisplay-standin-audit.so",
                    "usr/share/man/man1/vistrel-dryrun.1.gz",
                    "usr/share/man/man7/vistrel-standin.7.gz",
                    "usr/share/doc/vistrel-standin/copyright",
                    "usr/share/doc/vistrel-standin/changelog.gz"}
# The portable release unpacks anywhere, with its README and licence.
TARBALL = {"bin/vistrel", "share/man/man1/vistrel.1", "share/doc/vistrel/README.md",
           "share/doc/vistrel/LICENSE"}


# Protections that depend on the processor and its toolchain, by the name
# hardening-check gives each: x86's control-flow protection (IBT and SHSTK)
# and 64-bit ARM's branch protection (BTI and PAC). hardening-check from
# Debian 13 asks for both on any processor.
PROCESSOR_PROTECTIONS = {"Control flow integrity": "--nocfprotection",
                         "Branch Protection": "--nobranchprotection"}


def hardening_exemptions(architecture, compiler, scratch):
    """hardening-check's options for what the release presets do not ask
    for: immediate binding, left out on purpose for its cost at start-up,
    and each processor-dependent protection that this release's own
    hardening (dpkg-buildflags with hardening=+all) does not give an empty
    program built by the same compiler for the same architecture, because
    the processor has none (32-bit ARM) or because the toolchain cannot mark
    a program with it (Debian 13's crti.o carries no x86 feature note, so
    no program linked there has one)."""
    environment = dict(os.environ, DEB_HOST_ARCH=architecture,
                       DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    flags = [flag for name in ("CPPFLAGS", "CFLAGS", "LDFLAGS")
             for flag in run(["dpkg-buildflags", "--get", name], env=environment).split()]
    source = os.path.join(scratch, "empty.c")
    with open(source, "w") as empty:
        empty.write("int main(void) { return 0; }\n")
    program = os.path.join(scratch, "empty")
    run([*compiler, *flags, source, "-o", program])
    found = subprocess.run(["hardening-check", program], capture_output=True, text=True).stdout
    exemptions = ["--nobindnow"]
    for line in found.splitlines():
        name, _, verdict = line.strip().partition(":")
        if name in PROCESSOR_PROTECTIONS and verdict.strip().startswith("no"):
            exemptions.append(PROCESSOR_PROTECTIONS[name])
    return exemptions


# What each check runs besides cmake and cpack, and the Debian package that
# brings it: a machine without one skips that check, saying so.
TOOLS = {
    "install": {"strings": "binutils"},
    "manual": {"groff": "groff-base", "man": "man-db"},
    "package": {"dpkg-deb": "dpkg", "lintian": "lintian"},
    "tarball": {"tar": "tar"},
    "standin": {"dpkg-deb": "dpkg", "lintian": "lintian", "dpkg-shlibdeps": "dpkg-dev"},
}


def cpack(build, generator, scratch):
    run(["cpack", "-G", generator, "--config", os.path.join(build, "CPackConfig.cmake"),
         "-B", scratch])


def lintian_tags(deb):
    """Errors and warnings; lintian's own notes (such as a foreign
    architecture it cannot disassemble) do not count."""
    lintian = subprocess.run(["lintian", "--no-tag-display-limit", deb],
                             capture_output=True, text=True)
    tags = [line for line in lintian.stdout.splitlines() if line.startswith(("E:", "W:"))]
    return tags or ([lintian.stderr] if lintian.returncode != 0 else [])


def manual_script(page_name, second_line=""):
    """The first example script of a manual page whose second line starts so,
    as a reader would type it."""
    manual = os.path.join(os.path.dirname(__file__), "..", "..", "man", page_name)
    with open(manual) as page:
        found = re.search(rf"^\.EX\n(#!/bin/sh\n{re.escape(second_line)}.*?)^\.EE$", page.read(),
                          re.M | re.S)
    return unescaped(found.group(1))


def unescaped(text):
    for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\")):
        text = text.replace(escape, character)
    return text


def manual_examples(page_name):
    """The examples of a manual page's EXAMPLES typed at a prompt: for each
    block, its commands after "$ ", and the lines it shows them print."""
    manual = os.path.join(os.path.dirname(__file__), "..", "..", "man", page_name)
    with open(manual) as page:
        section = page.read().split(".SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    examples = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", section, re.M | re.S):
        lines = unescaped(block).splitlines()
        if lines and lines[0].startswith("$ "):
            examples.append(("\n".join(line[2:] for line in lines if line.startswith("$ ")),
                             "".join(line + "\n" for line in lines if not line.startswith("$ "))))
    return examples


# Where a box's scripts load the vendor library from, in the --library runs.
BOX_LIBRARY = "/opt/box/lib/libhi_disp.so"


USAGE = "usage: vistrel-dryrun [--library PATH]... [--] COMMAND [ARGUMENT...]"


def standin_shlibs(kit, place):
    """What dpkg-shlibdeps makes of the kit's own libraries, unpacked where
    a Debian source tree's build would install them."""
    unpacked = os.path.join(place, "debian", "vistrel-standin")
    os.makedirs(unpacked)
    run(["dpkg-deb", "-x", kit, unpacked])
    with open(os.path.join(place, "debian", "control"), "w") as control:
        control.write("Source: vistrel\n\nPackage: vistrel-standin\nArchitecture: any\n")
    libraries = sorted(glob.glob(os.path.join(unpacked, "usr", "lib", "**", "*.so"),
                                 recursive=True))
    said = run(["dpkg-shlibdeps", "-O", *libraries], cwd=place)
    return re.fullmatch(r"shlibs:Depends=(.*)\n", said).group(1)


def check_standin(build, scratch):
    """Both packages unpacked into one root, the packaged tool run through the
    packaged dry-run kit as an integrator's CI job would run a boot script."""
    problems = []
    cpack(build, "DEB", scratch)
    made = debian_packages(scratch)
    if set(made) != {"vistrel", "vistrel-standin"}:
        return [f"cpack -G DEB made {sorted(made)}, not vistrel and vistrel-standin"]
    tool, kit = made["vistrel"], made["vistrel-standin"]
    fields = {name: run(["dpkg-deb", "-f", kit, name]).strip()
              for name in ("Package", "Depends", "Recommends")}
    # Its manual page's first example runs vistrel.
    if (fields["Package"] != "vistrel-standin"
            or not re.fullmatch(r"libc6 \(>= [\d.]+\)", fields["Depends"])
            or fields["Recommends"] != "vistrel"):
        problems.append(f"control fields {fields}")
    contents = set(re.findall(r"\./(\S+)$", run(["dpkg-deb", "-c", kit]), re.M))
    files = {re.sub(r"^usr/lib/[^/]+-linux-[^/]+/", "usr/lib/TRIPLET/", path)
             for path in contents if not path.endswith("/")}
    if files != STANDIN_PACKAGED:
        problems.append(f"vistrel-standin holds {sorted(files)}")
    problems += [f"lintian: {tag}" for tag in lintian_tags(kit)]
    shlibs = standin_shlibs(kit, os.path.join(scratch, "shlibs"))
    if fields["Depends"] != shlibs:
        problems.append(f"vistrel-standin Depends {fields['Depends']!r}; dpkg-shlibdeps on its "
                        f"libraries gives {shlibs!r}")

    root = os.path.join(scratch, "root")
    for deb in (tool, kit):
        run(["dpkg-deb", "-x", deb, root])
    bin_dir = os.path.join(root, "usr", "bin")
    # logger, as on the box, says what it would have logged.
    stubs = os.path.join(scratch, "stubs")
    os.mkdir(stubs)
    with open(os.path.join(stubs, "logger"), "w") as logger:
        logger.write('#!/bin/sh\necho "logger: $*"\n')
    os.chmod(os.path.join(stubs, "logger"), 0o755)
    # A program of a shell builtin's name, which a dry run must run as env(1) does.
    with open(os.path.join(stubs, "umask"), "w") as program:
        program.write('#!/bin/sh\necho "the umask program"\n')
    os.chmod(os.path.join(stubs, "umask"), 0o755)
    environment = {"PATH": os.pathsep.join([bin_dir, stubs, os.environ["PATH"]])}
    boot_script = os.path.join(scratch, "boot-script")
    with open(boot_script, "w") as script:
        script.write(manual_script("vistrel.1"))
    retry_script = os.path.join(scratch, "set-screen-retry")
    with open(retry_script, "w") as script:
        script.write(manual_script("vistrel-standin.7", "# set\\-screen\\-retry"))
    tool_retry = os.path.join(scratch, "tool-retry")
    with open(tool_retry, "w") as script:
        script.write(manual_script("vistrel.1", "# set\\-screen\\-retry"))
    # The lock example, with a lock of the run's own in place of /run's.
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "man", "vistrel.1")) as page:
        lock_line = unescaped(re.search(r"^flock .*$", page.read(), re.M).group(0))
    lock_line = lock_line.replace("/run/vistrel.lock", "lock")
    errors = {name: os.strerror(getattr(errno, name))
              for name in ("ENOENT", "ENOTTY", "EIO", "EACCES", "ENOSPC")}
    # Directories the rows' settings name: one anyone may write, one no one.
    for name, mode in (("shared", 0o1777), ("closed", 0o500)):
        os.mkdir(os.path.join(scratch, name))
        os.chmod(os.path.join(scratch, name), mode)
    # A library directory, and a link to it, as /lib is to usr/lib.
    os.mkdir(os.path.join(scratch, "boxlib"))
    os.symlink("boxlib", os.path.join(scratch, "boxlink"))
    runs = [
        # name, settings, command, status, stdout, stderr
        ("get, change, get", {}, ["sh", "-c", "vistrel --get; vistrel 720 576; vistrel --get"],
         0, "1280 720\n720 576\n", ""),
        ("read-back fails", {"VISTREL_STANDIN_GET_STATUS": "0,0x80110042"}, ["vistrel", "720", "576"],
         7, "", "vistrel: verification failed: result=0x80110042 size=720x576\n"),
        ("relative state file, command elsewhere", {"VISTREL_STANDIN_STATE": "kept-state"},
         ["sh", "-c", 'here=$PWD; cd / && vistrel 800 600 && cat "$here/kept-state"'],
         0, "800x600\n", ""),
        ("framebuffer", {"VISTREL_STANDIN_FB": "720x576"}, ["vistrel", "--fb-get"],
         0, "720 576\n", ""),
        ("framebuffer cannot be opened", {"VISTREL_STANDIN_FB_OPEN_ERROR": "ENOENT"},
         ["vistrel", "--fb-get"], 9, "", f"vistrel: open /dev/fb0: {errors['ENOENT']}\n"),
        ("framebuffer refuses the request", {"VISTREL_STANDIN_FB_REQUEST_ERROR": "ENOTTY"},
         ["vistrel", "--fb-get"], 10, "", f"vistrel: FBIOGET_VSCREENINFO: {errors['ENOTTY']}\n"),
        ("the manual page's boot script", {"VISTREL_STANDIN_FB": "720x576"},
         ["sh", "-c", f"sh {boot_script} && vistrel --get"], 0, "720 576\n", ""),
        ("the manual page's boot script, shutdown fails",
         {"VISTREL_STANDIN_FB": "720x576", "VISTREL_STANDIN_DEINIT_STATUS": "1"},
         ["sh", boot_script], 0,
         "logger: vistrel: virtual screen set to 720x576; the library's shutdown failed\n",
         "vistrel: HI_UNF_DISP_DeInit failed: 0x00000001\n"),
        # The stand-in's lists go on from one vistrel to the next.
        ("init fails once, then a retry", {"VISTREL_STANDIN_INIT_STATUS": "0x80110099,0"},
         ["sh", "-c", "vistrel 720 576; echo $?; vistrel 720 576; echo $?; vistrel --get"],
         0, "4\n0\n720 576\n", "vistrel: HI_UNF_DISP_Init failed: 0x80110099\n"),
        ("read-back fails, then the check", {"VISTREL_STANDIN_GET_STATUS": "0,0x80110042"},
         ["sh", "-c", "vistrel 720 576; echo $?; vistrel --get; echo $?"], 0, "7\n5\n",
         "vistrel: verification failed: result=0x80110042 size=720x576\n"
         "vistrel: HI_UNF_DISP_GetVirtualScreen failed: 0x80110042\n"),
        # A box that is not at 1280x720 to begin with, so that a failure
        # injected into a change to that size fires.
        ("size before the first change",
         {"VISTREL_STANDIN_SIZE": "640x480", "VISTREL_STANDIN_SET_STATUS": "0x80110099"},
         ["sh", "-c", "vistrel --get; vistrel 1280 720; echo $?"], 0, "640 480\n6\n",
         "vistrel: HI_UNF_DISP_SetVirtualScreen(1280x720) failed: 0x80110099\n"),
        # Lists go on from one open or request to the next, across runs.
        ("no framebuffer yet, then there",
         {"VISTREL_STANDIN_FB": "720x576", "VISTREL_STANDIN_FB_OPEN_ERROR": "ENOENT,0"},
         ["sh", "-c", "vistrel --fb-get; echo $?; vistrel --fb-get; echo $?"], 0,
         "9\n720 576\n0\n", f"vistrel: open /dev/fb0: {errors['ENOENT']}\n"),
        # Every status a script branches on: 11 from a setting, and an init
        # slow enough for a script's timeout.
        ("the result line cannot be written", {"VISTREL_STANDIN_RESULT_ERROR": "ENOSPC"},
         ["sh", "-c", "vistrel --get; echo $?; vistrel 720 576; echo $?; "
                      "VISTREL_STANDIN_FB=720x576 vistrel --fb-get 2>/dev/null; echo $?"], 0,
         "11\n0\n11\n", f"vistrel: write error: {os.strerror(errno.ENOSPC)}\n"),
        ("a result error that is a list", {"VISTREL_STANDIN_RESULT_ERROR": "ENOSPC,0"}, ["true"],
         125, "", 'display-standin: VISTREL_STANDIN_RESULT_ERROR: one error, not a list: '
                  '"ENOSPC,0"\n'),
        ("a slow init, timed out", {"VISTREL_STANDIN_INIT_DELAY": "3000,0"},
         ["sh", "-c", "timeout 1 vistrel --get; echo $?; vistrel --get"], 0, "124\n1280 720\n", ""),
        ("a delay that does not parse", {"VISTREL_STANDIN_INIT_DELAY": "1s"}, ["true"], 125, "",
         'display-standin: VISTREL_STANDIN_INIT_DELAY: cannot parse "1s" as milliseconds\n'),
        ("framebuffer sizes as a list", {"VISTREL_STANDIN_FB": "720x576,1920x1080"},
         ["sh", "-c", "for i in 1 2 3; do vistrel --fb-get; done"], 0,
         "720 576\n1920 1080\n1920 1080\n", ""),
        ("framebuffer refuses once",
         {"VISTREL_STANDIN_FB": "720x576", "VISTREL_STANDIN_FB_REQUEST_ERROR": "ENOTTY,0,EIO"},
         ["sh", "-c", "for i in 1 2 3; do vistrel --fb-get; echo $?; done"], 0,
         "10\n720 576\n0\n10\n",
         f"vistrel: FBIOGET_VSCREENINFO: {errors['ENOTTY']}\n"
         f"vistrel: FBIOGET_VSCREENINFO: {errors['EIO']}\n"),
        # Runs that overlap each take an item of their own.
        ("overlapping runs", {"VISTREL_STANDIN_INIT_STATUS": "1,2,3,4,5,6,7,8,9,10,11,12,0"},
         ["sh", "-c", "(for i in 1 2 3 4 5 6 7 8 9 10 11 12; do vistrel --get & done; wait) "
                      "2>&1 | sort"], 0,
         "".join(f"vistrel: HI_UNF_DISP_Init failed: 0x{n:08x}\n" for n in range(1, 13)), ""),
        # A setting misspelt, or one the stand-in cannot parse, is refused
        # before COMMAND runs, rather than taken for the library's failure.
        ("a setting misspelt", {"VISTREL_STANDIN_INIT_STATU": "0x80110099"}, ["vistrel", "--get"],
         125, "", "display-standin: VISTREL_STANDIN_INIT_STATU: no such setting "
                "(man 7 vistrel-standin lists them)\n"),
        ("a status that does not parse", {"VISTREL_STANDIN_INIT_STATUS": "0,bogus"},
         ["vistrel", "--get"], 125, "", "display-standin: VISTREL_STANDIN_INIT_STATUS: cannot "
                                      "parse \"bogus\" as a status (decimal or 0x hexadecimal)\n"),
        ("a switch that does not parse", {"VISTREL_STANDIN_TALK": "yes"}, ["vistrel", "--get"],
         125, "", "display-standin: VISTREL_STANDIN_TALK: cannot parse \"yes\" (0 or 1)\n"),
        ("a first size that does not parse", {"VISTREL_STANDIN_SIZE": "big"}, ["vistrel", "--get"],
         125, "", "display-standin: VISTREL_STANDIN_SIZE: cannot parse \"big\" (WIDTHxHEIGHT)\n"),
        ("a size that does not parse", {"VISTREL_STANDIN_FB": "wide"}, ["vistrel", "--fb-get"],
         125, "", "display-standin: VISTREL_STANDIN_FB: cannot parse \"wide\" (WIDTHxHEIGHT)\n"),
        ("switches on and off", {"VISTREL_STANDIN_TALK": "1",
                                 "VISTREL_STANDIN_HOLD_DEVICE_AT_LOAD": "0"},
         ["vistrel", "--get"], 0, "1280 720\n",
         "display-standin: init\ndisplay-standin: ready\ndisplay-standin: bye\n"),
        # Every process under the kit: a file made without a name keeps its
        # mode, and a descriptor that reuses the framebuffer's number after
        # its close is answered as what it is.
        ("a file made", {},
         ["python3", "-c", "import os; fd = os.open('made', os.O_CREAT | os.O_WRONLY, 0o640); "
                           "print(oct(os.fstat(fd).st_mode & 0o777))"], 0, "0o640\n", ""),
        ("a file made without a name", {},
         ["python3", "-c", "import os; fd = os.open('.', os.O_TMPFILE | os.O_RDWR, 0o600); "
                           "print(oct(os.fstat(fd).st_mode & 0o777))"], 0, "0o600\n", ""),
        ("a number the framebuffer had", {"VISTREL_STANDIN_FB": "720x576"},
         ["python3", "-c", "import array, fcntl, os, termios\n"
                           "fd = os.open('/dev/fb0', os.O_RDONLY); os.close(fd)\n"
                           "r, w = os.pipe(); assert r == fd; os.write(w, b'abc')\n"
                           "count = array.array('i', [0]); fcntl.ioctl(r, termios.FIONREAD, count)\n"
                           "print(count[0])"], 0, "3\n", ""),
        # --library: only what loads the box's path gets the stand-in, as on
        # the box; the framebuffer is there for every process.
        ("--library, the script loads it", {},
         ["--library", BOX_LIBRARY, "sh", "-c", f"LD_PRELOAD={BOX_LIBRARY} vistrel --get"], 0,
         "1280 720\n", ""),
        ("--library, the lock example", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          f"flock lock env LD_PRELOAD={BOX_LIBRARY} vistrel 720 576 && "
          f"LD_PRELOAD={BOX_LIBRARY} vistrel --get"], 0, "720 576\n", ""),
        ("--library, a mistyped path", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          'LD_PRELOAD=/opt/box/libhi_dsp.so${LD_PRELOAD:+:$LD_PRELOAD} vistrel --get '
          '2>/dev/null; echo $?'], 0, "3\n", ""),
        # The file the box's loader would load, however the script spells
        # or finds it; and a second vendor library.
        ("--library, another spelling", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD=/opt/box//lib/./../lib/libhi_disp.so vistrel --get"], 0, "1280 720\n", ""),
        ("--library, the same name elsewhere", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD=/opt/other/libhi_disp.so vistrel --get 2>/dev/null; echo $?"], 0, "3\n", ""),
        ("--library, through a link to its directory", {},
         ["--library", f"{scratch}/boxlib/libhi_disp.so", "sh", "-c",
          f"LD_PRELOAD={scratch}/boxlink/libhi_disp.so vistrel --get"], 0, "1280 720\n", ""),
        ("--library, a bare name on LD_LIBRARY_PATH", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_LIBRARY_PATH=/opt/box/lib LD_PRELOAD=libhi_disp.so vistrel --get"], 0,
         "1280 720\n", ""),
        ("--library, a relative path to another place", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD=opt/box/lib/libhi_disp.so vistrel --get 2>/dev/null; echo $?"], 0, "3\n", ""),
        ("--library, a path through .. at the root", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD=/../opt/box/lib/libhi_disp.so vistrel --get"], 0, "1280 720\n", ""),
        # A bare name stands for the file the loader finds by it.
        ("--library, a bare name", {},
         ["--library", "libhi_disp.so", "sh", "-c",
          "LD_PRELOAD=libhi_disp.so vistrel --get && LD_PRELOAD=/usr/lib/libhi_disp.so "
          "vistrel --get && LD_LIBRARY_PATH=/opt/box/lib LD_PRELOAD=/opt/box/lib/libhi_disp.so "
          "vistrel --get; LD_PRELOAD=/opt/box/lib/libhi_disp.so vistrel --get 2>/dev/null; "
          "echo $?"], 0, "1280 720\n" * 3 + "3\n", ""),
        ("--library for each of two libraries", {},
         ["--library", BOX_LIBRARY, "--library", "/opt/box/lib/libhi_common.so", "sh", "-c",
          "LD_PRELOAD=/opt/box/lib/libhi_common.so vistrel --get"], 0, "1280 720\n", ""),
        ("--library, nothing loaded", {},
         ["--library", BOX_LIBRARY, "sh", "-c", "vistrel 720 576 2>/dev/null; echo $?"], 0,
         "3\n", ""),
        ("--library, the framebuffer", {"VISTREL_STANDIN_FB": "720x576"},
         ["--library", BOX_LIBRARY, "sh", "-c",
          f"vistrel --fb-get && LD_PRELOAD={BOX_LIBRARY} vistrel --fb-get"], 0,
         "720 576\n720 576\n", ""),
        # A preload line of the script's own, or none, keeps the framebuffer
        # as well, bound at once or at the first call, with each setting.
        ("--library, the framebuffer under the script's own preload line",
         {"VISTREL_STANDIN_FB": "720x576,800x600"},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD=libc.so.6 vistrel --fb-get && LD_PRELOAD= LD_BIND_NOW=1 vistrel --fb-get"],
         0, "720 576\n800 600\n", ""),
        ("--library, files made under the script's own preload line", {},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD= python3 -c \"import os; fd = os.open('made too', os.O_CREAT | os.O_WRONLY, "
          "0o640); print(oct(os.fstat(fd).st_mode & 0o777))\" && "
          "LD_PRELOAD= python3 -c \"import os; fd = os.open('.', os.O_TMPFILE | os.O_RDWR, "
          "0o600); print(oct(os.fstat(fd).st_mode & 0o777))\""], 0, "0o640\n0o600\n", ""),
        ("--library, the framebuffer's failures under the script's own preload line",
         {"VISTREL_STANDIN_FB_OPEN_ERROR": "EACCES,0", "VISTREL_STANDIN_FB_REQUEST_ERROR": "EIO"},
         ["--library", BOX_LIBRARY, "sh", "-c",
          "LD_PRELOAD= vistrel --fb-get; echo $?; LD_PRELOAD= vistrel --fb-get; echo $?"], 0,
         "9\n10\n", f"vistrel: open /dev/fb0: {errors['EACCES']}\n"
                     f"vistrel: FBIOGET_VSCREENINFO: {errors['EIO']}\n"),
        ("--library, the framebuffer's result line under the script's own preload line",
         {"VISTREL_STANDIN_FB": "720x576", "VISTREL_STANDIN_RESULT_ERROR": "ENOSPC"},
         ["--library", BOX_LIBRARY, "sh", "-c", "LD_PRELOAD= vistrel --fb-get; echo $?"], 0,
         "11\n", f"vistrel: write error: {errors['ENOSPC']}\n"),
        ("the tool's page's retry",
         {"VENDOR_LIB": BOX_LIBRARY, "VISTREL_STANDIN_INIT_STATUS": "0x80110099,0"},
         ["--library", BOX_LIBRARY, "sh", tool_retry], 0, "screen set (try 2)\n",
         "vistrel: HI_UNF_DISP_Init failed: 0x80110099\n"),
        ("the tool's page's lock", {"VENDOR_LIB": BOX_LIBRARY},
         ["--library", BOX_LIBRARY, "sh", "-c", f"{lock_line} && vistrel --get 2>/dev/null; "
                                                f"LD_PRELOAD=$VENDOR_LIB vistrel --get"], 0,
         "720 576\n", ""),
        # The kit's own failures: 125 and one line, before COMMAND runs.
        ("--library without a path", {}, ["--library"], 125, "",
         f"vistrel-dryrun: --library needs a PATH ({USAGE})\n"),
        ("--library empty", {}, ["--library", "", "true"], 125, "",
         f"vistrel-dryrun: --library needs a PATH ({USAGE})\n"),
        ("--library twice", {}, ["--library", BOX_LIBRARY, "--library", BOX_LIBRARY, "true"],
         125, "", f"vistrel-dryrun: --library {BOX_LIBRARY} given twice ({USAGE})\n"),
        ("an option misspelt", {}, ["--libary", BOX_LIBRARY, "true"], 125, "",
         f"vistrel-dryrun: no such option: --libary ({USAGE})\n"),
        ("a state file in a directory that is not there",
         {"VISTREL_STANDIN_STATE": "missing/state"}, ["sh", "-c", "echo ran"], 125, "",
         f"display-standin: cannot use the state directory {scratch}/missing: "
         f"{errors['ENOENT']}\n"),
        ("a state file where anyone may write", {"VISTREL_STANDIN_STATE": "shared/state"},
         ["sh", "-c", "echo ran"], 125, "",
         f"display-standin: refusing a state file in {scratch}/shared, which anyone may write "
         f"to; set VISTREL_STANDIN_STATE to a private path\n"),
        ("a log that cannot be opened", {"VISTREL_STANDIN_LOG": "missing/calls"},
         ["sh", "-c", "echo ran"], 125, "",
         f"display-standin: VISTREL_STANDIN_LOG: cannot open {scratch}/missing/calls: "
         f"{errors['ENOENT']}\n"),
        ("a held device that is not there", {"VISTREL_STANDIN_HOLD_DEVICE": "missing/device"},
         ["sh", "-c", "echo ran"], 125, "",
         f"display-standin: VISTREL_STANDIN_HOLD_DEVICE: cannot open {scratch}/missing/device: "
         f"{errors['ENOENT']}\n"),
        ("a private directory that cannot be made", {"TMPDIR": "missing"},
         ["sh", "-c", "echo ran"], 125, "",
         f"vistrel-dryrun: cannot make a private directory in {scratch}/missing\n"),
        # What the kit sets for its own processes never reaches COMMAND.
        ("the settings check asked for by the caller", {"VISTREL_STANDIN_CHECK_SETTINGS": "1"},
         ["sh", "-c", "exit 7"], 7, "", ""),
        # A log the stand-in cannot write changes no status.
        ("a log that cannot be written", {"VISTREL_STANDIN_LOG": "/dev/full"},
         ["sh", "-c", "vistrel 720 576 2>/dev/null; echo $?; vistrel --get 2>/dev/null"], 0,
         "0\n720 576\n", ""),
        # Relative names are taken from where the dry run starts.
        ("a relative log, command elsewhere", {"VISTREL_STANDIN_LOG": "kept-calls"},
         ["sh", "-c", 'here=$PWD; cd / && vistrel 720 576 && wc -l < "$here/kept-calls"'], 0,
         "5\n", ""),
        # The display keeps the size a read-back reports.
        ("read-back shows another size, then the check",
         {"VISTREL_STANDIN_READBACK_SIZE": "720x480"},
         ["sh", "-c", "vistrel 720 576; echo $?; vistrel --get"], 0, "7\n720 480\n",
         "vistrel: verification failed: result=0x00000000 size=720x480\n"),
        # As env(1): 126 or 127 for COMMAND, 125 for the kit's own failure
        # (below).
        ("a command not found", {}, ["no-such-command"], 127, "",
         "vistrel-dryrun: no-such-command: not found\n"),
        # COMMAND is a program, as env(1) has it: never a builtin.
        ("a shell builtin, exec", {}, ["exec", "true"], 127, "", "vistrel-dryrun: exec: not found\n"),
        ("a shell builtin, source", {}, ["source", "boot-script"], 127, "",
         "vistrel-dryrun: source: not found\n"),
        ("a program of a builtin's name", {}, ["umask"], 0, "the umask program\n", ""),
        ("a command that cannot be run", {}, ["./boot-script"], 126, "",
         "vistrel-dryrun: ./boot-script: cannot run\n"),
        ("its own usage", {}, ["--help"], 0,
         "usage: vistrel-dryrun [--library PATH]... [--] COMMAND [ARGUMENT...]\n"
         "Runs COMMAND with the display stand-in preloaded; see vistrel-dryrun(1).\n", ""),
        ("no command", {}, [], 125, "", f"vistrel-dryrun: no COMMAND to run ({USAGE})\n"),
    ]
    # Root may write anywhere.
    if os.geteuid() != 0:
        runs.append(("a state directory that cannot be written",
                     {"VISTREL_STANDIN_STATE": "closed/state"}, ["sh", "-c", "echo ran"], 125, "",
                     f"display-standin: cannot write in the state directory {scratch}/closed: "
                     f"{errors['EACCES']}\n"))
    for name, settings, command, status, stdout, stderr in runs:
        done = subprocess.run(["vistrel-dryrun", *command], capture_output=True, text=True,
                              env=dict(environment, **settings), cwd=scratch)
        seen = (done.returncode, done.stdout, done.stderr)
        if seen != (status, stdout, stderr):
            problems.append(f"dry run, {name}: got {seen}, expected {(status, stdout, stderr)}")

    # Every example of the pages typed at a prompt, as written, in order:
    # the kit's own pages as they are, the tool's through --library, with
    # VENDOR_LIB set as its page says and a framebuffer to read.
    set_screen = os.path.join(scratch, "set-screen")
    with open(set_screen, "w") as script:
        script.write(manual_script("vistrel-standin.7", "vistrel 720 576"))
    for script in (set_screen, retry_script):
        os.chmod(script, 0o755)
    tool_page = {"VENDOR_LIB": BOX_LIBRARY, "VISTREL_STANDIN_FB": "720x576",
                 "VISTREL_STANDIN_STATE": os.path.join(scratch, "tool-page-state")}
    for page_name in ("vistrel.1", "vistrel-standin.7", "vistrel-dryrun.1"):
        for commands, shown in manual_examples(page_name):
            command = ["sh", "-c", commands]
            settings = {}
            if page_name == "vistrel.1":
                command = ["vistrel-dryrun", "--library", BOX_LIBRARY] + command
                settings = tool_page
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, env=dict(environment, **settings), cwd=scratch)
            if done.stdout != shown:
                problems.append(f"{page_name}'s example {commands!r} prints {done.stdout!r}, "
                                f"the page shows {shown!r}")

    # Without its stand-in beside it, the kit fails itself: 125.
    alone = os.path.join(scratch, "alone")
    os.mkdir(alone)
    shutil.copy(os.path.join(bin_dir, "vistrel-dryrun"), alone)
    done = subprocess.run([os.path.join(alone, "vistrel-dryrun"), "true"], capture_output=True,
                          text=True)
    if done.returncode != 125 or not done.stderr.startswith("vistrel-dryrun: no display stand-in"):
        problems.append(f"dry run without its stand-in: {done.returncode}, {done.stderr!r}")
    # A stand-in that does not load (damaged, or for another machine) is the
    # kit's failure too, not a library missing.
    damaged = os.path.join(scratch, "damaged")
    shutil.copytree(root, damaged, symlinks=True)
    for found in glob.glob(os.path.join(damaged, "usr", "lib", "**", "libdisplay-standin.so"),
                           recursive=True):
        with open(found, "w") as library:
            library.write("not a library\n")
    done = subprocess.run([os.path.join(damaged, "usr", "bin", "vistrel-dryrun"), "sh", "-c",
                           "echo ran"], capture_output=True, text=True)
    if (done.returncode != 125 or done.stdout
            or not re.fullmatch(r"vistrel-dryrun: cannot preload \S+: it does not load here\n",
                                done.stderr)):
        problems.append(f"dry run with a damaged stand-in: {done.returncode}, {done.stdout!r}, "
                        f"{done.stderr!r}")
    # The build tree's wrapper runs as it is, as the installed one does.
    in_tree = os.path.join(build, "display_standin", "vistrel-dryrun")
    try:
        done = subprocess.run([in_tree, "sh", "-c", "echo ran"], capture_output=True, text=True)
        if (done.returncode, done.stdout) != (0, "ran\n"):
            problems.append(f"{in_tree}: {done.returncode}, {done.stderr!r}")
    except PermissionError as error:
        problems.append(f"{in_tree}: {error}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--architecture", required=True)
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--strip", default="strip", help="the build's strip")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--readme", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                         "README.md"))
    parser.add_argument("--cc", default="cc",
                        help="the build's C compiler with its target options, for --hardened")
    parser.add_argument("--hardened", action="store_true",
                        help="the build used the release presets' hardening flags")
    parser.add_argument("check", choices=["install", "manual", "package", "tarball", "standin"])
    options = parser.parse_args()
    tools = dict(TOOLS[options.check])
    if options.check == "package" and options.hardened:
        tools["hardening-check"] = "devscripts"
    missing = [f"{tool} ({package})" for tool, package in tools.items() if not shutil.which(tool)]
    if missing:
        print(f"SKIP {options.check}: needs {', '.join(missing)}")
        return SKIP
    problems = []

    with tempfile.TemporaryDirectory() as scratch:
        if options.check == "install":
            destdir = os.path.join(scratch, "root")
            run(["cmake", "--install", options.build, "--prefix", "/usr"],
                env=dict(os.environ, DESTDIR=destdir))
            found = files_under(destdir)
            if found != INSTALLED:
                problems.append(f"installed {sorted(found)}, expected {sorted(INSTALLED)}")
            # A package's finishing step, run by hand into a root that holds
            # another package's directories, leaves their modes alone.
            other = os.path.join(destdir, "usr", "share", "other")
            os.mkdir(other, 0o700)
            run(["cmake", "--install", options.build, "--prefix", "/usr", "--component",
                 "finish-vistrel"], env=dict(os.environ, DESTDIR=destdir))
            if os.stat(other).st_mode & 0o777 != 0o700:
                problems.append(f"the finishing step set {oct(os.stat(other).st_mode)} on "
                                "another package's directory")
            # Installed as it is, stripped as an install strips it, and again
            # as Buildroot strips a target's programs, the tool says its
            # version with README's command, where binutils' strip did it;
            # llvm-strip drops every section that is not loaded.
            stripped = os.path.join(scratch, "stripped")
            run(["cmake", "--install", options.build, "--prefix", "/usr", "--strip"],
                env=dict(os.environ, DESTDIR=stripped))
            binutils = run([options.strip, "--version"]).startswith("GNU strip")
            tool = os.path.join(stripped, "usr", "bin", "vistrel")
            for how, path, strip, kept in [
                    ("installed", os.path.join(destdir, "usr", "bin", "vistrel"), [], True),
                    ("cmake --install --strip", tool, [], binutils),
                    ("Buildroot's strip", tool, [options.strip, "--remove-section=.comment",
                                                 "--remove-section=.note", tool], binutils)]:
                if strip:
                    run(strip)
                said = subprocess.run(["sh", "-c", "strings \"$1\" | grep '^vistrel '", "sh",
                                       path], capture_output=True, text=True).stdout
                wanted = f"vistrel {options.version}\n" if kept else ""
                if said != wanted:
                    problems.append(f"the tool {how} ({options.strip}): strings finds {said!r}, "
                                    f"expected {wanted!r}")

        if options.check == "manual":
            # The pages as the build writes them: the title line states the
            # build's version and the date of the changelog's newest entry.
            pages = os.path.join(options.build, "man")
            changelog = os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                                     "debian", "changelog")
            with open(changelog) as text:
                trailer = re.search(r"^ -- .*>  (.+)$", text.read(), re.M).group(1)
            released = email.utils.parsedate_to_datetime(trailer).strftime("%Y-%m-%d")
            for name in sorted(os.listdir(pages)):
                page = os.path.join(pages, name)
                with open(page) as text:
                    title = re.search(r'^\.TH \S+ \S+ (\S+) "([^"]*)"', text.read(), re.M)
                if not title or title.groups() != (released, f"vistrel {options.version}"):
                    problems.append(f"{name}'s title line states "
                                    f"{title.groups() if title else None}, expected "
                                    f"{(released, 'vistrel ' + options.version)}")
                groff = subprocess.run(["groff", "-man", "-ww", "-z", "-t", page],
                                       capture_output=True, text=True)
                if groff.returncode != 0 or groff.stderr:
                    problems.append(f"groff warns on {name}: {groff.stderr}")
                man = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                                     capture_output=True, text=True,
                                     env=dict(os.environ, MANWIDTH="80"))
                if man.returncode != 0 or man.stderr:
                    problems.append(f"man warns on {name}: {man.stderr}")
            man = subprocess.run(["man", "-E", "UTF-8", "-l", os.path.join(pages, "vistrel.1")],
                                 capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
            for section in ("SYNOPSIS", "OUTPUT", "EXIT STATUS", "NOTES", "DISPLAY STAND-IN",
                            "EXAMPLES"):
                if section not in man.stdout:
                    problems.append(f"no {section} section")
            # The manual page and README give the same exit statuses.
            section = man.stdout.split("EXIT STATUS", 1)[-1].split("\nNOTES", 1)[0]
            in_manual = set(re.findall(r"^ {7}(\d+)\s", section, re.M))
            with open(options.readme) as readme:
                table = readme.read().split("## Exit status", 1)[-1].split("\n## ", 1)[0]
            in_readme = set(re.findall(r"^\| (\d+) \|", table, re.M))
            if not in_readme or in_manual != in_readme:
                problems.append(f"exit statuses: the manual page gives {sorted(in_manual)}, "
                                f"README {sorted(in_readme)}")

        if options.check == "package":
            cpack(options.build, "DEB", scratch)
            made = debian_packages(scratch)
            if "vistrel" not in made:
                print(f"FAIL cpack -G DEB made {sorted(made)}, no vistrel")
                return 1
            deb = made["vistrel"]
            fields = {name: run(["dpkg-deb", "-f", deb, name]).strip()
                      for name in ("Package", "Architecture", "Depends")}
            if fields["Package"] != "vistrel" or fields["Architecture"] != options.architecture:
                problems.append(f"control fields {fields}")
            contents = set(re.findall(r"\./(\S+)$", run(["dpkg-deb", "-c", deb]), re.M))
            files = {path for path in contents if not path.endswith("/")}
            if files != PACKAGED:
                problems.append(f"package holds {sorted(files)}")

            # Every package this build makes: the kit's too where it has the
            # stand-in, for its architecture.
            for name, path in sorted(made.items()):
                problems += [f"lintian on {name}: {tag}" for tag in lintian_tags(path)]

            extracted = os.path.join(scratch, "root")
            run(["dpkg-deb", "-x", deb, extracted])
            binary = os.path.join(extracted, "usr", "bin", "vistrel")
            wanted = highest_glibc(options.readelf, binary)
            depends = re.fullmatch(r"libc6 \(>= ([\d.]+)\)", fields["Depends"])
            if not depends or depends.group(1) != wanted:
                problems.append(f"Depends {fields['Depends']!r}, binary needs GLIBC_{wanted}")
            if ".symtab" in run([options.readelf, "-S", "-W", binary]):
                problems.append("packaged binary is not stripped")
            if options.hardened:
                exemptions = hardening_exemptions(options.architecture,
                                                  shlex.split(options.cc), scratch)
                hardening = subprocess.run(["hardening-check", *exemptions, binary],
                                           capture_output=True, text=True)
                if hardening.returncode != 0:
                    problems.append(f"hardening-check: {hardening.stdout}")
            copyright_file = os.path.join(extracted, "usr", "share", "doc", "vistrel", "copyright")
            licence_file = os.path.join(os.path.dirname(__file__), "..", "..", "LICENSE")
            with open(copyright_file) as dep5, open(licence_file) as licence:
                copyright_words = dep5.read().split()
                licence_words = licence.read().split()
            body = licence_words[licence_words.index("Permission"):]
            if " ".join(body) not in " ".join(word for word in copyright_words if word != "."):
                problems.append("the copyright file does not carry the licence")

        if options.check == "standin":
            problems += check_standin(options.build, scratch)

        if options.check == "tarball":
            cpack(options.build, "TGZ", scratch)
            made = [name for name in os.listdir(scratch) if name.endswith(".tar.gz")]
            if len(made) != 1:
                print(f"FAIL cpack -G TGZ made {made}")
                return 1
            tarball = made[0]
            top = tarball[:-len(".tar.gz")]
            listing = run(["tar", "-tzvf", os.path.join(scratch, tarball)])
            files = {line.split()[-1] for line in listing.splitlines() if line.startswith("-")}
            expected = {f"{top}/{path}" for path in TARBALL}
            if files != expected:
                problems.append(f"tarball holds {sorted(files)}, expected {sorted(expected)}")
            if not top.endswith(f"-linux-{options.architecture}"):
                problems.append(f"tarball {top} is not named for {options.architecture}")

    return verdict(options.check, problems)


if __name__ == "__main__":
    sys.exit(main())
