# Debian package of what `cmake --install` puts down: the tool and its manual
# page. The display stand-in has no install rule and so never gets in.
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR "vistrel developers")
set(CPACK_PACKAGE_CONTACT "vistrel developers <maintainers@users.noreply.c-seed-f4d0a0e4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read or change the display's virtual-screen size")
set(CPACK_PACKAGE_DESCRIPTION
    "vistrel reads and changes the virtual-screen size of display 1 through the HiSilicon display library already loaded into the process, and reads the visible resolution of /dev/fb0.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)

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

# The portable tarball, from a build against the oldest glibc we support.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_VISTREL_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_VISTREL_TARBALL_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)

include(CPack)
