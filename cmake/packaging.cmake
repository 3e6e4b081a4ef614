# SPDX-License-Identifier: MIT
# Packages of what `cmake --install` puts down: the tool and its manual page.
# The display stand-in has no install rule and so never gets in. The Debian
# package adds its copyright file and changelog; the portable tarball (from
# a build against the oldest glibc we support) adds README and licence.
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR "The vistrel developers")
set(CPACK_PACKAGE_CONTACT "The vistrel developers <vistrel@users.noreply.c-seed-f4d0a0e4.example>")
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

# dpkg names the machine CPack runs on, not the one the build is for.
set(VISTREL_DEB_ARCHITECTURES "arm=armhf;aarch64=arm64;x86_64=amd64;i686=i386")
foreach(pair IN LISTS VISTREL_DEB_ARCHITECTURES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 processor)
  list(GET pair 1 architecture)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
  endif()
endforeach()

# dlsym moved into libc proper in glibc 2.34; nothing newer is used, which
# the package test checks against the binary's symbol versions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")

install(FILES packaging/debian/copyright packaging/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# Two builds of one commit give the same packages: every file in them is
# dated by SOURCE_DATE_EPOCH, from the environment when the packager sets it
# (Debian, Buildroot), else from the last commit. A tree from `git archive`
# has no .git, but every file in it carries the commit's time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VISTREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE VISTREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE from_git)
  if(NOT from_git EQUAL 0 OR VISTREL_SOURCE_DATE_EPOCH STREQUAL "")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt VISTREL_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
set(CPACK_VISTREL_SOURCE_DATE_EPOCH ${VISTREL_SOURCE_DATE_EPOCH})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_VISTREL_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_VISTREL_TARBALL_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_finish_staging.cmake)

include(CPack)
