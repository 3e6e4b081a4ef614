# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM hard-float against musl, as some SDKs ship it:
# Debian 12's musl:armhf and musl-dev:armhf, with linux-libc-dev:armhf for the
# kernel headers musl does not carry, fetched into the build tree like the
# other roots (scripts/fetch-debian-root) and compiled for with this
# machine's cross compilers through a wrapper. Sets no flags.
if(NOT VISTREL_MUSL_DIR)
  set(VISTREL_MUSL_DIR ${CMAKE_BINARY_DIR}/debian-12-musl CACHE PATH
      "Where Debian 12's armhf musl is unpacked")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_MUSL_DIR)
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/fetch-debian-root ${VISTREL_MUSL_DIR}
    bookworm armhf musl:armhf musl-dev:armhf linux-libc-dev:armhf
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "could not fetch Debian 12's armhf musl into ${VISTREL_MUSL_DIR}")
endif()

set(root ${VISTREL_MUSL_DIR}/root)
set(VISTREL_C_LIBRARY musl)
set(VISTREL_TARGET_ROOT ${root})
set(VISTREL_C_LIBRARY_INCLUDE ${root}/usr/include/arm-linux-musleabihf
    ${root}/usr/include/arm-linux-gnueabihf ${root}/usr/include)
# The link directory holds only the static libc.a; from it dlsym would find
# nothing at run time.
set(VISTREL_C_LIBRARY_LIBDIRS ${root}/lib/arm-linux-musleabihf ${root}/usr/lib/arm-linux-musleabihf)
set(VISTREL_C_LIBRARY_CRT ${root}/usr/lib/arm-linux-musleabihf)
set(VISTREL_C_LIBRARY_LOADER /lib/ld-musl-armhf.so.1)
# Debian's libstdc++ headers test glibc's version with this macro.
set(VISTREL_C_LIBRARY_DEFINES "'-D__GLIBC_PREREQ(major,minor)=0'")
set(VISTREL_WRAPPER_DIR ${VISTREL_MUSL_DIR}/bin)
include(${CMAKE_CURRENT_LIST_DIR}/c-library-wrapper.cmake)
