# SPDX-License-Identifier: MIT
# Included by the release presets (CMAKE_PROJECT_INCLUDE), never by a
# packager's build: the processor's branch protection, where it has one, as
# dpkg-buildflags gives it with hardening=+all from Debian 13 on. 32-bit ARM
# has none.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
