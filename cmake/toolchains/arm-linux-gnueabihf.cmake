# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM hard-float with Debian's g++-arm-linux-gnueabihf.
set(VISTREL_TARGET_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-gcc.cmake)
