# SPDX-License-Identifier: MIT
# Read by cpack once per generator: each package takes its own components.
# The portable tarball unpacks anywhere; the Debian package lives under /usr.
set(build ${CPACK_VISTREL_BUILD_DIR})
# cpack dates every entry of the archives, their headers and the .deb's own
# members from SOURCE_DATE_EPOCH in its environment (CMake 3.18 as well):
# the packager's, else the project's last commit, found at configure.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VISTREL_SOURCE_DATE_EPOCH})
endif()
# Left without an architecture, CPack would label the package with the
# machine's own: a package for another processor must not pass for this one.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "No Debian package: the Debian architecture of this build's target "
    "is unknown. Configure with -DVISTREL_DEB_ARCHITECTURE=<name> to name it; "
    "cpack -G TGZ makes the tarball.")
endif()
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_VISTREL_TARBALL_NAME})
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel program / ${build} vistrel manual / ${build} vistrel release /
    ${build} vistrel finish-tarball /)
elseif(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_VISTREL_PACKAGE STREQUAL "standin")
  # The dry-run kit: cpack -G DEB -D CPACK_VISTREL_PACKAGE=standin.
  set(CPACK_PACKAGE_NAME vistrel-standin)
  set(CPACK_DEBIAN_PACKAGE_NAME vistrel-standin)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stand-in display library for trying vistrel off the box")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "libdisplay-standin.so exports the four HiSilicon display functions that
vistrel calls, keeps the virtual-screen size in a state file, injects
failures and logs every call, so that boot scripts calling vistrel can be
tried on a development host or in continuous integration. vistrel-dryrun
runs a script with it preloaded and a private state.")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # Its whole purpose is running vistrel; installed alone, the manual page's
  # first example would end in "vistrel: not found".
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS vistrel)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel standin / ${build} vistrel standin-debian /
    ${build} vistrel finish-debian /)
  set(vistrel_packaged_binary ${CPACK_VISTREL_STANDIN_LIBRARY})
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel program / ${build} vistrel manual / ${build} vistrel debian /
    ${build} vistrel finish-debian /)
  set(vistrel_packaged_binary ${build}/src/vistrel)
endif()

# libc6 from the highest glibc symbol version the packaged binary asks for:
# built against glibc 2.38 or later, strtoul alone needs GLIBC_2.38.
if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND ${CPACK_VISTREL_READELF} --dyn-syms -W ${vistrel_packaged_binary}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE read)
  if(NOT read EQUAL 0)
    message(FATAL_ERROR "could not read the symbols of ${vistrel_packaged_binary}")
  endif()
  string(REGEX MATCHALL "@GLIBC_[0-9.]+" versions "${symbols}")
  list(TRANSFORM versions REPLACE "@GLIBC_" "")
  list(REMOVE_DUPLICATES versions)
  if(NOT versions)
    message(FATAL_ERROR "${vistrel_packaged_binary} asks for no glibc version; is it built against glibc?")
  endif()
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  list(GET versions 0 highest)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
endif()
