# SPDX-License-Identifier: MIT
# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS,
# CMake 3.19 and later). cpack writes a .deb's members (debian-binary,
# control.tar.*, data.tar.*) to files first and copies each file's mode
# into the ar header, so the builder's umask would reach the package's
# bytes; each header gets 0644, as dpkg-deb writes it. An ar header is 60
# bytes after the 8-byte "!<arch>\n": name 16, date 12, owner 6, group 6,
# mode 8, size 10 (decimal), "`\n"; a member's data is padded to an even
# length. Written here rather than left to GNU ar's deterministic mode,
# which would set the modes but also end each member's name with "/" and
# date it 0, neither of which dpkg-deb writes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" length)
  set(mode_file "${package}.mode")
  file(WRITE "${mode_file}" "100644  ")
  set(offset 8)
  while(offset LESS length)
    math(EXPR size_at "${offset} + 48")
    file(READ "${package}" size_hex OFFSET ${size_at} LIMIT 10 HEX)
    # The size's digits are ASCII, padded with blanks: without the blanks,
    # every second hexadecimal digit is one.
    string(REGEX REPLACE "(20)+$" "" size_hex "${size_hex}")
    string(REGEX REPLACE "3([0-9])" "\\1" size "${size_hex}")
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
      INPUT_FILE "${mode_file}" RESULT_VARIABLE written)
    if(NOT written EQUAL 0)
      message(FATAL_ERROR "could not set the member modes of ${package}")
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + (${size} % 2)")
  endwhile()
  file(REMOVE "${mode_file}")
endforeach()
