#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
r"""Drives a built vistrel as a process and checks every byte it writes, its
exit status and, through the display stand-in's call log, every call it makes
into the display library. The same suite runs a host build directly and a
cross build under an emulator (--emulator).

One case alone, by its name, with the command ctest holds for its group:
  VISTREL_CASE='read-back differs' ctest --test-dir BUILD -R '^blackbox\.display$' -V
A name is a case's or a row's as a FAIL line gives it, before any ": "
that follows; a sweep row's is its whole "sweep: ..." line. A name no case
has fails the group. --list prints every name of a group, running nothing."""

import argparse
import collections
import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import SKIP, highest_glibc, needed_libraries  # noqa: E402

USAGE = "usage: vistrel --get | --fb-get | WIDTH HEIGHT\n"


def usage(name):
    return re.escape(f"usage: {name} --get | --fb-get | WIDTH HEIGHT\n")
INIT = "HI_UNF_DISP_Init()"
DEINIT = "HI_UNF_DISP_DeInit()"
GET = "HI_UNF_DISP_GetVirtualScreen(1)"
SYMBOLS = ["HI_UNF_DISP_Init", "HI_UNF_DISP_DeInit", "HI_UNF_DISP_GetVirtualScreen",
           "HI_UNF_DISP_SetVirtualScreen"]
STANDIN_FAILED = "0x80110001"
CLOSED = "closed"
READER_GONE = "reader gone"
# The name vistrel is invoked by, unless a case gives another.
NAME = "vistrel"
# A path of 1,500 characters and more, below the run's own directory: longer
# than any buffer a diagnostic might be cut to.
LONG_PATH = "/".join(["d" * 250] * 6) + "/vistrel"


def SET(width, height):
    return f"HI_UNF_DISP_SetVirtualScreen(1, {width}, {height})"


def logged(call, status=0):
    return f"{call} = 0x{status:08x}"


def ok(*calls):
    return [logged(call) for call in calls]


# The shared C library a binary linked against each one needs, and the loaders
# that hold the ARM stack protector's guard where that is not libc (glibc's
# for hard-float and for soft-float calls).
C_LIBRARY_SONAMES = {"musl": "libc.so", "uclibc-ng": "libc.so.0"}
C_LIBRARY_LOADERS = {"glibc": {"ld-linux-armhf.so.3", "ld-linux.so.3"},
                     "uclibc-ng": {"ld-uClibc.so.1"}}

# valgrind's memcheck: any memory error or definite leak changes the exit
# status to 99, which no path of vistrel's uses.
MEMCHECK = ["valgrind", "--tool=memcheck", "--track-fds=yes", "--error-exitcode=99",
            "--leak-check=full", "--errors-for-leak-kinds=definite"]
PASSED_THROUGH = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH",
                  "VISTREL_LLVM_SYMBOLIZER"}


def read_command_line_cases(path):
    """(what it selects, split; the arguments) for each case of the file."""
    cases = []
    with open(path) as lines:
        for line in lines.read().splitlines():
            if not line or line.startswith("#"):
                continue
            selected, *arguments = line.split("\t")
            cases.append((selected.split(), ["" if argument == "\\0"
                                             else argument.replace("\\t", "\t")
                                             for argument in arguments]))
    return cases


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as lines:
        return lines.read().splitlines()


def memcheck_findings(report):
    """Errors, and descriptors left open that the program itself opened (those
    it inherited, such as valgrind's own log, carry no stack)."""
    findings = []
    text = [re.sub(r"^==\d+== ?", "", line) for line in report]
    summary = [line for line in text if line.startswith("ERROR SUMMARY:")]
    if not summary or not summary[0].startswith("ERROR SUMMARY: 0 errors"):
        findings.append(summary[0] if summary else "no memcheck summary")
    for index, line in enumerate(text):
        opened = re.match(r"Open (?:file descriptor|AF_\w+ socket) (\d+)", line)
        if opened and int(opened.group(1)) > 2:
            following = text[index + 1] if index + 1 < len(text) else ""
            if "<inherited from parent>" not in following:
                findings.append(f"{line} {following.strip()}")
    return findings


@dataclass
class Result:
    status: int
    stdout: str
    stderr: str
    log: list
    state: str = None
    memcheck: list = field(default_factory=list)
    invoked_as: str = NAME


# Where a case sends standard output besides a path: a file of its own.
OUTPUT = "output"


@dataclass
class Case:
    """One run of vistrel and all it must show. stderr is a regular
    expression over the whole of standard error; calls, the stand-in's call
    log (None: not looked at); state and state_after, the state file before
    and after (None: none, and not looked at); preload, the fixtures by
    their option names; stdout_to, a path, OUTPUT, CLOSED or READER_GONE;
    namespace_fb0, a private /dev without fb0 (False) or with the null
    device as fb0 (True), and dev_null whether it has null; other_lines,
    every line the run writes besides the result line, in any order (on
    standard error, and on standard output before its last); held_device, a file
    the stand-in holds from init to deinit, which must then hold
    device_holds; invoked_as, the name vistrel is run by (a path is below
    the run's own directory), and stderr may then be a function of the
    whole name it was given; audit, the kit's audit module loaded (LD_AUDIT)
    as vistrel-dryrun --library loads it."""
    name: str
    arguments: list
    status: int
    stdout: str = ""
    stderr: str = ""
    calls: list = None
    env: dict = field(default_factory=dict)
    state: str = None
    state_after: str = None
    preload: tuple = ("standin",)
    stdout_to: str = None
    stdin_closed: bool = False
    stderr_closed: bool = False
    namespace_fb0: bool = None
    dev_null: bool = True
    stdout_pattern: str = None
    other_lines: list = None
    held_device: bool = False
    device_holds: str = ""
    skip_under_memcheck: bool = False
    invoked_as: str = NAME
    audit: bool = False


class Suite:
    def __init__(self, options):
        self.options = options
        self.emulator = options.emulator
        self.failures = []
        self.skipped = []
        self.count = 0
        # The case being run, when one is chosen; every name met so far.
        self.current = None
        self.names = set()
        self.errors = self.error_texts()

    def chosen(self, name):
        """Whether the case or row of this name runs: all of them, or the
        one --case names; with --list, none, and its name is printed."""
        if name in self.names:
            self.failures.append(f"{name}: two cases of this name")
        self.names.add(name)
        if self.options.list:
            print(name)
            return False
        self.current = name if self.options.case in (None, name) else None
        return self.current is not None

    def error_texts(self):
        """The target C library's own wording for each errno the cases expect,
        from a probe built with the target compiler."""
        if self.options.list:
            return collections.defaultdict(str)
        if self.options.errno_texts:
            probe = subprocess.run(self.emulator + [self.options.errno_texts], check=True,
                                   capture_output=True, text=True).stdout
            return dict(line.split("=", 1) for line in probe.splitlines())
        return {name: os.strerror(getattr(errno, name))
                for name in ("EBADF", "EFBIG", "EIO", "ENOENT", "ENOSPC", "ENOTTY", "EPIPE")}

    def loader_texts(self, names, invoked_as):
        """What the target's loader says of each name not found, run under
        the name given (glibc's text starts with it), from a probe built
        with the target compiler that looks them up as vistrel does."""
        if self.options.list:
            return [""] * len(names)
        if self.emulator:
            command = self.emulator + ["-0", invoked_as, self.options.dlsym_texts] + names
        else:
            command = [invoked_as] + names
        return subprocess.run(command, executable=None if self.emulator
                              else self.options.dlsym_texts, check=True, capture_output=True,
                              text=True).stdout.splitlines()

    def missing_lines(self, names, invoked_as=NAME):
        """One whole line per missing name, with the loader's own words."""
        return "".join(re.escape(f"vistrel: missing {name}: {text}\n")
                       for name, text in zip(names, self.loader_texts(names, invoked_as)))

    def write_error(self, name):
        """The write error line for errno NAME, as a regular expression."""
        return re.escape(f"vistrel: write error: {self.errors[name]}\n")

    def run(self, arguments, preload=None, env=None, state=None, stdout_path=None,
            namespace_fb0=None, stdin_closed=False, stderr_closed=False, dev_null=True,
            invoked_as=NAME, file_limit=None, stdout_pipe=None, no_file_growth=False,
            audit=False):
        """One run of vistrel in a private directory. preload is a list of
        libraries; state is the state file's
        text before the run (None: no file); namespace_fb0 runs it in a mount
        namespace with an empty /dev, holding fb0 as the null device if True,
        and null itself unless dev_null is False.
        stdout_path is a file to write to, or CLOSED (descriptor 1 closed at
        exec) or READER_GONE (a pipe whose reading end is already closed).
        stdin_closed and stderr_closed close descriptor 0 or 2 at exec.
        invoked_as is a name found through PATH, or a path below the run's
        directory, or "" for an empty name; the result's invoked_as is the
        whole name given. file_limit is the limit on open files (ulimit -n)
        it starts with; no_file_growth has every write that would make a file
        larger fail (EFBIG), as on a full disk. stdout_pipe, a function of the started process,
        runs while it may still run, its standard output being a pipe the
        function may read; it returns the standard output read."""
        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o700)
            state_path = os.path.join(scratch, "state")
            log_path = os.path.join(scratch, "calls")
            memcheck_path = os.path.join(scratch, "memcheck")
            if state is not None:
                with open(state_path, "w") as state_file:
                    state_file.write(state)
            # Found through PATH under its own name, so that argv[0] is that
            # name whatever runs it (directly, env, valgrind); a path is
            # given whole.
            bin_dir = os.path.join(scratch, "bin")
            os.mkdir(bin_dir)
            if "/" in invoked_as:
                invoked_as = os.path.join(scratch, invoked_as)
                os.makedirs(os.path.dirname(invoked_as))
                os.symlink(os.path.abspath(self.options.vistrel), invoked_as)
            elif invoked_as:
                os.symlink(os.path.abspath(self.options.vistrel), os.path.join(bin_dir, invoked_as))
            # Every run that can be preloaded tells of a slip on a negative
            # descriptor, first, before what else is interposed. uClibc-ng's
            # RTLD_NEXT from the first preloaded library finds libc's close
            # and ioctl, not the fixtures' after it: there it is left out.
            if invoked_as != "" and self.options.c_library != "uclibc-ng":
                preload = [self.options.bad_descriptor] + list(preload or [])
            # LD_PRELOAD splits at blanks and colons and cannot quote: each
            # library is preloaded through a link of its own here.
            links = []
            for index, library in enumerate(preload or []):
                links.append(os.path.join(scratch, f"preload{index}.so"))
                os.symlink(os.path.abspath(library), links[-1])
            preload = ":".join(links)
            # So does LD_AUDIT, and the module finds the kit's other
            # libraries beside the path it was loaded by.
            audit_path = None
            if audit:
                os.symlink(os.path.dirname(os.path.abspath(self.options.standin_audit)),
                           os.path.join(scratch, "kit"))
                audit_path = os.path.join(scratch, "kit",
                                          os.path.basename(self.options.standin_audit))
            environment = {"PATH": bin_dir + os.pathsep + os.environ["PATH"],
                           "VISTREL_STANDIN_STATE": state_path, "VISTREL_STANDIN_LOG": log_path}
            environment.update({name: value for name, value in os.environ.items()
                                if name in PASSED_THROUGH})
            environment.update(env or {})
            # None unsets what the run would otherwise set.
            environment = {name: value for name, value in environment.items()
                           if value is not None}

            command = [invoked_as] + arguments
            if self.options.memcheck:
                command = MEMCHECK + [f"--log-file={memcheck_path}"] + command
            if self.emulator:
                # The emulator is a host program: LD_PRELOAD must reach only
                # the guest, and argv[0] is set through the emulator too.
                guest_env = ["-E", f"LD_PRELOAD={preload}"] if preload else []
                guest_env += ["-E", f"LD_AUDIT={audit_path}"] if audit_path else []
                command = (self.emulator + ["-0", invoked_as] + guest_env +
                           [self.options.vistrel] + arguments)
            elif preload or audit_path:
                # Through env, so that the tools setting up a namespace or a
                # checker do not load it themselves.
                command = (["env"] + ([f"LD_PRELOAD={preload}"] if preload else []) +
                           ([f"LD_AUDIT={audit_path}"] if audit_path else []) + command)
            if namespace_fb0 is not None:
                command = self.namespace(namespace_fb0, dev_null) + command

            closing = ((" <&-" if stdin_closed else "") + (" >&-" if stdout_path == CLOSED else "")
                       + (" 2>&-" if stderr_closed else ""))
            if file_limit is not None:
                # Set past the shell, which moves descriptors to 10 and above
                # as it redirects.
                command = ["prlimit", f"--nofile={file_limit}", "--"] + command
            if no_file_growth:
                # SIGXFSZ at its default action, as a caller leaves it.
                command = ["prlimit", "--fsize=0", "--"] + command
            if closing:
                command = ["sh", "-c", f'exec "$@"{closing}', "sh"] + command
            # An empty name cannot be found through PATH: the program is
            # given apart from its name (runs without a preload or wrapper),
            # with a working directory, which keeps Python 3.13 off
            # posix_spawn: that refuses an empty argv[0].
            executable = os.path.abspath(self.options.vistrel) if command[0] == "" else None
            sink = self.stdout_sink(stdout_path)
            # restore_signals: SIGPIPE at its default action in the child,
            # whatever this runner ignores, so a missed write error shows.
            try:
                with subprocess.Popen(command, executable=executable, env=environment,
                                      cwd=scratch if executable else None,
                                      stdin=subprocess.DEVNULL, stdout=sink or subprocess.PIPE,
                                      stderr=subprocess.PIPE, restore_signals=True) as process:
                    stdout = stdout_pipe(process) if stdout_pipe else b""
                    more, stderr = process.communicate(timeout=120)
            finally:
                if sink:
                    sink.close()
            result = Result(process.returncode, (stdout + (more or b"")).decode(),
                            stderr.decode(), read_lines(log_path), invoked_as=invoked_as)
            if os.path.exists(state_path):
                with open(state_path) as state_file:
                    result.state = state_file.read()
            if self.options.memcheck:
                result.memcheck = memcheck_findings(read_lines(memcheck_path))
            return result

    @staticmethod
    def stdout_sink(stdout_path):
        """Where the child's standard output goes; None to capture it."""
        if stdout_path is None:
            return None
        if stdout_path == READER_GONE:
            reader, writer = os.pipe()
            os.close(reader)
            return os.fdopen(writer, "w")
        return open(os.devnull if stdout_path == CLOSED else stdout_path, "w")

    @staticmethod
    def namespace(with_fb0, with_null=True):
        """A user and mount namespace, so that no root is needed, with an empty
        tmpfs over /dev. Device nodes cannot be made there, so the real
        /dev/null is bind-mounted in: as itself, for the tools that want it
        (an emulator, valgrind) unless with_null is False, and as fb0 if asked
        for. It is first kept under a private tmpfs, since the new /dev hides
        the old one."""
        keep = "/run" if os.path.isdir("/run") else "/mnt"
        null = ' && touch /dev/null && mount --bind "$kept/null" /dev/null' if with_null else ""
        fb0 = (' && touch /dev/fb0 && mount --bind "$kept/null" /dev/fb0' if with_fb0 else "")
        script = (f'kept={keep} && mount -t tmpfs tmpfs "$kept" && touch "$kept/null"'
                  ' && mount --bind /dev/null "$kept/null" && mount -t tmpfs tmpfs /dev'
                  f'{null}{fb0} && exec "$@"')
        return ["unshare", "--map-root-user", "--mount", "sh", "-c", script, "sh"]

    def check(self, name, result, status, stdout="", stderr="", log=None, state=None,
              stdout_pattern=None):
        """stderr is a regular expression over the whole of standard error;
        stdout_pattern, when given, one over standard output in place of its
        exact text."""
        self.count += 1
        self.outside_chosen(name)
        problems = []
        if result.status != status:
            problems.append(f"status {result.status}, expected {status}")
        if stdout_pattern is not None:
            if not re.fullmatch(stdout_pattern, result.stdout):
                problems.append(f"stdout {result.stdout!r}, expected /{stdout_pattern}/")
        elif result.stdout != stdout:
            problems.append(f"stdout {result.stdout!r}, expected {stdout!r}")
        if not re.fullmatch(stderr, result.stderr):
            problems.append(f"stderr {result.stderr!r}, expected /{stderr}/")
        if log is not None and result.log != log:
            problems.append(f"calls {result.log}, expected {log}")
        if state is not None and result.state != state:
            problems.append(f"state {result.state!r}, expected {state!r}")
        problems += [f"memcheck: {finding}" for finding in result.memcheck]
        if problems:
            self.failures.append(f"{name}:\n    " + "\n    ".join(problems))

    def expect(self, name, held, problem):
        self.count += 1
        self.outside_chosen(name)
        if not held:
            self.failures.append(f"{name}: {problem}")

    def not_under_memcheck(self, name, why="whose own files take the standard numbers and "
                                            "cannot grow"):
        """Whether a case valgrind cannot run is left out: under memcheck it
        is, and a skip when it is the one chosen."""
        if not self.options.memcheck:
            return False
        if self.options.case == name:
            self.skipped.append(f"{name}: not run under valgrind, {why}")
        return True

    def outside_chosen(self, name):
        if self.options.case is not None and self.current is None:
            self.failures.append(f"{name}: checked, yet not the case chosen")

    # -- one loop over every case -----------------------------------------

    def run_cases(self, cases):
        for case in cases:
            if not self.chosen(case.name):
                continue
            if case.skip_under_memcheck and self.not_under_memcheck(case.name):
                continue
            with tempfile.TemporaryDirectory() as scratch:
                device = os.path.join(scratch, "device")
                env = dict(case.env)
                if case.held_device:
                    open(device, "w").close()
                    env["VISTREL_STANDIN_HOLD_DEVICE"] = device
                stdout_to = (os.path.join(scratch, "output") if case.stdout_to == OUTPUT
                             else case.stdout_to)
                preload = [getattr(self.options, fixture) for fixture in case.preload]
                result = self.run(case.arguments, preload=preload, env=env,
                                  state=case.state, stdout_path=stdout_to,
                                  namespace_fb0=case.namespace_fb0, dev_null=case.dev_null,
                                  stdin_closed=case.stdin_closed,
                                  stderr_closed=case.stderr_closed, invoked_as=case.invoked_as,
                                  audit=case.audit)
                stderr = case.stderr(result.invoked_as) if callable(case.stderr) else case.stderr
                self.check(case.name, result, case.status, case.stdout, stderr, case.calls,
                           case.state_after, case.stdout_pattern)
                if case.other_lines is not None:
                    # When stdio sends the library's lines, among vistrel's
                    # own, is the C library's business.
                    wanted = sorted(case.other_lines)
                    seen = result.stdout.splitlines()[:-1] + result.stderr.splitlines()
                    self.expect(f"{case.name}: every line besides the result, once",
                                sorted(seen) == wanted,
                                f"standard output {result.stdout!r}, standard error "
                                f"{result.stderr!r}, expected lines {wanted}")
                if case.held_device:
                    with open(device) as held:
                        written = held.read()
                    self.expect(f"{case.name}: the held device holds {case.device_holds!r}",
                                written == case.device_holds, f"it holds {written!r}")

    # -- the command line --------------------------------------------------

    def command_line(self):
        """Every case of the shared file (tests/command_line_cases.txt): a
        refused command line gets the usage text and status 2 before
        anything is looked up (no call at all); an accepted size is set;
        the keywords select their mode."""
        cases = []
        for selected, arguments in read_command_line_cases(self.options.command_line_cases):
            name = f"{' '.join(selected)} {arguments}"
            if selected[0] == "usage":
                cases.append(Case(name, arguments, 2, stderr=re.escape(USAGE), calls=[]))
            elif selected[0] == "set":
                width, height = selected[1:]
                cases.append(Case(name, arguments, 0, state="100x100\n",
                                  calls=ok(INIT, GET, SET(width, height), GET, DEINIT),
                                  state_after=f"{width}x{height}\n"))
            elif selected[0] == "get":
                cases.append(Case(name, arguments, 0, "720 576\n", state="720x576\n",
                                  calls=ok(INIT, GET, DEINIT)))
            else:
                # The stand-in's framebuffer, never the host's; the display
                # library is left alone.
                cases.append(Case(name, arguments, 0, "720 576\n",
                                  env={"VISTREL_STANDIN_FB": "720x576"}, calls=[]))
        # The usage names the program as it was invoked, whatever that is;
        # with no name at all (kernels before 5.18 allow that), its own.
        cases += [
            Case("usage, invoked by a path", [], 2, stderr=usage, calls=[],
                 invoked_as="usr/bin/vistrel"),
            Case("usage, invoked through a link of another name", ["--GET"], 2, stderr=usage,
                 calls=[], invoked_as="display-size"),
            # Started by another name, so that only a name dropped shows ours.
            Case("usage, no argument vector", [], 2, stderr=re.escape(USAGE), calls=[],
                 preload=("no_argument_vector",), invoked_as="display-size"),
            # What kernels since 5.18 give in place of a missing name.
            Case("usage, an empty name", [], 2, stderr=re.escape(USAGE), calls=[], preload=(),
                 invoked_as="", skip_under_memcheck=True),
        ]
        self.run_cases(cases)

    # -- the display bracket, one row per path ----------------------------

    def display(self):
        fail = 0x80110099
        talk = {"VISTREL_STANDIN_TALK": "1"}
        library = ["display-standin: init", "display-standin: ready", "display-standin: bye"]
        change = ok(INIT, GET, SET(720, 576), GET, DEINIT)
        cases = [
            Case("get", ["--get"], 0, "720 576\n", state="720x576\n", calls=ok(INIT, GET, DEINIT)),
            Case("get from the default", ["--get"], 0, "1280 720\n", calls=ok(INIT, GET, DEINIT)),
            # Every digit of the widest numbers the decimal conversion meets.
            Case("get, the largest numbers", ["--get"], 0, "4294967295 100000\n",
                 state="4294967295x100000\n", calls=ok(INIT, GET, DEINIT)),
            Case("get, ten digits each", ["--get"], 0, "1000000000 3999999999\n",
                 state="1000000000x3999999999\n", calls=ok(INIT, GET, DEINIT)),
            Case("change", ["720", "576"], 0, state="640x480\n", calls=change,
                 state_after="720x576\n"),
            Case("unneeded change", ["720", "576"], 0, state="720x576\n",
                 calls=ok(INIT, GET, DEINIT), state_after="720x576\n"),
            # A size that shares one dimension with the asked one is no match.
            Case("change, the width already so", ["720", "576"], 0, state="720x480\n",
                 calls=change, state_after="720x576\n"),
            Case("change, the height already so", ["720", "576"], 0, state="640x576\n",
                 calls=change, state_after="720x576\n"),
            # A closed standard descriptor's fill leaves its failure in errno,
            # which must not reach the size's conversion.
            Case("change, stdin closed at start", ["720", "576"], 0, state="640x480\n",
                 stdin_closed=True, calls=change, state_after="720x576\n",
                 skip_under_memcheck=True),
            Case("change, stdout closed at start", ["720", "576"], 0, state="640x480\n",
                 stdout_to=CLOSED, calls=change, state_after="720x576\n",
                 skip_under_memcheck=True),
            Case("change, stderr closed at start", ["720", "576"], 0, state="640x480\n",
                 stderr_closed=True, calls=change, state_after="720x576\n",
                 skip_under_memcheck=True),
            Case("init fails on get", ["--get"], 4,
                 stderr="vistrel: HI_UNF_DISP_Init failed: 0x80110099\n",
                 env={"VISTREL_STANDIN_INIT_STATUS": hex(fail)}, calls=[logged(INIT, fail)]),
            Case("init fails on change", ["720", "576"], 4,
                 stderr="vistrel: HI_UNF_DISP_Init failed: 0x00000001\n",
                 env={"VISTREL_STANDIN_INIT_STATUS": "1"}, calls=[logged(INIT, 1)]),
            Case("first read fails on get", ["--get"], 5,
                 stderr="vistrel: HI_UNF_DISP_GetVirtualScreen failed: 0x80110099\n",
                 env={"VISTREL_STANDIN_GET_STATUS": hex(fail)},
                 calls=[logged(INIT), logged(GET, fail), logged(DEINIT)]),
            Case("first read fails on change", ["720", "576"], 5,
                 stderr="vistrel: HI_UNF_DISP_GetVirtualScreen failed: 0xffffffff\n",
                 env={"VISTREL_STANDIN_GET_STATUS": "0xffffffff",
                      "VISTREL_STANDIN_DEINIT_STATUS": "7"}, state="640x480\n",
                 calls=[logged(INIT), logged(GET, 0xffffffff), logged(DEINIT, 7)],
                 state_after="640x480\n"),
            Case("change fails", ["720", "576"], 6,
                 stderr=r"vistrel: HI_UNF_DISP_SetVirtualScreen\(720x576\) failed: 0x80110099\n",
                 env={"VISTREL_STANDIN_SET_STATUS": hex(fail)}, state="640x480\n",
                 calls=[logged(INIT), logged(GET), logged(SET(720, 576), fail), logged(DEINIT)],
                 state_after="640x480\n"),
            Case("change fails and so does deinit", ["720", "576"], 6,
                 stderr=r"vistrel: HI_UNF_DISP_SetVirtualScreen\(720x576\) failed: 0x00000002\n",
                 env={"VISTREL_STANDIN_SET_STATUS": "2", "VISTREL_STANDIN_DEINIT_STATUS": "3"},
                 state="640x480\n",
                 calls=[logged(INIT), logged(GET), logged(SET(720, 576), 2), logged(DEINIT, 3)]),
            # The display took the size it reports, and keeps it.
            Case("read-back differs", ["720", "576"], 7,
                 stderr="vistrel: verification failed: result=0x00000000 size=720x480\n",
                 env={"VISTREL_STANDIN_READBACK_SIZE": "720x480"}, state="640x480\n",
                 state_after="720x480\n", calls=change),
            Case("read-back fails and fills the width alone", ["720", "576"], 7,
                 stderr="vistrel: verification failed: result=0x80110099 size=720x0\n",
                 env={"VISTREL_STANDIN_GET_STATUS": f"0,{hex(fail)}",
                      "VISTREL_STANDIN_GET_FILL": "both,width"}, state="640x480\n",
                 calls=[logged(INIT), logged(GET), logged(SET(720, 576)), logged(GET, fail),
                        logged(DEINIT)]),
            Case("read-back succeeds but fills nothing", ["720", "576"], 7,
                 stderr="vistrel: verification failed: result=0x00000000 size=0x0\n",
                 env={"VISTREL_STANDIN_GET_FILL": "both,none",
                      "VISTREL_STANDIN_DEINIT_STATUS": "9"}, state="640x480\n",
                 calls=[logged(INIT), logged(GET), logged(SET(720, 576)), logged(GET),
                        logged(DEINIT, 9)]),
            Case("first read fills nothing", ["--get"], 0, "0 0\n",
                 env={"VISTREL_STANDIN_GET_FILL": "none"}, state="720x576\n",
                 calls=ok(INIT, GET, DEINIT)),
            Case("deinit fails after a change", ["720", "576"], 8,
                 stderr="vistrel: HI_UNF_DISP_DeInit failed: 0x80110099\n",
                 env={"VISTREL_STANDIN_DEINIT_STATUS": hex(fail)}, state="640x480\n",
                 calls=ok(INIT, GET, SET(720, 576), GET) + [logged(DEINIT, fail)],
                 state_after="720x576\n"),
            Case("deinit fails after a get", ["--get"], 8, "720 576\n",
                 stderr="vistrel: HI_UNF_DISP_DeInit failed: 0x00000001\n",
                 env={"VISTREL_STANDIN_DEINIT_STATUS": "1"}, state="720x576\n",
                 calls=ok(INIT, GET) + [logged(DEINIT, 1)]),
        ]
        for arguments in (["--get"], ["720", "576"]):
            cases += [
                Case(f"no library, {arguments}", arguments, 3,
                     stderr=self.missing_lines(SYMBOLS), calls=[], preload=()),
                Case(f"no change function, {arguments}", arguments, 3,
                     stderr=self.missing_lines(SYMBOLS[3:]), calls=[],
                     preload=("standin_without_set",)),
            ]
        # glibc's words begin with the invocation path, which can be longer
        # than any buffer: every line whole all the same.
        cases.append(Case("no library, invoked by a long path", ["--get"], 3,
                          stderr=lambda name: self.missing_lines(SYMBOLS, name), calls=[],
                          preload=(), invoked_as=LONG_PATH))
        # A lost result is status 11. The write and its close come before
        # deinit: their failure stands, and a failing deinit after it adds
        # no line, as on every other error path.
        cases += [
            Case("result cannot be written", ["--get"], 11, stderr=self.write_error("ENOSPC"),
                 state="720x576\n", stdout_to="/dev/full", calls=ok(INIT, GET, DEINIT)),
            Case("result cannot be written and deinit fails", ["--get"], 11,
                 stderr=self.write_error("ENOSPC"), state="720x576\n", stdout_to="/dev/full",
                 env={"VISTREL_STANDIN_DEINIT_STATUS": "0x1b"},
                 calls=ok(INIT, GET) + [logged(DEINIT, 0x1b)]),
            Case("change with nowhere to write", ["720", "576"], 0, stdout_to="/dev/full"),
            Case("reader gone before the result", ["--get"], 11, stderr=self.write_error("EPIPE"),
                 state="720x576\n", stdout_to=READER_GONE, calls=ok(INIT, GET, DEINIT)),
            # A filesystem that tells of a lost write only at close.
            Case("result lost at close, get", ["--get"], 11, stderr=self.write_error("EIO"),
                 state="720x576\n", stdout_to=OUTPUT, preload=("close_fails", "standin"),
                 calls=ok(INIT, GET, DEINIT)),
            Case("result lost at close, get, deinit fails too", ["--get"], 11,
                 stderr=self.write_error("EIO"), state="720x576\n", stdout_to=OUTPUT,
                 preload=("close_fails", "standin"), env={"VISTREL_STANDIN_DEINIT_STATUS": "4"},
                 calls=ok(INIT, GET) + [logged(DEINIT, 4)]),
            Case("result lost at close, change, nothing to lose", ["720", "576"], 0,
                 state="640x480\n", stdout_to=OUTPUT, preload=("close_fails", "standin"),
                 calls=change),
            # A library that prints on standard output, straight to
            # descriptor 1 and through stdio, never reaches the result line.
            Case("talkative library, get", ["--get"], 0, "720 576\n", stderr="(?s).*", env=talk,
                 state="720x576\n", calls=ok(INIT, GET, DEINIT), other_lines=library),
            Case("talkative library, change", ["720", "576"], 0, stderr="(?s).*", env=talk,
                 state="640x480\n", calls=change, other_lines=library),
            Case("talkative library, result cannot be written", ["--get"], 11, stderr="(?s).*",
                 env=talk, state="720x576\n", stdout_to="/dev/full", calls=ok(INIT, GET, DEINIT),
                 other_lines=library + [f"vistrel: write error: {self.errors['ENOSPC']}"]),
            # A failed read closes the copy unwritten: what the library
            # prints in deinit, and flushes at exit, still goes to standard
            # error.
            Case("first read fails, library talks", ["--get"], 5, stderr="(?s).*",
                 env={**talk, "VISTREL_STANDIN_GET_STATUS": "5"}, state="720x576\n",
                 calls=[logged(INIT), logged(GET, 5), logged(DEINIT)],
                 other_lines=library + ["vistrel: HI_UNF_DISP_GetVirtualScreen failed: 0x00000005"]),
            # With no number to spare for keeping standard output aside, the
            # library talks on the caller's standard output until the result
            # line is out; then standard error takes number 1 back at once,
            # so that what it sends at exit, after deinit, goes there: every
            # library line once, those after the result on standard error.
            Case("no descriptor to spare, library talks", ["--get"], 0,
                 stdout_pattern=r"(display-standin: (init|ready)\n)*720 576\n", stderr="(?s).*",
                 env=talk, state="720x576\n", preload=("standin", "no_spare"),
                 calls=ok(INIT, GET, DEINIT), other_lines=library),
            # A change writes no result and keeps no copy of standard output:
            # with no number to spare, 1 goes over to standard error all the
            # same.
            Case("no descriptor to spare, change, library talks", ["720", "576"], 0,
                 stderr="(?s).*", env=talk, state="640x480\n", preload=("standin", "no_spare"),
                 calls=change, other_lines=library),
            # A result line that goes out a byte at a time arrives once and
            # whole; a write that takes nothing and gives no cause is an
            # error of its own.
            Case("result written a byte at a time", ["--get"], 0, "720 576\n",
                 state="720x576\n", preload=("result_writes", "standin"),
                 calls=ok(INIT, GET, DEINIT)),
            Case("result write takes nothing", ["--get"], 11, stderr=self.write_error("EIO"),
                 state="720x576\n", preload=("result_writes", "standin"),
                 env={"RESULT_WRITES_NOTHING": "1"}, calls=ok(INIT, GET, DEINIT)),
            Case("no descriptor to spare, result cannot be written", ["--get"], 11,
                 stderr=self.write_error("ENOSPC"), state="720x576\n", stdout_to="/dev/full",
                 preload=("standin", "no_spare"), calls=ok(INIT, GET, DEINIT)),
        ]
        self.run_cases(cases)
        self.closed_at_start()
        self.descriptor_sweep()
        self.helper_started_in_init()
        self.file_size_limit()

    def closed_at_start(self):
        """A library holding its driver node from init to deinit is never
        handed a standard number the caller closed: the result never goes
        into its device, and neither does its own talk, whether or not
        /dev/null can be opened (a private /dev without it). Under valgrind
        those numbers are taken by valgrind's own files before vistrel
        starts, so the cases say nothing there."""
        talk = {"VISTREL_STANDIN_TALK": "1"}
        library = ["display-standin: init", "display-standin: ready", "display-standin: bye"]
        namespaces = [("", None)]
        if self.user_namespaces():
            namespaces.append((", no /dev/null", False))
        else:
            self.skipped.append("closed at start without /dev/null: the kernel forbids user "
                                "namespaces here")
        # musl runs no .preinit_array: a library that opens its device when
        # it is loaded does so before vistrel can fill the number, and gets
        # the result line (README, the manual page's NOTES).
        at_load = {"VISTREL_STANDIN_HOLD_DEVICE_AT_LOAD": "1"}
        if self.options.c_library == "musl":
            at_load_outcome = dict(status=0, device_holds="720 576\n")
        else:
            at_load_outcome = dict(status=11, stderr=self.write_error("EBADF"))
        talk_into_device = "display-standin: init\n"
        if self.options.c_library == "musl":
            talk_into_device += "display-standin: ready\n"
        cases = []
        for where, namespace in namespaces:
            common = dict(state="720x576\n", held_device=True, namespace_fb0=namespace,
                          dev_null=False, skip_under_memcheck=True)
            cases += [
                Case(f"stdout closed, library opens its device when loaded{where}", ["--get"],
                     env=at_load, stdout_to=CLOSED, calls=ok(INIT, GET, DEINIT),
                     **at_load_outcome, **common),
                # The system's file table full: no closed number can be
                # filled, and none is written all the same.
                Case(f"stdout closed, no fill{where}", ["--get"], 11,
                     stderr=self.write_error("EBADF"), stdout_to=CLOSED,
                     preload=("fill_fails", "standin"), calls=ok(INIT, GET, DEINIT), **common),
                # Standard error can then not take descriptor 1 over, and the
                # device the library opens in init gets it: the library's
                # own line straight to 1 goes there, the result never. Its
                # stdio line follows where the C library sends a line at
                # once when stdout is no terminal (musl); elsewhere it waits
                # for exit, after deinit has closed the device, and is lost.
                Case(f"stderr closed, no fill, library talks{where}", ["--get"], 0, "720 576\n",
                     env=talk, stderr_closed=True, preload=("fill_fails", "standin"),
                     calls=ok(INIT, GET, DEINIT), device_holds=talk_into_device, **common),
                # Standard error takes number 1 even with 0 free below it: the
                # device gets 0, and the library's lines reach standard error.
                Case(f"stdin closed, no fill, library talks{where}", ["--get"], 0, "720 576\n",
                     stderr="(?s).*", env=talk, stdin_closed=True,
                     preload=("fill_fails", "standin"), calls=ok(INIT, GET, DEINIT),
                     other_lines=library, **common),
                Case(f"stdin closed, no fill, no descriptor to spare{where}", ["--get"], 0,
                     stdout_pattern=r"(display-standin: (init|ready)\n)*720 576\n",
                     stderr="(?s).*", env=talk, stdin_closed=True,
                     preload=("fill_fails", "standin", "no_spare"),
                     calls=ok(INIT, GET, DEINIT), other_lines=library, **common),
                Case(f"stdout closed, no fill, library talks{where}", ["--get"], 11,
                     stderr=f"(?s).*{self.write_error('EBADF')}.*", env=talk, stdout_to=CLOSED,
                     preload=("fill_fails", "standin"), calls=ok(INIT, GET, DEINIT),
                     other_lines=library + [f"vistrel: write error: {self.errors['EBADF']}"],
                     **common),
            ]
            # Standard error closed and not filled: the copy of standard
            # output is never left on its number, where what the library
            # writes to standard error would reach the caller's output.
            cases.append(Case(
                f"stderr closed, no fill, library warns in init{where}", ["--get"], 4,
                env={"VISTREL_STANDIN_INIT_STATUS": "bogus"}, stderr_closed=True,
                preload=("fill_fails", "standin"), calls=[logged(INIT, 0x80110001)],
                **common))
            # Standard error's number taken by the library at load, its fill
            # having failed: a failure's line is dropped, never written into
            # the device (musl: loaded before the fill, as above).
            read_fails = {"VISTREL_STANDIN_GET_STATUS": "5", **at_load}
            cases.append(Case(
                f"stderr closed, no fill, library opens its device when loaded, read fails{where}",
                ["--get"], 5, env=read_fails, stderr_closed=True,
                preload=("fill_fails", "standin"),
                calls=[logged(INIT), logged(GET, 5), logged(DEINIT)],
                device_holds=("vistrel: HI_UNF_DISP_GetVirtualScreen failed: 0x00000005\n"
                              if self.options.c_library == "musl" else ""), **common))
            cases += [
                Case(f"stdout closed{where}", ["--get"], 11, stderr=self.write_error("EBADF"),
                     stdout_to=CLOSED, calls=ok(INIT, GET, DEINIT), **common),
                Case(f"stdout closed, library talks{where}", ["--get"], 11,
                     stderr=f"(?s).*{self.write_error('EBADF')}.*", env=talk, stdout_to=CLOSED,
                     calls=ok(INIT, GET, DEINIT), **common),
                Case(f"stderr closed, read fails{where}", ["--get"], 5,
                     env={"VISTREL_STANDIN_GET_STATUS": "5"}, stderr_closed=True,
                     calls=[logged(INIT), logged(GET, 5), logged(DEINIT)], **common),
                Case(f"stderr closed, library talks{where}", ["--get"], 0, "720 576\n", env=talk,
                     stderr_closed=True, calls=ok(INIT, GET, DEINIT), **common),
            ]
        self.run_cases(cases)

    def descriptor_sweep(self):
        """Every way a process can start, as far as the standard numbers go:
        any of 0, 1 and 2 closed at exec, their fill working or failing (the
        file table full), the library's device none, opened when it is loaded
        or in init, many, one or no numbers to spare, a library that is
        quiet, talks in init, or talks when it is loaded (straight to 1 and
        through stdio), and --get, a change or --fb-get (the stand-in's
        framebuffer). Spare counts the numbers above 2 left once the stand-in
        has what it needs: two for its files (a lock on their directory, and
        the one file it has open at a time), one for a device it holds, and
        with --fb-get one for the framebuffer it hands out.
        In each run the promises hold:
        - device: nothing vistrel writes, its result or a "vistrel:" line,
          reaches the library's device, and neither does the library's own
          talk on 1, unless standard error was closed and could not be
          filled, when 1 is left free and the library's device may take it;
        - closed: --get or --fb-get with standard output closed at start
          ends 11, its line nowhere;
        - quiet: a change writes nothing to the caller's standard output;
        - result: --get or --fb-get with standard output open ends 0,
          standard output holding the line alone; with no number to spare,
          the copy of standard output takes one the library would have used,
          which may then fail in init or its first read (4 or 5), or in the
          framebuffer's open or request (9 or 10), writing nothing;
        - talk: with standard error open at start, the library's lines on 1
          reach standard error;
        - status: every other run ends 0.
        An emulator holds numbers of its own, so spare is not swept there;
        under valgrind, whose files take the closed numbers, nothing is.
        With musl a library's constructor runs before the fill: a device
        opened at load takes the lowest number closed at exec, which vistrel
        then takes for the caller's, and a banner printed at load goes where
        1 was (README, the manual's NOTES)."""
        spares = [None] if self.emulator else [None, 1, 0]
        devices = {"none": {}, "at load": {"VISTREL_STANDIN_HOLD_DEVICE_AT_LOAD": "1"},
                   "in init": {}}
        talks = {"quiet library": {}, "talks in init": {"VISTREL_STANDIN_TALK": "1"},
                 "talks when loaded": {"VISTREL_STANDIN_TALK_AT_LOAD": "1"}}
        modes = (["--get"], ["720", "576"], ["--fb-get"])
        for closed_numbers in range(8):
            closed = {fd for fd in range(3) if closed_numbers & (1 << fd)}
            for fill_fails in ([False, True] if closed else [False]):
                for device, at_load in devices.items():
                    for spare in spares:
                        for talk, talk_env in talks.items():
                            for arguments in modes:
                                # --fb-get calls nothing that opens a device
                                # in init.
                                if arguments == ["--fb-get"] and device == "in init":
                                    continue
                                self.sweep_one(closed, fill_fails, device, at_load, spare,
                                               talk, talk_env, arguments)

    def sweep_one(self, closed, fill_fails, device, at_load, spare, talk, talk_env, arguments):
        result = "720 576\n"
        prints = arguments in (["--get"], ["--fb-get"])
        name = (f"sweep: closed {sorted(closed)}, fill {'fails' if fill_fails else 'works'}, "
                f"device {device}, spare {'many' if spare is None else spare}, "
                f"{talk}, {' '.join(arguments)}")
        if not self.chosen(name) or self.not_under_memcheck(name):
            return
        with tempfile.TemporaryDirectory() as scratch:
            device_path = os.path.join(scratch, "device")
            open(device_path, "w").close()
            env = {**at_load, **talk_env, "VISTREL_STANDIN_FB": "720x576"}
            if device != "none":
                env["VISTREL_STANDIN_HOLD_DEVICE"] = device_path
            preload = ([self.options.fill_fails] if fill_fails else []) + [self.options.standin]
            needs = 2 + (device != "none") + (arguments == ["--fb-get"])
            limit = None if spare is None else 3 + needs + spare
            run = self.run(arguments, preload=preload, env=env, state="720x576\n",
                           stdout_path=CLOSED if 1 in closed else None,
                           stdin_closed=0 in closed, stderr_closed=2 in closed,
                           file_limit=limit)
            with open(device_path) as held:
                in_device = held.read()
        problems = []
        musl = self.options.c_library == "musl"
        # musl: the device opened at load has taken the lowest number closed
        # at exec before vistrel looked, and that number is then the caller's
        # to vistrel; a banner printed at load went where 1 was.
        taken_at_load = (min(closed) if device == "at load" and closed and musl else None)
        closed_to_vistrel = closed - {taken_at_load}
        stdout = run.stdout
        if musl and talk == "talks when loaded":
            stdout = re.sub(r"^(display-standin: (loaded|banner)\n)*", "", stdout)
        library_line = {"quiet library": None, "talks in init": "display-standin: init\n",
                        "talks when loaded": "display-standin: loaded\n"}[talk]
        if arguments == ["--fb-get"] and talk == "talks in init":
            library_line = None
        if taken_at_load is None:
            vistrel_lines = [line for line in in_device.splitlines(True)
                             if line == result or line.startswith("vistrel:")]
            if vistrel_lines:
                problems.append(f"device: it holds {vistrel_lines}")
            talk_may_reach_device = 2 in closed and fill_fails
            if in_device and not talk_may_reach_device:
                problems.append(f"device: it holds {in_device!r}")
        if result in run.stderr:
            problems.append(f"the result reached standard error: {run.stderr!r}")
        if "\0" in run.stdout + run.stderr:
            problems.append("a NUL byte among the lines")
        if (library_line and 2 not in closed and not (musl and talk == "talks when loaded")
                and library_line not in run.stderr):
            problems.append(f"talk: standard error lacks {library_line!r}")
        if prints and 1 in closed_to_vistrel:
            if run.status != 11:
                problems.append(f"closed: status {run.status}, expected 11")
        elif prints and 1 not in closed:
            failures = ((4, 5) if arguments == ["--get"] else (9, 10)) if spare == 0 else ()
            if run.status in failures:
                if stdout:
                    problems.append(f"result: the library failed, yet stdout {run.stdout!r}")
            elif run.status != 0:
                problems.append(f"result: status {run.status}, expected 0"
                                + (f" or {failures} with nothing written" if failures else ""))
            elif stdout != result:
                problems.append(f"result: stdout {run.stdout!r}")
        elif not prints:
            if stdout:
                problems.append(f"quiet: stdout {run.stdout!r}")
            if run.status != 0:
                problems.append(f"status: {run.status}, expected 0")
        elif run.status != 0:
            # musl, the device holding 1: the documented outcome.
            problems.append(f"status: {run.status}, expected 0")
        self.expect(name, not problems,
                    "\n    ".join(problems + [f"standard error {run.stderr!r}"]))

    def helper_started_in_init(self):
        """A helper the library starts in init, and which outlives the run,
        never holds the caller's standard output: x=$(vistrel --get) would
        wait for it to exit, forever for a daemon. That holds with no number
        to spare too, where the result shares 1 with the library. Its
        descriptors are read once it has been executed and while it still
        runs; vistrel has ended by then."""
        sleep = shutil.which("sleep")
        runs = [(["--get"], "720 576\n", ()), (["720", "576"], "", ()),
                (["--get"], "720 576\n", ("no_spare",))]
        for arguments, stdout, fixtures in runs:
            name = (f"a helper started in init, {' '.join(arguments)}"
                    + (", no descriptor to spare" if fixtures else ""))
            if not self.chosen(name):
                continue
            with tempfile.TemporaryDirectory() as scratch:
                pid_file = os.path.join(scratch, "helper")
                held = []

                def inspect(process):
                    process.wait(timeout=120)
                    caller = os.fstat(process.stdout.fileno()).st_ino
                    with open(pid_file) as lines:
                        helper = int(lines.read())
                    try:
                        fd_dir = f"/proc/{helper}/fd"
                        links = [os.readlink(os.path.join(fd_dir, fd))
                                 for fd in os.listdir(fd_dir)]
                        held.extend(link for link in links if link == f"pipe:[{caller}]")
                    finally:
                        os.kill(helper, 9)
                    return process.stdout.read()

                preload = ([self.options.init_starts_helper, self.options.standin]
                           + [getattr(self.options, fixture) for fixture in fixtures])
                result = self.run(arguments, preload=preload,
                                  env={"HELPER_PROGRAM": sleep, "HELPER_ARGUMENT": "120",
                                       "HELPER_PID_FILE": pid_file},
                                  state="720x576\n", stdout_pipe=inspect)
                self.check(name, result, 0, stdout)
                self.expect(f"{name}: it holds no copy of standard output", not held,
                            f"it holds {len(held)}")

    def file_size_limit(self):
        """A result appended to a file already at the size limit: SIGXFSZ
        would end vistrel inside the bracket. Ignored, the write fails with
        EFBIG, and deinit still runs: the stand-in's shutdown line, sent
        through stdio at exit, shows it. The stand-in keeps its size in this
        process alone, writing no file. Under valgrind, whose own log cannot
        grow either, it says nothing."""
        name = "result beyond the file-size limit"
        if not self.chosen(name) or self.not_under_memcheck(name):
            return
        with tempfile.TemporaryDirectory() as home:
            output = os.path.join(home, "output")
            result = self.run(["--get"], preload=[self.options.standin], stdout_path=output,
                              no_file_growth=True,
                              env={"HOME": home, "VISTREL_STANDIN_STATE": "",
                                   "VISTREL_STANDIN_LOG": None, "VISTREL_STANDIN_TALK": "1"})
            written = os.path.getsize(output)
        self.check(name, result, 11, stderr="(?s).*")
        lines = result.stderr.splitlines(True)
        wanted = [f"vistrel: write error: {self.errors['EFBIG']}\n", "display-standin: bye\n"]
        self.expect(f"{name}: the write error, then deinit",
                    all(line in lines for line in wanted) and written == 0,
                    f"standard error {result.stderr!r}, {written} bytes written")

    def user_namespaces(self):
        """Whether this kernel lets an ordinary user make them; listing
        names every case, as if it did."""
        if self.options.list:
            return True
        return subprocess.run(["unshare", "--map-root-user", "--mount", "true"],
                              stderr=subprocess.DEVNULL).returncode == 0

    # -- the stand-in itself ---------------------------------------------

    def standin(self):
        self.standin_files()
        self.standin_cases()

    def standin_files(self):
        """Where the state lives, and the lists of statuses across runs."""
        preload = [self.options.standin]
        with tempfile.TemporaryDirectory() as home:
            if self.chosen("default state"):
                os.chmod(home, 0o700)
                env = {"HOME": home, "VISTREL_STANDIN_STATE": ""}
                first = self.run(["--get"], preload=preload, env=env)
                change = self.run(["720", "576"], preload=preload, env=env)
                after = self.run(["--get"], preload=preload, env=env)
                self.check("default state: first get", first, 0, "1280 720\n")
                self.check("default state: change", change, 0)
                self.check("default state: get after the change", after, 0, "720 576\n")
                directory = os.path.join(home, ".local", "state", "vistrel-standin")
                files = sorted(os.listdir(directory)) if os.path.isdir(directory) else None
                self.expect("default state: its location", files == ["display1"]
                            and stat.S_IMODE(os.stat(directory).st_mode) == 0o700,
                            f"{directory} holds {files}")

        # Where the state file is, without VISTREL_STANDIN_STATE:
        # XDG_STATE_HOME when absolute, else HOME; neither, a warning.
        places = [
            ("absolute XDG_STATE_HOME", {"XDG_STATE_HOME": "{home}/xdg", "HOME": "{home}"},
             "xdg/vistrel-standin/display1"),
            ("relative XDG_STATE_HOME", {"XDG_STATE_HOME": "xdg", "HOME": "{home}"},
             ".local/state/vistrel-standin/display1"),
            ("relative HOME", {"HOME": "home"}, None),
            ("a HOME that is a file", {"HOME": "/dev/null"}, None),
        ]
        for name, settings, place in places:
            if not self.chosen(f"state file from {name}"):
                continue
            with tempfile.TemporaryDirectory() as home:
                env = {key: value.format(home=home) for key, value in settings.items()}
                env["VISTREL_STANDIN_STATE"] = ""
                result = self.run(["720", "576"], preload=preload, env=env)
                if place is None:
                    warning = ("no state file: set VISTREL_STANDIN_STATE, XDG_STATE_HOME or HOME"
                               if name == "relative HOME" else "cannot create the state directory")
                    self.check(f"state file from {name}", result, 5,
                               stderr=f"display-standin: {re.escape(warning)}.*\nvistrel: .+\n")
                else:
                    saved = os.path.join(home, place)
                    self.check(f"state file from {name}", result, 0)
                    self.expect(f"state file from {name}: at {place}", os.path.isfile(saved),
                                f"nothing at {saved}")

        # A state file that cannot be saved (a full disk): the change fails,
        # the old size stays, and nothing is left beside it. The call counts
        # are this process's own, in no file.
        name = "state file that cannot be saved"
        if self.chosen(name) and not self.not_under_memcheck(name):
            with tempfile.TemporaryDirectory() as home:
                directory = os.path.join(home, ".local", "state", "vistrel-standin")
                os.makedirs(directory, mode=0o700)
                with open(os.path.join(directory, "display1"), "w") as state:
                    state.write("640x480\n")
                result = self.run(["720", "576"], preload=preload, no_file_growth=True,
                                  env={"HOME": home, "VISTREL_STANDIN_STATE": "",
                                       "VISTREL_STANDIN_LOG": None})
                self.check("state file that cannot be saved", result, 6,
                           stderr="display-standin: cannot save .+\nvistrel: .+\n")
                with open(os.path.join(directory, "display1")) as state:
                    kept = state.read()
                self.expect("state file that cannot be saved: the old size, alone",
                            kept == "640x480\n" and os.listdir(directory) == ["display1"],
                            f"{kept!r}, {os.listdir(directory)}")

        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o700)
            # A state file named in a directory that is not there: refused,
            # and no directory made for it.
            missing = os.path.join(scratch, "missing", "state")
            name = "state file in a directory that is not there"
            if self.chosen(name):
                result = self.run(["--get"], preload=preload,
                                  env={"VISTREL_STANDIN_STATE": missing})
                self.check(name, result, 4, stderr="display-standin: cannot use the state "
                                                   "directory .+\nvistrel: .+\n")
                self.expect(f"{name}: none made", not os.path.exists(os.path.dirname(missing)),
                            "it was made")
            # A state file or call counts that is a link is never followed;
            # counts that do not parse are damaged.
            target = os.path.join(scratch, "target")
            with open(target, "w") as text:
                text.write("640x480\n")
            files = [
                ("state file that is a link", "", "link", 5, "cannot open the state file"),
                ("call counts that are a link", ".calls", "link", 4, "cannot open the call counts"),
                ("damaged call counts", ".calls", "1 2 x\n", 4, "the call counts .+ are damaged"),
                ("empty call counts", ".calls", "", 4, "the call counts .+ are damaged"),
                ("call counts of 64 bytes", ".calls", "1 2 3 4 5 6" + " " * 52 + "\n", 4,
                 "the call counts .+ are damaged"),
            ]
            for name, suffix, text, status, warning in files:
                if not self.chosen(name):
                    continue
                path = os.path.join(scratch, name.replace(" ", "-"))
                if text == "link":
                    os.symlink(target, path + suffix)
                else:
                    with open(path + suffix, "w") as made:
                        made.write(text)
                result = self.run(["--get"], preload=preload, env={"VISTREL_STANDIN_STATE": path})
                self.check(name, result, status,
                           stderr=f"display-standin: {warning}.*\nvistrel: .+\n")

        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o700)
            path = os.path.join(scratch, "state")
            with open(path, "w") as state_file:
                state_file.write("640x480\n")
            before = os.stat(path).st_ino
            if self.chosen("change replaces the state file"):
                result = self.run(["800", "600"], preload=preload,
                                  env={"VISTREL_STANDIN_STATE": path})
                self.check("change replaces the state file", result, 0)
                with open(path) as state_file:
                    saved = state_file.read()
                # Nothing left beside it but the call counts.
                self.expect("change replaces the state file: written aside and renamed",
                            os.stat(path).st_ino != before and saved == "800x600\n"
                            and sorted(os.listdir(scratch)) == ["state", "state.calls"],
                            f"{saved!r}, {os.listdir(scratch)}")

            shared = os.path.join(scratch, "shared")
            os.mkdir(shared)
            os.chmod(shared, 0o1777)
            name = "state refused in a directory anyone may write"
            if self.chosen(name):
                result = self.run(["--get"], preload=preload,
                                  env={"VISTREL_STANDIN_STATE": os.path.join(shared, "state")})
                # Its call counts would sit there too: init already refuses.
                self.check(name, result, 4,
                           stderr=f"display-standin: refusing a state file in {re.escape(shared)}"
                                  f", .+\nvistrel: HI_UNF_DISP_Init failed: {STANDIN_FAILED}\n")

            # A named state file carries the lists of injected statuses from
            # one process to the next: a retry recovers, and a check after a
            # failed read-back fails too.
            sequences = [
                ("init fails once", {"VISTREL_STANDIN_INIT_STATUS": "0x80110099,0"},
                 [(["720", "576"], 4, ""), (["720", "576"], 0, ""), (["--get"], 0, "720 576\n")]),
                ("reads fail after the first", {"VISTREL_STANDIN_GET_STATUS": "0,0x80110042"},
                 [(["720", "576"], 7, ""), (["--get"], 5, "")]),
            ]
            for name, settings, runs in sequences:
                if not self.chosen(f"lists across processes, {name}"):
                    continue
                path = os.path.join(scratch, name.replace(" ", "-"))
                env = dict(settings, VISTREL_STANDIN_STATE=path)
                seen = [self.run(arguments, preload=preload, env=env) for arguments, _, _ in runs]
                got = [(result.status, result.stdout) for result in seen]
                wanted = [(status, stdout) for _, status, stdout in runs]
                self.expect(f"lists across processes, {name}", got == wanted,
                            f"statuses and output {got}, expected {wanted}")

    def standin_cases(self):
        cases = [
            # The framebuffer the kit stands in for, never the host's own.
            Case("stand-in framebuffer", ["--fb-get"], 0, "720 576\n",
                 env={"VISTREL_STANDIN_FB": "720x576"}, calls=[]),
            Case("stand-in framebuffer cannot be opened", ["--fb-get"], 9,
                 stderr=re.escape(f"vistrel: open /dev/fb0: {self.errors['ENOENT']}\n"),
                 env={"VISTREL_STANDIN_FB_OPEN_ERROR": "ENOENT"}, calls=[]),
            Case("stand-in framebuffer refuses the request", ["--fb-get"], 10,
                 stderr=re.escape(f"vistrel: FBIOGET_VSCREENINFO: {self.errors['ENOTTY']}\n"),
                 env={"VISTREL_STANDIN_FB": "800x600",
                      "VISTREL_STANDIN_FB_REQUEST_ERROR": "ENOTTY"}, calls=[]),
            # A device that cannot be opened fails init, slow or not.
            Case("held device missing, slow init", ["--get"], 4,
                 env={"VISTREL_STANDIN_HOLD_DEVICE": "/proc/vistrel-none/device",
                      "VISTREL_STANDIN_INIT_DELAY": "1"},
                 stderr="display-standin: VISTREL_STANDIN_HOLD_DEVICE: cannot open "
                        f"/proc/vistrel-none/device: .+\nvistrel: HI_UNF_DISP_Init failed: "
                        f"{STANDIN_FAILED}\n", calls=[logged(INIT, 0x80110001)]),
            # Modelled by an error setting alone: the size a box of this
            # kind has.
            Case("stand-in framebuffer of the default size", ["--fb-get"], 0, "1280 720\n",
                 env={"VISTREL_STANDIN_FB_REQUEST_ERROR": "0"}, calls=[]),
            Case("stand-in framebuffer of no size", ["--fb-get"], 10,
                 stderr=r"display-standin: VISTREL_STANDIN_FB: .+\nvistrel: FBIOGET_VSCREENINFO: .+\n",
                 env={"VISTREL_STANDIN_FB": "wide"}, calls=[]),
            Case("damaged state file", ["--get"], 5, state="720 by 576\n",
                 stderr=f"display-standin: the state file .+ is damaged; .+\n"
                        f"vistrel: HI_UNF_DISP_GetVirtualScreen failed: {STANDIN_FAILED}\n"),
            # Statuses are decimal or 0x hexadecimal; a leading zero is not
            # octal.
            Case("status '010'", ["--get"], 4, stderr="vistrel: HI_UNF_DISP_Init failed: 0x0000000a\n",
                 env={"VISTREL_STANDIN_INIT_STATUS": "010"}),
            Case("status '0X1B'", ["--get"], 4, stderr="vistrel: HI_UNF_DISP_Init failed: 0x0000001b\n",
                 env={"VISTREL_STANDIN_INIT_STATUS": "0X1B"}),
        ]
        unparsable = [
            ("VISTREL_STANDIN_INIT_STATUS", "abc", ["--get"], 4, "HI_UNF_DISP_Init failed"),
            ("VISTREL_STANDIN_GET_STATUS", "-1", ["--get"], 5, "HI_UNF_DISP_GetVirtualScreen failed"),
            ("VISTREL_STANDIN_GET_FILL", "both,all", ["720", "576"], 7, "verification failed: result"),
            ("VISTREL_STANDIN_SET_STATUS", "0x1g", ["720", "576"], 6, r"HI_UNF_DISP_SetVirtualScreen\(720x576\) failed"),
            ("VISTREL_STANDIN_READBACK_SIZE", "720", ["720", "576"], 6,
             r"HI_UNF_DISP_SetVirtualScreen\(720x576\) failed"),
            ("VISTREL_STANDIN_DEINIT_STATUS", "", ["--get"], 8, "HI_UNF_DISP_DeInit failed"),
            ("VISTREL_STANDIN_INIT_STATUS", "4294967296", ["--get"], 4, "HI_UNF_DISP_Init failed"),
            ("VISTREL_STANDIN_SIZE", "wide", ["--get"], 5, "HI_UNF_DISP_GetVirtualScreen failed"),
            # A width of 16 characters does not fit the stand-in's buffer
            # for it, leading zeros and all.
            ("VISTREL_STANDIN_SIZE", "0000000000000640x480", ["--get"], 5,
             "HI_UNF_DISP_GetVirtualScreen failed"),
        ]
        cases += [Case(f"unparsable {variable}={value!r}", arguments, status,
                       "1280 720\n" if status == 8 else "",
                       f"display-standin: {variable}: .+\nvistrel: {message}.*{STANDIN_FAILED}.*\n",
                       env={variable: value}, state="640x480\n" if status == 7 else None)
                  for variable, value, arguments, status, message in unparsable]
        # An item of 32 characters is one too long; the second read takes
        # the second item.
        too_long = [
            ("VISTREL_STANDIN_INIT_STATUS", "0" * 31 + "1", 1, ["--get"], 4),
            ("VISTREL_STANDIN_GET_STATUS", "0," + "0" * 32, 2, ["720", "576"], 7),
            ("VISTREL_STANDIN_GET_FILL", "w" * 32, 1, ["--get"], 5),
            ("VISTREL_STANDIN_FB_OPEN_ERROR", "E" * 32, 1, ["--fb-get"], 9),
        ]
        cases += [Case(f"an item too long, {variable}", arguments, status, stderr=(
                           f"display-standin: {variable}: item {item} is too long in .+\n"
                           f"vistrel: .+\n"), env={variable: value}, state="640x480\n")
                  for variable, value, item, arguments, status in too_long]
        # A state file's path too long for the stand-in, and a warning
        # longer than its line: each said in one line.
        cases += [
            Case("state file path too long", ["--get"], 4,
                 env={"VISTREL_STANDIN_STATE": "/" + "s/" * 2100 + "state"},
                 stderr="display-standin: the state file path is too long\nvistrel: .+\n"),
            Case("a warning longer than its line", ["--get"], 4,
                 env={"VISTREL_STANDIN_STATE": "/proc/vistrel-none/" + "s" * 600 + "/state"},
                 stderr="display-standin: cannot use the state directory /proc/vistrel-none/s+\n"
                        "vistrel: .+\n"),
        ]
        cases += [
            Case("size before the first change", ["--get"], 0, "640 480\n",
                 env={"VISTREL_STANDIN_SIZE": "640x480"}, calls=ok(INIT, GET, DEINIT)),
            # A state file that is one byte too long, and one too short.
            Case("state file of 32 bytes", ["--get"], 5, state="640x" + "0" * 24 + "480\n",
                 stderr="display-standin: the state file .+ is damaged; .+\n.+\n"),
            Case("empty state file", ["--get"], 5, state="",
                 stderr="display-standin: the state file .+ is damaged; .+\n.+\n"),
            # A log that cannot be opened, or written, is a warning for each
            # call it would record, and changes no call's status.
            Case("log cannot be opened", ["--get"], 0, "1280 720\n",
                 env={"VISTREL_STANDIN_LOG": "/proc/vistrel-none/calls"},
                 stderr="(display-standin: VISTREL_STANDIN_LOG: cannot open "
                        "/proc/vistrel-none/calls: .+\n){3}"),
            Case("log cannot be written, change", ["720", "576"], 0, state="640x480\n",
                 state_after="720x576\n", env={"VISTREL_STANDIN_LOG": "/dev/full"},
                 stderr="(display-standin: VISTREL_STANDIN_LOG: cannot write /dev/full\n){5}"),
            # The framebuffer's error that does not parse is EIO.
            Case("unparsable VISTREL_STANDIN_FB_OPEN_ERROR='EFOO'", ["--fb-get"], 9,
                 env={"VISTREL_STANDIN_FB_OPEN_ERROR": "EFOO"}, calls=[],
                 stderr=f"display-standin: VISTREL_STANDIN_FB_OPEN_ERROR: .+\n"
                        f"{re.escape('vistrel: open /dev/fb0: ' + self.errors['EIO'])}\n"),
        ]
        if self.options.standin_audit or self.options.list:
            # A preload line of the caller's own that leaves the kit's out:
            # the tool's own bindings, sent on by the audit module, answered
            # with each setting; valgrind is not told of the audit module's
            # own C library.
            framebuffer = {"VISTREL_STANDIN_FB": "720x576"}
            cases += [
                Case("framebuffer through the audit module", ["--fb-get"], 0, "720 576\n",
                     env=framebuffer, calls=[], preload=(), audit=True,
                     skip_under_memcheck=True),
                Case("framebuffer through the audit module, request fails", ["--fb-get"], 10,
                     env={"VISTREL_STANDIN_FB_REQUEST_ERROR": "EIO"}, calls=[], preload=(),
                     audit=True, skip_under_memcheck=True,
                     stderr=re.escape(f"vistrel: FBIOGET_VSCREENINFO: {self.errors['EIO']}\n")),
                Case("framebuffer through the audit module, result line fails", ["--fb-get"], 11,
                     env=dict(framebuffer, VISTREL_STANDIN_RESULT_ERROR="ENOSPC"), calls=[],
                     preload=(), audit=True, skip_under_memcheck=True,
                     stderr=self.write_error("ENOSPC")),
            ]
        if self.user_namespaces():
            # Standard input closed and not filled: the stand-in's framebuffer
            # opens as 0, and is answered there.
            cases.append(Case("stand-in framebuffer on descriptor 0", ["--fb-get"], 0,
                              "720 576\n", env={"VISTREL_STANDIN_FB": "720x576"}, calls=[],
                              preload=("fill_fails", "standin"), stdin_closed=True,
                              skip_under_memcheck=True))
        self.run_cases(cases)
        self.standin_direct_calls()

    def standin_direct_calls(self):
        """The stand-in's own statuses, for calls vistrel never makes, and
        the framebuffer through every open entry the stand-in takes,
        fortified and 64-bit ones among them (tests/fixtures/standin_calls.c);
        then the same framebuffer calls with the audit module alone, which
        sends the C library's bindings to the kit's framebuffer library, as
        for a script whose preload line leaves it out."""
        framebuffer = ["fb:open", "fb:open64", "fb:__open_2", "fb:__open64_2"]
        runs = [("stand-in called directly", "LD_PRELOAD", self.options.standin,
                 ["get1", "deinit", "init", "get2", "getnull", "set2", "get1", "set1",
                  "deinit", "deinit"] + framebuffer,
                 ["get1 = 0x80110002", "deinit = 0x80110002", "init = 0x00000000",
                  "get2 = 0x80110003", "getnull = 0x80110004", "set2 = 0x80110003",
                  "get1 = 0x00000000", "set1 = 0x00000000", "deinit = 0x00000000",
                  "deinit = 0x80110002"] + [f"{call} = 720 576" for call in framebuffer],
                 "720x576\n")]
        if self.options.standin_audit or self.options.list:
            runs.append(("framebuffer through the audit module alone", "LD_AUDIT",
                         self.options.standin_audit, framebuffer,
                         [f"{call} = 720 576" for call in framebuffer], None))
        for name, variable, library, calls, wanted, state_after in runs:
            if not self.chosen(name):
                continue
            # The audit module's own C library keeps its string functions,
            # which read whole words past a string's end.
            if variable == "LD_AUDIT" and self.not_under_memcheck(
                    name, "which replaces the string functions of the program's C library "
                          "alone, not those of the audit module's own"):
                continue
            with tempfile.TemporaryDirectory() as scratch:
                env = {"VISTREL_STANDIN_STATE": os.path.join(scratch, "state"),
                       "VISTREL_STANDIN_FB": "720x576",
                       "PATH": os.environ["PATH"]}
                command = [self.options.standin_calls] + calls
                if self.emulator:
                    command = self.emulator + ["-E", f"{variable}={library}"] + command
                else:
                    env[variable] = library
                if self.options.memcheck:
                    command = MEMCHECK + [f"--log-file={os.path.join(scratch, 'memcheck')}"] + command
                done = subprocess.run(command, env=env, capture_output=True, text=True,
                                      timeout=120)
                saved = None
                if state_after is not None:
                    with open(env["VISTREL_STANDIN_STATE"]) as state:
                        saved = state.read()
                findings = (memcheck_findings(read_lines(os.path.join(scratch, "memcheck")))
                            if self.options.memcheck else [])
            self.expect(name, done.returncode == 0 and done.stdout.splitlines() == wanted and
                        saved == state_after and not findings,
                        f"status {done.returncode}, printed {done.stdout.splitlines()}, "
                        f"state {saved!r}, {findings}, expected {wanted}")

    # -- the framebuffer --------------------------------------------------

    def framebuffer(self):
        if not self.user_namespaces():
            self.skipped.append("framebuffer: the kernel forbids user namespaces here")
            return
        answer = ("fb_answer",)
        self.run_cases([
            Case("no framebuffer device", ["--fb-get"], 9, preload=(), namespace_fb0=False,
                 stderr=re.escape(f"vistrel: open /dev/fb0: {self.errors['ENOENT']}\n")),
            Case("device refuses the request", ["--fb-get"], 10, preload=(), namespace_fb0=True,
                 stderr=re.escape(f"vistrel: FBIOGET_VSCREENINFO: {self.errors['ENOTTY']}\n")),
            Case("visible resolution", ["--fb-get"], 0, "720 576\n", preload=answer,
                 namespace_fb0=True),
            Case("visible resolution, reader gone", ["--fb-get"], 11, preload=answer,
                 namespace_fb0=True, stdout_to=READER_GONE, stderr=self.write_error("EPIPE")),
            Case("visible resolution, lost at close", ["--fb-get"], 11,
                 preload=("fb_answer", "close_fails"), namespace_fb0=True, stdout_to=OUTPUT,
                 stderr=self.write_error("EIO")),
            Case("visible resolution, stdout closed", ["--fb-get"], 11, preload=answer,
                 namespace_fb0=True, stdout_to=CLOSED, stderr=self.write_error("EBADF"),
                 skip_under_memcheck=True),
            # Standard input closed and not filled: the device opens as 0, a
            # good descriptor like any other.
            Case("visible resolution, stdin closed, no fill", ["--fb-get"], 0, "720 576\n",
                 preload=("fill_fails", "fb_answer"), namespace_fb0=True, stdin_closed=True,
                 skip_under_memcheck=True),
            Case("no display library involved", ["--fb-get"], 9, namespace_fb0=False,
                 stderr="vistrel: open /dev/fb0: .+\n", calls=[]),
        ])

    # -- what the binary needs at run time --------------------------------

    def linkage(self):
        checks = ["needs the C library alone", "finds the library, never loads one",
                  "names no library file"] + (["oldest glibc as promised"]
                                              if self.options.promised_glibc else [])
        wanted = [name for name in checks if self.chosen(name)]
        if not wanted:
            return

        def expect(name, held, problem):
            if name in wanted:
                self.current = name
                self.expect(name, held, problem)

        readelf = self.options.readelf
        needed = needed_libraries(readelf, self.options.vistrel)
        symbols = subprocess.run([readelf, "--dyn-syms", "-W", self.options.vistrel],
                                 capture_output=True, text=True, check=True).stdout
        imported = re.findall(r"\bUND\s+(\S+)", symbols)
        # With a stack protector on 32-bit ARM, glibc and uClibc-ng keep the
        # guard in their loader, which then joins; never otherwise.
        if any(name.startswith("__stack_chk_guard") for name in imported):
            needed -= C_LIBRARY_LOADERS.get(self.options.c_library, set())
        if self.options.c_library == "glibc":
            # glibc moved dlsym from libdl into libc in 2.34; before that
            # libdl is part of the C library we may need.
            libc_symbols = subprocess.run([readelf, "--dyn-syms", "-W", self.options.libc],
                                          capture_output=True, text=True, check=True).stdout
            libc_has_dlsym = re.search(r"^(?!.*\bUND\b).*\sdlsym@", libc_symbols, re.M) is not None
            expected = {"libc.so.6"} if libc_has_dlsym else {"libc.so.6", "libdl.so.2"}
            why = f" (libc {'defines' if libc_has_dlsym else 'lacks'} dlsym)"
        else:
            # musl and uClibc-ng keep dlsym in libc.
            expected = {C_LIBRARY_SONAMES[self.options.c_library]}
            why = ""
        expect("needs the C library alone", needed == expected,
               f"NEEDED {sorted(needed)}, expected {sorted(expected)}{why}")
        loaders = [name for name in imported if re.match(r"dlopen|dlmopen", name)]
        # musl's headers send dlsym to __dlsym_time64 on 32-bit targets.
        expect("finds the library, never loads one",
               not loaders and any(re.match(r"(__)?dlsym", name) for name in imported),
               f"imports {imported}")
        with open(self.options.vistrel, "rb") as binary:
            named = set(re.findall(rb"[\w.+-]+\.so(?:\.\d+)*", binary.read()))
        allowed = {b"libc.so.6", b"libdl.so.2", b"ld-linux-x86-64.so.2", b"ld-linux-armhf.so.3",
                   b"ld-linux.so.3",
                   b"libc.so", b"ld-musl-armhf.so.1", b"libc.so.0", b"ld-uClibc.so.1",
                   b"ld-uClibc.so.0"}
        expect("names no library file", named <= allowed, f"names {sorted(named - allowed)}")

        if self.options.promised_glibc:
            with open(self.options.promised_glibc) as readme:
                promise = re.search(r"needs glibc (\d+(?:\.\d+)+) or later", readme.read())
            highest = highest_glibc(readelf, self.options.vistrel)
            expect("oldest glibc as promised", promise and promise.group(1) == highest,
                   f"the binary needs GLIBC_{highest}; {self.options.promised_glibc} "
                   f"promises {promise.group(1) if promise else 'nothing'}")


def main():
    # A listing runs nothing, so it needs no binaries; it may be cut short
    # (| head).
    listing = "--list" in sys.argv[1:]
    if listing:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--vistrel", required=not listing)
    parser.add_argument("--standin", required=not listing)
    parser.add_argument("--standin-without-set", required=not listing)
    parser.add_argument("--fb-answer", required=not listing)
    parser.add_argument("--close-fails", required=not listing,
                        help="preload whose close of the result's file fails with EIO")
    parser.add_argument("--bad-descriptor", required=not listing,
                        help="preload that tells of a close or ioctl on a negative descriptor")
    parser.add_argument("--no-spare", required=not listing,
                        help="preload under which no dup lands above descriptor 2 (EMFILE)")
    parser.add_argument("--fill-fails",
                        help="preload under which no path descriptor can be opened (ENFILE)")
    parser.add_argument("--result-writes", required=not listing,
                        help="preload under which the result's file takes a byte a write, or "
                             "with RESULT_WRITES_NOTHING=1 nothing")
    parser.add_argument("--no-argument-vector", required=not listing,
                        help="preload under which a run without arguments has no argv[0]")
    parser.add_argument("--standin-audit",
                        help="the kit's audit module, where the C library has the interface")
    parser.add_argument("--standin-calls", required=not listing,
                        help="program calling the stand-in as vistrel never does")
    parser.add_argument("--init-starts-helper", required=not listing,
                        help="preload whose init starts a helper program that outlives it")
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs a target binary (once per word)")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--libc", help="the target's libc.so.6, to tell whether it defines dlsym")
    parser.add_argument("--c-library", choices=["glibc", "musl", "uclibc-ng"], default="glibc",
                        help="the C library the binary was built against")
    parser.add_argument("--errno-texts", metavar="PROBE",
                        help="target program printing NAME=strerror text for the errors expected")
    parser.add_argument("--dlsym-texts", metavar="PROBE", required=not listing,
                        help="target program printing the loader's text for each name not found")
    parser.add_argument("--promised-glibc", metavar="README",
                        help="check the binary's highest GLIBC_ version against README's promise")
    parser.add_argument("--command-line-cases",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                             "command_line_cases.txt"),
                        help="the command-line group's cases, shared with the unit test")
    parser.add_argument("--memcheck", action="store_true",
                        help="run every case under valgrind's memcheck with descriptor tracking")
    parser.add_argument("--case", default=os.environ.get("VISTREL_CASE") or None,
                        help="run only the case of this name (default: VISTREL_CASE)")
    parser.add_argument("--list", action="store_true",
                        help="print the name of every case of the group, running none")
    parser.add_argument("group", choices=["command_line", "display", "standin", "framebuffer",
                                          "linkage"])
    options = parser.parse_args()
    suite = Suite(options)
    getattr(suite, options.group)()
    if options.list:
        for failure in suite.failures:
            print("FAIL", failure)
        return 1 if suite.failures else 0
    if options.case is not None and options.case not in suite.names:
        print(f"FAIL no case named {options.case!r} in {options.group}"
              f"{' under memcheck' if options.memcheck else ''}")
        return 1
    for failure in suite.failures:
        print("FAIL", failure)
    for skipped in suite.skipped:
        print("SKIP", skipped)
    print(f"{options.group}: {suite.count - len(suite.failures)} of {suite.count} checks passed")
    if suite.failures:
        return 1
    # A group with any case left out is not a pass: ctest shows it skipped.
    return SKIP if suite.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
