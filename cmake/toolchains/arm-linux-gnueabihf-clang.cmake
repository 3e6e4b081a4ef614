# SPDX-License-Identifier: MIT
# The newest clang Debian 12 offers, as a cross compiler for 32-bit ARM
# hard-float against Debian's cross root (/usr/arm-linux-gnueabihf, with
# g++-arm-linux-gnueabihf's libraries and binutils). It proves the sources
# against a newer compiler than any SDK ships; nothing built here is run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VISTREL_CLANG_VERSION 22 CACHE STRING "Major version of the clang to cross-compile with")
set(CMAKE_C_COMPILER clang-${VISTREL_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${VISTREL_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
