# SPDX-License-Identifier: MIT
# Each package's last install step (the finish-vistrel, finish-standin and
# finish-tarball components), run by cpack on the tree it has staged,
# before it archives it: an install step, since CPACK_PRE_BUILD_SCRIPTS
# needs CMake 3.19. The one thing CPack cannot do: the install's mkdir
# makes directories with the builder's umask (CMake's
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS is subject to it too, and
# cpack makes its staging directories the same way), so every directory of
# the package gets 0755, open to every user whatever the umask and the same
# bytes from any builder. Files already get their modes from install().
#
# cpack stages the Debian packages in DESTDIR and the tarball in the prefix,
# each under the build's _CPack_Packages directory. Anywhere else, such as
# a DESTDIR that holds other packages, the step leaves everything alone.
set(stage "$ENV{DESTDIR}")
if(NOT stage)
  set(stage "${CMAKE_INSTALL_PREFIX}")
endif()
if(NOT stage MATCHES "/_CPack_Packages/")
  message(STATUS "Not a cpack staging directory, left as it is: ${stage}")
  return()
endif()
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${stage}/*")
set(opened "${stage}")
foreach(path IN LISTS directories)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND opened "${path}")
  endif()
endforeach()
execute_process(COMMAND chmod 0755 ${opened} RESULT_VARIABLE changed)
if(NOT changed EQUAL 0)
  message(FATAL_ERROR "could not set the directory modes under ${stage}")
endif()
