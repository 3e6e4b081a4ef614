# SPDX-License-Identifier: MIT
# The newest clang this machine's Debian offers (scripts/test-all installs
# it), as a cross compiler for 32-bit ARM hard-float against Debian's cross
# root (/usr/arm-linux-gnueabihf, with g++-arm-linux-gnueabihf's libraries
# and binutils), as an SDK that ships clang with a target builds. Its
# programs run under qemu-arm on that root, as the gcc builds' do.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

# The newest installed clang-N, unless one is named: find_program takes its
# names in order, the highest version first.
if(NOT VISTREL_CLANG_VERSION)
  set(names)
  foreach(version RANGE 40 14 -1)
    list(APPEND names clang++-${version})
  endforeach()
  find_program(VISTREL_NEWEST_CLANGXX NAMES ${names})
  string(REGEX MATCH "[0-9]+$" version "${VISTREL_NEWEST_CLANGXX}")
  set(VISTREL_CLANG_VERSION ${version} CACHE STRING "Major version of the clang to cross-compile with")
endif()
set(CMAKE_C_COMPILER clang-${VISTREL_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${VISTREL_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
# The cross root's binutils, as named: CMake looks for clang's own tools
# under names a release may not install (llvm-strip without its version),
# and would take this machine's strip, which cannot strip an ARM binary.
foreach(tool AR RANLIB STRIP OBJCOPY OBJDUMP READELF NM)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/arm-linux-gnueabihf-${name} CACHE FILEPATH "")
endforeach()
set(VISTREL_TARGET_ROOT /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
