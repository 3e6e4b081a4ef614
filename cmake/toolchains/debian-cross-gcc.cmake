# SPDX-License-Identifier: MIT
# Shared by the toolchain files for Debian's own 32-bit ARM cross compilers
# (g++-arm-linux-gnueabihf, g++-arm-linux-gnueabi), whose caller sets
# VISTREL_TARGET_TRIPLE. Sets compilers and search paths only: CPU tuning and
# optimisation stay with whoever builds (CFLAGS/CXXFLAGS, CMAKE_BUILD_TYPE),
# as a packager expects.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER ${VISTREL_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_TARGET_TRIPLE}-g++)

# Debian installs the target's C library and headers here.
set(VISTREL_TARGET_ROOT /usr/${VISTREL_TARGET_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
