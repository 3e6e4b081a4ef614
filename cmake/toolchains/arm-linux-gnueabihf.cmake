# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM hard-float with Debian's g++-arm-linux-gnueabihf.
# Sets compilers and search paths only: CPU tuning and optimisation stay with
# whoever builds (CFLAGS/CXXFLAGS, CMAKE_BUILD_TYPE), as a packager expects.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VISTREL_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VISTREL_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_TARGET_TRIPLE}-g++)

# Debian installs the target's C library and headers here.
set(VISTREL_TARGET_ROOT /usr/${VISTREL_TARGET_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
