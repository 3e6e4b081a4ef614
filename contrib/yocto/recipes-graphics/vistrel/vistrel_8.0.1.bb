# SPDX-License-Identifier: MIT
SUMMARY = "Read or change the display's virtual-screen size"
DESCRIPTION = "vistrel reads and changes the virtual-screen size of display 1 \
through the HiSilicon display library already loaded into the process, and \
reads the visible resolution of /dev/fb0. It links only the C library."
SECTION = "utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=44fac83695f66e8a125e92d6fd8bfbc0"

# Where vistrel's git repository is. It has no public address yet: set your
# mirror in local.conf or a .bbappend, for example
#   VISTREL_GIT_URL = "git://git.example.com/vistrel.git;protocol=https"
# The default is the repository this layer sits in, for a layer used from a
# clone of vistrel.
VISTREL_GIT_URL ?= "git://${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '..', '..', '..', '..'))};protocol=file"
SRC_URI = "${VISTREL_GIT_URL};branch=main;destsuffix=vistrel-${PV}"
# The commit that set this version, on main (scripts/find-release VERSION).
# Its sources are those of the vistrel tree this layer sits in, from the
# commit after it on (tests/lint/check_yocto_layer.py), so that the layer
# builds what that tree's CI tested.
SRCREV = "d9e8d50d9eb6cabc2ff16a8d68b71a598b2c7576"
# Newer releases unpack into UNPACKDIR, older ones (hardknott to scarthgap)
# into WORKDIR.
S = "${@d.getVar('UNPACKDIR') or d.getVar('WORKDIR')}/vistrel-${PV}"

inherit cmake

# The display stand-in is for development hosts only; the tests run on the
# build host, not in an image.
EXTRA_OECMAKE = "-DVISTREL_BUILD_STANDIN=OFF -DBUILD_TESTING=OFF"
