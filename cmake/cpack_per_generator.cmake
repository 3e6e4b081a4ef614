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
endif()
