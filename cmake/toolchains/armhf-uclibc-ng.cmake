# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM hard-float against uClibc-ng, as the older SDKs
# ship it. scripts/build-uclibc-ng builds it from Debian's uclibc-source with
# this machine's cross compiler, once per source, configuration and compiler,
# into a cache outside the build tree; the compilers are then wrapped to use
# it. Sets no flags.
if(NOT VISTREL_UCLIBC_NG_ROOT)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/cache-directory
    OUTPUT_VARIABLE cache OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
  if(NOT found EQUAL 0)
    message(FATAL_ERROR "no cache directory for uClibc-ng")
  endif()
  message(STATUS "uClibc-ng: building it into ${cache} unless it is there already")
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-uclibc-ng ${cache}
    OUTPUT_VARIABLE root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "could not build uClibc-ng")
  endif()
  set(VISTREL_UCLIBC_NG_ROOT ${root} CACHE PATH "The installed uClibc-ng root for armhf")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_UCLIBC_NG_ROOT)

set(root ${VISTREL_UCLIBC_NG_ROOT})
set(VISTREL_C_LIBRARY uclibc-ng)
set(VISTREL_TARGET_ROOT ${root})
set(VISTREL_C_LIBRARY_INCLUDE ${root}/usr/include)
# libdl is part of libc there; -ldl finds an empty archive.
set(VISTREL_C_LIBRARY_LIBDIRS ${root}/lib ${root}/usr/lib)
set(VISTREL_C_LIBRARY_CRT ${root}/usr/lib)
set(VISTREL_C_LIBRARY_LOADER /lib/ld-uClibc.so.1)
set(VISTREL_C_LIBRARY_CXX_SHIM ${CMAKE_CURRENT_LIST_DIR}/uclibc-ng-libstdc++)
if(NOT VISTREL_WRAPPER_DIR)
  set(VISTREL_WRAPPER_DIR ${CMAKE_BINARY_DIR}/uclibc-ng-compilers)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/c-library-wrapper.cmake)
