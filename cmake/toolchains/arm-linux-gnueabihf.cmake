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
set(CMAKE_FIND_ROOT_PATH ${VISTREL_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target binaries run through user-mode emulation, named here rather than
# left to binfmt_misc, which a build machine may not have registered.
find_program(VISTREL_QEMU_ARM qemu-arm)
if(VISTREL_QEMU_ARM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VISTREL_QEMU_ARM} -L ${VISTREL_TARGET_ROOT})
endif()
