# SPDX-License-Identifier: MIT
# Read by cpack once per generator: each package takes its own components.
# The portable tarball unpacks anywhere; the Debian packages live under /usr.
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
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_VISTREL_GZIP)
  message(FATAL_ERROR "No Debian package: configure found no gzip, which compresses its "
    "manual pages and changelog; cpack -G TGZ makes the tarball.")
endif()
if(CPACK_GENERATOR STREQUAL "TGZ")
  # One archive under one top directory: CPack's component mode would stage
  # each component apart and list their common directories once each.
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_VISTREL_TARBALL_NAME})
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${build} vistrel program / ${build} vistrel manual / ${build} vistrel release /
    ${build} vistrel finish-tarball /)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # A package per component group, each finished last: vistrel, and the
  # dry-run kit, vistrel-standin, where the build has the stand-in.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program debian finish-vistrel)
  set(CPACK_COMPONENT_PROGRAM_GROUP vistrel)
  set(CPACK_COMPONENT_DEBIAN_GROUP vistrel)
  set(CPACK_COMPONENT_FINISH-VISTREL_GROUP vistrel)
  # CPackDeb would put the one summary above every package's description;
  # each description starts with its own.
  set(CPACK_DEBIAN_VISTREL_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_VISTREL_PACKAGE_NAME vistrel)
  set(packaged_binaries VISTREL ${build}/src/vistrel)
  if(CPACK_VISTREL_STANDIN_LIBRARY)
    list(APPEND CPACK_COMPONENTS_ALL standin-debian finish-standin)
    set(CPACK_COMPONENT_STANDIN-DEBIAN_GROUP standin)
    set(CPACK_COMPONENT_FINISH-STANDIN_GROUP standin)
    set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME vistrel-standin)
    set(CPACK_DEBIAN_STANDIN_DESCRIPTION "stand-in display library for trying vistrel off the box
libdisplay-standin.so exports the four HiSilicon display functions that
vistrel calls, keeps the virtual-screen size in a state file, injects
failures and logs every call, so that boot scripts calling vistrel can be
tried on a development host or in continuous integration. vistrel-dryrun
runs a script with it preloaded and a private state, or, with --library,
loaded where the script loads the box's library.")
    set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION devel)
    # Its whole purpose is running vistrel; installed alone, the manual page's
    # first example would end in "vistrel: not found".
    set(CPACK_DEBIAN_STANDIN_PACKAGE_RECOMMENDS vistrel)
    list(APPEND packaged_binaries STANDIN ${CPACK_VISTREL_STANDIN_LIBRARY})
  endif()
endif()

# cpack reads this file before its own build (Makefiles' preinstall; Ninja
# builds nothing), so the packaged targets are brought up to date here
# first: the dependency below is read from the very binary that ships.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(targets vistrel debian_files)
  if(CPACK_VISTREL_STANDIN_LIBRARY)
    list(APPEND targets display_standin)
  endif()
  set(config_option)
  if(CPACK_BUILD_CONFIG)
    set(config_option --config ${CPACK_BUILD_CONFIG})
  endif()
  execute_process(COMMAND ${CPACK_VISTREL_CMAKE} --build ${build} --target ${targets}
    ${config_option} RESULT_VARIABLE built OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "cpack could not bring ${targets} up to date in ${build}:\n${said}")
  endif()
endif()

# libc6 from the highest glibc symbol version each packaged binary asks
# for: built against glibc 2.38 or later, strtol alone needs GLIBC_2.38.
# Not CPackDeb's dpkg-shlibdeps: in a cross build it looks for the target's
# libc.so.6 among the machine's own libraries and stops ("cannot find
# library libc.so.6"), and an SDK's sysroot is no installed package at all.
while(packaged_binaries)
  list(POP_FRONT packaged_binaries group binary)
  execute_process(COMMAND ${CPACK_VISTREL_READELF} --dyn-syms -W ${binary}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE read)
  if(NOT read EQUAL 0)
    message(FATAL_ERROR "could not read the symbols of ${binary}")
  endif()
  string(REGEX MATCHALL "@GLIBC_[0-9.]+" versions "${symbols}")
  list(TRANSFORM versions REPLACE "@GLIBC_" "")
  list(REMOVE_DUPLICATES versions)
  if(NOT versions)
    message(FATAL_ERROR "${binary} asks for no glibc version; is it built against glibc?")
  endif()
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  list(GET versions 0 highest)
  set(CPACK_DEBIAN_${group}_PACKAGE_DEPENDS "libc6 (>= ${highest})")
endwhile()
