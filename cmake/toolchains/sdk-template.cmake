# SPDX-License-Identifier: MIT
# A toolchain file for your vendor SDK's cross compiler. Copy it, set the
# values below to your SDK's, and hand the copy to CMake:
#   cmake -S vistrel -B build -DCMAKE_TOOLCHAIN_FILE=$PWD/sdk.cmake
# INTEGRATION.md gives the whole sequence for each shape of SDK: build,
# stripped install into a staging root, and the tests under qemu-arm. An SDK
# that brings a CMake toolchain file of its own (Yocto's) needs none of this.

# The compilers' path and name up to "gcc" and "g++" (with SDK_CLANG_TARGET:
# up to "clang" and "clang++"); CMake finds the SDK's strip, ar and the rest
# by the same prefix.
set(SDK_PREFIX /opt/sdk/bin/arm-sdk-linux-gnueabihf-)
# The SDK's target root: its C library, headers and libstdc++.
set(SDK_SYSROOT /opt/sdk/sysroot)
# The board's machine flags, where the compilers' own defaults are not the
# board's, such as "-march=armv7-a -mfpu=neon -mfloat-abi=hard". They go on
# every compile and link line.
set(SDK_MACHINE_FLAGS "")
# For a clang SDK, the target clang builds for, such as arm-linux-gnueabihf;
# empty for gcc. CMake then finds llvm-strip and the other LLVM tools beside
# clang.
set(SDK_CLANG_TARGET "")
# For a clang SDK, the prefix of the GCC installation whose libstdc++ and
# start files clang takes, the directory above lib/gcc/TARGET/: the
# sysroot's usr/ where the SDK has no GCC of its own.
set(SDK_GCC_TOOLCHAIN "${SDK_SYSROOT}/usr")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
if(SDK_CLANG_TARGET)
  set(CMAKE_C_COMPILER ${SDK_PREFIX}clang)
  set(CMAKE_CXX_COMPILER ${SDK_PREFIX}clang++)
  set(CMAKE_C_COMPILER_TARGET ${SDK_CLANG_TARGET})
  set(CMAKE_CXX_COMPILER_TARGET ${SDK_CLANG_TARGET})
  # Named, clang looks nowhere else. Found by itself in a merged-/usr root,
  # it is reached through the link lib -> usr/lib, and the headers' paths it
  # gives, lib/gcc/TARGET/N/../../../../include/..., lose usr/ when CMake
  # shortens them: every build then finds them missing and builds again.
  set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN ${SDK_GCC_TOOLCHAIN})
  set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN ${SDK_GCC_TOOLCHAIN})
else()
  set(CMAKE_C_COMPILER ${SDK_PREFIX}gcc)
  set(CMAKE_CXX_COMPILER ${SDK_PREFIX}g++)
endif()
# Under an SDK's environment script (Yocto's environment-setup-*), CC and
# CXX carry the board's tune after the compiler's name; where they name the
# same compilers as above, those words go on every compile and link line
# too, before SDK_MACHINE_FLAGS.
foreach(language C CXX)
  set(variable CC)
  if(language STREQUAL "CXX")
    set(variable CXX)
  endif()
  separate_arguments(words UNIX_COMMAND "$ENV{${variable}}")
  set(tune "")
  if(words)
    list(GET words 0 named)
    get_filename_component(named ${named} NAME)
    get_filename_component(ours ${CMAKE_${language}_COMPILER} NAME)
    if(named STREQUAL ours)
      list(REMOVE_AT words 0)
      string(JOIN " " tune ${words})
    endif()
  endif()
  set(CMAKE_${language}_FLAGS_INIT "${tune} ${SDK_MACHINE_FLAGS}")
endforeach()
set(CMAKE_SYSROOT ${SDK_SYSROOT})
# Libraries and headers from the sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
