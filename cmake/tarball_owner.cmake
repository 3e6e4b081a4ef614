# SPDX-License-Identifier: MIT
# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS,
# CMake 3.19 and later). Before CMake 4.3 (CPACK_ARCHIVE_UID and _GID), the
# tarball's entries carry the user and group of whoever ran cpack, so root
# unpacking it on a box would get files owned by that number, and two
# builders would get two tarballs. Every entry is given to root here: the
# tarball is unpacked with gzip, each ustar header gets uid and gid 0 and the
# names "root", and its checksum again, and it is packed again with gzip -9n
# (no name, no time), whoever built it and whichever CMake.
#
# A ustar header is 512 bytes: uid at 108 and gid at 116 (6 octal digits, a
# blank, a NUL), size at 124 (12 bytes, octal), checksum at 148 (6 octal
# digits, a NUL, a blank; the byte sum of the header with these 8 bytes read
# as blanks), uname at 265 and gname at 297 (32 bytes, NUL-padded); the data
# follows, padded to 512 bytes; two zero blocks end the archive.
function(vistrel_put file offset text)
  file(WRITE "${file}.field" "${text}")
  execute_process(COMMAND dd "of=${file}" bs=1 seek=${offset} conv=notrunc status=none
    INPUT_FILE "${file}.field" RESULT_VARIABLE written)
  file(REMOVE "${file}.field")
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "could not rewrite the owners in ${file}")
  endif()
endfunction()

function(vistrel_zero file offset count)
  execute_process(COMMAND dd if=/dev/zero "of=${file}" bs=1 seek=${offset} count=${count}
    conv=notrunc status=none RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "could not rewrite the owners in ${file}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  if(NOT CPACK_VISTREL_GZIP)
    message(WARNING "No gzip at configure: ${package} keeps its builder's user and group")
    continue()
  endif()
  set(tar "${package}.tar")
  execute_process(COMMAND ${CPACK_VISTREL_GZIP} -dc "${package}" OUTPUT_FILE "${tar}"
    RESULT_VARIABLE unpacked)
  if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "could not unpack ${package}")
  endif()
  file(SIZE "${tar}" length)
  set(offset 0)
  while(offset LESS length)
    file(READ "${tar}" header OFFSET ${offset} LIMIT 512 HEX)
    if(header MATCHES "^(00)+$")
      break()
    endif()
    foreach(field 108 116)
      math(EXPR at "${offset} + ${field}")
      vistrel_put("${tar}" ${at} "000000 ")
    endforeach()
    foreach(field 265 297)
      math(EXPR at "${offset} + ${field}")
      vistrel_zero("${tar}" ${at} 32)
      vistrel_put("${tar}" ${at} "root")
    endforeach()
    file(READ "${tar}" header OFFSET ${offset} LIMIT 512 HEX)
    string(SUBSTRING "${header}" 0 296 before)
    string(SUBSTRING "${header}" 312 -1 after)
    string(REGEX MATCHALL ".." bytes "${before}2020202020202020${after}")
    set(sum 0)
    foreach(byte IN LISTS bytes)
      math(EXPR sum "${sum} + 0x${byte}")
    endforeach()
    set(checksum ${sum})
    # Six octal digits, by hand: math() writes decimal and hexadecimal only.
    set(octal "")
    foreach(place RANGE 5)
      math(EXPR digit "${checksum} % 8")
      math(EXPR checksum "${checksum} / 8")
      set(octal "${digit}${octal}")
    endforeach()
    math(EXPR at "${offset} + 148")
    vistrel_put("${tar}" ${at} "${octal}")
    # The size, octal ASCII digits padded with blanks or NULs.
    string(SUBSTRING "${header}" 248 24 size_hex)
    string(REGEX REPLACE "(00|20)+$" "" size_hex "${size_hex}")
    string(REGEX REPLACE "3([0-7])" "\\1" size_octal "${size_hex}")
    set(size 0)
    string(LENGTH "${size_octal}" digits)
    if(digits GREATER 0)
      math(EXPR last "${digits} - 1")
      foreach(index RANGE ${last})
        string(SUBSTRING "${size_octal}" ${index} 1 digit)
        math(EXPR size "${size} * 8 + ${digit}")
      endforeach()
    endif()
    math(EXPR offset "${offset} + 512 + (${size} + 511) / 512 * 512")
  endwhile()
  execute_process(COMMAND ${CPACK_VISTREL_GZIP} -9n -c "${tar}" OUTPUT_FILE "${package}"
    RESULT_VARIABLE packed)
  file(REMOVE "${tar}")
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR "could not pack ${package} again")
  endif()
endforeach()
