# SPDX-License-Identifier: MIT
# Shared by the toolchain files for C libraries other than glibc: SDKs that
# ship musl or uClibc-ng. This machine's arm-linux-gnueabihf compilers are
# wrapped (c-library-wrapper.in) to take that library's headers, start files
# and libc in place of glibc's. The caller sets:
#   VISTREL_C_LIBRARY          musl or uclibc-ng, for the tests
#   VISTREL_TARGET_ROOT        the library's root, where target programs run
#   VISTREL_C_LIBRARY_INCLUDE  its header directories, kernel headers last
#   VISTREL_C_LIBRARY_LIBDIRS  its library directories, the shared libc's first
#   VISTREL_C_LIBRARY_CRT      the directory of crt1.o, crti.o and crtn.o
#   VISTREL_C_LIBRARY_LOADER   its dynamic loader on the target
#   VISTREL_C_LIBRARY_CXX_SHIM optional: headers put before libstdc++'s
#   VISTREL_C_LIBRARY_DEFINES  optional: macros the compiler's headers expect
#   VISTREL_WRAPPER_DIR        where the wrappers are written
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VISTREL_TARGET_TRIPLE arm-linux-gnueabihf)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_WRAPPER_DIR)

# The compiler's own header directories (libstdc++'s, then GCC's), without
# the glibc ones that follow them in its search list.
function(compiler_header_directories compiler language result)
  execute_process(COMMAND ${compiler} -x${language} -E -v /dev/null
    OUTPUT_QUIET ERROR_VARIABLE search)
  string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list" search "${search}")
  string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
  set(directories)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    file(REAL_PATH "${line}" line)
    if(line MATCHES "/c\\+\\+/|/gcc(-cross)?/")
      list(APPEND directories "${line}")
    endif()
  endforeach()
  set(${result} ${directories} PARENT_SCOPE)
endfunction()

function(write_c_library_wrapper name compiler language)
  compiler_header_directories(${compiler} ${language} compiler_directories)
  set(directories ${compiler_directories} ${VISTREL_C_LIBRARY_INCLUDE})
  if(language STREQUAL "c++" AND VISTREL_C_LIBRARY_CXX_SHIM)
    list(PREPEND directories ${VISTREL_C_LIBRARY_CXX_SHIM})
  endif()
  list(TRANSFORM directories PREPEND "-isystem ")
  string(JOIN " " VISTREL_WRAPPER_INCLUDES ${directories})
  set(library_dirs ${VISTREL_C_LIBRARY_LIBDIRS})
  list(TRANSFORM library_dirs PREPEND "-L")
  string(JOIN " " VISTREL_WRAPPER_LIBRARY_DIRS ${library_dirs})
  string(JOIN " " VISTREL_WRAPPER_DEFINES ${VISTREL_C_LIBRARY_DEFINES})
  foreach(file crtbeginS.o crtendS.o)
    execute_process(COMMAND ${compiler} -print-file-name=${file}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "S\\.o$" "" variable ${file})
    string(TOUPPER "VISTREL_WRAPPER_${variable}" variable)
    set(${variable} ${path})
  endforeach()
  execute_process(COMMAND ${compiler} -print-libgcc-file-name
    OUTPUT_VARIABLE VISTREL_WRAPPER_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(VISTREL_WRAPPED_COMPILER ${compiler})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/c-library-wrapper.in
    ${VISTREL_WRAPPER_DIR}/${name} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

find_program(VISTREL_CROSS_GCC ${VISTREL_TARGET_TRIPLE}-gcc REQUIRED)
find_program(VISTREL_CROSS_GXX ${VISTREL_TARGET_TRIPLE}-g++ REQUIRED)
write_c_library_wrapper(${VISTREL_C_LIBRARY}-gcc ${VISTREL_CROSS_GCC} c)
write_c_library_wrapper(${VISTREL_C_LIBRARY}-g++ ${VISTREL_CROSS_GXX} c++)
set(CMAKE_C_COMPILER ${VISTREL_WRAPPER_DIR}/${VISTREL_C_LIBRARY}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_WRAPPER_DIR}/${VISTREL_C_LIBRARY}-g++)
foreach(tool AR RANLIB STRIP OBJCOPY OBJDUMP READELF NM)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/${VISTREL_TARGET_TRIPLE}-${name} CACHE FILEPATH "")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/debian-target-root.cmake)
