# The toolchain of the binaries we ship: Debian 11's (gcc 10, glibc 2.31, its static C++
# runtime), from the build root that .ci/compat-root.sh makes. What it builds needs at most
# glibc 2.31 and so loads on Debian 11, Ubuntu 20.04, Raspberry Pi OS bullseye and later.
# The host's CMake drives the root's compiler and binary tools through small scripts that
# run them inside the root (cmake/compat/in-root.sh), with the source tree at the same path.
#
# Cache variables (the compat-* presets set them):
#   TARVEX_COMPAT_ROOT    the root (.ci/compat-root.sh prints its path)
#   TARVEX_COMPAT_TRIPLE  x86_64-linux-gnu, aarch64-linux-gnu or arm-linux-gnueabihf
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVEX_COMPAT_ROOT TARVEX_COMPAT_TRIPLE TARVEX_COMPAT_TOOLS)

if(NOT EXISTS "${TARVEX_COMPAT_ROOT}/.tarvex-root-complete")
  message(FATAL_ERROR "TARVEX_COMPAT_ROOT='${TARVEX_COMPAT_ROOT}' is not a complete build root; "
                      "make one with .ci/compat-root.sh and pass its path")
endif()

# Programs the build runs (the LV2 Turtle writer) run under qemu for the ARM targets, with
# the root's own arm64/armhf libraries.
if(TARVEX_COMPAT_TRIPLE STREQUAL "x86_64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
elseif(TARVEX_COMPAT_TRIPLE STREQUAL "aarch64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TARVEX_COMPAT_ROOT})
elseif(TARVEX_COMPAT_TRIPLE STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${TARVEX_COMPAT_ROOT})
else()
  message(FATAL_ERROR "unknown TARVEX_COMPAT_TRIPLE '${TARVEX_COMPAT_TRIPLE}'")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARVEX_COMPAT_TRIPLE})

# One script per tool, written (again, if the root changed) when the build tree is
# configured; try_compile projects reuse them through TARVEX_COMPAT_TOOLS. dpkg-shlibdeps
# computes the packages' Depends, strip (run by cpack) strips their binaries.
if(NOT TARVEX_COMPAT_TOOLS OR TARVEX_COMPAT_TOOLS STREQUAL "${CMAKE_BINARY_DIR}/compat-tools")
  set(TARVEX_COMPAT_TOOLS ${CMAKE_BINARY_DIR}/compat-tools CACHE INTERNAL "")
  get_filename_component(source_tree ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  set(tools gcc g++ ar ranlib strip nm objdump objcopy readelf ld dpkg-shlibdeps)
  foreach(tool IN LISTS tools)
    set(command ${TARVEX_COMPAT_TRIPLE}-${tool})
    if(tool STREQUAL "dpkg-shlibdeps")
      set(command ${tool})
    elseif(tool STREQUAL "strip")
      # As Debian strips its packages' binaries: the compiler's notes go too.
      string(APPEND command " --remove-section=.comment --remove-section=.note")
    endif()
    file(CONFIGURE OUTPUT ${TARVEX_COMPAT_TOOLS}/${tool} @ONLY CONTENT
"#!/bin/sh
exec '${CMAKE_CURRENT_LIST_DIR}/compat/in-root.sh' '${TARVEX_COMPAT_ROOT}' '${source_tree}:${CMAKE_ROOT}' ${command} \"$@\"
")
    file(CHMOD ${TARVEX_COMPAT_TOOLS}/${tool}
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

set(CMAKE_C_COMPILER ${TARVEX_COMPAT_TOOLS}/gcc)
set(CMAKE_CXX_COMPILER ${TARVEX_COMPAT_TOOLS}/g++)
foreach(tool AR RANLIB STRIP NM OBJDUMP OBJCOPY READELF LINKER)
  string(TOLOWER ${tool} name)
  if(name STREQUAL "linker")
    set(name ld)
  endif()
  set(CMAKE_${tool} ${TARVEX_COMPAT_TOOLS}/${name} CACHE FILEPATH "")
endforeach()

# The libraries found in the root are system libraries on the machines the binaries run
# on: no run path to the root's folders (which would mix its libraries into a run on
# this machine).
set(CMAKE_SKIP_BUILD_RPATH TRUE)

# The compiler's own dependency lists name the root's headers, which make on the host
# cannot find and would then take as changed, rebuilding everything every time; CMake's
# scanner lists the project's headers only.
set(CMAKE_DEPENDS_USE_COMPILER FALSE)

# GCC 10's library has no std::bit_cast; cmake/compat/bit_cast.h supplies it.
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/compat/bit_cast.h")

# Libraries and headers come from the root (its path is valid inside it too); programs
# such as cpack from the host.
set(CMAKE_FIND_ROOT_PATH ${TARVEX_COMPAT_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
