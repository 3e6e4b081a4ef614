# SPDX-License-Identifier: MIT
# Run as the last install step of a package (the finish-debian and
# finish-tarball components), on the tree cpack has staged, before it is
# archived: an install step, since CPACK_PRE_BUILD_SCRIPTS needs CMake 3.19.
# The caller sets VISTREL_COMPRESS (Debian's gzip wanted) and VISTREL_EPOCH.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# cpack stages the Debian package's /usr, and the tarball's root, under a
# directory of its own; the archives carry that directory's entry too.
get_filename_component(stage "${prefix}" DIRECTORY)

# Debian keeps manual pages and changelogs compressed; -n leaves the name
# and time out of the gzip header, so the bytes depend on the content alone.
if(VISTREL_COMPRESS)
  file(GLOB_RECURSE compress "${stage}/*")
  list(FILTER compress INCLUDE REGEX "/man/man[17]/[^/]+\\.[17]$|/doc/vistrel[^/]*/changelog$")
  foreach(file IN LISTS compress)
    execute_process(COMMAND gzip -9n "${file}" RESULT_VARIABLE compressed)
    if(NOT compressed EQUAL 0)
      message(FATAL_ERROR "could not compress ${file}")
    endif()
  endforeach()
endif()

set(epoch ${VISTREL_EPOCH})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}/*")
execute_process(COMMAND touch -h -d @${epoch} "${stage}" ${staged} RESULT_VARIABLE dated)
if(NOT dated EQUAL 0)
  message(FATAL_ERROR "could not date the staged files under ${stage}")
endif()
# cpack dates the archives' own headers (ar, gzip, control.tar) from this.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
