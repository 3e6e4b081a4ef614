#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Boots emulated ARM boards with Debian 12's own kernels and an initramfs
holding busybox, the installed tool, the display stand-in and the armhf C
library, and runs the tool there: the framebuffer through the kernel's
virtio-gpu driver (DRM fbdev emulation) at two resolutions, no display device
at all, and the stand-in preloaded through the board's own loader. Three
boots are 32-bit boards (qemu-system-arm -M virt, TCG, the armmp kernel); one
is a 64-bit board (qemu-system-aarch64 -M virt -cpu cortex-a53, the arm64
kernel) running the same 32-bit userland through the kernel's compat layer,
as newer set-top boxes do. Each boot reports the kernel's machine (uname -m)
and the platform the armhf loader was handed (AT_PLATFORM), which proves the
tool ran as a 32-bit task there.

Results come back over the serial console on lines that begin with a token
drawn at random for each boot, which nothing the tool prints can know. The
test passes only on exactly the expected lines; a silent or hung guest
fails. It skips (status 77) only when qemu or a kernel package cannot be had.

Boots run side by side, as many at a time as there are cores, each given
BOOT_SECONDS before it counts as hung; CTest runs the test on its own."""

import argparse
import concurrent.futures
import os
import re
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from testing import needed_libraries, verdict  # noqa: E402

INIT = "HI_UNF_DISP_Init() = 0x00000000"
GET = "HI_UNF_DISP_GetVirtualScreen(1) = 0x00000000"
DEINIT = "HI_UNF_DISP_DeInit() = 0x00000000"
STANDIN = "/usr/lib/libdisplay-standin.so"
# Modules the framebuffer needs in Debian's kernels, each after what
# modules.dep says it needs: the PCI transport, then the GPU driver.
MODULES = ["virtio_pci", "virtio-gpu"]
# A boot takes 10 to 25 s here under TCG; a loaded 2-core host may take
# several times that.
BOOT_SECONDS = 300
TALK = "VISTREL_STANDIN_TALK=1 "
LIBRARY_TALK = "display-standin: init\ndisplay-standin: ready\ndisplay-standin: bye\n"


def call(*lines):
    return "".join(f"{line}\n" for line in lines)


# Shell run in the guest as one case. Standard output and error go to files
# the guest then sends back; a case that needs another standard output sets
# it up itself. READER_GONE leaves descriptor 4 as a pipe whose only reader
# has already exited, without any race.
READER_GONE = "mkfifo /tmp/gone; ( exec 3</tmp/gone ) & exec 4>/tmp/gone; wait; "


def display_cases(width, height):
    # name, command, status, stdout, stderr, stand-in calls, held device
    return [
        ("fb-get", "exec vistrel --fb-get", 0, f"{width} {height}\n", "", "", ""),
        ("fb-get, reader gone", READER_GONE + "exec vistrel --fb-get >&4", 11, "",
         "vistrel: write error: Broken pipe\n", "", ""),
        ("fb-get, stdout closed", "exec vistrel --fb-get >&-", 11, "",
         "vistrel: write error: Bad file descriptor\n", "", ""),
    ]


def standin_cases():
    preload = f"LD_PRELOAD={STANDIN} "
    return [
        ("get", preload + "exec vistrel --get", 0, "1280 720\n", "", call(INIT, GET, DEINIT), ""),
        ("change", preload + "exec vistrel 720 576", 0, "", "",
         call(INIT, GET, "HI_UNF_DISP_SetVirtualScreen(1, 720, 576) = 0x00000000", GET, DEINIT),
         ""),
        ("get after the change", preload + "exec vistrel --get", 0, "720 576\n", "",
         call(INIT, GET, DEINIT), ""),
        ("unneeded change", preload + "exec vistrel 720 576", 0, "", "",
         call(INIT, GET, DEINIT), ""),
        ("get, reader gone", READER_GONE + preload + "exec vistrel --get >&4", 11, "",
         "vistrel: write error: Broken pipe\n", call(INIT, GET, DEINIT), ""),
        ("get, stdout closed, device held",
         "VISTREL_STANDIN_HOLD_DEVICE=/tmp/device " + preload + "exec vistrel --get >&-", 11, "",
         "vistrel: write error: Bad file descriptor\n", call(INIT, GET, DEINIT), ""),
    ]


def talkative_cases():
    """A library that prints on standard output never reaches the result
    line: its lines go to standard error, in whatever order stdio sends
    them."""
    preload = f"LD_PRELOAD={STANDIN} "
    return [
        ("talkative library, get", TALK + preload + "exec vistrel --get", 0, "720 576\n",
         LIBRARY_TALK, call(INIT, GET, DEINIT), ""),
        ("talkative library, result cannot be written",
         TALK + preload + "exec vistrel --get >/dev/full", 11, "",
         "display-standin: init\nvistrel: write error: No space left on device\n"
         "display-standin: ready\ndisplay-standin: bye\n", call(INIT, GET, DEINIT), ""),
        ("talkative library, change", TALK + preload + "exec vistrel 800 600", 0, "",
         LIBRARY_TALK,
         call(INIT, GET, "HI_UNF_DISP_SetVirtualScreen(1, 800, 600) = 0x00000000", GET, DEINIT),
         ""),
    ]


def no_display_cases():
    return [
        ("fb-get, no device", "exec vistrel --fb-get", 9, "",
         "vistrel: open /dev/fb0: No such file or directory\n", "", ""),
    ] + standin_cases() + talkative_cases()


# Each boot: name, kernel flavour, qemu's board, cases, and what the kernel
# must call its machine and the 32-bit loader its platform there.
BOARD_32 = ["-M", "virt,highmem=off"]
BOARD_64 = ["-M", "virt", "-cpu", "cortex-a53"]
BOOTS = [
    ("1024x768", "armmp", BOARD_32 + ["-device", "virtio-gpu-pci,xres=1024,yres=768"],
     display_cases(1024, 768), "armv7l", "v7l"),
    ("800x600", "armmp", BOARD_32 + ["-device", "virtio-gpu-pci,xres=800,yres=600"],
     display_cases(800, 600), "armv7l", "v7l"),
    ("no display device", "armmp", BOARD_32, no_display_cases(), "armv7l", "v7l"),
    ("64-bit kernel, 1280x800", "arm64",
     BOARD_64 + ["-device", "virtio-gpu-pci,xres=1280,yres=800"],
     display_cases(1280, 800) + standin_cases(), "aarch64", "v8l"),
]


INIT_SCRIPT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
token=$(sed -n 's/.*vistrel\.token=\([0-9a-f]*\).*/\1/p' /proc/cmdline)
display=$(sed -n 's/.*vistrel\.display=\([a-z]*\).*/\1/p' /proc/cmdline)
while read -r module; do insmod "/lib/modules/$module"; done </lib/modules/load-order
# The driver registers fb0 once its first mode is set; on a loaded host that
# can take a while, and a board that never gets one fails its cases.
i=0
while [ "$display" = yes ] && [ ! -e /dev/fb0 ] && [ $i -lt 300 ]; do
	sleep 0.1
	i=$((i + 1))
done
# The stand-in keeps its state only in a private directory.
mkdir -m 700 /tmp/standin
export VISTREL_STANDIN_STATE=/tmp/standin/display1 VISTREL_STANDIN_LOG=/tmp/calls
hex() { [ -s "$1" ] && od -An -v -tx1 "$1" | tr -d ' \n' || printf -; }
run_case() {
	rm -f /tmp/out /tmp/err /tmp/calls /tmp/gone
	: >/tmp/device
	sh -c "$2" </dev/null >/tmp/out 2>/tmp/err
	status=$?
	echo "$token case $1 $status $(hex /tmp/out) $(hex /tmp/err) $(hex /tmp/calls) $(hex /tmp/device)"
}
echo "$token begin"
echo "$token machine $(uname -m)"
# The armhf loader names the platform the kernel handed it: v7l on a 32-bit
# kernel, v8l for a 32-bit task on a 64-bit one.
echo "$token platform $(LD_SHOW_AUXV=1 vistrel --fb-get 2>/dev/null | sed -n 's/^AT_PLATFORM: *//p')"
dmesg | grep -i -E 'virtio|drm|fb0|frame ?buffer' | while read -r line; do
	echo "$token kernel $line"
done
. /cases
echo "$token end"
poweroff -f
"""


def cpio_newc(entries):
    """An uncompressed initramfs: (path, mode, data or link target) each."""
    out = bytearray()
    for number, (path, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], start=1):
        name = path.encode() + b"\0"
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0]
        out += b"070701" + b"".join(b"%08X" % field for field in fields) + name
        out += b"\0" * (-len(out) % 4)
        out += data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def fetch(script, directory, architecture, *packages):
    done = subprocess.run([script, directory, "bookworm", architecture, *packages],
                          capture_output=True, text=True)
    return done.returncode == 0, done.stderr


class Staging:
    def __init__(self):
        self.entries = {}

    def directory(self, path):
        parts = path.strip("/").split("/")
        for depth in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:depth]), (stat.S_IFDIR | 0o755, b""))

    def file(self, path, data, mode=0o644):
        self.directory(os.path.dirname(path))
        self.entries[path.strip("/")] = (stat.S_IFREG | mode, data)

    def copy(self, path, source):
        with open(source, "rb") as data:
            self.file(path, data.read(), os.stat(source).st_mode & 0o777)

    def tree(self, root):
        for directory, _, names in os.walk(root):
            for name in names:
                source = os.path.join(directory, name)
                self.copy("/" + os.path.relpath(source, root), source)

    def cpio(self, kernel_stage, cases):
        """The staged userland with one kernel's modules and this boot's
        cases, as /cases."""
        entries = dict(self.entries, **kernel_stage.entries)
        entries["cases"] = (stat.S_IFREG | 0o644, cases)
        return cpio_newc([(path, mode, data) for path, (mode, data) in sorted(entries.items())])


def module_order(modules_dir):
    """Module files to insmod, each after its dependencies (modules.dep lists
    them so that the last is loaded first)."""
    paths = {}
    depends = {}
    with open(os.path.join(modules_dir, "modules.dep")) as listing:
        for line in listing:
            module, _, rest = line.partition(":")
            name = os.path.basename(module).split(".")[0]
            paths[name] = module
            depends[module] = rest.split()
    order = []
    for name in MODULES:
        for module in list(reversed(depends[paths[name]])) + [paths[name]]:
            if module not in order:
                order.append(module)
    return order


# flavour: Debian architecture, metapackage, qemu program
KERNELS = {
    "armmp": ("armhf", "linux-image-armmp", "qemu-system-arm"),
    "arm64": ("arm64", "linux-image-arm64", "qemu-system-aarch64"),
}


def fetch_kernel(options, flavour):
    """(kernel image, modules to stage, package name), or a reason to skip."""
    architecture, metapackage, _ = KERNELS[flavour]
    # The metapackage names the current kernel package of that flavour.
    index = os.path.join(options.cache, f"{flavour}-index")
    fetched, why = fetch(options.fetch, index, architecture, metapackage)
    if not fetched:
        return f"the {flavour} kernel package cannot be had: {why}"
    meta = next(name for name in os.listdir(os.path.join(index, "packages")))
    depends = subprocess.run(["dpkg-deb", "-f", os.path.join(index, "packages", meta), "Depends"],
                             capture_output=True, text=True, check=True).stdout
    package = re.match(r"(linux-image-(\S+))", depends)
    kernel_dir = os.path.join(options.cache, flavour)
    fetched, why = fetch(options.fetch, kernel_dir, architecture, package.group(1))
    if not fetched:
        return f"the kernel package {package.group(1)} cannot be had: {why}"
    kernel_root = os.path.join(kernel_dir, "root")
    release = package.group(2)
    modules_dir = os.path.join(kernel_root, "lib", "modules", release)
    if not os.path.exists(os.path.join(modules_dir, "modules.dep")):
        subprocess.run(["depmod", "-b", kernel_root, release], check=True)
    stage = Staging()
    order = module_order(modules_dir)
    for module in order:
        stage.copy(f"/lib/modules/{os.path.basename(module)}", os.path.join(modules_dir, module))
    stage.file("/lib/modules/load-order",
               "".join(os.path.basename(module) + "\n" for module in order).encode())
    return os.path.join(kernel_root, "boot", f"vmlinuz-{release}"), stage, package.group(1)


def stage_userland(options, scratch, busybox_root):
    """What every boot shares: the armhf userland."""
    stage = Staging()
    for directory in ("proc", "sys", "dev", "tmp", "bin"):
        stage.directory(directory)
    installed = os.path.join(scratch, "installed")
    subprocess.run(["cmake", "--install", options.build, "--prefix", "/usr"], check=True,
                   capture_output=True, env=dict(os.environ, DESTDIR=installed))
    stage.tree(installed)
    stage.copy("/bin/busybox", os.path.join(busybox_root, "bin", "busybox"))
    stage.copy(STANDIN, options.standin)
    # The loader and every library the tool and the stand-in name, from the
    # same cross root they were built against.
    wanted = {"ld-linux-armhf.so.3"}
    for binary in (os.path.join(installed, "usr", "bin", "vistrel"), options.standin):
        wanted.update(needed_libraries(options.readelf, binary))
    for library in sorted(wanted):
        stage.copy(f"/lib/{library}", os.path.realpath(os.path.join(options.target_root, "lib",
                                                                    library)))
    stage.file("/init", INIT_SCRIPT.encode(), 0o755)
    return stage


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def boot(qemu, kernel, stage, kernel_stage, board, cases):
    token = secrets.token_hex(16)
    display = "yes" if "-device" in board else "no"
    script = "".join(f"run_case {quoted(name.replace(' ', '_'))} {quoted(command)}\n"
                     for name, command, *_ in cases)
    with tempfile.NamedTemporaryFile(suffix=".cpio") as initramfs:
        initramfs.write(stage.cpio(kernel_stage, script.encode()))
        initramfs.flush()
        command = [qemu, *board, "-accel", "tcg", "-m", "256",
                   "-nodefaults", "-display", "none", "-serial", "stdio", "-no-reboot",
                   "-kernel", kernel, "-initrd", initramfs.name,
                   "-append", f"console=ttyAMA0 loglevel=1 panic=-1 vistrel.token={token} "
                   f"vistrel.display={display}"]
        started = time.monotonic()
        try:
            done = subprocess.run(command, capture_output=True, timeout=BOOT_SECONDS,
                                  stdin=subprocess.DEVNULL)
            console = done.stdout.decode(errors="replace")
        except subprocess.TimeoutExpired as expired:
            console = (expired.stdout or b"").decode(errors="replace") + "\n(hung: killed)"
        took = time.monotonic() - started
    lines = [line.strip("\r") for line in console.splitlines()]
    ours = [line[len(token) + 1:] for line in lines if line.startswith(token + " ")]
    return took, ours, console


def decode(field):
    return "" if field == "-" else bytes.fromhex(field).decode(errors="replace")


def verify(setup, ours, cases, machine, platform):
    problems = []
    results = [line.split(" ") for line in ours if line.startswith("case ")]
    others = [line for line in ours if not line.startswith(("case ", "kernel "))]
    expected = ["begin", f"machine {machine}", f"platform {platform}", "end"]
    if others != expected:
        problems.append(f"{setup}: markers {others}, expected {expected}")
    if len(results) != len(cases):
        problems.append(f"{setup}: {len(results)} case lines for {len(cases)} cases")
    for fields, (name, _, status, stdout, stderr, calls, device) in zip(results, cases):
        if len(fields) != 7:
            problems.append(f"{setup}: malformed line {' '.join(fields)!r}")
            continue
        seen = (fields[1].replace("_", " "), int(fields[2]), *map(decode, fields[3:]))
        wanted = (name, status, stdout, stderr, calls, device)
        # When stdio sends a talkative library's lines, among vistrel's own
        # on standard error, is the C library's business: its lines are
        # compared whatever their order.
        if (seen[:3] + seen[4:] != wanted[:3] + wanted[4:]
                or sorted(seen[3].splitlines()) != sorted(wanted[3].splitlines())):
            problems.append(f"{setup}: {name}: got {seen}, expected {wanted}")
    return problems, [line for line in ours if line.startswith(("kernel ", "machine ", "platform "))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the armhf build tree to install")
    parser.add_argument("--standin", required=True)
    parser.add_argument("--cache", required=True, help="where the kernels and busybox are kept")
    parser.add_argument("--fetch", required=True, help="scripts/fetch-debian-root")
    parser.add_argument("--target-root", default="/usr/arm-linux-gnueabihf")
    parser.add_argument("--readelf", default="readelf")
    options = parser.parse_args()

    kernels = {}
    for flavour, (_, _, qemu_name) in KERNELS.items():
        qemu = shutil.which(qemu_name)
        if not qemu:
            return verdict("board", [], f"{qemu_name} is not installed")
        fetched = fetch_kernel(options, flavour)
        if isinstance(fetched, str):
            return verdict("board", [], fetched)
        kernels[flavour] = (qemu, *fetched)
    busybox_dir = os.path.join(options.cache, "busybox")
    fetched, why = fetch(options.fetch, busybox_dir, "armhf", "busybox-static")
    if not fetched:
        return verdict("board", [], f"busybox-static cannot be had: {why}")

    problems = []
    workers = min(len(BOOTS), os.cpu_count() or 1)
    with tempfile.TemporaryDirectory() as scratch:
        stage = stage_userland(options, scratch, os.path.join(busybox_dir, "root"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            runs = []
            for setup, flavour, board, cases, *_ in BOOTS:
                qemu, kernel, kernel_stage, _ = kernels[flavour]
                runs.append(pool.submit(boot, qemu, kernel, stage, kernel_stage, board, cases))
            for future, (setup, flavour, _, cases, machine, platform) in zip(runs, BOOTS):
                took, ours, console = future.result()
                print(f"boot '{setup}' ({kernels[flavour][3]}): {took:.1f} s")
                found, reported = verify(setup, ours, cases, machine, platform)
                for line in reported:
                    print(f"  {line}")
                if found:
                    problems += found
                    print(f"  console tail:\n{console[-3000:]}")
    return verdict("board", problems)


if __name__ == "__main__":
    sys.exit(main())
