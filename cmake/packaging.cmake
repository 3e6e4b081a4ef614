# SPDX-License-Identifier: MIT
# Packages of what `cmake --install` puts down: the tool and its manual page. The Debian
# package, vistrel, adds its copyright file and changelog, and the dry-run
# kit has one of its own, vistrel-standin; the portable tarball (from a
# build against the oldest glibc we support) adds README and licence.
set(CPACK_PACKAGE_NAME vistrel)
# The build's version: the release's, or with its commit (cmake/build_version.cmake).
set(CPACK_PACKAGE_VERSION ${VISTREL_BUILD_VERSION})
set(CPACK_PACKAGE_VENDOR "The vistrel developers")
# Upstream has no address that receives mail; whoever builds packages to
# ship puts their own here (HACKING.md).
set(VISTREL_MAINTAINER "The vistrel developers <vistrel@users.noreply.c-seed-f4d0a0e4.example>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VISTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VISTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read or change the display's virtual-screen size")
# Debian wants the synopsis first, then the long description wrapped below 80
# columns; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vistrel reads and changes the virtual-screen size of display 1 on set-top
boxes built on a HiSilicon system-on-chip, through the vendor's display
library already loaded into the process, and reads the visible resolution
of /dev/fb0. Scripts act on its one line of output or its exit status.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The Debian architecture of the build's target, not of the machine CPack
# runs on, from the compiler as the build invokes it: with the arguments CC
# carried (CMAKE_C_COMPILER_ARG1, such as clang's --target), the target CMake
# passes clang, and the flags (gcc -m32). 32-bit ARM is armhf or armel by the
# compiler's calling convention, which is what sets the two apart: a vendor
# SDK's triplet (arm-sdk-linux) or OpenEmbedded's (arm-poky-linux-gnueabi,
# hard-float tunes too) says nothing of it; big-endian ARM has no Debian
# architecture. Other processors take what dpkg-architecture makes of the
# compiler's multiarch tuple, else of its GNU triplet, else (Yocto finds
# programs only in its own sysroots) the processor's name. Past those, only
# the tarball is made, and the packager may name the architecture.
set(VISTREL_DEB_ARCHITECTURE "" CACHE STRING "Debian architecture of the packages (found when empty)")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VISTREL_DEB_ARCHITECTURE})
separate_arguments(compiler_invocation UNIX_COMMAND "${CMAKE_C_COMPILER_ARG1} ${CMAKE_C_FLAGS}")
if(CMAKE_C_COMPILER_TARGET AND CMAKE_C_COMPILER_ID MATCHES "Clang")
  list(APPEND compiler_invocation --target=${CMAKE_C_COMPILER_TARGET})
endif()
execute_process(COMMAND ${CMAKE_C_COMPILER} ${compiler_invocation} -print-multiarch
  OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT triplet)
  execute_process(COMMAND ${CMAKE_C_COMPILER} ${compiler_invocation} -dumpmachine
    OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(no_debian_architecture OFF)
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  include(CheckCSourceCompiles)
  # __arm__ is 32-bit ARM alone (AArch64 defines __aarch64__); with
  # __ARM_PCS_VFP floating-point arguments travel in VFP registers, and
  # __ARMEB__ is big-endian (ACLE).
  check_c_source_compiles("#ifndef __arm__
#error not 32-bit ARM
#endif
int main(void) { return 0; }" VISTREL_ARM_32_BIT)
  if(VISTREL_ARM_32_BIT)
    check_c_source_compiles("#ifndef __ARMEB__
#error little-endian
#endif
int main(void) { return 0; }" VISTREL_ARM_BIG_ENDIAN)
    check_c_source_compiles("#ifndef __ARM_PCS_VFP
#error soft-float calling convention
#endif
int main(void) { return 0; }" VISTREL_ARM_HARD_FLOAT_ABI)
    if(VISTREL_ARM_BIG_ENDIAN)
      set(no_debian_architecture ON)
    elseif(VISTREL_ARM_HARD_FLOAT_ABI)
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    else()
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
    endif()
  endif()
endif()
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND NOT no_debian_architecture)
  find_program(VISTREL_DPKG_ARCHITECTURE dpkg-architecture)
  if(VISTREL_DPKG_ARCHITECTURE AND triplet)
    execute_process(COMMAND ${VISTREL_DPKG_ARCHITECTURE} -t ${triplet} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
endif()
# The processor: a cross build's toolchain names it; a native one names the
# machine's (uname), which a compiler told another target does not build for.
set(processor ${CMAKE_SYSTEM_PROCESSOR})
if(NOT CMAKE_CROSSCOMPILING AND triplet)
  string(REGEX REPLACE "-.*" "" processor "${triplet}")
endif()
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND NOT no_debian_architecture)
  if(processor MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(processor MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(processor MATCHES "^i[3-6]86$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
endif()
# The tarball's label: the Debian architecture where there is one.
set(VISTREL_TARBALL_ARCHITECTURE ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
if(no_debian_architecture)
  message(WARNING "No Debian package: Debian has no architecture for big-endian ARM; "
    "set -DVISTREL_DEB_ARCHITECTURE=<name> for one. The tarball is still made.")
elseif(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(WARNING "No Debian package: cannot tell the Debian architecture of processor "
    "'${processor}' without dpkg-architecture; "
    "set -DVISTREL_DEB_ARCHITECTURE=<name> for one. The tarball is still made.")
endif()
if(NOT VISTREL_TARBALL_ARCHITECTURE)
  # The tarball is named for the processor, else for the triplet's first part
  # (uname, which tells CMake the processor, may be out of reach too).
  set(VISTREL_TARBALL_ARCHITECTURE ${processor})
  if(NOT VISTREL_TARBALL_ARCHITECTURE)
    string(REGEX REPLACE "-.*" "" VISTREL_TARBALL_ARCHITECTURE "${triplet}")
  endif()
endif()

# What the Debian packages carry beyond a plain install: the manual pages
# and changelog compressed, as Debian keeps them, at build time (-n leaves
# the name and time out of the gzip header, so the bytes follow the content
# alone), and the copyright file. The tarball and a plain install keep the
# pages as they are. gzip runs on the build machine, so it is not looked
# for in the target's root.
find_program(VISTREL_GZIP gzip NO_CMAKE_FIND_ROOT_PATH)

# A Debian package is for glibc and a known architecture; other builds give
# the tarball alone, and so does a build machine without gzip.
set(CPACK_GENERATOR DEB TGZ)
if(NOT VISTREL_C_LIBRARY STREQUAL "glibc" OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE
   OR NOT VISTREL_GZIP)
  set(CPACK_GENERATOR TGZ)
endif()
if(NOT VISTREL_GZIP)
  message(STATUS "No Debian package: this machine has no gzip; the tarball is still made")
endif()
if("DEB" IN_LIST CPACK_GENERATOR)
  set(debian_files)
  # vistrel_debian_gzipped(SOURCE DESTINATION COMPONENT)
  function(vistrel_debian_gzipped source destination component)
    get_filename_component(name ${source} NAME)
    set(gzipped ${CMAKE_BINARY_DIR}/gzipped/${component}/${name}.gz)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/gzipped/${component})
    add_custom_command(OUTPUT ${gzipped}
      COMMAND ${VISTREL_GZIP} -9n -c ${source} > ${gzipped}
      DEPENDS ${source} VERBATIM)
    install(FILES ${gzipped} DESTINATION ${destination} COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(debian_files ${debian_files} ${gzipped} PARENT_SCOPE)
  endfunction()
  vistrel_debian_gzipped(${PROJECT_BINARY_DIR}/man/vistrel.1 ${CMAKE_INSTALL_MANDIR}/man1 debian)
  vistrel_debian_gzipped(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${CMAKE_INSTALL_DOCDIR}
    debian)
  install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  # The dry-run kit's package, vistrel-standin: the library and its wrapper
  # (display_standin/), its pages, and the same licence and changelog under
  # its own name.
  if(TARGET display_standin)
    set(standin_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vistrel-standin)
    vistrel_debian_gzipped(${PROJECT_BINARY_DIR}/man/vistrel-dryrun.1 ${CMAKE_INSTALL_MANDIR}/man1
      standin-debian)
    vistrel_debian_gzipped(${PROJECT_BINARY_DIR}/man/vistrel-standin.7 ${CMAKE_INSTALL_MANDIR}/man7
      standin-debian)
    vistrel_debian_gzipped(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${standin_docdir}
      standin-debian)
    install(FILES packaging/debian/copyright DESTINATION ${standin_docdir}
            COMPONENT standin-debian EXCLUDE_FROM_ALL)
    set(CPACK_VISTREL_STANDIN_LIBRARY ${CMAKE_BINARY_DIR}/display_standin/libdisplay-standin.so)
  endif()
  add_custom_target(debian_files ALL DEPENDS ${debian_files})
endif()

# The dependency follows the binary: cpack builds it and reads the highest
# GLIBC_ version it asks for (cpack_per_generator.cmake).
set(CPACK_VISTREL_READELF ${CMAKE_READELF})
set(CPACK_VISTREL_CMAKE ${CMAKE_COMMAND})
set(CPACK_VISTREL_GZIP ${VISTREL_GZIP})

# One version gives the same packages whichever commit of it is built: every
# file in them is dated by SOURCE_DATE_EPOCH, from the environment when the
# packager sets it (Debian, Buildroot, Yocto), else from the date of the
# changelog's newest entry as dpkg-parsechangelog reads it, as Debian's own
# builds date a package: the release's date, never the commit's or the
# checkout's. dpkg-parsechangelog runs on the build machine, so it is not
# looked for in the target's root.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VISTREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  find_program(VISTREL_DPKG_PARSECHANGELOG dpkg-parsechangelog NO_CMAKE_FIND_ROOT_PATH)
  set(VISTREL_SOURCE_DATE_EPOCH)
  if(VISTREL_DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${VISTREL_DPKG_PARSECHANGELOG} -l ${changelog} -STimestamp
      RESULT_VARIABLE dated OUTPUT_VARIABLE VISTREL_SOURCE_DATE_EPOCH ERROR_VARIABLE why
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT dated EQUAL 0 OR NOT VISTREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      if(why)
        set(dated "${dated}: ${why}")
      endif()
      set(why "dpkg-parsechangelog cannot read the changelog's date (${dated})")
      set(VISTREL_SOURCE_DATE_EPOCH)
    endif()
  else()
    set(why "dpkg-parsechangelog (dpkg-dev) is not installed")
  endif()
  if(NOT VISTREL_SOURCE_DATE_EPOCH)
    file(TIMESTAMP ${changelog} VISTREL_SOURCE_DATE_EPOCH "%s" UTC)
    # A host without dpkg builds no Debian package, and its integrator's
    # build (Buildroot, Yocto) installs rather than packs: no warning there.
    set(level WARNING)
    if(NOT VISTREL_DPKG_PARSECHANGELOG)
      set(level STATUS)
    endif()
    message(${level} "${why}: the packages are dated by the changelog file's time; "
      "SOURCE_DATE_EPOCH dates them otherwise")
  endif()
endif()
# Each package's last install step (cpack_per_generator.cmake).
foreach(package IN ITEMS vistrel standin tarball)
  install(SCRIPT cmake/finish_staging.cmake COMPONENT finish-${package} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_VISTREL_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_VISTREL_SOURCE_DATE_EPOCH ${VISTREL_SOURCE_DATE_EPOCH})
set(CPACK_VISTREL_TARBALL_NAME
    ${CPACK_PACKAGE_NAME}-${VISTREL_BUILD_VERSION}-linux-${VISTREL_TARBALL_ARCHITECTURE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
# The tarball's entries owned by root whoever builds it: CMake 4.3 and later
# do it themselves; from 3.19, GNU tar packs cpack's staged tree again after
# cpack, and 3.18, which runs no script after cpack, leaves the builder's.
# The .deb's own members dated and moded alike whatever the builder's umask
# (CMake 3.19 and later).
set(CPACK_ARCHIVE_UID 0)
set(CPACK_ARCHIVE_GID 0)
find_program(VISTREL_TAR tar NO_CMAKE_FIND_ROOT_PATH)
set(CPACK_VISTREL_GNU_TAR)
if(VISTREL_TAR)
  execute_process(COMMAND ${VISTREL_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(CPACK_VISTREL_GNU_TAR ${VISTREL_TAR})
  endif()
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.cmake
    ${CMAKE_CURRENT_LIST_DIR}/tarball_owner.cmake)

include(CPack)
