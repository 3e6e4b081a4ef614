# SPDX-License-Identifier: MIT
# A toolchain file for your vendor SDK's cross compiler. Copy it, set the two
# values below to your SDK's, and hand the copy to CMake:
#   cmake -S vistrel -B build -DCMAKE_TOOLCHAIN_FILE=$PWD/sdk.cmake
# INTEGRATION.md gives the whole sequence: build, stripped install into a
# staging root, and the tests under qemu-arm.

# The compilers' path and name up to "gcc" and "g++"; CMake finds the SDK's
# strip, ar and the rest by the same prefix.
set(SDK_PREFIX /opt/sdk/bin/arm-sdk-linux-gnueabihf-)
# The SDK's target root: its C library, headers and libstdc++.
set(SDK_SYSROOT /opt/sdk/sysroot)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER ${SDK_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${SDK_PREFIX}g++)
set(CMAKE_SYSROOT ${SDK_SYSROOT})
# Libraries and headers from the sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
