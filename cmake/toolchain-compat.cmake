# The toolchain of the binaries we ship: Debian 11's (gcc 10, glibc 2.31, its static C++
# runtime), from the build root that .ci/compat-root.sh makes. What it builds needs at most
# glibc 2.31 and so loads on Debian 11, Ubuntu 20.04, Raspberry Pi OS bullseye and later.
# The host's CMake drives the root's compiler and binary tools through small scripts that
# run them on this machine with the root as their sysroot (below): building needs no
# privileges once the root exists.
#
# Cache variables (the compat-* presets set the first two):
#   TARVEX_COMPAT_ROOT      the root (.ci/compat-root.sh prints its path)
#   TARVEX_COMPAT_TRIPLE    x86_64-linux-gnu, aarch64-linux-gnu or arm-linux-gnueabihf
#   TARVEX_COMPAT_COMPILER  gcc-12 (default: compile with this machine's gcc 12, see
#                           below) or root (the root's gcc 10 for everything)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVEX_COMPAT_ROOT TARVEX_COMPAT_TRIPLE TARVEX_COMPAT_TOOLS
  TARVEX_COMPAT_COMPILER)

if(NOT EXISTS "${TARVEX_COMPAT_ROOT}/.tarvex-root-complete")
  message(FATAL_ERROR "TARVEX_COMPAT_ROOT='${TARVEX_COMPAT_ROOT}' is not a complete build root; "
                      "make one with .ci/compat-root.sh and pass its path")
endif()
if(NOT EXISTS "${TARVEX_COMPAT_ROOT}/.tarvex-sysroot-links")
  message(FATAL_ERROR "the library links of ${TARVEX_COMPAT_ROOT} still lead out of it; "
                      ".ci/compat-root.sh makes them relative (once)")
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
# configured; try_compile projects reuse them through TARVEX_COMPAT_TOOLS. Every tool is
# the root's own program run on this machine, not inside the root: no chroot and no
# privileges. The root is the compiler's sysroot (--sysroot), so its driver finds the C
# library, crt files and libraries in the root, and its own gcc 10 runtime, collect2 and
# (put first through -B) the root's assembler and linker beside itself. Those programs
# were built for the root's C library and run with this machine's newer one; the few
# libraries of the root they need besides it (binutils' BFD, the compiler's GMP/MPFR/MPC/
# ISL) come from compat-tools/lib, a folder of links that holds nothing of the C library,
# so that this machine's own programs never load the root's. The root's library links
# are relative (.ci/compat-root-links.sh), so none leads out of it. dpkg-shlibdeps
# computes the packages' Depends from the root's package database
# (cmake/compat/shlibdeps.sh); strip (run by cpack) strips their binaries.
if(NOT TARVEX_COMPAT_TOOLS OR TARVEX_COMPAT_TOOLS STREQUAL "${CMAKE_BINARY_DIR}/compat-tools")
  set(TARVEX_COMPAT_TOOLS ${CMAKE_BINARY_DIR}/compat-tools CACHE INTERNAL "")
  set(root ${TARVEX_COMPAT_ROOT})
  set(script_permissions
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(REMOVE_RECURSE ${TARVEX_COMPAT_TOOLS}/lib ${TARVEX_COMPAT_TOOLS}/bin ${TARVEX_COMPAT_TOOLS}/shlibdeps-path)
  file(GLOB libraries
    ${root}/usr/lib/x86_64-linux-gnu/libbfd-*.so ${root}/usr/lib/x86_64-linux-gnu/libopcodes-*.so
    ${root}/usr/lib/x86_64-linux-gnu/libctf*.so.* ${root}/usr/lib/x86_64-linux-gnu/libisl.so.*
    ${root}/usr/lib/x86_64-linux-gnu/libmpc.so.* ${root}/usr/lib/x86_64-linux-gnu/libmpfr.so.*
    ${root}/usr/lib/x86_64-linux-gnu/libgmp.so.*)
  file(MAKE_DIRECTORY ${TARVEX_COMPAT_TOOLS}/lib ${TARVEX_COMPAT_TOOLS}/bin ${TARVEX_COMPAT_TOOLS}/shlibdeps-path)
  foreach(library IN LISTS libraries)
    get_filename_component(name ${library} NAME)
    file(CREATE_LINK ${library} ${TARVEX_COMPAT_TOOLS}/lib/${name} SYMBOLIC)
  endforeach()
  foreach(tool as ld)
    file(CREATE_LINK ${root}/usr/bin/${TARVEX_COMPAT_TRIPLE}-${tool} ${TARVEX_COMPAT_TOOLS}/bin/${tool} SYMBOLIC)
  endforeach()
  set(tools gcc g++ ar ranlib strip nm objdump objcopy readelf ld)
  foreach(tool IN LISTS tools)
    set(command "${root}/usr/bin/${TARVEX_COMPAT_TRIPLE}-${tool}")
    if(tool MATCHES "^g")
      string(APPEND command " --sysroot=${root} -B${TARVEX_COMPAT_TOOLS}/bin/")
    elseif(tool STREQUAL "strip")
      # As Debian strips its packages' binaries: the compiler's notes go too.
      string(APPEND command " --remove-section=.comment --remove-section=.note")
    endif()
    file(CONFIGURE OUTPUT ${TARVEX_COMPAT_TOOLS}/${tool} @ONLY CONTENT
"#!/bin/sh
LD_LIBRARY_PATH='${TARVEX_COMPAT_TOOLS}/lib' exec ${command} \"$@\"
")
    file(CHMOD ${TARVEX_COMPAT_TOOLS}/${tool} ${script_permissions})
  endforeach()
  # dpkg-shlibdeps reads the binaries with the root's objdump and asks dpkg-query which
  # package holds each library: both are found first on its PATH.
  file(CREATE_LINK ${TARVEX_COMPAT_TOOLS}/objdump ${TARVEX_COMPAT_TOOLS}/shlibdeps-path/objdump SYMBOLIC)
  file(CONFIGURE OUTPUT ${TARVEX_COMPAT_TOOLS}/shlibdeps-path/dpkg-query @ONLY CONTENT
"#!/bin/sh
exec '${CMAKE_CURRENT_LIST_DIR}/compat/dpkg-query.sh' '${root}' \"$@\"
")
  file(CONFIGURE OUTPUT ${TARVEX_COMPAT_TOOLS}/dpkg-shlibdeps @ONLY CONTENT
"#!/bin/sh
PATH='${TARVEX_COMPAT_TOOLS}/shlibdeps-path':$PATH exec '${CMAKE_CURRENT_LIST_DIR}/compat/shlibdeps.sh' '${root}' \"$@\"
")
  foreach(script shlibdeps-path/dpkg-query dpkg-shlibdeps)
    file(CHMOD ${TARVEX_COMPAT_TOOLS}/${script} ${script_permissions})
  endforeach()
endif()

set(CMAKE_C_COMPILER ${TARVEX_COMPAT_TOOLS}/gcc)
set(CMAKE_CXX_COMPILER ${TARVEX_COMPAT_TOOLS}/g++)

# The compiler: this machine's gcc 12 for the target (cross or native) makes markedly
# faster code for the same source than gcc 10 (about 8 % fewer instructions per sample
# on AArch64). It only compiles: against the root's C library headers and gcc 10's C++
# library headers, in the root compiler's own search order with gcc 12's built-in
# headers in place of gcc 10's; every link is made by the root's own driver with its
# C++ runtime, crt files and libgcc. So what is shipped binds the same symbols as
# before (the compatibility check proves it), and the arithmetic is that of the
# presets' gcc 12 builds, which the tests check bit for bit. Without gcc 12 here, or
# with TARVEX_COMPAT_COMPILER=root, the root's gcc 10 does all of it.
set(TARVEX_COMPAT_COMPILER "gcc-12" CACHE STRING "gcc-12 (compile with this machine's gcc 12) or root")
if(TARVEX_COMPAT_COMPILER STREQUAL "gcc-12")
  find_program(TARVEX_COMPAT_GXX12 ${TARVEX_COMPAT_TRIPLE}-g++-12)
  find_program(TARVEX_COMPAT_GCC12 ${TARVEX_COMPAT_TRIPLE}-gcc-12)
endif()
# The two compile scripts are written with the other tools (try_compile projects reuse them).
if(TARVEX_COMPAT_GXX12 AND TARVEX_COMPAT_GCC12 AND
   TARVEX_COMPAT_TOOLS STREQUAL "${CMAKE_BINARY_DIR}/compat-tools")
  foreach(language c c++)
    if(language STREQUAL "c")
      set(newer ${TARVEX_COMPAT_GCC12})
      set(older ${TARVEX_COMPAT_TOOLS}/gcc)
      set(name gcc)
    else()
      set(newer ${TARVEX_COMPAT_GXX12})
      set(older ${TARVEX_COMPAT_TOOLS}/g++)
      set(name g++)
    endif()
    execute_process(COMMAND ${older} -x${language} -E -v -
                    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE probe RESULT_VARIABLE failed)
    execute_process(COMMAND ${newer} -print-file-name=include
                    OUTPUT_VARIABLE builtin OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT probe MATCHES "<[.][.][.]> search starts here:\n(.*)End of search list")
      message(FATAL_ERROR "cannot read the include path of the root's ${name}:\n${probe}")
    endif()
    string(REPLACE "
" ";" folders "${CMAKE_MATCH_1}")
    set(flags "-nostdinc")
    # The root's driver names its folders in the root, some through its own place
    # (.../usr/bin/../lib/gcc/...): each is read as the folder inside the root it is.
    string(LENGTH "${TARVEX_COMPAT_ROOT}" root_length)
    foreach(folder IN LISTS folders)
      string(STRIP "${folder}" folder)
      if(NOT folder)
        continue()
      endif()
      get_filename_component(folder "${folder}" ABSOLUTE)
      string(FIND "${folder}" "${TARVEX_COMPAT_ROOT}/" at)
      if(NOT at EQUAL 0)
        message(FATAL_ERROR "the root's ${name} searches ${folder}, outside the root")
      endif()
      string(SUBSTRING "${folder}" ${root_length} -1 folder)
      if(folder MATCHES "^/usr/lib/gcc(-cross)?/[^/]+/[0-9]+/include(-fixed)?$")
        if(NOT CMAKE_MATCH_2)
          string(APPEND flags " -isystem ${builtin}")
        endif()
      else()
        string(APPEND flags " -isystem ${TARVEX_COMPAT_ROOT}${folder}")
      endif()
    endforeach()
    # gcc 10's std::function move constructor swaps with a member not yet initialised
    # (its library fixed that in gcc 11); gcc 12 sees it wherever a std::function is moved
    # and warns in the root's header. Those two warnings are off here only: the native
    # trees build the same code with them on, against gcc 12's own library.
    if(language STREQUAL "c++")
      string(APPEND flags " -Wno-uninitialized -Wno-maybe-uninitialized")
    endif()
    file(CONFIGURE OUTPUT ${TARVEX_COMPAT_TOOLS}/compile-${name} @ONLY CONTENT
"#!/bin/sh
# Compiles (-c) with gcc 12 against the root's headers; links with the root's driver.
for argument in \"$@\"; do
  [ \"$argument\" = -c ] && exec '@newer@' @flags@ \"$@\"
done
exec '@older@' \"$@\"
")
    file(CHMOD ${TARVEX_COMPAT_TOOLS}/compile-${name}
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
if(TARVEX_COMPAT_GXX12 AND TARVEX_COMPAT_GCC12)
  set(CMAKE_C_COMPILER ${TARVEX_COMPAT_TOOLS}/compile-gcc)
  set(CMAKE_CXX_COMPILER ${TARVEX_COMPAT_TOOLS}/compile-g++)
endif()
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
