# SPDX-License-Identifier: MIT
# Run as the last install step of a package (the finish-debian and
# finish-tarball components), on the tree cpack has staged, before it is
# archived: an install step, since CPACK_PRE_BUILD_SCRIPTS needs CMake 3.19.
# It does what the install rules and CPack do not: the Debian package's
# compressed manual pages and changelog, from the same install rules that
# give the tarball and a plain install uncompressed ones, and directory
# modes that do not follow the builder's umask. CPack itself dates every
# entry from SOURCE_DATE_EPOCH (cpack_per_generator.cmake sets it).
# The caller sets VISTREL_COMPRESS (Debian's gzip wanted) and
# VISTREL_BUILD_DIR.
#
# It touches only what this project installed there: the files the install
# manifests of the build tree name (each component's install writes one,
# and cpack installs the package's components just before this one), and
# the directories that lead to them. Run by hand into a DESTDIR that holds
# other packages' files too, it leaves those as they are.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# cpack stages the Debian package's /usr, and the tarball's root, under a
# directory of its own; the archives carry that directory's entry too.
get_filename_component(stage "${prefix}" DIRECTORY)
# A plain prefix test: a path may hold characters a regular expression reads.
function(vistrel_under_stage path result)
  string(FIND "${path}" "${stage}/" at)
  if(at EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Manifests name files without DESTDIR. One left from another package, or
# another prefix, names files that are not here.
file(GLOB manifests "${VISTREL_BUILD_DIR}/install_manifest*.txt")
set(installed)
foreach(manifest IN LISTS manifests)
  file(STRINGS "${manifest}" entries)
  foreach(entry IN LISTS entries)
    set(file "$ENV{DESTDIR}${entry}")
    vistrel_under_stage("${file}" here)
    if(here AND (EXISTS "${file}" OR IS_SYMLINK "${file}"))
      list(APPEND installed "${file}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES installed)

# Debian keeps manual pages and changelogs compressed; -n leaves the name
# and time out of the gzip header, so the bytes depend on the content alone.
set(directories "${stage}")
foreach(file IN LISTS installed)
  if(VISTREL_COMPRESS AND file MATCHES "/man/man[17]/[^/]+\\.[17]$|/doc/vistrel[^/]*/changelog$")
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE compressed)
    if(NOT compressed EQUAL 0)
      message(FATAL_ERROR "could not compress ${file}")
    endif()
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  vistrel_under_stage("${directory}" here)
  while(here)
    list(APPEND directories "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
    vistrel_under_stage("${directory}" here)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES directories)

# The directories mkdir made with the builder's umask (CMake's
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS is subject to it too, and
# cpack makes its staging directories the same way): 0755, so that an
# unpacked package is open to every user and the bytes do not depend on
# the umask. Files already get their modes from install().
execute_process(COMMAND chmod 0755 ${directories} RESULT_VARIABLE opened)
if(NOT opened EQUAL 0)
  message(FATAL_ERROR "could not set the staged directories' modes under ${stage}")
endif()
