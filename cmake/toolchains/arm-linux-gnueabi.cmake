# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM soft-float (armel) with Debian's
# g++-arm-linux-gnueabi, as the set-top-box SDKs whose userland uses the
# soft-float calling convention. Sets compilers and search paths only: those
# SDKs' CPU flags (-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16) are the
# builder's, as in the armel preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VISTREL_TARGET_TRIPLE arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${VISTREL_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_TARGET_TRIPLE}-g++)

# Debian installs the target's C library and headers here.
set(VISTREL_TARGET_ROOT /usr/${VISTREL_TARGET_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
