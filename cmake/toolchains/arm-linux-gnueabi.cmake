# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM with the soft-float calling convention (armel)
# with Debian's g++-arm-linux-gnueabi, as the set-top-box SDKs whose userland
# is soft-float. Their CPU flags (-march=armv7-a -mfloat-abi=softfp
# -mfpu=vfpv3-d16) are the builder's, as in the armel preset.
set(VISTREL_TARGET_TRIPLE arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-gcc.cmake)
