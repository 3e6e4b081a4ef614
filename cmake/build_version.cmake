# SPDX-License-Identifier: MIT
# The version a build of this tree states: in its binary, its packages' names
# and versions and its manual pages. A release's sources, those the release
# command wrote packaging/release-sources for, state project()'s version
# exactly; any other tree states it with the commit it was made from
# appended, "+g" and its abbreviated name (git, or the export-subst line of
# packaging/source-commit in a git archive), "+dev" where neither tells, so
# that it never passes for the release and still sorts above it in dpkg.
#
# A release is known by the digest of its versioned sources (HACKING.md,
# "Releases"): each file's path and SHA-256, in order, digested again. That
# needs no history, so a tarball, a shallow clone and a checkout agree.
#
#   include(cmake/build_version.cmake)   after project(): VISTREL_BUILD_VERSION,
#                                        VISTREL_RELEASE_DATE (YYYY-MM-DD)
#   cmake [-DSOURCE=DIR] [-DPRINT=digest] -P cmake/build_version.cmake
#                                        prints the build version (or the digest)

# What the packages are built from. tests/lint/check_version.py reads this
# list, and lint.check_hacking holds HACKING.md's to it.
set(VISTREL_VERSIONED
    src man display_standin CMakeLists.txt CMakePresets.json LICENSE README.md packaging/debian
    cmake/build_version.cmake cmake/cpack_per_generator.cmake cmake/deb_member_modes.cmake
    cmake/finish_staging.cmake cmake/packaging.cmake cmake/release-branch-protection.cmake
    cmake/tarball_owner.cmake cmake/toolchains/armhf-glibc2.31.cmake
    cmake/toolchains/debian-target-root.cmake)

# vistrel_source_digest(SOURCE DIGEST FILES): the digest, and the files read.
function(vistrel_source_digest source digest_variable files_variable)
  set(files)
  foreach(entry IN LISTS VISTREL_VERSIONED)
    if(IS_DIRECTORY ${source}/${entry})
      file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${source} ${source}/${entry}/*)
      list(APPEND files ${found})
    elseif(EXISTS ${source}/${entry})
      list(APPEND files ${entry})
    endif()
  endforeach()
  list(SORT files)
  set(lines "")
  foreach(file IN LISTS files)
    file(SHA256 ${source}/${file} sum)
    string(APPEND lines "${file} ${sum}\n")
  endforeach()
  string(SHA256 digest "${lines}")
  list(TRANSFORM files PREPEND ${source}/)
  set(${digest_variable} ${digest} PARENT_SCOPE)
  set(${files_variable} ${files} PARENT_SCOPE)
endfunction()

# vistrel_build_version(SOURCE VERSION RESULT DEPENDS)
function(vistrel_build_version source version result_variable depends_variable)
  vistrel_source_digest(${source} digest files)
  set(marker "")
  if(EXISTS ${source}/packaging/release-sources)
    file(STRINGS ${source}/packaging/release-sources marker REGEX "^[^#]" LIMIT_COUNT 1)
  endif()
  list(APPEND files ${source}/packaging/release-sources)
  if(marker STREQUAL "${version} ${digest}")
    set(${result_variable} ${version} PARENT_SCOPE)
    set(${depends_variable} ${files} PARENT_SCOPE)
    return()
  endif()
  set(commit "")
  find_program(VISTREL_GIT git NO_CMAKE_FIND_ROOT_PATH)
  if(VISTREL_GIT)
    execute_process(COMMAND ${VISTREL_GIT} -C ${source} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    # A tree inside another repository (a tarball unpacked in a packaging
    # repository) is not named by that repository's commit.
    if(NOT failed AND top)
      get_filename_component(top ${top} REALPATH)
      get_filename_component(here ${source} REALPATH)
    endif()
    if(NOT failed AND top STREQUAL here)
      execute_process(COMMAND ${VISTREL_GIT} -C ${source} rev-parse --short=12 HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(path HEAD logs/HEAD packed-refs)
        execute_process(COMMAND ${VISTREL_GIT} -C ${source} rev-parse --git-path ${path}
          OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(found AND NOT IS_ABSOLUTE ${found})
          set(found ${source}/${found})
        endif()
        if(found AND EXISTS ${found})
          list(APPEND files ${found})
        endif()
      endforeach()
    endif()
  endif()
  if(NOT commit AND EXISTS ${source}/packaging/source-commit)
    file(STRINGS ${source}/packaging/source-commit archived REGEX "^[0-9a-f]+$" LIMIT_COUNT 1)
    if(archived)
      set(commit ${archived})
    endif()
  endif()
  if(commit)
    set(${result_variable} ${version}+g${commit} PARENT_SCOPE)
  else()
    set(${result_variable} ${version}+dev PARENT_SCOPE)
  endif()
  set(${depends_variable} ${files} PARENT_SCOPE)
endfunction()

# The date of the changelog's newest entry, which is the release's.
function(vistrel_release_date source result_variable)
  file(STRINGS ${source}/packaging/debian/changelog trailers REGEX "^ -- .*>  ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    if(month LESS 10)
      set(month 0${month})
    endif()
    if(day LESS 10 AND NOT day MATCHES "^0")
      set(day 0${day})
    endif()
    set(${result_variable} ${year}-${month}-${day} PARENT_SCOPE)
  else()
    set(${result_variable} "" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE)
    get_filename_component(SOURCE ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  endif()
  if(PRINT STREQUAL "digest")
    vistrel_source_digest(${SOURCE} digest files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${digest})
    return()
  endif()
  file(STRINGS ${SOURCE}/CMakeLists.txt stated REGEX "^project\\(vistrel VERSION ")
  string(REGEX REPLACE "^project\\(vistrel VERSION ([^ )]+).*" "\\1" version "${stated}")
  vistrel_build_version(${SOURCE} ${version} built depends)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${built})
else()
  vistrel_build_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} VISTREL_BUILD_VERSION depends)
  vistrel_release_date(${PROJECT_SOURCE_DIR} VISTREL_RELEASE_DATE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
  if(NOT VISTREL_BUILD_VERSION STREQUAL PROJECT_VERSION)
    message(STATUS "Not the sources of release ${PROJECT_VERSION}: this build is "
      "${VISTREL_BUILD_VERSION}")
  endif()
endif()
