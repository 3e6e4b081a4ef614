# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree, before it is archived.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# Debian keeps manual pages and changelogs compressed; -n leaves the name
# and time out of the gzip header, so the bytes depend on the content alone.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE compress ${stage}/*)
  list(FILTER compress INCLUDE REGEX "/man/man[17]/[^/]+\\.[17]$|/doc/vistrel[^/]*/changelog$")
  foreach(file IN LISTS compress)
    execute_process(COMMAND gzip -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()

set(epoch ${CPACK_VISTREL_SOURCE_DATE_EPOCH})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${stage}/*)
execute_process(COMMAND touch -h -d @${epoch} ${stage} ${staged} COMMAND_ERROR_IS_FATAL ANY)
# cpack dates the archives' own headers (ar, gzip, control.tar) from this.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
