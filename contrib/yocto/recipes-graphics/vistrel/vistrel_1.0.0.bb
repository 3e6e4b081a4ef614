# SPDX-License-Identifier: MIT
SUMMARY = "Read or change the display's virtual-screen size"
DESCRIPTION = "vistrel reads and changes the virtual-screen size of display 1 \
through the HiSilicon display library already loaded into the process, and \
reads the visible resolution of /dev/fb0. It links only the C library."
SECTION = "utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=44fac83695f66e8a125e92d6fd8bfbc0"

# This recipe lives in vistrel's own source tree and builds that tree. To
# build a release instead, drop externalsrc and set SRC_URI to its tarball
# (with its sha256sum).
inherit cmake externalsrc
EXTERNALSRC = "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '..', '..'))}"

# The display stand-in is for development hosts only; the tests run on the
# build host, not in an image.
EXTRA_OECMAKE = "-DVISTREL_BUILD_STANDIN=OFF -DBUILD_TESTING=OFF"
