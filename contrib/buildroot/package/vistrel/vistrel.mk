################################################################################
#
# vistrel
#
################################################################################

# SPDX-License-Identifier: MIT
VISTREL_VERSION = 8.0.1
# This external tree lives in vistrel's own source tree; point
# VISTREL_OVERRIDE_SRCDIR elsewhere, or set a SITE, to build another copy.
VISTREL_SITE = $(BR2_EXTERNAL_VISTREL_PATH)/../..
VISTREL_SITE_METHOD = local
# What the project's own builds and tests leave in the tree (fetched
# toolchains, kernels and C libraries under build/) is no source.
VISTREL_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude build --exclude 'obj-*'
VISTREL_LICENSE = MIT
VISTREL_LICENSE_FILES = LICENSE
# The display stand-in is for development hosts only.
VISTREL_CONF_OPTS = -DVISTREL_BUILD_STANDIN=OFF

$(eval $(cmake-package))
