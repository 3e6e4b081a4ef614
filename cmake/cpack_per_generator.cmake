# SPDX-License-Identifier: MIT
# Read by cpack once per generator: each package takes its own components.
# The portable tarball unpacks anywhere; the Debian package lives under /usr.
set(build ${CPACK_VISTREL_BUILD_DIR})
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_VISTREL_TARBALL_NAME})
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel program / ${build} vistrel manual / ${build} vistrel release /)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel program / ${build} vistrel manual / ${build} vistrel debian /)
  # libc6 from the highest glibc symbol version the built binary asks for:
  # built against glibc 2.38 or later, strtoul alone needs GLIBC_2.38.
  execute_process(COMMAND ${CPACK_VISTREL_READELF} --dyn-syms -W ${build}/src/vistrel
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "@GLIBC_[0-9.]+" versions "${symbols}")
  list(TRANSFORM versions REPLACE "@GLIBC_" "")
  list(REMOVE_DUPLICATES versions)
  if(NOT versions)
    message(FATAL_ERROR "${build}/src/vistrel asks for no glibc version; is it built against glibc?")
  endif()
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  list(GET versions 0 highest)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
endif()
