# SPDX-License-Identifier: MIT
# Shared by the armhf toolchain files: libraries, headers and packages come
# from VISTREL_TARGET_ROOT, the target's half of a Debian cross root, and
# target binaries run there through user-mode emulation, named here rather
# than left to binfmt_misc, which a build machine may not have registered.
set(CMAKE_FIND_ROOT_PATH ${VISTREL_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VISTREL_QEMU_ARM qemu-arm)
if(VISTREL_QEMU_ARM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VISTREL_QEMU_ARM} -L ${VISTREL_TARGET_ROOT})
endif()
