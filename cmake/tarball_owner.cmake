# SPDX-License-Identifier: MIT
# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS,
# CMake 3.19 and later). Before CMake 4.3 (CPACK_ARCHIVE_UID and _GID), the
# tarball's entries carry the user and group of whoever ran cpack, so root
# unpacking it on a box would get files owned by that number, and two
# builders would get two tarballs. GNU tar packs cpack's staged tree again,
# every entry root's, in name order and dated by SOURCE_DATE_EPOCH, and
# gzip -9n compresses it without a name or a time.
if(NOT CMAKE_VERSION VERSION_LESS 4.3)
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  if(NOT CPACK_VISTREL_GNU_TAR OR NOT CPACK_VISTREL_GZIP)
    message(WARNING "No GNU tar or gzip at configure: ${package} keeps its builder's user "
      "and group")
    continue()
  endif()
  get_filename_component(top "${package}" NAME)
  string(REGEX REPLACE "\\.tar\\.gz$" "" top "${top}")
  if(NOT IS_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}/${top}")
    message(FATAL_ERROR "cpack's staged tree for ${package} is not in ${CPACK_TOPLEVEL_DIRECTORY}")
  endif()
  execute_process(
    COMMAND ${CPACK_VISTREL_GNU_TAR} --create --format=ustar --sort=name
      --owner=root:0 --group=root:0 --mtime=@$ENV{SOURCE_DATE_EPOCH}
      -C "${CPACK_TOPLEVEL_DIRECTORY}" "${top}"
    COMMAND ${CPACK_VISTREL_GZIP} -9n
    OUTPUT_FILE "${package}" RESULTS_VARIABLE packed)
  if(NOT packed STREQUAL "0;0")
    message(FATAL_ERROR "could not pack ${package} again (${packed})")
  endif()
endforeach()
