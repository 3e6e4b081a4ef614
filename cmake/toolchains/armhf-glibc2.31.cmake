# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM hard-float with Debian 11's toolchain: GCC 9 and
# glibc 2.31, the oldest generation we build for. The compiler and C library
# come from Debian's archive into the build tree (scripts/fetch-debian-root),
# never into this machine's packages. Like the other toolchain file, it sets
# no flags: those stay with whoever builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VISTREL_TARGET_TRIPLE arm-linux-gnueabihf)

# Kept once per build tree; try_compile projects are handed the same path.
if(NOT VISTREL_DEBIAN_11_DIR)
  set(VISTREL_DEBIAN_11_DIR ${CMAKE_BINARY_DIR}/debian-11-toolchain CACHE PATH
      "Where Debian 11's cross compiler and C library are unpacked")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_DEBIAN_11_DIR)

set(VISTREL_DEBIAN_11_PACKAGES
  cpp-9-arm-linux-gnueabihf gcc-9-arm-linux-gnueabihf g++-9-arm-linux-gnueabihf
  libgcc-9-dev-armhf-cross libstdc++-9-dev-armhf-cross libgcc-s1-armhf-cross
  libstdc++6-armhf-cross libc6-armhf-cross libc6-dev-armhf-cross linux-libc-dev-armhf-cross)
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/fetch-debian-root ${VISTREL_DEBIAN_11_DIR}
    bullseye amd64,armhf ${VISTREL_DEBIAN_11_PACKAGES}
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "could not fetch Debian 11's armhf toolchain into ${VISTREL_DEBIAN_11_DIR}")
endif()

set(VISTREL_DEBIAN_11_ROOT ${VISTREL_DEBIAN_11_DIR}/root)
set(CMAKE_SYSROOT ${VISTREL_DEBIAN_11_ROOT})
set(CMAKE_C_COMPILER ${VISTREL_DEBIAN_11_ROOT}/usr/bin/${VISTREL_TARGET_TRIPLE}-gcc-9)
set(CMAKE_CXX_COMPILER ${VISTREL_DEBIAN_11_ROOT}/usr/bin/${VISTREL_TARGET_TRIPLE}-g++-9)

# Debian 11's binutils need newer host libraries than this machine has; this
# machine's own cross binutils stand in, where GCC looks for its assembler
# and linker (its tool directory).
set(tool_directory ${VISTREL_DEBIAN_11_ROOT}/usr/${VISTREL_TARGET_TRIPLE}/bin)
file(MAKE_DIRECTORY ${tool_directory})
foreach(tool as ld ld.bfd)
  file(CREATE_LINK /usr/bin/${VISTREL_TARGET_TRIPLE}-${tool} ${tool_directory}/${tool} SYMBOLIC)
endforeach()
foreach(tool AR RANLIB STRIP OBJCOPY OBJDUMP READELF NM)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/${VISTREL_TARGET_TRIPLE}-${name} CACHE FILEPATH "")
endforeach()

# The target's own libraries live under the triple, as in any Debian cross root.
set(VISTREL_TARGET_ROOT ${VISTREL_DEBIAN_11_ROOT}/usr/${VISTREL_TARGET_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
